// The game's own achievement set: earning through the scene in and outside
// challenge mode, and the set in the scene save, read back, with bits that
// name no achievement, and cut short or damaged.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "Achievements.h"
#include "SceneFixture.h"
#include "SceneSave.h"
#include "SmallGame.h"

namespace {

using namespace scenetest;

std::vector<uint8_t> setBytes(const std::vector<const char*>& names) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
    };
    u32((uint32_t)names.size());
    for (const char* n : names) {
        u32((uint32_t)strlen(n));
        b.insert(b.end(), n, n + strlen(n));
    }
    return b;
}

std::vector<uint32_t> setValues(const BitSet* s) {
    std::vector<uint32_t> out;
    for (uint32_t v = 0; v < 32 * s->wordCount; v++)
        if (bitSetGet(s, v)) out.push_back(v);
    return out;
}

// The five next identifiers close the save; the set lies just before them.
constexpr size_t IDS = 20;

class GameAchievements : public SceneGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        freshStores();
    }
    void TearDown() override {
        SceneGame::TearDown();
        freshStores();
    }
    // The stores belong to the process: each test starts and leaves them empty.
    static void freshStores() {
        kvrAchievementsUninit();
        remove("achievements.dat");
        kvrAchievementsInit();
    }
    void startSmall() {
        sceneInit0("fixture");
        smallgame::build(true);
        sceneStart();
    }
    // The texts logged from entry `from` on.
    std::vector<std::string> loggedSince(size_t from) {
        std::vector<std::string> out;
        for (size_t i = from; i < scene.eventLog.entries.count; i++) {
            const KVREventLogEntry* e = static_cast<KVREventLogEntry*>(scene.eventLog.entries.slots[i].v);
            EXPECT_EQ(e->quality, (uint32_t)KVREVQ_ACHIEVEMENT) << e->text;
            out.push_back(e->text);
        }
        return out;
    }
    // Loads the bytes as a quick load does; 0 on success, else the code. A
    // failure must be a file error and leave the running game as it was.
    uint32_t load(const uint8_t* data, size_t size) {
        std::vector<uint8_t> before(sizeof scene);
        memcpy(before.data(), &scene, sizeof scene);
        InputStream in = memoryInputStream(size, data);
        uint32_t code = 0;
        TRY {
            sceneReplaceL(&in);
        } CATCH(EXC_ANY) {
            code = exceptionCurrent()->code;
            EXPECT_NE(code & EXC_IO_OR_FORMAT, 0u) << exceptionCurrent()->message;
            EXPECT_EQ(memcmp(before.data(), &scene, sizeof scene), 0);
        } END_TRY
        return code;
    }
};

}  // namespace

TEST_F(GameAchievements, ChallengeModeEarnsBothAndTheGameKeepsEveryEarning) {
    startSmall();
    struct Step {
        uint8_t gameMode;
        uint32_t value;
        bool logged, set0, set1;
    } steps[] = {
        {0, KVR_ACHIEVEMENT_SHOPPER, true, true, true},
        // Earned in challenge mode is earned outside it too: nothing new.
        {1, KVR_ACHIEVEMENT_SHOPPER, false, true, true},
        {2, KVR_ACHIEVEMENT_UTOPIA, true, true, false},
        {2, KVR_ACHIEVEMENT_UTOPIA, false, true, false},
        // Then in challenge mode: new in that store.
        {0, KVR_ACHIEVEMENT_UTOPIA, true, true, true},
        {0, KVR_ACHIEVEMENT_UTOPIA, false, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.value) + " in game mode " + std::to_string(s.gameMode));
        scene.ss.gameMode = s.gameMode;
        const size_t events = scene.eventLog.entries.count;
        sceneEarnAchievement(s.value);
        const std::string title = zefAttr_KVRAchievement((int32_t)s.value)->title;
        EXPECT_EQ(loggedSince(events),
                  s.logged ? std::vector<std::string>{"Earned achievement: " + title} : std::vector<std::string>{});
        EXPECT_EQ(kvrAchievementHas(0, s.value), s.set0);
        EXPECT_EQ(kvrAchievementHas(1, s.value), s.set1);
        // The game's own set holds it whether or not it was new to the player.
        EXPECT_TRUE(bitSetGet(&scene.achievements, s.value));
    }
    EXPECT_EQ(setValues(&scene.achievements), (std::vector<uint32_t>{KVR_ACHIEVEMENT_SHOPPER, KVR_ACHIEVEMENT_UTOPIA}));
    // Each earning was written at once.
    kvrAchievementsUninit();
    kvrAchievementsInit();
    EXPECT_TRUE(kvrAchievementHas(1, KVR_ACHIEVEMENT_SHOPPER));
    EXPECT_TRUE(kvrAchievementHas(1, KVR_ACHIEVEMENT_UTOPIA));
    // A new game starts with an empty set of its own.
    dispose(&scene.disposable);
    startSmall();
    EXPECT_EQ(setValues(&scene.achievements), std::vector<uint32_t>());
}

