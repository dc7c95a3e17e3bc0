// The storage tool's site test, hosts, costs and removals through
// NetStorageBuild and its locks, and the Landscaper: its corner rule, its
// reach, the refusals the tool shows and what the NetLandscape handler takes.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "KVRKeys.h"
#include "KVRNet.h"
#include "Map.h"
#include "MapGen.h"
#include "SceneFixture.h"
#include "Views.h"
#include "gui/Button.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "structures/Storage.h"
#include "structures/TrainCore.h"
#include "tool/CoreTools.h"
#include "tool/Landscaping.h"
#include "tool/StorageTools.h"

namespace scenetest {
namespace {

constexpr uint32_t MAP_W = 32, MAP_H = 24;
constexpr uint8_t LAND = MAP_GEN_SEA_LEVEL + 2;
// Cursor fractions are 16-bit parts of a tile, so 0x8000 is the middle, 0x4000 a quarter and
// 0xC000 three quarters of the way across.
constexpr uint16_t MID = 0x8000;
// Counting the trailing zeros turns a resource's mask bit into its index. The index reaches into a
// Stash's amount array, and 1 << METAL gives the mask back, which is how a storage unit's mode is
// written here.
const uint32_t METAL = (uint32_t)__builtin_ctz(RES_METAL), LUMBER = (uint32_t)__builtin_ctz(RES_LUMBER),
               EXPLOSIVES = (uint32_t)__builtin_ctz(RES_EXPLOSIVES);

KVRCursor at(int32_t x, int32_t y, uint16_t fx = MID, uint16_t fy = MID) { return KVRCursor{x, y, fx, fy}; }

// Each test starts from level land with blank tiles, a placed train core, an empty stock and
// plenty of capacity. A test then grants exactly the resources it wants to see spent, so the
// balances it checks afterwards are exact.
class Tools : public SceneGame {
protected:
    KVRView view{};
    Stash* stock = nullptr;

