/*
 * Loads the Steam library into one table of function pointers and ties its shutdown and unloading
 * to a root's disposal. steamAPIInit must have succeeded before steamAPIStart, which calls through
 * that table; steamActive is set only after InitFlat returns 0 and then gates the per-frame
 * callbacks and Shutdown.
 */
#include "SteamAPI.h"

#include <stdio.h>
#include <string.h>

#include "Exception.h"
#include "Struts.h"

SteamAPI steamAPI;
bool steamActive;
SteamUserID_t steamUserID;

namespace {

constexpr const char SYMBOL_PREFIX[] = "SteamAPI_";

void disposeSteamAPI(Listener*, void*, int) {
    if (disposableIsLive(&steamAPI.disp)) dispose(&steamAPI.disp);
}

void shutdownSteamAPI(Listener*, void*, int) {
    if (steamActive && steamAPI.Shutdown) steamAPI.Shutdown();
    steamActive = false;
}

}  // namespace

size_t steamAPISymbolName(const ZefNode* member, char* buffer) {
    // sizeof SYMBOL_PREFIX already counts the terminator: "Shutdown" gives 8 + 10 = 18 bytes,
    // enough for "SteamAPI_Shutdown" and its zero.
    size_t size = strlen(member->name) + sizeof SYMBOL_PREFIX;
    if (buffer) snprintf(buffer, size, "%s%s", SYMBOL_PREFIX, member->name);
    return size;
}

bool steamAPIInitFrom(const char* path) {
    TRY {
        dynamicLibraryLoad(&ZEF_TYPE_SteamAPI.head, &steamAPI, path, steamAPISymbolName);
        return true;
    } CATCH(EXC_IO) {
        // Most players have no such library: one plain line, not the loader's report.
        printf("Steam is not available (%s could not be loaded); the game runs without it.\n", path);
        fflush(stdout);
    } END_TRY
    return false;
}

bool steamAPIInit(void) { return steamAPIInitFrom(STEAM_API_LIBRARY); }

bool steamAPIStart(Disposable* root) {
    // Listeners fire newest first: Shutdown, added later, runs before the
    // unloading. Each carries its name, as main's shutdown steps do.
    listenerAdd(&root->listeners, nullptr, disposeSteamAPI, const_cast<char*>("steamAPI"), nullptr, 0, 0);
    SteamAPIErrorMessage message;
    message[0] = 0;
    SteamAPIInitFlatResult result = steamAPI.InitFlat(&message);
    if (result != 0) {
        // The library fills this buffer, so the last byte is forced to zero to keep the %s below
        // inside it.
        message[sizeof message - 1] = 0;
        lfprintln(LOC, stdout, "Steam API init failed: %i\n%s", (int)result, message);
        fflush(stdout);
        return false;
    }
    lfprintln(LOC, stdout, "Steam API init OK");
    fflush(stdout);
    steamActive = true;
    listenerAdd(&root->listeners, nullptr, shutdownSteamAPI, const_cast<char*>("SteamAPI_Shutdown"), nullptr, 0, 0);
    steamUserID = steamAPI.ISteamUser_GetSteamID(steamAPI.SteamUser_v023());
    steamAPI.ISteamUserStats_RequestUserStats(steamAPI.SteamUserStats_v013(), steamUserID);
    return true;
}

void steamAPIRunCallbacks(void) {
    if (steamActive) steamAPI.RunCallbacks();
}
