// The structure build tool in a running game: a card's activation makes it
// current, a release over the map issues NetStructureBuild, whose handler
// builds and spends the card or refuses and keeps it; the checks of a
// peer's record; NetSBDestroy; and the restriction window with its rule
// texts, buffer-zone label and test-placement toggle.
#include <string.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include <string>

#include "CardsFixture.h"
#include "ErrorMessage.h"
#include "KVRNet.h"
#include "SceneFixture.h"
#include "SmallGame.h"
#include "Views.h"
#include "cards/CardKinds.h"
#include "cards/CardViews.h"
#include "gui/Button.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "structures/Dam.h"
#include "structures/Sawmill.h"
#include "structures/Turntable.h"
#include "tool/StructureBuild.h"

namespace {

using scenetest::SceneGame;

std::vector<Sound*> played;
void countPlay(Sound* s) { played.push_back(s); }
size_t playsOf(Sound* s) { return (size_t)std::count(played.begin(), played.end(), s); }

Component* childNamed(Component* w, const char* name) { return w ? w->find(w, componentNameIs, name) : nullptr; }
std::string labelText(Component* c) {
    Label* l = reinterpret_cast<Label*>(c);
    const char* t = reinterpret_cast<const char*>((uintptr_t)propRead(&l->text, l));
    return t ? t : "";
}

// The flat dry site: a 4 x 4 factory under cursor (24, 18) covers tiles 22..25 x 16..19.
constexpr KVRCursor SITE = {24, 18, 0, 0};
constexpr int32_t SITE_X = 22, SITE_Y = 16;

// Runs a command as this machine's player; what went to standard error.
template <class T>
std::string run(const T& record) {
    testing::internal::CaptureStderr();
    if constexpr (std::is_same_v<T, NetStructureBuild>)
        kvrNetAction(&ZEF_TYPE_NetStructureBuild, record);
    else
        kvrNetAction(&ZEF_TYPE_NetSBDestroy, record);
    return testing::internal::GetCapturedStderr();
}

class BuildTool : public SceneGame {
protected:
    KVRView view{};
    static void SetUpTestSuite() { cardstest::tables(); }
    void SetUp() override {
        SceneGame::SetUp();
        sceneInit0("buildtool");
        smallgame::build(true);
        sceneStart();
        // Flat at 20 (sea level 10), with a bay of water in the south-west.
        KVRMap* map = &scene.map;
        for (uint32_t y = 0; y <= map->height; y++)
            for (uint32_t x = 0; x <= map->width; x++) map->heights[y][x] = x <= 8 && y >= 14 ? 5 : 20;
        scene.ss.industryDistance = 3;
        played.clear();
        scene.errors.play = countPlay;
        scene.errors.message[0] = 0;
        kvrNetLocalIssuer = true;
    }
    void TearDown() override {
        scene.currentView = nullptr;
        SceneGame::TearDown();
    }
    // One frame of the tool: its step, then the view-input pass with the
    // left button in state over cur.
    void mouse(KVRCursor cur, uint32_t state) {
        if (scene.toolStep && scene.tool) scene.toolStep(scene.tool);
        StructureBuildTool* t = structureBuildCurrent();
        ASSERT_NE(t, nullptr);
        view.cursor = cur;
        view.leftState = state;
        scene.currentView = &view;
        sbcMouse(t);
        scene.currentView = nullptr;
    }
    static size_t structures() { return scene.structureIDs.objects.count; }
    static std::string popup() { return scene.errors.message; }
    static CardInstance* sawmillInHand() {
        CardInstance* c = kvrCardAdd(&sawmillCard);
        structureBuildCardActivate(c, nullptr);
        return c;
    }
};

// ---- [SECTION] the tool and its command ----

TEST_F(BuildTool, AReleaseOnAnAcceptableSiteBuildsSpendsTheCardAndEndsTheTool) {
    CardInstance* card = sawmillInHand();
    StructureBuildTool* t = structureBuildCurrent();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->card, card);
    EXPECT_TRUE(kvrCardInUse(card));
    EXPECT_EQ(scene.toolOwnsCursor, 1);
    EXPECT_EQ(scene.toolOverlay, 1u);
    const size_t before = structures();
    mouse(SITE, MOUSE_HOVER);
    EXPECT_EQ(t->active, 1);
    EXPECT_EQ(structures(), before);
    mouse(SITE, MOUSE_RELEASE);
    EXPECT_EQ(popup(), "");
    EXPECT_GT(structures(), before);
    const KVRStructure* s = scene.map.structureGrid[SITE_Y][SITE_X];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rect.x, SITE_X);
    EXPECT_EQ(s->rect.y, SITE_Y);
    EXPECT_EQ(s, scene.map.structureGrid[SITE_Y + 3][SITE_X + 3]);
    EXPECT_EQ(kvrCardCountAll(&sawmillCard), 0u);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_EQ(scene.toolOwnsCursor, 0);
    EXPECT_EQ(playsOf(&sounds.structureBuild1), 1u);
    // Building from a card takes nothing from the Train Core.
    EXPECT_EQ(scene.coreIndustry->stock.amount[0], 5000);
}

