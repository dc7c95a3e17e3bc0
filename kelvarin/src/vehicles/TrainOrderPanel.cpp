// The sections of this file:
// [SECTION] order target tools
// [SECTION] rows
// [SECTION] the order list

// The orders panel of the train window: the order list with its selection
// (local to this machine), the editing rows for the selected order and the
// buttons that add, move, delete, skip and reset orders.
#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "ErrorMessage.h"
#include "KVRNet.h"
#include "KVRPaint.h"
#include "Resources.h"
#include "Scene.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/Scroll.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "math/Color.h"
#include "structures/Industry.h"
#include "structures/TownHall.h"
#include "tk/Input.h"
#include "tool/Tools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainUI.h"
#include "vehicles/TrainUIShared.h"

// A plain click turns any stop mode off and sets 2 from 0, while Ctrl works with 1 in the same way
// but replaces a 2 outright. From 2, for instance, a plain click gives 0 and a Ctrl-click gives 1.
// The result is the value sent to the order, not a change made here.
uint8_t obAutoStopValue(uint8_t autoStop, bool ctrl) {
    if (ctrl) return autoStop == 1 ? 0 : 1;
    return autoStop == 0 ? 2 : 0;
}

// Maps a scroller position to the amount stored in an order. Positions below the vehicle count are
// kept as they are; the end position becomes 255, which means as many as possible. With 5
// vehicles, position 4 gives 4 and position 5 gives 255, so a full order does not depend on the
// length of the train.
uint8_t obAmountForPosition(uint32_t position, uint32_t vehicles) {
    return position < vehicles ? (uint8_t)position : 255;
}

// Both outputs are cleared first, so moving the pointer back near the press point cancels a drag.
// Vertical drags count for a valid destination alone; a sideways drag is reported either way, and
// the callers check the destination themselves.
void trainOrderToolDrag(int32_t dx, int32_t dy, bool destination, int32_t* vertical, int32_t* sideways) {
    *vertical = *sideways = 0;
    const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // The drag counts as vertical when its height exceeds half its width, which favours load and
    // unload over stopping. With dx 40 and dy 21 the test is 20 < 21, so it is vertical and gives
    // unload; with dy 20 it fails, and as 40 > 32 it is sideways. Heights up to 16 and widths up
    // to 32 do nothing.
    if (ax / 2 < ay) {
        if (destination && dy > 16) *vertical = 2;
        if (destination && dy < -16) *vertical = 1;
    } else if (ax > 32) {
        *sideways = 2;
    }
}

// Finds the structure an order would be given for a click on this tile. The result is null with no
// map loaded, off the map, on an empty tile and on a structure that cannot be a target.
KVRStructure* trainOrderDestinationAt(int32_t x, int32_t y) {
    if (!scene.map.heights || !kvrMapContains(&scene.map, x, y)) return nullptr;
    KVRStructure* s = scene.map.structureGrid[y][x];
    if (!s || !(s->flags & KVR_STRUCT_TARGET)) return nullptr;
    // A house or unit is not ordered to directly: the primary structure of its industry stands in
    // for it. Without an industry there is no destination.
    if (s->flags & KVR_STRUCT_HOUSE_OR_UNIT) return s->industry ? s->industry->primary : nullptr;
    return s;
}

