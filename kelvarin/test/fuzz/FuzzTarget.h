// One fuzz target per reader of outside data. A target's body feeds the bytes
// to its reader the way the game does; the same body runs under libFuzzer in
// the fuzz build and over the kept inputs in the regression test.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "Exception.h"

struct FuzzTarget {
    const char* name;       // its folder under corpus/ and regressions/
    void (*setUp)(void);    // once per process, before the first input; may be NULL
    void (*body)(const uint8_t* data, size_t size);
    uint32_t expected;      // codes the reader throws for a bad file: caught and dropped
};

// Every target, for the regression test's table and the build's list of programs.
#define KVR_FUZZ_TARGETS(X) \
    X(png)                  \
    X(ovo)                  \
    X(bvhs)                 \
    X(bmfont)               \
    X(options)              \
    X(keys)                 \
    X(wav)                  \
    X(ogg)                  \
    X(midi)                 \
    X(mtl)                  \
    X(markov)               \
    X(faves)                \
    X(desktopMemory)        \
    X(achievements)         \
    X(scenarios)            \
    X(kvrio)                \
    X(mapFile)              \
    X(sceneSave)            \
    X(netMessage)           \
    X(netServer)            \
    X(join)                 \
    X(gameConf)             \
    X(playlist)             \
    X(command)

#define KVR_FUZZ_DECLARE(name) extern const FuzzTarget fuzzTarget_##name;
KVR_FUZZ_TARGETS(KVR_FUZZ_DECLARE)
#undef KVR_FUZZ_DECLARE

// Runs the body in a try statement: an expected failure is dropped, any other
// engine failure is printed and aborts, so that the fuzzer keeps the input.
void fuzzRun(const FuzzTarget* target, const uint8_t* data, size_t size);

// Makes a fresh scratch folder the working directory, once per process (in
// shared memory where there is some: the per-user files are flushed to disk
// on every write).
void fuzzEnterScratch(void);
// Writes the bytes to a file of the working directory; aborts when it cannot.
void fuzzWriteFile(const char* name, const uint8_t* data, size_t size);
// The bytes as text: a copy that ends in a 0 (inner zeros stay).
std::string fuzzText(const uint8_t* data, size_t size);
// The net message tables that start-up's autoload pass fills, once per
// process, for every target that reads or runs messages.
void fuzzNetTables(void);
// The save targets' set-up (scratch folder, name chains, playlists, the
// application root), once per process, for every target that loads a game.
void fuzzGameSetUp(void);
// Loads a saved game over the small running game the way the game loads a
// save; an accepted one runs a few hundred ticks, saves and reloads its own
// save, and the small game is put back. Aborts on anything that would end
// the game; returns whether the bytes were accepted.
bool fuzzGameLoad(const uint8_t* data, size_t size);
