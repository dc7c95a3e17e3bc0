// The opening of the benchmarks that run the real game: it reads its assets
// from the working folder, so a benchmark enters the application folder the
// build puts beside the test programs, then runs the game as a bench player.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "Main.h"
#include "SelfDir.h"

// Enters the application folder; false, with the reason printed, without one.
inline bool benchEnterAppDir() {
    const std::string dir = testdir::appFolder();
    if (chdir(dir.c_str()) == 0) return true;
    perror(dir.c_str());
    return false;
}

// The game's own start-up and loop with mainLoop as its frame: without Steam
// and a log file, in the "bench" player folder. Its exit status.
inline int benchRunGame(void (*mainLoop)(void)) {
    const char* words[] = {"kelvarin", "nosteam", "nolog", "user", "bench"};
    return kvrRun(5, const_cast<char**>(words), mainLoop);
}
