// The shunting panel of the train window: the two trains one above the other
// in the vehicle swapper ("TrainArranger"), where the player marks the
// vehicles that change trains (or, with one train, stay behind at the
// depot); the Shunt map tool that picks the other train and the depot; and
// the four go buttons, each a shunt plan, that send NetShunt.
#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "ErrorMessage.h"
#include "KVRNet.h"
#include "KVRPaint.h"
#include "Paths.h"
#include "Scene.h"
#include "Views.h"
#include "ds/BitSet.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "gui/Scroll.h"
#include "gui/Window.h"
#include "structures/TownHall.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainList.h"
#include "vehicles/TrainUI.h"
#include "vehicles/TrainUIShared.h"

namespace {

// State behind one shunt window, handed as data to its widgets, listeners and map tool. Each of
// the two slots has a train and a mark set, where a set bit means that the vehicle changes over;
// the window's own train sits in one slot and the other may be empty. Picking fills the slots and
// the depot, the swapper paints the marks, and goClick packs it all into a NetShunt and closes the
// window. The block is tied to the window's disposal.
struct ShuntPanel {
    TrainUI* ui;
    Train* train;  // the window's own
    Window* window;
    int32_t toolMode;  // 0 none, 1 picking the other train, 2 picking the depot
    // Set when the player picks a depot with the tool. The default depot given on opening leaves
    // it 0, so that picking a train still goes on to ask for one.
    uint8_t depotChosen;
    Train* top;
    Train* bottom;
    KVRStructure* depot;
    BitSet topSet, bottomSet;
    Disposable* tool;
    // The swapper's mouse.
    int32_t hoverVehicle, hoverTrain, pressVehicle, pressTrain;
    uint8_t paintValue;
};

// One buffer shared by the go buttons' tooltips: goTip overwrites it, so a returned text holds
// only until the next call.
char tip[320];

ShuntPanel* panelOf(const void* data) { return static_cast<ShuntPanel*>(const_cast<void*>(data)); }
ShuntPanel* panelOfButton(const Button* b) { return reinterpret_cast<ShuntPanel*>((uintptr_t)b->data); }

// The opposite of isEngine in the transfer code, so an unknown type counts as a carriage in both.
bool isCarriage(const TrainVehicle* v) {
    const RailVehicleTypeInfo* T = zefAttr_RailVehicleType((int32_t)v->type);
    return !T || T->motor == RVT_NO_MOTOR;
}

// A vehicle's width in the swapper: the depot lists' width (twice its
// type's length at 64 pixels a tile), so that its model fills it.
int32_t vehicleWidth(const TrainVehicle* v) {
    // The marks, the hit test and the swapper's size are all built on this width and stay lined up
    // through it. An unknown type takes 32.
    return zefAttr_RailVehicleType((int32_t)v->type) ? trainListVehicleWidth(v->type) : 32;
}

int32_t trainWidth(const Train* t) {
    int32_t w = 0;
    if (t)
        for (uint32_t i = 0; i < trainVehicleCount(t); i++) w += vehicleWidth(trainVehicleAt(t, i));
    return w;
}

// Bits past the last vehicle are left out. The bottom set starts with whole words filled, so a
// train of 5 may have 32 bits set and still counts 5.
uint32_t marked(const Train* t, const BitSet* set) {
    return t ? (uint32_t)bitSetPopCount(set, 0, trainVehicleCount(t)) : 0;
}

// Adds to the marks already there; the button handlers clear both sets first.
void markCarriages(const Train* t, BitSet* set) {
    if (!t) return;
    for (uint32_t i = 0; i < trainVehicleCount(t); i++)
        if (isCarriage(trainVehicleAt(t, i))) bitSetSet(set, i, true);
}

// ---- [SECTION] trains in the slots ----

void shuntOtherTrainHasDied(Listener* key, void* source, int);

// The window's own train gets no listener here. unlistenTo makes the same test, so a slot can be
// passed to either one whatever it holds, null included.
void listenTo(ShuntPanel* p, Train* t) {
    if (t && t != p->train)
        listenerAdd(&t->disposable.listeners, &p->window->component.disposable, shuntOtherTrainHasDied, p, nullptr, 0,
                    0);
}
void unlistenTo(ShuntPanel* p, Train* t) {
    if (t && t != p->train)
        listenerRemove(&t->disposable.listeners, &p->window->component.disposable, shuntOtherTrainHasDied, p,
                       nullptr, 0, 0);
}

// Empties the slot of a train that is gone, so that painting and the getters do not follow a stale
// pointer. A source in neither slot would mean a listener left behind on a replaced train, hence
// the throw.
void shuntOtherTrainHasDied(Listener* key, void* source, int) {
    ShuntPanel* p = static_cast<ShuntPanel*>(key->data);
    if (source == p->top)
        p->top = nullptr;
    else if (source == p->bottom)
        p->bottom = nullptr;
    else
        THROW(0x1, "Unrelated train dispose event (%p)", source);
}

// With the depot null the go buttons refuse, and with depotChosen back at 0 the next train pick
// goes on to the depot step again.
void depotGone(Listener* key, void*, int) {
    ShuntPanel* p = static_cast<ShuntPanel*>(key->data);
    p->depot = nullptr;
    p->depotChosen = 0;
}

// Marks belong to the slots, so they have to change places along with the trains. Both sets are
// first brought to the longer word count: 1 and 3 words become 3 and 3.
void exchange(ShuntPanel* p) {
    Train* t = p->top;
    p->top = p->bottom;
    p->bottom = t;
    const size_t n = p->topSet.wordCount > p->bottomSet.wordCount ? p->topSet.wordCount : p->bottomSet.wordCount;
    bitSetResize(&p->topSet, n);
    bitSetResize(&p->bottomSet, n);
    const BitSet s = p->topSet;
    p->topSet = p->bottomSet;
    p->bottomSet = s;
}

void shuntToolEnable(ShuntPanel* p, int32_t mode);
void shuntToolMode(ShuntPanel* p, int32_t mode);

void pickTrain(ShuntPanel* p, Train* picked) {
    if (!picked || picked == p->train) return;
    // A train already shown is ignored, which keeps it from filling both slots and from being
    // listened to twice.
    if (picked == p->top || picked == p->bottom) return;
    // An empty top slot means that the window's own train is at the bottom. The picked train goes
    // in above it and the exchange then turns them round, so the own train ends up on top.
    if (!p->top) {
        p->top = picked;
        listenTo(p, picked);
        exchange(p);
    } else if (p->top == p->train) {
        // The slot that does not hold the window's own train is the one replaced. Its marks were
        // for the old train's vehicles and are dropped.
        unlistenTo(p, p->bottom);
        p->bottom = picked;
        bitSetClear(&p->bottomSet);
        listenTo(p, picked);
    } else {
        unlistenTo(p, p->top);
        p->top = picked;
        bitSetClear(&p->topSet);
        listenTo(p, picked);
    }
    // If the player has already picked a depot the tool is finished; otherwise it goes on to pick
    // one.
    if (p->depotChosen)
        sceneSetTool(nullptr);
    else
        shuntToolMode(p, 2);
}

// ---- [SECTION] the Shunt tool ----

struct ShuntTool {
    Disposable disposable;
    ShuntPanel* panel;
    int32_t tile[2];
    bool hover;
};

// The tool made last, by whichever panel, or null once it is gone. A click in a train list carries
// only the train and finds its panel through this.
ShuntTool* liveTool;

// A tile has to pass this before it may index structureGrid.
bool onMap(int32_t x, int32_t y) { return scene.map.heights && kvrMapContains(&scene.map, x, y); }

// Gives null for a tile off the map as well as for one without a depot, so callers need no check
// of their own.
KVRStructure* depotAt(int32_t x, int32_t y) {
    KVRStructure* s = onMap(x, y) ? scene.map.structureGrid[y][x] : nullptr;
    return s && (s->flags & KVR_STRUCT_DEPOT) ? s : nullptr;
}

// Moves the depotGone listener along with the pointer, so that a depot given up earlier cannot
// clear the new choice. A null d leaves the panel without a depot.
void setDepot(ShuntPanel* p, KVRStructure* d) {
    if (p->depot == d) return;
    if (p->depot)
        listenerRemove(&p->depot->disposable.listeners, &p->window->component.disposable, depotGone, p, nullptr, 0,
                       0);
    p->depot = d;
    if (d) listenerAdd(&d->disposable.listeners, &p->window->component.disposable, depotGone, p, nullptr, 0, 0);
}

void shuntToolInput(void* object) {
    ShuntTool* tool = static_cast<ShuntTool*>(object);
    const KVRView* view = static_cast<const KVRView*>(scene.currentView);
    if (!view || view->leftState == MOUSE_NONE) return;
    tool->tile[0] = view->cursor.x, tool->tile[1] = view->cursor.y;
    tool->hover = true;
    // Press and drag only move the preview square; the pick is made on release.
    if (view->leftState != MOUSE_RELEASE) return;
    const int32_t x = tool->tile[0], y = tool->tile[1];
    if (!onMap(x, y)) return;
    // Read out before the pick, which can take the tool off the scene. After pickTrain or
    // sceneSetTool nothing here reads the tool again.
    ShuntPanel* p = tool->panel;
    if (p->toolMode == 1) {
        const TrainSearch found = tuiTrainsAt(p->train, x, y);
        if (found.other)
            pickTrain(p, found.other);
        else
            errorMessageShowAt(x, y, found.ownSeen ? "Train cannot transfer vehicles with itself"
                                                   : "That is not a train to transfer vehicles with");
    } else if (p->toolMode == 2) {
        if (KVRStructure* d = depotAt(x, y)) {
            setDepot(p, d);
            p->depotChosen = 1;
            sceneSetTool(nullptr);
        } else {
            errorMessageShowAt(x, y, "That is not a valid train garage");
        }
    }
}

void shuntToolPreview(void* object) {
    const ShuntTool* tool = static_cast<const ShuntTool*>(object);
    if (!tool->hover) return;
    const int32_t x = tool->tile[0], y = tool->tile[1];
    if (x == KVR_CURSOR_NONE || y == KVR_CURSOR_NONE) return;  // no tile under the pointer
    // Decided by the same lookups as in shuntToolInput, so the square is white where a release
    // would find another train or a depot.
    bool white = false;
    if (onMap(x, y))
        white = tool->panel->toolMode == 1 ? tuiTrainsAt(tool->panel->train, x, y).other != nullptr
                                           : depotAt(x, y) != nullptr;
    kvrPaintPreviewSquare(x, y, white ? 0xFFFFFFFFu : 0xFFFF0000u);
}

// Hover has to be renewed by shuntToolInput after each step, or the preview draws nothing.
void shuntToolStep(Disposable* d) { reinterpret_cast<ShuntTool*>(d)->hover = false; }

void shuntTrainClick(void* train) {
    // The click callback is set on the scene and not on a panel, so it first checks that the live
    // tool is still the scene's tool and is picking a train.
    if (liveTool && scene.tool == &liveTool->disposable && liveTool->panel->toolMode == 1)
        pickTrain(liveTool->panel, static_cast<Train*>(train));
}

void shuntToolGone(Listener* key, void*, int) {
    ShuntPanel* p = static_cast<ShuntPanel*>(key->data);
    // Another panel may have started its own tool by now, and liveTool must then keep pointing to
    // that one.
    if (liveTool && &liveTool->disposable == p->tool) liveTool = nullptr;
    p->tool = nullptr;
    p->toolMode = 0;
}

void shuntTrainClick(void* train);

// The tool's mode, its hint and whether list clicks pick a train.
void shuntToolSettings(int32_t mode) {
    sceneSetToolHint(mode == 1 ? &spr.icons.targetTrain[0] : &spr.icons.targetDepot[0]);
    // Null in depot mode, so that a click in a train list no longer picks a train.
    sceneSetTrainClick(mode == 1 ? shuntTrainClick : nullptr);
}

// The running tool goes on in the new mode (a release that picked the train
// is not seen again by a fresh tool in the same walk), else a new one.
void shuntToolMode(ShuntPanel* p, int32_t mode) {
    if (p->tool && scene.tool == p->tool) {
        p->toolMode = mode;
        shuntToolSettings(mode);
        return;
    }
    shuntToolEnable(p, mode);
}

void shuntToolEnable(ShuntPanel* p, int32_t mode) {
    // The memory is zeroed, so hover starts false. Until disposableInitL is through, a failure has
    // to free the raw block; from then on the second guard disposes of the tool as an object.
    ShuntTool* tool = static_cast<ShuntTool*>(ocallocL(LOC, sizeof(ShuntTool)));
    TRY {
        FINALLY(EXC_ANY, [](void* x) { ofree(LOC, x); }, tool);
        disposableInitL(LOC, &tool->disposable, nullptr);
    } END_TRY
    tool->disposable.selfBlock = tool;
    tool->disposable.name = "Shunt";
    tool->panel = p;
    tool->tile[0] = tool->tile[1] = KVR_CURSOR_NONE;
    TRY {
        FINALLY(EXC_ANY, disposeV, &tool->disposable);
        bindDisposal(&p->window->component.disposable, &tool->disposable);
        listenerAdd(&tool->disposable.listeners, &p->window->component.disposable, shuntToolGone, p, nullptr, 0, 0);
        instanceListAdd(&scene.viewInputList, &tool->disposable, shuntToolInput, 0.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &tool->disposable, shuntToolPreview, 1000.0, INSTANCE_SEQUENCE_AUTO);
        sceneSetTool(&tool->disposable);
        sceneSetToolCursor(1);
        sceneSetToolStep(shuntToolStep);
        shuntToolSettings(mode);
    } END_TRY
    p->tool = &tool->disposable;
    liveTool = tool;
    p->toolMode = mode;
}

// ---- [SECTION] the vehicle swapper ----

constexpr int32_t SWAPPER_H = 34;

// As wide as the longer train, an empty slot counting 0. The height is that of two rows of 16 with
// a gap of 2, as tvsPaint lays them out.
uint64_t swapperSize(const Prop* pr, const void*) {
    const ShuntPanel* p = panelOf(pr->data);
    const int32_t a = trainWidth(p->top), b = trainWidth(p->bottom);
    return propPackSize(a > b ? a : b, SWAPPER_H);
}

void drawTrain(const ShuntPanel* p, const Train* t, const BitSet* set, int32_t row, int32_t y, int32_t h) {
    if (!t) return;
    // A marked vehicle shows its row's sprite, the same as on the Send button for the top row and
    // the Take button for the bottom one. Unmarked vehicles show sprite 0, as on Clear.
    const Sprite* mark = row == 0 ? &spr.icons.shuntDirections[1] : &spr.icons.shuntDirections[2];
    // The models from the side, as the depot lists draw them; the marks and
    // the hover in front.
    trainListDrawVehicles(t, 0, y, true);
    int32_t x = 0;
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
        const TrainVehicle* v = trainVehicleAt(t, i);
        const int32_t w = vehicleWidth(v);
        const Sprite* overlay = bitSetGet(set, i) ? mark : &spr.icons.shuntDirections[0];
        paintIcon(overlay, 0xFFFFFFFFu, x + (w - (int32_t)overlay->width) / 2, y + (h - (int32_t)overlay->height) / 2);
        // hoverVehicle is an index within the row hoverTrain, so both have to match.
        if (p->hoverTrain == row && p->hoverVehicle == (int32_t)i) {
            const PaintState q = paintPush(x, y, w, h);
            paintSolid(w, h, 0x00404040u);
            paintPop(q);
        }
        x += w;
    }
}