namespace {

// The selection value for the start row, meaning that no order is selected. It lies beyond any
// order count, so tests of the form index < count fail for it without a special case. Cast to
// int32_t it is -1, which hoveredRow uses for no row.
constexpr uint32_t START_ROW = 0xFFFFFFFFu;

// State of one open orders window, allocated in obToggle and tied to the window's disposal. Prop
// getters receive it through their data pointer and buttons through their data field. The
// selection is not here but in train->selectedOrder.
struct OrderPanel {
    TrainUI* ui;
    Train* train;
    Window* window;
    Bar* orderList;
    // One text state shared by the rows, the amount scroller and the names painted on the map.
    // Each user lays out its own text again before drawing, so nothing may rely on its contents
    // between calls.
    TextState text;
    // Row index under the pointer, or -1. listBarUpdate clears it before the rows run, and
    // highlightPaint reads it to mark the order's target on the map.
    int32_t hoveredRow;
    int32_t toolKind;  // 0 none, 1 Go to, 2 Copy orders, 3 Retarget
    // The amount last chosen on the scroller. It overrides the order's own loadAmount on screen as
    // long as pendingOrder is still the selected index and the net timer is below pendingDeadline.
    uint32_t pendingAmount;
    uint32_t pendingOrder;
    uint64_t pendingDeadline;
    // Points at the disposable inside the running TargetTool. toolGone resets it together with
    // toolKind, so the two must be set and cleared as a pair.
    Disposable* tool;
    Window* chooser;
};

// Shared by the tooltip getters of every panel. The next tooltip formatted overwrites it, so a
// returned pointer must be used at once and not kept.
char tip[256];

OrderPanel* panelOf(const void* data) { return static_cast<OrderPanel*>(const_cast<void*>(data)); }
OrderPanel* panelOfButton(const Button* b) { return reinterpret_cast<OrderPanel*>((uintptr_t)b->data); }

uint32_t selectedIndex(const OrderPanel* p) { return p->train->selectedOrder; }
// Callers have to test for null, since the index may be START_ROW.
TrainOrder* selected(const OrderPanel* p) { return trainOrderAt(p->train, selectedIndex(p)); }
// Accepts a null order and an order whose target is null, so it can guard any read of o->target
// that follows.
bool inIndustry(const TrainOrder* o) { return o && o->target && o->target->industry; }
// A loading order selected: one with a target in an industry and a loading mode.
TrainOrder* loadingSelected(const OrderPanel* p) {
    TrainOrder* o = selected(p);
    return inIndustry(o) && o->loadingMode != 0 ? o : nullptr;
}

// Sends one changed field of the selected order as a net action; the order is not written here.
// The properties used in this panel are 0 loading mode, 1 resource, 2 waiting, 3 load amount, 4
// self-destruct, 5 auto-stop and 6 wait for any amount.
void modify(const OrderPanel* p, int8_t property, uint8_t value) {
    kvrNetAction(&ZEF_TYPE_NetOrderModify, NetOrderModify{p->train->id, selectedIndex(p), property, value});
}

// Turns a resource mask into the bit number used in net actions, with 255 for any resource. A mask
// of 0x10 gives 4. Zero has to be caught before __builtin_ctz, whose result is undefined for it.
// With several bits set, the lowest one counts.
uint8_t resourceOrdinal(int32_t mask) { return mask == -1 || mask == 0 ? 255 : (uint8_t)__builtin_ctz((uint32_t)mask); }

// A copy of the selected order with another mode and resource, after it.
void createAfterSelected(const OrderPanel* p, uint16_t mode, uint8_t resourceIndex) {
    const TrainOrder* o = selected(p);
    // Besides refusing orders with nothing to load, this makes sure that o->target is not null for
    // the id read below.
    if (!inIndustry(o)) return;
    // Target, waiting, amount, self-destruct, auto-stop and wait-for-any are carried over from the
    // selected order, so a new order differs in mode and resource alone. The resource value 255
    // becomes -1 in the int8_t field.
    kvrNetAction(&ZEF_TYPE_NetOrderCreate,
                 NetOrderCreate{p->train->id, selectedIndex(p), o->target->id, (int8_t)mode, (int8_t)resourceIndex,
                                o->waiting, o->loadAmount, o->selfDestruct != 0, o->autoStop,
                                o->waitForAnyAmount != 0});
}

// ---- [SECTION] order target tools ----
// Go to adds an order for the building clicked (dragged up: load, down:
// unload, sideways: stop there); Copy From takes the clicked train's order
// list (so does Go to with Ctrl); Retarget points the selected order at the
// clicked building (Ctrl: every order with the same target). The tool owns
// the map's clicks while it is current and says by its hint what a release
// would do.

struct TargetTool {
    // Must stay the first member: toolStep receives a Disposable pointer and casts it straight to
    // TargetTool.
    Disposable disposable;
    OrderPanel* panel;
    // The tile last hovered or pressed. It is left alone while the button is held, so a drag is
    // judged against the building where it began, however far the pointer moves.
    int32_t tile[2];
    // Set by toolViewInput when the pointer is over the view and cleared by toolStep, so the
    // preview square disappears once the pointer leaves.
    bool overView;
    bool pressed;
    int32_t vertical;  // 0 none, 1 load (dragged up), 2 unload (dragged down)
    int32_t sideways;  // 0 none, 2 dragged sideways (stop there)
    // Press position in the world view's mouse coordinates, the origin from which the drag
    // distance is measured.
    int32_t pressX, pressY;
};

// The live tool (at most one: each replaces the scene's current tool).
TargetTool* liveTool;

// Compares liveTool with the scene's current tool, so that a tool which is no longer current does
// not react to train clicks.
TargetTool* currentTool(void) {
    return liveTool && scene.tool == &liveTool->disposable ? liveTool : nullptr;
}

// Ctrl is read at the moment of the call, so pressing or letting go of it changes what Go to does
// even in the middle of a drag, and its state at the release decides. Retarget is left out because
// there Ctrl means every order with the same target.
bool copyMode(const TargetTool* tool) {
    const int32_t k = tool->panel->toolKind;
    return k == 2 || (k == 1 && kvrCtrlHeld());
}

bool onMap(int32_t x, int32_t y) { return scene.map.heights && kvrMapContains(&scene.map, x, y); }

void copyFrom(const OrderPanel* p, const Train* source) {
    kvrNetAction(&ZEF_TYPE_NetOrderCopy, NetOrderCopy{p->train->id, source->id});
}

// Renews the cursor hint from the current mode and drag. Copying comes first because with Ctrl
// held the drag direction has no meaning.
void toolStep(Disposable* d) {
    TargetTool* tool = reinterpret_cast<TargetTool*>(d);
    tool->overView = false;
    const int32_t kind = tool->panel->toolKind;
    uint32_t slot = 0;
    if (copyMode(tool)) {
        sceneSetToolHint(&spr.icons.orderCopy[0]);
        return;
    }
    // Slot 0 is the plain hint, 1 load, 2 unload and 4 stop there. Sideways is tested first,
    // though trainOrderToolDrag sets at most one of the two. A drag upwards from a valid building
    // gives vertical 1 and so goTo[1]; Retarget keeps slot 0.
    if (kind == 1 && tool->pressed && trainOrderDestinationAt(tool->tile[0], tool->tile[1]))
        slot = tool->sideways ? 4 : (uint32_t)tool->vertical;
    sceneSetToolHint(&spr.icons.goTo[slot]);
}

// Carries out the pick at the pressed tile. A successful copy or retarget ends the tool, while a
// Go to leaves it running so that several orders can be added in a row. After an error the tool
// also stays, and the player can pick again.
void toolRelease(TargetTool* tool) {
    OrderPanel* p = tool->panel;
    const Train* t = p->train;
    const int32_t x = tool->tile[0], y = tool->tile[1];
    // A release off the map is no pick of anything.
    if (!onMap(x, y)) return;
    if (copyMode(tool)) {
        const TrainSearch found = tuiTrainsAt(t, x, y);
        if (found.other) {
            copyFrom(p, found.other);
            // The panel pointer was taken from the tool earlier; the tool itself must not be read
            // after this.
            dispose(&tool->disposable);
        } else {
            // ownSeen tells apart a click on the panel's own train from a click where no train was
            // found to copy from.
            errorMessageShowAt(x, y, found.ownSeen ? "Train cannot copy orders from itself"
                                                   : "That is not a train to copy orders from");
        }
        return;
    }
    KVRStructure* d = trainOrderDestinationAt(x, y);
    if (!d) {
        errorMessageShowAt(x, y, "That is not a valid destination building");
        return;
    }
    if (p->toolKind == 3) {
        // Covers START_ROW as well as an index past the end, as both are at least orders.count.
        if (selectedIndex(p) >= t->orders.count) {
            errorMessageShow("Cannot retarget because no order is selected");
            return;
        }
        kvrNetAction(&ZEF_TYPE_NetRetarget, NetRetarget{t->id, selectedIndex(p), d->id, kvrCtrlHeld()});
        dispose(&tool->disposable);
        return;
    }
    // Loading and unloading need an industry behind the destination. A plain or sideways pick is
    // accepted without one.
    if (tool->vertical == 1 && !d->industry) {
        errorMessageShowAt(x, y, "Loading is not possible at this destination building");
        return;
    }
    if (tool->vertical == 2 && !d->industry) {
        errorMessageShowAt(x, y, "Unloading is not possible at this destination building");
        return;
    }
    // A new order starts with any resource (255), a wait of 3 seconds, the amount 255 for as many
    // as possible, and neither self-destruct nor wait-for-any. A sideways drag sets auto-stop 2,
    // the same value a plain click on the auto-stop button gives.
    kvrNetAction(&ZEF_TYPE_NetOrderCreate,
                 NetOrderCreate{t->id, selectedIndex(p), d->id, (int8_t)tool->vertical, (int8_t)255, 3, 255, false,
                                (uint8_t)(tool->sideways ? 2 : 0), false});
}

// Follows the left button through hover, press, hold and release. Hover and press record the tile,
// hold and release measure the drag, and the release also makes the pick.
void toolViewInput(void* object) {
    TargetTool* tool = static_cast<TargetTool*>(object);
    const KVRView* view = static_cast<const KVRView*>(scene.currentView);
    if (!view || view->leftState == MOUSE_NONE) return;
    tool->overView = true;
    const GuiPoint m = kvrViewWorld.mouse;
    switch (view->leftState) {
    case MOUSE_HOVER:
        tool->tile[0] = view->cursor.x, tool->tile[1] = view->cursor.y;
        return;
    case MOUSE_PRESS:
        tool->tile[0] = view->cursor.x, tool->tile[1] = view->cursor.y;
        tool->pressX = m.x, tool->pressY = m.y;
        tool->pressed = true;
        // A fresh press must not inherit the direction of the drag before it, since these values
        // stay set after a release.
        tool->vertical = tool->sideways = 0;
        return;
    case MOUSE_HELD:
    case MOUSE_RELEASE:
        break;
    default:
        return;
    }
    // Measured on the release too, not just while held, so the pick uses the final pointer
    // position even if it moved since the last update.
    trainOrderToolDrag(m.x - tool->pressX, m.y - tool->pressY,
                       trainOrderDestinationAt(tool->tile[0], tool->tile[1]) != nullptr, &tool->vertical,
                       &tool->sideways);
    if (view->leftState != MOUSE_RELEASE) return;
    // Cleared before toolRelease, which may dispose the tool.
    tool->pressed = false;
    toolRelease(tool);
}

// A click on a train in a list while the tool is current.
void toolTrainClick(void* train) {
    TargetTool* tool = currentTool();
    Train* clicked = static_cast<Train*>(train);
    if (!tool || !clicked) return;
    OrderPanel* p = tool->panel;
    // Outside copy mode a click on a train keeps its ordinary meaning and opens that train's
    // window.
    if (!copyMode(tool)) {
        kvrTrainUIShow(clicked);
        return;
    }
    if (clicked == p->train)
        errorMessageShow("Train cannot copy orders from itself");
    else
        copyFrom(p, clicked);
}

void toolPreview(void* object) {
    const TargetTool* tool = static_cast<const TargetTool*>(object);
    if (!tool->overView) return;
    const int32_t x = tool->tile[0], y = tool->tile[1];
    // The tile holds this value from the tool's creation until the pointer first reaches the view,
    // and again whenever the cursor has no tile.
    if (x == KVR_CURSOR_NONE || y == KVR_CURSOR_NONE) return;  // no tile under the pointer
    bool white = false;
    if (onMap(x, y)) {
        if (copyMode(tool)) {
            white = tuiTrainsAt(tool->panel->train, x, y).other != nullptr;
        } else {
            // White means that a click here can be used, red that it cannot. In copy mode this
            // depends on another train being at the tile, otherwise on the structure's target
            // flag.
            const KVRStructure* s = scene.map.structureGrid[y][x];
            white = s && (s->flags & KVR_STRUCT_TARGET);
        }
    }
    kvrPaintPreviewSquare(x, y, white ? 0xFFFFFFFFu : 0xFFFF0000u);
}

void paintHighlight(OrderPanel* p, KVRStructure* s, bool allNames);

void toolLabels(void* object) {
    TargetTool* tool = static_cast<TargetTool*>(object);
    // Names belong on the main camera view alone. The map test must come before the structureGrid
    // read, because the tile may still be KVR_CURSOR_NONE.
    if (scene.currentView != &scene.camera.view || !onMap(tool->tile[0], tool->tile[1])) return;
    paintHighlight(tool->panel, scene.map.structureGrid[tool->tile[1]][tool->tile[0]], true);
}

// Runs when the tool is disposed, in whatever way it ended, and returns the panel to the state
// without a tool. The tool buttons read toolKind, so they go off with it.
void toolGone(Listener* key, void*, int) {
    OrderPanel* p = static_cast<OrderPanel*>(key->data);
    // Has to come before p->tool is cleared, as it is compared with it. If another panel's tool
    // has become the live one, liveTool is left alone.
    if (liveTool && &liveTool->disposable == p->tool) liveTool = nullptr;
    p->toolKind = 0;
    p->tool = nullptr;
}

// Creates a tool of the given kind and makes it the scene's current one. Kinds other than 1 to 3
// throw before anything is allocated.
void trainOrderToolEnable(OrderPanel* p, int32_t kind) {
    const char* name = kind == 1 ? "Go to" : kind == 2 ? "Copy orders" : kind == 3 ? "Retarget" : nullptr;
    if (!name) THROW(0xFFFF0000u, "Unreachable");
    // Until disposableInitL has succeeded, an exception frees the raw block with ofree. From the
    // second guarded part on, the object is complete enough to be disposed instead, which also
    // covers its listener and its places in the scene lists.
    TargetTool* tool = static_cast<TargetTool*>(ocallocL(LOC, sizeof(TargetTool)));
    TRY {
        FINALLY(EXC_ANY, [](void* x) { ofree(LOC, x); }, tool);
        disposableInitL(LOC, &tool->disposable, nullptr);
    } END_TRY
    tool->disposable.selfBlock = tool;
    tool->disposable.name = name;
    tool->panel = p;
    tool->tile[0] = tool->tile[1] = KVR_CURSOR_NONE;
    TRY {
        FINALLY(EXC_ANY, disposeV, &tool->disposable);
        listenerAdd(&tool->disposable.listeners, &p->window->component.disposable, toolGone, p, nullptr, 0, 0);
        instanceListAdd(&scene.viewInputList, &tool->disposable, toolViewInput, 0.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &tool->disposable, toolPreview, 1000.0, INSTANCE_SEQUENCE_AUTO);
        if (kind != 2)
            instanceListAdd(&scene.paintList, &tool->disposable, toolLabels, 1000.0, INSTANCE_SEQUENCE_AUTO);
        sceneSetTool(&tool->disposable);
        sceneSetToolCursor(1);
        sceneSetTrainClick(toolTrainClick);
        sceneSetToolStep(toolStep);
        sceneSetToolHint(&spr.icons.goTo[0]);
    } END_TRY
    p->toolKind = kind;
    // These fields are set after sceneSetTool. If that call ends an earlier tool of this same
    // panel, toolGone clears them, and values set sooner would be lost.
    p->tool = &tool->disposable;
    liveTool = tool;
    // Run once by hand so that the right hint shows immediately. For Copy orders it replaces the
    // Go to hint set above.
    toolStep(&tool->disposable);
}

// The button of the running tool switches it off; another tool's button replaces it. toolKind is
// not touched here when switching off, because toolGone resets it.
void toolToggle(OrderPanel* p, int32_t kind) {
    if (p->toolKind == kind) {
        sceneSetTool(nullptr);
        return;
    }
    trainOrderToolEnable(p, kind);
}

// ---- [SECTION] rows ----

uint64_t enabledOrderSelected(const Prop* p, const void*) {
    const OrderPanel* o = panelOf(p->data);
    // START_ROW is not below any count, so the start row leaves the order buttons disabled. Like
    // the other getters here, this is read through a Prop whose data is the panel, with the result
    // packed in 64 bits as a flag, colour or pointer.
    return selectedIndex(o) < o->train->orders.count;
}
uint64_t enabledLoadingSelected(const Prop* p, const void*) { return loadingSelected(panelOf(p->data)) != nullptr; }
// Load and Unload ask only for a target in an industry, not for a loading mode, since they are the
// buttons that give a plain order its mode.
uint64_t enabledTargetInIndustry(const Prop* p, const void*) { return inIndustry(selected(panelOf(p->data))); }

// Row labels are dimmed when the selected order does not load or unload, to match their disabled
// controls.
uint64_t labelColour(const Prop* p, const void*) {
    const uint32_t c = tuiStyleColour(GUI_STYLE_LABEL_TEXT);
    if (loadingSelected(panelOf(p->data))) return c;
    // Halves one channel with rounding: 255 becomes (1275 + 5) / 10 = 128 and 0 stays 0. Alpha is
    // halved too, so the label fades as well as darkens.
    auto half = [](uint32_t v) { return (uint32_t)((v * 5 + 5) / 10); };
    return half(c >> 24) << 24 | half((c >> 16) & 0xFF) << 16 | half((c >> 8) & 0xFF) << 8 | half(c & 0xFF);
}

// Load and unload.
uint64_t loadOn(const Prop* p, const void*) {
    const TrainOrder* o = loadingSelected(panelOf(p->data));
    return o && o->loadingMode == 1;
}
uint64_t unloadOn(const Prop* p, const void*) {
    const TrainOrder* o = loadingSelected(panelOf(p->data));
    return o && o->loadingMode == 2;
}
const char* loadTip(const OrderPanel* p, bool load) {
    const TrainOrder* o = selected(p);
    const char* verb = load ? "load" : "unload";
    // The reasons are tested from the outside in, and each test makes the pointer read by the next
    // one valid.
    if (!o)
        snprintf(tip, sizeof tip, "Cannot %s; No order is selected.", verb);
    else if (!o->target)
        snprintf(tip, sizeof tip, "Cannot %s; The order is invalid.", verb);
    else if (!o->target->industry)
        snprintf(tip, sizeof tip, "Cannot %s; The order target is not connected to an industry.", verb);
    else
        snprintf(tip, sizeof tip, "%s resource(s) at this stop.\nRight-click to add a new order.",
                 load ? "Load" : "Unload");
    return tip;
}
uint64_t loadTipProp(const Prop* p, const void*) { return (uintptr_t)loadTip(panelOf(p->data), true); }
uint64_t unloadTipProp(const Prop* p, const void*) { return (uintptr_t)loadTip(panelOf(p->data), false); }
void loadClick(Button* b) {
    const OrderPanel* p = panelOfButton(b);
    const TrainOrder* o = selected(p);
    // A click on the active mode sends 0 and leaves a plain order to go there. On an unloading
    // order, Load sends 1 directly, without passing through 0.
    if (o) modify(p, 0, o->loadingMode == 1 ? 0 : 1);
}
void unloadClick(Button* b) {
    const OrderPanel* p = panelOfButton(b);
    const TrainOrder* o = selected(p);
    if (o) modify(p, 0, o->loadingMode == 2 ? 0 : 2);
}

// A right-button release while the control is hovered: the update slot's
// addition to the usual button update.
bool rightReleased(Component* c) { return guiMouseState(c, 1) == MOUSE_RELEASE && guiRoot.hovered == c; }
void loadUpdate(Component* c, GuiPoint at) {
    // The normal handling has to run as well, as this function takes the place of the button's own
    // update.
    buttonUpdate(c, at);
    if (!rightReleased(c)) return;
    const OrderPanel* p = panelOfButton(reinterpret_cast<Button*>(c));
    const TrainOrder* o = selected(p);
    // The test is needed here even though createAfterSelected repeats it, because o->resourceMask
    // is read first to build the argument. The new order keeps the resource, and a mask of -1 or 0
    // is passed on as any.
    if (inIndustry(o)) createAfterSelected(p, 1, resourceOrdinal(o->resourceMask));
}
void unloadUpdate(Component* c, GuiPoint at) {
    buttonUpdate(c, at);
    if (!rightReleased(c)) return;
    const OrderPanel* p = panelOfButton(reinterpret_cast<Button*>(c));
    const TrainOrder* o = selected(p);
    if (inIndustry(o)) createAfterSelected(p, 2, resourceOrdinal(o->resourceMask));
}

// Resources.
uint32_t cargoMaskOf(const Train* t) {
    // Joins the cargo masks of all vehicles. A vehicle type without an entry in the table adds
    // nothing.
    uint32_t m = 0;
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
        const RailVehicleTypeInfo* ty = zefAttr_RailVehicleType((int32_t)trainVehicleAt(t, i)->type);
        if (ty) m |= ty->cargoMask;
    }
    return m;
}
uint64_t resSelectable(const Prop* p, const void*) {
    const OrderPanel* o = panelOf(p->data);
    // With no loading order selected the mask is 0, so no resource can be picked.
    return loadingSelected(o) ? cargoMaskOf(o->train) : 0;
}
// Collects what the vehicles marked in the shunt partner's shuntVehicles set can carry, so that
// resources beyond the train's own vehicles can be shown. Without a partner there is nothing to
// add.
uint64_t resShown(const Prop* p, const void*) {
    const OrderPanel* o = panelOf(p->data);
    if (!loadingSelected(o)) return 0;
    const Train* partner = o->train->shuntPartner;
    if (!partner) return 0;
    uint32_t m = 0;
    for (uint32_t i = 0; i < trainVehicleCount(partner); i++) {
        // The set may have fewer bits than the partner has vehicles. One word covers vehicles 0 to
        // 31; those past the last word count as unmarked and must not be looked up.
        if (i >= partner->shuntVehicles.wordCount * 32 || !bitSetGet(&partner->shuntVehicles, i)) continue;
        const RailVehicleTypeInfo* ty = zefAttr_RailVehicleType((int32_t)trainVehicleAt(partner, i)->type);
        if (ty) m |= ty->cargoMask;
    }
    return m;
}
uint64_t resHighlighted(const Prop* p, const void*) {
    const TrainOrder* o = loadingSelected(panelOf(p->data));
    // Any resource, and no loading order at all, highlight everything. The cast to uint32_t keeps
    // -1 at 0xFFFFFFFF, where widening it directly would also set the upper 32 bits.
    return (uint32_t)(o && o->resourceMask != -1 ? o->resourceMask : -1);
}
OrderPanel* panelOfStrip(KVRResourceIcons* strip) { return static_cast<OrderPanel*>(strip->component.userData); }
void resSelect(KVRResourceIcons* strip, int32_t button, int32_t resource) {
    OrderPanel* p = panelOfStrip(strip);
    const TrainOrder* o = loadingSelected(p);
    // Rejecting zero and negative values leaves a mask with at least one bit for __builtin_ctz. A
    // resource of 8 gives ordinal 3.
    if (!o || resource <= 0) return;
    const uint8_t ordinal = (uint8_t)__builtin_ctz((uint32_t)resource);
    // Button 0 changes the selected order; any other button adds a new order with the same mode
    // and the clicked resource.
    if (button == 0)
        modify(p, 1, ordinal);
    else
        createAfterSelected(p, o->loadingMode, ordinal);
}
const char* resName(KVRResourceIcons* strip, int32_t resource) {
    const TrainOrder* o = loadingSelected(panelOfStrip(strip));
    const char* name = riResourceName(strip, resource);
    // Without a loading order the plain resource name is shown, since a click would do nothing.
    if (!o || !name) return name;
    snprintf(tip, sizeof tip, "Set this order to %s %s.\nRight-click to add a new order.",
             o->loadingMode == 1 ? "load" : "unload", name);
    return tip;
}

