/*
 * Holds the state of the running tutorial in scene.scenario: message lines in a map that keeps
 * their order, the step and hold counters that pace the script, and two lists of rectangles to
 * frame, in map tiles and in GUI units. kvrScenarioStateInit comes first and hooks the world
 * frames into the render list; kvrScenarioAttachStep hooks the script into the tick list. The scn
 * functions fill messages and lists, which stay until cleared, and the render callback and the
 * overlay draw the frames. Save and load carry scenario, step, hold and messages, but neither the
 * highlights nor the script pointer.
 */
#include "scenario/ScenarioState.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/Texture.h"
#include "KVRIO.h"
#include "Map.h"
#include "MapGen.h"
#include "Memory.h"
#include "Paths.h"
#include "Scene.h"
#include "StrAllocPrint.h"
#include "gui/Component.h"
#include "gui/GUI.h"
#include "scenario/Scenario.h"
#include "structures/Industry.h"
#include "structures/Structure.h"
#include "structures/TrainStation.h"
#include "structures/Turntable.h"
#include "cards/Cards.h"
#include "tool/AllTrains.h"
#include "tool/CoreTools.h"
#include "tool/Landscaping.h"
#include "tool/RailConstruction.h"
#include "tool/StorageTools.h"
#include "tool/SystemTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainBuild.h"
#include "vehicles/TrainList.h"
#include "vehicles/TrainUI.h"

// Every control's own name for its bit is the table's (compared as
// numbers: the names are of different enumerations).
constexpr bool same(uint32_t a, uint32_t b) { return a == b; }
// Both sides are compile-time constants, so renumbering a bit on one side alone stops the build
// here.
static_assert(same(RC_LOCK_TRACK, KVR_LOCK_TRACK) && same(RC_LOCK_ONE_WAY, KVR_LOCK_ONE_WAY) &&
              same(RC_LOCK_TWO_WAY, KVR_LOCK_TWO_WAY) && same(RC_LOCK_DESTROY, KVR_LOCK_DESTROY) &&
              same(RC_LOCK_UPGRADES, KVR_LOCK_UPGRADES));
static_assert(same(STORAGE_LOCK_DESTROY, KVR_LOCK_DESTROY) && same(LS_LOCK_DESTROY, KVR_LOCK_DESTROY) &&
              same(LS_LOCK_TOOL, KVR_LOCK_LANDSCAPE) && same(STORAGE_LOCK_TOOL, KVR_LOCK_STORAGE));
static_assert(same(CT_LOCK_PLACEMENT, KVR_LOCK_CORE_PLACEMENT) && same(CT_LOCK_TRAINS, KVR_LOCK_TRAINS) &&
              same(TL_LOCK_REARRANGE, KVR_LOCK_REARRANGE) && same(TS_LOCK_CONNECTIONS, KVR_LOCK_CONNECTIONS));
static_assert(same(TL_LOCK_GO, KVR_LOCK_GO) && same(TUI_LOCK_GO, KVR_LOCK_GO) && same(TUI_LOCK_ORDERS, KVR_LOCK_ORDERS) &&
              same(TUI_LOCK_TURN, KVR_LOCK_TURN) && same(TUI_LOCK_SHUNT, KVR_LOCK_SHUNT) &&
              same(TUI_LOCK_RETURN, KVR_LOCK_RETURN) && same(TUI_LOCK_TEMPERAMENT, KVR_LOCK_TEMPERAMENT) &&
              same(TB_LOCK_TEMPERAMENT, KVR_LOCK_TEMPERAMENT));
static_assert(same(CARD_LOCK_HAND, KVR_LOCK_CARDS) && same(CARD_LOCK_BONUS, KVR_LOCK_BONUS_CARDS) &&
              same(KVR_LOCK_PAUSE, KVR_LOCK_PAUSING));

// ---- [SECTION] the state ----

