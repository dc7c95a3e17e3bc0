/*
 * Reads a text skeleton and its motion into bone records, then turns rows of motion values into
 * bone matrices. Parsing is a recursive descent over one shared line cursor: a helper either
 * checks the current line or moves past it, so the order of calls follows the order of lines. The
 * hierarchy must be read before the motion, because it assigns the columns that the rows are split
 * into. Bones enter the list before their children and a pose uses the same indexes, so evaluating
 * bones in list order finishes a parent's matrix before it is needed.
 */
#include "format/BVHS.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include <string>

#include "Format.h"
#include "Memory.h"
#include "Struts.h"

// The index of a word times 3 is the first slot of its group in Bone::channels, so "rotation",
// index 1, covers slots 3 to 5. Reordering this table would break that arithmetic.
const char* const channelBaseNames[3] = {"position", "rotation", "scale"};
const uint32_t channelBaseNameLengths[3] = {8, 8, 5};

namespace {

constexpr double DEG2RAD = 0.017453292519943295;
// Nesting beyond any real skeleton; a deeper file would exhaust the stack.
constexpr unsigned MAX_DEPTH = 256;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Sets b and e to the trimmed part of the line and leaves line itself alone, because strNextLine
// continues from it. A blank line gives b equal to e; past the last line both are NULL, so lineLen
// is 0.
void reduce(BVHSReader* r) {
    if (!r->line) {
        r->b = r->e = nullptr;
        return;
    }
    const char* b = r->line;
    const char* e = strEndOfLine(b);
    while (b < e && isBlank(*b)) b++;
    while (e > b && isBlank(e[-1])) e--;
    r->b = b;
    r->e = e;
}

int lineLen(const BVHSReader* r) { return (int)(r->e - r->b); }

bool beginsWith(const BVHSReader* r, const char* word) {
    size_t n = strlen(word);
    return r->line && (size_t)(r->e - r->b) >= n && memcmp(r->b, word, n) == 0;
}

// After the keyword and its blanks.
const char* afterWord(const BVHSReader* r, const char* word) {
    const char* p = r->b + strlen(word);
    while (p < r->e && isBlank(*p)) p++;
    return p;
}

struct Span {
    const char* b;
    const char* e;
    size_t len() const { return (size_t)(e - b); }
    bool is(const char* w) const { return len() == strlen(w) && memcmp(b, w, len()) == 0; }
};

// Takes the next run of non-blank characters. The returned e is where the following call resumes:
// "1.5 2" gives "1.5", then "2", then an empty span at the end of the line.
Span token(const char* p, const char* end) {
    while (p < end && isBlank(*p)) p++;
    const char* s = p;
    while (p < end && !isBlank(*p)) p++;
    return {s, p};
}

size_t linesLeft(const BVHSReader* r) {
    size_t n = 0;
    for (const char* l = r->line ? strNextLine(r->line) : nullptr; l; l = strNextLine(l)) n++;
    return n;
}

// Three numbers parsed as doubles, kept as floats.
V3 readV3(const char** p, const char* end) {
    float v[3];
    for (float& c : v) {
        Span t = token(*p, end);
        double d = parseDouble(t.b, t.len());
        // Kept as a float: a value past its range would turn the bone's frame into NaN.
        if (!(fabs(d) <= FLT_MAX)) THROW(EXC_NUMBER, "Number out of range: %.*s", (int)t.len(), t.b);
        c = (float)d;
        *p = t.e;
    }
    return {v[0], v[1], v[2]};
}

V3 column(const M3& m, int c) { return {(float)m.m[c * 3], (float)m.m[c * 3 + 1], (float)m.m[c * 3 + 2]}; }

void setColumn(M3* m, int c, double x, double y, double z) {
    m->m[c * 3] = x;
    m->m[c * 3 + 1] = y;
    m->m[c * 3 + 2] = z;
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Column z = x × y, then the orthonormality check with tolerance 1e-5.
void completeBasis(Bone* bone) {
    M3* m = &bone->basis;
    double* x = &m->m[0];
    double* y = &m->m[3];
    if (x[0] == 0 && x[1] == 0 && x[2] == 0) {
        V3 t;
        v3Orthonorm(&t, column(*m, 1));
        setColumn(m, 0, t.x, t.y, t.z);
    }
    setColumn(m, 2, x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]);
    const double* z = &m->m[6];
    // This is far stricter than the tangent test in boneBody: a tangent of (0.97, 0, 0) has
    // squared length 0.9409 and passes there, but |x| = 0.97 is refused here. Comparing with a
    // negated <= refuses NaN as well.
    struct Check {
        const char* what;
        double value, want;
    } checks[] = {
        {"|x|", sqrt(dot3(x, x)), 1}, {"|y|", sqrt(dot3(y, y)), 1}, {"|z|", sqrt(dot3(z, z)), 1},
        {"x*y", dot3(x, y), 0},       {"x*z", dot3(x, z), 0},       {"z*y", dot3(z, y), 0},
    };
    for (const Check& c : checks)
        if (!(fabs(c.value - c.want) <= 1e-5))
            THROW(EXC_ARGUMENT, "matrix not orthonormal (%s=%f):\n%f, %f, %f\n%f, %f, %f\n%f, %f, %f", c.what, c.value,
                  m->m[0], m->m[1], m->m[2], m->m[3], m->m[4], m->m[5], m->m[6], m->m[7], m->m[8]);
}

Bone* boneAt(const RestArmature* a, size_t i) { return static_cast<Bone*>(a->bones.slots[i].v); }

Bone* newBone(RestArmature* a, Bone* parent, const char* name, size_t nameLen) {
    // Zeroed memory matters, since restArmatureDispose may meet this bone before its name and
    // child list are set up. Ownership passes to the armature once the bone is in its list; until
    // then a failure frees it here.
    auto* bone = static_cast<Bone*>(ocallocL(LOC, sizeof(Bone)));
    TRY {
        FINALLY(EXC_ANY, deferredDel, bone);
        bone->index = (uint32_t)a->bones.count;
        ASlot s;
        s.v = bone;
        aListAdd(&a->bones, s);
    } END_TRY
    bone->name = strClnLenL(LOC, name, nameLen);
    aListInit(&bone->children, 4);
    ASlot value;
    value.v = bone;
    // The map is keyed by the bone's own string, which therefore must stay unchanged and outlive
    // the map.
    lhMapPut(&a->boneMap, bone->name, value);
    if (parent) aListAdd(&parent->children, value);
    bone->parent = parent;
    return bone;
}

void channelsLine(BVHSReader* r, RestArmature* a, Bone* bone) {
    bvhsExpect(r, "CHANNELS");
    const char* p = r->b + strlen("CHANNELS");
    Span countText = token(p, r->e);
    uint32_t n = parseUnsigned(10, countText.b, countText.len());
    p = countText.e;
    // 0 is a valid column, so the zeroes left by the allocation cannot stand for an absent
    // channel.
    for (int32_t& c : bone->channels) c = -1;
    for (uint32_t i = 0; i < n; i++) {
        Span name = token(p, r->e);
        p = name.e;
        int word = -1;
        for (int w = 0; w < 3; w++)
            if (name.len() == 1 + channelBaseNameLengths[w] &&
                memcmp(name.b + 1, channelBaseNames[w], channelBaseNameLengths[w]) == 0)
                word = w;
        if (word < 0) THROW(EXC_FORMAT, "Unrecognized channel %.*s on line %u", (int)name.len(), name.b, r->number);
        int letter = name.b[0] == 'X' ? 0 : name.b[0] == 'Y' ? 1 : name.b[0] == 'Z' ? 2 : -1;
        if (letter < 0)
            THROW(EXC_FORMAT, "Bad component for channel %.*s on line %u", (int)name.len(), name.b, r->number);
        // Columns are handed out in file order across the whole skeleton: if the root names six
        // channels it takes 0 to 5, and the next bone starts at 6. "Zrotation" goes to slot 1 * 3
        // + 2 = 5.
        bone->channels[word * 3 + letter] = (int32_t)a->channelCount++;
    }
    // A group is complete or absent, which is why the pose code can test the X slot alone.
    for (int w = 0; w < 3; w++) {
        int set = (bone->channels[w * 3] >= 0) + (bone->channels[w * 3 + 1] >= 0) + (bone->channels[w * 3 + 2] >= 0);
        if (set != 0 && set != 3)
            THROW(EXC_FORMAT, "Missing component(s) for %s on line %u", channelBaseNames[w], r->number);
    }
}

// Reads the block of one bone and recurses for nested joints. An end site creates no bone: it sets
// the length and direction of its parent and returns NULL, so endSite requires a parent.
Bone* boneBody(BVHSReader* r, RestArmature* a, Bone* parent, bool endSite, const char* nameAt, unsigned depth) {
    if (depth > MAX_DEPTH) THROW(EXC_FORMAT, "Bones nested deeper than %u on line %u", MAX_DEPTH, r->number);
    // The name runs to the end of the trimmed line, so it may contain blanks. It is measured
    // before the cursor moves, because r->e changes with the line while nameAt keeps pointing into
    // the text.
    size_t nameLen = (size_t)(r->e - nameAt);
    if (nameLen > BONE_NAME_MAX) THROW(EXC_FORMAT, "Unreasonably long bone name on line %u", r->number);
    if (endSite && nameLen) THROW(EXC_FORMAT, "End site should not be named on line %u", r->number);
    if (!endSite && !nameLen) THROW(EXC_FORMAT, "Missing bone name on line %u", r->number);

    bvhsExpectLine(r);
    bvhsExpect(r, "{");
    bvhsExpectEnd(r, "{");
    bvhsExpect(r, "OFFSET");
    const char* p = r->b + strlen("OFFSET");
    V3 offset = readV3(&p, r->e);
    V3 tangent = V3_ZERO;
    Span next = token(p, r->e);
    if (next.is("TANGENT")) {
        p = next.e;
        tangent = readV3(&p, r->e);
        if (fabs((double)v3Dot(tangent, tangent) - 1) > 0.1) {
            char text[64];
            v3StrExt(text, 40, tangent);
            THROW(EXC_FORMAT, "Bad tangent %s on line %u", text, r->number);
        }
    }

    if (endSite) {
        // The length stays 0 until an end site sets it, so it doubles as the mark that one was
        // seen. Refusing a zero offset below keeps that mark reliable and the division defined.
        if (parent->length != 0)
            THROW(EXC_FORMAT, "More than one end site for bone %s at line %u", parent->name, r->number);
        double len = sqrt((double)offset.x * offset.x + (double)offset.y * offset.y + (double)offset.z * offset.z);
        if (len == 0) THROW(EXC_FORMAT, "Zero end site offset for bone %s at line %u", parent->name, r->number);
        parent->length = len;
        setColumn(&parent->basis, 1, offset.x / len, offset.y / len, offset.z / len);
        bvhsExpectLine(r);
        bvhsExpect(r, "}");
        bvhsExpectEnd(r, "}");
        return nullptr;
    }

    Bone* bone = newBone(a, parent, nameAt, nameLen);
    setColumn(&bone->basis, 0, tangent.x, tangent.y, tangent.z);
    bone->offset = offset;
    bone->head = parent ? v3Add(parent->head, offset) : offset;
    bone->length = 0;

    bvhsExpectLine(r);
    channelsLine(r, a, bone);
    bvhsExpectLine(r);
    // The recursive call returns with the cursor on the line after the child's closing brace, so
    // the same test finds the next sibling or ends the loop at this bone's own brace.
    while (beginsWith(r, "JOINT") || beginsWith(r, "End Site")) {
        bool site = beginsWith(r, "End Site");
        boneBody(r, a, bone, site, afterWord(r, site ? "End Site" : "JOINT"), depth + 1);
    }

    bool identity = false;
    // Without an end site the bone points at its first child: an offset of (0, 3, 4) gives length
    // 5 and direction (0, 0.6, 0.8). This has to wait until the children are read.
    if (bone->length == 0) {
        double len = 0;
        V3 o = V3_ZERO;
        if (bone->children.count) {
            o = static_cast<Bone*>(bone->children.slots[0].v)->offset;
            len = sqrt((double)o.x * o.x + (double)o.y * o.y + (double)o.z * o.z);
        }
        // A leaf without an end site, or a first child at the same place, gives no direction; the
        // identity basis then replaces any tangent and needs no completing.
        if (len == 0) {
            bone->length = 1.0;
            bone->basis = M3_IDENTITY;
            identity = true;
        } else {
            bone->length = len;
            setColumn(&bone->basis, 1, o.x / len, o.y / len, o.z / len);
        }
    }
    if (!identity) completeBasis(bone);

    bvhsExpect(r, "}");
    bvhsExpectEnd(r, "}");
    return bone;
}

void motion(BVHSReader* r, RestArmature* a) {
    bvhsExpect(r, "MOTION");
    bvhsExpectEnd(r, "MOTION");
    bvhsExpect(r, "Frames:");
    const char* p = afterWord(r, "Frames:");
    uint32_t frames = parseUnsigned(10, p, (size_t)(r->e - p));
    uint32_t channels = a->channelCount;
    // The frame data is indexed by frame × channel in 32 bits.
    if (channels && frames > UINT32_MAX / channels)
        THROW(EXC_FORMAT, "Frame data of %u frames of %u channels is too large on line %u", frames, channels,
              r->number);
    bvhsExpectLine(r);
    bvhsExpect(r, "Frame Time:");
    p = afterWord(r, "Frame Time:");
    a->frameTime = parseFloat(p, (size_t)(r->e - p));
    // A count the rest of the text cannot hold is read without storing: it
    // fails at its end of file, and demands no memory.
    bool store = frames <= linesLeft(r) && (uint64_t)frames * channels <= strlen(r->line) / 2 + 1;
    // The bound above counts a value as at least one character plus a separator, the last one
    // excepted: five characters such as "1 2 3" hold 5 / 2 + 1 = 3 values. The extra byte keeps
    // the size above zero when there are no frames or channels.
    if (store) {
        a->frameData = static_cast<float*>(omallocL(LOC, (size_t)frames * channels * sizeof(float) + 1));
        a->frameCount = frames;
    }
    for (uint32_t f = 0; f < frames; f++) {
        bvhsExpectLine(r);
        const char* q = r->b;
        for (uint32_t c = 0; c < channels; c++) {
            if (q >= r->e)
                THROW(EXC_FORMAT, "Expected frame data for %u channels on line %u, got %u", channels, r->number, c);
            const char* s = q;
            while (q < r->e && !isBlank(*q)) q++;
            float v = parseFloat(s, (size_t)(q - s));
            while (q < r->e && isBlank(*q)) q++;
            if (store) a->frameData[(size_t)f * channels + c] = v;
        }
    }
    if (!store && frames) THROW(EXC_UNREACHABLE, "Frame data not stored");
}

// Runs after the whole hierarchy is read, because a partner may come later in the file. "arm.L"
// looks up "arm.R"; a bone without such a suffix or partner gets NULL and is later posed from its
// own channels.
void mirrors(RestArmature* a) {
    for (size_t i = 0; i < a->bones.count; i++) {
        Bone* bone = boneAt(a, i);
        size_t n = strlen(bone->name);
        bone->mirror = nullptr;
        if (n < 2 || bone->name[n - 2] != '.' || (bone->name[n - 1] != 'L' && bone->name[n - 1] != 'R')) continue;
        std::string other(bone->name);
        other[n - 1] = other[n - 1] == 'L' ? 'R' : 'L';
        bone->mirror = static_cast<Bone*>(lhMapGet(&a->boneMap, other.c_str()).v);
    }
}

}  // namespace

