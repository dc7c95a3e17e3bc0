// The town tutorial played through as its lines ask, by the windows' own
// toggles and the commands the order panel issues: its world, the order
// stages and their retries, a save in the middle that resumes, the saves it
// refuses to resume, and the two goals.
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SceneFixture.h"
#include "TutorialGame.h"
#include "SmallGame.h"
#include "gui/Button.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/Town.h"
#include "structures/GoodsFactory.h"
#include "structures/House.h"
#include "structures/Industry.h"
#include "structures/Signal.h"
#include "structures/TownHall.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "tool/ScenarioTools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainUI.h"

namespace {

using scenetest::SceneGame;

// Kept at file level because the hook that feeds it is a plain function pointer, which cannot
// carry the fixture. SetUp resets it, so each test counts from zero.
uint32_t fanfares = 0;
void countFanfare(Sound*) { fanfares++; }

// What the order panel issues: a Go To order after the last one (dragged up
// to load, down to unload), then the resource icon and the amount slider.
struct OrderSpec {
    // Sent by its id, so it must be a live structure of the current scene when addOrder runs.
    KVRStructure* target;
    // 1 loads and 2 unloads.
    int8_t mode;
    // Any negative value makes addOrder skip the resource change, which leaves the order on every
    // resource, as it was created.
    int8_t resource;  // ordinal, -1 any
    // Counts from one here, while the order stores the count minus one: 2 is sent as 1, and 0
    // leaves the created order's 255, meaning every vehicle.
    uint8_t vehicles;  // 0 every vehicle
};

// Fixture that starts every test at the first tick of a freshly built town tutorial. Its helpers
// act only through toggles and net actions. They use fatal assertions, which leave only the helper
// itself, so callers test HasFatalFailure before going on.
class Town : public tutorialtest::TutorialGame {
protected:
    // The scene must exist before the tutorial is built in it, and the counting hook is in place
    // before the script can play anything.
    void SetUp() override {
        SceneGame::SetUp();
        fanfares = 0;
        townFanfarePlay = countFanfare;
        kvrScenarioBeginTown(KVR_SCENARIO_TOWN, false);
    }
    // Puts the real player back first, since the hook is global and would otherwise stay replaced
    // for tests of other fixtures.
    void TearDown() override {
        townFanfarePlay = soundPlay;
        SceneGame::TearDown();
    }
    // Ticks until the line is listed, at most limit times. The line is looked up before each tick,
    // so one already present costs no tick, and a small limit doubles as a check that the line
    // comes promptly.
    bool reach(ScnKey key, uint32_t limit = 400) {
        for (uint32_t i = 0; i < limit && !line(key); i++) tick();
        return line(key) != nullptr;
    }
    // Collects the keys of the listed messages from oldest to newest, so the back of the vector is
    // the line shown last.
    std::vector<std::string> lines() {
        std::vector<std::string> v;
        for (const LHMapEntry* e = scene.scenario.messages.oldest; e; e = e->newer) {
            const ScenarioMessage* m = static_cast<const ScenarioMessage*>(e->value.v);
            char key[9] = {};
            // The key packs eight characters into 64 bits with the first in the top byte: i = 0
            // shifts by 56 and i = 7 by 0. Zero bytes are padding and are dropped below, so a
            // four-letter key compares equal to its plain text.
            for (int i = 0; i < 8; i++) key[i] = (char)(m->key >> (56 - 8 * i));
            std::string k;
            for (char c : key)
                if (c) k += c;
            v.push_back(k);
        }
        return v;
    }
    // Gives an empty string when no line is listed, so a comparison fails cleanly instead of
    // reading the back of an empty vector.
    std::string newest() { return lines().empty() ? "" : lines().back(); }
    Component* gui() { return reinterpret_cast<Component*>(scene.gui); }
    // Finds the button by name under the given component and flips it, so a second call on the
    // same button flips it back.
    void toggle(Component* in, const char* name) {
        Component* c = scnFindChild(in, name);
        ASSERT_NE(c, nullptr) << name;
        ToggleButton* b = reinterpret_cast<ToggleButton*>(c);
        b->toggle(&b->button);
    }
    // Whether the component is framed in this frame's GUI highlights.
    bool framed(Component* c) {
        // A missing child counts as not framed, so a lookup that fails shows up as a failed
        // expectation and not as a crash.
        if (!c) return false;
        // Highlights are kept in GUI coordinates, so the component's own origin is converted
        // before comparing. The match is exact in position and size; a highlight that merely
        // covers the component does not count.
        const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
        const PList& l = scene.scenario.guiHighlights;
        for (size_t i = 0; i < l.count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(&l, i);
            if (r->x == o.x && r->y == o.y && r->w == c->w && r->h == c->h) return true;
        }
        return false;
    }
    // Same exact match for the highlights in the world, which are in map tiles and need no
    // conversion.
    bool framedTiles(const KVRRect& rect) {
        const PList& l = scene.scenario.worldHighlights;
        for (size_t i = 0; i < l.count; i++) {
            const ScenarioRect* r = pListAt<ScenarioRect>(&l, i);
            if (r->x == rect.x && r->y == rect.y && r->w == rect.w && r->h == rect.h) return true;
        }
        return false;
    }
    // Gives null past the end of the list. Index 0 is the house train and 1 the goods train as the
    // tutorial builds them, which holds only while neither has been removed.
    Train* train(size_t i) {
        return i < scene.map.trains.count ? static_cast<Train*>(scene.map.trains.slots[i].v) : nullptr;
    }
    Train* houseTrain() { return train(0); }
    Train* goodsTrain() { return train(1); }
    KVRIndustry* town() { return scene.townHall->industry; }
    // Callers use the result without a null check, so the named station has to exist.
    KVRTrainStation* station(const char* name) { return scnFindStation(name); }
    KVRIndustry* factory() { return scnFindIndustryByCard(&goodsFactoryCard); }

