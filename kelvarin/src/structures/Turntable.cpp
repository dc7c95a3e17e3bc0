/*
 * Builds, saves, draws and removes a one-tile depot for trains, and opens the window that lists
 * the trains inside. A new build and a loaded record both go through kvrTurntableInit, which
 * claims the tile in the map's structure grid, sets its tile word and hangs the callbacks on the
 * structure. The depot's rows are the shared state: the removal test and the window's list both
 * read them, and a disposal listener releases their storage. The casts between structure and
 * turntable need the structure to stay at the very start of KVRTurntable.
 */
#include "structures/Turntable.h"

#include "Views.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "Map.h"
#include "NameGen.h"
#include "Scene.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/Scroll.h"
#include "gui/Window.h"
#include "vehicles/TrainList.h"
#include "AssetCatalogues.h"
#include "res/Models.h"

// Directions on one axis share the low bits and differ in 0x100: 1 gives 0x0D680182 and 3 gives
// 0x0D680082. Higher bits of the argument are ignored.
uint32_t kvrTurntableTileWord(uint32_t direction) {
    const uint32_t d = direction & 3;
    return 0x0D680000u | ((d == 1 || d == 2) ? 0x100u : 0) | 0x80u | ((d & 1) ? 2u : 1u);
}

// Answers 1 with or without out, so a null out is allowed; otherwise it needs room for one node.
// The node carries the side opposite the track's: direction 1 (-y) gives (1 + 2) & 3 = 3 (+y).
uint32_t ttGate(KVRStructure* s, KVRPathNode* out) {
    if (out) {
        const KVRTurntable* t = reinterpret_cast<const KVRTurntable*>(s);
        out[0] = KVRPathNode{(int16_t)s->rect.x, (int16_t)s->rect.y, s->z, 0, (uint8_t)((t->direction + 2) & 3), 0};
    }
    return 1;
}

namespace {

// The record's only layout so far.
constexpr uint32_t TURNTABLE_VERSION = 0;

void ttDisposed(Listener*, void* source, int) {
    aListUninit(&static_cast<KVRTurntable*>(source)->depot.rows);
}

}  // namespace

// The tile must be free, as its grid entry is overwritten without a test. The map test comes
// before the turntable is registered anywhere, so a bad position throws with nothing to undo. A
// direction is masked here (5 becomes 1), while kvrTurntableRead refuses one above 3.
void kvrTurntableInit(KVRTurntable* t, int32_t col, int32_t row, uint32_t direction) {
    memset(t, 0, sizeof *t);
    KVRStructure* s = &t->depot.base;
    KVRMap* map = &scene.map;
    if (!kvrMapContains(map, col, row)) THROW(EXC_ARGUMENT, "Turntable outside the map at %i %i", col, row);
    kvrStructureInit(s, KVRRect{col, row, 1, 1}, kvrStructureTileTop(col, row),
                     kvrStructureReaderDecl("kvrTurntableRead"), ttWrite);
    s->destroy = kvrStructureExplode;
    aListInit(&t->depot.rows, 1);
    // Added after aListInit, so the listener finds a list it can release.
    listenerAdd(&s->disposable.listeners, nullptr, ttDisposed, nullptr, nullptr, 0, 0);
    static const char* const WORDS[1] = {"Turntable"};
    kvrStructureNameGenN(s, &nameGenNameys, 1, WORDS);
    s->flags = KVR_FLAGS_TURNTABLE;
    t->direction = direction & 3;
    map->structureGrid[row][col] = s;
    kvrMapSetTile(map, col, row, kvrTurntableTileWord(t->direction), true);
    s->select = ttSelect;
    s->demolish = ttRemove;
    t->depot.gates = ttGate;
    instanceListAdd(&scene.renderList, &s->disposable, ttRender, -44.0, INSTANCE_SEQUENCE_AUTO);
}

KVRTurntable* kvrTurntableNewL(Location loc, int32_t col, int32_t row, uint32_t direction) {
    return kvrStructureNewL<KVRTurntable>(loc, [&](KVRTurntable* t) { kvrTurntableInit(t, col, row, direction); });
}

// kvrTurntableRead takes the fields in this same order. The trains in the rows are not part of
// this record.
void ttWrite(KVRStructure* s, OutputStream* out) {
    const KVRTurntable* t = reinterpret_cast<const KVRTurntable*>(s);
    kvrIOWriteU(out, TURNTABLE_VERSION);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    kvrIOWriteU(out, t->direction);
}

