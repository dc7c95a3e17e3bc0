// The GLFW 3 side of the GLFW 2 window layer: loads libglfw at run time (its
// function names are the GLFW 2 names this layer defines), owns the one
// window, and turns GLFW 3 callbacks into queued events.
#include "glfw2_bridge.h"

#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <vector>

// ---- [SECTION] loading --------------------------------------------------------

namespace {

// This single list drives both the Glfw3 slots and the lookups in load(), so a new GLFW 3 call is
// added here and nowhere else. Each entry is mandatory: load() refuses a library that lacks even
// one of them.
#define GLFW3_FUNCTIONS(X)                                                                          \
    X(glfwInit) X(glfwTerminate) X(glfwSetErrorCallback) X(glfwWindowHint) X(glfwDefaultWindowHints) \
    X(glfwCreateWindow) X(glfwDestroyWindow) X(glfwMakeContextCurrent) X(glfwSetWindowTitle)         \
    X(glfwGetWindowSize) X(glfwSetWindowSize) X(glfwSetWindowPos) X(glfwIconifyWindow)               \
    X(glfwRestoreWindow) X(glfwSwapBuffers) X(glfwSwapInterval) X(glfwGetWindowAttrib)               \
    X(glfwGetCursorPos) X(glfwSetCursorPos) X(glfwSetInputMode) X(glfwGetPrimaryMonitor)             \
    X(glfwGetVideoMode) X(glfwGetVideoModes) X(glfwPollEvents) X(glfwWaitEvents)                     \
    X(glfwExtensionSupported) X(glfwGetProcAddress) X(glfwGetX11Display) X(glfwGetX11Window)         \
    X(glfwSetKeyCallback) X(glfwSetCharCallback) X(glfwSetMouseButtonCallback)                       \
    X(glfwSetCursorPosCallback) X(glfwSetScrollCallback) X(glfwSetWindowCloseCallback)               \
    X(glfwSetWindowShouldClose) X(glfwSetWindowSizeCallback) X(glfwSetWindowRefreshCallback)

// Holds one function pointer per list entry. decltype(&::name) takes the exact type from the GLFW
// 3 header, so calls through g3 are type-checked although nothing is linked. The leading :: is
// needed because the member being declared has the same name as the function.
struct Glfw3 {
#define GLFW3_SLOT(name) decltype(&::name) name;
    GLFW3_FUNCTIONS(GLFW3_SLOT)
#undef GLFW3_SLOT
};

// The pointers count as valid once library is set. A load that fails halfway has filled some of
// them from a handle it then closed, so test library, or a flag that implies it, before calling
// through g3.
Glfw3 g3;
// Set as the last step of load(), after each symbol was found. It stays set through terminate(),
// so a later init() reuses the loaded library.
void* library = nullptr;
bool initialised = false;
GLFWwindow* window = nullptr;
// Events wait here between the GLFW 3 callbacks and takeEvents(), oldest first. The fields are
// kind, a, b, x, y: integers travel in a and b, cursor and scroll values in x and y. No lock
// guards it, so feeding and taking belong on one thread.
std::vector<glfw3b::Event> queue;
// GLFW 3 reports characters without saying whether they come from a repeat. The last key action is
// remembered here so that the character following it can be marked the same way.
bool lastKeyRepeat = false;

bool load() {
    if (library) return true;
    // The versioned name is tried first; the plain one is a fallback for systems that have just
    // that link.
    static const char* const names[] = {"libglfw.so.3", "libglfw.so"};
    void* handle = nullptr;
    for (const char* n : names) {
        // RTLD_LOCAL keeps GLFW 3's symbols out of the global scope, where their names would meet
        // the identical ones of this layer. RTLD_NOW makes unresolved references fail here rather
        // than at a later call.
        handle = dlopen(n, RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
    }
    if (!handle) {
        // dlerror() describes the most recent failure, so the message is about the last name
        // tried.
        fprintf(stderr, "Failed to load GLFW 3: %s\n", dlerror());
        return false;
    }
    // Symbols are looked up in GLFW 3 itself, never in this layer.
#define GLFW3_LOAD(name)                                                        \
    g3.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));        \
    if (!g3.name) {                                                             \
        fprintf(stderr, "Failed to find %s in GLFW 3\n", #name);               \
        dlclose(handle);                                                        \
        return false;                                                           \
    }
    // Expands to one lookup and check per entry. The first missing symbol closes the handle and
    // leaves library null, so a later call starts again from dlopen.
    GLFW3_FUNCTIONS(GLFW3_LOAD)
#undef GLFW3_LOAD
    library = handle;
    return true;
}

// Reports and nothing more: callers learn of a failure from the return value of the call that
// failed.
void onError(int code, const char* text) { fprintf(stderr, "GLFW error 0x%x: %s\n", code, text); }

// Callbacks run inside GLFW 3: they only append, and never let anything escape.
void push(glfw3b::Event e) {
    try {
        queue.push_back(e);
    } catch (...) {
        // Out of memory: the event is lost, GLFW is not unwound.
    }
}

void onKey(GLFWwindow*, int key, int scancode, int action, int mods) { glfw2FeedKey(key, scancode, action, mods); }
void onChar(GLFWwindow*, unsigned int cp) { glfw2FeedChar(cp); }
void onButton(GLFWwindow*, int button, int action, int mods) { glfw2FeedMouseButton(button, action, mods); }
void onCursor(GLFWwindow*, double x, double y) { glfw2FeedCursor(x, y); }
void onScroll(GLFWwindow*, double dx, double dy) { glfw2FeedScroll(dx, dy); }
// The new width and height travel in a and b; dispatch hands them to the GLFW 2 size callback in
// that order.
void onSize(GLFWwindow*, int w, int h) { push({glfw3b::EV_SIZE, w, h, 0, 0}); }
void onRefresh(GLFWwindow*) { push({glfw3b::EV_REFRESH, 0, 0, 0, 0}); }
void onClose(GLFWwindow* w) {
    // The decision is the GLFW 2 close callback's, made after the poll.
    g3.glfwSetWindowShouldClose(w, GLFW_FALSE);
    // Only queues the request. The window stays alive until dispatch has asked the application, so
    // it is not destroyed from within its own callback.
    glfw2FeedClose();
}

// Turns any negative request into GLFW 3's "no preference" value. Zero is passed on as a real
// wish: a depth of 0 asks for no depth buffer, a depth of -1 leaves the choice open.
int hintOrDontCare(int v) { return v < 0 ? GLFW_DONT_CARE : v; }

}  // namespace

