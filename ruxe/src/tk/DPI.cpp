/*
 * Derives the DPI from the monitor whose rectangle overlaps the game window most, dividing its
 * pixel height by its output's physical height. dpiInit has to run first: it fills the shared dpi
 * record, and while that record is empty dpiGet goes straight to the X screen's figure. Failures
 * inside dpiGet print a line, free what is held so far and end in the same fallback. dpiTerminate
 * empties the record again.
 */
#include "tk/DPI.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdint.h>

#include "glfw2.h"

DPIState dpi;

namespace {

typedef XRRScreenResources* (*GetScreenResourcesCurrent)(Display*, Window);
typedef void (*FreeScreenResources)(XRRScreenResources*);
typedef XRROutputInfo* (*GetOutputInfo)(Display*, XRRScreenResources*, RROutput);
typedef void (*FreeOutputInfo)(XRROutputInfo*);
typedef XRRCrtcInfo* (*GetCrtcInfo)(Display*, XRRScreenResources*, RRCrtc);
typedef void (*FreeCrtcInfo)(XRRCrtcInfo*);

// The record holds untyped pointers, so F has to match the entry point's real signature; nothing
// checks it.
template <class F>
F fn(void* p) {
    return reinterpret_cast<F>(p);
}

int fallback(Display* display) {
    puts("Failed to get DPI using XRandr, using fallback");
    // DefaultScreen reads through the display pointer, so a missing display has to leave here.
    if (!display) return 0;
    int screen = DefaultScreen(display);
    return dpiFromSize(DisplayHeight(display, screen), DisplayHeightMM(display, screen));
}

}  // namespace

int dpiFromSize(long pixels, long millimetres) {
    if (millimetres <= 0) return 0;
    // 1080 pixels on 286 mm give 95.92, which rounds to 96.
    double v = round((double)pixels * 25.4 / (double)millimetres);
    // Converting a double outside int's range is undefined, and a long may be wider than int, so
    // the result is clamped first.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

void dpiInit(void) {
    // The unversioned name is often installed only with development packages, hence the numbered
    // ones after it. The first that loads is kept.
    static const char* const names[] = {"libXrandr.so", "libXrandr.so.2", "libXrandr.so.1", "libXrandr.so.0"};
    dpi = {};
    for (const char* n : names) {
        dpi.handle = dlopen(n, RTLD_LAZY);
        if (dpi.handle) break;
    }
    if (!dpi.handle) {
        printf("Failed to load libXrandr.so: %s\n", dlerror());
        return;
    }
    struct Slot {
        const char* name;
        void** place;
    };
    const Slot slots[] = {
        {"XRRGetScreenResourcesCurrent", &dpi.XRRGetScreenResourcesCurrent},
        {"XRRFreeScreenResources", &dpi.XRRFreeScreenResources},
        {"XRRGetOutputInfo", &dpi.XRRGetOutputInfo},
        {"XRRFreeOutputInfo", &dpi.XRRFreeOutputInfo},
        {"XRRGetCrtcInfo", &dpi.XRRGetCrtcInfo},
        {"XRRFreeCrtcInfo", &dpi.XRRFreeCrtcInfo},
    };
    for (const Slot& s : slots) {
        *s.place = dlsym(dpi.handle, s.name);
        if (!*s.place) {
            printf("Failed to get function %s: %s\n", s.name, dlerror());
            // All or nothing: one missing function empties the record, so a non-null handle means
            // that all six pointers can be called. dlerror is read before dlclose, which could
            // replace its message.
            dlclose(dpi.handle);
            dpi = {};
            return;
        }
    }
}

int dpiGet(void) {
    Display* display = static_cast<Display*>(glfw2X11Display());
    Window window = (Window)glfw2X11Window();
    if (!dpi.handle || !display || !window) return fallback(display);

    Window root;
    int gx, gy;
    unsigned int width, height, border, depth;
    if (!XGetGeometry(display, window, &root, &gx, &gy, &width, &height, &border, &depth)) {
        puts("Failed to get window size");
        return fallback(display);
    }
    int x, y;
    Window child;
    // XGetGeometry's position is relative to the parent, which may be a window manager's frame.
    // CRTC rectangles use root coordinates, so the window's corner is translated to those.
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
        puts("Failed to get window position");
        return fallback(display);
    }
    XRRScreenResources* res = fn<GetScreenResourcesCurrent>(dpi.XRRGetScreenResourcesCurrent)(display, window);
    if (!res) {
        puts("XRRGetScreenResourcesCurrent failed");
        return fallback(display);
    }
    auto freeRes = fn<FreeScreenResources>(dpi.XRRFreeScreenResources);

    int64_t bestArea = 0;
    RROutput bestOutput = 0;
    unsigned int bestHeight = 0;
    for (int i = 0; i < res->ncrtc; i++) {
        XRRCrtcInfo* crtc = fn<GetCrtcInfo>(dpi.XRRGetCrtcInfo)(display, res, res->crtcs[i]);
        if (!crtc) {
            puts("XRRGetCrtcInfo failed");
            freeRes(res);
            return fallback(display);
        }
        // A CRTC that drives no output shows nothing and has no outputs[0] to read.
        if (crtc->noutput > 0) {
            int64_t left = x > crtc->x ? x : crtc->x;
            int64_t top = y > crtc->y ? y : crtc->y;
            // Widened before adding: a negative x plus the unsigned width would wrap. A window at
            // x 1800, 400 wide, covers 120 columns of a monitor spanning 0 to 1920 and 280 of one
            // starting at 1920, so with equal heights the second wins.
            int64_t right = (int64_t)x + width;
            int64_t cright = (int64_t)crtc->x + crtc->width;
            if (cright < right) right = cright;
            int64_t bottom = (int64_t)y + height;
            int64_t cbottom = (int64_t)crtc->y + crtc->height;
            if (cbottom < bottom) bottom = cbottom;
            if (right > left && bottom > top) {
                int64_t area = (right - left) * (bottom - top);
                // Strictly greater, so the first CRTC wins a tie, as with mirrored monitors.
                if (area > bestArea) {
                    bestArea = area;
                    bestOutput = crtc->outputs[0];
                    // Copied because the CRTC record is freed before the height is used.
                    bestHeight = crtc->height;
                }
            }
        }
        fn<FreeCrtcInfo>(dpi.XRRFreeCrtcInfo)(crtc);
    }
    if (bestArea == 0) {
        puts("Failed to find window overlap with any monitor");
        freeRes(res);
        return fallback(display);
    }
    XRROutputInfo* output = fn<GetOutputInfo>(dpi.XRRGetOutputInfo)(display, res, bestOutput);
    if (!output) {
        puts("XRRGetOutputInfo failed");
        freeRes(res);
        return fallback(display);
    }
    // An output without a physical size (Xvfb's, some projectors) cannot give
    // a figure: the X screen's own is used instead.
    unsigned long mm = output->mm_height;
    int result = dpiFromSize(bestHeight, (long)mm);
    // Both records are freed before the zero test, so the fallback path leaks nothing.
    fn<FreeOutputInfo>(dpi.XRRFreeOutputInfo)(output);
    freeRes(res);
    if (mm == 0) return fallback(display);
    return result;
}

void dpiTerminate(void) {
    if (dpi.handle) dlclose(dpi.handle);
    dpi = {};
}
