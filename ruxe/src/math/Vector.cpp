/*
 * Implements the constants, steering helpers and text output for the float vectors. The returning
 * functions do the arithmetic, and the in-place ones call them and store the result through their
 * pointer. Degenerate input such as a zero length is handled by a fallback, an early return or a
 * finiteness test on the result. The text functions split the available length evenly among the
 * components and append piece by piece, each piece starting on the NUL of the one before.
 */
#include "math/Vector.h"

#include <math.h>
#include <string.h>

#include "Exception.h"
#include "Format.h"

const V2 V2_ZERO = {0, 0};
const V2 V2_X = {1, 0};
const V2 V2_Y = {0, 1};
const V2 V2_NEG_X = {-1, 0};
const V2 V2_NEG_Y = {0, -1};
const V3 V3_ZERO = {0, 0, 0};
const V3 V3_X = {1, 0, 0};
const V3 V3_Y = {0, 1, 0};
const V3 V3_Z = {0, 0, 1};
const V3 V3_NEG_X = {-1, 0, 0};
const V3 V3_NEG_Y = {0, -1, 0};
const V3 V3_NEG_Z = {0, 0, -1};
const V4 V4_ZERO = {0, 0, 0, 0};

namespace {

constexpr float FLOAT_LIMIT = 3.4028235e38f;

// f == f is false for NaN alone, and the limit, the largest finite float, shuts out both
// infinities.
bool finite(float f) { return f == f && fabsf(f) <= FLOAT_LIMIT; }
bool finite2(V2 v) { return finite(v.x) && finite(v.y); }
bool finite3(V3 v) { return finite(v.x) && finite(v.y) && finite(v.z); }

// Lengths are taken in double and rounded to float once.
float len2(V2 v) { return (float)sqrt((double)v.x * v.x + (double)v.y * v.y); }
// In float the squares of components near 1e30 would overflow to infinity; in double they stay
// finite.
float len3(V3 v) { return (float)sqrt((double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z); }

// Dividing each component avoids forming 1 / d, which overflows a float when d is very small.
V2 div2(V2 v, float d) { return {v.x / d, v.y / d}; }
V3 div3(V3 v, float d) { return {v.x / d, v.y / d, v.z / d}; }

}  // namespace

// ---- [SECTION] normalise and aim ----

V2 v2NormdDef(V2 v, V2 def) {
    // The division runs unchecked and its result is tested: a zero v gives 0 / 0 = NaN and so the
    // default. (3, 4) has length 5 and gives (0.6, 0.8).
    V2 r = div2(v, len2(v));
    return finite2(r) ? r : def;
}

V3 v3NormdDef(V3 v, V3 def) {
    V3 r = div3(v, len3(v));
    return finite3(r) ? r : def;
}

V2* v2NormDef(V2* v, V2 def) { return &(*v = v2NormdDef(*v, def)); }
V3* v3NormDef(V3* v, V3 def) { return &(*v = v3NormdDef(*v, def)); }

V2 v2AimedDef(V2 v, V2 target, V2 def) { return v2NormdDef(v2Sub(target, v), def); }
V3 v3AimedDef(V3 v, V3 target, V3 def) { return v3NormdDef(v3Sub(target, v), def); }
V2* v2AimDef(V2* v, V2 target, V2 def) { return &(*v = v2AimedDef(*v, target, def)); }
V3* v3AimDef(V3* v, V3 target, V3 def) { return &(*v = v3AimedDef(*v, target, def)); }

// ---- [SECTION] tweak and accelerate ----

V2 v2Tweaked(V2 v, V2 target, float step) {
    V2 d = v2Sub(target, v);
    float len = len2(d);
    // Returning the target itself avoids both overshoot and rounding. From (0, 0) toward (3, 4), a
    // step of 1 gives (0.6, 0.8) and a step of 5 or more gives (3, 4).
    if (step >= len) return target;
    // Reached with a negative step when v is already at the target: there is no direction to back
    // away in, and the division below would be by zero.
    if (len == 0) return v;
    return {v.x + d.x * step / len, v.y + d.y * step / len};
}

V3 v3Tweaked(V3 v, V3 target, float step) {
    V3 d = v3Sub(target, v);
    float len = len3(d);
    if (step >= len) return target;
    if (len == 0) return v;
    return {v.x + d.x * step / len, v.y + d.y * step / len, v.z + d.z * step / len};
}

V2* v2Tweak(V2* v, V2 target, float step) { return &(*v = v2Tweaked(*v, target, step)); }
V3* v3Tweak(V3* v, V3 target, float step) { return &(*v = v3Tweaked(*v, target, step)); }

V2 v2Accelerated(V2 v, float dv) {
    float len = len2(v);
    if (len == 0) return v;
    // Without this a braking dv larger than the length would make the factor negative and reverse
    // v. (3, 4) with dv = -2 is scaled by 0.6 to length 3; with dv = -5 it stops at zero.
    if (len <= -dv) return V2_ZERO;
    return v2Mul(v, dv / len + 1);
}

V3 v3Accelerated(V3 v, float dv) {
    float len = len3(v);
    if (len == 0) return v;
    if (len <= -dv) return V3_ZERO;
    return v3Mul(v, dv / len + 1);
}

V2* v2Accelerate(V2* v, float dv) { return &(*v = v2Accelerated(*v, dv)); }
V3* v3Accelerate(V3* v, float dv) { return &(*v = v3Accelerated(*v, dv)); }

// ---- [SECTION] rotate and perpendicular ----

V2 v2Rotated(V2 v, float angle) {
    double a = (double)angle * 0.017453292519943295;
    double c = cos(a), s = sin(a);
    return {(float)(c * v.x + s * v.y), (float)(c * v.y - s * v.x)};
}

V2* v2Rotate(V2* v, float angle) { return &(*v = v2Rotated(*v, angle)); }

V3 v3Orthonormd(V3 v) {
    float ax = fabsf(v.x), ay = fabsf(v.y), az = fabsf(v.z);
    V3 r;
    int smallest;
    // The component of smallest magnitude is dropped and the other two are swapped with one sign
    // flipped, which makes the dot product with v zero. The largest component survives, so r is
    // zero just when v is. (0, 0, 5) gives (-5, 0, 0), then (-1, 0, 0).
    if (ay > ax) smallest = ax < az ? 0 : 2;
    else smallest = ay < az ? 1 : 2;
    if (smallest == 0) r = {0, v.z, -v.y};
    else if (smallest == 1) r = {-v.z, 0, v.x};
    else r = {v.y, -v.x, 0};
    return v3NormdDef(r, V3_X);
}

V3* v3Orthonorm(V3* out, V3 v) { return &(*out = v3Orthonormd(v)); }

// ---- [SECTION] multiples ----

// b ≈ k·a with k taken from a's largest component; the test is the squared
// distance between b and k·a against the squared tolerance.
bool v2MultipleOf(V2 a, V2 b, float tolerance) {
    float tol2 = tolerance * tolerance;
    bool aZero = a.x == 0 && a.y == 0, bZero = b.x == 0 && b.y == 0;
    if (aZero && bZero) return true;
    // A zero b matches when a is itself no longer than the tolerance.
    if (bZero) return v2Dot(a, a) <= tol2;
    if (aZero) return v2Dot(b, b) <= tol2;
    // The larger component can't be zero here. For a = (1, 2) and b = (2, 4.1), k is 2.05 and b
    // lies 0.05 from k·a, so a tolerance of 0.1 passes and 0.01 fails.
    float k = fabsf(a.x) >= fabsf(a.y) ? b.x / a.x : b.y / a.y;
    V2 d = v2Sub(b, v2Mul(a, k));
    return v2Dot(d, d) <= tol2;
}

bool v3MultipleOf(V3 a, V3 b, float tolerance) {
    float tol2 = tolerance * tolerance;
    bool aZero = a.x == 0 && a.y == 0 && a.z == 0, bZero = b.x == 0 && b.y == 0 && b.z == 0;
    if (aZero && bZero) return true;
    if (bZero) return v3Dot(a, a) <= tol2;
    if (aZero) return v3Dot(b, b) <= tol2;
    float ax = fabsf(a.x), ay = fabsf(a.y), az = fabsf(a.z);
    float k = ax >= ay && ax >= az ? b.x / a.x : ay >= az ? b.y / a.y : b.z / a.z;
    V3 d = v3Sub(b, v3Mul(a, k));
    return v3Dot(d, d) <= tol2;
}

// ---- [SECTION] text ----

namespace {

// Appends ", " when there is room; returns the characters written.
int separator(char* at, int room) {
    if (room < 2) return 0;
    // Copies the NUL as well, so the text stays terminated. With room for 2 characters the third
    // byte is the buffer's extra one, so the buffer must hold maxLen + 1 bytes.
    memcpy(at, ", ", 3);
    return 2;
}

// The formatters write at most n characters and a NUL; their count can exceed
// what was written only when snprintf truncated.
int clampCount(int written, int n) { return written > n ? n : written < 0 ? 0 : written; }

}  // namespace

int v2StrExt(char* buffer, int maxLen, V2 v) {
    if (maxLen < 16) THROW(EXC_ARGUMENT, "maxLen must be at least %i, got: %i", 16, maxLen);
    // Two characters go to the separator: maxLen = 16 leaves 7 for each component, and 7 + 2 + 7 =
    // 16.
    int n = (maxLen - 2) / 2;
    // Decided once for both, so x and y appear in the same notation even if one alone calls for
    // it.
    bool sci = limDblStrUseSci(n, v.x) || limDblStrUseSci(n, v.y);
    auto put = [&](char* at, double value) {
        return clampCount(sci ? limDblSciStr(at, n, value) : limDblStr(at, n, value), n);
    };
    int len = put(buffer, v.x);
    len += separator(buffer + len, maxLen - len);
    len += put(buffer + len, v.y);
    return len;
}

int v3StrExt(char* buffer, int maxLen, V3 v) {
    if (maxLen < 25) THROW(EXC_ARGUMENT, "maxLen must be at least %i, got: %i", 25, maxLen);
    // Two separators take 4 characters: maxLen = 25 leaves 7 for each component. Unlike v2StrExt,
    // no notation is agreed between the components here.
    int n = (maxLen - 4) / 3;
    int len = clampCount(limDblStr(buffer, n, v.x), n);
    len += separator(buffer + len, maxLen - len);
    len += clampCount(limDblStr(buffer + len, n, v.y), n);
    len += separator(buffer + len, maxLen - len);
    len += clampCount(limDblStr(buffer + len, n, v.z), n);
    return len;
}
