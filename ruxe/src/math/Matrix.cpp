/*
 * Builds, multiplies, inverts and applies column-major 4×4 float and 3×3 double matrices. Most
 * in-place functions build an operand in a local and pass it to m4LoadProduct or m3LoadProduct,
 * while translation and scaling change just the columns concerned. Source matrices are passed by
 * value to the transposes, inverses and products, so the output may be the same matrix. Those that
 * invert leave the output alone when the determinant is too small, so their bool must be tested.
 * The last functions extract an axis and angle from a rotation and orthonormalise three axes.
 */
#include "math/Matrix.h"

#include <math.h>
#include <string.h>

const M4 M4_IDENTITY = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
const M3 M3_IDENTITY = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

namespace {

constexpr double DEG2RAD = 0.017453292519943295;
constexpr double RAD2DEG = 57.29577951308232;

// Needs a non-zero v: a zero length makes the factor infinite, and 0 × infinity fills the result
// with NaN.
V3 unit(V3 v) { return v3Mul(v, 1 / sqrtf(v3Dot(v, v))); }

// M4 rotations: float sine and cosine of the angle in radians rounded to float.
void sinCosF(double degrees, float* s, float* c) {
    float a = (float)(degrees * DEG2RAD);
    *s = sinf(a);
    *c = cosf(a);
}

// Rodrigues' formula: cosine on the diagonal, plus k times the products of the axis components,
// plus or minus sine times one component off the diagonal. For 90 degrees about (0, 0, 2) the axis
// becomes (0, 0, 1) and s and k are about 1, so e[1] is 1 and e[4] is -1: x turns to y.
M4* rotationF(M4* out, double degrees, float x, float y, float z) {
    float s, c;
    sinCosF(degrees, &s, &c);
    // The formula holds for a unit axis, so the length is divided out first. An all-zero axis
    // would divide 0 by 0 and give NaN.
    float len = sqrtf(x * x + y * y + z * z);
    x /= len;
    y /= len;
    z /= len;
    float k = 1 - c;
    *out = M4_IDENTITY;
    float* e = out->m;
    e[0] = c + k * x * x;
    e[1] = k * x * y + s * z;
    e[2] = k * x * z - s * y;
    e[4] = k * x * y - s * z;
    e[5] = c + k * y * y;
    e[6] = k * y * z + s * x;
    e[8] = k * x * z + s * y;
    e[9] = k * y * z - s * x;
    e[10] = c + k * z * z;
    return out;
}

// a × (x, y, z, w), as a weighted sum of a's columns. The result comes back by value, so a caller
// may store it in a column of the same matrix: the sums are finished before the store.
V4 combine(const M4& a, float x, float y, float z, float w) {
    const float* e = a.m;
    return {x * e[0] + y * e[4] + z * e[8] + w * e[12], x * e[1] + y * e[5] + z * e[9] + w * e[13],
            x * e[2] + y * e[6] + z * e[10] + w * e[14], x * e[3] + y * e[7] + z * e[11] + w * e[15]};
}

// Cofactor inverse of the 3×3 block (rows r, columns c at a stride) into inv;
// returns the determinant.
template <class T, class S>
T inverse3(const S* a, int stride, T inv[9]) {
    // Casting before the multiplication makes the products use T's precision. A stride of 4 steps
    // over row 3 of an M4; an M3 uses 3.
    auto at = [&](int r, int c) -> T { return (T)a[c * stride + r]; };
    T c00 = at(1, 1) * at(2, 2) - at(2, 1) * at(1, 2);
    T c01 = at(2, 1) * at(0, 2) - at(0, 1) * at(2, 2);
    T c02 = at(0, 1) * at(1, 2) - at(1, 1) * at(0, 2);
    // Expansion along column 0. The same three cofactors form row 0 of the result, hence their
    // reuse in inv[0], inv[3] and inv[6]. inv is still undivided here: the callers divide by det
    // once they have ruled out a value near zero.
    T det = at(0, 0) * c00 + at(1, 0) * c01 + at(2, 0) * c02;
    // inv column-major: element (r, c) is the cofactor of (c, r)
    inv[0] = c00;
    inv[1] = at(2, 0) * at(1, 2) - at(1, 0) * at(2, 2);
    inv[2] = at(1, 0) * at(2, 1) - at(2, 0) * at(1, 1);
    inv[3] = c01;
    inv[4] = at(0, 0) * at(2, 2) - at(2, 0) * at(0, 2);
    inv[5] = at(2, 0) * at(0, 1) - at(0, 0) * at(2, 1);
    inv[6] = c02;
    inv[7] = at(1, 0) * at(0, 2) - at(0, 0) * at(1, 2);
    inv[8] = at(0, 0) * at(1, 1) - at(1, 0) * at(0, 1);
    return det;
}

// The formula of rotationF, but in double from the angle to the stored elements. It too needs a
// non-zero axis.
M3* rotation3(M3* out, double degrees, double x, double y, double z) {
    double a = degrees * DEG2RAD, c = cos(a), s = sin(a), k = 1 - c;
    double len = sqrt(x * x + y * y + z * z);
    x /= len;
    y /= len;
    z /= len;
    return m3Load(out, c + k * x * x, k * x * y + s * z, k * x * z - s * y, k * x * y - s * z, c + k * y * y,
                  k * y * z + s * x, k * x * z + s * y, k * y * z - s * x, c + k * z * z);
}

}  // namespace

