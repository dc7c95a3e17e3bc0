/*
 * Keeps each signal's tile bits and its structure in step, and draws signals from those bits.
 * Creation enters the structure in the map's grid and signal list and marks the tile; disposal
 * undoes all three through a listener. Toggling and removing a side rewrite only byte 1 of the
 * tile word, so drawing reads that word afresh each time. The structure itself adds just the hold
 * timer. Tables indexed by piece and end selector tie routing sides, standing places and arrows
 * together, so they must agree.
 */
#include "structures/Signal.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include "KVRIO.h"
#include "Map.h"
#include "Scene.h"
#include "Views.h"
#include "res/Textures.h"

// ---- [SECTION] tile word ----

namespace {

// The record's only layout so far.
constexpr uint32_t SIGNAL_VERSION = 0;

// Rail pieces in their nibble: upper for 0x01..0x08, lower for 0x10 and 0x20.
constexpr uint32_t SIDES[6][2] = {{0, 2}, {3, 1}, {1, 2}, {0, 1}, {3, 2}, {0, 3}};

}  // namespace

// piece must be exactly one bit from 0x01 to 0x20; zero or several bits give 0xFFFFFFFF, which
// matches no side. Piece 0x04 joins sides 1 and 2, so selector 0 gives 1 and selector 1 gives 2.
uint32_t kvrSignalSide(uint32_t piece, uint32_t selector) {
    for (uint32_t i = 0; i < 6; i++)
        if (piece == (1u << i)) return SIDES[i][selector & 1];
    return 0xFFFFFFFFu;
}

uint32_t kvrSignalAspect(uint32_t word, uint32_t side) {
    if (((word >> 16) & 0xFF) != SIGNAL_TILE_CONTENT) return 0;
    const uint32_t byte1 = (word >> 8) & 0xFF;
    uint32_t upper = 0, lower = 0;
    for (uint32_t i = 0; i < 6; i++) {
        if (!(word & (1u << i))) continue;
        const bool isLower = i >= 4;
        const uint32_t nibble = isLower ? byte1 & 0xF : byte1 >> 4;
        // A nibble counts only when it is present and its end lies on the asked side. Word
        // 0x00611001 has piece 0x01 with a one-way signal at side 0, so side 0 gives 1 and side 2
        // gives 0.
        if (!(nibble & 1) || SIDES[i][(nibble >> 2) & 1] != side) continue;
        (isLower ? lower : upper) = (nibble & 2) ? 2 : 1;
    }
    return lower ? lower : upper;
}

uint8_t kvrSignalBits(bool upper, bool backTraversable, uint32_t selector) {
    // Upper, back-traversable and selector 1 make 0x40 | 0x30 = 0x70; the lower counterpart is
    // 0x07.
    if (upper) return (uint8_t)((selector & 1) << 6 | (backTraversable ? 0x30 : 0x10));
    return (uint8_t)((selector & 1) << 2 | (backTraversable ? 3 : 1));
}

// ---- [SECTION] step ----

void kvrSignalStep(KVRSignal* signal) {
    if (signal->holdTimer > 0) signal->holdTimer--;
    scene.power.demand += SIGNAL_POWER;
    scene.power.kindDemand[3] += SIGNAL_POWER;
}


// ---- [SECTION] the structure ----

