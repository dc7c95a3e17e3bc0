// The player's settings: one reflected record, read from "options.txt" in
// the user directory at start-up, clamped, and written back at exit and when
// the options screen is left.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "vehicles/Train.h"

// ---- [SECTION] reflected record ----

// The field order is the order of the file's lines.
ZEF_RECORD struct KVROptions {
    double uiScale;
    bool uiScaleSet;
    bool vsync;
    bool fullscreen;
    int32_t antialiasing;
    float sfxVolume;
    float musicVolume;
    bool musicShuffle;
    char* internetServer;
    int32_t serverPort;
    bool hostAnnounce;
    int32_t hostPort;
    uint32_t hostLatency;
    uint32_t hostPasscode;
    uint32_t preferredColor;
    char serverInitial0;
    char serverInitial1;
    uint32_t autosaveInterval;
    int32_t windowSnap;
    TrainTemperament defaultTemperament;
    bool signalPathfinding;
};
ZEF_RECORD_INFO(KVROptions);

// ---- [SECTION] options ----

// The lobby host that start-up fills in when the options name none: the
// player's own machine, where "kelvarin server" runs the lobby.
#define KVR_DEFAULT_LOBBY_HOST "localhost"

// The built-in settings; kvrOptions starts as a copy.
extern const KVROptions kvrOptionsDefault;
ZEF_VAR extern KVROptions kvrOptions;

// Fills kvrOptions from "options.txt" in the working directory and clamps
// it. A missing file picks two random initials; a bad one is reported on
// standard error. Only failures outside input, output and format pass on.
void kvrOptionsRead(void);
// Writes "options.txt" (owner-only bits: it holds the host passcode); a
// failure is reported on standard error and the game goes on. False when
// the file could not be replaced (the old one is kept whole).
bool kvrOptionsWrite(void);
// Limits every clamped field to its range.
void kvrOptionsClamp(KVROptions* options);
// Frees the internet-server text (the record owns it) and sets it to NULL.
void kvrOptionsUninit(void);

// The UI scale for a display DPI.
double kvrOptionsScaleForDpi(int dpi);
// Sets uiScale from the DPI of the game window's monitor (the window must be
// open); uiScaleSet is left as it is.
void kvrOptionsResetScale(void);
