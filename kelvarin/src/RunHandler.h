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

// The frames the main loop has run and the last of them that presented a
// picture (kvrSwapBuffers): the frame file and the test drawing read them
// (Observation.h).
extern uint64_t kvrFramesRun, kvrFrameDrawn;
