// A started fixture game for the structure and industry tests, with the
// shared world of WorldFixture.h on demand.
#pragma once

#include "SceneFixture.h"
#include "WorldFixture.h"
#include "KVRNetMessage.h"

namespace industrytest {

// The message tables that start-up's autoload pass fills, once per program.
inline void netTables() {
    static bool done = false;
    if (!done) kvrNetMessageTablesInit(&mainDisp);
    done = true;
}

class IndustryGame : public scenetest::SceneGame {
protected:
    worldfixture::World world;
    // A scene with the shared world, started.
    void startWorld() {
        netTables();
        sceneInit0("industry");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        worldfixture::worldBuild(&world);
        sceneStart();
    }
    size_t structures() const { return scene.structureIDs.objects.count; }
    size_t industries() const { return scene.industryIDs.objects.count; }
};

}  // namespace industrytest
