/*
 * Drives the program one frame at a time through whichever screen is current: the loop calls the
 * stored run function, and the screen decides whether its frame ends with a buffer swap.
 * Installing a screen also ties it to mainDisp, so disposing mainDisp takes the screen along and
 * ends the loop. The handler is read afresh on each pass, so a screen may install its successor in
 * mid-frame.
 */
#include "RunHandler.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <stdio.h>

#include "AssetCatalogues.h"
#include "Directories.h"
#include "GL/Texture.h"
#include "MIDI.h"
#include "Main.h"
#include "Observation.h"
#include "SteamAPI.h"
#include "Struts.h"
#include "glfw2.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "tk/Input.h"

KVRRunHandler runHandler;
uint8_t kvrFullscreenCursor;
uint64_t kvrFramesRun, kvrFrameDrawn;

void setRunHandler(Disposable* screen, KVRRunFunction run, KVRCloseFunction close, void* context) {
    guiResetMouse();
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

const Sprite* kvrCursorSprite(double uiScale) {
    if (uiScale < 1.125) return spr.cursor;
    if (uiScale < 1.375) return spr.cursor1;
    if (uiScale < 1.625) return spr.cursor2;
    if (uiScale < 1.875) return spr.cursor3;
    return spr.cursor4;
}

void kvrSwapBuffers(void) {
    const int width = guiRoot.pixelWidth, height = guiRoot.pixelHeight;
    // An empty window is left out because the clamp below would yield -1 for a width or height of
    // 0.
    if (kvrFullscreenCursor && width > 0 && height > 0) {
        int x, y;
        glfwGetMousePos(&x, &y);
        const int cx = x < 0 ? 0 : x >= width ? width - 1 : x;
        const int cy = y < 0 ? 0 : y >= height ? height - 1 : y;
        if (cx != x || cy != y) glfwSetMousePos(cx, cy);
        glMatrixMode(GL_PROJECTION);
        glCheckError(LOC, "glMatrixMode(%d)", GL_PROJECTION);
        glLoadIdentity();
        glCheckError(LOC, "glLoadIdentity()");
        // One unit per pixel with y downwards, so the mouse position serves unscaled.
        glOrtho(0, width, height, 0, -1, 1);
        glCheckError(LOC, "glOrtho(%d, %d, %d, %d, %d, %d)", 0, width, height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glCheckError(LOC, "glMatrixMode(%d)", GL_MODELVIEW);
        paintIcon(kvrCursorSprite(guiRoot.uiScale), 0xFFFFFFFF, cx, cy);
    }
    glfwSwapBuffers();
    // Equals kvrFramesRun only once the current frame has been presented; a run handler that skips
    // the swap leaves it behind.
    kvrFrameDrawn = kvrFramesRun;
}

void kvrMainLoop(void) {
    for (uint32_t frame = 0; glfwGetWindowParam(GLFW_OPENED); frame++) {
        GLenum error = glGetError();
        if (error != GL_NO_ERROR) {
            lfprintln(LOC, stdout, "OpenGL Error %#x: %s", error, reinterpret_cast<const char*>(gluErrorString(error)));
            fflush(stdout);
        }
        // The SoundFont start-up began: in place once read, or its failure
        // ends the run as it would have during start-up.
        if (midiLoadEnded()) midiWait();
        kvrFramesRun++;
        runHandler.run(runHandler.context);
        // The handler may have disposed mainDisp, so the rest of the frame's work is skipped.
        if (!disposableIsLive(&mainDisp)) break;
        if (frame == 0) kvrStartUpFinish();
        kvrObsFrameWrite();
        inputSwap();
        if (steamActive && disposableIsLive(&mainDisp)) steamAPIRunCallbacks();
        // Only the redirected streams: with "nolog" nothing is flushed here.
        if ((frame & 0xFF) == 0) kvrLogFlush();
    }
}
