/*
 * Builds the window a player opens on a train and turns the train's state into its texts, icons
 * and button states. Opening one allocates a TrainUI record that is freed with the window; buttons
 * and properties carry a pointer to it and read the train through it whenever they are evaluated.
 * Clicks that change the train go out through kvrNetAction with the train's id, while the open
 * sub-windows and the icon letter being edited are kept locally in the record. Sub-windows are
 * bound to the main window and clear their field in the record when disposed, so a null field
 * means closed.
 */
#include "vehicles/TrainUI.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "AssetCatalogues.h"
#include "KVRNet.h"
#include "Resources.h"
#include "Scene.h"
#include "Paths.h"
#include "PathsView.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "structures/TownHall.h"
#include "structures/TrainCore.h"
#include "tool/Tools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainUIShared.h"

// ---- [SECTION] shared ----

uint32_t tuiStyleColour(uint32_t slot) {
    // The built-in default style stands in while the GUI root has no style, so colours can be
    // asked for at any time. The slot is used as an index without a range check, so the caller
    // must pass a valid one.
    return guiRoot.style ? guiRoot.style->colors[slot] : guiDefaultStyle.colors[slot];
}

// Looks for trains on one map tile and keeps the asking train apart from others: own only sets
// ownSeen, a different train is stored in other. Without a loaded height map, or for a tile
// outside the map, the result is empty: other null, ownSeen false.
TrainSearch tuiTrainsAt(const Train* own, int32_t x, int32_t y) {
    TrainSearch s{own, nullptr, false};
    if (!scene.map.heights || !kvrMapContains(&scene.map, x, y)) return s;
    // The search record travels as the untyped user pointer, since a lambda used as a plain
    // callback cannot capture it. The callback returns false for the asking train and true once it
    // has recorded another one.
    kvrPathsForTrainsAt(&scene.map.paths, x, y,
                        [](void* train, void* user) {
                            TrainSearch* q = static_cast<TrainSearch*>(user);
                            if (train == q->own) {
                                q->ownSeen = true;
                                return false;
                            }
                            q->other = static_cast<Train*>(train);
                            return true;
                        },
                        &s);
    return s;
}

// Gets the record back from the train's window, or null for a null train or one without a window.
// The window is held as a Disposable and cast to Component, which relies on the disposable lying
// at the very start of the component.
TrainUI* tuiOf(const Train* t) {
    if (!t || !t->window) return nullptr;
    return static_cast<TrainUI*>(reinterpret_cast<Component*>(t->window)->userData);
}

bool tuiLocked(uint32_t bit) { return (scene.ss.controlLocks & bit) != 0; }

// Gives the article that precedes a name in status lines: an indestructible structure named Mill
// reads "Going to the Mill", any other reads "Going to Mill".
const char* tuiArticle(const KVRStructure* s) { return (s->flags & KVR_STRUCT_INDESTRUCTIBLE) ? "the " : ""; }

// Lays the text out first, because both the reported size and the drawing use the layout held in
// ts. The size is optional. The matrix is pushed and popped so that the shift to x, y does not
// carry over to what is drawn next; the texture switch and the colour are left set.
void tuiDrawText(TextState* ts, BMFont* font, const char* text, int32_t x, int32_t y, uint32_t colour,
                 GuiPoint* size) {
    textStateValidate(ts, font, text, 0, 0, 0, 0);
    if (size) *size = GuiPoint{ts->width, ts->height};
    glEnable(GL_TEXTURE_2D);
    paintColor(colour);
    glPushMatrix();
    glTranslatef((float)x, (float)y, 0);
    bmfTextRender(&ts->layout);
    glPopMatrix();
}

// Creates an icon toggle and adds it to the bar. The icon, tooltip, on and enabled values are
// properties, so each may be fixed or computed by a getter. The data pointer is stored as an
// integer, and the click handler must cast it back to the same type that was passed here.
ToggleButton* tuiToggle(Bar* into, const char* name, Prop icon, Prop tooltip, Prop on, Prop enabled,
                        ButtonAction click, void* data, double weight) {
    ToggleButton* b = toggleButtonNewL(LOC);
    barAdd(into, &b->button.label.component, weight);
    b->button.label.component.disposable.name = name;
    b->button.label.leftIcon = icon;
    b->button.label.component.tooltip = tooltip;
    b->on = on;
    b->enabled = enabled;
    b->toggle = click;
    b->button.data = (uint64_t)(uintptr_t)data;
    b->button.label.insetLeft = b->button.label.insetRight = 2;
    b->button.label.insetTop = b->button.label.insetBottom = 2;
    return b;
}

