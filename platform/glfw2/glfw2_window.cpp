// The GLFW 2 window, input and time calls, over the GLFW 3 side in glfw2_glfw3.cpp.
#include "glfw2.h"
#include "glfw2_bridge.h"

#include <errno.h>
#include <math.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

// ---- [SECTION] state ----------------------------------------------------------

struct Callbacks {
    GLFWwindowsizefun size;
    GLFWwindowclosefun close;
    GLFWwindowrefreshfun refresh;
    GLFWmousebuttonfun mouseButton;
    GLFWmouseposfun mousePos;
    GLFWmousewheelfun mouseWheel;
    GLFWkeyfun key;
    GLFWcharfun character;
};

// The switches behind glfwEnable and glfwDisable. They belong to the library, not to the window,
// so they survive closing and reopening it until glfwInit resets them.
struct Modes {
    bool keyRepeat;
    bool autoPoll;
    bool stickyKeys;
    bool stickyButtons;
    bool cursor;
};

constexpr Modes DEFAULT_MODES = {false, true, false, false, true};
constexpr unsigned char STICKY = 2;  // released, but reported down until read once

bool initialised = false;
bool fullscreen = false;
// A null pointer means that no callback is set; dispatch still updates the polled state then.
Callbacks callbacks;
Modes modes = DEFAULT_MODES;
// Collected by glfwOpenWindowHint and used up by the next glfwOpenWindow.
glfw3b::WindowRequest hints;
// Each entry is 0 for up, 1 for down or STICKY; buttons works the same way.
unsigned char keys[GLFW_KEY_LAST + 1];
unsigned char buttons[GLFW_MOUSE_BUTTON_LAST + 1];
// Keeps the fractions of smooth scrolling, while wheelPos is the whole position last reported. The
// two must be set together or the next scroll would jump.
double wheelSum = 0;
int wheelPos = 0;
int mouseX = 0, mouseY = 0;

void resetHints() {
    hints = {};
    hints.red = hints.green = hints.blue = -1;
}

void resetInput() {
    memset(keys, 0, sizeof keys);
    memset(buttons, 0, sizeof buttons);
    wheelSum = 0;
    wheelPos = 0;
}

// ---- [SECTION] clock ----------------------------------------------------------

double monotonicNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// The moment that counts as time zero. It is set at program start too, so glfwGetTime gives a
// sensible value before glfwInit.
double timeBase = monotonicNow();

// ---- [SECTION] GL queries -----------------------------------------------------

typedef void (*GetIntegerv)(unsigned int pname, int* data);
typedef const unsigned char* (*GetString)(unsigned int name);

// Asks the current GL context, looking up the function on each call since nothing is linked
// against GL here. Returns 0 when the function cannot be found.
int glInteger(unsigned int pname) {
    auto fn = reinterpret_cast<GetIntegerv>(glfw3b::procAddress("glGetIntegerv"));
    int v = 0;
    if (fn) fn(pname, &v);
    return v;
}

// ---- [SECTION] dispatch -------------------------------------------------------

