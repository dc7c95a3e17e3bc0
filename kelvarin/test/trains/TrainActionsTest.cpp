// The twenty train commands through the command road: what each changes,
// every refusal, and where a refusal or sound shows (the issuer's machine,
// or every machine where said).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandScene.h"
#include "EventLog.h"
#include "Scene.h"
#include "structures/TrainCore.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"

using trainscene::CommandScene;

namespace {

// Stashes are indexed by a resource's ordinal, while a vehicle's cargo field holds the RES_ value
// itself; the tests convert with rvtOrd wherever they touch a stash.
const uint32_t METAL = rvtOrd(RES_METAL);
const uint32_t GLASS = rvtOrd(RES_GLASS);

// Copies the vehicle types from front to back, so a consist can be compared whole, order included.
std::vector<uint32_t> typesOf(const Train* t) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) out.push_back(trainVehicleAt(t, i)->type);
    return out;
}

// Makes a train count as out on the map by giving it a path pointer that is not null. The pointer
// is really the train's own address, so nothing may follow it as a path, and each test that uses
// this sets the path back to null before its scene ends.
void fakePath(Train* t) { t->path = reinterpret_cast<KVRPath*>(&t->disposable); }

// ---- [SECTION] building and clearing consists ----

TEST(TrainCommands, BuildIntoTheBuildRowThenOntoTheSameTrain) {
    // Two builds by the local player, then one by another player. Stock and consist must change on
    // either road, while the sound and the selected row belong to the issuer's machine alone.
    CommandScene s;
    s.coreIndustry.stock.amount[METAL] = 400000;
    s.coreIndustry.stock.amount[GLASS] = 1000;
    coreSelectedRow = 7;
    CommandScene::issue(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_HOPPER, 0xFFFFFFFFu});
    auto rows = CommandScene::rows(s.core);
    // Fatal checks, because rows[0] is read through the rest of the test.
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_NE(rows[0], nullptr);
    EXPECT_EQ(coreSelectedRow, 0);  // past the rows: back to the build row
    CommandScene::issue(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_MAMUT, 0});
    // The second build joins the train already in row 0: the same pointer in the same single row,
    // and no second train.
    EXPECT_EQ(CommandScene::rows(s.core), rows);
    EXPECT_EQ(typesOf(rows[0]), (std::vector<uint32_t>{RVT_MAMUT, RVT_HOPPER}));  // the engine in front
    // Stock counts thousandths. The Hopper takes 30000 Metal and the Mamut 120000, which leaves
    // 250000; both builds together take 250 Glass.
    EXPECT_EQ(s.coreIndustry.stock.amount[METAL], 400000 - 30000 - 120000);
    EXPECT_EQ(s.coreIndustry.stock.amount[GLASS], 750);
    EXPECT_EQ(CommandScene::clanks, 2);
    // Another player's build changes the same and is silent here.
    coreSelectedRow = 5;
    CommandScene::issue(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_HOPPER, 0}, false);
    EXPECT_EQ(trainVehicleCount(rows[0]), 3u);
    EXPECT_EQ(CommandScene::clanks, 2);
    // Row 5 is past the only row, so a build by this player would have set it to 0 as above. It
    // stays because the command came from another player.
    EXPECT_EQ(coreSelectedRow, 5);
}

// Each refusal runs once as the local player's and once as another's. Stock and consist must stay
// as they were in both runs. A popup appears at the issuer only, whereas the lines about illegal
// or locked types go to standard error on both roads.
TEST(TrainCommands, BuildRefusalsChangeNothingAndShowOnlyAtTheIssuer) {
    struct Case {
        const char* name;
        int32_t type;
        // Metal in the core, in thousandths. A Hopper costs 30000, so 29999 is short by one, which
        // the popup shows as 0.001.
        int32_t metal;
        // 255 is the longest consist allowed: one more Hopper is refused as too long.
        uint32_t vehicles;  // of the build train in row 0
        bool outside;
        bool unlock;
        const char* popup;
        const char* line;
    } cases[] = {
        {"too long", RVT_HOPPER, 100000000, 255, false, false, "The train would become too long.", ""},
        {"outside", RVT_HOPPER, 100000000, 3, true, false, "The train in the build row is not fully inside the depot.",
         ""},
        {"lacking", RVT_HOPPER, 29999, 1, false, false, "You are lacking 0.001 Metal to build this vehicle.", ""},
        {"illegal", 37, 100000000, 1, false, false, "", "Cannot build illegal rail vehicle type 37\n"},
        {"illegal 0", 0, 100000000, 1, false, false, "", "Cannot build illegal rail vehicle type 0\n"},
        {"blueprint", RVT_HOPPER_COMPOSITE, 100000000, 1, false, false, "",
         "Cannot build rail vehicle type 28 without its blueprint\n"},
    };
    for (const Case& c : cases) {
        for (bool issuer : {true, false}) {
            CommandScene s;
            s.coreIndustry.stock.amount[METAL] = c.metal;
            // Enough Plastics for the composite type, so that its refusal can come from the
            // missing blueprint and not from a lack of material.
            s.coreIndustry.stock.amount[rvtOrd(RES_PLASTICS)] = 100000;
            Train* t = trainNewL(LOC, &s.core.base, 1);
            // Vehicles added directly cost nothing, so the stock is still the case's own figure
            // when the command runs.
            for (uint32_t i = 0; i < c.vehicles; i++) trainAddVehicle(t, RVT_FLATCAR_SMALL);
            if (c.outside) fakePath(t);
            // The whole stash is kept and compared byte by byte afterwards, so a refusal that had
            // already taken some other resource would show as well.
            const Stash before = s.coreIndustry.stock;
            const std::string err = CommandScene::issue(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{c.type, 0}, issuer);
            EXPECT_EQ(trainVehicleCount(t), c.vehicles) << c.name;
            EXPECT_EQ(memcmp(&before, &s.coreIndustry.stock, sizeof before), 0) << c.name;
            EXPECT_EQ(CommandScene::shown(), issuer ? c.popup : "") << c.name << issuer;
            EXPECT_EQ(err, c.line) << c.name;
            EXPECT_EQ(CommandScene::clanks, 0);
            if (c.outside) t->path = nullptr;
        }
    }
    // Once unlocked the blueprint type builds.
    CommandScene s;
    s.coreIndustry.stock.amount[METAL] = 100000;
    s.coreIndustry.stock.amount[rvtOrd(RES_PLASTICS)] = 100000;
    // The map of unlocked types is used as a set: the type number is the key and the value is
    // null, so having the entry is what unlocks the type.
    lhMapPut(&scene.map.unlockedTypes, (const void*)(uintptr_t)RVT_HOPPER_COMPOSITE, ASlot{nullptr});
    CommandScene::issue(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_HOPPER_COMPOSITE, 0});
    ASSERT_NE(CommandScene::rows(s.core)[0], nullptr);
    EXPECT_EQ(typesOf(CommandScene::rows(s.core)[0]), std::vector<uint32_t>{RVT_HOPPER_COMPOSITE});
}

