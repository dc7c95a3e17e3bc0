// The Rail Builder played through the scene's frame: the pointer moved over
// the window and the left button pressed and released as the input state
// holds them, so that every step travels the GUI, the camera view and the
// tool's listener; the toolbar button and the hotkey open the window, a
// dragged line shows its pieces and price before it is laid, a click on a
// building shows the refusal at that tile, signals are dragged along a
// straight, the tile under the pointer is outlined before a drag, and a
// signal drag that follows the track marks the side it starts on, the
// convert, signal and removal rectangles outline their tiles in their
// colours, and the upgrade a line adds shows as an icon beside its price.
// The pictures are kept beside the test program.
#include <string>
#include <utility>

#include "../mapscene/SceneShot.h"
#include "RailToolFixture.h"
#include "gui/Window.h"
#include "Directories.h"
#include "KVRPaint.h"
#include "Options.h"
#include "res/ModelLoad.h"
#include "structures/House.h"

namespace {

using namespace railtool;

class RailToolDraw : public ShotGame {
protected:
    static void SetUpTestSuite() { useDrawingMode(); }
    KVRIndustry* core = nullptr;
    void start() {
        sceneInit0("raildraw");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        std::vector<uint8_t> corners((size_t)(MAP_W + 1) * (MAP_H + 1), LAND);
        kvrMapInitHeights(&scene.map, &scene.disposable, MAP_W + 1, MAP_H + 1, corners.data(), 7);
        for (uint32_t y = 0; y < MAP_H; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * MAP_W);
        kvrMapRebuild(&scene.map);
        kvrTrainCoreNewL(LOC, CORE_X, CORE_Y, 0, scene.coreIndustry);
        core = scene.coreIndustry;
        for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
            core->stock.amount[i] = STOCK;
            core->capacity.amount[i] = CAPACITY;
        }
        sceneStart();
        scene.camera.view.target.value = V3{10, 8, 0};
        scene.camera.view.zoom.value = 9;
        frame();
    }
    void TearDown() override {
        mbState[MB_LEFT] = 0;
        glfwSetMousePos(0, 0);  // over the top bar, out of the next test's view
        ShotGame::TearDown();
    }
    // The pointer is put back before each frame: the window system may still
    // deliver the motion of an earlier move while a frame is drawn.
    void frameAt(GuiPoint p, uint8_t left) {
        glfwSetMousePos(p.x, p.y);
        mbState[MB_LEFT] = left;
        frame();
        mbState[MB_LEFT] = 0;
    }
    GuiPoint tileAt(int32_t x, int32_t y) { return at(x + 0.5f, y + 0.5f); }
    GuiPoint centreOf(const char* name) {
        Component* root = reinterpret_cast<Component*>(scene.gui);
        Component* c = root->find(root, componentNameIs, name);
        if (!c) {
            ADD_FAILURE() << "no component " << name;
            return GuiPoint{0, 0};
        }
        return componentToGUI(c, GuiPoint{c->w / 2, c->h / 2});
    }
    void click(GuiPoint p) {
        frameAt(p, 0);
        frameAt(p, INPUT_PRESSED | INPUT_HELD);
        frameAt(p, INPUT_HELD);
        frameAt(p, INPUT_RELEASED);
        frameAt(p, 0);
    }
    // Pressed on one tile, held while moving to another (and left held).
    void dragHeld(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        frameAt(tileAt(x0, y0), 0);
        frameAt(tileAt(x0, y0), INPUT_PRESSED | INPUT_HELD);
        frameAt(tileAt(x1, y1), INPUT_HELD);
        // Still held for the frames that follow until release.
        mbState[MB_LEFT] = INPUT_HELD;
    }
    void release(int32_t x, int32_t y) {
        frameAt(tileAt(x, y), INPUT_RELEASED);
        frameAt(tileAt(x, y), 0);
    }
    // Pixels near the tile that differ from the picture before.
    int changedNear(const std::vector<uint8_t>& before, int32_t x, int32_t y, int radius = 6) {
        const GuiPoint p = tileAt(x, y);
        int n = 0;
        for (int dy = -radius; dy <= radius; dy++)
            for (int dx = -radius; dx <= radius; dx++) {
                const size_t i = ((size_t)(p.y + dy) * W + p.x + dx) * 4;
                n += abs(before[i] - painted[i]) + abs(before[i + 1] - painted[i + 1]) > 30;
            }
        return n;
    }
    // Pixels near the tile where blue stands well above red and green: the
    // build tint of a track preview (grass and laid track have none).
    int bluishNear(int32_t x, int32_t y, int radius = 6) {
        const GuiPoint p = tileAt(x, y);
        int n = 0;
        for (int dy = -radius; dy <= radius; dy++)
            for (int dx = -radius; dx <= radius; dx++) {
                const size_t i = ((size_t)(p.y + dy) * W + p.x + dx) * 4;
                n += painted[i + 2] > painted[i] + 30 && painted[i + 2] > painted[i + 1] + 20;
            }
        return n;
    }
};