uint64_t anyOn(const Prop* p, const void*) {
    const TrainOrder* o = loadingSelected(panelOf(p->data));
    return o && o->resourceMask == -1;
}
uint64_t anyTip(const Prop* p, const void*) {
    const TrainOrder* o = loadingSelected(panelOf(p->data));
    if (!o) return 0;
    return (uintptr_t)(o->loadingMode == 1
                           ? "Load any resource(s) produced at this stop.\nRight-click to add a new order."
                           : "Unload any resource(s) accepted at this stop.\nRight-click to add a new order.");
}
void anyClick(Button* b) { modify(panelOfButton(b), 1, 255); }
void anyUpdate(Component* c, GuiPoint at) {
    buttonUpdate(c, at);
    if (!rightReleased(c)) return;
    const OrderPanel* p = panelOfButton(reinterpret_cast<Button*>(c));
    const TrainOrder* o = loadingSelected(p);
    if (o) createAfterSelected(p, o->loadingMode, 255);
}

// Amount.
uint32_t vehiclesOf(const OrderPanel* p) { return trainVehicleCount(p->train); }
// The scroller runs from 0 up to the number of vehicles, with the end position standing for full.
// A train of 5 thus has the positions 0 to 5, and obAmountForPosition turns the 5 into 255.
uint64_t amountMax(const Prop* p, const void*) {
    const OrderPanel* o = panelOf(p->data);
    return loadingSelected(o) ? vehiclesOf(o) : 0;
}
// A quarter of the train, rounded up: 10 vehicles give 13 / 4 = 3, and a single vehicle still
// gives 1.
uint64_t amountPage(const Prop* p, const void*) { return (vehiclesOf(panelOf(p->data)) + 3) / 4; }
// The amount shown: the pending one while a drag's command is under way.
uint32_t shownAmount(const OrderPanel* p) {
    const TrainOrder* o = loadingSelected(p);
    if (!o) return 0;
    const uint32_t n = vehiclesOf(p);
    // Both conditions matter: the index keeps a pending value from showing on another order after
    // the selection changes, and the deadline lets the order's real amount return if the command
    // had no effect.
    const uint32_t a = p->pendingOrder == selectedIndex(p) && scene.net.timer < p->pendingDeadline
                           ? p->pendingAmount
                           : o->loadAmount;
    // Brings the stored 255 down to the end of the scroller. With 6 vehicles it shows as 6, which
    // amtScrollerPaint then labels as full.
    return a < n ? a : n;
}
uint64_t amountPosition(const Prop* p, const void*) { return shownAmount(panelOf(p->data)); }
void amountSet(Scroller* sc, int32_t value) {
    OrderPanel* p = static_cast<OrderPanel*>(sc->component.userData);
    if (!loadingSelected(p)) return;
    const uint8_t a = obAmountForPosition(value < 0 ? 0 : (uint32_t)value, vehiclesOf(p));
    // Alone and in a session alike: while dragged only the shown value
    // moves; the release sends it.
    p->pendingAmount = a;
    // Records which order the value belongs to and how long it may stand in for the real one. At
    // timer 100 with latency 5 the deadline is 107, so the value shows through 106. Every further
    // movement renews it.
    p->pendingOrder = selectedIndex(p);
    p->pendingDeadline = scene.net.timer + scene.net.latency + 2;
    if (mbState[MB_LEFT] & INPUT_HELD) return;
    modify(p, 3, a);
}
// Paints the ordinary scroller and then the amount on top of its thumb. The order matters, as the
// scroller would otherwise cover the text.
void amtScrollerPaint(Component* c) {
    scrollerPaint(c);
    Scroller* sc = reinterpret_cast<Scroller*>(c);
    OrderPanel* p = static_cast<OrderPanel*>(c->userData);
    if (!loadingSelected(p)) return;
    int32_t a0, a1;
    scrollerThumb(sc, &a0, &a1);
    const uint32_t shown = shownAmount(p);
    const uint32_t colour = tuiStyleColour(GUI_STYLE_BUTTON_TEXT);
    const uint32_t n = vehiclesOf(p);
    // Full is decided from the shown position, so the label follows the thumb during a drag before
    // any command is sent.
    const bool full = shown >= n;
    char text[16];
    // The number is passed in both cases; with the format "Full" it is an extra argument, which
    // printf functions ignore.
    snprintf(text, sizeof text, full ? "Full" : "%u", full ? 0 : trainOrderLoadAmount(p->train, (uint8_t)shown));
    textStateValidate(&p->text, &fonts.ubuntu12, text, 0, 0, 0, 0);
    const int32_t iconW = full ? 0 : spr.icons.minicar[0].width;
    const int32_t w = iconW + p->text.width;
    // Centres icon and text together on the thumb. For a thumb from 20 to 60 and a width of 30, x
    // is (80 - 30) / 2 = 25.
    const int32_t x = (a0 + a1 - w) / 2;
    if (!full) paintIcon(&spr.icons.minicar[0], colour, x, (c->h - spr.icons.minicar[0].height) / 2);
    tuiDrawText(&p->text, &fonts.ubuntu12, text, x + iconW, (c->h - p->text.height) / 2, colour, nullptr);
}
uint64_t amountTip(const Prop* p, const void*) {
    const OrderPanel* o = panelOf(p->data);
    const TrainOrder* order = loadingSelected(o);
    if (!order) return 0;
    const bool load = order->loadingMode == 1;
    // No name is looked up for any resource, and a failed lookup also leaves res null. Each
    // sentence below therefore has a form without the resource.
    const ZefEnumValue_KVRResource* r = order->resourceMask == -1 ? nullptr : zefAttr_KVRResource(order->resourceMask);
    const char* res = r ? r->displayName : nullptr;
    // Reads the order's stored amount, not the pending one, so during a drag the tooltip still
    // describes the order as it stands.
    if (order->loadAmount == 255) {
        if (load)
            res ? snprintf(tip, sizeof tip, "Load as many vehicles as possible with %s", res)
                : snprintf(tip, sizeof tip, "Load as many vehicles as possible");
        else
            res ? snprintf(tip, sizeof tip, "Unload as many vehicles of %s as possible", res)
                : snprintf(tip, sizeof tip, "Unload as many vehicles as possible");
        return (uintptr_t)tip;
    }
    const uint32_t c = trainOrderLoadAmount(o->train, order->loadAmount);
    if (load) {
        const char* words = c == 1 ? "vehicle is" : "vehicles are";
        res ? snprintf(tip, sizeof tip, "Try to load until %u %s full of %s", c, words, res)
            : snprintf(tip, sizeof tip, "Try to load until %u %s full", c, words);
    } else {
        const char* words = c == 1 ? "vehicle" : "vehicles";
        res ? snprintf(tip, sizeof tip, "Try to unload %u %s of %s", c, words, res)
            : snprintf(tip, sizeof tip, "Try to unload %u %s", c, words);
    }
    return (uintptr_t)tip;
}

