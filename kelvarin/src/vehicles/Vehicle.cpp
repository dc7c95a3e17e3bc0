#include "vehicles/Vehicle.h"

#include <string.h>

#include "Resources.h"
#include "res/Models.h"
#include "structures/Factory.h"

namespace {

struct CargoParts {
    const OVO* mesh;
    const char* shown;  // the one resource part name that is drawn
};

bool vhPartShown(uint32_t list, const void* context) {
    const CargoParts* c = static_cast<const CargoParts*>(context);
    const OVOPrimitiveList* l = &c->mesh->primitiveLists[list];
    if (!l->membershipCount) return true;
    const char* name = c->mesh->primitiveGroups[l->memberships[0]];
    if (strncmp(name, "RES_", 4) != 0) return true;
    return strcmp(name, c->shown) == 0;
}

}  // namespace

void vehicleDrawModel(const Model* model, uint32_t cargo) {
    if (!model || !model->mesh) return;
    const KVRResourceInfo* info = zefAttr_KVRResource((int32_t)cargo);
    // RES_NONE (also for an unknown bit) names no part.
    CargoParts c{model->mesh, info ? info->name : "RES_NONE"};
    kvrModelDrawLists(model, vhPartShown, &c);
}