    // Appends one order the way the panel does: it is created for any resource and every vehicle,
    // then narrowed by up to two further actions.
    void addOrder(Train* t, const OrderSpec& o) {
        // The index of the order to insert after, or all ones when the train has none. With two
        // orders it is 1, and the new one lands at index 2.
        const uint32_t after = t->orders.count ? (uint32_t)t->orders.count - 1 : 0xFFFFFFFFu;
        kvrNetAction(&ZEF_TYPE_NetOrderCreate,
                     NetOrderCreate{t->id, after, o.target->id, o.mode, (int8_t)-1, 3, 255, false, 0, false});
        // Read again after the create action, because the new order is now the last one. This
        // relies on the action having been applied by the time the call returns.
        const uint32_t i = (uint32_t)t->orders.count - 1;
        // Field 1 of an order is its resource, given as an ordinal; 255 there means any resource.
        if (o.resource >= 0) kvrNetAction(&ZEF_TYPE_NetOrderModify, NetOrderModify{t->id, i, 1, (uint8_t)o.resource});
        // Field 3 is the load amount, stored as vehicles minus one.
        if (o.vehicles) kvrNetAction(&ZEF_TYPE_NetOrderModify, NetOrderModify{t->id, i, 3, (uint8_t)(o.vehicles - 1)});
    }
    // The orders button lives in the train's window, so that window has to be opened first. The
    // last assertion proves that the toggle really opened the orders window.
    void openOrders(Train* t) {
        ASSERT_NE(kvrTrainUIOpen(t), nullptr);
        toggle(reinterpret_cast<Component*>(t->window), "OrdersButton");
        ASSERT_NE(kvrTrainUIOrdersWindow(t), nullptr);
    }
    // Disposes of the orders window and then of whatever tool is still active; either may be
    // absent.
    void closeOrders(Train* t) {
        if (Window* w = kvrTrainUIOrdersWindow(t)) dispose(&w->component.disposable);
        if (scene.tool) dispose(scene.tool);
    }

    // RES_ constants are bit masks that can be combined, while the order actions take the
    // resource's ordinal, hence the conversion.
    static int8_t ord(uint32_t resource) { return (int8_t)rvtOrd(resource); }
    // The seven orders the house stages accept. Tests address them by position: 2 is Metal for
    // exactly one vehicle, 3 is Lumber and 4 is the unload at the town. The list is rebuilt on
    // each call because it holds pointers into the current scene.
    std::vector<OrderSpec> houseOrders() {
        KVRStructure* core = scene.trainCore;
        KVRStructure* platform = &station("Town Station 1")->base;
        return {{core, 1, ord(RES_GLASS), 0},  {core, 1, ord(RES_FOOD), 0}, {core, 1, ord(RES_METAL), 1},
                {core, 1, ord(RES_LUMBER), 0}, {platform, 2, -1, 0},        {platform, 1, -1, 0},
                {core, 2, -1, 0}};
    }
    // Two vehicles of Metal and three of Lumber go from the core to the Goods Station, then the
    // factory's output goes to the town hall, and what is left is unloaded at the core.
    std::vector<OrderSpec> goodsOrders() {
        KVRStructure* core = scene.trainCore;
        KVRStructure* goods = &station("Goods Station")->base;
        return {{core, 1, ord(RES_METAL), 2}, {core, 1, ord(RES_LUMBER), 3}, {goods, 2, -1, 0},
                {factory()->primary, 1, -1, 0}, {scene.townHall, 2, -1, 0},  {core, 2, -1, 0}};
    }

