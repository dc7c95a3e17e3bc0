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
// Set by the log redirection: the main loop then flushes both log files
// every 256 frames.
extern uint8_t kvrLogsRedirected;

// Makes the screen current and binds it to mainDisp; the previous screen is
// the caller's to dispose.
void setRunHandler(Disposable* screen, KVRRunFunction run, KVRCloseFunction close, void* context);
// GLFW's window-close callback: the screen's close function decides, else
// mainDisp is disposed and the window closes.
int windowClosing(void);
// Ends a run handler's frame: presents the back buffer.
void kvrSwapBuffers(void);
// Runs frames while the window is open and mainDisp is live.
void kvrMainLoop(void);