namespace {

void checkBits(uint32_t bits) {
    // 0x11 is the present bit of both nibbles. SIGNAL_BITS_KEEP, 255, passes too, so for a read
    // signal this proves nothing about the tile.
    if (!(bits & 0x11)) THROW(EXC_ARGUMENT, "Signal bits %u does not include lower or upper bit", bits);
}

KVRTileWord signalTileWord(int32_t col, int32_t row) { return kvrMapTile(&scene.map, col, row); }

void kvrSignalDisposed(Listener*, void* source, int) {
    KVRSignal* s = static_cast<KVRSignal*>(source);
    KVRMap* map = &scene.map;
    const int32_t col = s->base.rect.x, row = s->base.rect.y;
    if (!kvrMapContains(map, col, row) || map->structureGrid[row][col] != &s->base)
        THROW(EXC_GAME_STATE, "Disposed signal at %i %i missing from structure grid", col, row);
    map->structureGrid[row][col] = nullptr;
    // Bytes 0 and 3 stay, so the track pieces survive; byte 1 is cleared and byte 2 becomes 0x20.
    // 0x00611001 turns into 0x00200001.
    kvrMapSetTile(map, col, row, (signalTileWord(col, row) & 0xFF0000FFu) | 0x00200000u, true);
    // Once the map itself is no longer live, its signal list is left alone.
    if (map->disposable.state != DISPOSABLE_LIVE) return;
    const ptrdiff_t i = aListIndexOfV(&map->signalList, s);
    if (i < 0) THROW(EXC_GAME_STATE, "Disposed signal at %i %i missing from signal list", col, row);
    aListRemove(&map->signalList, (size_t)i);
}

}  // namespace

void kvrSignalInit(KVRSignal* s, int32_t col, int32_t row, uint32_t bits) {
    checkBits(bits);
    memset(s, 0, sizeof *s);
    kvrStructureInit(&s->base, KVRRect{col, row, 1, 1}, 0, kvrStructureReaderDecl("kvrSignalRead"), signalWrite);
    listenerAdd(&s->base.disposable.listeners, nullptr, kvrSignalDisposed, nullptr, nullptr, 0, 0);
    s->base.flags = SIGNAL_FLAGS;
    s->base.disposable.name = "Signal";
    s->base.demolish = signalRemove;
    KVRMap* map = &scene.map;
    map->structureGrid[row][col] = &s->base;
    // Otherwise bits replace byte 1 and byte 2 becomes 0x61: 0x10 on 0x00200001 gives 0x00611001.
    // bits must fit in one byte, or it would spill into byte 2.
    if (bits != SIGNAL_BITS_KEEP)
        kvrMapSetTile(map, col, row, (signalTileWord(col, row) & 0xFF0000FFu) | bits << 8 | 0x00610000u, true);
    aListAdd(&map->signalList, ASlot{.v = s});
}

KVRSignal* kvrSignalNewL(Location loc, int32_t col, int32_t row, uint32_t bits) {
    // kvrSignalInit indexes the grid without a check of its own, so the position is checked before
    // anything is allocated.
    if (!kvrMapContains(&scene.map, col, row)) THROW(EXC_ARGUMENT, "Signal outside the map at %i %i", col, row);
    return kvrStructureNewL<KVRSignal>(loc, [&](KVRSignal* s) { kvrSignalInit(s, col, row, bits); });
}