// A clone is paid for as a whole. Two Flatcars cost 30000 Metal each, so 59999 refuses the command
// and makes no train, and 60000 makes one and leaves exactly 0. The popup is the issuer's only,
// and no clank is counted on either road, even when the clone succeeds.
TEST(TrainCommands, CloneCopiesConsistAndOrdersOrTellsTheIssuerWhatLacks) {
    for (bool issuer : {true, false}) {
        CommandScene s;
        Train* t = CommandScene::trainOf(&s.core.base, 0, {RVT_FLATCAR, RVT_FLATCAR});
        trainOrderInsert(t, 0, &s.station, 1);
        s.coreIndustry.stock.amount[METAL] = 59999;
        CommandScene::issue(&ZEF_TYPE_NetCloneTrain, NetCloneTrain{t->id}, issuer);
        EXPECT_EQ(CommandScene::trainCount(), 1u);
        EXPECT_EQ(CommandScene::shown(), issuer ? "You are lacking 0.001 Metal to clone that train" : "");
        s.coreIndustry.stock.amount[METAL] = 60000;
        CommandScene::issue(&ZEF_TYPE_NetCloneTrain, NetCloneTrain{t->id}, issuer);
        ASSERT_EQ(CommandScene::trainCount(), 2u);
        // The clone is put in the build row, while its source was made in a later row.
        Train* c = CommandScene::rows(s.core)[0];
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(typesOf(c), typesOf(t));
        ASSERT_EQ(c->orders.count, 1u);
        EXPECT_EQ(trainOrderAt(c, 0)->target, &s.station);
        EXPECT_EQ(s.coreIndustry.stock.amount[METAL], 0);
        EXPECT_EQ(CommandScene::clanks, 0);
    }
}

// Deleting gives back cargo and Metal, each resource bounded by the core's capacity. The test sets
// one resource with room to spare, one that reaches its limit and one already over it, then
// deletes a single vehicle and after that the whole remainder.
TEST(TrainCommands, DeleteVehiclesRefundsCargoAndMetalUpToTheCapacity) {
    CommandScene s;
    Train* t = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT, RVT_HOPPER, RVT_BOXCAR});
    trainVehicleAt(t, 1)->cargo = RES_ORE;
    trainVehicleAt(t, 1)->amount = 40000;
    trainVehicleAt(t, 2)->cargo = RES_GOODS;
    trainVehicleAt(t, 2)->amount = 50000;
    const uint32_t ore = rvtOrd(RES_ORE), goods = rvtOrd(RES_GOODS);
    s.coreIndustry.capacity.amount[METAL] = 200000;
    s.coreIndustry.stock.amount[METAL] = 100000;
    // The stock of goods is above its capacity from the start. The 50000 in the Boxcar must not be
    // added, and the 30000 already there must not be cut down to 20000.
    s.coreIndustry.capacity.amount[goods] = 20000;
    s.coreIndustry.stock.amount[goods] = 30000;  // already above: kept
    s.coreIndustry.stock.amount[GLASS] = 0;
    const uint32_t id = t->id;
    // An offset past the consist does nothing.
    CommandScene::issue(&ZEF_TYPE_NetDelVehicles, NetDelVehicles{id, 3, true});
    EXPECT_EQ(trainVehicleCount(t), 3u);
    // One vehicle.
    CommandScene::issue(&ZEF_TYPE_NetDelVehicles, NetDelVehicles{id, 1, false});
    EXPECT_EQ(typesOf(t), (std::vector<uint32_t>{RVT_MAMUT, RVT_BOXCAR}));
    EXPECT_EQ(s.coreIndustry.stock.amount[ore], 40000);
    // 100000 plus the Hopper's 30000. The ore fits whole, because its capacity is still the
    // scene's 10000000.
    EXPECT_EQ(s.coreIndustry.stock.amount[METAL], 130000);
    // The rest: the Metal stops at its capacity, Glass is never refunded,
    // the train goes.
    CommandScene::issue(&ZEF_TYPE_NetDelVehicles, NetDelVehicles{id, 0, true}, false);
    EXPECT_EQ(CommandScene::trainCount(), 0u);
    // The Mamut alone would return 120000 to the 130000 in stock, so the sum is held at 200000.
    EXPECT_EQ(s.coreIndustry.stock.amount[METAL], 200000);
    EXPECT_EQ(s.coreIndustry.stock.amount[goods], 30000);
    EXPECT_EQ(s.coreIndustry.stock.amount[GLASS], 0);
    // The Train Core keeps its build row when it is empty, so one null row remains once the last
    // train is gone.
    EXPECT_EQ(CommandScene::rows(s.core), std::vector<Train*>{nullptr});
}

// Unlike a refused build, this refusal puts its popup up on both roads, whoever issued the
// command. Nothing is deleted or refunded.
TEST(TrainCommands, DeleteVehiclesOfATrainOnTheMapIsRefusedOnEveryMachine) {
    for (bool issuer : {true, false}) {
        CommandScene s;
        Train* t = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT, RVT_HOPPER});
        fakePath(t);
        CommandScene::issue(&ZEF_TYPE_NetDelVehicles, NetDelVehicles{t->id, 0, true}, issuer);
        EXPECT_EQ(trainVehicleCount(t), 2u);
        EXPECT_EQ(CommandScene::shown(), "The train is no longer fully inside the depot.");
        EXPECT_EQ(s.coreIndustry.stock.amount[METAL], 0);
        t->path = nullptr;
    }
}

// ---- [SECTION] depot rows ----