TEST_F(RailToolDraw, ThePlayerLaysTrackAndSignalsByMouseAndKeyboard) {
    start();
    // The toolbar button opens the window in the any-direction mode and
    // closes it again.
    click(centreOf("RailConstructionToggleButton"));
    ASSERT_NE(rcWindow, nullptr);
    EXPECT_EQ(scene.railSettings.mode, (uint32_t)RCM_MULTI);
    click(centreOf("RailConstructionToggleButton"));
    EXPECT_EQ(rcWindow, nullptr);
    EXPECT_EQ(scene.tool, nullptr);
    // So does the hotkey.
    glfwSetMousePos(0, 0);
    vkState[kvrKeys.Rail_Build[0]] = INPUT_PRESSED | INPUT_HELD;
    frame();
    vkState[kvrKeys.Rail_Build[0]] = 0;
    frame();
    ASSERT_NE(rcWindow, nullptr);
    ASSERT_EQ(scene.railSettings.mode, (uint32_t)RCM_MULTI);
    // The window out of the way, whole, above the status bar.
    windowSetAnchor(rcWindow, nullptr);
    frame();
    rcWindow->component.x = W - rcWindow->component.w - 4;
    rcWindow->component.y = H - rcWindow->component.h - 60;
    frame();
    present();
    const std::vector<uint8_t> empty = painted;
    // A line dragged along row 5: its pieces and its price are shown, then laid.
    dragHeld(3, 5, 8, 5);
    present();
    save("rail-preview");
    RailBuilder* rb = rbCurrent();
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->valid, 1);
    EXPECT_EQ(rb->cost.amount[METAL], 6000);
    EXPECT_EQ(rb->cost.amount[LUMBER], 18000);
    EXPECT_GT(changedNear(empty, 5, 5), 10) << "no preview on the line";
    EXPECT_GT(bluishNear(5, 5), 10) << "the preview's pieces are not drawn in the build colour";
    for (int32_t x = 3; x <= 8; x++) EXPECT_EQ(kvrMapTile(&scene.map, x, 5), 0u) << "laid while dragging";
    release(8, 5);
    for (int32_t x = 3; x <= 8; x++) EXPECT_EQ(kvrMapTile(&scene.map, x, 5), 0x00200001u) << x;
    EXPECT_EQ(core->stock.amount[METAL], STOCK - 6000);
    glfwSetMousePos(0, 0);
    frame();
    frame();
    present();
    save("rail-laid");
    EXPECT_GT(changedNear(empty, 5, 5), 10) << "no track drawn";
    EXPECT_LT(bluishNear(5, 5), 3) << "laid track keeps the preview's colour";
    // A click on a building: the refusal at its tile.
    KVRStructure* s = kvrStructureNewL(LOC, &HUT, 5, 10);
    kvrMapSetArea(&scene.map, KVRRect{5, 10, 1, 1}, 0x00400000u, s);
    dragHeld(5, 10, 5, 10);
    release(5, 10);
    EXPECT_STREQ(scene.errors.message, "Cannot add track here because there is a building in the way");
    EXPECT_EQ(scene.errors.subjectX, 5);
    EXPECT_EQ(scene.errors.subjectY, 10);
    present();
    save("rail-refused");
    // Signals along the straight: the signal mode from its window button.
    click(centreOf("RCM_SIGNAL"));
    ASSERT_EQ(scene.railSettings.mode, (uint32_t)RCM_SIGNAL);
    ASSERT_NE(rbCurrent()->options, nullptr);
    Window* options = rbCurrent()->options;
    windowSetAnchor(options, nullptr);
    frame();
    options->component.x = 4;
    options->component.y = H - options->component.h - 60;
    frame();
    dragHeld(3, 5, 8, 5);
    release(8, 5);
    for (int32_t x = 3; x <= 8; x++)
        EXPECT_EQ(kvrTileContent(kvrMapTile(&scene.map, x, 5)) == SIGNAL_TILE_CONTENT, x == 3 || x == 7) << x;
    glfwSetMousePos(0, 0);
    frame();
    frame();
    present();
    save("rail-signals");
}

