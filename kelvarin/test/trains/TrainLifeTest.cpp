// A train's life in the scene: identifiers and icon digits, the depot rows
// (the Train Core's build row, its selected row), moving between depots,
// cloning, the fix-up after a load, disposal.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "ErrorMessage.h"
#include "EventLog.h"
#include "Map.h"
#include "Paths.h"
#include "Scene.h"
#include "Views.h"
#include "structures/TrainCore.h"
#include "structures/Structure.h"
#include "vehicles/Train.h"
#include "TrainScene.h"

using trainscene::TrainScene;

TEST(TrainLife, NewTrainIdentifierIconsAndDefaults) {
    TrainScene s;
    scene.map.nextTrainNumber = 1233;
    scene.ss.defaultTemperament = TEMPERAMENT_RIGID;
    Train* t = trainNewL(LOC, nullptr, 0);
    EXPECT_EQ(t->icons[0], 66);
    EXPECT_EQ(t->icons[1], 67);
    EXPECT_EQ(t->icons[2], 67);
    EXPECT_EQ(scene.map.nextTrainNumber, 1234u);
    EXPECT_NE(t->id, 0u);
    EXPECT_EQ(kvrTrainByID(t->id), &t->disposable);
    EXPECT_STREQ(t->disposable.name, "Train");
    EXPECT_EQ(t->temperament, (uint32_t)TEMPERAMENT_RIGID);
    EXPECT_EQ(t->pathAllowance, (uint64_t)-1);
    EXPECT_EQ(t->traction.noHairpin, 1);
    EXPECT_EQ(t->depot, nullptr);
    EXPECT_EQ(TrainScene::trainCount(), 1u);
    EXPECT_EQ(TrainScene::times(scene.tickList, t), (std::vector<double>{3.0}));
    EXPECT_EQ(TrainScene::times(scene.renderList, t), (std::vector<double>{-10.0}));
    EXPECT_EQ(trainStartProblem(t), 2u);
    trainAddVehicle(t, RVT_MAMUT);
    EXPECT_EQ(trainStartProblem(t), 1u);
    const uint32_t id = t->id;
    dispose(&t->disposable);
    EXPECT_EQ(TrainScene::trainCount(), 0u);
    EXPECT_TRUE(TrainScene::times(scene.tickList, t).empty());
    EXPECT_TRUE(TrainScene::times(scene.renderList, t).empty());
    EXPECT_EQ(captureThrow([&] { kvrTrainByID(id); }).code, EXC_LINK);
}

TEST(TrainLife, TheBuildRowAndTheSelectedRow) {
    TrainScene s;
    // A front train fills the empty build row; the selection does not move.
    coreSelectedRow = 0;
    Train* a = trainNewL(LOC, &s.core.base, 1);
    EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{a}));
    EXPECT_EQ(coreSelectedRow, 0);
    EXPECT_EQ(a->depot, &s.core.base);
    // A full build row moves down with the rest; the selection follows it.
    Train* b = trainNewL(LOC, &s.core.base, 1);
    EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{b, a}));
    EXPECT_EQ(coreSelectedRow, 1);
    Train* c = trainNewL(LOC, &s.core.base, 0);
    EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{b, a, c}));
    coreSelectedRow = 2;
    // A row above the selection goes: the selection moves up with its row.
    dispose(&a->disposable);
    EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{b, c}));
    EXPECT_EQ(coreSelectedRow, 1);
    // The build row's train goes: the row stays, empty.
    dispose(&b->disposable);
    EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{nullptr, c}));
    EXPECT_EQ(coreSelectedRow, 1);
    // Any other depot simply loses the row.
    Train* d = trainNewL(LOC, &s.table.base, 1);
    Train* e = trainNewL(LOC, &s.table.base, 1);
    EXPECT_EQ(TrainScene::rows(s.table), (std::vector<Train*>{e, d}));
    dispose(&e->disposable);
    EXPECT_EQ(TrainScene::rows(s.table), (std::vector<Train*>{d}));
    EXPECT_EQ(coreSelectedRow, 1);
}

TEST(TrainLife, MovingBetweenDepotsAndOntoTheMap) {
    TrainScene s;
    Train* t = trainNewL(LOC, &s.core.base, 0);
    EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{nullptr, t}));
    trainSetDepot(t, nullptr);
    EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{nullptr}));
    EXPECT_EQ(t->depot, nullptr);
    trainSetDepot(t, &s.table.base);
    EXPECT_EQ(TrainScene::rows(s.table), (std::vector<Train*>{t}));
    EXPECT_EQ(t->status, (uint32_t)TRAIN_STATUS_ENTERING_DEPOT);
    // Only the new depot's rows listen now.
    dispose(&t->disposable);
    EXPECT_TRUE(TrainScene::rows(s.table).empty());
    EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{nullptr}));
}