namespace {

KVRScenarioState& S() { return scene.scenario; }

// The map stores bare pointers to the messages, so removing an entry and freeing its message are
// two separate steps.
ScenarioMessage* messageOf(const LHMapEntry* e) { return static_cast<ScenarioMessage*>(e->value.v); }

void messageFree(ScenarioMessage* m) { ofree(LOC, m); }

// A line with room for capacity text bytes, its text empty.
ScenarioMessage* messageNew(uint64_t key, uint64_t capacity) {
    // Header and text share one allocation. Capacity counts the closing zero and must be at least
    // 1, because the text is emptied below; the loader ensures this by refusing length >=
    // capacity, scnMessage0 by adding 1.
    ScenarioMessage* m = static_cast<ScenarioMessage*>(omallocL(LOC, sizeof(ScenarioMessage) + capacity));
    m->key = key;
    m->status = SCN_OPEN;
    m->ticks = 0;
    m->capacity = capacity;
    scnMessageText(m)[0] = 0;
    return m;
}

// Puts m under its key; a line already there under it is freed, m takes
// its place in the order.
void messagePut(KVRScenarioState* s, ScenarioMessage* m) {
    uint8_t isNew = 0;
    // The functions that create lines look the key up first, so an old entry turns up here only
    // while loading, for instance when a section lists key 7 twice. The later line then wins, and
    // pointers to the earlier one are dead.
    LHMapEntry* e = lhMapValidateEntry(&s->messages, &isNew, &m->key);
    if (!isNew) messageFree(messageOf(e));
    ASlot v{};
    v.v = m;
    lhMapSetValue(&s->messages, e, v);
}

}  // namespace

void kvrScenarioStateInit(KVRScenarioState* s) {
    // Clears without freeing, so a state still in use has to be disposed before it is initialised
    // again.
    memset(s, 0, sizeof *s);
    disposableInitL(LOC, &s->disposable, scenarioStateDispose);
    s->disposable.name = "ScenarioState";
    lhMapInit(&s->messages, 16, &LH_MAP_KEY_64, &LH_MAP_VAL_REF);
    pListInit(&s->worldHighlights, 2, sizeof(ScenarioRect));
    pListInit(&s->guiHighlights, 2, sizeof(ScenarioRect));
    // The list gets the address of the disposable and the callback casts it back to the state,
    // which works because the disposable sits at the state's start. The same holds in
    // kvrScenarioAttachStep.
    instanceListAdd(&scene.renderList, &s->disposable, scenarioStateRender, 1000.0, INSTANCE_SEQUENCE_AUTO);
}

void scenarioStateDispose(Disposable* d) {
    KVRScenarioState* s = reinterpret_cast<KVRScenarioState*>(d);
    // The walk follows the links between the map's entries, so the messages have to go before the
    // map itself.
    for (LHMapEntry* e = s->messages.oldest; e; e = e->newer) messageFree(messageOf(e));
    lhMapUninit(&s->messages);
    pListUninit(&s->worldHighlights);
    pListUninit(&s->guiHighlights);
    s->hint = nullptr;
    s->frameCallback = nullptr;
}

namespace {

// The tick list calls actions of one type, with the state as the object; the
// script is called through its own type, never through a cast pointer.
void runTickStep(void* state) {
    KVRScenarioState* s = static_cast<KVRScenarioState*>(state);
    if (s->tickStep) s->tickStep(s);
}

}  // namespace

void kvrScenarioAttachStep(KVRScenarioState* s, KVRScenarioStep step) {
    // runTickStep reads this field anew at each tick, so exchanging the script later takes no
    // second list entry, and a null step simply does nothing.
    s->tickStep = step;
    instanceListAdd(&scene.tickList, &s->disposable, runTickStep, SCN_STEP_PRIORITY, INSTANCE_SEQUENCE_AUTO);
}

void kvrScenarioHighlightsClear(void) {
    KVRScenarioState* s = &S();
    // Callable with no tutorial state alive, when the lists are not there to be cleared. The scn
    // functions that add messages or highlights make no such check and need a live state.
    if (!disposableIsLive(&s->disposable)) return;
    pListClear(&s->worldHighlights);
    pListClear(&s->guiHighlights);
    s->hint = nullptr;
}

