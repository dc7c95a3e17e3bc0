// The hand by input: in a new Start Game the player clicks the Cards button
// of the toolbar, found by its name in the list the game writes; the hand
// window opens with the three starting Any Industry cards beside the bonus
// window of the starting Resource Aid, and a second click closes it. The
// card shop by input: its toolbar button opens it with the three standard
// projects and five deals; a click on a deal's name shows its card in the
// preview. A player's first game by input: a contract offer chosen, the
// Train Core placed and the contract active, a victory condition chosen, a
// card sold, a structure card bought, placed from the hand, and its
// industry window opened. The pictures are kept beside this program.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <array>
#include <vector>

#include "PlayedGame.h"

namespace {

using namespace gameprocess;
using testdir::appFolder;

// How many listed components have the name.
size_t listed(const std::string& listPath, const std::string& name) { return componentRects(listPath, name).size(); }

using Rect = std::array<int, 4>;

bool contains(const Rect& r, int x, int y, int margin) {
    return x >= r[0] - margin && x < r[0] + r[2] + margin && y >= r[1] - margin && y < r[1] + r[3] + margin;
}

// The listed components of the name whose middle lies inside the rectangle.
std::vector<Rect> rectsIn(const std::string& names, const std::string& name, const Rect& outer) {
    std::vector<Rect> in;
    for (const Rect& r : componentRects(names, name))
        if (contains(outer, r[0] + r[2] / 2, r[1] + r[3] / 2, 0)) in.push_back(r);
    return in;
}

Shot look(Display* d, Window w) {
    XRaiseWindow(d, w);
    XSync(d, False);
    return grab(d, w);
}

size_t pixelsIn(const Shot& s, const Rect& r, uint32_t rgb, int tolerance) {
    size_t n = 0;
    for (int y = std::max(0, r[1]); y < r[1] + r[3] && y < s.height; y++)
        for (int x = std::max(0, r[0]); x < r[0] + r[2] && x < s.width; x++) n += near(s.at(x, y), rgb, tolerance);
    return n;
}

// Pixels of a contract tile's ground when it is chosen (offers, victory
// conditions): a light blue, where an unchosen tile is grey.
size_t chosenGround(const Shot& s, const Rect& r) {
    size_t n = 0;
    for (int y = std::max(0, r[1]); y < r[1] + r[3] && y < s.height; y++)
        for (int x = std::max(0, r[0]); x < r[0] + r[2] && x < s.width; x++) {
            const uint32_t p = s.at(x, y);
            const int red = (p >> 16) & 0xFF, b = p & 0xFF;
            n += b > 170 && b >= red + 20;
        }
    return n;
}

// Pixels of the placement preview's two verdicts: a placement tool draws
// the tiles it allows blue and those it refuses red.
struct Verdict {
    long allowed = 0, refused = 0;
};
Verdict verdictOf(const Shot& s, int cx, int cy, int half) {
    Verdict v;
    for (int y = std::max(0, cy - half); y < std::min(s.height, cy + half); y++)
        for (int x = std::max(0, cx - half); x < std::min(s.width, cx + half); x++) {
            const uint32_t p = s.at(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // The verdicts' own hues (a quarter green, an eighth red in the
            // blue), not the labels' or the sky's paler blues.
            v.allowed += b > 150 && r * 3 < b && g * 2 < b;
            v.refused += r > 150 && g * 3 < r && b * 3 < r;
        }
    return v;
}

// Points of the play area on a grid, clear of every window and bar the game
// lists (a footprint's width away from them).
std::vector<std::pair<int, int>> openGround(const std::string& names, const Shot& s) {
    std::vector<Rect> covers;
    {
        std::istringstream list(readFile(names));
        std::string line;
        while (std::getline(list, line)) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string x; words >> x;) w.push_back(x);
            if (w.size() < 5) continue;
            const size_t n = w.size();
            const Rect r{atoi(w[n - 4].c_str()), atoi(w[n - 3].c_str()), atoi(w[n - 2].c_str()),
                         atoi(w[n - 1].c_str())};
            // The game screen's own panes span it; everything smaller covers the view.
            if ((long)r[2] * r[3] * 2 < (long)s.width * s.height) covers.push_back(r);
        }
    }
    std::vector<std::pair<int, int>> points;
    for (int y = s.height / 6; y < s.height * 5 / 6; y += 40)
        for (int x = s.width / 10; x < s.width * 9 / 10; x += 48) {
            bool clear = true;
            for (const Rect& r : covers) clear = clear && !contains(r, x, y, 48);
            if (clear) points.push_back({x, y});
        }
    return points;
}