TEST(TrainLife, RemoverOfAListWithoutTheTrain) {
    TrainScene s;
    Train* t = trainNewL(LOC, nullptr, 0);
    AList other;
    aListInit(&other, 4);
    Listener key{nullptr, trainRemover, &other, nullptr, (uintptr_t)t, 0};
    const Thrown r = captureThrow([&] { trainRemover(&key, t, 0); });
    EXPECT_EQ(r.code, 0x20000u);
    EXPECT_EQ(r.message, "Train missing from list");
    aListUninit(&other);
    dispose(&t->disposable);
}

TEST(TrainLife, Cloning) {
    TrainScene s;
    Train* t = trainNewL(LOC, &s.table.base, 0);
    trainAddVehicle(t, RVT_MAMUT);
    trainAddVehicle(t, RVT_FLATCAR_WOODEN);
    trainVehicleAt(t, 1)->cargo = RES_LOGS;
    trainVehicleAt(t, 1)->amount = 500;
    t->temperament = TEMPERAMENT_VOLATILE;
    TrainOrder o{};
    o.loadingMode = 1;
    o.resourceMask = -1;
    pListAddV(&t->orders, 1, &o);

    EXPECT_EQ(captureThrow([&] { trainClone(t, nullptr, 0); }).message, "Cannot clone train into null depot");
    // Metal 130000, glass 250, lumber 25000: one short of the metal.
    s.coreIndustry.stock.amount[1] = 129999;
    s.coreIndustry.stock.amount[3] = 250;
    s.coreIndustry.stock.amount[5] = 25000;
    EXPECT_EQ(trainClone(t, &s.core.base, 0), nullptr);
    EXPECT_EQ(TrainScene::trainCount(), 1u);
    EXPECT_EQ(s.coreIndustry.stock.amount[1], 129999);

    s.coreIndustry.stock.amount[1] = 140000;
    Train* c = trainClone(t, &s.core.base, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(s.coreIndustry.stock.amount[1], 10000);
    EXPECT_EQ(s.coreIndustry.stock.amount[3], 0);
    EXPECT_EQ(s.coreIndustry.stock.amount[5], 0);
    EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{c}));
    EXPECT_EQ(c->temperament, (uint32_t)TEMPERAMENT_VOLATILE);
    ASSERT_EQ(trainVehicleCount(c), 2u);
    EXPECT_EQ(trainVehicleAt(c, 1)->type, (uint32_t)RVT_FLATCAR_WOODEN);
    EXPECT_EQ(trainVehicleAt(c, 1)->amount, 0u);
    EXPECT_EQ(trainVehicleAt(c, 1)->cargo, 0u);
    EXPECT_EQ(c->safeSpeed, 35u);
    ASSERT_EQ(c->orders.count, 1u);
    EXPECT_EQ(pListAt<TrainOrder>(&c->orders, 0)->loadingMode, 1u);
    EXPECT_NE(c->id, t->id);
}

TEST(TrainLife, EmptiedSourceOfAMoveGoes) {
    TrainScene s;
    Train* a = trainNewL(LOC, &s.table.base, 0);
    Train* b = trainNewL(LOC, &s.table.base, 0);
    trainAddVehicle(a, RVT_MAMUT);
    trainAddVehicle(b, RVT_FLATCAR);
    EXPECT_EQ(trainMoveVehicles(a, 1, b, 0, 1), 1);
    EXPECT_EQ(TrainScene::rows(s.table), (std::vector<Train*>{a}));
    EXPECT_EQ(TrainScene::trainCount(), 1u);
    EXPECT_EQ(trainVehicleCount(a), 2u);
}

TEST(TrainLife, BrokenPathAfterLoadGoesBackToTheCore) {
    TrainScene s;
    Train* t = trainNewL(LOC, nullptr, 0);
    t->path = kvrPathNewL0(LOC, &scene.map.paths, t, 1);
    const KVRPathNode n{3, 3, 20, 0, 2, 0};
    kvrPathAppend(t->path, &n);
    testing::internal::CaptureStderr();
    trainLoadFinish(t);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Placing broken train "), std::string::npos) << err;
    EXPECT_NE(err.find(" back in depot\n"), std::string::npos) << err;
    EXPECT_EQ(t->path, nullptr);
    EXPECT_EQ(t->depot, &s.core.base);
    EXPECT_EQ(TrainScene::rows(s.core), (std::vector<Train*>{nullptr, t}));
}