// ---- [SECTION] drawing ----

const uint8_t SCN_HIGHLIGHT_UV[16][4] = {
    {0, 0, 0, 0},       {33, 63, 124, 124}, {63, 33, 124, 124}, {97, 127, 124, 124},
    {63, 63, 4, 124},   {33, 63, 4, 124},   {63, 33, 4, 124},   {97, 127, 4, 124},
    {63, 63, 124, 4},   {33, 63, 124, 4},   {63, 33, 124, 4},   {97, 127, 124, 4},
    {95, 95, 4, 124},   {65, 95, 4, 124},   {95, 65, 4, 124},   {1, 31, 4, 124},
};

// Gives the edges of r that the tile touches as bits: 1 first column, 2 last column, 4 first row,
// 8 last row; 0 is an inner tile. For r = {10, 20, 3, 2}, tile (10, 20) gives 5, (11, 20) gives 4
// and (12, 21) gives 10; a rectangle of one tile gives 15. The code is the index into
// SCN_HIGHLIGHT_UV.
uint32_t scnHighlightTileCode(const ScenarioRect& r, int32_t x, int32_t y) {
    uint32_t code = 0;
    if (x == r.x) code |= 1;
    if (x == r.x + r.w - 1) code |= 2;
    if (y == r.y) code |= 4;
    if (y == r.y + r.h - 1) code |= 8;
    return code;
}

namespace {

void drawHighlightTile(const KVRMap* map, int32_t x, int32_t y, uint32_t code) {
    const uint8_t* uv = SCN_HIGHLIGHT_UV[code];
    // A row holds u at the tile's x and x + 1, then v at y and y + 1, in 128ths of the texture.
    // Swapped values mirror the picture: code 1 has u 33 to 63 and code 2 has 63 to 33, so one
    // drawing serves both edges.
    const float uw = uv[0] / 128.0f, ue = uv[1] / 128.0f, vn = uv[2] / 128.0f, vs = uv[3] / 128.0f;
    const uint8_t h00 = kvrMapGetHeight(map, x, y), h10 = kvrMapGetHeight(map, x + 1, y);
    const uint8_t h01 = kvrMapGetHeight(map, x, y + 1), h11 = kvrMapGetHeight(map, x + 1, y + 1);
    struct Corner {
        float u, v;
        int32_t dx, dy;
        uint8_t h;
    };
    // The corners run round the tile, so first and first + 2 are always opposite each other and
    // the modulo 4 below can start at either.
    const Corner c[4] = {{uw, vn, 0, 0, h00}, {ue, vn, 1, 0, h10}, {ue, vs, 1, 1, h11}, {uw, vs, 0, 1, h01}};
    // The same fold as the terrain's: the diagonal from corner first to first + 2.
    const int first = kvrSlopeDiagonal(kvrSlopeShape(h00, h10, h01, h11)) ? 1 : 0;
    // With first = 0 the triangles are corners 0, 1, 2 and 0, 2, 3; with first = 1 they are 1, 2,
    // 3 and 1, 3, 0. A fold other than the ground's would lift the frame off a slope or sink it
    // in.
    static constexpr int ORDER[6] = {0, 1, 2, 0, 2, 3};
    for (int k : ORDER) {
        const Corner& v = c[(first + k) & 3];
        glTexCoord2f(v.u, v.v);
        glVertex3f((float)(x + v.dx), (float)(y + v.dy), v.h);
    }
}

}  // namespace

