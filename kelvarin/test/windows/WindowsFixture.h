// The information windows in a small started game: its toolbar, its
// desktop and the frame that paints them, with helpers that read what a
// window shows (component by name, label texts) and a press delivered to the
// current tool as the main view delivers it.
#pragma once

#include <string>
#include <vector>

#include "FrameShot.h"
#include "SceneFixture.h"
#include "SmallGame.h"
#include "WindowTest.h"
#include "gui/Bar.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"

namespace windowstest {

inline Component* named(const char* name) {
    Component* root = &scene.gui->component;
    return root->find(root, componentNameIs, name);
}

inline std::string textOf(Component* c) {
    Label* l = reinterpret_cast<Label*>(c);
    const char* t = propReadPtr<const char>(&l->text, l);
    return t ? t : "";
}

// The texts of a grid's cells in order.
inline std::vector<std::string> gridTexts(LinearGrid* g) {
    std::vector<std::string> out;
    for (size_t i = 0; i < g->children.count; i++) out.push_back(textOf(static_cast<Component*>(g->children.slots[i].v)));
    return out;
}

// A component's rectangle in GUI units (the tests run at UI scale 1: pixels).
struct Rect {
    int32_t x, y, w, h;
};
inline Rect rectOf(Component* c) {
    const GuiPoint p = componentToGUI(c, GuiPoint{0, 0});
    return Rect{p.x, p.y, c->w, c->h};
}

class WindowsGame : public scenetest::SceneGame {
protected:
    void startSmall(bool withCore = true) {
        sceneInit0("windows");
        smallgame::build(withCore);
        sceneStart();
    }
    // The view-input walk of one view with the left button in state at the tile.
    void viewInput(uint32_t state, int32_t x, int32_t y) {
        KVRView* view = &scene.camera.view;
        view->cursor = KVRCursor{x, y, 0x8000, 0x8000};
        view->leftState = state;
        scene.currentView = view;
        instanceListWalk(&scene.viewInputList);
    }
    void click(int32_t x, int32_t y) {
        viewInput(MOUSE_PRESS, x, y);
        viewInput(MOUSE_RELEASE, x, y);
    }
    // Runs the named button's action as a click would.
    void trigger(const char* name) { kvrKeyTriggerNamed(&scene.gui->component, name); }
};

}  // namespace windowstest
