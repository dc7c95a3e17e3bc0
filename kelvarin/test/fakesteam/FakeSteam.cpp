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
}  // namespace

FAKE_API const char* fakeSteamCalls(void) { return calls; }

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
FAKE_API bool SteamAPI_ISteamUserStats_GetAchievement(void*, const char* name, bool* achieved) {
    *achieved = name && strcmp(name, "ACH_WON") == 0;
    return true;
}
FAKE_API bool SteamAPI_ISteamUserStats_SetAchievement(void*, const char*) { return true; }
