#include "scenario/ScenarioState.h"

#include <string.h>

#include "KVRIO.h"
#include "Scene.h"

void kvrScenarioStateInit(KVRScenarioState* s) {
    memset(s, 0, sizeof *s);
    disposableInitL(LOC, &s->disposable, nullptr);
    s->disposable.name = "ScenarioState";
    instanceListAdd(&scene.renderList, &s->disposable, scenarioStateRender, 1000.0, INSTANCE_SEQUENCE_AUTO);
}

void scenarioStateRender(void*) {}

void kvrScenarioStateSave(const KVRScenarioState* s, OutputStream* out) { kvrIOWriteU(out, s->id); }

void kvrScenarioStateLoad(KVRScenarioState* s, InputStream* in) { s->id = kvrIOReadU(in); }

void kvrScenarioHighlightsClear(void) {}
void kvrScenarioStateOverlay(void) {}
