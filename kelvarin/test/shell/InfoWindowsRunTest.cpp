// The information windows as a player opens them: in a started game the
// toolbar buttons, found by their names, open the power monitor, the event
// log and Your Trains (each shot, looked at and checked by its colours,
// then closed again with its button), and the tile information tool, which
// a press on the tip of a deposit marker (the pin stands on the deposit's
// tile) fills with that deposit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "MapGen.h"
#include "PlayedGame.h"

namespace {

using namespace gameprocess;
using testdir::appFolder;

// Pixels of the colour inside the rectangle.
size_t pixelsIn(const Shot& s, const int r[4], uint32_t rgb, int tolerance) {
    size_t n = 0;
    for (int y = r[1]; y < r[1] + r[3] && y < s.height; y++)
        for (int x = r[0]; x < r[0] + r[2] && x < s.width; x++) n += near(s.at(x, y), rgb, tolerance);
    return n;
}

bool greyish(uint32_t rgb, int spread) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    return hi - lo <= spread;
}

// The tips of the deposit markers in the view, away from the rectangle of
// a window: each pin is a blob of its deposit's colour (or red where the
// site needs landscaping), and its tip, the bottom middle of the blob,
// stands on the deposit's tile.
std::vector<std::pair<int, int>> markerTips(const Shot& s, const int avoid[4]) {
    const int W = s.width, H = s.height;
    std::vector<uint8_t> mask((size_t)W * H);
    for (int y = 30; y < H - 30; y++)
        for (int x = 0; x < W; x++) {
            if (x >= avoid[0] - 4 && x < avoid[0] + avoid[2] + 4 && y >= avoid[1] - 4 && y < avoid[1] + avoid[3] + 4)
                continue;
            const uint32_t p = s.at(x, y);
            bool m = near(p, 0xFF0000, 40);
            for (int32_t t = 0; t < 4 && !m; t++) m = near(p, zefAttr_DepositType(t)->colour, 24);
            mask[(size_t)y * W + x] = m && !greyish(p, 40);
        }
    std::vector<std::pair<int, int>> tips;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (!mask[(size_t)y * W + x]) continue;
            int x0 = x, x1 = x, y0 = y, y1 = y;
            size_t n = 0;
            stack.push_back({x, y});
            mask[(size_t)y * W + x] = 0;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                n++;
                x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= W || ny >= H || !mask[(size_t)ny * W + nx]) continue;
                    mask[(size_t)ny * W + nx] = 0;
                    stack.push_back({nx, ny});
                }
            }
            // A pin is about 32 x 48; smaller blobs are terrain or text.
            if (n > 150 && x1 - x0 >= 16 && x1 - x0 <= 40 && y1 - y0 >= 24 && y1 - y0 <= 56)
                tips.push_back({(x0 + x1 + 1) / 2, y1 + 1});
        }
    return tips;
}

TEST(NewGame, TheInformationWindowsOpenFromTheToolbar) {
    PlayedGame run;
    if (!openTheRun(run, "infowindows") || !beginTheGame(run, "PowerMonitorToggle")) return;
    Shot shot;
    int r[4];

    // Each window from its button, seen, then closed with the same button.
    struct Step {
        const char* button;
        const char* window;
        const char* picture;
        uint32_t colour;  // a colour the window is made of
        size_t least;     // pixels of it at least
    } steps[] = {
        {"PowerMonitorToggle", "PowerMonitorWindow", "power", 0xCCCCBB, 20000},  // the pie's ground
        {"EventLogToggle", "EventLogWindow", "eventlog", 0xCCCCCC, 20000},
        {"AllTrainsToggleButton", "YourTrainsWindow", "trains", 0xAAAAAA, 20000},  // the empty list
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.window);
        ASSERT_TRUE(run.clickUntil(s.button, [&] { return componentRect(run.names, s.window, r); })) << run.output();
        // The names list moves when the window is laid out, which can be frames
        // before it is drawn on a slow machine: wait for the picture itself.
        waitUntil(
            [&] {
                componentRect(run.names, s.window, r);
                XRaiseWindow(run.d, run.w);
                XSync(run.d, False);
                shot = grab(run.d, run.w);
                return pixelsIn(shot, r, s.colour, 3) >= s.least;
            },
            30s, 300ms);
        run.keep(shot, s.picture);
        EXPECT_GE(pixelsIn(shot, r, s.colour, 3), s.least);
        EXPECT_TRUE(run.clickUntil(s.button, [&] { return !componentRect(run.names, s.window, r); })) << run.output();
    }

    // The windows a new game opens (the contracts, the bonus card) would hide
    // most of the map: F1 closes them all.
    sendKey(run.d, run.w, XK_F1);
    EXPECT_TRUE(waitUntil(
        [&] {
            return !componentRect(run.names, "ContractsWindow", r) && !componentRect(run.names, "EventCardsWindow", r);
        },
        10s, 100ms))
        << "F1 left windows open";
    // Tile information: the tool, then zoomed out far enough to see deposits
    // (notches that come before the view has seen the pointer are not its own:
    // the player scrolls again), a press on a marker's tip.
    ASSERT_TRUE(run.clickUntil("TileInfoToggle", [&] { return componentRect(run.names, "TileInformationWindow", r); }))
        << run.output();
    std::vector<std::pair<int, int>> tips;
    for (int attempt = 0; attempt < 4 && tips.empty(); attempt++) {
        sendWheel(run.d, run.w, shot.width * 3 / 4, shot.height / 4, 4);  // clear of the windows a new run.game opens
        // The zoom glides over many frames, which a slow machine draws slowly:
        // the markers are pressed once two looks find them in about the same
        // places (they bob a few pixels on their own).
        std::vector<std::pair<int, int>> before;
        auto sameTips = [](const std::vector<std::pair<int, int>>& a, const std::vector<std::pair<int, int>>& b) {
            if (a.empty() || a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); i++)
                if (std::abs(a[i].first - b[i].first) > 3 || std::abs(a[i].second - b[i].second) > 8) return false;
            return true;
        };
        const bool still = waitUntil(
            [&] {
                componentRect(run.names, "TileInformationWindow", r);
                XRaiseWindow(run.d, run.w);
                XSync(run.d, False);
                shot = grab(run.d, run.w);
                tips = markerTips(shot, r);
                const bool same = sameTips(tips, before);
                before = tips;
                return same;
            },
            20s, 500ms);
        if (!still) tips.clear();
    }
    run.keep(shot, "markers");
    ASSERT_FALSE(tips.empty()) << "no deposit marker in view";
    bool shown = false;
    for (size_t i = 0; i < tips.size() && i < 6 && !shown; i++)
        for (int dy : {0, 1, -1, 2}) {
            if (shown) break;
            sendClick(run.d, run.w, tips[i].first, tips[i].second + dy);
            shown = waitUntil([&] { return componentRect(run.names, "TileInfoDeposit", r) || run.game.reap(0); }, 10s,
                              200ms) &&
                    !run.game.exited;
        }
    EXPECT_TRUE(shown) << tips.size() << " markers tried; " << run.output();
    bool drawn = false;
    if (shown) {
        drawn = waitUntil(
            [&] {
                XRaiseWindow(run.d, run.w);
                XSync(run.d, False);
                shot = grab(run.d, run.w);
                return componentRect(run.names, "TileInformationWindow", r) && pixelsIn(shot, r, 0xCCCCCC, 3) >= 2000u;
            },
            30s, 300ms);
    }
    run.keep(shot, "tileinfo");
    EXPECT_TRUE(!shown || drawn) << "the tile information window with its deposit is not drawn";

    closeTheRun(run);
}

}  // namespace