// Bits that name no achievement (0, 37 and beyond) are not written and the
// count says so; with them counted, the reader would take the identifiers
// after the set for names.
TEST_F(GameAchievements, TheSetTravelsInTheSaveWithoutItsStrayBits) {
    startSmall();
    scene.ss.gameMode = 1;
    for (uint32_t v : {KVR_ACHIEVEMENT_UTOPIA, KVR_ACHIEVEMENT_VIC_POWER, KVR_ACHIEVEMENT_MINED_OUT})
        sceneEarnAchievement(v);
    for (uint32_t stray : {0u, 37u, 40u, 63u, 95u}) bitSetSet(&scene.achievements, stray, true);
    std::vector<uint32_t> next;
    for (const KVRIDRegistry* r : {&scene.trainIDs, &scene.industryIDs, &scene.structureIDs, &scene.cardIDs,
                                   &scene.contractIDs})
        next.push_back(r->nextID);
    const std::vector<uint8_t> saved = smallgame::savedBytes();
    const std::vector<uint8_t> want =
        setBytes({"KVR_ACHIEVEMENT_VIC_POWER", "KVR_ACHIEVEMENT_MINED_OUT", "KVR_ACHIEVEMENT_UTOPIA"});
    ASSERT_GT(saved.size(), want.size() + IDS);
    const size_t at = saved.size() - IDS - want.size();
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + at, saved.end() - IDS), want);

    ASSERT_EQ(load(saved.data(), saved.size()), 0u);
    EXPECT_EQ(setValues(&scene.achievements),
              (std::vector<uint32_t>{KVR_ACHIEVEMENT_VIC_POWER, KVR_ACHIEVEMENT_MINED_OUT, KVR_ACHIEVEMENT_UTOPIA}));
    std::vector<uint32_t> nextAfter;
    for (const KVRIDRegistry* r : {&scene.trainIDs, &scene.industryIDs, &scene.structureIDs, &scene.cardIDs,
                                   &scene.contractIDs})
        nextAfter.push_back(r->nextID);
    EXPECT_EQ(nextAfter, next);
    EXPECT_EQ(smallgame::savedBytes(), saved);
    frame();
}

// Every cut inside the set or after it is refused and keeps the game; every
// damaged byte of it loads or is refused. A damaged name is an unknown
// achievement: reported, skipped, and the rest of the save still reads.
TEST_F(GameAchievements, ACutOrDamagedSetNeverBreaksTheGame) {
    startSmall();
    for (uint32_t v : {KVR_ACHIEVEMENT_SHOPPER, KVR_ACHIEVEMENT_SNOW_TOWN}) sceneEarnAchievement(v);
    const std::vector<uint8_t> good = smallgame::savedBytes();
    const std::vector<uint8_t> set = setBytes({"KVR_ACHIEVEMENT_SHOPPER", "KVR_ACHIEVEMENT_SNOW_TOWN"});
    const size_t at = good.size() - IDS - set.size();
    ASSERT_EQ(std::vector<uint8_t>(good.begin() + at, good.end() - IDS), set);

    for (size_t cut = at; cut < good.size(); cut++) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_NE(load(good.data(), cut), 0u) << "a save cut short loaded";
    }
    size_t loaded = 0;
    for (size_t i = at; i < good.size() - IDS; i++) {
        SCOPED_TRACE("flipped at " + std::to_string(i));
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0xA5;
        ::testing::internal::CaptureStderr();
        const uint32_t code = load(bad.data(), bad.size());
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (code != 0) continue;
        loaded++;
        // Loaded: only a name can have been damaged, and that one is gone.
        const size_t second = at + 4 + 4 + strlen("KVR_ACHIEVEMENT_SHOPPER");
        const bool inFirstName = i >= at + 8 && i < second;
        const bool inSecondName = i >= second + 4;
        EXPECT_TRUE(inFirstName || inSecondName);
        EXPECT_NE(err.find("Unknown achievement "), std::string::npos) << err;
        EXPECT_EQ(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_SHOPPER), !inFirstName);
        EXPECT_EQ(bitSetGet(&scene.achievements, KVR_ACHIEVEMENT_SNOW_TOWN), !inSecondName);
        frame();
        // Back to the good game for the next byte.
        ASSERT_EQ(load(good.data(), good.size()), 0u);
    }
    // Each byte of the two names.
    EXPECT_EQ(loaded, set.size() - 12);
    EXPECT_EQ(smallgame::savedBytes(), good);
}