// Self-destruct, wait and auto-stop.
uint64_t sdIcon(const Prop* p, const void*) {
    const TrainOrder* o = selected(panelOf(p->data));
    return (uintptr_t)(o && o->selfDestruct ? &spr.icons.x[0] : &spr.icons.dash[0]);
}
uint64_t sdColour(const Prop* p, const void*) {
    const TrainOrder* o = selected(panelOf(p->data));
    return o && o->selfDestruct ? 0xFFFF0000u : tuiStyleColour(GUI_STYLE_BUTTON_TEXT);
}
uint64_t sdOn(const Prop* p, const void*) {
    const TrainOrder* o = selected(panelOf(p->data));
    return o && o->selfDestruct;
}
// Works on any selected order, including a plain Go to, unlike the controls that need a loading
// mode.
void sdClick(Button* b) {
    const OrderPanel* p = panelOfButton(b);
    const TrainOrder* o = selected(p);
    if (o) modify(p, 4, o->selfDestruct ? 0 : 1);
}
uint64_t wfaIcon(const Prop* p, const void*) {
    const TrainOrder* o = selected(panelOf(p->data));
    return (uintptr_t)&spr.icons.waitForAmount[o && o->waitForAnyAmount ? 1 : 0];
}
uint64_t wfaOn(const Prop* p, const void*) {
    const TrainOrder* o = loadingSelected(panelOf(p->data));
    return o && o->waitForAnyAmount;
}
uint64_t wfaTip(const Prop* p, const void*) {
    const TrainOrder* o = selected(panelOf(p->data));
    // A plain order has no wait to describe, so it gets no tooltip.
    if (!o || o->loadingMode == 0) return 0;
    return (uintptr_t)(o->waitForAnyAmount ? "Wait for a nonzero amount of resources before starting the wait timer"
                                           : "Start the wait timer on arrival");
}
void wfaClick(Button* b) {
    const OrderPanel* p = panelOfButton(b);
    const TrainOrder* o = selected(p);
    if (o) modify(p, 6, o->waitForAnyAmount ? 0 : 1);
}

