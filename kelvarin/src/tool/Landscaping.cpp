/*
 * Turns mouse drags over the terrain into height commands and carries those commands out, with the
 * toolbar button, hotkeys and window that choose what a drag does. lsModeSelect makes a fresh
 * Landscaper the scene's tool. From then on lsMouse reads the drag and asks the map for a verdict
 * and a cost, lsPaint draws both, and a release sends a NetLandscape record, which netLandscape
 * checks again against the map as it then is. The static mode and window tie the halves together:
 * disposing of the tool clears the mode, and closing the window ends the tool.
 */
#include "tool/Landscaping.h"

#include <math.h>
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
#include "gui/PaintUtil.h"
#include "gui/Window.h"
#include "structures/TrainCore.h"
#include "tool/Destruction.h"
#include "tool/Tools.h"

namespace {

// The current tool's mode. lsModeSelect sets it and lsDispose resets it, so it follows the life of
// the Landscaper.
int32_t mode = LS_MODE_NONE;
Window* window = nullptr;

bool corePlaced() { return scene.trainCore != nullptr; }

}  // namespace

int32_t lsStep(int32_t m) { return m == LS_MODE_RAISE ? 1 : m == LS_MODE_LOWER ? -1 : 0; }

// The fraction counts in 1/65536 of a cell, so 0x8000 is the middle. A cursor at x 12 with
// fraction 0x7FFF gives corner 12, with 0x8000 corner 13. In the last cell this yields width or
// height itself, which is still a corner, as the grid has one more corner than cells on each axis.
Point lsNearestCorner(KVRCursor c) { return Point{c.x + (c.fracX >= 0x8000 ? 1 : 0), c.y + (c.fracY >= 0x8000 ? 1 : 0)}; }

Point lsClampCorner(Point start, Point end) {
    // In 64 bits: a start near the ends of the i32 range must not wrap.
    auto axis = [](int32_t s, int32_t e) {
        // With s = 10 an e of 40 becomes 26 and an e of -20 becomes -6. The result may lie off the
        // map: the map's edges play no part here.
        int64_t v = e;
        if (v < (int64_t)s - LS_REACH) v = (int64_t)s - LS_REACH;
        if (v > (int64_t)s + LS_REACH) v = (int64_t)s + LS_REACH;
        if (v < INT32_MIN) v = INT32_MIN;
        if (v > INT32_MAX) v = INT32_MAX;
        return (int32_t)v;
    };
    return Point{axis(start.x, end.x), axis(start.y, end.y)};
}

// ---- [SECTION] command ----

namespace {
// The handler's own refusal: the record's target is not the start corner's
// height plus its step. Beyond the map's codes, so no map text is taken for it.
constexpr int LANDSCAPE_STALE = 100;
}  // namespace

