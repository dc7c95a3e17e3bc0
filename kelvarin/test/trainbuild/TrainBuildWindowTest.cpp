// The Build Trains window in a running game: which types its list shows and
// how it keeps its rows, the double click, the Build button and its
// refusals, the temperament chooser, the favourite button and the window's
// life with the window it hangs from.
#include <string>
#include <vector>

#include "Options.h"
#include "TrainBuildFixture.h"
#include "vehicles/TrainActions.h"

using namespace trainbuildtest;

namespace {

// Keeps the order of the types given. The tests compare whole vectors with rowNames(), so an
// expected list fixes the order of the rows as well as which types are listed.
std::vector<std::string> names(std::initializer_list<RailVehicleType> types) {
    std::vector<std::string> out;
    for (RailVehicleType t : types) out.push_back(zefAttr_RailVehicleType(t)->name);
    return out;
}

}  // namespace

// Adds nothing to the shared fixture; it only groups these tests under a name of their own.
class TrainBuildWindow : public TrainBuildGame {};

// The steps run one after another in the same window, so each list is compared with the one the
// step before it left. Changing the order of the steps changes which rows are checked for being
// kept.
TEST_F(TrainBuildWindow, FiltersListTheirTypesAndKeepTheRowsThatStay) {
    startBuild();
    ASSERT_NE(openWindow(), nullptr);
    struct Step {
        const char* button;  // clicked, or null: a click on a resource icon
        // The resource whose icon is pressed when button is null; a step that names a button
        // leaves it 0 and it is not read.
        uint32_t resource;
        std::vector<std::string> listed;
    };
    const Step steps[] = {
        {"NoFilterButton", 0,
         names({RVT_MAMUT, RVT_SKUGG, RVT_DODO, RVT_KOBOLD, RVT_SPINGARU, RVT_HERMES, RVT_ZLOTNIK, RVT_EMILIA,
                RVT_CORNELIUS, RVT_NAISERU, RVT_FLATCAR, RVT_HOPPER, RVT_TANKER, RVT_BOXCAR, RVT_REEFER,
                RVT_FLATCAR_SMALL, RVT_HOPPER_SMALL, RVT_TANKER_SMALL, RVT_BOXCAR_SMALL, RVT_REEFER_SMALL,
                RVT_BOXCAR_TINY, RVT_REEFER_TINY})},
        {"CombustionFilterButton", 0, names({RVT_MAMUT, RVT_SKUGG, RVT_DODO, RVT_KOBOLD, RVT_SPINGARU})},
        {"ElectricFilterButton", 0, names({RVT_HERMES, RVT_ZLOTNIK, RVT_EMILIA, RVT_CORNELIUS, RVT_NAISERU})},
        // Food: the engines that carry a support resource and the reefers.
        {nullptr, RES_FOOD, names({RVT_MAMUT, RVT_ZLOTNIK, RVT_REEFER, RVT_REEFER_SMALL, RVT_REEFER_TINY})},
        {nullptr, RES_METAL, names({RVT_FLATCAR, RVT_FLATCAR_SMALL})},
    };
    std::vector<Component*> before = rows();
    for (const Step& s : steps) {
        const std::string label = s.button ? s.button : zefAttr_KVRResource(s.resource)->name;
        // The names are copied before the click because a row that leaves the list may be gone
        // after the frame. From then on the old pointers are only compared, not followed.
        std::vector<std::string> previous;
        for (Component* c : before) previous.push_back(c->disposable.name);
        if (s.button) {
            click(s.button);
        } else {
            // A left press on the resource's icon in the filter strip.
            KVRResourceIcons* icons = reinterpret_cast<KVRResourceIcons*>(child("ResourceFilters"));
            ASSERT_NE(icons, nullptr);
            KVRResourceIconsPlacement at;
            riPlace(icons, &at);
            // The middle of the resource's slot of the sixteen over the strip.
            int32_t x = -1;
            // The icons share the span evenly, at most 12 pixels each, so the middle of slot i is
            // span * (2i + 1) / (2 * count). With sixteen icons in a wide enough strip the span is
            // 192, and slot 2 gives 192 * 5 / 32 = 30, the middle of 24 to 36.
            const int32_t span = std::min(icons->component.w, 12 * (int32_t)at.count);
            for (uint32_t i = 0; i < at.count; i++)
                if (at.icons[i].resource == (int32_t)s.resource) x = span * (2 * (int32_t)i + 1) / (2 * (int32_t)at.count);
            // x is still -1 when the strip has no icon for the resource; the test stops here
            // rather than press beside the strip.
            ASSERT_GE(x, 0) << label;
            // The press is made by hand: the strip must be the hovered component and the left
            // button freshly pressed when update runs. Both are cleared afterwards so that the
            // frame below does not see the press again.
            guiRoot.hovered = &icons->component;
            mbState[MB_LEFT] = INPUT_PRESSED | INPUT_HELD;
            icons->component.update(&icons->component, GuiPoint{x, icons->component.h / 2});
            mbState[MB_LEFT] = 0;
            guiRoot.hovered = nullptr;
            EXPECT_EQ(trainBuildFilter, 4) << label;
            EXPECT_EQ(trainBuildCargoMask, s.resource) << label;
        }
        // The list is read only after a frame, since a change of filter reaches the rows when the
        // window is next updated.
        frame();
        EXPECT_EQ(rowNames(), s.listed) << label;
        // A row whose type was listed before is the same component as before.
        const std::vector<Component*> now = rows();
        // Rows are matched by type name and then compared by address. From the electric filter to
        // Food just RVT_ZLOTNIK is in both lists, so one pointer is compared; from combustion to
        // electric no type is shared and nothing is compared.
        for (Component* c : now)
            for (size_t i = 0; i < before.size(); i++)
                if (previous[i] == c->disposable.name) {
                    EXPECT_EQ(c, before[i]) << label << " " << previous[i];
                }
        // Each row's userData must point to the type's own record. The row's name is turned into
        // its ordinal and back into the record, so a kept row that had been given another type's
        // data would show up here.
        for (Component* c : now)
            EXPECT_EQ(c->userData, zefAttr_RailVehicleType((int32_t)zefOrd_RailVehicleType(c->disposable.name)))
                << c->disposable.name;
        before = now;
    }
    // The icons underline the chosen resource only while the cargo filter is on.
    KVRResourceIcons* icons = reinterpret_cast<KVRResourceIcons*>(child("ResourceFilters"));
    // The last step chose Metal, so that is the resource underlined until another filter button is
    // clicked, when the value falls back to -1.
    EXPECT_EQ(propReadInt32(&icons->highlighted, icons), (int32_t)RES_METAL);
    click("NoFilterButton");
    EXPECT_EQ(propReadInt32(&icons->highlighted, icons), -1);
}

