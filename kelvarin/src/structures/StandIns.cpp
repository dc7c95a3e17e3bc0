#include "structures/StandIns.h"

#include "Exception.h"
#include "KVRIO.h"
#include "Scene.h"
#include "structures/Structure.h"

namespace {

// The names the new game gives them.
const KVRStandInKind EXPORT_DOCK_KIND = {4, 4, 0, "ExportDock", "portRead"};
const KVRStandInKind IMPORT_DOCK_KIND = {4, 4, 0, "ImportDock", "portRead"};
const KVRStandInKind TRAIN_CORE_KIND = {3, 3, 0, "kvrTrainCore", nullptr};

// The stand-ins' map area is the tiles' structure bit: the grid takes the
// structure where the saved words carry it, as the new game placed it.
KVRStructure* readPlaced(InputStream* in, KVRIndustry* owner, const KVRStandInKind* kind) {
    const int32_t x = kvrIOReadI(in), y = kvrIOReadI(in);
    kvrStructureBoundsCheck(x, y, (int32_t)kind->width, (int32_t)kind->height);
    KVRStructure* s = kvrStructureNewL(LOC, kind, x, y);
    s->industry = owner;
    // Like every structure of an industry, it goes when the industry goes
    // (the industry may be the town's, disposed with its hall).
    if (owner) bindDisposal(&owner->disposable, &s->disposable);
    KVRMap* map = &scene.map;
    for (int32_t ty = y; ty < y + s->rect.h; ty++)
        for (int32_t tx = x; tx < x + s->rect.w; tx++)
            if (kvrTileContent(map->tiles[ty][tx]) & TILE_STRUCTURE) map->structureGrid[ty][tx] = s;
    return s;
}

}  // namespace

KVRStructure* portRead(InputStream* in, KVRIndustry* owner) {
    const uint8_t which = kvrIOReadU8(in);
    if (which > 1) THROW(EXC_FORMAT, "Bad dock kind %u", which);
    KVRStructure** slot = which ? &scene.importDock : &scene.exportDock;
    if (*slot) THROW(EXC_FORMAT, "Second %s dock", which ? "import" : "export");
    return *slot = readPlaced(in, owner, which ? &IMPORT_DOCK_KIND : &EXPORT_DOCK_KIND);
}

KVRStructure* kvrTrainCoreRead(InputStream* in, KVRIndustry* owner) {
    if (scene.trainCore) THROW(EXC_FORMAT, "Second train core");
    scene.trainCore = readPlaced(in, owner, &TRAIN_CORE_KIND);
    if (!scene.coreIndustry) scene.coreIndustry = owner;
    return scene.trainCore;
}

void kvrStandInWrite(KVRStructure* s, OutputStream* out) {
    if (s->reader == reinterpret_cast<const ZefFunction*>(kvrStructureReaderDecl("portRead")))
        kvrIOWriteU8(out, s == scene.importDock ? 1 : 0);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
}
