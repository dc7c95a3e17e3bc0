// The sections of this file:
// [SECTION] life cycle
// [SECTION] industry link
// [SECTION] track changes
// [SECTION] drawing
// [SECTION] window
// [SECTION] the Reconnect tool
// [SECTION] commands

#include "structures/TrainStation.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "ErrorMessage.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "KVRPaint.h"
#include "Map.h"
#include "Memory.h"
#include "NameGen.h"
#include "Particles.h"
#include "Paths.h"
#include "Scene.h"
#include "Struts.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "res/Models.h"
#include "tool/RailConstruction.h"
#include "vehicles/Train.h"

// The 31 is repeated as a literal in tsGenName, which goes over to numbers after the last name, so
// the two must agree.
const char* const tsLetterNames[31] = {
    "Alpha", "Beta",  "Gamma",   "Delta",   "Epsilon", "Zeta",  "Eta", "Theta", "Iota", "Kappa", "Lambda",
    "Mu",    "Nu",    "Xi",      "Omicron", "Pi",      "Rho",   "Sigma", "Tau", "Upsilon", "Phi", "Chi",
    "Psi",   "Omega", "Digamma", "San",     "Tsan",    "Sho",   "Heta", "Koppa", "Sampi"};
const char* const tsKindWords[5] = {"Train Station", "Station", "Platform", "Stop", "Node"};
uint32_t tsCompileCount;
void (*tsPlugPlay)(Sound* sound) = errorMessagePlay;

namespace {

// Position of the single set bit, for example ord(8) = 3, used to index Stash::amount by a
// resource bit. The argument must not be 0, for which __builtin_ctz has no defined result.
constexpr uint32_t ord(uint32_t bit) { return (uint32_t)__builtin_ctz(bit); }

KVRTrainStation* asStation(KVRStructure* s) { return reinterpret_cast<KVRTrainStation*>(s); }

uint8_t hsOf(const KVRTrainStation* t) { return (t->stationFlags & TS_HIGH_SPEED) ? 1 : 0; }
uint8_t elOf(const KVRTrainStation* t) { return (t->stationFlags & TS_ELECTRIFIED) ? 1 : 0; }

// tsConvert recomputes the priority from the old flags to find the entry in the render list, so
// the result may depend on the flags alone.
double renderPriority(uint16_t flags) { return TS_RENDER_PRIORITY - ((flags & TS_HIGH_SPEED) ? 0.5 : 0.0); }

KVRRect stationRect(int32_t x, int32_t y, uint16_t length, uint16_t flags) {
    return (flags & TS_VERTICAL) ? KVRRect{x, y, 1, length} : KVRRect{x, y, length, 1};
}

// The highest of the four corners of tile (x, y).
uint8_t tileTop(int32_t x, int32_t y) {
    const KVRMap* m = &scene.map;
    uint8_t z = kvrMapGetHeight(m, x, y);
    for (const uint8_t h : {kvrMapGetHeight(m, x + 1, y), kvrMapGetHeight(m, x, y + 1), kvrMapGetHeight(m, x + 1, y + 1)})
        if (h > z) z = h;
    return z;
}

// The industry's listener: the link goes with the industry; so does the
// count.
void industryGone(Listener* key, void*, int) {
    KVRTrainStation* t = static_cast<KVRTrainStation*>(key->data);
    t->base.industry = nullptr;
}

// Adds the listener, the count and the pointer that unlinkFrom takes away. The station must be
// unlinked at this point: an earlier industry would otherwise keep its listener and its count.
void linkTo(KVRTrainStation* t, KVRIndustry* ind) {
    listenerAdd(&ind->disposable.listeners, &t->base.disposable, industryGone, t, nullptr, 0, 0);
    ind->stationCount++;
    t->base.industry = ind;
}

void unlinkFrom(KVRTrainStation* t) {
    KVRIndustry* ind = t->base.industry;
    if (!ind) return;
    listenerRemove(&ind->disposable.listeners, &t->base.disposable, industryGone, t, nullptr, 0, 0);
    ind->stationCount--;
    t->base.industry = nullptr;
}

// Gives back the industry's count and the display list. A station whose industry went first has a
// null pointer by then through industryGone, so the dead industry isn't touched. Deleting the list
// needs the GL context to be current.
void stationDisposed(Listener*, void* source, int) {
    KVRTrainStation* t = static_cast<KVRTrainStation*>(source);
    if (t->base.industry) t->base.industry->stationCount--;
    t->base.industry = nullptr;
    if (t->displayList) glDeleteLists(t->displayList, 1);
    t->displayList = 0;
}

// Walks the scene's registered structures of whatever kind, not just stations, so the cost of
// trying a name grows with their number.
bool nameTaken(const char* name) {
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        if (s->disposable.name && strcmp(s->disposable.name, name) == 0) return true;
    }
    return false;
}

void tsRefresh(KVRRect r) {
    for (int32_t y = r.y; y < r.y + r.h; y++)
        for (int32_t x = r.x; x < r.x + r.w; x++) kvrPathsTrackChanged(&scene.map.paths, x, y);
}

}  // namespace

uint32_t kvrTrainStationTileWord(uint16_t flags) {
    // The word depends on the flags alone, so the tiles of one station are alike and
    // kvrTrainStationCost can take the first as a sample.
    uint32_t word = 0x05600000u | ((flags & TS_VERTICAL) ? RAIL_Y : RAIL_X);
    if (flags & TS_HIGH_SPEED) word |= RAIL_HIGH_SPEED;
    if (flags & TS_ELECTRIFIED) word |= RAIL_ELECTRIFIED;
    return word;
}

// ---- [SECTION] life cycle ----