TEST_F(TrainBuildWindow, ABlueprintTypeIsListedFromTheFrameAfterItsUnlock) {
    startBuild();
    openWindow();
    click("CombustionFilterButton");
    frame();
    const std::vector<std::string> locked = names({RVT_MAMUT, RVT_SKUGG, RVT_DODO, RVT_KOBOLD, RVT_SPINGARU});
    ASSERT_EQ(rowNames(), locked);
    // The type is unlocked straight in the map's table, with its number as the key and a null
    // value, so no blueprint has to be found in the game.
    lhMapPut(&scene.map.unlockedTypes, (const void*)(uintptr_t)RVT_JOTUN, ASlot{nullptr});
    // No frame has run since the unlock, so the rows must still be the old ones. The new type then
    // comes after the five that were listed.
    EXPECT_EQ(rowNames(), locked);
    frame();
    EXPECT_EQ(rowNames(), names({RVT_MAMUT, RVT_SKUGG, RVT_DODO, RVT_KOBOLD, RVT_SPINGARU, RVT_JOTUN}));
    // Another type's blueprint does not bring in its neighbours.
    EXPECT_EQ(row("RVT_TRUKE"), nullptr);
}

TEST_F(TrainBuildWindow, TwoPressesOnOneRowWithinTheIntervalSelectAndBuildOnce) {
    struct Case {
        const char* what;
        // Handed to the first pressRow only; the second press is the same in all the cases.
        bool leave;       // the mouse leaves the row between the presses
        // With 10.0 both presses of the test fall inside the interval; with 0.0 the second one is
        // too late however soon it comes.
        double interval;  // the toolkit's double-click interval
        uint32_t built;
    };
    const Case cases[] = {
        {"a double click", false, 10.0, 1},
        {"the mouse left the row between", true, 10.0, 0},
        {"the second press came too late", false, 0.0, 0},
    };
    for (const Case& c : cases) {
        startBuild();
        openWindow();
        guiRoot.doubleClickTime = c.interval;
        Component* hermes = row("RVT_HERMES");
        ASSERT_NE(hermes, nullptr);
        // The metal is noted before the first press, so the sum below would also catch a price
        // taken by a press that should merely select.
        const int32_t metal = stock().amount[1];
        pressRow(hermes, c.leave);
        // The first press selects the type: the core keeps it, the cargo preview is reset.
        EXPECT_EQ(trainCore()->buildType, (uint32_t)RVT_HERMES) << c.what;
        EXPECT_EQ(vehicleSelected(kvrTrainBuildSelection()), zefAttr_RailVehicleType(RVT_HERMES)) << c.what;
        EXPECT_EQ(buildRowTrain(), nullptr) << c.what;
        pressRow(hermes);
        // The build row stays empty in the cases that do not build. The null check then gives a
        // count of 0, which is what those cases expect.
        Train* t = buildRowTrain();
        EXPECT_EQ(t ? trainVehicleCount(t) : 0u, c.built) << c.what;
        if (t) {
            EXPECT_EQ(trainVehicleAt(t, 0)->type, (uint32_t)RVT_HERMES) << c.what;
        }
        // One RVT_HERMES costs 160000 of this stock. The double click must lower it by exactly
        // that, so a second build or a double payment fails, and the other two cases must leave it
        // as it was.
        EXPECT_EQ(stock().amount[1], metal - (int32_t)(c.built * 160000)) << c.what;
        // Each case gets a new game, so a train or a payment from one cannot reach the next. The
        // last SetUp leaves a game standing for the TearDown that the test framework runs itself.
        TearDown();
        SetUp();
    }
}

