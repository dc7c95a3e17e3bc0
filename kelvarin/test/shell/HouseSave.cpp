#include "HouseSave.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Exception.h"
#include "KVRNet.h"
#include "Main.h"
#include "MapGen.h"
#include "Scene.h"
#include "SceneSave.h"
#include "SelfDir.h"
#include "Views.h"
#include "menus/MainMenu.h"
#include "structures/House.h"
#include "structures/TownHall.h"
#include "tool/CoreTools.h"
#include "tool/StructureBuild.h"

namespace {

constexpr uint32_t METAL = 1, GLASS = 3;  // stash slots

}  // namespace

int houseSaveMake(const char* userDir, uint64_t seed, const char* name, uint64_t houses) {
    mkdir((testdir::appFolder() + "/user").c_str(), 0755);
    mkdir(userDir, 0755);
    if (chdir(userDir) != 0) return 2;
    exceptionInit();
    disposableInitL(LOC, &mainDisp, nullptr);
    kvrAutoloadInit();
    kvrAutoloadAll();
    const KVRGameConf conf = mmStartGameConf(seed);
    std::vector<uint8_t> heights((size_t)(conf.width + 1) * (conf.height + 1));
    mapGenBitmap(heights.data(), &conf);
    mapGenSeaShelf(heights.data(), conf.width + 1, conf.height + 1);
    sceneInitExt0(&conf, heights.data());
    KVRTownHall* hall = kvrTownHall();
    if (!hall) return 3;
    // The core by its command, on the first site its scan takes in rings
    // around the hall beyond the houses' first rings.
    const int32_t hx = hall->base.rect.x, hy = hall->base.rect.y;
    for (int32_t r = 10; r < 40 && !scene.trainCore; r++)
        for (int32_t dy = -r; dy <= r && !scene.trainCore; dy++)
            for (int32_t dx = -r; dx <= r && !scene.trainCore; dx++) {
                if (std::max(abs(dx), abs(dy)) != r) continue;
                const KVRRect rect{hx + dx, hy + dy, 4, 4};
                if (!kvrMapContains(&scene.map, rect.x, rect.y) ||
                    !kvrMapContains(&scene.map, rect.x + 3, rect.y + 3) ||
                    structureBuildScan(&rect, 0, SBT_TRAIN_CORE, nullptr, false) != SBR_OK)
                    continue;
                kvrNetAction(&ZEF_TYPE_NetCorePlacement, NetCorePlacement{{rect.x, rect.y, 4, 4}, false});
            }
    if (!scene.trainCore) return 4;
    // Glass and Metal for the houses, as a train would have brought them:
    // of the fourteen house types only the two of Glass and Metal can be
    // built from them.
    KVRIndustry* town = hall->base.industry;
    town->stock.amount[GLASS] += (int32_t)houses * 1000;
    town->stock.amount[METAL] += (int32_t)houses * 10000;
    for (int tick = 0; tick < 50000 && kvrTownCounter(town, KVR_HOUSE_COUNT) < houses; tick++) thStep(hall);
    if (kvrTownCounter(town, KVR_HOUSE_COUNT) != houses) return 5;
    kvrCamGoToStructure(&hall->base);
    sceneSaveFileL(name);
    return 0;
}
