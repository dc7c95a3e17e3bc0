// Cards played by mouse in a whole game: a custom game whose seed deals an
// import card, Move Industry and a Logging Camp in the shop's first deals.
// With the core placed, two Any Industry cards sold make room; Import Ore is
// bought and played as an air drop, and the Train Core window's ore amount
// changes; Move Industry and the Logging Camp are bought, the camp placed
// (its range outlines following the pointer first), Move Industry used on it
// (the camp's warning asks for a confirmation), and the camp's card, back in
// Move Industry's place in the hand, placed again elsewhere. The pictures are kept beside this program.
#include <gtest/gtest.h>

#include "CardsPlaySteps.h"

namespace {

using namespace cardsplay;

// The shop's first deals with this seed: Logging Camp, Mining Survey, Import
// Plastics, Move Industry, Import Ore (a search over new games' shops).
constexpr uint64_t SEED = 0x291;
constexpr size_t LOGGING_CAMP = 0, MOVE_INDUSTRY = 3, IMPORT_ORE = 4;
constexpr int CAMP_SIZE = 3;

// The Train Core window's sixteen amounts in reading order (ore first).
std::vector<Rect> coreAmounts(const PlayedGame& run) {
    std::vector<Rect> r = componentRects(run.names, "CoreResourceAmount");
    std::sort(r.begin(), r.end(), [](const Rect& a, const Rect& b) { return a[1] != b[1] ? a[1] < b[1] : a[0] < b[0]; });
    return r;
}

std::vector<uint32_t> pixelsOf(const Shot& s, const Rect& r) {
    std::vector<uint32_t> p;
    for (int y = std::max(0, r[1]); y < r[1] + r[3] && y < s.height; y++)
        for (int x = std::max(0, r[0]); x < r[0] + r[2] && x < s.width; x++) p.push_back(s.at(x, y));
    return p;
}

size_t changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (size_t i = 0; i < a.size() && i < b.size(); i++) n += !near(a[i], b[i], 24);
    return n;
}

// The Train Core window opened, its amounts' pictures taken (the pointer
// away from them, so no tooltip covers them), and shut again.
std::vector<std::vector<uint32_t>> lookAtTheCore(PlayedGame& run, const std::string& name) {
    std::vector<std::vector<uint32_t>> cells;
    EXPECT_TRUE(run.press("TrainCoreToggleButton", "TrainCoreWindow")) << run.output();
    if (!waitUntil([&] { return coreAmounts(run).size() == 16; }, 20s, 200ms)) {
        ADD_FAILURE() << coreAmounts(run).size() << " amounts listed";
        return cells;
    }
    movePointer(run.d, run.w, run.width / 2, run.height - 8);
    run.waitFrames(10);
    const Shot s = look(run);
    run.shot(name);
    for (const Rect& r : coreAmounts(run)) cells.push_back(pixelsOf(s, r));
    // Pressed again until the window is gone: a slow build can miss a click.
    EXPECT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return !run.listed("TrainCoreWindow"); }))
        << run.output();
    return cells;
}

// The dark pixels (the text's) of each amount's picture.
std::vector<size_t> inkOf(const std::vector<std::vector<uint32_t>>& cells) {
    std::vector<size_t> ink;
    for (const std::vector<uint32_t>& c : cells) {
        size_t n = 0;
        for (uint32_t p : c) n += ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80;
        ink.push_back(n);
    }
    return ink;
}

