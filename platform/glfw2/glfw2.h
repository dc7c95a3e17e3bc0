// The GLFW 2 interface the engine calls, by GLFW 2's names and numbers.
// Threads, mutexes and condition variables are built over POSIX threads; the
// window and input half is built over GLFW 3.
#pragma once

#define GLFW2_API extern "C" __attribute__((visibility("default")))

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
