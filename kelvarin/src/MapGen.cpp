#include "MapGen.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "KVRIO.h"
#include "Memory.h"
#include "UserFile.h"
#include "math/Math.h"

// ---- [SECTION] setup record ----

void kvrGameConfValidate(const KVRGameConf* c) {
    // Unsigned wrap-around: 0 becomes huge, so one test bounds both ends.
    if ((uint32_t)c->width - 1 > KVR_GAME_CONF_MAP_MAX - 1) THROW(EXC_TEXT, "Illegal map width %u", c->width);
    if ((uint32_t)c->height - 1 > KVR_GAME_CONF_MAP_MAX - 1) THROW(EXC_TEXT, "Illegal map height %u", c->height);
    if (c->biomeSize == 0) THROW(EXC_TEXT, "Illegal biome size %u", c->biomeSize);
    if (c->noiseWidth == 0) THROW(EXC_TEXT, "Illegal noise width %u", c->noiseWidth);
    if ((uint32_t)c->mountainAmount + c->oceanAmount + c->archipelagoAmount + c->plainsAmount == 0)
        THROW(EXC_TEXT, "Sum of biome probabilities is zero");
    if (c->victoryPickCycle == 0 || c->victoryDifficulty <= 9 || c->housingFromCycle <= 1 ||
        c->housingFirstTarget == 0 || c->housingIncrement == 0 || c->endCycle <= 1 || c->netZeroLimit == 0)
        THROW(EXC_TEXT, "Illegal commitment value(s)");
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        int32_t amount = c->startingStash.amount[i];
        if ((uint32_t)amount > KVR_GAME_CONF_STASH_MAX)
            THROW(EXC_TEXT, "Bad resource count for %s: %i", zefStr_KVRResource((int32_t)(1u << i)), amount);
    }
}

uint64_t mapGenRandomSeed(void) {
    uint64_t r1 = (uint64_t)ruxeRand();
    uint64_t r2 = (uint64_t)ruxeRand();
    return (r1 << 31 | r2) & ((UINT64_C(1) << 48) - 1);
}

uint64_t mapGenNewGameSeed(void) {
    const char* s = getenv("KVR_TEST_SEED");
    char* end = nullptr;
    const unsigned long long seed = s && *s ? strtoull(s, &end, 0) : 0;
    if (end && *end == 0 && seed < (UINT64_C(1) << 48)) return seed;
    return mapGenRandomSeed();
}

// ---- [SECTION] preset files ----

namespace {

// What each version of the file brought.
enum : uint32_t {
    CONF_DIFFICULTY = 3,      // the victory difficulty filled in
    CONF_PLACEMENT_BIAS = 4,  // the placement bias and its value
};
static_assert((uint32_t)KVR_GAME_CONF_VERSION == (uint32_t)CONF_PLACEMENT_BIAS);

// Head bytes stored by each file version.
constexpr uint32_t HEAD_SIZES[KVR_GAME_CONF_VERSION + 1] = {56, 72, 80, 80, 88};

void writeConf(OutputStream* out, void* conf) { kvrGameConfWrite((const KVRGameConf*)conf, out); }

}  // namespace

void kvrGameConfWrite(const KVRGameConf* conf, OutputStream* out) {
    kvrIOWriteU(out, KVR_GAME_CONF_VERSION);
    // The padding is stored as zero whatever the caller's record holds there.
    uint8_t head[KVR_GAME_CONF_HEAD_SIZE];
    memcpy(head, conf, sizeof head);
    memset(head + offsetof(KVRGameConf, padding), 0, sizeof conf->padding);
    if (out->write(out, sizeof head, head) != sizeof head)
        THROW(EXC_IO, "Failed to write the game setup");
    kvrStashWrite(&conf->startingStash, out);
}