    void SetUp() override {
        SceneGame::SetUp();
        sceneInit0("storage");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        // Heights belong to tile corners, so each direction needs one more than its tiles: 33 x 25
        // corners for 32 x 24 tiles. Giving them all the same height lets a test create a slope or
        // a pool by changing only a few of them.
        std::vector<uint8_t> corners((size_t)(MAP_W + 1) * (MAP_H + 1), LAND);
        kvrMapInitHeights(&scene.map, &scene.disposable, MAP_W + 1, MAP_H + 1, corners.data(), 7);
        // Blank tile words leave nothing standing on the land, so a refusal caused by a tile comes
        // only from the bits a test sets itself.
        for (uint32_t y = 0; y < MAP_H; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * MAP_W);
        sceneStart();
        scene.contracts.mandatory = false;
        scene.ss.industryDistance = 2;
        kvrNetAction(&ZEF_TYPE_NetCorePlacement, NetCorePlacement{{2, 2, 4, 4}, false});
        // A fatal failure here keeps the test body from running, so the tests may use stock
        // without checking it for null.
        ASSERT_TRUE(scene.trainCore);
        stock = &scene.coreIndustry->stock;
        // Amounts are in thousandths, so 15000 is 15 Metal. The capacity is set far above what the
        // tests grant or get back, and the stock starts at zero so that nothing is affordable
        // until a test pays for it.
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
            scene.coreIndustry->capacity.amount[i] = 10000000;
            stock->amount[i] = 0;
        }
    }
    void TearDown() override {
        // A test that raised the latency may leave messages waiting. They are freed before the
        // base class takes the scene down.
        dropQueue();
        scene.net.latency = 0;
        SceneGame::TearDown();
    }
    // The slots hold bare pointers, so each message is freed through its slot before the list is
    // emptied; the other way round the pointers would be lost. Pointers taken from the queue are
    // dead after this call.
    void dropQueue() {
        for (size_t i = 0; i < scene.net.queue.count; i++)
            kvrNetMessageFree(static_cast<KVRNetMessage*>(scene.net.queue.slots[i].v));
        aListClear(&scene.net.queue);
    }
    // Sends the record straight to the handler, past the tool and its preview. Both corners are
    // the same cursor, so it covers one tile. With latency at zero the effect is there when the
    // call returns, which the tests rely on when they read the map on the next line.
    void store(KVRCursor c, int32_t mode, bool remove = false) {
        kvrNetAction(&ZEF_TYPE_NetStorageBuild, NetStorageBuild{c, c, mode, remove});
    }
    // The grid is indexed row first and without a range check, so only coordinates on the map may
    // be passed.
    KVRStructure* structureAt(int32_t x, int32_t y) { return scene.map.structureGrid[y][x]; }
    // The message stays until another replaces it. Tests that expect a certain text clear its
    // first character beforehand, so that an old message cannot satisfy the check.
    std::string popup() { return scene.errors.message; }
    // Plays one step of mouse input. The cursor and button state have to be in the view before the
    // input list is walked, and the view is current only during that walk.
    void mouse(uint32_t state, KVRCursor c) {
        view.cursor = c;
        view.leftState = state;
        scene.currentView = &view;
        instanceListWalk(&scene.viewInputList);
        scene.currentView = nullptr;
    }
    // A whole click needs the three states in this order at one point. Tests that drag call mouse
    // themselves, with a different point for the release.
    void click(KVRCursor c) {
        mouse(MOUSE_HOVER, c);
        mouse(MOUSE_PRESS, c);
        mouse(MOUSE_RELEASE, c);
    }
};

// ---- storage ----

TEST_F(Tools, TheStorageSiteTestGivesEachRefusalItsCode) {
    // Plenty of both resources, so that no case below can fail for want of payment.
    stock->amount[LUMBER] = 1000000;
    stock->amount[METAL] = 1000000;
    store(at(10, 8), STORAGE_MODE_BUILDING);
    KVRStructure* s = structureAt(10, 8);
    ASSERT_TRUE(s && (s->flags & KVR_STRUCT_STORAGE)) << popup();
    store(at(11, 8), 1 << METAL);  // a unit beside it
    ASSERT_TRUE(structureAt(11, 8) && (structureAt(11, 8)->flags & KVR_STRUCT_STORAGE_UNIT)) << popup();
    KVRMap& m = scene.map;
    const uint8_t sea = m.seaLevel;
    // Sinks all four corners of tile (20, 12), that is (20, 12) to (21, 13), one below the sea.
    for (int dy = 0; dy < 2; dy++)
        for (int dx = 0; dx < 2; dx++) m.heights[12 + dy][20 + dx] = (uint8_t)(sea - 1);
    // A single corner two lower than its neighbours makes tile (20, 4) a slope.
    m.heights[4][20] = LAND - 2;
    // The same value gives different refusals by its place in the tile word: in bits 16 to 23 the
    // site test answers with the track code, in the top byte with the code for the tile.
    m.tiles[12][24] = (KVRTileWord)0x20 << 16;
    m.tiles[4][26] = (KVRTileWord)0x20 << 24;
    s->industry->stock.amount[METAL] = 1000;  // the building holds something
    // Tile (24, 20) is free land with nothing beside it, so there the mode and the remove flag
    // alone decide between no host, no such building, an illegal value and success. Tile (12, 8)
    // is equally bare but lies two tiles from the building at (10, 8), which is too close with
    // industryDistance at 2.
    const struct {
        KVRCursor c;
        int32_t mode;
        bool remove;
        int want;
    } CASES[] = {
        {at(-1, 3), STORAGE_MODE_BUILDING, false, STORAGE_OUTSIDE},
        {at((int32_t)MAP_W, 3), 1 << METAL, false, STORAGE_OUTSIDE},
        {at(20, 12), STORAGE_MODE_BUILDING, false, STORAGE_UNDERWATER},
        {at(20, 4), STORAGE_MODE_BUILDING, false, STORAGE_STEEP},
        {at(11, 8), 1 << METAL, false, STORAGE_BUILDING_IN_WAY},  // a unit stands there already
        {at(10, 8), STORAGE_MODE_BUILDING, true, STORAGE_HOLDS_RESOURCES},
        {at(24, 12), STORAGE_MODE_BUILDING, false, STORAGE_TRACK},
        {at(26, 4), STORAGE_MODE_BUILDING, false, STORAGE_TILE},
        {at(24, 20), 1 << METAL, false, STORAGE_NO_HOST},
        {at(24, 20), STORAGE_MODE_BUILDING, true, STORAGE_NO_SUCH_BUILDING},
        {at(24, 20), STORAGE_MODE_REMOVE_UNITS, false, STORAGE_NO_SUCH_BUILDING},
        {at(12, 8), STORAGE_MODE_BUILDING, false, STORAGE_TOO_CLOSE},
        {at(24, 20), STORAGE_MODE_DESTROY, false, STORAGE_ILLEGAL},
        {at(24, 20), 3, true, STORAGE_ILLEGAL},  // two resource bits: no such mode
        {at(24, 20), 1 << 17, false, STORAGE_ILLEGAL},
        {at(24, 20), STORAGE_MODE_BUILDING, false, STORAGE_OK},
    };
    for (const auto& k : CASES) {
        // The cost is an output of the test, zeroed afresh for each case so that nothing carries
        // over from the one before.
        Stash cost{};
        EXPECT_EQ(storageSiteTest(k.c, k.mode, k.remove, &cost), k.want) << k.c.x << "," << k.c.y << " " << k.mode;
    }
    // The handler refuses with the same codes and changes nothing.
    const Stash before = *stock;
    scene.errors.message[0] = 0;
    store(at(12, 8), STORAGE_MODE_BUILDING);
    EXPECT_EQ(popup(), "Cannot build storage building because it is too close to another industry");
    store(at(10, 8), STORAGE_MODE_BUILDING, true);
    EXPECT_EQ(popup(), "Cannot remove storage building here because it has resources in it");
    store(at(24, 20), 3, true);
    EXPECT_EQ(popup(), "Cannot remove storage unit because an illegal value was sent");
    // Comparing the whole stash shows that none of the three refusals charged or refunded any
    // resource.
    EXPECT_EQ(memcmp(&before, stock, sizeof before), 0);
    EXPECT_EQ(structureAt(10, 8), s);
}

TEST_F(Tools, AUnitLeansOnTheNearerHostAndTheEarlierCandidateOnATie) {
    // Builds the hosts directly instead of through the handler: the stock is still empty, and the
    // distance rule would not let them stand this close together. They surround tile (11, 14) on
    // three sides.
    KVRStructure* left = kvrStorageBuild(10, 14);
    KVRStructure* right = kvrStorageBuild(12, 14);
    KVRStructure* above = kvrStorageBuild(11, 13);
    ASSERT_TRUE(left && right && above);
    // A cursor at 0x4000 is a quarter tile from the left edge and three quarters from the right,
    // so the left host wins; 0xC000 mirrors it. At 0x1000 from the top, with the sides half a tile
    // away, the host above wins. The orientation tells the side: 0 for left, 2 for right, 3 for
    // above.
    const struct {
        uint16_t fx, fy;
        KVRStructure* host;
        uint32_t orientation;
    } CASES[] = {
        {0x4000, MID, left, 0},
        {0xC000, MID, right, 2},
        {MID, MID, left, 0},      // left and right tie: left is the earlier
        {MID, 0x1000, above, 3},  // near the top edge
    };
    for (const auto& k : CASES) {
        // 99 is none of the expected orientations, so a call that failed to write its result would
        // show.
        uint32_t orientation = 99;
        EXPECT_EQ(storageFindTarget(at(11, 14, k.fx, k.fy), &orientation), k.host) << k.fx << " " << k.fy;
        EXPECT_EQ(orientation, k.orientation) << k.fx << " " << k.fy;
    }
    // Exactly the price of one unit.
    stock->amount[METAL] = 15000;
    store(at(11, 14, 0xC000, MID), 1 << LUMBER);
    const KVRStructure* unit = structureAt(11, 14);
    ASSERT_TRUE(unit);
    // A unit has no industry of its own but shares its host's, and the room it adds for its
    // resource appears in that industry's capacity. The cursor at 0xC000 therefore decides which
    // building gains the Lumber space.
    EXPECT_EQ(unit->industry, right->industry);
    EXPECT_GT(right->industry->capacity.amount[LUMBER], 0);
}

TEST_F(Tools, StoragePaysLumberAndMetalAndRemovalsGiveMetalBack) {
    // One thousandth short of the building's price of 100000, to pin the limit exactly.
    stock->amount[LUMBER] = 99999;
    scene.errors.message[0] = 0;
    store(at(12, 14), STORAGE_MODE_BUILDING);
    EXPECT_FALSE(structureAt(12, 14));
    EXPECT_NE(popup().find("You are lacking"), std::string::npos) << popup();
    stock->amount[LUMBER] = 100000;
    store(at(12, 14), STORAGE_MODE_BUILDING);
    ASSERT_TRUE(structureAt(12, 14));
    EXPECT_EQ(stock->amount[LUMBER], 0);
    // Two units at 15000 each, which leaves nothing over.
    stock->amount[METAL] = 30000;
    store(at(13, 14), 1 << METAL);
    store(at(11, 14), 1 << LUMBER);
    ASSERT_TRUE(structureAt(13, 14) && structureAt(11, 14));
    EXPECT_EQ(stock->amount[METAL], 0);
    // The count covers the units leaning on the building and not the building itself, which would
    // make it three.
    EXPECT_EQ(kvrStorageCount(structureAt(12, 14)->industry), 2u);
    // A unit removed gives 15 Metal back; so does a plain click in "Remove storage units".
    store(at(13, 14), 1 << METAL, true);
    EXPECT_FALSE(structureAt(13, 14));
    EXPECT_EQ(stock->amount[METAL], 15000);
    // The building goes with the unit still leaning on it: 15 Metal for it.
    store(at(12, 14), STORAGE_MODE_BUILDING, true);
    EXPECT_FALSE(structureAt(12, 14));
    EXPECT_FALSE(structureAt(11, 14));
    // The 15000 from the first unit plus 15000 from this removal. Two structures went, yet the
    // balance rose by the amount of one.
    EXPECT_EQ(stock->amount[METAL], 30000);
    EXPECT_EQ(stock->amount[LUMBER], 0);  // the building's Lumber stays spent
}

TEST_F(Tools, TheStorageToolSendsOnlyWhatThePreviewAcceptsAndRemovesWithCtrl) {
    stock->amount[LUMBER] = 200000;
    storageToggleAction(nullptr);
    ASSERT_TRUE(storageWindow());
    EXPECT_EQ(storageMode(), STORAGE_MODE_BUILDING);
    // Latency keeps sent messages in the queue, so the test can count and read what the tool sent
    // before any handler acts on it.
    scene.net.latency = 1;
    scene.errors.message[0] = 0;
    click(at(4, 7));  // beside the core
    // The popup comes from the tool's own preview, since no message left for the handler to
    // refuse.
    EXPECT_EQ(scene.net.queue.count, 0u);
    EXPECT_EQ(popup(), "Cannot build storage building because it is too close to another industry");
    click(at(14, 14));
    // Must be an assertion that stops the test, because the next line reads slot 0.
    ASSERT_EQ(scene.net.queue.count, 1u);
    const KVRNetMessage* m = static_cast<KVRNetMessage*>(scene.net.queue.slots[0].v);
    EXPECT_EQ(m->declaration, &ZEF_TYPE_NetStorageBuild);
    const NetStorageBuild* r = static_cast<const NetStorageBuild*>(kvrNetPayload(m));
    EXPECT_EQ(r->selected, STORAGE_MODE_BUILDING);
    EXPECT_FALSE(r->rem);
    // The message and its payload have been checked by now; dropping it means the building it
    // asked for is never built.
    dropQueue();
    // Without latency the building is placed at once through the handler, to give the Ctrl click
    // something to remove.
    scene.net.latency = 0;
    store(at(14, 14), STORAGE_MODE_BUILDING);
    ASSERT_TRUE(structureAt(14, 14));
    // Ctrl turns the build mode into removal for this click. The key state is written directly and
    // has to be cleared again, or later input would still count as Ctrl clicks.
    vkState[VK_LCTRL] = INPUT_HELD;
    click(at(14, 14));
    vkState[VK_LCTRL] = 0;
    EXPECT_FALSE(structureAt(14, 14));
    // Closing the window ends the tool.
    storageToggleAction(nullptr);
    EXPECT_FALSE(storageWindow());
    EXPECT_EQ(storageMode(), STORAGE_MODE_NONE);
    EXPECT_EQ(scene.tool, nullptr);
}

// The storage locks: 0x20 keeps the tool shut by its toolbar button and its
// hotkey alike and ends a tool already running; 0x8 greys only the window's
// Destroy button. Each control works again once its bit is clear.
TEST_F(Tools, EachStorageLockShutsItsControlsOnlyWhileSet) {
    kvrKeys.Storage_Window_Toggle[0] = VK_P;
    Component* root = reinterpret_cast<Component*>(scene.gui);
    // The cast from the found component works because the component is the first part of the
    // button's structure.
    ToggleButton* toolbar = reinterpret_cast<ToggleButton*>(root->find(root, componentNameIs, "StorageToggleButton"));
    ASSERT_NE(toolbar, nullptr);
    // The button is looked up anew each time, since it belongs to a window that the loop closes
    // and opens again; a pointer kept from an earlier pass would be stale.
    const auto destroyButton = []() -> ToggleButton* {
        Window* w = storageWindow();
        Component* c = w ? w->component.find(&w->component, componentNameIs, "StorageDestroyButton") : nullptr;
        return reinterpret_cast<ToggleButton*>(c);
    };
    stock->amount[LUMBER] = 100000;
    store(at(14, 14), STORAGE_MODE_BUILDING);
    ASSERT_TRUE(structureAt(14, 14));
    // Only STORAGE_LOCK_TOOL decides whether the window opens. STORAGE_LOCK_DESTROY matters once
    // it is open, and the bits of the other tools must have no effect.
    const struct {
        uint32_t locks;
        bool opens, destroys;
    } CASES[] = {
        {STORAGE_LOCK_TOOL, false, false},
        {STORAGE_LOCK_DESTROY, true, false},
        {STORAGE_LOCK_TOOL | STORAGE_LOCK_DESTROY, false, false},
        {(uint32_t)LS_LOCK_TOOL | CT_LOCK_PLACEMENT | CT_LOCK_TRAINS, true, true},  // other families' bits
        {0, true, true},
    };
    for (const auto& c : CASES) {
        for (bool byKey : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.locks << (byKey ? " by the hotkey" : " by the button"));
            scene.ss.controlLocks = c.locks;
            // The enabled state is a property, so it is read through propRead, which gives the
            // value under the locks just set.
            EXPECT_EQ(propRead(&toolbar->enabled, toolbar) != 0, c.opens);
            if (byKey) {
                // The second frame, with the keys up, lets the next pass see a new press and not a
                // key still held.
                press(VK_P);
                frame();
                releaseAll();
                frame();
            } else {
                // The action is called directly even when the button is grey, so a locked case
                // passes only if the action itself refuses.
                toolbar->button.action(&toolbar->button);
            }
            ASSERT_EQ(storageWindow() != nullptr, c.opens);
            if (!c.opens) {
                EXPECT_EQ(scene.tool, nullptr);
                // The window never opened, so there is nothing to close; a toggle here would be
                // another attempt to open it.
                continue;
            }
            EXPECT_EQ(storageMode(), STORAGE_MODE_BUILDING);
            ToggleButton* destroy = destroyButton();
            ASSERT_NE(destroy, nullptr);
            EXPECT_EQ(propRead(&destroy->enabled, destroy) != 0, c.destroys);
            // Its press selects Destroy only while it is not grey.
            destroy->button.action(&destroy->button);
            EXPECT_EQ(storageMode(), c.destroys ? STORAGE_MODE_DESTROY : STORAGE_MODE_BUILDING);
            // Each pass has to end with the window closed, because the same toggle opens it in the
            // next one.
            storageToggleAction(nullptr);
            EXPECT_FALSE(storageWindow());
        }
    }
    // Clear, the Destroy mode demolishes what it is dragged over.
    storageToggleAction(nullptr);
    // The last case of the table left the locks at zero, so Destroy can be selected here.
    destroyButton()->button.action(&destroyButton()->button);
    ASSERT_EQ(storageMode(), STORAGE_MODE_DESTROY);
    click(at(14, 14));
    EXPECT_FALSE(structureAt(14, 14)) << popup();
    // The lock coming on while the tool runs ends it at its next step; the window stays.
    scene.ss.controlLocks = STORAGE_LOCK_TOOL;
    // The step is called by hand, without a frame, so only the tool's own check of the lock can
    // end it.
    ASSERT_TRUE(scene.toolStep);
    scene.toolStep(scene.tool);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(storageMode(), STORAGE_MODE_NONE);
    EXPECT_TRUE(storageWindow());
    scene.ss.controlLocks = 0;
    storageToggleAction(nullptr);
}