// ---- [SECTION] key codes ------------------------------------------------------

int glfw2KeyFromGlfw3(int key) {
    // Printable keys carry their character in both versions.
    if (key >= GLFW_KEY_SPACE && key <= GLFW_KEY_GRAVE_ACCENT) return key;
    // The 25 function keys are consecutive in both numberings: F1 gives 258, F12 gives 269 and F25
    // gives 282, just below the 283 of the up arrow.
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) return 258 + (key - GLFW_KEY_F1);
    // Keypad digits run from 302 for 0 to 311 for 9, and the keypad operators in the switch carry
    // on at 312.
    if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) return 302 + (key - GLFW_KEY_KP_0);
    switch (key) {
    case GLFW_KEY_ESCAPE: return 257;
    case GLFW_KEY_UP: return 283;
    case GLFW_KEY_DOWN: return 284;
    case GLFW_KEY_LEFT: return 285;
    case GLFW_KEY_RIGHT: return 286;
    case GLFW_KEY_LEFT_SHIFT: return 287;
    case GLFW_KEY_RIGHT_SHIFT: return 288;
    case GLFW_KEY_LEFT_CONTROL: return 289;
    case GLFW_KEY_RIGHT_CONTROL: return 290;
    case GLFW_KEY_LEFT_ALT: return 291;
    case GLFW_KEY_RIGHT_ALT: return 292;
    case GLFW_KEY_TAB: return 293;
    case GLFW_KEY_ENTER: return 294;
    case GLFW_KEY_BACKSPACE: return 295;
    case GLFW_KEY_INSERT: return 296;
    case GLFW_KEY_DELETE: return 297;
    case GLFW_KEY_PAGE_UP: return 298;
    case GLFW_KEY_PAGE_DOWN: return 299;
    case GLFW_KEY_HOME: return 300;
    case GLFW_KEY_END: return 301;
    case GLFW_KEY_KP_DIVIDE: return 312;
    case GLFW_KEY_KP_MULTIPLY: return 313;
    case GLFW_KEY_KP_SUBTRACT: return 314;
    case GLFW_KEY_KP_ADD: return 315;
    case GLFW_KEY_KP_DECIMAL: return 316;
    case GLFW_KEY_KP_EQUAL: return 317;
    case GLFW_KEY_KP_ENTER: return 318;
    case GLFW_KEY_NUM_LOCK: return 319;
    case GLFW_KEY_CAPS_LOCK: return 320;
    case GLFW_KEY_SCROLL_LOCK: return 321;
    case GLFW_KEY_PAUSE: return 322;
    case GLFW_KEY_LEFT_SUPER: return 323;
    case GLFW_KEY_RIGHT_SUPER: return 324;
    case GLFW_KEY_MENU: return 325;
    default: return -1;  // unknown, the non-US keys and print screen have no GLFW 2 code
    }
}