// Like tuiToggle but with optional text instead of an icon and without an on state. The text is
// kept as a pointer, not copied here, so it must outlive the button; pass null to set a label or
// icon afterwards, as the turn button does.
ActionButton* tuiAction(Bar* into, const char* name, const char* text, Prop tooltip, Prop enabled, ButtonAction click,
                        void* data, double weight) {
    ActionButton* b = actionButtonNewL(LOC, click);
    barAdd(into, &b->button.label.component, weight);
    b->button.label.component.disposable.name = name;
    if (text) b->button.label.text = ptrProp(text);
    b->button.label.component.tooltip = tooltip;
    b->enabled = enabled;
    b->button.data = (uint64_t)(uintptr_t)data;
    return b;
}

// ---- [SECTION] status text ----

uint32_t tuiStatusScrollStart(uint32_t n, uint64_t frames) {
    // Text that fits does not scroll. Past this point n is greater than TUI_STATUS_WIDTH, so the
    // subtraction of that width below cannot wrap.
    if (n <= TUI_STATUS_WIDTH) return 0;
    // One scroll step lasts 15 frames and the cycle has p steps. For n = 40, b is 14 and p is 28:
    // steps 0 to 14 move forward, held at 40 - TUI_STATUS_WIDTH at most, steps 15 to 24 run back
    // from 9 to 0, and steps 25 to 27 rest at 0.
    const uint64_t b = n - 26, p = 2 * b, c = (frames / 15) % p;
    if (c > p - 4) return 0;
    if (c > b) return (uint32_t)(p - c - 4);
    return (uint32_t)(c < n - TUI_STATUS_WIDTH ? c : n - TUI_STATUS_WIDTH);
}

// Progress of a turn in percent, rounded to nearest, where ticks counts towards the vehicle now
// being turned. With 3 vehicles, 2 turned and 0 ticks it gives 67.
uint32_t tuiTurnPercent(uint32_t vehicles, uint32_t turned, uint32_t ticks) {
    // Only a train with vehicles turns; a record that says otherwise shows 0.
    if (vehicles == 0) return 0;
    // Widened to 64 bits so that the products cannot overflow. Half of whole is added before the
    // division, which makes the integer division round instead of cutting off.
    const uint64_t whole = (uint64_t)vehicles * TRAIN_TURN_TICKS;
    return (uint32_t)((((uint64_t)turned * TRAIN_TURN_TICKS + ticks) * 100 + whole / 2) / whole);
}

namespace {

// Shared by the status texts that are put together at run time, for all trains. The next such text
// overwrites it, so a caller must use or copy the returned string before asking for another
// status.
char statusBuffer[256];

// The current order's target, or null (also for a mode no train holds).
KVRStructure* currentTarget(Train* t) {
    // The mode is checked before the order is looked up, so trainOrderGetCurrent is not called
    // with a mode beyond the last known one.
    if (t->mode > TRAIN_MODE_SHUNT) return nullptr;
    const TrainOrder* o = trainOrderGetCurrent(t);
    return o ? o->target : nullptr;
}

// Builds prefix, article and target name, then copies the stretch of TUI_STATUS_WIDTH characters
// that is due at the current frame into statusBuffer. Without a target it returns "?"; a target
// without a name leaves that part empty.
const char* trainStatusWithTarget(Train* t, const char* prefix) {
    KVRStructure* s = currentTarget(t);
    if (!s) return "?";
    char whole[TUI_STATUS_MAX + 1];
    // Text longer than TUI_STATUS_MAX is cut here, so n never exceeds that limit and the scroll
    // start is worked out from the cut text, not from the full name.
    snprintf(whole, sizeof whole, "%s%s%s", prefix, tuiArticle(s), s->disposable.name ? s->disposable.name : "");
    const uint32_t n = (uint32_t)strlen(whole);
    const uint32_t start = tuiStatusScrollStart(n, scene.frames);
    snprintf(statusBuffer, sizeof statusBuffer, "%.*s", (int)TUI_STATUS_WIDTH, whole + start);
    return statusBuffer;
}

}  // namespace

