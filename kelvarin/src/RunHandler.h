// The current screen's run handler, the window-close handler, the buffer swap
// and the main loop.
#pragma once

#include <stdint.h>

#include "Disposable.h"

typedef void (*KVRRunFunction)(void* context);
typedef int (*KVRCloseFunction)(void* context);

struct KVRRunHandler {
    KVRRunFunction run;      // called once per frame
    KVRCloseFunction close;  // asked on a close request; non-zero lets the window close; may be NULL
    void* context;
};

extern KVRRunHandler runHandler;
// Copied from the options at start-up: kvrSwapBuffers keeps the mouse inside
// a fullscreen window.
extern uint8_t kvrFullscreenCursor;

// Makes the screen current (forgetting the GUI's mouse state) and binds it
// to mainDisp; the previous screen is the caller's to dispose.
void setRunHandler(Disposable* screen, KVRRunFunction run, KVRCloseFunction close, void* context);
// GLFW's window-close callback: the screen's close function decides, else
// mainDisp is disposed and the window closes.
int windowClosing(void);
// Ends a run handler's frame: in fullscreen draws the software cursor (and
// keeps the mouse inside the screen), then presents the back buffer.
void kvrSwapBuffers(void);
// The software cursor's sprite for a UI scale.
const struct Sprite* kvrCursorSprite(double uiScale);
// Runs frames while the window is open and mainDisp is live.
void kvrMainLoop(void);

// For the programs that play the game by its input: with KVR_TEST_DRAW set
// to N > 1, the screens draw one frame in N (a software GL driver spends
// nearly all of a run drawing) and each frame for which a script asked: the
// file named by KVR_GUI_NAMES with ".draw" appended exists (the frame
// removes it). Every frame still ticks, reads its input and writes the names
// lists. With KVR_GUI_NAMES set, the file of that name with ".frame"
// appended holds "FRAMES DRAWN" after every frame: the frames run and the
// last one drawn, so that a script wanting a picture of the state it saw at
// FRAMES asks and waits for DRAWN to pass it.
enum { KVR_TEST_DRAW_MAX = 600 };  // a picture at least every ten seconds
extern uint64_t kvrFramesRun, kvrFrameDrawn;
// Whether the frame being run draws (a frame that does not, swaps nothing:
// the input is read by inputSwap either way).
bool kvrFrameDraws(void);