TEST(TrainCommands, DepotShiftMovesRowsAndTheSelectionFollows) {
    // Train Core rows: build row b (or empty), then t1, t2, t3.
    struct Case {
        const char* name;
        // When false, row 0 is empty and the three numbered trains still start at row 1.
        bool buildRow;  // row 0 holds a train
        // Down sends the train to the last row and up sends it to row 0. If the build row is
        // taken, its train is pushed to row 1: b123 with row 2 moved up becomes 2b13.
        int moved;      // the row whose train is named
        bool down;
        // Matters for a move up: the issuer's selection jumps to row 0 with the train, while on
        // another machine it stays on the train it was on.
        bool issuer;
        // The selection before the move, with -1 for none, which another player's move leaves at
        // -1.
        int32_t selBefore;
        const char* after;  // rows after, by letter ('-' empty)
        // Where the selected train ends up. Moving row 1 down turns b123 into b231, so a selection
        // on row 3 follows its train to 2, and one on the moved train goes from 1 to 3. Moving the
        // build train down leaves row 0 empty, so rows 1 to 3 keep their numbers.
        int32_t selAfter;
    } cases[] = {
        {"build down", true, 0, true, true, 0, "-123b", 4},
        {"build down, other selected", true, 0, true, false, 2, "-123b", 2},
        {"row down, selected after", true, 1, true, true, 3, "b231", 2},
        {"row down, selected it", true, 1, true, false, 1, "b231", 3},
        {"row down, selected before", true, 2, true, false, 1, "b132", 1},
        {"row down, none", true, 2, true, false, -1, "b132", -1},
        {"up, build row taken, issuer", true, 2, false, true, 3, "2b13", 0},
        {"up, build row taken, other below", true, 2, false, false, 1, "2b13", 2},
        {"up, build row taken, other it", true, 2, false, false, 2, "2b13", 0},
        {"up, build row taken, other after", true, 2, false, false, 3, "2b13", 3},
        {"up, build row taken, none", true, 2, false, false, -1, "2b13", -1},
        {"up, empty build row, issuer", false, 3, false, true, 1, "312", 0},
        {"up, empty build row, other after", false, 1, false, false, 3, "123", 2},
        {"up, empty build row, other it", false, 2, false, false, 2, "213", 0},
        {"up, empty build row, other before", false, 3, false, false, 1, "312", 1},
        {"up, empty build row, none", false, 3, false, false, -1, "312", -1},
    };
    for (const Case& c : cases) {
        CommandScene s;
        std::vector<std::pair<Train*, char>> named;
        if (c.buildRow) named.push_back({CommandScene::trainOf(&s.core.base, 1, {RVT_MAMUT}), 'b'});
        for (char k : {'1', '2', '3'}) named.push_back({CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT}), k});
        // A null entry stands for the empty build row, so that an index into this list is also the
        // row number before the move.
        if (!c.buildRow) named.insert(named.begin(), {nullptr, '-'});
        coreSelectedRow = c.selBefore;
        Train* mover = named[(size_t)c.moved].first;
        CommandScene::issue(&ZEF_TYPE_NetTrainDepotShift,
                            NetTrainDepotShift{CommandScene::CORE_ID, mover->id, c.down}, c.issuer);
        std::string after;
        for (Train* t : CommandScene::rows(s.core)) {
            // A question mark would mean a train the test did not make; it matches no expected
            // string, so the case would fail.
            char k = t ? '?' : '-';
            for (auto& [train, letter] : named)
                if (train == t) k = letter;
            after += k;
        }
        EXPECT_EQ(after, c.after) << c.name;
        EXPECT_EQ(coreSelectedRow, c.selAfter) << c.name;
    }
}

// A turntable's first row is an ordinary row. Moving it down closes the gap, where the Train Core
// would keep an empty row 0, and moving a train up puts it first.
TEST(TrainCommands, DepotShiftInATurntableHasNoBuildRow) {
    CommandScene s;
    Train* a = CommandScene::trainOf(&s.table.base, 0, {RVT_MAMUT});
    Train* b = CommandScene::trainOf(&s.table.base, 0, {RVT_MAMUT});
    Train* c = CommandScene::trainOf(&s.table.base, 0, {RVT_MAMUT});
    coreSelectedRow = 0;
    CommandScene::issue(&ZEF_TYPE_NetTrainDepotShift, NetTrainDepotShift{CommandScene::TABLE_ID, a->id, true});
    EXPECT_EQ(CommandScene::rows(s.table), (std::vector<Train*>{b, c, a}));  // no empty row left behind
    CommandScene::issue(&ZEF_TYPE_NetTrainDepotShift, NetTrainDepotShift{CommandScene::TABLE_ID, a->id, false});
    EXPECT_EQ(CommandScene::rows(s.table), (std::vector<Train*>{a, b, c}));
    EXPECT_EQ(coreSelectedRow, 0);  // the Train Core's selection is not a turntable's
    // A train of another depot is not moved; a structure that is no depot is
    // named on every machine.
    Train* own = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT});
    // The train exists and so does the depot, but the train stands in the Train Core, so the
    // command must leave the turntable's rows alone.
    CommandScene::issue(&ZEF_TYPE_NetTrainDepotShift, NetTrainDepotShift{CommandScene::TABLE_ID, own->id, true});
    EXPECT_EQ(CommandScene::rows(s.table), (std::vector<Train*>{a, b, c}));
    for (bool issuer : {true, false}) {
        const std::string err = CommandScene::issue(
            &ZEF_TYPE_NetTrainDepotShift, NetTrainDepotShift{CommandScene::SHED_ID, a->id, true}, issuer);
        EXPECT_EQ(err, "Structure Shed (id=4) is not a depot\n");
    }
}

