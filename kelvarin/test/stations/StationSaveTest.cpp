// Stations in the map file: a save loads and saves again to the same bytes,
// the reader's versions and refusals, and cut or damaged saves.
#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "KVRIO.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "StationFixture.h"

using namespace stationtest;

using smallgame::savedBytes;

namespace {

// A station's kind record: version, x, y, length, flags and, from version
// 1, the name.
std::vector<uint8_t> record(uint32_t version, int32_t x, int32_t y, uint16_t length, uint16_t flags,
                            const char* name = nullptr) {
    // Numbers go in low byte first, whatever the host's byte order, so a length of 3 becomes 03
    // 00. Nothing is checked here, which lets a test build records the reader must refuse.
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
    };
    u32(version);
    u32((uint32_t)x);
    u32((uint32_t)y);
    b.push_back((uint8_t)length);
    b.push_back((uint8_t)(length >> 8));
    b.push_back((uint8_t)flags);
    b.push_back((uint8_t)(flags >> 8));
    if (name) {
        // The count leaves out the terminating zero, and no zero is written, so "Edge" takes 4 + 4
        // bytes.
        u32((uint32_t)strlen(name));
        b.insert(b.end(), name, name + strlen(name));
    }
    return b;
}

// Works on its own copy and drops n bytes from the end. n must not exceed the size, because the
// unsigned subtraction would wrap to a huge length.
std::vector<uint8_t> shorter(std::vector<uint8_t> b, size_t n) {
    b.resize(b.size() - n);
    return b;
}

// Marks a case that must throw but whose code is not compared.
constexpr uint32_t ANY_FAILURE = 0xFFFFFFFFu;

// Holds copies, not pointers, so the values outlive the scene they were read from and can be
// compared after a load.
struct Seen {
    std::string name;
    KVRRect rect;
    uint16_t length, flags;
    uint32_t industry;
};

// Walks the structures from oldest to newest, so comparing two results by index also checks that a
// load keeps their order. An industry of 0 stands for no link.
std::vector<Seen> stationsNow() {
    std::vector<Seen> out;
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        // The kind must be tested before the cast, which is only meaningful for a structure that
        // is the base of a station.
        if (s->flags != KVR_FLAGS_TRAIN_STATION) continue;
        const KVRTrainStation* t = reinterpret_cast<const KVRTrainStation*>(s);
        out.push_back({s->disposable.name, s->rect, t->length, t->stationFlags, s->industry ? s->industry->id : 0});
    }
    return out;
}

}  // namespace

class StationSave : public StationGame {
protected:
    // The four differ in what a save must carry: track kind, direction, a link to the mill or the
    // town, no link, and a given name instead of a generated one.
    void startWithStations() {
        start();
        station(10, 15, 3, TS_HIGH_SPEED, mill);
        station(25, 8, 4, TS_VERTICAL | TS_ELECTRIFIED);
        station(18, 27, 3, 0, scene.townHall->industry);
        station(4, 20, 2, 0, mill, "Old Quay");
    }
};

TEST_F(StationSave, StationsSaveLoadAndSaveToTheSameBytes) {
    startWithStations();
    const std::vector<Seen> before = stationsNow();
    ASSERT_EQ(before.size(), 4u);
    // Taken before the load, since the mill pointer belongs to the replaced scene. Afterwards the
    // mill is looked up again by its corner at (10, 10).
    const uint32_t millStations = mill->stationCount, townStations = scene.townHall->industry->stationCount;
    const uint64_t digest = worldfixture::worldDigest(false);
    const std::vector<uint8_t> first = savedBytes();
    InputStream in = memoryInputStream(first.size(), first.data());
    sceneReplaceL(&in);
    const std::vector<Seen> after = stationsNow();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); i++) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].length, before[i].length);
        EXPECT_EQ(after[i].flags, before[i].flags);
        EXPECT_EQ(after[i].industry, before[i].industry);
        EXPECT_EQ(memcmp(&after[i].rect, &before[i].rect, sizeof(KVRRect)), 0);
    }
    EXPECT_EQ(worldfixture::worldDigest(false), digest);
    EXPECT_EQ(scene.townHall->industry->stationCount, townStations);
    for (const LHMapEntry* e = scene.industryIDs.objects.oldest; e; e = e->newer) {
        const KVRIndustry* i = static_cast<const KVRIndustry*>(e->value.v);
        if (i->primary && i->primary->rect.x == 10 && i->primary->rect.y == 10) {
            EXPECT_EQ(i->stationCount, millStations);
        }
    }
    // The electrified vertical station covers rows 8 to 11 of column 25, so row 9 lies inside it;
    // the high-speed one covers columns 10 to 12 of row 15.
    EXPECT_EQ(tile(26 - 1, 9), 0x05600082u);
    EXPECT_EQ(tile(11, 15), 0x05600041u);
    const std::vector<uint8_t> second = savedBytes();
    ASSERT_EQ(first.size(), second.size());
    // The sizes were asserted equal first, because mismatch walks the second buffer for the length
    // of the first. Without a difference it returns the end, so the index equals the size.
    const size_t differs = std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
    EXPECT_EQ(differs, first.size()) << "first difference at byte " << differs;
    frame();
}

