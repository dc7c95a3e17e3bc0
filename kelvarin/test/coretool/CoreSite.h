// The first 4 x 4 site of the scene's map where the Train Core may stand, in
// row order; width 0 when there is none.
#pragma once

#include "Scene.h"
#include "tool/StructureBuild.h"

namespace scenetest {

inline KVRRect firstCoreSite() {
    for (int32_t y = 0; y + 4 <= (int32_t)scene.map.height; y++)
        for (int32_t x = 0; x + 4 <= (int32_t)scene.map.width; x++) {
            const KVRRect r{x, y, 4, 4};
            if (structureBuildScan(&r, 0, SBT_TRAIN_CORE, nullptr, false) == SBR_OK) return r;
        }
    return KVRRect{0, 0, 0, 0};
}

}  // namespace scenetest
