// The whole game by mouse and keyboard in the real executable, from the
// main menu to the program's end. Custom Game loads the player's User A
// setup (written beforehand: Start Game's with more ore deposits, Cement
// for stations, the most starting reputation and the victory difficulty at
// its lowest) and the seed is typed into its window; the new world (the
// log's digest that of the world the site was found in) has a site for a
// first line of freight, found by the game's own code in a process of its
// own (FreightSite.h): a straight out of a gate of the core past an Ore Mine
// on one of the world's ore deposits and a Steel Mill. The camera is panned
// there with its keys, the core placed, the mine and the mill made from Any
// Industry cards and placed, the straight laid with signals between the two
// stations, a station beside each industry; two trains of an engine and a
// hopper built in the core, each given a load order at the mine and an
// unload order at the mill with the Go to tool and sent one after the
// other; the ore reaches the mill. The Produce Export contract, chosen among
// the offers the new game opens with and active from the core's placing, is
// fulfilled: a straight out of the core's other gate to the Export Dock
// (the site has one), a station by the core (its stash holds the setup's
// produce) and one by the dock, a train of an engine and two reefers loading
// at the first and unloading at the second; the contract concludes. A Goods
// Factory bought in the card shop
// is placed from the hand. The game is saved with the quick-save key, quit
// to the menu and loaded from the Load Game page; Fame & Fortune chosen in
// the Victory Conditions window and activated wins at once (the starting
// reputation is above its goal at that difficulty): the score screen shows,
// "Continue without Commitments" goes on in sandbox mode, where the game
// runs on; then back to the menu and quit, the log free of errors. Each
// stage's picture is kept beside this program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "FreightRunSteps.h"
#include "RailBuilderSteps.h"

namespace {

using namespace gameprocess;

// A seed whose world has such a site with a straight to the Export Dock (a
// search over new worlds of the setup: few have one), a Goods Factory among
// its shop's deals and a quick export contract among its first offers.
constexpr uint64_t SEED = 337;
constexpr size_t GOODS_FACTORY = 1;  // the shop's deal
constexpr size_t FAME_AND_FORTUNE = 2;  // among the victory candidates
constexpr int ORE = 0;                  // the resource's ordinal
constexpr int PRODUCE = 6;
// The new game's third offer (its others Crude Oil and Minerals, which take
// far longer to gather): 55 produce at the dock, two reefers' worth.
constexpr size_t PRODUCE_EXPORT = 2;
const char* const EXPORT_CONTRACT = "ActiveContract.Produce_Export";

KVRGameConf wholeGameConf(uint64_t seed) {
    KVRGameConf c = customConf(seed);
    c.deposits[0] = {6, 2};  // ore: six deposits and up to two more
    // The easiest victory: the lowest difficulty the page offers, where Fame
    // & Fortune asks for 250 reputation, and the most starting reputation.
    c.victoryDifficulty = 10;
    c.reputation = 500;
    // Produce in the core's stash for the export.
    c.startingStash.amount[PRODUCE] = 1000000;
    return c;
}

constexpr int FACTORY_SITES = 8;

// The site in the new world of the setup and the factory's footprints,
// found by a child process.
bool findTheSite(const PlayedGame& run, FreightSite* site, int32_t factories[FACTORY_SITES][2], std::string* digest,
                 std::string* why) {
    const std::string file = run.userDir + "/site.txt", more = run.userDir + "/factories.txt";
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int code = freightSiteFind(run.userDir.c_str(), wholeGameConf(SEED), site, factories, FACTORY_SITES);
        if (code == 0) {
            freightSiteWrite(*site, file.c_str());
            std::ofstream out(more);
            for (int i = 0; i < FACTORY_SITES; i++) out << factories[i][0] << " " << factories[i][1] << "\n";
            char hex[24];
            snprintf(hex, sizeof hex, "%016llx", (unsigned long long)freightSiteWorldDigest());
            out << hex << "\n";
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    *why = "status " + std::to_string(status) + " (2 no world, 3 no site)";
    std::istringstream in(readFile(more));
    for (int i = 0; i < FACTORY_SITES; i++)
        if (!(in >> factories[i][0] >> factories[i][1])) factories[i][0] = factories[i][1] = -1;
    in >> *digest;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && freightSiteRead(site, file.c_str());
}

// A train of an engine and a hopper built in the core, its window opened
// from the core's list and its orders given; Go, and it leaves the core.
unsigned sendATrain(PlayedGame& run, const FreightSite& site, const std::vector<unsigned>& others,
                    const std::vector<const char*>& vehicles = {"RVT_MAMUT", "RVT_HOPPER"}, int cargo = -1) {
    buildVehicles(run, vehicles);
    if (testing::Test::HasFatalFailure()) return 0;
    const int engine = coreListEngineType();
    openFromTheCoreList(run, coreRowOf(run, engine), engine);
    if (testing::Test::HasFatalFailure()) return 0;
    unsigned id = 0;
    for (const TrainSeen& t : trainsSeen(run))
        if (std::find(others.begin(), others.end(), t.id) == others.end()) id = t.id;
    EXPECT_NE(id, 0u) << describe(trainsSeen(run));
    EXPECT_TRUE(run.clickUntil("TrainCoreToggleButton", [&] { return !run.listed("TrainCoreWindow"); }));
    giveTheOrders(run, site, id, cargo);
    if (testing::Test::HasFatalFailure()) return 0;
    rest(run);
    run.shot("orders-" + std::to_string(others.size() + 1));
    TrainSeen t;
    EXPECT_TRUE(run.click("GoButton"));
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, id, &t) && t.go == 1; }, 10s, 100ms))
        << describe(trainsSeen(run));
    // Out of the core, all of it: the next train is built in its row.
    EXPECT_TRUE(waitUntil([&] { return trainSeen(run, id, &t) && t.x >= 0 && vehiclesInCore(run) == 0; }, 90s,
                          200ms))
        << describe(trainsSeen(run)) << run.output();
    sendKey(run.d, run.w, XK_F1);
    run.waitFrames(3);
    return id;
}