// The source is always Mamut, Hopper, Boxcar, Flatcar at indices 0 to 3. Moving index 3 to 1
// within it gives MFHB; moving the run from 2 to 1 gives MBFH. When the target is another row, the
// moved vehicles join its train or form a new one.
TEST(TrainCommands, RearrangeTargets) {
    struct Case {
        const char* name;
        // -2 stays within the source train, -1 makes a new last row, and 0 or more names a row. A
        // number past the rows also makes a new last row, as slot 9 shows.
        int32_t slot;
        bool emptyBuildRow;
        // Vehicle indices in the source and in the target. Index 5 in a target of one vehicle is
        // out of range and moves nothing.
        uint16_t from, to;
        // Takes every vehicle from the source index to the end instead of just the one.
        bool multi;
        const char* source;  // consist letters after (M Mamut, H Hopper, B Boxcar, F Flatcar)
        const char* target;  // the target's, "" for none made
        size_t rows;         // Train Core rows after
    } cases[] = {
        {"within, one", -2, false, 3, 1, false, "MFHB", "", 2},
        {"within, run", -2, false, 2, 1, true, "MBFH", "", 2},
        {"new last row", -1, false, 2, 0, true, "MH", "BF", 3},
        {"past the rows", 9, false, 3, 0, false, "MHB", "F", 3},
        {"empty build row", 0, true, 1, 0, false, "MBF", "H", 2},
        {"row of another", 0, false, 1, 1, false, "MBF", "EH", 2},
        {"target index past its end", 0, false, 1, 5, false, "MHBF", "E", 2},
    };
    for (const Case& c : cases) {
        CommandScene s;
        Train* other = nullptr;
        if (!c.emptyBuildRow) other = CommandScene::trainOf(&s.core.base, 1, {RVT_EMILIA});
        Train* src = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT, RVT_HOPPER, RVT_BOXCAR, RVT_FLATCAR});
        trainOrderInsert(src, 0, &s.station, 1);
        // Set after the source is made, so that a train the command creates is the one to pick up
        // this default. Its orders, by contrast, come from the source.
        scene.ss.defaultTemperament = TEMPERAMENT_RIGID;
        CommandScene::issue(&ZEF_TYPE_NetTrainRearrange,
                            NetTrainRearrange{CommandScene::CORE_ID, src->id, c.slot, c.from, c.to, c.multi});
        auto letters = [](const Train* t) {
            std::string out;
            for (uint32_t type : typesOf(t))
                out += type == RVT_MAMUT ? 'M' : type == RVT_HOPPER ? 'H' : type == RVT_BOXCAR ? 'B'
                     : type == RVT_FLATCAR ? 'F' : 'E';
            return out;
        };
        EXPECT_EQ(letters(src), c.source) << c.name;
        auto rows = CommandScene::rows(s.core);
        EXPECT_EQ(rows.size(), c.rows) << c.name;
        if (*c.target) {
            // Finds the train that received the vehicles: a new last row for -1 or a slot past the
            // rows, otherwise row 0, which is the only other slot these cases name.
            Train* target = c.slot == -1 || c.slot >= (int32_t)c.rows ? rows.back() : rows[0];
            ASSERT_NE(target, nullptr) << c.name;
            EXPECT_EQ(letters(target), c.target) << c.name;
            // Only a newly made train takes over orders and the default temperament; the train
            // that already stood in row 0 is not checked for them.
            if (target != other) {
                ASSERT_EQ(target->orders.count, 1u) << c.name;  // the source's orders
                EXPECT_EQ(trainOrderAt(target, 0)->target, &s.station);
                EXPECT_EQ(target->temperament, (uint32_t)TEMPERAMENT_RIGID);
            }
        }
    }
}

// Six ways a move is turned down, each run on both roads. The three refusals a player can meet in
// ordinary use are popups at the issuer; a bad slot, index or depot is written to standard error
// on both roads instead. Both consists must come out at their old length.
TEST(TrainCommands, RearrangeRefusals) {
    struct Case {
        const char* name;
        int kind;  // 0 source outside, 1 target outside, 2 too long, 3 bad slot, 4 index, 5 other depot
        int32_t slot;
        // Index 2 is the first one out of range, since the source has two vehicles.
        uint16_t from;
        const char* popup;
        const char* line;
    } cases[] = {
        {"source outside", 0, -1, 0,
         "Cannot move vehicle(s) because the source train is not fully inside the Train Core", ""},
        {"target outside", 1, 0, 0, "The target train is no longer fully inside the depot", ""},
        {"target too long", 2, 0, 0, "Cannot move vehicle(s) because the target train would be too long", ""},
        {"slot -3", 3, -3, 0, "", "Invalid target slot -3 for NetTrainRearrange\n"},
        {"source index at the count", 4, -1, 2, "", "Invalid source index 2 for NetTrainRearrange\n"},
        {"source in another depot", 5, -1, 0, "", "Train 2 is not in depot 1 for NetTrainRearrange\n"},
    };
    for (const Case& c : cases) {
        for (bool issuer : {true, false}) {
            CommandScene s;
            Train* build = CommandScene::trainOf(&s.core.base, 1, {RVT_EMILIA});
            // The source is the second train made in a new scene, which is why the expected line
            // calls it train 2; the depot named is the Train Core with identifier 1.
            Train* src = CommandScene::trainOf(c.kind == 5 ? &s.table.base : &s.core.base, 0,
                                               {RVT_MAMUT, RVT_HOPPER});
            if (c.kind == 0) fakePath(src);
            if (c.kind == 1) fakePath(build);
            // Filled to the limit of 255, so a single vehicle more is too many.
            if (c.kind == 2)
                while (trainVehicleCount(build) < 255) trainAddVehicle(build, RVT_FLATCAR_SMALL);
            // Several cases ask for a new row with slot -1, so the number of trains shows whether
            // a refused move left a new train behind.
            const size_t trains = CommandScene::trainCount();
            const uint32_t buildCount = trainVehicleCount(build);
            const std::string err = CommandScene::issue(
                &ZEF_TYPE_NetTrainRearrange,
                NetTrainRearrange{CommandScene::CORE_ID, src->id, c.slot, c.from, 0, false}, issuer);
            EXPECT_EQ(trainVehicleCount(src), 2u) << c.name;
            EXPECT_EQ(trainVehicleCount(build), buildCount) << c.name;
            EXPECT_EQ(CommandScene::trainCount(), trains) << c.name;  // no new train stays
            EXPECT_EQ(CommandScene::shown(), issuer ? c.popup : "") << c.name;
            EXPECT_EQ(err, c.line) << c.name;
            src->path = build->path = nullptr;
        }
    }
}

// ---- [SECTION] driving and orders ----

