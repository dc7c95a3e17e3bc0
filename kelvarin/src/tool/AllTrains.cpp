/*
 * Opens and closes a window that lists trains, and narrows the list to trains with an order to a
 * chosen structure. The pick tool takes the structure under the view's cursor and hands it to
 * atSetTarget, which fills the filtered list; the list widget gets its rows through atListSource,
 * which chooses between that list and the map's. All of this shares the global allTrains, and
 * disposal listeners take out trains, a target or a window that go away. The filtered list is set
 * up while the window is built and freed when it closes, so its slots pointer also tells whether a
 * filter can exist.
 */
#include "tool/AllTrains.h"

#include <string.h>

#include "AssetCatalogues.h"
#include "tool/Tools.h"
#include "DesktopMemory.h"
#include "ErrorMessage.h"
#include "KVRKeys.h"
#include "KVRPaint.h"
#include "Scene.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/Scroll.h"
#include "gui/Window.h"
#include "structures/Structure.h"
#include "vehicles/Train.h"
#include "vehicles/TrainList.h"

AllTrainsState allTrains;

namespace {

// The pick tool: the cursor the view delivered this frame.
struct AtPickTool {
    // Has to stay the first member, because atPickStep casts the Disposable pointer straight back
    // to AtPickTool.
    Disposable disposable;
    // Set by atPickMouse and cleared by atPickStep, so the square is not drawn from an old cursor
    // once the mouse has left the view.
    uint8_t active;
    KVRCursor cursor;
};

// ---- [SECTION] the filter ----

void atTrainGone(Listener* key, void*, int) {
    // The train's address travels in the listener's extra1, so the entry is found by comparing
    // pointers, without reading the train. A train already out of the list is ignored.
    const ptrdiff_t i = aListIndexOfV(&allTrains.filtered, reinterpret_cast<void*>(key->extra1));
    if (i >= 0) aListRemove(&allTrains.filtered, (size_t)i);
}

// Takes the listener off each listed train before emptying the list. The arguments must match
// those of listenerAdd in atFilterRebuild, the address in extra1 included, or listeners would stay
// behind and pile up with every rebuild.
void filterClear(void) {
    AList* f = &allTrains.filtered;
    // Null slots mean the window has not been built yet or is already closed.
    if (!f->slots) return;
    for (size_t i = 0; i < f->count; i++) {
        Train* t = static_cast<Train*>(f->slots[i].v);
        listenerRemove(&t->disposable.listeners, nullptr, atTrainGone, nullptr, nullptr, (uintptr_t)t, 0);
    }
    aListClear(f);
}

// Starts from an empty list, so a call without a target leaves the filter empty. The map's trains
// are scanned in order, so the filtered rows keep that order.
void atFilterRebuild(void) {
    filterClear();
    if (!allTrains.target || !allTrains.filtered.slots) return;
    const AList* all = &scene.map.trains;
    for (size_t i = 0; i < all->count; i++) {
        Train* t = static_cast<Train*>(all->slots[i].v);
        if (!atTrainMatches(t, allTrains.target, allTrains.matchBuilding)) continue;
        aListAdd(&allTrains.filtered, ASlot{.v = t});
        listenerAdd(&t->disposable.listeners, nullptr, atTrainGone, nullptr, nullptr, (uintptr_t)t, 0);
    }
}

// Runs while the target is being disposed and so, unlike dropTarget, does not unhook its own
// listener. With the target null, atListSource goes back to all trains.
void atTargetGone(Listener*, void*, int) {
    filterClear();
    allTrains.target = nullptr;
}

// Drops the filter and stops watching the target.
void dropTarget(void) {
    filterClear();
    if (KVRStructure* t = allTrains.target)
        listenerRemove(&t->disposable.listeners, nullptr, atTargetGone, nullptr, nullptr, 0, 0);
    allTrains.target = nullptr;
}

void atWindowDisposed(Listener*, void*, int) {
    // Comes before the list is freed, because filterClear needs the entries to find the trains it
    // still listens to.
    dropTarget();
    aListUninit(&allTrains.filtered);
    // Zeroed slots make filterClear and atFilterRebuild return early from now on.
    memset(&allTrains.filtered, 0, sizeof allTrains.filtered);
    allTrains.window = nullptr;
    allTrains.trainList = nullptr;
    // A pick that outlived the window would set a target that nothing shows.
    if (allTrains.pickTool && scene.tool == allTrains.pickTool) sceneSetTool(nullptr);
    else if (allTrains.pickTool) dispose(allTrains.pickTool);
}

// ---- [SECTION] the pick tool ----

void atPickDisposed(Disposable*) {
    // Runs however the pick ends: a valid click, a second press of the button, another tool or the
    // window closing.
    allTrains.picking = 0;
    allTrains.pickTool = nullptr;
}

void atPickStep(Disposable* d) { reinterpret_cast<AtPickTool*>(d)->active = 0; }

// Uses the same flag test as atSetTarget, so a structure found here is accepted there while the
// window is open. The grid is indexed by row first, then column.
KVRStructure* destinationAt(const KVRCursor& c) {
    if (!scene.map.structureGrid || !kvrMapContains(&scene.map, c.x, c.y)) return nullptr;
    KVRStructure* s = scene.map.structureGrid[c.y][c.x];
    return s && (s->flags & KVR_STRUCT_TARGET) ? s : nullptr;
}

// Until disposableInitL succeeds the memory is freed directly; after that a failure disposes the
// tool, which also runs atPickDisposed.
void startPicking(void) {
    AtPickTool* tool = static_cast<AtPickTool*>(ocallocL(LOC, sizeof(AtPickTool)));
    TRY {
        FINALLY(EXC_ANY, [](void* p) { ofree(LOC, p); }, tool);
        disposableInitL(LOC, &tool->disposable, atPickDisposed);
    } END_TRY
    tool->disposable.selfBlock = tool;
    tool->disposable.name = "Show Going To";
    tool->cursor = KVRCursor{KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0};
    TRY {
        FINALLY(EXC_ANY, disposeV, &tool->disposable);
        instanceListAdd(&scene.viewInputList, &tool->disposable, atPickMouse, 0.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &tool->disposable, atPickRender, 1000.0, INSTANCE_SEQUENCE_AUTO);
        sceneSetTool(&tool->disposable);
    } END_TRY
    sceneSetToolStep(atPickStep);
    sceneSetToolCursor(1);
    // Set after sceneSetTool, since the disposal of a previous pick tool would clear both fields
    // again.
    allTrains.pickTool = &tool->disposable;
    allTrains.picking = 1;
}

// ---- [SECTION] the window ----

const AList* atRows(TrainList*) { return atListSource(); }

// True from the start of a pick until the target is dropped, so the toggle stays lit across the
// change from picking to filtering.
uint64_t atFilterActive(const Prop*, const void*) { return allTrains.picking || allTrains.target; }
uint64_t atTargetSet(const Prop*, const void*) { return allTrains.target != nullptr; }
uint64_t atModeText(const Prop*, const void*) { return (uintptr_t)(allTrains.matchBuilding ? "Building" : "Industry"); }
uint64_t atTargetText(const Prop*, const void*) {
    return (uintptr_t)(allTrains.target ? allTrains.target->disposable.name : "(Showing all trains)");
}

void atTargetToggleButton(Button*) { atTargetToggle(); }
void atModeToggleButton(Button*) { atModeToggle(); }
void atRefreshButton(Button*) { atRefreshAction(); }

void buildWindow(Window* w) {
    Component* c = &w->component;
    c->disposable.name = "YourTrainsWindow";
    windowSetTitle(w, "Your Trains");
    // Initialised before the listener that frees it is added. If a later step throws, the caller
    // disposes the window and atWindowDisposed releases the list.
    aListInit(&allTrains.filtered, 4);
    listenerAdd(&c->disposable.listeners, nullptr, atWindowDisposed, nullptr, nullptr, 0, 0);

    Bar* header = barNewLH(LOC);
    barAdd(&w->frame, &header->component, 0.0);
    ToggleButton* show = toggleButtonNewL(LOC);
    barAdd(header, &show->button.label.component, 0.0);
    show->button.label.component.disposable.name = "ShowGoingTo";
    show->button.label.text = ptrProp("Show going to");
    show->button.label.component.sizeHint.value = propPackSize(88, 18);
    show->button.label.component.tooltip = ptrProp(
        "Click this, then select a target building on the map.\nThis will show only trains going to the target.");
    show->on = Prop{0, nullptr, atFilterActive};
    show->toggle = atTargetToggleButton;

    ActionButton* mode = actionButtonNewL(LOC, atModeToggleButton);
    barAdd(header, &mode->button.label.component, 0.0);
    mode->button.label.component.disposable.name = "FilterMode";
    mode->button.label.text = Prop{0, nullptr, atModeText};
    mode->button.label.component.sizeHint.value = propPackSize(60, 18);
    mode->button.label.component.tooltip =
        ptrProp("Whether to include trains going to the same industry,\nor only trains going to the exact building.");
    mode->enabled = Prop{0, nullptr, atFilterActive};

    Label* target = labelNewL(LOC);
    barAdd(header, &target->component, 1.0);
    target->component.disposable.name = "FilterTarget";
    target->insetLeft = target->insetTop = target->insetRight = target->insetBottom = 4;
    target->alignX = 0.0f;
    target->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
    target->text = Prop{0, nullptr, atTargetText};

    ActionButton* refresh = actionButtonNewL(LOC, atRefreshButton);
    barAdd(header, &refresh->button.label.component, 0.0);
    refresh->button.label.component.disposable.name = "FilterRefresh";
    refresh->button.label.leftIcon = ptrProp(&spr.icons.repeat[0]);
    refresh->button.label.component.tooltip = ptrProp("Click to refresh the filtered list");
    refresh->enabled = Prop{0, nullptr, atTargetSet};

    // Neither depot nor selection: no moves, a click opens the train.
    TrainList* list = trainListNewL(LOC, atRows);
    TRY {
        FINALLY(EXC_ANY, disposeV, &list->component.disposable);
        ScrollPane* pane = scrollPaneNewL(LOC, &list->component, SCROLL_PANE_VERTICAL | SCROLL_PANE_HORIZONTAL);
        barAdd(&w->frame, &pane->component, 1.0);
        pane->component.sizeHint = valueProp(propPackSize(336, 256));
        scrollPaneSetCorner(pane, &windowResizerNewL(LOC)->label.component);
    } END_TRY
    allTrains.trainList = &list->component;
}

void toolbarAction(Button*) { allTrainsToggleAction(); }

}  // namespace

