// What the runs that play a tutorial share: the tutorial begun from the main
// menu's Scenarios page, and the objectives window's lines and highlights as
// the game's names list tells them.
#pragma once

#include <stdlib.h>

#include <string>

#include "PlayedGame.h"

namespace gameprocess {

// The objectives list's height, -1 while it is not listed: one more line
// makes it taller.
inline int objectivesHeight(const PlayedGame& run) {
    int r[4];
    return componentRect(run.names, "ScenarioObjectivesList", r) ? r[3] : -1;
}

// The status of the line with that key and its ticks (its names-list entry
// "ScenarioLine.<key> status ticks"); false while the line is not shown.
inline bool lineStatus(const PlayedGame& run, const std::string& key, int* status, int* ticks = nullptr) {
    int r[4];
    if (!componentRect(run.names, "ScenarioLine." + key, r)) return false;
    *status = r[0];
    if (ticks) *ticks = r[1];
    return true;
}
// The status alone, -1 while the line is not shown.
inline int lineStatus(const PlayedGame& run, const std::string& key) {
    int s = -1;
    return lineStatus(run, key, &s) ? s : -1;
}

// Whether this frame frames the named component (within a pixel or two).
inline bool framesComponent(const PlayedGame& run, const char* name) {
    int r[4];
    if (!componentRect(run.names, name, r)) return false;
    for (const auto& h : componentRects(run.names, "ScenarioGuiHighlight"))
        if (abs(h[0] - r[0]) <= 1 && abs(h[1] - r[1]) <= 1 && abs(h[2] - r[2]) <= 2 && abs(h[3] - r[3]) <= 2)
            return true;
    return false;
}

// The game started to its menu for the run of that tag (openTheRun), then
// the Scenarios page, and from its button (the tutorial's identifier,
// "KVR_SCENARIO_ORDERS") into the tutorial: its game screen shows with the
// objectives window.
inline void beginTheTutorial(PlayedGame& run, const std::string& tag, const char* tutorial) {
    if (!openTheRun(run, tag)) return;
    ASSERT_TRUE(run.press("mmScenarios", tutorial)) << run.output();
    ASSERT_TRUE(run.press(tutorial, "ScenarioObjectivesWindow")) << run.output();
    Shot shot;
    ASSERT_TRUE(waitForPicture(run.d, run.w, run.game, shot, showsTheGameScreen, 120)) << run.output();
}

}  // namespace gameprocess
