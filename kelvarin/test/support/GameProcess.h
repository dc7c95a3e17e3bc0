// The real executable as a child process on the test display: starting it
// in a folder with its output in a log, waiting for its end, finding its
// window among other test programs' windows, reading the window's pixels,
// and the X input a player would give it (pointer moves, clicks, keys, the
// window manager's close request). Include after gtest: Xlib defines None,
// Bool and Status as macros.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <limits.h>
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SelfDir.h"
#include "WaitSupport.h"

namespace gameprocess {

using namespace std::chrono_literals;

inline std::string readFile(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

// Called first in a forked child: the child is killed with the test
// process, so a test that ctest kills on its timeout leaves no game or X
// server running on into the tests after it.
inline void dieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(125);  // the parent died before the call
}

// The games this program started with a names list, by process, and their
// windows: input sent to such a window waits for the game to run frames
// (it has then read it) and a picture of it waits for a frame drawn after
// the look began, instead of pausing by the clock.
struct Watched {
    std::string frameFile;  // the names list's ".frame": "FRAMES DRAWN"
    std::string drawFile;   // its ".draw": the game draws a frame for it
};
inline std::map<pid_t, Watched>& watchedGames() {
    static std::map<pid_t, Watched> games;
    return games;
}
// By display and window: two displays' servers may give two games' windows one id.
inline std::map<std::pair<Display*, Window>, pid_t>& watchedWindows() {
    static std::map<std::pair<Display*, Window>, pid_t> windows;
    return windows;
}
// How often a watched game draws unasked (KVR_TEST_DRAW): one frame in
// this many.
inline constexpr const char* TEST_DRAW_EVERY = "60";
// The frames a second a watched game runs (KVR_TEST_RATE) unless it keeps
// the game's own 60: every frame is a tick, and a run waits on frames and
// ticks, never on the clock, so the faster the pace the less a run sleeps.
inline constexpr const char* TEST_FRAME_RATE = "240";
// The map of a watched game's Start Game (KVR_TEST_SEED), unless the run
// asks for a random one: a run meets the map it was written for.
inline constexpr const char* TEST_MAP_SEED = "0x2F1C44A90B37";

// The frames a game has run and the last it drew, as its frame file says;
// false before the first.
inline bool readFrames(const std::string& frameFile, unsigned long long& run, unsigned long long& drawn) {
    std::ifstream in(frameFile);
    run = drawn = 0;
    return (bool)(in >> run >> drawn);
}

// Whether the process is gone or a zombie (ended, not yet reaped).
inline bool processEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

// Waits until the game behind window w has run n frames more than now, or
// (drawn) drawn a frame after now; false when the window is not a watched
// game's (the caller pauses by the clock), when it ended or after a minute.
inline bool waitWindowFrames(Display* d, Window w, unsigned long long n, bool drawn = false) {
    const auto win = watchedWindows().find({d, w});
    if (win == watchedWindows().end()) return false;
    const auto game = watchedGames().find(win->second);
    if (game == watchedGames().end()) return false;
    const std::string& file = game->second.frameFile;
    const pid_t pid = win->second;
    // The request comes before the look at the count: the frame that takes
    // it is a later one than the count read.
    const auto ask = [&] {
        if (drawn && access(game->second.drawFile.c_str(), F_OK) != 0)
            close(open(game->second.drawFile.c_str(), O_WRONLY | O_CREAT, 0644));
    };
    ask();
    unsigned long long from = 0, had = 0, run = 0, painted = 0;
    readFrames(file, from, had);
    return waitUntil(
               [&] {
                   if (processEnded(pid)) return true;
                   if (!readFrames(file, run, painted)) return false;
                   if (drawn && painted <= from) ask();  // taken by a frame before the count
                   return drawn ? painted > from : run >= from + n;
               },
               60s, 5ms) &&
           !processEnded(pid);
}

// Every game this program started, and their windows, watched or not.
inline std::set<pid_t>& startedGames() {
    static std::set<pid_t> games;
    return games;
}
inline std::map<std::pair<Display*, Window>, pid_t>& startedWindows() {
    static std::map<std::pair<Display*, Window>, pid_t> windows;
    return windows;
}

// Frames between two looks at a component that should stand still.
inline constexpr unsigned long long STABLE_FRAMES = 8;

// Input sent to window w has reached the game: n frames of a watched game.
// Every game Game::start starts is watched, so the pause given is only for
// a window of no game of ours; a clock pause would outrun a slow game.
inline void settle(Display* d, Window w, unsigned long long n, std::chrono::milliseconds pause) {
    if (watchedWindows().count({d, w})) {
        waitWindowFrames(d, w, n);
        return;
    }
    if (startedWindows().count({d, w})) {
        ADD_FAILURE() << "input to a game whose frames are not counted (window not found through findWindow?)";
        return;
    }
    std::this_thread::sleep_for(pause);
}

inline int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }
inline void removeTree(const std::string& path) { nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

struct Game {
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
    std::string log;
    bool randomMap = false;  // Start Game draws its seed, as for a player
    // Paced at the game's own 60 frames a second, for a run whose game
    // counts frames as seconds at that pace (a network game's time-outs).
    bool gameRate = false;
    // The names list the game writes (KVR_GUI_NAMES), its frame file counted
    // by the waits; set by the caller, else the variable's, else (a game with
    // a display) one beside this program for the frame count alone.
    std::string names;
    std::string list;       // the list of the last start
    bool ownList = false;   // the harness's own, removed at the end

    // Starts the executable of the application folder in folder cwd, with
    // standard output and error into log; without a display when noDisplay,
    // on the given one when display is set.
    void start(const std::string& cwd, const std::vector<std::string>& words, const std::string& logPath,
               bool noDisplay = false, const char* display = nullptr) {
        log = logPath;
        // A game started with a list of the caller's plays as a run does
        // (a low draw rate, the fixed map); one given a list here just counts.
        const char* named = getenv("KVR_GUI_NAMES");
        list = !names.empty() ? names : named && *named ? named : "";
        const bool runList = !list.empty();
        static unsigned counted = 0;
        ownList = list.empty() && !noDisplay;
        if (ownList)
            list = testdir::selfDir() + "/game-" + std::to_string(getpid()) + "-" + std::to_string(++counted) +
                   "-names.txt";
        exited = false;
        // A count or a request left by an earlier game of this list would
        // mislead the waits until the new game's first frame.
        if (!list.empty())
            for (const char* suffix : {".frame", ".draw"}) remove((list + suffix).c_str());
        std::string exe = testdir::appFolder() + "/kelvarin";
        ASSERT_EQ(access(exe.c_str(), X_OK), 0) << exe;
        const pid_t parent = getpid();
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dieWithParent(parent);
            int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            // A game watched by its names list draws at a low rate (RunHandler.h).
            if (!list.empty()) setenv("KVR_GUI_NAMES", list.c_str(), 1);
            else unsetenv("KVR_GUI_NAMES");
            if (runList) {
                setenv("KVR_TEST_DRAW", TEST_DRAW_EVERY, 0);
                if (gameRate) unsetenv("KVR_TEST_RATE");
                else setenv("KVR_TEST_RATE", TEST_FRAME_RATE, 0);
                if (randomMap) unsetenv("KVR_TEST_SEED");
                else setenv("KVR_TEST_SEED", TEST_MAP_SEED, 0);
            }
            if (noDisplay) {
                unsetenv("DISPLAY");
                unsetenv("WAYLAND_DISPLAY");
            }
            if (display) setenv("DISPLAY", display, 1);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            std::vector<char*> argv{(char*)"kelvarin"};
            for (const std::string& w : words) argv.push_back((char*)w.c_str());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        startedGames().insert(pid);
        if (!list.empty()) watchedGames()[pid] = Watched{list + ".frame", list + ".draw"};
    }
    // Whether the game has ended, waiting up to timeout seconds (0: one look).
    bool reap(double timeout) {
        const bool was = exited;
        waitUntil([&] { return exited = exited || waitpid(pid, &status, WNOHANG) == pid; },
                  std::chrono::duration<double>(timeout), 20ms);
        if (exited && !was && ownList)
            for (const char* suffix : {"", ".tiles", ".frame", ".digest", ".draw"}) remove((list + suffix).c_str());
        return exited;
    }
    // Waits for the end; a game that does not end is killed and reported.
    void finish(double timeout) {
        if (!reap(timeout)) {
            kill(pid, SIGKILL);
            reap(5);
            ADD_FAILURE() << "the game did not end; output:\n" << readFile(log);
        }
    }
    int exitStatus() const { return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1000; }
};

// An X server of this test's own for its lifetime, made the process's
// DISPLAY (the game it starts inherits it): the drawing tests that run
// beside a whole-game test move the shared display's one pointer, which
// would take the game's clicks and wheel notches elsewhere. The old DISPLAY
// comes back at the end. Under the test launcher (tools/private-display.sh)
// the program's display is already its own: the first of these takes it
// rather than starting a second server; another at the same time (a session
// of two windows) starts one.
inline bool& launcherDisplayTaken() {
    static bool taken = false;
    return taken;
}
struct PrivateDisplay {
    pid_t pid = -1;  // the server's; > 0 when the display is up
    bool owned = false;
    bool launcher = false;
    std::string old;
    bool hadOld = false;
    PrivateDisplay() {
        if (const char* d = getenv("DISPLAY")) old = d, hadOld = true;
        const char* given = getenv("KVR_PRIVATE_DISPLAY");
        const char* server = getenv("KVR_PRIVATE_DISPLAY_PID");
        if (given && server && hadOld && old == given && !launcherDisplayTaken()) {
            const long id = strtol(server, nullptr, 10);
            if (id > 0 && kill((pid_t)id, 0) == 0) {
                pid = (pid_t)id;
                launcher = launcherDisplayTaken() = true;
                return;
            }
        }
        for (int n = 300 + getpid() % 500, tries = 0; tries < 64; n++, tries++) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
            const std::string name = ":" + std::to_string(n);
            const pid_t parent = getpid();
            pid = fork();
            if (pid < 0) return;
            if (pid == 0) {
                dieWithParent(parent);
                int fd = open("/dev/null", O_WRONLY);
                if (fd >= 0) dup2(fd, 1), dup2(fd, 2);
                execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                       (char*)nullptr);
                _exit(127);
            }
            int status = 0;
            const bool up = waitUntil(
                [&] {
                    if (waitpid(pid, &status, WNOHANG) == pid) return true;  // lost the race for n
                    return access(socket.c_str(), F_OK) == 0;
                },
                10s, 20ms);
            if (up && access(socket.c_str(), F_OK) == 0 && kill(pid, 0) == 0) {
                owned = true;
                setenv("DISPLAY", name.c_str(), 1);
                return;
            }
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    ~PrivateDisplay() {
        if (launcher) launcherDisplayTaken() = false;
        if (owned && pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5s, 20ms)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
        if (hadOld) setenv("DISPLAY", old.c_str(), 1);
        else unsetenv("DISPLAY");
    }
};

// Other test programs share the display: a window listed by the tree walk
// may be gone by the time it is asked about. Xlib's default handler would
// end this program on that BadWindow; the walk just skips the window.
inline int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The top-level window of the given process (GLFW sets _NET_WM_PID).
inline Window findWindow(Display* d, pid_t pid) {
    XSetErrorHandler(ignoreXErrors);
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; i++) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && (pid_t)*reinterpret_cast<unsigned long*>(data) == pid) {
            char* name = nullptr;
            if (XFetchName(d, children[i], &name) && name && std::string(name) == "Kelvarin") found = children[i];
            if (name) XFree(name);
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    if (found && startedGames().count(pid)) startedWindows()[{d, found}] = pid;
    if (found && watchedGames().count(pid)) watchedWindows()[{d, found}] = pid;
    return found;
}

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgb[((size_t)y * width + x) * 3];
        return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    }
};