// The wait buttons carry their value in the button's data2.
uint64_t waitOn(const Prop* p, const void* context) {
    const TrainOrder* o = loadingSelected(panelOf(p->data));
    const Button* b = static_cast<const Button*>(context);
    // The context is taken to be the button that owns the property, which lets one getter serve
    // all six wait buttons. The narrowing matches the 8-bit waiting field, where 255 means no time
    // limit.
    return o && b && o->waiting == (uint8_t)b->data2;
}
uint64_t waitTip(const Prop* p, const void* context) {
    const TrainOrder* o = loadingSelected(panelOf(p->data));
    const Button* b = static_cast<const Button*>(context);
    if (!o || !b) return 0;
    const char* what = o->loadingMode == 1 ? "produced" : "accepted";
    const uint32_t v = (uint32_t)b->data2;
    if (v == 255)
        snprintf(tip, sizeof tip, "Wait for as long as necessary for resources to be %s", what);
    else if (v == 0)
        snprintf(tip, sizeof tip, "Do not wait for resources to be %s", what);
    else
        snprintf(tip, sizeof tip, "Wait for at most %u seconds for resources to be %s", v, what);
    return (uintptr_t)tip;
}
void waitClick(Button* b) { modify(panelOfButton(b), 2, (uint8_t)b->data2); }

uint64_t asIcon(const Prop* p, const void*) {
    const TrainOrder* o = selected(panelOf(p->data));
    // Slots 0 to 2 follow the order's autoStop, with larger values drawn as 2. Slot 3 is for no
    // selected order.
    return (uintptr_t)&spr.icons.autoStop[o ? (o->autoStop < 3 ? o->autoStop : 2) : 3];
}
uint64_t asOn(const Prop* p, const void*) {
    const TrainOrder* o = selected(panelOf(p->data));
    return o && o->autoStop != 0;
}
void asClick(Button* b) {
    const OrderPanel* p = panelOfButton(b);
    const TrainOrder* o = selected(p);
    if (o) modify(p, 5, obAutoStopValue(o->autoStop, kvrCtrlHeld()));
}

// List buttons.
uint64_t severalOrders(const Prop* p, const void*) { return panelOf(p->data)->train->orders.count > 1; }
uint64_t anyOrders(const Prop* p, const void*) { return panelOf(p->data)->train->orders.count > 0; }
uint64_t always(const Prop*, const void*) { return 1; }
uint64_t canMoveUp(const Prop* p, const void*) {
    const OrderPanel* o = panelOf(p->data);
    const uint32_t s = selectedIndex(o);
    // The upper bound is needed besides the zero test, because START_ROW is not zero but is no
    // order to move either.
    return s != 0 && s < o->train->orders.count;
}
uint64_t canMoveDown(const Prop* p, const void*) {
    const OrderPanel* o = panelOf(p->data);
    // Widened before adding: in 32 bits START_ROW + 1 would wrap to 0 and pass the test whenever
    // the list has orders. In 64 bits it is 0x100000000 and fails.
    return (uint64_t)selectedIndex(o) + 1 < o->train->orders.count;
}
// Back and Skip send the same action; the flag gives the direction, true for back.
void backClick(Button* b) { kvrNetAction(&ZEF_TYPE_NetOrderSkip, NetOrderSkip{panelOfButton(b)->train->id, true}); }
void skipClick(Button* b) { kvrNetAction(&ZEF_TYPE_NetOrderSkip, NetOrderSkip{panelOfButton(b)->train->id, false}); }
void deleteClick(Button* b) {
    const OrderPanel* p = panelOfButton(b);
    kvrNetAction(&ZEF_TYPE_NetDelOrder, NetDelOrder{p->train->id, selectedIndex(p)});
}
void moveUpClick(Button* b) {
    const OrderPanel* p = panelOfButton(b);
    kvrNetAction(&ZEF_TYPE_NetOrderMove, NetOrderMove{p->train->id, selectedIndex(p), true});
}
void moveDownClick(Button* b) {
    const OrderPanel* p = panelOfButton(b);
    kvrNetAction(&ZEF_TYPE_NetOrderMove, NetOrderMove{p->train->id, selectedIndex(p), false});
}
void resetClick(Button* b) {
    OrderPanel* p = panelOfButton(b);
    // The index 0xFFFFFFFF asks for the whole list to be emptied instead of one order being
    // removed.
    kvrNetAction(&ZEF_TYPE_NetDelOrder, NetDelOrder{p->train->id, 0xFFFFFFFFu});
    // Goes straight on to adding new orders. toolToggle would be wrong here, as it would switch
    // off a Go to tool that is already running.
    if (p->toolKind != 1) trainOrderToolEnable(p, 1);
}
uint64_t goIcon(const Prop* p, const void*) {
    return (uintptr_t)&spr.icons.go[tuiGoIconSlot(panelOf(p->data)->train)];
}
uint64_t goOn(const Prop* p, const void*) { return panelOf(p->data)->train->go != 0; }
uint64_t goEnabled(const Prop*, const void*) { return !tuiLocked(TUI_LOCK_GO); }
uint64_t goTip(const Prop* p, const void*) {
    return (uintptr_t)(panelOf(p->data)->train->go ? "Make the train stop" : "Make the train move");
}
void goClick(Button* b) {
    const Train* t = panelOfButton(b)->train;
    // Sends the wanted state, not a request to flip it, so two clicks made before the first takes
    // effect ask for the same thing.
    kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, t->go == 0});
}

// Tools: IntButtons on toolKind whose click starts or ends the tool.
uint64_t toolOn(const Prop* p, const void* context) {
    const Button* b = static_cast<const Button*>(context);
    // data2 holds the tool kind of the button, so at most one of the three tool buttons is lit.
    return b && panelOf(p->data)->toolKind == (int32_t)b->data2;
}
void toolClick(Button* b) { toolToggle(panelOfButton(b), (int32_t)b->data2); }

// Temperament.
const ZefEnumValue_TrainTemperament* temperamentOf(const Train* t) {
    const ZefEnumValue_TrainTemperament* v = zefAttr_TrainTemperament((int32_t)t->temperament);
    // A value without a table entry is shown as balanced, which gives the callers a letter and a
    // sentence to read.
    return v ? v : zefAttr_TrainTemperament(TEMPERAMENT_BALANCED);
}
uint64_t tempLetter(const Prop* p, const void*) { return (uintptr_t)temperamentOf(panelOf(p->data)->train)->letter; }
uint64_t tempEnabled(const Prop*, const void*) { return !tuiLocked(TUI_LOCK_TEMPERAMENT); }
uint64_t tempOn(const Prop* p, const void*) { return panelOf(p->data)->chooser != nullptr; }
uint64_t tempTip(const Prop* p, const void*) {
    const ZefEnumValue_TrainTemperament* v = temperamentOf(panelOf(p->data)->train);
    snprintf(tip, sizeof tip, "Temperament: %s\nThis train will %s if the path is blocked", v->label, v->sentence);
    return (uintptr_t)tip;
}
uint64_t choiceTip(const Prop* p, const void*) {
    // The property's data is a temperament number here, not a panel as in most getters of this
    // panel, so panelOf must not be used on it.
    const ZefEnumValue_TrainTemperament* v = zefAttr_TrainTemperament((int32_t)(intptr_t)p->data);
    snprintf(tip, sizeof tip, "This train will %s if the path is blocked", v ? v->sentence : "");
    return (uintptr_t)tip;
}
void choose(Button* b) {
    // The chooser's buttons are laid out differently from the others: data holds the temperament
    // number and data2 the panel. panelOfButton would turn the number into a pointer.
    OrderPanel* p = reinterpret_cast<OrderPanel*>((uintptr_t)b->data2);
    kvrNetAction(&ZEF_TYPE_NetTrainTemp, NetTrainTemp{p->train->id, (uint8_t)b->data});
    if (p->chooser) dispose(&p->chooser->component.disposable);
}

