/*
 * Keeps one geometry record per window name in windowMemory and carries the map to and from the
 * file. desktopMemoryInit sets up the map and fills it from the file; desktopAddMem then applies a
 * window's record and adds a listener that stores the geometry again on closing. Open windows are
 * brought up to date by desktopMemRefresh, which has to come before a write if their current
 * places are to be saved. Lookups that may create a record go through desktopMemFind.
 */
#include "DesktopMemory.h"

#include <stdio.h>
#include <string.h>

#include "Exception.h"
#include "KVRIO.h"
#include "Memory.h"
#include "UserFile.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Window.h"

LHMap windowMemory;
Disposable desktopMemory;

namespace {

constexpr const char MEMORY_FILE[] = "desktopMemory.dat";
// Bytes of a record after its name: four i32, the open byte, three of padding.
enum { RECORD_BYTES = 20 };

constexpr WindowMem NEW_RECORD = {INT_MIN, INT_MIN, 0, 0, 0};

WindowMem* newRecord(void) {
    WindowMem* mem = (WindowMem*)omallocL(LOC, sizeof(WindowMem));
    *mem = NEW_RECORD;
    return mem;
}

void freeRecords(void) {
    // The map only refers to the records, so they are freed here while its entries can still be
    // walked.
    for (LHMapEntry* e = windowMemory.oldest; e; e = e->newer) ofree(LOC, e->value.v);
    lhMapUninit(&windowMemory);
}

void readFile(InputStream* in, void*) {
    uint32_t version = kvrIOReadU(in);
    if (version != DESKTOP_MEMORY_VERSION) {
        // The current version is 0 and the value is unsigned, so any version refused here is a
        // higher one.
        if (version > DESKTOP_MEMORY_VERSION) userFileKeepNewer(MEMORY_FILE, version);
        THROW(EXC_FORMAT, "Unsupported version %u", version);
    }
    // Records are read one by one: a count beyond the file ends in a short read,
    // keeping the records before it.
    uint32_t count = kvrIOReadU(in);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t length = kvrIOReadU(in);
        // Checked before the name is read, because the buffer holds 255 bytes and a NUL.
        if (length > WINDOW_MEM_NAME_MAX) THROW(EXC_FORMAT, "Window name too long: %u", length);
        char name[WINDOW_MEM_NAME_MAX + 1];
        kvrIOReadStrN(in, length, name);
        // Looked up by its text, a name cut by a NUL would be another window's or none.
        if (strlen(name) != length) THROW(EXC_FORMAT, "Window name holds a NUL byte: %u", length);
        uint8_t bytes[RECORD_BYTES];
        // The record is read whole before it is parsed, so a file that ends inside it leaves the
        // map entry for this name untouched. The last three of the 20 bytes are padding and stay
        // unparsed.
        inputStreamReadFullyL(in, LOC, sizeof bytes, bytes);
        InputStream record = memoryInputStream(sizeof bytes, bytes);
        WindowMem mem;
        mem.x = kvrIOReadI(&record);
        mem.y = kvrIOReadI(&record);
        mem.width = kvrIOReadI(&record);
        mem.height = kvrIOReadI(&record);
        mem.open = kvrIOReadU8(&record);
        kvrIOValidateBool(&mem.open);
        // Skipped only after its bytes are consumed, so the next record starts at the right place;
        // desktopMemFind would throw on the empty name.
        if (length == 0) continue;  // a window without a name cannot ask for it
        *desktopMemFind(name) = mem;
    }
}

void writeFile(OutputStream* out, void*) {
    uint32_t count = 0;
    // The count precedes the records in the file, so this filter must match the one in the loop
    // below. A longer name has to be left out, because the reader rejects it and stops there.
    for (LHMapEntry* e = windowMemory.oldest; e; e = e->newer)
        if (strlen((const char*)e->key) <= WINDOW_MEM_NAME_MAX) count++;
    kvrIOWriteU(out, DESKTOP_MEMORY_VERSION);
    kvrIOWriteU(out, count);
    for (LHMapEntry* e = windowMemory.oldest; e; e = e->newer) {
        const char* name = (const char*)e->key;
        if (strlen(name) > WINDOW_MEM_NAME_MAX) continue;
        const WindowMem* mem = (const WindowMem*)e->value.v;
        kvrIOWriteStr(out, name);
        kvrIOWriteI(out, mem->x);
        kvrIOWriteI(out, mem->y);
        kvrIOWriteI(out, mem->width);
        kvrIOWriteI(out, mem->height);
        kvrIOWriteU8(out, mem->open ? 1 : 0);
        // Three zero bytes bring the part after the name to RECORD_BYTES: 16 + 1 + 1 + 2 = 20.
        kvrIOWriteU8(out, 0);
        kvrIOWriteU16(out, 0);
    }
}

}  // namespace

void desktopMemoryInit(Disposable* mainDisp) {
    disposableInitL(LOC, &desktopMemory, desktopMemoryDispose);
    desktopMemory.name = "desktopMemory";
    // The map must exist before the disposal is bound and the file is read, since both work on it.
    lhMapInit(&windowMemory, 15, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_REF);
    bindDisposal(mainDisp, &desktopMemory);
    userFileRead(MEMORY_FILE, readFile, nullptr, "Failed to read desktop memory file");
}

