// The event log window: every entry of the scene's event log as a row with
// its quality's icon and text, and buttons that go to the cause of an event
// or open the window of the train or building that caused it. The ticker
// opens it at the entry the player clicked; the toolbar button at the end.
// While open, the list follows the log: new entries append rows, and a view
// that showed the end keeps showing it.
#pragma once

#include <stdint.h>

struct Bar;
struct Component;
struct KVREventLogEntry;
struct ScrollPane;
struct Window;

enum : int32_t {
    EVL_ROW_HEIGHT = 20,
    EVL_SEPARATOR_HEIGHT = 2,
    EVL_VIEW_WIDTH = 400,
    EVL_VIEW_HEIGHT = 240,
};

// Opens the window if needed, highlights the entry (null: none) and scrolls
// so that its row (the last row when the entry is not in the log) is the
// lowest visible one.
void kvrEventLogShow(KVREventLogEntry* entry);
// Appends the entry's row and separator while the window is open.
void kvrEventLogAdd(KVREventLogEntry* entry);
// The list's offset that makes row k - 1 the lowest of the 240-unit view:
// 240 - 22 k.
int32_t evlEntryOffset(uint32_t k);
// The open cause of an entry: the train's window, the building's, or the
// error popup with the reason it cannot.
void evlOpenCause(const KVREventLogEntry* entry);

// The toolbar toggle "EventLogToggle".
void kvrEventLogBuildToolbar(Component* bar);

// The open window and its parts, or null.
Window* kvrEventLogWindow(void);
KVREventLogEntry* kvrEventLogHighlighted(void);
Bar* kvrEventLogList(void);
ScrollPane* kvrEventLogPane(void);