void dispatch(const glfw3b::Event& e) {
    switch (e.kind) {
    case glfw3b::EV_KEY: {
        // The index comes from the event feed, so it is checked against the size of the array
        // before use.
        if (e.a < 0 || e.a > GLFW_KEY_LAST) return;
        if (e.b == 2 && !modes.keyRepeat) return;
        int action = e.b ? GLFW_PRESS : GLFW_RELEASE;
        // With sticky keys on, a release leaves STICKY instead of 0, so a key tapped between two
        // polls is still seen once by glfwGetKey. The state is written before the callback, which
        // may already query it.
        keys[e.a] = action == GLFW_PRESS ? 1 : modes.stickyKeys ? STICKY : 0;
        if (callbacks.key) callbacks.key(e.a, action);
        return;
    }
    case glfw3b::EV_CHAR:
        // b marks a character produced by a held key; it follows the same switch as repeated key
        // events.
        if (e.b && !modes.keyRepeat) return;
        if (callbacks.character) callbacks.character(e.a, GLFW_PRESS);
        return;
    case glfw3b::EV_BUTTON: {
        if (e.a < 0 || e.a > GLFW_MOUSE_BUTTON_LAST) return;
        int action = e.b ? GLFW_PRESS : GLFW_RELEASE;
        buttons[e.a] = action == GLFW_PRESS ? 1 : modes.stickyButtons ? STICKY : 0;
        if (callbacks.mouseButton) callbacks.mouseButton(e.a, action);
        return;
    }
    case glfw3b::EV_CURSOR:
        // floor rounds towards minus infinity: -0.5 becomes -1, whereas a plain cast would give 0
        // and make that pixel look as if it were inside the window.
        mouseX = (int)floor(e.x);
        mouseY = (int)floor(e.y);
        if (callbacks.mousePos) callbacks.mousePos(mouseX, mouseY);
        return;
    case glfw3b::EV_SCROLL: {
        // Small steps add up until they reach a new whole position. Two scrolls of 0.4 give sums
        // of 0.4 and 0.8: the first rounds to 0 and reports nothing, the second rounds to 1 and
        // calls the callback with 1.
        wheelSum += e.y;
        int pos = (int)lround(wheelSum);
        if (pos == wheelPos) return;
        wheelPos = pos;
        if (callbacks.mouseWheel) callbacks.mouseWheel(pos);
        return;
    }
    case glfw3b::EV_CLOSE: {
        // The callback can refuse by returning 0. Without a callback the window closes.
        int allow = callbacks.close ? callbacks.close() : 1;
        if (allow) glfwCloseWindow();
        return;
    }
    case glfw3b::EV_SIZE:
        if (callbacks.size) callbacks.size(e.a, e.b);
        return;
    case glfw3b::EV_REFRESH:
        if (callbacks.refresh) callbacks.refresh();
        return;
    }
}

// One event at a time, so that a callback that closes the window (which drops
// the queue) or throws leaves the rest in a sound state.
void dispatchQueued() {
    glfw3b::Event e;
    while (glfw3b::takeEvents(&e, 1) == 1) dispatch(e);
}

}  // namespace

// ---- [SECTION] library --------------------------------------------------------

int glfwInit(void) {
    // A repeated call succeeds but changes nothing, so callbacks, modes and the clock are kept.
    if (initialised) return 1;
    // Has to succeed before any state is reset, so a failed start leaves this layer as it was.
    if (!glfw3b::init()) return 0;
    initialised = true;
    callbacks = {};
    modes = DEFAULT_MODES;
    resetHints();
    resetInput();
    timeBase = monotonicNow();
    return 1;
}

void glfwTerminate(void) {
    if (!initialised) return;
    // Goes through the GLFW 2 call so that the key, button and wheel state is cleared together
    // with the window.
    glfwCloseWindow();
    glfw3b::terminate();
    initialised = false;
    callbacks = {};
}

void glfwGetVersion(int* major, int* minor, int* rev) {
    if (major) *major = 2;
    if (minor) *minor = 7;
    if (rev) *rev = 9;
}

// ---- [SECTION] window ---------------------------------------------------------

int glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int alphabits, int depthbits,
                   int stencilbits, int mode) {
    if (!initialised || glfw3b::windowOpen()) return 0;
    if (mode != GLFW_WINDOW && mode != GLFW_FULLSCREEN) return 0;
    // The hints apply to one attempt: they are copied and reset here, so they are gone even if
    // openWindow then fails. A call rejected by the two checks above keeps them.
    glfw3b::WindowRequest r = hints;
    resetHints();
    r.width = width;
    r.height = height;
    // For the colour channels zero means "no preference" and is sent as -1; for alpha, depth and
    // stencil below, zero or less asks for none.
    r.red = redbits > 0 ? redbits : -1;
    r.green = greenbits > 0 ? greenbits : -1;
    r.blue = bluebits > 0 ? bluebits : -1;
    r.alpha = alphabits > 0 ? alphabits : 0;
    r.depth = depthbits > 0 ? depthbits : 0;
    r.stencil = stencilbits > 0 ? stencilbits : 0;
    r.fullscreen = mode == GLFW_FULLSCREEN;
    if (!glfw3b::openWindow(r)) return 0;
    fullscreen = r.fullscreen;
    resetInput();
    double x, y;
    // Reads the starting position, so that glfwGetMousePos is right before the first cursor event
    // arrives.
    glfw3b::cursorPos(&x, &y);
    mouseX = (int)floor(x);
    mouseY = (int)floor(y);
    // The cursor may have been disabled before this window existed, when setCursorMode had nothing
    // to act on, so the setting is applied now.
    if (!modes.cursor) glfw3b::setCursorMode(glfw3b::CURSOR_DISABLED);
    return 1;
}

