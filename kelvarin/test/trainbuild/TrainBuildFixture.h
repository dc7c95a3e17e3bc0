// The train build fixture: the rail world (its Train Core at (16, 4)) with a
// treasury that can pay for anything, the faves' filter reset, a stand-in
// for the Train Core window holding the button the Build Trains window
// hangs from, and helpers that find widgets, read their texts and press
// rows and buttons as one frame of the mouse would.
#pragma once

#include <string>
#include <vector>

#include "ErrorMessage.h"
#include "Faves.h"
#include "KVRNetMessage.h"
#include "RailFixture.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "tk/Input.h"
#include "vehicles/TrainBuild.h"

namespace trainbuildtest {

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

class TrainBuildGame : public RailGame {
protected:
    Window* coreWindow = nullptr;
    Button* coreButton = nullptr;
    void (*savedErrorPlay)(Sound*) = nullptr;
    double savedDoubleClick = 0;

    void SetUp() override {
        RailGame::SetUp();
        static bool tables = false;
        if (!tables) kvrNetMessageTablesInit(&mainDisp);
        tables = true;
        if (!favouriteVehicleTypes.wordCount) bitSetInit(&favouriteVehicleTypes, 2);
        bitSetClear(&favouriteVehicleTypes);
        trainBuildFilter = 0;
        trainBuildCargoMask = 0xFFFFFFFFu;
        savedDoubleClick = guiRoot.doubleClickTime;
    }
    void TearDown() override {
        if (savedErrorPlay) errorMessageManager.play = savedErrorPlay;
        guiRoot.doubleClickTime = savedDoubleClick;
        guiRoot.hovered = guiRoot.captured = nullptr;
        guiRoot.captureMask = 0;
        memset(mbState, 0, sizeof mbState);
        coreSelectedRow = -1;
        kvrNetLocalIssuer = true;
        RailGame::TearDown();
    }
    KVRTrainCore* trainCore() { return reinterpret_cast<KVRTrainCore*>(scene.trainCore); }
    Stash& stock() { return scene.coreIndustry->stock; }
    // The rail world, every resource at 1000 units, no row selected.
    void startBuild() {
        startRail();
        for (int32_t& a : stock().amount) a = 1000000;
        coreSelectedRow = -1;
        savedErrorPlay = errorMessageManager.play;
        errorMessageManager.play = [](Sound*) {};
        scene.errors.message[0] = 0;
    }
    // The stand-in Train Core window with its button, and the build window
    // opened from it as that window's button does.
    Window* openWindow() {
        coreWindow = windowNewL(LOC);
        coreWindow->component.disposable.name = "CoreWindowStandIn";
        windowSetTitle(coreWindow, "Train Core");
        ActionButton* b = actionButtonNewL(LOC, [](Button* x) { kvrTrainBuildWindowToggle(&x->label.component); });
        b->button.label.text = ptrProp("Build Trains");
        barAdd(&coreWindow->frame, &b->button.label.component, 0);
        coreButton = &b->button;
        desktopAdd(scene.desktop, coreWindow);
        coreButton->action(coreButton);
        frame();
        return kvrTrainBuildWindow();
    }
    Component* child(const char* name) {
        Window* w = kvrTrainBuildWindow();
        return w ? w->component.find(&w->component, componentNameIs, name) : nullptr;
    }
    void click(const char* name) {
        Button* b = reinterpret_cast<Button*>(child(name));
        ASSERT_NE(b, nullptr) << name;
        b->action(b);
    }
    Bar* list() { return reinterpret_cast<Bar*>(child("VehicleList")); }
    // The rows of the list (its last child is the filler), in order.
    std::vector<Component*> rows() {
        std::vector<Component*> out;
        Bar* l = list();
        for (size_t i = 0; i + 1 < barCount(l); i++) out.push_back(barGet(l, i));
        return out;
    }
    std::vector<std::string> rowNames() {
        std::vector<std::string> out;
        for (Component* c : rows()) out.push_back(c->disposable.name);
        return out;
    }
    Component* row(const char* name) {
        for (Component* c : rows())
            if (std::string(c->disposable.name) == name) return c;
        return nullptr;
    }
    // One update of a row with the left button pressed over it, then one
    // with it released; away: the mouse then leaves the row for an update.
    void pressRow(Component* r, bool away = false) {
        guiRoot.hovered = r;
        mbState[MB_LEFT] = INPUT_PRESSED | INPUT_HELD;
        r->update(r, GuiPoint{4, 4});
        mbState[MB_LEFT] = 0;
        r->update(r, GuiPoint{4, 4});
        if (away) {
            guiRoot.hovered = nullptr;
            r->update(r, GuiPoint{-5, -5});
        }
    }
    Train* buildRowTrain() {
        const AList& r = trainCore()->depot.rows;
        return r.count ? static_cast<Train*>(r.slots[0].v) : nullptr;
    }
};

}  // namespace trainbuildtest
