// The 3D models: one OVO mesh per Meshes entry and one MTL material library per
// Mtllibs entry, all below models/. Each mesh is modelled from boxes, cylinders
// and wedges; its primitive groups name materials of its library.
//
// Conventions: one tile is 1.0, z points up, a structure's origin is the centre
// of its footprint on the ground, a vehicle lies along x centred on the origin
// with its length over the couplers from the vehicle table. Colours are vertex
// colours (the materials carry no colour the game applies); texture coordinates
// are the world position projected along the face's main axis, one repeat a
// tile, so a bound texture tiles like a surface pattern. Trees and the title
// carry no colours: they are drawn in colours of their own.
#pragma once

#include "Catalogue.h"
#include "Geometry.h"

#include <string>

// Builds the mesh of one Meshes entry path ("structures/dam/water_0042").
// Paths without a model of their own get a plain stand-in of their folder's
// kind and the function returns false.
bool meshBuild(const std::string& path, GeoModel& out);

// The material library path (below models/, without extension) that a mesh
// entry links to, chosen among the Mtllibs entries; empty when none fits.
std::string meshLibraryOf(const Catalogue& mtllibs, const std::string& meshPath);

// One material as the library writes it.
struct MatSpec {
    const char* name;
    uint32_t diffuse;     // 0xRRGGBB
    float shininess;      // "Ns", 0 .. 1000
    const char* texture;  // "map_Kd" path below textures/, or NULL
};
// The material of a primitive group name (a palette entry; unknown names get a grey one).
MatSpec matSpec(const std::string& name);
// The MTL text of a library holding the named materials, in the order given.
std::string matLibraryText(const std::string& libraryPath, const std::vector<std::string>& materials);

// Writes models/**.ovo for every Meshes entry and models/**.mtl for every Mtllibs entry.
bool genModels(const GenContext& ctx, std::string& error);
