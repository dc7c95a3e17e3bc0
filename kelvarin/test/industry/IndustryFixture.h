// A started fixture game for the structure and industry tests, with the
// shared world of WorldFixture.h on demand.
#pragma once

#include "SceneFixture.h"
#include "WorldFixture.h"
#include "KVRNetMessage.h"
#include "MapFile.h"

#include <vector>

namespace industrytest {

// The message tables that start-up's autoload pass fills, once per program.
inline void netTables() {
    static bool done = false;
    if (!done) kvrNetMessageTablesInit(&mainDisp);
    done = true;
}

// The scene's map file section as bytes.
inline std::vector<uint8_t> mapBytes() {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    kvrMapSave(&scene.map, &out);
    std::vector<uint8_t> bytes((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    return bytes;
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
