// The system clipboard as UTF-8 text, read-only: the game's text inputs
// paste it. On Linux, the X server's CLIPBOARD selection.
#pragma once

#include "Export.h"

enum {
    CLIPBOARD_OK = 0,
    CLIPBOARD_NO_CONNECTION = 1,  // "Error opening clipboard"
    CLIPBOARD_NO_DATA = 2,        // no owner, no answer in time, or no UTF-8 text
    CLIPBOARD_LOCK_FAILED = 3,    // not on Linux
    CLIPBOARD_TOO_LONG = 4,
    CLIPBOARD_CONVERT_FAILED = 5, // an incremental transfer or a non-byte format
};

// How long the owner of the selection is waited for.
enum { CLIPBOARD_TIMEOUT_MS = 1000 };

// On CLIPBOARD_OK, *text receives a new NUL-terminated copy (ofree it) of at
// most maxLength bytes; on any other code *text is left alone. Out of memory
// throws EXC_OUT_OF_MEMORY (0x80000000).
RUXE_API int ruxeClipboardTextGet(char** text, unsigned maxLength);
RUXE_API const char* ruxeClipboardErrorString(int code);