    // The first five lines: the town window and its three panels.
    void throughTheTownWindow() {
        // Expects a tutorial that has not yet been ticked and ends with HUS0 listed. The player's
        // only action on the way is opening the town window; the later lines follow by themselves.
        ASSERT_TRUE(reach("TWN1", 3));
        EXPECT_EQ(status("TWN0"), SCN_INFO);
        tick(3);
        EXPECT_EQ(status("TWN1"), SCN_OPEN);
        EXPECT_TRUE(framed(scnFindChild(gui(), "TownToggleButton")));
        EXPECT_TRUE(framedTiles(scene.townHall->rect));
        // TWN2 waits for this window, and the grids and meter checked below are looked up inside
        // it.
        toggle(gui(), "TownToggleButton");
        ASSERT_NE(town()->window, nullptr);
        ASSERT_TRUE(reach("TWN2", 3));
        // reach returns on the tick that adds the line, so one more tick runs before its
        // highlights are checked.
        tick();
        EXPECT_TRUE(framed(scnFindChild(town()->window, "BuildingMaterialGrid")));
        ASSERT_TRUE(reach("TWN3", 305));
        tick();
        EXPECT_TRUE(framed(scnFindChild(town()->window, "ConsumptionGrid")));
        EXPECT_TRUE(framed(scnFindChild(town()->window, "PowerDemand")));
        ASSERT_TRUE(reach("TWN4", 305));
        tick();
        EXPECT_EQ(status("TWN4"), SCN_WARNING);
        EXPECT_TRUE(framed(scnFindChild(town()->window, "AngerMeter")));
        ASSERT_TRUE(reach("HUS0", 305));
    }
    // Needs HUS0 to be reached. All orders are given without a tick between them, so the script
    // sees them complete at once and runs through to HUS8.
    void sendHouseTrain() {
        Train* t = houseTrain();
        openOrders(t);
        for (const OrderSpec& o : houseOrders()) addOrder(t, o);
        closeOrders(t);
        ASSERT_TRUE(reach("HUS8", 3)) << newest();
        // Extra ticks prove that correct orders alone do not finish the block: HUS0 stays open
        // until the train is told to go.
        tick(3);
        EXPECT_EQ(status("HUS0"), SCN_OPEN) << "waits for the go button";
        kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, true});
        ASSERT_TRUE(reach("GLS0", 3));
        EXPECT_EQ(status("HUS8"), SCN_DONE);
        EXPECT_EQ(status("HUS0"), SCN_DONE);
    }
    // The same course for the second train, once its stages have begun. Here the go order leads to
    // FIN0.
    void sendGoodsTrain() {
        Train* t = goodsTrain();
        openOrders(t);
        for (const OrderSpec& o : goodsOrders()) addOrder(t, o);
        closeOrders(t);
        ASSERT_TRUE(reach("GDS8", 3)) << newest();
        kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, true});
        ASSERT_TRUE(reach("FIN0", 3));
        EXPECT_EQ(status("GDS1"), SCN_DONE);
    }
    // Both trains sent, every line before the two goals passed.
    void toTheGoals() {
        // Each stage relies on the state the one before left behind, so a fatal failure stops the
        // chain here instead of causing misleading ones later.
        throughTheTownWindow();
        if (HasFatalFailure()) return;
        sendHouseTrain();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(reach("GDS1", 800));
        sendGoodsTrain();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(reach("FIN1", 310));
    }
};

