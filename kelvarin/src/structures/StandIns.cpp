#include "structures/StandIns.h"

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "Exception.h"
#include "KVRIO.h"
#include "Scene.h"
#include "structures/Structure.h"

namespace {

const Model* standInModel(const KVRStructure* s) {
    if (s == scene.exportDock) return &models.structures.export;
    if (s == scene.importDock) return &models.structures.import;
    return nullptr;
}

// The models' quays and cranes point along +x: a dock turns that side out
// over its map edge.
float standInTurn(const KVRStructure* s) {
    const KVRMap& m = scene.map;
    if (s->rect.x + s->rect.w == (int32_t)m.width) return 0;
    if (s->rect.y + s->rect.h == (int32_t)m.height) return 90;
    if (s->rect.x == 0) return 180;
    return 270;
}

void standInRender(void* object) {
    const auto* s = static_cast<const KVRStructure*>(object);
    const Model* model = standInModel(s);
    if (!model || !model->mesh || !scene.map.heights) return;
    float cx = (float)s->rect.x + (float)s->rect.w * 0.5f, cy = (float)s->rect.y + (float)s->rect.h * 0.5f;
    float z = kvrMapHeightAt(&scene.map, V2{cx, cy}), sea = (float)scene.map.seaLevel * 0.25f;
    glPushMatrix();
    glTranslatef(cx, cy, z > sea ? z : sea);
    glRotatef(standInTurn(s), 0, 0, 1);
    glColor4f(1, 1, 1, 1);
    modelVBODrawAll(model);
    glPopMatrix();
    glCheckError(LOC, "the model of %s", s->disposable.name);
}

// The structure takes its whole footprint in the structure grid, as it did
// when placed (the bounds check refuses an occupied one); the tile words
// under it come from the file, and the map load refuses a footprint tile
// without the structure bit.
KVRStructure* readPlaced(InputStream* in, KVRIndustry* owner, const KVRStandInKind* kind) {
    const int32_t x = kvrIOReadI(in), y = kvrIOReadI(in);
    const int32_t w = (int32_t)kind->width, h = (int32_t)kind->height;
    kvrStructureBoundsCheck(x, y, w, h);
    KVRMap* map = &scene.map;
    KVRStructure* s = kvrStructureNewL(LOC, kind, x, y);
    if (owner) {
        // Bound like every structure of an industry: it must not outlive the
        // industry it names.
        TRY {
            bindDisposal(&owner->disposable, &s->disposable);
        } CATCH(EXC_ANY) {
            dispose(&s->disposable);
            RETHROW();
        } END_TRY
        s->industry = owner;
    }
    kvrStandInShow(s);
    for (int32_t ty = y; ty < y + h; ty++)
        for (int32_t tx = x; tx < x + w; tx++) map->structureGrid[ty][tx] = s;
    return s;
}

}  // namespace

KVRStructure* portRead(InputStream* in, KVRIndustry* owner) {
    const uint8_t which = kvrIOReadU8(in);
    if (which > 1) THROW(EXC_FORMAT, "Bad dock kind %u", which);
    KVRStructure** slot = which ? &scene.importDock : &scene.exportDock;
    if (*slot) THROW(EXC_FORMAT, "Second %s dock", which ? "import" : "export");
    return *slot = readPlaced(in, owner, which ? &kvrKindImportDock : &kvrKindExportDock);
}

void kvrStandInShow(KVRStructure* s) {
    instanceListAdd(&scene.renderList, &s->disposable, standInRender, 50.0, INSTANCE_SEQUENCE_AUTO);
}

void kvrStandInWrite(KVRStructure* s, OutputStream* out) {
    if (s->reader == reinterpret_cast<const ZefFunction*>(kvrStructureReaderDecl("portRead")))
        kvrIOWriteU8(out, s == scene.importDock ? 1 : 0);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
}
