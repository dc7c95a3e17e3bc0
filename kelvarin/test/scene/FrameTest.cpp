// The scene frame with the fixture game: hotkeys, the skip-tick rules, the
// cycle bookkeeping, quitting and the quiet end of a frame; the current
// tool's settings and the end of the game.
#include "contracts/SpecialContracts.h"
#include "CaptureSupport.h"
#include "SceneFixture.h"
#include "gui/CardStack.h"
#include "scenario/Scenario.h"

using namespace scenetest;

namespace {

class Frame : public SceneGame {};

struct Tool {
    Disposable d;
    int steps = 0;
};

Tool* toolNew() {
    Tool* t = static_cast<Tool*>(ocallocL(LOC, sizeof(Tool)));
    disposableInitL(LOC, &t->d, nullptr);
    t->d.selfBlock = t;
    return t;
}

void toolStep(Disposable* d) { reinterpret_cast<Tool*>(d)->steps++; }

bool waitStep(KVRNet*) { return false; }
bool goStep(KVRNet*) { return true; }

void throwCode2(Disposable*) { THROW(2, "Session closed the program"); }

bool bellPlaying() { return sounds.bell.data && baFadeTime(sounds.bell.data->sampler) > 0; }

}  // namespace

TEST_F(Frame, OneHotkeyPerFrameTheFirstInOrder) {
    startGame(true);
    Tool* tool = toolNew();
    sceneSetToolExt(&tool->d, 4, nullptr, nullptr, nullptr, 1);
    kvrKeys.Tool_Cancel[0] = VK_F5;
    kvrKeys.Debug_Texture_Reload[0] = VK_F6;
    static int reloads;
    reloads = 0;
    auto counted = [](Listener*, void*, int) { reloads++; };
    listenerAdd(&textureOwner.listeners, nullptr, counted, nullptr, nullptr, 0, 0);
    press(VK_F5);
    press(VK_F6);
    frame();
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(scene.toolOverlay, 0u);
    EXPECT_EQ(scene.toolOwnsCursor, 0);
    // The texture reload was not tested this frame.
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(listenerRemove(&textureOwner.listeners, nullptr, counted, nullptr, nullptr, 0, 0));
}

TEST_F(Frame, TicksSkipWhilePausedOnTheScoreScreenAndWhileTheLockstepWaits) {
    startGame(false);
    Counter ticks;
    counterInit(&ticks);
    instanceListAdd(&scene.tickList, &ticks.d, counterAction, 3.0, INSTANCE_SEQUENCE_AUTO);
    Tool* tool = toolNew();
    sceneSetToolExt(&tool->d, 0, nullptr, nullptr, toolStep, 0);
    const struct {
        const char* what;
        uint8_t paused, scoreScreen;
        KVRNetStep step;
        int ticks;
    } cases[] = {
        {"running", 0, 0, nullptr, 1},
        {"paused", 1, 0, nullptr, 0},
        {"score screen", 0, 1, nullptr, 0},
        {"lockstep waits", 0, 0, waitStep, 0},
        {"lockstep goes", 0, 0, goStep, 1},
    };
    int steps = 0;
    for (const auto& k : cases) {
        scene.ss.paused = k.paused;
        scene.ss.scoreScreenShowing = k.scoreScreen;
        scene.net.step = k.step;
        const int before = ticks.calls;
        frame();
        EXPECT_EQ(ticks.calls - before, k.ticks) << k.what;
        // The tool's step runs in every frame, ticking or not.
        EXPECT_EQ(tool->steps, ++steps) << k.what;
    }
    EXPECT_EQ(scene.frames, 5u);
    dispose(&ticks.d);
}

TEST_F(Frame, CyclesBeginOnTheFirstTickWithACoreAndEvery36000TicksAfter) {
    startGame(false);
    for (int i = 0; i < 3; i++) frame();
    EXPECT_EQ(scene.cycle.cycleNumber, 0u);  // no core: no cycles
    EXPECT_EQ(scene.cycle.ticks, 0u);
    scene.trainCore = kvrStructureNewL(LOC, &CORE_KIND, 5, 5);
    frame();
    EXPECT_EQ(scene.cycle.cycleNumber, 1u);
    EXPECT_EQ(scene.cycle.cycleLength, 36000u);
    EXPECT_EQ(scene.cycle.cycleTicks, 0u);
    EXPECT_TRUE(bellPlaying());
    soundStop(&sounds.bell);
    for (int i = 0; i < 35999; i++) sceneTick();
    EXPECT_EQ(scene.cycle.cycleNumber, 1u);
    EXPECT_FALSE(bellPlaying());
    sceneTick();
    EXPECT_EQ(scene.cycle.cycleNumber, 2u);
    EXPECT_EQ(scene.cycle.ticks, 36001u);
    EXPECT_TRUE(bellPlaying());
    // A disabled cycle timer stops the counting.
    scene.ss.cyclesDisabled = 1;
    sceneTick();
    EXPECT_EQ(scene.cycle.ticks, 36001u);
}

