// The rail commands: what changes the game when a rail command runs.
//
// [SECTION] shared with the tool (declared in tool/RailCommands.h)
// [SECTION] settings
// [SECTION] locks
// [SECTION] rail prices
// [SECTION] the tile routine
// [SECTION] the walks
// [SECTION] single signals
// [SECTION] refusals
// [SECTION] command handlers
// [SECTION] structure commands

#include "tool/RailConstruction.h"
#include "tool/RailCommands.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "AssetCatalogues.h"
#include "ErrorMessage.h"
#include "Exception.h"
#include "KVRIO.h"
#include "KVRKeys.h"
#include "KVRNet.h"
#include "Map.h"
#include "Memory.h"
#include "Paths.h"
#include "Resources.h"
#include "Scene.h"
#include "res/Sounds.h"
#include "structures/Industry.h"
#include "structures/Signal.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "structures/Turntable.h"
#include "tk/Input.h"
#include "tool/Tools.h"

// ---- [SECTION] shared with the tool ----

// The industry whose stash pays for rail: the Train Core's.
KVRIndustry* rcPayer() {
    // Returns null when no Train Core stands. A core without an industry of its own falls back to
    // scene.coreIndustry, so a caller that does not go through kvrCheckCorePlaced first has to
    // test the result.
    if (!scene.trainCore) return nullptr;
    return scene.trainCore->industry ? scene.trainCore->industry : scene.coreIndustry;
}


// The coordinates are 64-bit so that callers can add a step or a size to a 32-bit value from a
// command record without overflow. It also answers false while there is no height grid, so a true
// result means that the grids can be indexed.
bool rcOnMap(int64_t x, int64_t y) {
    const KVRMap* map = &scene.map;
    return map->heights && x >= 0 && y >= 0 && x < (int64_t)map->width && y < (int64_t)map->height;
}

// Row first, then column, and no bounds test: the tile has to be on the map already.
KVRStructure* rcStructureOn(int32_t x, int32_t y) { return scene.map.structureGrid[y][x]; }

bool rcIsStation(const KVRStructure* s) { return s && s->flags == KVR_FLAGS_TRAIN_STATION; }

// Portal ends are stored in 16 bits, so the values are narrowed. The callers here test rcOnMap
// before they convert.
KVRPortalEnd rcPortalEnd(int32_t x, int32_t y) { return KVRPortalEnd{(int16_t)x, (int16_t)y}; }

// The visited-structure set: identifiers in the order first met.
void rcVisit(KVRStructure* s) {
    // The set is keyed by identifier, so a structure that covers several tiles is entered once and
    // keeps the place of its first tile. Rail lines and the convert scan share this one set, and
    // each clears it before it starts.
    const uint64_t key = s->id;
    if (!lhMapContains(&scene.railScratch, &key)) lhMapPut(&scene.railScratch, &key, ASlot{.v = s});
}

// ---- [SECTION] settings ----

void rcsInit(RailConstructionSettings* s) {
    // Clearing the whole struct first gives every byte a known value, which matters because
    // rcsSave copies the struct out as raw words. The fields not set below start at zero.
    memset(s, 0, sizeof *s);
    s->signalSpacing = 4;
    s->turntableDir = 3;
    s->autoConnect = 1;
    s->length = 4;
}

// Writes the version and then the struct's memory as seven words. The field layout is therefore
// the stream format: moving, adding or resizing a field changes what rcsLoad reads back and calls
// for a new RCS_VERSION.
void rcsSave(const RailConstructionSettings* s, OutputStream* out) {
    kvrIOWriteU(out, RCS_VERSION);
    uint32_t words[7];
    memcpy(words, s, sizeof words);
    for (uint32_t w : words) kvrIOWriteU(out, w);
}