// Before a drag the tile under the pointer is outlined on the terrain in the
// tool's colour, with the any-direction mode's cursor or the straight
// modes' own: on an empty tile, over a building the track would refuse,
// and in remove mode over a tile with nothing to remove, where no piece of
// track is previewed and the outline is all there is in that colour.
TEST_F(RailToolDraw, TheTileUnderThePointerIsOutlinedBeforeADrag) {
    start();
    KVRStructure* s = kvrStructureNewL(LOC, &HUT, 12, 9);
    kvrMapSetArea(&scene.map, KVRRect{12, 9, 1, 1}, 0x00400000u, s);
    frame();
    present();
    const std::vector<uint8_t> empty = painted;
    // Build blue, or the remove colour's orange.
    auto tinted = [&](int32_t x, int32_t y, bool orange) {
        const GuiPoint p = tileAt(x, y);
        int n = 0;
        for (int dy = -12; dy <= 12; dy++)
            for (int dx = -12; dx <= 12; dx++) {
                const uint8_t* q = paintedAt(p.x + dx, p.y + dy);
                n += orange ? q[0] > q[2] + 60 && q[1] > q[2] + 20 && q[0] > q[1] + 20
                            : q[2] > q[0] + 30 && q[2] > q[1] + 20;
            }
        return n;
    };
    struct Row {
        const char* picture;
        uint32_t mode;
        bool remove;
        int32_t x, y;
    } rows[] = {
        {"rail-hover-multi", RCM_MULTI, false, 5, 5},
        {"rail-hover-multi-building", RCM_MULTI, false, 12, 9},
        {"rail-hover-diagonal-building", RCM_DIAGR, false, 12, 9},
        {"rail-hover-remove", RCM_HOR, true, 5, 5},
    };
    std::vector<std::vector<uint8_t>> pictures;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        rbModeSelect(row.mode);
        scene.railSettings.removeMode = row.remove;
        if (RailBuilder* rb = rbCurrent(); rb && rb->options) {
            windowSetAnchor(rb->options, nullptr);
            rb->options->component.x = 4;
            rb->options->component.y = H - rb->options->component.h - 60;
        }
        frameAt(tileAt(row.x, row.y), 0);
        frameAt(tileAt(row.x, row.y), 0);
        present();
        save(row.picture);
        pictures.push_back(painted);
        EXPECT_GT(changedNear(empty, row.x, row.y, 12), 10) << "nothing drawn at the pointer";
        EXPECT_GT(tinted(row.x, row.y, row.remove), 10) << "the outline is not in the tool's colour";
        // Nothing away from the pointer.
        EXPECT_LT(changedNear(empty, row.x - 3, row.y + 3), 3);
        scene.railSettings.removeMode = 0;
        rbCancel();
        frame();
    }
    // The two cursors differ over the same tile.
    painted = pictures[2];
    EXPECT_GT(changedNear(pictures[1], 12, 9, 12), 10) << "the same outline for both modes";
}