TEST_F(BuildTool, ARefusedSiteConsumesNothingAndLeavesTheTool) {
    CardInstance* card = sawmillInHand();
    const uint32_t id = card->id;
    const KVRRect hall = scene.townHall->rect;
    const struct Case {
        const char* what;
        KVRCursor cur;
        const char* text;
    } cases[] = {
        {"off the map's edge", {31, 23, 0, 0}, "Cannot build outside the map."},
        {"far off the map", {0x7FFFFFF0, 5, 0xFFFF, 0}, "Cannot build outside the map."},
        {"no cursor", {KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0}, "Cannot build outside the map."},
        {"water", {4, 18, 0, 0}, "Cannot build here because the ground is under the water."},
        {"over the town hall", {hall.x + 2, hall.y + 2, 0, 0}, "Cannot build here because there is a building in the way."},
        {"beside the town hall", {hall.x + hall.w + 3, hall.y + 2, 0, 0}, "Cannot build here because it is too close to another industry."},
    };
    const size_t before = structures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.errors.message[0] = 0;
        mouse(c.cur, MOUSE_RELEASE);
        EXPECT_EQ(popup(), c.text);
        EXPECT_EQ(structures(), before);
        ASSERT_EQ(kvrCardInstanceByID(id), card);
        EXPECT_EQ(&structureBuildCurrent()->disposable, scene.tool);
        EXPECT_NE(scene.tool, nullptr);
    }
    EXPECT_EQ(playsOf(&sounds.structureBuild1), 0u);
    // The same sites sent as commands (a peer's, or overtaken): refused by the handler.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.errors.message[0] = 0;
        run(NetStructureBuild{id, c.cur});
        EXPECT_EQ(popup(), c.text);
        EXPECT_EQ(structures(), before);
        ASSERT_EQ(kvrCardInstanceByID(id), card);
    }
    // On a machine that did not issue it: nothing shown, nothing built.
    kvrNetLocalIssuer = false;
    scene.errors.message[0] = 0;
    NetStructureBuild peer{id, {hall.x + 2, hall.y + 2, 0, 0}};
    netStructureBuild(&peer);
    EXPECT_EQ(popup(), "");
    EXPECT_EQ(structures(), before);
    EXPECT_EQ(kvrCardInstanceByID(id), card);
}

// A 4 x 4 footprint starts in the half of the tile the pointer is in. The
// frame drawn with the pointer left of the middle showed 22..25, clear of
// the water at 26; a release a pixel right of the middle, in the same tile,
// builds what was shown. A release in another tile is checked where it is.
TEST_F(BuildTool, TheReleaseInTheDrawnTilePlacesWhatTheFrameShowed) {
    KVRMap* map = &scene.map;
    for (uint32_t y = 14; y <= 22; y++) map->heights[y][27] = 5;
    const KVRCursor shown{24, 18, 0x7FFF, 0}, released{24, 18, 0x8000, 0};
    const KVRStructureKind* kind = cardStructureKind(&sawmillCard);
    auto at = [&](KVRCursor c) { return structureBuildRectAt(c, (int32_t)kind->width, (int32_t)kind->height, 0); };
    StructureBuildResult result;
    ASSERT_EQ(structureBuildRefusal(kind, at(shown), &result), nullptr);
    ASSERT_NE(structureBuildRefusal(kind, at(released), &result), nullptr)
        << "the half tile right of the middle must be refused for this test";
    sawmillInHand();
    mouse(shown, MOUSE_HOVER);
    sbcRender(structureBuildCurrent());
    mouse(released, MOUSE_RELEASE);
    EXPECT_EQ(popup(), "");
    const KVRStructure* s = map->structureGrid[SITE_Y][SITE_X];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rect.x, SITE_X);
    // Into the next tile: the release is checked where it is, and refused.
    sawmillInHand();
    mouse(KVRCursor{SITE.x - 8, 8, 0x7FFF, 0}, MOUSE_HOVER);
    sbcRender(structureBuildCurrent());
    scene.errors.message[0] = 0;
    mouse(KVRCursor{24, 18, 0x7FFF, 0}, MOUSE_RELEASE);
    EXPECT_NE(popup(), "") << "the release was placed where the drawn frame was";
}