// Everything is read into a local and corrected there, and the caller's settings are assigned
// last. An unsupported version throws before that, so the old settings survive a failed load.
void rcsLoad(RailConstructionSettings* s, InputStream* in) {
    const uint32_t version = kvrIOReadU(in);
    if (version != RCS_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    uint32_t words[7];
    for (uint32_t& w : words) w = kvrIOReadU(in);
    RailConstructionSettings r;
    memcpy(&r, words, sizeof r);
    // The saved mode is read with the other words but not restored, so loading does not resume the
    // command that was active at the save.
    r.mode = 0;
    kvrIOValidateBool(&r.removeMode);
    kvrIOValidateBool(&r.highSpeed);
    kvrIOValidateBool(&r.electrified);
    kvrIOValidateBool(&r.signal2);
    // Only the low bytes of these two words carry the flag.
    uint8_t b = (uint8_t)r.autoConnect;
    kvrIOValidateBool(&b);
    // The upper three bytes of the word are put back as they were read; only the low byte is
    // replaced by the validated flag.
    r.autoConnect = (r.autoConnect & ~0xFFu) | b;
    b = (uint8_t)r.yAligned;
    kvrIOValidateBool(&b);
    r.yAligned = (r.yAligned & ~0xFFu) | b;
    // The mask runs before the range test, so a stored 0x24 becomes 4 and a stored 0x20 becomes 0,
    // which is then raised to the minimum.
    r.signalSpacing &= 0xF;
    // Every dragged line of signals divides by the spacing.
    if (r.signalSpacing < RCS_SPACING_MIN) r.signalSpacing = RCS_SPACING_MIN;
    if (r.signalSpacing > RCS_SPACING_MAX) r.signalSpacing = RCS_SPACING_MAX;
    r.turntableDir &= 3;
    // The length keeps its low byte, and a zero there becomes 1: 256 loads as 1, and 260 as 4.
    r.length &= 0xFF;
    if (r.length == 0) r.length = 1;
    *s = r;
}

// ---- [SECTION] locks ----

bool rcLockClassOpen(uint32_t lockClass, uint32_t locks, uint32_t mode) {
    // Class 2 closes only when both signal kinds are locked, while classes 3 and 4 each follow one
    // kind. Class 6 looks at the mode and no lock at all; class 7 needs a fitting mode and
    // unlocked upgrades. An unknown class counts as closed.
    switch (lockClass) {
    case 0: return true;
    case 1: return !(locks & RC_LOCK_TRACK);
    case 2: return (locks & (RC_LOCK_ONE_WAY | RC_LOCK_TWO_WAY)) != (RC_LOCK_ONE_WAY | RC_LOCK_TWO_WAY);
    case 3: return !(locks & RC_LOCK_ONE_WAY);
    case 4: return !(locks & RC_LOCK_TWO_WAY);
    case 5: return !(locks & RC_LOCK_DESTROY);
    case 6: return mode >= RCM_MULTI && mode <= RCM_TUNNEL;
    case 7:
        return ((mode >= RCM_MULTI && mode <= RCM_DIAGL) || (mode >= RCM_STATION && mode <= RCM_CONVERT)) &&
               !(locks & RC_LOCK_UPGRADES);
    default: return false;
    }
}

bool rcButtonEnabled(uint32_t lockClass) {
    return rcLockClassOpen(lockClass, scene.ss.controlLocks, scene.railSettings.mode);
}

// Signal mode maps to class 2, which stays open while either signal kind is available, so this
// alone does not say whether the chosen kind may be placed. rcModeLocked decides that from
// signal2.
uint32_t rcModeLockClass(uint32_t mode) {
    if (mode == RCM_SIGNAL) return 2;
    if (mode == RCM_DESTROY) return 5;
    return mode >= RCM_MULTI && mode <= RCM_CONVERT ? 1 : 0;
}

// The counterpart for a command about to be used: signals test just the lock of the selected kind,
// destroying has its own lock, and the remaining modes share the track lock. No mode at all is
// never locked.
bool rcModeLocked(uint32_t mode, uint32_t locks, uint8_t signal2) {
    if (mode == RCM_NONE) return false;
    if (mode == RCM_SIGNAL) return locks & (signal2 ? RC_LOCK_TWO_WAY : RC_LOCK_ONE_WAY);
    if (mode == RCM_DESTROY) return locks & RC_LOCK_DESTROY;
    return locks & RC_LOCK_TRACK;
}

// ---- [SECTION] rail prices ----

namespace {

// Turns a one-bit resource mask into its index in Stash::amount, so 0x8 gives 3. The argument must
// not be zero, for which the builtin has no defined result.
constexpr uint32_t ord(uint32_t bit) { return (uint32_t)__builtin_ctz(bit); }

}  // namespace

// Adds to the price instead of setting it, so a line can be summed piece by piece. For n = 1000,
// plain track costs 1000 metal and 3000 lumber; high-speed electrified track costs 2000 metal and
// 2000 cement, with no lumber.
void kvrRailCostAdd(Stash* cost, int32_t n, uint8_t highSpeed, uint8_t electrified) {
    cost->amount[ord(RES_METAL)] += n;
    if (highSpeed)
        cost->amount[ord(RES_CEMENT)] += 2 * n;
    else
        cost->amount[ord(RES_LUMBER)] += 3 * n;
    if (electrified) cost->amount[ord(RES_METAL)] += n;
}

// A refund is a negative price, which becomes a credit when it is subtracted from the stash. Only
// metal comes back: 1000 units of plain track give -1000 and electrified track -2000, whatever was
// spent on lumber or cement.
void kvrRailCostRemove(Stash* cost, uint32_t word, int32_t n) {
    cost->amount[ord(RES_METAL)] -= (word & RAIL_ELECTRIFIED) ? 2 * n : n;
}

// Charges only for what differs between the tile word and the wanted state. Changing the speed
// class costs material in both directions, while taking electrification off gives its metal back.
// Plain track of n = 1000 made high-speed and electrified costs 2000 cement and 1000 metal.
uint8_t kvrRailCostConvert(Stash* cost, uint32_t word, int32_t n, uint8_t highSpeed, uint8_t electrified) {
    if (highSpeed && !(word & RAIL_HIGH_SPEED)) cost->amount[ord(RES_CEMENT)] += 2 * n;
    if (!highSpeed && (word & RAIL_HIGH_SPEED)) cost->amount[ord(RES_LUMBER)] += 3 * n;
    if (electrified && !(word & RAIL_ELECTRIFIED)) cost->amount[ord(RES_METAL)] += n;
    if (!electrified && (word & RAIL_ELECTRIFIED)) cost->amount[ord(RES_METAL)] -= n;
    return electrified;
}

// ---- [SECTION] the tile routine ----

namespace {

// In a tile word the low six bits are the pieces, bits 8 to 15 the sides of a signal, and bits 16
// to 23 the content. Both content values include the track bit 0x20, so a signal tile still
// reports its pieces through tilePieces.
constexpr uint32_t CONTENT_TRACK = 0x00200000u;
constexpr uint32_t CONTENT_SIGNAL = 0x00610000u;
constexpr uint32_t PIECES = 0x3F;

bool isStraight(uint32_t piece) { return piece == RAIL_X || piece == RAIL_Y; }

// Places a cursor on one axis in units of 0xFFFF to the tile. Tile 2 with fraction 0x8000 gives 2
// * 65535 + 32768 = 163838. The sum is 64-bit because a 32-bit product would overflow on far
// coordinates.
int64_t fracX(const KVRCursor& c) { return (int64_t)c.x * 0xFFFF + c.fracX; }
int64_t fracY(const KVRCursor& c) { return (int64_t)c.y * 0xFFFF + c.fracY; }

uint8_t max2(uint8_t a, uint8_t b) { return a > b ? a : b; }

// The pieces of a tile word (none on a tile without track).
uint32_t tilePieces(KVRTileWord w) { return (kvrTileContent(w) & 0x20) ? (w & PIECES) : 0; }

bool isSignalTile(KVRTileWord w) { return kvrTileContent(w) == SIGNAL_TILE_CONTENT; }

// The flags must equal the signal's exactly, not merely contain the signal bit, before callers
// cast the structure to KVRSignal.
bool isSignal(const KVRStructure* s) { return s && (s->flags & KVR_STRUCT_SIGNAL) && s->flags == KVR_FLAGS_SIGNAL; }

// The signal structure of a signal tile; a tile that says it holds a signal
// without one is broken map data, refused like any bad state.
KVRSignal* signalOf(int32_t x, int32_t y) {
    KVRStructure* s = rcStructureOn(x, y);
    if (!isSignal(s)) THROW(EXC_ARGUMENT, "Signal at %i, %i has inexplicably disappeared", x, y);
    return reinterpret_cast<KVRSignal*>(s);
}

// The two halves of a diagonal tile carry their own track.
bool diagonalHalves(uint32_t f, uint32_t a) {
    // True only when the tile holds exactly the two opposite corner pieces and a is one of them.
    // Those two never meet, so each can be signalled separately; every other mix of pieces is
    // treated as an intersection.
    return (f == RAIL_PAIR_00_11 && (a == RAIL_CORNER_00 || a == RAIL_CORNER_11)) ||
           (f == RAIL_PAIR_10_01 && (a == RAIL_CORNER_10 || a == RAIL_CORNER_01));
}

// Straights give 0, so a test such as f & partnerHalf(a) fails for them. That is how a straight
// added to a signal tile ends up removing the signal.
uint32_t partnerHalf(uint32_t a) {
    switch (a) {
    case RAIL_CORNER_00: return RAIL_CORNER_11;
    case RAIL_CORNER_11: return RAIL_CORNER_00;
    case RAIL_CORNER_10: return RAIL_CORNER_01;
    case RAIL_CORNER_01: return RAIL_CORNER_10;
    default: return 0;
    }
}

// Whether a lone straight on the tile slopes along its own axis.
bool slopedStraight(uint32_t f, const KVRTileInfo& t) {
    // The height of an edge is the higher of its two corners. With RAIL_X, corners 4 and 4 on one
    // side and 5 and 5 on the other are a slope, but 4 and 5 against 5 and 3 count as level, since
    // both edges reach 5.
    if (f == RAIL_X) return max2(t.h00, t.h01) != max2(t.h10, t.h11);
    if (f == RAIL_Y) return max2(t.h00, t.h10) != max2(t.h01, t.h11);
    return false;
}

// The terrain's say on a new piece: 0, 7, 8 or 12.
int terrainCode(uint32_t a, uint32_t f, const KVRTileInfo& t, uint8_t sea) {
    // A straight may climb only on a tile that has no track yet. The same difference in height on
    // a tile with pieces is refused, because crossing pieces need level ends.
    if (a == RAIL_X || a == RAIL_Y) {
        const uint8_t p = a == RAIL_X ? max2(t.h10, t.h11) : max2(t.h01, t.h11);
        const uint8_t o = a == RAIL_X ? max2(t.h00, t.h01) : max2(t.h00, t.h10);
        if (p < sea || o < sea) return RB_WATER;
        if (o != p && f != 0) return RB_SLOPED;
        return 0;
    }
    uint8_t m, l, k;
    switch (a) {
    case RAIL_CORNER_00: m = t.h00, l = t.h10, k = t.h01; break;
    case RAIL_CORNER_10: m = t.h10, l = t.h11, k = t.h00; break;
    case RAIL_CORNER_01: m = t.h01, l = t.h00, k = t.h11; break;
    case RAIL_CORNER_11: m = t.h11, l = t.h01, k = t.h10; break;
    default: THROW(EXC_UNREACHABLE, "Unreachable");
    }
    // m is the corner the piece bends around, l and k are the outer ends of its two edges. The
    // piece is under water only if all three corners are.
    if (m < sea && l < sea && k < sea) return RB_WATER;
    const uint8_t top = max2(m, max2(l, k));
    // Both edges include m, so they are level if m is the highest corner or if l and k both are.
    // With m = 2, l = 3, k = 3 both edges stand at 3 and the piece fits; with k = 2 one edge
    // stands at 3 and the other at 2, which is refused.
    if (!(m == l && l == k) && m < top && (l < top || k < top)) return RB_NOT_LEVEL;
    return 0;
}

// Works on a copy of the tile information because the chunk position is overwritten for the tool's
// layers. A null layer set means nobody wants a picture, as when a command is applied.
void previewPiece(KVRTileLayers* layers, const KVRTileInfo* info, uint32_t a) {
    if (!layers) return;
    KVRTileInfo t = *info;
    t.chunkX = t.chunkY = 0;  // the tool's layers are one chunk
    kvrTileLayersBuildTile(layers, &t, a | CONTENT_TRACK);
}

// Handles one tile of a signal line. A preview draws the piece and reports success without any
// test, so refusals appear only when the command is applied. Applied signals cost nothing: the
// price is cleared at once.
int signalPixel(const NetRBDrawLine* r, KVRTileLayers* accepted, Stash* cost, const KVRTileInfo* info, uint32_t a,
                uint32_t facing, uint32_t index, int apply) {
    if (!apply) {
        previewPiece(accepted, info, a);
        return 0;
    }
    memset(cost, 0, sizeof *cost);
    KVRMap* map = &scene.map;
    const int32_t x = info->x, y = info->y;
    const KVRTileWord w = kvrMapTile(map, x, y);
    const uint32_t f = tilePieces(w);
    if (!(f & a)) return RB_NO_TRACK;
    // Other pieces on the tile are accepted only when a is one half of a diagonal pair, since a
    // signal must belong to one unbranched track.
    if ((f & ~a) && !diagonalHalves(f, a)) return RB_INTERSECTION;
    const uint32_t spacing = r->signalSpacing;
    // A corner piece is shorter than a straight, so more of them lie between two signals: a
    // spacing of 4 stays 4 on straights and becomes 6 on diagonals. The spacing must be at least
    // 1, because the index is divided by this value.
    const uint32_t u = isStraight(a) ? spacing : spacing * 3 / 2;
    // A signal's byte has two halves. Straights and the corners 00 and 10 use the high four bits,
    // 01 and 11 the low four, so the two tracks of a diagonal pair keep separate signals within
    // one structure.
    const bool high = !(a == RAIL_CORNER_01 || a == RAIL_CORNER_11);
    KVRStructure* s = rcStructureOn(x, y);
    if (r->removeMode) {
        // When removing, RB_ALREADY stands for a tile without a signal; rcRefusalText turns it
        // into the matching sentence.
        if (!isSignalTile(w)) return RB_ALREADY;
        kvrSignalRemoveSide(signalOf(x, y), high);
        return 0;
    }
    if (s && !isSignal(s)) return RB_BUILDING;
    if (isSignalTile(w)) {
        signalOf(x, y);
        const uint32_t byte1 = (w >> 8) & 0xFF;
        const bool present = high ? (byte1 & 0x10) : (byte1 & 0x01);
        // A side that already has a signal is rewritten whatever the spacing, so dragging over an
        // old line changes its kind or facing in place. A side without one is filled only where
        // the spacing falls.
        if (!present && index % u != 0) return RB_ALREADY;
        const uint32_t mask = high ? 0xF0u : 0x0Fu;
        const uint32_t bits = kvrSignalBits(high, r->signal2, facing);
        // Only this side's four bits are replaced. With a byte of 0x31 and new high bits of 0x50
        // the result is 0x51, and the signal of the opposite half stays.
        const uint32_t nb = (byte1 & ~mask) | bits;
        kvrMapSetTile(map, x, y, (w & 0xFF0000FFu) | nb << 8 | CONTENT_SIGNAL, true);
        return 0;
    }
    // Index 0 passes for any spacing, so a line's first usable tile gets a signal. With a spacing
    // of 4 on straights the next ones come at 4 and 8.
    if (index % u != 0) return RB_SPACED;
    kvrSignalNewL(LOC, x, y, kvrSignalBits(high, r->signal2, facing));
    return 0;
}

// The structures this line priced for removal: a bridge or tunnel holds
// both its ends, and is taken (and refunded) once.
std::vector<uint64_t> pricedStructures;

// Records the structure as a side effect: the first call for an identifier returns false and later
// ones true. lineWalk empties the list before each line, so two lines never share entries.
bool pricedBefore(const KVRStructure* s) {
    for (uint64_t id : pricedStructures)
        if (id == s->id) return true;
    pricedStructures.push_back(s->id);
    return false;
}

// The rectangle a remove line cuts stations by, and the end its cursor leans to.
void stationCutRect(const NetRBDrawLine* r, KVRRect* rect, int32_t* biasX, int32_t* biasY) {
    // Start and cursor may lie in either order, and a cursor beyond the map is pulled back to its
    // edge. The size counts both end tiles: a drag from x = 7 to x = 3 gives x = 3 and w = 5.
    const KVRMap* map = &scene.map;
    auto clampX = [&](int32_t v) { return v < 0 ? 0 : v >= (int32_t)map->width ? (int32_t)map->width - 1 : v; };
    auto clampY = [&](int32_t v) { return v < 0 ? 0 : v >= (int32_t)map->height ? (int32_t)map->height - 1 : v; };
    const int32_t x0 = clampX(r->start.x < r->cur.x ? r->start.x : r->cur.x);
    const int32_t x1 = clampX(r->start.x < r->cur.x ? r->cur.x : r->start.x);
    const int32_t y0 = clampY(r->start.y < r->cur.y ? r->start.y : r->cur.y);
    const int32_t y1 = clampY(r->start.y < r->cur.y ? r->cur.y : r->start.y);
    *rect = KVRRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    *biasX = (int64_t)(rect->x + rect->w / 2) * 0xFFFF < fracX(r->cur);
    *biasY = (int64_t)(rect->y + rect->h / 2) * 0xFFFF < fracY(r->cur);
}

}  // namespace

// Decides one piece on one tile for both preview and command. In a preview the price grows across
// the line, so tiles show as lacking from the point where the sum exceeds the stock. When applied,
// each tile pays for itself at once and the price is cleared, so a line may be built in part.
int kvrRailBuilderDrawPixel(const NetRBDrawLine* r, KVRTileLayers* accepted, KVRTileLayers* refused, Stash* cost,
                            KVRTileInfo* info, uint32_t a, uint32_t facing, uint32_t index, int apply) {
    KVRMap* map = &scene.map;
    kvrMapGetTileInfo(map, info);
    const int32_t x = info->x, y = info->y;
    if ((r->mode & 0x7F) == RCM_SIGNAL) return signalPixel(r, accepted, cost, info, a, facing, index, apply);
    KVRIndustry* ind = rcPayer();
    if (!ind) THROW(EXC_ARGUMENT, "The core has not been placed.");
    const KVRTileWord w = kvrMapTile(map, x, y);
    const uint32_t f = tilePieces(w);
    const uint32_t sig = (w >> 8) & 0xFF;
    // The upgrade bits count only where the tile has pieces. They belong to the whole tile, not to
    // one piece.
    const uint32_t hs = f ? (w & RAIL_HIGH_SPEED) : 0, el = f ? (w & RAIL_ELECTRIFIED) : 0;
    // Laying track over an upgraded tile keeps its upgrades, even when the command asks for plain
    // track.
    const uint8_t newHS = r->highSpeed || hs, newEl = r->electrified || el;
    const int32_t n = isStraight(a) ? 1000 : 750;
    KVRStructure* s = rcStructureOn(x, y);
    const bool signalTile = isSignalTile(w);
    int code = 0;
    uint32_t written = 0;
    bool write = false, dropSignal = false;
    if (!r->removeMode) {
        uint32_t content = signalTile ? CONTENT_SIGNAL : CONTENT_TRACK;
        uint32_t sigByte = sig;
        if (f & a) {
            if (s && !isSignal(s))
                code = RB_BUILDING;
            else if ((newHS != 0) == (hs != 0) && (newEl != 0) == (el != 0))
                code = RB_ALREADY;
            else
                kvrRailCostConvert(cost, w, n, newHS, newEl);
        } else {
            // The tests run from weakest to strongest and a later one overwrites the earlier code:
            // a structure or a reserved tile hides a terrain refusal, and a sloped straight hides
            // every terrain answer but water. The price is added only if no code remains.
            code = terrainCode(a, f, *info, map->seaLevel);
            // A sloped straight cannot take a second piece of any kind, even
            // one whose end would also hang in the air.
            if (code != RB_WATER && slopedStraight(f, *info)) code = RB_SLOPED;
            if (s && !isSignal(s))
                code = RB_BUILDING;
            else if (kvrTileFlags(w) & TILE_RESERVED)
                code = RB_LOCKED_TILE;
            if (code == 0) kvrRailCostAdd(cost, n, newHS, newEl);
            if (code == 0 && signalTile) {
                // Called for its check alone: a signal tile without its structure throws here,
                // before the stash or the map has changed.
                signalOf(x, y);
                // Any piece but the other half of its diagonal takes the signal away.
                if (!(f & partnerHalf(a))) {
                    dropSignal = true;
                    sigByte = 0;
                    content = CONTENT_TRACK;
                }
            }
        }
        if (code == 0) {
            written = (f | a) | (newHS ? (uint32_t)RAIL_HIGH_SPEED : 0u) | (newEl ? (uint32_t)RAIL_ELECTRIFIED : 0u) | sigByte << 8 | content;
            write = true;
        }
    } else {
        // A train on the tile is tested first, so it is reported even when the wanted piece is
        // missing too.
        if (kvrPathsTrainAt(&map->paths, x, y))
            code = RB_TRAIN;
        else if (!(f & a))
            code = f ? RB_INTERSECTION : RB_NO_TRACK;
        else if (s && s->flags == KVR_FLAGS_TRAIN_STATION) {
            // Stations are cut once, after the walk; one the cut would leave
            // (a train stands in it) shows refused here.
            KVRRect rect;
            int32_t biasX, biasY;
            stationCutRect(r, &rect, &biasX, &biasY);
            Stash price{};
            // With a price the cut is only worked out, not carried out, and 0 means that it cannot
            // happen. The real cut waits for cutStations, since one station can cover many tiles
            // of the line and must be cut as a whole.
            if (kvrTrainStationCut(reinterpret_cast<KVRTrainStation*>(s), rect, biasX, biasY, &price) == 0) {
                if (!apply) previewPiece(refused, info, a);
                return RB_TRAIN;
            }
            rcVisit(s);
            if (!apply) previewPiece(accepted, info, a);
            return 0;
        } else if (s && !isSignal(s) && (kvrTileContent(w) & TILE_STRUCTURE)) {
            // Here demolish gets a price and only fills in the refund; the call with a null price
            // further down removes the structure. The price check for repeats applies to previews,
            // whose total would otherwise count a structure once per tile.
            if (!apply && pricedBefore(s)) {
                // The other end of a bridge or tunnel already priced.
            } else if (!s->demolish || s->demolish(s, cost) != 0) {
                code = RB_BUILDING;
            }
        } else if (s && !isSignal(s)) {
            // A structure passing over the tile: the piece goes without refund.
        } else {
            kvrRailCostRemove(cost, w, n);
        }
        if (code == 0) write = true;
    }
    if (code == 0 && !kvrStashHas(&ind->stock, cost)) code = RB_LACKING;
    if (!apply) {
        previewPiece(code == 0 ? accepted : refused, info, a);
        return code;
    }
    // Everything that can refuse has been worked out above, and up to this point the map is
    // unchanged.
    if (code == 0 && write) {
        if (!r->removeMode) {
            // The word to store was put together before the signal goes, with its signal byte and
            // content already cleared, so it is the word written last that decides the tile.
            if (dropSignal) dispose(&signalOf(x, y)->base.disposable);
            kvrStashSubClamp(&ind->stock, &ind->capacity, cost);
            kvrMapSetTile(map, x, y, written, true);
        } else {
            if (s && !isSignal(s) && (kvrTileContent(w) & TILE_STRUCTURE)) {
                if (s->demolish(s, nullptr) != 0) code = RB_BUILDING;
            } else if (signalTile) {
                KVRSignal* signal = signalOf(x, y);
                // On a straight the signal has one track, so the whole structure goes. On a
                // diagonal only the side of the removed piece is taken and the other half may keep
                // its signal.
                if (isStraight(a))
                    signal->base.demolish(&signal->base, nullptr);
                else
                    kvrSignalRemoveSide(signal, a == RAIL_CORNER_00 || a == RAIL_CORNER_10);
            }
            if (code == 0) {
                // The refund of removed track goes back into the stash.
                kvrStashSubClamp(&ind->stock, &ind->capacity, cost);
                // The word is read again because removing a structure or a signal may have changed
                // the tile since w was fetched. If other pieces are left they keep their bits; a
                // tile without pieces is written as 0, which also drops its upgrades.
                const KVRTileWord now = kvrMapTile(map, x, y);
                const uint32_t left = tilePieces(now) & ~a;
                kvrMapSetTile(map, x, y, left ? (now & ~a) : 0, true);
            }
        }
    }
    // The caller passes the same price to the next tile, which would otherwise pay for this one
    // again.
    memset(cost, 0, sizeof *cost);
    return code;
}

// ---- [SECTION] the walks ----

uint32_t rbSingleTilePiece(uint32_t mode, uint16_t fx, uint16_t fy) {
    // Chooses the piece under the cursor for a click within one tile. RCM_VERT and RCM_HOR give
    // corner pieces here, and RCM_DIAGR and RCM_DIAGL straights. The default cuts off a triangle
    // at each tile corner with legs of half a tile, so (0x1000, 0x1000) gives RAIL_CORNER_00. In
    // the middle the nearer centre line wins: (0x9000, 0x8000) gives RAIL_X.
    const int32_t x = fx, y = fy;
    switch (mode & 0x7F) {
    case RCM_VERT: return x + y < 0xFFFF ? RAIL_CORNER_00 : RAIL_CORNER_11;
    case RCM_DIAGR: return RAIL_X;
    case RCM_HOR: return x < y ? RAIL_CORNER_01 : RAIL_CORNER_10;
    case RCM_DIAGL: return RAIL_Y;
    default:
        if (x + y < 0x8000) return RAIL_CORNER_00;
        if (x - y >= 0x8000) return RAIL_CORNER_10;
        if (y - x >= 0x8000) return RAIL_CORNER_01;
        if (x + y >= 0x17FFF) return RAIL_CORNER_11;
        return abs(y - 0x8000) < abs(x - 0x8000) ? RAIL_X : RAIL_Y;
    }
}

namespace {

// The first four move along one axis, the letters naming the axis and the sign. The others climb
// in stairs: NE lowers y and raises x, SW does the reverse, NW lowers both and SE raises both.
enum Walk { WALK_PX, WALK_MX, WALK_PY, WALK_MY, WALK_NE, WALK_SW, WALK_NW, WALK_SE };

// The fixed modes only need the sign of the drag along their own line: x - y for RCM_VERT, x + y
// for RCM_HOR. The remaining modes choose among all eight directions by the angle of the drag.
Walk chooseWalk(const NetRBDrawLine* r) {
    const int64_t dX = fracX(r->cur) - fracX(r->start), dY = fracY(r->cur) - fracY(r->start);
    switch (r->mode & 0x7F) {
    case RCM_DIAGR: return fracX(r->cur) < fracX(r->start) ? WALK_MX : WALK_PX;
    case RCM_DIAGL: return fracY(r->cur) < fracY(r->start) ? WALK_MY : WALK_PY;
    case RCM_VERT:
        return fracX(r->cur) - fracY(r->cur) < fracX(r->start) - fracY(r->start) ? WALK_SW : WALK_NE;
    case RCM_HOR:
        return fracX(r->cur) + fracY(r->cur) < fracX(r->start) + fracY(r->start) ? WALK_NW : WALK_SE;
    default: break;
    }
    const int64_t adX = dX < 0 ? -dX : dX, adY = dY < 0 ? -dY : dY;
    // An axis walk is taken while the other offset is less than 5/13 of the main one, about 21
    // degrees. For dX = 100, dY = 30 gives 390 < 500 and runs along x; dY = 40 gives 520 and
    // becomes the stair walk WALK_SE.
    if (13 * adY < 5 * dX) return WALK_PX;
    if (13 * adY < -5 * dX) return WALK_MX;
    if (13 * adX < 5 * dY) return WALK_PY;
    if (13 * adX < -5 * dY) return WALK_MY;
    if (dX <= 0) return dY < 0 ? WALK_NW : WALK_SW;
    return dY < 0 ? WALK_NE : WALK_SE;
}

// Gathers the outcome of a whole line. The result begins at 1, so a walk that reaches no tile
// still reports a refusal.
struct Aggregate {
    int result = 1;
    uint32_t index = 0;
    bool built = false;  // a tile other than a station's succeeded
    int firstCode = 0;   // the first refused tile's code and place
    int32_t firstAt[2] = {0, 0};
};

// One success makes the whole line a success, and later refusals cannot undo that. Without any,
// the highest code wins: codes 9, 12 and 4 give 12 with the second tile's place, while firstCode
// keeps 9. After a success, refusal holds the last tile that worked.
void tally(Aggregate& g, int c, int32_t x, int32_t y, int32_t refusal[2]) {
    if (c != 0 && g.firstCode == 0) {
        g.firstCode = c;
        g.firstAt[0] = x;
        g.firstAt[1] = y;
    }
    if (c == 0) {
        g.result = 0;
        refusal[0] = x;
        refusal[1] = y;
    } else if (g.result != 0 && g.result < c) {
        g.result = c;
        refusal[0] = x;
        refusal[1] = y;
    }
}

// Both coordinates must be non-negative and on the map, since they are turned into unsigned chunk
// numbers and then used as grid indices. The walks ensure this by starting on the map and stopping
// at a clamped end.
int tile(const NetRBDrawLine* r, KVRTileLayers* acc, KVRTileLayers* ref, Stash* cost, int32_t x, int32_t y,
         uint32_t a, uint32_t facing, uint32_t index, int apply) {
    KVRTileInfo info{};
    info.x = x;
    info.y = y;
    info.chunkX = (uint32_t)x / MAP_CHUNK;
    info.chunkY = (uint32_t)y / MAP_CHUNK;
    return kvrRailBuilderDrawPixel(r, acc, ref, cost, &info, a, facing, index, apply);
}

void walkLine(const NetRBDrawLine* r, KVRTileLayers* acc, KVRTileLayers* ref, Stash* cost, int32_t refusal[2],
              int apply, Aggregate& g) {
    const KVRMap* map = &scene.map;
    // Clamping the end keeps the walk on the map when the tool's cursor has left it. The start is
    // not clamped; lineWalk has already refused one outside.
    const int32_t ex = r->cur.x < 0 ? 0 : r->cur.x >= (int32_t)map->width ? (int32_t)map->width - 1 : r->cur.x;
    const int32_t ey = r->cur.y < 0 ? 0 : r->cur.y >= (int32_t)map->height ? (int32_t)map->height - 1 : r->cur.y;
    int32_t x = r->start.x, y = r->start.y;
    const Walk walk = chooseWalk(r);
    // Where cur lies measured from start's tile origin picks the diagonal lane.
    const int64_t relX = fracX(r->cur) - (int64_t)x * 0xFFFF, relY = fracY(r->cur) - (int64_t)y * 0xFFFF;
    uint32_t piece = 0, facing = 0;
    switch (walk) {
    case WALK_PX: case WALK_PY: piece = walk == WALK_PX ? RAIL_X : RAIL_Y; facing = 0; break;
    case WALK_MX: case WALK_MY: piece = walk == WALK_MX ? RAIL_X : RAIL_Y; facing = 1; break;
    // A diagonal band crosses each tile in one of two lanes, and the cursor's offset picks the
    // first piece. Ending two tiles right and two up with fractions 0x8000 and 0x9000, the whole
    // tiles cancel and the sum 0x11000 exceeds 0xFFFF, so the walk starts with piece 32. Facing is
    // 1 for the four walks toward lower x or y, with SW among them.
    case WALK_NE: case WALK_SW: piece = relX + relY > 0xFFFF ? 32 : 4; facing = walk == WALK_SW; break;
    case WALK_NW: case WALK_SE: piece = relY < relX ? 8 : 16; facing = walk == WALK_NW; break;
    }
    // A stair walk must stay within both limits and ends as soon as either is passed. If the
    // cursor lies on the wrong side in one coordinate, no tile is visited at all.
    auto runs = [&]() {
        switch (walk) {
        case WALK_PX: return x <= ex;
        case WALK_MX: return x >= ex;
        case WALK_PY: return y <= ey;
        case WALK_MY: return y >= ey;
        case WALK_NE: return y >= ey && x <= ex;
        case WALK_SW: return y <= ey && x >= ex;
        case WALK_NW: return y >= ey && x >= ex;
        case WALK_SE: return y <= ey && x <= ex;
        }
        return false;
    };
    while (runs()) {
        const int c = tile(r, acc, ref, cost, x, y, piece, facing, g.index, apply);
        const KVRStructure* s = rcStructureOn(x, y);
        // A removed station tile does not count as built, because the walk has only noted the
        // station. Whether it can be cut is settled in cutStations.
        if (c == 0 && !(r->removeMode && s && s->flags == KVR_FLAGS_TRAIN_STATION)) g.built = true;
        // The index stays 0 until the first tile succeeds, so refused tiles at the start do not
        // shift the signals. From then on every tile counts, refused ones too: with a spacing of
        // 4, a first signal on the third tile puts the next on the seventh.
        if (c == 0 && g.index == 0)
            g.index = 1;
        else if (g.index > 0)
            g.index++;
        tally(g, c, x, y, refusal);
        switch (walk) {
        case WALK_PX: x++; break;
        case WALK_MX: x--; break;
        case WALK_PY: y++; break;
        case WALK_MY: y--; break;
        // Corner pieces alternate so that each begins on the edge where the last one ended. Here
        // RAIL_CORNER_00 leaves by the north edge, and the tile above continues from its south
        // edge to the east with RAIL_CORNER_11. The other three stairs work alike.
        case WALK_NE: if (piece == RAIL_CORNER_00) y--, piece = RAIL_CORNER_11; else x++, piece = RAIL_CORNER_00; break;
        case WALK_SW: if (piece == RAIL_CORNER_00) x--, piece = RAIL_CORNER_11; else y++, piece = RAIL_CORNER_00; break;
        case WALK_NW: if (piece == RAIL_CORNER_10) y--, piece = RAIL_CORNER_01; else x--, piece = RAIL_CORNER_10; break;
        case WALK_SE: if (piece == RAIL_CORNER_10) x++, piece = RAIL_CORNER_01; else y++, piece = RAIL_CORNER_10; break;
        }
    }
}

// The follow walk's goal: cur's tile.
int32_t followGoal[2];
// The goal travels in a file-level variable, so walkFollow has to set it before it starts the
// search.
bool followGoalTest(int32_t col, int32_t row, const KVRStructure*) {
    return col == followGoal[0] && row == followGoal[1];
}

// Follows existing track from start to cursor by path search and handles each tile on the way, so
// the line can bend. It returns a code at once if no route can begin or be found; otherwise the
// tally decides.
int walkFollow(const NetRBDrawLine* r, KVRTileLayers* acc, KVRTileLayers* ref, Stash* cost, int32_t refusal[2],
               int apply, Aggregate& g) {
    KVRMap* map = &scene.map;
    const uint32_t pieces = tilePieces(kvrMapTile(map, r->start.x, r->start.y));
    if (!pieces) return RB_NO_TRACK;
    const int side = rbSignalDirection(r->start);
    if (side < 0) return RB_INTERSECTION;
    // The start is pinned to the side the drag leaves through; the search
    // wants the side a route enters by, so each piece touching the pinned
    // side starts from its other end.
    KVRPathNode starts[3];
    // No more than three pieces touch one side of a tile, a straight and two corners, which is why
    // three start nodes are enough.
    uint8_t n = 0;
    for (uint8_t from = 0; from < 4; from++) {
        if (!(pieces & kvrPathPiece((uint32_t)side, from))) continue;
        starts[n++] = KVRPathNode{(int16_t)r->start.x, (int16_t)r->start.y,
                                  kvrPathNodeHeight(map, r->start.x, r->start.y, from), 0, from, PATH_NODE_PLAIN};
    }
    // The goal is clamped to the map like the end of a straight walk, so a cursor beyond the edge
    // leads to the nearest edge tile.
    followGoal[0] = r->cur.x < 0 ? 0 : r->cur.x >= (int32_t)map->width ? (int32_t)map->width - 1 : r->cur.x;
    followGoal[1] = r->cur.y < 0 ? 0 : r->cur.y >= (int32_t)map->height ? (int32_t)map->height - 1 : r->cur.y;
    KVRPathResult found;
    kvrPathSearch(&found, &map->paths, nullptr, n, starts, false, -1, followGoalTest, nullptr, ~0ull,
                  PATH_MODE_FOLLOW);
    if (found.code > PATH_ALREADY) return RB_NO_ROUTE;
    KVRPath* route = kvrPathNewL(LOC, &map->paths, nullptr, nullptr, 0, &found);
    TRY {
        FINALLY(0, disposeV, &route->disposable);  // always: the route is only read
        const uint32_t spacing = r->signalSpacing;
        uint32_t u = 0;
        g.index = 0;
        for (uint32_t i = 0; i < kvrPathCount(route); i++) {
            // Nodes inside a bridge or tunnel have no tile of track for a signal and are passed
            // over without advancing the count.
            const KVRPathNode* node = kvrPathNode(route, i);
            if (node->portalKind != PATH_NODE_PLAIN) continue;
            const int32_t x = node->col, y = node->row;
            if (!kvrMapContains(map, x, y)) continue;
            const uint32_t p = tilePieces(kvrMapTile(map, x, y));
            const uint32_t d = node->fromEdge;
            uint32_t piece = 0, facing = 0;
            // With two tracks on the tile, the side the route enters by tells which is used: north
            // or west belongs to RAIL_CORNER_00, the others to RAIL_CORNER_11. The facing matches
            // walkLine, so entering from the north and leaving west gives 1, as WALK_SW does.
            if (p == RAIL_PAIR_00_11) {
                piece = (d == 1 || d == 2) ? RAIL_CORNER_00 : RAIL_CORNER_11;
                facing = piece == RAIL_CORNER_00 ? d == 1 : d == 0;
            } else if (p == RAIL_PAIR_10_01) {
                piece = d < 2 ? RAIL_CORNER_10 : RAIL_CORNER_01;
                facing = piece == RAIL_CORNER_10 ? d == 0 : d == 3;
            } else if (p == RAIL_X || p == RAIL_Y || p == RAIL_CORNER_00 || p == RAIL_CORNER_10 ||
                       p == RAIL_CORNER_01 || p == RAIL_CORNER_11) {
                piece = p;
                // The same facing rule for a single piece: 1 when the route runs toward lower x or
                // y, or down a south-west stair. RAIL_X entered from the east (0) and RAIL_Y
                // entered from the south (3) both give 1.
                facing = d == 0 || (d == 1 && p == RAIL_CORNER_00) || (d == 3 && p != RAIL_CORNER_11);
            }
            // Any other mix of pieces is a junction, which takes no signal and is reported without
            // calling the tile routine.
            const int c = piece ? tile(r, acc, ref, cost, x, y, piece, facing, u, apply) : RB_INTERSECTION;
            if (c == 0) {
                // The count restarts at 1 after a signal is placed and wraps to 0 when the next is
                // due. With a spacing of 4 it runs 1, 2, 3, 0. If the tile at 0 refuses, the count
                // stays 0 and the next tile is tried, so a junction delays a signal instead of
                // losing it.
                u = 1;
                g.built = true;
            } else if (c == RB_ALREADY) {
                u = 1;
            } else if (u != 0) {
                u = (u + 1) % spacing;
            }
            tally(g, c, x, y, refusal);
        }
    } END_TRY
    return g.result;
}

// Stations that the walk met are cut once, by the dragged rectangle.
int cutStations(const NetRBDrawLine* r, Stash* cost, int32_t refusal[2], int apply, const Aggregate& g) {
    // Runs after the walk over the structures noted by rcVisit, in the order they were met. A
    // preview adds the refunds to the line's price; a command performs the cuts and credits the
    // stash per station.
    KVRRect rect;
    int32_t biasX, biasY;
    stationCutRect(r, &rect, &biasX, &biasY);
    KVRIndustry* ind = rcPayer();
    bool refusedCut = false;
    int32_t at[2] = {0, 0};
    for (LHMapEntry* e = scene.railScratch.oldest; e; e = e->newer) {
        KVRTrainStation* t = static_cast<KVRTrainStation*>(e->value.v);
        Stash price{};
        // The price is taken before the real cut, because it describes the station as it still
        // stands. A result of 0 means a train is in the way and leaves that station alone.
        const uint32_t c = kvrTrainStationCut(t, rect, biasX, biasY, &price);
        if (c == 0) {
            if (!refusedCut) {
                // Only the first refused station's place is kept for the message.
                at[0] = t->base.rect.x;
                at[1] = t->base.rect.y;
            }
            refusedCut = true;
            continue;
        }
        if (apply) {
            kvrTrainStationCut(t, rect, biasX, biasY, nullptr);
            if (ind) kvrStashSubClamp(&ind->stock, &ind->capacity, &price);
        } else {
            for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) cost->amount[i] += price.amount[i];
        }
    }
    // A station that a train stands in keeps its track: when nothing else
    // was removed the command reports that, not success.
    if (refusedCut && !g.built) {
        refusal[0] = at[0];
        refusal[1] = at[1];
        return RB_TRAIN;
    }
    return 0;
}

}  // namespace

