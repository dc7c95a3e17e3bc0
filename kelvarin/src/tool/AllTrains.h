// The "Your Trains" window: every train of the game, or, once the player has
// picked a destination building on the map with its small pick tool, only
// the trains with an order to that building (or to any building of its
// industry). The filtered list follows trains that are destroyed; it is
// computed again on refresh and on a change of mode.
//
// Closing the window drops the filter and cancels a running pick: the pick
// tool would otherwise set a target for a window that no longer exists.
#pragma once

#include <stdint.h>

#include "ds/AList.h"

struct Component;
struct Disposable;
struct KVRStructure;
struct Train;
struct Window;

struct AllTrainsState {
    Window* window;
    Component* trainList;  // the TrainList widget
    KVRStructure* target;  // the picked destination, or null (no filter)
    uint8_t matchBuilding;  // 1 the exact building, 0 any building of its industry
    uint8_t picking;        // the pick tool is current
    AList filtered;         // Train*, while a target is set
    Disposable* pickTool;   // the running pick tool, or null
};
extern AllTrainsState allTrains;

// Disposes the window when it is open, else builds it.
void allTrainsToggleAction(void);
// "Show going to": drops the filter, cancels a running pick or starts one.
void atTargetToggle(void);
// Flips the match-building flag and, with a target, rebuilds the filter.
void atModeToggle(void);
// Clears the filtered list and rebuilds it.
void atRefreshAction(void);
// Makes the structure the target and rebuilds the filter (what a valid
// pick does); false, changing nothing, for a structure that train orders
// cannot name or while the window is closed.
bool atSetTarget(KVRStructure* target);
// Whether a train has an order to the target under the flag.
bool atTrainMatches(const Train* train, const KVRStructure* target, uint8_t matchBuilding);
// The trains the list shows: the filtered ones with a target, else all.
const AList* atListSource(void);
// The list's row that shows the train, or -1 (the window closed or the
// train filtered out).
int32_t atTrainRow(const Train* train);
// The pick tool's view input (the scene's current view) and render.
void atPickMouse(void* tool);
void atPickRender(void* tool);

// The toolbar toggle "AllTrainsToggleButton".
void kvrAllTrainsBuildToolbar(Component* container);