// A station at each platform of the site's straight (the tiles as v showed
// them before the track), the Railroad Construction window open. A click a
// busy game took before it saw the pointer arrive builds elsewhere or
// nothing: the player opens the window again and retries.
void buildTheStations(PlayedGame& run, const FreightSite& site, const SceneView& v) {
    for (const int at : {site.mineStation, site.millStation}) {
        bool built = false;
        for (int attempt = 0; attempt < 3 && !built && !run.game.exited; attempt++) {
            if (attempt) {
                run.shot("station-refused-" + std::to_string(attempt));
                sendKey(run.d, run.w, XK_F1);
                run.waitListed("railConstructionWindow", false);
                sendKey(run.d, run.w, XK_e);
                run.waitListed("railConstructionWindow", true);
            }
            built = buildStation(run, lineTiles(v, site, at, 4), site.step[1] != 0);
        }
        ASSERT_TRUE(built) << "no station at " << at << "\n" << run.output();
    }
}

// The chosen contract's names line: status, times satisfied, end cycle.
bool contractSeen(const PlayedGame& run, WorldLine* out) {
    for (const WorldLine& l : worldLines(run, EXPORT_CONTRACT))
        if (l.name == EXPORT_CONTRACT) return *out = l, true;
    return false;
}

TEST(NewGame, TheWholeGameFromCustomGameToSandboxAndQuit) {
    PlayedGame run;
    prepareRun(run, "wholegame");
    writeUserPreset(run.userDir, wholeGameConf(SEED));
    FreightSite site;
    int32_t factories[FACTORY_SITES][2];
    std::string digest, why;
    ASSERT_TRUE(findTheSite(run, &site, factories, &digest, &why)) << "no site: " << why;
    if (!openTheRun(run)) return;
    run.shot("menu");

    // ---- Custom Game: User A, the seed typed, Start ----
    ASSERT_TRUE(run.press("mmCustomGame", "cgmStart")) << run.output();
    ASSERT_TRUE(run.clickUntil("cgmLoad3", [] { return true; }));
    run.waitFrames(4);
    cardsplay::typeTheSeed(run, SEED);
    if (testing::Test::HasFatalFailure()) return run.stop();
    run.shot("custom-game");
    ASSERT_TRUE(run.press("cgmStart", "TrainCoreToggleButton")) << run.output();
    {
        Shot shot;
        ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheGameScreen, 120)) << run.output();
    }
    const std::string out = run.userDir + "/out.txt";
    EXPECT_TRUE(waitUntil([&] { return readFile(out).find("New game: seed " + std::to_string(SEED) + ",") !=
                                       std::string::npos; }, 30s, 200ms))
        << readFile(out);
    // The world of User A's setup, the one the site was found in.
    EXPECT_TRUE(waitUntil([&] { return readFile(out).find("New world: digest ") != std::string::npos; }, 30s, 200ms));
    EXPECT_NE(readFile(out).find("New world: digest " + digest), std::string::npos) << digest << "\n" << readFile(out);
    ASSERT_TRUE(run.waitListed("ContractsWindow", true, 60)) << run.output();
    run.shot("new-game");
    // Next cycle's contract, the first to begin with the core: the produce export.
    ASSERT_TRUE(waitUntil([&] { return componentRects(run.names, "ContractOffer").size() > PRODUCE_EXPORT; }, 30s, 200ms))
        << run.output();
    run.waitFrames(4);
    {
        const cardsplay::Rect o = componentRects(run.names, "ContractOffer")[PRODUCE_EXPORT];
        run.clickAt(o[0] + o[2] / 2, o[1] + o[3] / 2);
    }
    run.waitFrames(6);
    rest(run);
    run.shot("contract-chosen");
    for (int attempt = 0; attempt < 4 && run.listed("ContractsWindow"); attempt++) {
        sendKey(run.d, run.w, XK_9);
        run.waitListed("ContractsWindow", false, 10);
    }
    ASSERT_FALSE(run.listed("ContractsWindow")) << run.output();
    // Raised a little: this site's mill stands low in the view, by the top of
    // the hand's window.
    overTheSite(run, site, run.height / 10);
    if (testing::Test::HasFatalFailure()) return run.stop();
    run.shot("site");

    // ---- the core ----
    placeTheCoreAt(run, site.core);
    if (testing::Test::HasFatalFailure()) return run.stop();
    rest(run);
    run.shot("core");
    WorldLine contract;
    EXPECT_TRUE(waitUntil([&] { return contractSeen(run, &contract); }, 30s, 200ms))
        << "the export contract is not active\n" << readFile(run.names);

    // ---- the mine and the mill from two Any Industry cards ----
    theIndustriesFromCards(run, site);
    if (testing::Test::HasFatalFailure()) return run.stop();
    rest(run);
    run.shot("industries");

    // ---- the straight, signals between the stations, a station by each ----
    {
        const SceneView v = readSceneView(run.names);
        const std::vector<SceneTile> line = lineTiles(v, site, 0, site.length);
        ASSERT_EQ(line.size(), (size_t)site.length) << "the straight is out of view";
        for (const SceneTile& t : line) ASSERT_TRUE(run.clear(t.px, t.py)) << t.x << "," << t.y << " is covered";
        ASSERT_TRUE(layTrack(run, line)) << "the straight was not laid";
        rest(run);
        run.shot("track");
        // The signal mode: a drag along the stretch between the platforms
        // sets a signal every fourth tile.
        ASSERT_TRUE(run.click("RCM_SIGNAL"));
        EXPECT_TRUE(run.waitListed("SignalsWindow", true)) << run.output();
        const int from = site.mineStation + 5, to = site.millStation - 2;
        const auto signals = [&] {
            int n = 0;
            for (const SceneTile& t : lineTiles(readSceneView(run.names), site, from, to - from + 1))
                n += content(t.word) == SIGNAL;
            return n;
        };
        {
            const SceneView now = readSceneView(run.names);
            SceneTile a, b;
            ASSERT_TRUE(lineTile(now, site, from, &a) && lineTile(now, site, to, &b));
            ASSERT_TRUE(run.clear(a.px, a.py) && run.clear(b.px, b.py)) << "the stretch is under a window";
            run.dragHeld(a.px, a.py, b.px, b.py);
            run.release(b.px, b.py);
        }
        EXPECT_TRUE(waitUntil([&] { return signals() >= 1; }, 15s, 100ms)) << run.output();
        rest(run);
        run.shot("signals");
        buildTheStations(run, site, v);
        if (testing::Test::HasFatalFailure()) return run.stop();
    }
    rest(run);
    run.shot("stations");
    sendKey(run.d, run.w, XK_F1);
    EXPECT_TRUE(run.waitListed("railConstructionWindow", false)) << run.output();

    // ---- two trains, their orders, Go; the ore reaches the mill ----
    const unsigned first = sendATrain(run, site, {});
    if (testing::Test::HasFatalFailure()) return run.stop();
    const unsigned second = sendATrain(run, site, {first});
    if (testing::Test::HasFatalFailure()) return run.stop();
    EXPECT_NE(first, second);
    rest(run);
    run.shot("running");
    EXPECT_TRUE(waitUntil([&] { return stockOf(run, site.mine, ORE) > 0; }, 60s, 200ms)) << "the mine makes no ore";
    ASSERT_TRUE(waitUntil([&] { return stockOf(run, site.mill, ORE) > 0 || run.game.reap(0); }, 150s, 250ms))
        << describe(trainsSeen(run)) << "\n" << readFile(run.names) << run.output();
    run.shot("delivered");

    // ---- the export: produce from the core's stash to the Export Dock ----
    {
        const FreightSite line = freightSiteExportLine(site);
        sendKey(run.d, run.w, XK_F1);
        run.waitFrames(3);
        // Its first tiles in view by the core, the rest beyond the view's
        // edge: the first panned to the window's far side from where the
        // line heads, then its middle to the window's middle.
        {
            const SceneView now = readSceneView(run.names);
            SceneTile a, b;
            ASSERT_TRUE(lineTile(now, line, 0, &a) && lineTile(now, line, 3, &b)) << "the core's gate is out of view";
            const double dx = b.px - a.px, dy = b.py - a.py, d = std::max(1.0, std::hypot(dx, dy));
            EXPECT_TRUE(panTo(run, line.start[0], line.start[1], run.width / 2 - (int)(dx / d * run.width / 3),
                              run.height / 2 - (int)(dy / d * run.height / 3)))
                << "the camera did not get to the core's gate";
            const int mid = line.length / 2;
            if (lineTile(readSceneView(run.names), line, mid, &a)) {
                EXPECT_TRUE(panTo(run, line.start[0] + line.step[0] * mid, line.start[1] + line.step[1] * mid,
                                  run.width / 2, run.height / 2))
                    << "the camera did not get to the dock's line";
            }
        }
        rest(run);
        const SceneView v = readSceneView(run.names);
        const std::vector<SceneTile> tiles = lineTiles(v, line, 0, line.length);
        ASSERT_EQ(tiles.size(), (size_t)line.length) << "the line to the dock is out of view";
        for (const SceneTile& t : tiles) ASSERT_TRUE(run.clear(t.px, t.py)) << t.x << "," << t.y << " is covered";
        ASSERT_TRUE(layTrack(run, tiles)) << "the line to the dock was not laid";
        buildTheStations(run, line, v);
        if (testing::Test::HasFatalFailure()) return run.stop();
        rest(run);
        run.shot("export-stations");
        sendKey(run.d, run.w, XK_F1);
        EXPECT_TRUE(run.waitListed("railConstructionWindow", false)) << run.output();
        const unsigned exporter = sendATrain(run, line, {first, second}, {"RVT_MAMUT", "RVT_REEFER", "RVT_REEFER"},
                                           0);  // the first of the train's cargo icons: produce
        if (testing::Test::HasFatalFailure()) return run.stop();
        const std::vector<WorldLine> cargo = worldLines(run, "TrainOrderCargo." + std::to_string(exporter) + ".0");
        EXPECT_TRUE(!cargo.empty() && cargo[0].v[0] == 1 << PRODUCE) << "not a load of produce";
        ASSERT_TRUE(waitUntil([&] { return (contractSeen(run, &contract) && contract.v[0] == 1) || run.game.reap(0); },
                              150s, 250ms))
            << "the export did not conclude: " << contract.v[0] << " " << contract.v[1] << "\n"
            << describe(trainsSeen(run)) << "\n" << readFile(run.names) << run.output();
        EXPECT_GE(contract.v[1], 1);
        rest(run);
        run.shot("exported");
        ASSERT_TRUE(run.press("ContractsToggleButton", "ContractsWindow")) << run.output();
        run.waitFrames(6);
        rest(run);
        run.shot("export-contract");
        ASSERT_TRUE(run.clickUntil("ContractsToggleButton", [&] { return !run.listed("ContractsWindow"); }));
    }

    // ---- the shop: the Goods Factory bought and placed from the hand ----
    // The camera back over the site from the dock's line: the factory's
    // footprints lie by the core.
    overTheSite(run, site, run.height / 10);
    if (testing::Test::HasFatalFailure()) return run.stop();
    ASSERT_TRUE(run.press("CardShopToggleButton", "CardShopWindow")) << run.output();
    cardsplay::buyDeal(run, GOODS_FACTORY);
    if (testing::Test::HasFatalFailure()) return run.stop();
    run.shot("bought");
    ASSERT_TRUE(run.clickUntil("CardShopToggleButton", [&] { return !run.listed("CardShopWindow"); }));
    if (!run.listed("CardsFan")) {
        ASSERT_TRUE(run.press("CardsToggleButton", "CardsFan")) << run.output();
    }
    ASSERT_TRUE(cardsplay::useLast(run)) << "the factory's card was not taken";
    {
        const size_t cards = cardsplay::hand(run).size();
        bool placed = false;
        why.clear();
        for (int i = 0; i < FACTORY_SITES && factories[i][0] >= 0 && !placed; i++) {
            const int at[2] = {factories[i][0], factories[i][1]};
            placed = placeTakenAt(run, at, "factory-preview", &why);
        }
        ASSERT_TRUE(placed) << "the factory was not built:" << why << "\n" << run.output();
        EXPECT_TRUE(waitUntil([&] { return cardsplay::hand(run).size() == cards - 1; }, 10s, 200ms));
    }
    rest(run);
    run.shot("factory");
    sendKey(run.d, run.w, XK_F1);
    run.waitFrames(3);

    // ---- saved, quit to the menu, loaded ----
    const std::string file = run.userDir + "/saves/quicksave.sav";
    remove(file.c_str());
    sendKey(run.d, run.w, XK_F5);
    struct stat st{};
    ASSERT_TRUE(waitUntil([&] { return stat(file.c_str(), &st) == 0 && st.st_size > 0; }, 20s, 100ms)) << file;
    const unsigned long long savedAt = readSceneView(run.names).ticks;
    run.shot("saved");
    ASSERT_TRUE(run.press("ReturnToMainMenuButton", "ConfirmQuitYes")) << run.output();
    ASSERT_TRUE(run.press("ConfirmQuitYes", "mmLoad")) << run.output();
    run.shot("menu-again");
    ASSERT_TRUE(run.press("mmLoad", "quicksave")) << run.output();
    ASSERT_TRUE(run.press("quicksave", "lmLoad"));
    run.shot("load-page");
    ASSERT_TRUE(run.press("lmLoad", "TrainCoreToggleButton")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return readSceneView(run.names).ticks >= savedAt && standsAt(run, site.mill[0], site.mill[1]); },
                          60s, 100ms))
        << run.output();
    EXPECT_EQ(trainsSeen(run).size(), 3u) << describe(trainsSeen(run));
    sendKey(run.d, run.w, XK_F1);
    run.waitFrames(3);
    rest(run);
    run.shot("loaded");

    // ---- the victory: Fame & Fortune chosen and activated ----
    ASSERT_TRUE(run.press("VictoryToggleButton", "VictoryCandidate")) << run.output();
    ASSERT_TRUE(waitUntil([&] { return componentRects(run.names, "VictoryCandidate").size() > FAME_AND_FORTUNE; },
                          10s, 200ms));
    run.waitFrames(4);
    {
        const cardsplay::Rect c = componentRects(run.names, "VictoryCandidate")[FAME_AND_FORTUNE];
        sendClick(run.d, run.w, c[0] + c[2] / 2, c[1] + c[3] / 2);
    }
    run.waitFrames(6);
    run.shot("victory-chosen");
    ASSERT_TRUE(run.press("VictoryActivateNow", "ConfirmVictoryOK")) << run.output();
    run.shot("victory-confirm");
    ASSERT_TRUE(run.clickUntil("ConfirmVictoryOK", [&] { return !run.listed("ConfirmVictoryOK"); }));
    // The goal holds at the next tick: the game is won, the score screen shows.
    ASSERT_TRUE(run.waitListed("ssContinue", true, 30)) << run.output();
    // Its column opens over three seconds of frames.
    {
        int column[4] = {};
        EXPECT_TRUE(waitUntil([&] { return componentRect(run.names, "ssColumn", column) && column[2] >= 600; }, 60s,
                              200ms))
            << "the column is " << column[2] << " wide";
        run.waitFrames(4);
    }
    run.shot("score-screen");

    // ---- sandbox: the game goes on without commitments ----
    ASSERT_TRUE(run.clickUntil("ssContinue", [&] { return !run.listed("ScoreScreen"); })) << run.output();
    {
        const unsigned long long at = readSceneView(run.names).ticks;
        if (readSceneView(run.names).paused == 1) run.click("PauseButton");
        EXPECT_TRUE(waitUntil([&] { return readSceneView(run.names).ticks > at + 50; }, 30s, 100ms))
            << "the game does not run on\n" << run.output();
    }
    sendKey(run.d, run.w, XK_F1);
    run.waitFrames(3);
    rest(run);
    run.shot("sandbox");

    // ---- quit to the menu, and the program ----
    std::string all;
    quitToTheMenuAndQuit(run, "menu-last", &all);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    for (const char* word : {"rror", "Fail", "xception"})
        EXPECT_EQ(readFile(run.userDir + "/err.txt").find(word), std::string::npos) << all;
    removeTree(run.userDir);
}

}  // namespace
