// Start-up and shutdown: the rules of main as tables, and the real
// executable on the test display: a whole run from the first title to the
// END line, a run that meets a missing asset, and a run without a display.
// gtest first: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <lodepng.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AssetCatalogues.h"
#include "DeclarationLookup.h"
#include "KVR_ID.h"
#include "Main.h"
#include "RunHandler.h"
#include "SteamAPI.h"
#include "Zef.h"

#include "GameProcess.h"
#include "SelfDir.h"
#include "WaitSupport.h"
#include "TestPaths.h"

namespace {

using namespace std::chrono_literals;

// ---- [SECTION] rules ----

TEST(ExitStatus, FailuresNeverReadAsSuccess) {
    struct Case {
        int code, status;
    } cases[] = {
        {0, 0},          {-1, 255},     {1, 1},     {0x40, 0x40}, {0xF0, 0xF0}, {0x400000, 1},
        {0xF000, 1},     {0x10000, 1},  {0x400, 1}, {0x1F00, 1},  {0x1F01, 1},
        {(int)0x80000000, 1}, {(int)0xFFFF0000, 1}, {0x12345678, 0x78},
    };
    for (const Case& c : cases) EXPECT_EQ(kvrExitStatus(c.code), c.status) << std::hex << c.code;
}

TEST(UiScale, FitsTheDesktopInQuarters) {
    struct Case {
        double scale;
        int width, height;
        double fitted;
    } cases[] = {
        {2.0, 1920, 1080, 1.5},  // 1536 x 1020
        {2.0, 2048, 1360, 2.0},  {2.0, 2047, 1360, 1.75}, {1.0, 640, 480, 1.0},
        {0.75, 640, 480, 0.75},  {1.25, 800, 600, 1.0},   {3.0, 1024, 680, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvrFitUiScale(c.scale, c.width, c.height), c.fitted) << c.scale << " " << c.width << "x" << c.height;
    EXPECT_EQ((int)(1024 * kvrFitUiScale(2.0, 1920, 1080)), 1536);
    EXPECT_EQ((int)(680 * kvrFitUiScale(2.0, 1920, 1080)), 1020);
}

TEST(SoftwareCursor, SpriteFollowsTheScale) {
    struct Case {
        double scale;
        const Sprite* sprite;
    } cases[] = {
        {0.5, spr.cursor},     {1.0, spr.cursor},    {1.124, spr.cursor},  {1.125, spr.cursor1},
        {1.25, spr.cursor1},   {1.375, spr.cursor2}, {1.5, spr.cursor2},   {1.625, spr.cursor3},
        {1.874, spr.cursor3},  {1.875, spr.cursor4}, {4.0, spr.cursor4},
    };
    for (const Case& c : cases) EXPECT_EQ(kvrCursorSprite(c.scale), c.sprite) << c.scale;
}

int firstRuns, secondRuns;
void second(Disposable* root) {
    EXPECT_EQ(root, &mainDisp);
    secondRuns++;
}
void first(Disposable*) {
    kvrAutoload(second, "second");  // needs the other one first
    firstRuns++;
}

TEST(Autoload, EachFunctionRunsOnceWhoeverAsksFirst) {
    disposableInitL(LOC, &mainDisp, nullptr);
    kvrAutoloadInit();
    firstRuns = secondRuns = 0;
    testing::internal::CaptureStdout();
    kvrAutoload(first, "first");
    kvrAutoload(second, "second");
    kvrAutoload(first, "first");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 1);
    EXPECT_EQ(out, "Autoload: second\nAutoload: first\n");
    lhMapUninit(&autoloadSet);
    dispose(&mainDisp);
}

// Every autoload function of the game, in the order the pass must print
// them; importTablesInit runs allContractsInit first, so it prints after it.
const char* const AUTOLOAD_ORDER[] = {
    "desktopMemoryInit", "kvrNetColorTableInit", "kvrNetMessageTablesInit", "kvrMapTablesInit",
    "kvrResolutionPatcherInit", "allCardsInit",   "allContractsInit",        "importTablesInit",
    "houseColorInit",
};

bool isAutoload(const char* name) {
    const ZefType* d = kvrDeclarationLookup(name);
    return d && d->kind == ZEF_KIND_FUNCTION && zefGetAttribute(d, "autoload");
}

// The names the pass must print: the list above, as far as this build has
// the functions, which may carry the attribute only if they are listed.
std::vector<std::string> autoloadNames() {
    std::vector<std::string> names;
    for (const char* name : AUTOLOAD_ORDER)
        if (isAutoload(name)) names.push_back(name);
    return names;
}

TEST(Autoload, EveryAutoloadFunctionIsListed) {
    std::set<std::string> listed(std::begin(AUTOLOAD_ORDER), std::end(AUTOLOAD_ORDER));
    for (size_t i = 0; i < kvrDeclarationsSize; i++) {
        if (isAutoload(kvrDeclarations[i]->name)) {
            EXPECT_TRUE(listed.count(kvrDeclarations[i]->name)) << kvrDeclarations[i]->name;
        }
    }
    EXPECT_TRUE(isAutoload("desktopMemoryInit"));
    EXPECT_TRUE(isAutoload("kvrResolutionPatcherInit"));
}

// The "Autoload: NAME" lines of a run's output, in order.
std::vector<std::string> autoloadLines(const std::string& out) {
    std::vector<std::string> names;
    const std::string tag = "Autoload: ";
    for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) {
        if (at > 0 && out[at - 1] != '\n') continue;
        size_t end = out.find('\n', at);
        names.push_back(out.substr(at + tag.size(), end - at - tag.size()));
    }
    return names;
}

