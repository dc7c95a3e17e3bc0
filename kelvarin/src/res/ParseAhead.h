// Reading and parsing an asset folder's files on a thread of their own while
// the main thread opens the window (which the parsing does not need). The
// folder's load then takes each file's parsed form by the path its walk
// hands it, and reads a file that is not there itself: a file the thread
// could not read or parse is left out, so its failure is still the load's.
#pragma once

#include <string>
#include <unordered_map>

#include "glfw2.h"

struct ParseAhead {
    // Parses the file at `absolute` (the walk's `path`); NULL leaves it out.
    // Runs on the thread, and must throw nothing out of itself.
    void* (*parse)(const char* absolute, const char* path);
    void (*drop)(void* parsed);
    const char* extension;  // without its dot, compared ignoring case
    bool begun;
    GLFWthread thread = -1;
    std::string absolute{};  // the folder's: start-up changes folders
    std::string folder{};    // as the walk names it
    // Written only by the thread, read once it has ended.
    std::unordered_map<std::string, void*> parsed{};
};

// Starts the thread on the folder of the working directory. A missing folder
// or a thread that cannot be made leaves everything to the load.
void parseAheadBegin(ParseAhead* ahead, const char* folder);
// Waits for the thread and drops what was not taken.
void parseAheadEnd(ParseAhead* ahead);
// The parsed form of the walk's file path, the caller's from then on; waits
// for the thread first. NULL when the load must read the file itself.
void* parseAheadTake(ParseAhead* ahead, const char* path);
