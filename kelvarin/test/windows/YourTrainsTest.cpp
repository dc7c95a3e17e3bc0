// The Your Trains window: the filter by building or by industry, the pick
// of a target on the map and its refusal, the list following destroyed
// trains and a destroyed target, the pick cancelled with the window, and
// the train list widget that draws the trains and opens one on a click.
#include "SceneDraw.h"
#include "WindowsFixture.h"
#include "structures/TownHall.h"
#include "tk/Input.h"
#include "tool/AllTrains.h"
#include "vehicles/Train.h"
#include "vehicles/TrainList.h"
#include "vehicles/VehicleSpec.h"

using namespace windowstest;

namespace {

const KVRStandInKind ANNEX = {1, 1, 0, "Town Annex", "kvrTrainCoreRead"};

class YourTrains : public WindowsGame {
protected:
    // The rows draw the vehicles' models.
    static void SetUpTestSuite() { scenedraw::loadModels(); }
    static void TearDownTestSuite() { scenedraw::unloadModels(); }
    Train *toHall = nullptr, *toDock = nullptr, *toAnnex = nullptr, *nowhere = nullptr;
    KVRStructure* annex = nullptr;
    // Four trains in the core: to the town hall, to the export dock, to
    // another building of the town's industry, and one whose only order
    // lost its target.
    void startTrains() {
        startSmall();
        allTrains.matchBuilding = 1;
        annex = kvrStructureNewL(LOC, &ANNEX, 20, 20);
        annex->industry = scene.townHall->industry;
        annex->flags |= KVR_STRUCT_TARGET;
        auto train = [](KVRStructure* target) {
            Train* t = trainNewL(LOC, scene.trainCore, 0);
            trainAddVehicle(t, RVT_MAMUT);
            if (target) trainOrderInsert(t, 0, target, 0);
            return t;
        };
        toHall = train(scene.townHall);
        toDock = train(scene.exportDock);
        toAnnex = train(annex);
        nowhere = train(nullptr);
        const TrainOrder lost{nullptr, 1, -1, 3, 0, 0, 0, 0};
        pListAddV(&nowhere->orders, 1, &lost);
        trainOrderInsert(toDock, 1, scene.trainCore, 0);
    }
    std::vector<Train*> shown() {
        const AList* l = atListSource();
        std::vector<Train*> out;
        for (size_t i = 0; i < l->count; i++) out.push_back(static_cast<Train*>(l->slots[i].v));
        return out;
    }
    std::string targetText() { return textOf(named("FilterTarget")); }
    TrainList* widget() { return reinterpret_cast<TrainList*>(allTrains.trainList); }
    // The rows the widget itself shows, checked against the height it asks for.
    size_t listRows() {
        const AList* rows = widget()->rows(widget());
        const uint64_t hint = propRead(&allTrains.trainList->sizeHint, allTrains.trainList);
        EXPECT_EQ((int32_t)(hint >> 32), 16 + TL_ROW_HEIGHT * (int32_t)rows->count);
        return rows->count;
    }
};

TEST_F(YourTrains, FilterByBuildingOrByIndustry) {
    startTrains();
    trigger("AllTrainsToggleButton");
    ASSERT_NE(allTrains.window, nullptr);
    EXPECT_EQ(named("YourTrainsWindow"), &allTrains.window->component);
    EXPECT_EQ(targetText(), "(Showing all trains)");
    EXPECT_EQ(shown(), (std::vector<Train*>{toHall, toDock, toAnnex, nowhere}));
    frame();
    EXPECT_EQ(listRows(), 4u);
    struct Case {
        KVRStructure* target;
        uint8_t matchBuilding;
        std::vector<Train*> trains;
    } cases[] = {
        {scene.townHall, 1, {toHall}},
        {scene.townHall, 0, {toHall, toAnnex}},
        {annex, 1, {toAnnex}},
        {scene.exportDock, 1, {toDock}},
        {scene.exportDock, 0, {toDock}},
        {scene.importDock, 1, {}},
        {scene.trainCore, 1, {toDock}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target->disposable.name + std::string(c.matchBuilding ? " building" : " industry"));
        ASSERT_TRUE(atSetTarget(c.target));
        if (allTrains.matchBuilding != c.matchBuilding) trigger("FilterMode");
        EXPECT_EQ(textOf(named("FilterMode")), c.matchBuilding ? "Building" : "Industry");
        EXPECT_EQ(shown(), c.trains);
        EXPECT_EQ(targetText(), c.target->disposable.name);
        frame();
        EXPECT_EQ(listRows(), c.trains.size());
        for (Train* t : {toHall, toDock, toAnnex, nowhere})
            EXPECT_EQ(atTrainMatches(t, c.target, c.matchBuilding),
                      std::find(c.trains.begin(), c.trains.end(), t) != c.trains.end());
    }
    // A structure that orders cannot name is no target.
    static const KVRStandInKind SHED = {1, 1, 0, "Shed", "kvrTrainCoreRead"};
    KVRStructure* shed = kvrStructureNewL(LOC, &SHED, 22, 20);
    EXPECT_FALSE(atSetTarget(shed));
    EXPECT_EQ(allTrains.target, scene.trainCore);
}

TEST_F(YourTrains, TheListFollowsDestroyedTrainsAndTarget) {
    startTrains();
    allTrainsToggleAction();
    ASSERT_TRUE(atSetTarget(scene.townHall));
    trigger("FilterMode");  // industry
    EXPECT_EQ(shown(), (std::vector<Train*>{toHall, toAnnex}));
    dispose(&toHall->disposable);
    EXPECT_EQ(shown(), (std::vector<Train*>{toAnnex}));
    // A new order is not followed until a refresh.
    trainOrderInsert(toDock, 0, annex, 0);
    EXPECT_EQ(shown(), (std::vector<Train*>{toAnnex}));
    trigger("FilterRefresh");
    EXPECT_EQ(shown(), (std::vector<Train*>{toDock, toAnnex}));
    // The target destroyed: back to every train.
    ASSERT_TRUE(atSetTarget(annex));
    dispose(&annex->disposable);
    EXPECT_EQ(allTrains.target, nullptr);
    EXPECT_EQ(targetText(), "(Showing all trains)");
    EXPECT_EQ(shown(), (std::vector<Train*>{toDock, toAnnex, nowhere}));
    frame();
    EXPECT_EQ(listRows(), 3u);
}

TEST_F(YourTrains, PickOnTheMapRefusesNonDestinationsAndShowGoingToUndoes) {
    startTrains();
    trigger("AllTrainsToggleButton");
    trigger("ShowGoingTo");
    ASSERT_TRUE(allTrains.picking);
    Disposable* tool = scene.tool;
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(scene.toolOwnsCursor);
    // A tile with no structure: refused, still picking.
    click(25, 20);
    EXPECT_STREQ(scene.errors.message, "That is not a valid destination building");
    EXPECT_EQ(scene.tool, tool);
    EXPECT_EQ(allTrains.target, nullptr);
    // The import dock, which no train serves: an empty list under its name.
    const KVRRect dock = scene.importDock->rect;
    click(dock.x, dock.y);
    EXPECT_EQ(allTrains.target, scene.importDock);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_FALSE(allTrains.picking);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(targetText(), scene.importDock->disposable.name);
    // Show going to again drops the filter; pressed while picking it cancels the pick.
    trigger("ShowGoingTo");
    EXPECT_EQ(allTrains.target, nullptr);
    EXPECT_EQ(shown().size(), 4u);
    trigger("ShowGoingTo");
    EXPECT_TRUE(allTrains.picking);
    trigger("ShowGoingTo");
    EXPECT_FALSE(allTrains.picking);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_FALSE(scene.toolOwnsCursor) << "a click on the map reaches the structures again";
    // The hall's tile, picked: its train.
    trigger("ShowGoingTo");
    click(scene.townHall->rect.x, scene.townHall->rect.y);
    EXPECT_EQ(allTrains.target, scene.townHall);
    EXPECT_EQ(shown(), (std::vector<Train*>{toHall}));
}

// Closing the window ends a running pick: a later click on a destination
// sets no target and the filtered list is never touched again.
TEST_F(YourTrains, ThePickAfterTheWindowClosedDoesNothing) {
    startTrains();
    trigger("AllTrainsToggleButton");
    trigger("ShowGoingTo");
    ASSERT_TRUE(allTrains.picking);
    trigger("AllTrainsToggleButton");
    EXPECT_EQ(allTrains.window, nullptr);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_FALSE(allTrains.picking);
    scene.errors.message[0] = 0;
    click(scene.townHall->rect.x, scene.townHall->rect.y);
    frame();
    EXPECT_EQ(allTrains.target, nullptr);
    EXPECT_STREQ(scene.errors.message, "");
    // Opened again: all trains, no pick.
    trigger("AllTrainsToggleButton");
    EXPECT_EQ(allTrains.target, nullptr);
    EXPECT_EQ(shown().size(), 4u);
    // A filtered window closed: the filter and its listeners go with it.
    ASSERT_TRUE(atSetTarget(scene.townHall));
    trigger("AllTrainsToggleButton");
    EXPECT_EQ(allTrains.target, nullptr);
    dispose(&toHall->disposable);  // no listener left to run
    EXPECT_EQ(allTrains.filtered.slots, nullptr);
}

TEST_F(YourTrains, ThePlayerSeesTheTrainsAndTheTarget) {
    startTrains();
    trigger("AllTrainsToggleButton");
    ASSERT_TRUE(atSetTarget(scene.townHall));
    trigger("FilterMode");
    frame();
    windowtest::Shot shot = scenetest::paintedFrame();
    windowtest::saveShot(shot, "your-trains.png");
    const Rect label = rectOf(named("FilterTarget"));
    EXPECT_TRUE(windowtest::near(shot.at(label.x + label.w - 3, label.y + 2), guiStyleBlue.colors[GUI_STYLE_LABEL_BG] & 0xFFFFFF));
    int dark = 0;
    for (int y = label.y; y < label.y + label.h; y++)
        for (int x = label.x; x < label.x + label.w; x++) dark += windowtest::near(shot.at(x, y), 0x000000, 60);
    EXPECT_GT(dark, 20) << "the target's name";
    EXPECT_EQ(listRows(), 2u);
}

// The rows are the depot lists' widget without depot or selection: each
// train's vehicles drawn behind its go button, and a click on a row's
// vehicles opens that train's window.
TEST_F(YourTrains, TheRowsDrawTheVehiclesAndAClickOpensTheTrain) {
    startTrains();
    trigger("AllTrainsToggleButton");
    ASSERT_EQ(named("TrainList"), allTrains.trainList);
    EXPECT_EQ(widget()->depot, nullptr);
    EXPECT_EQ(widget()->selection, nullptr);
    EXPECT_EQ(trainListIconsX(widget()), TL_BUTTON_WIDTH);
    glfwSetMousePos(0, 0);
    frame();
    windowtest::Shot shot = scenetest::paintedFrame();
    windowtest::saveShot(shot, "your-trains-rows.png");
    ASSERT_EQ(listRows(), 4u);
    const Rect list = rectOf(allTrains.trainList);
    const int32_t vx = list.x + TL_BUTTON_WIDTH + TL_ICONS_WIDTH;
    const int32_t mamut = trainListVehicleWidth(RVT_MAMUT);
    ASSERT_GT(mamut, 8);
    // The list's face, as it shows below the last row.
    const windowtest::Pixel below = shot.at(list.x + list.w / 2, list.y + list.h - 4);
    const uint32_t face = (uint32_t)below.r << 16 | (uint32_t)below.g << 8 | below.b;
    const auto drawn = [&](int32_t x0, int32_t x1, int32_t row) {
        const int32_t y = list.y + TL_ROW_HEIGHT * row;
        return (x1 - x0) * 16 - shot.count(x0, y, x1, y + 16, face, 8);
    };
    for (int32_t row = 0; row < 4; row++) {
        SCOPED_TRACE(row);
        EXPECT_GT(drawn(vx, vx + mamut, row), mamut * 4) << "the engine";
        EXPECT_GT(drawn(list.x, list.x + TL_BUTTON_WIDTH, row), 10) << "the go button";
        EXPECT_EQ(drawn(vx + mamut + 2, vx + mamut + 40, row), 0) << "nothing behind the engine";
    }
    // Press and release over the second row's engine: its train opens, no other.
    const GuiPoint p{vx + mamut / 2, list.y + TL_ROW_HEIGHT + 8};
    glfwSetMousePos(p.x, p.y);
    frame();
    mbState[0] = INPUT_HELD | INPUT_PRESSED;
    frame();
    mbState[0] = 0;
    frame();
    ASSERT_NE(toDock->window, nullptr);
    EXPECT_EQ(toHall->window, nullptr);
    EXPECT_EQ(toAnnex->window, nullptr);
    // It opens beside the list, leaving every row in sight and clickable.
    frame();
    const Rect opened = rectOf(reinterpret_cast<Component*>(toDock->window));
    const Rect from = rectOf(&allTrains.window->component);
    const bool apart = opened.x >= from.x + from.w || opened.x + opened.w <= from.x || opened.y >= list.y + list.h ||
                       opened.y + opened.h <= list.y;
    EXPECT_TRUE(apart) << opened.x << " " << opened.y << " " << opened.w << " " << opened.h << " over the list at "
                       << from.x << " " << list.y << " " << from.w << " " << list.h;
    windowtest::saveShot(scenetest::paintedFrame(), "your-trains-opened.png");
    glfwSetMousePos(0, 0);
}

}  // namespace