TEST_F(TrainBuildWindow, BuildWithoutASelectedRowMakesATrainInTheBuildRowAndSelectsIt) {
    startBuild();
    openWindow();
    ASSERT_EQ(buildRowTrain(), nullptr);
    const size_t trains = scene.map.trains.count;
    click("BuildButton");
    Train* t = buildRowTrain();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(scene.map.trains.count, trains + 1);
    // No row was pressed, so the button falls back on a type of its own, RVT_MAMUT, which is also
    // the first row of the unfiltered list.
    EXPECT_EQ(trainVehicleAt(t, 0)->type, (uint32_t)RVT_MAMUT);
    // The new train's row becomes the selected one. The second click depends on this: it goes into
    // row 0 and lengthens the same train instead of making another.
    EXPECT_EQ(coreSelectedRow, 0);
    // The selected row builds on: the same train grows.
    pressRow(row("RVT_FLATCAR"));
    click("BuildButton");
    EXPECT_EQ(buildRowTrain(), t);
    EXPECT_EQ(trainVehicleCount(t), 2u);
    // rfind with position 0 finds the text only at the very start, so this asks whether the
    // tooltip begins with the sentence and leaves the rest of it free.
    EXPECT_EQ(tooltipOf(child("BuildButton")).rfind("Build this vehicle for the cost listed at the top.", 0), 0u);
}

