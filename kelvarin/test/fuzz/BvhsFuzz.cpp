// BVHS armatures: the rest armature parsed, then a pose built over it and
// every bone set for the first and last frames, blended and mirrored.
#include <string.h>

#include "FuzzTarget.h"
#include "format/BVHS.h"

namespace {

void body(const uint8_t* data, size_t size) {
    std::string text = fuzzText(data, size);
    // Finalizers run after the body's braces: what they dispose lives outside.
    RestArmature rest;
    PoseArmature pose;
    TRY {
        restArmatureInit(&rest, text.c_str());
    } CATCH(EXC_ARGUMENT) {
        // The reader's own refusal of a bone frame that is not orthonormal,
        // which it passes on unwrapped; any other code 1 is a finding.
        if (strncmp(exceptionCurrent()->message, "matrix not orthonormal", 22) != 0) RETHROW();
        return;
    } END_TRY
    TRY {
        FINALLY(0, disposeV, &rest);
        poseArmatureInit(&pose, &rest);
        FINALLY(0, disposeV, &pose);
        // Bones are stored parents first, as the transform needs.
        if (rest.frameCount > 0)
            for (uint32_t i = 0; i < rest.bones.count; i++)
                poseBoneTransformExt(&pose.bones[i], 0, false, rest.frameCount - 1, true, 0.5);
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_bvhs = {"bvhs", nullptr, body, EXC_IO | EXC_FORMAT};
