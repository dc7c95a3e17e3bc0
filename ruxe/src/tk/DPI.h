// Dots per inch of the monitor that shows the game window. Linux: through
// XRandR loaded at run time, with the X screen's own figure as the fallback.
// Windows: through User32 and Shcore, 96 until the window is found.
#pragma once

#include "Export.h"

#ifdef _WIN32

// The loaded libraries (NULL when not loaded), their entry points (NULL when
// absent; start-up calls the two awareness ones) and the game window once
// found, kept untyped here so that users need no Windows headers.
struct DPIState {
    void* user32;
    void* shcore;
    void* SetProcessDpiAwareness;  // Shcore
    void* SetProcessDPIAware;      // User32
    void* GetDpiForWindow;         // User32
    void* window;
};

RUXE_API DPIState dpi;

// Loads User32 and Shcore and takes their entry points; reports nothing.
RUXE_API void dpiInit(void);
// The window's DPI (GetDpiForWindow, else its device context's LOGPIXELSY);
// 96 with a line on standard error while the process has no window.
RUXE_API int dpiGet(void);
RUXE_API void dpiTerminate(void);

#else

// The loaded XRandR library (NULL when loading failed) and its six functions,
// kept untyped here so that users need no X headers.
struct DPIState {
    void* handle;
    void* XRRGetScreenResourcesCurrent;
    void* XRRFreeScreenResources;
    void* XRRGetOutputInfo;
    void* XRRFreeOutputInfo;
    void* XRRGetCrtcInfo;
    void* XRRFreeCrtcInfo;
};

RUXE_API DPIState dpi;

// Loads XRandR and resolves its functions; prints and carries on when it cannot.
RUXE_API void dpiInit(void);
// Vertical DPI of the monitor showing most of the GLFW window (which must be
// open); prints why and uses the X screen's figure when XRandR cannot tell,
// also for a monitor that reports no physical size. 0 when neither can.
RUXE_API int dpiGet(void);
RUXE_API void dpiTerminate(void);
// pixels × 25.4 / millimetres, to the nearest integer, halves away from zero;
// 0 when the size in millimetres is 0 or less (some monitors report none).
RUXE_API int dpiFromSize(long pixels, long millimetres);

#endif
