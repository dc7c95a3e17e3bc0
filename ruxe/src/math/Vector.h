// Two-, three- and four-component float vectors: steering helpers (normalise
// with a fallback, aim, move toward, change length, rotate, perpendicular)
// and their text form. Returning forms take values; in-place forms write
// through their first argument and return it.
#pragma once

#include <stdint.h>

#include "Export.h"

struct V2 {
    float x, y;
};

struct V3 {
    float x, y, z;
};

// The column type of M4.
struct alignas(16) V4 {
    float x, y, z, w;
};

RUXE_API const V2 V2_ZERO;
RUXE_API const V2 V2_X;
RUXE_API const V2 V2_Y;
RUXE_API const V2 V2_NEG_X;
RUXE_API const V2 V2_NEG_Y;
RUXE_API const V3 V3_ZERO;
RUXE_API const V3 V3_X;
RUXE_API const V3 V3_Y;
RUXE_API const V3 V3_Z;
RUXE_API const V3 V3_NEG_X;
RUXE_API const V3 V3_NEG_Y;
RUXE_API const V3 V3_NEG_Z;
RUXE_API const V4 V4_ZERO;

// v / |v|; the default when that is not finite (zero or infinite input).
RUXE_API V2 v2NormdDef(V2 v, V2 def);
RUXE_API V3 v3NormdDef(V3 v, V3 def);
RUXE_API V2* v2NormDef(V2* v, V2 def);
RUXE_API V3* v3NormDef(V3* v, V3 def);

// The unit direction from v to the target; the default when not finite.
RUXE_API V2 v2AimedDef(V2 v, V2 target, V2 def);
RUXE_API V3 v3AimedDef(V3 v, V3 target, V3 def);
RUXE_API V2* v2AimDef(V2* v, V2 target, V2 def);
RUXE_API V3* v3AimDef(V3* v, V3 target, V3 def);

// v moved toward the target by at most step (a negative step moves away).
RUXE_API V2 v2Tweaked(V2 v, V2 target, float step);
RUXE_API V3 v3Tweaked(V3 v, V3 target, float step);
RUXE_API V2* v2Tweak(V2* v, V2 target, float step);
RUXE_API V3* v3Tweak(V3* v, V3 target, float step);

// v with its length changed by dv; never through zero.
RUXE_API V2 v2Accelerated(V2 v, float dv);
RUXE_API V3 v3Accelerated(V3 v, float dv);
RUXE_API V2* v2Accelerate(V2* v, float dv);
RUXE_API V3* v3Accelerate(V3* v, float dv);

// A turn by -angle degrees in x-right, y-up axes.
RUXE_API V2 v2Rotated(V2 v, float angle);
RUXE_API V2* v2Rotate(V2* v, float angle);

// A unit vector perpendicular to v (V3_X for a zero v).
RUXE_API V3 v3Orthonormd(V3 v);
RUXE_API V3* v3Orthonorm(V3* out, V3 v);

// Whether b is a scalar multiple of a within the distance tolerance.
RUXE_API bool v2MultipleOf(V2 a, V2 b, float tolerance);
RUXE_API bool v3MultipleOf(V3 a, V3 b, float tolerance);

// "x, y" and "x, y, z" into the buffer (maxLen characters and a NUL);
// return the characters written. maxLen below 16 (25) throws EXC_ARGUMENT (0x1).
RUXE_API int v2StrExt(char* buffer, int maxLen, V2 v);
RUXE_API int v3StrExt(char* buffer, int maxLen, V3 v);

// Small inline arithmetic for engine code (not part of the exported interface).
inline V2 v2Add(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 v2Sub(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 v2Mul(V2 a, float s) { return {a.x * s, a.y * s}; }
inline float v2Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline V3 v3Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 v3Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 v3Mul(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float v3Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 v3Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