namespace {
int lineWalk(const NetRBDrawLine* r, KVRTileLayers* acc, KVRTileLayers* ref, Stash* cost, int32_t refusal[2],
             int apply, Aggregate& g);
}  // namespace

// Returns 0 if at least one tile succeeded, otherwise the code chosen by tally or by an early
// refusal. firstRefused, when given, receives x, y and code of the first refused tile even if the
// line succeeded; its code is 0 when no tile was refused.
int rbLineApply(const NetRBDrawLine* r, KVRTileLayers* acc, KVRTileLayers* ref, Stash* cost, int32_t refusal[2],
                int apply, int32_t* firstRefused) {
    Aggregate g;
    const int result = lineWalk(r, acc, ref, cost, refusal, apply, g);
    if (firstRefused) {
        firstRefused[0] = g.firstAt[0];
        firstRefused[1] = g.firstAt[1];
        firstRefused[2] = g.firstCode;
    }
    return result;
}

namespace {

int lineWalk(const NetRBDrawLine* r, KVRTileLayers* acc, KVRTileLayers* ref, Stash* cost, int32_t refusal[2],
             int apply, Aggregate& g) {
    // Both sets must be empty before the first tile. A station left over from an earlier line
    // would be cut by this one, and a structure priced earlier would show no refund.
    lhMapClear(&scene.railScratch);
    pricedStructures.clear();
    refusal[0] = r->start.x;
    refusal[1] = r->start.y;
    const KVRMap* map = &scene.map;
    if (!map->heights || !kvrMapContains(map, r->start.x, r->start.y)) return RB_OUTSIDE;
    // Start and cursor in the same tile count as a click: there is no direction to follow, so the
    // place within the tile picks the piece. Index 0 lets a signal through whatever the spacing.
    if (r->start.x == r->cur.x && r->start.y == r->cur.y) {
        const uint32_t a = rbSingleTilePiece(r->mode, r->cur.fracX, r->cur.fracY);
        g.result = tile(r, acc, ref, cost, r->start.x, r->start.y, a, 0, 0, apply);
        if (g.result) {
            g.firstCode = g.result;
            g.firstAt[0] = r->start.x;
            g.firstAt[1] = r->start.y;
        }
        const KVRStructure* s = rcStructureOn(r->start.x, r->start.y);
        g.built = g.result == 0 && !(r->removeMode && s && s->flags == KVR_FLAGS_TRAIN_STATION);
    } else if (r->mode == ((uint32_t)RCM_SIGNAL | RCM_FOLLOW)) {
        g.result = walkFollow(r, acc, ref, cost, refusal, apply, g);
    } else {
        walkLine(r, acc, ref, cost, refusal, apply, g);
    }
    if (scene.railScratch.count) {
        const int c = cutStations(r, cost, refusal, apply, g);
        // The entries hold bare pointers to stations that may just have been cut, so they are
        // dropped before returning.
        lhMapClear(&scene.railScratch);
        if (c) return c;
        return g.result;
    }
    return g.result;
}

}  // namespace