// The status is looked at first and wins over the state: a blocked train reads "Waiting for green
// signal" whatever its state. Only a status without a case of its own falls through to the state.
// The result is either a literal or statusBuffer, so it must not be freed or kept.
const char* trainStatusText(Train* t) {
    // The stop being served loads (mode 1) or unloads.
    const bool loads = t->routedOrder.loadingMode == 1;
    switch (t->status) {
        case TRAIN_STATUS_ENTERING_DEPOT: return "Entering garage";
        case TRAIN_STATUS_INVALID_ORDER: return "Invalid order";
        case TRAIN_STATUS_NO_ORDERS: return "No orders";
        case TRAIN_STATUS_ARRIVING: return trainStatusWithTarget(t, "Arriving at ");
        case TRAIN_STATUS_BLOCKED: return "Waiting for green signal";
        // The wording depends on what can pull the train. Any combustion traction gives the plain
        // text; without it, a nonzero top speed means lack of electrified track is named; with
        // neither, the target simply cannot be reached.
        case TRAIN_STATUS_NO_PATH:
            if (t->combustionTraction != 0) return trainStatusWithTarget(t, "No path to ");
            if (t->topSpeed != 0) return trainStatusWithTarget(t, "No electrified path to ");
            return trainStatusWithTarget(t, "Cannot reach ");
        case TRAIN_STATUS_TRACK_CHANGED: return "Stopping due to track changes";
        case TRAIN_STATUS_TRANSFER_FAILED: return loads ? "Loading failed" : "Unloading failed";
        case TRAIN_STATUS_WAITING_CARGO: return loads ? "Waiting for resources to load" : "Waiting for space to unload";
        // Both kinds of traction must be tested together first, or a train that has both would be
        // reported as lacking only one source.
        case TRAIN_STATUS_NO_ENERGY:
            if (t->combustionTraction != 0 && t->electricTraction != 0) return "No fuel or electricity";
            if (t->combustionTraction != 0) return "Out of fuel";
            if (t->electricTraction != 0) return "No electricity";
            return "No engine";
        case TRAIN_STATUS_WAITING_PARTNER: return "Waiting for the other train";
        case TRAIN_STATUS_ALREADY_THERE: return trainStatusWithTarget(t, "Already at ");
        default: break;
    }
    switch (t->state) {
        case TRAIN_STATE_STOPPED: return "Stopped";
        case TRAIN_STATE_LOADING: return loads ? "Loading" : "Unloading";
        case TRAIN_STATE_MOVING: return trainStatusWithTarget(t, "Going to ");
        case TRAIN_STATE_BRAKING:
        case TRAIN_STATE_STOPPING: return "Stopping";
        // During a turn vehicleCursor serves as the number of vehicles already turned and
        // transferPhase as the ticks spent on the next one.
        case TRAIN_STATE_TURNING:
            snprintf(statusBuffer, sizeof statusBuffer, "Turning around (%u%%)",
                     tuiTurnPercent(trainVehicleCount(t), t->vehicleCursor, t->transferPhase));
            return statusBuffer;
        default: return "";
    }
}

// Index into the four Go icons: 1 is added while the train is set to go, 2 when it has no traction
// or follows an empty order list. A train set to go without an engine gets 1 + 2 = 3.
uint32_t tuiGoIconSlot(const Train* t) {
    const bool warn = (t->combustionTraction == 0 && t->electricTraction == 0) ||
                      (t->mode == TRAIN_MODE_ORDERS && t->orders.count == 0);
    return (t->go ? 1u : 0u) + (warn ? 2u : 0u);
}

// Next value of an order's stop marker. A plain click turns 0 into 1 and clears 1 or 2; a
// Ctrl-click turns 0 or 1 into 2 and clears 2. So a Ctrl-click on a 1 upgrades the marker instead
// of removing it.
uint8_t tuiStopAfterCurrentValue(uint8_t autoStop, bool ctrl) {
    if (ctrl) return autoStop == 2 ? 0 : 2;
    return autoStop == 0 ? 1 : 0;
}

// ---- [SECTION] the window ----

namespace {

// Valid only for buttons whose data holds the TrainUI, as those built for this window do.
Train* trainOfButton(const Button* b) { return reinterpret_cast<TrainUI*>((uintptr_t)b->data)->train; }

uint64_t goIcon(const Prop* p, const void*) {
    return (uintptr_t)&spr.icons.go[tuiGoIconSlot(static_cast<const TrainUI*>(p->data)->train)];
}
uint64_t goOn(const Prop* p, const void*) { return static_cast<const TrainUI*>(p->data)->train->go != 0; }
uint64_t goEnabled(const Prop*, const void*) { return !tuiLocked(TUI_LOCK_GO); }
uint64_t goTip(const Prop* p, const void*) {
    return (uintptr_t)(static_cast<const TrainUI*>(p->data)->train->go ? "Make the train stop" : "Make the train move");
}
uint64_t goText(const Prop* p, const void*) {
    return (uintptr_t)trainStatusText(static_cast<const TrainUI*>(p->data)->train);
}

// Sends the wanted state, the opposite of the one seen now, not a bare request to toggle. The
// train itself is not written here, so the button's look follows the train's own field.
void goClick(Button* b) {
    const Train* t = trainOfButton(b);
    kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, t->go == 0});
}

}  // namespace

