// The per-user binary files, read at start-up by the game's own start-up
// calls from the working directory, and written back where the game would.
// Their readers report a bad file themselves: nothing is expected to pass.
#include "Achievements.h"
#include "DesktopMemory.h"
#include "Faves.h"
#include "FuzzTarget.h"
#include "scenario/Scenario.h"

namespace {

void setUp(void) { fuzzEnterScratch(); }

void favesBody(const uint8_t* data, size_t size) {
    fuzzWriteFile("faves.dat", data, size);
    kvrFavesInit();
    kvrFavesUninit();
}

void desktopMemoryBody(const uint8_t* data, size_t size) {
    fuzzWriteFile("desktopMemory.dat", data, size);
    Disposable root;
    disposableInitL(LOC, &root, nullptr);
    TRY {
        FINALLY(0, disposeV, &root);
        desktopMemoryInit(&root);
    } END_TRY
}

void achievementsBody(const uint8_t* data, size_t size) {
    fuzzWriteFile("achievements.dat", data, size);
    kvrAchievementsInit();
    kvrAchievementsSave();
    kvrAchievementsUninit();
}

void scenariosBody(const uint8_t* data, size_t size) {
    fuzzWriteFile("scenarios.dat", data, size);
    kvrScenariosInit();
    kvrScenariosSave();
    kvrScenariosUninit();
}

}  // namespace

extern const FuzzTarget fuzzTarget_faves = {"faves", setUp, favesBody, 0};
extern const FuzzTarget fuzzTarget_desktopMemory = {"desktopMemory", setUp, desktopMemoryBody, 0};
extern const FuzzTarget fuzzTarget_achievements = {"achievements", setUp, achievementsBody, 0};
extern const FuzzTarget fuzzTarget_scenarios = {"scenarios", setUp, scenariosBody, 0};