TEST(TrainCommands, FlagsIconsAndTemperaments) {
    // One train goes through the commands in sequence, and later checks rest on the state left by
    // earlier ones.
    CommandScene s;
    Train* t = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT});
    const uint32_t id = t->id;
    CommandScene::issue(&ZEF_TYPE_NetTrainGo, NetTrainGo{id, true}, false);
    EXPECT_EQ(t->go, 1);
    CommandScene::issue(&ZEF_TYPE_NetTrainTurn, NetTrainTurn{id, true});
    EXPECT_EQ(t->turnRequested, 1);
    // Stopped first, so that the go flag seen next must have been set by the return command.
    CommandScene::issue(&ZEF_TYPE_NetTrainGo, NetTrainGo{id, false});
    CommandScene::issue(&ZEF_TYPE_NetReturnToCore, NetReturnToCore{id, true});
    EXPECT_EQ(t->go, 1);
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_RETURN);
    // Cancelling the return restores the orders mode but does not stop the train.
    CommandScene::issue(&ZEF_TYPE_NetReturnToCore, NetReturnToCore{id, false});
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_ORDERS);
    EXPECT_EQ(t->go, 1);
    CommandScene::issue(&ZEF_TYPE_NetTrainIcon, NetTrainIcon{id, 2, 0xFE});
    EXPECT_EQ(t->icons[2], 0xFE);
    // Kept to show that index 3, one past the three icons, is reported and writes to none of them.
    const uint8_t icons[3] = {t->icons[0], t->icons[1], t->icons[2]};
    EXPECT_EQ(CommandScene::issue(&ZEF_TYPE_NetTrainIcon, NetTrainIcon{id, 3, 1}), "Bad train icon edit index 3\n");
    EXPECT_EQ(memcmp(icons, t->icons, 3), 0);
    // Train 0 names the default of trains made later.
    const uint32_t own = t->temperament;
    CommandScene::issue(&ZEF_TYPE_NetTrainTemp, NetTrainTemp{0, TEMPERAMENT_RIGID}, false);
    EXPECT_EQ(t->temperament, own);
    EXPECT_EQ(scene.ss.defaultTemperament, (uint8_t)TEMPERAMENT_RIGID);
    EXPECT_EQ(CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT})->temperament, (uint32_t)TEMPERAMENT_RIGID);
    CommandScene::issue(&ZEF_TYPE_NetTrainTemp, NetTrainTemp{id, TEMPERAMENT_UNYIELDING});
    EXPECT_EQ(t->temperament, (uint32_t)TEMPERAMENT_UNYIELDING);
    // A value out of range is reported and leaves the last accepted temperament in place.
    EXPECT_EQ(CommandScene::issue(&ZEF_TYPE_NetTrainTemp, NetTrainTemp{id, 5}), "Bad train temperament 5\n");
    EXPECT_EQ(t->temperament, (uint32_t)TEMPERAMENT_UNYIELDING);
}

// Both commands work on positions in the order list. Skipping changes the current index and wraps
// at either end, while moving swaps two neighbours and must carry the current and highlighted
// indices along with the orders they pointed to.
TEST(TrainCommands, SkipAndMoveKeepTheCurrentAndHighlightedOrders) {
    CommandScene s;
    Train* t = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT});
    // Three different targets, written S, H and T below, so that a swap can be read off the order
    // of letters.
    KVRStructure* targets[3] = {&s.station, &s.shed, &s.table.base};
    for (uint32_t i = 0; i < 3; i++) trainOrderInsert(t, i, targets[i], 1);
    const uint32_t id = t->id;
    struct Skip {
        uint32_t from;
        bool back;
        uint32_t to;
    } skips[] = {{0, true, 2}, {2, false, 0}, {1, true, 0}, {1, false, 2}};
    for (const Skip& k : skips) {
        // Each skip starts from its own index. Back from 0 wraps to 2, and forward from 2 wraps to
        // 0.
        t->orderIndex = k.from;
        CommandScene::issue(&ZEF_TYPE_NetOrderSkip, NetOrderSkip{id, k.back});
        EXPECT_EQ(t->orderIndex, k.to) << k.from << k.back;
    }
    struct Move {
        uint32_t index;
        bool up;
        const char* order;  // targets after, by letter
        // Indices after the move. Raising order 1 swaps S and H, so the current index goes from 0
        // to 1 and the highlighted one from 1 to 0. Raising order 2 swaps H and T, so the
        // highlight goes to 2 and the current index stays 0.
        uint32_t current, selected;
    } moves[] = {
        // current = order 0 (S), highlighted = order 1 (H) before each move
        {1, true, "HST", 1, 0},   // swaps 0 and 1
        {0, false, "HST", 1, 0},  // the same swap from the other side
        {0, true, "SHT", 0, 1},   // nothing above the first
        {2, false, "SHT", 0, 1},  // nothing below the last
        {3, true, "SHT", 0, 1},   // past the end
        {2, true, "STH", 0, 2},
    };
    for (const Move& m : moves) {
        // The list is put back to S, H, T before each move, so no case depends on the one before
        // it.
        for (uint32_t i = 0; i < 3; i++) pListAt<TrainOrder>(&t->orders, i)->target = targets[i];
        t->orderIndex = 0;
        t->selectedOrder = 1;
        CommandScene::issue(&ZEF_TYPE_NetOrderMove, NetOrderMove{id, m.index, m.up});
        std::string order;
        for (uint32_t i = 0; i < 3; i++) {
            const KVRStructure* target = trainOrderAt(t, i)->target;
            order += target == &s.station ? 'S' : target == &s.shed ? 'H' : 'T';
        }
        EXPECT_EQ(order, m.order) << m.index << m.up;
        EXPECT_EQ(t->orderIndex, m.current) << m.index << m.up;
        EXPECT_EQ(t->selectedOrder, m.selected) << m.index << m.up;
    }
    // Without orders both do nothing.
    Train* bare = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT});
    CommandScene::issue(&ZEF_TYPE_NetOrderSkip, NetOrderSkip{bare->id, true});
    CommandScene::issue(&ZEF_TYPE_NetOrderMove, NetOrderMove{bare->id, 0, false});
    // With an empty list there is nothing to wrap to, so going back must leave the index at 0.
    EXPECT_EQ(bare->orderIndex, 0u);
}

