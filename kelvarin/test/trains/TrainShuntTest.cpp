// Shunting: the shunt order a train keeps, the exchange of marked vehicles
// with a partner or the split into a new train, the 255-vehicle limit, and
// a partner or depot that goes away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLog.h"
#include "Scene.h"
#include "vehicles/Train.h"
#include "TrainScene.h"

using trainscene::TrainScene;

namespace {

// Checks shunting by building trains from strings of letters, setting shunt orders with
// trainShuntSet, running trainDoShuntTransfer or trainStandingStep, and reading the consists back
// as letters. Bit i of a Marks set stands for the vehicle at index i, and the set is released when
// the Marks goes out of scope. A TrainScene has to exist before the first trainOf, since trains,
// depots and the event log hang on the global scene it prepares. In an exchange both trains get an
// order naming the other and the same depot, while a split has no partner.
struct Marks {
    BitSet set;
    explicit Marks(std::initializer_list<uint32_t> bits) {
        // The starting size of 8 is no ceiling: a test sets bit 200 and reads it back from the
        // train's own copy.
        bitSetInit(&set, 8);
        for (uint32_t b : bits) bitSetSet(&set, b, true);
    }
    ~Marks() { bitSetUninit(&set); }
};

// Letters for the types the tests use.
std::string consist(const Train* t) {
    std::string out;
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
        switch (trainVehicleAt(t, i)->type) {
            case RVT_MAMUT: out += 'M'; break;
            case RVT_DODO: out += 'D'; break;
            case RVT_HOPPER: out += 'H'; break;
            case RVT_BOXCAR: out += 'B'; break;
            case RVT_TANKER: out += 'T'; break;
            case RVT_REEFER: out += 'R'; break;
            case RVT_FLATCAR: out += 'F'; break;
            default: out += '?';
        }
    }
    return out;
}

// Vehicles in the given order, engines included, as a consist stands.
Train* trainOf(KVRStructure* depot, const char* letters) {
    Train* t = trainNewL(LOC, depot, 0);
    for (const char* c = letters; *c; c++) {
        // Any letter other than M, D, H, B, T or R becomes a flatcar, which is how 'F' is handled.
        const uint32_t type = *c == 'M' ? RVT_MAMUT : *c == 'D' ? RVT_DODO : *c == 'H' ? RVT_HOPPER
                            : *c == 'B' ? RVT_BOXCAR : *c == 'T' ? RVT_TANKER : *c == 'R' ? RVT_REEFER : RVT_FLATCAR;
        const TrainVehicle v{type, 0, 0, 0};
        pListAddV(&t->vehicles, 1, &v);
    }
    // The vehicles are appended straight to the list, so the figures drawn from the consist, such
    // as the tare mass, have to be worked out afterwards.
    trainUpdateStats(t);
    return t;
}

// The pointers still belong to the log, which TrainScene frees in its destructor, so they must not
// outlive the scene.
std::vector<const KVREventLogEntry*> events() {
    std::vector<const KVREventLogEntry*> out;
    for (size_t i = 0; i < scene.eventLog.entries.count; i++)
        out.push_back(static_cast<const KVREventLogEntry*>(scene.eventLog.entries.slots[i].v));
    return out;
}

TEST(TrainShunt, SettingAndClearingTheShuntOrder) {
    TrainScene s;
    Train* t = trainOf(nullptr, "MH");  // out on the map
    Train* p = trainOf(&s.core.base, "MB");
    Marks marks({1, 200});
    t->status = TRAIN_STATUS_BLOCKED;
    // The return flag. It survives trainShuntSet and decides the mode once the shunt is cleared:
    // RETURN when set, ORDERS when not.
    t->shuntOrder.autoStop = 1;
    trainShuntSet(t, p, &s.table.base, &marks.set, SHUNT_PLAN_IMMEDIATELY);
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_SHUNT);
    EXPECT_EQ(t->go, 1);
    EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_NONE);
    EXPECT_EQ(trainOrderGetCurrent(t), &t->shuntOrder);
    EXPECT_TRUE(bitSetGet(&t->shuntVehicles, 200));
    // A copy: the caller's set may change.
    bitSetSet(&marks.set, 5, true);
    EXPECT_FALSE(bitSetGet(&t->shuntVehicles, 5));
    // Other plans store without starting.
    Train* q = trainOf(nullptr, "MH");
    // The partner and the marks may both be null. With this plan the target is stored, but the
    // train neither changes mode nor starts.
    trainShuntSet(q, nullptr, &s.table.base, nullptr, SHUNT_PLAN_AFTER_OTHER);
    EXPECT_EQ(q->mode, (uint32_t)TRAIN_MODE_ORDERS);
    EXPECT_EQ(q->go, 0);
    // Clearing: by the return flag.
    trainShuntSet(t, nullptr, nullptr, nullptr, SHUNT_PLAN_NONE);
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_RETURN);
    EXPECT_EQ(t->shuntPartner, nullptr);
    EXPECT_EQ(t->shuntOrder.target, nullptr);
    EXPECT_FALSE(bitSetGet(&t->shuntVehicles, 1));
    // No longer listening: the old partner's disposal leaves t alone.
    trainShuntSet(t, nullptr, &s.core.base, nullptr, SHUNT_PLAN_IMMEDIATELY);
    dispose(&p->disposable);
    EXPECT_EQ(t->shuntOrder.target, &s.core.base);
    EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_SHUNT);
}