// ---- landscaper ----

TEST_F(Tools, TheCornerRectangleStartsAtTheNearestCornerAndReachesSixteen) {
    const struct {
        KVRCursor c;
        Point want;
    } NEAREST[] = {
        {at(3, 4, 0x7FFF, 0x7FFF), {3, 4}},
        {at(3, 4, 0x8000, 0x7FFF), {4, 4}},  // the right half takes the corner to the right
        {at(3, 4, 0x0000, 0xFFFF), {3, 5}},
    };
    // Each axis rounds on its own, and the half belongs to the higher corner: 0x7FFF stays at 3
    // while 0x8000 goes to 4.
    for (const auto& k : NEAREST) {
        const Point p = lsNearestCorner(k.c);
        EXPECT_EQ(p.x, k.want.x);
        EXPECT_EQ(p.y, k.want.y);
    }
    // Each axis is limited to 16 corners either way from the start: from 5, an end of -20 becomes
    // -11 and 30 becomes 21. In the last case the distance between start and end does not fit an
    // int32_t, so the limit has to be worked out in a wider type to give INT32_MAX - 18.
    const struct {
        Point start, end, want;
    } CLAMP[] = {
        {{5, 5}, {25, 5}, {21, 5}},  // dragged 20 away: 16
        {{5, 5}, {-20, 30}, {-11, 21}},
        {{5, 5}, {9, 1}, {9, 1}},
        {{INT32_MAX - 2, 0}, {INT32_MIN, 0}, {INT32_MAX - 18, 0}},
    };
    for (const auto& k : CLAMP) {
        const Point p = lsClampCorner(k.start, k.end);
        EXPECT_EQ(p.x, k.want.x);
        EXPECT_EQ(p.y, k.want.y);
    }
}

