// The system end of the game's toolbar. For now it holds the Return to Main
// Menu button and its quit confirmation; the pause button, Close all
// windows, the Save/Load, Options and network windows come with the rest of
// the system toolbar.
#pragma once

struct Component;
struct Window;

// True while a window that pauses the game is open (today: the quit
// confirmation). The scene skips its tick while this holds, the pause mode
// allows actions and no session runs.
bool kvrSystemPausingWindowOpen(void);
// Appends the system buttons to the bar, each with weight 0.
void kvrSystemBuildToolbar(Component* bar);
// The open quit confirmation, or null.
Window* kvrSystemQuitConfirmation(void);