void netLandscape(void* payload) {
    const NetLandscape* r = static_cast<const NetLandscape*>(payload);
    kvrCheckCorePlaced();
    // zAdd travels as a byte, so 0xFF has to pass through int8_t to become -1 again.
    const int step = (int8_t)r->zAdd;
    KVRMap* map = &scene.map;
    // A peer's record is not trusted: the start corner lies on the height
    // grid and the rectangle reaches at most 16 corners from it, as the tool's does.
    int32_t at[2] = {r->p0.x, r->p0.y};
    // Stays in force when the bounds test below fails, so a start corner off the map ends as a
    // refusal without a height being read. The at pair starts on the record's corner for the same
    // reason: the message needs a place even when the map check did not run.
    int code = LANDSCAPE_OUTSIDE;
    int32_t explosives = 0;
    if (map->heights && r->p0.x >= 0 && r->p0.y >= 0 && r->p0.x <= (int32_t)map->width &&
        r->p0.y <= (int32_t)map->height) {
        // The target is the start corner's height plus one mode's step, as
        // the tool sends it; anything else (a made-up height, or a corner
        // another command changed first) is refused before the terrain is walked.
        const int32_t target = (int32_t)map->heights[r->p0.y][r->p0.x] + step;
        // Compared as full integers, so a wrapped byte does not pass: lowering from height 0 gives
        // target -1, while the record could hold at most 255 in z.
        if ((r->zAdd != 0 && r->zAdd != 1 && r->zAdd != 0xFF) || target != (int32_t)r->z) {
            code = LANDSCAPE_STALE;
        } else {
            const Point end = lsClampCorner(r->p0, r->p1);
            code = kvrMapLandscapeCheck(map, &at[0], &at[1], &explosives, r->p0.x, r->p0.y, end.x, end.y, r->z, 2);
        }
    }
    // The work above happens for whoever issued the record; sound and messages belong to the
    // player who did.
    if (!kvrNetLocalIssuer) return;
    if (code == LANDSCAPE_OK) {
        if (sounds.terraform.data) errorMessagePlay(&sounds.terraform);
    } else if (code == LANDSCAPE_STALE) {
        // A stale record borrows the text for "no change", since LANDSCAPE_STALE is this handler's
        // own code and has no map text. A real LANDSCAPE_NO_CHANGE stays silent.
        errorMessageShowAt(at[0], at[1], "%s", kvrLandscapeErrorText(step, LANDSCAPE_NO_CHANGE));
    } else if (code != LANDSCAPE_NO_CHANGE) {
        errorMessageShowAt(at[0], at[1], "%s", kvrLandscapeErrorText(step, code));
    }
}

// ---- [SECTION] the tool ----

