// The tutorial tests' fixture: a scene test that ticks the game as the frame
// does and reads the tutorial as the objectives window shows it (its lines,
// their status, the hint, the frames on controls and on the map), and
// presses controls as a click does.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "SceneSave.h"
#include "SmallGame.h"
#include "Views.h"
#include "gui/Button.h"
#include "scenario/ScenarioState.h"
#include "structures/Structure.h"

namespace tutorialtest {

class TutorialGame : public scenetest::SceneGame {
public:  // the tests hand the fixture to table rows
    // Ticks as the frame runs them (highlights cleared first), without drawing.
    void tick(uint32_t n = 1) {
        for (uint32_t i = 0; i < n; i++) {
            kvrScenarioHighlightsClear();
            sceneTick();
        }
    }
    // The running game saved and loaded as the player loads a save; what the
    // load printed (a tutorial that runs on names what it missed). A refusal
    // fails the test.
    std::string resumedWithout() {
        const std::vector<uint8_t> save = smallgame::savedBytes();
        InputStream in = memoryInputStream(save.size(), save.data());
        testing::internal::CaptureStderr();
        const bool loaded = sceneLoadStream(&in, "resumed");
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(loaded) << printed;
        return printed;
    }
    ScenarioMessage* line(ScnKey key) { return scnMessageFind(scnKey(key)); }
    uint32_t status(ScnKey key) { return line(key) ? line(key)->status : 0xFFu; }
    std::string hint() { return scene.scenario.hint ? scene.scenario.hint : ""; }
    Component* named(Component* in, const char* name) { return scnFindChild(in, name); }
    // The lines' texts in their order.
    std::vector<std::string> lines() {
        std::vector<std::string> v;
        for (const LHMapEntry* e = scene.scenario.messages.oldest; e; e = e->newer)
            v.push_back(scnMessageText(static_cast<const ScenarioMessage*>(e->value.v)));
        return v;
    }
    // Whether one of this frame's GUI frames is the component's.
    bool framed(Component* c) {
        // A component never laid out has no place to frame.
        if (!c || c->w <= 0 || c->h <= 0) return false;
        const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
        const PList* l = &scene.scenario.guiHighlights;
        for (size_t i = 0; i < l->count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(l, i);
            if (r->x == o.x && r->y == o.y && r->w == c->w && r->h == c->h) return true;
        }
        return false;
    }
    // Whether one of this frame's map frames is the structure's.
    bool framedOnMap(const KVRStructure* s) {
        const PList* l = &scene.scenario.worldHighlights;
        for (size_t i = 0; i < l->count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(l, i);
            if (r->x == s->rect.x && r->y == s->rect.y && r->w == s->rect.w && r->h == s->rect.h) return true;
        }
        return false;
    }
    // A click on the named button (or toggle) inside in.
    void press(Component* in, const char* name) {
        Component* c = named(in, name);
        ASSERT_NE(c, nullptr) << name;
        Button* b = reinterpret_cast<Button*>(c);
        if (b->action) b->action(b);
        else reinterpret_cast<ToggleButton*>(c)->toggle(b);
    }
    // A press and release of the left button over tile (x, y) of the map.
    void mapClick(int32_t x, int32_t y) {
        kvrViewWorldFromScene();
        KVRView* view = &scene.camera.view;
        for (uint32_t state : {MOUSE_PRESS, MOUSE_RELEASE}) {
            view->cursor = KVRCursor{x, y, 0x8000, 0x8000};
            view->leftState = state;
            kvrViewWorld.mouse = GuiPoint{300, 300};
            kvrViewWorld.input(view);
        }
        view->leftState = MOUSE_NONE;
    }
};

}  // namespace tutorialtest
