// Records a hostile peer could make up, for every command with a handler:
// vanished and wrong-kind identifiers, fields out of range, points off the
// map. Each goes through the command road into the command world as this
// machine's player's and as another player's, and must leave the world as
// it was (the save's bytes) with nothing escaping the road.
#include <limits.h>

#include <functional>
#include <string>
#include <vector>

#include "CommandWorld.h"
#include "ErrorMessage.h"
#include "IndustryFixture.h"
#include "SmallGame.h"
#include "structures/TownHall.h"
#include "vehicles/TrainActions.h"

using namespace industrytest;

namespace {

// One table of made-up payloads drives a single test. The fixture builds a running command world,
// row() turns a typed record into raw bytes beside its declaration, and the test body feeds those
// bytes to commandRun twice per row, comparing the save before and after. The rows share one world
// that is never rebuilt, so identifiers read at the start serve the whole table. The constant
// below is the identifier that rows use for an object that does not exist; it must stay unused by
// the fixture's world, or those rows would name something real.
constexpr uint32_t GONE = 0xABCDu;

// The order in SetUp matters: the message tables and the scene come first, then the core industry,
// then the command world that is built into that scene, and the scene is started last, when
// everything is in place. The tables are filled once per program, while the rest is repeated for
// each test of this fixture.
class HostileCommand : public scenetest::SceneGame {
protected:
    commandworld::CommandWorld w;
    void SetUp() override {
        SceneGame::SetUp();
        netTables();
        sceneInit0("hostile");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        commandworld::commandWorldBuild(&w);
        sceneStart();
    }
};

// One command to try. The type of the record is gone by the time it is stored, so kind alone says
// how the bytes are to be read.
struct Row {
    const char* what;
    const ZefRecord* kind;
    // An owned copy, because the record given to row() is a temporary that ends once the table has
    // been built.
    std::vector<uint8_t> record;  // the payload, of the declaration's size
    const char* line;             // a refusal line the handler writes, or null
};

// Flattens a typed record into the bytes a peer would send. T is deduced from the record while
// kind is passed by hand, so the compiler does not notice when the two disagree.
template <class T>
Row row(const char* what, const ZefRecord* kind, const T& record, const char* line = nullptr) {
    // The one check that ties declaration and record together. A pair of different types with
    // equal sizes would still pass, so compare the names when adding a row. A mismatch is reported
    // under the row's name and the row is still made.
    EXPECT_EQ(kind->size, sizeof record) << what;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&record);
    // Copies sizeof record bytes as they lie in memory, including whatever padding the type has.
    return Row{what, kind, std::vector<uint8_t>(b, b + sizeof record), line};
}