// ---- [SECTION] running the executable ----

using testdir::appFolder;
using testdir::selfDir;
using namespace gameprocess;

// The first screen: the main menu over the backdrop, not a blank window.
bool showsTheMenu(const Shot& s) { return showsTheMainMenu(s); }

// Each text in turn, after the previous one; returns the first one missing.
std::string missingInOrder(const std::string& text, const std::vector<std::string>& items) {
    size_t at = 0;
    for (const std::string& item : items) {
        size_t found = text.find(item, at);
        if (found == std::string::npos) return item;
        at = found + item.size();
    }
    return "";
}

// ---- [SECTION] whole runs ----

TEST(StartUp, RunsEveryStepShowsTheMenuAndWritesTheSettingsOnClose) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    const std::string user = "startup-" + std::to_string(getpid());
    const std::string userDir = appFolder() + "/user/" + user;
    removeTree(userDir);
    Game game;
    game.start(appFolder(), {"nosteam", "user", user}, selfDir() + "/startup-console.log");
    if (HasFatalFailure()) return;

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window w = 0;
    waitUntil([&] { return (w = findWindow(d, game.pid)) != 0 || game.reap(0); }, 90s, 50ms);
    if (!w) {
        game.finish(0);
        XCloseDisplay(d);
        FAIL() << "no window; console:\n" << readFile(game.log) << "\nout.txt:\n" << readFile(userDir + "/out.txt");
    }
    // Other tests' windows may share the display: keep ours on top while
    // the first frames come in.
    Shot shot;
    EXPECT_TRUE(waitForPicture(d, w, game, shot, showsTheMenu, 60))
        << "the first screen never showed the main menu";
    if (!shot.rgb.empty()) {
        const std::string path = selfDir() + "/startup-first-screen.png";
        EXPECT_EQ(lodepng_encode24_file(path.c_str(), shot.rgb.data(), shot.width, shot.height), 0u);
    }
    sendClose(d, w);
    game.finish(60);
    XCloseDisplay(d);

    // Until the log is redirected the titles go to the console, then to out.txt.
    const std::string console = readFile(game.log), out = readFile(userDir + "/out.txt");
    const std::string all = console + out;
    EXPECT_EQ(game.exitStatus(), 0) << all << "\nerr.txt:\n" << readFile(userDir + "/err.txt");
    std::vector<std::string> titles = {
        "Kelvarin\nargc=4\n",
        "Initializing DPI",
        "Initializing GLFW",
        "Initializing Exception Handling",
        "Initializing Random Number Generation",
        "Initializing WinSock",
        "Initializing String Allocator",
        "Initializing Directory Paths",
        "Switching to user directory",
        "Attempting redirect to log",
        "Initializing Options",
        "Initializing Keys",
        "Initializing Achievements",
        "Initializing Scenarios",
        "Initializing Faves",
        "Switching to application directory",
        "Initializing Audio",
        "Audio Initialized with backend: ",
        "Initializing MIDI",
        "Getting Desktop Mode",
        "Window",  // "Opening Window" or "Opening Fullscreen Window", as the options say
        "Obtaining GPU information",
        "GL_VENDOR ",
        "GL_RENDERER ",
        "GL_VERSION ",
        "Guessing UI Scale",  // a new user has not chosen a scale
        "Setting Window Title",
        "Applying VSync",
        "Initializing Vertex Buffer Objects",
        "Initializing User Input",
        "Initializing Name Generators",
        "Initializing Textures",
        "Initializing Sound Effects",
        "Initializing Fonts",
        "Initializing Animation Armatures",
        "Initializing 3D Models",
        "Initializing GUI",
        "Switching to user directory",
        "Performing Autoload",
    };
    titles.insert(titles.end(), {"Initializing Main Menu", "Window Close Requested", "Menu screen closed after ",
                                 "END (returnCode=0)"});
    EXPECT_EQ(missingInOrder(all, titles), "") << all;
    EXPECT_NE(console.find("Attempting redirect to log"), std::string::npos);
    EXPECT_EQ(console.find("Initializing Options"), std::string::npos) << "after the redirection the log is out.txt";
    // Every autoload function exactly once, in the game's order, between
    // the autoload title and the main menu.
    const std::vector<std::string> autoloads = autoloadNames();
    EXPECT_GE(autoloads.size(), 2u);
    EXPECT_EQ(autoloadLines(all), autoloads) << all;
    EXPECT_EQ(missingInOrder(out, {"Performing Autoload", "Autoload: " + autoloads.front() + "\n",
                                   "Autoload: " + autoloads.back() + "\n", "Initializing Main Menu"}),
              "")
        << out;

    // A normal close writes the settings; the shutdown listeners wrote theirs.
    EXPECT_EQ(readFile(userDir + "/options.txt").rfind("#Kelvarin Options", 0), 0u);
    EXPECT_EQ(readFile(userDir + "/keys.txt").rfind("#Kelvarin Hotkeys", 0), 0u);
    EXPECT_EQ(access((userDir + "/faves.dat").c_str(), F_OK), 0);
    EXPECT_EQ(access((userDir + "/desktopMemory.dat").c_str(), F_OK), 0);
    EXPECT_NE(readFile(userDir + "/options.txt").find("internetServer = \"localhost\""), std::string::npos);
    removeTree(userDir);
}

