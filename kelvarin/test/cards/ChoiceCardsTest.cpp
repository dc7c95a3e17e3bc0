// The choice cards (Export Negotiation, Mining Survey, Industrial Aid,
// Resource Aid), the meta cards and Move Industry.
#include <string>
#include <vector>

#include "EventCardsFixture.h"
#include "cards/ChoiceCards.h"
#include "cards/MetaCards.h"
#include "cards/MoveIndustry.h"
#include "contracts/ResourceContracts.h"
#include "gui/Window.h"
#include "structures/Dam.h"
#include "structures/Farm.h"
#include "structures/Industry.h"
#include "structures/IronOreMine.h"
#include "structures/Sawmill.h"

namespace {

using eventcards::EventCardGame;

// Adds contract, card list and sawmill helpers to the event card game. The contract accessors cast
// a raw slot without a bounds check, so each test asserts the list count before it reads a slot.
class ChoiceCards : public EventCardGame {
protected:
    ContractInstance* nextAt(size_t i) { return static_cast<ContractInstance*>(scene.contracts.next.slots[i].v); }
    ContractInstance* activeAt(size_t i) { return static_cast<ContractInstance*>(scene.contracts.active.slots[i].v); }
    // Finds a kind by pointer in its type's list. That list index is what the choice and meta
    // commands carry, so tests look it up instead of fixing a number. An unlisted kind gives
    // SIZE_MAX, which the callers' cast to uint8_t would turn into 255.
    size_t indexIn(uint32_t type, const Card* kind) {
        for (uint64_t i = 0; i < allCards.countPerType[type]; i++)
            if (allCards.listPerType[type][i] == kind) return (size_t)i;
        return SIZE_MAX;
    }
    // A sawmill at (x, y) with its own industry, built of its card.
    KVRIndustry* sawmillAt(int32_t x, int32_t y) {
        // The industry has to exist first, because the sawmill is constructed with it as its
        // owner.
        KVRIndustry* ind = kvrIndustryNewL(LOC);
        sawmillNewL(LOC, x, y, ind);
        return ind;
    }
};

TEST_F(ChoiceCards, ExportNegotiationReplacesTheOffers) {
    // Three different offers go in, so a final count of one shows that the whole list was replaced
    // rather than added to.
    for (const Contract* k : {&exportOre, &exportMetal, &exportLogs}) contractToNext(kvrContractNew(k, 1, 0));
    // Only the id is kept: the action uses up the card, and exists() can still be asked about an
    // id afterwards.
    const uint32_t id = kvrCardAdd(&anyExport)->id;
    kvrNetAction(&ZEF_TYPE_NetAnyExport, NetAnyExport{id, 9});
    ASSERT_EQ(scene.contracts.next.count, 1u);
    EXPECT_EQ(nextAt(0)->kind, &exportFuel);
    EXPECT_EQ(nextAt(0)->startCycle, scene.cycle.cycleNumber + 1);
    EXPECT_EQ(scene.contracts.nextSelection, 1u);
    EXPECT_EQ(lastLog(), std::string("Export Negotiation replaced next contract(s) with: ") + exportFuel.title);
    EXPECT_FALSE(exists(id));
}

TEST_F(ChoiceCards, MiningSurveyIsDeterministicAndPlacesAtMostThree) {
    std::vector<std::vector<int>> runs;
    // Both passes restart the game and set the same seed, ticks and industry distance. These must
    // match before the command runs, or the comparison at the end would say nothing about
    // determinism.
    for (int pass = 0; pass < 2; pass++) {
        start();
        scene.map.seed = 0x1234567;
        scene.cycle.ticks = 777;
        scene.ss.industryDistance = 1;
        // Deposits already on the map lie below index L, so everything from L onwards was added by
        // the card.
        const size_t L = scene.map.depositList.count;
        const size_t log = logCount();
        const uint32_t id = kvrCardAdd(&findDeposits)->id;
        kvrNetAction(&ZEF_TYPE_NetFindDeposits, NetFindDeposits{id, 1});
        EXPECT_FALSE(exists(id));
        const size_t added = scene.map.depositList.count - L;
        EXPECT_LE(added, 3u);
        std::vector<int> got;
        for (size_t i = L; i < scene.map.depositList.count; i++) {
            const KVRDeposit* d = pListAt<KVRDeposit>(&scene.map.depositList, i);
            // Each deposit adds three ints: x, y, type. The first one's type is therefore got[2],
            // and a second one's would be got[5].
            got.insert(got.end(), {d->x, d->y, (int)d->type});
        }
        // The chosen type comes first.
        if (added) {
            EXPECT_EQ(got[2], 1);
        }
        const std::vector<std::string> lines = logSince(log);
        if (added) {
            // Each deposit found logs its own line, while a survey that finds none logs a single
            // line.
            ASSERT_EQ(lines.size(), added);
            EXPECT_EQ(lines[0], "Mining Survey found Minerals!");
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{"Mining Survey found nothing."});
        }
        runs.push_back(got);
    }
    EXPECT_EQ(runs[0], runs[1]);
    // Two empty runs would also compare equal, so at least one deposit must have been found for
    // the match to mean anything.
    EXPECT_FALSE(runs[0].empty());
}

