// The depot train list driven by the mouse as the GUI drives it: what a
// press and a release send (one table of drops), the selection marker, the
// locks, the tooltips; and the Train Core window around it: the dismantling
// area and the Clone Train tool.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "KVRKeys.h"
#include "KVRNet.h"
#include "Map.h"
#include "MapGen.h"
#include "FrameShot.h"
#include "SceneDraw.h"
#include "SceneFixture.h"
#include "Views.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "structures/TrainCore.h"
#include "structures/Turntable.h"
#include "tool/CoreTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainList.h"
#include "Scene.h"

namespace scenetest {
namespace {

// The tile grid is 20 by 16, so the height array in SetUp needs one more corner each way, 21 by
// 17.
constexpr uint32_t MAP_W = 20, MAP_H = 16;
constexpr uint8_t LAND = MAP_GEN_SEA_LEVEL + 2;
// The button bits of successive mouse updates: the press update carries both bits, later updates
// with the button down carry only INPUT_HELD. A release has no bit of its own; it is the first UP
// after a DOWN or PRESS.
constexpr uint8_t PRESS = INPUT_HELD | INPUT_PRESSED, DOWN = INPUT_HELD, UP = 0;

// The click callback gets only the list and the train, not the fixture, so clicks are collected
// here. The vector outlives each test, which is why SetUp empties it.
std::vector<Train*> clicked;
void recordClick(TrainList*, Train* t) { clicked.push_back(t); }

// Hands out the core's live rows, not a copy: a train added or disposed during a test shows in the
// list at once. It needs scene.trainCore to be set.
const AList* coreRows(TrainList*) { return &reinterpret_cast<KVRDepot*>(scene.trainCore)->rows; }
KVRStructure* coreDepot(TrainList*) { return scene.trainCore; }
// The list reads and writes the selection through this address, so a marker click lands directly
// in coreSelectedRow. A value of -1 means no row.
int32_t* coreSelection(TrainList*) { return &coreSelectedRow; }

class DepotList : public SceneGame {
protected:
    // Disposed by TearDown unless null. Code that disposes it earlier, or points it at a list
    // owned by a window, must set it back to null.
    TrainList* list = nullptr;
    // Both must point to live trains when TearDown runs, because it writes to their path fields.
    Train *a = nullptr, *b = nullptr;
    double savedScale = 1.0;

