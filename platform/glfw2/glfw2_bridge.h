// The seam between the GLFW 2 window layer and GLFW 3. The two interfaces use
// the same macro and function names with other values, so they never meet in
// one translation unit: glfw2_glfw3.cpp sees only GLFW 3, glfw2_window.cpp
// only GLFW 2, and this header neither.
#pragma once

#include <stddef.h>

#define GLFW2_BRIDGE_API extern "C" __attribute__((visibility("default")))

namespace glfw3b {

enum EventKind : int {
    EV_KEY,      // a: GLFW 2 key code, b: 0 release, 1 press, 2 repeat
    EV_CHAR,     // a: code point, b: 1 when it came with a key repeat
    EV_BUTTON,   // a: button 0..7, b: 0 release, 1 press
    EV_CURSOR,   // x, y: position in window pixels
    EV_SCROLL,   // y: vertical steps
    EV_CLOSE,    // the user asked to close the window
    EV_SIZE,     // a, b: window width and height
    EV_REFRESH,  // the window needs repainting
};

struct Event {
    EventKind kind;
    int a;
    int b;
    double x;
    double y;
};

enum Profile : int { PROFILE_ANY, PROFILE_CORE, PROFILE_COMPAT };

struct WindowRequest {
    int width, height;
    int red, green, blue, alpha, depth, stencil;  // -1: no preference
    bool fullscreen;
    int refreshRate;                               // 0: no preference
    int accumRed, accumGreen, accumBlue, accumAlpha, auxBuffers;
    bool stereo, noResize, forwardCompat, debugContext;
    int samples;
    int versionMajor, versionMinor;
    Profile profile;
};

struct VideoMode {
    int width, height, red, green, blue, refreshRate;
};

enum WindowState : int { WS_FOCUSED, WS_ICONIFIED, WS_RESIZABLE, WS_VERSION_MAJOR, WS_VERSION_MINOR,
                         WS_FORWARD_COMPAT, WS_DEBUG_CONTEXT, WS_PROFILE };

enum CursorMode : int { CURSOR_NORMAL, CURSOR_HIDDEN, CURSOR_DISABLED };

// Loads GLFW 3 (once) and initialises it; false when either fails.
bool init();
void terminate();

// Opens the one window and makes its context current; false on failure.
bool openWindow(const WindowRequest& request);
void closeWindow();
bool windowOpen();
void setTitle(const char* title);
void windowSize(int* width, int* height);
void setWindowSize(int width, int height);
void setWindowPos(int x, int y);
void iconify();
void restore();
void swapBuffers();
void swapInterval(int interval);
int windowState(WindowState which);
void cursorPos(double* x, double* y);
void setCursorPos(double x, double y);
void setCursorMode(CursorMode mode);

// Primary monitor; false / 0 before init or without a monitor.
bool desktopMode(VideoMode* mode);
int videoModes(VideoMode* modes, int max);

// Runs GLFW 3's event processing; its callbacks append to the queue.
void poll();
void wait();
// Moves the queued events out: at most max, returns how many.
size_t takeEvents(Event* out, size_t max);
size_t queuedEvents();

int extensionSupported(const char* name);
void* procAddress(const char* name);
void* x11Display();
unsigned long x11Window();

}  // namespace glfw3b

// GLFW 3 key code to GLFW 2 key code; -1 for keys GLFW 2 has no code for.
GLFW2_BRIDGE_API int glfw2KeyFromGlfw3(int key);

// The entries GLFW 3's callbacks feed, open to tests so that input can be
// driven without a keyboard. Arguments are GLFW 3's.
GLFW2_BRIDGE_API void glfw2FeedKey(int key, int scancode, int action, int mods);
GLFW2_BRIDGE_API void glfw2FeedChar(unsigned int codepoint);
GLFW2_BRIDGE_API void glfw2FeedMouseButton(int button, int action, int mods);
GLFW2_BRIDGE_API void glfw2FeedCursor(double x, double y);
GLFW2_BRIDGE_API void glfw2FeedScroll(double dx, double dy);
GLFW2_BRIDGE_API void glfw2FeedClose(void);
