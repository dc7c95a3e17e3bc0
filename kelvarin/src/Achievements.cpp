#include "Achievements.h"

#include <stdio.h>

#include "Exception.h"
#include "KVRIO.h"
#include "Memory.h"
#include "SteamAPI.h"
#include "Struts.h"
#include "UserFile.h"

namespace {

constexpr const char ACHIEVEMENTS_FILE[] = "achievements.dat";

// Set 0: earned at all; set 1: earned in challenge mode. Live between
// kvrAchievementsInit and kvrAchievementsUninit, and only without Steam.
BitSet stores[2];
bool storesLive;

bool known(uint32_t value) { return value <= INT32_MAX && zefIndex_KVRAchievement((int32_t)value) >= 0; }

// The Steam name of value in set: "<identifier>_<set>".
void steamName(char (&buffer)[64], uint32_t value, int set) {
    snprintf(buffer, sizeof buffer, "%s_%i", zefStr_KVRAchievement((int32_t)value), set);
}

void bitSetUninitV(void* set) { bitSetUninit((BitSet*)set); }

void freeStores(void) {
    if (!storesLive) return;
    storesLive = false;
    bitSetUninit(&stores[0]);
    bitSetUninit(&stores[1]);
}

void readFile(InputStream* in, void*) {
    uint32_t version = kvrIOReadU(in);
    if (version != KVR_ACHIEVEMENTS_VERSION) {
        // A newer build's file: aside, so that the next save does not destroy it.
        userFileKeepNewer(ACHIEVEMENTS_FILE, version);
        THROW(EXC_FORMAT, "Unsupported version %u", version);
    }
    kvrAchievementsRead(&stores[0], in);
    kvrAchievementsRead(&stores[1], in);
}

void writeFile(OutputStream* out, void*) {
    kvrIOWriteU(out, KVR_ACHIEVEMENTS_VERSION);
    kvrAchievementsWrite(&stores[0], out);
    kvrAchievementsWrite(&stores[1], out);
}

}  // namespace

bool kvrAchievementEarn(bool challenge, uint32_t value, bool save) {
    if (!known(value)) return false;
    if (steamActive) {
        void* stats = steamAPI.SteamUserStats_v013();
        if (!stats) return false;
        char name[64];
        steamName(name, value, 0);
        steamAPI.ISteamUserStats_SetAchievement(stats, name);
        if (challenge) {
            steamName(name, value, 1);
            steamAPI.ISteamUserStats_SetAchievement(stats, name);
        }
        // Nothing stored here: callers log nothing.
        return false;
    }
    if (!storesLive) return false;
    if (bitSetGet(&stores[challenge ? 1 : 0], value)) return false;
    if (challenge) bitSetSet(&stores[1], value, true);
    bitSetSet(&stores[0], value, true);
    if (save) kvrAchievementsSave();
    return true;
}

bool kvrAchievementHas(int set, uint32_t value) {
    if ((set != 0 && set != 1) || !known(value)) return false;
    if (steamActive) {
        void* stats = steamAPI.SteamUserStats_v013();
        if (!stats) return false;
        char name[64];
        steamName(name, value, set);
        bool achieved = false;
        if (!steamAPI.ISteamUserStats_GetAchievement(stats, name, &achieved)) return false;
        return achieved;
    }
    return storesLive && bitSetGet(&stores[set], value);
}

void kvrAchievementsInit(void) {
    if (steamActive) return;
    // A second start-up begins afresh.
    freeStores();
    bitSetInit(&stores[0], KVR_ACHIEVEMENT_WORDS);
    TRY {
        FINALLY(EXC_ANY, bitSetUninitV, &stores[0]);
        bitSetInit(&stores[1], KVR_ACHIEVEMENT_WORDS);
    } END_TRY
    storesLive = true;
    // No file yet: no achievements yet. Whatever was read before a fault stays.
    userFileRead(ACHIEVEMENTS_FILE, readFile, nullptr, "Failed to read achievements file\n");
}

void kvrAchievementsUninit(void) { freeStores(); }

void kvrAchievementsSave(void) {
    if (steamActive || !storesLive) return;
    // On failure the old file stays whole, the bits stay in the stores.
    userFileSave(ACHIEVEMENTS_FILE, 0644, writeFile, nullptr, "Failed to write achievements file\n");
}

void kvrAchievementsWrite(const BitSet* set, OutputStream* out) {
    // Counted over the achievements themselves, so that a stray bit cannot
    // make the count disagree with the identifiers that follow.
    const ZefEnum& e = ZEF_TYPE_KVRAchievement;
    uint32_t count = 0;
    for (uint32_t i = 0; i < e.valueCount; i++) count += bitSetGet(set, (size_t)e.values[i]->value);
    kvrIOWriteU(out, count);
    for (uint32_t i = 0; i < e.valueCount; i++)
        if (bitSetGet(set, (size_t)e.values[i]->value)) kvrIOWriteStr(out, e.values[i]->name);
}

void kvrAchievementsRead(BitSet* set, InputStream* in) {
    // Every identifier takes at least its four length bytes.
    uint32_t count = kvrIOReadCount(in, "Achievements", 4);
    for (uint32_t i = 0; i < count; i++) {
        char* name = kvrIOReadStr(in);
        int32_t value = zefOrd_KVRAchievement(name);
        if (value == 0) lfprintln(LOC, stderr, "Unknown achievement %s", name);
        ofree(LOC, name);
        if (value != 0) bitSetSet(set, (size_t)value, true);
    }
    fflush(stderr);
}