void scenarioStateRender(void* state) {
    KVRScenarioState* s = static_cast<KVRScenarioState*>(state);
    // The height array has to exist, since the corners of each drawn tile are looked up in it.
    if (!s->worldHighlights.count || !scene.map.heights) return;
    const KVRMap* map = &scene.map;
    // Blinks over 60 frames: black for frames 0 to 30, white for 31 to 59. The overlay uses the
    // opposite phase, so GUI frames are white while world frames are black.
    const float c = scene.frames % 60 >= 31 ? 1.0f : 0.0f;
    glColor4f(c, c, c, 1);
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.tileHighlight);
    // Without the depth test the frame also shows through whatever was drawn in front of it; the
    // test is switched on again after the last tile.
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glScalef(1, 1, 0.25f);  // heights come in quarter units
    glNormal3f(0, 0, 1);
    glBegin(GL_TRIANGLES);
    for (size_t i = 0; i < s->worldHighlights.count; i++) {
        const ScenarioRect r = *pListAt<ScenarioRect>(&s->worldHighlights, i);
        if (r.w <= 0 || r.h <= 0) continue;
        // Only the border: every tile of the first and last rows and columns.
        for (int64_t y = r.y; y < (int64_t)r.y + r.h; y++)
            for (int64_t x = r.x; x < (int64_t)r.x + r.w; x++) {
                const uint32_t code = scnHighlightTileCode(r, (int32_t)x, (int32_t)y);
                if (!code) {
                    // The loop's own x++ completes the jump. With r.x = 10 and r.w = 5, tile 11 is
                    // the first inner one; x becomes 13, then 14, the last column. Code 0 means x
                    // lies strictly between the outer columns, so the jump never goes backwards.
                    x = (int64_t)r.x + r.w - 2;  // on to the last column
                    continue;
                }
                // A rectangle may hang over the map's edge; the part outside is left out.
                if (!kvrMapContains(map, (int32_t)x, (int32_t)y)) continue;
                drawHighlightTile(map, (int32_t)x, (int32_t)y, code);
            }
    }
    glEnd();
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    glCheckError(LOC, "glEnable(%d)", GL_DEPTH_TEST);
}

void kvrScenarioStateOverlay(void) {
    KVRScenarioState* s = &S();
    // As in kvrScenarioHighlightsClear, this may run with no live state.
    if (!disposableIsLive(&s->disposable) || !s->guiHighlights.count) return;
    const float c = scene.frames % 60 <= 30 ? 1.0f : 0.0f;
    glColor4f(c, c, c, 1);
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.guiHighlight);
    glBegin(GL_QUADS);
    constexpr float VO = 0.1875f, VI = 0.6875f, B = 4;
    for (size_t i = 0; i < s->guiHighlights.count; i++) {
        const ScenarioRect r = *pListAt<ScenarioRect>(&s->guiHighlights, i);
        const float x0 = (float)r.x, y0 = (float)r.y, x1 = x0 + (float)r.w, y1 = y0 + (float)r.h;
        // Outer corners, then the inner ones 4 units in.
        const float o[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        // Each side is a quad from two outer corners to the two inner ones, so the sides meet in
        // slanted joints without overlapping. For {100, 50, 80, 20} the top is (100, 50), (180,
        // 50), (176, 54), (104, 54).
        const float n[4][2] = {{x0 + B, y0 + B}, {x1 - B, y0 + B}, {x1 - B, y1 - B}, {x0 + B, y1 - B}};
        // Top, right, bottom, left.
        for (int side = 0; side < 4; side++) {
            // The mask closes the ring: side 3 runs from corner 3 back to corner 0.
            const int a = side, b = (side + 1) & 3;
            // u stays at 0.5 and v runs from VO outside to VI inside, so the texture varies across
            // the frame's thickness and not along it, whatever the length of the side.
            glTexCoord2f(0.5f, VO);
            glVertex2f(o[a][0], o[a][1]);
            glTexCoord2f(0.5f, VO);
            glVertex2f(o[b][0], o[b][1]);
            glTexCoord2f(0.5f, VI);
            glVertex2f(n[b][0], n[b][1]);
            glTexCoord2f(0.5f, VI);
            glVertex2f(n[a][0], n[a][1]);
        }
    }
    glEnd();
    glCheckError(LOC, "glEnd");
}

// ---- [SECTION] save section ----