TEST_F(ChoiceCards, IndustrialAidOffersTheLeastHeldAndOnlyThose) {
    // Every kind but the Ore Mine and the Farm held once: those two remain,
    // by code.
    for (uint64_t i = 0; i < allCards.countPerType[CT_INDUSTRY_BUILD]; i++) {
        const Card* k = allCards.listPerType[CT_INDUSTRY_BUILD][i];
        if (k != &ironOreMineCard && k != &farmCard) kvrCardAdd(k);
    }
    // The function fills in list indices, not card pointers, and returns how many it wrote. The
    // checks go back through listPerType to get the kinds.
    uint32_t choices[2];
    ASSERT_EQ(industrialAidChoices(choices), 2u);
    EXPECT_EQ(allCards.listPerType[CT_INDUSTRY_BUILD][choices[0]], &ironOreMineCard);
    EXPECT_EQ(allCards.listPerType[CT_INDUSTRY_BUILD][choices[1]], &farmCard);
    // A kind it does not offer is refused; an offered one takes the used
    // card's place in the hand.
    while (scene.cards.hand.count) dispose(&kvrCardHandAt(0)->disposable);
    // Refills the hand with the same kinds, so the offer stays Ore Mine and Farm. The aid card is
    // added when the count is exactly 1, which happens once, and so lands at index 1 with build
    // cards on both sides. That makes its replacement in place distinguishable from an append.
    for (uint64_t i = 0; i < allCards.countPerType[CT_INDUSTRY_BUILD]; i++) {
        const Card* k = allCards.listPerType[CT_INDUSTRY_BUILD][i];
        if (k != &ironOreMineCard && k != &farmCard) kvrCardAdd(k);
        if (scene.cards.hand.count == 1) kvrCardAdd(&industrialAid);
    }
    CardInstance* aid = kvrCardHandAt(1);
    ASSERT_EQ(aid->card, &industrialAid);
    const uint32_t aidID = aid->id;
    const size_t sawmill = indexIn(CT_INDUSTRY_BUILD, &sawmillCard);
    // run() hands back the error text of the command, which is empty on success. A refusal must
    // also leave the aid card in existence.
    EXPECT_NE(run(&ZEF_TYPE_NetIndustrialAid, NetIndustrialAid{aid->id, (uint8_t)sawmill}).find("does not offer Sawmill"),
              std::string::npos);
    EXPECT_TRUE(exists(aid->id));
    const size_t farm = indexIn(CT_INDUSTRY_BUILD, &farmCard);
    EXPECT_EQ(run(&ZEF_TYPE_NetIndustrialAid, NetIndustrialAid{aidID, (uint8_t)farm}), "");
    EXPECT_FALSE(exists(aidID));
    EXPECT_EQ(kvrCardHandAt(1)->card, &farmCard);
    EXPECT_EQ(lastLog(), "Industrial Aid created card: Farm");
}