void tvsPaint(Filler* f, void* data) {
    const ShuntPanel* p = static_cast<const ShuntPanel*>(data);
    const int32_t h = f->component.h;
    paintSolid(f->component.w, h, tuiStyleColour(GUI_STYLE_LABEL_BG));
    // Centres the two rows: at h 34 they start at 0 and 18, at h 60 at 13 and 31. swapperUpdate
    // works from the same middle, h / 2, and has to change with this.
    const int32_t band = h / 2 - 17;
    drawTrain(p, p->top, &p->topSet, 0, band, 16);
    drawTrain(p, p->bottom, &p->bottomSet, 1, band + 18, 16);
}

// The vehicle at x in the row's train, the last one past its end; -1 for none.
int32_t vehicleAtX(const Train* t, int32_t x, bool pastEnd) {
    if (!t) return -1;
    int32_t right = 0;
    const uint32_t n = trainVehicleCount(t);
    for (uint32_t i = 0; i < n; i++) {
        right += vehicleWidth(trainVehicleAt(t, i));
        if (right > x) return (int32_t)i;
    }
    return pastEnd && n ? (int32_t)n - 1 : -1;
}

// Works out the hover anew on each call, then paints marks along a drag. The press position is
// kept in the panel between calls, with -1 meaning that no drag is under way.
void swapperUpdate(Component* c, GuiPoint at) {
    ShuntPanel* p = static_cast<ShuntPanel*>(reinterpret_cast<Filler*>(c)->data);
    p->hoverVehicle = p->hoverTrain = -1;
    const MouseState m = guiMouseState(c, 0);
    const int32_t h = c->h;
    int32_t row = -1;
    // The hit rows meet in the middle and share the painted gap: at h 34, y 0 to 16 is the top row
    // and 17 to 34 the bottom one.
    if (at.y >= h / 2 - 17 && at.y < h / 2) row = 0;
    if (at.y >= h / 2 && at.y <= h / 2 + 17) row = 1;
    if (row >= 0) {
        p->hoverTrain = row;
        p->hoverVehicle = vehicleAtX(row == 0 ? p->top : p->bottom, at.x, false);
        // Beside the train's vehicles the row does not count as hovered either, so a press there
        // starts no drag.
        if (p->hoverVehicle < 0) p->hoverTrain = -1;
    }
    if (m == MOUSE_PRESS) {
        p->pressTrain = p->hoverTrain;
        p->pressVehicle = p->hoverVehicle;
        if (p->pressVehicle >= 0) {
            const BitSet* set = p->pressTrain == 0 ? &p->topSet : &p->bottomSet;
            // The pressed vehicle decides for the whole drag: its mark is flipped and the others
            // get that same value. A drag across mixed marks thus evens them out instead of
            // toggling each.
            p->paintValue = !bitSetGet(set, (size_t)p->pressVehicle);
        }
    }
    // A drag has effect only in the row it began in. The press itself comes through here too and
    // sets just the one vehicle under it.
    if ((m == MOUSE_PRESS || m == MOUSE_HELD || m == MOUSE_RELEASE) && p->pressVehicle >= 0 && row == p->pressTrain) {
        const Train* t = row == 0 ? p->top : p->bottom;
        BitSet* set = row == 0 ? &p->topSet : &p->bottomSet;
        // Past the end counts as the last vehicle, so a drag may overshoot the train and still
        // reach it.
        const int32_t to = vehicleAtX(t, at.x, true);
        if (to >= 0) {
            // Repaints from the press to the pointer in either direction. Dragging from 1 to 3
            // sets 1, 2 and 3; pulling back to 2 leaves 3 as painted.
            const int32_t a = to < p->pressVehicle ? to : p->pressVehicle;
            const int32_t b = to < p->pressVehicle ? p->pressVehicle : to;
            for (int32_t i = a; i <= b; i++) bitSetSet(set, (size_t)i, p->paintValue != 0);
        }
    }
    // Outside the row test, so that a release beside the trains ends the drag as well.
    if (m == MOUSE_RELEASE) p->pressVehicle = p->pressTrain = -1;
}