// ---- [SECTION] interface ----

bool atTrainMatches(const Train* train, const KVRStructure* target, uint8_t matchBuilding) {
    // One matching order is enough. For a target in industry A, a train ordered to another
    // building of A matches with matchBuilding 0 but not with 1.
    for (size_t i = 0; i < train->orders.count; i++) {
        const KVRStructure* s = trainOrderAt(train, (uint32_t)i)->target;
        if (!s) continue;
        if (s == target) return true;
        // A building of no industry shares it with no other.
        if (!matchBuilding && target->industry && s->industry == target->industry) return true;
    }
    return false;
}

int32_t atTrainRow(const Train* train) {
    if (!allTrains.window || !allTrains.trainList) return -1;
    // Searches the same list the widget shows, so the index is valid for the current filter and
    // changes when the filter does.
    const AList* rows = atListSource();
    for (size_t i = 0; i < rows->count; i++)
        if (rows->slots[i].v == train) return (int32_t)i;
    return -1;
}

const AList* atListSource(void) {
    // An empty filtered list is still returned while a target is set, so a target without trains
    // shows no rows instead of every train.
    return allTrains.target && allTrains.filtered.slots ? &allTrains.filtered : &scene.map.trains;
}

bool atSetTarget(KVRStructure* target) {
    if (!allTrains.window || !target || !(target->flags & KVR_STRUCT_TARGET)) return false;
    // Unhooks the old target first; choosing the same structure twice therefore leaves one
    // listener on it, not two.
    dropTarget();
    allTrains.target = target;
    listenerAdd(&target->disposable.listeners, nullptr, atTargetGone, nullptr, nullptr, 0, 0);
    // Needs the target already stored, because the rebuild reads it from allTrains.
    atFilterRebuild();
    return true;
}