// ---- [SECTION] event feed -----------------------------------------------------

void glfw2FeedKey(int key, int scancode, int action, int mods) {
    (void)scancode;
    // Any other action value is dropped before it can touch lastKeyRepeat.
    if (action != GLFW_PRESS && action != GLFW_RELEASE && action != GLFW_REPEAT) return;
    // Recorded before the key is translated, so that a key without a GLFW 2 code still marks the
    // character it produces as a repeat or not.
    lastKeyRepeat = action == GLFW_REPEAT;
    int code = glfw2KeyFromGlfw3(key);
    // b is 2 for a repeat, 1 for a press and 0 for a release. Dispatch treats any non-zero value
    // as a press, but can filter out the 2 when key repeat is off.
    if (code >= 0) push({glfw3b::EV_KEY, code, action == GLFW_REPEAT ? 2 : action == GLFW_PRESS ? 1 : 0, 0, 0});
    // GLFW 3 sends no character while Control is held; paste needs Control+V's.
    if (key == GLFW_KEY_V && (mods & GLFW_MOD_CONTROL) && action != GLFW_RELEASE)
        push({glfw3b::EV_CHAR, (mods & GLFW_MOD_SHIFT) ? 'V' : 'v', lastKeyRepeat ? 1 : 0, 0, 0});
}

void glfw2FeedChar(unsigned int codepoint) {
    // 0x10FFFF is the last Unicode code point. The limit also ensures that the value fits the int
    // it is cast to.
    if (codepoint > 0x10FFFF) return;
    // The repeat mark comes from the key event before it. Holding A gives a first character with b
    // = 0 and the following ones with b = 1, which dispatch drops unless key repeat is enabled.
    push({glfw3b::EV_CHAR, (int)codepoint, lastKeyRepeat ? 1 : 0, 0, 0});
}

void glfw2FeedMouseButton(int button, int action, int mods) {
    (void)mods;
    // Accepts the eight buttons 0 to 7, pressed or released; anything else is ignored.
    if (button < 0 || button > 7 || (action != GLFW_PRESS && action != GLFW_RELEASE)) return;
    push({glfw3b::EV_BUTTON, button, action == GLFW_PRESS ? 1 : 0, 0, 0});
}

// The position stays fractional in the queue; rounding to whole pixels is left to dispatch.
void glfw2FeedCursor(double x, double y) { push({glfw3b::EV_CURSOR, 0, 0, x, y}); }

void glfw2FeedScroll(double dx, double dy) {
    (void)dx;
    // GLFW 2 has a single vertical wheel, so sideways movement is ignored and a purely horizontal
    // scroll queues nothing.
    if (dy != 0) push({glfw3b::EV_SCROLL, 0, 0, 0, dy});
}

void glfw2FeedClose(void) { push({glfw3b::EV_CLOSE, 0, 0, 0, 0}); }

// ---- [SECTION] library and window ---------------------------------------------

