// Windows form: the Win32 clipboard, opened without an owner window. Unicode
// text is converted to UTF-8; plain text is copied as its bytes stand.
#include "tk/Clipboard.h"

#include <limits.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "Exception.h"
#include "Memory.h"
#include "Struts.h"

namespace {

void closeClipboard(void*) { CloseClipboard(); }

void unlock(void* handle) { GlobalUnlock((HGLOBAL)handle); }

// The data's length up to its terminator; another program may have left the
// terminator out, so the block's own size bounds the search.
size_t boundedWideLength(HGLOBAL handle, const wchar_t* text) {
    return wcsnlen(text, GlobalSize(handle) / sizeof(wchar_t));
}

size_t boundedLength(HGLOBAL handle, const char* text) { return strnlen(text, GlobalSize(handle)); }

}  // namespace

RUXE_API int ruxeClipboardTextGet(char** text, unsigned maxLength) {
    if (!OpenClipboard(NULL)) return CLIPBOARD_NO_CONNECTION;
    TRY {
        FINALLY(0, closeClipboard, NULL);
        if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
            HGLOBAL handle = GetClipboardData(CF_UNICODETEXT);
            const wchar_t* wide = handle ? (const wchar_t*)GlobalLock(handle) : NULL;
            if (!wide) return CLIPBOARD_LOCK_FAILED;
            FINALLY(0, unlock, handle);
            size_t units = boundedWideLength(handle, wide);
            // Every UTF-16 unit gives at least one UTF-8 byte, and the size
            // counts the terminator: a text of maxLength units is already too long.
            if (units >= maxLength || units >= (size_t)INT_MAX) return CLIPBOARD_TOO_LONG;
            int size = 1;
            if (units > 0) {
                int n = WideCharToMultiByte(CP_UTF8, 0, wide, (int)units, NULL, 0, NULL, NULL);
                if (n < 1 || n >= INT_MAX) return CLIPBOARD_CONVERT_FAILED;
                size = n + 1;
            }
            if ((unsigned)size > maxLength) return CLIPBOARD_TOO_LONG;
            char* utf8 = (char*)omallocL(LOC, (size_t)size);
            if (units > 0) WideCharToMultiByte(CP_UTF8, 0, wide, (int)units, utf8, size - 1, NULL, NULL);
            utf8[size - 1] = 0;
            *text = utf8;
        } else {
            HGLOBAL handle = GetClipboardData(CF_TEXT);
            if (!handle) return CLIPBOARD_NO_DATA;
            const char* bytes = (const char*)GlobalLock(handle);
            if (!bytes) return CLIPBOARD_LOCK_FAILED;
            FINALLY(0, unlock, handle);
            size_t length = boundedLength(handle, bytes);
            if (length > maxLength) return CLIPBOARD_TOO_LONG;
            *text = strClnLenL(LOC, bytes, length);
        }
    } END_TRY
    return CLIPBOARD_OK;
}
