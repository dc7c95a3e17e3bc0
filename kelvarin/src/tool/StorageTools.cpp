/*
 * Lets the player place and remove storage buildings and storage units, one tile at a time. A
 * button in the window sets the shared mode and makes a tool current; the tool's mouse callback
 * tests the tile under the pointer, and its render and paint callbacks show the verdict, the cost
 * and the host. On release an accepted and affordable action is sent as a network command, whose
 * handler repeats the test, settles the cost with the core's stock and changes the map. The tool
 * is bound to the open window, so closing the window ends the tool, and ending the tool resets the
 * mode.
 */
#include "tool/StorageTools.h"

#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "ErrorMessage.h"
#include "KVRKeys.h"
#include "KVRNet.h"
#include "KVRPaint.h"
#include "Memory.h"
#include "Scene.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "structures/Storage.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "tool/Destruction.h"
#include "tool/StructureBuild.h"
#include "tool/Tools.h"

namespace {

// The mode of the current tool, read by the callbacks and the window's buttons. Disposing a
// storage tool sets it back to none.
int32_t mode = STORAGE_MODE_NONE;
// Set once the window is fully built and cleared by windowGone, so it doubles as the open or
// closed state.
Window* window = nullptr;
Button* toolbarButton = nullptr;


// True for exactly one bit among bits 0 to 15. For example 4 & 3 is 0, so 4 passes; 6 & 5 is 4, so
// 6 fails; 0x10000 is left out because it is the building mode.
bool unitMode(int32_t m) { return m > 0 && m < 0x10000 && (m & (m - 1)) == 0; }

// The grid is indexed row first and the tile is not bounds-checked here, so a caller has to make
// sure that it lies on the map.
KVRStructure* structureAt(int32_t x, int32_t y) { return scene.map.structureGrid[y][x]; }

// RES_METAL is a bit mask; counting its trailing zeros gives the resource's index in a Stash's
// amounts.
constexpr uint32_t METAL = (uint32_t)__builtin_ctz(RES_METAL);
constexpr uint32_t LUMBER = (uint32_t)__builtin_ctz(RES_LUMBER);

}  // namespace

// ---- [SECTION] site test ----

int32_t storageAction(int32_t m, bool remove) {
    // The remove flag turns building into removing. Removing units ignores the flag, since that
    // mode has no building counterpart.
    if (m == STORAGE_MODE_BUILDING) return remove ? STORAGE_REMOVE : STORAGE_BUILD;
    if (m == STORAGE_MODE_REMOVE_UNITS) return STORAGE_REMOVE_UNIT;
    if (unitMode(m)) return remove ? STORAGE_REMOVE_UNIT : STORAGE_BUILD_UNIT;
    // Reached by the none and destroy modes too: 0x10001 is not below 0x10000, so it does not pass
    // as a unit mode.
    return -1;
}

const char* storageActionText(int32_t action) {
    static const char* const TEXTS[4] = {"build storage building", "remove storage building", "build storage unit",
                                         "remove storage unit"};
    return action >= 0 && action < 4 ? TEXTS[action] : "use storage";
}

// Writes orientation only when a host is found, so callers set a default first.
KVRStructure* storageFindTarget(KVRCursor at, uint32_t* orientation) {
    const KVRMap* map = &scene.map;
    const struct {
        int32_t dx, dy;
        uint32_t direction;
    } CANDIDATES[4] = {{-1, 0, 0}, {1, 0, 2}, {0, -1, 3}, {0, 1, 1}};
    // Positions are in 1/256 of a tile, in 64 bits so that the squares below cannot wrap. A
    // fraction of 0x8000 on tile 10 gives 2560 + 128 = 2688, the tile's middle.
    const int64_t px = (int64_t)at.x * 256 + (at.fracX >> 8), py = (int64_t)at.y * 256 + (at.fracY >> 8);
    KVRStructure* best = nullptr;
    int64_t bestDistance = 0;
    for (const auto& c : CANDIDATES) {
        const int32_t x = at.x + c.dx, y = at.y + c.dy;
        if (!kvrMapContains(map, x, y)) continue;
        KVRStructure* s = structureAt(x, y);
        if (!s || !(s->flags & KVR_STRUCT_STORAGE_TARGET) || !s->industry) continue;
        // Measures to the middle of the neighbouring tile, not of the whole structure. With the
        // pointer on tile 10, a quarter across and half way down, the left neighbour is 192 units
        // away, the right one 320, and those above and below have a squared distance of 69632
        // against 36864 for the left, so the left one wins.
        const int64_t dx = (int64_t)x * 256 + 128 - px, dy = (int64_t)y * 256 + 128 - py;
        const int64_t d = dx * dx + dy * dy;
        // An equal distance does not replace the earlier candidate: from the exact middle of the
        // tile all four are 256 away, and left is preferred, then right, above and below.
        if (best && d >= bestDistance) continue;
        best = s;
        bestDistance = d;
        *orientation = c.direction;
    }
    return best;
}