TEST_F(Tools, TheHandlerClampsARecordsRectangleToSixteenCorners) {
    stock->amount[EXPLOSIVES] = 10000000;
    // A peer's record spanning the whole width of the map.
    kvrNetAction(&ZEF_TYPE_NetLandscape, NetLandscape{{8, 12}, {(int32_t)MAP_W, 12}, (uint8_t)(LAND + 1), 1});
    // The record asks for corners 8 to 32, but 16 beyond the start is 24, so corner 25 keeps its
    // height.
    for (int32_t x = 8; x <= 24; x++) EXPECT_EQ(scene.map.heights[12][x], LAND + 1) << x;
    EXPECT_EQ(scene.map.heights[12][25], LAND);
    // The price follows the limited rectangle: 17 corners, one unit up each, at 2000 thousandths.
    EXPECT_EQ(stock->amount[EXPLOSIVES], 10000000 - 17 * 2000);
    // A start corner off the grid changes nothing.
    const uint32_t count = scene.ss.landscapingCount;
    kvrNetAction(&ZEF_TYPE_NetLandscape, NetLandscape{{-40, 12}, {(int32_t)MAP_W, 12}, (uint8_t)(LAND + 1), 1});
    EXPECT_EQ(scene.map.heights[12][0], LAND);
    EXPECT_EQ(scene.ss.landscapingCount, count);
}

