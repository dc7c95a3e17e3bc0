#include "menus/TrainMenu.h"

#include <GL/gl.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/Texture.h"
#include "Memory.h"
#include "RunHandler.h"
#include "Struts.h"
#include "glfw2.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "tk/Input.h"
#include "tk/RateLimiter.h"

namespace {

// Sky and ground in window pixels, with two rails running to the horizon.
void paintBackdrop(int w, int h) {
    const int horizon = h * 3 / 5;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    paintColor(TRAIN_MENU_SKY_TOP);
    glVertex2i(0, 0);
    glVertex2i(w, 0);
    paintColor(TRAIN_MENU_SKY_HORIZON);
    glVertex2i(w, horizon);
    glVertex2i(0, horizon);
    paintColor(TRAIN_MENU_GROUND);
    glVertex2i(0, horizon);
    glVertex2i(w, horizon);
    glVertex2i(w, h);
    glVertex2i(0, h);
    glEnd();
    // Sleepers, then the two rails meeting at the middle of the horizon.
    const float cx = w * 0.5f, gauge = w * 0.18f;
    glBegin(GL_QUADS);
    paintColor(0xFF5A4030);
    for (int i = 1; i <= 12; i++) {
        float t = (float)i / 12, t2 = t * t;
        float y = horizon + (h - horizon) * t2, half = gauge * t2 * 1.4f, thick = 1 + 10 * t2;
        glVertex2f(cx - half, y);
        glVertex2f(cx + half, y);
        glVertex2f(cx + half, y + thick);
        glVertex2f(cx - half, y + thick);
    }
    glEnd();
    glBegin(GL_TRIANGLES);
    paintColor(0xFFB8B8C0);
    for (int side = -1; side <= 1; side += 2) {
        glVertex2f(cx, (float)horizon);
        glVertex2f(cx + side * gauge - 6, (float)h);
        glVertex2f(cx + side * gauge + 6, (float)h);
    }
    glEnd();
    glCheckError(LOC, "glEnd()");
}

void paintText(BmfText* text, float x, float y, float scale, uint32_t argb) {
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(scale, scale, 1);
    glEnable(GL_TEXTURE_2D);
    paintColor(argb);
    bmfTextRender(text);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    glCheckError(LOC, "glPopMatrix()");
}

}  // namespace

TrainMenu* trainMenuInit(uint8_t inGame) {
    auto* menu = zefNewL<TrainMenu>(LOC, [](TrainMenu* m) {
        disposableInitL(LOC, &m->disposable, trainMenuDispose);
        m->disposable.name = "trainMenu";
    });
    menu->inGame = inGame;
    TRY {
        FINALLY(EXC_ANY, disposeV, &menu->disposable);
        bmfTextInit(&menu->title, &fonts.ubuntu16);
        bindDisposal(&menu->disposable, &menu->title.disposable);
        bmfTextBuild(&menu->title, "Kelvarin", 0, 0, 0.5f, 0.5f);
        bmfTextInit(&menu->subtitle, &fonts.ubuntu12);
        bindDisposal(&menu->disposable, &menu->subtitle.disposable);
        bmfTextBuild(&menu->subtitle, "Train logistics and economy", 0, 0, 0.5f, 0.5f);
        menu->desktop = desktopNewL(LOC);
        bindDisposal(&menu->disposable, &menu->desktop->component.disposable);
        if (!inGame) setRunHandler(&menu->disposable, trainMenuRun, nullptr, menu);
    } END_TRY
    return menu;
}

void trainMenuRun(void* context) {
    auto* menu = static_cast<TrainMenu*>(context);
    int width, height;
    glfwGetWindowSize(&width, &height);
    guiResize(&menu->desktop->component, width, height);
    int mouseX, mouseY;
    glfwGetMousePos(&mouseX, &mouseY);
    guiMouseUpdate(&menu->desktop->component, mouseX, mouseY);
    if (vkState[VK_ENTER] & INPUT_PRESSED) menu->startRequested = 1;
    if (menu->startRequested) {
        menu->startRequested = 0;
        if (menu->start && menu->start(menu)) return;
    }
    guiRoot.caretOn = menu->frames % 60 >= 30;
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);  // the last frame's GUI pass left it on
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glCheckError(LOC, "glDisable(%d)", GL_DEPTH_TEST);
    paintBackdrop(width, height);
    const float scale = (float)guiRoot.uiScale;
    paintText(&menu->title, width * 0.5f, height * 0.22f, 4 * scale, 0xFFFFFFFF);
    paintText(&menu->subtitle, width * 0.5f, height * 0.22f + 48 * scale, 1.5f * scale, 0xFFE0E8F0);
    guiPaint(&menu->desktop->component);
    menu->frames++;
    rateLimiterRun();
    kvrSwapBuffers();
}

void trainMenuDispose(Disposable* d) {
    auto* menu = reinterpret_cast<TrainMenu*>(d);
    lfprintln(LOC, stdout, "Menu screen closed after %u frames", menu->frames);
}
