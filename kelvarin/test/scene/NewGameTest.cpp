// A new game from a setup: the docks and the town hall, the deposits, the
// camera over the middle, failures that leave nothing behind, and digests
// of the generated world that every build must reproduce.
#include <gtest/gtest.h>

#include <string>

#include "../world/WorldConfs.h"
#include "CaptureSupport.h"
#include "Map.h"
#include "SceneFixture.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Window.h"
#include "menus/MainMenu.h"
#include "structures/Port.h"
#include "structures/Structure.h"

namespace scenetest {
namespace {

// A running FNV-1a hash of 64 bits: each byte is xored in and the product wraps modulo 2^64, so
// the order of the add calls counts as much as their bytes. A call with n = 0 leaves h as it was.
struct Fnv {
    uint64_t h = 0xCBF29CE484222325ull;
    void add(const void* p, size_t n) {
        const uint8_t* b = (const uint8_t*)p;
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001B3ull;
    }
    template <class T>
    void value(T v) {
        // Hashes the bytes of v as they lie in memory, so the width of T is part of the result:
        // the same number as a 16-bit and as a 32-bit value gives two digests.
        add(&v, sizeof v);
    }
};

// Heights, tile words (with the forest), deposits, where the docks and the
// town hall stand, and the weather's generator and ranges.
uint64_t worldDigest() {
    const KVRMap& m = scene.map;
    Fnv f;
    // Heights belong to tile corners, so there is one row and one column more than of tiles: 127
    // tiles need 128 heights. The length is in bytes, which fits heights of one byte each.
    for (uint32_t y = 0; y <= m.height; y++) f.add(m.heights[y], m.width + 1);
    for (uint32_t y = 0; y < m.height; y++) f.add(m.tiles[y], sizeof(KVRTileWord) * m.width);
    // The list is hashed as one block in its stored order, so the same deposits in another order
    // give another digest.
    f.add(m.depositList.data, m.depositList.count * sizeof(KVRDeposit));
    // The three pointers are followed unchecked: callers first make sure that the scene is live.
    // Only the positions go in, no ids or addresses, which could differ between runs.
    for (const KVRStructure* s : {scene.exportDock, scene.importDock, scene.townHall}) {
        f.value(s->rect.x);
        f.value(s->rect.y);
    }
    const KVRPower& p = scene.power;
    f.add(p.generator, sizeof p.generator);
    // The loop runs over pointers, but sizeof *r takes the bytes of the range itself.
    for (const KVRAmbientRange* r : {&p.rain, &p.wind, &p.sun}) f.add(r, sizeof *r);
    return f.h;
}

// The dock's shipping lane reaches the edge it faces.
bool onEdge(const KVRStructure* s) {
    // The cast holds for docks only; the town hall has no direction to read.
    const KVRPort* d = reinterpret_cast<const KVRPort*>(s);
    const int32_t W = (int32_t)scene.map.width, H = (int32_t)scene.map.height;
    // Directions 0 and 2 look at the last and first column, 1 and 3 at the first and last row; the
    // other coordinate is one tile in from the dock's corner. On a map 127 wide, a dock with
    // direction 0 and rect.y 60 is checked at column 126, row 61.
    const int32_t col = d->direction == 0 ? W - 1 : d->direction == 2 ? 0 : s->rect.x + 1;
    const int32_t row = d->direction == 1 ? 0 : d->direction == 3 ? H - 1 : s->rect.y + 1;
    // The whole word is compared, so a lane tile that carried anything besides the lane and its
    // direction would fail.
    return scene.map.tiles[row][col] == (d->direction | KVR_PORT_LANE_WORD);
}

// Shared by a golden digest and by the tests of a failing start, which move only the export dock.
// Any value changed here changes the digest of "bias and fixed start" below.
KVRGameConf biasedFixedConf() {
    KVRGameConf c = worldStartGameConf(99);
    c.placementBias = 1;
    c.biasValue = 150;
    c.fixedStart = 1;
    c.exportDockX = 0, c.exportDockY = 20, c.exportDockDir = 3;
    c.importDockX = 40, c.importDockY = 0, c.importDockDir = 0;
    c.townHallX = 57, c.townHallY = 62;  // level ground on this map
    return c;
}

KVRGameConf manyDepositsConf() {
    KVRGameConf c = worldMountainConf(31337);
    c.placementBias = 0;
    const KVRGameConfDeposit deposits[4] = {{6, 4}, {3, 3}, {8, 4}, {4, 4}};
    // Copies exactly four entries over the start of c.deposits, which must have room for them.
    memcpy(c.deposits, deposits, sizeof deposits);
    return c;
}

}  // namespace

TEST_F(SceneGame, ANewGameStandsItsBuildingsAndLooksAtTheMiddle) {
    KVRGameConf conf = worldStartGameConf(2024);
    // What sceneInit prints is swallowed. Google Test allows one capture of a stream at a time, so
    // each capture is ended before the next begins.
    testing::internal::CaptureStdout();
    sceneInit(&conf);
    testing::internal::GetCapturedStdout();
    // A fatal check, because the lines below follow pointers that only a live scene has.
    ASSERT_TRUE(disposableIsLive(&scene.disposable));
    EXPECT_EQ(scene.map.width, 127u);
    EXPECT_EQ(scene.map.height, 127u);
    ASSERT_TRUE(scene.exportDock && scene.importDock && scene.townHall);
    EXPECT_TRUE(onEdge(scene.exportDock));
    EXPECT_TRUE(onEdge(scene.importDock));
    for (const KVRStructure* s : {scene.exportDock, scene.importDock, scene.townHall}) {
        // The id lookup, the map's grid and the tile's content bits are three records of one
        // building and must agree. Grid and tiles are indexed by row first, so y comes before x.
        EXPECT_EQ(kvrStructureByID(s->id), s);
        EXPECT_EQ(scene.map.structureGrid[s->rect.y][s->rect.x], s);
        EXPECT_TRUE(kvrTileContent(scene.map.tiles[s->rect.y][s->rect.x]) & TILE_STRUCTURE);
    }
    EXPECT_GT(scene.map.depositList.count, 0u);
    EXPECT_EQ(scene.coreIndustry->stock.amount[12], 100000);
    // The middle of 127 tiles is 127 / 2 = 63.5 both ways, and the target's z is the ground's
    // height at that same point.
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.x, 63.5f);
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.y, 63.5f);
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.z, kvrMapHeightAt(&scene.map, V2{63.5f, 63.5f}));
    EXPECT_EQ(scene.ss.reputation, 100u);
    EXPECT_EQ(scene.ss.deathStigma, 8);
    // The weather is drawn from the seed + 3, not left at 0 (no rain, no
    // wind, no sun for the solar farms).
    KVRPower seeded{};
    kvrPowerSeed(&seeded, conf.seed + 3);
    // Equal generator bytes also mean that nothing in the start drew from the weather's generator
    // after it was seeded; one more draw there would break this.
    EXPECT_EQ(memcmp(scene.power.generator, seeded.generator, sizeof seeded.generator), 0);
    // Only the first element spells out std::pair: it gives the list its type, and the braces
    // after it convert to that.
    for (auto [got, want] : {std::pair{&scene.power.rain, &seeded.rain}, {&scene.power.wind, &seeded.wind},
                             {&scene.power.sun, &seeded.sun}})
        EXPECT_EQ(memcmp(got, want, sizeof *got), 0) << got->min << ".." << got->max << " at " << got->level;
    // The comparisons above would also hold if both sides were all 0, so one range is checked to
    // be filled.
    EXPECT_GT(scene.power.sun.max, 0u);
    // The same setup makes the same world.
    uint64_t first = worldDigest();
    // The digest is taken before this, as it reads through the scene's buildings and map. The
    // second start then begins without a live scene.
    dispose(&scene.disposable);
    testing::internal::CaptureStdout();
    sceneInit(&conf);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(worldDigest(), first);
}

