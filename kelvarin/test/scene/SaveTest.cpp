// The map file section and the scene save: a game saved and read back is the
// same game, hand-made streams of older versions and broken ones are read or
// refused as they should be, and a load that fails keeps the running game.
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../world/WorldConfs.h"
#include "FrameShot.h"
#include "KVRIO.h"
#include "LoadPath.h"
#include "ds/InstanceList.h"
#include "MapFile.h"
#include "SceneFixture.h"
#include "structures/TownHall.h"
#include "SceneSave.h"
#include "DesktopMemory.h"
#include "gui/Window.h"
#include "net/KVRNetJoin.h"
#include "SmallGame.h"
#include "CaptureSupport.h"
#include "Options.h"
#include "brindle_audio.h"
#include "cards/Cards.h"
#include "structures/IronOreMine.h"
#include "structures/Port.h"
#include "structures/TrainCore.h"
#include "TestPaths.h"

namespace {

using namespace scenetest;

// A little-endian byte writer for hand-made streams.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8((uint8_t)v).u8((uint8_t)(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16((uint16_t)v).u16((uint16_t)(v >> 16)); }
    Bytes& u64(uint64_t v) { return u32((uint32_t)v).u32((uint32_t)(v >> 32)); }
    Bytes& str(const std::string& s) {
        u32((uint32_t)s.size());
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& fill(size_t n, uint8_t v) {
        b.insert(b.end(), n, v);
        return *this;
    }
};

// What a hand-made map section holds.
struct MapSpec {
    uint32_t magic = KVR_MAP_TAG;
    uint32_t version = 8;
    uint16_t w = 8, h = 8;
    std::vector<KVRDeposit> deposits;
    // reader name and kind record, owned by industry 1
    std::vector<std::pair<std::string, Bytes>> structures;
    uint32_t industries = 1;
    uint32_t structureTile = 0;  // index of a tile whose content byte has 0x40, 0 none
    int32_t clearTile = -1;      // index of a footprint tile without it, -1 none
    std::vector<uint32_t> unlocked;
};

Bytes placed(uint32_t x, uint32_t y) { return Bytes().u32(x).u32(y); }
// A dock record (version 2) at (x, y) facing row 0, no exports yet.
Bytes dock(uint32_t which, uint32_t x, uint32_t y) {
    return Bytes().u32(2).u32(1).u32(which).u32(x).u32(y).fill(128, 0);
}
// A town hall record (version 3) at (x, y): a seeded generator, radius 1.
Bytes hall(uint32_t x, uint32_t y) {
    return Bytes().u32(3).u32(x).u32(y).u64(1).u64(0x5DEECE66D).u64(11).u32(0).u32(1).u32(0).u32(0).u8(0).u64(0);
}

// The docks and the town hall every game has.
MapSpec wholeMap() {
    MapSpec m;
    m.structures = {{"portRead", dock(0, 0, 0)}, {"portRead", dock(1, 4, 0)}, {"townHallRead", hall(0, 4)}};
    return m;
}

// The footprints of the docks and the core: their tiles carry the structure bit.
std::vector<bool> footprints(const MapSpec& m) {
    std::vector<bool> marked((size_t)m.w * m.h);
    for (const auto& [name, record] : m.structures) {
        // The town hall lays its own tiles when read.
        const bool port = name == "portRead", core = name == "kvrTrainCoreRead";
        if (!port && !core) continue;
        const size_t at = port ? 12 : 4;  // after a dock's version, direction and kind, after the core's version
        if (record.b.size() < at + 8) continue;
        uint32_t x, y;
        memcpy(&x, &record.b[at], 4);
        memcpy(&y, &record.b[at + 4], 4);
        const uint32_t side = 4;
        for (uint32_t ty = y; ty < y + side && ty < m.h; ty++)
            for (uint32_t tx = x; tx < x + side && tx < m.w; tx++) marked[(size_t)ty * m.w + tx] = true;
    }
    if (m.structureTile) marked[m.structureTile] = true;
    if (m.clearTile >= 0) marked[(size_t)m.clearTile] = false;
    return marked;
}

Bytes mapSection(const MapSpec& m) {
    Bytes o;
    o.u32(m.magic).u16(m.w).u16(m.h).u32(12).u32(m.version).u64(99);
    for (int i = 0; i < 4; i++) o.u32(0xFF102030u + i);
    o.u8(1).u8(2).u8(3).u8(4).u32(m.industries).u32((uint32_t)m.structures.size()).u32(0);
    if (m.version >= 1) o.u32(1234);
    if (m.version >= 6) o.u32(7);
    o.u32(KVR_TAG('H', 'G', 'H', 'T')).fill((size_t)(m.w + 1) * (m.h + 1), 20);
    o.u32(KVR_TAG('T', 'I', 'L', 'E'));
    const std::vector<bool> marked = footprints(m);
    for (uint32_t i = 0; i < (uint32_t)m.w * m.h; i++) o.u32(marked[i] ? 0x00400000 : 0);
    o.u32(0x4445504F).u32((uint32_t)m.deposits.size());
    for (const KVRDeposit& d : m.deposits) o.u16((uint16_t)d.x).u16((uint16_t)d.y).u32(d.type).u64(d.mined);
    o.u32(KVR_TAG('I', 'N', 'D', 'U'));
    for (uint32_t i = 0; i < m.industries; i++) {
        if (m.version >= 5) o.u32(40 + i);
        o.u32(1).u32(0).u32(0).u32(0).u32(255).u32(0);  // version 1, empty stock, no carry, food, counters
    }
    uint32_t id = 100;
    for (const auto& [name, record] : m.structures) {
        o.u32(KVR_TAG('B', 'L', 'D', 'G'));
        if (m.version >= 5) o.u32(id++);
        o.str(name).u32(m.industries ? 1 : 0);
        o.b.insert(o.b.end(), record.b.begin(), record.b.end());
    }
    if (m.version >= 3) o.u32(KVR_TAG('R', 'V', 'T', 'M')).u32(0);
    if (m.version >= 7) {
        o.u32(KVR_TAG('U', 'N', 'L', 'K')).u32((uint32_t)m.unlocked.size());
        for (uint32_t t : m.unlocked) o.u32(t);
    }
    if (m.version >= 4) o.u32(0).u32(0).u32(0);  // an empty event log
    return o;
}

std::vector<uint8_t> saveToMemory() { return smallgame::savedBytes(); }

// The message of the newest exception and of its causes, newest first.
std::string caught() {
    char text[2048];
    exceptionStrPrint(text, sizeof text);
    return text;
}

// Loads the bytes through the replacement protocol; "" on success, else the
// printed error.
std::string replaceFrom(const std::vector<uint8_t>& bytes) {
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    TRY {
        sceneReplaceL(&in);
        return "";
    } CATCH(EXC_ANY) {
        return caught();
    } END_TRY
    return "?";
}

std::vector<uint32_t> nextIDs() {
    std::vector<uint32_t> next;
    for (const KVRIDRegistry* r : {&scene.trainIDs, &scene.industryIDs, &scene.structureIDs, &scene.cardIDs,
                                   &scene.contractIDs})
        next.push_back(r->nextID);
    return next;
}

// The registries' objects in registration order and their next identifiers.
std::vector<const void*> registries() {
    std::vector<const void*> all;
    for (const KVRIDRegistry* r : {&scene.trainIDs, &scene.industryIDs, &scene.structureIDs, &scene.cardIDs,
                                   &scene.contractIDs}) {
        all.push_back((const void*)(uintptr_t)r->nextID);
        for (const LHMapEntry* e = r->objects.oldest; e; e = e->newer) all.push_back(e->value.v);
    }
    return all;
}

// Where each part of a save begins: the header's fields, every tagged
// section and item in the order they are written (each structure's "BLDG"),
// the event log after the unlocked types, the scenario state after the card
// shop and the five identifiers at the end.
std::vector<size_t> sectionStarts(const std::vector<uint8_t>& save) {
    std::vector<size_t> starts = {0, 4, 8, 8 + 24, 8 + 24 + 64, 8 + 24 + 64 + 4, 8 + 24 + 64 + 36, 8 + 24 + 64 + 37};
    size_t at = starts.back();
    auto find = [&](const char* tag) {
        const auto it = std::search(save.begin() + at, save.end(), tag, tag + 4);
        EXPECT_NE(it, save.end()) << tag;
        at = it - save.begin();
        starts.push_back(at);
        return it != save.end();
    };
    for (const char* tag : {"POWR", "CAM0", "TMAP", "HGHT", "TILE", "OPED", "INDU"})
        if (!find(tag)) return starts;
    for (size_t i = 0; i < scene.structureIDs.objects.count; i++)
        if (!find("BLDG")) return starts;
    if (!find("RVTM") || !find("UNLK")) return starts;
    uint32_t unlocked;
    memcpy(&unlocked, &save[at + 4], 4);
    starts.push_back(at + 8 + 4 * (size_t)unlocked);
    for (const char* tag : {"CNTR", "CARD", "BNUS", "SHOP"})
        if (!find(tag)) return starts;
    starts.push_back(at + 8);
    for (size_t id = 0; id < 5; id++) starts.push_back(save.size() - 20 + 4 * id);
    return starts;
}

class Save : public SceneGame {
protected:
    // A small game on a generated map with the docks, the town hall and a train core.
    void startSmall(bool withCore = true) {
        sceneInit0("fixture");
        smallgame::build(withCore);
        sceneStart();
    }
    // Loads a map section into a fresh scene; "" on success, else the printed error.
    std::string loadMap(const Bytes& bytes, uint32_t cycleNumber = 0) {
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        sceneInit0("fixture");
        scene.cycle.cycleNumber = cycleNumber;
        InputStream in = memoryInputStream(bytes.b.size(), bytes.b.data());
        TRY {
            kvrMapLoad(&scene.map, &in);
            return "";
        } CATCH(EXC_ANY) {
            return caught();
        } END_TRY
        return "?";
    }
};

// ---- the map section ----

TEST_F(Save, MapSectionVersionsAndRefusals) {
    struct Case {
        const char* name;
        std::function<void(MapSpec&)> edit;
        uint32_t cycle;
        const char* error;  // null: loads
    };
    const Case cases[] = {
        {"version 8", [](MapSpec&) {}, 0, nullptr},
        {"version 9", [](MapSpec& m) { m.version = 9; }, 0, "Unsupported map version 9"},
        {"bad magic", [](MapSpec& m) { m.magic = 0x12345678; }, 0,
         "Expected map header 0x3050414d or 0x50414d54, got 0x12345678"},
        {"structure bit over an empty cell", [](MapSpec& m) { m.structureTile = 8 * 6 + 7; }, 0,
         "Mismatched structure bit at 7 6: NULL"},
        // A dock lays its own tile words over the file's.
        {"a dock's tile without its bit", [](MapSpec& m) { m.clearTile = 0; }, 0, nullptr},
        {"overlapping structures", [](MapSpec& m) { m.structures[2].second = hall(2, 2); }, 0,
         "Position 2 2 already occupied: Export Dock"},
        {"no export dock", [](MapSpec& m) { m.structures.erase(m.structures.begin()); }, 0, "Missing export dock"},
        {"no import dock", [](MapSpec& m) { m.structures.erase(m.structures.begin() + 1); }, 0, "Missing import dock"},
        {"no town hall", [](MapSpec& m) { m.structures.pop_back(); }, 0, "Missing town hall"},
        {"no train core at cycle 0", [](MapSpec&) {}, 0, nullptr},
        {"no train core at cycle 1", [](MapSpec&) {}, 1, "Missing train core"},
        {"train core at cycle 1",
         [](MapSpec& m) {
             // Version 2: position, flags (an empty build row), build type.
             m.structures.push_back({"kvrTrainCoreRead", Bytes().u32(2).u32(4).u32(4).u32(2).u32(1)});
         },
         1, nullptr},
        {"unknown reader", [](MapSpec& m) { m.structures.push_back({"fooRead", placed(4, 4)}); }, 0,
         "At structure 4, after Town"},
        {"unknown reader's cause", [](MapSpec& m) { m.structures.push_back({"fooRead", placed(4, 4)}); }, 0,
         "Structure read function fooRead does not exist"},
        {"reader's own fault", [](MapSpec& m) { m.structures[0].second = dock(2, 1, 1); }, 0, "In portRead"},
        {"structure outside", [](MapSpec& m) { m.structures[2].second = hall(8, 0); }, 0,
         "Bad structure bounds 8 0 2 2 / 8 8"},
        {"256-byte name", [](MapSpec& m) { m.structures.push_back({std::string(256, 'a'), Bytes()}); }, 0,
         "Obscenely long structure read func name: 256"},
        {"deposit type 4", [](MapSpec& m) { m.deposits = {{1, 1, 4, 0}}; }, 0, "Bad deposit type 4"},
        {"deposit outside", [](MapSpec& m) { m.deposits = {{8, 1, 1, 0}}; }, 0, "Deposit outside the map at 8 1"},
        {"map larger than the stream", [](MapSpec&) {}, 0, "exceeds the"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapSpec m = wholeMap();
        c.edit(m);
        Bytes bytes = mapSection(m);
        if (std::string(c.name) == "map larger than the stream") bytes.b[5] = bytes.b[7] = 0xEA;
        const std::string error = loadMap(bytes, c.cycle);
        if (!c.error) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST_F(Save, MapSectionOldVersions) {
    // "MAP0" is version 0 whatever the field says: no forest counter, no
    // identifiers, no vehicle map, no event log, the composites unlocked.
    MapSpec m0 = wholeMap();
    m0.magic = KVR_MAP_TAG_V0;
    m0.version = 0;
    Bytes b0 = mapSection(m0);
    b0.b[12] = 8;  // the version field
    ASSERT_EQ(loadMap(b0), "");
    EXPECT_EQ(scene.map.forestCounter, 0u);
    EXPECT_EQ(scene.map.unlockedTypes.count, 5u);
    EXPECT_EQ(scene.map.width, 8u);
    EXPECT_EQ(scene.map.seaLevel, 12);
    EXPECT_EQ(scene.map.baseColours[3], 0xFF102033u);

    // Version 7: the composites and then its own list.
    MapSpec m7 = wholeMap();
    m7.version = 7;
    m7.unlocked = {3, 27};
    ASSERT_EQ(loadMap(mapSection(m7)), "");
    EXPECT_EQ(scene.map.unlockedTypes.count, 6u);
    EXPECT_EQ(scene.map.forestCounter, 1234u);
    EXPECT_EQ(scene.map.nextTrainNumber, 7u);
    EXPECT_EQ(scene.industryIDs.objects.oldest ? static_cast<KVRIndustry*>(scene.industryIDs.objects.oldest->value.v)->id : 0,
              40u);
    EXPECT_EQ(kvrStructureByID(102), scene.townHall);

    // Version 8: its own list only.
    MapSpec m8 = wholeMap();
    m8.unlocked = {3};
    ASSERT_EQ(loadMap(mapSection(m8)), "");
    EXPECT_EQ(scene.map.unlockedTypes.count, 1u);
}

TEST_F(Save, RepeatedOrReservedIdentifiersAreRefused) {
    MapSpec m = wholeMap();
    Bytes b = mapSection(m);
    // The second structure's identifier (101) made the first one's (100).
    const std::vector<uint8_t> id101 = {101, 0, 0, 0};
    auto at = std::search(b.b.begin(), b.b.end(), id101.begin(), id101.end());
    ASSERT_NE(at, b.b.end());
    Bytes repeated = b;
    repeated.b[at - b.b.begin()] = 100;
    EXPECT_NE(loadMap(repeated).find("Bad structure identifier 0x64"), std::string::npos);
    Bytes zero = b;
    zero.b[at - b.b.begin()] = 0;
    EXPECT_NE(loadMap(zero).find("Bad structure identifier 0"), std::string::npos);
}

TEST_F(Save, DepositItemIsEightPlusSixteenPerDeposit) {
    startSmall();
    for (uint32_t n : {0u, 1u, 3u}) {
        SCOPED_TRACE(n);
        scene.map.depositList.count = 0;
        for (uint32_t i = 0; i < n; i++) {
            KVRDeposit d{(int16_t)i, 2, 1, 0};
            pListAddV(&scene.map.depositList, 1, &d);
        }
        MemoryBuffer buffer = {0, nullptr};
        OutputStream out = memoryOutputStream(&buffer);
        kvrMapSave(&scene.map, &out);
        const uint8_t* p = (const uint8_t*)buffer.data;
        const size_t tiles = 56 + 8 + 4 + 33 * 25 + 4 + 32 * 24 * 4;
        uint32_t tag, count;
        memcpy(&tag, p + tiles, 4);
        memcpy(&count, p + tiles + 4, 4);
        EXPECT_EQ(tag, 0x4445504Fu);
        EXPECT_EQ(count, n);
        uint32_t next;
        memcpy(&next, p + tiles + 8 + 16 * n, 4);
        EXPECT_EQ(next, KVR_TAG('I', 'N', 'D', 'U'));
        ofree(LOC, buffer.data);
    }
}

// ---- the scene save ----

TEST_F(Save, SavedLoadedAndSavedAgainIsTheSame) {
    startSmall();
    // sceneStart plays the track of the cycle.
    scene.cycle.cycleNumber = 3;
    scene.musicTrack = 2;
    scene.ss.reputation = 77;
    const std::vector<uint8_t> first = saveToMemory();
    // The identifiers a new object would get without the load.
    KVRIndustry* probe = kvrIndustryNewL(LOC);
    const uint32_t expectedID = probe->id;
    dispose(&probe->disposable);

    InputStream in = memoryInputStream(first.size(), first.data());
    sceneReplaceL(&in);
    EXPECT_EQ(scene.ss.reputation, 77u);
    EXPECT_EQ(scene.cycle.cycleNumber, 3u);
    ASSERT_NE(scene.trainCore, nullptr);
    EXPECT_EQ(scene.coreIndustry, scene.trainCore->industry);
    EXPECT_EQ(scene.coreIndustry->stock.amount[0], 5000);
    EXPECT_EQ(scene.map.depositList.count, 1u);
    EXPECT_EQ(scene.eventLog.entries.count, 1u);
    const std::vector<uint8_t> second = saveToMemory();
    ASSERT_EQ(first.size(), second.size());
    const size_t differs = std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
    EXPECT_EQ(differs, first.size()) << "first difference at byte " << differs;
    KVRIndustry* after = kvrIndustryNewL(LOC);
    EXPECT_EQ(after->id, expectedID);
    frame();
}

// A new game from the ready-made setup (the stand-in docks and town hall of
// the set-up, no train core yet) goes through a save and a load unchanged:
// the same bytes, the same next identifiers.
TEST_F(Save, ANewGameSavedLoadedAndSavedAgainIsTheSame) {
    const KVRGameConf conf = worldStartGameConf(0x5A7E);
    sceneInit(&conf);
    const std::vector<uint8_t> first = saveToMemory();
    const std::vector<uint32_t> next = nextIDs();
    const size_t structures = scene.structureIDs.objects.count;
    ASSERT_EQ(replaceFrom(first), "");
    EXPECT_EQ(scene.structureIDs.objects.count, structures);
    EXPECT_EQ(saveToMemory(), first);
    EXPECT_EQ(nextIDs(), next);
    frame();
}

TEST_F(Save, OlderSceneVersions) {
    startSmall();
    std::vector<uint8_t> v12 = saveToMemory();
    // Sections after the header: power, camera, map, contracts, cards, shop,
    // scenario, achievements, IDs. Locate the power section to rebuild older orders.
    const std::vector<uint8_t> powr = {'P', 'O', 'W', 'R'}, cam = {'C', 'A', 'M', '0'};
    const size_t p = std::search(v12.begin(), v12.end(), powr.begin(), powr.end()) - v12.begin();
    const size_t c = std::search(v12.begin(), v12.end(), cam.begin(), cam.end()) - v12.begin();
    const std::vector<uint8_t> scn = {'S', 'H', 'O', 'P'};
    // The small game's shop is empty: tag, version, generator, four words
    // and two counts of 0.
    const size_t shopEnd = (std::search(v12.begin(), v12.end(), scn.begin(), scn.end()) - v12.begin()) + 8 + 24 + 16 + 8;
    const size_t stateAt = 8 + 24;

    struct Case {
        uint32_t version;
        size_t stateBytes;
        bool music, rail, overlay, orderA, scenario, achievements, ids;
    };
    const Case cases[] = {
        {0, 16, false, false, false, false, false, false, false},
        {10, 60, true, true, false, true, true, true, true},
        {11, 60, true, true, true, true, true, true, true},
        {12, 64, true, true, true, true, true, true, true},
    };
    // The empty tutorial section of an ordinary game.
    ASSERT_EQ(std::vector<uint8_t>(v12.begin() + shopEnd, v12.begin() + shopEnd + 8),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        std::vector<uint8_t> s(v12.begin(), v12.begin() + stateAt);
        s[4] = (uint8_t)k.version;
        s.insert(s.end(), v12.begin() + stateAt, v12.begin() + stateAt + k.stateBytes);
        const size_t after = stateAt + 64;
        if (k.music) s.insert(s.end(), v12.begin() + after, v12.begin() + after + 4);
        if (k.rail) s.insert(s.end(), v12.begin() + after + 4, v12.begin() + after + 36);
        if (k.overlay) s.push_back(v12[after + 36]);
        if (k.orderA) {
            s.insert(s.end(), v12.begin() + p, v12.begin() + shopEnd);
        } else {
            s.insert(s.end(), v12.begin() + c, v12.begin() + shopEnd);
            s.insert(s.end(), v12.begin() + p, v12.begin() + c);
        }
        if (k.scenario) {
            // Before version 13 the tutorial section was one u32, always 0;
            // this build writes its version 1 and an empty identifier.
            s.insert(s.end(), 4, 0);
            s.insert(s.end(), v12.begin() + shopEnd + 8, v12.end() - 20);
        }
        if (k.ids) s.insert(s.end(), v12.end() - 20, v12.end());
        EXPECT_EQ(replaceFrom(s), "");
        if (k.version < 12) {
            EXPECT_EQ(scene.ss.defaultTemperament, 1);
        }
        EXPECT_EQ(scene.scenario.scenario, 0u);
        if (k.version == 0) {
            EXPECT_EQ(scene.ss.trainLoadingSpeed, 1000);
        }
    }
}

// Saves written by earlier builds load over a running game, run a few
// hundred ticks, save, and load their own save.
TEST_F(Save, ASaveOfEachEarlierBuildLoadsRunsAndSavesAgain) {
    for (const char* name : {"rail-3000-build-5a269e2.sav"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(KVR_LANDED_SAVES) + "/" + name;
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::vector<uint8_t> bytes;
        uint8_t chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        startSmall();
        const loadpath::Outcome o = loadpath::loadOver(bytes, 300);
        EXPECT_TRUE(o.loaded) << o.refusal;
        EXPECT_EQ(o.fault, "");
        loadpath::replaceWith(bytes);
        EXPECT_EQ(scene.cycle.ticks, 3000u);
        EXPECT_GT(scene.map.trains.count, 0u);
    }
}

TEST_F(Save, BadStateIsRefusedAndTheOldGameStays) {
    startSmall();
    const std::vector<uint8_t> good = saveToMemory();
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        const char* error;
    };
    const size_t ss = 8 + 24;
    auto expectRefused = [&](const std::vector<uint8_t>& bad, const std::string& expected) {
        std::vector<uint8_t> before(sizeof scene);
        memcpy(before.data(), &scene, sizeof scene);
        const std::string error = replaceFrom(bad);
        EXPECT_NE(error.find(expected), std::string::npos) << error;
        EXPECT_EQ(memcmp(before.data(), &scene, sizeof scene), 0);
        EXPECT_EQ(saveToMemory(), good);
    };
    // Words and counts the running game never holds.
    const struct {
        const char* name;
        size_t offset, size;
        uint64_t value;
        const char* error;
    } words[] = {
        {"cycle length 2^31", 8 + 12, 4, 0x80000000u, "Bad cycle length 2147483648"},
        {"cycle length past a cycle", 8 + 12, 4, SCENE_CYCLE_LENGTH + 1, "Bad cycle length 36001"},
        {"next cycle length 2^32 - 1", 8 + 20, 4, 0xFFFFFFFFu, "Bad next cycle length 4294967295"},
        {"petroleum's top bit", ss + offsetof(KVRSceneState, petroleumProduced), 8, 1ull << 63,
         "Bad petroleum produced 9223372036854775808"},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.name);
        std::vector<uint8_t> bad = good;
        for (size_t i = 0; i < w.size; i++) bad[w.offset + i] = (uint8_t)(w.value >> (8 * i));
        expectRefused(bad, w.error);
    }
    const Case cases[] = {
        {"the next version", 4, SCENE_SAVE_VERSION + 1, "Unsupported scene version 14"},
        {"cycle length 0", 8 + 12, 0, "Bad cycle length 0"},
        {"next cycle length 0", 8 + 20, 0, "Bad next cycle length 0"},
        {"pause mode 3", ss + offsetof(KVRSceneState, pauseMode), 3, "Bad pause mode 3"},
        {"game mode 5", ss + offsetof(KVRSceneState, gameMode), 5, "Bad game mode 5"},
        {"game over 5", ss + offsetof(KVRSceneState, gameOver), 5, "Bad game over state 5"},
        {"next ID 0", good.size() - 4 - 3, 0, "Bad next identifier 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        if (std::string(c.name) == "next ID 0") bad[good.size() - 4] = 0;
        // The lengths are words: all four bytes.
        if (std::string(c.name).find("cycle length 0") != std::string::npos)
            memset(&bad[c.offset], 0, 4);
        expectRefused(bad, c.error);
    }
}

// A dock record of a newer version than this build reads is refused, and
// the running game stays as it was.
TEST_F(Save, ANewerDockRecordIsRefusedAndTheOldGameStays) {
    startSmall();
    const std::vector<uint8_t> good = saveToMemory();
    const std::string key = std::string(1, (char)8) + std::string(3, '\0') + "portRead";
    auto at = std::search(good.begin(), good.end(), key.begin(), key.end());
    ASSERT_NE(at, good.end());
    std::vector<uint8_t> bad = good;
    bad[(size_t)(at - good.begin()) + key.size() + 4] = KVR_PORT_VERSION + 1;  // after the industry index
    std::vector<uint8_t> before(sizeof scene);
    memcpy(before.data(), &scene, sizeof scene);
    const std::string error = replaceFrom(bad);
    EXPECT_NE(error.find("Unsupported version 3"), std::string::npos) << error;
    EXPECT_NE(error.find("In portRead"), std::string::npos) << error;
    EXPECT_EQ(memcmp(before.data(), &scene, sizeof scene), 0);
    EXPECT_EQ(saveToMemory(), good);
}

// Paused, the game stands still between frames, so its picture after each
// failed load must be the picture before (the event ticker scrolls by
// frames: it is left out).
TEST_F(Save, FailedLoadsKeepTheOldGame) {
    startSmall();
    frame();
    scene.ss.paused = 1;
    const windowtest::Shot picture = shotWithout(paintedFrame(), scene.eventLog.ticker);
    windowtest::saveShot(picture, "save-kept.png");

    auto attempt = [&](const char* what, const std::vector<uint8_t>& bytes) {
        SCOPED_TRACE(what);
        const std::vector<uint8_t> good = saveToMemory();
        std::vector<uint8_t> before(sizeof scene);
        memcpy(before.data(), &scene, sizeof scene);
        const std::vector<const void*> registered = registries();
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        uint32_t code = 0;
        TRY {
            sceneReplaceL(&in);
        } CATCH(EXC_ANY) {
            code = exceptionCurrent()->code;
        } END_TRY
        EXPECT_NE(code, 0u);
        EXPECT_EQ(memcmp(before.data(), &scene, sizeof scene), 0);
        EXPECT_EQ(registries(), registered);
        EXPECT_EQ(saveToMemory(), good);
        const windowtest::Shot again = shotWithout(paintedFrame(), scene.eventLog.ticker);
        EXPECT_TRUE(again == picture) << shotDifference(again, picture);
        return code;
    };
    const std::vector<uint8_t> good = saveToMemory();
    EXPECT_NE(attempt("truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)) &
                  EXC_IO_OR_FORMAT,
              0u);
    sceneReplaceAfterInit = [] { THROW(EXC_OUT_OF_MEMORY, "Out of memory"); };
    EXPECT_EQ(attempt("a fault in the new scene's construction", good), EXC_OUT_OF_MEMORY);
    sceneReplaceAfterInit = nullptr;
    sceneLoadMidway = [] { THROW(EXC_OUT_OF_MEMORY, "Out of memory"); };
    EXPECT_EQ(attempt("out of memory after the map", good), EXC_OUT_OF_MEMORY);
    sceneLoadMidway = nullptr;
}

// Under the sanitizer build this is where a reader's overrun, stray write or
// leak would show: every cut must fail with a file error and keep the game,
// every flipped byte must load or fail with one, and a loaded one must run
// a few hundred ticks, draw, save and load its own save.
TEST_F(Save, CutAndFlippedSavesNeverCrash) {
    startSmall();
    const std::vector<uint8_t> good = saveToMemory();
    const std::vector<size_t> starts = sectionStarts(good);
    ASSERT_GT(starts.size(), 30u);
    auto load = [&](const uint8_t* data, size_t size) {
        std::vector<uint8_t> before(sizeof scene);
        memcpy(before.data(), &scene, sizeof scene);
        InputStream in = memoryInputStream(size, data);
        uint32_t code = 0;
        TRY {
            sceneReplaceL(&in);
        } CATCH(EXC_ANY) {
            code = exceptionCurrent()->code;
            EXPECT_NE(code & EXC_IO_OR_FORMAT, 0u) << caught();
            EXPECT_EQ(memcmp(before.data(), &scene, sizeof scene), 0);
        } END_TRY
        return code;
    };
    for (size_t start : starts)
        for (size_t cut : {start, start + 1}) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            EXPECT_NE(load(good.data(), cut), 0u) << "a save cut short loaded";
        }
    std::vector<size_t> flips;
    for (size_t start : starts)
        for (size_t d : {0, 4, 5}) flips.push_back(start + d);
    for (size_t at = 0; at < good.size(); at += good.size() / 11 + 1) flips.push_back(at);
    for (size_t at : flips) {
        if (at >= good.size()) continue;
        SCOPED_TRACE("flipped at " + std::to_string(at));
        std::vector<uint8_t> bad = good;
        bad[at] ^= 0xA5;
        // A loaded game must run, draw, save and load its own save.
        if (load(bad.data(), bad.size()) != 0) continue;
        EXPECT_EQ(loadpath::tickSaveAndReload(loadpath::ACCEPTED_TICKS), "");
        loadpath::replaceWith(good);
    }
    frame();
}

// ---- files and the frame ----

TEST_F(Save, QuickSaveAndQuickLoadThroughTheirKeys) {
    kvrKeys.Quick_Load[0] = VK_F9;
    startSmall();
    scene.ss.reputation = 5;
    press(kvrKeys.Quick_Save[0]);
    frame();
    releaseAll();
    frame();
    ASSERT_EQ(access("saves/quicksave.sav", R_OK), 0);
    scene.ss.reputation = 9;
    press(kvrKeys.Quick_Load[0]);
    frame();
    releaseAll();
    EXPECT_EQ(scene.ss.reputation, 5u);

    // A broken quick save keeps the game.
    FILE* f = fopen("saves/quicksave.sav", "wb");
    fputs("KVRH", f);
    fclose(f);
    scene.ss.reputation = 11;
    testing::internal::CaptureStderr();
    press(kvrKeys.Quick_Load[0]);
    frame();
    releaseAll();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Failed to read quick save"), std::string::npos) << out;
    EXPECT_EQ(scene.ss.reputation, 11u);
    frame();
}

// The save runs before the frame's tick, so the game as saved plus one tick
// is what the frame after the load holds; pictures are compared a frame
// later, without the event ticker, which starts its show again on a load.
TEST_F(Save, QuickLoadBringsBackTheSavedGameAndPicture) {
    kvrKeys.Quick_Load[0] = VK_F12;  // F9 opens the event log, which would be in the picture
    startSmall();
    frame();
    press(kvrKeys.Quick_Save[0]);
    frame();
    releaseAll();
    const std::vector<uint8_t> bytes = saveToMemory();
    KVRSceneState state = scene.ss;
    // The waves' phase is not part of the game and starts again on a load.
    const float seaTime = scene.sea.time;
    const windowtest::Shot saved = shotWithout(paintedFrame(), scene.eventLog.ticker);
    windowtest::saveShot(saved, "save-quick.png");

    // The resource panel shows the money that the load takes back.
    scene.coreIndustry->stock.amount[0] = 987654;
    scene.ss.reputation = 31;
    EXPECT_FALSE(shotWithout(paintedFrame(), scene.eventLog.ticker) == saved);
    press(kvrKeys.Quick_Load[0]);
    frame();
    releaseAll();
    EXPECT_EQ(scene.coreIndustry->stock.amount[0], 5000);
    EXPECT_EQ(memcmp(&state, &scene.ss, sizeof state), 0);
    EXPECT_EQ(saveToMemory(), bytes);
    scene.sea.time = seaTime;
    const windowtest::Shot loaded = shotWithout(paintedFrame(), scene.eventLog.ticker);
    windowtest::saveShot(loaded, "save-quick-loaded.png");
    EXPECT_TRUE(loaded == saved) << shotDifference(loaded, saved);
}

// Without a train core no counter of the save moves with the frame's tick.
TEST_F(Save, AFailingQuickLoadShowsWhyInThePopup) {
    kvrKeys.Quick_Load[0] = VK_F9;
    startSmall(false);
    ASSERT_EQ(mkdir("saves", 0755) == 0 || errno == EEXIST, true);
    FILE* f = fopen("saves/quicksave.sav", "wb");
    fputs("KVRH", f);
    fclose(f);
    const std::vector<uint8_t> before = saveToMemory();
    testing::internal::CaptureStderr();
    press(kvrKeys.Quick_Load[0]);
    frame();
    releaseAll();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Failed to read quick save"), std::string::npos) << out;
    EXPECT_TRUE(disposableIsLive(&scene.errors.popup.component.disposable));
    EXPECT_NE(std::string(scene.errors.message).find("end of stream"), std::string::npos) << scene.errors.message;
    EXPECT_EQ(saveToMemory(), before);
    const windowtest::Shot shown = paintedFrame();
    windowtest::saveShot(shown, "save-failed-popup.png");
}

// A failure other than a file's that leaves a frame is fatal: the frame
// reports it, writes the crash save and aborts. Here the quick save fails
// once with a programming error, before the frame's first call to the
// display (the death test's child shares the parent's connection); the
// child shares the user folder too, so the crash save it leaves is read here.
TEST_F(Save, AFailingFrameWritesALoadableCrashSaveAndAborts) {
    startSmall();
    unlink("saves/crash.sav");
    unlink("saves/quicksave.sav");
    scene.ss.reputation = 66;
    sceneSaveMidway = [] {
        static bool failed = false;
        if (!failed) {
            failed = true;
            THROW(EXC_ARGUMENT, "Forced failure in a frame");
        }
    };
    press(kvrKeys.Quick_Save[0]);
    EXPECT_DEATH(frame(), "Scene processing failure(.|\n)*Forced failure in a frame");
    sceneSaveMidway = nullptr;
    releaseAll();
    ASSERT_EQ(access("saves/crash.sav", R_OK), 0);
    EXPECT_NE(access("saves/quicksave.sav", R_OK), 0) << "the failed quick save left a file";
    scene.ss.reputation = 1;
    EXPECT_TRUE(sceneLoadFile("crash", "Failed to read crash save\n"));
    EXPECT_EQ(scene.ss.reputation, 66u);
    EXPECT_NE(scene.trainCore, nullptr);
    frame();
}

TEST_F(Save, AutosaveOnFrame3600AlsoWhilePaused) {
    startSmall();
    unlink("saves/autosave.sav");
    scene.ss.paused = 1;
    for (int i = 0; i < 3599; i++) sceneAutosaveStep();
    EXPECT_NE(access("saves/autosave.sav", R_OK), 0);
    sceneAutosaveStep();
    EXPECT_EQ(access("saves/autosave.sav", R_OK), 0);

    // The paused frame counts too: the 3600th frame since that save writes the next.
    unlink("saves/autosave.sav");
    scene.autosaveFrames = 3598;
    frame();
    EXPECT_NE(access("saves/autosave.sav", R_OK), 0);
    frame();
    EXPECT_EQ(access("saves/autosave.sav", R_OK), 0);
    EXPECT_EQ(scene.autosaveFrames, 0u);
}

TEST_F(Save, InterruptedSaveLeavesThePreviousFile) {
    startSmall();
    sceneSaveFileL("kept");
    FILE* f = fopen("saves/kept.sav", "rb");
    std::vector<uint8_t> before(1 << 20);
    before.resize(fread(before.data(), 1, before.size(), f));
    fclose(f);
    scene.ss.reputation = 123;
    sceneSaveMidway = [] { THROW(EXC_IO, "Disk full"); };
    TRY {
        sceneSaveFileL("kept");
        ADD_FAILURE() << "the interrupted save succeeded";
    } CATCH(EXC_IO) {
    } END_TRY
    sceneSaveMidway = nullptr;
    f = fopen("saves/kept.sav", "rb");
    std::vector<uint8_t> after(1 << 20);
    after.resize(fread(after.data(), 1, after.size(), f));
    fclose(f);
    EXPECT_EQ(before, after);
}

// The window memory goes to its file with the saves a player makes, not with
// the copies kept in memory (a host makes one for each joining player); those
// still bring its records up to date, and the next file save writes them.
TEST_F(Save, WindowMemoryFileComesWithFileSavesOnly) {
    startSmall();
    Window* w = windowNewL(LOC);
    w->component.disposable.name = "savedWindow";
    desktopAddMem(scene.desktop, w, 3, 0);
    const auto moveTo = [w](int32_t x) {
        w->component.x = x;
        w->component.y = 30;
    };
    unlink("desktopMemory.dat");
    moveTo(21);
    const std::vector<uint8_t> joinSave = smallgame::writtenBytes(kvrNetJoinSaveGame);
    EXPECT_FALSE(joinSave.empty());
    EXPECT_NE(access("desktopMemory.dat", F_OK), 0) << "a save for a joining player wrote the window memory";
    EXPECT_EQ(desktopMemFind("savedWindow")->x, 21);
    moveTo(22);
    SceneCopy copy;
    sceneCopyTakeL(&copy);
    EXPECT_TRUE(copy.held);
    sceneCopyFree(&copy);
    EXPECT_NE(access("desktopMemory.dat", F_OK), 0) << "the copy kept in memory wrote the window memory";
    EXPECT_EQ(desktopMemFind("savedWindow")->x, 22);
    // The same bytes either way.
    EXPECT_EQ(joinSave, smallgame::savedBytes());
    moveTo(23);
    sceneSaveFileL("named");
    FILE* f = fopen("desktopMemory.dat", "rb");
    ASSERT_NE(f, nullptr) << "a save to a file did not write the window memory";
    std::vector<uint8_t> file(1 << 16);
    file.resize(fread(file.data(), 1, file.size(), f));
    fclose(f);
    const std::string name = "savedWindow";
    const auto at = std::search(file.begin(), file.end(), name.begin(), name.end());
    ASSERT_NE(at, file.end());
    EXPECT_EQ(*(at + name.size()), 23);  // x, little-endian
}

TEST_F(Save, LoadedFileRuns) {
    startSmall();
    sceneSaveFileL("named");
    EXPECT_TRUE(sceneLoadFile("named", "Failed to read save\n"));
    frame();
    EXPECT_NE(scene.townHall, nullptr);
    // The loaded game is saved under the name of its file from now on.
    EXPECT_STREQ(scene.saveName, "named");
}

// A save that fails on its file tells why on standard error (the log's
// err.txt) and the game goes on.
TEST_F(Save, FailedQuickSavesAndAutosavesAreReportedOnStandardError) {
    startSmall();
    sceneSaveMidway = [] { THROW(EXC_IO, "Disk full"); };
    const struct {
        const char* what;
        void (*save)(void);
    } cases[] = {{"Failed to write quick save", sceneQuickSave},
                 {"Failed to write auto save", [] {
                      scene.autosaveFrames = kvrOptions.autosaveInterval - 1;
                      sceneAutosaveStep();
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c.save();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(err.find(c.what), std::string::npos) << err;
        EXPECT_NE(err.find("Disk full"), std::string::npos) << err;
        EXPECT_EQ(out.find(c.what), std::string::npos) << out;
    }
    sceneSaveMidway = nullptr;
    frame();
}

// Whatever a file makes the reader throw, not only a fault of the file's
// own class, refuses the file: the reason on standard error and in the
// popup, the running game kept as it was and running on.
TEST_F(Save, EveryFailureWhileAFileIsReadRefusesIt) {
    kvrKeys.Quick_Load[0] = VK_F9;
    startSmall(false);
    // An Ore Mine on a deposit of its own; the save moves the deposit away.
    const KVRDeposit ore{24, 17, DEPOSIT_TYPE_ORE, 0};
    pListAddV(&scene.map.depositList, 1, &ore);
    cardStructureKind(&ironOreMineCard)->build(22, 15);
    const std::vector<uint8_t> good = saveToMemory();
    std::vector<uint8_t> moved = good;
    const std::string depo = "OPED";
    const size_t depositAt = (size_t)(std::search(moved.begin(), moved.end(), depo.begin(), depo.end()) - moved.begin());
    ASSERT_LT(depositAt, moved.size());
    // The tag, the count and the first deposit; the second one's x.
    ASSERT_EQ(moved[depositAt + 8 + 16], 24);
    moved[depositAt + 8 + 16] = 2;

    const struct {
        const char* what;
        const std::vector<uint8_t>* bytes;
        void (*midway)(void);
        const char* reason;
    } cases[] = {
        {"a mine off its deposit", &moved, nullptr, "Missing DEPOSIT_TYPE_ORE for mine"},
        {"out of memory half way", &good, [] { THROW(EXC_OUT_OF_MEMORY, "Out of memory"); }, "Out of memory"},
        {"a fault of the game's own half way", &good, [] { THROW(0x20000, "Inconsistent half way"); },
         "Inconsistent half way"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkdir("saves", 0755) == 0 || errno == EEXIST, true);
        FILE* f = fopen("saves/quicksave.sav", "wb");
        ASSERT_NE(f, nullptr);
        fwrite(c.bytes->data(), 1, c.bytes->size(), f);
        fclose(f);
        const std::vector<uint8_t> before = saveToMemory();
        const std::vector<const void*> registered = registries();
        sceneLoadMidway = c.midway;
        testing::internal::CaptureStderr();
        bool loaded = true;
        const Thrown t = captureThrow([&] { loaded = sceneLoadFile("quicksave", "Failed to read quick save\n"); });
        const std::string err = testing::internal::GetCapturedStderr();
        sceneLoadMidway = nullptr;
        EXPECT_FALSE(t.thrown) << t.message;
        EXPECT_FALSE(loaded);
        EXPECT_NE(err.find("Failed to read quick save"), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_TRUE(disposableIsLive(&scene.errors.popup.component.disposable));
        EXPECT_NE(std::string(scene.errors.message).find(c.reason), std::string::npos) << scene.errors.message;
        EXPECT_EQ(registries(), registered);
        EXPECT_EQ(saveToMemory(), before);
        EXPECT_STREQ(scene.saveName, "fixture");
        frame();
    }
    // Through the frame's key the moved mine is refused the same way, where
    // it used to end the game.
    FILE* f = fopen("saves/quicksave.sav", "wb");
    ASSERT_NE(f, nullptr);
    fwrite(moved.data(), 1, moved.size(), f);
    fclose(f);
    const std::vector<const void*> registered = registries();
    testing::internal::CaptureStderr();
    press(kvrKeys.Quick_Load[0]);
    frame();
    releaseAll();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Missing DEPOSIT_TYPE_ORE for mine"), std::string::npos) << err;
    EXPECT_EQ(registries(), registered);
    // Unmoved, the file loads.
    EXPECT_EQ(replaceFrom(good), "");
    frame();
}

// Out of memory at the load's first allocation, the copy of the new game's
// name: the load is refused before anything is put aside, and the running
// game is as it was (not disposed in the half-built one's place).
TEST_F(Save, OutOfMemoryForTheNewGamesNameKeepsTheRunningGame) {
    startSmall();
    const std::vector<uint8_t> good = saveToMemory();
    const std::vector<const void*> registered = registries();
    Thrown t;
    {
        AllocSpy spy;
        spy.failAfter(1);
        InputStream in = memoryInputStream(good.size(), good.data());
        t = captureThrow([&] { sceneReplaceReadL(&in, "named"); });
    }
    EXPECT_EQ(t.code, EXC_OUT_OF_MEMORY) << t.message;
    EXPECT_EQ(registries(), registered);
    EXPECT_EQ(saveToMemory(), good);
    EXPECT_STREQ(scene.saveName, "fixture");
    frame();
}

// The tests' and fuzz targets' load path (LoadPath.h) tells a refusal from
// a loaded game and flags what would end the game: a loaded game that fails
// in its tick, a refusal that changed the running game.
TEST_F(Save, TheSharedLoadPathFlagsWhatWouldEndTheGame) {
    startSmall();
    const std::vector<uint8_t> good = saveToMemory();
    static KVRIndustry* runningCore;
    static Disposable failing;
    runningCore = scene.coreIndustry;
    const struct {
        const char* what;
        size_t size;
        void (*afterInit)(void);
        void (*midway)(void);
        bool loaded;
        const char* fault;  // "" none
    } cases[] = {
        {"the save", good.size(), nullptr, nullptr, true, ""},
        {"cut short", good.size() / 2, nullptr, nullptr, false, ""},
        {"a game that fails in its tick", good.size(),
         [] {
             disposableInitL(LOC, &failing, nullptr);
             bindDisposal(&scene.disposable, &failing);
             instanceListAdd(&scene.tickList, &failing, [](void*) { THROW(EXC_ARGUMENT, "Broken tick"); }, 5.0,
                             INSTANCE_SEQUENCE_AUTO);
         },
         nullptr, true, "At the tick: Exception: 0x0001 Broken tick"},
        {"a refusal that changed the running game", good.size(), nullptr,
         [] {
             runningCore->stock.amount[0]++;
             THROW(EXC_FORMAT, "Refused after all");
         },
         false, "The refusal changed the running game's save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sceneReplaceAfterInit = c.afterInit;
        sceneLoadMidway = c.midway;
        const loadpath::Outcome o = loadpath::loadOver(good.data(), c.size, 3, &good);
        sceneReplaceAfterInit = nullptr;
        sceneLoadMidway = nullptr;
        EXPECT_EQ(o.loaded, c.loaded) << o.refusal;
        EXPECT_EQ(o.fault.find(c.fault), 0u) << o.fault;
        if (o.loaded) loadpath::replaceWith(good);
        runningCore = scene.coreIndustry;
        runningCore->stock.amount[0] = 5000;
    }
    frame();
}

// Starting a loaded game makes no OpenGL call: the sea's frames are made by
// the first frame that draws it.
TEST_F(Save, ALoadedGameMakesItsSeaWhenItIsFirstDrawn) {
    startSmall();
    EXPECT_EQ(replaceFrom(saveToMemory()), "");
    ASSERT_TRUE(kvrSeaIsBuilt(&scene.sea));
    auto made = [] { return scene.sea.listBase != 0 || scene.sea.buffers[0] != 0; };
    EXPECT_FALSE(made());
    paintedFrame();
    EXPECT_TRUE(made());
}

// A load reads and builds nothing: a chunk's mesh and layers are made by the
// frame that first draws it, and a chunk changed after the load (a rail
// laid, a tile levelled) is rebuilt before it is next drawn, so the frame
// shows what a game saved with the change shows.
TEST_F(Save, ALoadBuildsNoChunkAndAChunkChangedAfterItIsRebuiltBeforeItIsDrawn) {
    startSmall();
    const int32_t railX = 18, railY = 14, levelX = 22, levelY = 16;
    // Flat ground around the tiles, so that raising a corner by a step
    // changes nothing else; the camera (saved with the game) over them.
    for (int32_t y = 12; y <= 20; y++)
        for (int32_t x = 16; x <= 26; x++) scene.map.heights[y][x] = (uint8_t)(scene.map.seaLevel + 6);
    kvrMapMarkAllDirty(&scene.map);
    scene.camera.view.target.value = V3{20, 15, kvrMapHeightAt(&scene.map, V2{20, 15})};
    auto change = [&] {
        int32_t ox, oy, explosives;
        // One corner a step up: the tile's ground changes, nothing around it.
        const int32_t height = kvrMapGetHeight(&scene.map, levelX, levelY) + 1;
        ASSERT_EQ(kvrMapLandscapeCheck(&scene.map, &ox, &oy, &explosives, levelX, levelY, levelX, levelY, height, 1),
                  LANDSCAPE_OK)
            << ox << " " << oy;
        ASSERT_EQ(kvrMapSetTile(&scene.map, railX, railY, TILE_TRACK << 16 | RAIL_X, true), 1);
    };
    const std::vector<uint8_t> plain = saveToMemory();
    change();
    const std::vector<uint8_t> changed = saveToMemory();

    ASSERT_EQ(replaceFrom(changed), "");
    paintedFrame();
    const windowtest::Shot want = shotWithout(paintedFrame(), scene.eventLog.ticker);
    const std::vector<uint8_t> wantBytes = saveToMemory();
    windowtest::saveShot(want, "save-changed-loaded.png");

    ASSERT_EQ(replaceFrom(plain), "");
    EXPECT_EQ(scene.map.layers.tilesBuilt, 0u);
    for (uint32_t i = 0; i < scene.map.chunkCount; i++) {
        EXPECT_EQ(scene.map.chunkMeshes[i].vertices.count, 0u) << "chunk " << i;
        EXPECT_EQ(scene.map.chunkFlags[i] & (CHUNK_MESH_DIRTY | CHUNK_LAYERS_DIRTY),
                  CHUNK_MESH_DIRTY | CHUNK_LAYERS_DIRTY)
            << "chunk " << i;
    }
    const windowtest::Shot before = shotWithout(paintedFrame(), scene.eventLog.ticker);
    EXPECT_FALSE(before == want) << "the change shows";
    const uint8_t* railChunk = kvrMapChunkFlags(&scene.map, railX / 16, railY / 16);
    const uint8_t* levelChunk = kvrMapChunkFlags(&scene.map, levelX / 16, levelY / 16);
    for (const uint8_t* f : {railChunk, levelChunk})
        ASSERT_EQ(*f & (CHUNK_MESH_DIRTY | CHUNK_LAYERS_DIRTY | CHUNK_DRAWN), CHUNK_DRAWN) << "drawn and built";
    change();
    EXPECT_TRUE(*railChunk & CHUNK_LAYERS_DIRTY);
    EXPECT_TRUE(*levelChunk & CHUNK_MESH_DIRTY);
    const windowtest::Shot got = shotWithout(paintedFrame(), scene.eventLog.ticker);
    windowtest::saveShot(got, "save-changed-after-load.png");
    EXPECT_EQ(saveToMemory(), wantBytes);
    EXPECT_TRUE(got == want) << shotDifference(got, want);
}

// A load that fails leaves the running game's sound as it was: the weather
// loops go on (the half-built game's power object stops them as it goes),
// and a paused game stays silent.
TEST_F(Save, AFailedLoadKeepsTheWeatherSounds) {
    startSmall();
    ASSERT_NE(sounds.rain.data, nullptr);
    const std::vector<uint8_t> good = saveToMemory();
    const std::vector<uint8_t> cut(good.begin(), good.begin() + (long)good.size() / 2);
    auto states = [] {
        std::vector<int> s;
        for (const Sound* sound : {&sounds.rain, &sounds.wind, &sounds.birds}) s.push_back(baGetState(sound->data->sampler));
        return s;
    };
    for (int paused = 0; paused < 2; paused++) {
        SCOPED_TRACE(paused ? "paused" : "running");
        // A running game's music plays, a paused one's is paused.
        if (paused) scene.ss.paused = 1;
        sceneSetRunning(!paused);
        const std::vector<int> before = states();
        EXPECT_EQ(before, std::vector<int>(3, paused ? BA_SAMPLER_STOPPED : BA_SAMPLER_PLAYING));
        const bool musicWasPaused = musicPaused;
        EXPECT_NE(replaceFrom(cut), "");
        EXPECT_EQ(states(), before);
        EXPECT_EQ(musicPaused, musicWasPaused);
    }
    frame();
}

}  // namespace

namespace {

using namespace scenetest;

TEST_F(Save, CrashSaveIsAWholeGameThatLoads) {
    startSmall();
    unlink("saves/crash.sav");
    sceneCrashSave();
    EXPECT_TRUE(sceneLoadFile("crash", "Failed to read crash save\n"));
    EXPECT_NE(scene.trainCore, nullptr);
}

}  // namespace