// With a placement tool current, the pointer goes over each open point in
// turn; the first where the preview shows the verdict asked for (the
// picture's pixels of the verdicts against those of a picture without the
// preview) is kept with its picture.
struct Site {
    int x = -1, y = -1;
    Shot shot;
    std::string seen;  // the counts at each point tried, for a failure's message
};
bool findSite(Display* d, Window w, const std::string& names, bool allowed, const char* away, Site& site,
              const std::vector<std::pair<int, int>>& skip = {}) {
    int r[4];
    if (!componentRect(names, away, r)) return false;
    movePointer(d, w, r[0] + r[2] / 2, r[1] + r[3] / 2);  // off the map: no preview
    settle(d, w, 10, 300ms);
    const Shot before = look(d, w);
    // The likeliest points first; past the first forty the search gives up
    // rather than go on over a hillside point by point (the core's search
    // then zooms out and tries again).
    int tried = 0;
    for (const auto& [x, y] : levelGroundFirst(names, openGround(names, before), allowed)) {
        if (std::find(skip.begin(), skip.end(), std::pair{x, y}) != skip.end()) continue;
        if (++tried > 40) break;
        movePointer(d, w, x, y);
        // A software-drawn frame takes its time, on a busy machine more than
        // one look's interval: the picture counts once three looks in a row
        // agree.
        constexpr int HALF = 90;  // a footprint's reach around the pointer at this zoom
        Shot now = look(d, w);
        Verdict v = verdictOf(now, x, y, HALF);
        for (int tries = 0, agreed = 0; tries < 16 && agreed < 2; tries++) {
            settle(d, w, 8, 250ms);
            Shot again = look(d, w);
            const Verdict u = verdictOf(again, x, y, HALF);
            agreed = u.allowed == v.allowed && u.refused == v.refused ? agreed + 1 : 0;
            now = std::move(again), v = u;
        }
        const Verdict was = verdictOf(before, x, y, HALF);
        const long yes = v.allowed - was.allowed, no = v.refused - was.refused;
        site.seen += " (" + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(yes) + "/" +
                     std::to_string(no) + ")";
        site.shot = now;
        // The tool's other red marks (the deposits' blocked tiles) may cross the square.
        if (allowed ? yes > 80 && no * 10 < yes : no > 80 && yes * 10 < no) {
            site.x = x, site.y = y;
            return true;
        }
    }
    return false;
}

TEST(NewGame, TheHandOpensFromItsToolbarButton) {
    PlayedGame run;
    if (!openTheRun(run, "newgame-cards") || !beginTheGame(run, "CardsToggleButton")) return;
    Shot shot;
    // The starting bonus card's window is open from the start.
    EXPECT_TRUE(waitUntil([&] { return run.listed("EventCardsWindow"); }, 30s, 200ms)) << run.output();
    ASSERT_TRUE(run.clickUntil("CardsToggleButton", [&] { return run.listed("CardsWindow"); })) << run.output();
    EXPECT_TRUE(waitUntil([&] { return listed(run.names, "CardComponent") >= 4; }, 30s, 200ms)) << run.output();
    int r[4];
    ASSERT_TRUE(componentRect(run.names, "CardsWindow", r));
    // Two looks a second apart, so the faces have settled.
    settle(run.d, run.w, 30, 1s);
    XRaiseWindow(run.d, run.w);
    XSync(run.d, False);
    shot = grab(run.d, run.w);
    run.keep(shot, "hand");
    // The window holds the three cards' faces in the Any Industry colours.
    size_t face = 0;
    for (int y = r[1]; y < r[1] + r[3] && y < shot.height; y++)
        for (int x = r[0]; x < r[0] + r[2] && x < shot.width; x++) face += near(shot.at(x, y), 0x808080, 4) ||
                                                                            near(shot.at(x, y), 0xC0A080, 8);
    EXPECT_GT(face, 3000u);
    EXPECT_TRUE(run.clickUntil("CardsToggleButton", [&] { return !run.listed("CardsWindow"); })) << run.output();
    run.stop();
    const std::string all = run.output() + readFile(run.userDir + "/out.txt");
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    removeTree(run.userDir);
}