// Everything up to the first tick below is checked as the build left it, before the script has
// run.
TEST_F(Town, BuildsItsWorld) {
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_TOWN);
    EXPECT_EQ(scene.ss.gameMode, 3);
    EXPECT_EQ(scene.ss.defaultTemperament, TEMPERAMENT_BALANCED);
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 0, 0), 11);
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 63, 63), 11);
    ASSERT_NE(scene.townHall, nullptr);
    EXPECT_EQ(scene.townHall->rect.x, 31);
    EXPECT_EQ(scene.townHall->rect.y, 31);
    ASSERT_NE(scene.trainCore, nullptr);
    EXPECT_EQ(scene.trainCore->rect.x, 22);
    EXPECT_EQ(scene.trainCore->rect.y, 17);
    EXPECT_EQ(reinterpret_cast<KVRTrainCore*>(scene.trainCore)->orientation, 1);
    ASSERT_NE(factory(), nullptr);
    EXPECT_EQ(factory()->primary->rect.x, 40);
    EXPECT_EQ(factory()->primary->rect.y, 19);
    for (uint32_t r = 0; r < KVR_RESOURCE_COUNT; r++) EXPECT_EQ(factory()->stock.amount[r], 0) << r;
    struct {
        const char* name;
        KVRRect rect;
        // The industry the station belongs to, which is what the order check compares instead of
        // the station itself.
        KVRIndustry* industry;
    } const stations[] = {
        {"Town Station 1", {30, 29, 7, 1}, town()},
        {"Town Station 2", {30, 30, 7, 1}, town()},
        {"Goods Station", {38, 19, 1, 7}, factory()},
    };
    for (const auto& s : stations) {
        const KVRTrainStation* t = station(s.name);
        EXPECT_EQ(t->base.rect.x, s.rect.x) << s.name;
        EXPECT_EQ(t->base.rect.y, s.rect.y) << s.name;
        EXPECT_EQ(t->base.rect.w, s.rect.w) << s.name;
        EXPECT_EQ(t->base.rect.h, s.rect.h) << s.name;
        EXPECT_EQ(t->base.industry, s.industry) << s.name;
    }
    // The prepared track: a sample of the runs, the curve and the signals.
    struct {
        int32_t x, y;
        // The rail bits of the tile, held in the low six bits of its word.
        uint32_t rail;
    } const tiles[] = {{30, 18, 0x01}, {37, 18, 0x01}, {38, 18, 0x10}, {37, 19, 0x10}, {37, 22, 0x02}, {38, 27, 0x02},
                       {37, 29, 0x04}, {38, 30, 0x04}, {37, 30, 0x01}, {29, 30, 0x08}, {27, 27, 0x18}, {28, 27, 0x10},
                       {26, 27, 0x08}, {24, 22, 0x02}, {25, 24, 0x02}};
    for (const auto& t : tiles) {
        // The content type and the rail bits are checked separately, since the rest of the word
        // may hold other state. At 27, 27 the value 0x18 is 0x08 and 0x10 together, the two bits
        // that stand alone on its neighbours at 26 and 28.
        const KVRTileWord w = kvrMapTile(&scene.map, t.x, t.y);
        EXPECT_EQ(kvrTileContent(w), TILE_TRACK) << t.x << " " << t.y;
        EXPECT_EQ(w & 0x3F, t.rail) << t.x << " " << t.y;
    }
    // A signal is recognised by the reader function its structure carries.
    const ZefFunction* signal = kvrStructureReaderDecl("kvrSignalRead");
    for (const auto& s : {std::pair{26, 18}, {26, 19}, {24, 21}, {25, 21}}) {
        // The grid is indexed by row first, so the pair's second number, y, comes before x.
        const KVRStructure* at = scene.map.structureGrid[s.second][s.first];
        ASSERT_NE(at, nullptr) << s.first << " " << s.second;
        EXPECT_EQ(at->reader, signal);
    }
    // The two trains in the core, engines first, without orders.
    ASSERT_EQ(scene.map.trains.count, 2u);
    const std::vector<uint32_t> house = {RVT_DODO, RVT_HOPPER_SMALL, RVT_REEFER, RVT_FLATCAR, RVT_FLATCAR,
                                         RVT_BOXCAR_TINY};
    const std::vector<uint32_t> goods = {RVT_DODO,          RVT_HOPPER_SMALL,  RVT_HOPPER_SMALL,  RVT_FLATCAR_SMALL,
                                         RVT_FLATCAR_SMALL, RVT_FLATCAR_SMALL, RVT_FLATCAR_SMALL, RVT_FLATCAR_SMALL,
                                         RVT_BOXCAR_SMALL,  RVT_BOXCAR_SMALL,  RVT_BOXCAR_SMALL};
    // Compares the vehicle types in train order, so a swapped or missing car fails as well as a
    // wrong one.
    for (const auto& [t, want] : {std::pair{houseTrain(), house}, {goodsTrain(), goods}}) {
        std::vector<uint32_t> got;
        for (uint32_t i = 0; i < trainVehicleCount(t); i++) got.push_back(trainVehicleAt(t, i)->type);
        EXPECT_EQ(got, want);
        EXPECT_EQ(t->orders.count, 0u);
        EXPECT_FALSE(t->go);
        EXPECT_EQ(t->depot, scene.trainCore);
    }
    Window* w = kvrScenarioToolsWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->anchor, reinterpret_cast<Component*>(scene.statusBar));
    tick();
    EXPECT_EQ(scene.ss.controlLocks, 0xFFF7CFFFu);
    EXPECT_EQ(lines(), (std::vector<std::string>{"TWN0", "TWN1"}));
    EXPECT_EQ(scene.scenario.step, 0u);
    tick(120);
    EXPECT_EQ(scene.scenario.step, 1u) << "the first line's hold counts but never waits";
}

