// A stand-in for the Steam API library: the nine flat entry points the game
// binds, with behaviour the shell tests steer and observe.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
// Calls in order: I init, S shutdown, R callbacks, U user, T stats, G id, Q request.
char calls[256];
size_t callCount;
int dummyUser, dummyStats;

void record(char c) {
    if (callCount + 1 < sizeof calls) calls[callCount++] = c;
    calls[callCount] = 0;
}

// Achievement calls in order, a line each: "S <name>" set, "G <name>" get
// (lower case when called on another object than the user-stats interface).
char achievementCalls[8192];
size_t achievementCallLength;

void recordAchievement(char kind, const char* name) {
    if (!name) name = "(null)";
    size_t n = strlen(name);
    if (achievementCallLength + n + 4 > sizeof achievementCalls) return;
    char* p = achievementCalls + achievementCallLength;
    p[0] = kind;
    p[1] = ' ';
    memcpy(p + 2, name, n);
    p[n + 2] = '\n';
    p[n + 3] = 0;
    achievementCallLength += n + 3;
}

bool wasSet(const char* name) {
    size_t n = strlen(name);
    for (const char* line = achievementCalls; *line; line = strchr(line, '\n') + 1)
        if (line[0] == 'S' && strncmp(line + 2, name, n) == 0 && line[n + 2] == '\n') return true;
    return false;
}
}  // namespace

FAKE_API const char* fakeSteamCalls(void) { return calls; }
FAKE_API const char* fakeSteamAchievementCalls(void) { return achievementCalls; }

// FAKE_STEAM_INIT_RESULT in the environment chooses InitFlat's result.
FAKE_API int32_t SteamAPI_InitFlat(char (*errorOutput)[1024]) {
    record('I');
    const char* r = getenv("FAKE_STEAM_INIT_RESULT");
    int32_t result = r ? (int32_t)atoi(r) : 0;
    if (result != 0) strcpy(*errorOutput, "Fake Steam refuses");
    return result;
}
FAKE_API void SteamAPI_Shutdown(void) { record('S'); }
FAKE_API void SteamAPI_RunCallbacks(void) { record('R'); }
FAKE_API void* SteamAPI_SteamUser_v023(void) {
    record('U');
    return &dummyUser;
}
FAKE_API void* SteamAPI_SteamUserStats_v013(void) {
    record('T');
    return &dummyStats;
}
FAKE_API uint64_t SteamAPI_ISteamUser_GetSteamID(void* self) {
    record(self == &dummyUser ? 'G' : 'g');
    return 76561197960287930ull;
}
FAKE_API uint64_t SteamAPI_ISteamUserStats_RequestUserStats(void* self, uint64_t id) {
    record(self == &dummyStats && id == 76561197960287930ull ? 'Q' : 'q');
    return 1;
}
// Achieved: "ACH_WON" and every name set before. FAKE_STEAM_GET_FAILS in the
// environment makes the call fail, with the flag set to mislead the caller.
FAKE_API bool SteamAPI_ISteamUserStats_GetAchievement(void* self, const char* name, bool* achieved) {
    recordAchievement(self == &dummyStats ? 'G' : 'g', name);
    if (getenv("FAKE_STEAM_GET_FAILS")) {
        *achieved = true;
        return false;
    }
    *achieved = name && (strcmp(name, "ACH_WON") == 0 || wasSet(name));
    return true;
}
FAKE_API bool SteamAPI_ISteamUserStats_SetAchievement(void* self, const char* name) {
    recordAchievement(self == &dummyStats ? 'S' : 's', name);
    return true;
}
