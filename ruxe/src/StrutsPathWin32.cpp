// The path tests on Windows: both slashes separate, and what counts as
// relative (drive letters, UNC names, a leading backslash) is the system's call.
#include "Struts.h"

#include <shlwapi.h>

bool charIsFileSeparator(int c) { return c == '/' || c == '\\'; }

bool pathIsRelative(const char* path) { return PathIsRelativeA(path) ? 1 : 0; }