TEST(NewGame, TheShopOpensFromItsToolbarButtonAndPreviewsADeal) {
    PlayedGame run;
    if (!openTheRun(run, "newgame-shop") || !beginTheGame(run, "CardShopToggleButton")) return;
    Shot shot;
    // The contracts window of a new game covers the shop's corner: its hotkey closes it.
    int r[4];
    if (waitUntil([&] { return componentRect(run.names, "ContractsWindow", r); }, 30s, 100ms))
        for (int attempt = 0; attempt < 4 && componentRect(run.names, "ContractsWindow", r); attempt++) {
            sendKey(run.d, run.w, XK_9);
            waitUntil([&] { return !componentRect(run.names, "ContractsWindow", r); }, 10s, 100ms);
        }
    ASSERT_TRUE(run.clickUntil("CardShopToggleButton", [&] { return run.listed("CardShopWindow"); })) << run.output();
    EXPECT_TRUE(waitUntil([&] { return listed(run.names, "ShopCardRow") == 8; }, 30s, 200ms))
        << listed(run.names, "ShopCardRow") << " rows\n"
        << run.output();
    // A deal's name shows its card in the preview.
    const size_t faces = run.listed("CardComponent");
    const bool previewed = run.clickUntil("ShopCardName", [&] { return listed(run.names, "CardComponent") > faces; });
    EXPECT_TRUE(previewed) << run.output();
    settle(run.d, run.w, 30, 1s);
    XRaiseWindow(run.d, run.w);
    XSync(run.d, False);
    shot = grab(run.d, run.w);
    run.keep(shot);
    // The window is drawn in the shop's green where the game laid it out.
    ASSERT_TRUE(componentRect(run.names, "CardShopWindow", r));
    size_t green = 0;
    for (int y = r[1]; y < r[1] + r[3] && y < shot.height; y++)
        for (int x = r[0]; x < r[0] + r[2] && x < shot.width; x++) green += near(shot.at(x, y), 0x80C0A0, 8);
    EXPECT_GT(green, 2000u);
    EXPECT_TRUE(run.clickUntil("CardShopToggleButton", [&] { return !run.listed("CardShopWindow"); })) << run.output();
    run.stop();
    const std::string all = run.output() + readFile(run.userDir + "/out.txt");
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    removeTree(run.userDir);
}