TEST_F(TrainBuildWindow, BuildRefusesWhatTheHandlerWouldAndSendsNothing) {
    struct Case {
        const char* what;
        // Runs once the build train exists and its row is selected, and spoils one condition. The
        // lambdas capture nothing, which is what lets them be stored as plain function pointers.
        void (*arrange)(TrainBuildGame* g, Train* t);
        const char* message;  // the popup's text begins with it, or contains it
    };
    const Case cases[] = {
        {"the stash lacks Glass", [](TrainBuildGame*, Train*) { scene.coreIndustry->stock.amount[3] = 100; },
         "build this vehicle."},
        {"the build train is out on the track",
         [](TrainBuildGame*, Train* t) { t->path = reinterpret_cast<KVRPath*>(&scene); },
         "The train in the build row is not fully inside the depot."},
        {"the build train is full",
         [](TrainBuildGame*, Train* t) {
             while (trainVehicleCount(t) < TRAIN_VEHICLES_MAX) trainAddVehicle(t, RVT_FLATCAR_SMALL);
         },
         "The train would become too long."},
    };
    for (const Case& c : cases) {
        startBuild();
        openWindow();
        // Every case starts from a train of one flatcar in the selected build row, so that apart
        // from what arrange does the click would be an ordinary build onto it.
        Train* t = trainNewL(LOC, scene.trainCore, 1);
        trainAddVehicle(t, RVT_FLATCAR);
        coreSelectedRow = 0;
        c.arrange(this, t);
        const uint32_t vehicles = trainVehicleCount(t);
        const Stash before = stock();
        scene.net.latency = 1;  // a sent record would wait in the queue
        click("BuildButton");
        // With the latency set, an empty queue means that the window itself refused. Without it, a
        // record could have been sent and handled already, and the queue would be empty just the
        // same.
        EXPECT_EQ(scene.net.queue.count, 0u) << c.what;
        EXPECT_NE(std::string(scene.errors.message).find(c.message), std::string::npos)
            << c.what << ": " << scene.errors.message;
        EXPECT_EQ(trainVehicleCount(t), vehicles) << c.what;
        // The whole stash is compared byte by byte, so a refusal may not take any resource, not
        // just the one that was lacking.
        EXPECT_EQ(memcmp(&before, &stock(), sizeof before), 0) << c.what;
        // The Glass case leaves 100, below the 250 tested here. The comparison works both ways:
        // the tooltip about resources must appear in that case and must not appear when the train
        // is the obstacle.
        const bool lacking = stock().amount[3] < 250;
        EXPECT_EQ(tooltipOf(child("BuildButton")) == "You do not have the resources needed to build this.", lacking)
            << c.what;
        // The path was a mere non-null pointer to the scene and no real path, so it is cleared
        // before the game is taken down with the train in it.
        t->path = nullptr;
        scene.net.latency = 0;
        TearDown();
        SetUp();
    }
}

TEST_F(TrainBuildWindow, BuildSendsTheSelectedTypeIntoTheSelectedRow) {
    startBuild();
    openWindow();
    pressRow(row("RVT_DODO"));
    // Keeps the three records waiting in the queue, where they can be read back in the order they
    // were sent.
    scene.net.latency = 1;
    for (int32_t selected : {-1, 0, 3}) {
        coreSelectedRow = selected;
        click("BuildButton");
    }
    ASSERT_EQ(scene.net.queue.count, 3u);
    // The selected row goes out as an unsigned slot, so -1, no row selected, arrives as
    // 0xFFFFFFFF; 0 and 3 arrive unchanged.
    const uint32_t slots[] = {0xFFFFFFFFu, 0, 3};
    for (size_t i = 0; i < 3; i++) {
        const KVRNetMessage* m = static_cast<const KVRNetMessage*>(scene.net.queue.slots[i].v);
        // Checked with ASSERT because the payload is read as a NetTrainBuild just below, which is
        // valid only for this declaration.
        ASSERT_EQ(m->declaration, &ZEF_TYPE_NetTrainBuild);
        const NetTrainBuild* r = static_cast<const NetTrainBuild*>(kvrNetPayload(m));
        EXPECT_EQ(r->type, RVT_DODO);
        EXPECT_EQ(r->slot, slots[i]);
    }
    scene.net.latency = 0;
}

