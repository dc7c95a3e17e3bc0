// Solid modelling for the generated meshes: boxes, cylinders, wedges and a few
// shapes made of them, collected into primitive lists and written as OVO text.
// Coordinates are world units: one tile is 1.0 in x and y, z points up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- [SECTION] records ----

struct GeoVec {
    float x, y, z;
};

// One vertex as the meshes store it: position, normal, texture coordinate, colour.
struct GeoVertex {
    float p[3];
    float n[3];
    float t[2];
    float c[3];
};

// Affine transform applied to every shape added: p' = m · p + o (m row-major).
struct GeoXf {
    float m[9];
    float o[3];
};

// One primitive list (always triangles) in one primitive group.
struct GeoList {
    uint32_t group;
    std::vector<uint32_t> indices;
};

// A mesh being built: generator scratch, filled by the shape functions and
// written by geoOvoText. Shapes go into the current list with the current
// colour and transform.
struct GeoModel {
    std::vector<GeoVertex> vertices;
    std::vector<std::string> groups; // primitive group names: the material names
    std::vector<GeoList> lists;
    std::string mtllib;              // metadata "mtllib", relative to the mesh's folder or the root
    bool colours = true;             // write the colour attribute
    float colour[3] = {1, 1, 1};
    float uvScale = 1.0f;            // texture repeats per world unit
    GeoXf xf = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
};

// ---- [SECTION] state ----

// Starts a new primitive list in the group named material (created on first use).
void geoList(GeoModel& m, const char* material);
void geoColour(GeoModel& m, float r, float g, float b);
// Colour from 0xRRGGBB.
void geoColourHex(GeoModel& m, uint32_t rgb);

GeoXf geoIdentity();
GeoXf geoTranslate(float x, float y, float z);
// Rotation by degrees about the z (vertical) or the x axis.
GeoXf geoRotZ(float degrees);
GeoXf geoRotX(float degrees);
GeoXf geoRotY(float degrees);
GeoXf geoScale(float x, float y, float z);
// a after b: geoMul(a, b) applied to p is a(b(p)).
GeoXf geoMul(const GeoXf& a, const GeoXf& b);

// ---- [SECTION] shapes ----

// A triangle or a convex quad, wound so that its normal points away from inside.
void geoTri(GeoModel& m, GeoVec a, GeoVec b, GeoVec c, GeoVec inside);
void geoQuad(GeoModel& m, GeoVec a, GeoVec b, GeoVec c, GeoVec d, GeoVec inside);
// Axis-aligned box between two corners; bottom = false leaves out the floor face.
void geoBox(GeoModel& m, float x0, float y0, float z0, float x1, float y1, float z1, bool bottom = true);
// Box from its centre on the floor: centre (cx, cy), size (sx, sy), from z0 up by h.
void geoBlock(GeoModel& m, float cx, float cy, float z0, float sx, float sy, float h);
// Frustum along an axis (0 x, 1 y, 2 z) from base centre c over length, radii r0 at
// the base and r1 at the top, smooth sides, flat caps where the radius is not 0.
void geoCylinder(GeoModel& m, int axis, GeoVec c, float length, float r0, float r1, int segments, bool caps = true);
// Gable roof: a prism whose floor is the rectangle x0..x1, y0..y1 at z0 and whose
// ridge runs along x (ridgeAlongX) or y at height z1.
void geoWedge(GeoModel& m, float x0, float y0, float x1, float y1, float z0, float z1, bool ridgeAlongX);
// Ramp: floor x0..x1, y0..y1 at z0, rising to z1 at the far side of the given axis (0 x, 1 y).
void geoRamp(GeoModel& m, float x0, float y0, float x1, float y1, float z0, float z1, int axis);
// Flat upward rectangle at height z (a floor, a water surface, a paper sheet).
void geoPlate(GeoModel& m, float x0, float y0, float x1, float y1, float z);

// ---- [SECTION] output ----

// The mesh as OVO text: metadata (mtllib when set), primitive groups, vertices
// [v:3 n:3 t:2 c:3] (or without c) and one TRIANGLES list per GeoList. Numbers
// are printed with fixed precision so that the text is the same on every build.
std::string geoOvoText(const GeoModel& m);
// Maps the texture coordinates of vertices [first, end) onto the rectangle
// u0..u1, v0..v1 (their bounding box is stretched to fill it).
void geoUvRect(GeoModel& m, size_t first, float u0, float v0, float u1, float v1);
// Vertices and triangle count, for tests and the log.
size_t geoTriangleCount(const GeoModel& m);