// ---- [SECTION] M4 loads ----

M4* m4Load(M4* out, float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
           float m9, float m10, float m11, float m12, float m13, float m14, float m15) {
    *out = M4{{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15}};
    return out;
}

M4* m4Load4(M4* out, V4 c0, V4 c1, V4 c2, V4 c3) {
    out->col[0] = c0;
    out->col[1] = c1;
    out->col[2] = c2;
    out->col[3] = c3;
    return out;
}

M4* m4LoadIdentity(M4* out) { return &(*out = M4_IDENTITY); }

M4* m4LoadTranslation(M4* out, float x, float y, float z) {
    *out = M4_IDENTITY;
    out->col[3] = {x, y, z, 1};
    return out;
}

M4* m4LoadTranslationV2(M4* out, V2 v) { return m4LoadTranslation(out, v.x, v.y, 0); }
M4* m4LoadTranslationV3(M4* out, V3 v) { return m4LoadTranslation(out, v.x, v.y, v.z); }

M4* m4LoadTranslationV4(M4* out, V4 v) {
    *out = M4_IDENTITY;
    // v.w lands in element 15 as given; a value other than 1 makes the matrix non-affine and sends
    // m4LoadInverse down its general path.
    out->col[3] = v;
    return out;
}

M4* m4LoadUniformScaling(M4* out, float s) { return m4LoadScaling(out, s, s, s); }

M4* m4LoadScaling(M4* out, float x, float y, float z) {
    *out = M4_IDENTITY;
    out->m[0] = x;
    out->m[5] = y;
    out->m[10] = z;
    return out;
}

M4* m4LoadRotationX(M4* out, double angle) {
    float s, c;
    sinCosF(angle, &s, &c);
    *out = M4_IDENTITY;
    // Column 1 becomes (0, c, s) and column 2 (0, -s, c), so a positive angle turns y toward z.
    out->m[5] = c;
    out->m[6] = s;
    out->m[9] = -s;
    out->m[10] = c;
    return out;
}

M4* m4LoadRotationY(M4* out, double angle) {
    float s, c;
    sinCosF(angle, &s, &c);
    *out = M4_IDENTITY;
    out->m[0] = c;
    // The minus sign sits below the diagonal here, unlike X and Z: column 2 is (s, 0, c), so a
    // positive angle turns z toward x.
    out->m[2] = -s;
    out->m[8] = s;
    out->m[10] = c;
    return out;
}

M4* m4LoadRotationZ(M4* out, double angle) {
    float s, c;
    sinCosF(angle, &s, &c);
    *out = M4_IDENTITY;
    out->m[0] = c;
    out->m[1] = s;
    out->m[4] = -s;
    out->m[5] = c;
    return out;
}