// A signal drag that follows the track shows, at its start tile, an arrow
// towards the side the search starts on, in the build or remove colour
// lightened; the square at the pointer is drawn as before.
TEST_F(RailToolDraw, AFollowingSignalDragMarksTheSideItStartsOn) {
    start();
    for (int32_t x = 2; x <= 9; x++) kvrMapSetTile(&scene.map, x, 5, 0x00200001u, true);
    kvrMapRebuild(&scene.map);
    frame();
    present();
    const std::vector<uint8_t> empty = painted;
    const bool following = kvrOptions.signalPathfinding;
    kvrOptions.signalPathfinding = true;
    auto tinted = [&](int32_t x, int32_t y, bool orange) {
        const GuiPoint p = tileAt(x, y);
        int n = 0;
        for (int dy = -12; dy <= 12; dy++)
            for (int dx = -12; dx <= 12; dx++) {
                const uint8_t* q = paintedAt(p.x + dx, p.y + dy);
                n += orange ? q[0] > q[2] + 60 && q[1] > q[2] + 20 : q[2] > q[0] + 30 && q[2] > q[1] + 20;
            }
        return n;
    };
    struct Row {
        const char* picture;
        bool remove;
        int32_t x0, x1;
        int side;
    } rows[] = {
        {"rail-signal-start-east", false, 3, 8, 0},
        {"rail-signal-start-west", false, 8, 3, 2},
        {"rail-signal-start-remove", true, 3, 8, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        rbModeSelect(RCM_SIGNAL);
        scene.railSettings.removeMode = row.remove;
        if (RailBuilder* rb = rbCurrent(); rb && rb->options) {
            windowSetAnchor(rb->options, nullptr);
            rb->options->component.x = 4;
            rb->options->component.y = H - rb->options->component.h - 60;
        }
        dragHeld(row.x0, 5, row.x1, 5);
        present();
        save(row.picture);
        EXPECT_EQ(rbSignalDirection(rbCurrent()->start), row.side);
        EXPECT_GT(changedNear(empty, row.x0, 5, 12), 10) << "nothing at the start tile";
        EXPECT_GT(tinted(row.x0, 5, row.remove), 10) << "the arrow is not in the tool's colour";
        // Nothing between the two ends.
        EXPECT_LT(changedNear(empty, (row.x0 + row.x1) / 2, 5, 4), 3);
        mbState[MB_LEFT] = 0;
        scene.railSettings.removeMode = 0;
        rbCancel();
        frame();
    }
    kvrOptions.signalPathfinding = following;
    for (int32_t x = 2; x <= 9; x++) EXPECT_EQ(kvrMapTile(&scene.map, x, 5), 0x00200001u) << "changed by a preview";
}

// Demolition from the window's mode button: the red rectangle and the price
// with the anger icon over trees, track and a house, the tiles cleared on
// release; a drag over a building that offers no removal is refused there.
class DemolishDraw : public RailToolDraw {
protected:
    static void SetUpTestSuite() {
        useDrawingMode();
        // The tree and house models, built for the drawing mode in force.
        kvrUseApplicationDir();
        modelLoad();
        kvrUseUserDir();
    }
    static void TearDownTestSuite() { dispose(&modelOwner); }
};

TEST_F(DemolishDraw, ThePlayerDemolishesTreesAndAHouse) {
    start();
    for (int32_t x = 4; x <= 7; x++) kvrMapSetTile(&scene.map, x, 6, 0x00800000u | 200, true);
    kvrMapSetTile(&scene.map, 4, 7, 0x00200001u, true);
    KVRIndustry* town = kvrIndustryNewL(LOC);
    houseNewL(LOC, 6, 7, HOUSE_TYPE_GM0, 0, 0, town);
    click(centreOf("RailConstructionToggleButton"));
    ASSERT_NE(rcWindow, nullptr);
    windowSetAnchor(rcWindow, nullptr);
    frame();
    rcWindow->component.x = W - rcWindow->component.w - 4;
    rcWindow->component.y = H - rcWindow->component.h - 60;
    frame();
    click(centreOf("RCM_DESTROY"));
    ASSERT_EQ(scene.railSettings.mode, (uint32_t)RCM_DESTROY);
    glfwSetMousePos(0, 0);
    frame();
    present();
    const std::vector<uint8_t> empty = painted;
    dragHeld(4, 6, 7, 7);
    present();
    save("demolish-preview");
    RailBuilder* rb = rbCurrent();
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->valid, 1);
    EXPECT_EQ(rb->demolition.count, 1u);
    EXPECT_EQ(rb->cost.amount[METAL], -1000 - kvrHouseTypes[HOUSE_TYPE_GM0].cost.amount[METAL]);
    EXPECT_GT(kvrHouseTypes[HOUSE_TYPE_GM0].cost.amount[METAL], 0) << "the house's refund";
    EXPECT_GT(changedNear(empty, 5, 6), 10) << "no preview over the trees";
    EXPECT_NE(kvrMapTile(&scene.map, 5, 6), 0u) << "demolished while dragging";
    const int32_t metal = core->stock.amount[METAL];
    const int32_t refund = rb->cost.amount[METAL];
    release(7, 7);
    for (int32_t y = 6; y <= 7; y++)
        for (int32_t x = 4; x <= 7; x++) EXPECT_EQ(kvrMapTile(&scene.map, x, y), 0u) << x << ", " << y;
    EXPECT_EQ(scene.map.structureGrid[7][6], nullptr);
    EXPECT_EQ(core->stock.amount[METAL], metal - refund);
    glfwSetMousePos(0, 0);
    // The felled trees' buffers are made again on the frames that follow.
    for (int i = 0; i < 6; i++) frame();
    present();
    save("demolish-done");
    // A building without a removal: refused at its tile, and it stays.
    KVRStructure* s = kvrStructureNewL(LOC, &HUT, 5, 10);
    kvrMapSetArea(&scene.map, KVRRect{5, 10, 1, 1}, 0x00400000u, s);
    dragHeld(5, 10, 5, 10);
    present();
    save("demolish-refused-preview");
    EXPECT_EQ(rbCurrent()->valid, 0);
    release(5, 10);
    EXPECT_STREQ(scene.errors.message, "This building could not be demolished");
    EXPECT_EQ(scene.errors.subjectX, 5);
    EXPECT_EQ(scene.errors.subjectY, 10);
    EXPECT_EQ(scene.map.structureGrid[10][5], s);
    present();
    save("demolish-refused");
}