TEST_F(BuildTool, TheHandlerRefusesCardsItCannotSpend) {
    CardInstance* sawmill = kvrCardAdd(&sawmillCard);
    CardInstance* event = kvrCardAdd(&resourceAid);
    const uint32_t gone = sawmill->id + 100;
    const size_t before = structures();
    struct Case {
        const char* what;
        uint32_t id;
        const char* text;
    } cases[] = {
        {"a vanished card", gone, "The card no longer exists."},
        {"an event card", event->id, "Not a structure build card: Resource Aid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.errors.message[0] = 0;
        run(NetStructureBuild{c.id, SITE});
        EXPECT_EQ(popup(), c.text);
        EXPECT_EQ(structures(), before);
    }
    EXPECT_EQ(kvrCardCountAll(&resourceAid), 1u);
    // A card that lies in neither list (a shop card) is not spent.
    sawmill->location = CARD_LOC_DEAL;
    scene.errors.message[0] = 0;
    run(NetStructureBuild{sawmill->id, SITE});
    EXPECT_EQ(popup(), "The card Sawmill is not in your cards.");
    EXPECT_EQ(structures(), before);
    sawmill->location = CARD_LOC_HAND;
    // Without the Train Core nothing is built.
    KVRStructure* core = scene.trainCore;
    scene.trainCore = nullptr;
    const std::string err = run(NetStructureBuild{sawmill->id, SITE});
    scene.trainCore = core;
    EXPECT_NE(err.find("The core has not been placed."), std::string::npos) << err;
    EXPECT_EQ(structures(), before);
    EXPECT_EQ(kvrCardCountAll(&sawmillCard), 1u);
    // A bonus card builds, and spends itself.
    dispose(&sawmill->disposable);
    CardInstance* bonus = kvrCardAdd(&sawmillCard, true);
    run(NetStructureBuild{bonus->id, SITE});
    EXPECT_NE(scene.map.structureGrid[SITE_Y][SITE_X], nullptr);
    EXPECT_EQ(kvrCardCountAll(&sawmillCard), 0u);
}

TEST_F(BuildTool, ASecondActivationOrAnotherToolReplacesTheTool) {
    CardInstance* a = sawmillInHand();
    StructureBuildTool* first = structureBuildCurrent();
    CardInstance* b = sawmillInHand();
    StructureBuildTool* second = structureBuildCurrent();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->card, b);
    EXPECT_FALSE(kvrCardInUse(a));
    EXPECT_TRUE(kvrCardInUse(b));
    (void)first;
    // Cancelling the tool leaves the card.
    sceneSetTool(nullptr);
    EXPECT_EQ(structureBuildCurrent(), nullptr);
    EXPECT_FALSE(kvrCardInUse(b));
    EXPECT_EQ(kvrCardCountAll(&sawmillCard), 2u);
    // Selling the card in use ends its tool.
    structureBuildCardActivate(b, nullptr);
    ASSERT_NE(structureBuildCurrent(), nullptr);
    dispose(&b->disposable);
    EXPECT_EQ(scene.tool, nullptr);
}

// ---- [SECTION] NetSBDestroy ----

TEST_F(BuildTool, NetSBDestroyRemovesAStructureUnlessItCannotBeDestroyed) {
    KVRTurntable* t = kvrTurntableNewL(LOC, 20, 8, 0);
    const uint32_t id = t->depot.base.id;
    const size_t before = structures();
    run(NetSBDestroy{id, false});
    EXPECT_EQ(structures(), before - 1) << "the turntable went";
    EXPECT_EQ(playsOf(&sounds.structureRemove0), 1u);
    KVRTurntable* u = kvrTurntableNewL(LOC, 20, 8, 0);
    run(NetSBDestroy{u->depot.base.id, true});
    EXPECT_EQ(playsOf(&sounds.structureRemove1), 1u);
    // The town hall cannot be destroyed: only logged.
    KVRStructure* hall = scene.townHall;
    ASSERT_TRUE(hall->flags & KVR_STRUCT_INDESTRUCTIBLE);
    scene.errors.message[0] = 0;
    const std::string err = run(NetSBDestroy{hall->id, true});
    EXPECT_NE(err.find("Cannot destroy "), std::string::npos) << err;
    EXPECT_EQ(kvrStructureByID(hall->id), hall);
    EXPECT_EQ(popup(), "");
    // A factory has no removal of its own: refused the same way.
    run(NetStructureBuild{kvrCardAdd(&sawmillCard)->id, SITE});
    KVRStructure* mill = scene.map.structureGrid[SITE_Y][SITE_X];
    ASSERT_NE(mill, nullptr);
    const std::string err2 = run(NetSBDestroy{mill->id, false});
    EXPECT_NE(err2.find("Cannot destroy "), std::string::npos) << err2;
    EXPECT_EQ(scene.map.structureGrid[SITE_Y][SITE_X], mill);
    // A vanished structure: reported to the issuer.
    scene.errors.message[0] = 0;
    run(NetSBDestroy{0xFFFFFF0u, false});
    EXPECT_EQ(popup(), "The structure no longer exists.");
}