// The angle is a float here, while m4Rotate hands its double straight to rotationF, so the two can
// differ slightly for an angle that a float can't hold exactly.
M4* m4LoadRotation(M4* out, float angle, float x, float y, float z) { return rotationF(out, angle, x, y, z); }

// Maps x from l..r, y from b..t and z from -n..-f onto -1..1. With l = 0 and r = 800, e[0] is
// 0.0025 and e[12] is -1, so x = 0 gives -1 and x = 800 gives 1. Paired bounds must differ, or the
// divisions are by zero.
M4* m4LoadOrtho(M4* out, float l, float r, float b, float t, float n, float f) {
    *out = M4{};
    float* e = out->m;
    e[0] = 2 / (r - l);
    e[5] = 2 / (t - b);
    e[10] = 2 / (n - f);
    e[12] = -(r + l) / (r - l);
    e[13] = -(t + b) / (t - b);
    e[14] = -(f + n) / (f - n);
    e[15] = 1;
    return out;
}

M4* m4LoadPerspective(M4* out, float fovy, float aspect, float n, float f) {
    // Tangent of half the vertical angle: 90 degrees gives h = 1, so e[5] is 1 and the aspect
    // ratio narrows x alone.
    float h = (float)tan((double)fovy * DEG2RAD * 0.5);
    *out = M4{};
    float* e = out->m;
    e[0] = 1 / h / aspect;
    e[5] = 1 / h;
    e[10] = (f + n) / (n - f);
    // This makes w' = -z, the depth that the later division uses. With n = 1 and f = 3, e[10] is
    // -2 and e[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
    e[11] = -1;
    e[14] = 2 * f * n / (n - f);
    return out;
}

M4* m4LoadFrustum(M4* out, float l, float r, float b, float t, float n, float f) {
    *out = M4{};
    float* e = out->m;
    e[0] = 2 * n / (r - l);
    e[5] = 2 * n / (t - b);
    // These two terms bring the middle of an off-centre window to 0 after the division by w'. They
    // vanish when l = -r and b = -t.
    e[8] = (r + l) / (r - l);
    e[9] = (t + b) / (t - b);
    e[10] = -(f + n) / (f - n);
    e[11] = -1;
    e[14] = -2 * f * n / (f - n);
    return out;
}

M4* m4LoadLookAt(M4* out, V3 eye, V3 centre, V3 up) {
    V3 f = unit(v3Sub(centre, eye));
    // up × forward: the mirror of the common forward × up, as the engine has always drawn it.
    V3 s = unit(v3Cross(up, f));
    // f and s are already unit length and perpendicular, so u needs no normalising. The eye must
    // differ from the centre and up must not be parallel to f, or unit gets a zero vector.
    V3 u = v3Cross(f, s);
    float* e = out->m;
    e[0] = s.x, e[4] = s.y, e[8] = s.z;
    e[1] = u.x, e[5] = u.y, e[9] = u.z;
    e[2] = -f.x, e[6] = -f.y, e[10] = -f.z;
    e[3] = e[7] = e[11] = 0;
    // The axes are the rows of the rotation part, so moving the eye to the origin takes minus each
    // row's dot product with it. Row 2 is -f, which turns the third sign positive.
    e[12] = -v3Dot(s, eye);
    e[13] = -v3Dot(u, eye);
    e[14] = v3Dot(f, eye);
    e[15] = 1;
    return out;
}

M4* m4LoadTranspose(M4* out, M4 m) {
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) out->m[c * 4 + r] = m.m[r * 4 + c];
    return out;
}

bool m4LoadInverseAffine(M4* out, M4 m) {
    float inv[9];
    float det = inverse3<float>(m.m, 4, inv);
    // Tested before out is written, which keeps out intact on failure. The limit is absolute: a
    // uniform scale of 0.002 has determinant 8e-9 and is refused.
    if (fabsf(det) < 1e-8f) return false;
    for (float& v : inv) v /= det;
    const float* t = &m.m[12];
    *out = M4{};
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) out->m[c * 4 + r] = inv[c * 3 + r];
    // The inverse of p → A × p + t moves by -A⁻¹ × t. For a scale of 2 with x translation 6, the
    // inverse scales by 0.5 and translates by -3. Row 3 of m is not read; it is taken to be 0, 0,
    // 0, 1.
    for (int r = 0; r < 3; r++) out->m[12 + r] = -(inv[r] * t[0] + inv[3 + r] * t[1] + inv[6 + r] * t[2]);
    out->m[15] = 1;
    return true;
}