// A copy of the application folder made of links, but for one asset.
std::string appWithout(const std::string& folder, const std::string& file) {
    char pattern[] = "/tmp/kvr_app_XXXXXX";
    if (!mkdtemp(pattern)) return "";
    const std::string copy = pattern, source = appFolder();
    DIR* dir = opendir(source.c_str());
    if (!dir) return "";
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "user") continue;
        if (name != folder) {
            if (symlink((source + "/" + name).c_str(), (copy + "/" + name).c_str()) != 0) return "";
            continue;
        }
        mkdir((copy + "/" + name).c_str(), 0755);
        DIR* inner = opendir((source + "/" + name).c_str());
        while (dirent* f = inner ? readdir(inner) : nullptr) {
            const std::string entry = f->d_name;
            if (entry == "." || entry == ".." || entry == file) continue;
            if (symlink((source + "/" + name + "/" + entry).c_str(), (copy + "/" + name + "/" + entry).c_str()) != 0)
                return "";
        }
        if (inner) closedir(inner);
    }
    closedir(dir);
    return copy;
}

TEST(StartUp, AMissingAssetEndsTheRunWithAFailureAfterTheShutdownListeners) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    ASSERT_EQ(access((appFolder() + "/sounds/click.wav").c_str(), R_OK), 0);
    const std::string app = appWithout("sounds", "click.wav");
    ASSERT_NE(app, "");
    Game game;
    game.start(app, {"nosteam", "nolog", "user", "missing"}, app + "/console.log");
    if (!HasFatalFailure()) game.finish(90);
    const std::string out = readFile(app + "/console.log");
    EXPECT_NE(out.find("Missing Sound: click"), std::string::npos) << out;
    EXPECT_NE(out.find("END (returnCode=4194304)"), std::string::npos) << out;
    EXPECT_EQ(game.exitStatus(), 1) << "0x400000 keeps no bit in an exit status's eight: it ends with 1\n" << out;
    // The window was open and the sound effects step failed: the listeners
    // added so far ran (favourites written), the options were not written.
    EXPECT_EQ(missingInOrder(out, {"Opening", "Initializing Sound Effects", "Missing Sound: click", "END"}), "");
    EXPECT_EQ(out.find("Initializing Fonts"), std::string::npos);
    EXPECT_EQ(access((app + "/user/missing/faves.dat").c_str(), F_OK), 0) << "per-user files go to the user folder";
    EXPECT_NE(access((app + "/faves.dat").c_str(), F_OK), 0);
    EXPECT_NE(access((app + "/user/missing/options.txt").c_str(), F_OK), 0);
    // nolog: the log stayed on the console.
    EXPECT_NE(out.find("Initializing Options"), std::string::npos) << out;
    EXPECT_EQ(out.find("Attempting redirect to log"), std::string::npos) << out;
    for (const char* file : {"out.txt", "err.txt"}) {
        EXPECT_NE(access((app + "/user/missing/" + file).c_str(), F_OK), 0) << file;
        EXPECT_NE(access((app + "/" + file).c_str(), F_OK), 0) << file;
    }
    removeTree(app);
}