// The order of the tests decides which reason the player sees when several apply. The cost is
// added to what the stash already holds, so callers pass a zeroed one.
int storageSiteTest(KVRCursor at, int32_t m, bool remove, Stash* cost) {
    const KVRMap* map = &scene.map;
    if (!map->heights || !kvrMapContains(map, at.x, at.y)) return STORAGE_OUTSIDE;
    const int32_t action = storageAction(m, remove);
    // Only a corrupt or foreign command carries another mode.
    if (action < 0) return STORAGE_ILLEGAL;
    const int32_t x = at.x, y = at.y;
    // A removal needs only the matching structure on the tile; the terrain, track and distance
    // rules below apply to building.
    if (action == STORAGE_REMOVE || action == STORAGE_REMOVE_UNIT) {
        KVRStructure* s = structureAt(x, y);
        const uint32_t flag = action == STORAGE_REMOVE ? KVR_STRUCT_STORAGE : KVR_STRUCT_STORAGE_UNIT;
        if (!s || !(s->flags & flag) || !s->demolish) return STORAGE_NO_SUCH_BUILDING;
        // Given a stash, demolish only answers whether removal is possible and reports the refund;
        // storageBuildCommit passes null to carry it out.
        const uint32_t answer = s->demolish(s, cost);
        if (answer == 0) return STORAGE_OK;
        return answer == KVR_STORAGE_REFUSED ? STORAGE_HOLDS_RESOURCES : STORAGE_BUILDING_IN_WAY;
    }
    uint32_t orientation = 0;
    if (action == STORAGE_BUILD_UNIT && !storageFindTarget(at, &orientation)) return STORAGE_NO_HOST;
    // Only buildings keep the distance to other industries. A unit has to stand beside one, so the
    // rule would refuse it.
    if (action == STORAGE_BUILD && structureBuildNearIndustry(x, y)) return STORAGE_TOO_CLOSE;
    // Heights belong to grid corners, so a tile reads one column and one row further than its own
    // index.
    const int32_t c[4] = {map->heights[y][x], map->heights[y][x + 1], map->heights[y + 1][x],
                          map->heights[y + 1][x + 1]};
    int32_t hi = c[0];
    for (int32_t h : c) hi = h > hi ? h : hi;
    // Only the highest corner counts: with the sea at 10, corners 9, 9, 9, 10 pass and four
    // corners at 9 are refused.
    if (hi < map->seaLevel) return STORAGE_UNDERWATER;
    // A corner may lie one unit below the highest: with a highest corner of 10, 9 is accepted and
    // 8 is too steep.
    for (int32_t h : c)
        if (h < hi - 1) return STORAGE_STEEP;
    if (structureAt(x, y)) return STORAGE_BUILDING_IN_WAY;
    const KVRTileWord w = map->tiles[y][x];
    if (kvrTileContent(w) & 0x20) return STORAGE_TRACK;
    // Bit 29 of the tile word, which marks an object such as a shipping lane or debris on the
    // tile.
    if ((w >> 24) & 0x20) return STORAGE_TILE;
    // Nothing is added before this point when building, so a refused site leaves the cost as it
    // was.
    if (action == STORAGE_BUILD)
        cost->amount[LUMBER] += STORAGE_BUILDING_LUMBER;
    else
        cost->amount[METAL] += STORAGE_UNIT_METAL;
    return STORAGE_OK;
}

