// The real executable on the test display: it opens its window, draws frames
// of the plain screen, and ends with 0 when the window is closed. The test
// finds the window, takes a screenshot, checks the clear colour, and sends
// the close request a window manager would.
// gtest first: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <lodepng.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PlainScreen.h"

namespace {

// readlink adds no terminating zero, hence the byte kept free and the explicit path[n] = 0.
// dirname may return a pointer into path, which is copied into the returned string before the
// array goes out of scope.
std::string selfDir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    return dirname(path);
}

// Seconds on the monotonic clock, so that deadlines do not shift when the system time is set.
double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The top-level window of the given process (GLFW sets _NET_WM_PID).
Window findWindow(Display* d, pid_t pid) {
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    // Only direct children of the root are searched, which is where a top-level window stays as
    // long as no window manager puts it inside a frame.
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; i++) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        // Xlib hands back format 32 properties as an array of unsigned long, even where long has
        // 64 bits, hence the cast below. The data is allocated by Xlib and needs XFree whether or
        // not it matches.
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && (pid_t)*reinterpret_cast<unsigned long*>(data) == pid) {
            char* name = nullptr;
            // The process id alone does not settle it: the title must match too, so another window
            // of the same process is not taken.
            if (XFetchName(d, children[i], &name) && name && std::string(name) == "Kelvarin") found = children[i];
            if (name) XFree(name);
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

struct Rgb {
    int r, g, b;
};

// Returns the window's pixels row by row from the top left. On failure the vector is empty and
// width and height are left as they were, so callers check for empty first.
std::vector<Rgb> grab(Display* d, Window w, int* width, int* height) {
    XWindowAttributes a;
    std::vector<Rgb> pixels;
    if (!XGetWindowAttributes(d, w, &a)) return pixels;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return pixels;
    *width = a.width;
    *height = a.height;
    pixels.resize((size_t)a.width * a.height);
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            // Assumes red, green and blue in 8 bits each from the top: 0x336699 becomes 51, 102,
            // 153.
            unsigned long p = XGetPixel(image, x, y);
            pixels[(size_t)y * a.width + x] = {(int)((p >> 16) & 0xFF), (int)((p >> 8) & 0xFF), (int)(p & 0xFF)};
        }
    XDestroyImage(image);
    return pixels;
}

bool isClearColour(Rgb c) {
    const int r = (KVR_PLAIN_SCREEN_COLOR >> 16) & 0xFF, g = (KVR_PLAIN_SCREEN_COLOR >> 8) & 0xFF,
              b = KVR_PLAIN_SCREEN_COLOR & 0xFF;
    // Each channel may be off by 2, which leaves room for rounding on the way to the screen.
    return abs(c.r - r) <= 2 && abs(c.g - g) <= 2 && abs(c.b - b) <= 2;
}