// The structure modes' previews in the frame: each mode draws where its
// structure would go, blue while it can be built and red where it is
// refused, with the reason beside the refused tile while the button is held.
TEST_F(RailToolDraw, EachStructureModePreviewsWhereItGoes) {
    start();
    // A hill for the tunnel east of (3, 12); a turntable beside a straight.
    for (int32_t y = 11; y <= 14; y++) {
        scene.map.heights[y][4] = LAND + 1;
        for (int32_t x = 5; x <= 7; x++) scene.map.heights[y][x] = LAND + 3;
        scene.map.heights[y][8] = LAND + 1;
    }
    for (int32_t x = 2; x <= 8; x++) kvrMapSetTile(&scene.map, x, 2, 0x00200001u, true);
    kvrMapRebuild(&scene.map);
    frame();
    present();
    const std::vector<uint8_t> empty = painted;
    // Mostly blue (build) or mostly red (refused) around a tile: the
    // previews outline their tiles.
    auto tint = [&](int32_t x, int32_t y) {
        const GuiPoint p = tileAt(x, y);
        int blue = 0, red = 0;
        for (int dy = -12; dy <= 12; dy++)
            for (int dx = -12; dx <= 12; dx++) {
                const uint8_t* q = paintedAt(p.x + dx, p.y + dy);
                blue += q[2] > q[0] + 40;
                red += q[0] > q[2] + 40;
            }
        return blue - red;
    };
    struct Row {
        const char* picture;
        uint32_t mode;
        int32_t x0, y0, x1, y1;
        int32_t probeX, probeY;
        bool blue;
    } rows[] = {
        {"rail-bridge", RCM_BRIDGE, 10, 6, 15, 6, 12, 6, true},
        {"rail-tunnel", RCM_TUNNEL, 3, 12, 3, 12, 3, 12, true},
        {"rail-turntable", RCM_TURNTABLE, 5, 3, 5, 3, 5, 3, true},
        {"rail-station", RCM_STATION, 12, 9, 12, 9, 12, 9, true},
        {"rail-bridge-refused", RCM_BRIDGE, 2, 13, 9, 13, 2, 13, false},
        {"rail-tunnel-refused", RCM_TUNNEL, 14, 12, 14, 12, 14, 12, false},
    };
    scene.railSettings.turntableDir = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        rbModeSelect(row.mode);
        if (RailBuilder* rb = rbCurrent(); rb && rb->options) {
            windowSetAnchor(rb->options, nullptr);
            rb->options->component.x = 4;
            rb->options->component.y = H - rb->options->component.h - 60;
        }
        dragHeld(row.x0, row.y0, row.x1, row.y1);
        present();
        save(row.picture);
        EXPECT_GT(changedNear(empty, row.probeX, row.probeY, 12), 10) << "no preview";
        if (row.blue) {
            EXPECT_GT(tint(row.probeX, row.probeY), 0);
        } else {
            EXPECT_LT(tint(row.probeX, row.probeY), 0);
        }
        EXPECT_EQ(rbCurrent()->previewText != nullptr, !row.blue);
        if (!row.blue) {
            // The reason above the refused tile is readable: light glyphs on
            // the dark label, not light blocks.
            const GuiPoint p = tileAt(rbCurrent()->previewAt[0], rbCurrent()->previewAt[1]);
            int light = 0, all = 0;
            for (int32_t y = p.y - 26; y < p.y - 10; y++)
                for (int32_t x = p.x - 100; x < p.x + 100; x++, all++) {
                    const uint8_t* q = paintedAt(x, y);
                    light += q[0] > 200 && q[1] > 200 && q[2] > 200;
                }
            EXPECT_GT(light, all / 50);
            EXPECT_LT(light, all / 4);
        }
        // Shift on release keeps the world as it is.
        vkState[VK_LSHIFT] = INPUT_HELD;
        const size_t n = scene.structureIDs.objects.count;
        release(row.x1, row.y1);
        vkState[VK_LSHIFT] = 0;
        EXPECT_EQ(scene.structureIDs.objects.count, n);
        rbCancel();
        frame();
    }
    // Built: the bridge released without Shift.
    rbModeSelect(RCM_BRIDGE);
    dragHeld(10, 6, 15, 6);
    release(15, 6);
    EXPECT_NE(scene.map.structureGrid[6][15], nullptr);
    rbCancel();
    glfwSetMousePos(0, 0);
    frame();
    frame();
    present();
    save("rail-bridge-built");
}

