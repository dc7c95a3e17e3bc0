// The clipboard read against a selection owner of the test's own on the X
// server (run under xvfb-run): delivered text, the length limit, no owner,
// and an owner that never answers, which must not hang the caller.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Memory.h"
#include "tk/Clipboard.h"

namespace {

// Owns CLIPBOARD on a connection of its own; answers UTF8_STRING requests
// with its text unless it is mute.
struct Owner {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard = 0, utf8 = 0;
    std::string text;
    bool mute = false;
    std::atomic<bool> stop{false};
    std::thread thread;

    bool start(const std::string& t, bool silent) {
        text = t;
        mute = silent;
        display = XOpenDisplay(nullptr);
        if (!display) return false;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        utf8 = XInternAtom(display, "UTF8_STRING", False);
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        XSync(display, False);
        if (XGetSelectionOwner(display, clipboard) != window) return false;
        thread = std::thread([this] { serve(); });
        return true;
    }

    void serve() {
        while (!stop) {
            pollfd fd = {ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 20);
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type != SelectionRequest || mute) continue;
                XSelectionRequestEvent& r = e.xselectionrequest;
                XSelectionEvent reply = {};
                reply.type = SelectionNotify;
                reply.requestor = r.requestor;
                reply.selection = r.selection;
                reply.target = r.target;
                reply.time = r.time;
                reply.property = None;
                if (r.target == utf8) {
                    XChangeProperty(display, r.requestor, r.property, utf8, 8, PropModeReplace,
                                    (const unsigned char*)text.data(), (int)text.size());
                    reply.property = r.property;
                }
                XSendEvent(display, r.requestor, False, 0, (XEvent*)&reply);
                XFlush(display);
            }
        }
    }

    ~Owner() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (display) XCloseDisplay(display);
    }
};

// Xvfb resets when its last client leaves, refusing connections meanwhile:
// each test keeps one connection open throughout.
class Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        keeper = XOpenDisplay(nullptr);
        ASSERT_NE(keeper, nullptr);
    }
    void TearDown() override {
        if (keeper) XCloseDisplay(keeper);
    }
    Display* keeper = nullptr;
};

constexpr double TIMEOUT_S = (double)CLIPBOARD_TIMEOUT_MS / 1000.0;

// One test for the three cases: CTest runs tests in parallel processes, and
// two of them owning the one CLIPBOARD selection at once would race.
TEST_F(Clipboard, OwnedTextLimitNoOwnerAndSilentOwner) {
    {
        SCOPED_TRACE("owner answers");
        Owner owner;
        std::string text = "Line one\r\nZo\xC3\xAB";  // passed on as sent, line breaks included
        ASSERT_TRUE(owner.start(text, false));
        char* got = nullptr;
        ASSERT_EQ(ruxeClipboardTextGet(&got, (unsigned)text.size()), 0);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), text);
        ofree(LOC, got);
        got = nullptr;
        EXPECT_EQ(ruxeClipboardTextGet(&got, (unsigned)text.size() - 1), 4);
        EXPECT_EQ(got, nullptr);
    }
    {
        // The owner above has gone: nobody holds the selection now.
        SCOPED_TRACE("no owner");
        char* got = nullptr;
        EXPECT_EQ(ruxeClipboardTextGet(&got, 100), 2);
        EXPECT_EQ(got, nullptr);
    }
    {
        SCOPED_TRACE("silent owner");
        Owner owner;
        ASSERT_TRUE(owner.start("never sent", true));
        char* got = nullptr;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(ruxeClipboardTextGet(&got, 100), 2);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(seconds, TIMEOUT_S * 0.9);
        EXPECT_LT(seconds, TIMEOUT_S + 2.0);
        EXPECT_EQ(got, nullptr);
    }
}

TEST(ClipboardText, NoServerGivesTheConnectionError) {
    const char* old = getenv("DISPLAY");
    std::string saved = old ? old : "";
    setenv("DISPLAY", ":4097", 1);  // no server there
    char* got = nullptr;
    EXPECT_EQ(ruxeClipboardTextGet(&got, 100), 1);
    EXPECT_EQ(got, nullptr);
    if (old) setenv("DISPLAY", saved.c_str(), 1);
    else unsetenv("DISPLAY");
}

TEST(ClipboardText, ErrorTexts) {
    const char* texts[] = {"OK", "Error opening clipboard", "No clipboard data", "Failed to lock clipboard",
                           "Clipboard content is too long", "Failed to convert clipboard data"};
    for (int i = 0; i < 6; i++) EXPECT_STREQ(ruxeClipboardErrorString(i), texts[i]);
    EXPECT_STREQ(ruxeClipboardErrorString(7), "Unknown clipboard error");
    EXPECT_STREQ(ruxeClipboardErrorString(-1), "Unknown clipboard error");
}

}  // namespace
