// The Logging Camp: its cutting step (the wait, the work fed and unfed, the
// search for the largest tree, the preserve size, the full store, the fuel
// range), its two commands through the command road and its window.
#include <string>

#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "KVRNet.h"
#include "gui/Button.h"
#include "gui/Label.h"
#include "gui/Scroll.h"
#include "structures/LoggingCamp.h"
#include "structures/Storage.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

// These index the stock and capacity arrays, while accept and provide hold RES_ bit masks; the two
// forms must not be mixed.
constexpr int LOGS = 4, FOOD = 7, FUEL = 9;
// The camp is three tiles square, so from here it covers columns 4 to 6 and rows 16 to 18.
// Distances to trees are counted from the nearest edge, not from this corner.
constexpr int32_t CAMP_X = 4, CAMP_Y = 16;

// Each case starts with a freshly built camp in the shared world. The cases plant trees as raw
// tile words, fill the industry's stock by hand and step the camp directly, so every count of
// steps below is exact. ind() reads through camp, so it follows the pointer when a case replaces
// the camp.
class Camp : public IndustryGame {
protected:
    KVRLoggingCamp* camp = nullptr;
    void SetUp() override {
        IndustryGame::SetUp();
        startWorld();
        camp = reinterpret_cast<KVRLoggingCamp*>(buildFromCard(&loggingCampCard, CAMP_X, CAMP_Y));
    }
    KVRIndustry* ind() { return camp->base.industry; }
    // The low bits of the tile word carry the tree's stage, which is both the size the camp
    // compares and the factor for its yield. Tiles are set by column and row but stored as
    // tiles[row][col].
    void tree(int32_t col, int32_t row, uint32_t stage) { kvrMapSetTile(&scene.map, col, row, 0x00800000u | stage, true); }
    bool isTree(int32_t col, int32_t row) { return kvrTileContent(scene.map.tiles[row][col]) == TILE_TREE; }
    void steps(int n) {
        for (int i = 0; i < n; i++) stepOf(&camp->base);
    }
    // Ready to search this tick.
    void ready() {
        // Clearing the wait and filling the work makes the very next step the one that searches,
        // without the 1200 steps an unfed camp would need.
        camp->cutWait = 0;
        camp->cutProgress = KVR_CAMP_CUT;
    }
};

TEST_F(Camp, SetUpWaitsAndClaimsItsFootprint) {
    EXPECT_EQ(camp->cutWait, 600);
    EXPECT_EQ(camp->cutProgress, 0);
    EXPECT_EQ(camp->preserveSize, 100);
    EXPECT_EQ(camp->base.flags, 0xA140u);
    EXPECT_EQ(ind()->capacity.amount[LOGS], 1000000);
    EXPECT_EQ(ind()->accept, (uint32_t)(RES_FOOD | RES_FUEL));
    EXPECT_EQ(ind()->provide, (uint32_t)RES_LOGS);
    EXPECT_STREQ(ind()->moveWarning(ind()), "It is usually better to dismantle the logging camp from its own window.");
    for (int32_t y = CAMP_Y; y < CAMP_Y + 3; y++)
        for (int32_t x = CAMP_X; x < CAMP_X + 3; x++) {
            EXPECT_EQ(scene.map.tiles[y][x], 0x15C00000u);
            EXPECT_EQ(scene.map.structureGrid[y][x], &camp->base);
        }
}

// The work needed is 600 in each row and only the gain per step differs: 1 unfed, 6 with Fuel, 10
// with Food and 50 with both, which gives 600, 100, 60 and 12 steps. The search comes one step
// after the work is full, so an unfed camp fells its first tree on step 1201.
TEST_F(Camp, TheFirstTreeFallsAfterTheWaitAndTheWork) {
    const struct {
        const char* what;
        bool food, fuel;
        int workTicks;
    } rows[] = {{"unfed", false, false, 600}, {"Fuel", false, true, 100}, {"Food", true, false, 60},
                {"Food and Fuel", true, true, 12}};
    for (const auto& r : rows) {
        // The old camp must release its tiles before the next is built there. A new one also
        // brings back the full wait and zero progress that the step counts of each row assume.
        dispose(&camp->base.disposable);
        camp = reinterpret_cast<KVRLoggingCamp*>(buildFromCard(&loggingCampCard, CAMP_X, CAMP_Y));
        tree(CAMP_X + 5, CAMP_Y, 200);
        ind()->stock.amount[FOOD] = r.food ? 1000 : 0;
        ind()->stock.amount[FUEL] = r.fuel ? 10000 : 0;
        // The counter runs on from row to row, so each row compares against its own starting
        // value.
        const uint32_t cut = scene.ss.treesCut;
        steps(600 + r.workTicks);
        EXPECT_TRUE(isTree(CAMP_X + 5, CAMP_Y)) << r.what;
        EXPECT_EQ(camp->cutProgress, 600) << r.what;
        steps(1);
        EXPECT_FALSE(isTree(CAMP_X + 5, CAMP_Y)) << r.what;
        EXPECT_EQ(scene.map.tiles[CAMP_Y][CAMP_X + 5], 0u) << r.what;
        // A tree yields 96 Logs per stage: 200 * 96 = 19200.
        EXPECT_EQ(ind()->stock.amount[LOGS], 200 * 96) << r.what;
        EXPECT_EQ(scene.ss.treesCut, cut + 1) << r.what;
        EXPECT_EQ(camp->cutProgress, 0) << r.what;
    }
}

