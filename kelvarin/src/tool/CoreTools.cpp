/*
 * Places the Train Core, clones trains and shows the core's stock, solar power and trains in a
 * window. Placement and cloning are scene tools that share one mode variable, set once the tool is
 * installed and reset when it is disposed. The tools check and preview, but changes to the game go
 * out as net actions, and netCorePlacement repeats the check before it builds. The pointers to the
 * windows and widgets are kept file-wide and cleared when these are disposed, so a null pointer
 * means closed. Closing the core window also ends a running tool.
 */
#include "tool/CoreTools.h"

#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "DesktopMemory.h"
#include "ErrorMessage.h"
#include "KVRKeys.h"
#include "KVRNet.h"
#include "KVRPaint.h"
#include "Memory.h"
#include "Resources.h"
#include "Scene.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/MessageBox.h"
#include "gui/PaintUtil.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "structures/TrainCore.h"
#include "tool/IndustryView.h"
#include "tool/StructureBuild.h"
#include "gui/Scroll.h"
#include "structures/TrainCore.h"
#include "tk/Input.h"
#include "tool/Tools.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainBuild.h"
#include "vehicles/TrainList.h"

namespace {

// Tells which tool runs and, during placement, the orientation too. The orientation buttons write
// to it directly, so the next scan already uses the new value.
int32_t mode = CT_MODE_NONE;
Window* coreWindow = nullptr;
Window* dialog = nullptr;
Button* toolbarButton = nullptr;
TrainList* coreList = nullptr;
// Whether the pointer was over the delete area at the last deleteUpdate; the area's text, icon and
// background read it.
bool deleteHover = false;

// What the open dialog places when the player answers "Yes".
struct Pending {
    // Kept apart from the tool, whose cursor and orientation can still change while the question
    // is open.
    KVRRect rect;
    bool yAligned;
} pending{};

bool corePlaced() { return scene.trainCore != nullptr; }

}  // namespace

int32_t ctMode(void) { return mode; }
Window* ctConfirmationDialog(void) { return dialog; }
Window* ctWindow(void) { return coreWindow; }
TrainList* ctTrainList(void) { return coreList; }

// ---- [SECTION] command ----

void netCorePlacement(void* payload) {
    // The result is worked out for every issuer, but only the local one gets a message or a sound,
    // because of the kvrNetLocalIssuer test below.
    const NetCorePlacement* r = static_cast<const NetCorePlacement*>(payload);
    const KVRRect rect{r->rect.x, r->rect.y, r->rect.w, r->rect.h};
    const KVRMap* map = &scene.map;
    // A peer's rectangle is not trusted: the core is 4 x 4 and lies wholly
    // on the map, whatever the record says, before the scan is asked.
    StructureBuildResult result = SBR_OUTSIDE;
    // Two opposite corners are enough for a rectangle: at x = 10, y = 20 the tiles (10, 20) and
    // (13, 23) are tested. The conditions run left to right, so the scan is not reached with a
    // rectangle that fails them.
    if (rect.w == 4 && rect.h == 4 && map->heights && kvrMapContains(map, rect.x, rect.y) &&
        kvrMapContains(map, rect.x + 3, rect.y + 3))
        result = structureBuildScan(&rect, r->yAligned ? 1 : 0, SBT_TRAIN_CORE, nullptr, false);
    if (result == SBR_OK && !scene.coreIndustry) THROW(EXC_ARGUMENT, "The core has no industry.");
    if (result == SBR_OK) kvrTrainCoreNewL(LOC, rect.x, rect.y, r->yAligned ? 1 : 0, scene.coreIndustry);
    if (!kvrNetLocalIssuer) return;
    // Relies on SBR_OK being zero: every other result counts as a refusal.
    if (result) {
        structureBuildRefusalShow(SBT_TRAIN_CORE, result);
        return;
    }
    if (sounds.structureBuild1.data) errorMessagePlay(&sounds.structureBuild1);
}

// ---- [SECTION] placement tool ----