TEST(TrainShunt, APartnerOrDepotThatGoesCancelsTheShunt) {
    for (bool partnerGoes : {true, false}) {
        TrainScene s;
        // A depot of the test's own, because it is disposed halfway through, while TrainScene
        // disposes its two depots itself at the end.
        KVRStructure depot{};
        disposableInitL(LOC, &depot.disposable, nullptr);
        depot.flags = KVR_STRUCT_DEPOT;
        Train* t = trainOf(nullptr, "MH");
        Train* p = trainOf(nullptr, "MB");
        Marks marks({1});
        t->shuntOrder.autoStop = 1;  // the return flag does not apply here
        trainShuntSet(t, p, &depot, &marks.set, SHUNT_PLAN_IMMEDIATELY);
        trainShuntSet(p, t, &depot, &marks.set, SHUNT_PLAN_AFTER_OTHER);
        // The train listens to both its partner and its depot, and either one going clears the
        // partner, the target and the marks.
        dispose(partnerGoes ? &p->disposable : &depot.disposable);
        EXPECT_EQ(t->shuntPartner, nullptr);
        EXPECT_EQ(t->shuntOrder.target, nullptr);
        EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_ORDERS);
        EXPECT_FALSE(bitSetGet(&t->shuntVehicles, 1));
        // The other source no longer calls back.
        dispose(partnerGoes ? &depot.disposable : &p->disposable);
        EXPECT_EQ(t->mode, (uint32_t)TRAIN_MODE_ORDERS);
    }
}

TEST(TrainShunt, ExchangeWithAPartner) {
    TrainScene s;
    Train* a = trainOf(&s.table.base, "MHBF");
    Train* p = trainOf(&s.table.base, "DTR");
    // Here a sends M, H and F and keeps B, while p sends D and R and keeps T. Arriving engines go
    // to the front and arriving wagons to the end, the last one first, so a becomes D B R and p
    // becomes M T F H.
    Marks sendA({0, 1, 3}), sendP({0, 2});
    a->shuntOrder.autoStop = 1;
    trainShuntSet(a, p, &s.table.base, &sendA.set, SHUNT_PLAN_IMMEDIATELY);
    trainShuntSet(p, a, &s.table.base, &sendP.set, SHUNT_PLAN_IMMEDIATELY);
    // Leaves traces of an earlier route search in both trains, so that the zero checks after the
    // transfer prove a reset and not just untouched fields.
    for (Train* t : {a, p}) {
        t->repathFailed = 1;
        t->status = TRAIN_STATUS_WAITING_PARTNER;
        t->retryTicks = 5;
        t->attempts = 7;
        t->routedOrder.waiting = 3;
    }
    const uint32_t pTare = p->tareMass;
    EXPECT_EQ(trainDoShuntTransfer(a), 1);
    // Engines keep their order at the front, wagons are appended from the back.
    EXPECT_EQ(consist(a), "DBR");
    EXPECT_EQ(consist(p), "MTFH");
    EXPECT_NE(p->tareMass, pTare);  // figures follow the new consist
    EXPECT_EQ(a->mode, (uint32_t)TRAIN_MODE_RETURN);
    EXPECT_EQ(p->mode, (uint32_t)TRAIN_MODE_ORDERS);
    for (Train* t : {a, p}) {
        EXPECT_EQ(t->shuntPartner, nullptr);
        EXPECT_EQ(t->shuntOrder.target, nullptr);
        EXPECT_EQ(t->shuntPlan, (uint32_t)SHUNT_PLAN_NONE);
        EXPECT_EQ(t->repathFailed, 0);
        EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_NONE);
        EXPECT_EQ(t->retryTicks + t->attempts, 0);
        EXPECT_EQ(t->routedOrder.waiting, 0);
    }
    EXPECT_TRUE(events().empty());
}