namespace {

// One drag's state, made anew by each mode selection. The area member holds pointers to its
// sibling fields, so the struct must stay at the address where it was allocated.
struct Landscaper {
    Disposable disposable;  // "Landscaper"
    // The view in which the drag began; lsMouse ignores the pointer in other views until a new
    // hover or press there.
    KVRView* view;
    KVRCursor cur, start;
    int32_t refusalAt[2];
    // Set by lsMouse and cleared by lsStepFrame, so nothing is drawn for a frame in which the
    // mouse was not handled.
    uint8_t active;
    uint8_t previewShown;
    // Whether the preview counts as possible. lsPaint passes its negation to the cost label, and
    // demolition reaches it through area.
    uint8_t valid;
    Stash cost;
    BmfText costText;
    KVRDemolitionArea area;
};

// Runs when the tool is replaced, cancelled or locked, which is why lsModeSelect has to set the
// mode after installing the new tool.
void lsDispose(Disposable*) { mode = LS_MODE_NONE; }

bool onMap(const KVRCursor& c) { return scene.map.heights && kvrMapContains(&scene.map, c.x, c.y); }

// The resource's index, taken from its mask bit: a mask of 8 would give 3. Cost amounts are
// indexed by that number.
constexpr uint32_t EXPLOSIVES = (uint32_t)__builtin_ctz(RES_EXPLOSIVES);

// Follows the pointer through hover, press, drag and release. While hovering, start and cur are
// the same point, so the preview is a single corner; after the press start stays put and cur moves
// on. An early return for a point off the map leaves the last verdict and cost as they were.
void lsMouse(void* tool) {
    Landscaper* t = static_cast<Landscaper*>(tool);
    KVRView* view = static_cast<KVRView*>(scene.currentView);
    if (!view || view->leftState == MOUSE_NONE) return;
    t->active = 1;
    t->cur = view->cursor;
    if (view->leftState == MOUSE_HOVER || view->leftState == MOUSE_PRESS) {
        t->view = view;
        t->start = t->cur;
    }
    if (!onMap(t->start) || !onMap(t->cur) || view != t->view) return;
    t->previewShown = 0;
    t->valid = 0;
    const bool release = view->leftState == MOUSE_RELEASE;
    memset(&t->cost, 0, sizeof t->cost);
    if (mode == LS_MODE_DESTROY) {
        // Demolition works through the pointers in area, which already see the new cur and the
        // cleared cost.
        kvrDestructionDrag(&t->area, release);
        return;
    }
    t->previewShown = 1;
    const Point a = lsNearestCorner(t->start);
    const Point b = lsClampCorner(a, lsNearestCorner(t->cur));
    const int32_t step = lsStep(mode);
    // A full integer: lowering from 0 asks for -1, which the check refuses.
    const int32_t target = (int32_t)kvrMapGetHeight(&scene.map, a.x, a.y) + step;
    int32_t explosives = 0;
    const int code = kvrMapLandscapeCheck(&scene.map, &t->refusalAt[0], &t->refusalAt[1], &explosives, a.x, a.y, b.x,
                                          b.y, target, 0);
    t->cost.amount[EXPLOSIVES] = explosives;
    // Too few Explosives still previews: the cost label tells.
    t->valid = code == LANDSCAPE_OK || code == LANDSCAPE_NO_CHANGE || code == LANDSCAPE_EXPLOSIVES;
    // A release over ground already at the target height ends quietly, without a record or a
    // message.
    if (!release || code == LANDSCAPE_NO_CHANGE) return;
    // Unlike in the preview, too few Explosives is a refusal here.
    if (code) {
        errorMessageShowAt(t->refusalAt[0], t->refusalAt[1], "%s", kvrLandscapeErrorText(step, code));
        return;
    }
    // With Shift held the release sends nothing, so a drag can be used just to read the cost. The
    // record carries the clamped corner b and the step, from which netLandscape recomputes the
    // target.
    if (!kvrShiftHeld())
        kvrNetAction(&ZEF_TYPE_NetLandscape, NetLandscape{a, b, (uint8_t)target, (uint8_t)(int8_t)step});
}

void lsRender(void* tool) {
    Landscaper* t = static_cast<Landscaper*>(tool);
    if (t->active && mode == LS_MODE_DESTROY && onMap(t->start) && onMap(t->cur)) kvrDestructionRender(&t->area);
}

void lsPaint(void* tool) {
    Landscaper* t = static_cast<Landscaper*>(tool);
    if (!t->active) return;
    if (mode == LS_MODE_DESTROY) {
        if (onMap(t->start) && onMap(t->cur)) kvrDestructionPaint(&t->area);
        return;
    }
    if (!t->view || !onMap(t->start) || !onMap(t->cur) || mode < LS_MODE_RAISE || mode > LS_MODE_FLATTEN) return;
    const Point a = lsNearestCorner(t->start);
    const Point b = lsClampCorner(a, lsNearestCorner(t->cur));
    // The drag may run left or up from its start, so the corners are sorted before the loops.
    const int32_t x0 = a.x < b.x ? a.x : b.x, x1 = a.x < b.x ? b.x : a.x;
    const int32_t y0 = a.y < b.y ? a.y : b.y, y1 = a.y < b.y ? b.y : a.y;
    // Modes 1 to 3 pick sprites 0 to 2; the range test above keeps the index inside.
    const Sprite* marker = &spr.landscaping[mode - 1];
    glEnable(GL_TEXTURE_2D);
    for (int32_t y = y0; y <= y1; y++)
        for (int32_t x = x0; x <= x1; x++) {
            // lsClampCorner does not clip to the map. Equality with width or height passes, as
            // those are the last corners.
            if (x < 0 || y < 0 || x > (int32_t)scene.map.width || y > (int32_t)scene.map.height) continue;
            // One height step is a quarter of a world unit: height 6 is drawn at 1.5.
            V3 p{(float)x, (float)y, kvrMapGetHeight(&scene.map, x, y) * 0.25f};
            kvrViewProjectPoint(t->view, &p);
            // Points outside the projection's depth range would otherwise leave marks at
            // meaningless screen positions.
            if (p.z < -1 || p.z > 1) continue;
            // Puts the middle of the marker's lower edge on the corner.
            paintIcon(marker, 0xFFFFFFFFu, (int32_t)lroundf(p.x) - marker->width / 2,
                      (int32_t)lroundf(p.y) - marker->height);
        }
    glDisable(GL_TEXTURE_2D);
    if (t->previewShown) {
        int32_t out[4];
        kvrPaintToolCost(out, &t->costText, t->cost.amount, !t->valid);
    }
}

// The cast needs disposable to be Landscaper's first member. The flag is cleared before the
// dispose, after which the tool must not be touched.
void lsStepFrame(Disposable* tool) {
    reinterpret_cast<Landscaper*>(tool)->active = 0;
    if (scene.ss.controlLocks & LS_LOCK_TOOL) dispose(tool);
}

}  // namespace