// The rules of townOrderCheck, on the house train's first order.
TEST_F(Town, OrderCheckStrictAndLoose) {
    // The orders below are written straight into the train, without net actions or ticks, so only
    // the check itself is under test.
    Train* t = houseTrain();  // 7 vehicles
    KVRIndustry* core = scene.coreIndustry;
    EXPECT_FALSE(townOrderCheck(t, 0, core, 1, RES_GLASS, 1, 0xFFFFFFFFu, false)) << "no order";
    struct Case {
        int8_t mode;
        // A resource mask here, not an ordinal as in OrderSpec; -1 has every bit set and so stands
        // for any resource.
        int32_t mask;
        uint8_t loadAmount;  // vehicles minus one; 255 every vehicle
        // The mask the check is asked for and the range of vehicles it accepts; all ones as the
        // maximum leaves the range open upwards.
        uint32_t wanted, min, max;
        // Strict needs the same mask and an amount from min to max. Loose needs the order's mask
        // to include every wanted bit and the amount to reach min, with no upper limit. Metal for
        // 2 vehicles against 1..1 therefore fails strict and passes loose, while Any for 4
        // vehicles against a minimum of 5 fails even loose.
        bool strict, verdict;
    };
    const Case cases[] = {
        // exact mask, in and out of the range
        {1, RES_METAL, 0, RES_METAL, 1, 1, true, true},
        {1, RES_METAL, 1, RES_METAL, 1, 1, true, false},
        {1, RES_METAL, 1, RES_METAL, 1, 1, false, true},  // loose: the mask includes it and a >= min
        {1, RES_METAL, 0, RES_METAL, 2, 2, false, false},
        {1, RES_LUMBER, 255, RES_LUMBER, 1, 0xFFFFFFFFu, true, true},  // 7 vehicles
        {1, RES_LUMBER, 3, RES_LUMBER, 3, 0xFFFFFFFFu, true, true},
        {1, RES_LUMBER, 1, RES_LUMBER, 3, 0xFFFFFFFFu, true, false},
        // the amount counts vehicles the train has: 255 is 7
        {1, RES_GOODS, 255, RES_GOODS, 4, 4, true, false},
        {1, RES_GOODS, 255, RES_GOODS, 4, 4, false, true},
        {1, RES_GOODS, 2, RES_GOODS, 4, 4, false, false},
        // another mask
        {1, RES_GLASS, 255, RES_METAL, 1, 0xFFFFFFFFu, true, false},
        {1, RES_GLASS, 255, RES_METAL, 1, 0xFFFFFFFFu, false, false},
        {1, -1, 255, RES_METAL, 1, 0xFFFFFFFFu, true, false},
        {1, -1, 255, RES_METAL | RES_LUMBER, 5, 0xFFFFFFFFu, false, true},
        {1, -1, 3, RES_METAL | RES_LUMBER, 5, 0xFFFFFFFFu, false, false},
        {1, RES_GLASS, 255, 0xAA, 4, 0xFFFFFFFFu, false, false},
        // another loading mode
        {2, RES_GLASS, 255, RES_GLASS, 1, 0xFFFFFFFFu, false, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so index 0 is the order just inserted.
        trainOrdersClear(t);
        const TrainOrder o{scene.trainCore, (uint16_t)c.mode, c.mask, 3, c.loadAmount, 0, 0, 0};
        trainOrderInsertFull(t, 0, &o);
        EXPECT_EQ(townOrderCheck(t, 0, core, 1, c.wanted, c.min, c.max, c.strict), c.verdict)
            << "mode " << (int)c.mode << " mask " << c.mask << " amount " << (int)c.loadAmount << " wanted "
            << c.wanted << " " << c.min << ".." << c.max << (c.strict ? " strict" : " loose");
    }
    // The industry is the target's: a station of the industry passes, another industry fails.
    trainOrdersClear(t);
    const TrainOrder atStation{&station("Town Station 2")->base, 2, -1, 3, 255, 0, 0, 0};
    trainOrderInsertFull(t, 0, &atStation);
    // Passes although the order names the station and not the town hall, because the station
    // belongs to the town's industry.
    EXPECT_TRUE(townOrderCheck(t, 0, town(), 2, 0xAA, 4, 0xFFFFFFFFu, false));
    EXPECT_FALSE(townOrderCheck(t, 0, core, 2, 0xAA, 4, 0xFFFFFFFFu, false));
    EXPECT_FALSE(townOrderCheck(t, 1, town(), 2, 0xAA, 4, 0xFFFFFFFFu, false)) << "past the last order";
}

// The house train's stages: wrong orders send the player back, later lines go
// and come back, and orders already right pass together.
TEST_F(Town, OrderStagesRetry) {
    // Continues from HUS0. From here each tick is one look of the script at the orders, and the
    // newest line tells which stage it stopped at.
    throughTheTownWindow();
    if (HasFatalFailure()) return;
    Train* t = houseTrain();
    tick();
    EXPECT_EQ(newest(), "HUS1");
    EXPECT_TRUE(framedTiles(scene.trainCore->rect)) << "the train in its depot is pointed at";
    ASSERT_NE(kvrTrainUIOpen(t), nullptr);
    tick();
    Component* ordersButton = scnFindChild(reinterpret_cast<Component*>(t->window), "OrdersButton");
    EXPECT_TRUE(framed(ordersButton));
    toggle(reinterpret_cast<Component*>(t->window), "OrdersButton");
    tick();
    EXPECT_FALSE(framed(ordersButton)) << "its orders window is open";
    std::vector<OrderSpec> orders = houseOrders();
    // Metal for 2 vehicles fails the third stage.
    for (size_t i = 0; i < 2; i++) addOrder(t, orders[i]);
    // Two vehicles are stored as 1, and this stage takes exactly one, so the script has to stop at
    // HUS3.
    OrderSpec metal = orders[2];
    metal.vehicles = 2;
    addOrder(t, metal);
    // A single tick carries the script past both correct orders and halts it at the wrong one.
    tick();
    EXPECT_EQ(status("HUS2"), SCN_DONE);
    EXPECT_EQ(newest(), "HUS3");
    // Sets the amount of order 2 to 0, which is one vehicle, and the next tick moves on.
    kvrNetAction(&ZEF_TYPE_NetOrderModify, NetOrderModify{t->id, 2, 3, 0});
    tick();
    EXPECT_EQ(newest(), "HUS4");
    // An unload of one resource at the town fails the fifth.
    for (size_t i = 3; i < 7; i++) addOrder(t, orders[i]);
    // Order 4 is the unload at the town. Limiting it to Glass leaves out the other resources the
    // stage wants unloaded, so the correct orders behind it do not help.
    kvrNetAction(&ZEF_TYPE_NetOrderModify, NetOrderModify{t->id, 4, 1, (uint8_t)ord(RES_GLASS)});
    tick();
    EXPECT_EQ(newest(), "HUS5");
    EXPECT_EQ(status("HUS5"), SCN_OPEN);
    // Back to any resource; the remaining stages then pass in the same tick because their orders
    // were already there.
    kvrNetAction(&ZEF_TYPE_NetOrderModify, NetOrderModify{t->id, 4, 1, 255});
    tick();
    EXPECT_EQ(newest(), "HUS8") << "every order right: on to the go button";
    // The Lumber order at the wrong industry: HUS4 opens again and what follows goes.
    kvrNetAction(&ZEF_TYPE_NetRetarget, NetRetarget{t->id, 3, station("Town Station 1")->base.id, false});
    // With the orders window gone and the train window still open, the button can be highlighted
    // again.
    closeOrders(t);
    tick();
    EXPECT_EQ(status("HUS4"), SCN_OPEN);
    EXPECT_EQ(newest(), "HUS4");
    EXPECT_EQ(line("HUS5"), nullptr);
    EXPECT_EQ(line("HUS8"), nullptr);
    EXPECT_TRUE(framed(ordersButton)) << "window open, orders closed";
    // Repairing the one order is enough to bring back every line that was withdrawn, since the
    // later orders were never touched.
    kvrNetAction(&ZEF_TYPE_NetRetarget, NetRetarget{t->id, 3, scene.trainCore->id, false});
    tick();
    EXPECT_EQ(newest(), "HUS8");
    EXPECT_EQ(status("HUS7"), SCN_DONE);
    EXPECT_EQ(status("HUS0"), SCN_OPEN);
    // Sent: the block is done, and later changes of its orders no longer count.
    kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, true});
    ASSERT_TRUE(reach("GLS0", 3));
    // Removes the Glass order, which would have reopened the first stage before the train was
    // sent.
    kvrNetAction(&ZEF_TYPE_NetDelOrder, NetDelOrder{t->id, 0});
    tick();
    EXPECT_EQ(status("HUS0"), SCN_DONE);
    EXPECT_NE(line("GLS0"), nullptr);
}