// With the camp's card taken, the pointer over the map's middle draws the
// camp's two range outlines, orange and green, which the picture with the
// pointer still on the hand lacks.
void expectCampRanges(PlayedGame& run) {
    const auto outline = [](const Shot& s, size_t& orange, size_t& green) {
        orange = green = 0;
        for (int y = 0; y < s.height; y++)
            for (int x = 0; x < s.width; x++) {
                const uint32_t p = s.at(x, y);
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                orange += r > 200 && g > 90 && g < 170 && b < 70;
                green += g > 200 && r > 90 && r < 170 && b < 70;
            }
    };
    size_t orangeWas, greenWas;
    outline(look(run), orangeWas, greenWas);
    const SceneView view = readSceneView(run.names);
    ASSERT_TRUE(view.read) << "no tiles list";
    const SceneTile* mid = nullptr;
    long best = 1L << 40;
    for (const SceneTile& t : view.tiles) {
        const long d = labs(t.px - run.width / 2) + labs(t.py - run.height / 2);
        if (d < best && run.clear(t.px, t.py)) best = d, mid = &t;
    }
    ASSERT_NE(mid, nullptr) << "no tile in view";
    run.moveTo(mid->px, mid->py);
    Shot seen;
    size_t orange = 0, green = 0;
    waitUntil(
        [&] {
            seen = look(run);
            outline(seen, orange, green);
            return orange > orangeWas + 150 && green > greenWas + 150;
        },
        5s, 200ms);
    run.keep(seen, "camp-ranges");
    EXPECT_GT(orange, orangeWas + 150) << "the near range's outline";
    EXPECT_GT(green, greenWas + 150) << "the far range's outline";
}

// The middle tile of the structure's tiles in view.
SceneTile middleOf(const std::vector<SceneTile>& tiles) {
    long sx = 0, sy = 0;
    for (const SceneTile& t : tiles) sx += t.x, sy += t.y;
    const int x = (int)(sx / (long)tiles.size()), y = (int)(sy / (long)tiles.size());
    for (const SceneTile& t : tiles)
        if (t.x == x && t.y == y) return t;
    return tiles.front();
}