// ---- [SECTION] buttons ----

uint64_t always(const Prop*, const void*) { return 1; }
// This getter and the two after it enable Send, Take and Swap: each button needs the trains whose
// carriages it would mark.
uint64_t topSet(const Prop* pr, const void*) { return panelOf(pr->data)->top != nullptr; }
uint64_t bottomSet(const Prop* pr, const void*) { return panelOf(pr->data)->bottom != nullptr; }
uint64_t bothSet(const Prop* pr, const void*) {
    const ShuntPanel* p = panelOf(pr->data);
    return p->top && p->bottom;
}

void clearClick(Button* b) {
    ShuntPanel* p = panelOfButton(b);
    bitSetClear(&p->topSet);
    bitSetClear(&p->bottomSet);
}
// Clearing both sets first drops marks on the bottom train, so just the top train's carriages end
// up marked. Engines stay where they are unless the player marks them by hand.
void sendClick(Button* b) {
    clearClick(b);
    ShuntPanel* p = panelOfButton(b);
    markCarriages(p->top, &p->topSet);
}
void takeClick(Button* b) {
    clearClick(b);
    ShuntPanel* p = panelOfButton(b);
    markCarriages(p->bottom, &p->bottomSet);
}
void swapClick(Button* b) {
    clearClick(b);
    ShuntPanel* p = panelOfButton(b);
    markCarriages(p->top, &p->topSet);
    markCarriages(p->bottom, &p->bottomSet);
}
// The order of the slots matters for more than looks: goClick sends the top train at once and
// gives the chosen plan to the bottom one.
void flipClick(Button* b) { exchange(panelOfButton(b)); }