// Stores the value for the next glfwOpenWindow; an open window is not affected, and unknown
// targets are ignored.
void glfwOpenWindowHint(int target, int hint) {
    switch (target) {
    case GLFW_REFRESH_RATE: hints.refreshRate = hint; break;
    case GLFW_ACCUM_RED_BITS: hints.accumRed = hint; break;
    case GLFW_ACCUM_GREEN_BITS: hints.accumGreen = hint; break;
    case GLFW_ACCUM_BLUE_BITS: hints.accumBlue = hint; break;
    case GLFW_ACCUM_ALPHA_BITS: hints.accumAlpha = hint; break;
    case GLFW_AUX_BUFFERS: hints.auxBuffers = hint; break;
    case GLFW_STEREO: hints.stereo = hint != 0; break;
    case GLFW_WINDOW_NO_RESIZE: hints.noResize = hint != 0; break;
    case GLFW_FSAA_SAMPLES: hints.samples = hint; break;
    case GLFW_OPENGL_VERSION_MAJOR: hints.versionMajor = hint; break;
    case GLFW_OPENGL_VERSION_MINOR: hints.versionMinor = hint; break;
    case GLFW_OPENGL_FORWARD_COMPAT: hints.forwardCompat = hint != 0; break;
    case GLFW_OPENGL_DEBUG_CONTEXT: hints.debugContext = hint != 0; break;
    case GLFW_OPENGL_PROFILE:
        hints.profile = hint == GLFW_OPENGL_CORE_PROFILE     ? glfw3b::PROFILE_CORE
                        : hint == GLFW_OPENGL_COMPAT_PROFILE ? glfw3b::PROFILE_COMPAT
                                                             : glfw3b::PROFILE_ANY;
        break;
    default: break;
    }
}

// Also the path taken when dispatch accepts a close request. Clearing the input keeps a key held
// at closing time from being reported as down in the next window.
void glfwCloseWindow(void) {
    glfw3b::closeWindow();
    fullscreen = false;
    resetInput();
}

void glfwSetWindowTitle(const char* title) { glfw3b::setTitle(title); }
void glfwGetWindowSize(int* width, int* height) { glfw3b::windowSize(width, height); }
void glfwSetWindowSize(int width, int height) { glfw3b::setWindowSize(width, height); }
void glfwSetWindowPos(int x, int y) { glfw3b::setWindowPos(x, y); }
void glfwIconifyWindow(void) { glfw3b::iconify(); }
void glfwRestoreWindow(void) { glfw3b::restore(); }
void glfwSwapInterval(int interval) { glfw3b::swapInterval(interval); }

void glfwSwapBuffers(void) {
    glfw3b::swapBuffers();
    // With automatic polling on, which is the default, the application's callbacks run inside this
    // call, and the window may be closed by the time it returns.
    if (modes.autoPoll) glfwPollEvents();
}