TEST_F(ChoiceCards, ResourceAidStartsTwoImportsNextCycle) {
    const Sprite* icon;
    EXPECT_STREQ(resourceAidNote(RES_OIL, RES_FUEL, &icon), "Fuel and oil gained from this card count as imported petroleum");
    EXPECT_STREQ(resourceAidNote(RES_METAL, RES_OIL, &icon), "Oil gained from this card counts as imported petroleum");
    // Without oil or fuel among the two choices the note is a single space, not an empty string.
    EXPECT_STREQ(resourceAidNote(RES_METAL, RES_LUMBER, &icon), " ");
    CardInstance* c = kvrCardAdd(&resourceAid);
    // Both choices are index 0: picking the same import twice is allowed and gives two separate
    // contracts, each starting next cycle.
    kvrNetAction(&ZEF_TYPE_NetResourceAid, NetResourceAid{c->id, {0, 0}});
    ASSERT_EQ(scene.contracts.active.count, 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(activeAt(i)->kind, &portImportOre);
        EXPECT_EQ(activeAt(i)->startCycle, scene.cycle.cycleNumber + 1);
    }
    EXPECT_EQ(lastLog(), "Ore Import and Ore Import are now active");
    // With a Limited Term ending next cycle the window says so.
    scene.limitedTermEndCycle = (uint16_t)(scene.cycle.cycleNumber + 1);
    // The same oil and fuel pair gave the petroleum note above, so the Limited Term message takes
    // precedence over it.
    EXPECT_STREQ(resourceAidNote(RES_OIL, RES_FUEL, &icon), "Cannot import resources next cycle due to Limited Term");
}

// ---- meta cards ----

TEST_F(ChoiceCards, MetaColumnsSortByCodeAndTheIndexIsTheListPlace) {
    static uint32_t columns[16][64], counts[16];
    // Fills each column with indices into the type's card list, puts the column lengths in counts
    // and returns the number of columns.
    ASSERT_EQ(metaCardColumns(CT_INDUSTRY_BUILD, columns, counts), 4u);
    const Card* const* list = allCards.listPerType[CT_INDUSTRY_BUILD];
    for (uint32_t c = 0; c < 4; c++) {
        EXPECT_EQ(counts[c], 4u);
        for (uint32_t i = 0; i < counts[c]; i++) {
            // The bits of the code above the low four select the column: a code of 0x21 shifts
            // down to column 2. Within a column the codes must not decrease.
            EXPECT_EQ(list[columns[c][i]]->code >> 4, c);
            if (i) {
                EXPECT_LE(list[columns[c][i - 1]]->code, list[columns[c][i]]->code);
            }
        }
    }
    EXPECT_STREQ(list[columns[0][0]]->title, "Ore Mine");
    EXPECT_STREQ(list[columns[0][3]]->title, "Farm");
    EXPECT_EQ(metaCardColumns(CT_POWER_BUILD, columns, counts), 1u);
    // From the hand: the new card takes the meta card's place; the index
    // is the list place, not the column place.
    kvrCardAdd(&sawmillCard);
    // The meta card sits between two sawmill cards, at index 1, so a replacement in place can be
    // told from one added at the end.
    CardInstance* meta = kvrCardAdd(&industryMetaAny);
    kvrCardAdd(&sawmillCard);
    const size_t farm = indexIn(CT_INDUSTRY_BUILD, &farmCard);
    kvrNetAction(&ZEF_TYPE_NetMetaAny, NetMetaAny{meta->id, CT_INDUSTRY_BUILD, (uint8_t)farm});
    EXPECT_EQ(kvrCardHandAt(1)->card, &farmCard);
    EXPECT_EQ(lastLog(), "Any Industry created card: Farm");
    // From the bonus cards with a full hand: appended all the same.
    CardInstance* bonus = kvrCardAdd(&resourceMetaAny, true);
    // The hand holds three cards here and the bonus card is not one of them, so there is no place
    // to take over: the new card becomes the fourth, at index 3.
    kvrNetAction(&ZEF_TYPE_NetMetaAny, NetMetaAny{bonus->id, CT_RESOURCE, 0});
    EXPECT_EQ(scene.cards.hand.count, 4u);
    EXPECT_EQ(kvrCardHandAt(3)->card, allCards.listPerType[CT_RESOURCE][0]);
}

// The scroll depends on the frame counter and repeats. From frame 100 to 356 is 256 frames and
// moves it by half; at 612, 512 frames after the start, it is back at its first value.
TEST_F(ChoiceCards, MetaPictureScrollsInAGameAlone) {
    scene.frames = 100;
    const float a = metaCardScroll();
    scene.frames = 356;
    EXPECT_FLOAT_EQ(metaCardScroll() - a, 0.5f);
    scene.frames = 612;
    EXPECT_FLOAT_EQ(metaCardScroll(), a);
}