void desktopMemoryDispose(Disposable*) {
    // Written first, while the records still exist.
    desktopMemWrite();
    freeRecords();
}

void desktopMemWrite(void) {
    userFileSave(MEMORY_FILE, 0644, writeFile, nullptr, "Failed to write desktop memory file");
}

WindowMem* desktopMemFind(const char* name) {
    size_t length = name ? strlen(name) : 0;
    if (length == 0 || length > WINDOW_MEM_NAME_MAX)
        THROW(EXC_ARGUMENT, "Window name too long or empty for desktop memory: %zu", length);
    uint8_t isNew = 0;
    LHMapEntry* e = lhMapValidateEntry(&windowMemory, &isNew, name);
    // An entry that exists without a record is treated like a new one, so callers get a usable
    // pointer.
    if (isNew || !e->value.v) {
        ASlot slot;
        TRY {
            slot.v = newRecord();
        } CATCH(EXC_OUT_OF_MEMORY) {
            // No half-made entry stays behind for the writer to meet.
            lhMapRemoveEntry(&windowMemory, e);
            RETHROW();
        } END_TRY
        lhMapSetValue(&windowMemory, e, slot);
    }
    return (WindowMem*)e->value.v;
}

uint8_t* validateWindowMemName(const char* name) { return &desktopMemFind(name)->open; }

void desktopMemRemember(const char* name, int32_t x, int32_t y, int32_t width, int32_t height) {
    WindowMem* mem = desktopMemFind(name);
    mem->x = x;
    mem->y = y;
    mem->width = width;
    mem->height = height;
}

bool desktopMemApply(const WindowMem* mem, uint32_t flags, int32_t guiWidth, int32_t guiHeight, int32_t rect[4]) {
    // The size is restored only as a pair. A remembered 1000 x 500 in a GUI of 800 x 600 becomes
    // 800 x 500. The return value depends on the position alone.
    if ((flags & 2) && mem->width > 0 && mem->height > 0) {
        rect[2] = mem->width < guiWidth ? mem->width : guiWidth;
        rect[3] = mem->height < guiHeight ? mem->height : guiHeight;
    }
    // INT_MIN is the only mark for "not remembered"; other negative coordinates are restored as
    // they are.
    if ((flags & 1) && mem->x != INT_MIN && mem->y != INT_MIN) {
        rect[0] = mem->x;
        rect[1] = mem->y;
        return true;
    }
    return false;
}

// ---- [SECTION] windows ----

namespace {

const char* windowName(Window* window) { return window->component.disposable.name; }

void rememberWindow(Window* window) {
    const Component& c = window->component;
    desktopMemRemember(windowName(window), c.x, c.y, c.w, c.h);
}

}  // namespace

void desktopAddMem(Desktop* desktop, Window* window, uint32_t flags, int32_t placement) {
    // Compares the pointers, not the text: a window nobody named still points at the default name.
    if (windowName(window) == DISPOSABLE_DEFAULT_NAME)
        THROW(EXC_ARGUMENT, "Cannot have desktop memory for unnamed window");
    desktopAdd(desktop, window);
    const WindowMem* mem = desktopMemFind(windowName(window));
    Component& c = window->component;
    // Starts from the window's present geometry, so whatever the record does not supply stays as
    // it was.
    int32_t rect[4] = {c.x, c.y, c.w, c.h};
    const bool placed = desktopMemApply(mem, flags, guiRoot.width, guiRoot.height, rect);
    c.w = rect[2];
    c.h = rect[3];
    if (placed) {
        c.x = rect[0];
        c.y = rect[1];
        // A place remembered under a larger GUI can lie outside the present one.
        windowClamp(window, desktop);
    } else if (placement == DESKTOP_PLACE_CENTER) {
        desktopCenter(desktop, window);
    } else if (placement == DESKTOP_PLACE_CASCADE) {
        desktopCascade(desktop, window);
    } else if (placement == DESKTOP_PLACE_AT_MOUSE) {
        desktopPlaceAtMouse(desktop, window);
    }
    listenerAdd(&c.disposable.listeners, &desktop->component.disposable, desktopMemWindowClosed, nullptr, nullptr,
                0, 0);
}

void desktopMemWindowClosed(Listener*, void* source, int) { rememberWindow(static_cast<Window*>(source)); }

uint8_t* validateWindowMem(Window* window) { return validateWindowMemName(windowName(window)); }

void desktopMemRefresh(Desktop* desktop) {
    for (size_t i = 0; i < desktopCount(desktop); i++) {
        Window* window = desktopGet(desktop, i);
        const char* name = windowName(window);
        // Looks the name up without creating it, so windows that never had a record do not gain
        // one here.
        if (name && lhMapGetEntry(&windowMemory, name)) rememberWindow(window);
    }
}

void desktopMemUpdate(Desktop* desktop) {
    // Closed windows stored their geometry through the listener; this adds the ones still open
    // before the file is written.
    desktopMemRefresh(desktop);
    desktopMemWrite();
}
