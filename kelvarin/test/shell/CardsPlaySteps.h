// Steps of the card runs: a custom game started from its page with a typed
// seed, the hand and the shop's rows read from the names list, a card sold,
// a deal bought, an Any Industry card made one industry's card, and a
// structure card placed from the hand on open ground.
// Include after gtest.
#pragma once

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "PlayedGame.h"

namespace cardsplay {

using namespace gameprocess;

using Rect = std::array<int, 4>;

inline bool inside(const Rect& outer, const Rect& r) {
    const int x = r[0] + r[2] / 2, y = r[1] + r[3] / 2;
    return x >= outer[0] && x < outer[0] + outer[2] && y >= outer[1] && y < outer[1] + outer[3];
}

// The listed components of the name whose middle lies inside outer.
inline std::vector<Rect> rectsIn(const PlayedGame& run, const char* name, const Rect& outer) {
    std::vector<Rect> in;
    for (const Rect& r : componentRects(run.names, name))
        if (inside(outer, r)) in.push_back(r);
    return in;
}

// The seed typed into the Custom Game page's seed window, which its button
// opens (twelve hexadecimal digits), and confirmed with Enter.
inline void typeTheSeed(PlayedGame& run, uint64_t seed) {
    ASSERT_TRUE(run.press("cgmSeed", "cgmSeedWindow")) << run.output();
    char digits[16];
    snprintf(digits, sizeof digits, "%012llx", (unsigned long long)seed);
    sendText(run.d, run.w, digits);
    sendKey(run.d, run.w, XK_Return);
    ASSERT_TRUE(run.waitListed("cgmSeedWindow", false)) << run.output();
}

// A custom game: Custom Game from the menu, the seed typed into its window
// (twelve hexadecimal digits) and confirmed with Enter, the game started;
// then as a Start Game run (PlayedGame.h startAGame): the contracts window
// closed and the view zoomed out.
inline void startACustomGame(PlayedGame& run, const std::string& tag, uint64_t seed) {
    if (!openTheRun(run, tag)) return;
    Shot shot;
    ASSERT_TRUE(run.press("mmCustomGame", "cgmSeed")) << run.output();
    typeTheSeed(run, seed);
    if (testing::Test::HasFatalFailure()) return;
    run.shot("seed");
    ASSERT_TRUE(run.press("cgmStart", "TrainCoreToggleButton")) << run.output();
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheGameScreen, 120)) << run.output();
    // The log names the seed the game was made with.
    const std::string out = run.userDir + "/out.txt";
    EXPECT_TRUE(waitUntil([&] { return readFile(out).find("New game: seed " + std::to_string(seed) + ",") !=
                                       std::string::npos; }, 30s, 200ms))
        << readFile(out);
    overTheNewGame(run);
}

inline Shot look(const PlayedGame& run) {
    XRaiseWindow(run.d, run.w);
    XSync(run.d, False);
    return grab(run.d, run.w);
}

// The hand's cards from left to right (none while the hand window is shut).
inline std::vector<Rect> hand(const PlayedGame& run) {
    Rect window;
    if (!componentRect(run.names, "CardsWindow", window.data())) return {};
    const std::vector<Rect> fans = rectsIn(run, "CardsFan", window);
    if (fans.size() != 1) return {};
    std::vector<Rect> cards = rectsIn(run, "CardComponent", fans[0]);
    std::sort(cards.begin(), cards.end(), [](const Rect& a, const Rect& b) { return a[0] < b[0]; });
    return cards;
}

// The hand once its fan stands still over some frames: a card that came or
// went moves the others for a while.
inline std::vector<Rect> settledHand(PlayedGame& run) {
    std::vector<Rect> last = hand(run), now;
    waitUntil(
        [&] {
            run.waitFrames(6);
            now = hand(run);
            const bool still = now == last;
            last = now;
            return still || run.game.exited;
        },
        10s, 20ms);
    return now;
}

inline size_t pixelsIn(const Shot& s, const Rect& r, uint32_t rgb, int tolerance) {
    size_t n = 0;
    for (int y = std::max(0, r[1]); y < r[1] + r[3] && y < s.height; y++)
        for (int x = std::max(0, r[0]); x < r[0] + r[2] && x < s.width; x++) n += near(s.at(x, y), rgb, tolerance);
    return n;
}

// The first card of the hand sold with a right click and the sale's button.
inline void sellFirst(PlayedGame& run) {
    const size_t before = hand(run).size();
    ASSERT_GT(before, 0u);
    const Rect first = hand(run).front();
    const int x = first[0] + 24, y = first[1] + first[3] / 2;
    movePointer(run.d, run.w, x, y);
    sendButton(run.d, run.w, ButtonPress, Button3, x, y);
    sendButton(run.d, run.w, ButtonRelease, Button3, x, y);
    ASSERT_TRUE(run.waitListed("SellCardButton", true, 10)) << run.output();
    ASSERT_TRUE(run.clickUntil("SellCardButton", [&] { return hand(run).size() == before - 1; }))
        << hand(run).size() << " cards\n"
        << run.output();
}