TEST_F(Camp, FedCampsEatAThousandthOfFoodEveryFiveTicks) {
    // Without the wait the work starts on the first step. Ten fed steps then add 10 each, giving
    // 100, and take two units from the stock of 10.
    camp->cutWait = 0;
    ind()->stock.amount[FOOD] = 10;
    steps(10);
    EXPECT_EQ(ind()->stock.amount[FOOD], 8);
    EXPECT_EQ(camp->cutProgress, 100);
}

// Trees 0, 1 and 2 share stage 150, so position decides between them: row 13 comes before row 20,
// and within row 13 column 2 comes before column 6. Tree 4 lies one stage lower and goes last. All
// five together yield 819 * 96 = 78624 Logs, so a full store cannot disturb the order.
TEST_F(Camp, TheLargestTreeFallsFirstThenTheSmallerRowThenTheSmallerColumn) {
    const struct {
        int32_t col, row;
        uint32_t stage;
    } trees[] = {{CAMP_X + 6, CAMP_Y + 4, 150}, {CAMP_X + 2, CAMP_Y - 3, 150}, {CAMP_X - 2, CAMP_Y - 3, 150},
                 {CAMP_X + 8, CAMP_Y + 1, 220}, {CAMP_X + 1, CAMP_Y + 6, 149}};
    for (const auto& t : trees) tree(t.col, t.row, t.stage);
    camp->preserveSize = 32;
    const int order[] = {3, 2, 1, 0, 4};
    // The record of felled trees grows from round to round, and all five are checked each time.
    // This also shows that one search takes a single tree.
    bool felled[5] = {};
    for (int want : order) {
        ready();
        steps(1);
        felled[want] = true;
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(isTree(trees[i].col, trees[i].row), !felled[i]) << "after " << want << ", tree " << i;
    }
}

// A search that finds nothing large enough restarts the wait but keeps the finished work. From
// then on a round costs 601 steps, 600 of waiting and one of searching, instead of the first 1201.
TEST_F(Camp, UnderThePreserveSizeTheCampWaitsAgainAndAgain) {
    tree(CAMP_X + 4, CAMP_Y + 4, 99);
    tree(CAMP_X - 4, CAMP_Y + 1, 99);
    steps(1201);
    EXPECT_EQ(camp->cutWait, 600);
    EXPECT_GE(camp->cutProgress, 600);
    for (int round = 0; round < 3; round++) {
        steps(600);
        EXPECT_EQ(camp->cutWait, 0) << round;
        steps(1);
        EXPECT_EQ(camp->cutWait, 600) << round;
    }
    EXPECT_TRUE(isTree(CAMP_X + 4, CAMP_Y + 4));
    EXPECT_TRUE(isTree(CAMP_X - 4, CAMP_Y + 1));
    EXPECT_EQ(ind()->stock.amount[LOGS], 0);
    // At 99 the trees go.
    camp->preserveSize = 99;
    // The preserve size is inclusive: a tree of exactly that stage may fall. The last round left a
    // full wait, so step 601 is the search, and it takes one of the two trees for 99 * 96 = 9504
    // Logs.
    steps(601);
    EXPECT_EQ(ind()->stock.amount[LOGS], 99 * 96);
}

TEST_F(Camp, ATreeThatDoesNotFitIsTriedAgainEveryTick) {
    tree(CAMP_X + 4, CAMP_Y, 255);
    ready();
    // A tree of stage 255 yields 255 * 96 = 24480 Logs, and this leaves room for one less. A tree
    // is felled whole or not at all, and the kept wait of 0 and work of 600 let the next step try
    // again.
    ind()->stock.amount[LOGS] = 1000000 - 24479;
    for (int i = 0; i < 5; i++) {
        steps(1);
        EXPECT_EQ(camp->cutWait, 0) << i;
        EXPECT_EQ(camp->cutProgress, 600) << i;
        EXPECT_TRUE(isTree(CAMP_X + 4, CAMP_Y)) << i;
    }
    ind()->stock.amount[LOGS] = 1000000 - 24480;
    steps(1);
    EXPECT_FALSE(isTree(CAMP_X + 4, CAMP_Y));
    EXPECT_EQ(ind()->stock.amount[LOGS], 1000000);
}