void storageRefusalText(char* out, size_t size, int32_t m, bool remove, int code) {
    static const char* const TEXTS[12] = {
        "Cannot %s here because the position is out of bounds",
        "Cannot %s here because the position is out of bounds",
        "Cannot %s here because the position is underwater",
        "Cannot %s here because the slope is too steep",
        "Cannot %s here because there is a building in the way",
        "Cannot %s here because it has resources in it",
        "Cannot %s here because there is a railroad track in the way",
        "Cannot %s here because there is a tile in the way",
        "Cannot %s because it is not adjacent to a suitable building",
        "Cannot %s here because there is no such building",
        "Cannot %s because it is too close to another industry",
        "Cannot %s because an illegal value was sent",
    };
    // Codes outside 1 to 11, zero included, fall back to the out of bounds text, so the index
    // stays inside the table.
    const char* text = code >= 1 && code <= 11 ? TEXTS[code] : TEXTS[1];
    int32_t action = storageAction(m, remove);
    // A mode no button has reads as a unit mode, as the texts have it.
    if (action < 0) action = remove ? STORAGE_REMOVE_UNIT : STORAGE_BUILD_UNIT;
    snprintf(out, size, text, storageActionText(action));
}

void storageRefusalShow(int32_t x, int32_t y, int32_t m, bool remove, int code) {
    char text[160];
    storageRefusalText(text, sizeof text, m, remove, code);
    // The finished text goes in as an argument, not as the format, so a percent sign in it would
    // not be read as a directive.
    errorMessageShowAt(x, y, "%s", text);
}

// ---- [SECTION] command ----

void storageBuildCommit(void* payload) {
    const NetStorageBuild* r = static_cast<const NetStorageBuild*>(payload);
    // Has to come before the core's stock is used below, where scene.coreIndustry is read without
    // a null test.
    kvrCheckCorePlaced();
    const KVRCursor at = r->start;
    Stash cost{};
    // The sender's test is not enough: the map may have changed before the command runs. The
    // outcome has to depend on the command and the scene alone; kvrNetLocalIssuer may decide only
    // about messages and sound.
    const int code = storageSiteTest(at, r->selected, r->rem, &cost);
    if (code) {
        if (kvrNetLocalIssuer) storageRefusalShow(at.x, at.y, r->selected, r->rem, code);
        return;
    }
    const int32_t action = storageAction(r->selected, r->rem);
    KVRIndustry* core = scene.coreIndustry;
    // For a removal the amounts are refunds and so negative.
    if (!kvrStashHas(&core->stock, &cost)) {
        if (kvrNetLocalIssuer) {
            const int32_t tile[2] = {at.x, at.y};
            errorMessageLacking(tile, storageActionText(action), &cost);
        }
        return;
    }
    // The host is looked up before anything is paid.
    uint32_t orientation = 0;
    // Uses the cursor carried by the command, fractions included, so the same neighbour is picked
    // as in the site test above, which has already refused a unit without a host.
    KVRStructure* host = action == STORAGE_BUILD_UNIT ? storageFindTarget(at, &orientation) : nullptr;
    // Settles both directions: subtracting a building's 100000 Lumber pays for it, and subtracting
    // a negative refund gives it back.
    kvrStashSubClamp(&core->stock, &core->capacity, &cost);
    Sound* sound = nullptr;
    switch (action) {
        case STORAGE_REMOVE:
        case STORAGE_REMOVE_UNIT: {
            KVRStructure* s = structureAt(at.x, at.y);
            // Null makes this the actual removal; the refund was collected by the site test and
            // has been credited already.
            s->demolish(s, nullptr);
            sound = action == STORAGE_REMOVE ? &sounds.structureRemove1 : &sounds.structureRemove0;
            break;
        }
        case STORAGE_BUILD:
            kvrStorageBuild(at.x, at.y);
            sound = &sounds.structureBuild0;
            break;
        // Only attaching a unit arrives here, because the site test has refused a mode without an
        // action. The unit joins its host's industry, and the mode's single bit names its
        // resource.
        default:
            kvrStorageUnitNewL(LOC, at.x, at.y, orientation, (uint32_t)r->selected, host->industry);
            sound = &sounds.structureConvert;
            break;
    }
    if (kvrNetLocalIssuer && sound->data) errorMessagePlay(sound);
}

// ---- [SECTION] the tool ----

