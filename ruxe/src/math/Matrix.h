// 4×4 float matrices (M4) for OpenGL transforms and 3×3 double matrices (M3)
// for rotation algebra. Column-major: element c × 4 + r (c × 3 + r) is row r
// of column c; vectors are columns, a point p is transformed as M × p.
//
// m4LoadOp (out, args) writes Op into out and returns out; m4Op (M, args)
// sets M = M × Op in place (Op acts first, the fixed-function GL rule).
// Matrices passed by value may share the output's storage. Angles are in
// degrees; M4 rotations take float sine and cosine, M3 rotations double.
#pragma once

#include "Export.h"
#include "math/Vector.h"

union alignas(16) M4 {
    float m[16];
    V4 col[4];
};

struct M3 {
    double m[9];
};

RUXE_API const M4 M4_IDENTITY;
RUXE_API const M3 M3_IDENTITY;

// ---- [SECTION] M4 loads ----

RUXE_API M4* m4Load(M4* out, float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                    float m8, float m9, float m10, float m11, float m12, float m13, float m14, float m15);
RUXE_API M4* m4Load4(M4* out, V4 c0, V4 c1, V4 c2, V4 c3);
RUXE_API M4* m4LoadIdentity(M4* out);
RUXE_API M4* m4LoadTranslation(M4* out, float x, float y, float z);
RUXE_API M4* m4LoadTranslationV2(M4* out, V2 v);
RUXE_API M4* m4LoadTranslationV3(M4* out, V3 v);
RUXE_API M4* m4LoadTranslationV4(M4* out, V4 v);
RUXE_API M4* m4LoadUniformScaling(M4* out, float s);
RUXE_API M4* m4LoadScaling(M4* out, float x, float y, float z);
RUXE_API M4* m4LoadRotationX(M4* out, double angle);
RUXE_API M4* m4LoadRotationY(M4* out, double angle);
RUXE_API M4* m4LoadRotationZ(M4* out, double angle);
RUXE_API M4* m4LoadRotation(M4* out, float angle, float x, float y, float z);
RUXE_API M4* m4LoadOrtho(M4* out, float left, float right, float bottom, float top, float nearZ, float farZ);
RUXE_API M4* m4LoadPerspective(M4* out, float fovy, float aspect, float nearZ, float farZ);
RUXE_API M4* m4LoadFrustum(M4* out, float left, float right, float bottom, float top, float nearZ, float farZ);
RUXE_API M4* m4LoadLookAt(M4* out, V3 eye, V3 centre, V3 up);
RUXE_API M4* m4LoadTranspose(M4* out, M4 m);
// False (out untouched) when the 3×3 block's |determinant| is below 1e-8.
RUXE_API bool m4LoadInverseAffine(M4* out, M4 m);
// Affine matrices take the affine path; else false when |determinant| ≤ 1e-8.
RUXE_API bool m4LoadInverse(M4* out, M4 m);
RUXE_API M4* m4LoadProduct(M4* out, M4 a, M4 b);

// ---- [SECTION] M4 in place ----

RUXE_API M4* m4Mul(M4* m, M4 b);
RUXE_API M4* m4Translate(M4* m, float x, float y, float z);
RUXE_API M4* m4TranslateV2(M4* m, V2 v);
RUXE_API M4* m4TranslateV3(M4* m, V3 v);
RUXE_API M4* m4TranslateV4(M4* m, V4 v);
RUXE_API M4* m4ScaleUniform(M4* m, float s);
RUXE_API M4* m4Scale(M4* m, float x, float y, float z);
RUXE_API M4* m4RotateX(M4* m, double angle);
RUXE_API M4* m4RotateY(M4* m, double angle);
RUXE_API M4* m4RotateZ(M4* m, double angle);
RUXE_API M4* m4Rotate(M4* m, double angle, V3 axis);
RUXE_API M4* m4Ortho(M4* m, float left, float right, float bottom, float top, float nearZ, float farZ);
RUXE_API M4* m4Perspective(M4* m, float fovy, float aspect, float nearZ, float farZ);
RUXE_API M4* m4Frustum(M4* m, float left, float right, float bottom, float top, float nearZ, float farZ);
RUXE_API M4* m4LookAt(M4* m, V3 eye, V3 centre, V3 up);
RUXE_API M4* m4Transpose(M4* m);
RUXE_API bool m4Invert(M4* m);
RUXE_API bool m4InvertAffine(M4* m);

// ---- [SECTION] M4 applied ----

// M × (p, 1), divided by w' unless w' is 0 or 1.
RUXE_API V3 m4MulPos(const M4* m, V3 p);
// M × (d, 0), with the same division rule.
RUXE_API V3 m4MulDir(const M4* m, V3 d);
RUXE_API V4 m4MulVec(V4 v, const M4* m);

// ---- [SECTION] M3 ----

RUXE_API M3* m3Load(M3* out, double m0, double m1, double m2, double m3, double m4, double m5, double m6,
                    double m7, double m8);
RUXE_API M3* m3LoadIdentity(M3* out);
RUXE_API M3* m3LoadUniformScaling(M3* out, double s);
RUXE_API M3* m3LoadScaling(M3* out, double x, double y, double z);
RUXE_API M3* m3LoadRotationX(M3* out, double angle);
RUXE_API M3* m3LoadRotationY(M3* out, double angle);
RUXE_API M3* m3LoadRotationZ(M3* out, double angle);
RUXE_API M3* m3LoadRotation(M3* out, double angle, V3 axis);
RUXE_API M3* m3LoadTranspose(M3* out, M3 m);
RUXE_API bool m3LoadInverse(M3* out, M3 m);
RUXE_API M3* m3LoadProduct(M3* out, M3 a, M3 b);
RUXE_API M3* m3Mul(M3* m, M3 b);
RUXE_API M3* m3ScaleUniform(M3* m, double s);
RUXE_API M3* m3Scale(M3* m, double x, double y, double z);
RUXE_API M3* m3RotateX(M3* m, double angle);
RUXE_API M3* m3RotateY(M3* m, double angle);
RUXE_API M3* m3RotateZ(M3* m, double angle);
RUXE_API M3* m3Rotate(M3* m, double angle, V3 axis);
RUXE_API M3* m3Transpose(M3* m);
RUXE_API bool m3Invert(M3* m);
RUXE_API V3 m3MulVec(const M3* m, V3 v);

// The rotation angle of M in degrees and its unit axis; 0 (axis untouched)
// when the angle is at most minAngle, 0 with the raw axis when that is ~0.
RUXE_API double m3ToAxisAngle(const M3* m, double minAngle, V3* axis);
// The rotation that takes `from` to `to`: to × inverse(from).
RUXE_API double m3ComputeAxisAngle(const M3* from, M3 to, double minAngle, V3* axis);
RUXE_API void m3Slerp(M3* m, M3 target, double t);
// Axis order code 0xIJK: normalise axes[i], make axes[j] orthogonal to it,
// axes[k] completes a right-handed frame.
RUXE_API void m3Orthonormalize(V3 axes[3], unsigned code);
