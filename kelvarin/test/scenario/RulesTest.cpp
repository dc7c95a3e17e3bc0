// The Rules tutorial played through as its lines ask, the player's actions
// given as the toolbar's own toggles and the game's commands: the windows of
// cycle 0, the contract choice, the Resource Aid card, the Train Core, an
// import chain and a Produce export chain, a save on the way that resumes,
// and the two contracts completed.
#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include "Main.h"
#include "SceneFixture.h"
#include "TutorialGame.h"
#include "SmallGame.h"
#include "cards/CardKinds.h"
#include "cards/CardShop.h"
#include "cards/CardViews.h"
#include "cards/Cards.h"
#include "cards/ChoiceCards.h"
#include "cards/MetaCards.h"
#include "cards/ResourceCards.h"
#include "contracts/ContractTools.h"
#include "contracts/Contracts.h"
#include "contracts/ImportContracts.h"
#include "contracts/ResourceContracts.h"
#include "gui/Button.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "structures/Farm.h"
#include "structures/Industry.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "tool/CoreTools.h"
#include "tool/RailConstruction.h"
#include "tool/ScenarioTools.h"
#include "tool/StructureBuild.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"

namespace {

using scenetest::SceneGame;

constexpr uint16_t MID = 0x8000;
// The player's layout, clear of the industries' buffer zones. The core
// stands along y at (16, 22). From its west gate on row 23 track turns
// south at column 8 to a station east of the Import Dock and a turntable
// past it. From its east gate on the same row track runs through a station
// south of the Farm, turns south at column 54 to a station west of the
// Export Dock and a turntable past that.
constexpr int32_t CORE_X = 16, CORE_Y = 22, GATE_ROW = 23;
constexpr int32_t IMPORT_COLUMN = 8, IMPORT_STATION_Y = 29, IMPORT_TABLE_Y = 33;
constexpr int32_t FARM_X = 40, FARM_Y = 20, FARM_STATION_X = 40;
constexpr int32_t EXPORT_COLUMN = 54, EXPORT_STATION_Y = 30, EXPORT_TABLE_Y = 34;
constexpr uint8_t STATION_LENGTH = 4;
// The imports chosen on the Resource Aid card and the wagons fetching them.
struct ImportPlan {
    uint8_t resources[2];  // ordinals
    int32_t wagon;
    uint32_t wagons;
};
// Semiconductors: so few that one trip fetches both deliveries.
constexpr ImportPlan SMALL_IMPORTS = {{10, 10}, RVT_BOXCAR, 2};
// The card's defaults, Metal and Lumber, on one flatcar: many trips.
constexpr ImportPlan SLOW_IMPORTS = {{1, 5}, RVT_FLATCAR, 1};

class Rules : public tutorialtest::TutorialGame {
protected:
    ImportPlan plan = SMALL_IMPORTS;
    // What start-up's autoload pass fills: the card lists and the import tables.
    static void SetUpTestSuite() { importTablesInit(&mainDisp); }
    void SetUp() override {
        SceneGame::SetUp();
        kvrScenarioBeginRules(KVR_SCENARIO_RULES, false);
    }
    // Ticks until the line exists; false after limit ticks.
    bool reach(ScnKey key, uint32_t limit = 400) {
        for (uint32_t i = 0; i < limit && !line(key); i++) tick();
        return line(key) != nullptr;
    }
    Component* gui() { return reinterpret_cast<Component*>(scene.gui); }
    void toggle(Component* in, const char* name) {
        Component* c = named(in, name);
        ASSERT_NE(c, nullptr) << name;
        ToggleButton* b = reinterpret_cast<ToggleButton*>(c);
        b->toggle(&b->button);
    }
    KVRStructure* at(int32_t x, int32_t y) { return scene.map.structureGrid[y][x]; }
    ContractInstance* offer(size_t i) {
        return i < scene.contracts.next.count ? static_cast<ContractInstance*>(scene.contracts.next.slots[i].v) : nullptr;
    }
    std::vector<ContractInstance*> activeImports() {
        std::vector<ContractInstance*> v;
        for (size_t i = 0; i < scene.contracts.active.count; i++) {
            ContractInstance* c = static_cast<ContractInstance*>(scene.contracts.active.slots[i].v);
            if (c->kind->category == CONTRACT_CATEGORY_IMPORT) v.push_back(c);
        }
        return v;
    }
    void select(size_t i, bool on) {
        ASSERT_NE(offer(i), nullptr);
        kvrNetAction(&ZEF_TYPE_NetSetContractNext, NetSetContractNext{offer(i)->id, on});
    }
    std::vector<std::string> lines() {
        std::vector<std::string> v;
        for (const LHMapEntry* e = scene.scenario.messages.oldest; e; e = e->newer) {
            const ScenarioMessage* m = static_cast<const ScenarioMessage*>(e->value.v);
            v.push_back(std::string(scnMessageText(m)) + "#" + std::to_string(m->status));
        }
        return v;
    }

