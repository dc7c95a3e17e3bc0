// The tutorial state in a running game: its lines and the step gate, the
// highlight pieces, the save section byte for byte with its read limits, a
// tutorial save that resumes with its lines, the objectives window's rows,
// and the finders of stations and industries.
#include <string>
#include <vector>

#include "SceneFixture.h"
#include "SmallGame.h"
#include "gui/Bar.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "structures/GoodsFactory.h"
#include "structures/Industry.h"
#include "structures/IronOreMine.h"
#include "structures/TrainStation.h"
#include "tool/ScenarioTools.h"
#include "TestPaths.h"

namespace {

using scenetest::SceneGame;

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Bytes& str(const std::string& s) {
        u32((uint32_t)s.size());
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // A saved line: key, status, ticks, capacity and the text.
    Bytes& line(uint32_t key, uint32_t status, uint32_t ticks, uint32_t capacity, const std::string& text) {
        return u32(key).u32(status).u32(ticks).u32(capacity).str(text);
    }
};

std::string messageOf(const std::vector<uint8_t>& bytes, KVRScenarioState* into) {
    std::string out;
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    TRY {
        kvrScenarioStateLoad(into, &in);
    } CATCH(EXC_ANY) {
        out = exceptionCurrent()->message;
    } END_TRY
    return out;
}

std::vector<std::string> lines() {
    std::vector<std::string> v;
    for (const LHMapEntry* e = scene.scenario.messages.oldest; e; e = e->newer)
        v.push_back(scnMessageText(static_cast<const ScenarioMessage*>(e->value.v)));
    return v;
}

class ScenarioState : public SceneGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        startGame(true);
    }
    // A state beside the scene's, loaded from bytes.
    KVRScenarioState side = {};
    std::string load(const Bytes& b) {
        kvrScenarioStateInit(&side);
        std::string m = messageOf(b.b, &side);
        return m;
    }
    void TearDown() override {
        if (disposableIsLive(&side.disposable)) dispose(&side.disposable);
        SceneGame::TearDown();
    }
};

TEST_F(ScenarioState, LinesAreKeptByKeyInTheirOrder) {
    ScenarioMessage* a = scnMessage(scnKey("OBJ0"), "first %d", 1);
    EXPECT_EQ(a->key, 0x4F424A30u);
    EXPECT_EQ(a->capacity, 8u);  // "first 1" and its terminator
    a->status = SCN_INFO;
    a->ticks = 7;
    // An existing key keeps its line whatever the new text says.
    EXPECT_EQ(scnMessage(scnKey("OBJ0"), "other"), a);
    EXPECT_EQ(a->ticks, 7u);
    ScenarioMessage* b = scnMessage0(scnKey("FIN"), 20);
    EXPECT_EQ(b->key, 0x46494Eu);
    EXPECT_EQ(b->capacity, 21u);
    ScenarioMessage* c = scnMessage(scnKey("C"), "third");
    EXPECT_EQ(lines(), (std::vector<std::string>{"first 1", "", "third"}));
    // Rewinding to the first drops the two after it, newest first.
    EXPECT_EQ(scnRewind(a), a);
    EXPECT_EQ(lines(), (std::vector<std::string>{"first 1"}));
    // A line that is not there empties the map.
    c = scnMessage(scnKey("C"), "again");
    scnUnmessage(scnKey("C"));
    EXPECT_EQ(scnMessageFind(scnKey("C")), nullptr);
    EXPECT_EQ(scnRewind(c), nullptr);
    EXPECT_EQ(scene.scenario.messages.count, 0u);
}

TEST_F(ScenarioState, TheStepGateHoldsOnceAtEachStep) {
    struct Row {
        uint32_t s, n;
        bool held;
        uint32_t step, hold;
    };
    // One gate after another, as a script calls them.
    const Row rows[] = {
        {0, 0, false, 1, 0},  // n 0 never holds: on to s + 1
        {3, 2, true, 3, 1},   // a later step jumps there and holds
        {3, 2, true, 3, 2},
        {3, 2, false, 4, 0},  // held n calls: passes on
        {3, 2, false, 4, 0},  // a step behind stays passed
        {4, 1, true, 4, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.s << " " << r.n << " from step " << scene.scenario.step);
        EXPECT_EQ(scnHold(r.s, r.n), r.held);
        EXPECT_EQ(scene.scenario.step, r.step);
        EXPECT_EQ(scene.scenario.hold, r.hold);
    }
}