// ---- [SECTION] reader ----

void bvhsExpect(BVHSReader* r, const char* word) {
    if (!beginsWith(r, word))
        THROW(EXC_FORMAT, "Expected %s at line %u, got: %.*s", word, r->number, r->line ? lineLen(r) : 0,
              r->line ? r->b : "");
}

void bvhsExpectEnd(BVHSReader* r, const char* word) {
    if (lineLen(r) != (int)strlen(word) || !beginsWith(r, word))
        THROW(EXC_FORMAT, "Unexpected extra tokens after %s on line %u: %.*s", word, r->number, lineLen(r), r->b);
    bvhsExpectLine(r);
}

void bvhsExpectLine(BVHSReader* r) {
    r->line = r->line ? strNextLine(r->line) : nullptr;
    r->number++;
    reduce(r);
    if (!r->line) THROW(EXC_FORMAT, "Unexpected end of file on line %u", r->number);
}

Bone* bvhsBone(BVHSReader* r, RestArmature* armature, Bone* parent, bool endSite, const char* nameAt) {
    unsigned depth = 0;
    for (Bone* b = parent; b; b = b->parent) depth++;
    return boneBody(r, armature, parent, endSite, nameAt, depth);
}

// ---- [SECTION] rest armature ----

void restArmatureInit(RestArmature* a, const char* text) {
    // Disposal tests pointers for NULL, so the fields must be cleared before anything can fail.
    memset(a, 0, sizeof *a);
    disposableInitL(LOC, &a->disposable, restArmatureDispose);
    a->disposable.name = "RestArmature";
    BVHSReader r{text, nullptr, nullptr, 1};
    reduce(&r);
    // The inner level adds the line number to format faults, and the outer one disposes the
    // half-built armature. Basis faults carry EXC_ARGUMENT and pass the inner level unwrapped.
    TRY {
        FINALLY(EXC_LOW, disposeV, a);
        lhMapInit(&a->boneMap, 64, &LH_MAP_KEY_SHARED_STR, &LH_MAP_VAL_REF);
        aListInit(&a->bones, 64);
        TRY {
            bvhsExpect(&r, "HIERARCHY");
            bvhsExpectEnd(&r, "HIERARCHY");
            bvhsExpect(&r, "ROOT");
            bvhsBone(&r, a, nullptr, false, afterWord(&r, "ROOT"));
            mirrors(a);
            a->boneNames = static_cast<char**>(omallocL(LOC, a->bones.count * sizeof(char*) + 1));
            for (size_t i = 0; i < a->bones.count; i++) a->boneNames[i] = boneAt(a, i)->name;
            motion(&r, a);
        } CATCH(EXC_FORMAT) {
            THROW_CAUSED(EXC_FORMAT, "BVHS parsing failed on line %u", r.number);
        } END_TRY
    } END_TRY
}