// The chooser of the train's temperament, hung below the button.
void temperamentToggle(Button* button) {
    OrderPanel* p = panelOfButton(button);
    // A second press closes the open chooser. p->chooser is reset by the clearOnDispose set up
    // below, which tempOn and choose rely on too.
    if (p->chooser) {
        dispose(&p->chooser->component.disposable);
        return;
    }
    if (!scene.desktop) return;
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "TrainTemperamentWindow";
        windowSetTitle(w, "Temperament");
        for (int32_t i = 0; i < (int32_t)ZEF_TYPE_TrainTemperament.valueCount; i++) {
            const ZefEnumValue_TrainTemperament* t = zefAttr_TrainTemperament(i);
            // Values without a table entry get no button.
            if (!t) continue;
            ActionButton* b = actionButtonNewL(LOC, choose);
            barAdd(&w->frame, &b->button.label.component, 0);
            b->button.label.component.disposable.name = t->name;
            b->button.label.text = ptrProp(t->label);
            b->button.label.component.tooltip = Prop{0, (void*)(intptr_t)i, choiceTip};
            b->button.data = (uint64_t)i;
            b->button.data2 = (uint64_t)(uintptr_t)p;
        }
        windowSetAnchor(w, &button->label.component);
        bindDisposal(&button->label.component.disposable, &w->component.disposable);
        clearOnDispose(&p->window->component.disposable, &w->component.disposable, &p->chooser, sizeof p->chooser);
    } END_TRY
    p->chooser = w;
    desktopAdd(scene.desktop, w);
}

// ---- [SECTION] the order list ----

void orderPaintResIcon(const Sprite* s, int32_t* x, int32_t lineTop) {
    // Aligns the icon's lower edge with a 12-pixel line: one 10 pixels high starts 2 below
    // lineTop. x is then moved past the icon for whatever is drawn next.
    paintIcon(s, 0xFFFFFFFFu, *x, lineTop + 12 - s->height);
    *x += s->width + 3;
}

void orderPaint(Filler* f, void* data) {
    OrderPanel* p = static_cast<OrderPanel*>(data);
    Component* c = &f->component;
    // userData holds the row number itself, not a pointer, and renumber keeps it up to date.
    const uint32_t index = (uint32_t)(uintptr_t)c->userData;
    const Train* t = p->train;
    const uint32_t sel = t->selectedOrder;
    const bool isStart = index == START_ROW;
    // The start row lights up for any selection outside the list, not just for START_ROW, so some
    // row is marked at all times.
    if ((isStart && sel >= t->orders.count) || (!isStart && sel == index))
        paintSolid(c->w, c->h, tuiStyleColour(GUI_STYLE_BUTTON_ON));
    const uint32_t text = tuiStyleColour(GUI_STYLE_BUTTON_TEXT);
    const Sprite* loco = &spr.icons.miniloco[0];
    // Text begins to the right of the space for the locomotive marker in every row, so the marker
    // can move between rows without shifting the text.
    int32_t x = loco->width + 4;
    const int32_t top = (c->h - 12) / 2;
    if (isStart) {
        tuiDrawText(&p->text, &fonts.ubuntu12, "< Start of orders >", x, 0, text, nullptr);
        return;
    }
    // The marker shows the order being followed, and is left out when the train is not in orders
    // mode. It is separate from the selection.
    if (index == t->orderIndex && t->mode == TRAIN_MODE_ORDERS) paintIcon(loco, 0xFFFFFFFFu, 2, (c->h - loco->height) / 2);
    const TrainOrder* o = trainOrderAt(t, index);
    if (!o || !o->target) {
        tuiDrawText(&p->text, &fonts.ubuntu12, "< Invalid order >", x, 0, 0xFFFF0000u, nullptr);
        return;
    }
    const KVRStructure* s = o->target;
    const KVRIndustry* ind = s->industry;
    // Warns that the industry has no train stations, the same condition for which orderRowTip
    // gives a message.
    if (ind && ind->stationCount == 0) {
        paintIcon(&spr.icons.status[6], 0xFFFFFFFFu, x, top);
        x += spr.icons.status[6].width + 2;
    }
    GuiPoint size;
    const char* word;
    if (o->loadingMode != 0) {
        tuiDrawText(&p->text, &fonts.ubuntu12, o->loadingMode == 1 ? "Load" : "Unload", x, 0, text, &size);
        x += size.x + 3;
        // An amount of 255 is the normal case and is left out, so a number in the row means a
        // limit.
        if (o->loadAmount != 255) {
            paintIcon(&spr.icons.minicar[0], text, x, top);
            x += spr.icons.minicar[0].width + 2;
            char n[8];
            snprintf(n, sizeof n, "%u", trainOrderLoadAmount(t, o->loadAmount));
            tuiDrawText(&p->text, &fonts.ubuntu12, n, x, 0, text, &size);
            x += size.x + 3;
        }
        if (o->resourceMask == -1) {
            // For any resource, the row shows what this industry offers to load or takes in.
            // Nothing at all gives the warning icon and a full mask a single icon for any cargo.
            const uint32_t m = !ind ? 0 : o->loadingMode == 1 ? ind->provide : ind->accept;
            if (!ind || m == 0) {
                orderPaintResIcon(&spr.icons.status[5], &x, top);
            } else if (m == KVR_RESOURCE_MASK_ALL) {
                orderPaintResIcon(&spr.icons.anyCargo[0], &x, top);
            } else {
                for (uint32_t r = 0; r < KVR_RESOURCE_COUNT; r++)
                    if (m & (1u << r)) {
                        // Icons advance by a fixed 10 pixels whatever their width. With two bits
                        // set they stand at x and x + 10, and the 5 added at the end puts the next
                        // text at x + 25.
                        paintIcon(&spr.icons.resources[r], 0xFFFFFFFFu, x, top);
                        x += 10;
                    }
                x += 5;
            }
        } else {
            // One resource's bit; anything else has no icon of its own.
            const uint32_t mask = (uint32_t)o->resourceMask;
            // Zero is replaced by the resource count before __builtin_ctz can see it, which leads
            // to the warning icon, as does a bit beyond the known resources.
            const uint32_t r = mask ? (uint32_t)__builtin_ctz(mask) : KVR_RESOURCE_COUNT;
            orderPaintResIcon(r < KVR_RESOURCE_COUNT ? &spr.icons.resources[r] : &spr.icons.status[5], &x, top);
        }
        word = "at";
    } else {
        word = o->autoStop != 0 ? "Stop at" : "Go to";
    }
    char line[160];
    // snprintf cuts off an overlong name, and a structure without a name leaves the line ending
    // after the article.
    snprintf(line, sizeof line, "%s %s%s", word, tuiArticle(s), s->disposable.name ? s->disposable.name : "");
    tuiDrawText(&p->text, &fonts.ubuntu12, line, x, 0, text, nullptr);
}

void orderRowUpdate(Component* c, GuiPoint) {
    OrderPanel* p = static_cast<OrderPanel*>(reinterpret_cast<Filler*>(c)->data);
    const uint32_t index = (uint32_t)(uintptr_t)c->userData;
    const MouseState m = guiMouseState(c, 0);
    if (m == MOUSE_NONE) return;
    // Set for any mouse state over the row, after listBarUpdate has cleared it. On the start row
    // the cast gives -1, so that row highlights nothing on the map.
    p->hoveredRow = (int32_t)index;
    // Written directly, without a net action, because the selection is local. The commands sent
    // later carry the index with them.
    if (m == MOUSE_PRESS) p->train->selectedOrder = index;
}

uint64_t orderRowTip(const Prop* p, const void* context) {
    const OrderPanel* o = panelOf(p->data);
    const Component* c = static_cast<const Component*>(context);
    if (!c) return 0;
    const TrainOrder* order = trainOrderAt(o->train, (uint32_t)(uintptr_t)c->userData);
    // Only orders that load or unload can have the problems explained below.
    if (!order || !order->target || order->loadingMode == 0) return 0;
    const KVRIndustry* ind = order->target->industry;
    if (!ind) return (uintptr_t) "The target building is not an industry;\nLoading/unloading is not possible here";
    if (ind->stationCount == 0) return (uintptr_t) "There are no train stations attached to the target";
    // A chosen resource ends the checks. The last two messages apply to any resource, where an
    // industry with an empty mask leaves nothing to move.
    if (order->resourceMask != -1) return 0;
    if (order->loadingMode == 1 && ind->provide == 0)
        return (uintptr_t) "The target building does not produce anything;\nPlease specify a resource to load";
    if (order->loadingMode == 2 && ind->accept == 0)
        return (uintptr_t) "The target building does not consume anything;\nPlease specify a resource to unload";
    return 0;
}