void kvrScenarioStateSave(const KVRScenarioState* s, OutputStream* out) {
    kvrIOWriteU(out, SCN_SAVE_VERSION);
    const char* id = zefStr_KVRScenario(s->scenario);
    // A value without an attribute row is saved as no scenario. The empty name then ends the
    // section, and the loader stops at the same place.
    if (s->scenario == 0 || !zefAttr_KVRScenario(s->scenario)) {
        kvrIOWriteStr(out, "");
        return;
    }
    kvrIOWriteStr(out, id);
    kvrIOWriteU(out, s->step);
    kvrIOWriteU(out, s->hold);
    kvrIOWriteU(out, (uint32_t)s->messages.count);
    // Oldest first, so that loading inserts the lines in the same order again.
    for (const LHMapEntry* e = s->messages.oldest; e; e = e->newer) {
        const ScenarioMessage* m = messageOf(e);
        // Keys are stored in 32 bits, so a script's keys must fit in them to be found again after
        // loading.
        kvrIOWriteU(out, (uint32_t)m->key);
        kvrIOWriteU(out, m->status);
        kvrIOWriteU(out, m->ticks);
        // The capacity is kept besides the text, so a line made with room to spare still has that
        // room after loading.
        kvrIOWriteU(out, (uint32_t)m->capacity);
        kvrIOWriteStr(out, scnMessageText(m));
    }
}

namespace {

// What each version of the section brought.
enum : uint32_t {
    SCENARIO_FULL_ALWAYS = 0,  // step, hold and messages even without a scenario
    SCENARIO_NAME_ALONE = 1,   // without a scenario, the empty name alone
};
// Raising SCN_SAVE_VERSION stops the build here until the enum names the new version. The early
// return in the loader tests for version 1 exactly and has to be reconsidered at the same time.
static_assert((uint32_t)SCN_SAVE_VERSION == (uint32_t)SCENARIO_NAME_ALONE);

void freeMessage(void* p) { messageFree(static_cast<ScenarioMessage*>(p)); }
}  // namespace

void kvrScenarioStateLoad(KVRScenarioState* s, InputStream* in) {
    const uint32_t version = kvrIOReadU(in);
    if (version > SCN_SAVE_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    char* id = kvrIOReadStr(in);
    // The throw runs its finalizers before it formats: the name it shows is a copy.
    const bool named = id[0] != 0;
    // An unknown name also gives 0, so named is what tells it from the empty name that stands for
    // no scenario.
    const int32_t value = named ? zefOrd_KVRScenario(id) : 0;
    // A longer name is cut to 95 characters, which touches the error text alone: the lookup has
    // already used the full one.
    char shown[96];
    snprintf(shown, sizeof shown, "%s", id);
    ofree(LOC, id);
    if (named && value == 0) THROW(EXC_FORMAT, "Unsupported scenario %s", shown);
    s->scenario = (uint32_t)value;
    // Version 0 wrote step, hold and messages even without a scenario, so there the reading must
    // go on to leave the stream at the section's end.
    if (s->scenario == 0 && version == SCENARIO_NAME_ALONE) return;
    s->step = kvrIOReadU(in);
    s->hold = kvrIOReadU(in);
    // Key, status, ticks, capacity and the text's length: 20 bytes at least.
    const uint32_t count = kvrIOReadCount(in, "Scenario messages", 20);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t key = kvrIOReadU(in);
        const uint32_t status = kvrIOReadU(in);
        // All fields are checked before messageNew, so these throws have no half-made message to
        // free. Lines already read belong to the map and go with the state.
        if (status >= SCN_STATUS_COUNT) THROW(EXC_FORMAT, "Unsupported message status %i", (int)status);
        const uint32_t ticks = kvrIOReadU(in);
        const uint32_t capacity = kvrIOReadU(in);
        if (capacity > SCN_TEXT_CAPACITY_MAX) THROW(EXC_FORMAT, "Obscenely large string buffer size %u", capacity);
        const uint32_t length = kvrIOReadU(in);
        // Leaves room for the closing zero: a capacity of 8 takes at most 7 bytes of text, and a
        // capacity of 0 is always refused.
        if (length >= capacity) THROW(EXC_FORMAT, "String length %u exceeds buffer size %u", length, capacity);
        ScenarioMessage* m = messageNew(key, capacity);
        m->status = status;
        m->ticks = ticks;
        // Until messagePut nothing else owns m, so a failing read has to free it here; once the
        // read is done, the map takes it over.
        TRY {
            FINALLY(EXC_ANY, freeMessage, m);
            kvrIOReadStrN(in, length, scnMessageText(m));
        } END_TRY
        messagePut(s, m);
    }
}