RestArmature* restArmatureNewL(Location loc, const char* text) {
    return zefNewL(loc, restArmatureInit, text);
}

void restArmatureDispose(Disposable* d) {
    auto* a = reinterpret_cast<RestArmature*>(d);
    // The map goes first because its keys are the names freed below.
    if (a->boneMap.buckets) lhMapUninit(&a->boneMap);
    if (a->bones.slots) {
        for (size_t i = 0; i < a->bones.count; i++) {
            Bone* bone = boneAt(a, i);
            ofree(LOC, bone->name);
            if (bone->children.slots) aListUninit(&bone->children);
            ofree(LOC, bone);
        }
        aListUninit(&a->bones);
    }
    ofree(LOC, a->frameData);
    ofree(LOC, a->boneNames);
    memset(reinterpret_cast<char*>(a) + sizeof(Disposable), 0, sizeof *a - sizeof(Disposable));
}

// ---- [SECTION] poses ----

void poseArmatureInit(PoseArmature* pose, RestArmature* rest) {
    memset(pose, 0, sizeof *pose);
    disposableInitL(LOC, &pose->disposable, poseArmatureDispose);
    pose->disposable.name = "PoseArmature";
    TRY {
        FINALLY(EXC_LOW, disposeV, pose);
        pose->rest = rest;
        size_t n = rest->bones.count;
        pose->bones = static_cast<PoseBone*>(ocallocL(LOC, n * sizeof(PoseBone) + 1));
        pose->matrices = static_cast<M4*>(omallocL(LOC, n * sizeof(M4) + 1));
        for (size_t i = 0; i < n; i++) {
            Bone* bone = boneAt(rest, i);
            pose->bones[i] = {pose, &pose->matrices[i], bone, bone->parent ? &pose->bones[bone->parent->index] : nullptr};
            m4LoadIdentity(&pose->matrices[i]);
        }
    } END_TRY
}

