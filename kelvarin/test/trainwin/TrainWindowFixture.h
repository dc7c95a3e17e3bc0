// The train window fixture: the rail world with its two trains (the ore
// train in the Train Core's second row with its load and unload orders),
// and helpers that find the widgets of a train's windows, read their Props
// and press them as a frame of the mouse would.
#pragma once

#include <string>

#include "ErrorMessage.h"
#include "KVRNetMessage.h"
#include "RailFixture.h"
#include "Views.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/Scroll.h"
#include "gui/Window.h"
#include "tk/Input.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainUI.h"

namespace trainwin {

using namespace railtest;

inline std::string textOf(Component* c) {
    Label* l = reinterpret_cast<Label*>(c);
    const char* t = propReadPtr<const char>(&l->text, l);
    return t ? t : "";
}
inline std::string tooltipOf(Component* c) {
    const char* t = propReadPtr<const char>(&c->tooltip, c);
    return t ? t : "";
}
inline Component* findIn(Window* w, const char* name) {
    return w ? w->component.find(&w->component, componentNameIs, name) : nullptr;
}
inline ToggleButton* toggleIn(Window* w, const char* name) { return reinterpret_cast<ToggleButton*>(findIn(w, name)); }
inline ActionButton* actionIn(Window* w, const char* name) { return reinterpret_cast<ActionButton*>(findIn(w, name)); }
inline bool enabled(ToggleButton* b) { return propRead(&b->enabled, b) != 0; }
inline bool enabled(ActionButton* b) { return propRead(&b->enabled, b) != 0; }
inline bool on(ToggleButton* b) { return propRead(&b->on, b) != 0; }
// The button's click as the toolkit runs it on a release over it.
inline void click(Button* b) { b->action(b); }

// A train on the map: its body along the loop's top row from column x0,
// heading east. Returns the easternmost tile its body covers (-1 none).
inline int32_t putOnTheLoop(Train* t, int16_t x0, int16_t x1) {
    trainSetDepot(t, nullptr);
    // A train under way already holds its route: it goes for the new one.
    if (t->path) {
        dispose(&t->path->disposable);
        t->path = nullptr;
    }
    t->path = kvrPathNewL0(LOC, &scene.map.paths, t, 8);
    for (int16_t x = x0; x <= x1; x++) {
        const KVRPathNode n{x, (int16_t)worldfixture::LOOP_Y0,
                            kvrPathNodeHeight(&scene.map, x, worldfixture::LOOP_Y0, 2), 0, 2, 0};
        kvrPathAppend(t->path, &n);
    }
    t->position = 0x380000;
    kvrPathReserve(t->path, 0, kvrPathCount(t->path) - 1);
    for (int32_t x = x1; x >= x0; x--)
        if (trainCoversTile(t, x, worldfixture::LOOP_Y0)) return x;
    return -1;
}

// One frame of the main view's input with the mouse over tile (x, y) at
// (mx, my) in the given state, then the current tool's step.
inline void mapMouse(uint32_t state, int32_t x, int32_t y, int32_t mx = 300, int32_t my = 300) {
    kvrViewWorldFromScene();
    KVRView* view = &scene.camera.view;
    view->cursor = KVRCursor{x, y, 0, 0};
    view->leftState = state;
    kvrViewWorld.mouse = GuiPoint{mx, my};
    kvrViewWorld.input(view);
    if (scene.toolStep && scene.tool) scene.toolStep(scene.tool);
    view->leftState = MOUSE_NONE;
}

class TrainWindowGame : public RailGame {
protected:
    worldfixture::WorldTrains trains{};

    void SetUp() override {
        RailGame::SetUp();
        static bool tables = false;
        if (!tables) kvrNetMessageTablesInit(&mainDisp);
        tables = true;
    }
    void TearDown() override {
        guiRoot.hovered = guiRoot.captured = nullptr;
        guiRoot.captureMask = 0;
        memset(mbState, 0, sizeof mbState);
        memset(vkState, 0, sizeof vkState);
        RailGame::TearDown();
    }
    void start() {
        trains = startTrains();
        scene.errors.message[0] = 0;
    }
    Train* ore() { return trains.loop; }
    Window* windowOf(Train* t) { return reinterpret_cast<Window*>(t->window); }
    Window* open(Train* t) {
        kvrTrainUIShow(t);
        return windowOf(t);
    }
    Window* openOrders(Train* t) {
        Window* w = open(t);
        click(&toggleIn(w, "OrdersButton")->button);
        return kvrTrainUIOrdersWindow(t);
    }
    Window* openInfo(Train* t) {
        Window* w = open(t);
        click(&toggleIn(w, "InformationButton")->button);
        return kvrTrainUIInfoWindow(t);
    }
    static void ctrl(bool held) { vkState[VK_LCTRL] = held ? INPUT_HELD : 0; }
    // One update with the right button pressed over c, then one released.
    static void rightClick(Component* c) {
        guiRoot.hovered = c;
        mbState[MB_RIGHT] = INPUT_PRESSED | INPUT_HELD;
        c->update(c, GuiPoint{2, 2});
        mbState[MB_RIGHT] = 0;
        c->update(c, GuiPoint{2, 2});
        guiRoot.hovered = nullptr;
    }
};

}  // namespace trainwin