    // A station of four tiles from (x, y) along x, or along y.
    void station(int32_t x, int32_t y, bool yAligned, uint32_t connection) {
        const KVRCursor at = yAligned ? KVRCursor{x, y + STATION_LENGTH / 2, MID, 0}
                                      : KVRCursor{x + STATION_LENGTH / 2, y, 0, MID};
        kvrNetAction(&ZEF_TYPE_NetRBTrainStation,
                     NetRBTrainStation{at, connection, STATION_LENGTH, yAligned, false, false});
    }
    // A straight drag from (x0, y0) to (x1, y1).
    void track(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        NetRBDrawLine t{};
        t.start = KVRCursor{x0, y0, MID, MID};
        t.cur = KVRCursor{x1, y1, MID, MID};
        t.mode = RCM_MULTI;
        kvrNetAction(&ZEF_TYPE_NetRBDrawLine, t);
    }
    // One corner piece joining the south edge of the tile with its west
    // edge (west true) or its east edge, as a click in the tile's corner lays it.
    void cornerToSouth(int32_t x, int32_t y, bool west) {
        NetRBDrawLine t{};
        t.start = t.cur = west ? KVRCursor{x, y, 0x1000, 0xF000} : KVRCursor{x, y, 0xF000, 0xF000};
        t.mode = RCM_MULTI;
        kvrNetAction(&ZEF_TYPE_NetRBDrawLine, t);
    }
    Train* trainInRow(uint32_t row) {
        const KVRTrainCore* core = reinterpret_cast<const KVRTrainCore*>(scene.trainCore);
        return row < core->depot.rows.count ? static_cast<Train*>(core->depot.rows.slots[row].v) : nullptr;
    }
    void order(Train* t, KVRStructure* target, int8_t mode) {
        NetOrderCreate o{};
        o.train = t->id;
        o.index = t->orders.count ? (uint32_t)t->orders.count - 1 : 0xFFFFFFFFu;
        o.target = target->id;
        o.loadingMode = mode;
        o.resourceIndex = -1;
        kvrNetAction(&ZEF_TYPE_NetOrderCreate, o);
    }