// The tool only ever sends the start corner's height plus one step of
// 1, 0 or -1; a record with any other target or step changes nothing.
TEST_F(Tools, TheHandlerTakesOnlyTheStartHeightPlusOneStep) {
    stock->amount[EXPLOSIVES] = 10000000;
    // Copies all 33 x 25 corner heights as one block starting at the first row, which requires the
    // rows to lie one after another in memory. The comparisons below rely on the same layout.
    const std::vector<uint8_t> before(scene.map.heights[0], scene.map.heights[0] + (MAP_W + 1) * (MAP_H + 1));
    // z is the target height and zAdd the step, a signed number in a byte: 0xFF is -1 and 0xFE is
    // -2. On land at LAND the only agreeing pairs are LAND + 1 with 1, LAND with 0 and LAND - 1
    // with 0xFF. The sign of the step also chooses the wording, raise, flatten or lower.
    const struct {
        uint8_t z, zAdd;
        const char* popup;
    } REFUSED[] = {
        {(uint8_t)(LAND + 6), 1, "Cannot raise the terrain here"},  // six up in one record
        {255, 1, "Cannot raise the terrain here"},
        {(uint8_t)(LAND + 2), 2, "Cannot raise the terrain here"},  // a step the tool has not
        {LAND, 0xFF, "Cannot lower the terrain here"},                // lower that stays level
        {(uint8_t)(LAND + 1), 0, "Cannot flatten the terrain here"},
        {(uint8_t)(LAND - 3), 0xFE, "Cannot lower the terrain here"},
    };
    for (const auto& k : REFUSED) {
        scene.errors.message[0] = 0;
        kvrNetAction(&ZEF_TYPE_NetLandscape, NetLandscape{{16, 12}, {20, 16}, k.z, k.zAdd});
        EXPECT_EQ(popup(), k.popup) << (int)k.z << " " << (int)k.zAdd;
        EXPECT_EQ(memcmp(before.data(), scene.map.heights[0], before.size()), 0) << (int)k.z << " " << (int)k.zAdd;
        EXPECT_EQ(scene.ss.landscapingCount, 0u);
        EXPECT_EQ(stock->amount[EXPLOSIVES], 10000000);
    }
    // The tool's own records still work: lower one, then flatten to it.
    kvrNetAction(&ZEF_TYPE_NetLandscape, NetLandscape{{16, 12}, {17, 12}, (uint8_t)(LAND - 1), 0xFF});
    EXPECT_EQ(scene.map.heights[12][16], LAND - 1);
    EXPECT_EQ(scene.map.heights[12][17], LAND - 1);
    // The start corner now stands at LAND - 1, so that height with step 0 is a valid flatten.
    // Corners 16 and 17 are already there and only 18 moves.
    kvrNetAction(&ZEF_TYPE_NetLandscape, NetLandscape{{16, 12}, {18, 12}, (uint8_t)(LAND - 1), 0});
    EXPECT_EQ(scene.map.heights[12][18], LAND - 1);
    // Counts corners changed and not records: two lowered, then one flattened.
    EXPECT_EQ(scene.ss.landscapingCount, 3u);
}