namespace {

struct CorePlacementTool {
    // Has to stay the first member, because cpStep casts the Disposable pointer back to the tool.
    Disposable disposable;  // "Core Placement"
    KVRCursor cur;
    uint8_t active;
    Window* window;
};

// Every way of ending the tool comes through here, so the buttons that read the mode go dark
// without further code.
void cpDispose(Disposable*) { mode = CT_MODE_NONE; }

bool yAligned() { return mode == CT_MODE_PLACE_Y; }

KVRRect footprint(const CorePlacementTool* t) { return structureBuildRectAt(t->cur, 4, 4, yAligned() ? 1 : 0); }

// Only sends the request; the core is created when netCorePlacement handles the record.
void issue(const KVRRect& rect, bool alongY) {
    const NetCorePlacement r{{rect.x, rect.y, rect.w, rect.h}, alongY};
    kvrNetAction(&ZEF_TYPE_NetCorePlacement, r);
}

void closeDialog() {
    // The disposal clears dialog through clearOnDispose, so calling this with no open dialog does
    // nothing.
    if (dialog) dispose(&dialog->component.disposable);
}

void disposeTool() {
    if (scene.tool) dispose(scene.tool);
}

void yesAction(Button*) {
    // Works from the place and orientation held when the question was asked, not from where the
    // cursor is now.
    const Pending p = pending;
    // Scans again, because the map may have changed while the dialog was waiting.
    const StructureBuildResult result = structureBuildScan(&p.rect, p.yAligned ? 1 : 0, SBT_TRAIN_CORE, nullptr, false);
    closeDialog();
    if (result) {
        structureBuildRefusalShow(SBT_TRAIN_CORE, result);
        return;
    }
    issue(p.rect, p.yAligned);
    disposeTool();
}

void noAction(Button*) { closeDialog(); }

void ask(CorePlacementTool* t, const char* text, const KVRRect& rect) {
    MessageBox box = messageBox(scene.desktop, "Confirm Train Core placement", text, "Yes", yesAction, "No", noAction);
    dialog = box.window;
    box.first->label.component.disposable.name = "YesButton";
    box.second->label.component.disposable.name = "NoButton";
    box.message->component.disposable.name = "ConfirmationText";
    // Sets dialog back to null however the window is closed, which closeDialog and
    // ctConfirmationDialog depend on.
    clearOnDispose(nullptr, &dialog->component.disposable, &dialog, sizeof dialog);
    // Bound one way: the end of the tool closes the question, while answering "No" leaves the tool
    // running for another try.
    bindDisposal(&t->disposable, &dialog->component.disposable);
    pending = Pending{rect, yAligned()};
}

void cpMouse(void* tool) {
    CorePlacementTool* t = static_cast<CorePlacementTool*>(tool);
    KVRView* view = static_cast<KVRView*>(scene.currentView);
    if (!view || view->leftState == MOUSE_NONE) return;
    t->active = 1;
    t->cur = view->cursor;
    // Hovering moves the footprint but leaves an open question alone, so the player can move the
    // mouse to its buttons.
    if (view->leftState == MOUSE_HOVER) return;
    // A new press withdraws the old question, so there is one dialog at most and pending belongs
    // to it.
    closeDialog();
    if (view->leftState != MOUSE_RELEASE) return;
    const KVRRect rect = footprint(t);
    // Scanned before any question, so the player is not asked to confirm a place that would be
    // refused.
    const StructureBuildResult result = structureBuildScan(&rect, yAligned() ? 1 : 0, SBT_TRAIN_CORE, nullptr, false);
    if (result) {
        structureBuildRefusalShow(SBT_TRAIN_CORE, result);
        return;
    }
    // One question is asked at most. With no contract chosen and a bonus card left, only the
    // contract question appears, since its "Yes" issues the placement without returning here.
    if (scene.contracts.mandatory && scene.contracts.nextSelection == 0) {
        ask(t,
            "You have not chosen any contracts.\nPlacing the Train Core now will result in one being chosen for "
            "you.\nIs this okay?",
            rect);
        return;
    }
    if (scene.cards.bonus.count) {
        ask(t,
            "You still have a bonus card available for use.\nBonus card effects may be delayed if the Train Core "
            "is placed first.\nIs this okay?",
            rect);
        return;
    }
    issue(rect, yAligned());
    disposeTool();
}

// Runs the same scan as the click, over the same footprint, but with the last argument true and
// the result dropped: here it serves the preview alone.
void cpRender(void* tool) {
    CorePlacementTool* t = static_cast<CorePlacementTool*>(tool);
    if (!t->active || !scene.map.heights) return;
    const KVRRect rect = footprint(t);
    structureBuildScan(&rect, yAligned() ? 1 : 0, SBT_TRAIN_CORE, nullptr, true);
}

void cpPaint(void* tool) {
    CorePlacementTool* t = static_cast<CorePlacementTool*>(tool);
    if (!t->active || !scene.map.heights) return;
    // The orientation is fixed at 0 here; the footprint is square, so its sides are 4 either way.
    const KVRRect rect = structureBuildRectAt(t->cur, 4, 4, 0);
    kvrPaintDepositBlockages(&rect, (uint32_t)-1);
}

void cpStep(Disposable* tool) {
    // The footprint is drawn again only after cpMouse has seen the mouse in the view.
    reinterpret_cast<CorePlacementTool*>(tool)->active = 0;
    // The tool ends itself once the core stands.
    if (corePlaced()) dispose(tool);
}

void cpModeButton(Bar* bar, int32_t value) {
    IntButton* b = intButtonNewL(LOC, &mode, INT_BUTTON_SET, value);
    Component* c = &b->button.label.component;
    barAdd(bar, c, 0.0);
    c->disposable.name = value == CT_MODE_PLACE_Y ? "CorePlacementY" : "CorePlacementX";
    c->tooltip = ptrProp("Place the Train Core with this orientation");
    b->button.label.leftIcon = ptrProp(value == CT_MODE_PLACE_Y ? &spr.icons.trainCore12[0] : &spr.icons.trainCoreL[0]);
}

}  // namespace