namespace glfw3b {

// Can be repeated: a second call returns true without touching GLFW 3. If glfwInit fails, the
// library stays loaded and the next call tries the start-up again without another dlopen.
bool init() {
    if (initialised) return true;
    if (!load()) return false;
    // GLFW 3 allows this before glfwInit, and it has to come first for errors during start-up to
    // be printed.
    g3.glfwSetErrorCallback(onError);
    if (!g3.glfwInit()) return false;
    initialised = true;
    return true;
}

void terminate() {
    if (!initialised) return;
    // The window goes before the library that owns it. This also sets window to null, so later
    // calls cannot hand GLFW 3 a dead handle.
    closeWindow();
    g3.glfwTerminate();
    initialised = false;
    // closeWindow() returns early when no window is open, leaving queued events in place, so the
    // queue is emptied here as well.
    queue.clear();
}

// Creates the window, makes its context current and connects the callbacks. Returns false, with
// window unchanged, when the library is not started, a window is already open, fullscreen finds no
// monitor, or GLFW 3 refuses the request.
bool openWindow(const WindowRequest& r) {
    if (!initialised || window) return false;
    // GLFW 3 hints persist from one window to the next, so each request begins from the defaults
    // and leaves nothing behind for the following one.
    g3.glfwDefaultWindowHints();
    g3.glfwWindowHint(GLFW_RED_BITS, hintOrDontCare(r.red));
    g3.glfwWindowHint(GLFW_GREEN_BITS, hintOrDontCare(r.green));
    g3.glfwWindowHint(GLFW_BLUE_BITS, hintOrDontCare(r.blue));
    g3.glfwWindowHint(GLFW_ALPHA_BITS, hintOrDontCare(r.alpha));
    g3.glfwWindowHint(GLFW_DEPTH_BITS, hintOrDontCare(r.depth));
    g3.glfwWindowHint(GLFW_STENCIL_BITS, hintOrDontCare(r.stencil));
    g3.glfwWindowHint(GLFW_ACCUM_RED_BITS, r.accumRed);
    g3.glfwWindowHint(GLFW_ACCUM_GREEN_BITS, r.accumGreen);
    g3.glfwWindowHint(GLFW_ACCUM_BLUE_BITS, r.accumBlue);
    g3.glfwWindowHint(GLFW_ACCUM_ALPHA_BITS, r.accumAlpha);
    g3.glfwWindowHint(GLFW_AUX_BUFFERS, r.auxBuffers);
    g3.glfwWindowHint(GLFW_STEREO, r.stereo ? GLFW_TRUE : GLFW_FALSE);
    g3.glfwWindowHint(GLFW_SAMPLES, r.samples);
    g3.glfwWindowHint(GLFW_REFRESH_RATE, r.refreshRate > 0 ? r.refreshRate : GLFW_DONT_CARE);
    g3.glfwWindowHint(GLFW_RESIZABLE, r.noResize ? GLFW_FALSE : GLFW_TRUE);
    g3.glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    // Without a requested major version, 1.0 is asked for, which leaves the driver free to return
    // a newer compatible context. A minor version given without a major one is ignored.
    g3.glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, r.versionMajor > 0 ? r.versionMajor : 1);
    g3.glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, r.versionMajor > 0 ? r.versionMinor : 0);
    g3.glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, r.forwardCompat ? GLFW_TRUE : GLFW_FALSE);
    g3.glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, r.debugContext ? GLFW_TRUE : GLFW_FALSE);
    // The engine draws fixed-function: a profile is only asked for where one exists
    // (3.2 and later), and then compatibility unless core was requested.
    bool profiled = r.versionMajor > 3 || (r.versionMajor == 3 && r.versionMinor >= 2);
    // GLFW 3 rejects a specific profile below version 3.2, so 2.1 and 3.1 get "any". For 3.2, 3.3
    // or 4.0 the answer is core if requested; PROFILE_ANY ends up as compatibility there.
    g3.glfwWindowHint(GLFW_OPENGL_PROFILE, !profiled               ? GLFW_OPENGL_ANY_PROFILE
                                           : r.profile == PROFILE_CORE ? GLFW_OPENGL_CORE_PROFILE
                                                                       : GLFW_OPENGL_COMPAT_PROFILE);

    // A null monitor means a windowed window to glfwCreateWindow, so a fullscreen request without
    // a monitor must stop here or it would silently open in a window.
    GLFWmonitor* monitor = r.fullscreen ? g3.glfwGetPrimaryMonitor() : nullptr;
    if (r.fullscreen && !monitor) return false;
    int w = r.width, h = r.height;
    if (monitor) {
        const GLFWvidmode* desk = g3.glfwGetVideoMode(monitor);
        // A missing size, or one that reaches the desktop's in either direction, takes the whole
        // desktop mode. On a 1920x1080 desktop, 1920x800 and 2560x1440 both become 1920x1080,
        // while 1280x720 is kept and makes GLFW 3 look for the closest mode.
        if (desk && (w <= 0 || h <= 0 || w >= desk->width || h >= desk->height)) {
            w = desk->width;
            h = desk->height;
            // Replaces the "no preference" hint set above, so that the desktop's refresh rate is
            // kept along with its size. A rate given by the caller is left alone.
            if (r.refreshRate <= 0) g3.glfwWindowHint(GLFW_REFRESH_RATE, desk->refreshRate);
        }
    }
    // Each dimension falls back on its own: 800x0 becomes 800x480. Fullscreen gets here with a
    // missing size only if the desktop mode could not be read.
    if (w <= 0) w = 640;
    if (h <= 0) h = 480;
    {
#if defined(__SANITIZE_ADDRESS__)
        // The OpenGL driver, loaded here, keeps a block of its one-time set-up
        // in its own globals and is unloaded again before the leak check
        // runs: the block is the driver's, not ours.
        __lsan::ScopedDisabler driverSetUp;
#endif
        window = g3.glfwCreateWindow(w, h, "GLFW Window", monitor, nullptr);
    }
    g3.glfwDefaultWindowHints();
    if (!window) return false;
    // The context becomes current on the calling thread. The swap interval and the GL function
    // lookups act on the current context, so they depend on this step.
    g3.glfwMakeContextCurrent(window);
    g3.glfwSetKeyCallback(window, onKey);
    g3.glfwSetCharCallback(window, onChar);
    g3.glfwSetMouseButtonCallback(window, onButton);
    g3.glfwSetCursorPosCallback(window, onCursor);
    g3.glfwSetScrollCallback(window, onScroll);
    g3.glfwSetWindowCloseCallback(window, onClose);
    g3.glfwSetWindowSizeCallback(window, onSize);
    g3.glfwSetWindowRefreshCallback(window, onRefresh);
    // The fullscreen game draws its own cursor.
    if (monitor) g3.glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    return true;
}

