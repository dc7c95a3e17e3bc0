// The digest line of the tick a paused game stands at, the one a whole-game
// run compares with its save's load: it is the world as saved, also when the
// pause came at a tick that had its line already, before the pause, and when
// the world changed while paused.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "KVRIO.h"
#include "Observation.h"
#include "RailFixture.h"
#include "tool/SystemTools.h"

using namespace railtest;

namespace {

// The game's digest lines by tick, from the file beside the names list.
std::map<uint64_t, std::string> digestLines(const std::string& names) {
    std::ifstream in(names + ".digest");
    std::map<uint64_t, std::string> out;
    std::string word, hash;
    uint64_t tick;
    while (in >> word >> tick >> hash)
        if (word == "digest") out[tick] = hash;
    return out;
}

class PausedDigest : public RailGame {
protected:
    std::string names;
    void SetUp() override {
        RailGame::SetUp();
        names = "/tmp/kvr-pauseddigest-" + std::to_string(getpid()) + "-names.txt";
        setenv("KVR_GUI_NAMES", names.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KVR_GUI_NAMES");
        remove((names + ".digest").c_str());
        RailGame::TearDown();
    }
};

struct PauseCase {
    const char* what;
    uint64_t pauseAt;   // the tick the pause comes after
    bool changeWhilePaused;
};

}  // namespace

TEST_F(PausedDigest, TheLineOfThePausedTickIsTheSavedWorlds) {
    const PauseCase cases[] = {
        {"a pause at a tick of the running game's lines", SCENE_DIGEST_TICKS * 3, false},
        {"a pause between them", SCENE_DIGEST_TICKS * 3 + 41, false},
        {"track laid while paused", SCENE_DIGEST_TICKS * 3 + 41, true},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.what);
        startTrains();
        scene.ss.pauseMode = 1;  // actions allowed while paused
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        while (scene.cycle.ticks < c.pauseAt) frame();
        // The pause button's command, after the frame's tick and its line.
        kvrNetAction(&ZEF_TYPE_NetPause, NetPause{1});
        for (int i = 0; i < 3; i++) frame();
        if (c.changeWhilePaused) {
            lay(12, 8, 0x5);
            for (int i = 0; i < 3; i++) frame();
        }
        ASSERT_EQ(scene.cycle.ticks, c.pauseAt);
        const std::string standing = digestLines(names)[c.pauseAt];
        const std::vector<uint8_t> saved = saveToMemory();
        InputStream in = memoryInputStream(saved.size(), saved.data());
        sceneReplaceL(&in);
        worldfixture::worldAddSupply(&world);
        for (int i = 0; i < 3; i++) frame();
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(scene.cycle.ticks, c.pauseAt);
        EXPECT_FALSE(standing.empty());
        EXPECT_EQ(digestLines(names)[c.pauseAt], standing);
        dispose(&scene.disposable);
    }
}