// Installs the tool first and its window second; without a desktop the tool runs alone, in the X
// orientation. From sceneSetTool on the tool can be ended from outside, and the disposal resets
// the mode.
void corePlacementEnable(Component* anchor) {
    CorePlacementTool* t = static_cast<CorePlacementTool*>(ocalloc(LOC, sizeof *t));
    if (!t) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    disposableInitL(LOC, &t->disposable, cpDispose);
    // Ties the memory block to the disposable, so the guard below can dispose the tool instead of
    // freeing it.
    t->disposable.selfBlock = t;
    t->disposable.name = "Core Placement";
    TRY {
        FINALLY(EXC_ANY, disposeV, &t->disposable);
        sceneSetTool(&t->disposable);
    } END_TRY
    instanceListAdd(&scene.viewInputList, &t->disposable, cpMouse, 0.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &t->disposable, cpRender, 100.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.paintList, &t->disposable, cpPaint, 1000.0, INSTANCE_SEQUENCE_AUTO);
    sceneSetToolCursor(1);
    sceneSetToolStep(cpStep);
    // After sceneSetTool, whose disposal of the previous tool clears the mode.
    mode = CT_MODE_PLACE_X;
    if (!scene.desktop) return;
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "CorePlacementWindow";
        windowSetTitle(w, "Core Placement");
        Bar* row = barNewLH(LOC);
        barAdd(&w->frame, &row->component, 0.0);
        cpModeButton(row, CT_MODE_PLACE_X);
        cpModeButton(row, CT_MODE_PLACE_Y);
    } END_TRY
    // Closing either closes the other.
    bindDisposal(&t->disposable, &w->component.disposable);
    bindDisposal(&w->component.disposable, &t->disposable);
    t->window = w;
    desktopAdd(scene.desktop, w);
    if (anchor) windowSetAnchor(w, anchor);
}

// ---- [SECTION] clone tool ----