    // The order matters: the industry and the flat map exist before sceneStart, and the core is
    // placed while commands still act at once, since the next check and both trains need it. The
    // latency is raised only at the end, so that what the list sends stays in the queue to be
    // read.
    void SetUp() override {
        SceneGame::SetUp();
        sceneInit0("depotlist");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        std::vector<uint8_t> corners((size_t)(MAP_W + 1) * (MAP_H + 1), LAND);
        kvrMapInitHeights(&scene.map, &scene.disposable, MAP_W + 1, MAP_H + 1, corners.data(), 7);
        for (uint32_t y = 0; y < MAP_H; y++) memset(scene.map.tiles[y], 0, sizeof(KVRTileWord) * MAP_W);
        sceneStart();
        scene.contracts.mandatory = false;
        // The rectangle is x, y, width, height: the core covers tiles 2 to 5 in both directions,
        // which leaves the rest of the map free for tests that need a spot outside it.
        kvrNetAction(&ZEF_TYPE_NetCorePlacement, NetCorePlacement{{2, 2, 4, 4}, false});
        ASSERT_TRUE(scene.trainCore);
        // Rows: 0 the empty build row, 1 train A (Mamut, Flatcar, Flatcar),
        // 2 train B (a Mamut alone).
        a = trainNewL(LOC, scene.trainCore, 0);
        trainAddVehicle(a, RVT_MAMUT);
        trainAddVehicle(a, RVT_FLATCAR);
        trainAddVehicle(a, RVT_FLATCAR);
        // A last argument of 0 gives the train a new row behind those already there, so B follows
        // A; an argument of 1 would put it on the build row.
        b = trainNewL(LOC, scene.trainCore, 0);
        trainAddVehicle(b, RVT_MAMUT);
        // guiRoot is shared by all tests, so its scale is kept here and put back in TearDown.
        savedScale = guiRoot.uiScale;
        guiRoot.uiScale = 1.0;
        list = trainListNewL(LOC, coreRows);
        list->depot = coreDepot;
        list->selection = coreSelection;
        list->click = recordClick;
        // Three rows of 18 take 54 units and 16 more stay free below them. A release at "row 3"
        // has y = 3 * 18 + 8 = 62, which is under the last row but still inside the 70 units of
        // the list.
        guiResize(&list->component, 400, 16 + 18 * 3);
        clicked.clear();
        coreSelectedRow = -1;
        scene.net.latency = 1;  // commands wait in the queue
    }
    // The path fields are cleared first because some tests store a pointer there that is no real
    // path, and the scene's own teardown must not meet it. The list goes before the scene whose
    // rows it reads.
    void TearDown() override {
        a->path = b->path = nullptr;
        dropQueue();
        scene.net.latency = 0;
        if (list) dispose(&list->component.disposable);
        guiRoot.uiScale = savedScale;
        guiResetMouse();
        memset(mbState, 0, sizeof mbState);
        SceneGame::TearDown();
    }
    // The slots hold plain pointers, so each message is freed before the list that names it is
    // emptied.
    void dropQueue() {
        for (size_t i = 0; i < scene.net.queue.count; i++)
            kvrNetMessageFree(static_cast<KVRNetMessage*>(scene.net.queue.slots[i].v));
        aListClear(&scene.net.queue);
    }
    // One GUI update with the list as the root, so p is in the list's own coordinates. A point
    // such as -5, -5 lies outside it and leaves nothing hovered.
    void mouse(uint8_t bits, GuiPoint p) {
        mbState[0] = bits;
        guiMouseUpdate(&list->component, p.x, p.y);
    }
    // Four updates: the pointer arrives with the button up, presses in place, moves while held,
    // and releases where it already is. The first one keeps a button state left from an earlier
    // step out of the press.
    void drag(GuiPoint from, GuiPoint to) {
        mouse(UP, from);
        mouse(PRESS, from);
        mouse(DOWN, to);
        mouse(UP, to);
    }
    // The point over vehicle i of a row at a fraction of its width.
    GuiPoint over(int32_t row, uint32_t vehicle, float fraction = 0.5f) {
        const AList* rows = coreRows(list);
        // For over(2, 0) the x is the left edge of the vehicles plus half a Mamut's width, and the
        // y is 2 rows down plus 8, near the middle of the row.
        int32_t x = trainListIconsX(list) + TL_ICONS_WIDTH;
        // A row past the end gives a null train, and so does a negative one, since the cast turns
        // it into a huge number.
        const Train* t = (size_t)row < rows->count ? static_cast<const Train*>(rows->slots[row].v) : nullptr;
        for (uint32_t i = 0; t && i < vehicle; i++) x += trainListVehicleWidth(trainVehicleAt(t, i)->type);
        // Where no vehicle stands, a width of 8 is assumed. So over(2, 1) points 4 units behind
        // B's only Mamut, which is the gap with index 1. The loop above reads every vehicle before
        // the wanted one, so for a real train the index may be at most its vehicle count.
        const int32_t w = t && vehicle < trainVehicleCount(t) ? trainListVehicleWidth(trainVehicleAt(t, vehicle)->type) : 8;
        return GuiPoint{x + (int32_t)(w * fraction), row * (int32_t)TL_ROW_HEIGHT + 8};
    }
    // An id of neither train is printed as a number, so a command for an unexpected train shows up
    // in the failed comparison.
    std::string name(uint32_t id) { return id == a->id ? "A" : id == b->id ? "B" : std::to_string(id); }
    // What the list sent and clicked, as one line.
    std::string outcome() {
        std::string out;
        // Queued commands come first, in the order sent, then the clicks. Because everything is
        // listed, comparing the line with the wanted text also proves that nothing extra was sent.
        for (size_t i = 0; i < scene.net.queue.count; i++) {
            const KVRNetMessage* m = static_cast<KVRNetMessage*>(scene.net.queue.slots[i].v);
            const void* p = kvrNetPayload(const_cast<KVRNetMessage*>(m));
            char line[128];
            // The address of the declaration is what tells the payload's type, so each cast below
            // is valid only inside its own branch.
            if (m->declaration == &ZEF_TYPE_NetTrainRearrange) {
                const NetTrainRearrange* r = static_cast<const NetTrainRearrange*>(p);
                // Reads as source train and vehicle index, then target row and gap: "A 1->2:1"
                // takes A's vehicle 1 to gap 1 of row 2. A target row of -1 asks for a new train,
                // hence the signed format.
                snprintf(line, sizeof line, "Rearrange %s %u->%d:%u multi %d", name(r->sourceTrain).c_str(),
                         (unsigned)r->sourceIndex, r->targetSlot, (unsigned)r->targetIndex, r->multi ? 1 : 0);
                EXPECT_EQ(r->depot, scene.trainCore->id);
            } else if (m->declaration == &ZEF_TYPE_NetTrainDepotShift) {
                const NetTrainDepotShift* r = static_cast<const NetTrainDepotShift*>(p);
                snprintf(line, sizeof line, "Shift %s %s", name(r->train).c_str(), r->down ? "down" : "up");
                EXPECT_EQ(r->depot, scene.trainCore->id);
            } else if (m->declaration == &ZEF_TYPE_NetTrainGo) {
                const NetTrainGo* r = static_cast<const NetTrainGo*>(p);
                snprintf(line, sizeof line, "Go %s %d", name(r->train).c_str(), r->value ? 1 : 0);
            } else {
                snprintf(line, sizeof line, "%s", m->declaration->head.name);
            }
            out += (out.empty() ? "" : "; ") + std::string(line);
        }
        for (Train* t : clicked) out += (out.empty() ? "" : "; ") + std::string("Click ") + name(t->id);
        return out.empty() ? "None" : out;
    }
};

// ---- drops ----

TEST_F(DepotList, WhatAReleaseSendsDependsOnWhereThePressAndTheReleaseWere) {
    // One condition per case, applied at the top of the loop below. A_OUT and B_OUT give that
    // train a non-null path, which is how the list tells that it is out on the map.
    enum Setup { PLAIN, CTRL, MULTI_DEFAULT, CTRL_MULTI_DEFAULT, NO_DEPOT, LOCK_MOVES, LOCK_GO, A_OUT, B_OUT };
    // Either a vehicle, placed by over() from row, index and fraction, or, with vehicle at -1, a
    // fixed x in the row with the fraction ignored. In the button columns x = 5 hits the go
    // button, 18 the shift button and 30 the selection marker.
    struct P {
        int32_t row;
        int32_t vehicle;  // -1: a button column at x
        float fraction;
        int32_t x = 0;
    };
    // The fraction decides the gap: at 0.3 of vehicle 2 the nearest gap is 2, directly behind the
    // pressed vehicle 1, so nothing would move and it counts as a click; at 0.8 it is gap 3.
    // Target gaps count the vehicles as they stand before the move, so 3 is the end of A's three.
    const struct Case {
        const char* what;
        Setup setup;
        P press, release;
        const char* want;
        const char* popup;
    } CASES[] = {
        {"a release on the pressed vehicle is a click", PLAIN, {1, 1, 0.5f}, {1, 1, 0.3f}, "Click A", ""},
        {"a release on the gap behind it is a click too", PLAIN, {1, 1, 0.5f}, {1, 2, 0.3f}, "Click A", ""},
        {"past the middle of the next vehicle is a move", PLAIN, {1, 1, 0.5f}, {1, 2, 0.8f},
         "Rearrange A 1->1:3 multi 0", ""},
        {"onto another train", PLAIN, {1, 2, 0.5f}, {2, 0, 0.2f}, "Rearrange A 2->2:0 multi 0", ""},
        {"the only vehicle below the last row goes to the bottom", PLAIN, {2, 0, 0.5f}, {3, 0, 0.5f},
         "Shift B down", ""},
        {"the second vehicle below the last row makes a new train", PLAIN, {1, 1, 0.5f}, {3, 0, 0.5f},
         "Rearrange A 1->-1:0 multi 0", ""},
        {"the first vehicle alone below the last row makes a new train too", PLAIN, {1, 0, 0.5f}, {3, 0, 0.5f},
         "Rearrange A 0->-1:0 multi 0", ""},
        {"a whole train onto the empty build row moves it to the top", CTRL, {1, 0, 0.5f}, {0, 0, 0.5f},
         "Shift A up", ""},
        {"one vehicle onto the empty build row", PLAIN, {1, 0, 0.5f}, {0, 0, 0.5f}, "Rearrange A 0->0:0 multi 0",
         ""},
        {"a whole train below the last row goes to the bottom", CTRL, {1, 0, 0.5f}, {3, 0, 0.5f}, "Shift A down",
         ""},
        {"Ctrl makes the drag take the vehicles behind", CTRL, {1, 1, 0.5f}, {2, 1, 0.5f},
         "Rearrange A 1->2:1 multi 1", ""},
        {"Ctrl inverts the multi default", CTRL_MULTI_DEFAULT, {1, 1, 0.5f}, {2, 1, 0.5f},
         "Rearrange A 1->2:1 multi 0", ""},
        {"the multi default alone", MULTI_DEFAULT, {1, 1, 0.5f}, {2, 1, 0.5f}, "Rearrange A 1->2:1 multi 1", ""},
        {"a release over a button column moves nothing", PLAIN, {1, 1, 0.5f}, {2, -1, 0, 40}, "None", ""},
        {"the go button", PLAIN, {1, -1, 0, 5}, {1, -1, 0, 5}, "Go A 1", ""},
        {"the go button let go over another row", PLAIN, {1, -1, 0, 5}, {2, -1, 0, 5}, "None", ""},
        {"the shift button after the first row", PLAIN, {2, -1, 0, 18}, {2, -1, 0, 18}, "Shift B up", ""},
        {"without a depot a drag never moves", NO_DEPOT, {1, 1, 0.5f}, {2, 0, 0.5f}, "None", ""},
        {"without a depot a vehicle click still opens", NO_DEPOT, {1, 1, 0.5f}, {1, 0, 0.5f}, "Click A", ""},
        {"without a depot the go button still works", NO_DEPOT, {2, -1, 0, 5}, {2, -1, 0, 5}, "Go B 1", ""},
        {"lock 0x200 stops moves", LOCK_MOVES, {1, 1, 0.5f}, {3, 0, 0.5f}, "None", ""},
        {"lock 0x200 leaves clicks", LOCK_MOVES, {1, 1, 0.5f}, {1, 1, 0.5f}, "Click A", ""},
        {"lock 0x200 stops the shift button", LOCK_MOVES, {2, -1, 0, 18}, {2, -1, 0, 18}, "None", ""},
        {"lock 0x1000 stops the go button", LOCK_GO, {1, -1, 0, 5}, {1, -1, 0, 5}, "None", ""},
        {"a source train out on the map", A_OUT, {1, 1, 0.5f}, {2, 0, 0.5f}, "None",
         "Cannot move vehicle(s) because the source train is not fully inside the garage"},
        {"a source train out on the map, to a new row", A_OUT, {1, 1, 0.5f}, {3, 0, 0.5f}, "None",
         "Cannot move vehicle(s) because the source train is not fully inside the garage"},
        {"a target train out on the map", B_OUT, {1, 1, 0.5f}, {2, 0, 0.5f}, "None",
         "Cannot move vehicle(s) because the target train is not fully inside the Train Core"},
    };
    // The cases share one list and the same trains. That works because the commands are never
    // carried out, so the rows stay as SetUp made them, and because each pass sets every condition
    // anew and clears its traces at the end.
    for (const Case& k : CASES) {
        SCOPED_TRACE(k.what);
        list->depot = k.setup == NO_DEPOT ? nullptr : coreDepot;
        list->multiDefault = k.setup == MULTI_DEFAULT || k.setup == CTRL_MULTI_DEFAULT;
        scene.ss.controlLocks = k.setup == LOCK_MOVES ? (uint32_t)TL_LOCK_REARRANGE : k.setup == LOCK_GO ? (uint32_t)TL_LOCK_GO : 0u;
        a->path = k.setup == A_OUT ? reinterpret_cast<KVRPath*>(a) : nullptr;  // never followed here
        b->path = k.setup == B_OUT ? reinterpret_cast<KVRPath*>(b) : nullptr;
        // The buffer keeps its last message, so it is emptied per case; an empty wanted popup then
        // means that this drag raised none.
        scene.errors.message[0] = 0;
        // Held over the whole drag, from before the press until after the release.
        if (k.setup == CTRL || k.setup == CTRL_MULTI_DEFAULT) vkState[VK_LCTRL] = INPUT_HELD;
        auto at = [&](const P& p) {
            return p.vehicle < 0 ? GuiPoint{p.x, p.row * 18 + 8} : over(p.row, (uint32_t)p.vehicle, p.fraction);
        };
        drag(at(k.press), at(k.release));
        vkState[VK_LCTRL] = 0;
        EXPECT_EQ(outcome(), k.want);
        EXPECT_EQ(std::string(scene.errors.message), k.popup);
        dropQueue();
        clicked.clear();
        // Takes the pointer off the list, so no hover reaches the next case.
        mouse(UP, GuiPoint{-5, -5});
    }
    // The last case already ran with no locks; this keeps the state clear if one with a lock is
    // added at the end.
    scene.ss.controlLocks = 0;
}

TEST_F(DepotList, TheSelectionMarkerSelectsItsRowAndASecondClickClearsIt) {
    // The middle of the marker column in row 1. The clicks below go through the three outcomes:
    // select 1, switch to 2, and click 2 again to get back to -1.
    const GuiPoint marker{30, 18 + 8};
    drag(marker, marker);
    EXPECT_EQ(coreSelectedRow, 1);
    drag(GuiPoint{30, 2 * 18 + 8}, GuiPoint{30, 2 * 18 + 8});
    EXPECT_EQ(coreSelectedRow, 2);
    drag(GuiPoint{30, 2 * 18 + 8}, GuiPoint{30, 2 * 18 + 8});
    EXPECT_EQ(coreSelectedRow, -1);
    // Pressed on one row's marker, let go on another's: nothing.
    drag(marker, GuiPoint{30, 2 * 18 + 8});
    EXPECT_EQ(coreSelectedRow, -1);
    // Selecting is local to the GUI: none of the clicks above may queue a command.
    EXPECT_EQ(outcome(), "None");
}

TEST_F(DepotList, ADraggedTrainThatLeavesItsRowEndsTheDrag) {
    mouse(UP, over(1, 1));
    mouse(PRESS, over(1, 1));
    ASSERT_EQ(list->dragged, a);
    dispose(&a->disposable);  // the row now holds B
    // The disposed train must not stay in a, because TearDown writes to a->path.
    a = b;
    // Only rows 0 and 1 are left, so this point lies below the last row, where a drag still alive
    // would send a command on release. The list has to notice on this update that the pressed row
    // holds another train and forget its pointer to the disposed one.
    mouse(DOWN, over(2, 0));
    EXPECT_EQ(list->dragged, nullptr);
    mouse(UP, over(2, 0));
    EXPECT_EQ(outcome(), "None");
}

// ---- tooltips ----

TEST_F(DepotList, TooltipsNameTheElementUnderThePointer) {
    trainVehicleAt(a, 1)->cargo = RES_METAL;
    // Amounts are in thousandths of the unit shown: 25000 reads as 25.00 in the tooltip below.
    trainVehicleAt(a, 1)->amount = 25000;
    // Fills row 0, which is otherwise empty, so its go and shift buttons have a train to speak of.
    // It gets no orders either, yet the tooltip names the missing engine.
    Train* c = trainNewL(LOC, scene.trainCore, 1);  // the build row: a wagon alone
    trainAddVehicle(c, RVT_FLATCAR);
    b->mode = TRAIN_MODE_RETURN;  // a mode that needs no orders
    b->go = 1;
    const struct {
        GuiPoint at;
        const char* want;
    } CASES[] = {
        {{5, 18 + 8}, "Train will not move because it has no orders"},
        {{5, 8}, "Train will not move because it has no engine"},
        {{5, 2 * 18 + 8}, "Make the train stop"},
        {{18, 18 + 8}, "Move to top"},
        {{18, 8}, "Move to bottom"},
        {{30, 8}, "Build vehicles on this row"},
        {{0, 0}, nullptr},  // filled below: vehicles
    };
    // The query answers for the element found by the last mouse update, so the pointer is moved
    // first. A query without text comes back as an empty string.
    auto tip = [&](GuiPoint p) {
        mouse(UP, p);
        TooltipQuery q{};
        list->component.tooltipQuery(&q, &list->component);
        return std::string(q.text ? q.text : "");
    };
    for (const auto& k : CASES) {
        if (!k.want) continue;
        EXPECT_EQ(tip(k.at), k.want) << k.at.x << "," << k.at.y;
    }
    EXPECT_EQ(tip(over(1, 0)), "Mamut (Empty)");
    EXPECT_EQ(tip(over(1, 1)), "Flatcar (25.00/50 Metal)");
    EXPECT_EQ(tip(over(1, 2)), "Flatcar (Empty)");
    b->go = 0;
    EXPECT_EQ(tip(GuiPoint{5, 2 * 18 + 8}), "Make the train move");
    // The anchor sits at the middle of the vehicle.
    mouse(UP, over(1, 1));
    TooltipQuery q{};
    list->component.tooltipQuery(&q, &list->component);
    EXPECT_EQ(q.anchor.x, over(1, 1).x);
    // None while dragging.
    mouse(PRESS, over(1, 1));
    mouse(DOWN, over(1, 2));
    // q still holds the answer of the hover above, so the null text expected next shows that the
    // query clears it and does not merely leave it alone.
    list->component.tooltipQuery(&q, &list->component);
    EXPECT_EQ(q.text, nullptr);
    mouse(UP, GuiPoint{-5, -5});
    dropQueue();
}

// ---- painting ----

// The list painted as the root of the GUI; the pixel at p, 0xRRGGBB.
uint32_t paintedAt(TrainList* l, GuiPoint p) {
    // Painting comes first, then the whole frame is read back: W pixels a line, 4 bytes each, red
    // first. The pixel at 10, 2 therefore starts at byte (2 * W + 10) * 4. There is no range
    // check, so p must lie inside the frame.
    guiPaint(&l->component);
    std::vector<uint8_t> frame;
    readBackFrame(frame);
    const uint8_t* px = &frame[((size_t)p.y * W + (size_t)p.x) * 4];
    return (uint32_t)px[0] << 16 | (uint32_t)px[1] << 8 | px[2];
}

// Shift 16 gives red, 8 green and 0 blue.
uint32_t channel(uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }

TEST_F(DepotList, RowsShowTheHoveredVehicleTheDraggedOnesAndWhereTheyWouldGo) {
    guiResize(&list->component, W, H);  // one GUI unit a pixel
    // The mask drops the top byte, which paintedAt does not return either.
    const uint32_t face = guiRoot.style->colors[GUI_STYLE_BUTTON] & 0xFFFFFF;
    // The top line of a vehicle's box is clear of its model.
    auto topOf = [&](int32_t row, uint32_t vehicle) {
        GuiPoint p = over(row, vehicle, 0.5f);
        p.y = row * 18;
        return p;
    };
    mouse(UP, GuiPoint{-5, -5});
    EXPECT_EQ(paintedAt(list, topOf(1, 1)), face);
    // Hovered: brightened by 0x40 a channel.
    mouse(UP, over(1, 1));
    const uint32_t lit = paintedAt(list, topOf(1, 1));
    // The sum stops at the top of the channel: 0xD0 + 0x40 would be 0x110 and is expected as 0xFF.
    for (int shift : {16, 8, 0}) EXPECT_EQ(channel(lit, shift), std::min(0xFFu, channel(face, shift) + 0x40)) << shift;
    EXPECT_EQ(paintedAt(list, topOf(1, 2)), face);  // its neighbour is not
    // Dragged with Ctrl: it and the one behind are darkened; the insertion
    // bar stands at the gap under the pointer in the row below.
    vkState[VK_LCTRL] = INPUT_HELD;
    mouse(PRESS, over(1, 1));
    // Ctrl is let go right after the press, yet both vehicles must still be dark: whether the drag
    // takes the ones behind is settled when the button goes down.
    vkState[VK_LCTRL] = 0;
    // At 0.9 of B's Mamut the nearest gap is the one behind it, so the bar is looked for one Mamut
    // width past the start of the vehicles.
    mouse(DOWN, over(2, 0, 0.9f));
    for (uint32_t v : {1u, 2u}) {
        const uint32_t dark = paintedAt(list, topOf(1, v));
        // Three quarters of the face colour, with 1.5 of slack for rounding: a channel of 198
        // gives 148.5, so 147 to 150 pass.
        for (int shift : {16, 8, 0}) EXPECT_NEAR((double)channel(dark, shift), channel(face, shift) * 0.75, 1.5) << v;
    }
    EXPECT_EQ(paintedAt(list, topOf(1, 0)), face);
    const GuiPoint gap{trainListIconsX(list) + TL_ICONS_WIDTH + trainListVehicleWidth(RVT_MAMUT), 2 * 18 + 2};
    EXPECT_EQ(paintedAt(list, gap), guiRoot.style->colors[GUI_STYLE_BUTTON_TEXT] & 0xFFFFFF);
    mouse(UP, GuiPoint{-5, -5});
    dropQueue();
    // A train out on the map has a pale box behind its icon glyphs.
    b->path = reinterpret_cast<KVRPath*>(b);  // never followed here
    const uint32_t pale = paintedAt(list, GuiPoint{trainListIconsX(list) + 1, 2 * 18 + 1});
    b->path = nullptr;
    EXPECT_NE(pale, face);
    EXPECT_GT(channel(pale, 0), channel(face, 0));
}

// ---- the Train Core window ----

Component* named(Component* root, const char* name) {
    return root->find(root, componentNameIs, name);
}

class CoreWindow : public DepotList {
protected:
    Component* gui() { return &reinterpret_cast<Component&>(*scene.gui); }
    void guiMouse(uint8_t bits, Component* c, GuiPoint p) {
        // From the component's coordinates to those of the GUI, then to window pixels. The added
        // half aims at the middle of a unit: at scale 2, unit 10 becomes pixel 21, which still
        // falls in unit 10 after dividing.
        const GuiPoint g = componentToGUI(c, p);
        mbState[0] = bits;
        guiMouseUpdate(gui(), (int32_t)((g.x + 0.5) * guiRoot.uiScale), (int32_t)((g.y + 0.5) * guiRoot.uiScale));
    }
    // Drags vehicle i of row 1 in the window's list onto the delete area.
    void dragToDelete(uint32_t vehicle) {
        TrainList* l = ctTrainList();
        ASSERT_TRUE(l);
        Component* area = named(&ctWindow()->component, "DeleteArea");
        ASSERT_TRUE(area);
        ASSERT_GT(area->w, 0);
        list = l;  // over() measures this list
        const GuiPoint from = over(1, vehicle);
        // The window owns this list, so the borrowed pointer is dropped before TearDown could
        // dispose it a second time.
        list = nullptr;
        const GuiPoint to{area->w / 2, area->h / 2};
        guiMouse(UP, &l->component, from);
        guiMouse(PRESS, &l->component, from);
        guiMouse(DOWN, area, to);
        guiMouse(UP, area, to);
        // One more update with the button up; the tests count the queue afterwards, so a drop must
        // not be sent twice.
        guiMouse(UP, area, to);
    }
    // Replaces the fixture's own list by the one in the Train Core window. The frame must run
    // before any drag, since the drop area has no size until it is laid out, and the queue is
    // emptied so that tests can count from zero.
    void openWindow() {
        if (list) dispose(&list->component.disposable);
        list = nullptr;
        ctOpenWindow(false);
        ASSERT_TRUE(ctWindow());
        frame();  // laid out
        dropQueue();
    }
};

TEST_F(CoreWindow, AVehicleDroppedOnTheDeleteAreaIsDismantledUnlessItsTrainIsOut) {
    openWindow();
    dragToDelete(1);
    ASSERT_EQ(scene.net.queue.count, 1u);
    const KVRNetMessage* m = static_cast<KVRNetMessage*>(scene.net.queue.slots[0].v);
    ASSERT_EQ(m->declaration, &ZEF_TYPE_NetDelVehicles);
    const NetDelVehicles* r = static_cast<const NetDelVehicles*>(kvrNetPayload(m));
    EXPECT_EQ(r->train, a->id);
    EXPECT_EQ(r->vehicleOffset, 1u);
    EXPECT_FALSE(r->multi);
    dropQueue();
    // Out on the map: refused, nothing sent.
    a->path = reinterpret_cast<KVRPath*>(a);  // never followed here
    scene.errors.message[0] = 0;
    dragToDelete(1);
    EXPECT_EQ(scene.net.queue.count, 0u);
    EXPECT_STREQ(scene.errors.message, "Cannot delete vehicle(s) because the train is not fully inside the Train Core.");
    // With A back inside, only the lock can stop the next drag.
    a->path = nullptr;
    // Locked: nothing, silently.
    scene.ss.controlLocks = CT_LOCK_TRAINS;
    scene.errors.message[0] = 0;
    dragToDelete(1);
    EXPECT_EQ(scene.net.queue.count, 0u);
    EXPECT_STREQ(scene.errors.message, "");
    scene.ss.controlLocks = 0;
}

TEST_F(CoreWindow, CtrlKeepsTheCloneToolForTheNextTrain) {
    openWindow();
    kvrKeyTriggerNamed(&ctWindow()->component, "CloneTrainToggleButton");
    ASSERT_EQ(ctMode(), CT_MODE_CLONE);
    ASSERT_TRUE(scene.trainClick);
    vkState[VK_LCTRL] = INPUT_HELD;
    // The tool hangs itself on this hook, so calling it stands for a click on a train. With Ctrl
    // the hook must survive the call; the second click, without Ctrl, ends the tool.
    scene.trainClick(a);
    vkState[VK_LCTRL] = 0;
    EXPECT_EQ(ctMode(), CT_MODE_CLONE);
    ASSERT_TRUE(scene.trainClick);
    scene.trainClick(b);
    EXPECT_EQ(ctMode(), CT_MODE_NONE);
    EXPECT_EQ(scene.tool, nullptr);
    ASSERT_EQ(scene.net.queue.count, 2u);
    for (size_t i = 0; i < 2; i++) {
        const KVRNetMessage* m = static_cast<KVRNetMessage*>(scene.net.queue.slots[i].v);
        ASSERT_EQ(m->declaration, &ZEF_TYPE_NetCloneTrain);
        EXPECT_EQ(static_cast<const NetCloneTrain*>(kvrNetPayload(m))->train, (i ? b : a)->id);
    }
    dropQueue();
    // A click on the map where no train stands says so and keeps the tool.
    kvrKeyTriggerNamed(&ctWindow()->component, "CloneTrainToggleButton");
    KVRView v{};
    // Position 12, 12 is clear of the core and its trains, which stand on tiles 2 to 5.
    v.cursor = KVRCursor{12, 12, 0x8000, 0x8000};
    // The input handlers take the cursor and button from the current view. It is reset to null
    // after the loop because v lives on this test's stack.
    scene.currentView = &v;
    // A click is a press and then a release, each needing its own walk through the handlers.
    for (uint32_t st : {(uint32_t)MOUSE_PRESS, (uint32_t)MOUSE_RELEASE}) {
        v.leftState = st;
        instanceListWalk(&scene.viewInputList);
    }
    scene.currentView = nullptr;
    EXPECT_STREQ(scene.errors.message, "There is no train to clone here");
    EXPECT_EQ(ctMode(), CT_MODE_CLONE);
    EXPECT_EQ(scene.net.queue.count, 0u);
    // The button again ends it.
    kvrKeyTriggerNamed(&ctWindow()->component, "CloneTrainToggleButton");
    EXPECT_EQ(ctMode(), CT_MODE_NONE);
}

TEST_F(CoreWindow, TheWindowListsTheCoresTrainsAndClosingItClearsTheSelection) {
    openWindow();
    TrainList* l = ctTrainList();
    ASSERT_TRUE(l);
    ASSERT_TRUE(l->rows(l));
    EXPECT_EQ(l->rows(l)->count, 3u);
    EXPECT_EQ(l->depot(l), scene.trainCore);
    coreSelectedRow = 7;  // past the rows: read back as none
    EXPECT_EQ(*l->selection(l), -1);
    // A valid row this time, so the -1 found after closing comes from the closing and not from the
    // range check seen above.
    coreSelectedRow = 2;
    dispose(&ctWindow()->component.disposable);
    EXPECT_EQ(ctTrainList(), nullptr);
    EXPECT_EQ(coreSelectedRow, -1);
}

TEST_F(DepotList, DismantlingTakesOnlyTrainsStandingInTheTrainCore) {
    KVRTurntable* garage = kvrTurntableNewL(LOC, 14, 10, 0);
    Train* parked = trainNewL(LOC, &garage->depot.base, 0);
    trainAddVehicle(parked, RVT_MAMUT);
    // From here on each action is carried out at once, so its effect can be checked on the next
    // line.
    scene.net.latency = 0;
    const int32_t metal = scene.coreIndustry->stock.amount[rvtOrd(RES_METAL)];
    kvrNetAction(&ZEF_TYPE_NetDelVehicles, NetDelVehicles{parked->id, 0, false});
    EXPECT_EQ(trainVehicleCount(parked), 1u);
    EXPECT_EQ(scene.coreIndustry->stock.amount[rvtOrd(RES_METAL)], metal);
    // A vehicle index past the train's changes nothing either.
    kvrNetAction(&ZEF_TYPE_NetDelVehicles, NetDelVehicles{a->id, 3, true});
    EXPECT_EQ(trainVehicleCount(a), 3u);
    // A train of the core: the wagon goes and its Metal comes back.
    kvrNetAction(&ZEF_TYPE_NetDelVehicles, NetDelVehicles{a->id, 2, false});
    EXPECT_EQ(trainVehicleCount(a), 2u);
    EXPECT_EQ(scene.coreIndustry->stock.amount[rvtOrd(RES_METAL)],
              metal + (int32_t)zefAttr_RailVehicleType(RVT_FLATCAR)->buildCost.amounts[rvtOrd(RES_METAL)]);
    // The turntable's window lists its train with the same list.
    ttSelect(&garage->depot.base, 0, 0);
    ASSERT_TRUE(garage->trainList);
    TrainList* l = reinterpret_cast<TrainList*>(garage->trainList);
    ASSERT_TRUE(l->rows(l));
    EXPECT_EQ(l->rows(l)->count, 1u);
    EXPECT_EQ(l->rows(l)->slots[0].v, parked);
    EXPECT_EQ(l->depot(l), &garage->depot.base);
    // This list has no selection callback, unlike the core's, so callers must check for null
    // before using it.
    EXPECT_EQ(l->selection, nullptr);
}

// With the vehicle models loaded.
class CoreWindowDraw : public CoreWindow {
protected:
    // Loaded once for the whole suite and not per test, and released after its last test.
    static void SetUpTestSuite() { scenedraw::loadModels(); }
    static void TearDownTestSuite() { scenedraw::unloadModels(); }
};

TEST_F(CoreWindowDraw, TheWindowIsDrawnWithItsTrainsAndItsPictureKept) {
    trainVehicleAt(a, 1)->cargo = RES_METAL;
    trainVehicleAt(a, 1)->amount = 25000;
    openWindow();
    const windowtest::Shot shot = paintedFrame();
    const std::string path = testdir::selfDir() + "/depotlist-core-window.png";
    // A return of 0 is lodepng's success code, so a picture that could not be written fails the
    // test.
    EXPECT_EQ(lodepng_encode32_file(path.c_str(), reinterpret_cast<const uint8_t*>(shot.px.data()), W, H), 0u);
    // The list's rows: the button face, with the vehicles' models on it.
    TrainList* l = ctTrainList();
    ASSERT_TRUE(l);
    const GuiPoint o = componentToGUI(&l->component, GuiPoint{0, 0});
    const int32_t vx = o.x + trainListIconsX(l) + TL_ICONS_WIDTH;
    const uint32_t face = guiRoot.style->colors[GUI_STYLE_BUTTON] & 0xFFFFFF;
    int model = 0;
    // Scans the 16 lines of row 1 over 96 pixels from the first vehicle on, 1536 in all, and
    // counts those that differ from the plain button face by more than the tolerance. GUI units
    // are used directly as pixels, which relies on the scale of 1 from SetUp.
    for (int32_t y = o.y + 18; y < o.y + 34; y++)
        for (int32_t x = vx; x < vx + 3 * 32; x++) model += !windowtest::near(shot.at(x, y), face, 8);
    EXPECT_GT(model, 200) << "no vehicles drawn in row 1";
}

}  // namespace
}  // namespace scenetest