TEST(NewGame, AnImportCardAndMoveIndustryArePlayedByMouse) {
    PlayedGame run;
    startACustomGame(run, "cardsplay", SEED);
    if (testing::Test::HasFatalFailure()) return;
    placeTheCore(run);
    if (testing::Test::HasFatalFailure()) return;

    // The bonus card's window closed; the hand opened; two sales make room.
    for (int attempt = 0; attempt < 4 && run.listed("EventCardsWindow"); attempt++) {
        sendKey(run.d, run.w, XK_7);
        run.waitListed("EventCardsWindow", false, 10);
    }
    ASSERT_FALSE(run.listed("EventCardsWindow"));
    const std::vector<std::vector<uint32_t>> before = lookAtTheCore(run, "core-before");
    ASSERT_TRUE(run.press("CardsToggleButton", "CardsFan")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return hand(run).size() == 3; }, 30s, 200ms)) << hand(run).size() << " cards";
    for (int sale = 0; sale < 2; sale++) {
        sellFirst(run);
        if (testing::Test::HasFatalFailure()) return;
    }
    run.shot("sold");

    // Import Ore bought and used: its window offers the air drop.
    ASSERT_TRUE(run.press("CardShopToggleButton", "CardShopWindow")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return componentRects(run.names, "ShopCardRow").size() == 8; }, 30s, 200ms))
        << run.output();
    run.waitFrames(10);
    run.shot("shop");
    buyDeal(run, IMPORT_ORE);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(run.press("CardShopToggleButton", "CardsFan") && run.waitListed("CardShopWindow", false))
        << run.output();
    ASSERT_TRUE(waitUntil([&] { return hand(run).size() == 2; }, 30s, 200ms)) << hand(run).size() << " cards";
    ASSERT_TRUE(useLast(run, [&] { return run.listed("AirDropButton"); })) << "no delivery window\n" << run.output();
    run.waitFrames(10);
    run.shot("delivery");
    ASSERT_TRUE(run.clickUntil("AirDropButton", [&] { return !run.listed("AirDropButton") && hand(run).size() == 1; }))
        << hand(run).size() << " cards\n"
        << run.output();

    // The ore amount reads longer ("0" became "900.0"); metal's keeps its text.
    const std::vector<std::vector<uint32_t>> after = lookAtTheCore(run, "core-after");
    const std::vector<size_t> was = inkOf(before), now = inkOf(after);
    ASSERT_EQ(was.size(), 16u);
    ASSERT_EQ(now.size(), 16u);
    EXPECT_GT(now[0], was[0] * 2 + 20) << "ore's amount: " << was[0] << " -> " << now[0] << " dark pixels";
    EXPECT_NEAR((double)now[1], (double)was[1], was[1] * 0.2 + 4) << "metal's amount changed";

    // Move Industry and the Logging Camp bought; the camp placed.
    ASSERT_TRUE(run.press("CardShopToggleButton", "CardShopWindow")) << run.output();
    buyDeal(run, MOVE_INDUSTRY);
    if (testing::Test::HasFatalFailure()) return;
    buyDeal(run, LOGGING_CAMP);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(run.press("CardShopToggleButton", "CardsFan") && run.waitListed("CardShopWindow", false))
        << run.output();
    ASSERT_TRUE(waitUntil([&] { return hand(run).size() == 3; }, 30s, 200ms)) << hand(run).size() << " cards";
    run.waitFrames(10);
    run.shot("hand");
    ASSERT_TRUE(useLast(run)) << "the camp's card was not taken";
    expectCampRanges(run);
    if (testing::Test::HasFatalFailure()) return;
    std::string camp;
    placeTaken(run, CAMP_SIZE, camp);
    if (testing::Test::HasFatalFailure()) return;
    const std::vector<SceneTile> campTiles = tilesOf(run, camp);
    ASSERT_EQ(campTiles.size(), (size_t)(CAMP_SIZE * CAMP_SIZE)) << camp;
    const SceneTile middle = middleOf(campTiles);
    run.waitFrames(10);
    const Shot placed = look(run);
    run.shot("camp");

    // Move Industry used on the camp: its warning asks first.
    ASSERT_EQ(hand(run).size(), 2u);
    ASSERT_TRUE(useLast(run)) << "Move Industry was not taken";
    run.moveTo(middle.px, middle.py);
    MapPoint p;
    ASSERT_TRUE(waitUntil(
        [&] {
            return mapPointer(run, p) && std::any_of(campTiles.begin(), campTiles.end(), [&](const SceneTile& t) {
                       return t.x == p.x && t.y == p.y;
                   });
        },
        5s, 100ms))
        << "the pointer is on (" << p.x << "," << p.y << "), not the camp at (" << middle.x << "," << middle.y
        << ")";
    run.clickAt(middle.px, middle.py);
    ASSERT_TRUE(run.waitListed("MoveIndustryConfirm", true, 10)) << run.output();
    run.waitFrames(10);
    run.shot("confirm");
    ASSERT_TRUE(run.clickUntil("DoItAnywayButton", [&] { return tilesOf(run, camp).empty(); })) << run.output();
    EXPECT_TRUE(run.waitListed("MoveIndustryConfirm", false)) << run.output();
    // The camp's card took Move Industry's place: the hand keeps two.
    ASSERT_TRUE(waitUntil([&] { return hand(run).size() == 2; }, 10s, 200ms)) << hand(run).size() << " cards";
    movePointer(run.d, run.w, run.width / 2, run.height - 8);
    run.waitFrames(10);
    const Shot moved = look(run);
    run.shot("moved");
    const int reach = 40;
    const Rect around{middle.px - reach, middle.py - reach, 2 * reach, 2 * reach};
    EXPECT_GT(changed(pixelsOf(placed, around), pixelsOf(moved, around)), 400u) << "the camp is still drawn";

    // The card placed again, away from where the camp stood.
    ASSERT_TRUE(useLast(run)) << "the returned card was not taken";
    std::string again;
    placeTaken(run, CAMP_SIZE, again, &middle, 8);
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(again, camp);
    EXPECT_EQ(tilesOf(run, camp).size(), (size_t)(CAMP_SIZE * CAMP_SIZE));
    EXPECT_EQ(hand(run).size(), 1u);
    run.waitFrames(10);
    run.shot("again");

    run.stop();
    const std::string all = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    removeTree(run.userDir);
}

}  // namespace