// Builds both the start row and the order rows; the index in userData tells orderPaint which one
// it is drawing.
Filler* newRow(OrderPanel* p, uint32_t index) {
    Filler* f = fillerNewL(LOC);
    f->component.disposable.name = index == START_ROW ? "StartOfOrders" : "OrderRow";
    f->data = p;
    f->paintCallback = orderPaint;
    f->component.userData = (void*)(uintptr_t)index;
    f->component.update = orderRowUpdate;
    f->component.tooltip = Prop{0, p, orderRowTip};
    // The row is as high as a line of its font, or 14 pixels if the font's shared data is not
    // there.
    f->component.sizeHint = valueProp(propPackSize(200, fonts.ubuntu12.common ? fonts.ubuntu12.common->lineHeight : 14));
    return f;
}

// Must follow every insertion or removal, starting at the first row affected. Rows find their
// order through this number and would otherwise draw and select a neighbour's.
void renumber(OrderPanel* p, size_t from) {
    for (size_t i = from; i < barCount(p->orderList); i++) barGet(p->orderList, i)->userData = (void*)(uintptr_t)i;
}

void addOrderLabel(OrderPanel* p, uint32_t index) {
    Filler* f = newRow(p, index);
    // An index past the end is limited to the number of rows, so the row is appended.
    const size_t at = index < barCount(p->orderList) ? index : barCount(p->orderList);
    barInsert(p->orderList, at, &f->component, 0);
    renumber(p, at);
}

// Called by the train's order list after it changed. It keeps the selection and the rows in step
// with the list: first the removed range, then the added one.
void ordersChanged(PList* list, size_t start, size_t removed, const void*, size_t added) {
    OrderPanel* p = reinterpret_cast<OrderPanel*>(list->userData);
    Train* t = p->train;
    uint32_t& sel = t->selectedOrder;
    // list->count is already the new count, so the earlier one is worked out from it. The removal
    // loop needs it to tell a real selection from START_ROW.
    const size_t oldCount = list->count + removed - added;
    // Runs from the back so that disposing one row does not shift those still to be removed. With
    // order 3 selected and orders 1 to 3 removed, the selection goes 2, 1, 0 and ends on the order
    // before the gap.
    for (size_t i = start + removed; i-- > start;) {
        // Order 0's removal wraps the selection to the start row.
        if (sel < oldCount && sel >= i) sel--;
        if (i < barCount(p->orderList)) dispose(&barGet(p->orderList, i)->disposable);
    }
    renumber(p, start);
    for (size_t i = start; i < start + added; i++) {
        // With the start row selected, a single order added at 0 gives 0 + 1 - 1 - 0 = 0 and
        // becomes the selection. With order 1 selected, one added at 2 moves the selection to 2.
        // Successive Go to picks thus continue from the order just added.
        if (sel >= list->count)
            sel = (uint32_t)(start + added - 1 - removed);
        else if (i >= sel)
            sel++;
        addOrderLabel(p, (uint32_t)i);
    }
}

void listBarUpdate(Component* c, GuiPoint at) {
    OrderPanel* p = static_cast<OrderPanel*>(c->userData);
    // Must precede barUpdate, in which the rows set the hovered index again. Cleared afterwards,
    // the hover would be lost each time.
    p->hoveredRow = -1;
    barUpdate(c, at);
}

// A structure's highlight: its industry's connections and its name; with
// allNames also the names of every other connectable building, fainter.
void paintHighlight(OrderPanel* p, KVRStructure* s, bool allNames) {
    auto centre = [](const KVRStructure* x) {
        return V3{(float)x->rect.x + (float)x->rect.w / 2, (float)x->rect.y + (float)x->rect.h / 2, x->z * 0.25f};
    };
    if (allNames)
        for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
            KVRStructure* other = static_cast<KVRStructure*>(e->value.v);
            // The structure itself is skipped because its name is drawn below in a stronger
            // colour. Houses and units are left out, since an order for them goes to their primary
            // structure.
            if (other != s && (other->flags & KVR_STRUCT_CONNECTABLE) && (other->flags & KVR_STRUCT_TARGET) &&
                !(other->flags & KVR_STRUCT_HOUSE_OR_UNIT))
                kvrStructurePaintName(other, &p->text, 0x80102040u);
        }
    // The names above are drawn even without a structure under the pointer, which is why this test
    // comes after them.
    if (!s) return;
    const bool connectable = (s->flags & KVR_STRUCT_CONNECTABLE) && !(s->flags & KVR_STRUCT_HOUSE_OR_UNIT);
    if (connectable && s->industry)
        for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
            const KVRStructure* other = static_cast<const KVRStructure*>(e->value.v);
            // A connectable building is joined to every other member of its industry.
            if (other != s && other->industry == s->industry)
                kvrPaintConnection3(centre(s), centre(other), 0xFFCCAA88u);
        }
    if (s->flags & KVR_STRUCT_TARGET) {
        // A house or unit gets a single line, to the primary structure that would become the
        // order's target.
        if (!connectable && s->industry && s->industry->primary && s->industry->primary != s)
            kvrPaintConnection3(centre(s), centre(s->industry->primary), 0xFFCCAA88u);
        kvrStructurePaintName(s, &p->text, 0xFF204080u);
    }
}

// The hovered order's target on the main view while no tool is on.
void highlightPaint(void* object) {
    OrderPanel* p = static_cast<OrderPanel*>(static_cast<Component*>(object)->userData);
    // While a tool is on, toolLabels draws its own highlight, and two at once would mix. A
    // negative row means that no order is hovered.
    if (!p || p->hoveredRow < 0 || p->toolKind != 0 || scene.currentView != &scene.camera.view) return;
    const TrainOrder* o = trainOrderAt(p->train, (uint32_t)p->hoveredRow);
    if (o && o->target) paintHighlight(p, o->target, false);
}

void panelGone(Listener* key, void*, int) {
    OrderPanel* p = static_cast<OrderPanel*>(key->data);
    // The tool's own listener is keyed by this window and may be gone now.
    if (liveTool && &liveTool->disposable == p->tool) liveTool = nullptr;
    // Ends the tool if it is still the current one, as it holds a pointer to this panel.
    if (p->toolKind != 0 && p->tool && scene.tool == p->tool) sceneSetTool(nullptr);
    // The callback is removed only if it still belongs to this panel, so that one installed by
    // another window for the same train survives. If it stayed, the next order change would reach
    // a panel that is gone.
    if (p->train->orders.callback == ordersChanged && p->train->orders.userData == (uintptr_t)p) {
        p->train->orders.callback = nullptr;
        p->train->orders.userData = 0;
    }
    textStateDestroy(&p->text);
}

Bar* row(Window* w, const char* name) {
    Bar* b = barNewLH(LOC);
    b->component.disposable.name = name;
    b->fill = 1;
    barAdd(&w->frame, &b->component, 0);
    return b;
}

Label* rowLabel(Bar* into, const char* text, OrderPanel* p) {
    Label* l = labelNewL(LOC);
    l->text = ptrProp(text);
    l->alignX = 0;
    l->insetLeft = l->insetRight = 3;
    // A shared width of 60 lines up the controls of the loading, amount and wait rows.
    l->component.sizeHint.value = propPackSize(60, 0);
    l->textColour = Prop{0, p, labelColour};
    barAdd(into, &l->component, 0);
    return l;
}

// Binds a getter to the panel, so the value is worked out from the current state when it is read
// and controls need no refreshing after an order changes.
Prop pp(OrderPanel* p, PropGetter g) { return Prop{0, p, g}; }

}  // namespace

