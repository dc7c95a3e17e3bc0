// Vehicle cards: the units per use of every listed type, the train a used
// card delivers to the Train Core with the blueprints it unlocks, the
// command's refusals, and the use and information windows.
#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "CardsFixture.h"
#include "EventLog.h"
#include "SceneFixture.h"
#include "SmallGame.h"
#include "cards/CardKinds.h"
#include "cards/CardShop.h"
#include "cards/VehicleCards.h"
#include "gui/Window.h"
#include "structures/Sawmill.h"
#include "structures/TrainCore.h"

namespace {

using scenetest::SceneGame;

// Uses vehicle cards in a small game, either by sending NetUseVehicleCard straight to the command
// or by pressing Confirm in the card's window. The results are read from the scene: the trains in
// the Train Core's rows, the unlocked types of the map, the registered cards and the event log.
// Calling start replaces the whole scene, with or without a Train Core, so cards, trains and
// windows obtained earlier must not be used after it. Refusals are checked through the text
// captured from standard error together with state that must stay the same.
Component* childNamed(Component* w, const char* name) { return w ? w->find(w, componentNameIs, name) : nullptr; }

class VehicleCards : public SceneGame {
protected:
    static void SetUpTestSuite() { cardstest::tables(); }
    void SetUp() override {
        SceneGame::SetUp();
        start(true);
    }
    // Can be called again in the middle of a test: a live scene is disposed before the next one is
    // set up. The error message is cleared last, so nothing left from building the game is taken
    // for a result, and kvrNetLocalIssuer makes this machine the issuer of the commands.
    void start(bool withCore) {
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        sceneInit0("vehicles");
        smallgame::build(withCore);
        sceneStart();
        scene.errors.message[0] = 0;
        kvrNetLocalIssuer = true;
    }
    // The map's keys are the type numbers themselves stored as pointers, hence the double cast.
    // The walk goes from oldest to newest, and sorting removes that order so two results can be
    // compared as sets.
    std::vector<uint32_t> unlocked() {
        std::vector<uint32_t> out;
        for (LHMapEntry* e = scene.map.unlockedTypes.oldest; e; e = e->newer)
            out.push_back((uint32_t)(uintptr_t)e->key);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Returns what the command wrote to standard error, which is empty when the card was accepted.
    std::string run(const NetUseVehicleCard& r) {
        testing::internal::CaptureStderr();
        kvrNetAction(&ZEF_TYPE_NetUseVehicleCard, r);
        return testing::internal::GetCapturedStderr();
    }
    // The trains standing in the core; row 0 (the build row) may be empty.
    AList* rows() { return &reinterpret_cast<KVRDepot*>(scene.trainCore)->rows; }
    // Counts the occupied slots rather than taking the list's length, because an empty row still
    // has a slot. Needs a Train Core, so it must not be called after start(false).
    size_t coreTrains() {
        size_t n = 0;
        for (size_t i = 0; i < rows()->count; i++) n += rows()->slots[i].v != nullptr;
        return n;
    }
    // Row 0 is where a delivered train is expected. The slot may hold null, so callers check the
    // result before using it.
    Train* frontTrain() { return static_cast<Train*>(rows()->slots[0].v); }
};

TEST_F(VehicleCards, EachListedTypeComesInItsUnitsPerUse) {
    const struct {
        RailVehicleType type;
        uint32_t units;
    } rows[] = {
        {RVT_MAMUT, 4},  {RVT_SKUGG, 5},     {RVT_DODO, 3},     {RVT_SPINGARU, 3}, {RVT_KOBOLD, 3},
        {RVT_HERMES, 3}, {RVT_CORNELIUS, 5}, {RVT_NAISERU, 2},  {RVT_EMILIA, 2},   {RVT_ZLOTNIK, 6},
        {RVT_FLATCAR_COMPOSITE, 15}, {RVT_HOPPER_COMPOSITE, 15}, {RVT_TANKER_COMPOSITE, 15},
        {RVT_BOXCAR_COMPOSITE, 15},  {RVT_REEFER_COMPOSITE, 14}, {RVT_FLATCAR_WOODEN, 16},
        {RVT_HOPPER_WOODEN, 16},     {RVT_TANKER_WOODEN, 16},    {RVT_BOXCAR_WOODEN, 16},
        {RVT_REEFER_WOODEN, 15},     {RVT_TRUKE, 2}, {RVT_GARBODANT, 3}, {RVT_JOTUN, 4}, {RVT_DRAUGR, 2},
    };
    for (const auto& r : rows) EXPECT_EQ(vehicleCardUnits(r.type), r.units) << zefAttr_RailVehicleType(r.type)->title;
    // Numbers that are no listed type give 0 units instead of failing.
    EXPECT_EQ(vehicleCardUnits(0), 0u);
    EXPECT_EQ(vehicleCardUnits(99), 0u);
    // Every listed type of every kind is one of the rows.
    for (const Card* k : {&combustionVehicleCard, &electricVehicleCard, &carriageVehicleCard, &woodenCarriageCard,
                          &experimentalVehicleCard}) {
        const VehicleCardParams* p = vehicleCardParams(k);
        // Stops the test on null, because the loop below reads the type list through p.
        ASSERT_NE(p, nullptr) << k->title;
        for (uint64_t i = 0; i < p->count; i++) EXPECT_GT(vehicleCardUnits(p->types[i]), 0u);
    }
    // Null is how a card that is not a vehicle card is told apart.
    EXPECT_EQ(vehicleCardParams(&sawmillCard), nullptr);
}

// Shows that the blueprints depend on the kind of card and not just on the delivered type: a
// wooden tanker unlocks five wooden types, while a Mamut adds nothing new.
TEST_F(VehicleCards, AUsedCardDeliversATrainAndUnlocksItsBlueprints) {
    // Taken once from the fixture's game; each case starts an identical game, so it serves as the
    // baseline for them all. As the composite flatcar is already in it, the carriage case lists
    // four added types, not five.
    const std::vector<uint32_t> before = unlocked();  // the small game has the composite flatcar
    struct Case {
        const Card* kind;
        RailVehicleType type;
        uint32_t units;
        std::vector<uint32_t> added;
    } cases[] = {
        {&carriageVehicleCard, RVT_BOXCAR_COMPOSITE, 15,
         {RVT_HOPPER_COMPOSITE, RVT_TANKER_COMPOSITE, RVT_BOXCAR_COMPOSITE, RVT_REEFER_COMPOSITE}},
        {&combustionVehicleCard, RVT_MAMUT, 4, {}},
        {&experimentalVehicleCard, RVT_JOTUN, 4, {RVT_JOTUN}},
        {&woodenCarriageCard, RVT_TANKER_WOODEN, 16,
         {RVT_FLATCAR_WOODEN, RVT_HOPPER_WOODEN, RVT_TANKER_WOODEN, RVT_BOXCAR_WOODEN, RVT_REEFER_WOODEN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind->title);
        start(true);
        // The experimental card is added with the second argument true, which makes it a bonus
        // card; the other kinds are added as ordinary ones.
        CardInstance* card = kvrCardAdd(c.kind, c.kind == &experimentalVehicleCard);
        const uint32_t id = card->id;
        const size_t trains = coreTrains();
        EXPECT_EQ(run(NetUseVehicleCard{id, c.type}), "");
        // The used card was the only one in this game, so an empty registry means it was spent.
        EXPECT_EQ(scene.cardIDs.objects.count, 0u);
        ASSERT_EQ(coreTrains(), trains + 1);
        Train* t = frontTrain();
        ASSERT_NE(t, nullptr);
        // Stops the test on a wrong length, since the loop below indexes the vehicles up to
        // c.units.
        ASSERT_EQ(trainVehicleCount(t), c.units);
        for (uint32_t i = 0; i < c.units; i++) EXPECT_EQ(trainVehicleAt(t, i)->type, (uint32_t)c.type);
        std::vector<uint32_t> want = before;
        // Adds a type only if the baseline lacks it, since a type that is already unlocked must
        // not appear twice.
        for (uint32_t a : c.added)
            if (std::find(want.begin(), want.end(), a) == want.end()) want.push_back(a);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(unlocked(), want);
        const AList& log = scene.eventLog.entries;
        // The delivery must be the newest log entry, the last slot. For the boxcar case the line
        // contains "delivered 15x".
        const std::string line = static_cast<KVREventLogEntry*>(log.slots[log.count - 1].v)->text;
        EXPECT_EQ(line, std::string(c.kind->title) + " delivered " + std::to_string(c.units) + "x " +
                            zefAttr_RailVehicleType(c.type)->title + " to the Train Core");
    }
}

TEST_F(VehicleCards, RefusedUsesChangeNothing) {
    CardInstance* card = kvrCardAdd(&combustionVehicleCard);
    CardInstance* sawmill = kvrCardAdd(&sawmillCard);
    cardShopBegin(&scene.cardShop, 3, true);
    // A shop card is a real instance with a valid id, so it gets past the lookup and must be
    // refused for where it lies.
    CardInstance* project = cardShopProjectAt(&scene.cardShop, 0);
    const std::vector<uint32_t> locks = unlocked();
    const size_t trains = coreTrains();
    struct Case {
        const char* what;
        NetUseVehicleCard record;
        const char* text;
    } cases[] = {
        {"a type the card does not list", {card->id, RVT_HERMES}, "does not deliver Hermes"},
        {"no such type", {card->id, 77}, "No such rail vehicle type: 77"},
        {"not a vehicle card", {sawmill->id, RVT_MAMUT}, "not a vehicle card"},
        {"a shop card", {project->id, RVT_MAMUT}, "is not in your cards"},
        {"a vanished card", {card->id + 1000, RVT_MAMUT}, "The card no longer exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Looks for a part of the message, so the surrounding log text does not matter. The checks
        // after it make sure that the same card instance remains and that neither trains nor
        // blueprints changed.
        EXPECT_NE(run(c.record).find(c.text), std::string::npos);
        EXPECT_EQ(kvrCardInstanceByID(card->id), card);
        EXPECT_EQ(coreTrains(), trains);
        EXPECT_EQ(unlocked(), locks);
    }
    // Without a Train Core the command is refused too.
    start(false);
    // A fresh card is needed, because the earlier ones went with the replaced scene.
    CardInstance* lone = kvrCardAdd(&combustionVehicleCard);
    EXPECT_NE(run(NetUseVehicleCard{lone->id, RVT_MAMUT}).find("The core has not been placed."), std::string::npos);
    EXPECT_EQ(kvrCardInstanceByID(lone->id), lone);
}

TEST_F(VehicleCards, TheUseWindowConfirmsTheChosenTypeAndTheInfoWindowExplains) {
    CardInstance* card = kvrCardAdd(&electricVehicleCard);
    // Passing the card instance gives the window for using it; a null instance, as further down,
    // gives the information window.
    Window* w = vehicleCardWindow(card->card, card);
    EXPECT_EQ(std::string((const char*)(uintptr_t)propRead(&w->title.text, &w->title)), "Electric Engine Shipment");
    Component* list = childNamed(&w->component, "VehicleCardTypes");
    ASSERT_NE(list, nullptr);
    // Five rows, the filler and Confirm.
    EXPECT_EQ(barCount(reinterpret_cast<Bar*>(list)), 7u);
    EXPECT_NE(childNamed(list, "RVT_ZLOTNIK"), nullptr);
    // A type is selected from the start, so Confirm can be pressed without choosing first.
    EXPECT_EQ(vehicleCardWindowSelected(w)->value, RVT_HERMES);
    EXPECT_TRUE(vehicleCardWindowSelect(w, RVT_ZLOTNIK));
    // Mamut belongs to the combustion card: selecting it fails and leaves Zlotnik selected.
    EXPECT_FALSE(vehicleCardWindowSelect(w, RVT_MAMUT));
    EXPECT_EQ(vehicleCardWindowSelected(w)->value, RVT_ZLOTNIK);
    Component* confirm = childNamed(&w->component, "VehicleCardConfirm");
    ASSERT_NE(confirm, nullptr);
    ActionButton* ab = reinterpret_cast<ActionButton*>(confirm);
    EXPECT_TRUE(propRead(&ab->enabled, ab));
    const size_t trains = coreTrains();
    actionButtonAction(&ab->button);
    EXPECT_EQ(coreTrains(), trains + 1);
    EXPECT_EQ(scene.cardIDs.objects.count, 0u);
    Train* t = frontTrain();
        ASSERT_NE(t, nullptr);
    // Six is the Zlotnik's count; the initially selected Hermes would have given three. The
    // command therefore used the changed selection.
    EXPECT_EQ(trainVehicleCount(t), 6u);
    // The information window: the same rows, the note instead of Confirm.
    Window* info = vehicleCardWindow(&experimentalVehicleCard, nullptr);
    EXPECT_EQ(childNamed(&info->component, "VehicleCardConfirm"), nullptr);
    EXPECT_NE(childNamed(&info->component, "VehicleCardNote"), nullptr);
    EXPECT_NE(childNamed(&info->component, "RVT_JOTUN"), nullptr);
    // Closed before start(false) replaces the scene below.
    dispose(&info->component.disposable);
    // Without a Train Core Confirm is disabled.
    start(false);
    CardInstance* lone = kvrCardAdd(&electricVehicleCard);
    Window* w2 = vehicleCardWindow(lone->card, lone);
    ActionButton* c2 = reinterpret_cast<ActionButton*>(childNamed(&w2->component, "VehicleCardConfirm"));
    // The card itself is usable here, so the missing Train Core is what turns the button off.
    EXPECT_FALSE(propRead(&c2->enabled, c2));
    dispose(&w2->component.disposable);
}

}  // namespace