// A row passes when nothing is thrown out of commandRun, the expected line (if the row names one)
// is on stderr, and the saved bytes are equal before and after. Rows without a line make no claim
// about what is written.
TEST_F(HostileCommand, EveryRefusedRecordLeavesTheWorldAsItWas) {
    // The trains differ in where they stand: kept belongs to the table depot, while ore does not
    // and therefore serves as the train of another depot. Ore is also the train whose orders the
    // order rows aim at.
    const uint32_t ore = w.trains.loop->id, goods = w.trains.shunter->id, kept = w.tableTrain->id;
    // Both are real depots, so a rearrange row that names one gets past the depot lookup and is
    // refused for its train, slot or index.
    const uint32_t core = scene.trainCore->id, table = w.table->depot.base.id;
    // Real stations that are the wrong kind wherever a depot is expected. In the order rows mill
    // is a target that exists, which leaves the resource, loading mode or auto stop as the field
    // that is out of range.
    const uint32_t mill = w.world.millStation->base.id, town = w.world.townStation->base.id;
    // The factory is the living object of the wrong kind for camp and station commands. The camp
    // is a proper one, so sizes 0, 31 and 251 reach the range check and its message.
    const uint32_t factory = w.world.steelMill->id, camp = w.camp->id;
    // Many rows depend on the fixture's dimensions. The point 5, 32 counts as off the map, so a
    // taller map would turn it into a valid tile; likewise order index 2 and vehicle index 2 are
    // refused only while the trains are as short as they are now. Adjust these rows when the
    // command world grows.
    const std::vector<Row> rows = {
        // The industry window's limit, the camp's commands.
        row("limit of a vanished industry", &ZEF_TYPE_NetPowerLimit, NetPowerLimit{GONE, 9}),
        row("limit of the town", &ZEF_TYPE_NetPowerLimit, NetPowerLimit{scene.townHall->industry->id, 0},
            "Power limit for an industry without one"),
        row("preserve size 0", &ZEF_TYPE_NetLCTreeSz, NetLCTreeSz{camp, 0}, "Bad logging camp preserve size 0"),
        row("preserve size 31", &ZEF_TYPE_NetLCTreeSz, NetLCTreeSz{camp, 31}, "Bad logging camp preserve size 31"),
        row("preserve size 251", &ZEF_TYPE_NetLCTreeSz, NetLCTreeSz{camp, 251}, "Bad logging camp preserve size 251"),
        row("preserve size of a factory", &ZEF_TYPE_NetLCTreeSz, NetLCTreeSz{factory, 100}),
        row("preserve size of a vanished camp", &ZEF_TYPE_NetLCTreeSz, NetLCTreeSz{GONE, 100}),
        row("dismantle a factory", &ZEF_TYPE_NetLoggingCampDismantle, NetLoggingCampDismantle{factory}),
        row("dismantle a vanished camp", &ZEF_TYPE_NetLoggingCampDismantle, NetLoggingCampDismantle{GONE}),
        // The station's commands.
        row("disconnect a factory", &ZEF_TYPE_NetTSDisconnect, NetTSDisconnect{factory}),
        row("disconnect a vanished station", &ZEF_TYPE_NetTSDisconnect, NetTSDisconnect{GONE}),
        row("reconnect at the largest point", &ZEF_TYPE_NetTSReconnect,
            NetTSReconnect{town, factory, Point{INT32_MAX, INT32_MAX}},
            "Train station reconnect at a tile off the map: 2147483647 2147483647"),
        row("reconnect west of the map", &ZEF_TYPE_NetTSReconnect, NetTSReconnect{town, factory, Point{-1, 5}},
            "Train station reconnect at a tile off the map: -1 5"),
        row("reconnect south of the map", &ZEF_TYPE_NetTSReconnect, NetTSReconnect{town, factory, Point{5, 32}},
            "Train station reconnect at a tile off the map: 5 32"),
        row("reconnect a factory", &ZEF_TYPE_NetTSReconnect, NetTSReconnect{factory, factory, Point{10, 10}}),
        row("reconnect to a vanished target", &ZEF_TYPE_NetTSReconnect, NetTSReconnect{town, GONE, Point{1, 1}}),
        // The trains: building and consists.
        row("clone a vanished train", &ZEF_TYPE_NetCloneTrain, NetCloneTrain{GONE}),
        row("delete past the consist", &ZEF_TYPE_NetDelVehicles, NetDelVehicles{kept, 2, true}),
        row("delete of a vanished train", &ZEF_TYPE_NetDelVehicles, NetDelVehicles{GONE, 0, false}),
        row("build type 0", &ZEF_TYPE_NetTrainBuild, NetTrainBuild{0, 0}),
        row("build type 37", &ZEF_TYPE_NetTrainBuild, NetTrainBuild{37, 0}),
        row("build a negative type", &ZEF_TYPE_NetTrainBuild, NetTrainBuild{-5, 0xFFFFFFFFu}),
        row("build a locked blueprint", &ZEF_TYPE_NetTrainBuild, NetTrainBuild{RVT_TRUKE, 0}),
        row("shift at a station", &ZEF_TYPE_NetTrainDepotShift, NetTrainDepotShift{mill, ore, true}),
        row("shift at a vanished depot", &ZEF_TYPE_NetTrainDepotShift, NetTrainDepotShift{GONE, ore, true}),
        row("shift a train of another depot", &ZEF_TYPE_NetTrainDepotShift, NetTrainDepotShift{table, ore, true}),
        row("rearrange at a station", &ZEF_TYPE_NetTrainRearrange, NetTrainRearrange{mill, kept, -2, 0, 1, false}),
        row("rearrange into slot -3", &ZEF_TYPE_NetTrainRearrange, NetTrainRearrange{table, kept, -3, 0, 0, false}),
        row("rearrange past the source", &ZEF_TYPE_NetTrainRearrange,
            NetTrainRearrange{table, kept, -1, 2, 0, false}),
        row("rearrange another depot's train", &ZEF_TYPE_NetTrainRearrange,
            NetTrainRearrange{table, ore, -1, 0, 0, false}),
        row("rearrange past the end of a new train", &ZEF_TYPE_NetTrainRearrange,
            NetTrainRearrange{table, kept, -1, 0, 3, false}, "Invalid target index 3 for NetTrainRearrange"),
        row("rearrange past the end of a new build-row train", &ZEF_TYPE_NetTrainRearrange,
            NetTrainRearrange{core, goods, 0, 0, 1, false}, "Invalid target index 1 for NetTrainRearrange"),
        row("rearrange past the end of the train itself", &ZEF_TYPE_NetTrainRearrange,
            NetTrainRearrange{table, kept, -2, 0, 3, false}, "Invalid target index 3 for NetTrainRearrange"),
        // Driving and orders.
        row("go of a vanished train", &ZEF_TYPE_NetTrainGo, NetTrainGo{GONE, true}),
        row("turn of a vanished train", &ZEF_TYPE_NetTrainTurn, NetTrainTurn{GONE, true}),
        row("return of a vanished train", &ZEF_TYPE_NetReturnToCore, NetReturnToCore{GONE, true}),
        row("copy into a vanished train", &ZEF_TYPE_NetOrderCopy, NetOrderCopy{GONE, ore}),
        row("copy from a vanished train", &ZEF_TYPE_NetOrderCopy, NetOrderCopy{kept, GONE}),
        row("skip of a vanished train", &ZEF_TYPE_NetOrderSkip, NetOrderSkip{GONE, false}),
        row("move the first order up", &ZEF_TYPE_NetOrderMove, NetOrderMove{ore, 0, true}),
        row("move past the orders", &ZEF_TYPE_NetOrderMove, NetOrderMove{ore, 1, false}),
        row("order with resource 16", &ZEF_TYPE_NetOrderCreate, NetOrderCreate{ore, 0, mill, 1, 16, 3, 0, 0, 0, 0}),
        row("order with resource -2", &ZEF_TYPE_NetOrderCreate, NetOrderCreate{ore, 0, mill, 1, -2, 3, 0, 0, 0, 0}),
        row("order with loading mode 3", &ZEF_TYPE_NetOrderCreate, NetOrderCreate{ore, 0, mill, 3, 0, 3, 0, 0, 0, 0}),
        row("order with loading mode -1", &ZEF_TYPE_NetOrderCreate,
            NetOrderCreate{ore, 0, mill, -1, 0, 3, 0, 0, 0, 0}),
        row("order with auto stop 3", &ZEF_TYPE_NetOrderCreate, NetOrderCreate{ore, 0, mill, 1, 0, 3, 0, 0, 3, 0}),
        row("order to a vanished target", &ZEF_TYPE_NetOrderCreate, NetOrderCreate{ore, 0, GONE, 1, 0, 3, 0, 0, 0, 0}),
        row("modify property 7", &ZEF_TYPE_NetOrderModify, NetOrderModify{ore, 0, 7, 1}),
        row("modify property -1", &ZEF_TYPE_NetOrderModify, NetOrderModify{ore, 0, -1, 1}),
        row("modify past the orders", &ZEF_TYPE_NetOrderModify, NetOrderModify{ore, 2, 2, 1}),
        row("retarget past the orders", &ZEF_TYPE_NetRetarget, NetRetarget{ore, 2, mill, true}),
        row("retarget to a vanished target", &ZEF_TYPE_NetRetarget, NetRetarget{ore, 0, GONE, false}),
        row("delete past the orders", &ZEF_TYPE_NetDelOrder, NetDelOrder{ore, 2}),
        // Shunting, icons, temperaments.
        row("shunt at a station", &ZEF_TYPE_NetShunt, NetShunt{mill, kept, 0, {1}, {}, false, false, 1, 0}),
        row("shunt plan 4", &ZEF_TYPE_NetShunt, NetShunt{table, kept, 0, {1}, {}, false, false, 4, 0},
            "Bad shunt plan 4 for train"),
        row("shunt with the partner's plan 200", &ZEF_TYPE_NetShunt,
            NetShunt{table, kept, ore, {1}, {1}, false, false, 1, 200}, "Bad shunt plan 200 for train"),
        row("shunt with a vanished partner", &ZEF_TYPE_NetShunt,
            NetShunt{table, kept, GONE, {1}, {1}, false, false, 1, 1}),
        row("shunt a train with itself", &ZEF_TYPE_NetShunt, NetShunt{table, kept, kept, {1}, {1}, false, false, 1, 1}),
        row("unshunt a vanished train", &ZEF_TYPE_NetUnshunt, NetUnshunt{GONE}),
        row("icon 3", &ZEF_TYPE_NetTrainIcon, NetTrainIcon{ore, 3, 'A'}),
        row("icon of a vanished train", &ZEF_TYPE_NetTrainIcon, NetTrainIcon{GONE, 0, 'A'}),
        row("temperament 5", &ZEF_TYPE_NetTrainTemp, NetTrainTemp{ore, 5}),
        row("default temperament 255", &ZEF_TYPE_NetTrainTemp, NetTrainTemp{0, 255}),
        row("temperament of a vanished train", &ZEF_TYPE_NetTrainTemp, NetTrainTemp{GONE, 1}),
    };
    // Failures here do not stop the loop, so one run reports every bad row.
    for (const Row& r : rows) {
        // The same bytes run under both issuers, which covers a handler that behaves differently
        // for its own player's commands.
        for (bool issuer : {true, false}) {
            SCOPED_TRACE(std::string(r.what) + (issuer ? ", issued here" : ", issued elsewhere"));
            // Taken anew for each run. If one command does change the world, only that run fails
            // and the next is measured from the changed state.
            const std::vector<uint8_t> before = smallgame::savedBytes();
            // GoogleTest allows one stderr capture at a time, so each start must be matched by the
            // fetch below before the next round.
            testing::internal::CaptureStderr();
            TRY {
                commandworld::commandRun(r.kind, r.record.data(), issuer);
            } CATCH(EXC_ANY) {
                // ADD_FAILURE records the error and carries on, where FAIL would return from the
                // test in the middle of the TRY block and leave the capture open.
                ADD_FAILURE() << "escaped the command road: " << exceptionCurrent()->message;
            } END_TRY
            const std::string err = testing::internal::GetCapturedStderr();
            // Searched as a part of the output, so other text around the line does no harm.
            if (r.line) {
                EXPECT_NE(err.find(r.line), std::string::npos) << err;
            }
            // Compared inside EXPECT_TRUE so that a failure prints a short message and not two
            // whole saves.
            EXPECT_TRUE(smallgame::savedBytes() == before);
        }
    }
}

}  // namespace