// ---- Move Industry ----

TEST_F(ChoiceCards, MoveIndustryRefusesWhatItCannotMove) {
    KVRIndustry* saw = sawmillAt(24, 18);
    // Clicks are aimed at the primary structure's own rectangle, read here while the industry is
    // known to be standing.
    const int32_t sx = saw->primary->rect.x, sy = saw->primary->rect.y;
    CardInstance* card = kvrCardAdd(&moveIndustry);
    moveIndustry.activate(card, nullptr);
    MoveIndustryTool* tool = moveIndustryTool();
    ASSERT_NE(tool, nullptr);
    const int32_t W = scene.map.width, H = scene.map.height;
    ASSERT_GT(W, H);  // not square: x is measured against the width
    KVRStructure* hall = scene.townHall;
    // A building of no industry (the stand-in does not mark the grid itself).
    KVRStructure* bare = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 28, 3);
    // The grid is indexed row first, so the building at x 28, y 3 goes in [3][28].
    scene.map.structureGrid[3][28] = bare;
    struct Case {
        int32_t x, y;
        const char* text;
    } cases[] = {
        {-1, 3, "There are no industries to move outside the map"},
        {W, 3, "There are no industries to move outside the map"},
        {3, H, "There are no industries to move outside the map"},
        {W - 1, H - 1, "There is no building at this location"},
        {H + 2, 8, "There is no building at this location"},  // beyond the height, inside the width
        {28, 3, "This building is not an industry"},
        {hall->rect.x, hall->rect.y, "This industry cannot be dismantled to create a card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared before each click, since neighbouring cases expect the same text and a leftover
        // message would otherwise pass for a new one.
        scene.errors.message[0] = 0;
        moveIndustryClick(tool, c.x, c.y);
        EXPECT_STREQ(scene.errors.message, c.text);
        EXPECT_TRUE(exists(card->id));
        EXPECT_EQ(moveIndustryTool(), tool);
    }
    // Takes the bare building off the grid again, so the rest of the test does not meet it.
    scene.map.structureGrid[3][28] = nullptr;
    // A bonus card with a full hand: no free slot.
    dispose(&card->disposable);
    // Disposing of the card also closes the tool it had opened.
    EXPECT_EQ(moveIndustryTool(), nullptr);
    // Three cards fill the hand. Dismantling yields a build card that needs a slot, and a bonus
    // card frees none in the hand when used.
    for (int i = 0; i < 3; i++) kvrCardAdd(&sawmillCard);
    CardInstance* bonus = kvrCardAdd(&moveIndustry, true);
    moveIndustry.activate(bonus, nullptr);
    scene.errors.message[0] = 0;
    moveIndustryClick(moveIndustryTool(), sx, sy);
    EXPECT_STREQ(scene.errors.message, "You have no free card slots");
    EXPECT_TRUE(disposableIsLive(&saw->disposable));
}

