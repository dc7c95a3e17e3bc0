// Signal aspects from tile words, the portals' intersection masks, and the
// prices of track, bridges and tunnels.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "CaptureSupport.h"
#include "Map.h"
#include "Resources.h"
#include "Scene.h"
#include "structures/Portal.h"
#include "structures/Signal.h"
#include "tool/RailConstruction.h"

#include "../map/MapSupport.h"

namespace {

constexpr uint32_t ord(uint32_t bit) { return (uint32_t)__builtin_ctz(bit); }

// Only the non-zero amounts, by resource bit.
std::map<uint32_t, int32_t> amounts(const Stash& s) {
    std::map<uint32_t, int32_t> out;
    // Refunds stay in as negative amounts. A resource whose charges cancel to 0 drops out, so an
    // expected `{}` means no net change. The keys have the same form as the RES_ constants in the
    // tables.
    for (uint32_t i = 0; i < 16; i++)
        if (s.amount[i]) out[1u << i] = s.amount[i];
    return out;
}

// `byte1` lands in bits 8 to 15, so `pieces` must stay below 0x100 or the two overlap. For
// example, pieces 0x01 with byte1 0x10 give 0x00611001.
uint32_t signalWord(uint32_t pieces, uint32_t byte1) { return 0x00610000u | byte1 << 8 | pieces; }

}  // namespace

// ---- signals ----