TEST_F(StationSave, TheReaderNamesVersionZeroKeepsVersionOneAndRefusesTheRest) {
    start();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        KVRIndustry* industry;
        uint32_t code;        // 0: read
        const char* message;  // exact, or the name read
    };
    const std::string millName = world.steelMill->disposable.name;
    // Accepted records stay in the game for the cases after them. The mill's record comes first,
    // while no station has taken the Alpha name yet. The last case keeps 14 of 16 bytes, so it
    // ends right after the length.
    const Case cases[] = {
        {"version 0 of the mill names itself", record(0, 10, 15, 3, 0), mill, 0, nullptr},
        {"version 1 keeps its name", record(1, 10, 17, 2, TS_VERTICAL, "Low Sidings"), mill, 0, "Low Sidings"},
        {"version 2", record(2, 10, 20, 2, 0, "Future"), nullptr, 0xF00, "Unsupported version 2"},
        {"off the map's edge", record(1, 30, 20, 3, 0, "Edge"), nullptr, 0xF00, nullptr},
        {"vertical off the bottom", record(1, 3, 30, 3, TS_VERTICAL, "Edge"), nullptr, 0xF00, nullptr},
        {"on the mill", record(1, 12, 13, 3, 0, "On"), nullptr, 0xF00, nullptr},
        {"cut inside the name", shorter(record(1, 3, 20, 2, 0, "Cut Short"), 3), nullptr, ANY_FAILURE, nullptr},
        {"cut before the flags", shorter(record(1, 3, 20, 2, 0), 2), nullptr, 0x20, "Unexpected end of stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t count = structureCount();
        KVRStructure* s = nullptr;
        InputStream in = memoryInputStream(c.bytes.size(), c.bytes.data());
        Thrown e = captureThrow([&] { s = kvrTrainStationRead(&in, c.industry); });
        if (c.code) {
            EXPECT_TRUE(e.thrown);
            if (c.code != ANY_FAILURE) {
                EXPECT_EQ(e.code, c.code);
            }
            if (c.message) {
                EXPECT_EQ(e.message, c.message);
            }
            // A refused record must leave no half-built station behind, even when the failure
            // comes after some fields were read.
            EXPECT_EQ(structureCount(), count);
            continue;
        }
        ASSERT_FALSE(e.thrown) << e.message;
        ASSERT_NE(s, nullptr);
        // A version 0 record carries no name, so the station is named after its industry's
        // building, as a newly built one is.
        EXPECT_EQ(std::string(s->disposable.name), c.message ? c.message : millName + " Alpha");
        EXPECT_EQ(s->industry, c.industry);
    }
}

// A record newer than the reader knows refuses the whole load; the running
// game stays as it was, stations and all.
TEST_F(StationSave, ANewerStationRecordIsRefusedWithTheGameUnchanged) {
    startWithStations();
    const std::vector<uint8_t> good = savedBytes();
    const uint64_t digest = worldfixture::worldDigest(false);
    const std::vector<Seen> before = stationsNow();
    std::vector<uint8_t> bad = good;
    // The offset points at the record's version, and 0 means that no record was found. With the
    // low byte first, changing this one byte raises the version by one.
    const size_t at = recordOf(bad, "kvrTrainStationRead");
    ASSERT_NE(at, 0u);
    EXPECT_EQ(bad[at], TS_VERSION);
    bad[at] = TS_VERSION + 1;
    InputStream in = memoryInputStream(bad.size(), bad.data());
    Thrown e = captureThrow([&] { sceneReplaceL(&in); });
    EXPECT_TRUE(e.thrown);
    EXPECT_EQ(worldfixture::worldDigest(false), digest);
    EXPECT_EQ(stationsNow().size(), before.size());
    EXPECT_EQ(stationsNow()[0].name, before[0].name);
    frame();
}

TEST_F(StationSave, CutAndFlippedStationSavesNeverCrash) {
    startWithStations();
    const std::vector<uint8_t> good = savedBytes();
    const size_t at = recordOf(good, "kvrTrainStationRead");
    // The offset passed below lies 64 bytes ahead of the record. A record nearer the start would
    // make the unsigned subtraction wrap.
    ASSERT_GT(at, 64u);
    loadCutAndFlipped(good, at - 64, 13, 5);
    frame();
}