// A click on the active mode takes the tool off the scene; a click on the other mode starts a new
// tool in that mode.
void toolToggle(ShuntPanel* p, int32_t mode) {
    if (p->toolMode == mode)
        sceneSetTool(nullptr);
    else
        shuntToolEnable(p, mode);
}
void targetTrainClick(Button* b) { toolToggle(panelOfButton(b), 1); }
void targetDepotClick(Button* b) { toolToggle(panelOfButton(b), 2); }
uint64_t trainModeOn(const Prop* pr, const void*) { return panelOf(pr->data)->toolMode == 1; }
uint64_t depotModeOn(const Prop* pr, const void*) { return panelOf(pr->data)->toolMode == 2; }
// Two filled slots show the check mark even while the tool is picking. 0 means no icon.
uint64_t trainToggleIcon(const Prop* pr, const void*) {
    const ShuntPanel* p = panelOf(pr->data);
    if (p->top && p->bottom) return (uintptr_t)&spr.icons.check[0];
    return p->toolMode == 1 ? (uintptr_t)&spr.icons.targetTrain[0] : 0;
}
// The panel opens with scene.trainCore as its depot, if there is one, so the check mark can show
// before the player has chosen anything.
uint64_t depotToggleIcon(const Prop* pr, const void*) {
    const ShuntPanel* p = panelOf(pr->data);
    if (p->depot) return (uintptr_t)&spr.icons.check[0];
    return p->toolMode == 2 ? (uintptr_t)&spr.icons.targetDepot[0] : (uintptr_t)&spr.icons.cross[0];
}

}  // namespace