// The colours of a preview as a picture shows them over grass and track.
bool greyish(const uint8_t* q) {
    return abs(q[0] - q[1]) < 24 && abs(q[1] - q[2]) < 24 && q[0] > 70 && q[0] < 190;
}
bool blackish(const uint8_t* q) { return q[0] < 40 && q[1] < 40 && q[2] < 40; }
bool bluish(const uint8_t* q) { return q[2] > q[0] + 40 && q[2] > q[1] + 30; }
bool orangeish(const uint8_t* q) { return q[0] > q[2] + 60 && q[1] > q[2] + 20 && q[0] > q[1] + 20; }
bool reddish(const uint8_t* q) { return q[0] > q[2] + 60 && q[0] > q[1] + 60; }

// The rectangles of the convert, signal and removal previews: each outlines
// the tiles it acts on in its own colour, and nothing beyond them.
TEST_F(RailToolDraw, EachRectanglePreviewOutlinesItsTilesInItsColour) {
    start();
    for (int32_t x = 2; x <= 9; x++) kvrMapSetTile(&scene.map, x, 5, 0x00200001u, true);
    for (int32_t y = 9; y <= 12; y++)
        for (int32_t x = 3; x <= 7; x++) kvrMapSetTile(&scene.map, x, y, 0x00200001u, true);
    kvrMapRebuild(&scene.map);
    frame();
    present();
    const std::vector<uint8_t> empty = painted;
    const bool following = kvrOptions.signalPathfinding;
    // Pixels around the tile's middle that have the colour now and did not
    // before.
    auto coloured = [&](int32_t x, int32_t y, bool (*is)(const uint8_t*), int radius) {
        const GuiPoint p = tileAt(x, y);
        int n = 0;
        for (int dy = -radius; dy <= radius; dy++)
            for (int dx = -radius; dx <= radius; dx++) {
                const size_t i = ((size_t)(p.y + dy) * W + p.x + dx) * 4;
                n += is(paintedAt(p.x + dx, p.y + dy)) && !is(&empty[i]);
            }
        return n;
    };
    struct Row {
        const char* picture;
        uint32_t mode;
        bool remove, ctrl, follow;
        int32_t x0, y0, x1, y1;  // pressed, released
        int32_t rx0, ry0, rx1, ry1;  // the tiles the rectangle covers
        bool (*is)(const uint8_t*);
    } rows[] = {
        {"rail-convert-rect", RCM_CONVERT, false, false, false, 3, 9, 6, 11, 3, 9, 6, 11, greyish},
        {"rail-convert-down-rect", RCM_CONVERT, false, true, false, 3, 9, 6, 11, 3, 9, 6, 11, blackish},
        {"rail-signal-square", RCM_SIGNAL, false, false, false, 5, 5, 5, 5, 5, 5, 5, 5, bluish},
        {"rail-signal-square-remove", RCM_SIGNAL, true, false, false, 5, 5, 5, 5, 5, 5, 5, 5, orangeish},
        // Pressed beside the track, following: no route, a red square at the pointer.
        {"rail-signal-square-refused", RCM_SIGNAL, false, false, true, 5, 7, 8, 7, 8, 7, 8, 7, reddish},
        {"rail-station-remove-rect", RCM_STATION, true, false, false, 10, 9, 13, 11, 10, 9, 13, 11, orangeish},
        {"rail-turntable-remove-rect", RCM_TURNTABLE, true, false, false, 12, 4, 12, 4, 12, 4, 12, 4, orangeish},
        {"rail-bridge-remove-rect", RCM_BRIDGE, true, false, false, 10, 6, 14, 6, 14, 6, 14, 6, orangeish},
        {"rail-tunnel-remove-rect", RCM_TUNNEL, true, false, false, 15, 12, 15, 12, 15, 12, 15, 12, orangeish},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        rbModeSelect(row.mode);
        scene.railSettings.removeMode = row.remove;
        scene.railSettings.electrified = row.mode == RCM_CONVERT;
        kvrOptions.signalPathfinding = row.follow;
        if (RailBuilder* rb = rbCurrent(); rb && rb->options) {
            windowSetAnchor(rb->options, nullptr);
            rb->options->component.x = 4;
            rb->options->component.y = H - rb->options->component.h - 60;
        }
        vkState[VK_LCTRL] = row.ctrl ? INPUT_HELD : 0;
        dragHeld(row.x0, row.y0, row.x1, row.y1);
        frameAt(tileAt(row.x1, row.y1), INPUT_HELD);
        mbState[MB_LEFT] = INPUT_HELD;
        present();
        save(row.picture);
        // Every tile of the rectangle, its corners and its middle.
        for (int32_t y : {row.ry0, (row.ry0 + row.ry1) / 2, row.ry1})
            for (int32_t x : {row.rx0, (row.rx0 + row.rx1) / 2, row.rx1})
                EXPECT_GT(coloured(x, y, row.is, 12), 8) << "not outlined at " << x << " " << y;
        // A tile beyond each side stays as it was.
        const int32_t my = (row.ry0 + row.ry1) / 2, mx = (row.rx0 + row.rx1) / 2;
        for (const auto& [x, y] : {std::pair{row.rx0 - 2, my}, std::pair{row.rx1 + 2, my}, std::pair{mx, row.ry0 - 2},
                                   std::pair{mx, row.ry1 + 2}})
            EXPECT_LT(coloured(x, y, row.is, 6), 3) << "outlined beyond the rectangle at " << x << " " << y;
        // Released with Shift: nothing issued.
        vkState[VK_LSHIFT] = INPUT_HELD;
        release(row.x1, row.y1);
        vkState[VK_LSHIFT] = 0;
        vkState[VK_LCTRL] = 0;
        scene.railSettings.removeMode = 0;
        scene.railSettings.electrified = 0;
        rbCancel();
        frame();
    }
    kvrOptions.signalPathfinding = following;
    for (int32_t x = 2; x <= 9; x++) EXPECT_EQ(kvrMapTile(&scene.map, x, 5), 0x00200001u) << "changed by a preview";
}