// ---- [SECTION] single signals ----

int rbSignalDirection(KVRCursor c) {
    // Finds the side of the tile that the cursor leans to, among the sides its track reaches, and
    // returns -1 off the map or without track. On a tile with RAIL_X alone, a fraction x of 0xC000
    // scores 0xC000 for east and 0x3FFF for west, so east (0) wins.
    const KVRMap* map = &scene.map;
    if (!map->heights || !kvrMapContains(map, c.x, c.y)) return -1;
    const uint32_t p = tilePieces(kvrMapTile(map, c.x, c.y));
    if (!p) return -1;
    // Indexed by the path's sides (0 east, 1 north, 2 west, 3 south), the
    // numbering the follow walk's start node and a signal's facing read.
    const int64_t score[4] = {c.fracX, 0xFFFF - c.fracY, 0xFFFF - c.fracX, c.fracY};
    // Which pieces end on each side, as bits: 1 and 2 are the straights, 4 joins north and west, 8
    // north and east, 16 south and west, 32 south and east.
    const uint32_t touches[4] = {1 | 8 | 32, 2 | 4 | 8, 1 | 4 | 16, 2 | 16 | 32};
    // Candidates east, west, south, north; a later one wins a tie.
    const int order[4] = {0, 2, 3, 1};
    int best = -1;
    int64_t top = -1;
    for (int side : order) {
        if (!(p & touches[side])) continue;
        if (score[side] >= top) {
            top = score[side];
            best = side;
        }
    }
    return best;
}