// Destroys the window and the traces of its input. Without an open window it does nothing, so
// glfwCloseWindow and terminate() may both call it.
void closeWindow() {
    if (!window) return;
    g3.glfwDestroyWindow(window);
    window = nullptr;
    // Events still queued belong to the destroyed window. Dropping them also ends a running
    // dispatchQueued() loop, whose next takeEvents() returns 0.
    queue.clear();
    lastKeyRepeat = false;
}

bool windowOpen() { return window != nullptr; }

void setTitle(const char* title) {
    if (window) g3.glfwSetWindowTitle(window, title ? title : "");
}

// Reports 0x0 when no window is open. Either pointer may be null if the caller wants just one
// dimension.
void windowSize(int* width, int* height) {
    int w = 0, h = 0;
    if (window) g3.glfwGetWindowSize(window, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

void setWindowSize(int width, int height) {
    // Sizes of zero or less are ignored rather than passed to GLFW 3.
    if (window && width > 0 && height > 0) g3.glfwSetWindowSize(window, width, height);
}

void setWindowPos(int x, int y) {
    if (window) g3.glfwSetWindowPos(window, x, y);
}

void iconify() {
    if (window) g3.glfwIconifyWindow(window);
}

void restore() {
    if (window) g3.glfwRestoreWindow(window);
}

void swapBuffers() {
    if (window) g3.glfwSwapBuffers(window);
}

void swapInterval(int interval) {
    // GLFW 3 applies the interval to the current context, not to a window argument; the check
    // stands in for "a context has been made".
    if (window) g3.glfwSwapInterval(interval);
}

// Returns GLFW 3's attribute value unchanged, except for the profile. Without a window the answer
// is 0 for each state.
int windowState(WindowState which) {
    if (!window) return 0;
    switch (which) {
    case WS_FOCUSED: return g3.glfwGetWindowAttrib(window, GLFW_FOCUSED);
    case WS_ICONIFIED: return g3.glfwGetWindowAttrib(window, GLFW_ICONIFIED);
    case WS_RESIZABLE: return g3.glfwGetWindowAttrib(window, GLFW_RESIZABLE);
    case WS_VERSION_MAJOR: return g3.glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MAJOR);
    case WS_VERSION_MINOR: return g3.glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MINOR);
    case WS_FORWARD_COMPAT: return g3.glfwGetWindowAttrib(window, GLFW_OPENGL_FORWARD_COMPAT);
    case WS_DEBUG_CONTEXT: return g3.glfwGetWindowAttrib(window, GLFW_OPENGL_DEBUG_CONTEXT);
    case WS_PROFILE: {
        // The profile is translated to the bridge's own constants, because glfw2_window.cpp works
        // with the GLFW 2 header and not with GLFW 3's values.
        int p = g3.glfwGetWindowAttrib(window, GLFW_OPENGL_PROFILE);
        return p == GLFW_OPENGL_CORE_PROFILE ? PROFILE_CORE : p == GLFW_OPENGL_COMPAT_PROFILE ? PROFILE_COMPAT : PROFILE_ANY;
    }
    }
    return 0;
}

// Both pointers must be valid, unlike in windowSize(). Without a window the position is 0, 0.
void cursorPos(double* x, double* y) {
    double cx = 0, cy = 0;
    if (window) g3.glfwGetCursorPos(window, &cx, &cy);
    *x = cx;
    *y = cy;
}

