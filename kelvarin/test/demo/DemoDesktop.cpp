/*
 * Builds a small GUI desktop, feeds it scripted mouse input, and paints, saves and counts what is
 * on it. Opening loads the window and assets before starting the GUI root, and the other calls
 * depend on that. Each build fills a caller's DemoDesktop, whose fields some widgets point into,
 * so the struct must stay in place while the desktop lives. Input goes through demoFrame, which
 * sets the global mouse state and runs one update. The counts walk the component tree, and the
 * benchmark build uses them to find a layout that fits the screen.
 */
#include "DemoDesktop.h"

#include <GL/gl.h>
#include <lodepng.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "AssetCatalogues.h"
#include "GL/Texture.h"
#include "glfw2.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "res/Fonts.h"
#include "res/Textures.h"
#include "tk/Input.h"

#include "WindowShot.h"

namespace demo {

std::string demoSelfDir(void) { return testdir::selfDir(); }

// An empty string from openWithAssets means success. On failure the GUI root is never started, so
// demoClose has nothing to undo and must not be called.
bool demoOpen(std::string* error) {
    *error = windowtest::openWithAssets(WIDTH, HEIGHT);
    if (!error->empty()) return false;
    // Comes after the assets are loaded, because it takes the fonts.
    guiInit(1.0, &fonts.ubuntu12, &fonts.ubuntu12S);
    guiRoot.snapDistance = 8;
    return true;
}

// Reverse of opening: the GUI root goes first, while the window and the assets still exist.
void demoClose(void) {
    dispose(&guiRoot.disposable);
    windowtest::closeWithAssets();
}

namespace {

const char* const CARGO[] = {"Ore", "Metal", "Minerals", "Glass", "Logs", "Lumber", "Produce", "Food"};
const char* const CHOICES[] = {"One", "Two", "Three"};

Window* window(Desktop* desktop, const char* title, int32_t x, int32_t y) {
    Window* w = windowNewL(LOC);
    windowSetTitle(w, title);
    desktopAdd(desktop, w);
    w->component.x = x;
    w->component.y = y;
    return w;
}

// The list window's content: rows of a cargo name and a button, in one
// column scrolled by the pane, or spread over several columns side by side
// with the pane as large as they are (nothing scrolled out).
void buildList(DemoDesktop* d, int rows, int columns) {
    d->list = window(d->desktop, "Cargo list", 10, 10);
    const Background paper = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
    Bar* table = nullptr;
    if (columns > 1) {
        table = barNewLH(LOC);
        table->alignY = 0;
        table->background = paper;
    }
    std::vector<Bar*> column;
    for (int k = 0; k < columns; k++) {
        column.push_back(barNewLV(LOC));
        column[k]->alignY = 0;
        column[k]->background = paper;
        if (table) barAdd(table, &column[k]->component, 1.0);
    }
    // Rounds up so that no row is left without a column: 13 rows in 3 columns give 5 per column,
    // filled as 5, 5 and 3.
    const int perColumn = (rows + columns - 1) / columns;
    for (int i = 0; i < rows; i++) {
        Bar* row = barNewLH(LOC);
        Label* name = labelNewL(LOC);
        name->text = ptrProp(CARGO[i % 8]);
        name->alignX = 0;
        name->insetLeft = 4;
        barAdd(row, &name->component, 1.0);
        Button* b = buttonNewL(LOC);
        b->label.text = ptrProp("Ship");
        barAdd(row, &b->label.component, 0.0);
        barAdd(column[i / perColumn], &row->component, 0.0);
    }
    Component* content = table ? &table->component : &column[0]->component;
    d->pane = scrollPaneNewL(LOC, content, SCROLL_PANE_VERTICAL);
    GuiPoint view{180, 150};  // one column: a window onto a longer list
    // Taking the content's own size makes the pane show all of it, which the benchmark wants so
    // that each component can be painted.
    if (table) view = componentSizeHint(content);
    d->pane->view.component.sizeHint.value = propPackSize(view.x, view.y);
    d->grip = windowResizerNewL(LOC);
    scrollPaneSetCorner(d->pane, &d->grip->label.component);
    barAdd(&d->list->frame, &d->pane->component, 1.0);
}

void build(DemoDesktop* d, int rows, int columns) {
    // The struct may come in uninitialised. Clearing it also forgets any desktop it held, so an
    // earlier one has to be disposed of first.
    memset(d, 0, sizeof *d);
    d->desktop = desktopNewL(LOC);
    guiResize(&d->desktop->component, WIDTH, HEIGHT);
    buildList(d, rows, columns);

    d->options = window(d->desktop, "Options", 380, 10);
    Bar* radios = barNewLH(LOC);
    radios->spacing = 2;
    for (int i = 0; i < 3; i++) {
        // The three buttons share one variable: each sets choice to its own number, 1 to 3. They
        // keep its address, so d must not be moved or copied while the desktop is in use.
        d->radio[i] = intButtonNewL(LOC, &d->choice, INT_BUTTON_SET, i + 1);
        d->radio[i]->button.label.text = ptrProp(CHOICES[i]);
        barAdd(radios, &d->radio[i]->button.label.component, 1.0);
    }
    d->choice = 1;
    barAdd(&d->options->frame, &radios->component, 0.0);
    d->progress = progressLabelNewL(LOC, "%");
    d->progressValue = 40;
    // Reads progressValue through a pointer, so changing the field changes the label: 40 of 100 at
    // the start.
    d->progress->intLabel.value = intPtrProp(&d->progressValue);
    d->progress->max = intProp(100);
    d->progress->intLabel.label.component.sizeHint.value = propPackSize(160, 20);
    barAdd(&d->options->frame, &d->progress->intLabel.label.component, 0.0);

    d->box = messageBox(d->desktop, "Notice", "The trains are ready.", "OK", messageBoxClose, nullptr, nullptr);
    // One update with no button down, so that the desktop has been through a pass before anyone
    // reads positions or counts components.
    demoFrame(d, 0, 0, 0);
}

}  // namespace

void demoBuild(DemoDesktop* d, int rows) { build(d, rows, 1); }

void demoBuildBench(DemoDesktop* d, int components) {
    // The fewest columns that keep every component on the screen.
    for (int columns = 1;; columns++) {
        int rows = 12;
        build(d, rows, columns);
        // Rebuilds with one more row until the count is reached. Each round disposes of the old
        // desktop first, because build would overwrite the only pointer to it.
        while (demoCountComponents(d) < components) {
            demoDispose(d);
            build(d, ++rows, columns);
        }
        // Stops at the first column count that hides nothing, or at eight columns even if
        // something is still hidden, so the search ends. The desktop just built is the one the
        // caller gets.
        if (demoCountShown(d) == demoCountComponents(d) || columns == 8) return;
        demoDispose(d);
    }
}

void demoDispose(DemoDesktop* d) {
    if (d->desktop) dispose(&d->desktop->component.disposable);
    // Makes a second call harmless. The other pointers in d keep their old values and must not be
    // used until the next build.
    d->desktop = nullptr;
}

void demoFrame(DemoDesktop* d, uint8_t buttons, int32_t x, int32_t y, int32_t wheel) {
    mbState[0] = buttons;
    mouseWheel = wheel;
    guiMouseUpdate(&d->desktop->component, x, y);
    // The wheel is a movement and not a state, so it is cleared to act in this frame only; the
    // button bits stay until the next call.
    mouseWheel = 0;
}

namespace {

// Works from the component's position at the moment of the call, so demoDrive finds the radio
// button where the dragged window has left it.
GuiPoint middle(Component* c) { return componentToGUI(c, GuiPoint{c->w / 2, c->h / 2}); }

// INPUT_PRESSED marks only the first frame of a press; the second frame releases at the same point
// to complete the click.
void click(DemoDesktop* d, GuiPoint p) {
    demoFrame(d, INPUT_HELD | INPUT_PRESSED, p.x, p.y);
    demoFrame(d, 0, p.x, p.y);
}

}  // namespace

void demoDrive(DemoDesktop* d) {
    constexpr uint8_t PRESS = INPUT_HELD | INPUT_PRESSED, DOWN = INPUT_HELD;
    // Raise the list window by a click on its title.
    const GuiPoint t = componentToGUI(&d->list->title.component, GuiPoint{10, 4});
    click(d, t);
    // Drag the options window toward the right edge; it snaps there.
    const GuiPoint o = componentToGUI(&d->options->title.component, GuiPoint{10, 4});
    // Stops 5 units short of the right edge, within the snap distance of 8 set in demoOpen, so the
    // snap has to cover the rest.
    const int32_t toEdge = WIDTH - d->options->component.w - d->options->component.x - 5;
    demoFrame(d, PRESS, o.x, o.y);
    // Moves in four steps, as a real drag would. Multiplying before dividing makes the last step
    // land exactly on toEdge.
    for (int step = 1; step <= 4; step++) demoFrame(d, DOWN, o.x + toEdge * step / 4, o.y + 8 * step);
    demoFrame(d, 0, o.x + toEdge, o.y + 32);
    // Three wheel notches toward the user over the list.
    const GuiPoint v = middle(&d->pane->view.component);
    demoFrame(d, 0, v.x, v.y, -3);
    // The second radio button.
    click(d, middle(&d->radio[1]->button.label.component));
}

void demoPaint(DemoDesktop* d) {
    windowtest::startFrame(WIDTH, HEIGHT, 0.1f, 0.15f, 0.2f);
    guiPaint(&d->desktop->component);
}

std::vector<uint8_t> demoReadPixels(void) { return windowtest::readRgba(WIDTH, HEIGHT); }

// lodepng returns 0 for success. It reads WIDTH x HEIGHT x 4 bytes, so rgba must be a full picture
// as demoReadPixels returns it.
bool demoSavePng(const std::string& path, const std::vector<uint8_t>& rgba) {
    return lodepng_encode32_file(path.c_str(), rgba.data(), WIDTH, HEIGHT) == 0;
}

namespace {

// Answering false tells find that this is not the one, so the search goes on through the whole
// tree. The counter travels in the search argument, which is why its const is cast away.
bool countAll(Component*, const void* arg) {
    (*static_cast<int*>(const_cast<void*>(arg)))++;
    return false;
}

}  // namespace

int demoCountComponents(DemoDesktop* d) {
    int n = 0;
    d->desktop->component.find(&d->desktop->component, countAll, &n);
    return n;
}

namespace {

bool countShown(Component* c, const void* arg) {
    // The clip a paint of c would have: c's rectangle cut by each ancestor's
    // and by the screen, in GUI units.
    const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
    // 64 bits keep position plus size from overflowing.
    int64_t x0 = o.x, y0 = o.y, x1 = x0 + c->w, y1 = y0 + c->h;
    for (Component* a = c->parent; a; a = a->parent) {
        const GuiPoint p = componentToGUI(a, GuiPoint{0, 0});
        x0 = std::max<int64_t>(x0, p.x), y0 = std::max<int64_t>(y0, p.y);
        x1 = std::min<int64_t>(x1, (int64_t)p.x + a->w), y1 = std::min<int64_t>(y1, (int64_t)p.y + a->h);
    }
    x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, guiRoot.width), y1 = std::min<int64_t>(y1, guiRoot.height);
    // A row from y 200 to 220 in a pane that ends at 180 gives y0 = 200 and y1 = 180, so it is not
    // counted; nor is a component without width or height.
    if (x1 > x0 && y1 > y0) (*static_cast<int*>(const_cast<void*>(arg)))++;
    return false;
}

}  // namespace

int demoCountShown(DemoDesktop* d) {
    int n = 0;
    d->desktop->component.find(&d->desktop->component, countShown, &n);
    return n;
}

}  // namespace demo