// Places, changes or removes a signal on a single tile. With apply at 0 it makes the same tests
// and returns the same codes without touching the map.
int rcPlaceSignals(const NetRBPlaceSignal* r, int apply) {
    kvrCheckCorePlaced();
    KVRMap* map = &scene.map;
    const KVRCursor c = r->cur;
    if (!map->heights || !kvrMapContains(map, c.x, c.y)) return RB_OUTSIDE;
    const KVRTileWord w = kvrMapTile(map, c.x, c.y);
    const uint32_t f = tilePieces(w);
    if (!f) return RB_NO_TRACK;
    uint32_t half;
    if (f == RAIL_CORNER_10 || f == RAIL_CORNER_01 || f == RAIL_PAIR_10_01) {
        half = c.fracY < c.fracX ? RAIL_CORNER_10 : RAIL_CORNER_01;
        // The cursor chooses between the halves of a pair, but a tile with one corner piece uses
        // that piece wherever the cursor is. With RAIL_CORNER_10 alone, a cursor in the other half
        // first selects RAIL_CORNER_01 and is then switched back.
        if (!(f & half)) half = half == RAIL_CORNER_10 ? RAIL_CORNER_01 : RAIL_CORNER_10;
    } else if (f == RAIL_CORNER_00 || f == RAIL_CORNER_11 || f == RAIL_PAIR_00_11) {
        half = (int32_t)c.fracX + c.fracY < 0xFFFF ? RAIL_CORNER_00 : RAIL_CORNER_11;
        if (!(f & half)) half = half == RAIL_CORNER_00 ? RAIL_CORNER_11 : RAIL_CORNER_00;
    } else if (f == RAIL_X || f == RAIL_Y) {
        half = f;
    } else {
        return RB_INTERSECTION;
    }
    const bool high = !(half == RAIL_CORNER_01 || half == RAIL_CORNER_11);
    if (r->removeMode) {
        if (!isSignalTile(w)) return RB_ALREADY;
        if (apply) kvrSignalRemoveSide(signalOf(c.x, c.y), high);
        return 0;
    }
    KVRStructure* s = rcStructureOn(c.x, c.y);
    if (s) {
        if (!isSignalTile(w)) return RB_BUILDING;
        // A click on an existing signal goes through the toggle for this side, instead of being
        // refused as an occupied tile.
        if (apply) kvrSignalToggle(signalOf(c.x, c.y), high, r->signal2);
        return 0;
    }
    if (apply) {
        uint32_t facing = 0;
        // With both fractions at 0xFFFF the cursor's lean is ignored and facing stays 0. Otherwise
        // the side it leans to is the one the train leaves by, and 1 means the same as in
        // walkLine: west leads there on every piece, north unless the track is piece 4, and south
        // only on piece 32.
        if (!(c.fracX == 0xFFFF && c.fracY == 0xFFFF)) {
            const int d = rbSignalDirection(c);
            if (d == 2 || (d == 3 && (f & 32)) || (d == 1 && !(f & 4))) facing = 1;
        }
        kvrSignalNewL(LOC, c.x, c.y, kvrSignalBits(high, r->signal2, facing));
    }
    return 0;
}

// ---- [SECTION] refusals ----

const char* rcRefusalText(uint32_t mode, bool remove, int code) {
    // One code can mean different things by mode, so the mode is settled first. The text for
    // removing signals names only two causes; everything else, including RB_ALREADY, is told as no
    // signal being there.
    if ((mode & 0x7F) == RCM_SIGNAL) {
        if (!remove) {
            switch (code) {
            case RB_OUTSIDE: return "Cannot add signals outside of the map";
            case RB_NO_TRACK: return "Cannot add a signal here because there is no railroad track";
            case RB_INTERSECTION: return "Cannot add a signal here because there is an intersection";
            case RB_BUILDING: return "Cannot add a signal here because there is a building in the way";
            case RB_NO_ROUTE: return "Cannot add signals here because there is no direct path between the points";
            default: return "Cannot add a signal here";
            }
        }
        switch (code) {
        case RB_OUTSIDE: return "Cannot remove signals outside of the map";
        case RB_NO_ROUTE: return "Cannot remove signals here because there is no direct path between the points";
        default: return "No signal to remove here";
        }
    }
    if (!remove) {
        switch (code) {
        case RB_ALREADY: return "Cannot add track here because it is already there";
        case RB_OUTSIDE: return "Cannot add tracks outside of the map";
        case RB_SLOPED: return "Cannot add track here because intersections cannot be combined with sloped tracks";
        case RB_NOT_LEVEL: return "Cannot add track here because the end of the track would not be at ground level";
        case RB_BUILDING: return "Cannot add track here because there is a building in the way";
        case RB_LOCKED_TILE: return "Cannot add track here because there is a tile in the way";
        case RB_WATER: return "Cannot add track here because it would go under the water";
        default: return "Cannot add track here";
        }
    }
    switch (code) {
    case RB_OUTSIDE: return "Cannot remove tracks outside of the map";
    case RB_NO_TRACK: return "Cannot remove track here because it does not exist";
    case RB_INTERSECTION: return "Cannot remove track here because there is no track in that direction";
    case RB_TRAIN: return "Cannot remove track here because there is a train in the way";
    case RB_BUILDING: return "Cannot remove track here because there is a building in the way";
    case RB_LOCKED_TILE: return "Cannot remove track here because there is a tile in the way";
    default: return "Cannot remove track here";
    }
}

// Missing material gets its own message listing the price, but only for building track. Other
// refusals, a removal with the same code included, show the text at the refused tile.
void rcRefusalShow(int32_t x, int32_t y, uint32_t mode, bool remove, int code) {
    if (code == RB_LACKING && !remove && (mode & 0x7F) != RCM_SIGNAL) {
        const int32_t at[2] = {x, y};
        // The price the player saw; without a Rail Builder (a change of tool,
        // or a command that waited out the session's delay) one plain tile's.
        Stash shown{};
        if (RailBuilder* rb = rbCurrent())
            shown = rb->cost;
        else
            kvrRailCostAdd(&shown, 1000, scene.railSettings.highSpeed, scene.railSettings.electrified);
        errorMessageLacking(at, "build the track", &shown);
        return;
    }
    errorMessageShowAt(x, y, "%s", rcRefusalText(mode, remove, code));
}