// The shop's deal at index (its rows come after the three projects') bought
// with its row's Buy button: the shop loses the row.
inline void buyDeal(PlayedGame& run, size_t index) {
    ASSERT_TRUE(waitUntil([&] { return componentRects(run.names, "ShopCardRow").size() >= 3 + index + 1; }, 20s,
                          200ms))
        << run.output();
    run.waitFrames(4);
    const std::vector<Rect> rows = componentRects(run.names, "ShopCardRow");
    const std::vector<Rect> buy = rectsIn(run, "ShopBuyButton", rows[3 + index]);
    ASSERT_EQ(buy.size(), 1u);
    const size_t count = rows.size();
    bool bought = false;
    for (int attempt = 0; attempt < 4 && !bought; attempt++) {
        sendClick(run.d, run.w, buy[0][0] + buy[0][2] / 2, buy[0][1] + buy[0][3] / 2);
        bought = waitUntil([&] { return componentRects(run.names, "ShopCardRow").size() == count - 1; }, 10s, 200ms);
    }
    ASSERT_TRUE(bought) << "the deal was not bought\n" << run.output();
}

// The last card of the hand clicked (the rightmost lies on top of the fan)
// until its face turns white, a card in use, and shown() holds.
template <class Shown>
bool useLast(PlayedGame& run, Shown&& shown) {
    for (int attempt = 0; attempt < 4; attempt++) {
        const std::vector<Rect> cards = settledHand(run);
        if (cards.empty()) return false;
        const Rect& c = cards.back();
        sendClick(run.d, run.w, c[0] + c[2] * 3 / 4, c[1] + c[3] / 2);
        if (waitUntil([&] { return (pixelsIn(look(run), c, 0xFFFFFF, 0) > 8000 && shown()) || run.game.reap(0); },
                      10s, 300ms))
            return !run.game.exited;
    }
    return false;
}
inline bool useLast(PlayedGame& run) {
    return useLast(run, [] { return true; });
}

// The last card of the hand, an Any Industry card, made the titled
// industry's card in its selection window; the hand keeps its count.
inline void chooseInLast(PlayedGame& run, const char* title) {
    const size_t cards = hand(run).size();
    ASSERT_GT(cards, 0u);
    // A click on the card opens its selection window (a second would shut it).
    {
        const Rect c = settledHand(run).back();
        run.clickAt(c[0] + c[2] * 3 / 4, c[1] + c[3] / 2);
        run.waitListed(title, true, 10);
    }
    if (!run.listed(title)) {
        run.shot(std::string("no-select-") + title);
        FAIL() << "no selection window\n" << readFile(run.names);
    }
    run.waitFrames(6);
    run.shot(std::string("select-") + title);
    int cell[4];
    ASSERT_TRUE(componentRect(run.names, title, cell));
    const std::vector<Rect> in = rectsIn(run, "MetaChoice", {cell[0], cell[1], cell[2], cell[3]});
    ASSERT_EQ(in.size(), 1u) << title;
    const Rect b = in[0];
    for (int attempt = 0; attempt < 4 && run.listed(title); attempt++) {
        sendClick(run.d, run.w, b[0] + b[2] / 2, b[1] + b[3] / 2);
        run.waitListed(title, false, 10);
    }
    ASSERT_FALSE(run.listed(title)) << "the choice was not taken";
    ASSERT_TRUE(waitUntil([&] { return hand(run).size() == cards; }, 10s, 200ms)) << hand(run).size() << " cards";
}