// ---- [SECTION] go buttons ----

const char* shuntGoRefusal(const ShuntPanelView& v, uint32_t plan) {
    const bool both = v.trains == 2;
    if (plan == SHUNT_PLAN_AFTER_OTHER && !both) return "\n(Must set other train to use this mode)";
    if (!v.depot) return "\n(Must set target garage first)";
    if (v.marked == 0) return "\n(Must select at least 1 vehicle for transfer)";
    // Matches trainDoShuntTransfer, which splits a lone train only if some but not all vehicles
    // are marked: of 5, between 1 and 4 may go. With two trains one may give up all its vehicles,
    // and it is then disposed of.
    if (!both && v.marked >= v.vehicles) return "\n(Cannot transfer all vehicles when no target train is set)";
    return "";
}

// The sentences follow goClick: with two trains the plan is the bottom one's, with one train it is
// that train's own. SHUNT_PLAN_AFTER_OTHER has a single text because shuntGoRefusal turns it down
// without a second train. SHUNT_PLAN_END_OF_ORDERS falls to the default.
const char* shuntGoSentence(uint32_t plan, bool both) {
    switch (plan) {
    case SHUNT_PLAN_NONE:
        return both ? "Send the top train to the target garage now, and wait until the next time the bottom train "
                      "visits that garage."
                    : "Perform shunting the next time the train visits the target garage.";
    case SHUNT_PLAN_IMMEDIATELY:
        return both ? "Send both trains to meet up at the target garage now." : "Send the train to the target garage now.";
    case SHUNT_PLAN_AFTER_OTHER:
        return "Send the top train to the target garage now. Send the bottom train to meet up after the top train "
               "has arrived.";
    default:
        return both ? "Send the top train to the target garage now. Send the bottom train after it has reached the "
                      "end of its order list."
                    : "Send the train to the target garage after the end of its order list.";
    }
}

