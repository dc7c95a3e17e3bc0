// The GLFW 2 interface the engine calls, by GLFW 2's names and numbers.
// Threads, mutexes and condition variables are built over POSIX threads; the
// window and input half is built over GLFW 3.
#pragma once

#ifdef _WIN32
#define GLFW2_API extern "C"
#else
#define GLFW2_API extern "C" __attribute__((visibility("default")))
#endif

// ---- [SECTION] threads, mutexes, condition variables -------------------------

typedef int GLFWthread;
typedef void* GLFWmutex;
typedef void* GLFWcond;
typedef void (*GLFWthreadfun)(void*);

#define GLFW_INFINITY 100000.0
#define GLFW_WAIT 1
#define GLFW_NOWAIT 0

// Returns a thread id >= 0, or -1 when the thread could not be created.
GLFW2_API GLFWthread glfwCreateThread(GLFWthreadfun fun, void* arg);
// Waits for the thread (GLFW_WAIT) or only checks it (GLFW_NOWAIT): 1 when it
// has ended (and its id is released), 0 when it still runs.
GLFW2_API int glfwWaitThread(GLFWthread id, int waitmode);
// Forgets a thread without waiting; the thread runs on detached.
GLFW2_API void glfwDestroyThread(GLFWthread id);
GLFW2_API GLFWthread glfwGetThreadID(void);
GLFW2_API int glfwGetNumberOfProcessors(void);

// NULL when the mutex could not be created.
GLFW2_API GLFWmutex glfwCreateMutex(void);
GLFW2_API void glfwDestroyMutex(GLFWmutex mutex);
GLFW2_API void glfwLockMutex(GLFWmutex mutex);
GLFW2_API void glfwUnlockMutex(GLFWmutex mutex);

// NULL when the condition could not be created.
GLFW2_API GLFWcond glfwCreateCond(void);
GLFW2_API void glfwDestroyCond(GLFWcond cond);
// Waits with the mutex held, at most timeout seconds (GLFW_INFINITY: without limit).
GLFW2_API void glfwWaitCond(GLFWcond cond, GLFWmutex mutex, double timeout);
GLFW2_API void glfwSignalCond(GLFWcond cond);
GLFW2_API void glfwBroadcastCond(GLFWcond cond);

// ---- [SECTION] window, input, time -------------------------------------------
// Built over GLFW 3, loaded at run time so that these names do not meet GLFW
// 3's own. GLFW 3 callbacks only queue events; the callbacks below are called
// from glfwPollEvents after GLFW 3 has returned, so an engine exception thrown
// by one never unwinds through GLFW.

#define GLFW_RELEASE 0
#define GLFW_PRESS 1

// Key codes: printable keys are their (upper-case) character, special keys
// are numbered from 257 without gaps.
#define GLFW_KEY_UNKNOWN -1
#define GLFW_KEY_SPACE 32
#define GLFW_KEY_SPECIAL 256
#define GLFW_KEY_ESC (GLFW_KEY_SPECIAL + 1)
#define GLFW_KEY_F1 (GLFW_KEY_SPECIAL + 2)
#define GLFW_KEY_F25 (GLFW_KEY_SPECIAL + 26)
#define GLFW_KEY_UP (GLFW_KEY_SPECIAL + 27)
#define GLFW_KEY_DOWN (GLFW_KEY_SPECIAL + 28)
#define GLFW_KEY_LEFT (GLFW_KEY_SPECIAL + 29)
#define GLFW_KEY_RIGHT (GLFW_KEY_SPECIAL + 30)
#define GLFW_KEY_LSHIFT (GLFW_KEY_SPECIAL + 31)
#define GLFW_KEY_RSHIFT (GLFW_KEY_SPECIAL + 32)
#define GLFW_KEY_LCTRL (GLFW_KEY_SPECIAL + 33)
#define GLFW_KEY_RCTRL (GLFW_KEY_SPECIAL + 34)
#define GLFW_KEY_LALT (GLFW_KEY_SPECIAL + 35)
#define GLFW_KEY_RALT (GLFW_KEY_SPECIAL + 36)
#define GLFW_KEY_TAB (GLFW_KEY_SPECIAL + 37)
#define GLFW_KEY_ENTER (GLFW_KEY_SPECIAL + 38)
#define GLFW_KEY_BACKSPACE (GLFW_KEY_SPECIAL + 39)
#define GLFW_KEY_INSERT (GLFW_KEY_SPECIAL + 40)
#define GLFW_KEY_DEL (GLFW_KEY_SPECIAL + 41)
#define GLFW_KEY_PAGEUP (GLFW_KEY_SPECIAL + 42)
#define GLFW_KEY_PAGEDOWN (GLFW_KEY_SPECIAL + 43)
#define GLFW_KEY_HOME (GLFW_KEY_SPECIAL + 44)
#define GLFW_KEY_END (GLFW_KEY_SPECIAL + 45)
#define GLFW_KEY_KP_0 (GLFW_KEY_SPECIAL + 46)
#define GLFW_KEY_KP_9 (GLFW_KEY_SPECIAL + 55)
#define GLFW_KEY_KP_DIVIDE (GLFW_KEY_SPECIAL + 56)
#define GLFW_KEY_KP_MULTIPLY (GLFW_KEY_SPECIAL + 57)
#define GLFW_KEY_KP_SUBTRACT (GLFW_KEY_SPECIAL + 58)
#define GLFW_KEY_KP_ADD (GLFW_KEY_SPECIAL + 59)
#define GLFW_KEY_KP_DECIMAL (GLFW_KEY_SPECIAL + 60)
#define GLFW_KEY_KP_EQUAL (GLFW_KEY_SPECIAL + 61)
#define GLFW_KEY_KP_ENTER (GLFW_KEY_SPECIAL + 62)
#define GLFW_KEY_KP_NUM_LOCK (GLFW_KEY_SPECIAL + 63)
#define GLFW_KEY_CAPS_LOCK (GLFW_KEY_SPECIAL + 64)
#define GLFW_KEY_SCROLL_LOCK (GLFW_KEY_SPECIAL + 65)
#define GLFW_KEY_PAUSE (GLFW_KEY_SPECIAL + 66)
#define GLFW_KEY_LSUPER (GLFW_KEY_SPECIAL + 67)
#define GLFW_KEY_RSUPER (GLFW_KEY_SPECIAL + 68)
#define GLFW_KEY_MENU (GLFW_KEY_SPECIAL + 69)
#define GLFW_KEY_LAST GLFW_KEY_MENU

