// The Steam binding: nine entry points of the Steam API's flat interface,
// from a library loaded at run time. Without the library, or when its
// initialisation fails, the game takes its non-Steam path.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "DynamicLibraryLoader.h"
#include "Zef.h"

typedef int32_t SteamAPIInitFlatResult;  // 0 = OK
typedef uint64_t SteamUserID_t;
typedef uint64_t SteamAPICall_t;
// Room for the library's error text.
typedef char SteamAPIErrorMessage[1024];

// ---- [SECTION] reflected record ----

// Each member after library is the export "SteamAPI_" + its name.
ZEF_RECORD struct SteamAPI {
    Disposable disp;
    Library library;
    SteamAPIInitFlatResult (*InitFlat)(SteamAPIErrorMessage* errorOutput);
    void (*Shutdown)(void);
    void (*RunCallbacks)(void);
    void* (*SteamUser_v023)(void);
    void* (*SteamUserStats_v013)(void);
    SteamUserID_t (*ISteamUser_GetSteamID)(void* self);
    SteamAPICall_t (*ISteamUserStats_RequestUserStats)(void* self, SteamUserID_t steamUserID);
    bool (*ISteamUserStats_GetAchievement)(void* self, const char* achievementName, bool* achieved);
    bool (*ISteamUserStats_SetAchievement)(void* self, const char* achievementName);
};
ZEF_RECORD_INFO(SteamAPI);

// ---- [SECTION] binding ----

// Where the library is looked for, relative to the application directory.
#define STEAM_API_LIBRARY "linux64/libsteam_api.so"

ZEF_VAR extern SteamAPI steamAPI;
// Set once InitFlat has returned 0: Steam is up.
extern bool steamActive;
// The user's identifier, read when Steam came up.
extern SteamUserID_t steamUserID;

// Loads STEAM_API_LIBRARY into steamAPI; true when all nine entry points
// were found. A missing library or entry point is printed on standard
// output and gives false.
bool steamAPIInit(void);
// The same from another path (the tests' library).
bool steamAPIInitFrom(const char* path);
// The loader's name function: "SteamAPI_" + the member's name; the size
// needed when buffer is NULL.
size_t steamAPISymbolName(const ZefNode* member, char* buffer);

// Start-up's Steam step after a successful steamAPIInit: unloading at the
// root's disposal, InitFlat (its failure logged as "Steam API init failed:
// %i\n%s"), and on success steamActive, Shutdown at the root's disposal
// (before the unloading), the user's identifier and the statistics request.
// Returns steamActive.
bool steamAPIStart(Disposable* root);
// Once a frame while Steam is up.
void steamAPIRunCallbacks(void);