// A player's first build: next cycle's contract chosen among the offers;
// the Train Core placed with its tool (the site found where the preview
// shows it allowed), which begins the first cycle with that contract
// active; a victory condition chosen; an Any Industry card sold from
// the full hand with a right click; a structure card bought in the shop
// (the first deal whose information is a structure's placement rules
// without a special restriction), taken from the hand, shown refused (red)
// and allowed (blue) by its preview, and placed; a click on the new factory
// opens its industry window.
TEST(NewGame, APlayersFirstGameChoosesAContractAndBuildsFromAShopCard) {
    PlayedGame run;
    if (!openTheRun(run, "newgame-build")) return;
    Shot shot;
    // The menu goes with the click; the game's screen takes longer in a
    // sanitizer build on a busy machine.
    ASSERT_TRUE(run.clickUntil("mmStartGame", [&] {
        return run.listed("CardShopToggleButton") || !run.listed("mmStartGame");
    })) << run.output();
    ASSERT_TRUE(waitUntil([&] { return run.listed("CardShopToggleButton") || run.game.reap(0); }, 180s, 250ms))
        << run.output();
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheGameScreen, 120)) << run.output();
    int r[4];
    // Next cycle's contract: the first offer, chosen with a click in the
    // contracts window that a new game opens; its tile takes the chosen ground.
    auto activeContracts = [&] {
        Rect grid;
        return componentRect(run.names, "ActiveGrid", grid.data())
                   ? rectsIn(run.names, "ContractComponent", grid).size()
                   : (size_t)0;
    };
    ASSERT_TRUE(waitUntil([&] { return run.listed("ContractOffer"); }, 30s, 200ms)) << run.output();
    settle(run.d, run.w, 30, 1s);
    const size_t commitments = activeContracts();
    const Rect offer = componentRects(run.names, "ContractOffer")[0];
    const size_t unchosen = chosenGround(look(run.d, run.w), offer);
    sendClick(run.d, run.w, offer[0] + offer[2] / 2, offer[1] + offer[3] / 2);
    EXPECT_TRUE(waitUntil([&] { return chosenGround(look(run.d, run.w), offer) > unchosen + 2000; }, 10s, 300ms))
        << "the offer was not chosen";
    run.keep(look(run.d, run.w), "offer");
    for (int attempt = 0; attempt < 4 && componentRect(run.names, "ContractsWindow", r); attempt++) {
        sendKey(run.d, run.w, XK_9);
        waitUntil([&] { return !componentRect(run.names, "ContractsWindow", r); }, 10s, 100ms);
    }

    // Zoomed out a little, so that a footprint is a small part of the view.
    sendWheel(run.d, run.w, shot.width * 3 / 4, shot.height / 2, 3);

    // The Train Core, from its window's Place button; the starting bonus card
    // asks for a confirmation.
    ASSERT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return run.listed("TrainCoreWindow"); })) << run.output();
    // The window opened from the toolbar starts the tool itself while no core
    // stands; its button would end it again.
    if (!waitUntil([&] { return run.listed("CorePlacementWindow") || run.game.reap(0); }, 5s, 50ms)) {
        ASSERT_TRUE(run.clickUntil("CoreBuildToggleButton", [&] { return run.listed("CorePlacementWindow"); }))
            << run.output();
    }
    ASSERT_FALSE(run.game.exited) << run.output();
    // The core needs level ground: on a hilly map the player looks further
    // out for it. A site the click finds refused (the preview was a frame
    // late) is left for the next one.
    Site core;
    std::vector<std::pair<int, int>> refusedSites;
    for (int attempt = 0; attempt < 4 && run.listed("CorePlacementWindow"); attempt++) {
        bool coreSite = false;
        for (int further = 0; further < 3 && !coreSite; further++) {
            if (further) {
                sendWheel(run.d, run.w, shot.width * 3 / 4, shot.height / 2, 2);
                refusedSites.clear();
            }
            core = Site{};
            coreSite = findSite(run.d, run.w, run.names, true, "CardShopToggleButton", core, refusedSites);
        }
        if (attempt == 0) run.keep(core.shot, "core-preview");
        ASSERT_TRUE(coreSite) << "no open site for the core:" << core.seen;
        refusedSites.push_back({core.x, core.y});
        sendClick(run.d, run.w, core.x, core.y);
        for (int question = 0; question < 3 && run.listed("CorePlacementWindow"); question++) {
            if (!waitUntil([&] { return run.listed("YesButton") || !run.listed("CorePlacementWindow"); }, 5s, 200ms))
                break;
            if (attempt == 0 && question == 0) run.keep(look(run.d, run.w), "core-question");
            if (run.listed("YesButton"))
                clickComponent(run.d, run.w, run.game, run.names, "YesButton", 10,
                               [&] { return !run.listed("YesButton"); });
        }
        waitUntil([&] { return !run.listed("CorePlacementWindow"); }, 10s, 200ms);
    }
    if (run.listed("CorePlacementWindow")) run.keep(look(run.d, run.w), "core-failed");
    ASSERT_EQ(listed(run.names, "CorePlacementWindow"), 0u) << run.output();
    EXPECT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return !run.listed("TrainCoreWindow"); }))
        << run.output();

    // With the core the first cycle begins: the chosen offer is active.
    ASSERT_TRUE(run.clickUntil("ContractsToggleButton", [&] { return run.listed("ContractsWindow"); })) << run.output();
    EXPECT_TRUE(waitUntil([&] { return activeContracts() == commitments + 1; }, 30s, 200ms))
        << activeContracts() << " active, " << commitments << " before";
    settle(run.d, run.w, 30, 1s);
    run.keep(look(run.d, run.w), "active");
    EXPECT_TRUE(run.clickUntil("ContractsToggleButton", [&] { return !run.listed("ContractsWindow"); }))
        << run.output();

    // A victory condition: the candidate that is not chosen yet, clicked.
    ASSERT_TRUE(run.clickUntil("VictoryToggleButton", [&] { return listed(run.names, "VictoryCandidate") > 1; }))
        << run.output();
    settle(run.d, run.w, 30, 1s);
    {
        const std::vector<Rect> candidates = componentRects(run.names, "VictoryCandidate");
        const Shot before = look(run.d, run.w);
        size_t pick = 0, least = SIZE_MAX;
        // The first row is in view whatever the window's scroll.
        for (size_t i = 0; i < candidates.size() && candidates[i][1] == candidates[0][1]; i++) {
            const size_t n = chosenGround(before, candidates[i]);
            if (n < least) least = n, pick = i;
        }
        const Rect& c = candidates[pick];
        sendClick(run.d, run.w, c[0] + c[2] / 2, c[1] + c[3] / 2);
        EXPECT_TRUE(waitUntil([&] { return chosenGround(look(run.d, run.w), c) > least + 2000; }, 10s, 300ms))
            << "the victory condition was not chosen";
        run.keep(look(run.d, run.w), "victory");
    }
    EXPECT_TRUE(run.clickUntil("VictoryToggleButton", [&] { return !run.listed("VictoryConditionsWindow"); }))
        << run.output();

    // The hand is full: an Any Industry card sold with a right click makes
    // room. The bonus card's window, over the hand's corner, closes with its key.
    for (int attempt = 0; attempt < 4 && run.listed("EventCardsWindow"); attempt++) {
        sendKey(run.d, run.w, XK_7);
        waitUntil([&] { return !run.listed("EventCardsWindow"); }, 10s, 100ms);
    }
    ASSERT_EQ(listed(run.names, "EventCardsWindow"), 0u);
    ASSERT_TRUE(run.clickUntil("CardsToggleButton", [&] { return run.listed("CardsFan"); })) << run.output();
    auto hand = [&] {
        Rect window;
        if (!componentRect(run.names, "CardsWindow", window.data())) return std::vector<Rect>{};
        const std::vector<Rect> fans = rectsIn(run.names, "CardsFan", window);
        if (fans.size() != 1) return std::vector<Rect>{};
        std::vector<Rect> cards = rectsIn(run.names, "CardComponent", fans[0]);
        std::sort(cards.begin(), cards.end(), [](const Rect& a, const Rect& b) { return a[0] < b[0]; });
        return cards;
    };
    ASSERT_TRUE(waitUntil([&] { return hand().size() == 3; }, 30s, 200ms)) << hand().size() << " cards";
    const Rect first = hand().front();
    movePointer(run.d, run.w, first[0] + 24, first[1] + first[3] / 2);
    sendButton(run.d, run.w, ButtonPress, Button3, first[0] + 24, first[1] + first[3] / 2);
    sendButton(run.d, run.w, ButtonRelease, Button3, first[0] + 24, first[1] + first[3] / 2);
    ASSERT_TRUE(waitUntil([&] { return run.listed("SellCardButton"); }, 10s, 200ms)) << run.output();
    settle(run.d, run.w, 15, 500ms);
    run.keep(look(run.d, run.w), "sale");
    EXPECT_TRUE(run.clickUntil("SellCardButton", [&] { return hand().size() == 2; })) << hand().size() << " cards\n"
                                                                                      << run.output();

    // The shop: the first deal that is a structure card of ordinary placement.
    ASSERT_TRUE(run.clickUntil("CardShopToggleButton", [&] { return run.listed("CardShopWindow"); })) << run.output();
    ASSERT_TRUE(waitUntil([&] { return listed(run.names, "ShopCardRow") == 8; }, 30s, 200ms)) << run.output();
    // Deals are drawn at random: without such a card among them the player
    // rerolls (the reputation from the sale pays for three), and the
    // rerolled shop is seen by its changed pixels.
    std::vector<Rect> rows;
    int chosen = -1;
    for (int reroll = 0; reroll <= 3 && chosen < 0; reroll++) {
        settle(run.d, run.w, 15, 500ms);
        rows = componentRects(run.names, "ShopCardRow");
        for (size_t i = 3; i < rows.size() && chosen < 0; i++) {
            const std::vector<Rect> info = rectsIn(run.names, "CardInfoButton", rows[i]);
            if (info.empty()) continue;
            const int x = info[0][0] + info[0][2] / 2, y = info[0][1] + info[0][3] / 2;
            sendClick(run.d, run.w, x, y);
            if (!waitUntil([&] { return run.listed("StructureRestrictions") || run.listed("CardInformation"); }, 10s,
                           200ms))
                continue;
            settle(run.d, run.w, 10, 300ms);
            // A plant's or a farm's irregular rule may refuse every site in view.
            if (run.listed("StructureRestrictions") && run.listed("NormalRule") && !run.listed("Requirement"))
                chosen = (int)i;
            sendClick(run.d, run.w, x, y);  // the same button closes it
            waitUntil([&] { return !run.listed("StructureRestrictions") && !run.listed("CardInformation"); }, 10s,
                      200ms);
        }
        if (chosen >= 0 || reroll == 3) break;
        Rect deals, button;
        ASSERT_TRUE(componentRect(run.names, "ShopDeals", deals.data()));
        ASSERT_TRUE(componentRect(run.names, "ShopRerollButton", button.data()));
        auto pixels = [&](const Shot& s) {
            std::vector<uint32_t> p;
            for (const Rect& r : {deals, button})
                for (int y = r[1]; y < r[1] + r[3] && y < s.height; y++)
                    for (int x = r[0]; x < r[0] + r[2] && x < s.width; x++) p.push_back(s.at(x, y));
            return p;
        };
        const std::vector<uint32_t> before = pixels(look(run.d, run.w));
        ASSERT_TRUE(run.clickUntil("ShopRerollButton", [&] { return pixels(look(run.d, run.w)) != before; }))
            << "the reroll did nothing\n"
            << run.output();
    }
    ASSERT_GE(chosen, 0) << "no deal is a structure card of ordinary placement\n" << run.output();
    const std::vector<Rect> nameButtons = rectsIn(run.names, "ShopCardName", rows[chosen]);
    ASSERT_EQ(nameButtons.size(), 1u);
    const size_t faces = run.listed("CardComponent");
    sendClick(run.d, run.w, nameButtons[0][0] + nameButtons[0][2] / 2, nameButtons[0][1] + nameButtons[0][3] / 2);
    ASSERT_TRUE(waitUntil([&] { return listed(run.names, "CardComponent") > faces; }, 10s, 200ms)) << run.output();
    settle(run.d, run.w, 30, 1s);
    run.keep(look(run.d, run.w), "shop");
    ASSERT_TRUE(run.clickUntil("ShopPreviewBuyButton", [&] { return listed(run.names, "ShopCardRow") == 7; }))
        << "the deal was not bought\n"
        << run.output();
    EXPECT_TRUE(run.clickUntil("CardShopToggleButton", [&] { return !run.listed("CardShopWindow"); })) << run.output();

    // The hand holds it after the two Any Industry cards left.
    ASSERT_TRUE(waitUntil([&] { return hand().size() == 3; }, 30s, 200ms)) << hand().size() << " cards";
    settle(run.d, run.w, 30, 1s);
    run.keep(look(run.d, run.w), "hand");

    // Taken from the hand, it previews its footprint where the pointer is.
    // A card in use shows a white face.
    const Rect bought = hand().back();
    bool taken = false;
    for (int attempt = 0; attempt < 4 && !taken; attempt++) {
        sendClick(run.d, run.w, bought[0] + bought[2] * 3 / 4, bought[1] + bought[3] / 2);
        taken = waitUntil([&] { return pixelsIn(look(run.d, run.w), bought, 0xFFFFFF, 0) > 8000; }, 10s, 300ms);
    }
    EXPECT_TRUE(taken) << "the card was not taken";
    run.keep(look(run.d, run.w), "taken");
    Site refused, factory;
    EXPECT_TRUE(findSite(run.d, run.w, run.names, false, "CardShopToggleButton", refused))
        << "no refused site:" << refused.seen;
    run.keep(refused.shot, "refused");
    std::vector<std::pair<int, int>> factoryRefused;
    for (int attempt = 0; attempt < 4 && hand().size() == 3; attempt++) {
        factory = Site{};
        const bool factorySite =
            findSite(run.d, run.w, run.names, true, "CardShopToggleButton", factory, factoryRefused);
        if (attempt == 0) run.keep(factory.shot, "preview");
        ASSERT_TRUE(factorySite) << "no open site for the factory:" << factory.seen;
        factoryRefused.push_back({factory.x, factory.y});
        sendClick(run.d, run.w, factory.x, factory.y);
        waitUntil([&] { return hand().size() == 2; }, 10s, 200ms);
    }
    ASSERT_EQ(hand().size(), 2u) << "the card was not spent\n" << run.output();

    // The new factory's window, from a click on it.
    settle(run.d, run.w, 15, 500ms);
    bool opened = false;
    for (int attempt = 0; attempt < 4 && !opened; attempt++) {
        sendClick(run.d, run.w, factory.x, factory.y);
        opened = waitUntil([&] { return run.listed("IndustryWindow"); }, 10s, 200ms);
    }
    ASSERT_TRUE(opened) << run.output();
    EXPECT_GT(listed(run.names, "ResourcePanel"), 0u);
    settle(run.d, run.w, 60, 2s);
    run.keep(look(run.d, run.w), "industry");

    run.stop();
    const std::string all = run.output();
    EXPECT_EQ(run.game.exitStatus(), 0) << all;
    EXPECT_EQ(all.find("Scene processing failure"), std::string::npos) << all;
    removeTree(run.userDir);
}

}  // namespace