void atTargetToggle(void) {
    // The target is tested before the pick. If both exist, the first press drops the target and
    // the second cancels the pick.
    if (allTrains.target) dropTarget();
    else if (allTrains.picking) sceneSetTool(nullptr);
    else startPicking();
}

void atModeToggle(void) {
    allTrains.matchBuilding ^= 1;
    if (allTrains.target) atFilterRebuild();
}

// The listeners only remove trains, so new trains and changed orders enter the filter through a
// rebuild like this one.
void atRefreshAction(void) { atFilterRebuild(); }

void atPickMouse(void* object) {
    AtPickTool* tool = static_cast<AtPickTool*>(object);
    const KVRView* view = static_cast<const KVRView*>(scene.currentView);
    if (!view || view->leftState == MOUSE_NONE) return;
    tool->active = 1;
    tool->cursor = view->cursor;
    // Hovering and pressing just move the preview square; the choice is made when the button is
    // released.
    if (view->leftState != MOUSE_RELEASE) return;
    if (!allTrains.window) {
        // Nothing to show a target in: the pick ends here.
        dispose(&tool->disposable);
        return;
    }
    if (KVRStructure* s = destinationAt(tool->cursor)) {
        // The target is set before the tool goes, so atFilterActive does not turn false in
        // between.
        atSetTarget(s);
        dispose(&tool->disposable);
    } else {
        // The tool stays active after a miss, and the player can click again.
        errorMessageShowAt(tool->cursor.x, tool->cursor.y, "That is not a valid destination building");
    }
}