void kvrTrainStationInit(KVRTrainStation* t, int32_t x, int32_t y, uint16_t length, uint16_t flags,
                         KVRIndustry* industry, const char* name) {
    memset(t, 0, sizeof *t);
    KVRStructure* s = &t->base;
    KVRMap* map = &scene.map;
    const KVRRect rect = stationRect(x, y, length, flags);
    // Outside the map the grid has no cells to test or write.
    if (length == 0 || !kvrMapContains(map, rect.x, rect.y) ||
        !kvrMapContains(map, rect.x + rect.w - 1, rect.y + rect.h - 1))
        THROW(EXC_ARGUMENT, "Train station outside the map at %i %i (length %u)", x, y, (unsigned)length);
    kvrStructureInit(s, rect, tileTop(x, y), kvrStructureReaderDecl("kvrTrainStationRead"), tsWrite);
    s->destroy = tsDestroy;
    // Registered before linkTo, so that the dispose in the overlap branch below also lowers the
    // industry's stationCount again.
    listenerAdd(&s->disposable.listeners, nullptr, stationDisposed, nullptr, nullptr, 0, 0);
    // The link precedes the naming because tsGenName builds the name from the industry's primary
    // structure.
    if (industry) linkTo(t, industry);
    // The given text is cloned, so the caller keeps its own and may free it, as
    // kvrTrainStationRead does. nameOwned tells tsGenName that the clone has to be freed.
    if (name) {
        s->disposable.name = strClnL(LOC, name);
        s->disposable.nameOwned = 1;
    } else {
        tsGenName(t);
    }
    t->stationFlags = flags;
    s->demolish = tsRemove;
    s->flags = KVR_FLAGS_TRAIN_STATION;
    t->length = length;
    s->railHook = tsConvert;
    s->select = tsSelect;
    // Tests the full length before kvrMapSetArea writes the first cell, so a refusal leaves no
    // half-placed station on the map.
    for (int32_t i = 0; i < length; i++) {
        const int32_t c = (flags & TS_VERTICAL) ? x : x + i, r = (flags & TS_VERTICAL) ? y + i : y;
        if (const KVRStructure* other = map->structureGrid[r][c]) {
            // The station holds no cell yet: its disposal leaves the other's alone.
            char other_name[128];
            snprintf(other_name, sizeof other_name, "%s", other->disposable.name);
            dispose(&s->disposable);
            THROW(EXC_ARGUMENT, "Cannot build train platform on existing structure at %i %i: %s", c, r, other_name);
        }
    }
    kvrMapSetArea(map, rect, kvrTrainStationTileWord(flags), s);
    t->renderEntry =
        instanceListAdd(&scene.renderList, &s->disposable, stationRender, renderPriority(flags), INSTANCE_SEQUENCE_AUTO);
    t->displayListDirty = 1;
}

KVRTrainStation* kvrTrainStationNewL(Location loc, int32_t x, int32_t y, uint16_t length, uint16_t flags,
                                     KVRIndustry* industry, const char* name) {
    return kvrStructureNewL<KVRTrainStation>(
        loc, [&](KVRTrainStation* t) { kvrTrainStationInit(t, x, y, length, flags, industry, name); });
}

void tsWrite(KVRStructure* s, OutputStream* out) {
    const KVRTrainStation* t = asStation(s);
    // kvrTrainStationRead takes the fields in this same order. Height and industry aren't in the
    // record: the height is worked out anew from the ground and the industry comes from the
    // caller.
    kvrIOWriteU(out, TS_VERSION);
    const int32_t at[2] = {s->rect.x, s->rect.y};
    out->write(out, sizeof at, at);
    kvrIOWriteU16(out, t->length);
    kvrIOWriteU16(out, t->stationFlags);
    kvrIOWriteStr(out, s->disposable.name ? s->disposable.name : "");
}

namespace {

// What each version of the record brought.
enum : uint32_t {
    STATION_NAME = 1,  // the station's name
};
static_assert((uint32_t)TS_VERSION == (uint32_t)STATION_NAME);

}  // namespace

