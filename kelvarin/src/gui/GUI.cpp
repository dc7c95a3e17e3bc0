#include "gui/GUI.h"

#include <math.h>
#include <string.h>

#include "Struts.h"

GuiRoot guiRoot;

GuiStyle guiDefaultStyle = {{
    0xFF4060FF,  // window title bar and frame
    0xFFFFFFFF,  // window title text
    0xFF808080,  // button face
    0xFFC0C0C0,  // button face, on
    0xFF404040,  // button face, off
    0xFF000000,  // button text and icons
    0xFFFFFFFF,  // label background
    0xFF000000,  // label text
}};

void guiInit(double uiScale, BMFont* font, BMFont* titleFont) {
    memset(&guiRoot, 0, sizeof guiRoot);
    disposableInitL(LOC, &guiRoot.disposable, nullptr);
    guiRoot.disposable.name = "guiRoot";
    guiRoot.font = font;
    guiRoot.titleFont = titleFont;
    guiRoot.style = &guiDefaultStyle;
    guiRoot.uiScale = uiScale;
    guiRoot.doubleClickTime = 0.4;
}

void guiResize(int32_t pixelWidth, int32_t pixelHeight) {
    guiRoot.pixelWidth = pixelWidth;
    guiRoot.pixelHeight = pixelHeight;
    guiRoot.width = (int32_t)round(pixelWidth / guiRoot.uiScale);
    guiRoot.height = (int32_t)round(pixelHeight / guiRoot.uiScale);
}

void guiResetMouse(void) {
    guiRoot.hovered = nullptr;
    guiRoot.captured = nullptr;
    guiRoot.captureMask = 0;
}