// Every parameter reads as 0 while no window is open, including GLFW_OPENED, which is how a
// program notices that the window was closed.
int glfwGetWindowParam(int param) {
    if (!glfw3b::windowOpen()) return 0;
    switch (param) {
    case GLFW_OPENED: return 1;
    case GLFW_ACTIVE: return glfw3b::windowState(glfw3b::WS_FOCUSED);
    case GLFW_ICONIFIED: return glfw3b::windowState(glfw3b::WS_ICONIFIED);
    case GLFW_ACCELERATED: return 1;
    // This and the buffer queries below ask the GL context, so they tell what the driver provided
    // and not what was requested.
    case GLFW_RED_BITS: return glInteger(0x0D52);
    case GLFW_GREEN_BITS: return glInteger(0x0D53);
    case GLFW_BLUE_BITS: return glInteger(0x0D54);
    case GLFW_ALPHA_BITS: return glInteger(0x0D55);
    case GLFW_DEPTH_BITS: return glInteger(0x0D56);
    case GLFW_STENCIL_BITS: return glInteger(0x0D57);
    case GLFW_ACCUM_RED_BITS: return glInteger(0x0D58);
    case GLFW_ACCUM_GREEN_BITS: return glInteger(0x0D59);
    case GLFW_ACCUM_BLUE_BITS: return glInteger(0x0D5A);
    case GLFW_ACCUM_ALPHA_BITS: return glInteger(0x0D5B);
    case GLFW_AUX_BUFFERS: return glInteger(0x0C00);
    case GLFW_STEREO: return glInteger(0x0C33);
    case GLFW_FSAA_SAMPLES: return glInteger(0x80A9);
    // The rate comes from the monitor's current mode and is reported for fullscreen; in a window
    // the answer is 0.
    case GLFW_REFRESH_RATE: {
        glfw3b::VideoMode m;
        return fullscreen && glfw3b::desktopMode(&m) ? m.refreshRate : 0;
    }
    // GLFW 3 stores the opposite meaning, "resizable", hence the negation.
    case GLFW_WINDOW_NO_RESIZE: return !glfw3b::windowState(glfw3b::WS_RESIZABLE);
    case GLFW_OPENGL_VERSION_MAJOR: return glfw3b::windowState(glfw3b::WS_VERSION_MAJOR);
    case GLFW_OPENGL_VERSION_MINOR: return glfw3b::windowState(glfw3b::WS_VERSION_MINOR);
    case GLFW_OPENGL_FORWARD_COMPAT: return glfw3b::windowState(glfw3b::WS_FORWARD_COMPAT);
    case GLFW_OPENGL_DEBUG_CONTEXT: return glfw3b::windowState(glfw3b::WS_DEBUG_CONTEXT);
    // Translates the bridge constant back to the GLFW 2 one; 0 means that neither profile applies.
    case GLFW_OPENGL_PROFILE: {
        int p = glfw3b::windowState(glfw3b::WS_PROFILE);
        return p == glfw3b::PROFILE_CORE ? GLFW_OPENGL_CORE_PROFILE : p == glfw3b::PROFILE_COMPAT ? GLFW_OPENGL_COMPAT_PROFILE : 0;
    }
    default: return 0;
    }
}

void glfwSetWindowSizeCallback(GLFWwindowsizefun cbfun) {
    callbacks.size = cbfun;
    // The callback is called at once with the present size, so a program that sets up its view
    // there needs no separate first call. It must therefore be ready to run when it is passed in.
    if (cbfun && glfw3b::windowOpen()) {
        int w, h;
        glfw3b::windowSize(&w, &h);
        cbfun(w, h);
    }
}

void glfwSetWindowCloseCallback(GLFWwindowclosefun cbfun) { callbacks.close = cbfun; }
void glfwSetWindowRefreshCallback(GLFWwindowrefreshfun cbfun) { callbacks.refresh = cbfun; }

// ---- [SECTION] video modes ----------------------------------------------------

int glfwGetVideoModes(GLFWvidmode* list, int maxcount) {
    if (!list || maxcount <= 0) return 0;
    // The bridge's mode type carries a refresh rate that the GLFW 2 type lacks, so the modes pass
    // through this buffer. That limits the result to 256, however large maxcount is.
    glfw3b::VideoMode found[256];
    int n = glfw3b::videoModes(found, maxcount < 256 ? maxcount : 256);
    for (int i = 0; i < n; i++) list[i] = {found[i].width, found[i].height, found[i].red, found[i].green, found[i].blue};
    return n;
}

