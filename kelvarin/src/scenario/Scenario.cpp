#include "scenario/Scenario.h"

#include <stdio.h>

#include "Exception.h"
#include "KVRIO.h"
#include "Memory.h"
#include "Struts.h"
#include "UserFile.h"
#include "ds/BitSet.h"

namespace {

constexpr const char SCENARIOS_FILE[] = "scenarios.dat";

// Bit v set: the tutorial of KVRScenario value v has been completed. Only
// bits 1 to 9 are ever set.
BitSet completed;

bool isScenario(uint32_t value) { return value >= KVR_SCENARIO_BASICS && value <= KVR_SCENARIO_SHUNTING; }

// The count and the identifiers of the completed tutorials, in enum order.
void writeBlock(OutputStream* out) {
    const ZefEnum& e = ZEF_TYPE_KVRScenario;
    uint32_t count = 0;
    for (uint32_t i = 0; i < e.valueCount; i++) count += bitSetGet(&completed, (size_t)e.values[i]->value);
    kvrIOWriteU(out, count);
    for (uint32_t i = 0; i < e.valueCount; i++) {
        if (bitSetGet(&completed, (size_t)e.values[i]->value)) kvrIOWriteStr(out, e.values[i]->name);
    }
}

void writeFile(OutputStream* out, void*) {
    kvrIOWriteU(out, KVR_SCENARIOS_VERSION);
    // Two identical blocks; readers take the first.
    writeBlock(out);
    writeBlock(out);
}

void scenariosRead(InputStream* in, void*) {
    uint32_t version = kvrIOReadU(in);
    if (version != KVR_SCENARIOS_VERSION) {
        // A later build's file: the next save must not destroy it.
        userFileKeepNewer(SCENARIOS_FILE, version);
        THROW(EXC_FORMAT, "Unsupported version %u", version);
    }
    // Every identifier takes at least its u32 length.
    uint32_t count = kvrIOReadCount(in, "Scenarios", 4);
    for (uint32_t i = 0; i < count; i++) {
        char* name = kvrIOReadStr(in);
        int32_t value = zefOrd_KVRScenario(name);
        if (value != 0) {
            bitSetSet(&completed, (size_t)value, true);
        } else {
            lfprintln(LOC, stderr, "Unknown scenario %s", name);
        }
        ofree(LOC, name);
    }
}

}  // namespace

void kvrScenariosInit(void) {
    bitSetUninit(&completed);
    bitSetInit(&completed, 1);
    userFileRead(SCENARIOS_FILE, scenariosRead, nullptr, "Failed to read scenario file");
    fflush(stderr);
}

void kvrScenariosUninit(void) { bitSetUninit(&completed); }

void kvrScenariosSave(void) {
    userFileSave(SCENARIOS_FILE, 0644, writeFile, nullptr, "Failed to write scenario file");
}

void kvrScenarioComplete(uint32_t value) {
    if (!isScenario(value) || bitSetGet(&completed, value)) return;
    bitSetSet(&completed, value, true);
    kvrScenariosSave();
}

bool kvrScenarioCompleted(uint32_t value) { return bitSetGet(&completed, value); }

KVRScenarioBegin kvrScenarioBeginOf(uint32_t value) {
    static constexpr KVRScenarioBegin begins[] = {
        nullptr,
        kvrScenarioBeginBasics,
        kvrScenarioBeginRules,
        kvrScenarioBeginSignals,
        kvrScenarioBeginSignals2,
        kvrScenarioBeginOrders,
        kvrScenarioBeginStations,
        kvrScenarioBeginTown,
        kvrScenarioBeginPower,
        kvrScenarioBeginShunting,
    };
    return isScenario(value) ? begins[value] : nullptr;
}