void atPickRender(void* object) {
    const AtPickTool* tool = static_cast<const AtPickTool*>(object);
    if (!tool->active || tool->cursor.x == KVR_CURSOR_NONE) return;
    // The colour depends on the same destinationAt test as the click, so it shows beforehand
    // whether a release here would be accepted.
    kvrPaintPreviewSquare(tool->cursor.x, tool->cursor.y, destinationAt(tool->cursor) ? 0xFFFFFFFF : 0xFFFF0000);
}

void allTrainsToggleAction(void) {
    if (allTrains.window) {
        // The disposal runs atWindowDisposed, which clears allTrains.window, so nothing is reset
        // here.
        dispose(&allTrains.window->component.disposable);
        return;
    }
    if (!scene.desktop) return;
    Window* w = nullptr;
    {
        const GuiStyleScope scope(&guiStyleBlue);
        w = windowNewL(LOC);
        TRY {
            FINALLY(EXC_ANY, disposeV, &w->component.disposable);
            buildWindow(w);
        } END_TRY
    }
    // Stored once the window is complete; if building throws, the pointer stays null and the next
    // press tries again.
    allTrains.window = w;
    desktopAddMem(scene.desktop, w, DESKTOP_MEM_POSITION | DESKTOP_MEM_SIZE, DESKTOP_PLACE_CASCADE);
}

void kvrAllTrainsBuildToolbar(Component* container) {
    kvrToolbarToggle(container, "AllTrainsToggleButton", ptrProp(&spr.icons.trains[0]), "Your Trains", toolbarAction, nonNullPtrProp(reinterpret_cast<void**>(&allTrains.window)), kvrKeys.Your_Trains_Window_Toggle, &guiStyleBlue);
}