TEST_F(SceneGame, ADockThatCannotStandFailsTheStartAndLeavesNoScene) {
    KVRGameConf conf = biasedFixedConf();
    conf.exportDockX = 50, conf.exportDockY = 50, conf.exportDockDir = 4;  // no such edge
    testing::internal::CaptureStdout();
    // captureThrow runs the lambda and hands back the exception as plain values, so the test can
    // go on to look at what the failed start left.
    Thrown e = captureThrow([&] { sceneInit(&conf); });
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(e.thrown);
    EXPECT_EQ(e.code, 1u);
    EXPECT_EQ(e.message, "Could not start game with these settings");
    // The outer message is general; the building, its place and its direction are found only in
    // the cause.
    EXPECT_EQ(e.cause, "Failed to spawn export dock at 50, 50, 4");
    EXPECT_FALSE(disposableIsLive(&scene.disposable));
    // The view keeps its own pointer to the map, which must not outlive the scene.
    EXPECT_EQ(kvrViewWorld.map, nullptr);
}

TEST_F(SceneGame, NoRoomForTheTownHallLeavesNoScene) {
    // All sea, and the hall's fixed place taken by the export dock (a dock
    // shapes dry land around itself, so a random hall would find some).
    KVRGameConf conf = worldStartGameConf(5);
    conf.fixedStart = 1;
    conf.exportDockX = 1, conf.exportDockY = 20, conf.exportDockDir = 2;
    conf.importDockX = 1, conf.importDockY = 60, conf.importDockDir = 2;
    // One tile further in both ways than the export dock's 1, 20, so the hall falls on ground the
    // dock has taken by then.
    conf.townHallX = 2, conf.townHallY = 21;
    // One byte for each corner of 127 by 127 tiles, all at height 0. The vector stays with the
    // test and must live through the call.
    std::vector<uint8_t> heights(128 * 128, 0);
    testing::internal::CaptureStdout();
    Thrown e = captureThrow([&] { sceneInitExt0(&conf, heights.data()); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.code, 1u);
    EXPECT_EQ(e.cause, "Failed to spawn town hall at 2, 21");
    EXPECT_FALSE(disposableIsLive(&scene.disposable));
    EXPECT_EQ(kvrViewWorld.map, nullptr);
}

TEST_F(SceneGame, GoldenWorldDigests) {
    struct Case {
        const char* name;
        KVRGameConf conf;
        uint64_t digest;
    } cases[] = {
        {"Start Game", worldStartGameConf(1), 0x121cc84b12034de1ull},
        {"bias and fixed start", biasedFixedConf(), 0xa8f01b1a1dc45740ull},
        {"200 x 150, many deposits", manyDepositsConf(), 0xd9cd4c0161addfb1ull},
    };
    // A reference that is not const, since sceneInit takes a pointer to a conf it could write to.
    for (Case& c : cases) {
        testing::internal::CaptureStdout();
        sceneInit(&c.conf);
        testing::internal::GetCapturedStdout();
        // Fatal, so the cases after it are not run: worldDigest would follow the pointers of a
        // scene that is not there.
        ASSERT_TRUE(disposableIsLive(&scene.disposable)) << c.name;
        // A mismatch prints the digest it got in hex, the form the table uses, and the deposit
        // count as a first hint at what moved. Since raw bytes are hashed, a changed layout of a
        // tile word, deposit or range shifts the digests as well as a changed world does.
        EXPECT_EQ(worldDigest(), c.digest) << c.name << ": 0x" << std::hex << worldDigest() << " deposits "
                                           << std::dec << scene.map.depositList.count;
        dispose(&scene.disposable);
    }
}

// ---- the menu's way into a game ----

namespace {

// Row i of a window's frame (row 0 is the title row).
Component* windowRow(Window* w, size_t i) {
    // There is no bounds check, so i must be below the number of rows. In the error box row 1 is
    // the message and row 2 the bar of buttons.
    return static_cast<const BarChild*>(w->frame.children.data)[i].child;
}

Button* menuButton(TrainMenu* menu, const char* name) {
    Component* root = &menu->stack.component;
    // Gives null when no component has the name, so callers check the result before use.
    return reinterpret_cast<Button*>(root->find(root, componentNameIs, name));
}

// A press and a release over the button through the menu's own frames.
void clickThroughFrames(TrainMenu* menu, Button* b) {
    mbState[0] = 0;
    trainMenuRun(menu);  // the layout, with the texts' sizes from the first paint
    // The label's middle is worked out only after the first frame, because its width and height
    // come from the layout.
    const GuiPoint at = componentToGUI(&b->label.component, GuiPoint{b->label.component.w / 2,
                                                                     b->label.component.h / 2});
    // GUI units times the interface scale give the window's pixels, which the mouse position is
    // counted in.
    glfwSetMousePos((int)(at.x * guiRoot.uiScale), (int)(at.y * guiRoot.uiScale));
    mbState[0] = INPUT_PRESSED | INPUT_HELD;
    trainMenuRun(menu);

    mbState[0] = INPUT_RELEASED;
    // The button acts on this frame, and the game may have taken the menu's place when it returns.
    // Nothing below touches menu or b.
    trainMenuRun(menu);
    mbState[0] = 0;
    glfwSetMousePos(0, 0);
}

}  // namespace

TEST_F(SceneGame, StartGameOnTheMenuReplacesTheMenuWithTheGame) {
    struct Case {
        const char* button;
        uint8_t gameMode;
    } cases[] = {{"mmStartGame", KVR_GAME_MODE_NORMAL}, {"mmChallenge", KVR_GAME_MODE_CHALLENGE}};
    for (const Case& c : cases) {
        TrainMenu* menu = trainMenuInit(0);
        mainMenuInit(menu);
        Button* start = menuButton(menu, c.button);
        ASSERT_NE(start, nullptr) << c.button;
        testing::internal::CaptureStdout();
        clickThroughFrames(menu, start);
        std::string out = testing::internal::GetCapturedStdout();
        // A menu that is still current and has a dialog means that the start failed. The box's
        // message becomes the test's failure text, and the menu is cleared away so that the next
        // button still gets its turn.
        if (runHandler.context == menu && menu->dialog) {
            Window* box = reinterpret_cast<Window*>(menu->dialog);
            ADD_FAILURE() << (const char*)reinterpret_cast<Label*>(windowRow(box, 1))->text.value;
            dispose(&menu->disposable);
            runHandler = KVRRunHandler{};
            continue;
        }
        EXPECT_EQ(runHandler.run, sceneRun) << c.button;
        EXPECT_EQ(runHandler.context, &scene);
        // The count is that of clickThroughFrames: layout, press and release. A frame added there
        // has to be added here.
        EXPECT_NE(out.find("Menu screen closed after 3 frames"), std::string::npos) << out;
        ASSERT_TRUE(disposableIsLive(&scene.disposable));
        EXPECT_EQ(scene.map.width, 127u);
        EXPECT_EQ(scene.map.height, 127u);
        EXPECT_GT(scene.map.depositList.count, 0u);
        EXPECT_EQ(scene.ss.gameMode, c.gameMode) << c.button;
        dispose(&scene.disposable);
        runHandler = KVRRunHandler{};
    }
}

TEST_F(SceneGame, EachStartGameHasAFreshSeedAndTheSameRules) {
    for (auto confOf : {mmStartGameConf, mmChallengeConf}) {
        KVRGameConf a = confOf(1), b = confOf(2);
        EXPECT_EQ(a.seed, 1u);
        // With the seeds made equal, comparing raw bytes shows that no other field depends on the
        // seed.
        b.seed = 1;
        EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
        EXPECT_EQ(a.width, 128);
        EXPECT_EQ(a.height, 128);
        EXPECT_FALSE(captureThrow([&] { kvrGameConfValidate(&a); }).thrown);
    }
    uint64_t seeds[4];
    for (uint64_t& s : seeds) s = mapGenRandomSeed();
    // Fails only if all four draws are equal; a single repeat among them is let through.
    EXPECT_FALSE(seeds[0] == seeds[1] && seeds[1] == seeds[2] && seeds[2] == seeds[3]);
}

TEST_F(SceneGame, ASetupTheMapCannotCarryShowsWhyAndTheMenuStays) {
    TrainMenu* menu = trainMenuInit(0);
    mainMenuInit(menu);
    KVRGameConf conf = biasedFixedConf();
    conf.exportDockX = 50, conf.exportDockY = 50, conf.exportDockDir = 4;  // no such edge
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Unlike sceneInit, this reports failure by its result: the exception ends inside and reaches
    // the player as a box.
    EXPECT_FALSE(trainMenuStartGame(menu, &conf));
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to spawn export dock at 50, 50, 4"), std::string::npos) << err;
    EXPECT_FALSE(disposableIsLive(&scene.disposable));
    EXPECT_EQ(runHandler.context, menu);
    // The error box: red, "Error", the exception as printed with its cause, "OK".
    ASSERT_EQ(desktopCount(&menu->dialogs), 1u);
    Window* box = desktopGet(&menu->dialogs, 0);
    EXPECT_EQ(&box->component, menu->dialog);
    EXPECT_STREQ((const char*)box->title.text.value, "Error");
    EXPECT_EQ(propReadColour(&box->titleColor, box), guiStyleRed.colors[GUI_STYLE_WINDOW]);
    auto* message = reinterpret_cast<Label*>(windowRow(box, 1));
    const std::string text = (const char*)message->text.value;
    // rfind with position 0 can match only at the start, so this is a test for a prefix. The
    // 0x0001 is the code 1 that sceneInit throws.
    EXPECT_EQ(text.rfind("Exception: 0x0001 Could not start game with these settings\n", 0), 0u) << text;
    EXPECT_NE(text.find("Caused by: 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to spawn export dock at 50, 50, 4"), std::string::npos) << text;
    EXPECT_NE(err.find(text), std::string::npos) << "the box shows what standard error got";
    Bar* buttons = reinterpret_cast<Bar*>(windowRow(box, 2));
    ASSERT_EQ(barCount(buttons), 1u);
    EXPECT_STREQ((const char*)reinterpret_cast<Button*>(barGet(buttons, 0))->label.text.value, "OK");
    EXPECT_EQ(guiRoot.style, &guiStyleBlue) << "the menu's style is back for what comes next";
    // The menu goes on drawing with the box over it.
    trainMenuRun(menu);
    // No frame was run before in this test, so a count of 1 shows that this one ran to its count
    // with the dialog open.
    EXPECT_EQ(menu->frameCount, 1u);
    EXPECT_EQ(runHandler.context, menu);
}

}  // namespace scenetest