// Creates three orders at different positions, then tries values just outside each accepted range.
// Every setting in the message must reach the order, and a refused message must leave the list as
// it was.
TEST(TrainCommands, CreateOrdersAndTheirRefusals) {
    CommandScene s;
    Train* t = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT});
    const uint32_t id = t->id;
    // Index 0xFFFFFFFF on an empty list still creates the first order. Each setting is then read
    // back from the order; the resource arrives as index 5 and is stored as the mask 1 << 5.
    NetOrderCreate first{id, 0xFFFFFFFFu, CommandScene::STATION_ID, 2, 5, 7, 1, true, 1, true};
    CommandScene::issue(&ZEF_TYPE_NetOrderCreate, first, false);
    ASSERT_EQ(t->orders.count, 1u);
    const TrainOrder* o = trainOrderAt(t, 0);
    EXPECT_EQ(o->target, &s.station);
    EXPECT_EQ(o->loadingMode, 2);
    EXPECT_EQ(o->resourceMask, 1 << 5);
    EXPECT_EQ(o->waiting, 7);
    EXPECT_EQ(o->loadAmount, 1);
    EXPECT_EQ(o->selfDestruct, 1);
    EXPECT_EQ(o->autoStop, 1);
    EXPECT_EQ(o->waitForAnyAmount, 1);
    // After order 0, then first again; the current order stays the same order.
    NetOrderCreate after{id, 0, CommandScene::SHED_ID, 1, -1, 3, 255, false, 0, false};
    CommandScene::issue(&ZEF_TYPE_NetOrderCreate, after);
    EXPECT_EQ(trainOrderAt(t, 1)->target, &s.shed);
    // Resource index -1 is accepted and stored as a mask with all bits set.
    EXPECT_EQ(trainOrderAt(t, 1)->resourceMask, -1);
    t->orderIndex = 1;
    // Index 9 is past the two orders, so this one is put in front of them. The current index was 1
    // and must become 2 to stay on the same order.
    NetOrderCreate front{id, 9, CommandScene::CORE_ID, 0, 0, 0, 0, false, 2, false};
    CommandScene::issue(&ZEF_TYPE_NetOrderCreate, front);
    ASSERT_EQ(t->orders.count, 3u);
    EXPECT_EQ(trainOrderAt(t, 0)->target, &s.core.base);
    EXPECT_EQ(t->orderIndex, 2u);
    // Each row breaks one setting by one step. Accepted values run from -1 to 15 for the resource,
    // and from 0 to 2 for both loading mode and auto stop.
    struct Bad {
        int8_t loadingMode, resourceIndex;
        uint8_t autoStop;
        const char* line;
    } bad[] = {
        {1, 16, 0, "Cannot create order with bad resource index 16\n"},
        {1, -2, 0, "Cannot create order with bad resource index -2\n"},
        {3, 0, 0, "Cannot create order with bad loading mode 3\n"},
        {-1, 0, 0, "Cannot create order with bad loading mode -1\n"},
        {1, 0, 3, "Cannot create order with bad auto stop 3\n"},
    };
    for (const Bad& b : bad) {
        for (bool issuer : {true, false}) {
            NetOrderCreate r{id, 0, CommandScene::STATION_ID, b.loadingMode, b.resourceIndex, 3, 0, false, b.autoStop,
                             false};
            EXPECT_EQ(CommandScene::issue(&ZEF_TYPE_NetOrderCreate, r, issuer), b.line);
            EXPECT_EQ(t->orders.count, 3u);
            // These refusals show no popup even at the issuer; the line on standard error is the
            // only sign.
            EXPECT_EQ(CommandScene::shown(), "");
        }
    }
}

// Changes one setting of one order. Where creating refuses a bad value, modifying fits it into
// range: loading mode 9 becomes 2, auto stop 9 becomes 2, and a flag given 7 or 3 becomes 1.
// Resource 15 gives the mask 1 << 15, while 16 gives -1.
TEST(TrainCommands, ModifyOrders) {
    struct Case {
        uint32_t index;
        // Settings are numbered 0 to 6; -1 and 7 lie just outside and change nothing.
        int8_t property;
        uint8_t value;
        int field;  // which order field changes (-1 none)
        int32_t expect;
    } cases[] = {
        {0, 0, 9, 0, 2},          {1, 0, 1, 0, 1},       {0, 1, 15, 1, 1 << 15}, {0, 1, 16, 1, -1},
        {0, 2, 200, 2, 200},      {0, 3, 4, 3, 4},       {0, 4, 7, 4, 1},        {0, 5, 9, 5, 2},
        {0, 6, 3, 6, 1},          {0, 7, 1, -1, 0},      {0, -1, 1, -1, 0},      {2, 0, 2, -1, 0},
        {0xFFFFFFFFu, 3, 9, 3, 9},
    };
    for (const Case& c : cases) {
        CommandScene s;
        Train* t = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT});
        trainOrderInsert(t, 0, &s.station, 0);
        trainOrderInsert(t, 1, &s.shed, 0);
        // The current order is the second, so index 0xFFFFFFFF, which means the current one, can
        // be told apart from index 0.
        t->orderIndex = 1;
        const uint32_t at = c.index == 0xFFFFFFFFu ? 1 : c.index;
        std::vector<TrainOrder> before;
        for (uint32_t i = 0; i < 2; i++) before.push_back(*trainOrderAt(t, i));
        CommandScene::issue(&ZEF_TYPE_NetOrderModify, NetOrderModify{t->id, c.index, c.property, c.value});
        for (uint32_t i = 0; i < 2; i++) {
            const TrainOrder* o = trainOrderAt(t, i);
            // Listed in the order of the property numbers, so position f is what property f
            // changes.
            const int32_t fields[7] = {o->loadingMode, o->resourceMask, o->waiting,        o->loadAmount,
                                       o->selfDestruct, o->autoStop,  o->waitForAnyAmount};
            const TrainOrder& b = before[i];
            const int32_t was[7] = {b.loadingMode, b.resourceMask, b.waiting,        b.loadAmount,
                                    b.selfDestruct, b.autoStop,   b.waitForAnyAmount};
            for (int f = 0; f < 7; f++) {
                // Every field of both orders is compared, so a change that spilled into a
                // neighbouring setting or the other order would fail here.
                const bool changed = i == at && f == c.field;
                EXPECT_EQ(fields[f], changed ? c.expect : was[f]) << c.index << "/" << (int)c.property << " f" << f;
            }
        }
    }
}