// The goods train given all its orders before its stage passes them at once;
// the two goals then end the tutorial in either order.
TEST_F(Town, IsPlayedThroughAndResumed) {
    ASSERT_TRUE(kvrScenarioBeginOf(KVR_SCENARIO_TOWN) == kvrScenarioBeginTown);
    throughTheTownWindow();
    if (HasFatalFailure()) return;
    sendHouseTrain();
    if (HasFatalFailure()) return;
    // Orders made early: the goods stages wait for their lines, then pass together.
    Train* g = goodsTrain();
    // Given while the goods stages have not started, so nothing looks at them yet.
    for (const OrderSpec& o : goodsOrders()) addOrder(g, o);
    ASSERT_TRUE(reach("GDS1", 800));
    // Checked with no tick after reach, so GDS1 and GDS8 must have appeared in the same tick.
    EXPECT_EQ(newest(), "GDS8") << "every goods order passed on one call";
    // A save here resumes: its lines, its step, its script and its window.
    const std::vector<std::string> before = lines();
    const uint32_t step = scene.scenario.step;
    // The stream reads from these bytes, so the vector has to stay alive through the load.
    std::vector<uint8_t> save = smallgame::savedBytes();
    InputStream in = memoryInputStream(save.size(), save.data());
    ASSERT_TRUE(sceneLoadStream(&in, "town"));
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_TOWN);
    EXPECT_EQ(scene.scenario.step, step);
    EXPECT_EQ(lines(), before);
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr);
    frame();
    tick(3);
    EXPECT_EQ(newest(), "GDS8") << "the script runs again";
    EXPECT_EQ(scene.ss.controlLocks, 0xFFF7CFFFu);
    // The load built a new scene, so the pointer taken before it no longer belongs to a train in
    // play and is fetched again.
    g = goodsTrain();
    kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{g->id, true});
    ASSERT_TRUE(reach("MIDB", 310));
    ASSERT_NE(line("FIN1"), nullptr);
    // The trains run their orders until the town has 7 houses and 20 Goods.
    uint32_t ticks = 0, houseTick = 0, goodsTick = 0;
    // 144000 ticks, a bound that lets the test fail with its counters printed instead of running
    // forever.
    const uint32_t LIMIT = 60 * 60 * 40;
    while (scene.ss.gameOver == 0 && ticks < LIMIT) {
        tick();
        ticks++;
        // Records the first tick on which the goal is seen. Counting starts at 1, so 0 can mean
        // not yet reached.
        if (!houseTick && status("MIDB") == SCN_GOAL) houseTick = ticks;
        if (!goodsTick && status("FIN1") == SCN_GOAL) goodsTick = ticks;
    }
    ASSERT_EQ(scene.ss.gameOver, 2) << "after " << ticks << " ticks: houses "
                                    << kvrTownCounter(town(), KVR_HOUSE_COUNT) << ", Goods "
                                    << town()->stock.amount[rvtOrd(RES_GOODS)];
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_SCENARIO_TOWN);
    EXPECT_EQ(status("MIDB"), SCN_GOAL);
    EXPECT_EQ(status("FIN1"), SCN_GOAL);
    EXPECT_GT(kvrTownCounter(town(), KVR_HOUSE_COUNT), 6u);
    // Stock is counted in thousandths of a unit, so 20000 is 20 Goods.
    EXPECT_GE(town()->stock.amount[rvtOrd(RES_GOODS)], 20000);
    // One fanfare for the whole tutorial, although two goals were met.
    EXPECT_EQ(fanfares, 1u);
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_TOWN));
    std::ifstream file("scenarios.dat", std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find("KVR_SCENARIO_TOWN"), std::string::npos) << "kept in scenarios.dat";
    // The finished state is stable: further ticks neither change the result nor play the sound
    // again.
    tick(10);
    EXPECT_EQ(scene.ss.gameOver, 2);
    EXPECT_EQ(fanfares, 1u);
    printf("[ INFO ] houses goal after %u ticks, goods goal after %u, completed after %u\n", houseTick, goodsTick,
           ticks);
}