KVRStructure* kvrSignalRead(InputStream* in, KVRIndustry*) {
    const uint32_t version = kvrIOReadU(in);
    if (version != SIGNAL_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t at[2];
    inputStreamReadFullyL(in, LOC, sizeof at, at);
    kvrStructureBoundsCheck(at[0], at[1], 1, 1);
    // The map file's tile word holds the signal; drawing one without its bits fails every frame.
    const uint32_t bits = (kvrMapTile(&scene.map, at[0], at[1]) >> 8) & 0xFF;
    // Checked before the signal exists, because kvrSignalInit sees only SIGNAL_BITS_KEEP and would
    // accept a bare tile.
    if (!(bits & 0x11)) THROW(EXC_FORMAT, "Signal at %i %i without signal bits (%#x)", at[0], at[1], bits);
    KVRSignal* s = kvrSignalNewL(LOC, at[0], at[1], SIGNAL_BITS_KEEP);
    // The signal is already in the grid and the signal list, so a failed read of the timer has to
    // dispose it to take it out again.
    TRY {
        FINALLY(EXC_ANY, disposeV, &s->base.disposable);
        s->holdTimer = (int32_t)kvrIOReadU(in);
    } END_TRY
    return &s->base;
}

void signalWrite(KVRStructure* structure, OutputStream* out) {
    const KVRSignal* s = reinterpret_cast<const KVRSignal*>(structure);
    kvrIOWriteU(out, SIGNAL_VERSION);
    kvrIOWriteI(out, s->base.rect.x);
    kvrIOWriteI(out, s->base.rect.y);
    kvrIOWriteU(out, (uint32_t)s->holdTimer);
}

uint32_t signalRemove(KVRStructure* structure, Stash* cost) {
    // A cost stash means the caller only asks: it is left untouched and nothing is removed. Null
    // carries the removal out.
    if (!cost) dispose(&structure->disposable);
    return 0;
}

void kvrSignalToggle(KVRSignal* s, bool upper, bool backTraversable) {
    const int32_t col = s->base.rect.x, row = s->base.rect.y;
    const KVRTileWord word = signalTileWord(col, row);
    uint32_t byte1 = (word >> 8) & 0xFF;
    const uint32_t shift = upper ? 4 : 0;
    uint32_t nibble = (byte1 >> shift) & 0xF;
    // Asking one-way repeatedly takes the nibble 1 to 5 and back to 1. Asking back-traversable on
    // 1 gives 3, keeping the end. An empty nibble becomes 5 when one-way is asked and 3 otherwise,
    // since the present bit is set below in either case.
    if (((nibble >> 1) & 1) == (uint32_t)backTraversable)
        nibble ^= 4;  // the same kind: turn round
    else
        nibble ^= 2;
    nibble |= 1;
    byte1 = (byte1 & ~(0xFu << shift)) | nibble << shift;
    kvrMapSetTile(&scene.map, col, row, (word & 0xFFFF00FFu) | byte1 << 8, true);
}

void kvrSignalRemoveSide(KVRSignal* s, bool upper) {
    const int32_t col = s->base.rect.x, row = s->base.rect.y;
    const KVRTileWord word = signalTileWord(col, row);
    // Clears the present, kind and end bits of one nibble and keeps its reserved bit: 0x15 without
    // the upper leaves 0x05. At zero the dispose listener resets the tile, so s must not be used
    // afterwards.
    const uint32_t byte1 = ((word >> 8) & 0xFF) & (upper ? 0x8Fu : 0xF8u);
    if (!byte1) {
        dispose(&s->base.disposable);
        return;
    }
    kvrMapSetTile(&scene.map, col, row, (word & 0xFFFF00FFu) | byte1 << 8, true);
}

// ---- [SECTION] drawing ----

namespace {

struct SignalPlace {
    float x, y;
    uint32_t facing;  // eighths of a turn
    uint8_t corners;  // bits 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1)
};

// By piece index (0x01 .. 0x20) and selector.
constexpr uint8_t SIDE_CORNERS[4] = {0x0A, 0x03, 0x05, 0x0C};
// The corners are those touching the rails, whose highest sets the signal's foot. The first two
// pieces take the two corners of the signal's side; the others take three, the union of both their
// sides: 0x03 | 0x05 = 0x07 for piece 0x04.
constexpr SignalPlace PLACES[6][2] = {
    {{0.9f, 0.8f, 1, SIDE_CORNERS[0]}, {0.1f, 0.2f, 5, SIDE_CORNERS[2]}},
    {{0.2f, 0.9f, 7, SIDE_CORNERS[3]}, {0.8f, 0.1f, 3, SIDE_CORNERS[1]}},
    {{0.8f, 0.1f, 2, 0x07}, {0.1f, 0.1f, 6, 0x07}},
    {{0.9f, 0.8f, 0, 0x0B}, {0.85f, 0.05f, 4, 0x0B}},
    {{0.1f, 0.9f, 0, 0x0D}, {0.1f, 0.2f, 4, 0x0D}},
    {{0.9f, 0.9f, 2, 0x0E}, {0.2f, 0.9f, 6, 0x0E}},
};
// Indexed by 2 x relative direction, plus 1 while held. Directions 0 and 4, 1 and 3, and 5 and 7
// share sprites, and WIDTH_SIGN mirrors one of each pair.
constexpr uint8_t SPRITE_OF[16] = {2, 6, 1, 5, 0, 4, 1, 5, 2, 6, 3, 3, 7, 7, 3, 3};
constexpr int8_t WIDTH_SIGN[8] = {1, 1, 1, -1, -1, 1, 1, -1};

uint8_t cornerTop(const KVRMap* map, int32_t col, int32_t row, uint8_t corners) {
    uint8_t h = 0;
    for (uint32_t i = 0; i < 4; i++)
        if (corners & (1u << i)) {
            const uint8_t c = kvrMapGetHeight(map, col + (int32_t)(i & 1), row + (int32_t)(i >> 1));
            if (c > h) h = c;
        }
    return h;
}

uint8_t tileLowest(const KVRMap* map, int32_t col, int32_t row) {
    uint8_t h = 255;
    for (uint32_t i = 0; i < 4; i++) {
        const uint8_t c = kvrMapGetHeight(map, col + (int32_t)(i & 1), row + (int32_t)(i >> 1));
        if (c < h) h = c;
    }
    return h;
}

// The present nibbles with the piece each governs: upper first.
template <class F>
void eachNibble(KVRTileWord word, F f) {
    const uint32_t byte1 = (word >> 8) & 0xFF;
    for (int upper = 1; upper >= 0; upper--) {
        const uint32_t nibble = upper ? byte1 >> 4 : byte1 & 0xF;
        if (!(nibble & 1)) continue;
        // Only the first piece found in the nibble's half is passed on; a present nibble without a
        // piece there draws nothing.
        for (uint32_t i = upper ? 0 : 4; i < (upper ? 4u : 6u); i++)
            if (word & (1u << i)) {
                f(i, nibble);
                break;
            }
    }
}

void signalDraw(float x, float y, float height, const Sprite* block, uint32_t facing, bool hold) {
    const KVRView* view = kvrViewWorld.currentView;
    const double yaw = view ? f64PropRead(&view->angle) : 0.0;
    const int32_t k = (int32_t)floor(yaw / 45.0);
    // Direction relative to the view in eighths, wrapped by the mask even when negative: facing 1
    // at yaw 100 has k = 2, and -1 & 7 = 7.
    const uint32_t r = (uint32_t)((int32_t)facing - k) & 7;
    const Sprite* s = &block[SPRITE_OF[2 * r + (hold ? 1 : 0)]];
    const float half = WIDTH_SIGN[r] * 0.0375f;
    // The first column of the inverse is the view's right-hand direction in the world, so the
    // strip turns to face the viewer. Without a view it lies along x.
    const float* mi = view ? view->modelViewInverse.m : nullptr;
    const float rx = mi ? mi[0] * half : half, ry = mi ? mi[1] * half : 0;
    const float z0 = height * 0.25f, z1 = z0 + 0.24975f;
    glBegin(GL_TRIANGLE_STRIP);
    glNormal3f(-1, 1, 0);
    glTexCoord2f(s->u, s->v + s->dv);
    glVertex3f(x - rx, y - ry, z0);
    glTexCoord2f(s->u + s->du, s->v + s->dv);
    glVertex3f(x + rx, y + ry, z0);
    glTexCoord2f(s->u, s->v);
    glVertex3f(x - rx, y - ry, z1);
    glTexCoord2f(s->u + s->du, s->v);
    glVertex3f(x + rx, y + ry, z1);
    glEnd();
}

// A flat arrow over the piece towards the signal's side.
void signalArrow(const KVRMap* map, int32_t col, int32_t row, uint32_t piece, uint32_t nibble, bool hold) {
    const uint32_t side = kvrSignalSide(1u << piece, (nibble >> 2) & 1);
    const uint32_t other = kvrSignalSide(1u << piece, ((nibble >> 2) & 1) ^ 1);
    const float mx[4] = {1, 0.5f, 0, 0.5f}, my[4] = {0.5f, 0, 0.5f, 1};
    // From the middle of the far side to the middle of the signal's side.
    const float ax = mx[other], ay = my[other], bx = mx[side], by = my[side];
    const float dx = bx - ax, dy = by - ay, len = sqrtf(dx * dx + dy * dy);
    // The sideways unit vector times 0.3, giving a strip 0.6 wide. The two sides of a piece always
    // differ, so len is never 0.
    const float nx = -dy / len * 0.3f, ny = dx / len * 0.3f;
    auto h = [&](float u, float v) {
        return kvrMapHeightAt(map, V2{col + u, row + v}) + 1.0f / 64;
    };
    // Back-traversable arrows use the other half of the texture. Starting 1/128 in and spanning
    // 62/128 leaves a margin at both edges against bleeding.
    const float v0 = (nibble & 2) ? 65.0f / 128 : 1.0f / 128, v1 = v0 + 31.0f / 64;
    if (hold)
        glColor3f(0.33f, 1, 0.33f);
    else
        glColor3f(1, 0.33f, 0.33f);
    const float px[4] = {ax - nx, ax + nx, bx + nx, bx - nx}, py[4] = {ay - ny, ay + ny, by + ny, by - ny};
    // The texture's arrow points along u: from the far side to the signal's.
    const float tu[4] = {0, 0, 1, 1}, tv[4] = {v0, v1, v1, v0};
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < 4; i++) {
        glTexCoord2f(tu[i], tv[i]);
        glVertex3f(col + px[i], row + py[i], h(px[i], py[i]));
    }
    glEnd();
}

}  // namespace