TEST(SignalAspect, NibblesSelectorsAndKinds) {
    // The first argument picks the upper or lower nibble. Within it, bit 0 marks the signal
    // present, the second argument adds 2 and the selector adds 4, so lower, true, 1 gives 1 + 2 +
    // 4 = 0x07. A signal in each nibble can then be joined with a plain OR.
    const uint8_t up1 = kvrSignalBits(true, false, 0), up2 = kvrSignalBits(true, true, 0);
    const uint8_t up1r = kvrSignalBits(true, false, 1), lo1 = kvrSignalBits(false, false, 0);
    const uint8_t lo2 = kvrSignalBits(false, true, 0);
    EXPECT_EQ(up1, 0x10);
    EXPECT_EQ(up2, 0x30);
    EXPECT_EQ(up1r, 0x50);
    EXPECT_EQ(lo1, 0x01);
    EXPECT_EQ(lo2, 0x03);
    EXPECT_EQ(kvrSignalBits(false, true, 1), 0x07);
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t sides[4];
    };
    // An aspect is 0 for no signal, 1 for one-way and 2 for back-traversable. In the two-curve row
    // the byte is 0x10 | 0x03 = 0x13: the upper nibble belongs to piece 0x04 and shows 1 on side
    // 1, the lower to piece 0x20 and shows 2 on side 0. With pieces 0x21 both nibbles land on side
    // 0 and the lower one's 2 is reported.
    const Case cases[] = {
        {"straight, upper one-way, selector 0", signalWord(0x01, up1), {1, 0, 0, 0}},
        {"the same back-traversable", signalWord(0x01, up2), {2, 0, 0, 0}},
        {"turned round", signalWord(0x01, up1r), {0, 0, 1, 0}},
        {"two curves, one signal each", signalWord(0x24, up1 | lo2), {2, 1, 0, 0}},
        {"both claim side 0: the lower wins", signalWord(0x21, up1 | lo2), {2, 0, 0, 0}},
        {"not a signal tile", 0x00201001u, {0, 0, 0, 0}},
        {"a signal nibble without its piece", signalWord(0x10, up1), {0, 0, 0, 0}},
        {"no present bit", signalWord(0x01, 0x20), {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        for (uint32_t side = 0; side < 4; side++)
            EXPECT_EQ(kvrSignalAspect(c.word, side), c.sides[side]) << c.what << ", side " << side;
    // The side table of every piece.
    const uint32_t sides[6][2] = {{0, 2}, {3, 1}, {1, 2}, {0, 1}, {3, 2}, {0, 3}};
    // Row i belongs to piece bit 1 << i and the selector picks the column: piece 0x04 gives side 1
    // for selector 0 and side 2 for selector 1.
    for (uint32_t i = 0; i < 6; i++)
        for (uint32_t sel = 0; sel < 2; sel++) EXPECT_EQ(kvrSignalSide(1u << i, sel), sides[i][sel]);
}

// ---- portals ----

TEST(PortalGeometry, IntersectionMasksAlongEveryDirection) {
    struct Case {
        uint8_t direction;
        KVRPortalEnd p0, p1;
    };
    // The same span (4, 5)..(8, 5) or (5, 4)..(5, 8) from either end.
    const Case spans[] = {{0, {4, 5}, {8, 5}}, {2, {8, 5}, {4, 5}}, {1, {5, 8}, {5, 4}}, {3, {5, 4}, {5, 8}}};
    // Every probe runs against all four directions with the same expected masks, so neither the
    // axis nor which end is p0 may change the answer.
    for (const Case& c : spans) {
        KVRPortal p{};
        p.p0 = c.p0;
        p.p1 = c.p1;
        p.direction = c.direction;
        p.height = 24;
        const bool alongX = !(c.direction & 1);
        // Even directions run along x and odd ones along y. The fixed coordinate is 5 in both, so
        // along 6, across 0 becomes (6, 5) or (5, 6).
        auto at = [&](int32_t along, int32_t across) {
            return alongX ? std::pair<int32_t, int32_t>{along, 5 + across} : std::pair<int32_t, int32_t>{5 + across, along};
        };
        struct Probe {
            int32_t along, across;
            uint8_t height;
            uint32_t bridge, tunnel;
        };
        // With the portal at height 24, a bridge answers 1 for a query at 24, 2 when it lies above
        // the query (20) and 4 when it lies below (30). A tunnel answers only at its own height.
        // The end tiles do not count as inside for either.
        const Probe probes[] = {
            {6, 0, 24, 1, 1}, {5, 0, 20, 2, 0}, {7, 0, 30, 4, 0},   // inner tiles
            {4, 0, 24, 0, 0}, {8, 0, 24, 0, 0},                     // the ends themselves
            {3, 0, 24, 0, 0}, {9, 0, 20, 0, 0}, {6, 1, 24, 0, 0},  // beyond, and beside
        };
        for (const Probe& q : probes) {
            auto [col, row] = at(q.along, q.across);
            EXPECT_EQ(kvrBridgeIntersects(&p, col, row, q.height), q.bridge) << (int)c.direction << " " << col << "," << row;
            EXPECT_EQ(kvrTunnelIntersects(&p, col, row, q.height), q.tunnel) << (int)c.direction << " " << col << "," << row;
        }
        // The span counts both ends: 8 - 4 + 1 = 5, also when p1 has the smaller coordinate.
        EXPECT_EQ(kvrPortalSpan(&p), 5u);
    }
    // Directions end at 3. A value outside the four must throw rather than yield a mask.
    KVRPortal bad{};
    bad.direction = 4;
    Thrown e = captureThrow([&] { kvrBridgeIntersects(&bad, 1, 1, 1); });
    EXPECT_EQ(e.code, 0xFFFF0000u);
    EXPECT_EQ(e.message, "Unreachable");
}

TEST(PortalGeometry, FindPicksTheFirstPortalTheMaskAccepts) {
    KVRPortal high{}, low{};
    for (KVRPortal* p : {&high, &low}) {
        p->p0 = {2, 3};
        p->p1 = {9, 3};
        p->direction = 0;
        p->intersects = kvrBridgeIntersects;
    }
    high.height = 40;
    low.height = 24;
    AList list;
    aListInit(&list, 4);
    // `high` goes in first on purpose: at height 24 both portals match a mask of -1 and list order
    // decides, while PORTAL_SAME_LEVEL has to pass over `high` to reach `low`. At height 50 both
    // lie below, so asking for the same level or above finds nothing.
    aListAdd(&list, ASlot{.v = &high});
    aListAdd(&list, ASlot{.v = &low});
    EXPECT_EQ(kvrPortalFind(&list, 5, 3, 24, PORTAL_SAME_LEVEL), &low);
    EXPECT_EQ(kvrPortalFind(&list, 5, 3, 24, PORTAL_ABOVE), &high);
    EXPECT_EQ(kvrPortalFind(&list, 5, 3, 24, -1), &high);
    EXPECT_EQ(kvrPortalFind(&list, 5, 3, 30, PORTAL_BELOW), &low);
    EXPECT_EQ(kvrPortalFind(&list, 5, 3, 50, PORTAL_SAME_LEVEL | PORTAL_ABOVE), nullptr);
    EXPECT_EQ(kvrPortalFind(&list, 2, 3, 24, -1), nullptr);
    EXPECT_EQ(kvrPortalFind(&list, 5, 4, 24, -1), nullptr);
    EXPECT_EQ(kvrPortalFind(nullptr, 5, 3, 24, -1), nullptr);
    aListUninit(&list);
}

TEST(PortalGeometry, EndWords) {
    // Indexed by direction, then tunnel (0) or bridge (1), then first or second end. Opposite
    // directions hold the same words with the ends swapped: the first end of direction 0 and the
    // second of direction 2 are both 0x42620001, so a tile's word does not depend on which end was
    // named first.
    const uint32_t expect[4][2][2] = {
        {{0x42620001, 0x42620101}, {0x09620001, 0x09620101}},
        {{0x42620102, 0x42620002}, {0x09620102, 0x09620002}},
        {{0x42620101, 0x42620001}, {0x09620101, 0x09620001}},
        {{0x42620002, 0x42620102}, {0x09620002, 0x09620102}},
    };
    for (uint32_t d = 0; d < 4; d++)
        for (int bridge = 0; bridge < 2; bridge++)
            for (int second = 0; second < 2; second++)
                EXPECT_EQ(kvrPortalEndWord(!bridge, d, second), expect[d][bridge][second]) << d << bridge << second;
}

// ---- prices ----

TEST(RailPrices, TrackAddRemoveConvert) {
    struct Case {
        const char* what;
        int kind;  // 0 add, 1 remove, 2 convert
        uint32_t word;
        uint8_t hs, el;
        std::map<uint32_t, int32_t> expect;
    };
    // Positive amounts are charged, negative ones given back. At a price of 1000, track takes 1000
    // metal plus 3000 lumber, or 2000 cement if high-speed, and electrification adds 1000 metal.
    // Removal returns metal alone. In the words, 0x40 marks high-speed and 0x80 electrified, so
    // converting 0x00200041 to both pays just the 1000 for electrification.
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, {{RES_METAL, 1000}, {RES_LUMBER, 3000}}},
        {"high-speed", 0, 0, 1, 0, {{RES_METAL, 1000}, {RES_CEMENT, 2000}}},
        {"electrified", 0, 0, 0, 1, {{RES_METAL, 2000}, {RES_LUMBER, 3000}}},
        {"remove plain", 1, 0x00200001, 0, 0, {{RES_METAL, -1000}}},
        {"remove electrified", 1, 0x002000C1, 0, 0, {{RES_METAL, -2000}}},
        {"to high-speed", 2, 0x00200001, 1, 0, {{RES_CEMENT, 2000}}},
        {"off high-speed", 2, 0x00200041, 0, 0, {{RES_LUMBER, 3000}}},
        {"electrify", 2, 0x00200041, 1, 1, {{RES_METAL, 1000}}},
        {"de-electrify", 2, 0x00200081, 0, 0, {{RES_METAL, -1000}}},
        {"unchanged", 2, 0x002000C1, 1, 1, {}},
    };
    for (const Case& c : cases) {
        Stash s{};
        if (c.kind == 0) kvrRailCostAdd(&s, 1000, c.hs, c.el);
        if (c.kind == 1) kvrRailCostRemove(&s, c.word, 1000);
        if (c.kind == 2) {
            // The result is the electrification asked for, not a sign that something changed: the
            // unchanged row still expects 1.
            EXPECT_EQ(kvrRailCostConvert(&s, c.word, 1000, c.hs, c.el), c.el) << c.what;
        }
        EXPECT_EQ(amounts(s), c.expect) << c.what;
    }
}