// What disposing mainDisp will run, newest first as it runs them: a bound
// object by its name, a step of main (or of the Steam binding) by the name
// its listener carries.
std::vector<std::string> shutdownOrder;
void readShutdownOrder(void) {
    for (const ListenerEntry* e = mainDisp.listeners.newest; e; e = e->older) {
        const Listener& k = e->key;
        // The back-listener of a binding, which only drops it when its target goes first.
        if (k.target && k.data == &k.target->listeners) continue;
        if (k.target && !k.data) shutdownOrder.push_back(k.target->name);
        else if (!k.target && k.data) shutdownOrder.push_back(static_cast<const char*>(k.data));
        else shutdownOrder.push_back("?");
    }
}

// The whole start-up in process, with every optional step (Steam from a
// stand-in library where the game looks for it), the main loop replaced by a
// look at the root's listeners.
TEST(Shutdown, RunsNewestFirstInTheGamesOrder) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    const std::string app = appWithout("", "");
    ASSERT_NE(app, "");
    ASSERT_EQ(mkdir((app + "/linux64").c_str(), 0755), 0);
    ASSERT_EQ(symlink(KVR_FAKE_STEAM_LIBRARY, (app + "/linux64/libsteam_api.so").c_str()), 0);
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(app.c_str()), 0);
    const char* words[] = {"kelvarin", "nolog", "user", "shutdown"};
    shutdownOrder.clear();
    testing::internal::CaptureStdout();
    int code = kvrRun(4, const_cast<char**>(words), readShutdownOrder);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Steam API init OK"), std::string::npos) << out;
    EXPECT_NE(out.find("END (returnCode=0)"), std::string::npos) << out;
    const std::vector<std::string> want = {
        // what the screens and the autoload functions bound, newest first
        "trainMenu", "houseColorOwner", "Contract kinds", "AllCards", "resolutionPatcher", "netMessageTables",
        "desktopMemory",
        "autoloadSet", "guiRoot",
        "modelOwner", "armatureOwner", "fontOwner", "soundOwner", "textureOwner", "nameGen",
        "textureDecodeAheadEnd", "modelParseAheadEnd", "midiUninit", "audioTerminate",
        "kvrFavesUninit", "kvrScenariosUninit", "kvrAchievementsUninit",
        "strAllocPrintUninit",
        "SteamAPI_Shutdown", "steamAPI",
    };
    EXPECT_EQ(shutdownOrder, want);
    EXPECT_FALSE(disposableIsLive(&mainDisp));
    EXPECT_FALSE(steamActive);
    removeTree(app);
}