namespace {

// The tile word of a signal in view, or 0 when it is off the map or out of view.
KVRTileWord visibleWord(const KVRSignal* s) {
    const KVRMap* map = &scene.map;
    const int32_t col = s->base.rect.x, row = s->base.rect.y;
    if (!kvrMapContains(map, col, row)) return 0;
    if (!kvrRectIsVisible(s->base.rect, tileLowest(map, col, row), 0.25f)) return 0;
    const KVRTileWord word = kvrMapTile(map, col, row);
    // Passing this means byte 1 is not zero, so a returned word is never 0 and the callers can
    // take 0 as nothing to draw.
    checkBits((word >> 8) & 0xFF);
    return word;
}

}  // namespace

void kvrSignalRender(KVRSignal* s) {
    const KVRMap* map = &scene.map;
    const int32_t col = s->base.rect.x, row = s->base.rect.y;
    const KVRTileWord word = visibleWord(s);
    if (!word) return;
    const Sprite* sprites = spr.structures.signals;
    const bool hold = s->holdTimer != 0;
    eachNibble(word, [&](uint32_t piece, uint32_t nibble) {
        const SignalPlace& p = PLACES[piece][(nibble >> 2) & 1];
        const Sprite* block = sprites + ((nibble & 2) ? 8 : 0);
        signalDraw(col + p.x, row + p.y, cornerTop(map, col, row, p.corners), block, p.facing, hold);
    });
}

void kvrSignalArrow(KVRSignal* s) {
    const KVRMap* map = &scene.map;
    const int32_t col = s->base.rect.x, row = s->base.rect.y;
    const KVRTileWord word = visibleWord(s);
    if (!word) return;
    const bool hold = s->holdTimer != 0;
    // Flat on the ground, seen from above whichever way the fan turns.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    eachNibble(word, [&](uint32_t piece, uint32_t nibble) { signalArrow(map, col, row, piece, nibble, hold); });
    if (culling) glEnable(GL_CULL_FACE);
    // signalArrow leaves its red or green set, which would tint whatever is drawn next.
    glColor4f(1, 1, 1, 1);
}