// Searches again for the route the train wants and returns a view of the failure, or null when
// there is no target, no starting point, or the search does not end in PATH_NONE. The caller owns
// the view and must bind or dispose it.
PathFailureVisualizer* tuiPathFailureViewL(Train* t) {
    KVRStructure* target = currentTarget(t);
    if (!target) return nullptr;
    const TrainOrder* order = trainOrderGetCurrent(t);
    // As the train routes: a production building is reached at any station of its industry.
    const uint32_t w = target->flags;
    KVRPathGoal goal = pathGoalStructure;
    int32_t mask = (int32_t)w;
    // The owner-wide goal applies to a connectable target when the order has a loading mode or the
    // target has no rail of its own. A connectable target with rail and loading mode 0 is still
    // sought as that one structure.
    if ((w & KVR_STRUCT_CONNECTABLE) && (order->loadingMode != 0 || !(w & KVR_STRUCT_RAIL))) {
        goal = pathGoalSameOwner;
        mask = 0x82;
    }
    std::vector<KVRPathNode> starts;
    if (t->path) {
        const uint32_t count = kvrPathCount(t->path);
        if (count == 0) return nullptr;
        uint32_t i, step;
        uint64_t off;
        // The search starts at the node after the one the train's position falls in. On a path of
        // 5 nodes, index 3 starts from node 4, while index 4 has nothing ahead and gives no view.
        kvrPathLocate(t->path, &i, &step, &off, t->position);
        if (i + 1 >= count) return nullptr;  // already at the path's end
        starts.push_back(*kvrPathNode(t->path, i + 1));
    } else {
        // A train without a path starts from the gates of its depot. With no depot, or one without
        // a gates callback, the list stays empty and the function returns null below.
        KVRDepot* depot = t->depot ? reinterpret_cast<KVRDepot*>(t->depot) : nullptr;
        uint32_t n = depot && depot->gates ? depot->gates(t->depot, nullptr) : 0;
        if (n > 255) n = 255;
        starts.resize(n);
        if (n) depot->gates(t->depot, starts.data());
    }
    if (starts.empty()) return nullptr;
    KVRPaths* paths = t->path ? t->path->paths : &scene.map.paths;
    KVRPathResult r{};
    const bool own = t->path != nullptr;
    // The first search runs with the largest possible allowance, so a failure here does not come
    // from the train's own limit.
    kvrPathSearch(&r, paths, t, (uint8_t)starts.size(), starts.data(), own, mask, goal, target, ~0ull,
                  PATH_MODE_NORMAL);
    KVRTileInfo marker{};
    // A negative coordinate means that no blocking tile is known; the test on marker.x at the end
    // relies on it.
    marker.x = marker.y = -1;
    int32_t orientation = -1;
    if (r.code == PATH_BLOCKED) {
        // The blockage must be read before the next search, which writes its result into the same
        // r.
        if (const KVRSearchNode* n = kvrPathsFindBlockage(paths, &r)) {
            marker.x = n->col;
            marker.y = n->row;
            // Tile details are fetched only for a position inside the map; otherwise the marker
            // keeps just its coordinates.
            if (kvrMapContains(&scene.map, marker.x, marker.y)) kvrMapGetTileInfo(&scene.map, &marker);
            orientation = n->fromEdge;
        }
        // Once blocked, the train's real chance is tested: a second search in avoid mode with its
        // own allowance. If this does not end in PATH_NONE, the next check returns null and no
        // failure is shown.
        kvrPathSearch(&r, paths, t, (uint8_t)starts.size(), starts.data(), own, mask, goal, target,
                      t->pathAllowance, PATH_MODE_AVOID);
    }
    if (r.code != PATH_NONE) return nullptr;
    return pathFailureVisualizerNewL(LOC, paths, marker.x >= 0 ? &marker : nullptr, orientation);
}

