#include "scenario/Scenario.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "Exception.h"
#include "KVRIO.h"
#include "Memory.h"
#include "Struts.h"
#include "UserFile.h"
#include "ds/BitSet.h"

namespace {

constexpr const char SCENARIOS_FILE[] = "scenarios.dat";
constexpr const char SCENARIOS_DAMAGED[] = "scenarios.dat.damaged";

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

// One count-and-identifiers block, marking what it names in *found as it
// goes (what came before a fault stays marked); *end is where it stopped.
void readBlock(const uint8_t* data, size_t length, uint32_t* found, size_t* end) {
    InputStream in = memoryInputStream(length, data);
    // Every identifier takes at least its u32 length.
    uint32_t count = kvrIOReadCount(&in, "Scenarios", 4);
    for (uint32_t i = 0; i < count; i++) {
        char* name = kvrIOReadStr(&in);
        int32_t value = zefOrd_KVRScenario(name);
        if (value != 0) {
            *found |= 1u << value;
        } else {
            lfprintln(LOC, stderr, "Unknown scenario %s", name);
        }
        ofree(LOC, name);
    }
    *end = length - in.remaining;
}

// readBlock, its fault reported; false when it had one.
bool readBlockReported(const uint8_t* data, size_t length, uint32_t* found, size_t* end) {
    TRY {
        readBlock(data, length, found, end);
        return true;
    } CATCH(EXC_IO_OR_FORMAT) {
        fputs("Failed to read scenario file", stderr);
        exceptionPrint();
    } END_TRY
    return false;
}

// Far more than nine identifiers twice: a larger file is not one of ours.
constexpr size_t SCENARIOS_BYTES_MAX = 64 * 1024;
// Set when the file on disk could not be read whole: the next write keeps it aside first.
bool keepAside = false;

void scenariosRead(InputStream* in, void*) {
    // Until the file has been read whole: one that fails half way is kept aside too.
    keepAside = true;
    uint32_t version = kvrIOReadU(in);
    if (version != KVR_SCENARIOS_VERSION) {
        // A later build's file: the next save must not destroy it.
        userFileKeepNewer(SCENARIOS_FILE, version);
        THROW(EXC_FORMAT, "Unsupported version %u", version);
    }
    const size_t length = in->remaining;
    if (length > SCENARIOS_BYTES_MAX) THROW(EXC_FORMAT, "Scenario file of %zu bytes is too large", length + 4);
    std::vector<uint8_t> data(length);
    if (length) inputStreamReadFullyL(in, LOC, length, data.data());
    uint32_t found = 0;
    size_t end = 0;
    const bool first = readBlockReported(data.data(), length, &found, &end);
    // The two blocks are written alike; a file whose halves differ is damaged,
    // whatever the first one says.
    const bool whole = first && end * 2 == length && memcmp(data.data(), data.data() + end, end) == 0;
    keepAside = !whole;
    if (!whole) {
        // The second block starts right after a first that could be read,
        // else half way (where it is when bytes were changed, not cut).
        const size_t second = first ? end : length % 2 == 0 ? length / 2 : length;
        if (second < length) {
            size_t secondEnd = 0;
            readBlockReported(data.data() + second, length - second, &found, &secondEnd);
        }
        lfprintln(LOC, stderr, "%s is damaged: kept what its two copies hold; it is kept aside at the next write",
                  SCENARIOS_FILE);
    }
    for (uint32_t v = KVR_SCENARIO_BASICS; v <= KVR_SCENARIO_SHUNTING; v++)
        if (found & (1u << v)) bitSetSet(&completed, (size_t)v, true);
}

}  // namespace

void kvrScenariosInit(void) {
    bitSetUninit(&completed);
    bitSetInit(&completed, 1);
    keepAside = false;
    userFileRead(SCENARIOS_FILE, scenariosRead, nullptr, "Failed to read scenario file");
    fflush(stderr);
}

void kvrScenariosUninit(void) { bitSetUninit(&completed); }

void kvrScenariosSave(void) {
    if (keepAside) {
        // Never write over marks this build could not read: the old file goes beside the new one.
        if (rename(SCENARIOS_FILE, SCENARIOS_DAMAGED) == 0) {
            fprintf(stderr, "Kept the damaged %s as %s\n", SCENARIOS_FILE, SCENARIOS_DAMAGED);
        } else if (errno != ENOENT) {
            fprintf(stderr, "Failed to write scenario file: could not keep the damaged %s as %s: %s\n",
                    SCENARIOS_FILE, SCENARIOS_DAMAGED, errnoStr(errno));
            fflush(stderr);
            return;
        }
        keepAside = false;
    }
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
