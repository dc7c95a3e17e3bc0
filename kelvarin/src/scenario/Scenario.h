// The tutorials: their reflected enumeration and the set of completed ones,
// kept for the whole run and stored in the per-user file "scenarios.dat".
// The rest of the tutorial framework and the save-game section come with the
// game scene.
#pragma once

#include <stdint.h>

#include "Zef.h"

// ---- [SECTION] reflected enum ----

// The nine tutorials. The identifier is the key of a tutorial in
// "scenarios.dat" and in save games; the title is the text of the tutorial
// list, the score screen and the event log line at completion. No zefErrVal
// attribute: zefOrd_KVRScenario gives 0 for an unknown name.
ZEF_ENUM typedef enum : uint32_t {
    KVR_SCENARIO_BASICS = 1 ZEF_VALUES("Introduction to the user interface"),
    KVR_SCENARIO_RULES = 2 ZEF_VALUES("What to do at the start of a game"),
    KVR_SCENARIO_SIGNALS = 3 ZEF_VALUES("How signals work and what they do"),
    KVR_SCENARIO_SIGNALS2 = 4 ZEF_VALUES("Common ways to use signals"),
    KVR_SCENARIO_ORDERS = 5 ZEF_VALUES("Assigning complex train orders"),
    KVR_SCENARIO_STATIONS = 6 ZEF_VALUES("Train Stations"),
    KVR_SCENARIO_TOWN = 7 ZEF_VALUES("Growing the town"),
    KVR_SCENARIO_POWER = 8 ZEF_VALUES("Electric power"),
    KVR_SCENARIO_SHUNTING = 9 ZEF_VALUES("Modifying trains using shunting"),
} KVRScenario;
// The row of zefAttr_KVRScenario: value, name (the identifier), title.
ZEF_ENUM_INFO(KVRScenario, const char* title;);
typedef ZefEnumValue_KVRScenario KVRScenarioInfo;

// ---- [SECTION] begin functions ----

// A tutorial's begin function. With resume false it builds the tutorial's
// world and starts the scene (a new game from the tutorial list); with resume
// true it re-attaches the tutorial's script to the started or loaded game.
typedef void (*KVRScenarioBegin)(uint32_t value, bool resume);

void kvrScenarioBeginBasics(uint32_t value, bool resume);
void kvrScenarioBeginRules(uint32_t value, bool resume);
void kvrScenarioBeginSignals(uint32_t value, bool resume);
void kvrScenarioBeginSignals2(uint32_t value, bool resume);
void kvrScenarioBeginOrders(uint32_t value, bool resume);
void kvrScenarioBeginStations(uint32_t value, bool resume);
void kvrScenarioBeginTown(uint32_t value, bool resume);
void kvrScenarioBeginPower(uint32_t value, bool resume);
void kvrScenarioBeginShunting(uint32_t value, bool resume);

// The begin function of a tutorial; nullptr for a value that names none.
KVRScenarioBegin kvrScenarioBeginOf(uint32_t value);

// ---- [SECTION] completed tutorials ----

enum : uint32_t { KVR_SCENARIOS_VERSION = 0 };

// Reads "scenarios.dat" from the working directory (the user directory at
// this point of start-up): version 0, then the same block twice, a count and
// that many identifiers. A missing file is silent; an unknown identifier is
// logged and skipped. A file whose first block fails or differs from the
// second is damaged: what either block holds counts, the faults are reported
// on standard error, and the next write first renames the file to
// "scenarios.dat.damaged" (as it does a file that could not be read at all).
// A newer version is kept aside as "scenarios.dat.newer-v<version>". Only
// other faults (running out of memory) pass on.
void kvrScenariosInit(void);
// Frees the set; safe to call again.
void kvrScenariosUninit(void);
// Writes "scenarios.dat" in one step (temporary file and rename): a failed
// write is reported on standard error and leaves the old file whole. A
// damaged file is renamed aside first; when that fails nothing is written.
void kvrScenariosSave(void);
// Marks the tutorial completed and saves, the first time only. A value
// outside 1..9 does nothing.
void kvrScenarioComplete(uint32_t value);
// Whether the tutorial is marked completed; false for any other value.
bool kvrScenarioCompleted(uint32_t value);