TEST_F(Tools, RaisingCostsTwoExplosivesAHeightUnitAndTooFewIsRefused) {
    lsOpenWindow(nullptr);
    lsModeSelect(LS_MODE_RAISE);
    ASSERT_EQ(lsMode(), LS_MODE_RAISE);
    // From corner (10, 10) to (12, 12): nine corners up by one.
    stock->amount[EXPLOSIVES] = 17000;
    scene.errors.message[0] = 0;
    // At 0x1000 the press takes corner (10, 10), while (11, 11) at 0x9000 is past the half and
    // takes (12, 12). Nine corners at 2000 each cost 18000, so the 17000 in stock are too few.
    mouse(MOUSE_HOVER, at(10, 10, 0x1000, 0x1000));
    mouse(MOUSE_PRESS, at(10, 10, 0x1000, 0x1000));
    mouse(MOUSE_HELD, at(11, 11, 0x9000, 0x9000));
    mouse(MOUSE_RELEASE, at(11, 11, 0x9000, 0x9000));
    EXPECT_EQ(popup(), "Cannot raise the terrain because you do not have enough explosives");
    // A rectangle that cannot be paid in full is refused as a whole; no corner is raised with what
    // there is.
    EXPECT_EQ(scene.map.heights[11][11], LAND);
    stock->amount[EXPLOSIVES] = 18000;
    const uint32_t count = scene.ss.landscapingCount;
    mouse(MOUSE_HOVER, at(10, 10, 0x1000, 0x1000));
    mouse(MOUSE_PRESS, at(10, 10, 0x1000, 0x1000));
    // No held step this time: the release point alone is enough to set the far corner.
    mouse(MOUSE_RELEASE, at(11, 11, 0x9000, 0x9000));
    for (int32_t y = 10; y <= 12; y++)
        for (int32_t x = 10; x <= 12; x++) EXPECT_EQ(scene.map.heights[y][x], LAND + 1) << x << "," << y;
    EXPECT_EQ(scene.map.heights[13][12], LAND);
    EXPECT_EQ(stock->amount[EXPLOSIVES], 0);
    EXPECT_EQ(scene.ss.landscapingCount, count + 9);
}

