#include "RunHandler.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <stdio.h>

#include "Main.h"
#include "Struts.h"
#include "glfw2.h"
#include "tk/Input.h"

KVRRunHandler runHandler;
uint8_t kvrFullscreenCursor;
uint8_t kvrLogsRedirected;

void setRunHandler(Disposable* screen, KVRRunFunction run, KVRCloseFunction close, void* context) {
    runHandler = {run, close, context};
    bindDisposal(&mainDisp, screen);
}

int windowClosing(void) {
    lfprintln(LOC, stdout, "Window Close Requested");
    fflush(stdout);
    if (runHandler.close) return runHandler.close(runHandler.context);
    dispose(&mainDisp);
    return 1;
}

void kvrSwapBuffers(void) {
    if (kvrFullscreenCursor) {
        // Keep the mouse inside the screen; the cursor sprite is drawn here
        // once the sprite catalogue exists.
        int width, height, x, y;
        glfwGetWindowSize(&width, &height);
        if (width > 0 && height > 0) {
            glfwGetMousePos(&x, &y);
            int cx = x < 0 ? 0 : x >= width ? width - 1 : x;
            int cy = y < 0 ? 0 : y >= height ? height - 1 : y;
            if (cx != x || cy != y) glfwSetMousePos(cx, cy);
        }
    }
    glfwSwapBuffers();
}

void kvrMainLoop(void) {
    for (uint32_t frame = 0; glfwGetWindowParam(GLFW_OPENED); frame++) {
        GLenum error = glGetError();
        if (error != GL_NO_ERROR) {
            lfprintln(LOC, stdout, "OpenGL Error %#x: %s", error, reinterpret_cast<const char*>(gluErrorString(error)));
            fflush(stdout);
        }
        runHandler.run(runHandler.context);
        if (!disposableIsLive(&mainDisp)) break;
        inputSwap();
        if ((frame & 0xFF) == 0 && kvrLogsRedirected) {
            fflush(stderr);
            fflush(stdout);
        }
    }
}