TEST_F(Camp, FuelWidensTheRangeAtOnce) {
    // 20 tiles right of the footprint: inside 25, outside 15.
    const int32_t col = CAMP_X + 3 + 19, row = CAMP_Y + 1;
    // The first search runs without Fuel and misses the tree, which restarts the wait; hence the
    // second ready() below.
    tree(col, row, 180);
    ready();
    steps(1);
    EXPECT_TRUE(isTree(col, row));
    EXPECT_EQ(camp->cutWait, 600);
    ready();
    // A single unit is enough, because the range depends on there being Fuel at the search and not
    // on how much.
    ind()->stock.amount[FUEL] = 1;
    steps(1);
    EXPECT_FALSE(isTree(col, row));
    // The edges of the range: 15 tiles out is in, 16 is not.
    tree(CAMP_X + 2 + 15, row, 50);
    // The tree out of range is the larger one. If the range reached it, it would fall first, so
    // the fall of the smaller tree proves the limit.
    tree(CAMP_X + 2 + 16, row, 60);
    camp->preserveSize = 32;
    ready();
    ind()->stock.amount[FUEL] = 0;
    steps(1);
    EXPECT_FALSE(isTree(CAMP_X + 2 + 15, row));
    EXPECT_TRUE(isTree(CAMP_X + 2 + 16, row));
}

// ---- [SECTION] commands ----

// A command run through the road, as this machine's player's or another's.
template <class T>
std::string run(const ZefRecord* decl, const T& record, bool issuer) {
    // Slot 0 is made the local player, so a message from slot 0 counts as this machine's own and
    // one from slot 3 as another player's. The error text is emptied first so that callers see
    // what this command alone put there.
    scene.net.mode = 1;
    scene.net.localSlot = 0;
    scene.errors.message[0] = 0;
    KVRNetMessage* m = kvrNetMessageNew(decl, 0, issuer ? 0 : 3, false, 0);
    *static_cast<T*>(kvrNetPayload(m)) = record;
    testing::internal::CaptureStderr();
    kvrNetActionRun(m);
    const std::string err = testing::internal::GetCapturedStderr();
    kvrNetMessageFree(m);
    // Mode and slot go back to their values for playing alone, because the cases go on stepping
    // and changing the same scene.
    scene.net.mode = 0;
    scene.net.localSlot = KVR_NET_NO_SLOT;
    return err;
}

TEST_F(Camp, ThePreserveSizeCommandSetsOnlyACampsSize) {
    for (bool issuer : {true, false}) {
        // The two passes send different sizes, 40 and 200, so the second cannot succeed on the
        // value the first left behind.
        run(&ZEF_TYPE_NetLCTreeSz, NetLCTreeSz{camp->base.id, (uint8_t)(issuer ? 40 : 200)}, issuer);
        EXPECT_EQ(camp->preserveSize, issuer ? 40 : 200);
        // Another kind's structure: nothing.
        run(&ZEF_TYPE_NetLCTreeSz, NetLCTreeSz{world.steelMill->id, 50}, issuer);
        EXPECT_EQ(camp->preserveSize, issuer ? 40 : 200);
        // A vanished one: reported, shown only to the issuer.
        const std::string err = run(&ZEF_TYPE_NetLCTreeSz, NetLCTreeSz{0xABCD, 50}, issuer);
        EXPECT_NE(err.find("Nonexistent object ID 43981"), std::string::npos) << err;
        EXPECT_EQ(std::string(scene.errors.message), issuer ? "The structure no longer exists." : "");
    }
}