// The first train in the depot waits for its partner and sets off one that
// waits for the other; once both stand there the standing step exchanges.
TEST(TrainShunt, AfterOtherStartsOnlyWhenTheFirstStandsInTheDepotAndFindsItMissing) {
    TrainScene s;
    Train* a = trainOf(&s.table.base, "MH");
    Train* p = trainOf(&s.core.base, "DB");
    Marks sendA({1}), sendP({1});
    trainShuntSet(p, a, &s.table.base, &sendP.set, SHUNT_PLAN_AFTER_OTHER);
    EXPECT_EQ(p->mode, (uint32_t)TRAIN_MODE_ORDERS);  // not before a stands there
    trainShuntSet(a, p, &s.table.base, &sendA.set, SHUNT_PLAN_IMMEDIATELY);
    // Only a is stepped. It stands in the depot and finds p elsewhere, so it waits and switches p
    // to SHUNT and go, without moving any vehicle yet.
    EXPECT_EQ(trainStandingStep(a), 1);
    EXPECT_EQ(a->status, (uint32_t)TRAIN_STATUS_WAITING_PARTNER);
    EXPECT_EQ(a->mode, (uint32_t)TRAIN_MODE_SHUNT);
    EXPECT_EQ(p->mode, (uint32_t)TRAIN_MODE_SHUNT);
    EXPECT_EQ(p->go, 1);
    EXPECT_EQ(p->status, (uint32_t)TRAIN_STATUS_NONE);
    EXPECT_EQ(consist(a), "MH");
    // The partner arrives: the next standing step exchanges the marked wagons.
    trainSetDepot(p, &s.table.base);
    EXPECT_EQ(trainStandingStep(a), 1);
    EXPECT_EQ(consist(a), "MB");
    EXPECT_EQ(consist(p), "DH");
    EXPECT_EQ(a->shuntPartner, nullptr);
    EXPECT_EQ(p->shuntPartner, nullptr);
}

TEST(TrainShunt, AnEmptiedTrainIsDisposed) {
    struct Case {
        const char* name;
        const char *a, *p;
        std::initializer_list<uint32_t> sendA, sendP;
        bool aLeft, pLeft;
        const char* survivor;
    } cases[] = {
        {"the partner gives everything", "MH", "DB", {}, {0, 1}, true, false, "DMHB"},
        {"this train gives everything", "MH", "DB", {0, 1}, {}, false, true, "MDBH"},
    };
    for (const Case& c : cases) {
        TrainScene s;
        Train* a = trainOf(&s.core.base, c.a);
        Train* p = trainOf(&s.core.base, c.p);
        Marks sendA(c.sendA), sendP(c.sendP);
        // Both trains carry the return flag so that the survivor's mode shows which way the shunt
        // ended: an ordinary finish gives RETURN, a cancel through the partner's disposal would
        // give ORDERS.
        a->shuntOrder.autoStop = p->shuntOrder.autoStop = 1;
        trainShuntSet(a, p, &s.core.base, &sendA.set, SHUNT_PLAN_IMMEDIATELY);
        trainShuntSet(p, a, &s.core.base, &sendP.set, SHUNT_PLAN_IMMEDIATELY);
        // The result is 0 when the train passed in was itself emptied and disposed. A caller must
        // not touch that train afterwards.
        EXPECT_EQ(trainDoShuntTransfer(a), c.aLeft ? 1 : 0) << c.name;
        ASSERT_EQ(TrainScene::trainCount(), 1u) << c.name;
        Train* left = static_cast<Train*>(scene.map.trains.slots[0].v);
        // Compares addresses only, since one of a and p is gone by now.
        EXPECT_EQ(left, c.aLeft ? a : p) << c.name;
        EXPECT_EQ(consist(left), c.survivor) << c.name;
        // The partner's disposal did not cancel first: the return flag decides.
        EXPECT_EQ(left->mode, (uint32_t)TRAIN_MODE_RETURN) << c.name;
        EXPECT_EQ(left->shuntOrder.target, nullptr) << c.name;
    }
}