TEST_F(Frame, TooManyExportsAtCycle14EarnTheAchievement) {
    for (uint32_t exports : {27u, 28u}) {
        startGame(true);
        scene.contracts.stats.exports[0].accepted = exports - 8;
        scene.contracts.stats.exports[15].accepted = 8;
        scene.cycle.cycleNumber = 13;
        scene.cycle.cycleLength = 36000;
        scene.cycle.cycleTicks = 35999;
        const size_t events = scene.eventLog.entries.count;
        sceneTick();
        ASSERT_EQ(scene.cycle.cycleNumber, 14u);
        const bool earned = exports >= 28;
        EXPECT_EQ(bitSetGet(&scene.achievements, 29), earned) << exports;
        if (earned) {
            // The first game to earn it tells the player.
            ASSERT_EQ(scene.eventLog.entries.count, events + 1);
            const KVREventLogEntry* e =
                static_cast<KVREventLogEntry*>(scene.eventLog.entries.slots[events].v);
            EXPECT_STREQ(e->text, "Earned achievement: Export Overload");
            EXPECT_EQ(e->quality, (uint32_t)KVREVQ_ACHIEVEMENT);
        } else {
            EXPECT_EQ(scene.eventLog.entries.count, events);
        }
        dispose(&scene.disposable);
    }
}

TEST_F(Frame, QuitReturnsToTheMenuScreen) {
    startGame(true);
    EXPECT_EQ(runHandler.run, sceneRun);
    sceneRequestQuit();
    EXPECT_TRUE(sceneIsQuitting());
    frame();
    EXPECT_FALSE(disposableIsLive(&scene.disposable));
    EXPECT_EQ(runHandler.run, trainMenuRun);
}

TEST_F(Frame, Code2FromAStepEndsTheFrameQuietly) {
    startGame(true);
    Tool* tool = toolNew();
    sceneSetToolExt(&tool->d, 0, nullptr, nullptr, throwCode2, 0);
    frame();  // no abort, no crash save
    EXPECT_EQ(scene.frames, 0u);  // the frame ended before its count
    EXPECT_EQ(scene.cycle.cycleNumber, 1u);  // what ran before the step stays
    EXPECT_TRUE(disposableIsLive(&scene.disposable));
    // A session that ends alone goes on in single-player play.
    sceneSetToolStep(nullptr);
    scene.net.step = goStep;
    scene.net.latency = 3;
    kvrNetShutdown(&scene.net, 5, 0);
    frame();
    EXPECT_EQ(scene.net.step, nullptr);
    EXPECT_EQ(scene.net.latency, 0u);
    EXPECT_EQ(scene.frames, 1u);
    // Back to the menu when the session says so.
    scene.net.step = goStep;
    kvrNetShutdown(&scene.net, 3, 0);
    frame();
    EXPECT_FALSE(disposableIsLive(&scene.disposable));
}

TEST_F(Frame, PauseCooldownAndFramesCountPerFrame) {
    startGame(true);
    scene.pauseCooldown = 2;
    scene.ss.paused = 1;
    for (int i = 0; i < 3; i++) frame();
    EXPECT_EQ(scene.pauseCooldown, 0u);
    EXPECT_EQ(scene.frames, 3u);
    EXPECT_EQ(scene.cycle.ticks, 0u);
}

// ---- [SECTION] tools and the end of the game ----

