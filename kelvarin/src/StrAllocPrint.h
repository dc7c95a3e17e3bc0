// Formatted texts in blocks of exactly the size they need. The text is
// measured by the formatter itself (a zero-sized buffer), so the count always
// equals what it then writes. Blocks come from omalloc; free them with ofree.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include "Export.h"

// Start-up and shutdown steps of the module; measuring needs no device, so
// neither can fail.
void strAllocPrintInit(void);
void strAllocPrintUninit(void);

// Bytes the formatted text needs, terminator included. A formatter failure
// throws EXC_ARGUMENT (0x1) "Failed to calculate length for: %s" with the format.
size_t strAllocPrintSzA(const char* format, va_list args);
char* strAllocPrintA(const char* format, va_list args);
char* strAllocPrint(const char* format, ...) RUXE_PRINTF(1, 2);
