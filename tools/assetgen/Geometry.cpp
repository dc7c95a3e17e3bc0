/*
 * Builds triangle meshes in a GeoModel and prints them as OVO text. The shape functions take
 * corners in local coordinates, apply m.xf and store vertices through emit. Flat faces pass
 * through flatPoly, which settles winding and normal; the curved sides of geoCylinder emit their
 * own vertices. Colour, transform and uvScale are baked in as a shape is added, so they must be
 * set beforehand, and later changes leave existing vertices alone. geoUvRect can then refit
 * texture coordinates before geoOvoText writes the model.
 */
#include "Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// ---- [SECTION] vectors ----

static GeoVec vAdd(GeoVec a, GeoVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static GeoVec vSub(GeoVec a, GeoVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static GeoVec vMul(GeoVec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
static float vDot(GeoVec a, GeoVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static GeoVec vCross(GeoVec a, GeoVec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static GeoVec vNorm(GeoVec a) {
    float l = std::sqrt(vDot(a, a));
    // A zero vector becomes straight up instead of dividing by zero.
    return l > 0 ? vMul(a, 1.0f / l) : GeoVec{0, 0, 1};
}

static GeoVec xfPoint(const GeoXf& x, GeoVec p) {
    return {x.m[0] * p.x + x.m[1] * p.y + x.m[2] * p.z + x.o[0],
            x.m[3] * p.x + x.m[4] * p.y + x.m[5] * p.z + x.o[1],
            x.m[6] * p.x + x.m[7] * p.y + x.m[8] * p.z + x.o[2]};
}
// Directions leave out the offset o, since moving a shape must not turn its normals.
static GeoVec xfDir(const GeoXf& x, GeoVec p) {
    return {x.m[0] * p.x + x.m[1] * p.y + x.m[2] * p.z, x.m[3] * p.x + x.m[4] * p.y + x.m[5] * p.z,
            x.m[6] * p.x + x.m[7] * p.y + x.m[8] * p.z};
}

// ---- [SECTION] state ----

void geoList(GeoModel& m, const char* material) {
    uint32_t g = 0;
    while (g < m.groups.size() && m.groups[g] != material) g++;
    if (g == m.groups.size()) m.groups.emplace_back(material);
    // Opens a new list even when the material is the current one; only the group is reused.
    m.lists.push_back(GeoList{g, {}});
}

void geoColour(GeoModel& m, float r, float g, float b) {
    m.colour[0] = r;
    m.colour[1] = g;
    m.colour[2] = b;
}

void geoColourHex(GeoModel& m, uint32_t rgb) {
    // 0xFF8000 gives 1.0, 128 / 255 = 0.502 and 0.
    geoColour(m, ((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f);
}

GeoXf geoIdentity() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}}; }

GeoXf geoTranslate(float x, float y, float z) { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {x, y, z}}; }

// Degrees to sine and cosine with exact values at the quarter turns, so that
// rotated boxes stay axis-aligned to the last bit.
static void sinCosDeg(float degrees, float& s, float& c) {
    double d = std::fmod((double)degrees, 360.0);
    // fmod keeps the sign, so -90 becomes 270 here and takes the exact branch with s = -1, c = 0.
    if (d < 0) d += 360.0;
    if (d == 0) s = 0, c = 1;
    else if (d == 90) s = 1, c = 0;
    else if (d == 180) s = 0, c = -1;
    else if (d == 270) s = -1, c = 0;
    else {
        double r = d * 3.14159265358979323846 / 180.0;
        s = (float)std::sin(r);
        c = (float)std::cos(r);
    }
}

// Counter-clockwise seen from above: 90 degrees takes +x to +y.
GeoXf geoRotZ(float degrees) {
    float s, c;
    sinCosDeg(degrees, s, c);
    return {{c, -s, 0, s, c, 0, 0, 0, 1}, {0, 0, 0}};
}

// 90 degrees takes +y to +z.
GeoXf geoRotX(float degrees) {
    float s, c;
    sinCosDeg(degrees, s, c);
    return {{1, 0, 0, 0, c, -s, 0, s, c}, {0, 0, 0}};
}

// 90 degrees takes +z to +x.
GeoXf geoRotY(float degrees) {
    float s, c;
    sinCosDeg(degrees, s, c);
    return {{c, 0, s, 0, 1, 0, -s, 0, c}, {0, 0, 0}};
}

GeoXf geoScale(float x, float y, float z) { return {{x, 0, 0, 0, y, 0, 0, 0, z}, {0, 0, 0}}; }

GeoXf geoMul(const GeoXf& a, const GeoXf& b) {
    GeoXf r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            r.m[i * 3 + j] = a.m[i * 3] * b.m[j] + a.m[i * 3 + 1] * b.m[3 + j] + a.m[i * 3 + 2] * b.m[6 + j];
        // b's offset passes through a's matrix before a's offset is added. Translating by 1 in x
        // after a 90 degree geoRotZ takes (1, 0, 0) to (1, 1, 0); the opposite order gives (0, 2,
        // 0).
        r.o[i] = a.m[i * 3] * b.o[0] + a.m[i * 3 + 1] * b.o[1] + a.m[i * 3 + 2] * b.o[2] + a.o[i];
    }
    return r;
}

// ---- [SECTION] emitting ----

static GeoList& current(GeoModel& m) {
    // A shape added before any geoList call lands in a group named "default". The reference holds
    // only until another list is added.
    if (m.lists.empty()) geoList(m, "default");
    return m.lists.back();
}

// Appends one vertex in world coordinates (already transformed).
static uint32_t emit(GeoModel& m, GeoVec p, GeoVec n, float u, float v) {
    GeoVertex vx = {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {u, v}, {m.colour[0], m.colour[1], m.colour[2]}};
    m.vertices.push_back(vx);
    return (uint32_t)(m.vertices.size() - 1);
}

// Texture coordinate by projection along the dominant axis of the normal, in world units.
static void project(const GeoModel& m, GeoVec p, GeoVec n, float& u, float& v) {
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Ties go to z, then x. A wall facing +x takes (y, z), so the point (2, 3, 5) gets u = 3, v =
    // 5 before scaling; a slope with normal (0, 0.6, 0.8) is still mapped from above.
    if (az >= ax && az >= ay) u = p.x, v = p.y;
    else if (ax >= ay) u = p.y, v = p.z;
    else u = p.x, v = p.z;
    u *= m.uvScale;
    v *= m.uvScale;
}

// Flat polygon (3 or 4 corners, transformed), wound outward from the inside point.
static void flatPoly(GeoModel& m, GeoVec* q, int count, GeoVec inside) {
    // The cross product of two edges is normal to the face, but its sign depends on the corner
    // order, which the test against inside settles below.
    GeoVec n = vCross(vSub(q[1], q[0]), vSub(q[2], q[0]));
    // The first three corners may lie on one line or coincide; the other half of the quad then
    // supplies the normal.
    if (count == 4 && vDot(n, n) < 1e-12f) n = vCross(vSub(q[2], q[0]), vSub(q[3], q[0]));
    if (vDot(n, n) < 1e-14f) return; // degenerate: nothing to see
    GeoVec centre = q[0];
    for (int i = 1; i < count; i++) centre = vAdd(centre, q[i]);
    centre = vMul(centre, 1.0f / count);
    // Done after the transform, so a mirroring one is handled too. If inside lies in the plane of
    // the face the product is 0 and the given order stands.
    if (vDot(n, vSub(centre, inside)) < 0) {
        // Reversing swaps corners 0 and 2 of a triangle, or 0 with 3 and 1 with 2 of a quad.
        for (int i = 0; i < count / 2; i++) {
            GeoVec t = q[i];
            q[i] = q[count - 1 - i];
            q[count - 1 - i] = t;
        }
        n = vMul(n, -1);
    }
    n = vNorm(n);
    uint32_t idx[4];
    for (int i = 0; i < count; i++) {
        float u, v;
        project(m, q[i], n, u, v);
        // Each face gets its own vertices, so faces that meet at an edge keep separate normals and
        // the edge looks sharp.
        idx[i] = emit(m, q[i], n, u, v);
    }
    GeoList& l = current(m);
    l.indices.insert(l.indices.end(), {idx[0], idx[1], idx[2]});
    // The quad is split along the diagonal from corner 0 to corner 2, which suits convex quads
    // only.
    if (count == 4) l.indices.insert(l.indices.end(), {idx[0], idx[2], idx[3]});
}

// ---- [SECTION] shapes ----

void geoTri(GeoModel& m, GeoVec a, GeoVec b, GeoVec c, GeoVec inside) {
    // The inside point is transformed with the corners, so that flatPoly compares them in one
    // space. q is a local copy that it may reorder.
    GeoVec q[3] = {xfPoint(m.xf, a), xfPoint(m.xf, b), xfPoint(m.xf, c)};
    flatPoly(m, q, 3, xfPoint(m.xf, inside));
}

void geoQuad(GeoModel& m, GeoVec a, GeoVec b, GeoVec c, GeoVec d, GeoVec inside) {
    GeoVec q[4] = {xfPoint(m.xf, a), xfPoint(m.xf, b), xfPoint(m.xf, c), xfPoint(m.xf, d)};
    flatPoly(m, q, 4, xfPoint(m.xf, inside));
}

void geoBox(GeoModel& m, float x0, float y0, float z0, float x1, float y1, float z1, bool bottom) {
    GeoVec in = {(x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2};
    // Corners 0 to 3 go round the floor and 4 to 7 lie above them in the same order. Giving the
    // two box corners in swapped order still yields outward faces.
    GeoVec p[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                   {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    geoQuad(m, p[4], p[5], p[6], p[7], in); // top
    geoQuad(m, p[0], p[1], p[5], p[4], in); // y0 side
    geoQuad(m, p[1], p[2], p[6], p[5], in); // x1 side
    geoQuad(m, p[2], p[3], p[7], p[6], in); // y1 side
    geoQuad(m, p[3], p[0], p[4], p[7], in); // x0 side
    if (bottom) geoQuad(m, p[0], p[1], p[2], p[3], in);
}

void geoBlock(GeoModel& m, float cx, float cy, float z0, float sx, float sy, float h) {
    // A block standing on the ground has no bottom face, as it would not be seen.
    geoBox(m, cx - sx / 2, cy - sy / 2, z0, cx + sx / 2, cy + sy / 2, z0 + h, z0 > 0.001f);
}

void geoCylinder(GeoModel& m, int axis, GeoVec c, float length, float r0, float r1, int segments, bool caps) {
    GeoVec w = axis == 0 ? GeoVec{1, 0, 0} : axis == 1 ? GeoVec{0, 1, 0} : GeoVec{0, 0, 1};
    GeoVec u = axis == 0 ? GeoVec{0, 1, 0} : axis == 1 ? GeoVec{0, 0, 1} : GeoVec{1, 0, 0};
    // u, v and w form a right-handed set, so rising angles run counter-clockwise about w. The side
    // triangles skip flatPoly's outward test and depend on this order.
    GeoVec v = vCross(w, u);
    if (segments < 3) segments = 3;
    GeoVec top = vAdd(c, vMul(w, length));
    GeoVec mid = vAdd(c, vMul(w, length / 2));
    GeoList* l = &current(m);
    // The wider end sets the texture length around the side, in world units like the flat faces.
    float circumference = 6.2831853f * (r0 > r1 ? r0 : r1);
    for (int i = 0; i < segments; i++) {
        double a0 = 6.283185307179586 * i / segments, a1 = 6.283185307179586 * (i + 1) / segments;
        GeoVec d0 = vAdd(vMul(u, (float)std::cos(a0)), vMul(v, (float)std::sin(a0)));
        GeoVec d1 = vAdd(vMul(u, (float)std::cos(a1)), vMul(v, (float)std::sin(a1)));
        // The radial direction is tilted by the taper to stand square on the side. With r0 = 2, r1
        // = 1 and length 1 it leans up by 45 degrees; equal radii leave it purely radial.
        GeoVec n0 = vNorm(xfDir(m.xf, vAdd(vMul(d0, length), vMul(w, r0 - r1))));
        GeoVec n1 = vNorm(xfDir(m.xf, vAdd(vMul(d1, length), vMul(w, r0 - r1))));
        float u0 = circumference * i / segments * m.uvScale, u1 = circumference * (i + 1) / segments * m.uvScale;
        float vt = length * m.uvScale;
        // Neighbouring segments repeat the vertices of their shared edge with equal normals, so
        // shading stays smooth, and u can run on to the full circumference at the seam instead of
        // jumping back to 0.
        uint32_t a = emit(m, xfPoint(m.xf, vAdd(c, vMul(d0, r0))), n0, u0, 0);
        uint32_t b = emit(m, xfPoint(m.xf, vAdd(c, vMul(d1, r0))), n1, u1, 0);
        uint32_t t1 = emit(m, xfPoint(m.xf, vAdd(top, vMul(d1, r1))), n1, u1, vt);
        uint32_t t0 = emit(m, xfPoint(m.xf, vAdd(top, vMul(d0, r1))), n0, u0, vt);
        l = &current(m);
        // At a radius of 0 the two corners of that end coincide, and the triangle using both would
        // have no area.
        if (r0 > 0) l->indices.insert(l->indices.end(), {a, b, t1});
        if (r1 > 0) l->indices.insert(l->indices.end(), {a, t1, t0});
        // Each cap is a fan of triangles round its centre; mid lies between the ends, so both caps
        // face outward.
        if (caps && r0 > 0) geoTri(m, c, vAdd(c, vMul(d1, r0)), vAdd(c, vMul(d0, r0)), mid);
        if (caps && r1 > 0) geoTri(m, top, vAdd(top, vMul(d0, r1)), vAdd(top, vMul(d1, r1)), mid);
    }
}

void geoWedge(GeoModel& m, float x0, float y0, float x1, float y1, float z0, float z1, bool ridgeAlongX) {
    // A third of the way up under the ridge lies within the prism, so each face can be turned away
    // from this point.
    GeoVec in = {(x0 + x1) / 2, (y0 + y1) / 2, z0 + (z1 - z0) / 3};
    if (ridgeAlongX) {
        float ym = (y0 + y1) / 2;
        GeoVec a = {x0, y0, z0}, b = {x1, y0, z0}, c = {x1, y1, z0}, d = {x0, y1, z0};
        GeoVec r0 = {x0, ym, z1}, r1 = {x1, ym, z1};
        geoQuad(m, a, b, r1, r0, in);
        geoQuad(m, c, d, r0, r1, in);
        geoTri(m, a, r0, d, in);
        geoTri(m, b, c, r1, in);
        geoQuad(m, a, b, c, d, in);
    } else {
        float xm = (x0 + x1) / 2;
        GeoVec a = {x0, y0, z0}, b = {x1, y0, z0}, c = {x1, y1, z0}, d = {x0, y1, z0};
        GeoVec r0 = {xm, y0, z1}, r1 = {xm, y1, z1};
        geoQuad(m, b, c, r1, r0, in);
        geoQuad(m, d, a, r0, r1, in);
        geoTri(m, a, b, r0, in);
        geoTri(m, c, d, r1, in);
        geoQuad(m, a, b, c, d, in);
    }
}

void geoRamp(GeoModel& m, float x0, float y0, float x1, float y1, float z0, float z1, int axis) {
    GeoVec a = {x0, y0, z0}, b = {x1, y0, z0}, c = {x1, y1, z0}, d = {x0, y1, z0};
    // At the centre the slope is at half height, so a quarter of the height lies below it and
    // within the solid.
    GeoVec in = {(x0 + x1) / 2, (y0 + y1) / 2, z0 + (z1 - z0) / 4};
    // Axis 0 rises towards x1; any other value rises towards y1.
    if (axis == 0) {
        GeoVec bt = {x1, y0, z1}, ct = {x1, y1, z1};
        geoQuad(m, a, bt, ct, d, in);   // slope
        geoQuad(m, b, c, ct, bt, in);   // high wall
        geoTri(m, a, b, bt, in);
        geoTri(m, d, c, ct, in);
        geoQuad(m, a, b, c, d, in);
    } else {
        GeoVec ct = {x1, y1, z1}, dt = {x0, y1, z1};
        geoQuad(m, a, b, ct, dt, in);
        geoQuad(m, c, d, dt, ct, in);
        geoTri(m, b, c, ct, in);
        geoTri(m, a, d, dt, in);
        geoQuad(m, a, b, c, d, in);
    }
}

void geoPlate(GeoModel& m, float x0, float y0, float x1, float y1, float z) {
    // The reference point one unit below makes the rectangle face up, whichever way its corners
    // are given.
    geoQuad(m, {x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {(x0 + x1) / 2, (y0 + y1) / 2, z - 1});
}

// ---- [SECTION] output ----

// Fixed-point text without trailing zeros and without a negative zero.
static void putNum(std::string& out, float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", (double)f);
    // Zeros are stripped first, then a bare point: 1.2500 becomes 1.25 and 10.0000 becomes 10, as
    // stripping stops at the point. A tiny negative value prints as -0.0000, shrinks to -0 and is
    // replaced by 0.
    char* e = buf + std::strlen(buf);
    while (e > buf && e[-1] == '0') *--e = 0;
    if (e > buf && e[-1] == '.') *--e = 0;
    if (!std::strcmp(buf, "-0")) std::strcpy(buf, "0");
    out += buf;
}

std::string geoOvoText(const GeoModel& m) {
    std::string o;
    o += "# generated by kvr_assetgen\n";
    o += "METADATA ";
    // The number is the count of metadata lines that follow: the generator, and mtllib when set.
    o += m.mtllib.empty() ? "1\n" : "2\n";
    o += "generator: kvr_assetgen\n";
    if (!m.mtllib.empty()) o += "mtllib: " + m.mtllib + "\n";
    o += "PRIMITIVE_GROUPS " + std::to_string(m.groups.size()) + "\n";
    for (const std::string& g : m.groups) o += g + "\n";
    o += m.colours ? "VERTICES [v:3 n:3 t:2 c:3] " : "VERTICES [v:3 n:3 t:2] ";
    o += std::to_string(m.vertices.size()) + "\n";
    for (const GeoVertex& v : m.vertices) {
        const float* f[4] = {v.p, v.n, v.t, v.c};
        // A count of 0 drops the colour; this must agree with the layout named in the VERTICES
        // line.
        int counts[4] = {3, 3, 2, m.colours ? 3 : 0};
        bool first = true;
        for (int k = 0; k < 4; k++) {
            for (int i = 0; i < counts[k]; i++) {
                if (!first) o += ' ';
                first = false;
                putNum(o, f[k][i]);
            }
        }
        o += '\n';
    }
    o += "PRIMITIVE_LISTS " + std::to_string(m.lists.size()) + "\n";
    for (const GeoList& l : m.lists) {
        // The group is an index into the names written above, and the count is of indices, not
        // triangles.
        o += "TRIANGLES [" + std::to_string(l.group) + "] " + std::to_string(l.indices.size()) + "\n";
        for (size_t i = 0; i < l.indices.size(); i += 3) {
            o += std::to_string(l.indices[i]) + ' ' + std::to_string(l.indices[i + 1]) + ' ' +
                 std::to_string(l.indices[i + 2]) + '\n';
        }
    }
    return o;
}

void geoUvRect(GeoModel& m, size_t first, float u0, float v0, float u1, float v1) {
    // Nothing was added since first was taken; this also guards the read of the first vertex
    // below.
    if (first >= m.vertices.size()) return;
    float lo[2] = {m.vertices[first].t[0], m.vertices[first].t[1]}, hi[2] = {lo[0], lo[1]};
    for (size_t i = first; i < m.vertices.size(); i++) {
        for (int k = 0; k < 2; k++) {
            lo[k] = std::min(lo[k], m.vertices[i].t[k]);
            hi[k] = std::max(hi[k], m.vertices[i].t[k]);
        }
    }
    // A second pass, because the bounds must be complete before any coordinate is replaced.
    for (size_t i = first; i < m.vertices.size(); i++) {
        float* t = m.vertices[i].t;
        // With u from 2 to 6 mapped onto 0 to 0.5, u = 3 becomes 1 / 4 * 0.5 = 0.125. A range
        // without extent goes to u0 instead of dividing by zero.
        t[0] = hi[0] > lo[0] ? u0 + (t[0] - lo[0]) / (hi[0] - lo[0]) * (u1 - u0) : u0;
        t[1] = hi[1] > lo[1] ? v0 + (t[1] - lo[1]) / (hi[1] - lo[1]) * (v1 - v0) : v0;
    }
}

size_t geoTriangleCount(const GeoModel& m) {
    size_t n = 0;
    for (const GeoList& l : m.lists) n += l.indices.size() / 3;
    return n;
}