    // Stages 1 to 22: the windows of cycle 0, up to the Train Core.
    void throughCycleZero();
    // Stages 25 to 33: the import chain.
    void throughTheImports();
    // Stages 35 to 45: the Farm and the export chain.
    void throughTheExports();
};

void Rules::throughCycleZero() {
    ASSERT_TRUE(reach("CYC0", 2));
    EXPECT_EQ(scene.ss.controlLocks, 0xfff7ffffu);
    Component* timer = named(gui(), "CycleTimer");
    ASSERT_NE(timer, nullptr);
    guiRoot.hovered = timer;
    tick(30);
    guiRoot.hovered = nullptr;
    tick();
    EXPECT_EQ(line("CYC0")->ticks, 0u) << "leaving starts the count again";
    guiRoot.hovered = timer;
    ASSERT_TRUE(reach("CYC1", 70));
    guiRoot.hovered = nullptr;
    EXPECT_EQ(status("CYC1"), SCN_INFO);
    ASSERT_TRUE(reach("EXD0", 125));
    tick(3);
    EXPECT_EQ(status("EXD0"), SCN_OPEN);
    toggle(gui(), "ExportDockToggleButton");
    ASSERT_NE(scene.exportDock->industry->window, nullptr);
    // A new game opens the contracts window for the choice of offers:
    // closed, the line waits for it.
    if (contractWindows.contracts) toggle(gui(), "ContractsToggleButton");
    ASSERT_EQ(contractWindows.contracts, nullptr);
    ASSERT_TRUE(reach("CTR0", 250));
    EXPECT_EQ(status("EXD1"), SCN_INFO);
    tick(3);
    EXPECT_EQ(status("CTR0"), SCN_OPEN);
    toggle(gui(), "ContractsToggleButton");
    ASSERT_NE(contractWindows.contracts, nullptr);
    ASSERT_TRUE(reach("CTR3", 500));
    EXPECT_EQ(status("CTR2"), SCN_INFO);
    ASSERT_NE(offer(2), nullptr);
    EXPECT_EQ(offer(2)->kind, &exportProduce) << "the third offer is the Produce Export contract";
    // The contract-selection mask: only the third offer passes the stage.
    struct Choice {
        bool first, second, third;
        bool passes;
    };
    static constexpr Choice CHOICES[] = {
        {false, false, false, false}, {true, false, false, false}, {true, false, true, false},
        {false, true, true, false},   {true, true, true, false},   {false, true, false, false},
        {false, false, true, true},
    };
    for (const Choice& c : CHOICES) {
        const bool want[3] = {c.first, c.second, c.third};
        for (size_t i = 0; i < 3; i++) {
            const bool on = (scene.contracts.nextSelection >> i) & 1;
            if (on != want[i]) select(i, want[i]);
        }
        const uint32_t mask = (uint32_t)c.first | (uint32_t)c.second << 1 | (uint32_t)c.third << 2;
        ASSERT_EQ(scene.contracts.nextSelection, mask);
        tick(2);
        EXPECT_EQ(status("CTR3"), c.passes ? SCN_DONE : SCN_OPEN) << "mask " << mask;
        EXPECT_EQ(line("CTR4") != nullptr, c.passes) << "mask " << mask << ": the later lines wait";
    }
    EXPECT_EQ(status("CTR4"), SCN_TIP);
    // A second choice while the tip shows rewinds it again.
    select(0, true);
    tick();
    EXPECT_EQ(line("CTR4"), nullptr);
    select(0, false);
    ASSERT_TRUE(reach("IMP0", 250));
    tick(3);
    EXPECT_EQ(status("IMP0"), SCN_OPEN);
    EXPECT_NE(scene.ss.controlLocks & KVR_LOCK_BONUS_CARDS, 0u);
    toggle(gui(), "ImportDockToggleButton");
    ASSERT_NE(scene.importDock->industry->window, nullptr);
    ASSERT_TRUE(reach("IMP1", 3));
    EXPECT_EQ(scene.ss.controlLocks, 0xfff7ffffu & ~(uint32_t)KVR_LOCK_BONUS_CARDS) << "bonus cards may be used";

    // The Resource Aid card: its window, used from the card, confirmed.
    if (!kvrCardsBonusWindow()) toggle(gui(), "BonusCardToggleButton");
    ASSERT_NE(kvrCardsBonusWindow(), nullptr);
    tick(3);
    EXPECT_EQ(status("IMP1"), SCN_OPEN);
    CardInstance* aid = kvrCardBonusAt(0);
    ASSERT_NE(aid, nullptr);
    ASSERT_EQ(aid->card, &resourceAid);
    ASSERT_TRUE(kvrCardUsable(aid)) << (kvrCardRefusalText(aid) ? kvrCardRefusalText(aid) : "");
    aid->card->activate(aid, named(kvrCardsBonusWindow(), "CardComponent"));
    ASSERT_TRUE(kvrCardInUse(aid));
    ASSERT_TRUE(reach("IMP2", 3));
    tick(3);
    EXPECT_EQ(status("IMP2"), SCN_OPEN);
    kvrNetAction(&ZEF_TYPE_NetResourceAid, NetResourceAid{aid->id, {plan.resources[0], plan.resources[1]}});
    ASSERT_EQ(scene.cards.bonus.count, 0u);
    ASSERT_TRUE(reach("IMP3", 3));
    const std::vector<ContractInstance*> imports = activeImports();
    ASSERT_EQ(imports.size(), 2u);
    tick(3);
    EXPECT_EQ(status("IMP3"), SCN_OPEN);
    kvrNetAction(&ZEF_TYPE_NetImportRenew, NetImportRenew{imports[1]->id, true});
    ASSERT_TRUE(reach("IMP4", 3));
    EXPECT_EQ(status("IMP3"), SCN_DONE);

    // The shop and the hand, looked at.
    ASSERT_TRUE(reach("SHP0", 130));
    tick(3);
    EXPECT_EQ(status("SHP0"), SCN_OPEN);
    if (!kvrCardShopWindow()) toggle(gui(), "CardShopToggleButton");
    ASSERT_NE(kvrCardShopWindow(), nullptr);
    ASSERT_TRUE(reach("CAR0", 500));
    EXPECT_EQ(status("SHP2"), SCN_INFO);
    if (kvrCardsHandWindow()) toggle(gui(), "CardsToggleButton");
    tick(3);
    EXPECT_EQ(status("CAR0"), SCN_OPEN);
    toggle(gui(), "CardsToggleButton");
    ASSERT_NE(kvrCardsHandWindow(), nullptr);
    ASSERT_TRUE(reach("STRT", 250));
    EXPECT_EQ(status("CAR1"), SCN_OPEN) << "the line keeps its status";
    tick();
    EXPECT_EQ(scene.ss.controlLocks, (uint32_t)KVR_LOCK_CARDS) << "only the hand's cards are locked";

    // The Train Core, placed by its command: cycle 1 begins.
    tick(3);
    EXPECT_EQ(status("STRT"), SCN_OPEN);
    kvrNetAction(&ZEF_TYPE_NetCorePlacement, NetCorePlacement{Rectangle{CORE_X, CORE_Y, 4, 4}, true});
    ASSERT_NE(scene.trainCore, nullptr);
    ASSERT_TRUE(reach("MISN", 3));
    EXPECT_EQ(status("STRT"), SCN_DONE);
    EXPECT_EQ(scene.cycle.cycleNumber, 1u);
    EXPECT_EQ(scene.scenario.step, 16u);
    ASSERT_TRUE(reach("IPC0", 10));
    ASSERT_EQ(scene.contracts.active.count >= 1, true);
    bool produceActive = false;
    for (size_t i = 0; i < scene.contracts.active.count; i++)
        produceActive |= static_cast<ContractInstance*>(scene.contracts.active.slots[i].v)->kind == &exportProduce;
    EXPECT_TRUE(produceActive) << "the chosen offer became active with the cycle";
}

void Rules::throughTheImports() {
    tick(3);
    EXPECT_EQ(status("IPC0"), SCN_OPEN);
    station(IMPORT_COLUMN, IMPORT_STATION_Y, true, scene.importDock->id);
    KVRStructure* st = at(IMPORT_COLUMN, IMPORT_STATION_Y);
    ASSERT_NE(st, nullptr) << "the station stands east of the dock";
    ASSERT_EQ(st->industry, scene.importDock->industry);
    EXPECT_EQ(st->rect.h, STATION_LENGTH);
    ASSERT_TRUE(reach("IPC1", 3));
    tick(3);
    EXPECT_EQ(status("IPC1"), SCN_OPEN);
    track(CORE_X - 1, GATE_ROW, IMPORT_COLUMN + 1, GATE_ROW);
    cornerToSouth(IMPORT_COLUMN, GATE_ROW, false);
    track(IMPORT_COLUMN, GATE_ROW + 1, IMPORT_COLUMN, IMPORT_STATION_Y - 1);
    ASSERT_TRUE(reach("IPC2", 3)) << "the track joins the core's west gate to the station";
    tick(3);
    EXPECT_EQ(status("IPC2"), SCN_OPEN);
    kvrNetAction(&ZEF_TYPE_NetRBTurntable, NetRBTurntable{{IMPORT_COLUMN, IMPORT_TABLE_Y}, 1, true});
    ASSERT_NE(at(IMPORT_COLUMN, IMPORT_TABLE_Y), nullptr);
    ASSERT_TRUE(reach("IPC3", 3)) << "the turntable turns trains back into the station";
    // The train: an engine on Fuel and wagons for the imports.
    tick(3);
    EXPECT_EQ(status("IPC3"), SCN_OPEN);
    kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_MAMUT, 0});
    tick(3);
    EXPECT_EQ(status("IPC3"), SCN_OPEN) << "the engine alone carries none of the imports";
    for (uint32_t i = 0; i < plan.wagons; i++) kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{plan.wagon, 0});
    tick();
    EXPECT_EQ(status("IPC3"), SCN_DONE);
    ASSERT_TRUE(reach("IPC6", 40)) << "each line pauses a little first";
    EXPECT_EQ(status("IPCI"), SCN_TIP);
    EXPECT_EQ(status("IPC4"), SCN_OPEN);
    Train* t = trainInRow(0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(trainVehicleCount(t), 1 + plan.wagons);
    order(t, st, 1);
    order(t, scene.trainCore, 2);
    ASSERT_EQ(t->orders.count, 2u);
    tick(2);
    EXPECT_EQ(status("IPC4"), SCN_DONE);
    EXPECT_EQ(status("IPC5"), SCN_DONE);
    EXPECT_EQ(status("IPC6"), SCN_OPEN);
    EXPECT_EQ(line("IPC7"), nullptr);
    kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, true});
    ASSERT_TRUE(reach("PRD0", 3));
    EXPECT_EQ(status("IPC6"), SCN_DONE);
    EXPECT_EQ(status("IPC7"), SCN_OPEN);
    EXPECT_EQ(scene.ss.controlLocks, (uint32_t)KVR_LOCK_UPGRADES) << "the hand's cards may be used";
}