TEST(RailPrices, BridgesAndTunnels) {
    // The prices of an existing portal read its end word on the scene's map.
    // No game runs: the map stays out of the scene's lists.
    scene.disposable.state = DISPOSABLE_DISPOSED;
    kvrMapInit0(&scene.map, nullptr, 16, 16);
    auto portal = [](uint8_t hs, uint8_t el) {
        KVRPortal p{};
        p.p0 = {3, 4};
        p.p1 = {7, 4};  // span 5
        p.direction = 0;
        p.highSpeed = hs;
        p.electrified = el;
        // The tile is indexed row first, so this is p0 at (3, 4). Its flag bits must agree with
        // the record's fields, and each call overwrites the word left by the previous row.
        scene.map.tiles[4][3] = kvrPortalEndWord(false, 0, false) | (hs ? 0x40u : 0) | (el ? 0x80u : 0);
        return p;
    };
    struct Case {
        const char* what;
        bool tunnel;
        int existing;  // -1 none, else hs | el << 1 of the portal
        uint8_t hs, el;
        // Positive builds that many tiles, negative refunds them, and 0 converts the existing
        // portal over its own span of 5.
        int32_t tiles;
        std::map<uint32_t, int32_t> expect;
    };
    // A bridge tile costs 61000 metal plus 6000 lumber or 4000 cement, so four plain tiles take
    // 244000 and 24000. Electrification adds 1000 metal a tile but 3000 semiconductors once,
    // whatever the length. Refunds return metal alone: 5 × 62000 = 310000 when electrified. A
    // high-speed tunnel adds its 2000 cement a tile to the 1000 every tunnel tile needs, hence
    // 9000 for three.
    const Case cases[] = {
        {"bridge of 4", false, -1, 0, 0, 4, {{RES_METAL, 244000}, {RES_LUMBER, 24000}}},
        {"high-speed bridge of 4", false, -1, 1, 0, 4, {{RES_METAL, 244000}, {RES_CEMENT, 16000}}},
        {"electrified bridge of 4", false, -1, 0, 1, 4,
         {{RES_METAL, 248000}, {RES_LUMBER, 24000}, {RES_SEMICONDUCTORS, 3000}}},
        {"bridge of 1", false, -1, 1, 1, 1, {{RES_METAL, 62000}, {RES_CEMENT, 4000}, {RES_SEMICONDUCTORS, 3000}}},
        {"bridge refund", false, 0, 0, 0, -5, {{RES_METAL, -305000}}},
        {"electrified bridge refund", false, 3, 1, 1, -5, {{RES_METAL, -310000}}},
        {"bridge to high-speed", false, 0, 1, 0, 0, {{RES_CEMENT, 20000}}},
        {"bridge off high-speed", false, 1, 0, 0, 0, {{RES_LUMBER, 30000}}},
        {"bridge electrified", false, 0, 0, 1, 0, {{RES_METAL, 5000}, {RES_SEMICONDUCTORS, 3000}}},
        {"tunnel of 3", true, -1, 0, 0, 3, {{RES_METAL, 3000}, {RES_LUMBER, 9000}, {RES_CEMENT, 3000},
                                            {RES_EXPLOSIVES, 3000}}},
        {"electrified high-speed tunnel of 3", true, -1, 1, 1, 3,
         {{RES_METAL, 6000}, {RES_CEMENT, 9000}, {RES_EXPLOSIVES, 3000}, {RES_SEMICONDUCTORS, 3000}}},
        {"tunnel refund", true, 2, 0, 1, -5, {{RES_METAL, -10000}}},
        {"tunnel to high-speed", true, 0, 1, 0, 0, {{RES_CEMENT, 10000}}},
    };
    for (const Case& c : cases) {
        Stash s{};
        // For -1 both flags come out as 1, which has no effect on the price because the null
        // pointer below is passed instead of the portal.
        KVRPortal p = portal(c.existing & 1, (c.existing >> 1) & 1);
        const KVRPortal* given = c.existing < 0 ? nullptr : &p;
        if (c.tunnel)
            kvrTunnelCost(given, c.hs, c.el, c.tiles, &s);
        else
            kvrBridgeCost(given, c.hs, c.el, c.tiles, &s);
        EXPECT_EQ(amounts(s), c.expect) << c.what;
    }
    // The map goes while the scene is still marked disposed, as it was at set-up, and is zeroed so
    // that later tests in this process find no stale pointers in the global. The rows use EXPECT,
    // which does not return, so a failed price still reaches this.
    dispose(&scene.map.disposable);
    memset(&scene.map, 0, sizeof scene.map);
    scene.disposable.state = DISPOSABLE_LIVE;
}
