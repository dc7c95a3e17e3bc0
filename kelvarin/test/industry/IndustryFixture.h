// A started fixture game for the structure and industry tests, with the
// shared world of WorldFixture.h on demand.
#pragma once

#include "SceneFixture.h"
#include "WorldFixture.h"
#include "KVRNetMessage.h"
#include "MapFile.h"

#include <algorithm>
#include <string>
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

// Finds the first StructureRecord whose reader name is name; the offset of
// its kind record.
inline size_t kindRecordOf(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string key = std::string(1, (char)name.size()) + std::string(3, '\0') + name;
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    EXPECT_NE(at, bytes.end()) << name;
    return (size_t)(at - bytes.begin()) + key.size() + 4;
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