TEST_F(Camp, DismantlingTurnsTheCampIntoACardOnEveryMachine) {
    scene.ss.cardSlots = 3;
    // The command names the camp by id, so the same record can be sent again after the camp is
    // gone.
    const NetLoggingCampDismantle cmd{camp->base.id};
    // No core yet: code 1, nothing changes.
    std::string err = run(&ZEF_TYPE_NetLoggingCampDismantle, cmd, true);
    EXPECT_NE(err.find("The core has not been placed."), std::string::npos) << err;
    EXPECT_EQ(scene.cards.hand.count, 0u);
    scene.trainCore = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 26, 26);
    // A full hand: nothing, without a word.
    for (int i = 0; i < 3; i++) kvrCardAdd(&loggingCampCard);
    // A refusal for lack of room is silent, so the empty output and the living camp are both
    // checked.
    err = run(&ZEF_TYPE_NetLoggingCampDismantle, cmd, false);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(disposableIsLive(&camp->base.disposable));
    // Two cards go: the hand has room again.
    for (int i = 0; i < 2; i++) dispose(&kvrCardHandAt(1)->disposable);
    // The lock: nothing either.
    scene.ss.controlLocks = 0x800;
    run(&ZEF_TYPE_NetLoggingCampDismantle, cmd, true);
    EXPECT_EQ(scene.cards.hand.count, 1u);
    scene.ss.controlLocks = 0;
    // The counts are taken just before the command that succeeds, so exactly one structure and one
    // industry must go. After it camp points to a disposed structure, and the remaining checks use
    // the hand, the counts, the map and the id.
    const size_t s = structures(), i = industries();
    ind()->stock.amount[LOGS] = 5000;
    run(&ZEF_TYPE_NetLoggingCampDismantle, cmd, false);
    EXPECT_EQ(scene.cards.hand.count, 2u);
    // One card was left at position 0, so the camp's card joins behind it.
    EXPECT_EQ(kvrCardHandAt(1)->card, &loggingCampCard);
    EXPECT_EQ(structures(), s - 1);
    EXPECT_EQ(industries(), i - 1);
    EXPECT_EQ(scene.map.structureGrid[CAMP_Y][CAMP_X], nullptr);
    // Gone now: the next one is refused as a vanished object.
    err = run(&ZEF_TYPE_NetLoggingCampDismantle, cmd, true);
    EXPECT_NE(err.find("Nonexistent object ID"), std::string::npos) << err;
    EXPECT_EQ(scene.cards.hand.count, 2u);
}

TEST_F(Camp, DismantlingAStructureLeaningOnACampOnlyWritesTheWrongTypeLine) {
    scene.ss.cardSlots = 3;
    scene.trainCore = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 26, 26);
    // A Logs unit leaning on the camp: of the camp's industry, but no camp.
    KVRStructure* unit = kvrStorageUnitNewL(LOC, CAMP_X + 3, CAMP_Y, 0, RES_LOGS, ind());
    // The unit shares the camp's industry and the mill has its own. Both are turned away by their
    // kind, so belonging to a camp's industry is not enough.
    for (const uint32_t id : {unit->id, world.steelMill->id}) {
        const std::string err = run(&ZEF_TYPE_NetLoggingCampDismantle, NetLoggingCampDismantle{id}, true);
        EXPECT_NE(err.find("Logging camp dismantle for wrong structure type: "), std::string::npos) << err;
        EXPECT_EQ(scene.cards.hand.count, 0u);
    }
    EXPECT_TRUE(disposableIsLive(&unit->disposable));
    EXPECT_EQ(kvrStorageCount(ind()), 1u);
    // The camp's own 1000000 and the unit's 180000: the refused command left the unit's share of
    // the store in place.
    EXPECT_EQ(ind()->capacity.amount[LOGS], 1180000);
    EXPECT_TRUE(disposableIsLive(&camp->base.disposable));
    EXPECT_TRUE(disposableIsLive(&world.steelMill->disposable));
}

// ---- [SECTION] window ----

TEST_F(Camp, TheWindowSendsThePreserveSizeAndOffersDismantling) {
    scene.ss.cardSlots = 2;
    camp->base.select(&camp->base, 0, 0);
    Component* w = ind()->window;
    ASSERT_NE(w, nullptr);
    IntLabel* size = reinterpret_cast<IntLabel*>(childNamed(w, "PreserveSize"));
    Scroller* slider = reinterpret_cast<Scroller*>(childNamed(w, "PreserveSlider"));
    ActionButton* dismantle = reinterpret_cast<ActionButton*>(childNamed(w, "Dismantle"));
    ASSERT_TRUE(size && slider && dismantle);
    // The text is read through its property with the label as owner, and the same read after the
    // slider moves gives the new size.
    EXPECT_STREQ(propReadPtr<const char>(&size->label.text, size), "Preserve trees under size: 100");
    EXPECT_EQ(propReadInt32(&slider->min), 32);
    EXPECT_EQ(propReadInt32(&slider->max), 250);
    EXPECT_EQ(propReadInt32(&slider->position), 100);
    // Alone every change goes at once.
    slider->setPosition(slider, 77);
    EXPECT_EQ(camp->preserveSize, 77);
    EXPECT_EQ(propReadInt32(&slider->position), 77);
    EXPECT_STREQ(propReadPtr<const char>(&size->label.text, size), "Preserve trees under size: 77");
    // Both slots are still free here. The two cards added next fill the hand, which disables the
    // button and puts the reason in its tooltip.
    EXPECT_TRUE(propRead(&dismantle->enabled));
    kvrCardAdd(&loggingCampCard);
    kvrCardAdd(&loggingCampCard);
    EXPECT_FALSE(propRead(&dismantle->enabled));
    EXPECT_NE(std::string(propReadPtr<const char>(&dismantle->button.label.component.tooltip)).find("no free card slots"),
              std::string::npos);
}

}  // namespace