// The upgrade a line adds shows as an icon left of its price tag: one for
// electrified, one for high-speed and one for both; none for plain track.
TEST_F(RailToolDraw, TheUpgradeIconStandsLeftOfThePrice) {
    start();
    frame();
    present();
    const std::vector<uint8_t> empty = painted;
    rbModeSelect(RCM_MULTI);
    if (RailBuilder* rb = rbCurrent(); rb && rb->options) {
        windowSetAnchor(rb->options, nullptr);
        rb->options->component.x = 4;
        rb->options->component.y = H - rb->options->component.h - 60;
    }
    struct Row {
        const char* picture;
        bool electrified, highSpeed;
    } rows[] = {
        {"rail-upgrade-none", false, false},
        {"rail-upgrade-electrified", true, false},
        {"rail-upgrade-high-speed", false, true},
        {"rail-upgrade-both", true, true},
    };
    const int32_t x0 = 4, x1 = 12, y = 12;
    dragHeld(x0, y, x1, y);
    std::vector<std::vector<uint8_t>> icons;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        scene.railSettings.electrified = row.electrified;
        scene.railSettings.highSpeed = row.highSpeed;
        frameAt(tileAt(x1, y), INPUT_HELD);
        mbState[MB_LEFT] = INPUT_HELD;
        present();
        save(row.picture);
        RailBuilder* rb = rbCurrent();
        ASSERT_NE(rb, nullptr);
        // Where the tag stands for this price: the icon goes 14 pixels left of it.
        GuiPoint m = tileAt(x1, y);
        m = componentFromGUI(&rb->view->component, m);
        KVRCostTagLayout tag;
        kvrCostTagLayout(&tag, rb->costText.font, rb->cost.amount, nullptr, !rb->valid, m.x, m.y,
                         &core->stock);
        const GuiPoint to = componentToGUI(&rb->view->component, GuiPoint{tag.rect[0] - 14, m.y + 2});
        std::vector<uint8_t> box;
        int differ = 0;
        for (int32_t dy = 0; dy < 12; dy++)
            for (int32_t dx = 0; dx < 12; dx++) {
                const uint8_t* q = paintedAt(to.x + dx, to.y + dy);
                const size_t i = ((size_t)(to.y + dy) * W + to.x + dx) * 4;
                box.insert(box.end(), q, q + 3);
                differ += abs(q[0] - empty[i]) + abs(q[1] - empty[i + 1]) + abs(q[2] - empty[i + 2]) > 60;
            }
        if (row.electrified || row.highSpeed)
            EXPECT_GT(differ, 30) << "no icon left of the tag";
        else
            EXPECT_LT(differ, 10) << "an icon for plain track";
        icons.push_back(box);
    }
    for (size_t i = 1; i < icons.size(); i++)
        for (size_t j = i + 1; j < icons.size(); j++)
            EXPECT_NE(icons[i], icons[j]) << rows[i].picture << " " << rows[j].picture;
    release(x1, y);
    scene.railSettings.electrified = scene.railSettings.highSpeed = 0;
    rbCancel();
    frame();
}

}  // namespace
