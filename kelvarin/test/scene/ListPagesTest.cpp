// The achievements page and the tutorial list of the menu screen: every
// badge in the one grid its category names, the completion marks read when
// the list is built, a tutorial that cannot begin leaving the list with the
// error box and no game behind, one that begins taking the menu away, and
// Escape back to the main menu from either page.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SceneFixture.h"
#include "gui/Desktop.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "menus/AchievementsMenu.h"
#include "menus/MainMenu.h"
#include "menus/ScenarioMenu.h"
#include "scenario/Scenario.h"

namespace scenetest {
namespace {

void noPlay(Sound*) {}

class ListPages : public SceneGame {
protected:
    void (*savedPlay)(Sound*) = nullptr;
    TrainMenu* menu = nullptr;
    void SetUp() override {
        SceneGame::SetUp();
        savedPlay = trainMenuPlay;
        trainMenuPlay = noPlay;
        remove("scenarios.dat");
        kvrScenariosInit();
        menu = trainMenuInit(0);
        mainMenuInit(menu);
    }
    void TearDown() override {
        scenarioMenuBeginOf = kvrScenarioBeginOf;
        trainMenuPlay = savedPlay;
        kvrScenariosUninit();
        remove("scenarios.dat");
        SceneGame::TearDown();
    }
    Component* named(const char* name) {
        Component* root = &menu->stack.component;
        return root->find(root, componentNameIs, name);
    }
    void run() {
        rateLimiter.next = NAN;
        trainMenuRun(menu);
    }
    void click(const char* name) {
        run();
        Component* c = named(name);
        ASSERT_NE(c, nullptr) << name;
        const GuiPoint at = componentToGUI(c, GuiPoint{c->w / 2, c->h / 2});
        glfwSetMousePos((int)(at.x * guiRoot.uiScale), (int)(at.y * guiRoot.uiScale));
        mbState[0] = INPUT_PRESSED | INPUT_HELD;
        run();
        mbState[0] = INPUT_RELEASED;
        run();
        mbState[0] = 0;
    }
    const char* pageName() { return menu->page ? menu->page->disposable.name : ""; }
    static std::string readText(const std::string& path) {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }
};

TEST_F(ListPages, EveryAchievementStandsInTheOneGridOfItsCategoryInValueOrder) {
    click("mmProgress");
    ASSERT_STREQ(pageName(), "achievementsMenu");
    EXPECT_EQ(guiRoot.style, &guiStyleTeal);
    std::vector<uint32_t> seen;
    for (uint32_t key = 0; key < 3; key++) {
        const std::string name = "amCategory" + std::to_string(key);
        auto* grid = reinterpret_cast<LinearGrid*>(named(name.c_str()));
        ASSERT_NE(grid, nullptr) << name;
        EXPECT_EQ(grid->count, 3u);
        ASSERT_EQ(grid->children.count, 12u) << name;
        for (size_t i = 0; i < grid->children.count; i++) {
            auto* badge = static_cast<AchievementBadge*>(grid->children.slots[i].v);
            EXPECT_EQ(badge->mode, 0);
            EXPECT_EQ(zefAttr_KVRAchievement((int32_t)badge->value)->group, key) << badge->value;
            EXPECT_EQ(badge->value, key * 12 + 1 + i) << name;
            seen.push_back(badge->value);
        }
    }
    EXPECT_EQ(seen.size(), (size_t)KVR_ACHIEVEMENT_COUNT);  // and each once, by the order above
}

TEST_F(ListPages, ACategoryWithoutAchievementsShowsItsHeadingAndAnEmptyGrid) {
    Bar* bar = barNewLV(LOC);
    addCategory(bar, 7, "Nothing here", &spr.icons.eventLog[0]);
    ASSERT_EQ(barCount(bar), 2u);
    EXPECT_STREQ((const char*)reinterpret_cast<Label*>(barGet(bar, 0))->text.value, "Nothing here");
    EXPECT_EQ(reinterpret_cast<LinearGrid*>(barGet(bar, 1))->children.count, 0u);
    dispose(&bar->component.disposable);
}

TEST_F(ListPages, TheTutorialListMarksWhatWasCompletedWhenItWasBuilt) {
    click("mmScenarios");
    ASSERT_STREQ(pageName(), "scenarioMenu");
    EXPECT_EQ(guiRoot.style, &guiStyleViolet);
    auto mark = [&](const char* name) -> const Sprite* {
        auto* b = reinterpret_cast<Button*>(named(name));
        EXPECT_NE(b, nullptr) << name;
        return b ? propReadPtr<const Sprite>(&b->label.leftIcon) : nullptr;
    };
    const ZefEnum& e = ZEF_TYPE_KVRScenario;
    ASSERT_EQ(e.valueCount, 9u);
    for (uint32_t i = 0; i < e.valueCount; i++) {
        auto* b = reinterpret_cast<Button*>(named(e.values[i]->name));
        ASSERT_NE(b, nullptr) << e.values[i]->name;
        EXPECT_STREQ((const char*)b->label.text.value, zefAttr_KVRScenario(e.values[i]->value)->title);
        EXPECT_EQ(mark(e.values[i]->name), &spr.icons.bigCheck[0]);
        EXPECT_EQ(propReadPtr<const Sprite>(&b->label.rightIcon), nullptr);
    }
    // Finished in this run of the program: marked the next time the list is built.
    kvrScenarioComplete(KVR_SCENARIO_SIGNALS2);
    EXPECT_EQ(mark("KVR_SCENARIO_SIGNALS2"), &spr.icons.bigCheck[0]);
    scenarioMenuInit(menu);
    EXPECT_EQ(mark("KVR_SCENARIO_SIGNALS2"), &spr.icons.bigCheck[1]);
    EXPECT_EQ(mark("KVR_SCENARIO_SIGNALS"), &spr.icons.bigCheck[0]);
    EXPECT_EQ(mark("KVR_SCENARIO_ORDERS"), &spr.icons.bigCheck[0]);
}

// What a begin function did before it failed (or did not fail).
enum class Begin { Refuses, FailsAfterStarting, Starts };
Begin beginKind;
uint32_t begunWith;
void stubBegin(uint32_t value, bool resume) {
    begunWith = value | (resume ? 0x100u : 0u);
    if (beginKind == Begin::Refuses) THROW(EXC_FORMAT, "This tutorial is not built yet");
    sceneInit0("tutorial");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    sceneStart();
    if (beginKind == Begin::FailsAfterStarting) THROW(EXC_ARGUMENT, "Missing turntable");
}
KVRScenarioBegin stubOf(uint32_t) { return stubBegin; }

TEST_F(ListPages, ATutorialThatCannotBeginLeavesTheListWithTheErrorAndNoGame) {
    scenarioMenuBeginOf = stubOf;
    const struct {
        Begin kind;
        const char* text;
    } cases[] = {{Begin::Refuses, "This tutorial is not built yet"}, {Begin::FailsAfterStarting, "Missing turntable"}};
    for (const auto& k : cases) {
        beginKind = k.kind;
        begunWith = 0;
        scenarioMenuInit(menu);
        testing::internal::CaptureStderr();
        click("KVR_SCENARIO_TOWN");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(begunWith, (uint32_t)KVR_SCENARIO_TOWN) << k.text;  // a new game, not a resume
        EXPECT_NE(err.find("Could not start the tutorial"), std::string::npos) << err;
        EXPECT_FALSE(disposableIsLive(&scene.disposable)) << k.text;
        ASSERT_EQ(runHandler.run, trainMenuRun) << k.text;
        ASSERT_EQ(runHandler.context, menu) << k.text;
        EXPECT_STREQ(pageName(), "scenarioMenu");
        ASSERT_EQ(desktopCount(&menu->dialogs), 1u) << k.text;
        Window* box = desktopGet(&menu->dialogs, 0);
        EXPECT_STREQ((const char*)box->title.text.value, "Error");
        const std::string text = propReadPtr<const char>(&reinterpret_cast<Label*>(
            static_cast<const BarChild*>(box->frame.children.data)[1].child)->text);
        EXPECT_NE(text.find(k.text), std::string::npos) << text;
        // The list still answers: the page runs on.
        run();
        EXPECT_STREQ(pageName(), "scenarioMenu");
    }
}

TEST_F(ListPages, ATutorialThatBeginsTakesTheMenuAway) {
    scenarioMenuBeginOf = stubOf;
    beginKind = Begin::Starts;
    scenarioMenuInit(menu);
    bool gone = false;
    listenerAdd(&menu->disposable.listeners, nullptr,
                [](Listener* key, void*, int) { *static_cast<bool*>(key->data) = true; }, &gone, nullptr, 0, 0);
    click("KVR_SCENARIO_BASICS");
    EXPECT_TRUE(gone);
    EXPECT_EQ(begunWith, (uint32_t)KVR_SCENARIO_BASICS);
    EXPECT_EQ(runHandler.run, sceneRun);
    menu = nullptr;
}

// A run by input reads where to click from the names list, and the menu
// draws only one frame in KVR_TEST_DRAW: the list written by the frame whose
// click opened the page is already the one the page keeps (and the next
// drawn frame shows), not the new rows laid out in the old page's place.
TEST_F(ListPages, APageOpenedInAFrameThatDoesNotDrawIsListedWhereItStays) {
    const std::string names = testing::TempDir() + "/listpages-names.txt";
    remove(names.c_str());
    const uint64_t savedFrames = kvrFramesRun;
    kvrFramesRun = 1;  // not a frame of the one in 60 that draws
    setenv("KVR_GUI_NAMES", names.c_str(), 1);
    setenv("KVR_TEST_DRAW", "60", 1);
    const auto listed = [&](const char* name) {
        std::istringstream in(readText(names));
        std::string word;
        std::array<int, 4> r{-1, -1, -1, -1};
        while (in >> word >> r[0] >> r[1] >> r[2] >> r[3])
            if (word == name) return r;
        return std::array<int, 4>{-1, -1, -1, -1};
    };
    click("mmScenarios");
    const std::array<int, 4> opened = listed("KVR_SCENARIO_RULES"), back = listed("smBack");
    run();
    const std::array<int, 4> backLater = listed("smBack");
    unsetenv("KVR_GUI_NAMES");
    unsetenv("KVR_TEST_DRAW");
    kvrFramesRun = savedFrames;
    remove(names.c_str());
    ASSERT_STREQ(pageName(), "scenarioMenu");
    Component* rules = named("KVR_SCENARIO_RULES");
    ASSERT_NE(rules, nullptr);
    const GuiPoint at = componentToGUI(rules, GuiPoint{0, 0});
    const double s = guiRoot.uiScale;
    const std::array<int, 4> shown{(int)(at.x * s), (int)(at.y * s), (int)(rules->w * s), (int)(rules->h * s)};
    EXPECT_EQ(opened, shown) << "the row as the opening frame listed it";
    EXPECT_EQ(back, backLater);
}

TEST_F(ListPages, EscapeOnEitherPageReturnsToTheMainMenu) {
    for (const char* button : {"mmScenarios", "mmProgress"}) {
        click(button);
        ASSERT_STRNE(pageName(), "mainMenu") << button;
        vkState[VK_ESC] = INPUT_PRESSED | INPUT_HELD;
        run();
        vkState[VK_ESC] = 0;
        EXPECT_STREQ(pageName(), "mainMenu") << button;
        EXPECT_EQ(guiRoot.style, &guiStyleBlue) << button;
    }
}

}  // namespace
}  // namespace scenetest
