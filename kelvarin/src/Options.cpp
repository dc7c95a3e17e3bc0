#include "Options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "DeclarationLookup.h"
#include "Exception.h"
#include "Memory.h"
#include "Struts.h"
#include "UserFile.h"
#include "format/ConfigFile.h"
#include "format/TextFile.h"
#include "tk/DPI.h"

const KVROptions kvrOptionsDefault = {
    1.0,                   // uiScale
    false,                 // uiScaleSet
    true,                  // vsync
    true,                  // fullscreen
    3,                     // antialiasing
    1.0f,                  // sfxVolume
    1.0f,                  // musicVolume
    false,                 // musicShuffle
    nullptr,               // internetServer
    1496,                  // serverPort
    true,                  // hostAnnounce
    1495,                  // hostPort
    15,                    // hostLatency
    0,                     // hostPasscode
    127,                   // preferredColor
    'A',                   // serverInitial0
    'A',                   // serverInitial1
    3600,                  // autosaveInterval
    7,                     // windowSnap
    TEMPERAMENT_BALANCED,  // defaultTemperament
    false,                 // signalPathfinding
};

KVROptions kvrOptions = kvrOptionsDefault;

namespace {

constexpr const char OPTIONS_FILE[] = "options.txt";
constexpr const char PASSCODE_FIELD[] = "hostPasscode";

const ConfigFileDesc OPTIONS_DESC = {
    &ZEF_TYPE_KVROptions.head, kvrDeclarationLookup, "#Kelvarin Options\n", nullptr, nullptr,
};

// The file's text for the log, without the passcode's line.
void printText(const char* text) {
    printf("Options file text:\n\n");
    for (const char* line = text; *line;) {
        const char* end = strchr(line, '\n');
        size_t length = end ? (size_t)(end - line + 1) : strlen(line);
        const char* s = line;
        while (*s == ' ' || *s == '\t') s++;
        size_t n = sizeof PASSCODE_FIELD - 1;
        bool passcode = strncmp(s, PASSCODE_FIELD, n) == 0 && (s[n] == ' ' || s[n] == '\t' || s[n] == '=');
        if (!passcode) fwrite(line, 1, length, stdout);
        line += length;
    }
    printf("\n");
    fflush(stdout);
}

char randomInitial(void) { return (char)('A' + rand() % 26); }

char clampInitial(char c) {
    signed char s = (signed char)c;
    if (s < 'A') return 'A';
    if (s > 'Z') return 'Z';
    return c;
}

void freeText(void* text) {
    char** p = (char**)text;
    if (*p) ofree(LOC, *p);
}

// A bad line is skipped, not the rest of the file: what follows still counts
// and is written back as read.
void reportBadLine(void*) {
    fprintf(stderr, "Skipped a bad line of %s\n", OPTIONS_FILE);
    exceptionPrint();
    fflush(stderr);
}

}  // namespace

void kvrOptionsClamp(KVROptions* o) {
    if (o->antialiasing < 0) o->antialiasing = 0;
    if (o->antialiasing > 15) o->antialiasing = 15;
    // NaN cannot come from the file (its reader refuses it); these keep it out anyway.
    if (!(o->uiScale <= 3.0)) o->uiScale = 3.0;
    if (!(o->uiScale >= 0.5)) o->uiScale = 0.5;
    if (!(o->sfxVolume >= 0.0f)) o->sfxVolume = 0.0f;
    if (o->sfxVolume > 1.0f) o->sfxVolume = 1.0f;
    if (!(o->musicVolume >= 0.0f)) o->musicVolume = 0.0f;
    if (o->musicVolume > 1.0f) o->musicVolume = 1.0f;
    o->serverInitial0 = clampInitial(o->serverInitial0);
    o->serverInitial1 = clampInitial(o->serverInitial1);
}

void kvrOptionsRead(void) {
    char* text = nullptr;
    TRY {
        FINALLY(0, freeText, &text);
        text = txtRead(OPTIONS_FILE);
        printText(text);
        lfprintln(LOC, stdout, "Parsing options");
        fflush(stdout);
        configFileReadEach(&OPTIONS_DESC, text, &kvrOptions, reportBadLine, nullptr);
    } CATCH(EXC_IO_OR_FORMAT) {
        // Exactly "no such file": other input errors share the 0x40 bit.
        if (exceptionCurrent()->code == EXC_NOT_FOUND) {
            lfprintln(LOC, stdout, "Options file not found");
            fflush(stdout);
            kvrOptions.serverInitial0 = randomInitial();
            kvrOptions.serverInitial1 = randomInitial();
        } else {
            fprintf(stderr, "Failed to read options\n");
            exceptionPrint();
            fflush(stderr);
        }
    } END_TRY
    kvrOptionsClamp(&kvrOptions);
}

bool kvrOptionsWrite(void) {
    // The owner only: the file holds the host passcode.
    return userFileSaveConfig(OPTIONS_FILE, 0600, &OPTIONS_DESC, &kvrOptions, "Failed to write options\n");
}

void kvrOptionsUninit(void) {
    if (kvrOptions.internetServer) ofree(LOC, kvrOptions.internetServer);
    kvrOptions.internetServer = nullptr;
}

double kvrOptionsScaleForDpi(int dpi) {
    if (dpi < 120) return 1.0;
    if (dpi < 144) return 1.25;
    if (dpi < 168) return 1.5;
    if (dpi < 192) return 1.75;
    return 2.0;
}

void kvrOptionsResetScale(void) {
    int dpi = dpiGet();
    lfprintln(LOC, stdout, "Detected dpi = %u", (unsigned)dpi);
    fflush(stdout);
    kvrOptions.uiScale = kvrOptionsScaleForDpi(dpi);
}