void Rules::throughTheExports() {
    // The export line first, so that the Farm's fields grow beside it.
    track(CORE_X + 4, GATE_ROW, FARM_STATION_X - 1, GATE_ROW);
    track(FARM_STATION_X + STATION_LENGTH, GATE_ROW, EXPORT_COLUMN - 1, GATE_ROW);
    cornerToSouth(EXPORT_COLUMN, GATE_ROW, true);
    track(EXPORT_COLUMN, GATE_ROW + 1, EXPORT_COLUMN, EXPORT_STATION_Y - 1);
    tick(3);
    EXPECT_EQ(status("PRD0"), SCN_OPEN);
    // An Any Industry card becomes a Farm card, which builds the Farm.
    CardInstance* any = kvrCardHandAt(0);
    ASSERT_NE(any, nullptr);
    size_t farmIndex = 0;
    while (farmIndex < allCards.countPerType[CT_INDUSTRY_BUILD] &&
           allCards.listPerType[CT_INDUSTRY_BUILD][farmIndex] != &farmCard)
        farmIndex++;
    ASSERT_LT(farmIndex, allCards.countPerType[CT_INDUSTRY_BUILD]);
    kvrNetAction(&ZEF_TYPE_NetMetaAny, NetMetaAny{any->id, (uint8_t)CT_INDUSTRY_BUILD, (uint8_t)farmIndex});
    ASSERT_EQ(kvrCardCountHand(&farmCard), 1u);
    ASSERT_TRUE(reach("PRD1", 3)) << "a Farm card in the hand passes the first line";
    tick(3);
    EXPECT_EQ(status("PRD1"), SCN_OPEN);
    CardInstance* farmCardHeld = nullptr;
    for (size_t i = 0; i < scene.cards.hand.count; i++)
        if (kvrCardHandAt(i)->card == &farmCard) farmCardHeld = kvrCardHandAt(i);
    ASSERT_NE(farmCardHeld, nullptr);
    kvrNetAction(&ZEF_TYPE_NetStructureBuild, NetStructureBuild{farmCardHeld->id, KVRCursor{FARM_X + 1, FARM_Y + 1, MID, MID}});
    KVRIndustry* farm = scnFindIndustryByCard(&farmCard);
    ASSERT_NE(farm, nullptr) << "the Farm stands north of the line";
    ASSERT_EQ(farm->primary->rect.x, FARM_X);
    ASSERT_EQ(farm->primary->rect.y, FARM_Y);
    station(FARM_STATION_X, GATE_ROW, false, farm->primary->id);
    KVRStructure* farmStation = at(FARM_STATION_X, GATE_ROW);
    ASSERT_NE(farmStation, nullptr);
    ASSERT_EQ(farmStation->industry, farm);
    ASSERT_TRUE(reach("PRD4", 3)) << "station and track lead from the core to the Farm";
    EXPECT_EQ(status("PRD3"), SCN_DONE);
    tick(3);
    EXPECT_EQ(status("PRD4"), SCN_OPEN);
    station(EXPORT_COLUMN, EXPORT_STATION_Y, true, scene.exportDock->id);
    KVRStructure* exportStation = at(EXPORT_COLUMN, EXPORT_STATION_Y);
    ASSERT_NE(exportStation, nullptr) << "the station stands west of the Export Dock";
    ASSERT_EQ(exportStation->industry, scene.exportDock->industry);
    ASSERT_TRUE(reach("PRD6", 3)) << "the line runs on from the Farm to the Export Dock";
    tick(3);
    EXPECT_EQ(status("PRD6"), SCN_OPEN);
    kvrNetAction(&ZEF_TYPE_NetRBTurntable, NetRBTurntable{{EXPORT_COLUMN, EXPORT_TABLE_Y}, 1, true});
    ASSERT_NE(at(EXPORT_COLUMN, EXPORT_TABLE_Y), nullptr);
    ASSERT_TRUE(reach("PRD7", 3)) << "the turntable turns trains back towards the Farm";

    // The second train: an engine on Fuel and reefers for the Produce.
    const size_t trainsBefore = scene.trainIDs.objects.count;
    const KVRTrainCore* core = reinterpret_cast<const KVRTrainCore*>(scene.trainCore);
    const uint32_t row = (uint32_t)core->depot.rows.count;
    kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_MAMUT, row});
    ASSERT_EQ(scene.trainIDs.objects.count, trainsBefore + 1);
    Train* t = static_cast<Train*>(scene.trainIDs.objects.newest->value.v);
    tick(3);
    EXPECT_EQ(status("PRD7"), SCN_OPEN);
    // The import train may have left the core meanwhile: the rows move up.
    uint32_t now = 0;
    while (now < core->depot.rows.count && core->depot.rows.slots[now].v != t) now++;
    ASSERT_LT(now, core->depot.rows.count);
    kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_REEFER, now});
    kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_REEFER, now});
    ASSERT_EQ(trainVehicleCount(t), 3u);
    ASSERT_TRUE(reach("PRDA", 40));
    EXPECT_EQ(status("PRD7"), SCN_DONE);
    order(t, farmStation, 1);
    order(t, exportStation, 2);
    tick(2);
    EXPECT_EQ(status("PRD8"), SCN_DONE);
    EXPECT_EQ(status("PRD9"), SCN_DONE);
    EXPECT_EQ(status("PRDA"), SCN_OPEN);
    kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, true});
    ASSERT_TRUE(reach("PRDB", 3));
    EXPECT_EQ(status("PRDA"), SCN_DONE);
    EXPECT_EQ(status("PRDB"), SCN_OPEN);
}

