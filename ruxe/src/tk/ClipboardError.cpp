// The texts of the clipboard result codes, the same on every system.
#include "tk/Clipboard.h"

RUXE_API const char* ruxeClipboardErrorString(int code) {
    switch (code) {
        case CLIPBOARD_OK: return "OK";
        case CLIPBOARD_NO_CONNECTION: return "Error opening clipboard";
        case CLIPBOARD_NO_DATA: return "No clipboard data";
        case CLIPBOARD_LOCK_FAILED: return "Failed to lock clipboard";
        case CLIPBOARD_TOO_LONG: return "Clipboard content is too long";
        case CLIPBOARD_CONVERT_FAILED: return "Failed to convert clipboard data";
        default: return "Unknown clipboard error";
    }
}