TEST_F(ChoiceCards, MoveIndustryDismantlesAndReturnsTheBuildCard) {
    KVRIndustry* saw = sawmillAt(24, 18);
    // Kept by value because the industry is gone later, when the id is used to check the registry
    // and to send a command for a vanished industry.
    const uint32_t industryID = saw->id;
    const int32_t sx = saw->primary->rect.x, sy = saw->primary->rect.y;
    kvrCardAdd(&farmCard);
    CardInstance* card = kvrCardAdd(&moveIndustry);
    const uint32_t cardID = card->id;
    // With a farm card on each side, the Move Industry card is at index 1, where the sawmill card
    // is expected later.
    kvrCardAdd(&farmCard);
    moveIndustry.activate(card, nullptr);
    // Stored resources ask first; Cancel leaves the tool.
    saw->stock.amount[__builtin_ctz(RES_LOGS)] = 5;
    moveIndustryClick(moveIndustryTool(), sx, sy);
    MoveIndustryTool* tool = moveIndustryTool();
    ASSERT_NE(tool->confirmation, nullptr);
    Component* box = &tool->confirmation->component;
    EXPECT_EQ(std::string((const char*)(uintptr_t)propRead(&tool->confirmation->title.text, &tool->confirmation->title)),
              "Confirm use of Move Industry");
    Button* cancel = reinterpret_cast<Button*>(box->find(box, componentNameIs, "CancelButton"));
    ASSERT_NE(cancel, nullptr);
    // Calling the button's action directly stands in for a mouse click on it.
    cancel->action(cancel);
    EXPECT_EQ(tool->confirmation, nullptr);
    EXPECT_EQ(moveIndustryTool(), tool);
    EXPECT_TRUE(disposableIsLive(&saw->disposable));
    char text[320];
    EXPECT_STREQ(moveIndustryWarning(saw, text, sizeof text), "The resources stored in the industry will be lost.");
    // "Do it anyway" sends the command: the sawmill goes, its card takes
    // the used card's place.
    moveIndustryClick(tool, sx, sy);
    // Cancel closed the first window, so the box has to be fetched again from the one the second
    // click opened.
    box = &tool->confirmation->component;
    Button* go = reinterpret_cast<Button*>(box->find(box, componentNameIs, "DoItAnywayButton"));
    ASSERT_NE(go, nullptr);
    testing::internal::CaptureStderr();
    go->action(go);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(scene.errors.message, "");
    EXPECT_FALSE(registered(scene.industryIDs, industryID));
    EXPECT_EQ(scene.map.structureGrid[sy][sx], nullptr);
    EXPECT_FALSE(exists(cardID));
    EXPECT_EQ(moveIndustryTool(), nullptr);
    // One card used and one gained: the hand is still farm, sawmill, farm.
    ASSERT_EQ(scene.cards.hand.count, 3u);
    EXPECT_EQ(kvrCardHandAt(1)->card, &sawmillCard);
    EXPECT_EQ(lastLog(), "Sawmill was dismantled");
    // The command without a core, and for a vanished industry.
    CardInstance* again = kvrCardAdd(&moveIndustry);
    EXPECT_NE(run(&ZEF_TYPE_NetMoveIndustry, NetMoveIndustry{again->id, industryID}).find("The industry no longer exists."),
              std::string::npos);
    EXPECT_TRUE(exists(again->id));
    // The first sawmill's cell was cleared, so a second one can stand at the same spot, under an
    // id of its own.
    const uint32_t secondID = sawmillAt(24, 18)->id;
    KVRStructure* core = scene.trainCore;
    scene.trainCore = nullptr;
    const std::string err = run(&ZEF_TYPE_NetMoveIndustry, NetMoveIndustry{again->id, secondID});
    // The core is put back before the checks, so the scene is whole again whatever they find.
    scene.trainCore = core;
    EXPECT_NE(err.find("The core has not been placed."), std::string::npos) << err;
    EXPECT_TRUE(registered(scene.industryIDs, secondID));
    EXPECT_TRUE(exists(again->id));
    // The one sawmill card comes from the successful move; neither refused command added another.
    EXPECT_EQ(kvrCardCountHand(&sawmillCard), 1u);
}

TEST_F(ChoiceCards, MoveIndustryWarningJoinsStockAndTheIndustrysOwn) {
    // A zeroed industry has no stock and no warning function, so each part of the text can be
    // switched on separately.
    KVRIndustry ind = {};
    ind.moveWarning = [](KVRIndustry*) -> const char* { return "Your progress upgrading the dam will be lost."; };
    char text[320];
    EXPECT_STREQ(moveIndustryWarning(&ind, text, sizeof text), "Your progress upgrading the dam will be lost.");
    // Amounts are indexed by the bit position of a resource flag, so slot 3 belongs to the flag 1
    // << 3. Any nonzero amount triggers the stock warning.
    ind.stock.amount[3] = 1;
    // A single warning stands as plain text. When both apply, each gets a leading dash and they
    // are joined by a newline, stock first.
    EXPECT_STREQ(moveIndustryWarning(&ind, text, sizeof text),
                 "-The resources stored in the industry will be lost.\n-Your progress upgrading the dam will be lost.");
    ind.moveWarning = nullptr;
    ind.stock.amount[3] = 0;
    // With neither stock nor a warning function the result is an empty string, not null.
    EXPECT_STREQ(moveIndustryWarning(&ind, text, sizeof text), "");
}

}  // namespace