TEST_F(Rules, BuildsItsWorldAndLocksAllButPausing) {
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_RULES);
    EXPECT_EQ(scene.ss.gameMode, 3);
    EXPECT_EQ(scene.ss.cyclesDisabled, 0);
    EXPECT_EQ(scene.ss.defaultTemperament, TEMPERAMENT_BALANCED);
    EXPECT_EQ(scene.trainCore, nullptr) << "the player places the core";
    EXPECT_EQ(kvrMapGetHeight(&scene.map, 40, 40), 11);
    ASSERT_NE(scene.exportDock, nullptr);
    EXPECT_EQ(scene.exportDock->rect.x, 55);
    ASSERT_NE(scene.importDock, nullptr);
    EXPECT_EQ(scene.importDock->rect.x, 4);
    EXPECT_EQ(scene.limitedTermEndCycle, 3);
    EXPECT_EQ(scene.cards.hand.count, 3u);
    EXPECT_EQ(scene.cards.bonus.count, 1u);
    EXPECT_EQ(scene.contracts.next.count, 3u);
    EXPECT_EQ(scene.contracts.nextSelection, 0u);
    EXPECT_NE(kvrScenarioToolsWindow(), nullptr);
    tick();
    EXPECT_EQ(scene.ss.controlLocks, 0xfff7ffffu);
    EXPECT_EQ(status("CYC0"), SCN_OPEN);
}