// Pixels within reach of (cx, cy) leaning to the preview's blue or red.
struct Tint {
    long blue = 0, red = 0;
};
inline Tint tintNear(const Shot& s, int cx, int cy, int reach) {
    Tint v;
    for (int y = std::max(0, cy - reach); y < std::min(s.height, cy + reach); y++)
        for (int x = std::max(0, cx - reach); x < std::min(s.width, cx + reach); x++) {
            const uint32_t p = s.at(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            v.blue += b > r + 40 && b > g + 20;
            v.red += r > g + 80 && r > b + 80;
        }
    return v;
}

// The tiles of the map in view that a structure of the reader's kind covers.
inline std::vector<SceneTile> tilesOf(const PlayedGame& run, const std::string& kind) {
    std::vector<SceneTile> out;
    for (const SceneTile& t : readSceneView(run.names).tiles)
        if (t.kind == kind) out.push_back(t);
    return out;
}

// The card taken from the hand (a structure card, its tool current) placed
// with a click where its size x size footprint finds dry ground clear of
// every structure (and farther than away tiles from the point far, when
// given): the pointer goes to a tile's middle, the game's reading of the tile
// under it must be that tile and the preview around it blue without red;
// sites the game refuses are passed over. The hand then holds one card
// fewer. Returns the kind (the tiles list's reader name) of the new
// structure through kind.
inline void placeTaken(PlayedGame& run, int size, std::string& kind, const SceneTile* far = nullptr, int away = 0) {
    kind.clear();
    const size_t cards = hand(run).size();
    ASSERT_TRUE(run.waitFrames()) << run.output();
    const SceneView view = readSceneView(run.names);
    ASSERT_TRUE(view.read) << "no tiles list";
    std::set<std::string> kinds;
    std::vector<const SceneTile*> built;
    for (const SceneTile& t : view.tiles)
        if (t.kind != "-") built.push_back(&t), kinds.insert(t.kind);
    // Ordinary placement takes gentle slopes: every tile's highest corner at
    // one height, its lowest at most a unit below (the footprint of an odd
    // size is centred on the tile under the pointer); dry tiles without
    // content but trees (a building clears them; the forest spreads while
    // the game runs), with a tile's margin around the footprint.
    const int reach = size / 2 + 1;
    const auto open = [&](const SceneTile& c) {
        for (int dy = -reach; dy <= reach; dy++)
            for (int dx = -reach; dx <= reach; dx++) {
                const SceneTile* t = view.at(c.x + dx, c.y + dy);
                if (!clearable(t) || t->low < view.sea) return false;
                const bool footprint = abs(dx) < reach && abs(dy) < reach;
                if (footprint && (t->high != c.high || t->low + 1 < t->high)) return false;
            }
        return true;
    };
    struct Site {
        long long room;
        const SceneTile* t;
    };
    std::vector<Site> sites;
    for (const SceneTile& t : view.tiles) {
        if (!run.clear(t.px, t.py) || !open(t)) continue;
        if (far && std::max(abs(far->x - t.x), abs(far->y - t.y)) <= away) continue;
        long long room = 1 << 30;
        for (const SceneTile* b : built) room = std::min<long long>(room, std::max(abs(b->x - t.x), abs(b->y - t.y)));
        // The zone kept free around an industry is eight tiles wide.
        if (room >= size / 2 + 9) sites.push_back({room, &t});
    }
    std::stable_sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) { return a.room > b.room; });
    ASSERT_FALSE(sites.empty()) << "no open site in view";
    const Shot plain = look(run);  // the pointer on the hand: no preview on the map
    std::string passed;
    bool done = false;
    int clicked = 0;
    for (size_t i = 0; i < sites.size() && i < 60 && clicked < 8 && !done && !run.game.exited; i++) {
        const SceneTile& t = *sites[i].t;
        run.moveTo(t.px, t.py);
        MapPoint p;
        const std::string at = " (" + std::to_string(t.x) + "," + std::to_string(t.y) + ")";
        // The list and the picture may come some frames after the pointer.
        if (!waitUntil([&] { return mapPointer(run, p) && p.x == t.x && p.y == t.y; }, 3s, 100ms)) {
            passed += at + " points elsewhere;";
            continue;
        }
        // The preview's gain over the picture without it: at this zoom a small
        // footprint's lines are thin and pale over light ground.
        const Tint was = tintNear(plain, t.px, t.py, 24);
        Shot seen;
        long blue = 0, red = 0;
        waitUntil(
            [&] {
                seen = look(run);
                const Tint now = tintNear(seen, t.px, t.py, 24);
                blue = now.blue - was.blue, red = now.red - was.red;
                return blue + red > 30;
            },
            3s, 200ms);
        if (i < 6) run.keep(seen, "site-" + std::to_string(i));
        if (blue <= 30 || red * 4 > blue) {
            passed += at + " preview " + std::to_string(blue) + "/" + std::to_string(red) + ";";
            continue;
        }
        clicked++;
        run.clickAt(t.px, t.py);
        done = waitUntil([&] { return hand(run).size() == cards - 1 || run.listed("ErrorMessagePopup"); }, 10s,
                         100ms) &&
               hand(run).size() == cards - 1;
        if (!done) passed += at + " refused;";
    }
    ASSERT_TRUE(done) << sites.size() << " sites:" << passed << "\n" << run.output();
    // The new structure's kind: the one the list did not hold before.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const SceneTile& t : readSceneView(run.names).tiles)
                if (t.kind != "-" && !kinds.count(t.kind)) kind = t.kind;
            return !kind.empty();
        },
        10s, 100ms))
        << "no new structure in view";
}

}  // namespace cardsplay