// ---- [SECTION] command handlers ----

namespace {

// The follow flag is allowed with signals only. Track modes are limited to those that lineWalk can
// draw, so bridges, stations and the like are turned away here.
bool validLineMode(uint8_t mode) {
    const uint32_t m = mode & 0x7F;
    if (mode & RCM_FOLLOW) return m == RCM_SIGNAL;
    return (m >= RCM_MULTI && m <= RCM_DIAGL) || m == RCM_SIGNAL;
}

void playIssuerSound(bool removing) {
    Sound* s = removing ? &sounds.railRemove : &sounds.railBuild;
    if (s->data) errorMessagePlay(s);
}

}  // namespace

void netRBDrawLine(void* payload) {
    // The record is copied so that its spacing can be clamped without writing to the payload.
    NetRBDrawLine r = *static_cast<const NetRBDrawLine*>(payload);
    kvrCheckCorePlaced();
    // A peer's record may hold anything: refused records change nothing.
    if (!validLineMode(r.mode)) THROW(EXC_ARGUMENT, "Bad rail line mode %u", r.mode);
    // signalPixel divides by a value made from the spacing, so it is brought into range before the
    // walk starts.
    if (r.signalSpacing < RCS_SPACING_MIN) r.signalSpacing = RCS_SPACING_MIN;
    if (r.signalSpacing > RCS_SPACING_MAX) r.signalSpacing = RCS_SPACING_MAX;
    const KVRMap* map = &scene.map;
    int32_t refusal[2] = {r.start.x, r.start.y};
    int result;
    // Stricter than the preview: the walk would clamp a cursor beyond the edge, but a command
    // whose cursor lies outside is refused entirely.
    if (!map->heights || !kvrMapContains(map, r.start.x, r.start.y) || !kvrMapContains(map, r.cur.x, r.cur.y)) {
        result = RB_OUTSIDE;
    } else {
        Stash cost{};
        result = rbLineApply(&r, nullptr, nullptr, &cost, refusal, 1);
    }
    // The map has changed by now for whoever runs the command. Only messages and sounds below
    // depend on who issued it.
    if (!kvrNetLocalIssuer) return;
    if (result)
        rcRefusalShow(refusal[0], refusal[1], r.mode & 0x7F, r.removeMode, result);
    else
        playIssuerSound(r.removeMode);
}

void netRBPlaceSignal(void* payload) {
    const NetRBPlaceSignal* r = static_cast<const NetRBPlaceSignal*>(payload);
    int code = rcPlaceSignals(r, 1);
    if (!kvrNetLocalIssuer) return;
    if (r->cur.x < 0) code = RB_OUTSIDE;
    if (code) {
        rcRefusalShow(r->cur.x, r->cur.y, RCM_SIGNAL, r->removeMode, code);
        return;
    }
    // The issuer's own toggle and keys choose the sound, not the record.
    const bool removing = (scene.railSettings.removeMode && scene.railSettings.mode != RCM_CONVERT) || kvrCtrlHeld();
    playIssuerSound(removing);
}

// ---- [SECTION] structure commands ----

namespace {

// One step toward each side, in the order east, north, west, south. Adding 2 to a side and masking
// with 3 gives the opposite one: south (3) becomes north (1).
constexpr int32_t STEP_X[4] = {1, 0, -1, 0}, STEP_Y[4] = {0, -1, 0, 1};

// Track, a structure, or a tile object.
bool obstructed(KVRTileWord w) {
    return (kvrTileContent(w) & (TILE_TRACK | TILE_STRUCTURE)) || (kvrTileFlags(w) & TILE_RESERVED);
}

// The height of a tile's side (0 east, 1 north, 2 west, 3 south): the higher of its two corners.
uint8_t edgeHeight(int32_t x, int32_t y, uint32_t side) {
    // The side is masked, so callers may pass d + 2 for the opposite side. Reading the corners
    // needs one row and one column beyond the tile, and the tile itself must be on the map.
    uint8_t* const* h = scene.map.heights;
    switch (side & 3) {
    case 0: return max2(h[y][x + 1], h[y + 1][x + 1]);
    case 1: return max2(h[y][x], h[y][x + 1]);
    case 2: return max2(h[y][x], h[y + 1][x]);
    default: return max2(h[y + 1][x], h[y + 1][x + 1]);
    }
}

// The two corners of a side, in the order of edgeHeight's table.
void edgeCorners(int32_t x, int32_t y, uint32_t side, uint8_t out[2]) {
    uint8_t* const* h = scene.map.heights;
    switch (side & 3) {
    case 0: out[0] = h[y][x + 1], out[1] = h[y + 1][x + 1]; break;
    case 1: out[0] = h[y][x], out[1] = h[y][x + 1]; break;
    case 2: out[0] = h[y][x], out[1] = h[y + 1][x]; break;
    default: out[0] = h[y + 1][x], out[1] = h[y + 1][x + 1]; break;
    }
}

// Sounds and texts reach only the player who issued the command.
void issuerPlay(Sound* s) {
    if (kvrNetLocalIssuer && errorMessageManager.play) errorMessageManager.play(s);
}

// The stash pays the whole price, or the issuer hears what it lacks and nothing changes.
bool payWhole(const Stash* price, const char* action) {
    // The payer is used without a null test, so a handler calls kvrCheckCorePlaced before this.
    // Payment comes before building, which means all refusals have to be found earlier.
    KVRIndustry* ind = rcPayer();
    if (!kvrStashHas(&ind->stock, price)) {
        if (kvrNetLocalIssuer) errorMessageLacking(nullptr, action, price);
        return false;
    }
    kvrStashSubClamp(&ind->stock, &ind->capacity, price);
    return true;
}

}  // namespace

// Both tables are ordered by refusal code, with code 1 in entry 0, so a new code needs its
// sentence at the same position in each. Codes outside 1 to 14 get the general text.
const char* rbPortalText(bool tunnel, int code) {
    static const char* const BRIDGE[14] = {
        "Cannot build a bridge here because the end tile is obstructed",
        "Cannot build a bridge here because the end tile has an unsuitable slope",
        "Cannot build a bridge here because the end tile is outside the map",
        "Cannot build a bridge here because the start tile is outside the map",
        "Cannot build a bridge here because the start tile is obstructed",
        "Cannot build a bridge here because the start tile has an unsuitable slope",
        "Cannot build a bridge here because it would go under the water",
        "Cannot build a bridge here because it would intersect with another bridge",
        "Cannot build a bridge here because the heights at the start and end tiles would not line up",
        "Cannot build a bridge here because it cannot start and end at the same tile",
        "Cannot build a bridge here because there is a building in the way",
        "Cannot build a bridge here because there is a tile in the way",
        "Cannot build a bridge here because the terrain is in the way",
        "Cannot build a bridge here because it is too low over the shipping lane",
    };
    static const char* const TUNNEL[14] = {
        "Cannot build a tunnel here because the end tile is obstructed",
        "Cannot build a tunnel here because the end tile has an unsuitable slope",
        "Cannot build a tunnel here because the end tile is outside the map",
        "Cannot build a tunnel here because the start tile is outside the map",
        "Cannot build a tunnel here because the start tile is obstructed",
        "Cannot build a tunnel here because the start tile has an unsuitable slope",
        "Cannot build a tunnel here because it would go under the water",
        "Cannot build a tunnel here because it would intersect with another tunnel",
        "Cannot build a tunnel here because the heights at the start and end tiles would not line up",
        "Cannot build a tunnel here because it cannot start and end at the same tile",
        "Cannot build a tunnel here because there is a building in the way",
        "Cannot build a tunnel here because there is a tile in the way",
        "Cannot build a tunnel here because the terrain is in the way",
        "Cannot build a tunnel here because it is too low over the shipping lane",
    };
    if (code >= 1 && code <= 14) return (tunnel ? TUNNEL : BRIDGE)[code - 1];
    return tunnel ? "Cannot build a tunnel here" : "Cannot build a bridge here";
}

// Looks for other bridges or tunnels on each tile from p0 to p1, both ends included, among those
// stored by row and those stored by column. The direction must lead from p0 to p1; otherwise the
// walk ends at the edge of the map with 0. The mask says which levels count as a crossing.
int rbPortalCrosses(const KVRPortalInfo* span, uint32_t mask) {
    KVRMap* map = &scene.map;
    const uint32_t d = span->direction & 3;
    int32_t x = span->p0.col, y = span->p0.row;
    for (;;) {
        if (!rcOnMap(x, y)) return 0;
        if (kvrPortalFind(&map->portalRows[y], (uint32_t)x, (uint32_t)y, span->height, (int32_t)mask) ||
            kvrPortalFind(&map->portalColumns[x], (uint32_t)x, (uint32_t)y, span->height, (int32_t)mask))
            return RBP_CROSSES;
        if (x == span->p1.col && y == span->p1.row) return 0;
        x += STEP_X[d];
        y += STEP_Y[d];
    }
}

