// The contracts section of a save: a game saved and loaded is the same game
// and draws the same next offers; older sections and records are read,
// newer and broken ones refused with the running game kept; cut and flipped
// sections are read or refused, never more.
#include <algorithm>

#include "ContractFixture.h"
#include "KVRIO.h"
#include "LoadPath.h"

using namespace contracttest;

namespace {

std::string caught() {
    char text[2048];
    exceptionStrPrint(text, sizeof text);
    return text;
}

// Loads the bytes through the replacement protocol; "" on success, else the printed error.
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

size_t find(const std::vector<uint8_t>& b, const std::string& text, size_t from = 0) {
    auto at = std::search(b.begin() + (ptrdiff_t)from, b.end(), text.begin(), text.end());
    return at == b.end() ? std::string::npos : (size_t)(at - b.begin());
}

// A little-endian byte writer for hand-made sections.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Bytes& u64(uint64_t v) { return u32((uint32_t)v).u32((uint32_t)(v >> 32)); }
    Bytes& str(const std::string& s) {
        u32((uint32_t)s.size());
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

// What the offers, the running contracts and the generator of a game are.
struct Snapshot {
    std::vector<std::string> next, active;
    std::vector<uint32_t> nextIDs, ends;
    uint64_t rand;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
    Snapshot s{namesOf(scene.contracts.next), namesOf(scene.contracts.active), {}, {}, scene.contracts.rand.state};
    for (size_t i = 0; i < scene.contracts.next.count; i++) s.nextIDs.push_back(nth(scene.contracts.next, i)->id);
    for (size_t i = 0; i < scene.contracts.active.count; i++) s.ends.push_back(nth(scene.contracts.active, i)->endCycle);
    return s;
}

class ContractSave : public ContractGame {
protected:
    // A game with offers, running contracts (one partly satisfied), victory
    // candidates and statistics.
    void startBusy() {
        const KVRGameConf c = conf(0xC0DE, true, true);
        startSmallGame(&c);
        toCycle(1);
        activeOf(&exportWaste, 1);
        ContractInstance* ore = activeOf(&exportOre, 1);
        dockStock(RES_ORE) = 400000;
        resourceContractStep(ore);
        k().nextSelection = 4;
        k().stats.rerolls = 3;
        k().stats.imports[5].units = 2;  // air drops
    }
    // Where the section starts and ends in a save.
    static std::pair<size_t, size_t> section(const std::vector<uint8_t>& save) {
        const size_t at = find(save, "CNTR");
        return {at, find(save, "CARD", at)};
    }
    // The save with its contracts section replaced.
    static std::vector<uint8_t> withSection(const std::vector<uint8_t>& save, const std::vector<uint8_t>& cntr) {
        const auto [at, end] = section(save);
        std::vector<uint8_t> out(save.begin(), save.begin() + (long)at);
        out.insert(out.end(), cntr.begin(), cntr.end());
        out.insert(out.end(), save.begin() + (long)end, save.end());
        return out;
    }
    // Refused, with the running game and its save as they were.
    void expectRefused(const std::vector<uint8_t>& bad, const std::string& message) {
        const std::vector<uint8_t> before = smallgame::savedBytes();
        std::vector<uint8_t> record(sizeof scene);
        memcpy(record.data(), &scene, sizeof scene);
        const std::string error = replaceFrom(bad);
        EXPECT_NE(error, "");
        EXPECT_NE(error.find(message), std::string::npos) << error;
        EXPECT_EQ(memcmp(record.data(), &scene, sizeof scene), 0);
        EXPECT_EQ(smallgame::savedBytes(), before);
    }
};

TEST_F(ContractSave, ALoadedGameIsTheSameAndDrawsTheSameNextOffers) {
    startBusy();
    const std::vector<uint8_t> saved = smallgame::savedBytes();
    const Snapshot now = snapshot();
    const ContractStats stats = k().stats;
    const uint64_t victories = k().victoryCount;
    const uint32_t chosen = k().chosenVictory;
    // The game without the save, one cycle on.
    toCycle(2);
    const Snapshot without = snapshot();
    ASSERT_EQ(replaceFrom(saved), "");
    EXPECT_EQ(snapshot(), now);
    EXPECT_EQ(memcmp(&k().stats, &stats, sizeof stats), 0);
    EXPECT_EQ(k().victoryCount, victories);
    EXPECT_EQ(k().chosenVictory, chosen);
    EXPECT_EQ(k().nextSelection, 4u);
    // Restored, not accepted again; the Waste capacity back once.
    EXPECT_EQ(k().stats.exports[0].accepted, 1u);
    EXPECT_EQ(kvrExportDock()->base.industry->capacity.amount[__builtin_ctz(RES_WASTE)], 180000);
    EXPECT_EQ(reinterpret_cast<ResourceContractInstance*>(nth(k().active, k().active.count - 1))->credited, 300000u);
    EXPECT_EQ(smallgame::savedBytes(), saved);
    toCycle(2);
    EXPECT_EQ(snapshot(), without);
}

TEST_F(ContractSave, NewerVersionsAndRecordMajorsAreRefused) {
    startBusy();
    const std::vector<uint8_t> good = smallgame::savedBytes();
    const auto [at, end] = section(good);
    ASSERT_NE(at, std::string::npos);
    std::vector<uint8_t> v13 = good;
    v13[at + 4] = 13;
    expectRefused(v13, "Unsupported version 13");
    // The first active record: its name, then its version word.
    const size_t name = find(good, "exportWaste", at);
    ASSERT_LT(name, end);
    std::vector<uint8_t> major6 = good;
    const uint32_t word = 0x60000;
    memcpy(&major6[name + 11], &word, 4);
    expectRefused(major6, "Unsupported format version 6");
    std::vector<uint8_t> notAContract = good;
    memcpy(&notAContract[name], "exportMeal1", 11);
    expectRefused(notAContract, "Contract variable exportMeal1 does not exist");
    // Names that are declarations of another kind.
    for (const auto& [decl, message] : {std::pair<std::string, std::string>{"allContractsInit", "Contract variable allContractsInit is not a variable"},
                                        {"farmCard", "farmCard is not a contract variable"}}) {
        std::vector<uint8_t> cntr(good.begin() + (long)at, good.begin() + (long)(name - 4));
        Bytes r;
        r.str(decl);
        cntr.insert(cntr.end(), r.b.begin(), r.b.end());
        cntr.insert(cntr.end(), good.begin() + (long)(name + 11), good.begin() + (long)end);
        expectRefused(withSection(good, cntr), message);
    }
}

TEST_F(ContractSave, IdentifiersAndTheChosenVictoryAreChecked) {
    startBusy();
    const std::vector<uint8_t> good = smallgame::savedBytes();
    const auto [at, end] = section(good);
    const size_t waste = find(good, "exportWaste", at), ore = find(good, "exportOre", at);
    ASSERT_LT(ore, end);
    uint32_t wasteID;
    memcpy(&wasteID, &good[waste + 15], 4);
    const struct {
        const char* name;
        uint32_t id;
        const char* message;
    } ids[] = {
        {"zero", 0, "Bad contract identifier 0"},
        {"all ones", 0xFFFFFFFFu, "Bad contract identifier 0xffffffff"},
        {"the Waste contract's", wasteID, "Duplicate contract identifier"},
    };
    for (const auto& c : ids) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        memcpy(&bad[ore + 13], &c.id, 4);
        expectRefused(bad, c.message);
    }
    // The chosen victory: after the next list, the reroll cost, the victory
    // cycle and the three flags.
    ASSERT_EQ(k().victoryCount, 12u);
    std::vector<uint8_t> cntr(good.begin() + (long)at, good.begin() + (long)end);
    const std::string vic = "vicPower";
    const size_t firstVic = find(cntr, vic);
    ASSERT_NE(firstVic, std::string::npos);
    // Count (12) right before the first candidate's name length, chosen before it.
    const size_t chosenAt = firstVic - 4 - 4 - 4;
    uint32_t count;
    memcpy(&count, &cntr[chosenAt + 4], 4);
    ASSERT_EQ(count, 12u);
    for (uint32_t chosen : {12u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bad = cntr;
        memcpy(&bad[chosenAt], &chosen, 4);
        expectRefused(withSection(good, bad), "Bad chosen victory " + std::to_string(chosen) + " of 12");
    }
    std::vector<uint8_t> last = cntr;
    const uint32_t eleven = 11;
    memcpy(&last[chosenAt], &eleven, 4);
    ASSERT_EQ(replaceFrom(withSection(good, last)), "");
    EXPECT_EQ(k().chosenVictory, 11u);
}

// What the payments and goals are scaled by comes from the save: only what
// the setup and the kind make is taken.
TEST_F(ContractSave, TheVictoryDifficultyAndCampaignShiftsAreChecked) {
    startBusy();
    activeOf(&reputationMultiplierContract0, 1);
    const std::vector<uint8_t> good = smallgame::savedBytes();
    const auto [at, end] = section(good);
    // After the tag, the version and the selection.
    const size_t difficulty = at + 12;
    for (const auto& [value, loads] : {std::pair<uint32_t, bool>{0, false}, {9, false}, {10, true}, {65535, true},
                                       {65536, false}, {0xFFFFFFFFu, false}}) {
        SCOPED_TRACE(value);
        std::vector<uint8_t> bad = good;
        memcpy(&bad[difficulty], &value, 4);
        if (loads) {
            ASSERT_EQ(replaceFrom(bad), "");
            EXPECT_EQ(k().victoryDifficulty, value);
            ASSERT_EQ(replaceFrom(good), "");
        } else {
            expectRefused(bad, "Bad victory difficulty " + std::to_string(value));
        }
    }
    // The record's two shifts follow its version, identifier, cycles,
    // status and count; mode 0 doubles reputation alone.
    const std::string name = "reputationMultiplierContract0";
    const size_t shifts = find(good, name, at) + name.size() + 24;
    ASSERT_LT(shifts, end);
    for (const auto& [reputation, stigma] : {std::pair<uint32_t, uint32_t>{40, 0}, {1, 1}, {0, 0}, {2, 0}}) {
        SCOPED_TRACE(std::to_string(reputation) + " " + std::to_string(stigma));
        std::vector<uint8_t> bad = good;
        memcpy(&bad[shifts], &reputation, 4);
        memcpy(&bad[shifts + 4], &stigma, 4);
        expectRefused(bad, "Bad Campaign Promises shifts");
    }
    const int exponent = scene.reputationExponent;
    ASSERT_EQ(replaceFrom(good), "");
    EXPECT_EQ(scene.reputationExponent, exponent);
}

// Hand-made sections of the old formats.
TEST_F(ContractSave, OlderSectionsAndRecordsAreRead) {
    startSmallGame();
    const std::vector<uint8_t> good = smallgame::savedBytes();
    auto head = [](uint32_t word) {
        Bytes b;
        b.u32(KVR_TAG('C', 'N', 'T', 'R')).u32(word);
        return b;
    };
    auto rand = [](Bytes& b) { b.u64(0x1234).u64(0x5DEECE66Du).u64(11); };
    {
        SCOPED_TRACE("old format, next selection 5, one record of each old major");
        Bytes b = head(5);
        rand(b);
        b.u32(3);
        b.str("exportOre").u32(0x00000).u32(3).u32(0);               // major 0: end cycle, credited
        b.str("exportLogs").u32(0x10000).u32(4).u32(1).u32(0);       // major 1: status
        b.str("exportOil").u32(0x40000).u32(2).u32(4).u32(0).u32(0).u32(7);  // major 4: start, credited 7
        b.u32(1);
        b.str("exportMetal").u32(0x50000).u32(0x4242).u32(2).u32(4).u32(0).u32(0).u32(0);  // major 5 keeps its id
        ASSERT_EQ(replaceFrom(withSection(good, b.b)), "");
        EXPECT_EQ(k().nextSelection, 5u);
        EXPECT_EQ(k().rand.state, 0x1234u);
        EXPECT_EQ(namesOf(k().active), (std::vector<std::string>{"exportOre", "exportLogs", "exportOil"}));
        EXPECT_EQ(nth(k().active, 0)->startCycle, 0u);
        EXPECT_EQ(nth(k().active, 0)->endCycle, 3u);
        EXPECT_EQ(nth(k().active, 1)->status, 1u);
        EXPECT_EQ(nth(k().active, 2)->startCycle, 2u);
        EXPECT_EQ(reinterpret_cast<ResourceContractInstance*>(nth(k().active, 2))->credited, 7u);
        EXPECT_EQ(nth(k().next, 0)->id, 0x4242u);
        EXPECT_EQ(kvrContractByID(0x4242), nth(k().next, 0));
        // Records of older majors get fresh identifiers in load order.
        EXPECT_NE(nth(k().active, 0)->id, 0u);
        EXPECT_LT(nth(k().active, 0)->id, nth(k().active, 1)->id);
        EXPECT_EQ(k().victory, nullptr);
        EXPECT_EQ(k().rerollCost, 5u);
        EXPECT_EQ(k().victoryActivatedCycle, CONTRACTS_NO_VICTORY_CYCLE);
    }
    {
        SCOPED_TRACE("a very old name");
        Bytes b = head(2);
        rand(b);
        b.u32(1).str("metal1").u32(0x20000).u32(3).u32(0).u32(0);
        b.u32(0);
        expectRefused(withSection(good, b.b), "Contract variable exportMetal1 does not exist");
        Bytes c = head(2);
        rand(c);
        c.u32(1).str("fuel3").u32(0x10000).u32(3).u32(0);
        c.u32(0);
        expectRefused(withSection(good, c.b), "Contract variable exportFuel2 does not exist");
        // From major 3 on the name is looked up as it is.
        Bytes d = head(2);
        rand(d);
        d.u32(1).str("metal1").u32(0x30000).u32(3).u32(0).u32(0);
        d.u32(0);
        expectRefused(withSection(good, d.b), "Contract variable metal1 does not exist");
    }
    {
        SCOPED_TRACE("version 9: no flags of version 11, no difficulty");
        Bytes b = head(9);
        b.u32(2);  // next selection
        rand(b);
        b.u32(0).u32(0);                   // no records
        b.u32(20).u32(0).u32(0);           // reroll cost, victory cycle, mandatory
        b.u32(0).u32(0);                   // chosen victory, no candidates
        ASSERT_EQ(replaceFrom(withSection(good, b.b)), "");
        EXPECT_EQ(k().nextSelection, 2u);
        EXPECT_EQ(k().rerollCost, 20u);
        EXPECT_FALSE(k().mandatory);
        EXPECT_TRUE(k().exportsEnabled);
        EXPECT_EQ(k().victoryDifficulty, 100u);
        EXPECT_EQ(k().victoryActivatedCycle, CONTRACTS_NO_VICTORY_CYCLE);
    }
    {
        SCOPED_TRACE("a count beyond the bytes left");
        Bytes b = head(12);
        b.u32(0).u32(100);
        rand(b);
        b.u32(0x40000000u);
        expectRefused(withSection(good, b.b), "exceeds the");
    }
    {
        SCOPED_TRACE("a status no component can show");
        Bytes b = head(2);
        rand(b);
        b.u32(1).str("exportOre").u32(0x10000).u32(3).u32(9);
        b.u32(0);
        expectRefused(withSection(good, b.b), "Bad contract status 9");
    }
}

// The section of this game's first builds: its tag and a zero.
TEST_F(ContractSave, TheFirstBuildsEmptySectionLoads) {
    startSmallGame();
    const std::vector<uint8_t> good = smallgame::savedBytes();
    Bytes b;
    b.u32(KVR_TAG('C', 'N', 'T', 'R')).u32(0);
    ASSERT_EQ(replaceFrom(withSection(good, b.b)), "");
    EXPECT_EQ(k().next.count, 0u);
    EXPECT_TRUE(k().contractlessExports);
}

TEST_F(ContractSave, CutAndFlippedSectionsAreReadOrRefused) {
    startBusy();
    const std::vector<uint8_t> good = smallgame::savedBytes();
    const auto [at, end] = section(good);
    // Cuts and flips through the section (then the rest, sparsely).
    loadCutAndFlipped(good, at, 5, 3);
}

}  // namespace
