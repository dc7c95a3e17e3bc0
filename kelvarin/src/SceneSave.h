// The scene save: one stream holding the scene's counters and state raw and
// the sections of the other parts of the game in a fixed order. The same
// stream serves the named saves, the quick save, the autosave, the crash
// save and the state a host sends to a joining player.
//
// Loading replaces the running game: the scene record is copied aside byte
// for byte, a fresh scene is built and read into, and on any failure the
// half-built one is disposed and the old record put back, so a bad file
// never costs the game that is running.
#pragma once

#include <stdint.h>

#include "Stream.h"

enum : uint32_t {
    SCENE_SAVE_TAG = 0x4852564B,  // "KVRH"
    SCENE_SAVE_VERSION = 13,
};

// Writes the whole game (version 13); the stream's errors pass on. The
// window memory is brought up to date from the game's windows and written to
// its file first, as a save the player makes keeps the windows too.
void sceneSave(OutputStream* out);
// sceneSave for a copy that stays in memory (the game a host sends to a
// joining player, the running game kept aside during a load): the window
// memory's records are brought up to date but its file is left for the next
// save to a file and the shutdown, each of which costs a flush to the disk.
void sceneSaveInMemory(OutputStream* out);
// Reads a save into a scene freshly made by sceneInit0; throws on any fault
// and installs nothing (sceneStart follows a success).
void sceneLoad(InputStream* in);

// "saves/<name>.sav" in the user directory, whole or not at all: written to
// a temporary file beside it, flushed and renamed over the old one. Throws
// 0xF0 on an input or output failure with the old file untouched.
void sceneSaveFileL(const char* name);

// The replacement protocol's reading half: the running game is paused
// (sceneSetRunning 0) and put aside, and the stream is read into a new scene
// named name (the old game's name when null). On any failure the new scene
// is disposed, the old game comes back as it was and runs again
// (sceneSetRunning 1, its sounds included), and the failure is thrown again.
// On success the old game is disposed and the new one is in place, not yet
// started.
void sceneReplaceReadL(InputStream* in, const char* name);
// A copy of the running game, saved in memory before a load replaces it:
// the loaded game's start can still refuse it (a tutorial's resume finds the
// objects its script needs missing) once the running game is gone.
struct SceneCopy {
    MemoryBuffer buffer;
    size_t length;
    char* name;
    bool held;  // false when no game ran
};
// Saves the running game into c (nothing held when none runs); throws what
// the save throws, with c freed.
void sceneCopyTakeL(SceneCopy* c);
// Frees what c holds; a finalizer.
void sceneCopyFree(void* c);
// Starts the game just read. When its start throws, that game is disposed
// and the copied game, if one is held, is read back and started in its
// place: false, the start's failure printed on standard error and the
// newest exception record.
bool sceneStartOrRestore(SceneCopy* c);

// sceneReplaceReadL under the old name, then sceneStart; any failure passes
// on (the caller decides what is fatal).
void sceneReplaceL(InputStream* in);
// The load as the game runs it: sceneReplaceReadL, then sceneStart. False
// when the stream is refused: any failure while it is read or the game is
// started, the running game back (as it was, or read back from its copy when
// the start failed) and the failure the newest exception record.
bool sceneLoadStream(InputStream* in, const char* name);
// sceneLoadStream of "saves/<name>.sav" under that name. True when the
// loaded game runs. Every failure while the file is opened or read refuses
// it: false, failure and the reason printed on standard error, the reason
// shown in the error popup, the old game running as it was.
bool sceneLoadFile(const char* name, const char* failure);

// The frame's hotkeys and timer: quick save, quick load, and the autosave
// every autosaveInterval frames of the options (also while paused). Their
// failures of a file are printed on standard error and the game goes on.
void sceneQuickSave(void);
void sceneQuickLoad(void);
void sceneAutosaveStep(void);
// Writes "saves/crash.sav"; never throws.
void sceneCrashSave(void);

// Tests: called in the middle of sceneSave; throwing there simulates a save
// interrupted before it replaced the old file.
extern void (*sceneSaveMidway)(void);
// Tests: called in sceneLoad after the map section; throwing there simulates
// a read that fails half way (out of memory, say).
extern void (*sceneLoadMidway)(void);
// Tests: called after sceneInit0 in the replacement protocol.
extern void (*sceneReplaceAfterInit)(void);
