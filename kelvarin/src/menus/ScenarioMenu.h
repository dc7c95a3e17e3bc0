// The tutorial page ("Scenarios" on the main menu): one button a tutorial,
// in the order of KVRScenario, each marked when the tutorial has been
// completed; a button begins its tutorial as a new game.
#pragma once

#include "scenario/Scenario.h"

struct Button;
struct TrainMenu;

// Makes guiStyleViolet current and puts the page into the menu screen,
// replacing its page. The marks read the completed set as it is now. Each
// button is named by its tutorial's identifier ("KVR_SCENARIO_BASICS").
void scenarioMenuInit(TrainMenu* menu);
// The click, then the tutorial's begin function with resume false; once the
// tutorial runs, the menu goes. A begin that fails leaves the menu with the
// red error box, and no half-built game behind.
void scenarioStartAction(Button* button);
// The begin function of a tutorial value: kvrScenarioBeginOf; tests put
// their own here.
extern KVRScenarioBegin (*scenarioMenuBeginOf)(uint32_t value);