void obToggle(Button* button) {
    // This button's data is the train's TrainUI, not an OrderPanel, so panelOfButton does not
    // apply.
    TrainUI* ui = reinterpret_cast<TrainUI*>((uintptr_t)button->data);
    // A second press closes the window.
    if (ui->orders) {
        dispose(&ui->orders->component.disposable);
        return;
    }
    if (!scene.desktop) return;
    tuiCloseOthers(ui, nullptr);
    Train* t = ui->train;
    Window* w = tuiSubWindowL(ui, &ui->orders, "TrainOrdersWindow");
    // Declared outside the guarded block because the empty-list check at the end still needs it.
    OrderPanel* p = nullptr;
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        p = static_cast<OrderPanel*>(ocallocL(LOC, sizeof(OrderPanel)));
        delOnDispose(&w->component.disposable, p);
        p->ui = ui;
        p->train = t;
        p->window = w;
        p->hoveredRow = -1;
        t->selectedOrder = START_ROW;
        listenerAdd(&w->component.disposable.listeners, nullptr, panelGone, p, nullptr, 0, 0);
        w->component.userData = p;

        // 1: the list.
        Bar* top = barNewLH(LOC);
        top->fill = 1;
        barAdd(&w->frame, &top->component, 1);
        Bar* content = barNewLV(LOC);
        content->background = solidBackground(tuiStyleColour(GUI_STYLE_LABEL_BG));
        content->fill = 1;
        barAdd(content, &newRow(p, START_ROW)->component, 0);
        Bar* list = barNewLV(LOC);
        list->component.disposable.name = "OrderList";
        list->fill = 1;
        list->component.userData = p;
        list->component.update = listBarUpdate;
        p->orderList = list;
        barAdd(content, &list->component, 0);
        barAdd(content, &fillerNewL(LOC)->component, 1);
        ScrollPane* pane = scrollPaneNewL(LOC, &content->component, SCROLL_PANE_VERTICAL);
        pane->view.component.sizeHint = valueProp(propPackSize(224, 128));
        barAdd(top, &pane->component, 1);

        // 2: loading.
        Bar* loading = row(w, "LoadingRow");
        rowLabel(loading, "Loading:", p);
        ToggleButton* load = tuiToggle(loading, "LoadButton", ptrProp(&spr.icons.loadUnload[1]), pp(p, loadTipProp),
                                       pp(p, loadOn), pp(p, enabledTargetInIndustry), loadClick, p, 0);
        load->button.label.component.update = loadUpdate;
        ToggleButton* unload =
            tuiToggle(loading, "UnloadButton", ptrProp(&spr.icons.loadUnload[0]), pp(p, unloadTipProp),
                      pp(p, unloadOn), pp(p, enabledTargetInIndustry), unloadClick, p, 0);
        unload->button.label.component.update = unloadUpdate;
        KVRResourceIcons* res = resourceIconsNewL(LOC);
        res->component.disposable.name = "LoadResource";
        res->component.userData = p;
        res->selectable = pp(p, resSelectable);
        res->shown = pp(p, resShown);
        res->highlighted = pp(p, resHighlighted);
        res->enabled = pp(p, enabledLoadingSelected);
        res->select = resSelect;
        res->name = resName;
        barAdd(loading, &res->component, 1);
        ToggleButton* any = tuiToggle(loading, "LoadAnyResource", ptrProp(&spr.icons.anyCargo[0]), pp(p, anyTip),
                                      pp(p, anyOn), pp(p, enabledLoadingSelected), anyClick, p, 0);
        any->button.label.component.update = anyUpdate;

        // 3: amount.
        Bar* amount = row(w, "AmountRow");
        rowLabel(amount, "Amount:", p);
        Scroller* sc = scrollerNewLH(LOC);
        sc->component.disposable.name = "AmountScroller";
        sc->component.userData = p;
        sc->thumbColour = valueProp(0xFF808080u);
        sc->min = intProp(0);
        sc->max = pp(p, amountMax);
        sc->page = pp(p, amountPage);
        sc->position = pp(p, amountPosition);
        sc->setPosition = amountSet;
        sc->component.paint = amtScrollerPaint;
        sc->component.tooltip = pp(p, amountTip);
        sc->component.sizeHint.value = propPackSize(40, 16);
        barAdd(amount, &sc->component, 1);
        ToggleButton* sd = tuiToggle(amount, "SelfDestructButton", pp(p, sdIcon),
                                     ptrProp("Toggle whether to remove this order on completion."), pp(p, sdOn),
                                     pp(p, enabledOrderSelected), sdClick, p, 0);
        sd->button.label.leftIconColour = pp(p, sdColour);

        // 4: waiting.
        Bar* wait = row(w, "WaitRow");
        rowLabel(wait, "Wait for:", p);
        ToggleButton* wfa = tuiToggle(wait, "WaitForAmount", pp(p, wfaIcon), pp(p, wfaTip), pp(p, wfaOn),
                                      pp(p, enabledLoadingSelected), wfaClick, p, 0);
        wfa->button.label.component.sizeHint.value = propPackSize(32, 16);
        struct WaitChoice {
            const char* name;
            // Null picks the infinity icon in place of a number and its time-unit mark.
            const char* text;
            uint8_t value;
        };
        static const WaitChoice waits[] = {{"Infinity", nullptr, 255}, {"Wait0", "0", 0},   {"Wait3", "3", 3},
                                           {"Wait10", "10", 10},       {"Wait30", "30", 30}, {"Wait90", "90", 90}};
        for (const WaitChoice& c : waits) {
            ToggleButton* b = tuiToggle(wait, c.name, c.text ? Prop{} : ptrProp(&spr.icons.inf[0]), pp(p, waitTip),
                                        pp(p, waitOn), pp(p, enabledLoadingSelected), waitClick, p, 1);
            // Read by waitOn, waitTip and waitClick; data is already taken by the panel.
            b->button.data2 = c.value;
            b->button.label.component.sizeHint.value = propPackSize(32, 16);
            if (c.text) {
                b->button.label.text = ptrProp(c.text);
                b->button.label.rightIcon = ptrProp(&spr.icons.timeUnit[0]);
                b->button.label.rightIconGap = 1;
            }
        }
        ToggleButton* as = tuiToggle(
            wait, "AutoStopButton", pp(p, asIcon),
            ptrProp("Toggle whether to stop after completing this order.\nCtrl-click to make the stop-marker temporary."),
            pp(p, asOn), pp(p, enabledOrderSelected), asClick, p, 0);
        (void)as;

        // 5..8: the list buttons.
        Separator* line = separatorNewLH(LOC, tuiStyleColour(GUI_STYLE_WINDOW));
        line->component.sizeHint.value = propPackSize(0, 6);
        barAdd(&w->frame, &line->component, 0);
        auto textButton = [&](Bar* into, const char* name, const char* text, const char* tooltip, PropGetter enabled,
                              ButtonAction click) {
            ActionButton* b = tuiAction(into, name, text, ptrProp(tooltip), pp(p, enabled), click, p, 1);
            b->button.label.component.sizeHint.value = propPackSize(80, 0);
            return b;
        };
        auto toolButton = [&](Bar* into, const char* name, const char* text, const char* tooltip, PropGetter enabled,
                              int32_t kind) {
            ToggleButton* b = tuiToggle(into, name, Prop{}, ptrProp(tooltip), pp(p, toolOn), pp(p, enabled),
                                        toolClick, p, 1);
            b->button.label.text = ptrProp(text);
            // The kind that toolOn compares with toolKind and toolClick hands to toolToggle: 1 Go
            // to, 2 Copy orders, 3 Retarget.
            b->button.data2 = (uint64_t)kind;
            b->button.label.component.sizeHint.value = propPackSize(80, 0);
            b->button.label.insetLeft = b->button.label.insetRight = 4;
            b->button.label.insetTop = b->button.label.insetBottom = 4;
        };
        Bar* r6 = row(w, "ListRow1");
        textButton(r6, "BackButton", "Back", "Make the train go back to the previous order.", severalOrders, backClick);
        textButton(r6, "SkipButton", "Skip", "Make the train skip to the next order immediately.", severalOrders,
                   skipClick);
        textButton(r6, "DeleteButton", "Delete", "Delete the selected order.", enabledOrderSelected, deleteClick);
        ToggleButton* go = tuiToggle(r6, "GoButton", pp(p, goIcon), pp(p, goTip), pp(p, goOn), pp(p, goEnabled),
                                     goClick, p, 0);
        go->button.label.insetLeft = go->button.label.insetRight = 3;
        go->button.label.insetTop = go->button.label.insetBottom = 3;
        Bar* r7 = row(w, "ListRow2");
        textButton(r7, "MoveUpButton", "Move Up", "Move the selected order up in the list.", canMoveUp, moveUpClick);
        toolButton(r7, "RetargetButton", "Retarget",
                   "Change where to go for the selected order.\nCtrl-click to change every instance of this target "
                   "structure in the list.",
                   enabledOrderSelected, 3);
        textButton(r7, "ResetButton", "Reset", "Start over from an empty order list.", anyOrders, resetClick);
        ToggleButton* temp = tuiToggle(r7, "TemperamentButton", Prop{}, pp(p, tempTip), pp(p, tempOn),
                                       pp(p, tempEnabled), temperamentToggle, p, 0);
        temp->button.label.text = pp(p, tempLetter);
        temp->button.label.font = &fonts.ubuntu12M;
        temp->button.label.component.sizeHint.value = propPackSize(16, 16);
        Bar* r8 = row(w, "ListRow3");
        textButton(r8, "MoveDownButton", "Move Down", "Move the selected order down in the list.", canMoveDown,
                   moveDownClick);
        toolButton(r8, "CopyButton", "Copy From",
                   "Press this button, then click on another train to copy its order list.", always, 2);
        toolButton(r8, "GoToButton", "Go To",
                   "Press this button, then click on a building to add an order to go there.\nAlternatively, "
                   "ctrl-click on another train to copy its order list.\nDrag up from a building to load, down to "
                   "unload, or sideways to stop there.\n",
                   always, 1);
        barAdd(r8, &windowResizerNewL(LOC)->label.component, 0);

        for (uint32_t i = 0; i < t->orders.count; i++) addOrderLabel(p, i);
        t->orders.callback = ordersChanged;
        t->orders.userData = (uintptr_t)p;
        instanceListAdd(&scene.paintList, &w->component.disposable, highlightPaint, 1000.0, INSTANCE_SEQUENCE_AUTO);
    } END_TRY
    desktopAdd(scene.desktop, w);
    // A train without orders starts with the Go to tool on, so the first building can be clicked
    // right away. It comes after the window is complete, because the tool attaches a listener that
    // refers to it.
    if (t->orders.count == 0) trainOrderToolEnable(p, 1);
}
