// The system's English text for a Windows error code.
#include "Struts.h"

#include <windows.h>

namespace {
char systemErrorBuffer[128];
}

const char* systemErrorStr(unsigned long code) {
    // System messages may contain inserts such as %1; no arguments are passed, so they must stay
    // unexpanded.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, (DWORD)code,
                             MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), systemErrorBuffer,
                             sizeof systemErrorBuffer, NULL);
    while (n > 0 && (systemErrorBuffer[n - 1] == '\n' || systemErrorBuffer[n - 1] == '\r')) systemErrorBuffer[--n] = 0;
    // Also reached when the text was nothing but line breaks. Codes above 0x7FFFFFFF print as
    // negative numbers.
    if (n == 0) snprintf(systemErrorBuffer, sizeof systemErrorBuffer, "%i", (int)code);
    return systemErrorBuffer;
}