// The window's picture; of a watched game, a frame drawn after the call.
inline Shot grab(Display* d, Window w) {
    waitWindowFrames(d, w, 1, true);
    Shot shot;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return shot;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = a.width;
    shot.height = a.height;
    shot.rgb.resize((size_t)a.width * a.height * 3);
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            unsigned long p = XGetPixel(image, x, y);
            uint8_t* o = &shot.rgb[((size_t)y * a.width + x) * 3];
            o[0] = (p >> 16) & 0xFF;
            o[1] = (p >> 8) & 0xFF;
            o[2] = p & 0xFF;
        }
    XDestroyImage(image);
    return shot;
}

// Each channel of rgb within tolerance of argb's.
inline bool near(uint32_t rgb, uint32_t argb, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8)
        if (abs((int)((rgb >> shift) & 0xFF) - (int)((argb >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// Keeps the window on top (other tests share the display) and grabs it
// until the picture passes, the game ends or the time is up.
inline bool waitForPicture(Display* d, Window w, Game& game, Shot& shot, bool (*passes)(const Shot&),
                           double seconds) {
    bool shown = false;
    waitUntil(
        [&] {
            if (game.reap(0)) return true;
            XRaiseWindow(d, w);
            XSync(d, False);
            shot = grab(d, w);
            return shown = passes(shot);
        },
        std::chrono::duration<double>(seconds), 100ms);
    return shown;
}

// The menu screen's first picture: the main menu's button faces in the
// blue style (many pixels of that colour) and the white version label in
// the bottom left corner.
inline bool showsTheMainMenu(const Shot& s) {
    if (s.width < 200 || s.height < 200) return false;
    size_t faces = 0, label = 0;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) faces += near(s.at(x, y), 0x80A0C0, 4);
    for (int y = s.height - 24; y < s.height; y++)
        for (int x = 0; x < 200; x++) label += s.at(x, y) == 0xFFFFFF;
    return faces > 3000 && label > 20;
}

// The game screen: the bars' light grey along the bottom row and across
// a good part of the top one (the toolbar's buttons cover the rest).
inline bool showsTheGameScreen(const Shot& s) {
    if (s.width < 200 || s.height < 200) return false;
    size_t top = 0, bottom = 0;
    for (int x = 0; x < s.width; x++) {
        top += near(s.at(x, 3), 0xCCCCCC, 6);
        bottom += near(s.at(x, s.height - 3), 0xCCCCCC, 6);
    }
    return top * 10 > (size_t)s.width * 3 && bottom > (size_t)s.width / 2;
}

// Every rectangle (x, y, w, h, window pixels) that the list a game writes
// where KVR_GUI_NAMES says holds for the name, in the list's order (the
// order of the component tree). A line is the name and four numbers; a name
// may hold spaces (the sale confirmation's window does), so the numbers are
// read from the end of the line.
inline std::vector<std::array<int, 4>> componentRects(const std::string& listPath, const std::string& name) {
    std::vector<std::array<int, 4>> rects;
    std::istringstream list(readFile(listPath));
    std::string line;
    while (std::getline(list, line)) {
        std::array<int, 4> r;
        size_t end = line.size();
        bool ok = true;
        for (int k = 3; k >= 0 && ok; k--) {
            const size_t space = end ? line.rfind(' ', end - 1) : std::string::npos;
            ok = space != std::string::npos && end > space + 1;
            if (!ok) break;
            char* stop = nullptr;
            const std::string word = line.substr(space + 1, end - space - 1);
            r[k] = (int)strtol(word.c_str(), &stop, 10);
            ok = *stop == 0;
            end = space;
        }
        if (ok && line.compare(0, end, name) == 0 && end == name.size()) rects.push_back(r);
    }
    return rects;
}

// The rectangle of the first component of that name; false when the list
// does not hold it.
inline bool componentRect(const std::string& listPath, const std::string& name, int rect[4]) {
    const std::vector<std::array<int, 4>> all = componentRects(listPath, name);
    if (all.empty()) return false;
    memcpy(rect, all[0].data(), sizeof(int) * 4);
    return true;
}

inline void sendClose(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

// The time stamp of the next input event this program sends: later than
// every earlier one. The window library drops a key press whose stamp is not
// later than the last press of that key (it takes it for the input method's
// copy), so presses that all carried one stamp reached the game only once.
inline Time nextEventTime() {
    static Time last = 1000;
    return last += 10;
}

// One mouse button event at (x, y) of the window.
inline void sendButton(Display* d, Window w, int type, unsigned int button, int x, int y) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.window = w;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.time = nextEventTime();
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = button;
    e.xbutton.same_screen = True;
    if (type == ButtonRelease) e.xbutton.state = Button1Mask << (button - 1);
    XSendEvent(d, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    XSync(d, False);
    settle(d, w, 2, 200ms);
}

// The pointer moved to (x, y) of the window, with the button up: the game
// sees it there in its next frames (a tool's preview follows it).
inline void movePointer(Display* d, Window w, int x, int y) {
    XWarpPointer(d, 0, w, 0, 0, 0, 0, x, y);
    XSync(d, False);
    settle(d, w, 2, 300ms);
}

// A left click at (x, y) of the window: the server's pointer moves there
// (the game asks the server where it is), then the press and, a few frames
// later, the release reach the window.
inline void sendClick(Display* d, Window w, int x, int y) {
    XWarpPointer(d, 0, w, 0, 0, 0, 0, x, y);
    XSync(d, False);
    settle(d, w, 2, 200ms);
    sendButton(d, w, ButtonPress, Button1, x, y);
    sendButton(d, w, ButtonRelease, Button1, x, y);
}

// Notches of the mouse wheel at (x, y) of the window: towards the player
// (down) when notches > 0, away (up) when < 0.
inline void sendWheel(Display* d, Window w, int x, int y, int notches) {
    // The wheel acts on the view under the pointer: the game sees the
    // pointer arrive in a frame of its own before the notches.
    XWarpPointer(d, 0, w, 0, 0, 0, 0, x, y);
    XSync(d, False);
    settle(d, w, 2, 300ms);
    for (int i = 0; i < abs(notches); i++) sendButton(d, w, ButtonPress, notches > 0 ? Button5 : Button4, x, y);
}

// The left button pressed at (x0, y0) of the window, the pointer moved in
// steps to (x1, y1) with the button held, and released there: a slider's
// drag.
inline void sendDrag(Display* d, Window w, int x0, int y0, int x1, int y1) {
    XWarpPointer(d, 0, w, 0, 0, 0, 0, x0, y0);
    XSync(d, False);
    settle(d, w, 2, 200ms);
    sendButton(d, w, ButtonPress, Button1, x0, y0);
    for (int i = 1; i <= 8; i++) {
        XWarpPointer(d, 0, w, 0, 0, 0, 0, x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
        XSync(d, False);
        // Two frames: the one that wrote the count may have read its events already.
        settle(d, w, 2, 50ms);
    }
    settle(d, w, 2, 200ms);
    sendButton(d, w, ButtonRelease, Button1, x1, y1);
}

// A press (KeyPress) or a release (KeyRelease) of the key with that symbol.
inline void sendKeyEvent(Display* d, Window w, KeySym symbol, int type) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.time = nextEventTime();
    e.xkey.keycode = XKeysymToKeycode(d, symbol);
    e.xkey.same_screen = True;
    XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    XSync(d, False);
}

// A press and release of the key with that symbol.
inline void sendKey(Display* d, Window w, KeySym symbol) {
    for (int type : {KeyPress, KeyRelease}) {
        sendKeyEvent(d, w, symbol, type);
        settle(d, w, 2, 200ms);
    }
}

// The keys of text typed one after another (letters, digits, '-', '_', '.').
inline void sendText(Display* d, Window w, const std::string& text) {
    for (char c : text) {
        const char name[2] = {c, 0};
        KeySym k = c == '-' ? XK_minus : c == '_' ? XK_underscore : c == '.' ? XK_period : XStringToKeysym(name);
        if (k != NoSymbol) sendKey(d, w, k);
    }
}

// What the game screen writes beside the names list (Observation.h,
// kvrObsTilesWrite): its state and the map tiles in view, each with the
// window pixel of its centre.
struct SceneTile {
    int x = 0, y = 0, px = 0, py = 0;
    uint32_t word = 0;
    int low = 0, high = 0;
    std::string kind;
};
struct SceneView {
    bool read = false;
    unsigned long long ticks = 0;
    int paused = 0;
    unsigned cycle = 0;
    int sea = 0;  // corners below this height are under water
    std::vector<SceneTile> tiles;
    const SceneTile* at(int x, int y) const {
        for (const SceneTile& t : tiles)
            if (t.x == x && t.y == y) return &t;
        return nullptr;
    }
};

// Content bytes of the tile word.
inline constexpr uint32_t TRACK = 0x20, STRUCTURE = 0x40, SIGNAL = 0x61, TREE = 0x80;

inline uint32_t content(uint32_t word) { return (word >> 16) & 0xFF; }

// Ground a building may take: nothing on it, or trees, which it clears.
inline bool clearable(const SceneTile* t) { return t && (t->word == 0 || content(t->word) == TREE); }

inline SceneView readSceneView(const std::string& listPath) {
    SceneView v;
    std::istringstream in(readFile(listPath + ".tiles"));
    std::string word;
    while (in >> word) {
        if (word == "state") {
            in >> v.ticks >> v.paused >> v.cycle >> v.sea;
            v.read = !in.fail();
        } else if (word == "tile") {
            SceneTile t;
            in >> t.x >> t.y >> t.px >> t.py >> std::hex >> t.word >> std::dec >> t.low >> t.high >> t.kind;
            if (in.fail()) break;
            v.tiles.push_back(t);
        } else {
            break;
        }
    }
    return v;
}

// Waits until the named component stands in one place in two looks some
// frames of the game apart (a quarter second apart for a window of no game
// of ours): the first frames lay a page out before its texts have their
// sizes, and a slow game may still list its first layout. False when it
// never stood still within the time or the game ended.
inline bool stableRect(Display* d, Window w, Game& game, const std::string& listPath, const std::string& name,
                       int r[4], double seconds) {
    int last[4] = {-1, -1, -1, -1};
    bool found = false;
    waitUntil(
        [&] {
            if (game.reap(0)) return true;
            const bool listed = componentRect(listPath, name, r);
            found = listed && memcmp(r, last, sizeof(int) * 4) == 0;
            if (listed) memcpy(last, r, sizeof(int) * 4);
            if (!found) settle(d, w, STABLE_FRAMES, 250ms);
            return found;
        },
        std::chrono::duration<double>(seconds), 5ms);
    return found && !game.exited;
}

// Waits for the named component to stand still and clicks the middle of it
// until done() holds (or the game ends): the drawing tests that run beside
// this one share the display's one pointer and may move it between the warp
// and the press, so a click that did nothing is made again, as a player
// would, up to four times, each given twenty seconds. False when the
// component never stood still or no click did it.
template <class Done>
bool clickComponent(Display* d, Window w, Game& game, const std::string& listPath, const std::string& name,
                    double seconds, Done&& done) {
    int r[4];
    if (!stableRect(d, w, game, listPath, name, r, seconds)) return false;
    for (int attempt = 0; attempt < 4; attempt++) {
        sendClick(d, w, r[0] + r[2] / 2, r[1] + r[3] / 2);
        if (waitUntil([&] { return done() || game.reap(0); }, 20s, 200ms)) return done() || game.exited;
    }
    return false;
}

// Points of the window ordered by how much level, dry and empty ground the game's own
// reading of the tiles shows around the tile under each (the nearest tile
// middle), the most first for a site to be allowed, the least for one to be
// refused: on a hilly map most points are refused, and each costs some looks
// at the picture.
inline std::vector<std::pair<int, int>> levelGroundFirst(const std::string& listPath,
                                                         std::vector<std::pair<int, int>> points, bool allowed) {
    const SceneView view = readSceneView(listPath);
    if (!view.read || view.tiles.empty()) return points;
    const auto level = [&](const SceneTile& c) {
        int n = 0;
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                const SceneTile* t = view.at(c.x + dx, c.y + dy);
                n += clearable(t) && t->low >= view.sea && t->high == c.high && t->low + 1 >= t->high;
            }
        return n;
    };
    std::vector<std::pair<int, std::pair<int, int>>> ranked;
    for (const auto& p : points) {
        const SceneTile* under = nullptr;
        long best = LONG_MAX;
        for (const SceneTile& t : view.tiles) {
            const long dist = (long)(t.px - p.first) * (t.px - p.first) + (long)(t.py - p.second) * (t.py - p.second);
            if (dist < best) best = dist, under = &t;
        }
        ranked.push_back({under ? level(*under) : 0, p});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](const auto& a, const auto& b) { return allowed ? a.first > b.first : a.first < b.first; });
    for (size_t i = 0; i < points.size(); i++) points[i] = ranked[i].second;
    return points;
}

}  // namespace gameprocess
