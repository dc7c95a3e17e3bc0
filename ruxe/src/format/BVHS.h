// BVHS, the engine's text format for animated skeletons: a bone hierarchy
// with offsets, optional tangents and channels, then frames of channel
// values. A RestArmature holds the bones with their rest frames and the
// motion; a PoseArmature evaluates one model-space matrix per bone from it.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "ds/AList.h"
#include "ds/LHMap.h"
#include "math/Matrix.h"
#include "math/Vector.h"

// Channel slots of a bone, in this order; -1 for a channel the bone lacks.
enum : uint32_t {
    BONE_X_POSITION, BONE_Y_POSITION, BONE_Z_POSITION,
    BONE_X_ROTATION, BONE_Y_ROTATION, BONE_Z_ROTATION,
    BONE_X_SCALE, BONE_Y_SCALE, BONE_Z_SCALE,
    BONE_CHANNEL_SLOTS,
};

enum { BONE_NAME_MAX = 255 };

struct Bone {
    int32_t channels[BONE_CHANNEL_SLOTS];  // column of each slot in the frame data
    uint32_t index;                        // position in the armature's bone list
    char* name;
    Bone* parent;
    Bone* mirror;    // the bone whose final "L"/"R" after a "." is exchanged, or NULL
    AList children;  // Bone*, in file order
    V3 head;         // rest position in model space
    M3 basis;        // columns: tangent, direction along the bone, their cross product
    V3 offset;       // from the parent, as written
    double length;
};

struct RestArmature {
    Disposable disposable;
    LHMap boneMap;      // name -> Bone* (the bone's own name is the key)
    AList bones;        // Bone*, depth first: parents before children
    char** boneNames;   // boneNames[i] is bone i's name
    uint32_t frameCount;
    uint32_t channelCount;
    float* frameData;   // frameCount rows of channelCount values
    float frameTime;    // seconds per frame
};

RUXE_API const char* const channelBaseNames[3];
RUXE_API const uint32_t channelBaseNameLengths[3];

// Parses a zero-terminated BVHS text into caller storage; the text is not
// modified. Format and number errors throw EXC_FORMAT (0xF00) "BVHS parsing failed on line
// %u" with the cause attached; a basis that is not orthonormal throws EXC_ARGUMENT (0x1).
// The armature is disposed before either reaches the caller.
RUXE_API void restArmatureInit(RestArmature* armature, const char* text);
RUXE_API RestArmature* restArmatureNewL(Location loc, const char* text);
RUXE_API void restArmatureDispose(Disposable* d);

// ---- [SECTION] reader ----

// The current line without blanks at either end.
struct BVHSReader {
    const char* line;  // NULL past the last line
    const char* b;
    const char* e;
    uint32_t number;
};

// The line must begin with the word ("Expected %s at line %u, got: %.*s").
RUXE_API void bvhsExpect(BVHSReader* r, const char* word);
// The line must be exactly the word; then moves to the next line.
RUXE_API void bvhsExpectEnd(BVHSReader* r, const char* word);
// Moves to the next line ("Unexpected end of file on line %u" past the last).
RUXE_API void bvhsExpectLine(BVHSReader* r);
// Reads one bone or end site standing on the line that names it, name at
// nameAt; leaves the reader on the line after its "}".
RUXE_API Bone* bvhsBone(BVHSReader* r, RestArmature* armature, Bone* parent, bool endSite, const char* nameAt);

// ---- [SECTION] poses ----

struct PoseArmature;

struct PoseBone {
    PoseArmature* pose;
    M4* matrix;
    Bone* rest;
    PoseBone* parent;  // NULL for the root
};

struct PoseArmature {
    Disposable disposable;
    RestArmature* rest;  // not owned; must outlive the pose
    PoseBone* bones;
    M4* matrices;
};

// Every matrix starts as the identity.
RUXE_API void poseArmatureInit(PoseArmature* pose, RestArmature* rest);
RUXE_API PoseArmature* poseArmatureNewL(Location loc, RestArmature* rest);
RUXE_API void poseArmatureDispose(Disposable* d);
// The bone's matrix for frame A blended toward frame B by t, each frame taken
// mirrored on request; the parent's matrix must already hold this pose. A
// frame past the motion throws EXC_ARGUMENT (0x1) "Frame index 0 (1) out of bounds: %u / %u".
RUXE_API void poseBoneTransformExt(PoseBone* bone, uint32_t frameA, bool mirrorA, uint32_t frameB, bool mirrorB,
                                   double t);
