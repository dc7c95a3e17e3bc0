// The tutorial state of a game. Stand-in: identifier 0 (no tutorial) and no
// step; the tutorial scripts, their highlights and overlay come with the
// tutorials.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "Stream.h"

struct KVRScenarioState;
typedef void (*KVRScenarioStep)(KVRScenarioState* state);

struct KVRScenarioState {
    Disposable disposable;
    uint32_t id;  // KVRScenario value, 0 = none
    KVRScenarioStep step;
};

// Puts scenarioStateRender into the scene's render list at 1000.0.
void kvrScenarioStateInit(KVRScenarioState* state);
void scenarioStateRender(void* state);
// u32 identifier.
void kvrScenarioStateSave(const KVRScenarioState* state, OutputStream* out);
void kvrScenarioStateLoad(KVRScenarioState* state, InputStream* in);
void kvrScenarioHighlightsClear(void);
void kvrScenarioStateOverlay(void);