#define GLFW_MOUSE_BUTTON_1 0
#define GLFW_MOUSE_BUTTON_8 7
#define GLFW_MOUSE_BUTTON_LAST GLFW_MOUSE_BUTTON_8
#define GLFW_MOUSE_BUTTON_LEFT 0
#define GLFW_MOUSE_BUTTON_RIGHT 1
#define GLFW_MOUSE_BUTTON_MIDDLE 2

// glfwOpenWindow modes.
#define GLFW_WINDOW 0x00010001
#define GLFW_FULLSCREEN 0x00010002

// glfwGetWindowParam queries; the second group are also glfwOpenWindowHint targets.
#define GLFW_OPENED 0x00020001
#define GLFW_ACTIVE 0x00020002
#define GLFW_ICONIFIED 0x00020003
#define GLFW_ACCELERATED 0x00020004
#define GLFW_RED_BITS 0x00020005
#define GLFW_GREEN_BITS 0x00020006
#define GLFW_BLUE_BITS 0x00020007
#define GLFW_ALPHA_BITS 0x00020008
#define GLFW_DEPTH_BITS 0x00020009
#define GLFW_STENCIL_BITS 0x0002000A
#define GLFW_REFRESH_RATE 0x0002000B
#define GLFW_ACCUM_RED_BITS 0x0002000C
#define GLFW_ACCUM_GREEN_BITS 0x0002000D
#define GLFW_ACCUM_BLUE_BITS 0x0002000E
#define GLFW_ACCUM_ALPHA_BITS 0x0002000F
#define GLFW_AUX_BUFFERS 0x00020010
#define GLFW_STEREO 0x00020011
#define GLFW_WINDOW_NO_RESIZE 0x00020012
#define GLFW_FSAA_SAMPLES 0x00020013
#define GLFW_OPENGL_VERSION_MAJOR 0x00020014
#define GLFW_OPENGL_VERSION_MINOR 0x00020015
#define GLFW_OPENGL_FORWARD_COMPAT 0x00020016
#define GLFW_OPENGL_DEBUG_CONTEXT 0x00020017
#define GLFW_OPENGL_PROFILE 0x00020018

#define GLFW_OPENGL_CORE_PROFILE 0x00050001
#define GLFW_OPENGL_COMPAT_PROFILE 0x00050002

// glfwEnable and glfwDisable tokens.
#define GLFW_MOUSE_CURSOR 0x00030001
#define GLFW_STICKY_KEYS 0x00030002
#define GLFW_STICKY_MOUSE_BUTTONS 0x00030003
#define GLFW_SYSTEM_KEYS 0x00030004
#define GLFW_KEY_REPEAT 0x00030005
#define GLFW_AUTO_POLL_EVENTS 0x00030006

struct GLFWvidmode {
    int Width, Height;
    int RedBits, GreenBits, BlueBits;
};