void kvrScenarioStateLoadOld(KVRScenarioState* s, InputStream* in) {
    // The old form is this single number. Step, hold and messages are not in it and stay as they
    // are.
    const uint32_t id = kvrIOReadU(in);
    // No tutorial could run in the games that wrote this form.
    if (id != 0) THROW(EXC_FORMAT, "Unsupported scenario %u", id);
    s->scenario = 0;
}

// ---- [SECTION] messages ----

ScenarioMessage* scnMessageFind(uint64_t key) {
    const LHMapEntry* e = lhMapGetEntry(&S().messages, &key);
    return e ? messageOf(e) : nullptr;
}

ScenarioMessage* scnMessageVA(uint64_t key, const char* format, va_list args) {
    // A script may call this at every tick: the first call for a key formats the text, later ones
    // return the same line and ignore their arguments. To change the text that way, scnUnmessage
    // has to come first.
    if (ScenarioMessage* m = scnMessageFind(key)) return m;
    // Measuring uses up an argument list, and args is still needed for the formatting itself. The
    // measured size is handed to vsnprintf as the buffer size, so it includes the closing zero.
    va_list measure;
    va_copy(measure, args);
    const size_t length = strAllocPrintSzA(format, measure);
    va_end(measure);
    ScenarioMessage* m = messageNew(key, length);
    vsnprintf(scnMessageText(m), length, format, args);
    messagePut(&S(), m);
    return m;
}

ScenarioMessage* scnMessage(uint64_t key, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ScenarioMessage* m = nullptr;
    // Formatting can throw, which would skip a plain va_end at the end of the function; as a
    // finalizer it still runs.
    TRY {
        FINALLY(0, [](void* a) { va_end(*static_cast<va_list*>(a)); }, &args);
        m = scnMessageVA(key, format, args);
    } END_TRY
    return m;
}

ScenarioMessage* scnMessage0(uint64_t key, uint32_t length) {
    // A line that already exists comes back with the capacity it was made with, which need not
    // match length.
    if (ScenarioMessage* m = scnMessageFind(key)) return m;
    // Widened before the addition, so the largest 32-bit length does not wrap to a capacity of 0.
    ScenarioMessage* m = messageNew(key, (uint64_t)length + 1);
    messagePut(&S(), m);
    return m;
}

void scnUnmessage(uint64_t key) {
    LHMap* map = &S().messages;
    LHMapEntry* e = lhMapGetEntry(map, &key);
    if (!e) return;
    // The pointer is taken out first, because the entry is gone after the removal.
    ScenarioMessage* m = messageOf(e);
    lhMapRemoveEntry(map, e);
    messageFree(m);
}

// Drops lines from the newest back until message is the last one. With A, B, C, D in order,
// scnRewind of B frees D and C and returns B. A pointer that is not in the map, null included,
// empties the map and returns null.
ScenarioMessage* scnRewind(ScenarioMessage* message) {
    LHMap* map = &S().messages;
    while (LHMapEntry* e = map->newest) {
        ScenarioMessage* m = messageOf(e);
        if (m == message) return m;
        lhMapRemoveEntry(map, e);
        messageFree(m);
    }
    return nullptr;
}

// True for n calls at step s, then false for good as the step moves on. From step 0, scnHold(0, 2)
// gives true with hold 1, true with hold 2, then false with hold 0 and step 1; later calls see 0 <
// 1 and give false. Waits with rising s therefore follow one another if the script returns while
// one is true.
bool scnHold(uint32_t s, uint32_t n) {
    KVRScenarioState* st = &S();
    if (s < st->step) return false;
    uint32_t c = 0;
    if (s == st->step) c = st->hold;
    else st->step = s;
    if (c < n) {
        st->hold = c + 1;
        return true;
    }
    st->hold = 0;
    st->step = s + 1;
    return false;
}