KVRStructure* kvrTurntableRead(InputStream* in, KVRIndustry*) {
    const uint32_t version = kvrIOReadU(in);
    if (version != TURNTABLE_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t at[2];
    inputStreamReadFullyL(in, LOC, sizeof at, at);
    const uint32_t direction = kvrIOReadU(in);
    const KVRMap* map = &scene.map;
    const int32_t col = at[0], row = at[1];
    // The cast turns a negative row into a huge unsigned number (-1 becomes 4294967295), so one
    // comparison covers both ends. The grid lookup below depends on this test.
    if (col < 0 || col >= (int32_t)map->width || (uint32_t)row >= map->height)
        THROW(EXC_FORMAT, "Out of bounds %i %i / %i %i", col, row, (int32_t)map->width, (int32_t)map->height);
    // A direction beyond 3 would name no side of the tile.
    if (direction > 3) THROW(EXC_FORMAT, "Bad turntable direction %u", direction);
    // The whole record has been read by now, so returning the turntable already here leaves the
    // stream just after it. That turntable keeps its own direction and the one read is dropped.
    if (KVRStructure* s = map->structureGrid[row][col]) {
        if (s->reader == kvrStructureReaderDecl("kvrTurntableRead")) {
            fprintf(stderr, "Recovering from broken turntable at %i %i\n", col, row);
            return s;
        }
        THROW(EXC_FORMAT, "Position %i %i already occupied: %s", col, row, s->disposable.name);
    }
    return &kvrTurntableNewL(LOC, col, row, direction)->depot.base;
}

uint32_t ttRemove(KVRStructure* s, Stash* cost) {
    KVRTurntable* t = reinterpret_cast<KVRTurntable*>(s);
    // A slot can be empty, so the count alone does not show that a train is inside. Pricing passes
    // this test too, and a refusal leaves the stash untouched.
    for (size_t i = 0; i < t->depot.rows.count; i++)
        if (t->depot.rows.slots[i].v) return 2;
    // With a stash the call only prices, a negative cost being a refund; the turntable goes only
    // when cost is null.
    if (cost)
        cost->amount[1] -= TURNTABLE_REFUND_METAL;  // Metal's ordinal
    else
        dispose(&s->disposable);
    return 0;
}


void ttRender(void* v) {
    const KVRTurntable* t = static_cast<const KVRTurntable*>(v);
    const KVRStructure* s = &t->depot.base;
    if (!kvrRectIsVisible(s->rect, s->z, 0.75f)) return;
    glColor3f(0.75f, 0.75f, 0.75f);
    glPushMatrix();
    // Moving to the tile's centre first lets the rotation below turn the model in place. A height
    // step is a quarter of a tile, so z 6 draws at 1.5.
    glTranslatef(s->rect.x + 0.5f, s->rect.y + 0.5f, s->z * 0.25f);
    // Turning about -z takes the model's +x side to -y for direction 1 and to -x for direction 2,
    // matching the numbering of the sides.
    glRotatef(t->direction * 90.0f, 0, 0, -1);
    if (models.structures.turntable.mesh) modelVBODrawAll(&models.structures.turntable);
    glPopMatrix();
}
// ---- [SECTION] window ----

namespace {

void ttLocate(Button* button) {
    kvrCamGoToStructure(reinterpret_cast<const KVRStructure*>((uintptr_t)button->data));
}

GuiStyle TT_STYLE = {{0xFF80A0C0, 0xFFFFFFFF, 0xFF80A0C0, 0xFFCCD8FF, 0xFFAABBCC, 0xFF000000, 0xFFBBCCDD,
                      0xFF000000}};

// The list's data field holds the turntable, set in ttSelect, so these two callbacks reach the
// depot's own rows and not a copy.
const AList* ttRows(TrainList* list) { return &static_cast<KVRTurntable*>(list->data)->depot.rows; }
KVRStructure* ttDepot(TrainList* list) { return &static_cast<KVRTurntable*>(list->data)->depot.base; }

}  // namespace

void ttSelect(KVRStructure* s, uintptr_t, uintptr_t) {
    KVRTurntable* t = reinterpret_cast<KVRTurntable*>(s);
    if (!scene.desktop) return;
    // One window per turntable: a second click raises the open one.
    if (t->window) {
        desktopRaise(scene.desktop, reinterpret_cast<Window*>(t->window));
        return;
    }
    Window* w = nullptr;
    {
        const GuiStyleScope scope(&TT_STYLE);
        w = windowNewL(LOC);
        t->window = &w->component;
        // Clears the pointer when the window goes, or the test above would raise a window that no
        // longer exists. The binding after it closes the window along with the turntable.
        clearOnDispose(&s->disposable, &w->component.disposable, &t->window, sizeof t->window);
        bindDisposal(&s->disposable, &w->component.disposable);
        windowSetTitle(w, s->disposable.name);
        ActionButton* locate = actionButtonNewL(LOC, ttLocate);
        locate->button.data = (uint64_t)(uintptr_t)s;
        locate->button.label.component.disposable.name = "Locate";
        // Goes in before the last item of the title row: with three items the index is 2. An empty
        // row gives 0 instead of counting below zero.
        barInsert(&w->titleRow, barCount(&w->titleRow) ? barCount(&w->titleRow) - 1 : 0, &locate->button.label.component,
                  0);
        TrainList* list = trainListNewL(LOC, ttRows);
        list->data = t;
        list->depot = ttDepot;
        t->trainList = &list->component;
        clearOnDispose(&s->disposable, &list->component.disposable, &t->trainList, sizeof t->trainList);
        ScrollPane* pane = scrollPaneNewL(LOC, &list->component, 3);
        pane->component.sizeHint = valueProp(propPackSize(336, 64));
        barAdd(&w->frame, &pane->component, 1.0);
        scrollPaneSetCorner(pane, &windowResizerNewL(LOC)->label.component);
    }
    desktopAdd(scene.desktop, w);
    desktopPlaceAtMouse(scene.desktop, w);
}