TEST_F(ScenarioState, HighlightsTakeTheBorderPieceOfEachTile) {
    struct Row {
        ScenarioRect r;
        std::vector<uint32_t> codes;  // row by row
    };
    const Row rows[] = {
        {{5, 5, 1, 1}, {15}},
        {{5, 5, 3, 1}, {13, 12, 14}},
        {{5, 5, 1, 3}, {7, 3, 11}},
        {{0, 0, 3, 3}, {5, 4, 6, 1, 0, 2, 9, 8, 10}},
    };
    for (const Row& row : rows) {
        std::vector<uint32_t> got;
        for (int32_t y = row.r.y; y < row.r.y + row.r.h; y++)
            for (int32_t x = row.r.x; x < row.r.x + row.r.w; x++) got.push_back(scnHighlightTileCode(row.r, x, y));
        EXPECT_EQ(got, row.codes);
    }
    // The pieces in 128ths: the single tile, a row's middle and a column's middle.
    EXPECT_EQ(std::vector<uint8_t>(SCN_HIGHLIGHT_UV[15], SCN_HIGHLIGHT_UV[15] + 4), (std::vector<uint8_t>{1, 31, 4, 124}));
    EXPECT_EQ(std::vector<uint8_t>(SCN_HIGHLIGHT_UV[12], SCN_HIGHLIGHT_UV[12] + 4), (std::vector<uint8_t>{95, 95, 4, 124}));
    EXPECT_EQ(std::vector<uint8_t>(SCN_HIGHLIGHT_UV[3], SCN_HIGHLIGHT_UV[3] + 4), (std::vector<uint8_t>{97, 127, 124, 124}));
    // A frame's highlights go at the start of the next.
    scnHighlightTiles(ScenarioRect{1, 2, 3, 4});
    scene.scenario.hint = "hint";
    EXPECT_TRUE(scnHighlightGUI("VictoryToggleButton"));
    EXPECT_FALSE(scnHighlightGUI("NoSuchButton"));
    EXPECT_EQ(scene.scenario.worldHighlights.count, 1u);
    EXPECT_EQ(scene.scenario.guiHighlights.count, 1u);
    frame();
    EXPECT_EQ(scene.scenario.worldHighlights.count, 0u);
    EXPECT_EQ(scene.scenario.guiHighlights.count, 0u);
    EXPECT_EQ(scene.scenario.hint, nullptr);
}

TEST_F(ScenarioState, TheSectionIsWrittenByteForByte) {
    auto written = [] { return smallgame::writtenBytes([](OutputStream* o) { kvrScenarioStateSave(&scene.scenario, o); }); };
    // An ordinary game: the version and an empty identifier.
    EXPECT_EQ(written(), Bytes().u32(1).str("").b);
    scene.scenario.scenario = KVR_SCENARIO_BASICS;
    scene.scenario.step = 3;
    scene.scenario.hold = 9;
    scnMessage(scnKey("OBJ0"), "Drag")->status = SCN_DONE;
    ScenarioMessage* m = scnMessage0(scnKey("AB"), 9);
    m->ticks = 42;
    strcpy(scnMessageText(m), "xy");
    const Bytes expected = Bytes()
                               .u32(1)
                               .str("KVR_SCENARIO_BASICS")
                               .u32(3)
                               .u32(9)
                               .u32(2)
                               .line(0x4F424A30, SCN_DONE, 0, 5, "Drag")
                               .line(0x4142, SCN_OPEN, 42, 10, "xy");
    EXPECT_EQ(written(), expected.b);
    // And read back into a fresh state as it was.
    ASSERT_EQ(load(expected), "");
    EXPECT_EQ(side.scenario, KVR_SCENARIO_BASICS);
    EXPECT_EQ(side.step, 3u);
    EXPECT_EQ(side.hold, 9u);
    ASSERT_EQ(side.messages.count, 2u);
    const ScenarioMessage* second = static_cast<const ScenarioMessage*>(side.messages.newest->value.v);
    EXPECT_EQ(second->key, 0x4142u);
    EXPECT_EQ(second->ticks, 42u);
    EXPECT_EQ(second->capacity, 10u);
    EXPECT_STREQ(scnMessageText(second), "xy");
}