TEST_F(Rules, IsPlayedThroughToBothContracts) {
    const auto began = std::chrono::steady_clock::now();
    throughCycleZero();
    if (HasFatalFailure()) return;
    throughTheImports();
    if (HasFatalFailure()) return;
    throughTheExports();
    if (HasFatalFailure()) return;
    // A save on the way resumes where it stopped: its lines, its step, its script.
    const std::vector<std::string> before = lines();
    const uint32_t step = scene.scenario.step;
    std::vector<uint8_t> save = smallgame::savedBytes();
    InputStream in = memoryInputStream(save.size(), save.data());
    ASSERT_TRUE(sceneLoadStream(&in, "rules"));
    EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_RULES);
    EXPECT_EQ(scene.scenario.step, step);
    EXPECT_EQ(lines(), before);
    ASSERT_NE(kvrScenarioToolsWindow(), nullptr) << "the window opens again with the lines";
    frame();
    EXPECT_EQ(lines(), before) << "the script picks up where it was";
    // The trains run their orders until both contracts are met.
    uint32_t ticks = 0;
    const uint32_t LIMIT = 2 * 36000;
    while (scene.ss.gameOver == 0 && ticks < LIMIT) {
        tick();
        ticks++;
    }
    ASSERT_EQ(scene.ss.gameOver, 2) << "after " << ticks << " ticks";
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_SCENARIO_RULES);
    EXPECT_EQ(status("IPC7"), SCN_GOAL);
    EXPECT_EQ(status("PRDB"), SCN_GOAL);
    EXPECT_EQ(line("IDOT"), nullptr) << "the import came first";
    EXPECT_TRUE(kvrScenarioCompleted(KVR_SCENARIO_RULES));
    // Kept in the player's file at once.
    std::string kept;
    if (FILE* f = fopen("scenarios.dat", "rb")) {
        char buffer[512];
        kept.assign(buffer, fread(buffer, 1, sizeof buffer, f));
        fclose(f);
    }
    EXPECT_NE(kept.find("KVR_SCENARIO_RULES"), std::string::npos) << "scenarios.dat holds the tutorial";
    tick(10);
    EXPECT_EQ(scene.ss.gameOver, 2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    printf("[ INFO ] both contracts met %u ticks after the load, cycle %u; %.1f s\n", ticks,
           scene.cycle.cycleNumber, seconds);
}

// Destroying the import station once its chain is complete sends the list
// back to its first line on the next tick; building it again brings the
// chain's lines back as the trains satisfy them.
TEST_F(Rules, ALostImportStationRewindsTheMission) {
    throughCycleZero();
    if (HasFatalFailure()) return;
    throughTheImports();
    if (HasFatalFailure()) return;
    KVRStructure* st = at(IMPORT_COLUMN, IMPORT_STATION_Y);
    ASSERT_NE(st, nullptr);
    kvrNetAction(&ZEF_TYPE_NetSBDestroy, NetSBDestroy{st->id, false});
    ASSERT_EQ(at(IMPORT_COLUMN, IMPORT_STATION_Y), nullptr) << "nothing stands on the station's tiles";
    tick();
    EXPECT_EQ(status("IPC0"), SCN_OPEN);
    EXPECT_EQ(line("IPC1"), nullptr);
    EXPECT_EQ(line("PRD0"), nullptr);
    EXPECT_EQ(scene.ss.controlLocks, (uint32_t)KVR_LOCK_CARDS) << "the cards wait for the chain again";
    station(IMPORT_COLUMN, IMPORT_STATION_Y, true, scene.importDock->id);
    ASSERT_NE(at(IMPORT_COLUMN, IMPORT_STATION_Y), nullptr);
    tick();
    // The pauses of the first pass are not repeated; the train's orders
    // name the old station, so the load order is missing now.
    EXPECT_EQ(status("IPC2"), SCN_DONE);
    EXPECT_EQ(status("IPC3"), SCN_DONE);
    EXPECT_EQ(status("IPC4"), SCN_OPEN);
    EXPECT_EQ(line("IPC7"), nullptr);
}