TEST(TrainLife, DestroyedInTheBlast) {
    TrainScene s;
    s.table.base.rect = KVRRect{7, 9, 3, 2};
    Train* onPath = trainNewL(LOC, nullptr, 0);
    onPath->path = kvrPathNewL0(LOC, &scene.map.paths, onPath, 2);
    const KVRPathNode nodes[] = {{3, 3, 20, 0, 2, 0}, {4, 3, 20, 0, 2, 0}, {5, 3, 20, 0, 2, 0}};
    for (const KVRPathNode& n : nodes) kvrPathAppend(onPath->path, &n);
    onPath->position = 0x180000;
    Train* inDepot = trainNewL(LOC, &s.table.base, 0);
    Train* nowhere = trainNewL(LOC, nullptr, 0);
    struct Case {
        Train* t;
        int32_t x, y, w, h;
    } cases[] = {{onPath, 4, 3, 1, 1}, {inDepot, 7, 9, 3, 2}, {nowhere, 0, 0, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(trainBlastDestroy(c.t), 0);
        const KVREventLogEntry* e = static_cast<const KVREventLogEntry*>(
            scene.eventLog.entries.slots[scene.eventLog.entries.count - 1].v);
        EXPECT_STREQ(e->text, "A train was destroyed in the blast");
        EXPECT_EQ(e->quality, (uint32_t)KVREVQ_FAIL);
        EXPECT_EQ(e->subjectKind, (uint32_t)KVR_EVENT_SUBJECT_RECT);
        EXPECT_EQ(e->subject.rect.x, c.x);
        EXPECT_EQ(e->subject.rect.y, c.y);
        EXPECT_EQ(e->subject.rect.width, c.w);
        EXPECT_EQ(e->subject.rect.height, c.h);
    }
    EXPECT_EQ(TrainScene::trainCount(), 0u);
    EXPECT_TRUE(TrainScene::rows(s.table).empty());
}

// Each range of letter codes picks its own icon group; codes outside show
// the "unavailable" icon.
TEST(TrainLife, IconLettersPickTheirSprites) {
    const auto& i = spr.icons;
    const struct {
        uint8_t letter;
        const Sprite* sprite;
    } cases[] = {
        {0, &i.resources[0]},     {15, &i.resources[15]},   {16, &i.biofuel[0]},     {18, &i.electricity[0]},
        {20, &i.reputation[1]},   {32, &i.weather[0]},      {34, &i.weather[2]},     {38, &i.port12[1]},
        {42, &i.miniMamut[1]},    {46, &i.railModifiers[1]}, {47, &i.go[1]},         {48, &i.status[0]},
        {55, &i.status[7]},       {56, &i.autoStop[0]},     {58, &i.autoStop[2]},    {60, &i.fave[1]},
        {63, &i.calendar[0]},     {64, &i.decimal[0]},      {73, &i.decimal[9]},     {74, &i.unavailable[0]},
        {255, &i.unavailable[0]},
    };
    for (const auto& c : cases) EXPECT_EQ(trainIconSprite(c.letter), c.sprite) << (int)c.letter;
}

// Cloning without the resources creates nothing anywhere; only the issuer
// sees what is lacking.
TEST(TrainLife, CloningWithoutTheResourcesTellsOnlyTheIssuer) {
    TrainScene s;
    errorMessageManagerInit(&scene.errors);
    static int plays;
    plays = 0;
    scene.errors.play = [](Sound*) { plays++; };
    scene.errors.coreStash = &s.coreIndustry.stock;
    Train* t = trainNewL(LOC, &s.core.base, 1);
    trainAddVehicle(t, RVT_FLATCAR);
    s.coreIndustry.stock.amount[1] = 29000;  // Metal, 1 short
    EXPECT_EQ(trainClone(t, &s.core.base, 0), nullptr);
    EXPECT_EQ(plays, 0);
    EXPECT_FALSE(disposableIsLive(&scene.errors.popup.component.disposable));
    EXPECT_EQ(trainClone(t, &s.core.base, 1), nullptr);
    EXPECT_EQ(plays, 1);
    EXPECT_STREQ(scene.errors.message, "You are lacking 1.000 Metal to clone that train");
    EXPECT_EQ(TrainScene::trainCount(), 1u);
    EXPECT_EQ(s.coreIndustry.stock.amount[1], 29000);
    dispose(&scene.errors.disposable);
}