TEST(TrainShunt, TheLimitOf255StopsTheSecondWalkWithAMessageForBoth) {
    {
    // The inner block ends this scene before s2 is made. Constructor and destructor both zero the
    // global scene, so two living at once would wipe each other's state.
    TrainScene s;
    std::string many(200, 'F'), theirs(90, 'H');
    Train* a = trainOf(&s.table.base, many.c_str());
    Train* p = trainOf(&s.table.base, theirs.c_str());
    Marks sendA({}), sendP({});
    // a gives 10 of its 200 and keeps 190, which leaves room for 255 - 190 = 65 of the 80 hoppers
    // on offer. The other 15 stay with p, which ends at 90 - 65 + 10 = 35.
    for (uint32_t i = 0; i < 10; i++) bitSetSet(&sendA.set, i, true);
    for (uint32_t i = 0; i < 80; i++) bitSetSet(&sendP.set, i, true);
    trainShuntSet(a, p, &s.table.base, &sendA.set, SHUNT_PLAN_IMMEDIATELY);
    trainShuntSet(p, a, &s.table.base, &sendP.set, SHUNT_PLAN_IMMEDIATELY);
    EXPECT_EQ(trainDoShuntTransfer(a), 1);
    EXPECT_EQ(trainVehicleCount(a), 255u);  // 190 kept + 65 of the 80
    EXPECT_EQ(consist(a), std::string(190, 'F') + std::string(65, 'H'));
    EXPECT_EQ(trainVehicleCount(p), 90u - 65u + 10u);
    const auto e = events();
    ASSERT_EQ(e.size(), 2u);
    const uint32_t qualities[2] = {KVREVQ_STUCK, KVREVQ_SILENT};
    // The entry about the partner comes first and is the one with the STUCK quality. The entry
    // about the train that ran the transfer is SILENT.
    const Train* about[2] = {p, a};
    for (int i = 0; i < 2; i++) {
        EXPECT_STREQ(e[(size_t)i]->text, "Shunt transfer was not completed due to making a train too long");
        EXPECT_EQ(e[(size_t)i]->quality, qualities[i]);
        EXPECT_EQ(e[(size_t)i]->subjectKind, (uint32_t)KVR_EVENT_SUBJECT_TRAIN);
        EXPECT_EQ(e[(size_t)i]->subject.object, &about[i]->disposable);
    }
    }
    // The first walk's limit: a partner that would pass kB + 255.
    TrainScene s2;
    std::string full(255, 'H');
    Train* x = trainOf(&s2.table.base, "MFF");
    Train* y = trainOf(&s2.table.base, full.c_str());
    // y is full and gives nothing away, so not one of x's three vehicles fits. x keeps its whole
    // consist, engine included, and the transfer still returns 1 because x lives on.
    Marks all({0, 1, 2}), none({});
    // The plan only governs when a train sets off. With NONE the partner, target and marks are
    // stored all the same, and the direct call below uses them.
    trainShuntSet(x, y, &s2.table.base, &all.set, SHUNT_PLAN_NONE);
    trainShuntSet(y, x, &s2.table.base, &none.set, SHUNT_PLAN_NONE);
    EXPECT_EQ(trainDoShuntTransfer(x), 1);
    EXPECT_EQ(consist(x), "MFF");
    EXPECT_EQ(trainVehicleCount(y), 255u);
    EXPECT_EQ(events().size(), 2u);
}

TEST(TrainShunt, ASplitLeavesAsANewLastRow) {
    struct Case {
        const char* name;
        const char* consist;
        // Marks that name no vehicle, or the whole consist, make no new train. Indexes past the
        // end are passed over, so {3, 200} on three vehicles counts as nothing marked.
        std::initializer_list<uint32_t> marks;
        const char* kept;
        const char* split;  // "" none made
    } cases[] = {
        {"engines and wagons", "MDHBF", {1, 2, 4}, "MB", "DFH"},
        {"only wagons", "MHB", {1, 2}, "M", "BH"},
        {"none marked", "MHB", {}, "MHB", ""},
        {"all marked", "MHB", {0, 1, 2}, "MHB", ""},
        {"marks past the consist", "MHB", {3, 200}, "MHB", ""},
    };
    for (const Case& c : cases) {
        TrainScene s;
        // Takes the first row of the depot, so the check can tell a new train added at the end
        // from one put at the front or beside a.
        Train* first = trainOf(&s.table.base, "D");
        Train* a = trainOf(&s.table.base, c.consist);
        Marks marks(c.marks);
        trainShuntSet(a, nullptr, &s.table.base, &marks.set, SHUNT_PLAN_IMMEDIATELY);
        EXPECT_EQ(trainDoShuntTransfer(a), 1) << c.name;
        EXPECT_EQ(consist(a), c.kept) << c.name;
        EXPECT_EQ(a->mode, (uint32_t)TRAIN_MODE_ORDERS) << c.name;
        EXPECT_EQ(a->shuntOrder.target, nullptr) << c.name;
        const auto rows = TrainScene::rows(s.table);
        if (!*c.split) {
            EXPECT_EQ(rows, (std::vector<Train*>{first, a})) << c.name;
            continue;
        }
        ASSERT_EQ(rows.size(), 3u) << c.name;
        Train* n = rows[2];
        // The split follows the order of an exchange: from M D H B F with 1, 2 and 4 marked, the
        // engine D leads, then the wagons from the back, F before H.
        EXPECT_EQ(consist(n), c.split) << c.name;
        EXPECT_EQ(n->depot, &s.table.base) << c.name;
        // The new train starts without orders and standing, in RETURN mode, while the old one goes
        // back to ORDERS because its return flag is not set.
        EXPECT_EQ(n->mode, (uint32_t)TRAIN_MODE_RETURN) << c.name;
        EXPECT_EQ(n->go, 0) << c.name;
        EXPECT_EQ(n->orders.count, 0u) << c.name;
    }
}

}  // namespace