PoseArmature* poseArmatureNewL(Location loc, RestArmature* rest) {
    return zefNewL(loc, poseArmatureInit, rest);
}

void poseArmatureDispose(Disposable* d) {
    auto* pose = reinterpret_cast<PoseArmature*>(d);
    ofree(LOC, pose->bones);
    ofree(LOC, pose->matrices);
    pose->bones = nullptr;
    pose->matrices = nullptr;
}

namespace {

bool has(const Bone* b, uint32_t slot) { return b->channels[slot] >= 0; }

// Rx(θx) · Ry(θy) · Rz(θz) with the sines of θy and θz signed.
M3 rotationOf(const Bone* src, const float* row, double sign) {
    // Mirroring across the plane x = 0 keeps turns about x and reverses those about y and z.
    // Cosines ignore the sign of an angle, so flipping the two sines is enough.
    double ax = row[src->channels[BONE_X_ROTATION]] * DEG2RAD, ay = row[src->channels[BONE_Y_ROTATION]] * DEG2RAD,
           az = row[src->channels[BONE_Z_ROTATION]] * DEG2RAD;
    double cx = cos(ax), sx = sin(ax), cy = cos(ay), sy = sin(ay) * sign, cz = cos(az), sz = sin(az) * sign;
    M3 m;
    m3Load(&m, cy * cz, sx * sy * cz + cx * sz, sx * sz - cx * sy * cz, -cy * sz, cx * cz - sx * sy * sz,
           cx * sy * sz + sx * cz, sy, -sx * cy, cx * cy);
    return m;
}

}  // namespace