// ---- [SECTION] highlights ----

namespace {
void addRect(PList* list, ScenarioRect r) { pListAddV(list, 1, &r); }
}  // namespace

void scnHighlightTiles(ScenarioRect r) { addRect(&S().worldHighlights, r); }

bool scnHighlightStructure(const KVRStructure* s) {
    if (!s) return false;
    scnHighlightTiles(ScenarioRect{s->rect.x, s->rect.y, s->rect.w, s->rect.h});
    return true;
}

bool scnHighlightComponent(Component* c) {
    if (!c) return false;
    // The position is taken at the time of the call. A component that moves afterwards leaves its
    // frame behind until the highlights are cleared and added again.
    const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
    addRect(&S().guiHighlights, ScenarioRect{o.x, o.y, c->w, c->h});
    return true;
}

Component* scnFindChild(Component* container, const char* name) {
    if (!container) return nullptr;
    return container->find(container, componentNameIs, name);
}

bool scnHighlightChild(Component* container, const char* name) {
    // A missing container and a missing child both end in false, so a script can tell that nothing
    // was framed.
    if (!container) return false;
    return scnHighlightComponent(scnFindChild(container, name));
}

bool scnHighlightGUI(const char* name) {
    return scnHighlightChild(reinterpret_cast<Component*>(scene.gui), name);
}

namespace {

// A rectangle in GUI units cut to the part inside the component (a list's
// scroll view) and added, when anything of it is left.
void addClipped(PList* list, int64_t x0, int64_t y0, int64_t x1, int64_t y1, const Component* view) {
    // The sums are made in 64 bits so that position plus size cannot overflow. A row from y 190 to
    // 206 in a view from 100 to 200 is cut to a height of 10; one wholly outside is dropped below.
    // Without a view nothing is cut.
    if (view) {
        const GuiPoint v = componentToGUI(const_cast<Component*>(view), GuiPoint{0, 0});
        if (x0 < v.x) x0 = v.x;
        if (y0 < v.y) y0 = v.y;
        if (x1 > (int64_t)v.x + view->w) x1 = (int64_t)v.x + view->w;
        if (y1 > (int64_t)v.y + view->h) y1 = (int64_t)v.y + view->h;
    }
    if (x1 <= x0 || y1 <= y0) return;
    addRect(list, ScenarioRect{(int32_t)x0, (int32_t)y0, (int32_t)(x1 - x0), (int32_t)(y1 - y0)});
}

}  // namespace

void scnHighlightTrainRow(Component* c, const Train* train) {
    TrainList* list = reinterpret_cast<TrainList*>(c);
    const AList* rows = list->rows ? list->rows(list) : nullptr;
    if (!rows) return;
    for (size_t i = 0; i < rows->count; i++) {
        if (rows->slots[i].v != train) continue;
        // Row i starts TL_ROW_HEIGHT * i down the list. The frame begins 60 units in but is as
        // wide as the whole list, so its right end reaches past it and is cut at the parent's
        // edge.
        const GuiPoint o = componentToGUI(c, GuiPoint{60, TL_ROW_HEIGHT * (int32_t)i});
        addClipped(&S().guiHighlights, o.x, o.y, (int64_t)o.x + c->w, (int64_t)o.y + 16, c->parent);
    }
}

namespace {

// The list of the depot's window while it is open: the Train Core's or a
// turntable's; null while closed.
Component* openDepotList(const KVRStructure* depot) {
    if (depot == scene.trainCore) {
        TrainList* list = ctWindow() ? ctTrainList() : nullptr;
        return list ? &list->component : nullptr;
    }
    // The reader function serves as the structure's type tag, and the cast below is valid only
    // after this comparison.
    if (depot->reader == kvrStructureReaderDecl("kvrTurntableRead")) {
        const KVRTurntable* t = reinterpret_cast<const KVRTurntable*>(depot);
        return t->window ? t->trainList : nullptr;
    }
    return nullptr;
}

}  // namespace

