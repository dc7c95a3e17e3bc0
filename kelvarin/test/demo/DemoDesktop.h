// The demo desktop that the GUI test, the demo program and the GUI
// benchmark share: two windows (one holding a scroll pane over labels and
// buttons with a resize grip in its corner, the other a radio group of
// IntButtons and a ProgressLabel) and a message box, driven by synthetic
// mouse input.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/MessageBox.h"
#include "gui/Scroll.h"
#include "gui/Window.h"

namespace demo {

constexpr int WIDTH = 640, HEIGHT = 480;  // pixels, at scale 1

struct DemoDesktop {
    Desktop* desktop;
    Window* list;     // the scroll pane window
    Window* options;  // the radio group and the progress label
    ScrollPane* pane;
    WindowResizer* grip;
    IntButton* radio[3];
    ProgressLabel* progress;
    MessageBox box;
    int32_t choice;
    int32_t progressValue;
};

// Opens a window of WIDTH x HEIGHT, loads the textures and fonts from the
// application folder beside the build's programs and starts the GUI root at
// scale 1; false with a message when there is no display.
bool demoOpen(std::string* error);
void demoClose(void);

// Builds the desktop; rows is the number of label-and-button rows in the
// scroll pane (the benchmark raises it to reach its component count).
void demoBuild(DemoDesktop* d, int rows = 12);
// The benchmark's desktop: at least the given number of components.
void demoBuildBench(DemoDesktop* d, int components);
void demoDispose(DemoDesktop* d);

// One frame of input: the button bits of mouse button 0, the point in
// pixels and the wheel.
void demoFrame(DemoDesktop* d, uint8_t buttons, int32_t x, int32_t y, int32_t wheel = 0);
// The scripted session: raise the list window, drag the options window
// until it snaps to the right edge, scroll the pane by the wheel, click the
// second radio button.
void demoDrive(DemoDesktop* d);
// Clears the window and paints the desktop.
void demoPaint(DemoDesktop* d);

// The window's pixels as RGBA, top row first.
std::vector<uint8_t> demoReadPixels(void);
bool demoSavePng(const std::string& path, const std::vector<uint8_t>& rgba);
// Components on the desktop, itself included.
int demoCountComponents(DemoDesktop* d);
// Those of them that a paint reaches: not empty, and inside the rectangle of
// every ancestor (the clips of the paint pass) and of the screen.
int demoCountShown(DemoDesktop* d);
std::string demoSelfDir(void);

}  // namespace demo
