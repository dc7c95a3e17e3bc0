// The saved game and its map section, read into a scene freshly made by
// sceneInit0 as a load does (the scene's data needs no window: its screen is
// only built, never drawn here), then disposed, which must free everything
// the reader made whether it finished or not.
#include "FuzzTarget.h"
#include "MapFile.h"
#include "Scene.h"
#include "SceneSave.h"

namespace {

void disposeScene(void*) {
    if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
}

// "saves" and the window memory file live in the working directory.
void setUp(void) { fuzzEnterScratch(); }

void mapFileBody(const uint8_t* data, size_t size) {
    sceneInit0("fuzz");
    TRY {
        FINALLY(0, disposeScene, nullptr);
        InputStream in = memoryInputStream(size, data);
        kvrMapLoad(&scene.map, &in);
    } END_TRY
}

void sceneSaveBody(const uint8_t* data, size_t size) {
    sceneInit0("fuzz");
    TRY {
        FINALLY(0, disposeScene, nullptr);
        InputStream in = memoryInputStream(size, data);
        sceneLoad(&in);
    } END_TRY
}

}  // namespace

// 0x20000: the file's structures and map disagree (a mine off its deposit).
constexpr uint32_t MAP_INCONSISTENT = 0x20000;

extern const FuzzTarget fuzzTarget_mapFile = {"mapFile", setUp, mapFileBody, EXC_IO_OR_FORMAT | MAP_INCONSISTENT};
extern const FuzzTarget fuzzTarget_sceneSave = {"sceneSave", setUp, sceneSaveBody,
                                                EXC_IO_OR_FORMAT | MAP_INCONSISTENT};