namespace {

// Clears userData before disposing, so the button does not point at a view that is being taken
// down. The cast relies on the view starting with its disposable.
void dropFailureView(Component* c) {
    if (!c->userData) return;
    Disposable* d = static_cast<Disposable*>(c->userData);
    c->userData = nullptr;
    dispose(d);
}

// The Go button's update: while it is hovered over a train that is blocked
// or has no path, the path-failure view of a fresh search, kept in the
// button's userData; the click as any button's.
void tuiGoUpdate(Component* c, GuiPoint) {
    Button* b = reinterpret_cast<Button*>(c);
    const MouseState m = guiMouseState(c, 0);
    if (m != MOUSE_HOVER) {
        dropFailureView(c);
        // A release counts as a click only while the pointer is still on this button, so dragging
        // off before letting go cancels it.
        if (m == MOUSE_RELEASE && guiRoot.hovered == c && b->action) b->action(b);
        return;
    }
    Train* t = reinterpret_cast<TrainUI*>((uintptr_t)b->data)->train;
    // The view is also dropped while still hovered, as soon as the train is no longer blocked or
    // without a path.
    if (t->status != TRAIN_STATUS_BLOCKED && t->status != TRAIN_STATUS_NO_PATH) {
        dropFailureView(c);
        return;
    }
    // An existing view is kept as it is, which avoids a path search on each update. When the
    // search yields no view, userData stays null and the next update searches again.
    if (c->userData) return;
    PathFailureVisualizer* view = tuiPathFailureViewL(t);
    if (!view) return;
    // The view is tied to the button here: it goes when the button goes, and userData is cleared
    // if the view is disposed by other means. If tying fails, the view is disposed and the
    // assignment after the block is not reached.
    TRY {
        FINALLY(EXC_ANY, disposeV, &view->disposable);
        bindDisposal(&c->disposable, &view->disposable);
        clearOnDispose(&c->disposable, &view->disposable, &c->userData, sizeof c->userData);
    } END_TRY
    c->userData = view;
}

// Camera view: the train's position, raised; twice the area inside a depot.
void viewTarget(V3* out, const V3Prop* p) {
    const Train* t = static_cast<const TrainUI*>(p->data)->train;
    float at[3];
    trainPositionAt(at, t, t->position);
    *out = V3{at[0], at[1], at[2] + 0.666f};
}
// A null path is taken to mean that the train stands in a depot. The getter runs on each
// evaluation, so the zoom changes by itself when the train leaves.
double viewZoom(const F64Prop* p) {
    const Train* t = static_cast<const TrainUI*>(p->data)->train;
    return t->path == nullptr ? 3.0 : 1.5;
}

// Moves the main camera once, to where the train is at the click; it does not follow the train
// afterwards.
void locateClick(Button* b) {
    const Train* t = reinterpret_cast<TrainUI*>((uintptr_t)b->data)->train;
    float at[3];
    trainPositionAt(at, t, t->position);
    scene.camera.view.target.value = V3{at[0], at[1], at[2] + 0.25f};
}

uint64_t iconEditOn(const Prop* p, const void*) { return static_cast<const TrainUI*>(p->data)->icon != nullptr; }

// A glyph of the icon editor: sets the letter being edited, then the next
// one is (locally, at once: three clicks set the three letters).
void glyphClick(Button* b) {
    TrainUI* ui = reinterpret_cast<TrainUI*>((uintptr_t)b->data);
    kvrNetAction(&ZEF_TYPE_NetTrainIcon, NetTrainIcon{ui->train->id, (uint8_t)ui->iconEditSlot, (uint8_t)b->data2});
    ui->iconEditSlot = (ui->iconEditSlot + 1) % 3;
}

// Makes one choice of the icon editor. data carries the TrainUI and data2 the glyph number, and
// glyphClick needs both. The number must be one that trainIconSprite knows; the editor passes 0 to
// 73.
Button* glyphButton(TrainUI* ui, uint32_t glyph) {
    Button* b = buttonNewL(LOC);
    b->label.leftIcon = ptrProp(trainIconSprite((uint8_t)glyph));
    b->label.insetLeft = b->label.insetRight = b->label.insetTop = b->label.insetBottom = 2;
    b->action = glyphClick;
    b->data = (uint64_t)(uintptr_t)ui;
    b->data2 = glyph;
    return b;
}

uint64_t returnOn(const Prop* p, const void*) {
    return static_cast<const TrainUI*>(p->data)->train->mode == TRAIN_MODE_RETURN;
}
uint64_t returnEnabled(const Prop* p, const void*) {
    return static_cast<const TrainUI*>(p->data)->train->mode != TRAIN_MODE_SHUNT && !tuiLocked(TUI_LOCK_RETURN);
}
uint64_t returnTip(const Prop* p, const void*) {
    return (uintptr_t)(static_cast<const TrainUI*>(p->data)->train->mode == TRAIN_MODE_SHUNT
                           ? "Return the train to the Train Core (cannot do this during shunting operation)"
                           : "Return the train to the Train Core");
}
// Works both ways: a train already returning is sent false, which calls the return off.
void returnClick(Button* b) {
    const Train* t = trainOfButton(b);
    kvrNetAction(&ZEF_TYPE_NetReturnToCore, NetReturnToCore{t->id, t->mode != TRAIN_MODE_RETURN});
}

// A shunt order counts as scheduled once it has a target; the icon, tooltip and on state all go by
// this.
bool shuntSet(const Train* t) { return t->shuntOrder.target != nullptr; }
uint64_t shuntIcon(const Prop* p, const void*) {
    return (uintptr_t)&spr.icons.shunt[shuntSet(static_cast<const TrainUI*>(p->data)->train) ? 1 : 0];
}
uint64_t shuntOn(const Prop* p, const void*) {
    const TrainUI* ui = static_cast<const TrainUI*>(p->data);
    // Lit while the set-up window is open as well as when an order is scheduled, so the button can
    // be on before the train has a shunt order.
    return ui->shunt != nullptr || shuntSet(ui->train);
}
uint64_t shuntEnabled(const Prop*, const void*) { return !tuiLocked(TUI_LOCK_SHUNT); }
uint64_t shuntTip(const Prop* p, const void*) {
    return (uintptr_t)(shuntSet(static_cast<const TrainUI*>(p->data)->train)
                           ? "Cancel the scheduled shunting operation"
                           : "Set up a shunting operation to deliver vehicles to or take them from another "
                             "train\n(Ctrl-click to leave other sub-windows open)");
}

uint64_t turnEnabled(const Prop*, const void*) { return !tuiLocked(TUI_LOCK_TURN); }
// A second click while a turn is still pending sends false and so withdraws the request.
void turnClick(Button* b) {
    const Train* t = trainOfButton(b);
    kvrNetAction(&ZEF_TYPE_NetTrainTurn, NetTrainTurn{t->id, t->turnRequested == 0});
}

uint64_t ordersOn(const Prop* p, const void*) { return static_cast<const TrainUI*>(p->data)->orders != nullptr; }
uint64_t ordersEnabled(const Prop*, const void*) { return !tuiLocked(TUI_LOCK_ORDERS); }
uint64_t infoOn(const Prop* p, const void*) { return static_cast<const TrainUI*>(p->data)->info != nullptr; }
uint64_t always(const Prop*, const void*) { return 1; }

// Stop after the current order.
const TrainOrder* currentListOrder(const Train* t) {
    return t->mode == TRAIN_MODE_ORDERS ? trainOrderAt(t, t->orderIndex) : nullptr;
}
// Slots 0 to 2 follow the order's marker, with larger values shown as 2. Slot 3 means orders mode
// without a current order, and outside orders mode slot 1 is used, matching sacOn, which then
// reports on.
uint64_t sacIcon(const Prop* p, const void*) {
    const Train* t = static_cast<const TrainUI*>(p->data)->train;
    uint32_t slot;
    if (t->mode != TRAIN_MODE_ORDERS)
        slot = 1;
    else if (const TrainOrder* o = currentListOrder(t))
        slot = o->autoStop < 3 ? o->autoStop : 2;
    else
        slot = 3;
    return (uintptr_t)&spr.icons.autoStop[slot];
}
uint64_t sacOn(const Prop* p, const void*) {
    const Train* t = static_cast<const TrainUI*>(p->data)->train;
    if (t->mode != TRAIN_MODE_ORDERS) return 1;
    const TrainOrder* o = currentListOrder(t);
    return o && o->autoStop != 0;
}
uint64_t sacEnabled(const Prop* p, const void*) {
    const Train* t = static_cast<const TrainUI*>(p->data)->train;
    // The index is checked against the count, so the button is greyed out for an empty list or an
    // index past its end.
    return t->mode == TRAIN_MODE_ORDERS && t->orderIndex < t->orders.count && !tuiLocked(TUI_LOCK_ORDERS);
}
// The order is looked up afresh at the click, because the list may have changed since the button
// was last drawn; with no order the click does nothing.
void sacClick(Button* b) {
    const Train* t = trainOfButton(b);
    const TrainOrder* o = currentListOrder(t);
    if (!o) return;
    kvrNetAction(&ZEF_TYPE_NetOrderModify,
                 NetOrderModify{t->id, 0xFFFFFFFFu, 5, tuiStopAfterCurrentValue(o->autoStop, kvrCtrlHeld())});
}

// The title: the label, then the train's three icon glyphs centred on it.
void tuiTitlePaint(Component* c) {
    labelPaint(c);
    // Two steps lead to the record: the title's userData is its window, and that window's userData
    // is the TrainUI. Either may be missing, in which case only the plain label is drawn.
    const Window* w = static_cast<const Window*>(c->userData);
    const TrainUI* ui = w ? static_cast<const TrainUI*>(w->component.userData) : nullptr;
    if (!ui) return;
    for (int32_t i = 0; i < 3; i++) {
        const uint8_t letter = ui->train->icons[i];
        // Only glyphs 0 to 73 exist, the same range the icon editor offers; a higher value leaves
        // its place blank.
        if (letter >= 74) continue;
        const Sprite* s = trainIconSprite(letter);
        if (!s) continue;
        // Places are 12 pixels apart with the middle one centred. For a title 60 wide and a sprite
        // 12 wide, x is 12, 24 and 36.
        const int32_t x = 12 * i + (c->w - s->width) / 2 - 12;
        const int32_t y = (c->h - s->height + 1) / 2;
        paintIcon(s, 0xFFFFFFFFu, x, y);
        // While the editor is open, the letter the next click will set gets a black frame one
        // pixel thick, drawn as four strips in a 12 by 12 area. Each paintPush is matched by a
        // paintPop in reverse order to restore the outer state.
        if (ui->icon && ui->iconEditSlot == (uint32_t)i) {
            const PaintState saved = paintPush(x, y, 12, 12);
            paintSolid(12, 1, 0xFF000000u);
            const PaintState a = paintPush(0, 11, 12, 1);
            paintSolid(12, 1, 0xFF000000u);
            paintPop(a);
            paintSolid(1, 12, 0xFF000000u);
            const PaintState b2 = paintPush(11, 0, 1, 12);
            paintSolid(1, 12, 0xFF000000u);
            paintPop(b2);
            paintPop(saved);
        }
    }
}

// Runs when the window is disposed. The train's pointer is cleared only if it still names this
// window, so a newer window on the same train is left alone.
void windowGone(Listener* key, void*, int) {
    TrainUI* ui = static_cast<TrainUI*>(key->data);
    if (ui->train->window == &ui->window->component.disposable) ui->train->window = nullptr;
}

// Makes a property that is computed by the getter from the TrainUI, so a widget shows the train's
// current state without being told of changes.
Prop uiProp(TrainUI* ui, PropGetter g) { return Prop{0, ui, g}; }

}  // namespace