namespace {

struct CloneTool {
    Disposable disposable;  // "Clone Train"
    KVRCursor cur;
    uint8_t active;
};

void cloneDispose(Disposable*) { mode = CT_MODE_NONE; }

// After a clone is issued the tool ends, unless Ctrl keeps it for the next train.
void cloneIssued() {
    // The mode test makes sure that the tool being disposed is the clone tool and not another that
    // has taken its place.
    if (!kvrCtrlHeld() && mode == CT_MODE_CLONE && scene.tool) dispose(scene.tool);
}

// Both ways of choosing a train, a click on the map and cloneTrainClick, end here. The train is
// sent by id, since a pointer means nothing to another machine.
void cloneTrain(const Train* t) {
    kvrNetAction(&ZEF_TYPE_NetCloneTrain, NetCloneTrain{t->id});
    cloneIssued();
}

void cloneTrainClick(void* train) { cloneTrain(static_cast<Train*>(train)); }

bool firstTrain(void* train, void* user) {
    *static_cast<Train**>(user) = static_cast<Train*>(train);
    return true;
}

void cloneMouse(void* tool) {
    CloneTool* t = static_cast<CloneTool*>(tool);
    KVRView* view = static_cast<KVRView*>(scene.currentView);
    if (!view || view->leftState == MOUSE_NONE) return;
    t->active = 1;
    t->cur = view->cursor;
    if (view->leftState != MOUSE_RELEASE) return;
    // Stays null when the cursor is off the map or no path there holds a train; either way the
    // player gets the message and keeps the tool.
    Train* train = nullptr;
    if (scene.map.heights && kvrMapContains(&scene.map, t->cur.x, t->cur.y))
        kvrPathsForTrainsAt(&scene.map.paths, t->cur.x, t->cur.y, firstTrain, &train);
    if (!train) {
        errorMessageShowAt(t->cur.x, t->cur.y, "There is no train to clone here");
        return;
    }
    cloneTrain(train);
}

void cloneRender(void* tool) {
    CloneTool* t = static_cast<CloneTool*>(tool);
    if (t->active && scene.map.heights) kvrPaintPreviewSquare(t->cur.x, t->cur.y, 0xFFFFFFFFu);
}

void cloneStep(Disposable* tool) { reinterpret_cast<CloneTool*>(tool)->active = 0; }

}  // namespace

void cbToggle(Button*) {
    if (mode == CT_MODE_CLONE) {
        // Removing the tool disposes it, and cloneDispose then resets the mode.
        sceneSetTool(nullptr);
        return;
    }
    CloneTool* t = static_cast<CloneTool*>(ocalloc(LOC, sizeof *t));
    if (!t) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    disposableInitL(LOC, &t->disposable, cloneDispose);
    t->disposable.selfBlock = t;
    t->disposable.name = "Clone Train";
    TRY {
        FINALLY(EXC_ANY, disposeV, &t->disposable);
        sceneSetToolExt(&t->disposable, 0, &spr.icons.cloneTrain[0], cloneTrainClick, cloneStep, 1);
    } END_TRY
    instanceListAdd(&scene.viewInputList, &t->disposable, cloneMouse, 0.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &t->disposable, cloneRender, 1000.0, INSTANCE_SEQUENCE_AUTO);
    // After sceneSetTool, whose disposal of the previous tool clears the mode.
    mode = CT_MODE_CLONE;
}

// ---- [SECTION] the core window ----

