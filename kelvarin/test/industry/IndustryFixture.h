// A started fixture game for the structure and industry tests, with the
// shared world of WorldFixture.h on demand.
#pragma once

#include "SceneFixture.h"
#include "WorldFixture.h"
#include "KVRNetMessage.h"
#include "MapFile.h"
#include "EventLog.h"
#include "ds/InstanceList.h"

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

// The structure's own tick entry, run as the tick list walk runs it.
inline void stepOf(KVRStructure* s) {
    for (uint32_t i = 0; i < scene.tickList.entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&scene.tickList.entries, i);
        if (e->object == &s->disposable) return e->action(e->object);
    }
    ADD_FAILURE() << "no tick entry";
}

// Event-log lines with this text.
inline int logLines(const char* text) {
    int n = 0;
    for (size_t i = 0; i < scene.eventLog.entries.count; i++)
        n += strcmp(static_cast<const KVREventLogEntry*>(scene.eventLog.entries.slots[i].v)->text, text) == 0;
    return n;
}

// The child of a window with that name, or null.
inline Component* childNamed(Component* w, const char* name) { return w->find(w, componentNameIs, name); }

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