// The goals met out of turn: 7 houses without the Goods waits; the Goods
// before the houses completes on the call that sees the houses.
TEST_F(Town, GoodsBeforeHousesCompletesWithTheHouses) {
    toTheGoals();
    if (HasFatalFailure()) return;
    KVRIndustry* ind = town();
    // The scenario under test needs the house goal still open, so this guards against the trains
    // having met it already.
    ASSERT_LT(kvrTownCounter(ind, KVR_HOUSE_COUNT), 7u) << "the town is still small";
    // Written directly into the stock to meet this goal without waiting for deliveries.
    ind->stock.amount[rvtOrd(RES_GOODS)] = 20000;
    tick();
    EXPECT_EQ(status("FIN1"), SCN_GOAL);
    EXPECT_EQ(status("MIDB"), SCN_OPEN);
    EXPECT_EQ(scene.ss.gameOver, 0);
    // The Goods goal is silent; the fanfare belongs to the houses.
    EXPECT_EQ(fanfares, 0u);
    // Only the counter is set and no house is built, which is enough because the goal reads the
    // counter.
    kvrTownCounterSet(ind, KVR_HOUSE_COUNT, 7);
    tick();
    EXPECT_EQ(status("MIDB"), SCN_GOAL);
    EXPECT_EQ(scene.ss.gameOver, 2);
    EXPECT_EQ(fanfares, 1u);
    tick(3);
    EXPECT_EQ(fanfares, 1u);
}

