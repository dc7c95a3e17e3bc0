// A save loaded the way the game loads one: over the running game, through
// the replacement protocol of a quick load (sceneLoadStream). What the game
// refuses must leave the running game as it was; a file it accepts must
// start, run, save and load its own save again, and any failure on that way
// is one that would end the game. Shared by the save fuzz targets and the
// tests' cut-and-flip passes, so it uses no test framework.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Exception.h"
#include "MapFile.h"
#include "Scene.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "Stream.h"

namespace loadpath {

struct Outcome {
    bool loaded = false;  // the file was accepted and its game runs
    uint32_t code = 0;    // the refusal's code
    std::string refusal;  // the refusal's printed chain
    std::string fault;    // what would have ended the game; "" when nothing did
};

// The newest exception with its causes, as the game prints it.
inline std::string printed() {
    char text[2048];
    exceptionStrPrint(text, sizeof text);
    return text;
}

// How long an accepted file runs before its own save: long enough for what
// a later tick meets (a train run past its path's end, a timer at its next
// step), short enough for the passes that load thousands of variants.
constexpr int ACCEPTED_TICKS = 300, SHORT_TICKS = 3;

// The ticks of a pass's variant when one variant in share gets the long run
// and a drawn frame (a deterministic sample: the passes that load thousands
// take the sanitizer build past an entry's time-out at the long run for
// all), and the others a few ticks.
inline int sampledTicks(size_t variant, size_t share) {
    return variant % share == 0 ? ACCEPTED_TICKS : SHORT_TICKS;
}

// Draws one frame of the running game; set by a test program with a window,
// so that an accepted file is also drawn once. Null: nothing is drawn.
inline void (*frameDraw)(void) = nullptr;

// Runs the game just loaded for ticks ticks, draws a frame (frameDraw) after
// a long run,
// saves it and reads that save again over it; what failed on the way, or
// "". The game of its own save is read in but not started (starting it
// again would only repeat the first start): the caller replaces it.
inline std::string tickSaveAndReload(int ticks) {
    const char* step = "tick";
    TRY {
        for (int i = 0; i < ticks; i++) sceneTick();
        step = "drawn frame";
        if (frameDraw && ticks >= ACCEPTED_TICKS) frameDraw();
        step = "save";
        const std::vector<uint8_t> own = smallgame::savedBytes();
        step = "load of its own save";
        InputStream in = memoryInputStream(own.size(), own.data());
        sceneReplaceReadL(&in, nullptr);
    } CATCH(EXC_ANY) {
        return std::string("At the ") + step + ": " + printed();
    } END_TRY
    return "";
}

// Loads the bytes over the running game as the game loads a save
// (sceneLoadStream), which decides what is a refusal. A refusal that changed
// the running game is a fault: its scene record must be the same byte for
// byte, and so must its save when runningSave (the running game's save
// before the load) is given. After a load (loaded, fault or not) the caller
// puts a running game back with replaceWith.
inline Outcome loadOver(const uint8_t* data, size_t size, int ticks,
                        const std::vector<uint8_t>* runningSave = nullptr) {
    Outcome o;
    static std::vector<uint8_t> record;
    record.resize(sizeof scene);
    memcpy(record.data(), &scene, sizeof scene);
    InputStream in = memoryInputStream(size, data);
    bool started = false;
    TRY {
        started = sceneLoadStream(&in, nullptr);
    } CATCH(EXC_ANY) {
        // Not refused: a failure the load let through, or its game's start.
        o.loaded = true;
        o.fault = "Out of the load: " + printed();
        return o;
    } END_TRY
    if (!started) {
        o.code = exceptionCurrent()->code;
        o.refusal = printed();
        if (memcmp(record.data(), &scene, sizeof scene) != 0)
            o.fault = "The refusal changed the running game's record: " + o.refusal;
        else if (runningSave && smallgame::savedBytes() != *runningSave)
            o.fault = "The refusal changed the running game's save: " + o.refusal;
        return o;
    }
    o.loaded = true;
    o.fault = tickSaveAndReload(ticks);
    return o;
}

inline Outcome loadOver(const std::vector<uint8_t>& bytes, int ticks,
                        const std::vector<uint8_t>* runningSave = nullptr) {
    return loadOver(bytes.data(), bytes.size(), ticks, runningSave);
}

// A scene save with its map section replaced: the save of the running game
// around the given map section, so that a map file is read the way a save
// carries it.
struct MapFrame {
    std::vector<uint8_t> before, after;  // the save's bytes around its map section

    // From the running game.
    void take() {
        const std::vector<uint8_t> save = smallgame::savedBytes();
        const std::vector<uint8_t> map =
            smallgame::writtenBytes([](OutputStream* out) { kvrMapSave(&scene.map, out); });
        const size_t at = (size_t)(std::search(save.begin(), save.end(), map.begin(), map.end()) - save.begin());
        if (at == save.size()) {
            fprintf(stderr, "The running game's save holds no map section\n");
            abort();
        }
        before.assign(save.begin(), save.begin() + (long)at);
        after.assign(save.begin() + (long)(at + map.size()), save.end());
    }
    std::vector<uint8_t> around(const uint8_t* map, size_t size) const {
        std::vector<uint8_t> save = before;
        save.insert(save.end(), map, map + size);
        save.insert(save.end(), after.begin(), after.end());
        return save;
    }
    std::vector<uint8_t> around(const std::vector<uint8_t>& map) const { return around(map.data(), map.size()); }
};

// The game of a save, loaded and started; aborts when it does not load.
inline void replaceWith(const std::vector<uint8_t>& save) {
    InputStream in = memoryInputStream(save.size(), save.data());
    TRY {
        sceneReplaceL(&in);
    } CATCH(EXC_ANY) {
        fprintf(stderr, "The running game's own save does not load\n");
        exceptionPrint();
        abort();
    } END_TRY
}

}  // namespace loadpath