int32_t lsMode(void) { return mode; }
Window* lsWindow(void) { return window; }

// A mode change replaces the whole tool, so no drag carries over from one mode to the next.
void lsModeSelect(int32_t m) {
    if (m == mode) {
        sceneSetTool(nullptr);
        return;
    }
    Landscaper* t = static_cast<Landscaper*>(ocalloc(LOC, sizeof *t));
    if (!t) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    disposableInitL(LOC, &t->disposable, lsDispose);
    t->disposable.selfBlock = t;
    t->disposable.name = "Landscaper";
    TRY {
        FINALLY(EXC_ANY, disposeV, &t->disposable);
        bmfTextInit(&t->costText, &fonts.ubuntu12);
        bindDisposal(&t->disposable, &t->costText.disposable);
        sceneSetTool(&t->disposable);
    } END_TRY
    sceneSetToolStep(lsStepFrame);
    sceneSetToolCursor(1);
    // After sceneSetTool, whose disposal of the previous tool clears the mode.
    mode = m;
    // Wires demolition to this tool's own drag points, refusal place, label, cost and verdict
    // instead of copies.
    t->area = KVRDemolitionArea{&t->start, &t->cur, t->refusalAt, &t->costText, &t->cost, &t->valid, 0};
    instanceListAdd(&scene.viewInputList, &t->disposable, lsMouse, 0.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.paintList, &t->disposable, lsPaint, 0.0, INSTANCE_SEQUENCE_AUTO);
    if (m == LS_MODE_DESTROY)
        instanceListAdd(&scene.renderList, &t->disposable, lsRender, 1000.0, INSTANCE_SEQUENCE_AUTO);
}

// ---- [SECTION] window and toolbar ----