TEST_F(ScenarioState, TheReaderBoundsWhatItTakes) {
    const std::string fits(1023, 'a'), over(1024, 'a');
    auto basics = [](uint32_t version = 1) { return Bytes().u32(version).str("KVR_SCENARIO_BASICS").u32(0).u32(0); };
    struct Row {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    const Row rows[] = {
        {"the largest buffer", basics().u32(1).line(1, 0, 0, 1024, fits), ""},
        {"every status up to 6", basics().u32(1).line(1, 6, 0, 2, "a"), ""},
        {"an empty identifier in version 0 with lines", Bytes().u32(0).str("").u32(2).u32(3).u32(1).line(1, 0, 0, 2, "a"), ""},
        {"a buffer too large", basics().u32(1).line(1, 0, 0, 1025, "a"), "Obscenely large string buffer size 1025"},
        {"a text that fills its buffer", basics().u32(1).line(1, 0, 0, 1024, over), "String length 1024 exceeds buffer size 1024"},
        {"an empty buffer", basics().u32(1).line(1, 0, 0, 0, ""), "String length 0 exceeds buffer size 0"},
        {"status 7", basics().u32(1).line(1, 7, 0, 2, "a"), "Unsupported message status 7"},
        {"version 2", basics(2).u32(0), "Unsupported version 2"},
        {"an unknown tutorial", Bytes().u32(1).str("KVR_SCENARIO_NONE").u32(0).u32(0).u32(0), "Unsupported scenario KVR_SCENARIO_NONE"},
        {"more lines than bytes", basics().u32(1000000), "Count 1000000 at Scenario messages exceeds the 0 bytes left"},
        {"a text cut short", basics().u32(1).u32(1).u32(0).u32(0).u32(9).u32(5).u32(0), "End of file reading string of length 5"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(load(r.bytes), r.error);
        dispose(&side.disposable);
    }
    // Version 0 with an empty identifier still carries its step and lines.
    ASSERT_EQ(load(rows[2].bytes), "");
    EXPECT_EQ(side.scenario, 0u);
    EXPECT_EQ(side.step, 2u);
    EXPECT_EQ(side.messages.count, 1u);
    dispose(&side.disposable);
    // A key met twice keeps one line, the later.
    ASSERT_EQ(load(basics().u32(2).line(5, 0, 0, 2, "a").line(5, 1, 0, 2, "b")), "");
    ASSERT_EQ(side.messages.count, 1u);
    EXPECT_STREQ(scnMessageText(static_cast<const ScenarioMessage*>(side.messages.oldest->value.v)), "b");
}

TEST_F(ScenarioState, TheWindowFollowsTheLinesAndTheHint) {
    scene.scenario.scenario = KVR_SCENARIO_BASICS;
    scnMessage(scnKey("A"), "one");
    Window* w = kvrScenarioToolsShowWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->component.disposable.name, "ScenarioObjectivesWindow");
    Bar* list = reinterpret_cast<Bar*>(scnFindChild(&w->component, "ScenarioObjectivesList"));
    ASSERT_NE(list, nullptr);
    EXPECT_NE(scnFindChild(&w->component, "WindowResizer"), nullptr);
    auto texts = [&] {
        std::vector<std::string> v;
        for (size_t i = 0; i < barCount(list); i += 2) {
            const char* t = propReadPtr<const char>(&reinterpret_cast<Label*>(barGet(list, i))->text);
            v.push_back(t ? t : "(null)");
        }
        return v;
    };
    EXPECT_EQ(texts(), (std::vector<std::string>{"one"}));
    ScenarioMessage* two = scnMessage(scnKey("B"), "two");
    scnMessage(scnKey("C"), "three")->status = SCN_FAILED;
    frame();
    EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(propReadColour(&reinterpret_cast<Label*>(barGet(list, 4))->textColour), 0xFFFF0000u);
    // A hint adds a red last line for as long as it is set.
    auto hinted = [&] {
        // The script sets it after the frame's clearing; the list reads it in the update.
        kvrScenarioHighlightsClear();
        scene.scenario.hint = "red";
        guiMouseUpdate(reinterpret_cast<Component*>(scene.gui), 0, 0);
    };
    hinted();
    EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two", "three", "red"}));
    EXPECT_EQ(propReadColour(&reinterpret_cast<Label*>(barGet(list, 6))->textColour), 0xFFFF0000u);
    frame();
    EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two", "three"}));
    // Rewound lines lose their rows at the next update.
    scnRewind(two);
    frame();
    EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(barCount(list), 4u);
    // Opening it again raises the same window.
    const size_t windows = desktopCount(scene.desktop);
    EXPECT_EQ(kvrScenarioToolsShowWindow(), w);
    EXPECT_EQ(desktopCount(scene.desktop), windows);
    // The toolbar's button closes and opens it in a tutorial.
    Component* victory = scnFindChild(reinterpret_cast<Component*>(scene.gui), "VictoryToggleButton");
    ASSERT_NE(victory, nullptr);
    ToggleButton* b = reinterpret_cast<ToggleButton*>(victory);
    b->toggle(&b->button);
    EXPECT_EQ(kvrScenarioToolsWindow(), nullptr);
    b->toggle(&b->button);
    EXPECT_NE(kvrScenarioToolsWindow(), nullptr);
    // It goes with the state.
    sceneKeepPlaying();
    EXPECT_EQ(kvrScenarioToolsWindow(), nullptr);
}

TEST_F(ScenarioState, ManyLinesKeepTheNewestInView) {
    scene.scenario.scenario = KVR_SCENARIO_BASICS;
    Window* w = kvrScenarioToolsShowWindow();
    ASSERT_NE(w, nullptr);
    Component* list = scnFindChild(&w->component, "ScenarioObjectivesList");
    for (int i = 0; i < 30; i++) {
        scnMessage(0x100 + i, "line %d of a tutorial that talks a lot", i);
        frame();
    }
    Component* content = list->parent;
    Component* view = content->parent;
    const int32_t h = componentSizeHint(content).y;
    ASSERT_GT(h, view->h);
    EXPECT_EQ(content->y, view->h - h);  // at its end
}

// Lines long enough to wrap, each shown a few frames before the next as a
// script adds them: the window keeps following the newest, also after it
// was closed and opened again, until the player scrolls up.
TEST_F(ScenarioState, WrappedLinesKeepTheNewestInView) {
    scene.scenario.scenario = KVR_SCENARIO_BASICS;
    ASSERT_NE(kvrScenarioToolsShowWindow(), nullptr);
    const std::string words =
        "a line that says more than fits on one row of the window, so that it wraps onto a second and a third";
    int added = 0;
    const auto add = [&](int n) {
        for (int i = 0; i < n; i++, added++) {
            // The one before done: its tick takes the place of the indent,
            // which may wrap it onto one more row.
            if (ScenarioMessage* last = scnMessageFind(0x100 + added - 1)) last->status = SCN_DONE;
            scnMessage(0x100 + added, "%d %s", added, words.substr(0, 60 + (added * 7) % 60).c_str());
            for (int f = 0; f < 3; f++) frame();
        }
    };
    const auto atEnd = [] {
        Component* list = scnFindChild(&kvrScenarioToolsWindow()->component, "ScenarioObjectivesList");
        Component* content = list->parent;
        Component* view = content->parent;
        const int32_t h = componentSizeHint(content).y;
        EXPECT_GT(h, view->h);
        return content->y == view->h - h;
    };
    add(3);
    // Made larger with its resizer, as the first lines ask.
    Window* w = kvrScenarioToolsWindow();
    w->component.w += 80;
    w->component.h += 60;
    frame();
    add(16);
    EXPECT_TRUE(atEnd());
    dispose(&kvrScenarioToolsWindow()->component.disposable);
    ASSERT_NE(kvrScenarioToolsShowWindow(), nullptr);
    frame();
    add(6);
    EXPECT_TRUE(atEnd()) << "the window opened again stopped following";
    // Scrolled up by the player: it stays where it was put.
    Component* content = scnFindChild(&kvrScenarioToolsWindow()->component, "ScenarioObjectivesList")->parent;
    content->y = 0;
    add(2);
    EXPECT_EQ(content->y, 0);
}

// A save of the builds before the section had its own form (a u32, always
// 0 there) still loads as an ordinary game; any other value is refused.
TEST_F(ScenarioState, OlderSavesStillLoad) {
    FILE* f = fopen((std::string(KVR_OLD_SAVES) + "/every.sav").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> save;
    for (int c; (c = fgetc(f)) != EOF;) save.push_back((uint8_t)c);
    fclose(f);
    ASSERT_EQ(save[4], 12);
    InputStream in = memoryInputStream(save.size(), save.data());
    ASSERT_TRUE(sceneLoadStream(&in, "old"));
    EXPECT_EQ(scene.scenario.scenario, 0u);
    EXPECT_EQ(smallgame::savedBytes()[4], SCENE_SAVE_VERSION);
    const uint32_t one = 1;
    KVRScenarioState old;
    kvrScenarioStateInit(&old);
    InputStream bad = memoryInputStream(4, &one);
    std::string error;
    TRY {
        kvrScenarioStateLoadOld(&old, &bad);
    } CATCH(EXC_ANY) {
        error = exceptionCurrent()->message;
    } END_TRY
    EXPECT_EQ(error, "Unsupported scenario 1");
    dispose(&old.disposable);
}

// The finders on the town tutorial's world (its three named stations, one
// Goods Factory), with a second station of one name and a second factory
// built after them: each gives the first in the scene's order, the later one
// only once the first is gone. None gives the refusal naming the station,
// or null; a structure that is no station does not answer to its name.
TEST_F(SceneGame, TheFindersGiveTheFirstInTheScenesOrder) {
    kvrScenarioBeginTown(KVR_SCENARIO_TOWN, false);
    const auto refusal = [](const char* name) {
        std::string out;
        TRY {
            scnFindStation(name);
        } CATCH(EXC_ANY) {
            out = std::to_string(exceptionCurrent()->code) + " " + exceptionCurrent()->message;
        } END_TRY
        return out;
    };
    KVRTrainStation* first = scnFindStation("Goods Station");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->base.rect.x, 38);
    KVRIndustry* factory = scnFindIndustryByCard(&goodsFactoryCard);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->primary->rect.x, 40);
    KVRIndustry* later = kvrIndustryNewL(LOC);
    goodsFactoryNewL(LOC, 10, 40, later);
    KVRTrainStation* again = kvrTrainStationNewL(LOC, 10, 46, 3, 0, later, "Goods Station");
    EXPECT_EQ(scnFindStation("Goods Station"), first);
    EXPECT_EQ(scnFindIndustryByCard(&goodsFactoryCard), factory);
    dispose(&first->base.disposable);
    EXPECT_EQ(scnFindStation("Goods Station"), again);
    dispose(&factory->primary->disposable);
    EXPECT_EQ(scnFindIndustryByCard(&goodsFactoryCard), later);
    EXPECT_EQ(refusal("Nowhere"), "1 No such train station: Nowhere");
    EXPECT_EQ(refusal("Town"), "1 No such train station: Town") << "the town hall's name";
    EXPECT_EQ(scnFindIndustryByCard(&ironOreMineCard), nullptr);
}

}  // namespace