namespace {

// The state of one tool, from its selection to its disposal. The Disposable has to stay the first
// member, because stStep casts a pointer to it back to the whole record.
struct StorageTool {
    Disposable disposable;  // "Storage"
    // The view in which the press or hover took place; a drag that ends up in another view is
    // refused.
    KVRView* view;
    // start is the tile acted on and stays put while the button is held; cur follows the pointer.
    KVRCursor start, cur;
    int32_t mode;
    uint8_t remove;
    int32_t refusalAt[2];
    int result;
    // Cleared by stStep and set by stMouse, so nothing is drawn in a frame in which no view
    // reported the pointer.
    uint8_t active;
    uint8_t valid;
    Stash cost;
    BmfText costText;
    KVRDemolitionArea area;
};

// Runs however the tool ends: another tool, a closed window, a lock or a second click on the
// mode's button.
void stDispose(Disposable*) { mode = STORAGE_MODE_NONE; }

bool onMap(const KVRCursor& c) { return scene.map.heights && kvrMapContains(&scene.map, c.x, c.y); }

void stMouse(void* tool) {
    StorageTool* t = static_cast<StorageTool*>(tool);
    KVRView* view = static_cast<KVRView*>(scene.currentView);
    if (!view || view->leftState == MOUSE_NONE) return;
    t->active = 1;
    t->cur = view->cursor;
    // Hovering and pressing move the start; while dragging it is left alone, so a release
    // elsewhere on the map still acts on the tile that was pressed.
    if (view->leftState == MOUSE_HOVER || view->leftState == MOUSE_PRESS) {
        t->view = view;
        t->start = t->cur;
    }
    if (!onMap(t->start) || !onMap(t->cur) || view != t->view) {
        t->result = STORAGE_OUTSIDE;
        t->valid = 0;
        return;
    }
    // The site test adds to the stash, so without this the cost would grow with every call.
    memset(&t->cost, 0, sizeof t->cost);
    const bool release = view->leftState == MOUSE_RELEASE;
    if (mode == STORAGE_MODE_DESTROY) {
        kvrDestructionDrag(&t->area, release);
        return;
    }
    t->mode = mode;
    // Read anew on each call, so the command carries the state of Ctrl at the release, not at the
    // press.
    t->remove = kvrCtrlHeld();
    t->result = storageSiteTest(t->start, mode, t->remove, &t->cost);
    t->valid = t->result == STORAGE_OK;
    // Up to here the work also runs while hovering, which gives the render and paint callbacks
    // their verdict and cost.
    if (!release) return;
    if (t->result) {
        storageRefusalShow(t->start.x, t->start.y, mode, t->remove, t->result);
        return;
    }
    if (kvrStashHas(&scene.coreIndustry->stock, &t->cost)) {
        // With Shift held an affordable release sends nothing. The stock is not touched here; the
        // handler takes the cost when the command runs.
        if (!kvrShiftHeld())
            kvrNetAction(&ZEF_TYPE_NetStorageBuild, NetStorageBuild{t->start, t->cur, mode, t->remove != 0});
        return;
    }
    const int32_t tile[2] = {t->start.x, t->start.y};
    errorMessageLacking(tile, storageActionText(storageAction(mode, t->remove)), &t->cost);
}

void stRender(void* tool) {
    StorageTool* t = static_cast<StorageTool*>(tool);
    if (!t->active || !onMap(t->start) || !onMap(t->cur)) return;
    if (mode == STORAGE_MODE_DESTROY) {
        kvrDestructionRender(&t->area);
        return;
    }
    const bool removing = t->remove || mode == STORAGE_MODE_REMOVE_UNITS;
    // Red for a refusal, before anything else, then orange for removing and blue for building.
    const uint32_t colour = t->result ? 0xFFFF0000u : removing ? 0xFFFF8000u : 0xFF2040FFu;
    if (mode == STORAGE_MODE_BUILDING && !t->remove)
        structureBuildIndustryBoundaryDraw(t->start.x, t->start.y, 1, 1);
    kvrPaintPreviewSquare(t->start.x, t->start.y, colour);
}

void stPaint(void* tool) {
    StorageTool* t = static_cast<StorageTool*>(tool);
    if (!t->active) return;
    if (mode == STORAGE_MODE_DESTROY) {
        if (onMap(t->start) && onMap(t->cur)) kvrDestructionPaint(&t->area);
        return;
    }
    if (!onMap(t->start)) return;
    if (mode == STORAGE_MODE_BUILDING && !t->remove) {
        // The tile's blockages are painted with no deposit type exempt, as a storage building uses
        // none.
        const KVRRect rect{t->start.x, t->start.y, 1, 1};
        kvrPaintDepositBlockages(&rect, (uint32_t)-1);
    }
    uint32_t orientation = 0;
    // The line is drawn even when the site is refused for another reason, and shows which
    // neighbour the pointer's position within the tile selects.
    if (unitMode(mode) && !t->remove)
        if (const KVRStructure* host = storageFindTarget(t->start, &orientation)) {
            const KVRMap* map = &scene.map;
            const float ax = (float)t->start.x + 0.5f, ay = (float)t->start.y + 0.5f;
            const float bx = (float)host->rect.x + host->rect.w * 0.5f, by = (float)host->rect.y + host->rect.h * 0.5f;
            // The host's z is in quarter units, hence the factor that brings it to the scale of
            // the drawing.
            kvrPaintConnection3(V3{ax, ay, kvrMapHeightAt(map, V2{ax, ay})}, V3{bx, by, host->z * 0.25f},
                                0xFFCCAA88u);
        }
    int32_t out[4];
    kvrPaintToolCost(out, &t->costText, t->cost.amount, !t->valid);
}

void stStep(Disposable* tool) {
    StorageTool* t = reinterpret_cast<StorageTool*>(tool);
    t->active = 0;
    // A lock that comes on ends the tool.
    if (scene.ss.controlLocks & STORAGE_LOCK_TOOL) dispose(tool);
}

}  // namespace