namespace {

// Taken from the panel at each call, so a new mark, a picked train or a lost depot shows in the go
// buttons without anyone notifying them.
ShuntPanelView viewOf(const ShuntPanel* p) {
    ShuntPanelView v{};
    v.trains = (p->top != nullptr) + (p->bottom != nullptr);
    v.depot = p->depot != nullptr;
    v.marked = marked(p->top, &p->topSet) + marked(p->bottom, &p->bottomSet);
    v.vehicles = (p->top ? trainVehicleCount(p->top) : 0) + (p->bottom ? trainVehicleCount(p->bottom) : 0);
    return v;
}

// context is the button whose property is being read, and goButton has put the plan in its data2.
// Without a button the plan is SHUNT_PLAN_NONE.
uint32_t planOf(const void* context) {
    return context ? (uint32_t)static_cast<const Button*>(context)->data2 : SHUNT_PLAN_NONE;
}
// Uses the same refusal as the tooltip, so a disabled go button also says why.
uint64_t goEnabled(const Prop* pr, const void* context) {
    return shuntGoRefusal(viewOf(panelOf(pr->data)), planOf(context))[0] == 0;
}
uint64_t goTip(const Prop* pr, const void* context) {
    const ShuntPanelView v = viewOf(panelOf(pr->data));
    const uint32_t plan = planOf(context);
    snprintf(tip, sizeof tip, "%s%s", shuntGoSentence(plan, v.trains == 2), shuntGoRefusal(v, plan));
    return (uintptr_t)tip;
}

// Packs one slot for the message. An empty slot gives id 0 and no marks, and leaves ret at the
// false of the caller's zeroed record; for a train, ret is true if its go is 0.
void fillSide(const Train* t, const BitSet* set, uint32_t* id, uint32_t words[8], bool* ret) {
    *id = t ? t->id : 0;
    memset(words, 0, 8 * sizeof(uint32_t));
    if (!t) return;
    // The message has room for 8 words, which is 256 vehicles; words that the set does not have
    // stay 0.
    for (size_t i = 0; i < 8 && i < set->wordCount; i++) words[i] = set->words[i];
    *ret = t->go == 0;
}

void goClick(Button* b) {
    ShuntPanel* p = panelOfButton(b);
    // The depot is dereferenced below, and depotGone may have cleared it.
    if (!p->depot) return;
    const uint8_t plan = (uint8_t)b->data2;
    NetShunt r{};
    r.depot = p->depot->id;
    fillSide(p->top, &p->topSet, &r.trainA, r.sendA, &r.retA);
    fillSide(p->bottom, &p->bottomSet, &r.trainB, r.sendB, &r.retB);
    if (p->top && p->bottom) {
        r.planA = SHUNT_PLAN_IMMEDIATELY;
        r.planB = plan;
    } else {
        r.planA = r.planB = plan;
    }
    // The record is complete and the window read out before the dispose, since the panel's memory
    // goes with the window. p must not be used after it.
    Window* w = p->window;
    kvrNetAction(&ZEF_TYPE_NetShunt, r);
    dispose(&w->component.disposable);
}

// The tooltip is fixed text, but enabled is a getter asked with the panel, so the button follows
// the slots without being updated by hand.
ActionButton* button(Bar* into, const char* name, const char* text, const Sprite* icon, const char* tooltip,
                     PropGetter enabled, ButtonAction click, ShuntPanel* p) {
    ActionButton* b = tuiAction(into, name, text, ptrProp(tooltip), Prop{0, p, enabled}, click, p, 1);
    if (icon) b->button.label.leftIcon = ptrProp(icon);
    b->button.label.insetLeft = b->button.label.insetRight = 3;
    b->button.label.insetTop = b->button.label.insetBottom = 3;
    return b;
}

// The plan goes into data2, where planOf reads it for the tooltip and the enabled test, and
// goClick for the message.
ActionButton* goButton(Bar* into, uint32_t plan, const char* name, const char* text, int32_t width, ShuntPanel* p) {
    ActionButton* b = tuiAction(into, name, text, Prop{0, p, goTip}, Prop{0, p, goEnabled}, goClick, p, 1);
    b->button.data2 = plan;
    b->button.label.component.sizeHint.value = propPackSize(width, 24);
    return b;
}

void panelGone(Listener* key, void*, int) {
    ShuntPanel* p = static_cast<ShuntPanel*>(key->data);
    // The tool's own listener is keyed by this window and may be gone now.
    if (liveTool && &liveTool->disposable == p->tool) liveTool = nullptr;
    // If some other tool is on the scene by now, it is left alone.
    if (p->tool && scene.tool == p->tool) sceneSetTool(nullptr);
    // The sets have storage of their own, which freeing the panel's block would not release.
    bitSetUninit(&p->topSet);
    bitSetUninit(&p->bottomSet);
}

Bar* row(Window* w, const char* name) {
    Bar* b = barNewLH(LOC);
    b->component.disposable.name = name;
    b->fill = 1;
    barAdd(&w->frame, &b->component, 0);
    return b;
}

}  // namespace

