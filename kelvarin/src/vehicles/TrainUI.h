// The train window: one floating window per train with a camera view that
// follows it, its three icon glyphs in the title, the command buttons and
// the Go button that carries the status text; and its two sub-windows, the
// information panel (figures, models and cargo per vehicle) and the orders
// panel (the order list and every edit of it). The windows only read the
// train: every change is a train command through kvrNetAction, and every
// text, icon and pressed look is a Prop read each frame.
#pragma once

#include <stdint.h>

struct BitSet;
struct Button;
struct Component;
struct KVRStructure;
struct Train;
struct Window;

// The train-control groups the tutorials lock (KVRSceneState.controlLocks).
enum : uint32_t {
    TUI_LOCK_GO = 0x1000,
    TUI_LOCK_ORDERS = 0x2000,  // the orders button and stop-after-current
    TUI_LOCK_TURN = 0x4000,
    TUI_LOCK_SHUNT = 0x8000,
    TUI_LOCK_RETURN = 0x10000,
    TUI_LOCK_TEMPERAMENT = 0x100000,
};

// Raises the train's window when it has one, else opens it (train is a
// Train*; the void form serves the train lists and the map's click walk).
// True when a window was newly opened.
bool kvrTrainUIShow(void* train);
// Builds the window, binds it to the train (so it goes with the train),
// sets train->window until it goes, and puts it on the scene's desktop at
// the mouse. Callers go through kvrTrainUIShow. Null without a desktop.
Window* kvrTrainUIOpen(Train* train);
// The open sub-windows of the train's window, or null.
Window* kvrTrainUIOrdersWindow(const Train* train);
Window* kvrTrainUIInfoWindow(const Train* train);

// The status text the Go button shows at the scene's frame counter; it lives
// in a buffer the next call overwrites.
const char* trainStatusText(Train* train);
// Where the 30-character window over a status text of length n starts at
// the frame counter (0 for texts that fit).
uint32_t tuiStatusScrollStart(uint32_t n, uint64_t frames);
// The percentage of a turn done: vehicles turned and ticks into the next
// one, rounded; 0 for a train without vehicles.
uint32_t tuiTurnPercent(uint32_t vehicles, uint32_t turned, uint32_t ticks);
// The go icon's slot: the go flag, plus 2 while the train cannot start (no
// traction at all, or running orders with no orders).
uint32_t tuiGoIconSlot(const Train* train);

// The path-failure view of a fresh route search for the current order (a
// second one with the detour allowance when the first is blocked), or null
// when a route exists or there is nothing to search for. The caller owns it.
struct PathFailureVisualizer;
PathFailureVisualizer* tuiPathFailureViewL(Train* train);

// Click actions of the train window's buttons (data: the train window's
// state); Ctrl keeps the other sub-windows open.
void obToggle(Button* button);
void ibToggle(Button* button);
// The title's icon button: opens the icon editor above the window (its 74
// glyphs; each click sets the letter being edited and moves to the next,
// the fourth back to the first), or closes the open one.
void trainIconEditToggle(Button* button);
// The open icon editor of the train's window, or null.
Window* kvrTrainUIIconWindow(const Train* train);

// ---- [SECTION] orders panel ----

// The stop-after-current and AutoStop values a click sends: from the
// order's autoStop, with or without Ctrl.
uint8_t tuiStopAfterCurrentValue(uint8_t autoStop, bool ctrl);
uint8_t obAutoStopValue(uint8_t autoStop, bool ctrl);
// The amount stored for scroller position p on a train of n vehicles: p
// below n, else 255 ("Full").
uint8_t obAmountForPosition(uint32_t position, uint32_t vehicles);
// The Go to tool's drag from the press point (view pixels, y down): a
// mostly vertical drag (|dx| / 2 < |dy|) over a destination past 16 gives
// 1 load (up) or 2 unload (down); a mostly sideways one past 32 gives
// sideways 2 (stop there), whatever the tile holds.
void trainOrderToolDrag(int32_t dx, int32_t dy, bool destination, int32_t* vertical, int32_t* sideways);
// The building an order for tile (x, y) would go to: the structure there
// when trains can target it, a part of a larger industry standing for the
// industry's primary structure; null off the map or without one.
KVRStructure* trainOrderDestinationAt(int32_t x, int32_t y);

// ---- [SECTION] shunting panel ----

// The Shunt button: cancels the train's scheduled shunt (NetUnshunt), else
// closes the open panel, else opens one (data: the train window's state).
void tuiShuntToggle(Button* button);
// The open shunting panel of the train's window, or null.
Window* kvrTrainUIShuntWindow(const Train* train);
// What the open panel holds, for the tutorial that teaches it: the Shunt
// tool's pick (0 none, 1 the other train, 2 the garage), the other train,
// the target garage, and the marks of the window's own train and of the other.
struct ShuntPanelState {
    int32_t picking;
    Train* other;
    KVRStructure* garage;
    const BitSet* ownMarks;
    const BitSet* otherMarks;
};
// False, and out left alone, when the train's window has no open panel.
bool kvrTrainUIShuntPanelState(const Train* train, ShuntPanelState* out);
// What the go buttons read of the panel: trains set (1 or 2), whether a
// depot is set, vehicles marked and vehicles in the set trains.
struct ShuntPanelView {
    uint32_t trains;
    bool depot;
    uint32_t marked, vehicles;
};
// Why a go button of the plan is disabled ("\n(...)"), or "" when it is not.
const char* shuntGoRefusal(const ShuntPanelView& view, uint32_t plan);
// The go button's sentence for one or two trains.
const char* shuntGoSentence(uint32_t plan, bool both);

// ---- [SECTION] information panel ----

// The carriable-resources cell at frame F for a mask of u resources: the
// main one's place among them, floor(F / 60) mod u (never negative, also
// in the first 60 frames); 0 for an empty mask.
uint32_t ibMainResource(uint64_t frames, uint32_t count);
// The fuel the labels show: the d-th fuel of the mask, d = (F / 60) mod f,
// as a resource ordinal; RES_FUEL's ordinal for an empty mask.
uint32_t ibShownFuel(uint32_t fuelMask, uint64_t frames);
// The acceleration text's value, m/s^2: total traction x 1000 / mass; 0
// without mass.
double ibAcceleration(const Train* train);