TEST(FirstWindow, OpensDrawsAndExitsZeroWhenClosed) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    std::string appDir = selfDir() + "/../../app";
    std::string exe = appDir + "/kelvarin";
    ASSERT_EQ(access(exe.c_str(), X_OK), 0) << exe;
    std::string logPath = selfDir() + "/first-window.log";
    std::string shotPath = selfDir() + "/first-window.png";

    // The fork comes before XOpenDisplay, so the child does not inherit this test's X connection.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            // Descriptors 1 and 2 stay open across execl, so the game's output lands in the log
            // that is read at the end.
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // _exit skips the exit handlers and stdio buffers copied from the test process. The codes
        // tell a failed chdir (126) from a failed exec (127).
        if (chdir(appDir.c_str()) != 0) _exit(126);
        execl(exe.c_str(), "kelvarin", "nolog", "nosteam", (char*)nullptr);
        _exit(127);
    }

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    int status = 0;
    bool exited = false;
    // Checks every 20 ms without blocking. Once the child has been collected, exited stays true
    // and waitpid is not called again, so status keeps the real result.
    auto reap = [&](double timeout) {
        for (double end = now() + timeout; !exited && now() < end; usleep(20000))
            exited = waitpid(pid, &status, WNOHANG) == pid;
        return exited;
    };

    Window w = 0;
    for (double end = now() + 60; !w && now() < end && !reap(0); usleep(50000)) w = findWindow(d, pid);
    if (!w) {
        // A child already collected is not signalled, since its id may belong to another process
        // by then. After the kill, reap collects it so that no zombie remains.
        if (!exited) kill(pid, SIGKILL), reap(5);
        XCloseDisplay(d);
        FAIL() << "no window; output:\n" << std::ifstream(logPath).rdbuf();
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(d, w, &attributes);
    EXPECT_EQ(attributes.width, 1024);
    EXPECT_EQ(attributes.height, 680);

    // Other tests' windows may share the display: keep ours on top while the
    // frames come in, until the screen shows the clear colour.
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    bool drawn = false;
    for (double end = now() + 30; !drawn && now() < end && !reap(0); usleep(100000)) {
        XRaiseWindow(d, w);
        XSync(d, False);
        pixels = grab(d, w, &width, &height);
        // The centre and two opposite corners must match, so a partly painted window does not
        // count. At 1024 x 680 the centre is index 340 * 1024 + 512 = 348672.
        drawn = !pixels.empty() && isClearColour(pixels[(size_t)(height / 2) * width + width / 2]) &&
                isClearColour(pixels[0]) && isClearColour(pixels.back());
    }
    EXPECT_TRUE(drawn) << "the window never showed the clear colour";

    // The screenshot, as a PNG file beside the test, read back.
    if (!pixels.empty()) {
        // The last grab is saved even when the colour never appeared, which leaves a picture of
        // what was shown. lodepng wants tightly packed RGB, 3 bytes per pixel.
        std::vector<unsigned char> rgb;
        for (const Rgb& p : pixels) rgb.insert(rgb.end(), {(unsigned char)p.r, (unsigned char)p.g, (unsigned char)p.b});
        EXPECT_EQ(lodepng_encode24_file(shotPath.c_str(), rgb.data(), width, height), 0u);
        unsigned char* back = nullptr;
        unsigned bw = 0, bh = 0;
        ASSERT_EQ(lodepng_decode24_file(&back, &bw, &bh, shotPath.c_str()), 0u);
        EXPECT_EQ((int)bw, width);
        // The centre pixel again, now as a byte offset: 348672 * 3 = 1046016 at 1024 x 680.
        const unsigned char* mid = back + ((size_t)(bh / 2) * bw + bw / 2) * 3;
        EXPECT_TRUE(isClearColour({mid[0], mid[1], mid[2]}));
        free(back);
    }

    // The close request of a window manager.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, which is the game.
    XSendEvent(d, w, False, NoEventMask, &e);
    // Nothing below waits for a reply from the server, so without the flush the request could sit
    // in Xlib's output buffer while the test waits for the exit.
    XFlush(d);
    if (!reap(30)) {
        kill(pid, SIGKILL);
        reap(5);
        // ADD_FAILURE does not leave the test, so the display is still closed. A killed child then
        // fails the WIFEXITED check, which prints the log.
        ADD_FAILURE() << "the game did not end after the close request";
    }
    XCloseDisplay(d);

    std::stringstream out;
    out << std::ifstream(logPath).rdbuf();
    ASSERT_TRUE(WIFEXITED(status)) << out.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << out.str();
    EXPECT_NE(out.str().find("Window Close Requested"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("END (returnCode=0)"), std::string::npos) << out.str();
    // The count includes the program name: kelvarin, nolog and nosteam.
    EXPECT_NE(out.str().find("argc=3"), std::string::npos) << out.str();
    unsigned frames = 0;
    size_t at = out.str().find("Plain screen closed after ");
    ASSERT_NE(at, std::string::npos) << "the screen is disposed with the root";
    // If no number can be read, frames stays 0 and the check below fails.
    sscanf(out.str().c_str() + at, "Plain screen closed after %u frames", &frames);
    EXPECT_GE(frames, 1u);
}

}  // namespace