// Follows one list of three orders through retargeting, copying, the loss of a target and
// deletion. The first and third orders share the station, which tells a change of one order from a
// change of all orders with the same target.
TEST(TrainCommands, RetargetCopyAndDeleteOrders) {
    CommandScene s;
    Train* t = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT});
    trainOrderInsert(t, 0, &s.station, 1);
    trainOrderInsert(t, 1, &s.shed, 2);
    trainOrderInsert(t, 2, &s.station, 2);
    KVRStructure extra{};
    disposableInitL(LOC, &extra.disposable, nullptr);
    // Registered by hand under identifier 9, outside the 1 to 4 the scene uses, so the test must
    // also take it out again.
    const uint64_t key = 9;
    lhMapPut(&scene.structureIDs.objects, &key, ASlot{.v = &extra});
    CommandScene::issue(&ZEF_TYPE_NetRetarget, NetRetarget{t->id, 5, 9, true});  // past the orders
    EXPECT_EQ(trainOrderAt(t, 2)->target, &s.station);
    // With the last field true, every order that has the same target as order 2 changes, so order
    // 0 follows and the shed's order does not.
    CommandScene::issue(&ZEF_TYPE_NetRetarget, NetRetarget{t->id, 2, 9, true});
    EXPECT_EQ(trainOrderAt(t, 0)->target, &extra);
    EXPECT_EQ(trainOrderAt(t, 1)->target, &s.shed);
    EXPECT_EQ(trainOrderAt(t, 2)->target, &extra);
    // With the last field false only order 1 changes; 3 is the station's identifier.
    CommandScene::issue(&ZEF_TYPE_NetRetarget, NetRetarget{t->id, 1, 3, false});
    EXPECT_EQ(trainOrderAt(t, 1)->target, &s.station);
    // Disposing the new target clears the orders naming it, in the copy too.
    Train* copy = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT});
    // The first identifier receives the orders and the second supplies them.
    CommandScene::issue(&ZEF_TYPE_NetOrderCopy, NetOrderCopy{copy->id, t->id});
    ASSERT_EQ(copy->orders.count, 3u);
    EXPECT_EQ(copy->orderIndex, 0u);
    // The identifier goes before the object, so no lookup can return a structure that has been
    // disposed.
    CommandScene::forgetStructure(9);
    dispose(&extra.disposable);
    for (const Train* train : {t, copy}) {
        // The order stays in the list with a null target, and the indices of the others do not
        // shift.
        EXPECT_EQ(trainOrderAt(train, 0)->target, nullptr);
        EXPECT_EQ(trainOrderAt(train, 1)->target, &s.station);
        EXPECT_EQ(trainOrderAt(train, 2)->target, nullptr);
    }
    t->orderIndex = 2;
    CommandScene::issue(&ZEF_TYPE_NetDelOrder, NetDelOrder{t->id, 3});  // past the end: nothing
    EXPECT_EQ(t->orders.count, 3u);
    // Deleting order 0 moves the rest up by one, so the current index goes from 2 to 1.
    CommandScene::issue(&ZEF_TYPE_NetDelOrder, NetDelOrder{t->id, 0});
    EXPECT_EQ(t->orders.count, 2u);
    EXPECT_EQ(t->orderIndex, 1u);  // still the same order
    // Index 0xFFFFFFFF deletes every order and puts the current index back to 0.
    CommandScene::issue(&ZEF_TYPE_NetDelOrder, NetDelOrder{t->id, 0xFFFFFFFFu}, false);
    EXPECT_EQ(t->orders.count, 0u);
    EXPECT_EQ(t->orderIndex, 0u);
}

// ---- [SECTION] shunting ----

TEST(TrainCommands, ShuntSetsBothTrainsAndUnshuntClearsBoth) {
    // Pairs two trains for a shunt at the turntable, undoes it by naming only one of them, then
    // sends one train alone. Partner, target, plan and vehicle bits are held per train, so both
    // sides are checked at each stage.
    CommandScene s;
    Train* a = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT, RVT_HOPPER});
    Train* b = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT, RVT_BOXCAR});
    NetShunt r{};
    r.depot = CommandScene::TABLE_ID;
    r.trainA = a->id;
    r.trainB = b->id;
    // One bit per vehicle in words of 32: 0x2 in word 0 is vehicle 1, and the top bit of word 7 is
    // 7 * 32 + 31 = 255, the last bit of the set.
    r.sendA[0] = 0x2;
    r.sendB[7] = 0x80000000u;
    // Read back twice: as auto stop on this train's shunt order, and as the return mode it takes
    // once the shunt is cancelled. The other train's flag is left false for contrast.
    r.retA = true;
    r.planA = SHUNT_PLAN_IMMEDIATELY;
    r.planB = SHUNT_PLAN_AFTER_OTHER;
    CommandScene::issue(&ZEF_TYPE_NetShunt, r, false);
    EXPECT_EQ(a->shuntPartner, b);
    EXPECT_EQ(b->shuntPartner, a);
    EXPECT_EQ(a->shuntOrder.target, &s.table.base);
    EXPECT_EQ(a->shuntOrder.autoStop, 1);
    EXPECT_EQ(b->shuntOrder.autoStop, 0);
    EXPECT_TRUE(bitSetGet(&a->shuntVehicles, 1));
    EXPECT_FALSE(bitSetGet(&a->shuntVehicles, 0));
    EXPECT_TRUE(bitSetGet(&b->shuntVehicles, 255));
    EXPECT_EQ(a->mode, (uint32_t)TRAIN_MODE_SHUNT);  // at once, go set
    EXPECT_EQ(a->go, 1);
    // The second train waits for the first, so it keeps following its orders with only the plan
    // recorded.
    EXPECT_EQ(b->mode, (uint32_t)TRAIN_MODE_ORDERS);
    EXPECT_EQ(b->shuntPlan, (uint32_t)SHUNT_PLAN_AFTER_OTHER);
    // Names the second train only; its partner must be released with it.
    CommandScene::issue(&ZEF_TYPE_NetUnshunt, NetUnshunt{b->id});
    for (Train* t : {a, b}) {
        EXPECT_EQ(t->shuntPartner, nullptr);
        EXPECT_EQ(t->shuntOrder.target, nullptr);
        EXPECT_EQ(t->shuntPlan, (uint32_t)SHUNT_PLAN_NONE);
        EXPECT_FALSE(bitSetGet(&t->shuntVehicles, 1));
    }
    EXPECT_EQ(a->mode, (uint32_t)TRAIN_MODE_RETURN);  // by its return flag
    // One train alone, by either field.
    NetShunt solo{};
    solo.depot = CommandScene::CORE_ID;
    solo.trainB = b->id;
    solo.planB = SHUNT_PLAN_END_OF_ORDERS;
    CommandScene::issue(&ZEF_TYPE_NetShunt, solo);
    EXPECT_EQ(b->shuntOrder.target, &s.core.base);
    EXPECT_EQ(b->shuntPartner, nullptr);
    EXPECT_EQ(b->shuntPlan, (uint32_t)SHUNT_PLAN_END_OF_ORDERS);
}

