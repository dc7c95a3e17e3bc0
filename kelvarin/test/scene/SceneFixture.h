// The game fixture: one window, the assets and the audio for the whole
// program, and per test a game started in process (sceneInit0, a stand-in
// train core when asked, sceneStart) that the test drives frame by frame.
// The user directory is a temporary folder, so "saves" starts empty.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Achievements.h"
#include "AssetCatalogues.h"
#include "Audio.h"
#include "DesktopMemory.h"
#include "Directories.h"
#include "KVRKeys.h"
#include "MIDI.h"
#include "Main.h"
#include "Memory.h"
#include "NameGen.h"
#include "RunHandler.h"
#include "Scene.h"
#include "SceneSave.h"
#include "Struts.h"
#include "glfw2.h"
#include "menus/TrainMenu.h"
#include "gui/GUI.h"
#include "res/Fonts.h"
#include "res/Sounds.h"
#include "res/Textures.h"
#include "structures/Structure.h"
#include "tk/Input.h"
#include "tk/RateLimiter.h"

#include "LoadPath.h"
#include "SelfDir.h"
#include "SmallGame.h"

namespace scenetest {

constexpr int W = 1024, H = 680;

using testdir::selfDir;

inline const KVRStandInKind CORE_KIND = {3, 3, 0, "kvrTrainCore"};

// The back buffer of the window, top row first (read before the swap).
inline void readBackFrame(std::vector<uint8_t>& out) {
    std::vector<uint8_t> up((size_t)W * H * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
    out.resize(up.size());
    for (int y = 0; y < H; y++) memcpy(&out[(size_t)y * W * 4], &up[(size_t)(H - 1 - y) * W * 4], (size_t)W * 4);
}

// Offset of the kind record (its version word) of the first structure saved
// under reader, after its industry index; 0 when there is none.
inline size_t recordOf(const std::vector<uint8_t>& save, const std::string& reader) {
    const std::string key = std::string(1, (char)reader.size()) + std::string(3, '\0') + reader;
    auto at = std::search(save.begin(), save.end(), key.begin(), key.end());
    if (at == save.end()) return 0;
    return (size_t)(at - save.begin()) + key.size() + 4;
}

// Loads the save cut short at every cutStep bytes from `from`, and with one
// byte flipped (0xA5) at every flipStep bytes from `from` and with the bits
// of each of alsoFlip (offset, bits) flipped,
// each over the running game as the game loads a save (LoadPath.h): every
// cut is refused; a flip is refused or loads, runs (one in LONG_SHARE a few
// hundred ticks and a drawn frame), saves and loads its own save again; a refusal leaves the running game as it was; and
// nothing fails in a way that would end the game. Some flips are refused and
// some load, or the pass would not try what it claims. good is the running
// game's save; that game runs again afterwards. Returns how many of the
// alsoFlip flips were refused.
inline size_t loadCutAndFlipped(const std::vector<uint8_t>& good, size_t from, size_t cutStep, size_t flipStep,
                              const std::vector<std::pair<size_t, uint8_t>>& alsoFlip = {}) {
    constexpr size_t LONG_SHARE = 4;
    size_t variant = 0;
    std::vector<uint8_t> running = smallgame::savedBytes();
    auto attempt = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
        const int ticks = loadpath::sampledTicks(variant++, LONG_SHARE);
        const loadpath::Outcome o = loadpath::loadOver(bytes, ticks, &running);
        EXPECT_EQ(o.fault, "") << what;
        if (o.loaded) {
            loadpath::replaceWith(good);
            running = smallgame::savedBytes();
        }
        return o.loaded;
    };
    for (size_t n = from; n < good.size(); n += cutStep)
        EXPECT_FALSE(attempt(std::vector<uint8_t>(good.begin(), good.begin() + (long)n), "cut at " + std::to_string(n)))
            << "a save cut at " << n << " loaded";
    std::vector<std::pair<size_t, uint8_t>> flips = alsoFlip;
    for (size_t at = from; at < good.size(); at += flipStep) flips.push_back({at, 0xA5});
    size_t loaded = 0, alsoRefused = 0;
    for (size_t i = 0; i < flips.size(); i++) {
        std::vector<uint8_t> bad = good;
        bad[flips[i].first] ^= flips[i].second;
        const bool in = attempt(bad, "flipped at " + std::to_string(flips[i].first));
        loaded += in;
        if (i < alsoFlip.size()) alsoRefused += !in;
    }
    EXPECT_GT(loaded, 0u);
    EXPECT_LT(loaded, flips.size());
    return alsoRefused;
}

// Opens the window and loads what a game screen draws and plays, once.
class SceneEnvironment : public ::testing::Environment {
public:
    std::string user;
    char* savedApp = nullptr;
    char* savedUser = nullptr;
    void SetUp() override {
        ASSERT_EQ(glfwInit(), 1) << "no display: run under xvfb-run -a";
        ASSERT_EQ(glfwOpenWindow(W, H, 8, 8, 8, 8, 16, 0, GLFW_WINDOW), 1);
        // The pointer over the top bar: a picture shows no hovered tile or
        // name label unless its test moves the pointer there.
        glfwSetMousePos(0, 0);
        disposableInitL(LOC, &mainDisp, nullptr);
        mainDisp.name = "mainDisp";
        audioInit();
        // In shared memory where there is some: every save writes the window
        // memory file, flushed to disk, and the save tests write thousands.
        std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kvr-scene-XXXXXX" : "/tmp/kvr-scene-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        user = tmpl;
        savedApp = appDir;
        savedUser = userDir;
        appDir = strdup(testdir::appFolder().c_str());
        userDir = strClnL(LOC, user.c_str());
        kvrUseApplicationDir();
        midiInit("music/soundfont.sf2", 36, 44100, 1.0f, 1);
        nameGenLoad();
        textureLoad();
        soundLoad();
        fontLoad();
        kvrUseUserDir();
        // The window memory that every save updates from the game's windows.
        desktopMemoryInit(&mainDisp);
        kvrAchievementsInit();
        guiInit(1.0, &fonts.ubuntu12, &fonts.ubuntu12S);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // Frames follow each other without waiting for the 60 Hz slot.
        rateLimiter.rate = 1e7;
        warmUp();
        // Every file a load pass accepts is drawn once, as the game would.
        loadpath::frameDraw = [] {
            rateLimiter.next = NAN;
            sceneRun(&scene);
        };
    }
    // One game drawn in each of its looks, so that the software renderer
    // compiles its drawing code here: it keeps a few blocks of that code to
    // the end of the process, which are the driver's, not the game's.
    static void warmUp() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler driverBlocks;
#endif
        sceneInit0("warm-up");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        sceneStart();
        for (int look = 0; look < 3; look++) {
            scene.ss.paused = look == 1;
            sceneShowPausePane(look == 1);
            scene.toolIcon = look == 2 ? &spr.icons.x[0] : nullptr;
            rateLimiter.next = NAN;
            sceneRun(&scene);
        }
        dispose(&scene.disposable);
        runHandler = KVRRunHandler{};
    }
    void TearDown() override {
        loadpath::frameDraw = nullptr;
        kvrAchievementsUninit();
        dispose(&guiRoot.disposable);
        dispose(&mainDisp);
        dispose(&fontOwner);
        dispose(&soundOwner);
        dispose(&textureOwner);
        dispose(&nameGenOwner);
        midiUninit();
        audioTerminate();
        glfwTerminate();
        free(appDir);
        ofree(LOC, userDir);
        appDir = savedApp;
        userDir = savedUser;
        std::string cmd = "rm -rf '" + user + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
};

// A Disposable whose tick entry counts.
struct Counter {
    Disposable d;
    int calls = 0;
    std::vector<int>* order = nullptr;
    int tag = 0;
};
inline void counterAction(void* o) {
    Counter* c = static_cast<Counter*>(o);
    c->calls++;
    if (c->order) c->order->push_back(c->tag);
}
inline void counterInit(Counter* c, int tag = 0, std::vector<int>* order = nullptr) {
    disposableInitL(LOC, &c->d, nullptr);
    c->tag = tag;
    c->order = order;
}

class SceneGame : public ::testing::Test {
protected:
    KVRKeys savedKeys;
    void SetUp() override {
        savedKeys = kvrKeys;
        memset(vkState, 0, sizeof vkState);
        memset(mbState, 0, sizeof mbState);
    }
    void TearDown() override {
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        // A quit leaves the menu screen as the run handler.
        if (runHandler.run == trainMenuRun && runHandler.context)
            dispose(&static_cast<TrainMenu*>(runHandler.context)->disposable);
        runHandler = KVRRunHandler{};
        kvrKeys = savedKeys;
        memset(vkState, 0, sizeof vkState);
    }
    // sceneInit0, the player's industry, optionally a train core, sceneStart.
    void startGame(bool withCore, const char* name = "fixture") {
        sceneInit0(name);
        scene.coreIndustry = kvrIndustryNewL(LOC);
        if (withCore) scene.trainCore = kvrStructureNewL(LOC, &CORE_KIND, 10, 10);
        sceneStart();
    }
    void frame() { sceneRun(&scene); }
    void press(VK key) { vkState[key] = INPUT_PRESSED | INPUT_HELD; }
    void releaseAll() { memset(vkState, 0, sizeof vkState); }
};

}  // namespace scenetest