bool m4LoadInverse(M4* out, M4 m) {
    const float* a = m.m;
    // These four elements are row 3. The comparison is exact, so a row that is off by rounding
    // takes the general path below.
    if (a[3] == 0 && a[7] == 0 && a[11] == 0 && a[15] == 1) return m4LoadInverseAffine(out, m);
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Row 0 of the undivided inverse times column 0 of m gives the determinant, so four of the
    // cofactors above are reused.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (fabsf(det) <= 1e-8f) return false;
    for (int i = 0; i < 16; i++) out->m[i] = inv[i] / det;
    return true;
}

M4* m4LoadProduct(M4* out, M4 a, M4 b) {
    for (int j = 0; j < 4; j++) {
        const float* bj = &b.m[j * 4];
        // Column j of the product is a applied to column j of b. Both operands are copies, so
        // writing out here can't disturb columns still to be read.
        out->col[j] = combine(a, bj[0], bj[1], bj[2], bj[3]);
    }
    return out;
}

// ---- [SECTION] M4 in place ----

M4* m4Mul(M4* m, M4 b) { return m4LoadProduct(m, *m, b); }

M4* m4Translate(M4* m, float x, float y, float z) {
    // M × translation differs from M in column 3 alone, so the full product is skipped. The w of 1
    // carries the old column 3 into the sum, and the offset is measured along M's own axes.
    m->col[3] = combine(*m, x, y, z, 1);
    return m;
}

M4* m4TranslateV2(M4* m, V2 v) { return m4Translate(m, v.x, v.y, 0); }
M4* m4TranslateV3(M4* m, V3 v) { return m4Translate(m, v.x, v.y, v.z); }

M4* m4TranslateV4(M4* m, V4 v) {
    // v.w weighs the old translation: 0 drops it, 1 keeps it as m4Translate does.
    m->col[3] = combine(*m, v.x, v.y, v.z, v.w);
    return m;
}

M4* m4ScaleUniform(M4* m, float s) { return m4Scale(m, s, s, s); }

M4* m4Scale(M4* m, float x, float y, float z) {
    // Scaling on the right multiplies whole columns, row 3 included. Column 3 stays as it is, so
    // the translation is not scaled.
    for (int r = 0; r < 4; r++) {
        m->m[r] *= x;
        m->m[4 + r] *= y;
        m->m[8 + r] *= z;
    }
    return m;
}

M4* m4RotateX(M4* m, double angle) {
    M4 r;
    return m4Mul(m, *m4LoadRotationX(&r, angle));
}

M4* m4RotateY(M4* m, double angle) {
    M4 r;
    return m4Mul(m, *m4LoadRotationY(&r, angle));
}

M4* m4RotateZ(M4* m, double angle) {
    M4 r;
    return m4Mul(m, *m4LoadRotationZ(&r, angle));
}

M4* m4Rotate(M4* m, double angle, V3 axis) {
    M4 r;
    return m4Mul(m, *rotationF(&r, angle, axis.x, axis.y, axis.z));
}

M4* m4Ortho(M4* m, float l, float r, float b, float t, float n, float f) {
    M4 o;
    return m4Mul(m, *m4LoadOrtho(&o, l, r, b, t, n, f));
}

M4* m4Perspective(M4* m, float fovy, float aspect, float n, float f) {
    M4 p;
    return m4Mul(m, *m4LoadPerspective(&p, fovy, aspect, n, f));
}

M4* m4Frustum(M4* m, float l, float r, float b, float t, float n, float f) {
    M4 p;
    return m4Mul(m, *m4LoadFrustum(&p, l, r, b, t, n, f));
}

M4* m4LookAt(M4* m, V3 eye, V3 centre, V3 up) {
    M4 v;
    return m4Mul(m, *m4LoadLookAt(&v, eye, centre, up));
}