typedef void (*GLFWwindowsizefun)(int width, int height);
typedef int (*GLFWwindowclosefun)(void);
typedef void (*GLFWwindowrefreshfun)(void);
typedef void (*GLFWmousebuttonfun)(int button, int action);
typedef void (*GLFWmouseposfun)(int x, int y);
typedef void (*GLFWmousewheelfun)(int position);
typedef void (*GLFWkeyfun)(int key, int action);
typedef void (*GLFWcharfun)(int character, int action);

// 1 on success, 0 when GLFW 3 cannot be loaded or initialised.
GLFW2_API int glfwInit(void);
// Closes the window and releases GLFW 3.
GLFW2_API void glfwTerminate(void);
GLFW2_API void glfwGetVersion(int* major, int* minor, int* rev);

// 1 when the window opened (its context is then current), 0 otherwise. Sizes
// of 0 take 640 x 480; in fullscreen a size at or above the desktop's (for
// example 2147483647 x 2147483647) takes the desktop mode. Colour bits of 0
// take the default. The context is a compatibility one (fixed-function GL).
GLFW2_API int glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int alphabits,
                             int depthbits, int stencilbits, int mode);
// Hints for the next glfwOpenWindow only; it resets them.
GLFW2_API void glfwOpenWindowHint(int target, int hint);
GLFW2_API void glfwCloseWindow(void);
GLFW2_API void glfwSetWindowTitle(const char* title);
GLFW2_API void glfwGetWindowSize(int* width, int* height);
GLFW2_API void glfwSetWindowSize(int width, int height);
GLFW2_API void glfwSetWindowPos(int x, int y);
GLFW2_API void glfwIconifyWindow(void);
GLFW2_API void glfwRestoreWindow(void);
// Swaps the buffers; polls events too while automatic polling is enabled.
GLFW2_API void glfwSwapBuffers(void);
GLFW2_API void glfwSwapInterval(int interval);
// 0 for every query while no window is open, GLFW_OPENED included.
GLFW2_API int glfwGetWindowParam(int param);
// The size callback is called at once with the current size when a window is open.
GLFW2_API void glfwSetWindowSizeCallback(GLFWwindowsizefun cbfun);
// The callback's result decides a close request: non-zero closes the window.
// Without a callback the window closes.
GLFW2_API void glfwSetWindowCloseCallback(GLFWwindowclosefun cbfun);
GLFW2_API void glfwSetWindowRefreshCallback(GLFWwindowrefreshfun cbfun);

// Modes of the primary monitor, ascending by colour depth, then by area;
// returns how many were written.
GLFW2_API int glfwGetVideoModes(GLFWvidmode* list, int maxcount);
GLFW2_API void glfwGetDesktopMode(GLFWvidmode* mode);

// Reads the window system's events and then calls the callbacks for them, in order.
GLFW2_API void glfwPollEvents(void);
GLFW2_API void glfwWaitEvents(void);
// Key and button states as of the last poll: GLFW_PRESS or GLFW_RELEASE.
GLFW2_API int glfwGetKey(int key);
GLFW2_API int glfwGetMouseButton(int button);
GLFW2_API void glfwGetMousePos(int* xpos, int* ypos);
GLFW2_API void glfwSetMousePos(int xpos, int ypos);
// The wheel is an absolute position, moved by each wheel step.
GLFW2_API int glfwGetMouseWheel(void);
GLFW2_API void glfwSetMouseWheel(int pos);
GLFW2_API void glfwSetKeyCallback(GLFWkeyfun cbfun);
GLFW2_API void glfwSetCharCallback(GLFWcharfun cbfun);
GLFW2_API void glfwSetMouseButtonCallback(GLFWmousebuttonfun cbfun);
GLFW2_API void glfwSetMousePosCallback(GLFWmouseposfun cbfun);
GLFW2_API void glfwSetMouseWheelCallback(GLFWmousewheelfun cbfun);

// Seconds since glfwInit (or the last glfwSetTime), from a monotonic clock.
GLFW2_API double glfwGetTime(void);
GLFW2_API void glfwSetTime(double time);
// Sleeps the calling thread; 0 or less only yields.
GLFW2_API void glfwSleep(double time);

// These need the window's context to be current.
GLFW2_API int glfwExtensionSupported(const char* extension);
GLFW2_API void* glfwGetProcAddress(const char* procname);
GLFW2_API void glfwGetGLVersion(int* major, int* minor, int* rev);

GLFW2_API void glfwEnable(int token);
GLFW2_API void glfwDisable(int token);

// ---- [SECTION] X11 access -----------------------------------------------------
// The X connection and window of the open GLFW window (NULL / 0 when there is
// none), for the clipboard and the display DPI. Types are kept opaque here.
GLFW2_API void* glfw2X11Display(void);
GLFW2_API unsigned long glfw2X11Window(void);
