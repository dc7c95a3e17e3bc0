// Small services shared by the whole system: the log line that names its
// caller, and the engine's own texts for system error numbers.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include "Exception.h"

// Writes "function(file:line): ", the formatted text and "\n"; returns the
// number of characters written. Does not flush.
RUXE_API int lfprintln(Location loc, FILE* stream, const char* format, ...) RUXE_PRINTF(3, 4);
RUXE_API int vlfprintln(Location loc, FILE* stream, const char* format, va_list args);

// A fixed English text for a system error number; numbers outside the table
// are printed into one shared static buffer that the next such call overwrites.
RUXE_API const char* errnoStr(int number);