// Returns true only when a new window was opened. A train that already has one gets it raised
// instead and the result is false, as it is for a null train or without a desktop.
bool kvrTrainUIShow(void* train) {
    Train* t = static_cast<Train*>(train);
    if (!t) return false;
    if (t->window) {
        if (scene.desktop) desktopRaise(scene.desktop, reinterpret_cast<Window*>(t->window));
        return false;
    }
    return kvrTrainUIOpen(t) != nullptr;
}

// Builds the window and hooks it to the train. It does not look for an existing window and
// overwrites t->window, so callers must check that first, as kvrTrainUIShow does. Returns null
// when there is no desktop.
Window* kvrTrainUIOpen(Train* t) {
    if (!scene.desktop) return nullptr;
    Window* w = windowNewL(LOC);
    Component* c = &w->component;
    // If any step in this block throws, the half-built window is disposed. The window is bound to
    // the train here, so it cannot outlive the train its widgets read from, and it joins the
    // desktop only after everything has succeeded.
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = "TrainWindow";
        TrainUI* ui = static_cast<TrainUI*>(ocallocL(LOC, sizeof(TrainUI)));
        delOnDispose(&c->disposable, ui);
        ui->train = t;
        ui->window = w;
        c->userData = ui;
        w->title.component.paint = tuiTitlePaint;
        w->title.component.sizeHint.value = propPackSize(60, 14);

        const size_t n = barCount(&w->titleRow);
        ToggleButton* icons = toggleButtonNewL(LOC);
        icons->button.label.component.disposable.name = "IconEditButton";
        icons->button.label.leftIcon = ptrProp(&spr.icons.decorate[0]);
        icons->button.label.component.tooltip = ptrProp("Edit icons for this train");
        icons->on = uiProp(ui, iconEditOn);
        icons->enabled = uiProp(ui, always);
        icons->toggle = trainIconEditToggle;
        icons->button.data = (uint64_t)(uintptr_t)ui;
        icons->button.label.background = Background{};
        barInsert(&w->titleRow, n ? n - 1 : 0, &icons->button.label.component, 0);
        Button* locate = buttonNewL(LOC);
        locate->label.component.disposable.name = "LocateButton";
        locate->label.leftIcon = ptrProp(&spr.icons.location[0]);
        locate->label.component.tooltip = ptrProp("Go to the train's location");
        locate->label.background = Background{};
        locate->action = locateClick;
        locate->data = (uint64_t)(uintptr_t)ui;
        barInsert(&w->titleRow, n ? n : 1, &locate->label.component, 0);

        Bar* row1 = barNewLH(LOC);
        row1->component.disposable.name = "TrainViewRow";
        barAdd(&w->frame, &row1->component, 1);
        row1->fill = 1;
        KVRView* view = kvrViewNewL(LOC, V3Prop{V3{0, 0, 0}, ui, viewTarget}, F64Prop{1.5, ui, viewZoom});
        view->component.disposable.name = "TrainView";
        view->component.sizeHint = valueProp(propPackSize(232, 80));
        barAdd(row1, &view->component, 1);
        Bar* column = barNewLV(LOC);
        column->fill = 1;
        barAdd(row1, &column->component, 0);
        tuiToggle(column, "ReturnToCoreButton", ptrProp(&spr.icons.trainCore[0]), uiProp(ui, returnTip),
                  uiProp(ui, returnOn), uiProp(ui, returnEnabled), returnClick, ui, 0);
        tuiToggle(column, "ShuntButton", uiProp(ui, shuntIcon), uiProp(ui, shuntTip), uiProp(ui, shuntOn),
                  uiProp(ui, shuntEnabled), tuiShuntToggle, ui, 0);
        ActionButton* turn = tuiAction(column, "TurnButton", nullptr, ptrProp("Turn the train around"),
                                       uiProp(ui, turnEnabled), turnClick, ui, 0);
        turn->button.label.leftIcon = ptrProp(&spr.icons.turn[0]);
        turn->button.label.insetLeft = turn->button.label.insetRight = 2;
        turn->button.label.insetTop = turn->button.label.insetBottom = 2;
        tuiToggle(column, "OrdersButton", ptrProp(&spr.icons.orders[0]),
                  ptrProp("Edit train orders\n(Ctrl-click to leave other sub-windows open)"), uiProp(ui, ordersOn),
                  uiProp(ui, ordersEnabled), obToggle, ui, 0);
        tuiToggle(column, "InformationButton", ptrProp(&spr.icons.info[0]),
                  ptrProp("View train information\n(Ctrl-click to leave other sub-windows open)"), uiProp(ui, infoOn),
                  uiProp(ui, always), ibToggle, ui, 0);

        Bar* row2 = barNewLH(LOC);
        row2->component.disposable.name = "TrainGoRow";
        row2->fill = 1;
        barAdd(&w->frame, &row2->component, 0);
        ToggleButton* go = tuiToggle(row2, "GoButton", uiProp(ui, goIcon), uiProp(ui, goTip), uiProp(ui, goOn),
                                     uiProp(ui, goEnabled), goClick, ui, 1);
        go->button.label.component.sizeHint.value = propPackSize(18, 18);
        go->button.label.leftIconGap = -1;
        go->button.label.text = uiProp(ui, goText);
        go->button.label.font = &fonts.ubuntu12M;
        go->button.label.alignX = 0.5f;
        go->button.label.alignY = 1.0f;
        go->button.label.component.update = tuiGoUpdate;
        ToggleButton* sac = tuiToggle(
            row2, "StopAfterCurrentButton", uiProp(ui, sacIcon),
            ptrProp("Toggle whether to stop after the current order.\nCtrl-click to make the stop-marker permanent."),
            uiProp(ui, sacOn), uiProp(ui, sacEnabled), sacClick, ui, 0);
        (void)sac;

        listenerAdd(&c->disposable.listeners, nullptr, windowGone, ui, nullptr, 0, 0);
        bindDisposal(&t->disposable, &c->disposable);
        t->window = &c->disposable;
    } END_TRY
    desktopAdd(scene.desktop, w);
    desktopPlaceAtMouse(scene.desktop, w);
    return w;
}