// ---- [SECTION] restriction window ----

TEST_F(BuildTool, TheRestrictionWindowShowsTheRulesTheWaterRuleAndTheBufferZone) {
    struct Case {
        const Card* card;
        const char* title;
        const char* placement;
        const char* water;  // null: no water rule
        bool zone, requirement;
    } cases[] = {
        {&sawmillCard, "Sawmill information", "Placement type: 4x4 Normal", "On all tiles, the highest point must be above water.",
         true, false},
        {&damCard, "Dam information", nullptr, nullptr, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Component* w = structureBuildRestrictionWindowNew(c.card);
        Window* win = reinterpret_cast<Window*>(w);
        EXPECT_STREQ(reinterpret_cast<const char*>((uintptr_t)propRead(&win->title.text, &win->title)), c.title);
        Component* rules = childNamed(w, "PlacementRules");
        ASSERT_NE(rules, nullptr);
        std::string all;
        for (size_t i = 0; i < barCount(reinterpret_cast<Bar*>(rules)); i++)
            all += labelText(barGet(reinterpret_cast<Bar*>(rules), i)) + "\n";
        const StructureBuildType type = cardStructureKind(c.card)->placement;
        if (const char* rule = structureBuildTypeRule(type)) {
            EXPECT_NE(all.find(rule), std::string::npos) << all;
        }
        if (c.water) {
            EXPECT_NE(all.find(c.water), std::string::npos) << all;
        } else {
            EXPECT_EQ(all.find("above water"), std::string::npos) << all;
        }
        if (c.placement) {
            EXPECT_EQ(labelText(childNamed(w, "PlacementType")), c.placement);
        }
        EXPECT_EQ(childNamed(w, "Requirement") != nullptr, c.requirement);
        if (c.requirement) {
            EXPECT_NE(labelText(childNamed(w, "PlacementType")).find(", with special restriction"), std::string::npos);
        }
        Component* zone = childNamed(w, "BufferZone");
        ASSERT_EQ(zone != nullptr, c.zone);
        if (zone) {
            EXPECT_EQ(labelText(zone), "A buffer zone of 3x3 tiles is required between all industries.");
            scene.ss.industryDistance = 12;  // read again on every query
            EXPECT_EQ(labelText(zone), "A buffer zone of 12x12 tiles is required between all industries.");
            scene.ss.industryDistance = 3;
        }
        // The placement toggle opens and closes the rules.
        ToggleButton* place = reinterpret_cast<ToggleButton*>(childNamed(w, "PlacementType"));
        EXPECT_EQ(componentSizeHint(rules).y, 0);
        place->toggle(&place->button);
        EXPECT_GT(componentSizeHint(rules).y, 8);
        place->toggle(&place->button);
        EXPECT_EQ(componentSizeHint(rules).y, 0);
        dispose(&w->disposable);
    }
}

TEST_F(BuildTool, TheTestPlacementToggleTestsSitesAndBuildsNothing) {
    Component* w = structureBuildRestrictionWindowNew(&sawmillCard);
    ToggleButton* test = reinterpret_cast<ToggleButton*>(childNamed(w, "TestPlacement"));
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(labelText(&test->button.label.component), "Test placement on the map");
    EXPECT_FALSE(propRead(&test->on, test));
    test->toggle(&test->button);
    EXPECT_TRUE(propRead(&test->on, test));
    StructureBuildTool* t = structureBuildCurrent();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->card, nullptr);
    const size_t before = structures();
    mouse(SITE, MOUSE_RELEASE);
    EXPECT_EQ(playsOf(&sounds.bleep2), 1u);
    EXPECT_EQ(popup(), "");
    mouse({4, 18, 0, 0}, MOUSE_RELEASE);
    EXPECT_EQ(popup(), "Cannot build here because the ground is under the water.");
    EXPECT_EQ(playsOf(&sounds.bleep2), 1u);
    EXPECT_EQ(structures(), before);
    EXPECT_EQ(structureBuildCurrent(), t);
    // Pressed again: the tool goes; pressed once more and the window closed: it goes with it.
    test->toggle(&test->button);
    EXPECT_EQ(scene.tool, nullptr);
    EXPECT_FALSE(propRead(&test->on, test));
    test->toggle(&test->button);
    EXPECT_NE(structureBuildCurrent(), nullptr);
    dispose(&w->disposable);
    EXPECT_EQ(scene.tool, nullptr);
}

}  // namespace