void setCursorPos(double x, double y) {
    if (window) g3.glfwSetCursorPos(window, x, y);
}

void setCursorMode(CursorMode mode) {
    if (!window) return;
    g3.glfwSetInputMode(window, GLFW_CURSOR,
                        mode == CURSOR_DISABLED ? GLFW_CURSOR_DISABLED
                        : mode == CURSOR_HIDDEN ? GLFW_CURSOR_HIDDEN
                                                : GLFW_CURSOR_NORMAL);
}

// Leaves *mode untouched when it returns false, which happens before init(), without a monitor, or
// when the mode cannot be read.
bool desktopMode(VideoMode* mode) {
    if (!initialised) return false;
    GLFWmonitor* m = g3.glfwGetPrimaryMonitor();
    const GLFWvidmode* v = m ? g3.glfwGetVideoMode(m) : nullptr;
    if (!v) return false;
    *mode = {v->width, v->height, v->redBits, v->greenBits, v->blueBits, v->refreshRate};
    return true;
}

// Fills modes with at most max distinct modes of the primary monitor and returns how many were
// written; 0 covers a library not started, a missing monitor and a max of zero or less.
int videoModes(VideoMode* modes, int max) {
    if (!initialised || max <= 0) return 0;
    GLFWmonitor* m = g3.glfwGetPrimaryMonitor();
    int n = 0;
    const GLFWvidmode* v = m ? g3.glfwGetVideoModes(m, &n) : nullptr;
    if (!v) return 0;
    std::vector<VideoMode> all;
    for (int i = 0; i < n; i++) {
        // The refresh rate is set to 0 and left out of the comparison, as the GLFW 2 mode has no
        // such field. 1920x1080 at 60 Hz and at 144 Hz therefore becomes one entry.
        VideoMode x{v[i].width, v[i].height, v[i].redBits, v[i].greenBits, v[i].blueBits, 0};
        bool seen = false;
        for (const VideoMode& y : all)
            seen = seen || (y.width == x.width && y.height == x.height && y.red == x.red && y.green == x.green &&
                            y.blue == x.blue);
        if (!seen) all.push_back(x);
    }
    std::sort(all.begin(), all.end(), [](const VideoMode& a, const VideoMode& b) {
        // Orders by total colour bits first, then by area. A 16-bit 1920x1080 comes before a
        // 24-bit 1280x720, which comes before a 24-bit 1920x1080.
        int da = a.red + a.green + a.blue, db = b.red + b.green + b.blue;
        if (da != db) return da < db;
        return (long)a.width * a.height < (long)b.width * b.height;
    });
    // The list is cut after sorting, so a small max loses the deepest and largest modes.
    int count = std::min((int)all.size(), max);
    for (int i = 0; i < count; i++) modes[i] = all[i];
    return count;
}

void poll() {
    if (initialised) g3.glfwPollEvents();
}

void wait() {
    // Blocks until GLFW 3 has something to process. The callbacks run inside this call and fill
    // the queue before it returns.
    if (initialised) g3.glfwWaitEvents();
}

// Moves up to max of the oldest events to out, which must have room for them, and returns the
// number moved; 0 means the queue is empty. Taking them out before they are handled lets a handler
// clear or extend the queue.
size_t takeEvents(Event* out, size_t max) {
    size_t n = std::min(max, queue.size());
    std::copy(queue.begin(), queue.begin() + n, out);
    queue.erase(queue.begin(), queue.begin() + n);
    return n;
}

size_t queuedEvents() { return queue.size(); }

// Tests library rather than window, since window is still null while glfwCreateWindow runs. The
// call goes through g3 to GLFW 3's own function, so it does not loop back into this layer.
int extensionSupported(const char* name) {
    // Also reached by GLFW 3 itself through the GLFW 2 name: never refuse here.
    return library && name ? g3.glfwExtensionSupported(name) : 0;
}

void* procAddress(const char* name) {
    // GLFW 3 looks the function up for the current context, so a useful answer needs an open
    // window even though just the library is tested.
    return library && name ? reinterpret_cast<void*>(g3.glfwGetProcAddress(name)) : nullptr;
}

void* x11Display() { return initialised ? reinterpret_cast<void*>(g3.glfwGetX11Display()) : nullptr; }

// Returns 0 when no window is open, which X11 uses as "no window".
unsigned long x11Window() { return window ? (unsigned long)g3.glfwGetX11Window(window) : 0; }

}  // namespace glfw3b
