// Reading and parsing an asset folder's files on threads of their own while
// the main thread opens the window (which the parsing does not need). The
// folder's load then takes each file's parsed form by the path its walk
// hands it, and reads a file that is not there itself: a file the thread
// could not read or parse is left out, so its failure is still the load's.
#pragma once

#include <string>
#include <unordered_map>

#include "glfw2.h"

// The most threads a folder is parsed on: its files are dealt out in turn.
constexpr int PARSE_AHEAD_MAX_THREADS = 3;

struct ParseAhead;

// One thread's share: every count-th file of the walk from the index-th.
struct ParseAheadWorker {
    ParseAhead* ahead;
    int index, count;
    GLFWthread thread = -1;
    // Written only by the thread, read once it has ended.
    std::unordered_map<std::string, void*> parsed{};
};

struct ParseAhead {
    // Parses the file at `absolute` (the walk's `path`); NULL leaves it out.
    // Runs on the threads, at once on several files, and must throw nothing
    // out of itself.
    void* (*parse)(const char* absolute, const char* path);
    void (*drop)(void* parsed);
    const char* extension;  // without its dot, compared ignoring case
    bool begun;
    std::string absolute{};  // the folder's: start-up changes folders
    std::string folder{};    // as the walk names it
    ParseAheadWorker workers[PARSE_AHEAD_MAX_THREADS]{};
};

// The threads a folder is parsed on here: the processors this process may
// use beyond the main thread and the window's driver, at least one and at
// most PARSE_AHEAD_MAX_THREADS.
int parseAheadThreads(void);
// Starts the threads on the folder of the working directory. A missing
// folder or a thread that cannot be made leaves its files to the load.
void parseAheadBegin(ParseAhead* ahead, const char* folder);
// Waits for the threads and drops what was not taken.
void parseAheadEnd(ParseAhead* ahead);
// The parsed form of the walk's file path, the caller's from then on; waits
// for the threads first. NULL when the load must read the file itself.
void* parseAheadTake(ParseAhead* ahead, const char* path);