// Fills in an all-zero mode when the desktop mode cannot be read, so the caller does not see stale
// values.
void glfwGetDesktopMode(GLFWvidmode* mode) {
    if (!mode) return;
    glfw3b::VideoMode m;
    if (glfw3b::desktopMode(&m))
        *mode = {m.width, m.height, m.red, m.green, m.blue};
    else
        *mode = {};
}

// ---- [SECTION] input ----------------------------------------------------------

void glfwPollEvents(void) {
    // First GLFW 3 fills the queue, then the user callbacks run from it. They run outside GLFW 3's
    // own callbacks, which is what allows them to close the window.
    glfw3b::poll();
    dispatchQueued();
}

void glfwWaitEvents(void) {
    // Blocking with events already queued would delay them until something new happened, so the
    // wait is skipped then.
    if (glfw3b::queuedEvents() == 0) glfw3b::wait();
    glfw3b::poll();
    dispatchQueued();
}

// Reading a STICKY key reports the press and clears it: after a quick tap the first call returns
// GLFW_PRESS, the second GLFW_RELEASE. Keys out of range count as released.
int glfwGetKey(int key) {
    if (key < 0 || key > GLFW_KEY_LAST) return GLFW_RELEASE;
    if (keys[key] == STICKY) {
        keys[key] = 0;
        return GLFW_PRESS;
    }
    return keys[key] ? GLFW_PRESS : GLFW_RELEASE;
}

int glfwGetMouseButton(int button) {
    if (button < 0 || button > GLFW_MOUSE_BUTTON_LAST) return GLFW_RELEASE;
    if (buttons[button] == STICKY) {
        buttons[button] = 0;
        return GLFW_PRESS;
    }
    return buttons[button] ? GLFW_PRESS : GLFW_RELEASE;
}

// Returns the position from the last dispatched cursor event or glfwSetMousePos, so it does not
// change between polls.
void glfwGetMousePos(int* xpos, int* ypos) {
    if (xpos) *xpos = mouseX;
    if (ypos) *ypos = mouseY;
}

void glfwSetMousePos(int xpos, int ypos) {
    // Updated at once, so that glfwGetMousePos agrees with the new position without waiting for a
    // cursor event.
    mouseX = xpos;
    mouseY = ypos;
    glfw3b::setCursorPos(xpos, ypos);
}

int glfwGetMouseWheel(void) { return wheelPos; }

void glfwSetMouseWheel(int pos) {
    wheelPos = pos;
    // Also discards any fraction collected so far, so counting goes on exactly from pos. The wheel
    // callback is not called.
    wheelSum = pos;
}

void glfwSetKeyCallback(GLFWkeyfun cbfun) { callbacks.key = cbfun; }
void glfwSetCharCallback(GLFWcharfun cbfun) { callbacks.character = cbfun; }
void glfwSetMouseButtonCallback(GLFWmousebuttonfun cbfun) { callbacks.mouseButton = cbfun; }
void glfwSetMousePosCallback(GLFWmouseposfun cbfun) { callbacks.mousePos = cbfun; }
void glfwSetMouseWheelCallback(GLFWmousewheelfun cbfun) { callbacks.mouseWheel = cbfun; }

void glfwEnable(int token) {
    switch (token) {
    case GLFW_MOUSE_CURSOR:
        modes.cursor = true;
        // A fullscreen window keeps the system cursor hidden even when enabled, as openWindow sets
        // it up; enabling there just ends the disabled mode.
        glfw3b::setCursorMode(fullscreen ? glfw3b::CURSOR_HIDDEN : glfw3b::CURSOR_NORMAL);
        break;
    case GLFW_STICKY_KEYS: modes.stickyKeys = true; break;
    case GLFW_STICKY_MOUSE_BUTTONS: modes.stickyButtons = true; break;
    case GLFW_KEY_REPEAT: modes.keyRepeat = true; break;
    case GLFW_AUTO_POLL_EVENTS: modes.autoPoll = true; break;
    default: break;
    }
}