M4* m4Transpose(M4* m) { return m4LoadTranspose(m, *m); }
bool m4Invert(M4* m) { return m4LoadInverse(m, *m); }
bool m4InvertAffine(M4* m) { return m4LoadInverseAffine(m, *m); }

// ---- [SECTION] M4 applied ----

V3 m4MulPos(const M4* m, V3 p) {
    V4 r = combine(*m, p.x, p.y, p.z, 1);
    // An affine matrix gives w' = 1 and needs no division; a w' of 0 has no finite point, so the
    // undivided values are returned.
    if (r.w != 0 && r.w != 1) return {r.x / r.w, r.y / r.w, r.z / r.w};
    return {r.x, r.y, r.z};
}

V3 m4MulDir(const M4* m, V3 d) {
    // With w = 0 column 3 drops out, so translation has no effect on a direction.
    V4 r = combine(*m, d.x, d.y, d.z, 0);
    if (r.w != 0 && r.w != 1) return {r.x / r.w, r.y / r.w, r.z / r.w};
    return {r.x, r.y, r.z};
}

V4 m4MulVec(V4 v, const M4* m) { return combine(*m, v.x, v.y, v.z, v.w); }

// ---- [SECTION] M3 ----

M3* m3Load(M3* out, double m0, double m1, double m2, double m3, double m4, double m5, double m6, double m7,
           double m8) {
    *out = M3{{m0, m1, m2, m3, m4, m5, m6, m7, m8}};
    return out;
}

M3* m3LoadIdentity(M3* out) { return &(*out = M3_IDENTITY); }
M3* m3LoadUniformScaling(M3* out, double s) { return m3LoadScaling(out, s, s, s); }
M3* m3LoadScaling(M3* out, double x, double y, double z) { return m3Load(out, x, 0, 0, 0, y, 0, 0, 0, z); }

M3* m3LoadRotationX(M3* out, double angle) {
    double a = angle * DEG2RAD, c = cos(a), s = sin(a);
    return m3Load(out, 1, 0, 0, 0, c, s, 0, -s, c);
}

M3* m3LoadRotationY(M3* out, double angle) {
    double a = angle * DEG2RAD, c = cos(a), s = sin(a);
    return m3Load(out, c, 0, -s, 0, 1, 0, s, 0, c);
}

M3* m3LoadRotationZ(M3* out, double angle) {
    double a = angle * DEG2RAD, c = cos(a), s = sin(a);
    return m3Load(out, c, s, 0, -s, c, 0, 0, 0, 1);
}

M3* m3LoadRotation(M3* out, double angle, V3 axis) { return rotation3(out, angle, axis.x, axis.y, axis.z); }

M3* m3LoadTranspose(M3* out, M3 m) {
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) out->m[c * 3 + r] = m.m[r * 3 + c];
    return out;
}

bool m3LoadInverse(M3* out, M3 m) {
    double inv[9];
    double det = inverse3<double>(m.m, 3, inv);
    // As in the M4 inverses, the test comes before the first write to out, so m3Invert leaves its
    // matrix unchanged when it returns false.
    if (fabs(det) <= 1e-8) return false;
    for (int i = 0; i < 9; i++) out->m[i] = inv[i] / det;
    return true;
}

M3* m3LoadProduct(M3* out, M3 a, M3 b) {
    for (int j = 0; j < 3; j++) {
        const double* bj = &b.m[j * 3];
        for (int r = 0; r < 3; r++) out->m[j * 3 + r] = bj[0] * a.m[r] + bj[1] * a.m[3 + r] + bj[2] * a.m[6 + r];
    }
    return out;
}

M3* m3Mul(M3* m, M3 b) { return m3LoadProduct(m, *m, b); }

M3* m3ScaleUniform(M3* m, double s) {
    for (double& v : m->m) v *= s;
    return m;
}

M3* m3Scale(M3* m, double x, double y, double z) {
    for (int r = 0; r < 3; r++) {
        m->m[r] *= x;
        m->m[3 + r] *= y;
        m->m[6 + r] *= z;
    }
    return m;
}