TEST_F(TrainBuildWindow, TheChosenTemperamentReachesNewTrainsOnlyAndTheButtonsLetter) {
    startBuild();
    openWindow();
    Train* existing = trainNewL(LOC, scene.trainCore, 1);
    const uint32_t before = existing->temperament;
    // The existing train must not be rigid to begin with, or the later check that the choice left
    // it alone would prove nothing.
    ASSERT_NE(before, (uint32_t)TEMPERAMENT_RIGID);
    ToggleButton* button = reinterpret_cast<ToggleButton*>(child("TemperamentButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(textOf(child("TemperamentButton")), zefAttr_TrainTemperament(before)->letter);
    click("TemperamentButton");
    Window* chooser = kvrTrainBuildChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(propRead(&button->on, button));
    EXPECT_EQ(textOf(&chooser->title.component), "Temperament");
    // One button per temperament, in their order, with their labels.
    std::vector<std::string> labels;
    // Starts at 1 because the first item of the chooser's frame is not one of the temperament
    // buttons.
    for (size_t i = 1; i < barCount(&chooser->frame); i++) labels.push_back(textOf(barGet(&chooser->frame, i)));
    EXPECT_EQ(labels, (std::vector<std::string>{"Volatile", "Impatient", "Balanced", "Rigid", "Unyielding"}));
    Component* rigid = chooser->component.find(&chooser->component, componentNameIs, "TEMPERAMENT_RIGID");
    ASSERT_NE(rigid, nullptr);
    EXPECT_EQ(tooltipOf(rigid), "New trains will never take significant detours if the path is blocked");
    // Calls the button's action directly, without a mouse press. The chooser is looked for again
    // only after the next frame.
    reinterpret_cast<Button*>(rigid)->action(reinterpret_cast<Button*>(rigid));
    frame();
    EXPECT_EQ(kvrTrainBuildChooser(), nullptr);
    // The choice is kept in two places, the options and the scene's own state, and both must
    // agree. The train made further down shows that new trains take it up.
    EXPECT_EQ(kvrOptions.defaultTemperament, TEMPERAMENT_RIGID);
    EXPECT_EQ(scene.ss.defaultTemperament, (uint8_t)TEMPERAMENT_RIGID);
    EXPECT_EQ(textOf(child("TemperamentButton")), "R");
    EXPECT_EQ(tooltipOf(child("TemperamentButton")),
              "Temperament: Rigid\nNew trains will never take significant detours if the path is blocked");
    EXPECT_EQ(existing->temperament, before);
    EXPECT_EQ(trainNewL(LOC, scene.trainCore, 0)->temperament, (uint32_t)TEMPERAMENT_RIGID);
    // A second press closes the chooser; locked, the button does nothing.
    click("TemperamentButton");
    click("TemperamentButton");
    EXPECT_EQ(kvrTrainBuildChooser(), nullptr);
    // The lock is added to whatever locks are already set. The chooser is closed at this point, so
    // a click that still worked would open it.
    scene.ss.controlLocks |= TB_LOCK_TEMPERAMENT;
    click("TemperamentButton");
    EXPECT_EQ(kvrTrainBuildChooser(), nullptr);
    // The choice was also written to the global options, so the default is put back there for the
    // tests that follow.
    kvrOptions.defaultTemperament = kvrOptionsDefault.defaultTemperament;
}

TEST_F(TrainBuildWindow, TheFavouriteButtonFlipsTheSelectedTypesBit) {
    startBuild();
    openWindow();
    pressRow(row("RVT_KOBOLD"));
    ToggleButton* fave = reinterpret_cast<ToggleButton*>(child("FaveButton"));
    ASSERT_NE(fave, nullptr);
    EXPECT_EQ(propReadPtr<const Sprite>(&fave->button.label.leftIcon, fave), &spr.icons.fave[0]);
    click("FaveButton");
    EXPECT_TRUE(bitSetGet(&favouriteVehicleTypes, RVT_KOBOLD));
    EXPECT_EQ(propReadPtr<const Sprite>(&fave->button.label.leftIcon, fave), &spr.icons.fave[1]);
    // Counts over all the words of the set, 32 bits each, so a bit set for any other type would be
    // noticed too.
    EXPECT_EQ(bitSetPopCount(&favouriteVehicleTypes, 0, favouriteVehicleTypes.wordCount * 32), 1u);
    click("FavesFilterButton");
    frame();
    EXPECT_EQ(rowNames(), names({RVT_KOBOLD}));
    // The type is still selected while the favourites filter is on. Its bit is cleared by the
    // click itself, but the row leaves the list with the next frame, which empties it.
    click("FaveButton");
    EXPECT_FALSE(bitSetGet(&favouriteVehicleTypes, RVT_KOBOLD));
    frame();
    EXPECT_TRUE(rowNames().empty());
}

TEST_F(TrainBuildWindow, ClosingTheWindowItHangsFromClosesItAndItsChooser) {
    startBuild();
    Window* w = openWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->anchor, &coreButton->label.component);
    EXPECT_EQ(textOf(&w->title.component), "Build Trains");
    // At most one: opening again gives the same window.
    EXPECT_EQ(kvrTrainBuildWindowOpen(&coreButton->label.component), w);
    click("TemperamentButton");
    ASSERT_NE(kvrTrainBuildChooser(), nullptr);
    // Counted while the chooser is open, so the 3 that go are the core window, the Build Trains
    // window and the chooser.
    const size_t windows = desktopCount(scene.desktop);
    dispose(&coreWindow->component.disposable);
    frame();
    EXPECT_EQ(kvrTrainBuildWindow(), nullptr);
    EXPECT_EQ(kvrTrainBuildChooser(), nullptr);
    // The selection goes with the window, so a caller has to expect null here when no window is
    // open.
    EXPECT_EQ(kvrTrainBuildSelection(), nullptr);
    EXPECT_EQ(desktopCount(scene.desktop), windows - 3);
    // The core window's button opens and closes it.
    openWindow();
    ASSERT_NE(kvrTrainBuildWindow(), nullptr);
    // The window is open, so the same action now closes it, and it is gone without a frame in
    // between.
    coreButton->action(coreButton);
    EXPECT_EQ(kvrTrainBuildWindow(), nullptr);
}

// The button it hangs from may go while its window stays (the window's
// content made anew): the Build Trains window stays where it hung,
// unanchored, through the following frames, and still closes with the
// window that opened it.
TEST_F(TrainBuildWindow, TheButtonItHangsFromGoingLeavesItWhereItHung) {
    startBuild();
    Window* w = openWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->anchor, &coreButton->label.component);
    // The place is copied before the button goes, since the window's own coordinates are what
    // could move in the frames that follow.
    const GuiPoint hung{w->component.x, w->component.y};
    dispose(&coreButton->label.component.disposable);
    // The fixture's pointer is cleared as well, so that nothing in it refers to the disposed
    // button.
    coreButton = nullptr;
    frame();
    frame();
    EXPECT_EQ(kvrTrainBuildWindow(), w);
    EXPECT_EQ(w->anchor, nullptr);
    EXPECT_EQ(w->component.x, hung.x);
    EXPECT_EQ(w->component.y, hung.y);
    // The anchor is already null, so this closing cannot come through the button; the link to the
    // window that opened it must be separate from the anchor.
    dispose(&coreWindow->component.disposable);
    frame();
    EXPECT_EQ(kvrTrainBuildWindow(), nullptr);
}