void kvrGameConfLoad(KVRGameConf* conf, InputStream* in) {
    uint32_t version = 0;
    TRY {
        version = kvrIOReadU(in);
    } CATCH(EXC_IO) {
        THROW_CAUSED(EXC_IO, "The file is empty");
    } END_TRY
    if (version > KVR_GAME_CONF_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    memset(conf, 0, sizeof *conf);
    conf->cardDraws = 1;
    conf->contractlessExports = 1;
    conf->startingCards = 1;
    conf->contractOffers = 1;
    inputStreamReadFullyL(in, LOC, HEAD_SIZES[version], conf);
    // Version 2's head holds the field but older builds never filled it.
    if (version < CONF_DIFFICULTY) conf->victoryDifficulty = 100;
    kvrStashRead(&conf->startingStash, in);
}

const char* kvrGameConfPath(uint32_t slot) {
    static constexpr const char* PATHS[KVR_GAME_CONF_USER_PRESETS + 1] = {
        "conf/user0.dat", "conf/user1.dat", "conf/user2.dat", "conf/user3.dat", "conf/lastUsed.dat"};
    return PATHS[slot < KVR_GAME_CONF_USER_PRESETS ? slot : KVR_GAME_CONF_USER_PRESETS];
}

void kvrGameConfSave(const KVRGameConf* conf, const char* path) {
    dirCreate("conf");
    // The per-user writer: temporary file, fsync, rename.
    userFileWrite(path, 0644, writeConf, (void*)conf);
}

// ---- [SECTION] height bitmap ----

namespace {

// The game's 48-bit generator; a draw returns the top 32 bits of the new state.
struct Rand48 {
    uint64_t state;

    static constexpr uint64_t MULTIPLIER = UINT64_C(0x5DEECE66D);
    static constexpr uint64_t MASK = (UINT64_C(1) << 48) - 1;

    explicit Rand48(uint64_t seed) : state((seed & MASK) ^ MULTIPLIER) {}
    uint32_t draw() {
        state = (state * MULTIPLIER + 11) & MASK;
        return (uint32_t)(state >> 16);
    }
    // The whole state as a fraction in [0, 1).
    double fraction() const { return (double)state * 0x1p-48; }
};

// A block of count elements from the engine allocator, freed at scope exit.
template <typename T>
struct Grid {
    T* data;
    explicit Grid(size_t count) : data((T*)omallocL(LOC, count * sizeof(T))) {}
    ~Grid() { release(); }
    void release() {
        if (data) ofree(LOC, data);
        data = nullptr;
    }
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;
    T& operator[](size_t i) { return data[i]; }
};

// A growing list of cell indices from the engine allocator, freed at scope exit.
struct CellList {
    uint32_t* data = nullptr;
    size_t count = 0, capacity = 0;
    CellList() = default;
    CellList(const CellList&) = delete;
    CellList& operator=(const CellList&) = delete;
    ~CellList() {
        if (data) ofree(LOC, data);
    }
    void push(uint32_t cell) {
        if (count == capacity) {
            size_t more = capacity ? capacity * 2 : 1024;
            data = (uint32_t*)oreallocL(LOC, data, more * sizeof *data);
            capacity = more;
        }
        data[count++] = cell;
    }
    static void swap(CellList& x, CellList& y) {
        CellList t;
        t.data = x.data, t.count = x.count, t.capacity = x.capacity;
        x.data = y.data, x.count = y.count, x.capacity = y.capacity;
        y.data = t.data, y.count = t.count, y.capacity = t.capacity;
        t.data = nullptr;
    }
};

struct Gradient {
    float x, y;
};

// All bits set: a NaN, and the only value a grid cell holds before a biome reaches it.
float unassignedMarker() {
    uint32_t bits = 0xFFFFFFFFu;
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

inline bool assigned(float v) { return v == v; }

inline float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Gradient noise over the whole map: cells of nw tiles, a unit gradient per
// lattice corner, distances to the corners in tiles.
void noiseFill(float* noise, uint32_t w, uint32_t h, uint32_t nw, Rand48* rng) {
    uint32_t gx = (w + nw - 1) / nw + 1;
    uint32_t gy = (h + nw - 1) / nw + 1;
    Grid<Gradient> g((size_t)gx * gy);
    for (size_t k = 0; k < (size_t)gx * gy; k++) {
        rng->draw();
        double theta = rng->fraction() * (2.0 * M_PI);
        g[k] = Gradient{(float)cos(theta), (float)sin(theta)};
    }
    const float s = (float)nw;
    for (uint32_t i = 0; i < h; i++) {
        float fy = (float)(i % nw) + 0.5f;
        float ty = smooth(fy / s);
        const Gradient* row0 = &g[(size_t)(i / nw) * gx];
        const Gradient* row1 = row0 + gx;
        for (uint32_t j = 0; j < w; j++) {
            float fx = (float)(j % nw) + 0.5f;
            uint32_t c = j / nw;
            Gradient g00 = row0[c], g10 = row0[c + 1], g01 = row1[c], g11 = row1[c + 1];
            float d00 = g00.x * fx + g00.y * fy;
            float d10 = g10.x * (s - fx) + g10.y * fy;
            float d01 = g01.x * fx + g01.y * (s - fy);
            float d11 = g11.x * (s - fx) + g11.y * (s - fy);
            float tx = smooth(fx / s);
            float top = d00 + (d10 - d00) * tx;
            float bottom = d01 + (d11 - d01) * tx;
            noise[(size_t)i * w + j] = top + (bottom - top) * ty;
        }
    }
}

// Seeds biome values at random cells, then grows them into the unassigned
// cells one ring a pass, averaging where two fronts meet: each pass, every
// assigned cell of the source (row-major) copies itself into the
// destination and spreads into its unassigned neighbours (up, left, down,
// right); source and destination swap until a pass changes nothing.
// Returns the grid that holds the result and releases the other.
//
// A value never changes once assigned, and only the cells assigned by the
// previous pass can have unassigned neighbours or be missing from the
// destination; so each pass visits just those, still in row-major order,
// which gives the same contributions in the same order as a full sweep.
Grid<float>* biomeGrow(Grid<float>* a, Grid<float>* b, const KVRGameConf* conf, Rand48* rng) {
    uint32_t w = conf->width, h = conf->height;
    size_t cells = (size_t)w * h;
    const float none = unassignedMarker();
    for (size_t k = 0; k < cells; k++) (*a)[k] = (*b)[k] = none;

    uint32_t nb = (uint32_t)((cells + conf->biomeSize - 1) / conf->biomeSize);
    uint32_t count = (nb + rng->draw() % (3 * nb) + 3) / 4;
    for (uint32_t n = 0; n < count; n++) {
        uint32_t row = rng->draw() % h;
        uint32_t column = rng->draw() % w;
        rng->draw();
        (*a)[(size_t)row * w + column] = (float)rng->fraction();
    }

    // Cell indices fit 32 bits: at most 16384 * 16384.
    CellList frontier, next;
    for (size_t k = 0; k < cells; k++)
        if (assigned((*a)[k])) frontier.push((uint32_t)k);

    Grid<float>* src = a;
    Grid<float>* dst = b;
    for (;;) {
        bool changed = false;
        next.count = 0;
        float* s = src->data;
        float* d = dst->data;
        for (size_t f = 0; f < frontier.count; f++) {
            uint32_t k = frontier.data[f];
            uint32_t i = k / w, j = k % w;
            float v = s[k];
            d[k] = v;
            auto spread = [&](uint32_t n) {
                if (assigned(s[n])) return;
                if (assigned(d[n])) {
                    d[n] = (d[n] + v) * 0.5f;
                } else {
                    d[n] = v;
                    next.push(n);
                }
                changed = true;
            };
            if (i > 0) spread(k - w);
            if (j > 0) spread(k - 1);
            if (i + 1 < h) spread(k + w);
            if (j + 1 < w) spread(k + 1);
        }
        if (!changed) break;
        std::sort(next.data, next.data + next.count);
        CellList::swap(frontier, next);
        Grid<float>* t = src;
        src = dst;
        dst = t;
    }
    src->release();
    return dst;
}

}  // namespace

void mapGenBitmap(uint8_t* out, const KVRGameConf* conf) {
    uint32_t w = conf->width, h = conf->height, nw = conf->noiseWidth;
    size_t cells = (size_t)w * h;
    Rand48 rng(conf->seed);

    Grid<float> noise(cells);
    noiseFill(noise.data, w, h, nw, &rng);

    Grid<float> a(cells), b(cells);
    Grid<float>* biome = biomeGrow(&a, &b, conf, &rng);

    float sum = (float)conf->mountainAmount + (float)conf->oceanAmount + (float)conf->archipelagoAmount +
                (float)conf->plainsAmount;
    float t1 = (float)conf->mountainAmount / sum;
    float t2 = ((float)conf->mountainAmount + (float)conf->oceanAmount) / sum;
    float t3 = ((float)conf->mountainAmount + (float)conf->oceanAmount + (float)conf->archipelagoAmount) / sum;
    float k = (float)(4.0 / ((nw + 4.0) * sqrt(2.0)));
    float r = (float)conf->roughness, m = (float)conf->mountainHeight;

    // Octave m samples the noise at m times the position, wrapping at the
    // edges; its weight is 2^-m (exact in float).
    constexpr uint32_t OCTAVES = 9;
    float weight[OCTAVES + 1];
    for (uint32_t o = 1; o <= OCTAVES; o++) weight[o] = ldexpf(1.0f, -(int)o);
    for (uint32_t i = 0; i < h; i++) {
        const float* rows[OCTAVES + 1];
        uint32_t column[OCTAVES + 1];
        for (uint32_t o = 1; o <= OCTAVES; o++) {
            rows[o] = noise.data + (size_t)((uint64_t)o * i % h) * w;
            column[o] = 0;
        }
        for (uint32_t j = 0; j < w; j++) {
            auto term = [&](uint32_t o) { return weight[o] * rows[o][column[o]]; };
            float n = term(2) + term(1);
            for (uint32_t o = 3; o <= OCTAVES; o++) n = n + term(o);
            n = n * k;
            n = fminf(n, 1.0f);
            n = fmaxf(n, -1.0f);
            // The next column of each octave: (o * (j + 1)) mod w.
            for (uint32_t o = 1; o <= OCTAVES; o++) {
                column[o] += o;
                while (column[o] >= w) column[o] -= w;
            }

            float v = (*biome)[(size_t)i * w + j];
            float height;
            if (v < t1) height = r * fabsf(n) + m * v / t1 + 12.0f;
            else if (v < t2) height = r * fabsf(n);
            else if (v < t3) height = r * n + 10.0f;
            else height = r * fabsf(n) + 10.0f;
            out[(size_t)i * w + j] = height < 0.0f ? 0 : (uint8_t)fminf(height, 255.0f);
        }
    }
}

// ---- [SECTION] sea shelf and slopes ----

namespace {

// A line of the bitmap: count cells from first, stride apart.
struct Line {
    uint8_t* first;
    ptrdiff_t stride;
    uint32_t count;
    uint8_t& operator[](uint32_t i) const { return first[(ptrdiff_t)i * stride]; }
};

// Each water cell from index `from` to `to` (inclusive, stepping by dir)
// looks up to nine cells further along dir for land.
void shelfScan(const Line& line, int64_t from, int64_t to, int dir) {
    if ((dir > 0 && from > to) || (dir < 0 && from < to)) return;
    for (int64_t c = from;; c += dir) {
        uint8_t& cell = line[(uint32_t)c];
        if (cell <= 9) {
            for (int d = 1; d <= 9; d++) {
                if (line[(uint32_t)(c + (int64_t)d * dir)] > 9) {
                    if (cell < 10 - d) cell = (uint8_t)(10 - d);
                    break;
                }
            }
        }
        if (c == to) break;
    }
}

// Walks the line from index 0 (forward) or from its end, keeping the
// previous cell's value after its own change.
template <typename Rule>
void sweepLine(const Line& line, bool forward, Rule rule) {
    if (line.count < 2) return;
    uint32_t n = line.count;
    uint8_t p = line[forward ? 0 : n - 1];
    for (uint32_t s = 1; s < n; s++) {
        uint8_t& cell = line[forward ? s : n - 1 - s];
        cell = rule(cell, p);
        p = cell;
    }
}

template <typename Rule>
void sweep(uint8_t* bitmap, uint32_t w, uint32_t h, Rule rule) {
    for (uint32_t i = 0; i < h; i++) sweepLine(Line{bitmap + (size_t)i * w, 1, w}, true, rule);
    for (uint32_t i = 0; i < h; i++) sweepLine(Line{bitmap + (size_t)i * w, 1, w}, false, rule);
    for (uint32_t j = 0; j < w; j++) sweepLine(Line{bitmap + j, (ptrdiff_t)w, h}, false, rule);
    for (uint32_t j = 0; j < w; j++) sweepLine(Line{bitmap + j, (ptrdiff_t)w, h}, true, rule);
}

}  // namespace

void mapGenSeaShelf(uint8_t* bitmap, uint32_t width, uint32_t height) {
    int64_t w = width, h = height;
    // The eastward and southward scans stop twelve short of the end, as the
    // shelf always has: their last eleven cells are never examined.
    for (uint32_t i = 0; i < height; i++) shelfScan(Line{bitmap + (size_t)i * width, 1, width}, 0, w - 12, 1);
    for (uint32_t i = 0; i < height; i++) shelfScan(Line{bitmap + (size_t)i * width, 1, width}, w - 1, 9, -1);
    for (uint32_t j = 0; j < width; j++) shelfScan(Line{bitmap + j, (ptrdiff_t)width, height}, 0, h - 12, 1);
    for (uint32_t j = 0; j < width; j++) shelfScan(Line{bitmap + j, (ptrdiff_t)width, height}, h - 1, 9, -1);
    mapGenClampRises(bitmap, width, height);
}

void mapGenClampRises(uint8_t* bitmap, uint32_t width, uint32_t height) {
    sweep(bitmap, width, height, [](uint8_t cell, uint8_t p) { return cell > p + 1 ? (uint8_t)(p + 1) : cell; });
}

void mapGenLimitSlopes(uint8_t* bitmap, uint32_t width, uint32_t height) {
    sweep(bitmap, width, height, [](uint8_t cell, uint8_t p) { return cell + 1 < p ? (uint8_t)(p - 1) : cell; });
}

uint64_t mapGenBadness(const KVRGameConf* conf, const uint8_t* bitmap) {
    uint64_t w = conf->width, h = conf->height;
    uint64_t sum = 0;
    for (uint64_t k = 0; k < w * h; k++) {
        uint8_t v = bitmap[k];
        sum += v <= 9 ? (uint64_t)(11 - v) / 2 : (uint64_t)(v - 10) / 10;
    }
    auto spread = [](const uint8_t* p, uint64_t stride) {
        uint8_t lo = p[0], hi = p[0];
        for (int i = 1; i < 5; i++) {
            uint8_t v = p[i * stride];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        return (uint64_t)(hi - lo);
    };
    for (uint64_t i = 0; i < h; i++)
        for (uint64_t j = 4; j < w; j++) sum += spread(bitmap + i * w + j - 4, 1);
    for (uint64_t i = 0; i + 5 <= h; i++)
        for (uint64_t j = 0; j < w; j++) {
            uint64_t d = spread(bitmap + i * w + j, w);
            sum += d >= 2 ? d - 1 : 0;
        }
    return sum * 100 / (w * h);
}