// Builds parent * displacement * T(head) * rotation and scale * T(-head). The bone thus turns and
// scales about its head, and the result takes points from their rest position to their posed one,
// both in model space.
void poseBoneTransformExt(PoseBone* bone, uint32_t frameA, bool mirrorA, uint32_t frameB, bool mirrorB, double t) {
    const RestArmature* rest = bone->pose->rest;
    if (frameA >= rest->frameCount) THROW(EXC_ARGUMENT, "Frame index 0 out of bounds: %u / %u", frameA, rest->frameCount);
    if (frameB >= rest->frameCount) THROW(EXC_ARGUMENT, "Frame index 1 out of bounds: %u / %u", frameB, rest->frameCount);
    const Bone* r = bone->rest;
    const float* a = rest->frameData + (size_t)frameA * rest->channelCount;
    const float* b = rest->frameData + (size_t)frameB * rest->channelCount;
    // A bone without a partner stands in for itself, still with the sign flipped, so a central
    // bone is mirrored in place.
    const Bone* srcA = mirrorA && r->mirror ? r->mirror : r;
    const Bone* srcB = mirrorB && r->mirror ? r->mirror : r;
    double sA = mirrorA ? -1 : 1, sB = mirrorB ? -1 : 1;
    double wA = 1 - t;
    const V3 o = r->offset, h = r->head;

    M4 m = bone->parent ? *bone->parent->matrix : M4_IDENTITY;
    // Position channels replace the rest offset, so it is subtracted and a value equal to it moves
    // nothing. The two weighted moves add up to the blend: offset 2 with values 4 and 6 at t =
    // 0.25 gives 2 * 0.75 + 4 * 0.25 = 2.5. The sign applies to x alone.
    auto translate = [&](const Bone* src, const float* row, double sign, double w) {
        m4Translate(&m, (float)((sign * row[src->channels[BONE_X_POSITION]] - o.x) * w),
                    (float)((row[src->channels[BONE_Y_POSITION]] - o.y) * w),
                    (float)((row[src->channels[BONE_Z_POSITION]] - o.z) * w));
    };
    if (wA != 0 && has(srcA, BONE_X_POSITION)) translate(srcA, a, sA, wA);
    if (t != 0 && has(srcB, BONE_X_POSITION)) translate(srcB, b, sB, t);
    m4TranslateV3(&m, h);

    bool rotA = wA != 0 && has(srcA, BONE_X_ROTATION), rotB = t != 0 && has(srcB, BONE_X_ROTATION);
    bool rotated = rotA || rotB;
    M3 rot = M3_IDENTITY;
    if (rotA && rotB) {
        rot = rotationOf(srcA, a, sA);
        m3Slerp(&rot, rotationOf(srcB, b, sB), t);
    } else if (rotA) {
        rot = rotationOf(srcA, a, sA);
    } else if (rotB) {
        rot = rotationOf(srcB, b, sB);
    }

    double s[3];
    bool scaled = false;
    if (has(srcA, BONE_X_SCALE)) {
        for (int i = 0; i < 3; i++) s[i] = a[srcA->channels[BONE_X_SCALE + i]];
        if (has(srcB, BONE_X_SCALE))
            for (int i = 0; i < 3; i++) s[i] = s[i] + (b[srcB->channels[BONE_X_SCALE + i]] - s[i]) * t;
        scaled = true;
    } else if (has(srcB, BONE_X_SCALE)) {
        for (int i = 0; i < 3; i++) s[i] = b[srcB->channels[BONE_X_SCALE + i]];
        scaled = true;
    }
    if (scaled && s[0] == 1 && s[1] == 1 && s[2] == 1) scaled = false;

    if (scaled || rotated) {
        M3 x = rot;
        if (scaled) {
            M3 bt;
            // Scale acts along the bone's own axes: into its basis, scale, and back. The transpose
            // serves as the inverse because completeBasis has checked that the basis is
            // orthonormal.
            m3LoadTranspose(&bt, r->basis);
            m3Mul(&x, r->basis);
            m3Scale(&x, s[0], s[1], s[2]);
            m3Mul(&x, bt);
        }
        M4 x4 = M4_IDENTITY;
        for (int c = 0; c < 3; c++)
            for (int k = 0; k < 3; k++) x4.m[c * 4 + k] = (float)x.m[c * 3 + k];
        m4Mul(&m, x4);
    }
    m4Translate(&m, -h.x, -h.y, -h.z);
    *bone->matrix = m;
}
