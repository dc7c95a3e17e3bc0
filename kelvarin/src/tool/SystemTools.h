// The system end of the game's toolbar: Return to Main Menu with its quit
// confirmation, the pause button and its command, Close all windows, the
// Save/Load, Options and network windows (at most one of the four system
// windows is open), the pause label, and the command that keeps a finished
// game going in sandbox mode.
// The Save/Load and Options windows hold the front-end load and save and
// options pages in an in-game menu screen.
#pragma once

#include <stdint.h>

#include "Zef.h"

struct Button;
struct Component;
struct Window;

// True while the Options, Save/Load or network window or the quit
// confirmation is open. The scene skips its tick while this holds, the
// pause mode allows actions and no session runs.
bool kvrSystemPausingWindowOpen(void);
// Appends the seven system components to the bar, each with weight 0.
void kvrSystemBuildToolbar(Component* bar);

// The open system windows, or null.
Window* kvrSystemQuitConfirmation(void);
Window* kvrSystemSaveLoadWindow(void);
Window* kvrSystemOptionsWindow(void);
Window* kvrSystemNetworkWindow(void);

// The button actions (also run by their hotkeys).
void returnToMainMenuAction(Button* button);
void closeAllWindowsAction(Button* button);
void saveLoadAction(void);
void optionsAction(void);
void networkButtonAction(void);

// The pause button's rules and texts.
bool pauseButtonEnabled(void);
// "Pause", "Pause is disabled" or "Pause is on cooldown (%u)".
const char* pauseButtonTooltip(void);
// "Paused", "Paused (Options)", "Paused (Save/Load)", "Paused (Network)",
// "Paused (Quit)" or "".
const char* pauseLabelText(void);

enum : uint32_t {
    KVR_LOCK_PAUSE = 0x80000,    // controlLocks: the player may not pause or unpause
    KVR_PAUSE_COOLDOWN = 600,    // frames after a pause before the next one
};

// Pauses or resumes the game on every machine; a pause value other than
// 0 or 1, or any change while the pause lock is set, changes nothing.
void netPause(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netPause) struct NetPause {
    uint8_t pause;  // the paused state asked for: 0 or 1
};
ZEF_RECORD_INFO(NetPause);

// The score screen's keep playing: the finished game goes on in sandbox
// mode; nothing unless the score screen shows.
void netSandboxify(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netSandboxify) struct NetSandboxify {
};
ZEF_RECORD_INFO(NetSandboxify);