// Fills the span as it goes, so after a refusal the caller still has the ends, direction and
// height found so far. The price is added once the heights fit, which leaves it untouched by the
// earlier refusals.
int rbBridgeCheck(const NetRBBridge* r, KVRPortalInfo* span, Stash* cost) {
    KVRMap* map = &scene.map;
    const int32_t sx = r->start.x, sy = r->start.y;
    memset(span, 0, sizeof *span);
    if (!rcOnMap(sx, sy)) return RBP_START_OUTSIDE;
    span->p0 = span->p1 = rcPortalEnd(sx, sy);
    if (obstructed(kvrMapTile(map, sx, sy))) return RBP_START_OBSTRUCTED;
    const int64_t dx = fracX(r->cur) - fracX(r->start), dy = fracY(r->cur) - fracY(r->start);
    uint32_t d;
    int32_t ex, ey;
    // A bridge is straight, so the longer part of the drag decides the axis and the other
    // coordinate is taken from the start. A drag of three tiles in x and one in y runs along x in
    // the start's row; a tie runs along y.
    if ((dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy)) {
        d = dx > 0 ? 0 : 2;
        ex = r->cur.x, ey = sy;
    } else {
        d = dy > 0 ? 3 : 1;
        ex = sx, ey = r->cur.y;
    }
    span->direction = (uint8_t)d;
    if (ex == sx && ey == sy) return RBP_SAME_TILE;
    if (!rcOnMap(ex, ey)) return RBP_END_OUTSIDE;
    span->p1 = rcPortalEnd(ex, ey);
    if (obstructed(kvrMapTile(map, ex, ey))) return RBP_END_OBSTRUCTED;
    // Front and near are the edges facing the gap, back and far those turned away. Ground that
    // rises toward the gap is refused at either end, because the track must come up onto the deck.
    const int32_t front = edgeHeight(sx, sy, d), back = edgeHeight(sx, sy, d + 2);
    const int32_t nearH = edgeHeight(ex, ey, d + 2), farH = edgeHeight(ex, ey, d);
    if (back < front) return RBP_START_SLOPE;
    if (farH < nearH) return RBP_END_SLOPE;
    // Level ground gets a deck one step higher, and ground falling toward the gap carries it at
    // the back edge. Level at 4 gives a deck of 5, and so does a back edge of 5 with a front of 4;
    // those two ends can be joined, since both decks must be equal.
    const int32_t deck = front == back ? back + 1 : back;
    const int32_t endDeck = nearH == farH ? farH + 1 : farH;
    // A deck above the highest height step cannot be stored.
    if (deck > 255) return RBP_TERRAIN;
    span->height = (uint8_t)deck;
    if (deck != endDeck) return RBP_HEIGHTS;
    if ((back < farH ? back : farH) < map->seaLevel) return RBP_WATER;
    // Counts both end tiles. One of the two distances is zero, so from x = 3 to x = 7 this is 4 +
    // 0 + 1 = 5.
    const int32_t n = (ex - sx < 0 ? sx - ex : ex - sx) + (ey - sy < 0 ? sy - ey : ey - sy) + 1;
    kvrBridgeCost(nullptr, r->highSpeed, r->electrified, n, cost);
    // Only the tiles between the ends are visited. Signals may stay beneath the bridge, as may
    // bridges and tunnels whose height is below the deck; any other structure blocks it.
    for (int32_t x = sx + STEP_X[d], y = sy + STEP_Y[d]; x != ex || y != ey; x += STEP_X[d], y += STEP_Y[d]) {
        const KVRTileWord w = kvrMapTile(map, x, y);
        if (kvrTileContent(w) & TILE_STRUCTURE) {
            const KVRStructure* s = rcStructureOn(x, y);
            const bool passable =
                s && ((s->flags & KVR_STRUCT_SIGNAL) ||
                      ((s->flags & (KVR_STRUCT_PORTAL_A | KVR_STRUCT_PORTAL_B)) &&
                       reinterpret_cast<const KVRPortal*>(s)->height < deck));
            if (!passable) return RBP_BUILDING;
        }
        if (map->heights[y][x] >= deck) return RBP_TERRAIN;
        if (deck <= map->seaLevel && kvrTileContent(w) == TILE_MISC && ((w >> 8) & 0xFF) == 0)
            return RBP_SHIPPING_LANE;
    }
    span->electrified = r->electrified ? 1 : 0;
    span->highSpeed = r->highSpeed ? 1 : 0;
    // A bridge must keep clear of spans at its own level, above it and below it. A tunnel asks
    // only about its own level.
    return rbPortalCrosses(span, PORTAL_SAME_LEVEL | PORTAL_ABOVE | PORTAL_BELOW);
}

// Only the entrance is given. The slope under the cursor sets direction and floor, and the walk
// below finds the exit where the ground comes down again.
int rbTunnelCheck(const NetRBTunnel* r, KVRPortalInfo* span, Stash* cost) {
    KVRMap* map = &scene.map;
    const int32_t x = r->cur.x, y = r->cur.y;
    memset(span, 0, sizeof *span);
    if (!rcOnMap(x, y)) return RBP_START_OUTSIDE;
    span->p0 = span->p1 = rcPortalEnd(x, y);
    if (obstructed(kvrMapTile(map, x, y))) return RBP_START_OBSTRUCTED;
    const uint8_t c0 = map->heights[y][x], c1 = map->heights[y][x + 1];
    const uint8_t c2 = map->heights[y + 1][x], c3 = map->heights[y + 1][x + 1];
    // The tunnel runs into the rising ground, its floor at the low edge.
    uint32_t d;
    uint8_t floor;
    // The first case has equal corners along the west edge and along the east edge, so the slope
    // runs in x; the second does the same in y. With 3 on the west and 5 on the east the tunnel
    // heads east with its floor at 3. Level or twisted ground has no such direction and is
    // refused.
    if (c0 == c2 && c1 == c3) {
        if (c1 == c0) return RBP_START_SLOPE;
        d = c1 < c0 ? 2 : 0;
        floor = c1 < c0 ? c1 : c0;
    } else if (c0 == c1 && c2 == c3) {
        d = c2 > c0 ? 3 : 1;
        floor = c2 > c0 ? c0 : c2;
    } else {
        return RBP_START_SLOPE;
    }
    span->direction = (uint8_t)d;
    span->height = floor;
    if (floor < map->seaLevel) return RBP_WATER;
    // Starts at 2 for the entrance and exit tiles, and each tile passed underground adds one. An
    // exit directly beside the entrance is therefore priced as 2.
    int32_t count = 2;
    int32_t tx = x + STEP_X[d], ty = y + STEP_Y[d];
    for (;;) {
        if (!rcOnMap(tx, ty)) return RBP_END_OUTSIDE;
        const KVRStructure* s = rcStructureOn(tx, ty);
        if (s && (s->flags & KVR_STRUCT_MINE_OR_DOCK) && s->z == floor) return RBP_BUILDING;
        uint8_t farC[2];
        edgeCorners(tx, ty, d, farC);
        // The tunnel goes on while both corners of the far edge lie above the floor. With a floor
        // of 3, corners 5 and 5 continue and 3 and 3 are an exit; 5 and 3 end the search as an
        // unsuitable slope. Running off the map ends it too.
        if (floor < farC[0] && floor < farC[1]) {
            count++;
            tx += STEP_X[d];
            ty += STEP_Y[d];
            continue;
        }
        if (farC[0] != farC[1]) return RBP_END_SLOPE;
        break;
    }
    kvrTunnelCost(nullptr, r->highSpeed, r->electrified, count, cost);
    span->p1 = rcPortalEnd(tx, ty);
    if (obstructed(kvrMapTile(map, tx, ty))) return RBP_END_OBSTRUCTED;
    span->electrified = r->electrified ? 1 : 0;
    span->highSpeed = r->highSpeed ? 1 : 0;
    return rbPortalCrosses(span, PORTAL_SAME_LEVEL);
}

// Adds the turntable's own price first, then that of the connecting track. The entrance, pieces
// and price are filled in even when the scan at the end refuses the spot.
int rbTurntableCheck(const NetRBTurntable* r, int32_t entrance[2], uint32_t* pieces, Stash* cost) {
    cost->amount[ord(RES_METAL)] += TURNTABLE_REFUND_METAL;
    cost->amount[ord(RES_LUMBER)] += 50000;
    const uint32_t d = r->dir & 3;
    const int64_t ex = (int64_t)r->cur.x + STEP_X[d], ey = (int64_t)r->cur.y + STEP_Y[d];
    entrance[0] = (int32_t)ex;
    entrance[1] = (int32_t)ey;
    *pieces = 0;
    KVRMap* map = &scene.map;
    if (r->autoConnect && rcOnMap(ex, ey) && rcOnMap(r->cur.x, r->cur.y)) {
        const KVRTileWord w = kvrMapTile(map, (int32_t)ex, (int32_t)ey);
        const uint32_t content = kvrTileContent(w);
        // Track is joined only if the entrance tile has track, no structure, and the same top
        // height as the turntable's tile. Otherwise no pieces are added and the turntable can
        // still be built.
        if ((content & TILE_TRACK) && !(content & TILE_STRUCTURE) &&
            kvrStructureTileTop((int32_t)ex, (int32_t)ey) == kvrStructureTileTop(r->cur.x, r->cur.y)) {
            const uint32_t f = w & PIECES;
            const uint8_t e0 = map->heights[ey][ex], e1 = map->heights[ey][ex + 1];
            const uint8_t e2 = map->heights[ey + 1][ex], e3 = map->heights[ey + 1][ex + 1];
            const bool eq03 = e0 == e3, eq12 = e1 == e2;
            const bool levelY = max2(e0, e1) == max2(e2, e3), levelX = max2(e0, e2) == max2(e1, e3);
            // The pieces that join the entrance's side facing the turntable
            // to the ends of the track already there.
            const struct {
                uint32_t dir, existing;
                bool condition;
                uint32_t added;
            } JOINS[12] = {
                {0, 2, levelY, 4 | 16}, {0, 8, eq12, 1 | 4},  {0, 32, eq03, 1 | 16},
                {2, 2, levelY, 8 | 32}, {2, 4, eq03, 1 | 8},  {2, 16, eq12, 1 | 32},
                {1, 1, levelX, 16 | 32}, {1, 4, eq03, 2 | 16}, {1, 8, eq12, 2 | 32},
                {3, 1, levelX, 4 | 8},  {3, 16, eq12, 2 | 4}, {3, 32, eq03, 2 | 8},
            };
            // The first matching row is used and the rest are ignored. With the entrance to the
            // east and a RAIL_Y on it, pieces 4 and 16 join its west side, which faces the
            // turntable, to the north and south ends. The condition keeps this to ground where
            // those pieces lie level.
            for (const auto& j : JOINS) {
                if (j.dir != d || !(f & j.existing) || !j.condition) continue;
                *pieces = j.added;
                break;
            }
            // Only pieces missing from the tile are charged, at the tile's existing upgrades,
            // since they will share its upgrade bits.
            for (uint32_t bit = 1; bit <= 32; bit <<= 1)
                if ((*pieces & bit) && !(f & bit))
                    kvrRailCostAdd(cost, isStraight(bit) ? 1000 : 750, (w & RAIL_HIGH_SPEED) != 0,
                                   (w & RAIL_ELECTRIFIED) != 0);
        }
    }
    const KVRRect rect{r->cur.x, r->cur.y, 1, 1};
    return structureBuildScan(&rect, (int)d, SBT_TURNTABLE, nullptr, false);
}

// The one place that turns a station's start, length and axis into tiles. The check and the
// connection test both use it, so they agree on the footprint.
KVRRect rbStationRect(KVRCursor start, uint32_t length, bool yAligned) {
    return structureBuildRectAt(start, 1, (int32_t)length, yAligned ? 1 : 0);
}

// Also serves extensions: a target that is a station makes this an extension of it, while any
// other target or none is priced as a new station.
int rbStationCheck(const NetRBTrainStation* r, int32_t origin[2], Stash* cost, const KVRStructure* target) {
    const KVRRect fp = rbStationRect(r->start, r->length, r->yAligned);
    origin[0] = fp.x;
    origin[1] = fp.y;
    const uint32_t axis = r->yAligned ? RAIL_Y : RAIL_X;
    int32_t n = 0, m = 0;
    for (int64_t y = fp.y; y < (int64_t)fp.y + fp.h; y++)
        for (int64_t x = fp.x; x < (int64_t)fp.x + fp.w; x++) {
            // Tiles outside the map are left out of the price only; the scan at the end judges the
            // whole footprint. n counts tiles without track along the axis, m those not yet part
            // of a station.
            if (!rcOnMap(x, y)) continue;
            if (!(tilePieces(kvrMapTile(&scene.map, (int32_t)x, (int32_t)y)) & axis)) n++;
            if (!rcIsStation(rcStructureOn((int32_t)x, (int32_t)y))) m++;
        }
    const KVRTrainStation* station = rcIsStation(target) ? reinterpret_cast<const KVRTrainStation*>(target) : nullptr;
    // An extension takes the station's own upgrades, not the toggles.
    if (station)
        kvrTrainStationCost(station, (station->stationFlags & TS_HIGH_SPEED) != 0,
                            (station->stationFlags & TS_ELECTRIFIED) != 0, 0, n, m, cost);
    else
        kvrTrainStationCost(nullptr, r->highSpeed, r->electrified, 1, n, m, cost);
    return structureBuildScan(&fp, r->yAligned ? 1 : 0, SBT_TRAIN_STATION, station, false);
}