TEST_F(Town, HousesWithoutGoodsDoNotEnd) {
    toTheGoals();
    if (HasFatalFailure()) return;
    KVRIndustry* ind = town();
    // Empties the stock so that Goods already delivered cannot meet the second goal early.
    ind->stock.amount[rvtOrd(RES_GOODS)] = 0;
    kvrTownCounterSet(ind, KVR_HOUSE_COUNT, 7);
    tick();
    EXPECT_EQ(status("MIDB"), SCN_GOAL);
    EXPECT_EQ(status("FIN1"), SCN_OPEN);
    // The fanfare plays as soon as the houses are there, while the tutorial is still running, and
    // is not repeated when the Goods complete it.
    EXPECT_EQ(fanfares, 1u);
    EXPECT_EQ(scene.ss.gameOver, 0);
    // One below the limit must not count, and 20000 exactly must, which pins the comparison as at
    // least 20.
    ind->stock.amount[rvtOrd(RES_GOODS)] = 19999;
    tick();
    EXPECT_EQ(scene.ss.gameOver, 0);
    ind->stock.amount[rvtOrd(RES_GOODS)] = 20000;
    tick();
    EXPECT_EQ(status("FIN1"), SCN_GOAL);
    EXPECT_EQ(scene.ss.gameOver, 2);
    EXPECT_EQ(fanfares, 1u);
}

// Saves whose tutorial objects have gone load and run on, each naming the
// first thing missing.
TEST_F(Town, ResumesWithoutItsObjects) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)();
        // Text that must appear somewhere in what the load prints.
        const char* refusal;
    };
    // Static, so the captureless lambdas below can use it.
    static const auto disposeTrain = [](size_t i) {
        dispose(&static_cast<Train*>(scene.map.trains.slots[i].v)->disposable);
    };
    static const auto disposeStation = [](const char* name) { dispose(&scnFindStation(name)->base.disposable); };
    // The expected texts fix the order of the checks: trains first, then the two town stations,
    // then the Goods Station. Losing either train gives the same text. A station must also have an
    // industry, and where two share a name the later one is taken, so an unlinked namesake spoils
    // a valid station.
    const Case cases[] = {
        {"the goods train deleted", [] { disposeTrain(1); }, "Missing Goods Train"},
        {"the house train deleted", [] { disposeTrain(0); }, "Missing Goods Train"},
        {"a train and a station gone: the trains come first",
         [] {
             disposeTrain(0);
             disposeStation("Town Station 1");
         },
         "Missing Goods Train"},
        {"Town Station 1 demolished", [] { disposeStation("Town Station 1"); }, "Missing or invalid Town Station 1"},
        {"Town Station 2 demolished", [] { disposeStation("Town Station 2"); }, "Missing or invalid Town Station 2"},
        {"the Goods Station demolished", [] { disposeStation("Goods Station"); }, "Missing or invalid Goods Station"},
        {"the first two stations gone: the first named", [] {
             disposeStation("Town Station 2");
             disposeStation("Town Station 1");
         },
         "Missing or invalid Town Station 1"},
        {"the Goods Station without its industry",
         [] { kvrTrainStationUnlink(scnFindStation("Goods Station")); }, "Missing or invalid Goods Station"},
        {"a later station of the same name without an industry wins",
         [] { kvrTrainStationNewL(LOC, 10, 50, 3, 0, nullptr, "Town Station 2"); },
         "Missing or invalid Town Station 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new tutorial, so damage done by the one before cannot carry
        // over. The scene may already be gone, hence the test.
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        kvrScenarioBeginTown(KVR_SCENARIO_TOWN, false);
        tick();
        c.change();
        const std::string printed = resumedWithout();
        EXPECT_NE(printed.find(c.refusal), std::string::npos) << printed;
        // The script must keep running without the missing object, and must not end the game
        // because of it.
        tick(300);
        EXPECT_EQ(scene.ss.gameOver, 0);
    }
    // The save as built resumes.
    if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
    // The counterpart to the cases: with nothing removed, the same kind of save has to load.
    kvrScenarioBeginTown(KVR_SCENARIO_TOWN, false);
    std::vector<uint8_t> save = smallgame::savedBytes();
    InputStream in = memoryInputStream(save.size(), save.data());
    EXPECT_TRUE(sceneLoadStream(&in, "whole"));
}

// A train gone in the middle of the tutorial holds the script with a hint
// instead of reading a freed train.
TEST_F(Town, ATrainGoneDuringPlayHoldsTheScript) {
    throughTheTownWindow();
    if (HasFatalFailure()) return;
    ASSERT_EQ(newest(), "HUS1");
    // The goods train is not the one the current stage is about, yet its loss must hold the script
    // too. Removing the second train also keeps the house train at index 0.
    dispose(&goodsTrain()->disposable);
    Train* house = houseTrain();
    // Correct orders and the go action would normally carry the script on to GLS0, so staying at
    // HUS1 shows that it is really held.
    for (const OrderSpec& o : houseOrders()) addOrder(house, o);
    kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{house->id, true});
    tick(3);
    EXPECT_EQ(hint(), "A train or station of this tutorial is gone. Start the tutorial again to continue.");
    EXPECT_EQ(newest(), "HUS1");
    EXPECT_EQ(scene.ss.gameOver, 0);
}

}  // namespace