TEST_F(Tools, LoweringFromHeightZeroIsRefusedInTheToolAndSendsNothing) {
    // A block of 5 x 5 corners at height zero, so the corner (21, 15) that the click takes has
    // neighbours at zero too.
    for (int32_t y = 14; y <= 18; y++)
        for (int32_t x = 20; x <= 24; x++) scene.map.heights[y][x] = 0;
    stock->amount[EXPLOSIVES] = 1000000;
    lsOpenWindow(nullptr);
    lsModeSelect(LS_MODE_LOWER);
    // With latency on, a record sent by mistake would stay in the queue and be counted.
    scene.net.latency = 1;
    scene.errors.message[0] = 0;
    click(at(21, 15, 0x1000, 0x1000));
    EXPECT_EQ(scene.net.queue.count, 0u);
    EXPECT_EQ(popup(), "Cannot lower the terrain here because the land is already at minimum height");
    // The same mode again cancels the tool; the window stays.
    lsModeSelect(LS_MODE_LOWER);
    EXPECT_EQ(lsMode(), LS_MODE_NONE);
    EXPECT_TRUE(lsWindow());
}

TEST_F(Tools, TheLandscapingHotkeysOpenTheWindowSelectAndCloseIt) {
    kvrKeys.Landscaping_Raise[0] = VK_F6;
    kvrKeys.Landscaping_Lower[0] = VK_F7;
    kvrKeys.Landscaping_Flatten[0] = VK_F8;
    // Each key gets a frame down and a frame up, so that pressing the same key twice counts as two
    // presses.
    auto key = [&](VK k) {
        press(k);
        frame();
        releaseAll();
        frame();
    };
    key(VK_F7);
    ASSERT_TRUE(lsWindow());
    EXPECT_EQ(lsMode(), LS_MODE_LOWER);
    // Kept to show that a repeated key leaves the very same tool object running and does not start
    // a new one in the same mode.
    Disposable* tool = scene.tool;
    key(VK_F7);  // lowering already: nothing changes
    EXPECT_EQ(lsMode(), LS_MODE_LOWER);
    EXPECT_EQ(scene.tool, tool);
    key(VK_F8);
    EXPECT_EQ(lsMode(), LS_MODE_FLATTEN);
    key(VK_F6);
    EXPECT_EQ(lsMode(), LS_MODE_RAISE);
    key(VK_F6);  // raising already: the window closes and the tool ends
    EXPECT_FALSE(lsWindow());
    EXPECT_EQ(lsMode(), LS_MODE_NONE);
    EXPECT_EQ(scene.tool, nullptr);
    // Locked: the keys do nothing.
    scene.ss.controlLocks = LS_LOCK_TOOL;
    key(VK_F6);
    EXPECT_FALSE(lsWindow());
    scene.ss.controlLocks = 0;
}

