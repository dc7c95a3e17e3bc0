// Windows form of the DPI query: the game window is the first top-level
// window of this process; its DPI comes from GetDpiForWindow where the system
// has it, else from its device context.
#include "tk/DPI.h"

#include <stdio.h>
#include <windows.h>

DPIState dpi;

namespace {

enum { DPI_DEFAULT = 96 };

typedef UINT(WINAPI* GetDpiForWindowFn)(HWND);

template <class F>
F fn(void* p) {
    return reinterpret_cast<F>(p);
}

void* entry(void* module, const char* name) {
    return module ? reinterpret_cast<void*>(GetProcAddress((HMODULE)module, name)) : NULL;
}

BOOL CALLBACK takeOwnWindow(HWND window, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    *(HWND*)found = window;
    // Stopping the enumeration early is no failure of it.
    SetLastError(0);
    return FALSE;
}

}  // namespace

void dpiInit(void) {
    dpi = {};
    dpi.user32 = (void*)LoadLibraryA("User32.dll");
    dpi.shcore = (void*)LoadLibraryA("Shcore.dll");
    dpi.SetProcessDpiAwareness = entry(dpi.shcore, "SetProcessDpiAwareness");
    dpi.SetProcessDPIAware = entry(dpi.user32, "SetProcessDPIAware");
    dpi.GetDpiForWindow = entry(dpi.user32, "GetDpiForWindow");
}

int dpiGet(void) {
    if (!dpi.window) {
        HWND found = NULL;
        SetLastError(0);
        EnumWindows(takeOwnWindow, (LPARAM)&found);
        if (!found) {
            fputs("Failed to find GLFW Window\n", stderr);
            return DPI_DEFAULT;
        }
        DWORD error = GetLastError();
        if (error != 0) {
            fprintf(stderr, "Failed to enumerate windows: 0x%X\n", (unsigned)error);
            return DPI_DEFAULT;
        }
        dpi.window = (void*)found;
    }
    HWND window = (HWND)dpi.window;
    if (dpi.GetDpiForWindow) return (int)fn<GetDpiForWindowFn>(dpi.GetDpiForWindow)(window);
    HDC dc = GetDC(window);
    int value = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    return value;
}

void dpiTerminate(void) {
    if (dpi.shcore) FreeLibrary((HMODULE)dpi.shcore);
    if (dpi.user32) FreeLibrary((HMODULE)dpi.user32);
    dpi = {};
}