// The Produce Export contract met before any import: the last line asks
// for an import, and the tutorial ends once one is completed.
TEST_F(Rules, AnImportIsStillNeededAfterTheExport) {
    plan = SLOW_IMPORTS;
    throughCycleZero();
    if (HasFatalFailure()) return;
    throughTheImports();
    if (HasFatalFailure()) return;
    throughTheExports();
    if (HasFatalFailure()) return;
    uint32_t ticks = 0;
    const uint32_t LIMIT = 36000;
    while (status("PRDB") == SCN_OPEN && ticks < LIMIT) {
        tick();
        ticks++;
    }
    ASSERT_EQ(status("PRDB"), SCN_GOAL) << "after " << ticks << " ticks";
    ASSERT_EQ(status("IPC7"), SCN_OPEN) << "the slow imports are still being fetched";
    tick();
    EXPECT_EQ(status("IDOT"), SCN_OPEN);
    EXPECT_EQ(scene.ss.gameOver, 0);
    const uint32_t exported = ticks;
    while (scene.ss.gameOver == 0 && ticks < 2 * LIMIT) {
        tick();
        ticks++;
    }
    ASSERT_EQ(scene.ss.gameOver, 2) << "after " << ticks << " ticks";
    EXPECT_EQ(status("IPC7"), SCN_GOAL);
    EXPECT_EQ(status("IDOT"), SCN_DONE);
    EXPECT_EQ(scene.ss.victoryOrScenario, KVR_SCENARIO_RULES);
    printf("[ INFO ] the export was met after %u ticks, an import after %u\n", exported, ticks);
}

// An import met once stays met, and the import train is still known for
// what it carries: stopped, and started again after its contracts have
// ended, it brings the goal line back at once.
TEST_F(Rules, AMetImportOutlivesItsContract) {
    throughCycleZero();
    if (HasFatalFailure()) return;
    throughTheImports();
    if (HasFatalFailure()) return;
    Train* t = trainInRow(0);
    if (!t) t = static_cast<Train*>(scene.trainIDs.objects.oldest->value.v);
    ASSERT_NE(t, nullptr);
    uint32_t ticks = 0;
    while (status("IPC7") != SCN_GOAL && ticks < 36000) {
        tick();
        ticks++;
    }
    ASSERT_EQ(status("IPC7"), SCN_GOAL) << "after " << ticks << " ticks";
    kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, false});
    tick();
    EXPECT_EQ(status("IPC6"), SCN_OPEN);
    EXPECT_EQ(line("IPC7"), nullptr) << "the lines after the chain are gone";
    // On to the next cycle: the deliveries end (renewing one asks for
    // reputation that the player has not earned yet).
    scene.cycle.cycleTicks = scene.cycle.cycleLength - 1;
    tick();
    ASSERT_EQ(scene.cycle.cycleNumber, 2u);
    EXPECT_TRUE(activeImports().empty());
    kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, true});
    tick();
    EXPECT_EQ(status("IPC3"), SCN_DONE) << "its boxcars carry what was imported";
    EXPECT_EQ(status("IPC7"), SCN_GOAL);
    EXPECT_EQ(status("PRD0"), SCN_OPEN);
}