M3* m3RotateX(M3* m, double angle) {
    M3 r;
    return m3Mul(m, *m3LoadRotationX(&r, angle));
}

M3* m3RotateY(M3* m, double angle) {
    M3 r;
    return m3Mul(m, *m3LoadRotationY(&r, angle));
}

M3* m3RotateZ(M3* m, double angle) {
    M3 r;
    return m3Mul(m, *m3LoadRotationZ(&r, angle));
}

M3* m3Rotate(M3* m, double angle, V3 axis) {
    M3 r;
    return m3Mul(m, *m3LoadRotation(&r, angle, axis));
}

M3* m3Transpose(M3* m) { return m3LoadTranspose(m, *m); }
bool m3Invert(M3* m) { return m3LoadInverse(m, *m); }

V3 m3MulVec(const M3* m, V3 v) {
    const double* e = m->m;
    // The sums run in double and are rounded to float once per component.
    double x = v.x, y = v.y, z = v.z;
    return {(float)(e[0] * x + e[3] * y + e[6] * z), (float)(e[1] * x + e[4] * y + e[7] * z),
            (float)(e[2] * x + e[5] * y + e[8] * z)};
}

// ---- [SECTION] axis-angle and interpolation ----

double m3ToAxisAngle(const M3* m, double minAngle, V3* axis) {
    const double* e = m->m;
    // The diagonal of a rotation sums to 1 + 2 × cos(angle). For 90 degrees about z it is 0 + 0 +
    // 1, so x is 0 and the angle 90.
    double x = (e[0] + e[4] + e[8] - 1) * 0.5;
    // Rounding can push x slightly outside -1..1, where acos would return NaN.
    double angle = x <= -1 ? 180 : x >= 1 ? 0 : acos(x) * RAD2DEG;
    if (minAngle >= angle) return 0;
    *axis = {(float)(e[5] - e[7]), (float)(e[6] - e[2]), (float)(e[1] - e[3])};
    // The differences just stored are the axis times 2 × sin(angle): for 90 degrees about z they
    // are (0, 0, 2), scaled below to (0, 0, 1). A length near zero gives no usable direction.
    float len = sqrtf(v3Dot(*axis, *axis));
    if (len < 1e-8f) return 0;
    *axis = v3Mul(*axis, 1 / len);
    return angle;
}

double m3ComputeAxisAngle(const M3* from, M3 to, double minAngle, V3* axis) {
    M3 inv;
    // A failed inversion leaves inv without values, so it must be filled before the product reads
    // it.
    if (!m3LoadInverse(&inv, *from)) inv = *from;
    M3 r;
    m3LoadProduct(&r, to, inv);
    return m3ToAxisAngle(&r, minAngle, axis);
}

void m3Slerp(M3* m, M3 target, double t) {
    if (t == 0) return;
    // t = 1 copies the target exactly, with no rounding from the trigonometry. Values of t outside
    // 0..1 are not clamped.
    if (t == 1) {
        *m = target;
        return;
    }
    V3 axis;
    double angle = m3ComputeAxisAngle(m, target, 1e-8, &axis);
    // A zero angle can come back with axis never written, so it must not be used then.
    if (angle != 0) m3Rotate(m, angle * t, axis);
}

void m3Orthonormalize(V3 axes[3], unsigned code) {
    unsigned i = code >> 8 & 0xF, j = code >> 4 & 0xF, k = code & 0xF;
    // An index past the three axes would write outside the caller's array.
    if (i > 2 || j > 2 || k > 2) return;
    // axes[i] must be unit length before the next line, whose projection onto it leaves out the
    // division by its squared length.
    axes[i] = unit(axes[i]);
    axes[j] = unit(v3Sub(axes[j], v3Mul(axes[i], v3Dot(axes[j], axes[i]))));
    // Cyclic orders take i × j, the others j × i. Code 0x012 gives axes[2] = axes[0] × axes[1];
    // code 0x021 gives axes[1] = axes[2] × axes[0]. The old axes[k] is overwritten unread.
    if (j == (i + 1) % 3) axes[k] = v3Cross(axes[i], axes[j]);
    else axes[k] = v3Cross(axes[j], axes[i]);
}
