#include "structures/Structure.h"

#include <string.h>

#include "Memory.h"
#include "Scene.h"

KVRIndustry* kvrIndustryNewL(Location loc) {
    KVRIndustry* i = static_cast<KVRIndustry*>(ocallocL(loc, sizeof(KVRIndustry)));
    disposableInitL(loc, &i->disposable, nullptr);
    i->disposable.selfBlock = i;
    i->disposable.name = "KVRIndustry";
    bindDisposal(&scene.disposable, &i->disposable);
    i->id = sceneRegisterID(&scene.industryIDs, &i->disposable);
    return i;
}

KVRStructure* kvrStructureNewL(Location loc, const KVRStructureKind* kind, int32_t x, int32_t y) {
    KVRStructure* s = static_cast<KVRStructure*>(ocallocL(loc, sizeof(KVRStructure)));
    disposableInitL(loc, &s->disposable, nullptr);
    s->disposable.selfBlock = s;
    s->disposable.name = kind->name;
    s->kind = kind;
    s->x = x;
    s->y = y;
    s->width = (int32_t)kind->width;
    s->height = (int32_t)kind->height;
    bindDisposal(&scene.disposable, &s->disposable);
    s->id = sceneRegisterID(&scene.structureIDs, &s->disposable);
    return s;
}