int32_t storageMode(void) { return mode; }
Window* storageWindow(void) { return window; }

// Each selection makes a new tool record, and the previous tool is disposed of on the way. If the
// setup throws, the record is disposed of too.
void storageModeSelect(int32_t m) {
    StorageTool* t = static_cast<StorageTool*>(ocalloc(LOC, sizeof *t));
    if (!t) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    disposableInitL(LOC, &t->disposable, stDispose);
    t->disposable.selfBlock = t;
    t->disposable.name = "Storage";
    TRY {
        FINALLY(EXC_ANY, disposeV, &t->disposable);
        bmfTextInit(&t->costText, &fonts.ubuntu12);
        bindDisposal(&t->disposable, &t->costText.disposable);
        if (window) bindDisposal(&window->component.disposable, &t->disposable);
        sceneSetTool(&t->disposable);
    } END_TRY
    sceneSetToolStep(stStep);
    sceneSetToolCursor(1);
    sceneSetOverlay(1);
    // After sceneSetTool, whose disposal of the previous tool clears the mode.
    mode = m;
    // The area holds pointers into this same record, so demolition shares the tool's drag, cost
    // and validity and must not be used after the tool is gone.
    t->area = KVRDemolitionArea{&t->start, &t->cur, t->refusalAt, &t->costText, &t->cost, &t->valid, 0};
    instanceListAdd(&scene.viewInputList, &t->disposable, stMouse, 0.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &t->disposable, stRender, 1000.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.paintList, &t->disposable, stPaint, 1000.0, INSTANCE_SEQUENCE_AUTO);
}

// ---- [SECTION] window and toolbar ----