KVRStructure* kvrTrainStationRead(InputStream* in, KVRIndustry* industry) {
    const uint32_t version = kvrIOReadU(in);
    if (version > TS_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t at[2];
    inputStreamReadFullyL(in, LOC, sizeof at, at);
    const uint16_t length = kvrIOReadU16(in);
    const uint16_t flags = kvrIOReadU16(in);
    // A version 0 record has no name; null makes kvrTrainStationInit generate one.
    char* name = version >= STATION_NAME ? kvrIOReadStr(in) : nullptr;
    KVRStructure* s = nullptr;
    // The constructor clones the name, so the string read here is freed on both ways out: by the
    // handler when something throws, by the ofree below otherwise.
    TRY {
        FINALLY(EXC_ANY, [](void* p) { ofree(LOC, p); }, name);
        const bool vertical = flags & TS_VERTICAL;
        kvrStructureBoundsCheck(at[0], at[1], vertical ? 1 : length, vertical ? length : 1);
        s = &kvrTrainStationNewL(LOC, at[0], at[1], length, flags, industry, name)->base;
    } END_TRY
    ofree(LOC, name);
    return s;
}

void tsGenName(KVRTrainStation* t) {
    KVRStructure* s = &t->base;
    if (s->disposable.nameOwned) {
        ofree(LOC, const_cast<char*>(s->disposable.name));
        s->disposable.nameOwned = 0;
    }
    // The old name has been freed, and nameTaken below may read this station's name too. The
    // default name keeps it valid, also when the allocation throws.
    s->disposable.name = DISPOSABLE_DEFAULT_NAME;
    const KVRIndustry* ind = s->industry;
    if (ind && ind->primary) {
        const char* base = ind->primary->disposable.name ? ind->primary->disposable.name : "";
        // Room for a space, ten digits of a 32-bit number and the closing zero, with one byte to
        // spare; the longest letter names have seven characters.
        const size_t size = strlen(base) + 13;
        char* text = static_cast<char*>(omallocL(LOC, size));
        // Takes the first free name. If the primary is called Mine and Mine Alpha is taken, i = 1
        // gives Mine Beta; with the 31 letters used up the next is Mine 31. The names in use are
        // finite, so the loop ends.
        for (uint32_t i = 0;; i++) {
            if (i < 31)
                snprintf(text, size, "%s %s", base, tsLetterNames[i]);
            else
                snprintf(text, size, "%s %u", base, i);
            if (!nameTaken(text)) break;
        }
        s->disposable.name = text;
        s->disposable.nameOwned = 1;
        return;
    }
    // Without an industry or a primary structure the name comes from the generator; 5 is the
    // length of tsKindWords.
    kvrStructureNameGenN(s, &nameGenStellar, 5, tsKindWords);
}

// ---- [SECTION] industry link ----

uint32_t kvrTrainStationCanConnect(KVRRect rect, const KVRStructure* target) {
    // Returns 0 when the link is possible, 1 for a null target or one that can't be connected, 2
    // when it is out of range. Callers treat nonzero as a refusal, and kvrTrainStationConnectError
    // turns the code into a message.
    if (!target || !(target->flags & KVR_STRUCT_CONNECTABLE)) return 1;
    const KVRMap* map = &scene.map;
    // Signed 64 bits keep rect.x - r from wrapping near the map's edge. The search box is clipped
    // to the map and excludes its end: x = 10, w = 5 and range 4 scan columns 6 to 18.
    const int64_t r = scene.ss.trainStationRange;
    const int64_t y0 = rect.y - r > 0 ? rect.y - r : 0, x0 = rect.x - r > 0 ? rect.x - r : 0;
    const int64_t y1 = (int64_t)rect.y + rect.h + r < map->height ? (int64_t)rect.y + rect.h + r : map->height;
    const int64_t x1 = (int64_t)rect.x + rect.w + r < map->width ? (int64_t)rect.x + rect.w + r : map->width;
    for (int64_t y = y0; y < y1; y++)
        for (int64_t x = x0; x < x1; x++) {
            // The target itself needn't be near: a connectable structure of the same industry
            // within range is enough. The box narrows the search, and kvrRectInRange decides.
            const KVRStructure* t = map->structureGrid[y][x];
            if (t && (t->flags & KVR_STRUCT_CONNECTABLE) && t->industry == target->industry &&
                kvrRectInRange(rect, t->rect, (uint32_t)r))
                return 0;
        }
    return 2;
}

void kvrTrainStationConnectError(int32_t col, int32_t row, uint32_t code) {
    if (code == 1)
        errorMessageShowAt(col, row, "Can only connect to a building which produces, consumes or stores resources");
    else if (code == 2)
        errorMessageShowAt(col, row, "Can only connect to a building inside a range of %u tiles",
                           (unsigned)scene.ss.trainStationRange);
    else
        errorMessageShowAt(col, row, "Cannot connect to that building");
}

void kvrTrainStationConnect(KVRTrainStation* t, KVRStructure* s) {
    // Another building of the same industry changes nothing, and the station keeps its name.
    if (s->industry == t->base.industry) return;
    unlinkFrom(t);
    if (s->industry) linkTo(t, s->industry);
    tsGenName(t);
}

void kvrTrainStationUnlink(KVRTrainStation* t) {
    unlinkFrom(t);
    tsGenName(t);
}

void tsPlug(uint8_t height, KVRRect rect, const KVRStructure* target, uint8_t unplug, int32_t blink) {
    // Spans the target's centre and the centre of rect. The rectangle is passed in because
    // kvrTrainStationCut shows the effect at the station's former extent.
    const V3 a{target->rect.x + target->rect.w * 0.5f, target->rect.y + target->rect.h * 0.5f, target->z * 0.25f};
    const V3 b{rect.x + rect.w * 0.5f, rect.y + rect.h * 0.5f, height * 0.25f};
    KVRConnectorParticle* c = kvrConnectorParticleNewL(LOC, a, b);
    c->life = 8;
    c->period = blink;
    c->colour = TS_PLUG_COLOUR;
    tsPlugPlay(unplug ? &sounds.pop : &sounds.pick);
}

// ---- [SECTION] track changes ----

bool tsTrainOn(KVRRect r) {
    for (int32_t y = r.y; y < r.y + r.h; y++)
        for (int32_t x = r.x; x < r.x + r.w; x++)
            if (kvrPathsTrainAt(&scene.map.paths, x, y)) return true;
    return false;
}

// Lengthens the station by n tiles from (col, row) on and returns the new length. The run has to
// lie in line with the station and touch it: a gap would count towards the length without getting
// tiles. The cells are taken over without a look at what stands there, so the caller has to check
// them first.
uint32_t kvrTrainStationExtend(KVRTrainStation* t, int32_t col, int32_t row, uint16_t n) {
    KVRStructure* s = &t->base;
    KVRMap* map = &scene.map;
    const bool vertical = t->stationFlags & TS_VERTICAL;
    // Cells outside the map do not exist: refuse before anything changes.
    const int32_t endCol = vertical ? col : col + n - 1, endRow = vertical ? row + n - 1 : row;
    if (n == 0 || !kvrMapContains(map, col, row) || !kvrMapContains(map, endCol, endRow))
        THROW(EXC_ARGUMENT, "Train station extension outside the map at %i %i (%u tiles)", col, row, (unsigned)n);
    if (vertical) {
        const int32_t ny = row < s->rect.y ? row : s->rect.y;
        const int32_t end = row + n > s->rect.y + t->length ? row + n : s->rect.y + t->length;
        t->length = (uint16_t)(end - ny);
        s->rect.y = ny;
        s->rect.h = t->length;
    } else {
        // The new extent spans both pieces. A station at x = 10 with length 5, extended at col = 7
        // by 3, gets nx = 7, end = 15 and length 8; at col = 15 it gets nx = 10, end = 18 and
        // again 8.
        const int32_t nx = col < s->rect.x ? col : s->rect.x;
        const int32_t end = col + n > s->rect.x + t->length ? col + n : s->rect.x + t->length;
        t->length = (uint16_t)(end - nx);
        s->rect.x = nx;
        s->rect.w = t->length;
    }
    const uint32_t word = kvrTrainStationTileWord(t->stationFlags);
    for (int32_t i = 0; i < n; i++) {
        const int32_t c = vertical ? col : col + i, r = vertical ? row + i : row;
        map->structureGrid[r][c] = s;
        kvrMapSetTile(map, c, r, word, false);
    }
    // A second pass, so that the paths are told of a change when the whole extension is already
    // laid.
    for (int32_t i = 0; i < n; i++)
        kvrPathsTrackChanged(&map->paths, vertical ? col : col + i, vertical ? row + i : row);
    t->displayListDirty = 1;
    return t->length;
}

// Shortens the station or removes it. Returns 0 when nothing is cut, because cut misses the
// station or a train stands in the way, 1 for a shortened station and 2 when the whole one goes.
// With cost set it fills in the price and leaves the map and the station's extent alone; after 2
// without cost the station is disposed and the caller must drop its pointer.
uint32_t kvrTrainStationCut(KVRTrainStation* t, KVRRect cut, int32_t hintX, int32_t hintY, Stash* cost) {
    KVRStructure* s = &t->base;
    const KVRRect r = s->rect;
    const int64_t cx1 = (int64_t)cut.x + cut.w, cy1 = (int64_t)cut.y + cut.h;
    const bool vertical = t->stationFlags & TS_VERTICAL;
    bool whole = cut.x <= r.x && cut.y <= r.y && cx1 >= r.x + r.w && cy1 >= r.y + r.h;
    KVRRect gone = r;
    bool head = false;
    if (!whole) {
        const int32_t a = cut.x > r.x ? cut.x : r.x, b = cut.y > r.y ? cut.y : r.y;
        const int64_t cwx = (cx1 < r.x + r.w ? cx1 : r.x + r.w) - a, chy = (cy1 < r.y + r.h ? cy1 : r.y + r.h) - b;
        if (cwx <= 0 || chy <= 0) return 0;
        // The station stays one straight piece: the part removed runs to one end.
        const int64_t hint = vertical ? hintY : hintX;
        const int64_t p = vertical ? r.y : r.x, len = vertical ? r.h : r.w;
        const int64_t q = vertical ? b : a, qn = vertical ? chy : cwx;
        // Picks the end that goes. A hint below -1 means the head, one of 2 or more the tail;
        // between them the centres decide, compared at four times their value to avoid fractions,
        // with the hint breaking ties. For tiles 10 to 17, cutting 11 and 12 with hint 0 gives 56
        // >= 48, so the head goes and 13 to 17 stay. Cutting 13 and 14 gives 56 >= 56 with hint 0
        // but fails with hint 1, which takes the tail.
        head = hint < -1 || (hint < 2 && 4 * p + 2 * len >= hint + 4 * q + 2 * qn);
        const int64_t from = head ? p : q, to = head ? q + qn : p + len;
        if (vertical)
            gone = KVRRect{r.x, (int32_t)from, 1, (int32_t)(to - from)};
        else
            gone = KVRRect{(int32_t)from, r.y, (int32_t)(to - from), 1};
        // A part that reaches both ends is the whole station.
        if (to - from >= len) whole = true;
    }
    if (whole) {
        if (tsTrainOn(r)) return 0;
        if (cost)
            kvrTrainStationCost(t, hsOf(t), elOf(t), -1, -1, -1, cost);
        else
            dispose(&s->disposable);
        return 2;
    }
    // A train on the remaining part doesn't hinder the cut.
    if (tsTrainOn(gone)) return 0;
    const int32_t m = vertical ? gone.h : gone.w;
    if (cost) {
        kvrTrainStationCost(t, hsOf(t), elOf(t), 0, -m, -m, cost);
        t->displayListDirty = 1;
        return 1;
    }
    kvrMapSetArea(&scene.map, gone, 0, nullptr);
    t->length = (uint16_t)(t->length - m);
    if (vertical) {
        if (head) s->rect.y += m;
        s->rect.h -= m;
    } else {
        if (head) s->rect.x += m;
        s->rect.w -= m;
    }
    // The shorter station may have left its industry's range. A missing primary gives code 1 and
    // so ends the link as well, just without the effect. The effect uses r, the extent before the
    // cut.
    if (s->industry && kvrTrainStationCanConnect(s->rect, s->industry->primary) != 0) {
        if (s->industry->primary) tsPlug(s->z, r, s->industry->primary, 1, 0);
        kvrTrainStationUnlink(t);
    }
    tsRefresh(s->rect);
    t->displayListDirty = 1;
    return 1;
}

// Adds the price to V without clearing it first; a negative amount is a refund. S is the existing
// station, or null for a new one. c is the change in stations, d in tiles of rail and e in
// platform tiles: tsConvert passes 0, 0, 0 and tsRemove -1, -length, -length.
void kvrTrainStationCost(const KVRTrainStation* S, uint8_t hs, uint8_t el, int32_t c, int32_t d, int32_t e,
                         Stash* V) {
    int32_t* v = V->amount;
    const uint32_t word = S ? kvrMapTile(&scene.map, S->base.rect.x, S->base.rect.y) : 0;
    if (d > 0) kvrRailCostAdd(V, d * 1000, hs, el);
    if (d < 0) kvrRailCostRemove(V, word, -d * 1000);
    // Lumber, glass, cement and semiconductors are charged for additions but not refunded, hence
    // the parts clipped at 0. Metal below uses c unclipped, so tsRemove gets 5000 back.
    const int32_t cp = c > 0 ? c : 0, ep = e > 0 ? e : 0;
    if (S) {
        kvrRailCostConvert(V, word, S->length * 1000, hs, el);
        const uint8_t sEl = elOf(S), sHs = hsOf(S);
        const int32_t e1 = (el && !sEl) ? 1 : (!el && sEl) ? -1 : 0;
        v[ord(RES_METAL)] += 3000 * c + 2000 * (c + e1);
        if (el) v[ord(RES_SEMICONDUCTORS)] += 3000 * (cp + (sEl ? 0 : 1));
        // A change between wooden and high-speed pays for the building and the platforms anew.
        // Turning a wooden station of length 6 into an electrified high-speed one gives cq = 1 and
        // eq = 6: 10000 glass, 25000 * 7 = 175000 cement, 2000 metal and 3000 semiconductors, with
        // the rail on top.
        int32_t cq = cp, eq = ep;
        if (hs != sHs) {
            cq += 1;
            eq += S->length;
        }
        if (hs) {
            v[ord(RES_GLASS)] += 10000 * cq;
            v[ord(RES_CEMENT)] += 25000 * (cq + eq);
        } else {
            v[ord(RES_LUMBER)] += 50000 * cq + 25000 * eq;
        }
        return;
    }
    // A new wooden station with c = 1 and e = 4 costs 5000 metal and 50000 + 4 * 25000 = 150000
    // lumber, plus the rail for d.
    v[ord(RES_METAL)] += 5000 * c;
    if (el) v[ord(RES_SEMICONDUCTORS)] += 3000 * cp;
    if (hs) {
        v[ord(RES_GLASS)] += 10000 * cp;
        v[ord(RES_CEMENT)] += 25000 * (cp + ep);
    } else {
        v[ord(RES_LUMBER)] += 50000 * cp + 25000 * ep;
    }
}

uint32_t tsRemove(KVRStructure* s, Stash* cost) {
    KVRTrainStation* t = asStation(s);
    // Here 2 is the refusal and 0 the success, unlike in kvrTrainStationCut, where 0 refuses and 2
    // means the whole station went.
    if (tsTrainOn(s->rect)) return 2;
    if (cost)
        kvrTrainStationCost(t, hsOf(t), elOf(t), -1, -(int32_t)t->length, -(int32_t)t->length, cost);
    else
        dispose(&s->disposable);
    return 0;
}

void tsDestroy(KVRStructure* s) {
    const KVRRect r = s->rect;
    // Unlike tsRemove, destruction isn't held up by trains: those on the platform are blasted
    // first, while the station still stands. s isn't used after kvrStructureExplode.
    for (int32_t y = r.y; y < r.y + r.h; y++)
        for (int32_t x = r.x; x < r.x + r.w; x++)
            kvrPathsForTrainsAt(&scene.map.paths, x, y,
                                [](void* train, void*) { return trainBlastDestroy(static_cast<Train*>(train)) != 0; },
                                nullptr);
    kvrStructureExplode(s);
}

void tsConvert(KVRStructure* s, int32_t, int32_t, uint8_t hs, uint8_t el, Stash* cost) {
    KVRTrainStation* t = asStation(s);
    // Brought to 0 or 1 because they are compared with hsOf and elOf, which return just these.
    hs = hs ? 1 : 0;
    el = el ? 1 : 0;
    if (hs == hsOf(t) && el == elOf(t)) return;
    if (cost) {
        kvrTrainStationCost(t, hs, el, 0, 0, 0, cost);
        return;
    }
    if (hs != hsOf(t)) {
        // Must run before stationFlags changes, since the priority the entry was added with
        // follows from the old flags.
        instanceListRemove(&scene.renderList, &s->disposable, stationRender, renderPriority(t->stationFlags),
                           t->renderEntry);
        const uint16_t next = (uint16_t)((t->stationFlags & ~TS_HIGH_SPEED) | (hs ? TS_HIGH_SPEED : 0));
        t->renderEntry =
            instanceListAdd(&scene.renderList, &s->disposable, stationRender, renderPriority(next), INSTANCE_SEQUENCE_AUTO);
        // The set of models changes with high speed. Electrification shows in the tile word but
        // not in the display list, so it needs no rebuild.
        t->displayListDirty = 1;
    }
    t->stationFlags = (uint16_t)((t->stationFlags & ~(TS_HIGH_SPEED | TS_ELECTRIFIED)) | (hs ? TS_HIGH_SPEED : 0) |
                                 (el ? TS_ELECTRIFIED : 0));
    kvrMapSetArea(&scene.map, s->rect, kvrTrainStationTileWord(t->stationFlags), s);
}

// ---- [SECTION] drawing ----

namespace {

void drawModel(const Model* m) {
    if (!m->mesh) return;
    modelVBOBegin(m);
    for (uint32_t i = 0; i < m->mesh->primitiveListCount; i++) modelVBODraw(m, i);
    modelVBOEnd(m);
}

}  // namespace

void stationRender(void* v) {
    KVRTrainStation* t = static_cast<KVRTrainStation*>(v);
    const KVRStructure* s = &t->base;
    if (!kvrRectIsVisible(s->rect, s->z, 0.66f)) return;
    const bool hs = t->stationFlags & TS_HIGH_SPEED;
    // Bound outside the list, so both the replay and the compiling path draw with it.
    texBind(hs ? &tex.structures.trainStation : &tex.structures.trainStationWooden);
    if (!t->displayListDirty && t->displayList) {
        glCallList(t->displayList);
        return;
    }
    // An existing list number is reused for the rebuild. If glGenLists returns 0 the station isn't
    // drawn in this frame, and as the list is still missing the next frame tries again.
    if (!t->displayList) t->displayList = glGenLists(1);
    if (!t->displayList) return;
    tsCompileCount++;
    // Compiles and draws at once, so the frame of a rebuild shows the station too. Position,
    // height and length are baked in, so code that changes them has to set displayListDirty.
    glNewList(t->displayList, GL_COMPILE_AND_EXECUTE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glEnable(GL_ALPHA_TEST);
    glColor3f(0.75f, 0.75f, 0.75f);
    glPushMatrix();
    glTranslatef(s->rect.x + 0.5f, s->rect.y + 0.5f, s->z * 0.25f);
    // After the turn the x axis runs along the platform for a vertical station too, and the moves
    // below needn't tell the two apart.
    if (t->stationFlags & TS_VERTICAL) glRotatef(90.0f, 0, 0, 1);
    const Model* arch = hs ? &models.structures.trainPlatformArch : &models.structures.trainPlatformArchWooden;
    const Model* platform = hs ? &models.structures.trainPlatform : &models.structures.trainPlatformWooden;
    const Model* building = hs ? &models.structures.trainStation : &models.structures.trainStationWooden;
    if (t->length > 1) {
        // Turns the arch by half a circle for the near end; the second call undoes it. A station
        // of one tile gets just the arch below.
        glScalef(-1, -1, 1);
        drawModel(arch);
        glScalef(-1, -1, 1);
    }
    glTranslatef((float)(t->length - 1), 0, 0);
    drawModel(arch);
    // From the last tile back to the first.
    drawModel(platform);
    for (uint32_t i = 1; i < t->length; i++) {
        glTranslatef(-1, 0, 0);
        drawModel(platform);
    }
    // Integer division puts the building on the middle tile, or on the one before the middle:
    // offset 2 for length 5 and for length 6.
    glTranslatef((float)((t->length - 1) / 2), 0, 0);
    drawModel(building);
    glPopMatrix();
    glEnable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glEndList();
    t->displayListDirty = 0;
}

// ---- [SECTION] window ----

namespace {

GuiStyle TS_STYLE = {{0xFFAAAAAA, 0xFFFFFFFF, 0xFFAAAAAA, 0xFFEEEEEE, 0xFFBBBBBB, 0xFF000000, 0xFFCCCCCC,
                      0xFF000000}};

V3 lookAt(const KVRTrainStation* t) {
    const KVRRect r = t->base.rect;
    return V3{r.x + r.w * 0.5f, r.y + r.h * 0.5f, t->base.z * 0.25f + 0.666f};
}

void viewTarget(V3* out, const V3Prop* p) { *out = lookAt(static_cast<const KVRTrainStation*>(p->data)); }

KVRTrainStation* stationOfButton(Button* b) { return reinterpret_cast<KVRTrainStation*>((uintptr_t)b->data); }

void tsLocate(Button* b) { kvrCamGoToStructure(&stationOfButton(b)->base); }

// Reads the name when asked instead of keeping the pointer, because tsGenName frees the old text
// when the link changes.
uint64_t titleText(const Prop* p, const void*) {
    return (uintptr_t) static_cast<const KVRTrainStation*>(p->data)->base.disposable.name;
}

uint64_t captionText(const Prop* p, const void*) {
    return (uintptr_t)tsLengthCaption(static_cast<const KVRTrainStation*>(p->data)->stationFlags);
}

uint64_t peakValue(const Prop* p, const void*) {
    return (uint64_t)(uint32_t)(int32_t)tsPeakRate(static_cast<const KVRTrainStation*>(p->data));
}

uint64_t connectedText(const Prop* p, const void*) {
    const KVRIndustry* ind = static_cast<const KVRTrainStation*>(p->data)->base.industry;
    return (uintptr_t)(ind && ind->primary ? ind->primary->disposable.name : "Nothing");
}

bool locksClear() { return !(scene.ss.controlLocks & TS_LOCK_CONNECTIONS); }

uint64_t disconnectEnabled(const Prop* p, const void*) {
    return static_cast<const KVRTrainStation*>(p->data)->base.industry && locksClear();
}

uint64_t reconnectEnabled(const Prop*, const void*) { return locksClear(); }

// Sends a command with the station's id; the link is changed by netTSDisconnect and not by the
// click.
void tsDisconnectClick(Button* b) { kvrNetAction(&ZEF_TYPE_NetTSDisconnect, NetTSDisconnect{stationOfButton(b)->base.id}); }

void tsReconnClick(Button* b) {
    ToggleButton* toggle = reinterpret_cast<ToggleButton*>(b);
    tsReconn(&toggle->button.label.component, stationOfButton(b));
}

Label* captionNewL(const char* text) {
    Label* l = labelNewL(LOC);
    l->text = ptrProp(text);
    return l;
}

}  // namespace

const char* tsLengthCaption(uint16_t flags) {
    const bool hs = flags & TS_HIGH_SPEED, el = flags & TS_ELECTRIFIED;
    if (el && hs) return "Electrified, High-Speed, Length:";
    if (el) return "Electrified, Length:";
    if (hs) return "High-Speed, Length:";
    return "Length:";
}

int64_t tsPeakRate(const KVRTrainStation* t) {
    return (int64_t)scene.ss.trainLoadingSpeed * ((t->stationFlags & TS_HIGH_SPEED) ? 90 : 60);
}

void stationSelect(KVRTrainStation* t) {
    KVRStructure* s = &t->base;
    if (!scene.desktop) return;
    Window* w = nullptr;
    {
        const GuiStyleScope scope(&TS_STYLE);
        w = windowNewL(LOC);
        t->window = &w->component;
        // t->window goes back to null when the window is disposed, which tsSelect relies on; the
        // next line closes the window along with the station.
        clearOnDispose(&s->disposable, &w->component.disposable, &t->window, sizeof t->window);
        bindDisposal(&s->disposable, &w->component.disposable);
        w->component.disposable.name = "TrainStationWindow";
        w->title.text = Prop{0, t, titleText};
        ActionButton* locate = actionButtonNewL(LOC, tsLocate);
        locate->button.data = (uint64_t)(uintptr_t)t;
        locate->button.label.component.disposable.name = "Locate";
        locate->button.label.leftIcon = ptrProp(&spr.icons.location);
        barInsert(&w->titleRow, barCount(&w->titleRow) ? barCount(&w->titleRow) - 1 : 0,
                  &locate->button.label.component, 0);
        KVRView* view = kvrViewNewL(LOC, V3Prop{lookAt(t), t, viewTarget}, F64Prop{2.0, nullptr, nullptr});
        view->component.sizeHint = valueProp(propPackSize(256, 128));
        view->component.disposable.name = "StationView";
        barAdd(&w->frame, &view->component, 0);
        LinearGrid* grid = linearGridNewL(LOC, 2, 0);
        linearGridSetWeight(grid, 0, 1.0);
        grid->hgap = grid->vgap = 3;
        grid->background = solidBackground(TS_STYLE.colors[GUI_STYLE_LABEL_BG]);
        Label* caption = labelNewL(LOC);
        caption->component.disposable.name = "LengthCaption";
        caption->text = Prop{0, t, captionText};
        linearGridAdd(grid, &caption->component);
        IntLabel* length = intLabelNewLExt(LOC, "", "");
        length->label.component.disposable.name = "Length";
        // Points at the field itself, so the number follows an extension or a cut while the window
        // is open.
        length->value = u16PtrProp(&t->length);
        length->label.alignX = 1;
        length->label.component.tooltip = ptrProp(
            "The length of the station in tiles. Load/unload speed is reduced if a train is longer than the station.");
        linearGridAdd(grid, &length->label.component);
        linearGridAdd(grid, &captionNewL("Peak load/unload rate:")->component);
        IntLabel* peak = intLabelNewLExt(LOC, "", "");
        peak->label.component.disposable.name = "PeakRate";
        peak->value = Prop{0, t, peakValue};
        peak->label.text = Prop{0, peak, kvrAmountLabelText};
        peak->label.alignX = 1;
        peak->label.component.tooltip = ptrProp(
            "Amount of resources that can be loaded per second for a train that does not exceed the station's length.");
        linearGridAdd(grid, &peak->label.component);
        barAdd(&w->frame, &grid->component, 0);
        Label* connected = captionNewL("Connected to:");
        connected->background = solidBackground(TS_STYLE.colors[GUI_STYLE_LABEL_BG]);
        barAdd(&w->frame, &connected->component, 0);
        Label* target = labelNewL(LOC);
        target->component.disposable.name = "ConnectedTo";
        target->text = Prop{0, t, connectedText};
        target->textColour = valueProp(0xFF000000);
        target->background = solidBackground(0xFFDDCCBB);
        barAdd(&w->frame, &target->component, 0);
        Bar* buttons = barNewLH(LOC);
        ActionButton* disconnect = actionButtonNewL(LOC, tsDisconnectClick);
        disconnect->button.label.component.disposable.name = "DisconnectButton";
        disconnect->button.label.text = ptrProp("Disconnect");
        disconnect->button.data = (uint64_t)(uintptr_t)t;
        disconnect->enabled = Prop{0, t, disconnectEnabled};
        barAdd(buttons, &disconnect->button.label.component, 1.0);
        ToggleButton* reconnect = toggleButtonNewL(LOC);
        reconnect->button.label.component.disposable.name = "ReconnectButton";
        reconnect->button.label.text = ptrProp("Reconnect");
        reconnect->button.data = (uint64_t)(uintptr_t)t;
        reconnect->on = u8PtrProp(&t->reconnecting);
        reconnect->enabled = Prop{0, t, reconnectEnabled};
        reconnect->toggle = tsReconnClick;
        barAdd(buttons, &reconnect->button.label.component, 1.0);
        barAdd(&w->frame, &buttons->component, 0);
    }
    desktopAdd(scene.desktop, w);
    desktopPlaceAtMouse(scene.desktop, w);
}

void tsSelect(KVRStructure* s, uintptr_t, uintptr_t) {
    KVRTrainStation* t = asStation(s);
    if (t->window && scene.desktop && desktopRaise(scene.desktop, reinterpret_cast<Window*>(t->window))) return;
    stationSelect(t);
}

// ---- [SECTION] the Reconnect tool ----

namespace {

// Clears the flag behind the Reconnect button however the tool ends: by a click, a second press or
// the loss of its window or station.
void toolDispose(Disposable* d) {
    KVRStationTool* tool = reinterpret_cast<KVRStationTool*>(d);
    if (tool->station) tool->station->reconnecting = 0;
}

// Forgets the cursor; tsToolInput sets it again while the mouse is over a view, so the preview and
// the line disappear when it leaves.
void toolStep(Disposable* d) { reinterpret_cast<KVRStationTool*>(d)->cursorValid = 0; }

KVRStructure* toolTarget(const KVRStationTool* tool, bool* inside) {
    const KVRMap* map = &scene.map;
    *inside = kvrMapContains(map, tool->cursorTile[0], tool->cursorTile[1]);
    return *inside ? map->structureGrid[tool->cursorTile[1]][tool->cursorTile[0]] : nullptr;
}

}  // namespace

void tsReconn(Component*, KVRTrainStation* t) {
    if (t->reconnecting) {
        sceneSetTool(nullptr);
        return;
    }
    KVRStationTool* tool = static_cast<KVRStationTool*>(ocallocL(LOC, sizeof(KVRStationTool)));
    // Until disposableInitL has succeeded the tool is plain memory, and a failure just frees it;
    // in the later block a failure has to dispose it so that its bindings and list entries go too.
    TRY {
        FINALLY(EXC_ANY, [](void* p) { ofree(LOC, p); }, tool);
        disposableInitL(LOC, &tool->disposable, toolDispose);
    } END_TRY
    tool->disposable.selfBlock = tool;
    tool->disposable.name = "Train Station Reconnect";
    tool->station = t;
    TRY {
        FINALLY(EXC_ANY, disposeV, &tool->disposable);
        if (t->window) bindDisposal(&t->window->disposable, &tool->disposable);
        bindDisposal(&t->base.disposable, &tool->disposable);
        instanceListAdd(&scene.viewInputList, &tool->disposable, tsToolInput, 0.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &tool->disposable, tsToolPreview, 1000.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.paintList, &tool->disposable, tsToolLine, 0.0, INSTANCE_SEQUENCE_AUTO);
        sceneSetTool(&tool->disposable);
    } END_TRY
    sceneSetToolStep(toolStep);
    sceneSetToolCursor(1);
    t->reconnecting = 1;
}

void tsToolInput(void* v) {
    KVRStationTool* tool = static_cast<KVRStationTool*>(v);
    const KVRView* view = static_cast<const KVRView*>(scene.currentView);
    if (!view || view->leftState == MOUSE_NONE) return;
    tool->cursorValid = 1;
    tool->cursorTile[0] = view->cursor.x;
    tool->cursorTile[1] = view->cursor.y;
    tool->cursorExtra = (uint32_t)view->cursor.fracX | (uint32_t)view->cursor.fracY << 16;
    bool inside;
    KVRStructure* s = toolTarget(tool, &inside);
    // The action waits for the release; until then the call just updates the tile that the preview
    // and the line use.
    if (!inside || view->leftState != MOUSE_RELEASE) return;
    KVRTrainStation* t = tool->station;
    const int32_t col = tool->cursorTile[0], row = tool->cursorTile[1];
    if (s) {
        // After a refusal the tool stays active for another try.
        if (const uint32_t r = kvrTrainStationCanConnect(t->base.rect, s)) {
            kvrTrainStationConnectError(col, row, r);
            return;
        }
        kvrNetAction(&ZEF_TYPE_NetTSReconnect, NetTSReconnect{t->base.id, s->id, Point{col, row}});
    } else if (t->base.industry) {
        // A click on an empty tile of the map cuts the link; with no link it simply ends the tool.
        kvrNetAction(&ZEF_TYPE_NetTSDisconnect, NetTSDisconnect{t->base.id});
    }
    dispose(&tool->disposable);
}

void tsToolPreview(void* v) {
    const KVRStationTool* tool = static_cast<const KVRStationTool*>(v);
    if (!tool->cursorValid) return;
    bool inside;
    const KVRStructure* s = toolTarget(tool, &inside);
    const bool refused = !inside || (s && kvrTrainStationCanConnect(tool->station->base.rect, s) != 0);
    kvrPaintPreviewSquare(tool->cursorTile[0], tool->cursorTile[1], refused ? 0xFFFF0000 : 0xFFFFFFFF);
}

void tsToolLine(void* v) {
    const KVRStationTool* tool = static_cast<const KVRStationTool*>(v);
    if (!tool->cursorValid) return;
    bool inside;
    const KVRStructure* s = toolTarget(tool, &inside);
    // The line leads to the primary structure of the industry, not to the building under the
    // cursor, while the colour comes from the range test.
    if (!s || !(s->flags & KVR_STRUCT_CONNECTABLE) || !s->industry || !s->industry->primary) return;
    const KVRStructure* t = &tool->station->base;
    const KVRStructure* p = s->industry->primary;
    const V3 a{t->rect.x + t->rect.w * 0.5f, t->rect.y + t->rect.h * 0.5f, t->z * 0.25f};
    const V3 b{p->rect.x + p->rect.w * 0.5f, p->rect.y + p->rect.h * 0.5f, s->z * 0.25f};
    kvrPaintConnection3(a, b, kvrTrainStationCanConnect(t->rect, s) ? 0xFFFF0000 : TS_PLUG_COLOUR);
}

// ---- [SECTION] commands ----

void netTSDisconnect(void* payload) {
    const NetTSDisconnect* r = static_cast<const NetTSDisconnect*>(payload);
    KVRStructure* s = kvrStructureByID(r->station);
    // The id comes from the command and may belong to some other kind of structure, so the type is
    // tested before the cast.
    if (s->flags != KVR_FLAGS_TRAIN_STATION) {
        fprintf(stderr, "Train station disconnect for wrong structure type: %s\n", s->disposable.name);
        return;
    }
    KVRTrainStation* t = asStation(s);
    if (!s->industry || (scene.ss.controlLocks & TS_LOCK_CONNECTIONS)) return;
    // The effect comes before the unlinking, which sets s->industry to null. It is shown just
    // where the command was given.
    if (kvrNetLocalIssuer && s->industry->primary) tsPlug(s->z, s->rect, s->industry->primary, 1, 4);
    kvrTrainStationUnlink(t);
}

void netTSReconnect(void* payload) {
    const NetTSReconnect* r = static_cast<const NetTSReconnect*>(payload);
    KVRStructure* s = kvrStructureByID(r->station);
    if (s->flags != KVR_FLAGS_TRAIN_STATION) {
        fprintf(stderr, "Train station reconnect for wrong structure type: %s\n", s->disposable.name);
        return;
    }
    // The point marks the refusal's tile: a made-up one off the map is no
    // click of any player's tool.
    if (!kvrMapContains(&scene.map, r->p.x, r->p.y)) {
        fprintf(stderr, "Train station reconnect at a tile off the map: %i %i\n", r->p.x, r->p.y);
        return;
    }
    KVRTrainStation* t = asStation(s);
    KVRStructure* target = kvrStructureByID(r->target);
    // Tested again here, because the map may have changed between the click and the running of the
    // command.
    const uint32_t code = kvrTrainStationCanConnect(s->rect, target);
    if (code == 0) {
        kvrTrainStationConnect(t, target);
        // After the connection s->industry is the new one, so the plug effect belongs to the new
        // primary.
        if (kvrNetLocalIssuer && s->industry && s->industry->primary) tsPlug(s->z, s->rect, s->industry->primary, 0, 4);
        return;
    }
    if (kvrNetLocalIssuer) kvrTrainStationConnectError(r->p.x, r->p.y, code);
}
