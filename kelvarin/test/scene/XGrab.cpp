/*
 * Reads a window's pixels over an X connection of its own: it searches the window tree down from
 * the root for a viewable window of exactly the given size and copies its image row by row.
 * Without a display, a match or an image the result is empty.
 */
#include "XGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Depth first: the subtree of a child that does not match is searched before its next sibling, and
// the first match ends the search.
Window findWindow(Display* d, Window parent, int width, int height) {
    Window root, up, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.width == width && a.height == height &&
            a.map_state == IsViewable)
            found = children[i];
        else
            found = findWindow(d, children[i], width, height);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

std::vector<uint32_t> scenetest::grabWindowRGB(int width, int height) {
    std::vector<uint32_t> out;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return out;
    XSync(d, False);
    const Window w = findWindow(d, DefaultRootWindow(d), width, height);
    XImage* image = w ? XGetImage(d, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap) : nullptr;
    if (image) {
        out.resize((size_t)width * height);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) out[(size_t)y * width + x] = (uint32_t)XGetPixel(image, x, y) & 0xFFFFFF;
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return out;
}