TEST_F(Frame, ToolSettingsAndTheirEdgeCases) {
    startGame(false);
    EXPECT_EQ(scene.overlay, 1u);  // no core: the deposit markers show
    sceneSetToolExt(nullptr, 2, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(scene.toolOverlay, 2u);
    EXPECT_EQ(scene.overlay, 3u);
    scene.playerOverlay = 0;
    sceneSetOverlay(2);
    EXPECT_EQ(scene.overlay, 2u);  // exactly the bits given and the player's
    Tool* tool = toolNew();
    sceneSetToolExt(&tool->d, 2, &spr.icons.x[0], nullptr, toolStep, 1);
    const Thrown again = captureThrow([&] { sceneSetTool(&tool->d); });
    EXPECT_EQ(again.code, 1u);
    EXPECT_EQ(again.message.rfind("Current tool is already ", 0), 0u);
    dispose(&tool->d);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(scene.overlay, 1u);  // bit 0 stays without a core
    EXPECT_EQ(scene.toolIcon, nullptr);
    EXPECT_EQ(scene.toolStep, nullptr);
    EXPECT_EQ(scene.toolOwnsCursor, 0);
    // Replacing a tool disposes the old one and keeps the settings.
    Tool* first = toolNew();
    sceneSetToolExt(&first->d, 8, nullptr, nullptr, toolStep, 1);
    static bool firstGone;
    firstGone = false;
    listenerAdd(&first->d.listeners, nullptr, [](Listener*, void*, int) { firstGone = true; }, nullptr, nullptr, 0,
                0);
    Tool* second = toolNew();
    sceneSetTool(&second->d);
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(scene.tool, &second->d);
    EXPECT_EQ(scene.toolOverlay, 8u);
    EXPECT_EQ(scene.toolStep, toolStep);
    // With a core, a tool's removal leaves bit 0 off.
    scene.trainCore = kvrStructureNewL(LOC, &CORE_KIND, 1, 1);
    dispose(&second->d);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(scene.overlay, 0u);
}

TEST_F(Frame, EndOfTheGame) {
    startGame(true);
    scene.scenario.scenario = KVR_SCENARIO_POWER;
    sceneScenarioCompleted();
    EXPECT_EQ(scene.ss.gameOver, 2);
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_SCENARIO_POWER);
    const size_t events = scene.eventLog.entries.count;
    sceneVictoryContract(KVR_ACHIEVEMENT_TOO_MANY_EXPORTS);
    sceneSetGameOver(3);
    EXPECT_EQ(scene.ss.gameOver, 2);  // the first ending holds
    EXPECT_EQ(scene.eventLog.entries.count, events);
    const KVREventLogEntry* e = static_cast<KVREventLogEntry*>(scene.eventLog.entries.slots[events - 1].v);
    EXPECT_STREQ(e->text, "Scenario completed: Electric power");
    // The end of the frame opens the score screen, once.
    frame();
    EXPECT_EQ(scene.ss.scoreScreenShowing, 1);
    // Playing on: post-game mode, no losing, no locks, actions while paused.
    scene.ss.scoreScreenShowing = 0;
    scene.ss.deathStigma = 5;
    scene.ss.controlLocks = 7;
    kvrContractAddActive(kvrContractNew(&houseBuildingContract, 1, 0), false);
    kvrContractAddActive(kvrContractNew(&timeLimitContract, 1, 0), false);
    sceneKeepPlaying();
    EXPECT_EQ(scene.ss.gameMode, 4);
    EXPECT_EQ(scene.ss.deathStigma, 0);
    EXPECT_EQ(scene.ss.controlLocks, 0u);
    EXPECT_EQ(scene.ss.pauseMode, 1);
    EXPECT_EQ(scene.contracts.active.count, 0u);  // the commitments went
    EXPECT_FALSE(scene.contracts.mandatory);
    EXPECT_EQ(scene.scenario.scenario, 0u);  // its state began again
    frame();
    EXPECT_EQ(scene.ss.scoreScreenShowing, 0);  // post-game: no score screen
}

TEST_F(Frame, KeyGateReadsTheLiveScene) {
    startGame(true);
    kvrKeys.Tool_Cancel[0] = VK_F5;
    press(VK_F5);
    EXPECT_TRUE(kvrKeyPressedInGame(kvrKeys.Tool_Cancel));
    scene.ss.paused = 1;
    EXPECT_FALSE(kvrKeyPressedInGame(kvrKeys.Tool_Cancel));
    scene.ss.pauseMode = 1;
    EXPECT_TRUE(kvrKeyPressedInGame(kvrKeys.Tool_Cancel));
    scene.ss.scoreScreenShowing = 1;
    EXPECT_FALSE(kvrKeyPressedInGame(kvrKeys.Tool_Cancel));
    EXPECT_FALSE(kvrKeyPressed(kvrKeys.Tool_Cancel));
    // A game that ended on its score screen holds no key of the menus back.
    dispose(&scene.disposable);
    EXPECT_TRUE(kvrKeyPressed(kvrKeys.Tool_Cancel));
}

TEST_F(Frame, AGameStartedPausedShowsThePanePerPauseMode) {
    const struct {
        uint8_t pauseMode;
        size_t pages;
    } cases[] = {{0, 2}, {1, 1}, {2, 2}};  // allowing actions while paused shows no pane
    for (const auto& k : cases) {
        sceneInit0("paused");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        scene.ss.paused = 1;
        scene.ss.pauseMode = k.pauseMode;
        sceneStart();
        EXPECT_EQ(cardStackCount(scene.gui), k.pages) << (int)k.pauseMode;
        frame();
        EXPECT_EQ(scene.cycle.ticks, 0u);
        dispose(&scene.disposable);
    }
}
