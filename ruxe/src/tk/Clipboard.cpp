// Linux form: the X server's CLIPBOARD selection, over a connection of its own.
#include "tk/Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include "Exception.h"
#include "Struts.h"

namespace {

// Fetches the clipboard as UTF-8 text in one blocking call. It opens a connection, makes a window
// to receive the answer, asks the selection's owner to convert, waits a limited time for the
// notice and copies the property out. Each resource gets a finalizer, so the early returns also
// release what was acquired. The text is handed over only on success; other outcomes are told by
// the return code.
void closeDisplay(void* display) { XCloseDisplay((Display*)display); }

// A finalizer takes a single pointer, and destroying a window needs its display too.
struct OwnedWindow {
    Display* display;
    Window window;
};

void destroyWindow(void* owned) {
    OwnedWindow* w = (OwnedWindow*)owned;
    XDestroyWindow(w->display, w->window);
}

// Takes the address of the pointer, since it is registered while the pointer is still null and the
// property is read afterwards.
void freeData(void* data) {
    unsigned char** p = (unsigned char**)data;
    if (*p) XFree(*p);
}

// The monotonic clock keeps a change of the system time from stretching or cutting the wait.
long long nowMs(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

struct Wanted {
    Window window;
    Atom selection;
};

// Xlib runs this while it searches the queue, so it must not call Xlib itself.
Bool isOurNotify(Display*, XEvent* event, XPointer arg) {
    const Wanted* w = (const Wanted*)arg;
    return event->type == SelectionNotify && event->xselection.requestor == w->window &&
           event->xselection.selection == w->selection;
}

// Waits for the SelectionNotify of our request, leaving other events queued;
// false when none came within the time limit.
bool waitForNotify(Display* display, Wanted* wanted, XEvent* event) {
    // Fixed once, so a stream of unrelated events cannot prolong the wait.
    long long deadline = nowMs() + CLIPBOARD_TIMEOUT_MS;
    for (;;) {
        // Checked before polling: an event already in Xlib's queue would not make the socket
        // readable.
        if (XCheckIfEvent(display, event, isOurNotify, (XPointer)wanted)) return true;
        long long left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        // The result can be ignored, because the loop tests both the queue and the time again.
        poll(&fd, 1, (int)left);
        // Reads what arrived into the queue without blocking.
        XEventsQueued(display, QueuedAfterReading);
    }
}

}  // namespace

RUXE_API int ruxeClipboardTextGet(char** text, unsigned maxLength) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return CLIPBOARD_NO_CONNECTION;
    // What the finalizers reach lives outside the statement: they run after
    // the body's scope has ended.
    OwnedWindow owned = {display, 0};
    unsigned char* data = nullptr;
    // UTF8_STRING is looked up without creating it: if the server does not know the name, no
    // client can offer it. The read length counts 4-byte units, so 0x1fffffff allows almost 2 GiB
    // in one go. An INCR answer would arrive in pieces and is reported as a failed conversion. A
    // text of exactly maxLength bytes is accepted, and an empty property gives an empty string.
    TRY {
        FINALLY(0, closeDisplay, display);
        int screen = DefaultScreen(display);
        owned.window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 1,
                                           BlackPixel(display, screen), WhitePixel(display, screen));
        FINALLY(0, destroyWindow, &owned);
        Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
        Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        Atom property = XInternAtom(display, "XSEL_DATA", False);
        Atom incr = XInternAtom(display, "INCR", False);
        if (utf8 == None) return CLIPBOARD_NO_DATA;
        XConvertSelection(display, clipboard, utf8, property, owned.window, CurrentTime);
        XSync(display, False);
        XEvent event;
        Wanted wanted = {owned.window, clipboard};
        if (!waitForNotify(display, &wanted, &event) || event.xselection.property == None)
            return CLIPBOARD_NO_DATA;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        FINALLY(0, freeData, &data);
        if (XGetWindowProperty(display, owned.window, property, 0, 0x1fffffff, False, AnyPropertyType, &type,
                               &format, &items, &after, &data) != Success)
            return CLIPBOARD_NO_DATA;
        if (type == incr || (data && format != 8)) return CLIPBOARD_CONVERT_FAILED;
        if (items > maxLength) return CLIPBOARD_TOO_LONG;
        *text = strClnLenL(LOC, data ? (const char*)data : "", data ? (size_t)items : 0);
    } END_TRY
    return CLIPBOARD_OK;
}
