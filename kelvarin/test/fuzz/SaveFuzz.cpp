// The saved game and its map section, loaded the way the game loads a save:
// over a small running game, through the replacement protocol of a quick
// load (LoadPath.h). The reader's refusal, whatever it throws, is what it is
// for and must leave the running game as it was; a file it accepts must
// start, run a few hundred ticks, save and load its own save again. Anything that
// would end the game aborts, so that the fuzzer keeps the input. A map file
// goes into the running game's save in place of its map section, as a save
// carries it. The scene's data needs no window: its screen is only built,
// never drawn here.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "DesktopMemory.h"
#include "Directories.h"
#include "FuzzTarget.h"
#include "LoadPath.h"
#include "Main.h"
#include "Memory.h"
#include "NameGen.h"
#include "Scene.h"
#include "SmallGame.h"
#include "Struts.h"
#include "TestPaths.h"

namespace {

// Long enough to meet what a later tick does, not only the first one: the
// trains move along their paths, the pledge and cycle checks run, and the
// structures and the power balance act many times.
constexpr int TICKS = loadpath::ACCEPTED_TICKS;

std::vector<uint8_t> running;  // the small game's save
loadpath::MapFrame mapFrame;

// A zeroed record reads as live too: a made one has its name.
bool made(const Disposable* d) { return d->name && disposableIsLive(d); }

// The small game with its train core, started; made again when no game runs
// (another target of the process may have ended it).
void ensureGame(void) {
    // A resumed tutorial places its window by the window memory, as start-up
    // made it (the window memory's own target takes it down after each input).
    if (!windowMemory.buckets) desktopMemoryInit(&mainDisp);
    if (made(&scene.disposable) && !running.empty()) return;
    if (made(&scene.disposable)) dispose(&scene.disposable);
    sceneInit0("fuzz");
    smallgame::build(true);
    sceneStart();
    running = smallgame::savedBytes();
    mapFrame.take();
}

// "saves", the window memory and the playlists that a started game reads
// live in the scratch folder, which serves as both the application and the
// user folder; the playlists are empty. The structures name themselves from
// the name chains, read from the build's application folder as start-up
// reads them. Once per process, whoever calls it first.
void setUp(void) {
    static bool done = false;
    if (done) return;
    done = true;
    fuzzEnterScratch();
    char* here = getcwd(nullptr, 0);
    if (!here || chdir(KVR_FUZZ_APP_DIR) != 0) {
        perror(KVR_FUZZ_APP_DIR);
        abort();
    }
    if (!made(&nameGenOwner)) nameGenLoad();
    if (chdir(here) != 0) abort();
    if (mkdir("music", 0755) != 0 && access("music", W_OK) != 0) {
        perror("music");
        abort();
    }
    fuzzWriteFile("music/syncOn.m3u8", nullptr, 0);
    fuzzWriteFile("music/syncOff.m3u8", nullptr, 0);
    if (!appDir) appDir = strdup(here);
    if (!userDir) userDir = strClnL(LOC, here);
    free(here);
    // A started game binds its run handler to the application root.
    if (!made(&mainDisp)) {
        disposableInitL(LOC, &mainDisp, nullptr);
        mainDisp.name = "mainDisp";
    }
}

void load(const uint8_t* data, size_t size) {
    // A refusal leaves the small game's save as it was.
    const loadpath::Outcome o = loadpath::loadOver(data, size, TICKS, &running);
    if (!o.fault.empty()) {
        fprintf(stderr, "A load would end the game: %s\n", o.fault.c_str());
        abort();
    }
    // The next input meets the same game.
    if (o.loaded) loadpath::replaceWith(running);
}

}  // namespace

void fuzzGameSetUp(void) { setUp(); }

bool fuzzGameLoad(const uint8_t* data, size_t size) {
    ensureGame();
    const loadpath::Outcome o = loadpath::loadOver(data, size, TICKS, &running);
    if (!o.fault.empty()) {
        fprintf(stderr, "A load would end the game: %s\n", o.fault.c_str());
        abort();
    }
    if (o.loaded) loadpath::replaceWith(running);
    return o.loaded;
}

namespace {

void mapFileBody(const uint8_t* data, size_t size) {
    ensureGame();
    const std::vector<uint8_t> save = mapFrame.around(data, size);
    load(save.data(), save.size());
}

void sceneSaveBody(const uint8_t* data, size_t size) {
    ensureGame();
    load(data, size);
}

}  // namespace

// The bodies handle every refusal themselves: nothing else may pass.
extern const FuzzTarget fuzzTarget_mapFile = {"mapFile", setUp, mapFileBody, 0};
extern const FuzzTarget fuzzTarget_sceneSave = {"sceneSave", setUp, sceneSaveBody, 0};