// Both refusals are written to standard error on both roads, with no popup. The plan asks for an
// immediate start, so a shunt that was applied in part would show in the train's mode, target or
// partner.
TEST(TrainCommands, ShuntRefusals) {
    for (bool issuer : {true, false}) {
        CommandScene s;
        Train* a = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT, RVT_HOPPER});
        NetShunt r{};
        r.depot = CommandScene::SHED_ID;
        r.trainA = a->id;
        r.planA = SHUNT_PLAN_IMMEDIATELY;
        EXPECT_EQ(CommandScene::issue(&ZEF_TYPE_NetShunt, r, issuer), "Cannot shunt at non-depot Shed\n");
        r.depot = CommandScene::CORE_ID;
        r.trainB = a->id;
        EXPECT_EQ(CommandScene::issue(&ZEF_TYPE_NetShunt, r, issuer),
                  "Cannot shunt train " + std::to_string(a->id) + " with itself\n");
        EXPECT_EQ(a->shuntOrder.target, nullptr);
        EXPECT_EQ(a->shuntPartner, nullptr);
        EXPECT_EQ(a->mode, (uint32_t)TRAIN_MODE_ORDERS);
        EXPECT_EQ(CommandScene::shown(), "");
    }
}

// ---- [SECTION] vanished objects and no Train Core ----

TEST(TrainCommands, ATrainDisposedEarlierInTheTickChangesNothing) {
    // Commands may name a train that was disposed before they run. One train is removed and one
    // kept, and each command that refers to the missing one must be dropped whole, without
    // touching the train that is still there.
    CommandScene s;
    Train* gone = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT});
    const uint32_t id = gone->id;
    Train* kept = CommandScene::trainOf(&s.core.base, 0, {RVT_MAMUT});
    dispose(&gone->disposable);
    const std::string train = "The train no longer exists.", structure = "The structure no longer exists.";
    for (bool issuer : {true, false}) {
        NetShunt shunt{};
        shunt.depot = CommandScene::CORE_ID;
        shunt.trainA = kept->id;
        shunt.trainB = id;
        shunt.planA = SHUNT_PLAN_IMMEDIATELY;
        // The members of a braced list are evaluated from left to right, so each popup text is
        // read right after its own command and before the next one clears it.
        struct Case {
            std::string err, shown, text;
            uint32_t missing;
        } cases[] = {
            {CommandScene::issue(&ZEF_TYPE_NetTrainGo, NetTrainGo{id, true}, issuer), CommandScene::shown(), train, id},
            {CommandScene::issue(&ZEF_TYPE_NetCloneTrain, NetCloneTrain{id}, issuer), CommandScene::shown(), train, id},
            {CommandScene::issue(&ZEF_TYPE_NetOrderCopy, NetOrderCopy{kept->id, id}, issuer), CommandScene::shown(),
             train, id},
            {CommandScene::issue(&ZEF_TYPE_NetTrainDepotShift,
                                 NetTrainDepotShift{CommandScene::CORE_ID, id, true}, issuer),
             CommandScene::shown(), train, id},
            {CommandScene::issue(&ZEF_TYPE_NetShunt, shunt, issuer), CommandScene::shown(), train, id},
            {CommandScene::issue(&ZEF_TYPE_NetOrderCreate,
                                 NetOrderCreate{kept->id, 0, 77, 1, -1, 3, 0, false, 0, false}, issuer),
             CommandScene::shown(), structure, 77},
        };
        for (const Case& c : cases) {
            // Searching backwards from position 0 tests whether the text starts with this line. It
            // must appear on both roads, as must the sentence checked next, while the popup is the
            // issuer's only.
            EXPECT_EQ(c.err.rfind("Nonexistent object ID " + std::to_string(c.missing) + "\n", 0), 0u) << c.err;
            EXPECT_NE(c.err.find(c.text), std::string::npos) << c.err;
            EXPECT_EQ(c.shown, issuer ? c.text : "") << c.err;
        }
        EXPECT_EQ(kept->shuntOrder.target, nullptr);  // trainA was found, but nothing was set
        EXPECT_EQ(kept->mode, (uint32_t)TRAIN_MODE_ORDERS);
        EXPECT_EQ(kept->orders.count, 0u);
        EXPECT_EQ(CommandScene::trainCount(), 1u);
        // The disposed train left no gap: only the empty build row and the kept train remain.
        EXPECT_EQ(CommandScene::rows(s.core), (std::vector<Train*>{nullptr, kept}));
    }
}

// Commands need a Train Core to run at all. The train here is in no depot and would otherwise
// accept the go command, so the flag staying 0 shows that the command was dropped before it
// reached the train.
TEST(TrainCommands, WithoutATrainCoreEveryCommandIsDropped) {
    CommandScene s;
    Train* t = CommandScene::trainOf(nullptr, 0, {RVT_MAMUT});
    // Taken away only after the scene and the train have been made, and put back at the end before
    // the scene is torn down.
    scene.trainCore = nullptr;
    const std::string err = CommandScene::issue(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, true});
    EXPECT_EQ(t->go, 0);
    EXPECT_NE(err.find("The core has not been placed."), std::string::npos) << err;
    CommandScene::issue(&ZEF_TYPE_NetTrainListMove, NetTrainListMove{1, 0, 1});  // the empty handler
    scene.trainCore = &s.core.base;
}

}  // namespace
