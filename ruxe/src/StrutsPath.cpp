// The path tests on Linux: only '/' separates, and a path is absolute when it
// starts with one.
#include "Struts.h"

bool charIsFileSeparator(int c) { return c == '/'; }

bool pathIsRelative(const char* path) { return !charIsFileSeparator((unsigned char)path[0]); }