// Frames the train wherever it can be seen: its tiles on the map, its depot or its row there, and
// the list of all trains. True for any train that is not null, whether or not a tile was framed.
bool scnHighlightTrain(const Train* train) {
    if (!train) return false;
    if (train->path) {
        // The body's tiles, each once: a path that loops over a tile again
        // would frame it twice.
        const PList* nodes = &train->path->nodes;
        // Duplicates are looked for from here on, among the frames of this call; those added
        // before it are not compared.
        const size_t from = S().worldHighlights.count;
        for (size_t i = 0; i < nodes->count; i++) {
            const KVRPathNode* n = pListAt<KVRPathNode>(nodes, i);
            bool listed = false;
            for (size_t k = from; k < S().worldHighlights.count && !listed; k++) {
                const ScenarioRect* r = pListAt<ScenarioRect>(&S().worldHighlights, k);
                listed = r->x == n->col && r->y == n->row;
            }
            if (!listed && trainCoversTile(train, n->col, n->row)) scnHighlightTiles(ScenarioRect{n->col, n->row, 1, 1});
        }
    }
    if (const KVRStructure* depot = train->depot) {
        if (Component* list = openDepotList(depot)) scnHighlightTrainRow(list, train);
        else scnHighlightStructure(depot);
    }
    // While the window is closed, the button that opens it is framed in place of the row.
    if (allTrains.window && allTrains.trainList) {
        scnHighlightTrainRow(allTrains.trainList, train);
    } else {
        scnHighlightGUI("AllTrainsToggleButton");
    }
    return true;
}

// ---- [SECTION] finders and setup ----

KVRTrainStation* scnFindStation(const char* name) {
    const ZefFunction* reader = kvrStructureReaderDecl("kvrTrainStationRead");
    // Goes from the oldest structure on, so of two stations with the same name the first one
    // registered is found. Finding none throws, whereas scnFindIndustryByCard returns null and
    // leaves the check to its caller.
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        KVRStructure* s = static_cast<KVRStructure*>(e->value.v);
        if (s->reader == reader && s->disposable.name && strcmp(s->disposable.name, name) == 0)
            return reinterpret_cast<KVRTrainStation*>(s);
    }
    THROW(EXC_ARGUMENT, "No such train station: %s", name);
}

KVRIndustry* scnFindIndustryByCard(const Card* card) {
    for (const LHMapEntry* e = scene.industryIDs.objects.oldest; e; e = e->newer) {
        KVRIndustry* i = static_cast<KVRIndustry*>(e->value.v);
        if (i->card == card) return i;
    }
    return nullptr;
}

void scnGameConf(KVRGameConf* conf, uint16_t width, uint16_t height) {
    // Settings not named below stay zero.
    memset(conf, 0, sizeof *conf);
    conf->width = width;
    conf->height = height;
    conf->gameMode = KVR_GAME_MODE_SCENARIO;
    // No cycle ever ends during a tutorial.
    conf->cycleTimerDisabled = 1;
    conf->fixedStart = 1;
    conf->exportDockDir = 0;
    conf->importDockDir = 2;
    // These positions are fixed and do not scale with width and height, so the map has to be large
    // enough to hold them.
    conf->exportDockX = 55;
    conf->exportDockY = 30;
    conf->importDockX = 4;
    conf->importDockY = 29;
    conf->townHallX = 30;
    conf->townHallY = 15;
    Stash& st = conf->startingStash;
    // Each RES constant is a single bit and the array is indexed by that bit's number: a constant
    // of 8 would select amount[3].
    st.amount[__builtin_ctz(RES_METAL)] = 5000000;
    st.amount[__builtin_ctz(RES_GLASS)] = 100000;
    st.amount[__builtin_ctz(RES_LUMBER)] = 5000000;
    st.amount[__builtin_ctz(RES_FOOD)] = 100000;
    st.amount[__builtin_ctz(RES_FUEL)] = 5000000;
    st.amount[__builtin_ctz(RES_EXPLOSIVES)] = 100000;
}
