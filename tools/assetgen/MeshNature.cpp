// Trees: the pine at its stages, in colours of their own.
#include "MeshKit.h"

#include <cmath>

using namespace meshkit;

namespace {

// Trees carry no colours (the forest draws them with the pine texture and its
// own grey); u 0 .. 0.25 of the texture is bark, 0.25 .. 1 needles. The forest
// batches a chunk's trees with 16-bit indices, so a tree stays under 256 vertices.
void mTree(GeoModel& m, const std::string& n) {
    m.colours = false;
    part(m, "pine");
    float s = n == "pineSapling" ? 0.4f : 1.0f;
    size_t first = m.vertices.size();
    geoCylinder(m, 2, {0, 0, 0}, (n == "pineDead" ? 0.75f : 0.2f) * s, 0.035f * s, 0.035f * s, 6, false);
    geoUvRect(m, first, 0, 0, 0.25f, 1);
    if (n == "pineDead") {
        first = m.vertices.size();
        conveyor(m, {0, 0, 0.4f}, {0.15f, 0.02f, 0.55f}, 0.02f);
        conveyor(m, {0, 0, 0.5f}, {-0.12f, -0.05f, 0.62f}, 0.02f);
        conveyor(m, {0, 0, 0.3f}, {-0.05f, 0.14f, 0.42f}, 0.02f);
        geoUvRect(m, first, 0, 0, 0.25f, 1);
        return;
    }
    first = m.vertices.size();
    for (int i = 0; i < 3; i++) {
        float z = (0.15f + i * 0.22f) * s, r = (0.28f - i * 0.07f) * s;
        geoCylinder(m, 2, {0, 0, z}, 0.35f * s, r, 0.0f, 8);
    }
    geoUvRect(m, first, 0.25f, 0, 1, 1);
}

} // namespace

// ---- [SECTION] table ----

static const MeshFolderRow natureFolders[] = {
    {"trees/", mTree},
};
const MeshFamily meshNature{{}, natureFolders};
