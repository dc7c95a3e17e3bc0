/*
 * Clears the window to one flat colour per frame and counts the frames drawn. The constructor
 * hands the screen to setRunHandler as the context of plainRun, so the frame function finds its
 * counter there, and the dispose callback prints that counter.
 */
#include "PlainScreen.h"

#include <GL/gl.h>

#include "GL/Texture.h"
#include "Memory.h"
#include "RunHandler.h"
#include "Struts.h"
#include "glfw2.h"
#include "tk/RateLimiter.h"

namespace {

void plainRun(void* context) {
    auto* screen = static_cast<KVRPlainScreen*>(context);
    int width, height;
    glfwGetWindowSize(&width, &height);
    glViewport(0, 0, width, height);
    glCheckError(LOC, "glViewport(%d, %d, %d, %d)", 0, 0, width, height);
    // The top byte is dropped and alpha is fixed at 1. For 0xFF1F3B57 red is 0x1F, so 31 / 255 =
    // 0.12.
    constexpr uint32_t c = KVR_PLAIN_SCREEN_COLOR;
    glClearColor(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glCheckError(LOC, "glClear(%d)", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    screen->frames++;
    rateLimiterRun();
    kvrSwapBuffers();
}

void plainDispose(Disposable* d) {
    auto* screen = reinterpret_cast<KVRPlainScreen*>(d);
    lfprintln(LOC, stdout, "Plain screen closed after %u frames", screen->frames);
}

}  // namespace

KVRPlainScreen* kvrPlainScreenNewL(Location loc) {
    auto* screen = static_cast<KVRPlainScreen*>(ocallocL(loc, sizeof(KVRPlainScreen)));
    // If the setup fails, the block goes to deferredDel instead of being returned.
    TRY {
        FINALLY(EXC_ANY, deferredDel, screen);
        disposableInitL(LOC, &screen->disposable, plainDispose);
        screen->disposable.name = "plainScreen";
    } END_TRY
    screen->disposable.selfBlock = screen;
    setRunHandler(&screen->disposable, plainRun, nullptr, screen);
    return screen;
}