// A Farm station whose far end is the map's last row: the walk beyond it
// leaves the map, so the line on to the Export Dock stays open.
TEST_F(Rules, AStationAtTheMapEdgeLeadsNowhere) {
    throughCycleZero();
    if (HasFatalFailure()) return;
    throughTheImports();
    if (HasFatalFailure()) return;
    constexpr int32_t COLUMN = 40, LAST = 62, STATION_Y = LAST - STATION_LENGTH + 1;
    ASSERT_EQ(scene.map.height, (uint32_t)LAST + 1);
    track(CORE_X + 4, GATE_ROW, COLUMN - 1, GATE_ROW);
    cornerToSouth(COLUMN, GATE_ROW, true);
    track(COLUMN, GATE_ROW + 1, COLUMN, STATION_Y - 1);
    CardInstance* any = kvrCardHandAt(0);
    ASSERT_NE(any, nullptr);
    size_t farmIndex = 0;
    while (allCards.listPerType[CT_INDUSTRY_BUILD][farmIndex] != &farmCard) farmIndex++;
    kvrNetAction(&ZEF_TYPE_NetMetaAny, NetMetaAny{any->id, (uint8_t)CT_INDUSTRY_BUILD, (uint8_t)farmIndex});
    CardInstance* card = nullptr;
    for (size_t i = 0; i < scene.cards.hand.count; i++)
        if (kvrCardHandAt(i)->card == &farmCard) card = kvrCardHandAt(i);
    ASSERT_NE(card, nullptr);
    kvrNetAction(&ZEF_TYPE_NetStructureBuild, NetStructureBuild{card->id, KVRCursor{COLUMN + 2, STATION_Y + 1, MID, MID}});
    KVRIndustry* farm = scnFindIndustryByCard(&farmCard);
    ASSERT_NE(farm, nullptr);
    station(COLUMN, STATION_Y, true, farm->primary->id);
    KVRStructure* st = at(COLUMN, LAST);
    ASSERT_NE(st, nullptr) << "the station reaches the last row";
    ASSERT_EQ(st->industry, farm);
    station(EXPORT_COLUMN, EXPORT_STATION_Y, true, scene.exportDock->id);
    ASSERT_NE(at(EXPORT_COLUMN, EXPORT_STATION_Y), nullptr);
    ASSERT_TRUE(reach("PRD5", 10)) << ::testing::PrintToString(lines());
    EXPECT_EQ(status("PRD3"), SCN_DONE);
    tick(5);
    EXPECT_EQ(status("PRD5"), SCN_OPEN);
    EXPECT_EQ(line("PRD6"), nullptr);
}

// A tutorial save that lacks what the tutorial was built on never resumes:
// the scene's reader refuses it and the running game goes on; the
// tutorial's own resume refuses a game without the docks the same way.
TEST_F(Rules, ResumeRefusals) {
    struct Case {
        const char* name;
        bool dropExport, dropImport;
        const char* loadRefusal;    // the reader's; null: the save loads and resumes
        const char* resumeRefusal;  // the tutorial's own
    };
    static constexpr Case CASES[] = {
        {"whole", false, false, nullptr, nullptr},
        {"no export dock", true, false, "Missing export dock", "Missing Export Dock"},
        {"no import dock", false, true, "Missing import dock", "Missing Import Dock"},
        {"no docks", true, true, "Missing export dock", "Missing Export Dock"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        kvrScenarioBeginRules(KVR_SCENARIO_RULES, false);
        tick(5);
        // The save of a game without them, made aside.
        std::vector<uint8_t> save;
        {
            const uint32_t keep = scene.scenario.step;
            std::vector<uint8_t> whole = smallgame::savedBytes();
            InputStream copy = memoryInputStream(whole.size(), whole.data());
            ASSERT_TRUE(sceneLoadStream(&copy, "aside"));
            if (c.dropExport) dispose(&scene.exportDock->disposable);
            if (c.dropImport) dispose(&scene.importDock->disposable);
            save = smallgame::savedBytes();
            std::string resumeRefused;
            TRY {
                kvrScenarioBeginRules(KVR_SCENARIO_RULES, true);
            } CATCH(EXC_ANY) {
                resumeRefused = exceptionCurrent()->message;
                EXPECT_EQ(exceptionCurrent()->code, (uint32_t)EXC_ARGUMENT);
            } END_TRY
            EXPECT_EQ(resumeRefused, c.resumeRefusal ? c.resumeRefusal : "");
            // Back to the game before the load.
            InputStream again = memoryInputStream(whole.size(), whole.data());
            ASSERT_TRUE(sceneLoadStream(&again, "rules"));
            ASSERT_EQ(scene.scenario.step, keep);
        }
        const std::vector<std::string> before = lines();
        InputStream in = memoryInputStream(save.size(), save.data());
        const bool loaded = sceneLoadStream(&in, "refused");
        EXPECT_EQ(loaded, c.loadRefusal == nullptr);
        if (!loaded) {
            EXPECT_STREQ(exceptionCurrent()->message, c.loadRefusal);
        }
        EXPECT_EQ(scene.scenario.scenario, KVR_SCENARIO_RULES);
        ASSERT_NE(scene.exportDock, nullptr) << "the running game keeps its docks";
        ASSERT_NE(kvrScenarioToolsWindow(), nullptr);
        EXPECT_EQ(lines(), before);
        tick();
        EXPECT_EQ(status("CYC0"), SCN_OPEN) << "the script runs on";
        EXPECT_EQ(scene.ss.controlLocks, 0xfff7ffffu);
    }
}

}  // namespace