// A price beyond what an i32 holds: raising a whole 96 x 96 map by 200
// costs 1,881,800 height units, 3,763,600,000 thousandths of Explosives.
TEST_F(SceneGame, ALandscapingPriceBeyondAnI32IsLackingNotAGift) {
    // Uses the plain scene and not Tools, since it needs a larger map of its own and calls the
    // check directly, without a placed core.
    sceneInit0("bigland");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    constexpr uint32_t N = 96;
    // All corners start at zero, so raising to 200 costs 200 units at each of the 97 x 97 = 9409
    // corners.
    std::vector<uint8_t> corners((size_t)(N + 1) * (N + 1), 0);
    kvrMapInitHeights(&scene.map, &scene.disposable, N + 1, N + 1, corners.data(), 7);
    for (uint32_t y = 0; y < N; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * N);
    scene.coreIndustry->capacity.amount[EXPLOSIVES] = 10000000;
    scene.coreIndustry->stock.amount[EXPLOSIVES] = 50000;
    int32_t x = 0, y = 0, explosives = 0;
    // The price must be summed in a wider type. Cut to 32 bits, 3,763,600,000 becomes
    // -531,367,296, a negative price that 50000 in stock would cover and that would add Explosives
    // when subtracted.
    const int code = kvrMapLandscapeCheck(&scene.map, &x, &y, &explosives, 0, 0, N, N, 200, 2);
    EXPECT_EQ(code, LANDSCAPE_EXPLOSIVES);
    // The check only judges and prices: neither the stock nor the heights change.
    EXPECT_EQ(scene.coreIndustry->stock.amount[EXPLOSIVES], 50000);
    EXPECT_EQ(scene.map.heights[40][40], 0);
    EXPECT_EQ(explosives, INT32_MAX);  // the preview's price: as much as a stash holds
}

}  // namespace
}  // namespace scenetest
