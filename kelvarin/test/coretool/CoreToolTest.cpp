// The Train Core's placement: the command and what it refuses, the tool's
// release with its confirmations, the toolbar hotkeys and the core window,
// the placement lock, and a new game that leaves its placement phase once
// the core stands.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../world/WorldConfs.h"
#include "KVRKeys.h"
#include "KVRNet.h"
#include "Map.h"
#include "MapGen.h"
#include "CoreSite.h"
#include "SceneFixture.h"
#include "Views.h"
#include "cards/CardKinds.h"
#include "cards/Cards.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "structures/TrainCore.h"
#include "tool/CoreTools.h"
#include "tool/StructureBuild.h"

namespace scenetest {
namespace {

constexpr uint32_t MAP_W = 20, MAP_H = 16;
constexpr uint8_t LAND = MAP_GEN_SEA_LEVEL + 2;
constexpr uint16_t MID = 0x8000;

KVRCursor at(int32_t x, int32_t y) { return KVRCursor{x, y, MID, MID}; }

class CoreTool : public SceneGame {
protected:
    KVRView view{};

    void SetUp() override {
        SceneGame::SetUp();
        sceneInit0("coretool");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        std::vector<uint8_t> corners((size_t)(MAP_W + 1) * (MAP_H + 1), LAND);
        kvrMapInitHeights(&scene.map, &scene.disposable, MAP_W + 1, MAP_H + 1, corners.data(), 7);
        for (uint32_t y = 0; y < MAP_H; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * MAP_W);
        sceneStart();
        scene.contracts.mandatory = false;
    }
    void TearDown() override {
        scene.net.latency = 0;
        for (size_t i = 0; i < scene.net.queue.count; i++)
            kvrNetMessageFree(static_cast<KVRNetMessage*>(scene.net.queue.slots[i].v));
        aListClear(&scene.net.queue);
        SceneGame::TearDown();
    }
    void place(KVRRect rect, bool yAligned = false) {
        kvrNetAction(&ZEF_TYPE_NetCorePlacement, NetCorePlacement{{rect.x, rect.y, rect.w, rect.h}, yAligned});
    }
    // The view reports one mouse state with the cursor over a tile.
    void mouse(uint32_t state, KVRCursor c) {
        view.cursor = c;
        view.leftState = state;
        scene.currentView = &view;
        instanceListWalk(&scene.viewInputList);
        scene.currentView = nullptr;
    }
    void click(KVRCursor c) {
        mouse(MOUSE_PRESS, c);
        mouse(MOUSE_RELEASE, c);
    }
    // Commands wait in the local queue instead of running.
    void holdCommands() { scene.net.latency = 1; }
    size_t sent() { return scene.net.queue.count; }
    const NetCorePlacement* sentRecord(size_t i) {
        return static_cast<const NetCorePlacement*>(kvrNetPayload(static_cast<KVRNetMessage*>(scene.net.queue.slots[i].v)));
    }
    std::string popup() { return scene.errors.message; }
    void answer(const char* button) {
        ASSERT_TRUE(ctConfirmationDialog());
        kvrKeyTriggerNamed(&ctConfirmationDialog()->component, button);
    }
    std::string dialogText() {
        Window* d = ctConfirmationDialog();
        if (!d) return "";
        Component* c = windowFind(&d->component, [](Component* k, const void*) {
            return k->disposable.name && !strcmp(k->disposable.name, "ConfirmationText");
        }, nullptr);
        return c ? propReadPtr<const char>(&reinterpret_cast<Label*>(c)->text, c) : "?";
    }
    const char* labelText(const char* name) {
        Component* c = windowFind(&ctWindow()->component, [](Component* k, const void* n) {
            return k->disposable.name && !strcmp(k->disposable.name, (const char*)n);
        }, name);
        if (!c) return "";
        Label* l = reinterpret_cast<Label*>(c);
        return propReadPtr<const char>(&l->text, l);
    }
};

// ---- the command ----

TEST_F(CoreTool, TheCommandBuildsOnlyAFourByFourCoreInsideTheMapThatTheScanAccepts) {
    const struct {
        KVRRect rect;
        bool placed;
    } CASES[] = {
        {{19, 15, 1, 1}, false},   // a peer's 1 x 1 at the edge would build off the map
        {{17, 2, 4, 4}, false},    // one column past the east edge
        {{2, 13, 4, 4}, false},    // one row past the south edge
        {{-1, 2, 4, 4}, false},
        {{2, 2, 5, 5}, false},
        {{2, 2, 4, 3}, false},
        {{(int32_t)0x80000000, 0, 4, 4}, false},
        {{16, 12, 4, 4}, true},    // the last site in the corner
    };
    for (const auto& c : CASES) {
        scene.errors.message[0] = 0;
        place(c.rect);
        EXPECT_EQ(scene.trainCore != nullptr, c.placed) << c.rect.x << " " << c.rect.y << " " << c.rect.w;
        if (!c.placed) {
            EXPECT_EQ(popup(), "Cannot build outside the map.") << c.rect.x << " " << c.rect.y;
        }
    }
    ASSERT_TRUE(scene.trainCore);
    EXPECT_EQ(scene.trainCore->rect.x, 16);
    EXPECT_EQ(scene.trainCore->rect.y, 12);
    EXPECT_EQ(scene.trainCore->industry, scene.coreIndustry);
    // There is no second core.
    KVRStructure* first = scene.trainCore;
    scene.errors.message[0] = 0;
    place(KVRRect{2, 2, 4, 4});
    EXPECT_EQ(scene.trainCore, first);
    EXPECT_EQ(popup(), std::string(structureBuildRefusalText(SBT_TRAIN_CORE, SBR_CORE_PLACED)));
}

TEST_F(CoreTool, ARefusedSiteChangesNothingAndTellsOnlyTheIssuer) {
    scene.map.heights[5][5] = LAND + 3;  // a corner inside the footprint
    place(KVRRect{3, 3, 4, 4});
    EXPECT_FALSE(scene.trainCore);
    EXPECT_FALSE(popup().empty());
    // A peer's record: refused quietly.
    scene.errors.message[0] = 0;
    scene.net.mode = 1;
    scene.net.localSlot = 0;
    KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetCorePlacement, 0, 1, false, 0);
    *static_cast<NetCorePlacement*>(kvrNetPayload(m)) = NetCorePlacement{{3, 3, 4, 4}, false};
    kvrNetActionRun(m);
    kvrNetMessageFree(m);
    scene.net.mode = 0;
    EXPECT_FALSE(scene.trainCore);
    EXPECT_EQ(popup(), "");
}

// ---- the placement tool ----

TEST_F(CoreTool, TheCursorOverTheMapEdgeRefusesAndSendsNothing) {
    corePlacementEnable(nullptr);
    holdCommands();
    click(at(19, 8));
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(popup(), "Cannot build outside the map.");
    EXPECT_EQ(ctMode(), CT_MODE_PLACE_X);  // the tool stays
    scene.errors.message[0] = 0;
    click(at(8, 8));
    ASSERT_EQ(sent(), 1u);
    EXPECT_EQ(sentRecord(0)->rect.w, 4);
    EXPECT_EQ(sentRecord(0)->rect.h, 4);
    EXPECT_FALSE(sentRecord(0)->yAligned);
    EXPECT_EQ(ctMode(), CT_MODE_NONE);  // a sent placement ends the tool
    EXPECT_EQ(scene.tool, nullptr);
}

TEST_F(CoreTool, TheOrientationButtonTurnsTheFootprint) {
    corePlacementEnable(nullptr);
    ASSERT_TRUE(scene.desktop);
    Window* w = nullptr;
    for (size_t i = 0; i < desktopCount(scene.desktop); i++)
        if (!strcmp(desktopGet(scene.desktop, i)->component.disposable.name, "CorePlacementWindow"))
            w = desktopGet(scene.desktop, i);
    ASSERT_TRUE(w);
    kvrKeyTriggerNamed(&w->component, "CorePlacementY");
    EXPECT_EQ(ctMode(), CT_MODE_PLACE_Y);
    holdCommands();
    click(at(8, 8));
    ASSERT_EQ(sent(), 1u);
    EXPECT_TRUE(sentRecord(0)->yAligned);
    // Closing the placement window ends the tool; a running tool would close it.
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(ctMode(), CT_MODE_NONE);
}

// ---- the preview and the release ----

// Terraces and slopes on the 20 x 16 map, heights of the corner grid: a
// terrace two steps up from corner column 8, a ramp along y on the terrace
// from column 16, a one-corner bump, a short raised corner row and two
// short dips, so that a footprint moved by a tile, or turned, meets other
// ground.
uint8_t terrain(int32_t x, int32_t y) {
    int32_t h = LAND;
    if (x >= 8) h += 2;
    if (x >= 16 && y >= 6) h += std::min(y - 6, 4);
    if (x == 1 && y == 14) h += 1;
    if (y == 3 && x >= 2 && x <= 5) h += 1;
    // Two corners one step down along y, then two along x: the tiles beside
    // them slope one way only, which the core takes on the edges of its
    // track's one orientation and not the other's.
    if (x == 3 && (y == 6 || y == 7)) h -= 1;
    if (y == 12 && (x == 10 || x == 11)) h -= 1;
    return (uint8_t)h;
}

// What the preview drew this frame: the tiles in its verdict colours.
struct DrawnTile {
    int32_t x, y;
    bool red;
};
std::vector<DrawnTile> drawn;

void recordTile(int32_t x, int32_t y) {
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    if (c[0] == 1 && c[1] == 0 && c[2] == 0) drawn.push_back({x, y, true});
    else if (c[0] == 0.125f && c[1] == 0.25f && c[2] == 1) drawn.push_back({x, y, false});
}

// Every pointer position (each tile, the point in each quarter of it, and
// past the edges) in both orientations: the footprint the preview draws is
// the rectangle the release sends, and it is all blue exactly when the
// command's handler, given that record, places the core. A release that
// sends nothing is a refusal; its preview shows red.
TEST_F(CoreTool, ThePreviewAndTheReleaseGiveOneVerdictOnEverySite) {
    KVRMap* map = &scene.map;
    for (uint32_t y = 0; y <= MAP_H; y++)
        for (uint32_t x = 0; x <= MAP_W; x++) map->heights[y][x] = terrain((int32_t)x, (int32_t)y);
    // A house and a piece of track on the low ground.
    const KVRTileWord HOUSE = (KVRTileWord)TILE_STRUCTURE << 16, TRACK = ((KVRTileWord)TILE_TRACK << 16) | RAIL_X;
    const auto lay = [&] {
        for (uint32_t y = 0; y < MAP_H; y++) {
            memset(map->tiles[y], 0, sizeof(KVRTileWord) * MAP_W);
            for (uint32_t x = 0; x < MAP_W; x++) map->structureGrid[y][x] = nullptr;
        }
        map->tiles[12][2] = HOUSE;
        map->tiles[1][10] = TRACK;
    };
    lay();
    Window* placement = nullptr;
    const auto startTool = [&](bool alongY) {
        if (!scene.tool) corePlacementEnable(nullptr);
        placement = nullptr;
        for (size_t i = 0; i < desktopCount(scene.desktop); i++)
            if (!strcmp(desktopGet(scene.desktop, i)->component.disposable.name, "CorePlacementWindow"))
                placement = desktopGet(scene.desktop, i);
        ASSERT_TRUE(placement);
        kvrKeyTriggerNamed(&placement->component, alongY ? "CorePlacementY" : "CorePlacementX");
        ASSERT_EQ(ctMode(), alongY ? CT_MODE_PLACE_Y : CT_MODE_PLACE_X);
    };
    holdCommands();
    kvrMapTileQuadHook = recordTile;
    size_t placedCount = 0, refusedCount = 0, mismatches = 0;
    for (bool alongY : {false, true})
        for (int32_t ty = -2; ty < (int32_t)MAP_H + 2; ty++)
            for (int32_t tx = -2; tx < (int32_t)MAP_W + 2; tx++)
                for (uint16_t fy : {0x4000, 0xC000})
                    for (uint16_t fx : {0x4000, 0xC000}) {
                        const KVRCursor c{tx, ty, fx, fy};
                        startTool(alongY);
                        if (HasFatalFailure()) {
                            kvrMapTileQuadHook = nullptr;
                            return;
                        }
                        mouse(MOUSE_HOVER, c);
                        drawn.clear();
                        instanceListWalk(&scene.renderList);
                        const std::vector<DrawnTile> preview = drawn;
                        const bool blue = !preview.empty() &&
                                          std::none_of(preview.begin(), preview.end(), [](const DrawnTile& d) { return d.red; });
                        click(c);
                        bool placed = false;
                        if (sent() == 1) {
                            KVRNetMessage* m = static_cast<KVRNetMessage*>(scene.net.queue.slots[0].v);
                            const NetCorePlacement r = *static_cast<const NetCorePlacement*>(kvrNetPayload(m));
                            EXPECT_EQ(r.yAligned, alongY);
                            // The preview drew the record's rectangle, tile by tile in row order.
                            std::vector<std::pair<int32_t, int32_t>> shown, sentTiles;
                            for (const DrawnTile& d : preview) shown.push_back({d.x, d.y});
                            for (int32_t y = r.rect.y; y < r.rect.y + r.rect.h; y++)
                                for (int32_t x = r.rect.x; x < r.rect.x + r.rect.w; x++) sentTiles.push_back({x, y});
                            EXPECT_EQ(shown, sentTiles) << "at " << tx << "," << ty << " " << fx << "," << fy
                                                        << (alongY ? " along y" : " along x");
                            kvrNetActionRun(m);
                            kvrNetMessageFree(m);
                            aListClear(&scene.net.queue);
                            placed = scene.trainCore != nullptr;
                        } else {
                            EXPECT_EQ(sent(), 0u);
                        }
                        if (blue != placed && mismatches++ < 8)
                            ADD_FAILURE() << "at " << tx << "," << ty << " " << fx << "," << fy
                                          << (alongY ? " along y" : " along x") << ": the preview is "
                                          << (blue ? "blue" : "red") << ", the release "
                                          << (placed ? "places the core" : "refuses");
                        (placed ? placedCount : refusedCount)++;
                        if (scene.trainCore) {
                            // The core's disposal takes its industry with it: the next core has a new one.
                            dispose(&scene.trainCore->disposable);
                            scene.trainCore = nullptr;
                            scene.coreIndustry = kvrIndustryNewL(LOC);
                            lay();
                        }
                        scene.errors.message[0] = 0;
                    }
    kvrMapTileQuadHook = nullptr;
    EXPECT_EQ(mismatches, 0u);
    // Both verdicts came often: the terrain is not all of one kind.
    EXPECT_GT(placedCount, 100u);
    EXPECT_GT(refusedCount, 400u);
}

const char* const CONTRACTS_TEXT =
    "You have not chosen any contracts.\nPlacing the Train Core now will result in one being chosen for you.\nIs "
    "this okay?";
const char* const BONUS_TEXT =
    "You still have a bonus card available for use.\nBonus card effects may be delayed if the Train Core is "
    "placed first.\nIs this okay?";

TEST_F(CoreTool, TheContractsQuestionComesFirstThenTheBonusCardOne) {
    scene.contracts.mandatory = true;
    scene.contracts.nextSelection = 0;
    // A bonus card held: the count is what the tool reads.
    aListAdd(&scene.cards.bonus, ASlot{nullptr});
    corePlacementEnable(nullptr);
    holdCommands();
    click(at(8, 8));
    EXPECT_EQ(dialogText(), CONTRACTS_TEXT);
    answer("NoButton");
    EXPECT_FALSE(ctConfirmationDialog());
    EXPECT_EQ(ctMode(), CT_MODE_PLACE_X);  // "No" leaves the tool running
    EXPECT_EQ(sent(), 0u);
    scene.contracts.nextSelection = 1;
    click(at(8, 8));
    EXPECT_EQ(dialogText(), BONUS_TEXT);
    answer("YesButton");
    aListClear(&scene.cards.bonus);
    EXPECT_FALSE(ctConfirmationDialog());
    ASSERT_EQ(sent(), 1u);
    EXPECT_EQ(scene.tool, nullptr);
}

TEST_F(CoreTool, APressWhileTheDialogIsOpenClosesItWithoutPlacing) {
    scene.contracts.mandatory = true;
    corePlacementEnable(nullptr);
    holdCommands();
    click(at(8, 8));
    ASSERT_TRUE(ctConfirmationDialog());
    mouse(MOUSE_PRESS, at(3, 3));
    EXPECT_FALSE(ctConfirmationDialog());
    EXPECT_EQ(sent(), 0u);
    // Disposing the tool closes an open dialog too.
    click(at(8, 8));
    ASSERT_TRUE(ctConfirmationDialog());
    dispose(scene.tool);
    EXPECT_FALSE(ctConfirmationDialog());
}

TEST_F(CoreTool, YesAfterTheSiteBecameInvalidShowsTheRefusalAndKeepsTheTool) {
    scene.contracts.mandatory = true;
    corePlacementEnable(nullptr);
    holdCommands();
    click(at(8, 8));
    ASSERT_TRUE(ctConfirmationDialog());
    scene.map.heights[8][8] = LAND + 4;  // the terrain changed under the footprint
    answer("YesButton");
    EXPECT_FALSE(ctConfirmationDialog());
    EXPECT_EQ(sent(), 0u);
    EXPECT_FALSE(popup().empty());
    EXPECT_EQ(ctMode(), CT_MODE_PLACE_X);
}

TEST_F(CoreTool, TheToolEndsItselfOnceTheCoreStands) {
    corePlacementEnable(nullptr);
    place(KVRRect{2, 2, 4, 4});
    ASSERT_TRUE(scene.trainCore);
    ASSERT_TRUE(scene.toolStep);
    scene.toolStep(scene.tool);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(ctMode(), CT_MODE_NONE);
}

// ---- the toolbar and the window ----

TEST_F(CoreTool, TheCoreHotkeyOpensAndClosesTheWindowAndTheBuildHotkeyOpensItFirst) {
    kvrKeys.Train_Core_Window_Toggle[0] = VK_Q;
    kvrKeys.Train_Core_Build[0] = VK_B;
    press(VK_Q);
    frame();
    releaseAll();
    ASSERT_TRUE(ctWindow());
    EXPECT_EQ(ctMode(), CT_MODE_PLACE_X);  // no core yet: the placement starts
    frame();
    press(VK_Q);
    frame();
    releaseAll();
    EXPECT_FALSE(ctWindow());
    EXPECT_EQ(ctMode(), CT_MODE_NONE);  // closing the window cancels the tool
    frame();
    press(VK_B);
    frame();
    releaseAll();
    ASSERT_TRUE(ctWindow());
    EXPECT_EQ(ctMode(), CT_MODE_PLACE_X);
    EXPECT_STREQ(labelText("CoreBuildToggleButton"), "Place the Train Core");
}

// The placement lock: the core window still opens, by its toolbar button
// and its hotkeys, but no way starts the placement while 0x80 is set, nor
// may its build button. The trains' lock has no say before the core stands,
// and 0x80 none after.
TEST_F(CoreTool, ThePlacementLockKeepsEveryWayIntoThePlacementShut) {
    kvrKeys.Train_Core_Window_Toggle[0] = VK_Q;
    kvrKeys.Train_Core_Build[0] = VK_B;
    Component* root = reinterpret_cast<Component*>(scene.gui);
    Button* toolbar = reinterpret_cast<Button*>(root->find(root, componentNameIs, "TrainCoreToggleButton"));
    ASSERT_NE(toolbar, nullptr);
    const auto buildButton = []() -> ToggleButton* {
        Component* w = ctWindow() ? &ctWindow()->component : nullptr;
        return w ? reinterpret_cast<ToggleButton*>(w->find(w, componentNameIs, "CoreBuildToggleButton")) : nullptr;
    };
    const auto key = [&](VK k) {
        press(k);
        frame();
        releaseAll();
        frame();
    };
    enum Way { TOOLBAR, WINDOW_KEY, BUILD_KEY, BUILD_BUTTON };
    const char* const WAYS[] = {"the toolbar button", "the window hotkey", "the build hotkey", "the build button"};
    const struct {
        Way way;
        uint32_t locks;
        bool places;
    } CASES[] = {
        {TOOLBAR, CT_LOCK_PLACEMENT, false},     {WINDOW_KEY, CT_LOCK_PLACEMENT, false},
        {BUILD_KEY, CT_LOCK_PLACEMENT, false},   {BUILD_BUTTON, CT_LOCK_PLACEMENT, false},
        {BUILD_KEY, CT_LOCK_TRAINS, true},       {BUILD_BUTTON, ~(uint32_t)CT_LOCK_PLACEMENT, true},
        {TOOLBAR, 0, true},                      {WINDOW_KEY, 0, true},
        {BUILD_KEY, 0, true},                    {BUILD_BUTTON, 0, true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(testing::Message() << WAYS[c.way] << " under " << std::hex << c.locks);
        scene.ss.controlLocks = c.locks;
        switch (c.way) {
            case TOOLBAR: toolbar->action(toolbar); break;
            case WINDOW_KEY: key(VK_Q); break;
            case BUILD_KEY: key(VK_B); break;
            case BUILD_BUTTON: {
                ctOpenWindow(true);
                ToggleButton* b = buildButton();
                ASSERT_NE(b, nullptr);
                b->button.action(&b->button);
                break;
            }
        }
        ASSERT_TRUE(ctWindow());
        EXPECT_EQ(propRead(&buildButton()->enabled, buildButton()) != 0, c.places);
        EXPECT_EQ(ctMode(), c.places ? CT_MODE_PLACE_X : CT_MODE_NONE);
        EXPECT_EQ(scene.tool != nullptr, c.places);
        dispose(&ctWindow()->component.disposable);  // and the tool with it
        EXPECT_EQ(ctMode(), CT_MODE_NONE);
    }
    place(KVRRect{2, 2, 4, 4});
    ASSERT_TRUE(scene.trainCore);
    ctOpenWindow(true);
    scene.ss.controlLocks = CT_LOCK_PLACEMENT;
    EXPECT_TRUE(propRead(&buildButton()->enabled, buildButton()));
    scene.ss.controlLocks = CT_LOCK_TRAINS;
    EXPECT_FALSE(propRead(&buildButton()->enabled, buildButton()));
    scene.ss.controlLocks = 0;
}

TEST_F(CoreTool, ThePowerLabelShowsTheSolarPower) {
    place(KVRRect{2, 2, 4, 4});
    ASSERT_TRUE(scene.trainCore);
    ctOpenWindow(false);
    ASSERT_TRUE(ctWindow());
    scene.power.sun.level = 0;
    EXPECT_STREQ(labelText("PowerLabel"), "None");
    scene.power.sun.level = 3;
    char expected[64];
    kvrPowerText(expected, sizeof expected, "", 7500, "");
    EXPECT_STREQ(labelText("PowerLabel"), expected);
    EXPECT_STREQ(labelText("CoreBuildToggleButton"), "Build Trains");
}

// ---- a new game leaves its placement phase ----

uint64_t fnv(uint64_t h, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001B3ull;
    return h;
}

uint64_t worldDigest() {
    const KVRMap& m = scene.map;
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t y = 0; y < m.height; y++) h = fnv(h, m.tiles[y], sizeof(KVRTileWord) * m.width);
    h = fnv(h, &scene.cycle, sizeof scene.cycle);
    h = fnv(h, &scene.coreIndustry->stock, sizeof scene.coreIndustry->stock);
    return h;
}

size_t treeTiles() {
    size_t n = 0;
    for (uint32_t y = 0; y < scene.map.height; y++)
        for (uint32_t x = 0; x < scene.map.width; x++) n += scene.map.tiles[y][x] != 0 && !scene.map.structureGrid[y][x];
    return n;
}

TEST_F(SceneGame, ANewGameBeginsItsCyclesOnTheTickAfterTheCoreIsPlaced) {
    KVRGameConf conf = worldStartGameConf(2024);
    testing::internal::CaptureStdout();
    sceneInit(&conf);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(disposableIsLive(&scene.disposable));
    for (int i = 0; i < 50; i++) sceneTick();
    EXPECT_EQ(scene.cycle.cycleNumber, 0u);  // the placement phase
    const uint64_t before = worldDigest();
    for (int i = 0; i < 50; i++) sceneTick();
    EXPECT_EQ(worldDigest(), before);  // nothing grows while the core waits
    const KVRRect site = firstCoreSite();
    ASSERT_EQ(site.w, 4);
    kvrNetAction(&ZEF_TYPE_NetCorePlacement, NetCorePlacement{{site.x, site.y, site.w, site.h}, false});
    ASSERT_TRUE(scene.trainCore);
    EXPECT_EQ(scene.cycle.cycleNumber, 0u);
    sceneTick();
    EXPECT_EQ(scene.cycle.cycleNumber, 1u);
    EXPECT_GT(scene.contracts.next.count, 0u);  // offers for the next cycle
    const size_t trees = treeTiles();
    const uint64_t placed = worldDigest();
    for (int i = 0; i < 400; i++) sceneTick();
    EXPECT_NE(worldDigest(), placed);
    EXPECT_NE(treeTiles(), trees);  // the forest moves
    // The same bits in every build.
    EXPECT_EQ(worldDigest(), 0x0ca5bd8f0dd3ac07ull);
}

}  // namespace
}  // namespace scenetest