Window* kvrTrainUIIconWindow(const Train* t) {
    const TrainUI* ui = tuiOf(t);
    return ui ? ui->icon : nullptr;
}

Window* kvrTrainUIOrdersWindow(const Train* t) {
    const TrainUI* ui = tuiOf(t);
    return ui ? ui->orders : nullptr;
}

Window* kvrTrainUIInfoWindow(const Train* t) {
    const TrainUI* ui = tuiOf(t);
    return ui ? ui->info : nullptr;
}

// Closes the orders, information and shunting windows except keep, which may be null to close all
// three. With Ctrl held nothing is closed. The icon editor is not in the list and stays open
// either way.
void tuiCloseOthers(TrainUI* ui, Window* keep) {
    if (kvrCtrlHeld()) return;
    // The braces copy the three pointers before the loop, so it is harmless that disposing a
    // window clears its field in ui.
    for (Window* w : {ui->orders, ui->info, ui->shunt})
        if (w && w != keep) dispose(&w->component.disposable);
}

// Opens the icon editor, or closes it when it is open. Glyphs 0 to 63 fill the grid and 64 to 73 a
// row of their own below it.
void trainIconEditToggle(Button* button) {
    TrainUI* ui = reinterpret_cast<TrainUI*>((uintptr_t)button->data);
    if (ui->icon) {
        // ui->icon is not reset here: the clearOnDispose set up when the window was built does it.
        dispose(&ui->icon->component.disposable);
        return;
    }
    if (!scene.desktop) return;
    // Each opening starts again at the first letter, wherever the last edit stopped.
    ui->iconEditSlot = 0;
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "TrainIconWindow";
        windowSetTitle(w, "Train icons");
        bindDisposal(&ui->window->component.disposable, &w->component.disposable);
        clearOnDispose(&ui->window->component.disposable, &w->component.disposable, &ui->icon, sizeof ui->icon);
        windowSetAnchor(w, &ui->window->component);
        w->anchorAlign = 1;
        w->placeAbove = 1;
        LinearGrid* grid = linearGridNewL(LOC, 8, 0);
        grid->component.disposable.name = "IconGrid";
        barAdd(&w->frame, &grid->component, 1);
        linearGridSetWeights(grid, 1);
        for (uint32_t glyph = 0; glyph < 64; glyph++) linearGridAdd(grid, &glyphButton(ui, glyph)->label.component);
        Bar* row = barNewLH(LOC);
        row->component.disposable.name = "IconRow";
        row->fill = 1;
        barAdd(&w->frame, &row->component, 1);
        for (uint32_t glyph = 64; glyph < 74; glyph++) {
            Button* b = glyphButton(ui, glyph);
            // This row holds ten glyphs, so their insets are removed to make the buttons narrower
            // than those in the grid.
            b->label.insetLeft = b->label.insetRight = b->label.insetTop = b->label.insetBottom = 0;
            barAdd(row, &b->label.component, 1);
        }
    } END_TRY
    ui->icon = w;
    desktopAdd(scene.desktop, w);
}

// Creates an empty sub-window anchored to the train window and disposed with it. The slot receives
// the window and is cleared when it goes, so it must stay valid as long as the window does; a
// field of ui fits. The caller still has to fill the window and add it to the desktop.
Window* tuiSubWindowL(TrainUI* ui, Window** slot, const char* name) {
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = name;
        bindDisposal(&ui->window->component.disposable, &w->component.disposable);
        clearOnDispose(&ui->window->component.disposable, &w->component.disposable, slot, sizeof *slot);
        windowSetAnchor(w, &ui->window->component);
    } END_TRY
    *slot = w;
    return w;
}