// An X server of the test's own without the GLX extension, on a display
// number the server picks; stopped with the object.
struct ServerWithoutGlx {
    pid_t pid = -1;
    std::string display;
    ServerWithoutGlx() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            gameprocess::dieWithParent(parent);
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-extension", "GLX",
                   "-nolisten", "tcp", (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        // The server writes its number once it accepts connections; EOF if it fails.
        char c;
        std::string number;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~ServerWithoutGlx() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// A display without GLX: GLFW starts, the window cannot open. The run ends
// with 0xF000 after the listeners added so far ran (favourites written), and
// the settings are not written.
TEST(StartUp, AWindowThatCannotOpenEndsTheRunWith61440) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    const std::string user = "noglx-" + std::to_string(getpid());
    const std::string userDir = appFolder() + "/user/" + user;
    removeTree(userDir);
    char pattern[] = "/tmp/kvr_noglx_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ServerWithoutGlx server;
    ASSERT_NE(server.display, "") << "Xvfb did not start";
    Game game;
    game.start(appFolder(), {"nosteam", "nolog", "user", user}, folder + "/console.log", false,
               server.display.c_str());
    if (!HasFatalFailure()) game.finish(90);
    const std::string out = readFile(folder + "/console.log");
    EXPECT_EQ(game.exitStatus(), 1) << "0xF000 keeps no bit in an exit status's eight\n" << out;
    EXPECT_EQ(missingInOrder(out, {"Initializing Faves", "Initializing MIDI", "Getting Desktop Mode", "Opening ",
                                   "Exception: 0xf000 Failed to open ", "END (returnCode=61440)\n"}),
              "")
        << out;
    EXPECT_EQ(out.find("Obtaining GPU information"), std::string::npos) << out;
    EXPECT_EQ(access((userDir + "/faves.dat").c_str(), F_OK), 0) << "the favourites listener ran";
    EXPECT_NE(access((userDir + "/options.txt").c_str(), F_OK), 0);
    EXPECT_NE(access((userDir + "/keys.txt").c_str(), F_OK), 0);
    removeTree(userDir);
    removeTree(folder);
}

TEST(StartUp, WithoutADisplayGlfwFailsWithMinusOne) {
    char pattern[] = "/tmp/kvr_nodisplay_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    Game game;
    game.start(folder, {"nosteam", "nolog"}, folder + "/console.log", true);
    if (!HasFatalFailure()) game.finish(60);
    const std::string out = readFile(folder + "/console.log");
    EXPECT_EQ(game.exitStatus(), 255) << out;
    EXPECT_NE(out.find("Failed to initialize GLFW"), std::string::npos) << out;
    EXPECT_EQ(out.find("Initializing Exception Handling"), std::string::npos) << out;
    EXPECT_EQ(access((folder + "/user").c_str(), F_OK), -1) << "nothing after GLFW ran";
    removeTree(folder);
}

}  // namespace
