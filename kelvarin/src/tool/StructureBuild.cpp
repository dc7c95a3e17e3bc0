#include "tool/StructureBuild.h"

#include "Scene.h"
#include "structures/Structure.h"

// ---- [SECTION] deposit queries ----

int64_t kvrDepositFindInRect(KVRRect rect, uint32_t depositType) {
    const PList* list = &scene.map.depositList;
    // In 64 bits: a rectangle at the edge of the i32 range must not wrap.
    const int64_t x1 = (int64_t)rect.x + rect.w, y1 = (int64_t)rect.y + rect.h;
    for (size_t i = 0; i < list->count; i++) {
        const KVRDeposit* d = pListAt<KVRDeposit>(list, i);
        if (d->type == depositType && rect.x <= d->x && d->x < x1 && rect.y <= d->y && d->y < y1) return (int64_t)i;
    }
    return -1;
}

const char* structureBuildDepositTest(const KVRStructureKind* kind, KVRRect rect) {
    return kvrDepositFindInRect(rect, kind->depositType) >= 0 ? nullptr : kind->requirement;
}