namespace {

// Worked out at each read, so the label follows the sun. Before the core stands the result is 0,
// as with a sun level of 0.
uint64_t solarWatts(const Prop*, const void*) {
    return corePlaced() ? (uint64_t)CORE_SOLAR_WATTS * scene.power.sun.level : 0;
}

uint64_t resourceAmount(const Prop* p, const void*) {
    const KVRIndustry* ind = scene.coreIndustry;
    // The property's value is the resource index given in addResources. Going through uint32_t
    // keeps the low 32 bits and leaves the upper half zero.
    return ind ? (uint64_t)(uint32_t)ind->stock.amount[p->value] : 0;
}

// One button has two jobs. Its label, icon, lit state and lock each ask corePlaced when read, so
// it turns from placing to building trains without being rebuilt.
uint64_t buildLabel(const Prop*, const void*) {
    return (uintptr_t)(corePlaced() ? "Build Trains" : "Place the Train Core");
}
uint64_t buildIcon(const Prop*, const void*) {
    return (uintptr_t)(corePlaced() ? &spr.icons.train2[0] : &spr.icons.trainCore2[0]);
}
uint64_t buildOn(const Prop*, const void*) {
    return corePlaced() ? kvrTrainBuildWindow() != nullptr : mode != CT_MODE_NONE;
}
uint64_t buildEnabled(const Prop*, const void*) {
    return !(scene.ss.controlLocks & (corePlaced() ? CT_LOCK_TRAINS : CT_LOCK_PLACEMENT));
}

void buildToggle(Button* b) {
    if (corePlaced()) {
        if (Window* w = kvrTrainBuildWindow()) {
            dispose(&w->component.disposable);
            return;
        }
        Window* w = kvrTrainBuildWindowOpen(&b->label.component);
        // Closing the core window also closes the build window; closing the build window leaves
        // the core window open.
        if (w && coreWindow) bindDisposal(&coreWindow->component.disposable, &w->component.disposable);
        return;
    }
    // With no core yet, a second press cancels the running placement instead of starting another.
    if (mode != CT_MODE_NONE) {
        disposeTool();
        return;
    }
    corePlacementEnable(&b->label.component);
}

void locationAction(Button*) { kvrCamGoToStructure(scene.trainCore); }
uint64_t locationEnabled(const Prop*, const void*) { return corePlaced(); }

void coreWindowGone(Listener*, void*, int) {
    coreWindow = nullptr;
    coreList = nullptr;
    deleteHover = false;
    // A window opened later starts with no row selected.
    coreSelectedRow = -1;
    // Either tool has a mode other than CT_MODE_NONE, so closing the window ends placement as well
    // as cloning.
    if (mode != CT_MODE_NONE) sceneSetTool(nullptr);
}

// ---- the list of the core's trains ----

const AList* coreRows(TrainList*) {
    // Null until the core stands, so callers have to test the result before counting rows.
    return corePlaced() ? &reinterpret_cast<KVRDepot*>(scene.trainCore)->rows : nullptr;
}
KVRStructure* coreDepot(TrainList*) { return scene.trainCore; }
// Returns the shared variable itself, after putting it back in range. With 3 rows the values -1 to
// 2 are kept, while 3 or -2 becomes -1; this covers rows that vanished since the selection was
// made.
int32_t* coreSelection(TrainList* l) {
    const AList* rows = coreRows(l);
    if (!rows || coreSelectedRow >= (int32_t)rows->count || coreSelectedRow < -1) coreSelectedRow = -1;
    return &coreSelectedRow;
}

// ---- clone button and delete area ----

uint64_t cloneOn(const Prop*, const void*) { return mode == CT_MODE_CLONE; }
uint64_t cloneEnabled(const Prop*, const void*) { return corePlaced() && !(scene.ss.controlLocks & CT_LOCK_TRAINS); }

// The vehicle the core list drags and, in a multi drag, every one behind
// it, while the drag still matches the core's rows; null otherwise.
Train* draggedVehicles(uint32_t* first, uint32_t* last) {
    TrainList* l = coreList;
    if (!l || !corePlaced() || !l->dragged || !trainListDragAllowed(l) || l->pressColumn < 0) return nullptr;
    const AList* rows = coreRows(l);
    // The rows can shift during a drag, so the row pressed at the start must still hold the
    // dragged train.
    if (l->pressRow < 0 || (size_t)l->pressRow >= rows->count || rows->slots[l->pressRow].v != l->dragged)
        return nullptr;
    Train* t = l->dragged;
    // The range is half open. In a train of 5 vehicles pressed at column 2, a single drag gives 2
    // to 3, so just vehicle 2, and a multi drag gives 2 to 5. The outputs are left untouched when
    // null is returned.
    const uint32_t n = trainVehicleCount(t);
    if ((uint32_t)l->pressColumn >= n) return nullptr;
    *first = (uint32_t)l->pressColumn;
    *last = l->multi ? n : *first + 1;
    return t;
}

void deleteUpdate(Component* c, GuiPoint p) {
    // Updated before any return below, so the highlight is right even when nothing is dropped. The
    // right and bottom edges are outside: at a width of 48, x runs from 0 to 47.
    deleteHover = p.x >= 0 && p.y >= 0 && p.x < c->w && p.y < c->h;
    // The list holds the capture while it drags: the button going up is the
    // drop, seen here before the list's own update ends the drag.
    if (!deleteHover || !coreList || guiRoot.captured != &coreList->component) return;
    // While the button is still down the drag goes on and nothing is deleted.
    if (mbState[MB_LEFT] & INPUT_HELD) return;
    uint32_t first = 0, last = 0;
    Train* t = draggedVehicles(&first, &last);
    if (!t || (scene.ss.controlLocks & CT_LOCK_TRAINS)) return;
    // A train that still has a path is refused as a whole, even if just one of its vehicles was
    // dragged.
    if (t->path) {
        errorMessageShow("Cannot delete vehicle(s) because the train is not fully inside the Train Core.");
        return;
    }
    // Sends the first vehicle and whether those behind it go too; the end of the range serves the
    // refund text alone.
    kvrNetAction(&ZEF_TYPE_NetDelVehicles, NetDelVehicles{t->id, (uint8_t)first, coreList->multi != 0});
}

bool dropHovering() {
    uint32_t first = 0, last = 0;
    return deleteHover && draggedVehicles(&first, &last);
}

// Writes into the label's own buffer, which has to be at least as large as the 24 bytes given to
// snprintf. With no drop pending it returns an empty literal and leaves the buffer alone.
uint64_t deleteText(const Prop* p, const void*) {
    char* buffer = static_cast<char*>(p->data);
    uint32_t first = 0, last = 0;
    Train* t = deleteHover ? draggedVehicles(&first, &last) : nullptr;
    if (!t) return (uintptr_t)"";
    int64_t metal = 0;
    for (uint32_t i = first; i < last; i++)
        if (const RailVehicleTypeInfo* T = zefAttr_RailVehicleType((int32_t)trainVehicleAt(t, i)->type))
            metal += T->buildCost.amounts[rvtOrd(RES_METAL)];
    // Costs are added up first and divided once, which drops the remainder: two vehicles of 1500
    // each give "+3", not "+2".
    snprintf(buffer, 24, "+%i", (int)(metal / 1000));
    return (uintptr_t)buffer;
}
uint64_t deleteMetalIcon(const Prop*, const void*) {
    // Zero stands for no icon, so the metal icon appears together with the refund figure.
    return dropHovering() ? (uintptr_t)&spr.icons.resources[rvtOrd(RES_METAL)] : 0;
}

void deleteBackground(Component* c, uint64_t) {
    const uint32_t* style = guiRoot.style->colors;
    paintSolid(c->w, c->h, dropHovering() ? style[GUI_STYLE_BUTTON_ON] : style[GUI_STYLE_LABEL_BG]);
}

void addCloneAndDelete(Bar* side) {
    ToggleButton* clone = toggleButtonNewL(LOC);
    Component* c = &clone->button.label.component;
    barAdd(side, c, 0.0);
    c->disposable.name = "CloneTrainToggleButton";
    c->tooltip = ptrProp("Clone an existing train");
    clone->button.label.leftIcon = ptrProp(&spr.icons.clone2[0]);
    clone->on = Prop{0, nullptr, cloneOn};
    clone->enabled = Prop{0, nullptr, cloneEnabled};
    clone->toggle = cbToggle;
    kvrKey2Component(c, kvrKeys.Train_Core_Clone);
    Label* area = labelNewL(LOC);
    barAdd(side, &area->component, 1.0);
    area->component.disposable.name = "DeleteArea";
    area->component.tooltip = ptrProp("Drag and drop vehicles here to dismantle them for a Metal refund");
    // Replaces the label's update, which is how the area notices a drop although the list holds
    // the capture.
    area->component.update = deleteUpdate;
    area->component.sizeHint = valueProp(propPackSize(48, 40));
    area->leftIcon = ptrProp(&spr.icons.scrap2[0]);
    char* buffer = static_cast<char*>(ocallocL(LOC, 24));
    // Ties the buffer to the label, so it lives as long as the text property that points to it.
    delOnDispose(&area->component.disposable, buffer);
    area->text = Prop{(uint64_t)(uintptr_t)buffer, buffer, deleteText};
    area->rightIcon = Prop{0, nullptr, deleteMetalIcon};
    area->background = Background{0, deleteBackground};
}

void addTrainList(Bar* body) {
    Bar* column = barNewLV(LOC);
    barAdd(body, &column->component, 1.0);
    TrainList* list = trainListNewL(LOC, coreRows);
    // The depot and selection callbacks are what let this list move vehicles and mark a row.
    list->depot = coreDepot;
    list->selection = coreSelection;
    ScrollPane* pane = scrollPaneNewL(LOC, &list->component, 3);
    barAdd(column, &pane->component, 1.0);
    pane->component.disposable.name = "TrainListScrollPane";
    pane->component.sizeHint = valueProp(propPackSize(336, 64));
    scrollPaneSetCorner(pane, &windowResizerNewL(LOC)->label.component);
    // Kept so that deleteUpdate can read the drag from the list; coreWindowGone clears it.
    coreList = list;
}

void addResources(Bar* column) {
    for (uint32_t row = 0; row < 2; row++) {
        if (row) barAdd(column, &separatorNewLH(LOC, guiRoot.style->colors[GUI_STYLE_WINDOW])->component, 0.0);
        Bar* line = barNewLH(LOC);
        barAdd(column, &line->component, 0.0);
        for (uint32_t k = 0; k < 8; k++) {
            // Two rows of eight cover the indices 0 to 15; row 1, column 3 is resource 11.
            const uint32_t i = row * 8 + k;
            IntLabel* l = intLabelNewL(LOC, "");
            barAdd(line, &l->label.component, 1.0);
            l->label.component.disposable.name = "CoreResourceAmount";
            l->zeroText = "0";
            l->value = Prop{i, nullptr, resourceAmount};
            // The label is passed as the property's data, so the shared text function can read the
            // amount from the label it writes for.
            l->label.text = Prop{0, l, kvrAmountLabelText};
            l->label.leftIcon = ptrProp(&spr.icons.resources[i]);
            l->label.component.tooltip = ptrProp(kvrResourceByIndex(i)->displayName);
        }
    }
}

void buildWindow(Window* w, Button** build) {
    w->component.disposable.name = "TrainCoreWindow";
    windowSetTitle(w, "Train Core");
    ActionButton* loc = actionButtonNewL(LOC, locationAction);
    // Goes in just before the last child of the title row, so with three children it gets index 2.
    // The row must already have at least one child.
    barInsert(&w->titleRow, w->titleRow.children.count - 1, &loc->button.label.component, 0.0);
    loc->button.label.leftIcon = ptrProp(&spr.icons.location[0]);
    loc->enabled = Prop{0, nullptr, locationEnabled};
    Bar* resources = barNewLV(LOC);
    barAdd(&w->frame, &resources->component, 0.0);
    resources->component.disposable.name = "TrainCoreResources";
    resources->background = solidBackground(0xFFA0A0A0u);
    addResources(resources);
    barAdd(&w->frame, &separatorNewLH(LOC, guiRoot.style->colors[GUI_STYLE_WINDOW])->component, 0.0);
    Bar* body = barNewLH(LOC);
    barAdd(&w->frame, &body->component, 1.0);
    Bar* side = barNewLV(LOC);
    barAdd(body, &side->component, 0.0);
    IntLabel* power = intLabelNewL(LOC, "");
    barAdd(side, &power->label.component, 0.0);
    power->label.component.disposable.name = "PowerLabel";
    power->zeroText = "None";
    power->value = Prop{0, nullptr, solarWatts};
    power->label.text = Prop{0, power, kvrPowerLabelText};
    power->label.leftIcon = ptrProp(&spr.icons.electricity[0]);
    power->label.component.tooltip = ptrProp("Power generated by the Train Core's solar panels");
    ToggleButton* b = toggleButtonNewL(LOC);
    Component* c = &b->button.label.component;
    barAdd(side, c, 0.0);
    c->disposable.name = "CoreBuildToggleButton";
    b->button.label.text = Prop{0, nullptr, buildLabel};
    b->button.label.leftIcon = Prop{0, nullptr, buildIcon};
    b->on = Prop{0, nullptr, buildOn};
    b->enabled = Prop{0, nullptr, buildEnabled};
    b->toggle = buildToggle;
    // The same key is also handled in toolbarUpdate, which can open the window first.
    kvrKey2Component(c, kvrKeys.Train_Core_Build);
    *build = &b->button;
    addCloneAndDelete(side);
    addTrainList(body);
}

}  // namespace