namespace {

Button* toolbarButton = nullptr;

// The window pointer goes first, then the tool, so closing the window also ends the mode.
void windowGone(Listener*, void*, int) {
    window = nullptr;
    if (mode != LS_MODE_NONE) sceneSetTool(nullptr);
}

void modeAction(Button* b) { lsModeSelect((int32_t)b->data); }
uint64_t modeOn(const Prop* p, const void*) {
    return mode == (int32_t)static_cast<const ToggleButton*>(p->data)->button.data;
}
uint64_t destroyEnabled(const Prop*, const void*) { return !(scene.ss.controlLocks & LS_LOCK_DESTROY); }

// m must be 1 to 4, as m - 1 indexes both tables. The number is kept in the button's data, where
// modeAction and modeOn read it back.
void lsModeButton(Bar* bar, int32_t m, const Sprite* icon, const VK* keys) {
    static const char* const TIPS[4] = {"Raise terrain", "Lower terrain", "Flatten terrain", "Destroy things"};
    static const char* const NAMES[4] = {"LandscapingRaise", "LandscapingLower", "LandscapingFlatten",
                                         "LandscapingDestroy"};
    ToggleButton* b = toggleButtonNewL(LOC);
    Component* c = &b->button.label.component;
    barAdd(bar, c, 0.0);
    c->disposable.name = NAMES[m - 1];
    c->tooltip = ptrProp(TIPS[m - 1]);
    b->button.data = (uint64_t)(uint32_t)m;
    b->button.label.leftIcon = ptrProp(icon);
    b->on = Prop{0, b, modeOn};
    b->toggle = modeAction;
    if (m == LS_MODE_DESTROY) b->enabled = Prop{0, nullptr, destroyEnabled};
    if (keys) kvrKey2Component(c, keys);
}

bool toolbarAllowed() { return corePlaced() && !(scene.ss.controlLocks & LS_LOCK_TOOL); }
uint64_t toolbarEnabled(const Prop*, const void*) { return toolbarAllowed(); }

// Closing needs no permission, while opening is checked again here.
void toolbarAction(Button* b) {
    if (window) {
        dispose(&window->component.disposable);
        return;
    }
    if (!toolbarAllowed()) return;
    lsOpenWindow(&b->label.component);
    lsModeSelect(LS_MODE_RAISE);
}

// A mode's hotkey: opens the window when needed and selects the mode.
void hotkeyMode(int32_t m) {
    if (!window) lsOpenWindow(toolbarButton ? &toolbarButton->label.component : nullptr);
    lsModeSelect(m);
}

// The hotkeys are polled as part of the toolbar button's update. Raise a second time closes the
// window; Lower and Flatten are skipped when already selected, because lsModeSelect would cancel
// the tool. A handled key returns before buttonUpdate.
void toolbarUpdate(Component* c, GuiPoint p) {
    toolbarButton = reinterpret_cast<Button*>(c);
    if (toolbarAllowed()) {
        if (kvrKeyPressedInGame(kvrKeys.Landscaping_Raise)) {
            if (mode == LS_MODE_RAISE && window)
                dispose(&window->component.disposable);
            else
                hotkeyMode(LS_MODE_RAISE);
            return;
        }
        if (kvrKeyPressedInGame(kvrKeys.Landscaping_Lower)) {
            if (mode != LS_MODE_LOWER) hotkeyMode(LS_MODE_LOWER);
            return;
        }
        if (kvrKeyPressedInGame(kvrKeys.Landscaping_Flatten)) {
            if (mode != LS_MODE_FLATTEN) hotkeyMode(LS_MODE_FLATTEN);
            return;
        }
    }
    buttonUpdate(c, p);
}

}  // namespace

// An open window is returned as it is, without moving it to the new anchor.
Window* lsOpenWindow(Component* anchor) {
    if (!scene.desktop) return nullptr;
    if (window) return window;
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "LandscapingWindow";
        windowSetTitle(w, "Landscaping");
        Bar* row = barNewLH(LOC);
        barAdd(&w->frame, &row->component, 0.0);
        lsModeButton(row, LS_MODE_RAISE, &spr.icons.landscaping[0], kvrKeys.Landscaping_Raise);
        lsModeButton(row, LS_MODE_LOWER, &spr.icons.landscaping[1], kvrKeys.Landscaping_Lower);
        lsModeButton(row, LS_MODE_FLATTEN, &spr.icons.landscaping[2], kvrKeys.Landscaping_Flatten);
        lsModeButton(row, LS_MODE_DESTROY, &spr.icons.demolition[0], nullptr);
    } END_TRY
    window = w;
    listenerAdd(&w->component.disposable.listeners, nullptr, windowGone, nullptr, nullptr, 0, 0);
    desktopAdd(scene.desktop, w);
    if (anchor) windowSetAnchor(w, anchor);
    return w;
}

void kvrLandscapingBuildToolbar(Component* container) {
    ToggleButton* b = toggleButtonNewL(LOC);
    Component* c = &b->button.label.component;
    barAdd(reinterpret_cast<Bar*>(container), c, 0.0);
    c->disposable.name = "LandscapingToggleButton";
    c->tooltip = ptrProp("Landscaping");
    b->button.label.leftIcon = ptrProp(&spr.icons.landscaping[3]);
    b->on = nonNullPtrProp(reinterpret_cast<void**>(&window));
    b->enabled = Prop{0, nullptr, toolbarEnabled};
    b->toggle = toolbarAction;
    kvrKey2Component(c, kvrKeys.Landscaping_Raise);
    c->update = toolbarUpdate;
    toolbarButton = &b->button;
    // Without this hotkeyMode could hang a window from a button that no longer exists.
    clearOnDispose(nullptr, &c->disposable, &toolbarButton, sizeof toolbarButton);
}