void glfwDisable(int token) {
    switch (token) {
    case GLFW_MOUSE_CURSOR:
        modes.cursor = false;
        // GLFW 3's disabled mode hides the cursor and holds it in the window, giving unlimited
        // movement. Without a window just the flag is stored, and glfwOpenWindow applies it.
        glfw3b::setCursorMode(glfw3b::CURSOR_DISABLED);
        break;
    case GLFW_STICKY_KEYS:
        modes.stickyKeys = false;
        // Keys released but not yet read would otherwise still report one press after the mode was
        // turned off. Keys really held down keep their 1.
        for (unsigned char& k : keys)
            if (k == STICKY) k = 0;
        break;
    case GLFW_STICKY_MOUSE_BUTTONS:
        modes.stickyButtons = false;
        for (unsigned char& b : buttons)
            if (b == STICKY) b = 0;
        break;
    case GLFW_KEY_REPEAT: modes.keyRepeat = false; break;
    case GLFW_AUTO_POLL_EVENTS: modes.autoPoll = false; break;
    default: break;
    }
}

// ---- [SECTION] time -----------------------------------------------------------

double glfwGetTime(void) { return monotonicNow() - timeBase; }

// Moves the zero point instead of storing a time. With the clock at 500, setting 10 puts timeBase
// at 490, and three seconds later glfwGetTime returns 13.
void glfwSetTime(double time) { timeBase = monotonicNow() - time; }

void glfwSleep(double time) {
    // Zero, negative and NaN all fail the comparison; they give up the processor once instead of
    // sleeping.
    if (!(time > 0)) {
        sched_yield();
        return;
    }
    // Caps the time so that the conversion to whole seconds stays in range.
    if (time > 1e9) time = 1e9;
    timespec ts;
    ts.tv_sec = (time_t)time;
    // The fraction becomes nanoseconds: 2.25 is split into 2 s and 250000000 ns. The check below
    // keeps the value under one second, as nanosleep requires.
    ts.tv_nsec = (long)((time - (double)ts.tv_sec) * 1e9);
    if (ts.tv_nsec > 999999999L) ts.tv_nsec = 999999999L;
    // When a signal interrupts the sleep, nanosleep writes the remaining time back to ts, so the
    // loop sleeps for the rest and not for the full time again.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---- [SECTION] extensions -----------------------------------------------------

int glfwExtensionSupported(const char* extension) { return glfw3b::extensionSupported(extension); }

void* glfwGetProcAddress(const char* procname) { return glfw3b::procAddress(procname); }

// Reads the version from the GL version string. Without a window, or if the text cannot be
// obtained, all three numbers are 0.
void glfwGetGLVersion(int* major, int* minor, int* rev) {
    int v[3] = {0, 0, 0};
    auto fn = reinterpret_cast<GetString>(glfw3b::procAddress("glGetString"));
    const unsigned char* text = fn && glfw3b::windowOpen() ? fn(0x1F02) : nullptr;
    if (text) {
        // "major.minor[.release] vendor text"
        const char* p = reinterpret_cast<const char*>(text);
        // Stops at the first part that is not a number or not followed by a dot. "4.6.0 vendor"
        // gives 4, 6, 0; "3.3 vendor" ends after the second number and leaves the release at 0.
        for (int i = 0; i < 3; i++) {
            char* end;
            long n = strtol(p, &end, 10);
            if (end == p) break;
            v[i] = (int)n;
            if (*end != '.') break;
            p = end + 1;
        }
    }
    if (major) *major = v[0];
    if (minor) *minor = v[1];
    if (rev) *rev = v[2];
}

// ---- [SECTION] X11 access -----------------------------------------------------

void* glfw2X11Display(void) { return glfw3b::x11Display(); }

unsigned long glfw2X11Window(void) { return glfw3b::x11Window(); }