Button* ctOpenWindow(bool fromToolbar) {
    // Null tells the caller that no window was made; otherwise the result is the build button,
    // used as the anchor for the placement window.
    if (!scene.desktop) return nullptr;
    Window* w = nullptr;
    Button* build = nullptr;
    {
        const GuiStyleScope scope(&guiStyleOrange);
        w = windowNewL(LOC);
        TRY {
            FINALLY(EXC_ANY, disposeV, &w->component.disposable);
            buildWindow(w, &build);
        } END_TRY
    }
    // Set once the window is complete, so a failed build does not leave a pointer to a disposed
    // window.
    coreWindow = w;
    listenerAdd(&w->component.disposable.listeners, nullptr, coreWindowGone, nullptr, nullptr, 0, 0);
    desktopAddMem(scene.desktop, w, DESKTOP_MEM_POSITION | DESKTOP_MEM_SIZE, DESKTOP_PLACE_CASCADE);
    if (fromToolbar && toolbarButton) windowSetAnchor(w, &toolbarButton->label.component);
    return build;
}

void kvrCoreWindowShow(void) {
    if (coreWindow) {
        desktopRaise(scene.desktop, coreWindow);
        return;
    }
    ctOpenWindow(false);
    // Tested again, because opening does nothing without a desktop.
    if (coreWindow) desktopPlaceAtMouse(scene.desktop, coreWindow);
}