// One button with three outcomes: a train that has a shunt target gets a NetUnshunt, an open panel
// is closed, and otherwise a panel is opened. The shunt test comes first, so no panel is opened
// here for a train that already has one planned.
void tuiShuntToggle(Button* b) {
    TrainUI* ui = reinterpret_cast<TrainUI*>((uintptr_t)b->data);
    Train* t = ui->train;
    if (t->shuntOrder.target) {
        kvrNetAction(&ZEF_TYPE_NetUnshunt, NetUnshunt{t->id});
        return;
    }
    if (ui->shunt) {
        dispose(&ui->shunt->component.disposable);
        return;
    }
    if (!scene.desktop) return;
    tuiCloseOthers(ui, nullptr);
    Window* w = tuiSubWindowL(ui, &ui->shunt, "ShuntWindow");
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        ShuntPanel* p = static_cast<ShuntPanel*>(ocallocL(LOC, sizeof(ShuntPanel)));
        delOnDispose(&w->component.disposable, p);
        p->ui = ui;
        p->train = t;
        p->window = w;
        p->bottom = t;
        p->hoverVehicle = p->hoverTrain = p->pressVehicle = p->pressTrain = -1;
        bitSetInit(&p->topSet, 1);
        const uint32_t n = trainVehicleCount(t);
        bitSetInit(&p->bottomSet, (n + 31) / 32 ? (n + 31) / 32 : 1);
        listenerAdd(&w->component.disposable.listeners, nullptr, panelGone, p, nullptr, 0, 0);
        for (size_t i = 0; i < p->bottomSet.wordCount; i++) p->bottomSet.words[i] = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < n; i++)
            if (!isCarriage(trainVehicleAt(t, i))) {
                // All vehicles start out marked except the first engine, which is to stay with the
                // window's train: an engine with 3 carriages has 1 to 3 marked. Further engines
                // keep their marks. Without an engine all are marked, and the go buttons refuse
                // until one is unmarked or a second train is picked.
                bitSetSet(&p->bottomSet, i, false);
                break;
            }
        setDepot(p, scene.trainCore);

        w->component.userData = p;

        Filler* swapper = fillerNewL(LOC);
        swapper->component.disposable.name = "TrainArranger";
        swapper->data = p;
        swapper->paintCallback = tvsPaint;
        swapper->component.update = swapperUpdate;
        swapper->component.sizeHint = Prop{0, p, swapperSize};
        ScrollPane* pane = scrollPaneNewL(LOC, &swapper->component, SCROLL_PANE_HORIZONTAL);
        pane->component.disposable.name = "TrainArrangerScrollPane";
        // Room for the swapper and the scroll bar under it.
        pane->component.sizeHint = valueProp(propPackSize(320, SWAPPER_H + 26));
        barAdd(&w->frame, &pane->component, 1);

        Bar* r1 = row(w, "ShuntRow1");
        button(r1, "ClearButton", "Clear", &spr.icons.shuntDirections[0], "Press clear all vehicle transfers", always,
               clearClick, p);
        button(r1, "SendButton", "Send", &spr.icons.shuntDirections[1],
               "Press to transfer all carriages from the top train to the bottom train", topSet, sendClick, p);
        button(r1, "TakeButton", "Take", &spr.icons.shuntDirections[2],
               "Press to transfer all carriages from the bottom train to the top train", bottomSet, takeClick, p);
        button(r1, "SwapButton", "Swap", &spr.icons.shuntDirections[3], "Press to swap all carriages between the trains",
               bothSet, swapClick, p);
        Bar* r2 = row(w, "ShuntRow2");
        ToggleButton* tt = tuiToggle(r2, "TargetTrainButton", Prop{0, p, trainToggleIcon},
                                     ptrProp("Click this and select another train to transfer vehicles to and/or from."),
                                     Prop{0, p, trainModeOn}, Prop{0, p, always}, targetTrainClick, p, 1);
        tt->button.label.text = ptrProp("Set target train");
        tt->button.label.component.sizeHint.value = propPackSize(80, 24);
        ToggleButton* td = tuiToggle(
            r2, "TargetDepotButton", Prop{0, p, depotToggleIcon},
            ptrProp("Click this and select where the transfer should happen (the Train Core or a Turntable)."),
            Prop{0, p, depotModeOn}, Prop{0, p, always}, targetDepotClick, p, 1);
        td->button.label.text = ptrProp("Set target garage");
        td->button.label.component.sizeHint.value = propPackSize(80, 24);
        WindowResizer* grip = windowResizerNewL(LOC);
        const int32_t gripW = 16;
        Bar* r3 = row(w, "ShuntRow3");
        goButton(r3, SHUNT_PLAN_AFTER_OTHER, "SHUNT_PLAN_AFTER_OTHER", "Go (sequentially)", 80, p);
        goButton(r3, SHUNT_PLAN_NONE, "SHUNT_PLAN_NONE", "Go (lazy)", 80 - gripW, p);
        ActionButton* flip = tuiAction(r3, "FlipButton", nullptr, ptrProp("Flip the positions of the top and bottom trains"),
                                       Prop{0, p, always}, flipClick, p, 0);
        flip->button.label.leftIcon = ptrProp(&spr.icons.flip[0]);
        flip->button.label.component.sizeHint.value = propPackSize(gripW, 24);
        Bar* r4 = row(w, "ShuntRow4");
        goButton(r4, SHUNT_PLAN_END_OF_ORDERS, "SHUNT_PLAN_END_OF_ORDERS", "Go (after orders)", 80, p);
        goButton(r4, SHUNT_PLAN_IMMEDIATELY, "SHUNT_PLAN_IMMEDIATELY", "Go (asap)", 80 - gripW, p);
        barAdd(r4, &grip->label.component, 0);
        shuntToolEnable(p, 1);
    } END_TRY
    desktopAdd(scene.desktop, w);
}

// Null both when the train has no TrainUI and when its shunt panel is closed.
Window* kvrTrainUIShuntWindow(const Train* train) {
    const TrainUI* ui = tuiOf(train);
    return ui ? ui->shunt : nullptr;
}

// Translates the slots into own and other, so the caller need not know whether the player has
// flipped them. other is null while no second train is set. The mark pointers lead into the panel
// and hold only as long as its window does. On false, out is left untouched.
bool kvrTrainUIShuntPanelState(const Train* train, ShuntPanelState* out) {
    const Window* w = kvrTrainUIShuntWindow(train);
    const ShuntPanel* p = w ? static_cast<const ShuntPanel*>(w->component.userData) : nullptr;
    if (!p) return false;
    const bool ownOnTop = p->top == p->train;
    out->picking = p->toolMode;
    out->other = ownOnTop ? p->bottom : p->top;
    out->garage = p->depot;
    out->ownMarks = ownOnTop ? &p->topSet : &p->bottomSet;
    out->otherMarks = ownOnTop ? &p->bottomSet : &p->topSet;
    return true;
}