// Runs in two ways: with a price it only adds up the cost, and with null it changes the track.
// Both passes make the same choices from the same record, so what was paid is what is converted.
// The coordinates are clamped, which lets an area reach beyond the map.
void rbConvertScan(const NetRBConvert* r, Stash* cost) {
    lhMapClear(&scene.railScratch);
    KVRMap* map = &scene.map;
    if (!map->heights) return;
    const int64_t lx = r->start.x < r->cur.x ? r->start.x : r->cur.x, hx = r->start.x < r->cur.x ? r->cur.x : r->start.x;
    const int64_t ly = r->start.y < r->cur.y ? r->start.y : r->cur.y, hy = r->start.y < r->cur.y ? r->cur.y : r->start.y;
    const int64_t x0 = lx > 0 ? lx : 0, y0 = ly > 0 ? ly : 0;
    const int64_t x1 = hx < (int64_t)map->width - 1 ? hx : (int64_t)map->width - 1;
    const int64_t y1 = hy < (int64_t)map->height - 1 ? hy : (int64_t)map->height - 1;
    for (int64_t yy = y0; yy <= y1; yy++)
        for (int64_t xx = x0; xx <= x1; xx++) {
            const int32_t x = (int32_t)xx, y = (int32_t)yy;
            const KVRTileWord w = kvrMapTile(map, x, y);
            const uint32_t content = kvrTileContent(w);
            if (!(content & TILE_TRACK)) continue;
            uint8_t hs = r->highSpeed, el = r->electrified;
            // An upgrade never takes an upgrade away.
            if (!r->canDowngrade) {
                hs = hs || (w & RAIL_HIGH_SPEED);
                el = el || (w & RAIL_ELECTRIFIED);
            }
            // A structure converts its track through its own hook, and once only, however many of
            // its tiles lie in the area. Signal tiles are left to the plain case below, because
            // their track is in the tile word.
            if ((content & TILE_STRUCTURE) && !isSignalTile(w)) {
                KVRStructure* s = rcStructureOn(x, y);
                const uint64_t key = s ? s->id : 0;
                if (!s || lhMapContains(&scene.railScratch, &key)) continue;
                rcVisit(s);
                if (s->railHook) s->railHook(s, x, y, hs, el, cost);
                continue;
            }
            // Adds up the track on the tile: 1000 for each straight and 750 for each of the four
            // corner pieces in 0x3C. Two straights and one corner make 2750.
            const int32_t u = 1000 * __builtin_popcount(w & (RAIL_X | RAIL_Y)) + 750 * __builtin_popcount(w & 0x3C);
            if (cost) {
                kvrRailCostConvert(cost, w, u, hs, el);
                continue;
            }
            // Replaces only the two upgrade bits, so pieces, signal sides and content stay. A tile
            // that already has the wanted upgrades is not written again.
            const KVRTileWord next = (w & ~(RAIL_HIGH_SPEED | RAIL_ELECTRIFIED)) | (hs ? RAIL_HIGH_SPEED : 0u) |
                                     (el ? RAIL_ELECTRIFIED : 0u);
            if (next != w) kvrMapSetTile(map, x, y, next, true);
        }
    lhMapClear(&scene.railScratch);
}

void netRBBridge(void* payload) {
    const NetRBBridge r = *static_cast<const NetRBBridge*>(payload);
    kvrCheckCorePlaced();
    KVRPortalInfo span;
    Stash price{};
    // The check is made afresh when the command runs, because the map may have changed since the
    // player saw the preview. The bridge is built from the span the check worked out, not from the
    // record.
    const int code = rbBridgeCheck(&r, &span, &price);
    if (code) {
        if (kvrNetLocalIssuer) errorMessageShow("%s", rbPortalText(false, code));
        return;
    }
    if (!payWhole(&price, "build the bridge")) return;
    kvrBridgeNewL(LOC, &span);
    issuerPlay(&sounds.structureBuild1);
}

void netRBTunnel(void* payload) {
    const NetRBTunnel r = *static_cast<const NetRBTunnel*>(payload);
    kvrCheckCorePlaced();
    KVRPortalInfo span;
    Stash price{};
    // The record names only the entrance, so the exit is found again from the terrain as it stands
    // when the command runs.
    const int code = rbTunnelCheck(&r, &span, &price);
    if (code) {
        if (kvrNetLocalIssuer) errorMessageShow("%s", rbPortalText(true, code));
        return;
    }
    if (!payWhole(&price, "build the tunnel")) return;
    kvrTunnelNewL(LOC, &span);
    issuerPlay(&sounds.structureBuild1);
}

void netRBTurntable(void* payload) {
    const NetRBTurntable r = *static_cast<const NetRBTurntable*>(payload);
    kvrCheckCorePlaced();
    // A peer's record may hold any byte.
    if (r.dir > 3) THROW(EXC_ARGUMENT, "Bad turntable direction %u", (unsigned)r.dir);
    int32_t entrance[2];
    uint32_t pieces = 0;
    Stash price{};
    const int code = rbTurntableCheck(&r, entrance, &pieces, &price);
    if (code) {
        if (kvrNetLocalIssuer) structureBuildRefusalShow(SBT_TURNTABLE, code);
        return;
    }
    if (!payWhole(&price, "build the turntable")) return;
    KVRMap* map = &scene.map;
    // The joining pieces are added to the word as it is, keeping its present track and upgrades.
    // They were part of the price just paid, and this happens before the turntable is created
    // beside them.
    if (pieces) kvrMapSetTile(map, entrance[0], entrance[1], kvrMapTile(map, entrance[0], entrance[1]) | pieces, true);
    kvrTurntableNewL(LOC, r.cur.x, r.cur.y, r.dir);
    issuerPlay(&sounds.structureConvert);
}

void netRBTrainStation(void* payload) {
    const NetRBTrainStation r = *static_cast<const NetRBTrainStation*>(payload);
    kvrCheckCorePlaced();
    if (r.length == 0) THROW(EXC_ARGUMENT, "Bad train station length 0");
    // An identifier of 0 means a station standing alone. Otherwise the target is either a station
    // to extend or another structure whose industry the new station is to use.
    KVRStructure* target = r.connectionID ? kvrStructureByID(r.connectionID) : nullptr;
    int32_t origin[2];
    Stash price{};
    const int code = rbStationCheck(&r, origin, &price, target);
    if (code) {
        if (kvrNetLocalIssuer) structureBuildRefusalShow(SBT_TRAIN_STATION, code);
        return;
    }
    if (rcIsStation(target)) {
        if (!payWhole(&price, "build the train station")) return;
        // An extension keeps the target's axis flags and upgrades out of the call: only the origin
        // and length from the record are passed.
        kvrTrainStationExtend(reinterpret_cast<KVRTrainStation*>(target), origin[0], origin[1], r.length);
        issuerPlay(&sounds.structureConvert);
        return;
    }
    if (target) {
        // Tested before anything is paid.
        const uint32_t joined = kvrTrainStationCanConnect(rbStationRect(r.start, r.length, r.yAligned), target);
        if (joined) {
            if (kvrNetLocalIssuer) kvrTrainStationConnectError(origin[0], origin[1], joined);
            return;
        }
    }
    if (!payWhole(&price, "build the train station")) return;
    const uint16_t flags = (uint16_t)((r.yAligned ? TS_VERTICAL : 0) | (r.highSpeed ? TS_HIGH_SPEED : 0) |
                                      (r.electrified ? TS_ELECTRIFIED : 0));
    // The origin comes from the check's footprint, not directly from the cursor. The target's
    // industry is handed over so that the station joins it; without a target it is null.
    kvrTrainStationNewL(LOC, origin[0], origin[1], r.length, flags, target ? target->industry : nullptr, nullptr);
    issuerPlay(&sounds.structureBuild0);
}

void netRBTrunc(void* payload) {
    const NetRBTrunc r = *static_cast<const NetRBTrunc*>(payload);
    kvrCheckCorePlaced();
    KVRStructure* s = kvrStructureByID(r.trainStationID);
    if (!rcIsStation(s)) THROW(EXC_ARGUMENT, "Structure %u is not a train station", r.trainStationID);
    const Rectangle q = r.rem;
    // Both the first and the last tile of the rectangle must be on the map. The sums are made in
    // 64 bits, so a huge width in a record cannot wrap around and pass the test.
    if (q.w < 1 || q.h < 1 || !rcOnMap(q.x, q.y) || !rcOnMap((int64_t)q.x + q.w - 1, (int64_t)q.y + q.h - 1))
        THROW(EXC_ARGUMENT, "Train station cut outside the map at %i %i (%i x %i)", q.x, q.y, q.w, q.h);
    const KVRRect rect{q.x, q.y, q.w, q.h};
    const KVRRect sr = s->rect;
    // The far edges are exclusive, so rectangles that merely touch do not overlap. A station at x
    // = 10 with width 4 covers 10 to 13, and a cut starting at 14 misses it.
    if (rect.x >= sr.x + sr.w || sr.x >= rect.x + rect.w || rect.y >= sr.y + sr.h || sr.y >= rect.y + rect.h)
        THROW(EXC_ARGUMENT, "The cut at %i %i misses %s", q.x, q.y, s->disposable.name);
    KVRTrainStation* t = reinterpret_cast<KVRTrainStation*>(s);
    // What the preview showed is what is credited.
    Stash refund{};
    const uint32_t c = kvrTrainStationCut(t, rect, r.biasX, r.biasY, &refund);
    if (c == 0) {
        if (kvrNetLocalIssuer)
            errorMessageShowAt(q.x, q.y, "Could not truncate the train station because there is a train in the way");
        return;
    }
    // The refund has been taken from the station as it stood, and this call performs the cut. The
    // earlier result c also selects the sound: 1 plays the conversion sound, other values the
    // removal sound.
    kvrTrainStationCut(t, rect, r.biasX, r.biasY, nullptr);
    KVRIndustry* ind = rcPayer();
    kvrStashSubClamp(&ind->stock, &ind->capacity, &refund);
    issuerPlay(c == 1 ? &sounds.structureConvert : &sounds.structureRemove0);
}

void netRBConvert(void* payload) {
    const NetRBConvert r = *static_cast<const NetRBConvert*>(payload);
    kvrCheckCorePlaced();
    Stash price{};
    // The first pass prices the whole area and the second changes it, so a stash that cannot pay
    // leaves every tile as it was. When downgrades are allowed, metal returned for electrification
    // offsets other costs within the same price.
    rbConvertScan(&r, &price);
    if (!payWhole(&price, r.canDowngrade ? "convert railroads" : "upgrade railroads")) return;
    rbConvertScan(&r, nullptr);
    issuerPlay(&sounds.railConvert);
}