// ---- [SECTION] toolbar ----

namespace {

void toolbarAction(Button* b) {
    // A Ctrl-click does not open or close the window, even when there is no core to go to.
    if (kvrCtrlHeld()) {
        if (scene.coreIndustry && corePlaced()) kvrCamGoToStructure(scene.trainCore);
        return;
    }
    if (coreWindow) {
        dispose(&coreWindow->component.disposable);
        return;
    }
    Button* build = ctOpenWindow(true);
    // Before the core stands, opening the window starts placement at once, unless it is locked or
    // a tool of this file already runs.
    if (build && !corePlaced() && !(scene.ss.controlLocks & CT_LOCK_PLACEMENT) && mode == CT_MODE_NONE)
        corePlacementEnable(&build->label.component);
    (void)b;
}

void openAndTrigger(const char* name) {
    // The named button exists only inside the core window, so that has to be open first. The names
    // must match those given in buildWindow and addCloneAndDelete.
    if (!coreWindow) ctOpenWindow(true);
    if (coreWindow) kvrKeyTriggerNamed(&coreWindow->component, name);
}

void toolbarUpdate(Component* c, GuiPoint p) {
    toolbarButton = reinterpret_cast<Button*>(c);
    // Each shortcut returns at once, so one update handles one of them at most and skips the
    // button's own mouse handling.
    if (kvrKeyPressedInGame(kvrKeys.Train_Core_Window_Toggle)) {
        toolbarAction(toolbarButton);
        return;
    }
    if (kvrKeyPressedInGame(kvrKeys.Train_Core_Build)) {
        openAndTrigger("CoreBuildToggleButton");
        return;
    }
    if (kvrKeyPressedInGame(kvrKeys.Train_Core_Clone)) {
        openAndTrigger("CloneTrainToggleButton");
        return;
    }
    // This function replaces the button's update, so ordinary clicks and hovering have to be
    // passed on here.
    buttonUpdate(c, p);
}

uint64_t toolbarLabel(const Prop*, const void*) {
    return (uintptr_t)(corePlaced() ? "Train Core\n(Ctrl-click for location)" : "Train Core");
}

}  // namespace

void kvrCoreToolsBuildToolbar(Component* container) {
    ToggleButton* b = toggleButtonNewL(LOC);
    Component* c = &b->button.label.component;
    barAdd(reinterpret_cast<Bar*>(container), c, 0.0);
    c->disposable.name = "TrainCoreToggleButton";
    c->tooltip = Prop{0, nullptr, toolbarLabel};
    b->button.label.leftIcon = ptrProp(&spr.icons.trainCore[0]);
    b->on = nonNullPtrProp(reinterpret_cast<void**>(&coreWindow));
    b->toggle = toolbarAction;
    kvrKey2Component(c, kvrKeys.Train_Core_Window_Toggle);
    c->update = toolbarUpdate;
    toolbarButton = &b->button;
    // The shortcuts and the window's anchor use toolbarButton, so it must not outlive the button
    // it points to.
    clearOnDispose(nullptr, &c->disposable, &toolbarButton, sizeof toolbarButton);
}