namespace {

void modeAction(Button* b) {
    const int32_t m = (int32_t)b->data;
    // Clicking the button of the current mode drops the tool, and its disposal sets the mode to
    // none.
    if (m == mode) {
        sceneSetTool(nullptr);
        return;
    }
    storageModeSelect(m);
}

// The pressed look is derived from the mode at each query, so no button has to be updated when the
// mode changes elsewhere.
uint64_t modeOn(const Prop* p, const void*) {
    return mode == (int32_t)static_cast<const ToggleButton*>(p->data)->button.data;
}
uint64_t destroyEnabled(const Prop*, const void*) { return !(scene.ss.controlLocks & STORAGE_LOCK_DESTROY); }

ToggleButton* modeButton(int32_t m, const Sprite* icon, const char* tooltip, const char* name) {
    ToggleButton* b = toggleButtonNewL(LOC);
    Component* c = &b->button.label.component;
    c->disposable.name = name;
    b->button.data = (uint64_t)(uint32_t)m;
    b->button.label.leftIcon = ptrProp(icon);
    c->tooltip = ptrProp(tooltip);
    b->on = Prop{0, b, modeOn};
    b->toggle = modeAction;
    return b;
}

void windowGone(Listener*, void*, int) { window = nullptr; }

const char* const UNIT_NAMES[KVR_RESOURCE_COUNT] = {
    "StorageUnit0",  "StorageUnit1",  "StorageUnit2",  "StorageUnit3", "StorageUnit4",  "StorageUnit5",
    "StorageUnit6",  "StorageUnit7",  "StorageUnit8",  "StorageUnit9", "StorageUnit10", "StorageUnit11",
    "StorageUnit12", "StorageUnit13", "StorageUnit14", "StorageUnit15",
};

void buildWindow(Window* w) {
    w->component.disposable.name = "StorageWindow";
    windowSetTitle(w, "Storage");
    Bar* row = barNewLH(LOC);
    barAdd(&w->frame, &row->component, 0.0);
    barAdd(row,
           &modeButton(STORAGE_MODE_BUILDING, &spr.icons.storage[0],
                       "Build storage buildings.\nStorage units for specific resources must be added to provide "
                       "capacity.",
                       "StorageBuildingButton")
                ->button.label.component,
           0.0);
    barAdd(row,
           &modeButton(STORAGE_MODE_REMOVE_UNITS, &spr.icons.demolition[1], "Remove storage units",
                       "StorageRemoveUnitsButton")
                ->button.label.component,
           0.0);
    ToggleButton* destroy =
        modeButton(STORAGE_MODE_DESTROY, &spr.icons.demolition[0], "Destroy things", "StorageDestroyButton");
    // Demolition has a lock of its own; the rest of the window depends on the tool lock.
    destroy->enabled = Prop{0, nullptr, destroyEnabled};
    barAdd(row, &destroy->button.label.component, 0.0);
    LinearGrid* grid = linearGridNewL(LOC, 4, 0);
    barAdd(&w->frame, &grid->component, 0.0);
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        // The tooltip is referred to by pointer, so the text needs its own allocation, which is
        // freed with the button below.
        char* tip = static_cast<char*>(ocallocL(LOC, 80));
        snprintf(tip, 80, "Attach a %s storage unit to a storage building or a regular industry.",
                 kvrResourceByIndex(i)->displayName);
        // Bit i is the unit mode of resource i: index 4 gives mode 16.
        ToggleButton* b = modeButton((int32_t)(1u << i), &spr.icons.resources[i], tip, UNIT_NAMES[i]);
        delOnDispose(&b->button.label.component.disposable, tip);
        Label* l = &b->button.label;
        l->insetLeft += 1;
        l->insetTop += 1;
        l->insetRight += 1;
        l->insetBottom += 1;
        linearGridAdd(grid, &b->button.label.component);
    }
}

bool corePlaced() { return scene.trainCore != nullptr; }

uint64_t toolbarEnabled(const Prop*, const void*) {
    return corePlaced() && !(scene.ss.controlLocks & STORAGE_LOCK_TOOL);
}

}  // namespace

void storageToggleAction(Button*) {
    if (window) {
        // Disposing the window also ends the bound tool, and windowGone clears the pointer.
        dispose(&window->component.disposable);
        return;
    }
    // Repeats the toolbar button's conditions, so a direct call cannot open the window while the
    // button is disabled.
    if (!corePlaced() || !scene.desktop || (scene.ss.controlLocks & STORAGE_LOCK_TOOL)) return;
    Window* w = nullptr;
    {
        // Built in the current style, which is current again after.
        const GuiStyleScope scope(guiRoot.style);
        w = windowNewL(LOC);
        TRY {
            FINALLY(EXC_ANY, disposeV, &w->component.disposable);
            buildWindow(w);
        } END_TRY
    }
    // Published only after the build has succeeded, and before storageModeSelect below, which
    // binds the tool to the window only if this pointer is set.
    window = w;
    listenerAdd(&w->component.disposable.listeners, nullptr, windowGone, nullptr, nullptr, 0, 0);
    desktopAdd(scene.desktop, w);
    if (toolbarButton) windowSetAnchor(w, &toolbarButton->label.component);
    storageModeSelect(STORAGE_MODE_BUILDING);
}

void kvrStorageBuildToolbar(Component* container) {
    ToggleButton* b = kvrToolbarToggle(container, "StorageToggleButton", ptrProp(&spr.icons.storage[0]), "Storage",
                                       storageToggleAction, nonNullPtrProp(reinterpret_cast<void**>(&window)),
                                       kvrKeys.Storage_Window_Toggle);
    b->enabled = Prop{0, nullptr, toolbarEnabled};
    toolbarButton = &b->button;
    // Clears the pointer when the button goes, so a later opening does not anchor the window to a
    // dead component.
    clearOnDispose(nullptr, &b->button.label.component.disposable, &toolbarButton, sizeof toolbarButton);
}
