// BVHS armatures: the hierarchy, channels, rest frames and motion; a table of
// bad inputs with their lines; and pose evaluation.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Exception.h"
#include "format/BVHS.h"
#include "CaptureSupport.h"

namespace {

// The armature belongs to the caller, which can look at its state after a failure and has to
// dispose it after a success. A parse that throws nothing comes back with code 0 and an empty
// message.
Thrown parseFails(const std::string& text, RestArmature* a) {
    return captureThrow([&] { restArmatureInit(a, text.c_str()); });
}

std::string lines(std::initializer_list<std::string> ls) {
    std::string t;
    for (const std::string& l : ls) t += l + "\n";
    return t;
}

// Bones are stored in the order in which the file names them, so a parent comes before its
// children.
Bone* bone(const RestArmature* a, size_t i) { return static_cast<Bone*>(a->bones.slots[i].v); }

Bone* byName(const RestArmature* a, const char* name) { return static_cast<Bone*>(lhMapGet(&a->boneMap, name).v); }

// Vectors are floats and get a wider tolerance than the 1e-9 used for the matrices below.
void expectV3(V3 v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// The matrix is stored column by column, so column c occupies the elements c * 3 to c * 3 + 2.
void expectColumn(const M3& m, int c, double x, double y, double z) {
    EXPECT_NEAR(m.m[c * 3], x, 1e-9) << "column " << c;
    EXPECT_NEAR(m.m[c * 3 + 1], y, 1e-9) << "column " << c;
    EXPECT_NEAR(m.m[c * 3 + 2], z, 1e-9) << "column " << c;
}

// Mixes the input the parser has to cope with: a tab as indentation, text after a tangent,
// rotations in differing orders, a joint without channels, and names that differ only in case. The
// channels add up to 6 + 3 + 3 + 0 = 12, so the second frame line, with 13 values, has one too
// many.
const std::string SKELETON = lines({
    "HIERARCHY",
    "ROOT hips",
    "{",
    "  OFFSET 0 1 0",
    "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation",
    "  JOINT arm.L",
    "  {",
    "\tOFFSET 1 0 0 TANGENT 1 0 0 anything after is ignored",
    "    CHANNELS 3 Xrotation Yrotation Zrotation",
    "    End Site",
    "    {",
    "      OFFSET 0 2 0",
    "    }",
    "  }",
    "  JOINT arm.R",
    "  {",
    "    OFFSET -1 0 0",
    "    CHANNELS 3 Zrotation Xrotation Yrotation",
    "    End Site",
    "    {",
    "      OFFSET 0 2 0",
    "    }",
    "  }",
    "  JOINT arm.l",
    "  {",
    "    OFFSET 0 0 1",
    "    CHANNELS 0",
    "  }",
    "}",
    "MOTION",
    "Frames: 2",
    "Frame Time: 0.5",
    "1 2 3 4 5 6 7 8 9 10 11 12",
    "  0 0 0  0 0 0  0 0 0  0 0 30  99  ",
});

}  // namespace

// ---- [SECTION] parsing ----

TEST(Bvhs, MinimalRoot) {
    // The smallest complete input: one bone, no channels and no frames.
    RestArmature a;
    ASSERT_EQ(parseFails(lines({"HIERARCHY", "ROOT only", "{", "OFFSET 0 0 0", "CHANNELS 0", "}", "MOTION",
                                "Frames: 0", "Frame Time: 0.04"}),
                         &a).code,
              0u);
    EXPECT_STREQ(a.disposable.name, "RestArmature");
    ASSERT_EQ(a.bones.count, 1u);
    Bone* b = bone(&a, 0);
    EXPECT_STREQ(b->name, "only");
    // With neither a child nor an end site there is nothing to take a length or direction from, so
    // the bone gets length 1 and the identity basis.
    EXPECT_EQ(b->length, 1.0);
    EXPECT_EQ(memcmp(&b->basis, &M3_IDENTITY, sizeof(M3)), 0);
    EXPECT_EQ(a.channelCount, 0u);
    EXPECT_EQ(a.frameCount, 0u);
    EXPECT_FLOAT_EQ(a.frameTime, 0.04f);
    // -1 marks a channel that the bone does not have.
    for (int32_t c : b->channels) EXPECT_EQ(c, -1);
    dispose(&a.disposable);
}

TEST(Bvhs, HierarchyChannelsAndFrames) {
    RestArmature* a = restArmatureNewL(LOC, SKELETON.c_str());
    ASSERT_EQ(a->bones.count, 4u);
    Bone *hips = bone(a, 0), *left = bone(a, 1), *right = bone(a, 2), *lower = bone(a, 3);
    EXPECT_STREQ(hips->name, "hips");
    EXPECT_STREQ(a->boneNames[2], "arm.R");
    // Names are looked up by exact case, so "arm.l" is a bone of its own beside "arm.L".
    EXPECT_EQ(byName(a, "arm.l"), lower);
    EXPECT_EQ(left->index, 1u);
    EXPECT_EQ(left->parent, hips);
    EXPECT_EQ(hips->parent, nullptr);
    ASSERT_EQ(hips->children.count, 3u);
    EXPECT_EQ(hips->children.slots[1].v, right);

    // The root's columns 0 to 5 in file order, whatever the slot order.
    const int32_t rootChannels[9] = {0, 1, 2, 4, 5, 3, -1, -1, -1};
    const int32_t leftChannels[9] = {-1, -1, -1, 6, 7, 8, -1, -1, -1};
    // The nine slots are position, rotation and scale, each as X, Y, Z, and hold column numbers of
    // a frame. This bone lists Z, X, Y for columns 9, 10, 11, so its X, Y, Z slots read 10, 11, 9.
    const int32_t rightChannels[9] = {-1, -1, -1, 10, 11, 9, -1, -1, -1};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(hips->channels[i], rootChannels[i]) << i;
        EXPECT_EQ(left->channels[i], leftChannels[i]) << i;
        EXPECT_EQ(right->channels[i], rightChannels[i]) << i;
    }
    EXPECT_EQ(a->channelCount, 12u);
    ASSERT_EQ(a->frameCount, 2u);
    EXPECT_EQ(a->frameData[0], 1);
    EXPECT_EQ(a->frameData[11], 12);
    // The frames lie in one flat array: frame times channel count plus column, here element 23.
    // The next frame would begin at 24, so the ignored extra value must not shift anything.
    EXPECT_EQ(a->frameData[12 + 11], 30);  // the extra value on the line is ignored
    EXPECT_FLOAT_EQ(a->frameTime, 0.5f);

    // Rest geometry.
    expectV3(hips->head, 0, 1, 0);
    // A head is the sum of the offsets from the root down: (0, 1, 0) + (1, 0, 0).
    expectV3(left->head, 1, 1, 0);
    expectV3(left->offset, 1, 0, 0);
    EXPECT_DOUBLE_EQ(hips->length, 1);  // to the first child
    // Column 1 is the direction of the bone, here towards arm.L at offset (1, 0, 0). Column 2 is
    // the cross product of columns 0 and 1.
    expectColumn(hips->basis, 1, 1, 0, 0);
    expectColumn(hips->basis, 0, 0, -1, 0);  // chosen perpendicular to the direction
    expectColumn(hips->basis, 2, 0, 0, 1);
    EXPECT_DOUBLE_EQ(left->length, 2);  // to its end site
    expectColumn(left->basis, 0, 1, 0, 0);  // the tangent is kept
    expectColumn(left->basis, 1, 0, 1, 0);
    expectColumn(left->basis, 2, 0, 0, 1);
    // "arm.l" has no child and no end site, so it falls back to the defaults.
    EXPECT_EQ(lower->length, 1.0);
    EXPECT_EQ(memcmp(&lower->basis, &M3_IDENTITY, sizeof(M3)), 0);

    // Partners point at each other. "arm.l" gets none, although a bone that ends in ".R" exists.
    EXPECT_EQ(left->mirror, right);
    EXPECT_EQ(right->mirror, left);
    EXPECT_EQ(lower->mirror, nullptr);
    EXPECT_EQ(hips->mirror, nullptr);
    dispose(&a->disposable);
}

// A name has a partner when it ends in ".L" or ".R", upper case with the dot, and the other name
// exists. The part before the dot may be empty, as in ".R".
TEST(Bvhs, MirrorNames) {
    struct Case {
        const char *name, *partner;
    } cases[] = {{"arm.L", "arm.R"}, {"arm.l", nullptr}, {"armL", nullptr}, {"L", nullptr}, {".R", ".L"}};
    for (const Case& c : cases) {
        // Names that expect no partner still get a child, so the tree has the same shape in each
        // case.
        std::string partnerName = c.partner ? c.partner : "other";
        std::string text = lines({"HIERARCHY", std::string("ROOT ") + c.name, "{", "OFFSET 0 0 0", "CHANNELS 0",
                                  "JOINT " + partnerName, "{", "OFFSET 0 1 0", "CHANNELS 0", "}", "}", "MOTION",
                                  "Frames: 0", "Frame Time: 1"});
        RestArmature a;
        // Comparing the message rather than the code prints the reason when a parse fails.
        ASSERT_EQ(parseFails(text, &a).message, "") << c.name;
        EXPECT_EQ(bone(&a, 0)->mirror, c.partner ? bone(&a, 1) : nullptr) << c.name;
        dispose(&a.disposable);
    }
}

TEST(Bvhs, BadInputsNameTheirLine) {
    auto body = [](std::initializer_list<std::string> boneLines, std::initializer_list<std::string> motion = {
                                                                     "MOTION", "Frames: 0", "Frame Time: 1"}) {
        std::string t = lines({"HIERARCHY", "ROOT root", "{", "OFFSET 0 0 0"});
        t += lines(boneLines);
        return t + lines(motion);
    };
    std::string longName(256, 'n');
    std::string deep = lines({"HIERARCHY", "ROOT r", "{", "OFFSET 0 1 0", "CHANNELS 0"});
    for (int i = 0; i < 300; i++) deep += lines({"JOINT j", "{", "OFFSET 0 1 0", "CHANNELS 0"});
    char badTangent[64];
    // Formats the vector with the library's own function, so the expected cause does not fix how
    // floats are printed.
    v3StrExt(badTangent, 40, V3{1, 1, 0});

    // The line appears in the outer message and the cause holds the detail. Number errors such as
    // "Not a number: abc" name no line themselves, so only the outer message locates them.
    struct Case {
        std::string text;
        unsigned line;
        std::string cause;
    } cases[] = {
        {"", 1, "Expected HIERARCHY at line 1, got: "},
        {"HIERARCHY x\n", 1, "Unexpected extra tokens after HIERARCHY on line 1: HIERARCHY x"},
        {"HIERARCHY\n\nROOT r\n", 2, "Expected ROOT at line 2, got: "},
        {"HIERARCHY\nROOT\n", 2, "Missing bone name on line 2"},
        {"HIERARCHY\nROOT " + longName + "\n", 2, "Unreasonably long bone name on line 2"},
        {body({"CHANNELS 2 Xposition Yposition", "}"}), 5, "Missing component(s) for position on line 5"},
        {body({"CHANNELS 1 xrotation", "}"}), 5, "Bad component for channel xrotation on line 5"},
        {body({"CHANNELS 1 Xrot", "}"}), 5, "Unrecognized channel Xrot on line 5"},
        {body({"CHANNELS 2 Xposition", "}"}), 5, "Unrecognized channel  on line 5"},
        {body({"CHANNELS 0", "End Site x", "{", "OFFSET 0 1 0", "}", "}"}), 6, "End site should not be named on line 6"},
        {body({"CHANNELS 0", "End Site", "{", "OFFSET 0 1 0", "}", "End Site", "{", "OFFSET 0 1 0", "}", "}"}), 12,
         "More than one end site for bone root at line 12"},
        {body({"CHANNELS 0", "End Site", "{", "OFFSET 0 0 0", "}", "}"}), 8, "Zero end site offset for bone root at line 8"},
        {body({"CHANNELS 0", "End Site", "{", "OFFSET 0 1 0 TANGENT 1 1 0", "}", "}"}), 8,
         std::string("Bad tangent ") + badTangent + " on line 8"},
        {body({"CHANNELS 0", "", "}"}), 6, "Expected } at line 6, got: "},
        {body({"CHANNELS 0", "}  }"}), 6, "Unexpected extra tokens after } on line 6: }  }"},
        {body({"CHANNELS 0", "}"}, {}), 7, "Unexpected end of file on line 7"},
        {body({"CHANNELS 3 Xrotation Yrotation Zrotation", "}"},
              {"MOTION", "Frames: 1", "Frame Time: 1", "1 2"}),
         10, "Expected frame data for 3 channels on line 10, got 2"},
        {body({"CHANNELS 1 Xrotation Yrotation Zrotation", "}"}), 5, "Missing component(s) for rotation on line 5"},
        {body({"CHANNELS 0", "}"}, {"MOTION", "Frames: abc"}), 8, "Not a number: abc"},
        {body({"CHANNELS 0", "}"}, {"MOTION", "Frames:", "Frame Time: 1"}), 8, "Not a number: "},
        {body({"CHANNELS 0", "}"}, {"MOTION", "Frames: 1", "Frame Time: 1"}), 10, "Unexpected end of file on line 10"},
        {body({"CHANNELS 0", "}"}, {"MOTION x"}), 7, "Unexpected extra tokens after MOTION on line 7: MOTION x"},
        {"HIERARCHY\nROOT r\n{\nOFFSET 0 0\n", 4, "Not a number: "},
        {"HIERARCHY\nROOT r\n{\nOFFSET 0 0 0 TANGENT 1 0 z\n", 4, "Not a number: z"},
        // Offsets and tangents are kept as floats: one past their range is refused.
        {"HIERARCHY\nROOT r\n{\nOFFSET 0 1e39 0\n", 4, "Number out of range: 1e39"},
        {"HIERARCHY\nROOT r\n{\nOFFSET 0 1 0 TANGENT -3.5e38 0 0\n", 4, "Number out of range: -3.5e38"},
        {body({"CHANNELS 3 Xrotation Yrotation Zrotation", "}"},
              {"MOTION", "Frames: 1", "Frame Time: 1", "1 2 x"}),
         10, "Not a number: x"},
        // The frame data's size must fit its 32-bit index: refused at the count.
        {body({"CHANNELS 3 Xrotation Yrotation Zrotation", "}"}, {"MOTION", "Frames: 4294967295", "Frame Time: 1"}),
         8, "Frame data of 4294967295 frames of 3 channels is too large on line 8"},
        // A count the text cannot hold fails at the end of the text, allocating nothing.
        {body({"CHANNELS 0", "}"}, {"MOTION", "Frames: 4000000000", "Frame Time: 1", "", ""}), 12,
         "Unexpected end of file on line 12"},
        {body({"CHANNELS 3 Xrotation Yrotation Zrotation", "}"},
              {"MOTION", "Frames: 1000000000", "Frame Time: 1", "1 2 3", "4 5"}),
         11, "Expected frame data for 3 channels on line 11, got 2"},
        {deep, 5 + 4 * 257 - 3, "Bones nested deeper than 256 on line " + std::to_string(5 + 4 * 257 - 3)},
    };
    // A failed parse has to leave the armature disposed, which the last check confirms, so the
    // loop does not dispose it again.
    for (const Case& c : cases) {
        RestArmature a;
        Thrown f = parseFails(c.text, &a);
        EXPECT_EQ(f.code, EXC_FORMAT) << c.cause;
        EXPECT_EQ(f.message, "BVHS parsing failed on line " + std::to_string(c.line)) << c.cause;
        EXPECT_EQ(f.cause, c.cause);
        EXPECT_EQ(a.disposable.state, DISPOSABLE_DISPOSED) << c.cause;
    }
}

TEST(Bvhs, BasisNotOrthonormalIsNotWrapped) {
    RestArmature a;
    // The bone points along (0, 2, 0) and its tangent is (0, 1, 0). Being parallel, they have a
    // cross product of zero, and the third column of the basis ends up with length 0.
    Thrown f = parseFails(lines({"HIERARCHY", "ROOT r", "{", "OFFSET 0 0 0 TANGENT 0 1 0", "CHANNELS 0", "End Site",
                                  "{", "OFFSET 0 2 0", "}", "}", "MOTION", "Frames: 0", "Frame Time: 1"}),
                           &a);
    // The error keeps its own code and message instead of becoming a format error that names a
    // line.
    EXPECT_EQ(f.code, EXC_ARGUMENT);
    // The first 40 characters reach just past the line break, to the first digit of the printed
    // matrix, and leave the rest of it open.
    EXPECT_EQ(f.message.substr(0, 40), "matrix not orthonormal (|z|=0.000000):\n0");
    EXPECT_EQ(a.disposable.state, DISPOSABLE_DISPOSED);
}

// ---- [SECTION] poses ----

namespace {

// A rest armature with a pose built on it. The pose bones point into rest, so rest is initialised
// first and disposed last. They also point back to their own pose armature, so a Posed must stay
// where it was built and not be copied.
struct Posed {
    RestArmature rest;
    PoseArmature pose;

    explicit Posed(const std::string& text) {
        restArmatureInit(&rest, text.c_str());
        poseArmatureInit(&pose, &rest);
    }
    ~Posed() {
        dispose(&pose.disposable);
        dispose(&rest.disposable);
    }
    // Evaluates every bone, parents first.
    void eval(uint32_t fa, bool ma, uint32_t fb, bool mb, double t) {
        // A bone's matrix builds on that of its parent, and the storage order guarantees that the
        // parent is done first. The blend weight t runs from 0 for frame fa to 1 for frame fb; ma
        // and mb ask for the mirrored reading of each.
        for (size_t i = 0; i < rest.bones.count; i++) poseBoneTransformExt(&pose.bones[i], fa, ma, fb, mb, t);
    }
    // The matrices take a point of the rest pose to its posed place, so an unmoved bone has the
    // identity.
    V3 apply(size_t b, V3 p) const { return m4MulPos(&pose.matrices[b], p); }
};

}  // namespace

TEST(Poses, RootRotatesAboutItsHead) {
    Posed p(lines({"HIERARCHY", "ROOT r", "{", "OFFSET 0 1 0", "CHANNELS 3 Xrotation Yrotation Zrotation", "}",
                   "MOTION", "Frames: 1", "Frame Time: 1", "90 0 0"}));
    EXPECT_STREQ(p.pose.disposable.name, "PoseArmature");
    EXPECT_EQ(p.pose.bones[0].rest, bone(&p.rest, 0));
    EXPECT_EQ(p.pose.bones[0].parent, nullptr);
    // Before anything is evaluated the pose equals the rest pose.
    EXPECT_EQ(memcmp(&p.pose.matrices[0], &M4_IDENTITY, sizeof(M4)), 0);
    p.eval(0, false, 0, false, 0);
    // The point lies (0, 1, 0) above the head. A quarter turn about X takes that to (0, 0, 1), and
    // adding the head (0, 1, 0) gives (0, 1, 1).
    expectV3(p.apply(0, {0, 2, 0}), 0, 1, 1);
    expectV3(p.apply(0, {0, 1, 0}), 0, 1, 0);  // the head stays
}

TEST(Poses, BlendEndsAreTheFramesThemselves) {
    // The root has all nine channels and the child three, so a frame has 12 values and the exact
    // comparison below covers position, rotation and scale.
    Posed p(lines({"HIERARCHY", "ROOT r", "{", "OFFSET 1 2 3",
                   "CHANNELS 9 Xposition Yposition Zposition Xrotation Yrotation Zrotation Xscale Yscale Zscale",
                   "JOINT c", "{", "OFFSET 0 1 0", "CHANNELS 3 Xrotation Yrotation Zrotation", "}", "}", "MOTION",
                   "Frames: 2", "Frame Time: 1", "2 3 4 10 20 30 1.5 1 2 5 6 7", "1 5 3 -40 15 60 2 1.5 1 -10 0 45"}));
    // Both matrices are copied after each evaluation because the next one overwrites them in
    // place.
    const size_t bytes = 2 * sizeof(M4);
    M4 blendedA[2], blendedB[2], onlyA[2], onlyB[2];
    p.eval(0, false, 1, false, 0);
    memcpy(blendedA, p.pose.matrices, bytes);
    p.eval(0, false, 0, false, 0);
    memcpy(onlyA, p.pose.matrices, bytes);
    p.eval(0, false, 1, false, 1);
    memcpy(blendedB, p.pose.matrices, bytes);
    p.eval(1, false, 1, false, 0);
    memcpy(onlyB, p.pose.matrices, bytes);
    // Compared byte for byte: a blend with weight 0 or 1 must give exactly the frame itself,
    // without rounding.
    EXPECT_EQ(memcmp(blendedA, onlyA, bytes), 0);
    EXPECT_EQ(memcmp(blendedB, onlyB, bytes), 0);
    // Shows that the two frames differ, without which the equalities above would prove nothing.
    EXPECT_NE(memcmp(onlyA, onlyB, bytes), 0);

    // Halfway the root's position lies halfway (its rest offset is subtracted).
    p.eval(0, false, 1, false, 0.5);
    // (1, 2, 3) is the rest head, which rotation and scale leave in place. Halfway between the
    // positions (2, 3, 4) and (1, 5, 3) lies (1.5, 4, 3.5).
    V3 head = p.apply(0, {1, 2, 3});
    expectV3(head, 1.5f, 4, 3.5f);
}

TEST(Poses, ChannelFreeBoneFollowsItsParent) {
    Posed p(lines({"HIERARCHY", "ROOT r", "{", "OFFSET 0 0 0", "CHANNELS 3 Zrotation Xrotation Yrotation",
                   "JOINT still", "{", "OFFSET 2 3 4", "CHANNELS 0", "}", "}", "MOTION", "Frames: 1",
                   "Frame Time: 1", "33 12 -70"}));
    p.eval(0, false, 0, false, 0);
    // The offset (2, 3, 4) does not show up in the matrix, since it is already part of the rest
    // pose the matrix starts from. A bone without channels therefore has the matrix of its parent.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(p.pose.matrices[1].m[i], p.pose.matrices[0].m[i], 1e-6) << i;
    EXPECT_EQ(p.pose.bones[1].parent, &p.pose.bones[0]);
}

TEST(Poses, MirroredFramesReadThePartnerNegated) {
    // Frame 0: arm.R holds Y 30; frame 1: arm.L itself holds Y -30. Root X position 2.
    Posed p(lines({"HIERARCHY", "ROOT root", "{", "OFFSET 0 0 0", "CHANNELS 3 Xposition Yposition Zposition",
                   "JOINT arm.L", "{", "OFFSET 1 0 0", "CHANNELS 3 Xrotation Yrotation Zrotation", "}",
                   "JOINT arm.R", "{", "OFFSET -1 0 0", "CHANNELS 3 Xrotation Yrotation Zrotation", "}", "}",
                   "MOTION", "Frames: 2", "Frame Time: 1", "2 0 0  0 0 0  0 30 0", "-2 0 0  0 -30 0  0 0 0"}));
    M4 mirrored[3], direct[3];
    // Mirrored, arm.L reads the columns of arm.R and turns Y 30 into -30, and the root's X
    // position 2 becomes -2. That is what frame 1 holds directly.
    p.eval(0, true, 0, true, 0);
    memcpy(mirrored, p.pose.matrices, sizeof mirrored);
    p.eval(1, false, 1, false, 0);
    memcpy(direct, p.pose.matrices, sizeof direct);
    for (int b = 0; b < 2; b++)
        for (int i = 0; i < 16; i++) EXPECT_NEAR(mirrored[b].m[i], direct[b].m[i], 1e-6) << b << " " << i;
    expectV3(m4MulPos(&mirrored[0], {0, 0, 0}), -2, 0, 0);

    // A bone without a partner uses its own columns with the same negations.
    Posed q(lines({"HIERARCHY", "ROOT solo", "{", "OFFSET 0 0 0",
                   "CHANNELS 6 Xposition Yposition Zposition Xrotation Yrotation Zrotation", "}", "MOTION",
                   "Frames: 2", "Frame Time: 1", "3 1 2 10 20 30", "-3 1 2 10 -20 -30"}));
    // X position and the Y and Z rotations change sign, while Y and Z position and the X rotation
    // stay: (3, 1, 2, 10, 20, 30) reads as (-3, 1, 2, 10, -20, -30).
    q.eval(0, true, 0, true, 0);
    // Copied by value, because the next evaluation writes over the same matrix.
    M4 m = q.pose.matrices[0];
    q.eval(1, false, 1, false, 0);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m.m[i], q.pose.matrices[0].m[i], 1e-6) << i;
}

TEST(Poses, ScaleAlongTheBone) {
    const char* frames[] = {"1 1 1", "1 2 1"};
    // The end site gives the bone its direction, one unit along Y, so Yscale is the scale along
    // its length.
    Posed p(lines({"HIERARCHY", "ROOT r", "{", "OFFSET 0 0 0", "CHANNELS 3 Xscale Yscale Zscale", "End Site", "{",
                   "OFFSET 0 1 0", "}", "}", "MOTION", "Frames: 2", "Frame Time: 1", frames[0], frames[1]}));
    p.eval(0, false, 0, false, 0);
    EXPECT_EQ(memcmp(&p.pose.matrices[0], &M4_IDENTITY, sizeof(M4)), 0);  // (1, 1, 1) counts as no scale
    p.eval(1, false, 1, false, 0);
    // The tip moves from 1 to 2, while the points on the X and Z axes checked next stay where they
    // are.
    expectV3(p.apply(0, {0, 1, 0}), 0, 2, 0);
    expectV3(p.apply(0, {1, 0, 0}), 1, 0, 0);
    expectV3(p.apply(0, {0, 0, 1}), 0, 0, 1);
    p.eval(0, false, 1, false, 0.5);
    // Halfway between the scales 1 and 2 is 1.5.
    expectV3(p.apply(0, {0, 1, 0}), 0, 1.5f, 0);
}

TEST(Poses, FrameIndicesOutOfBounds) {
    Posed p(lines({"HIERARCHY", "ROOT r", "{", "OFFSET 0 0 0", "CHANNELS 3 Xrotation Yrotation Zrotation", "}",
                   "MOTION", "Frames: 2", "Frame Time: 1", "10 0 0", "20 0 0"}));
    // With two frames the valid indices are 0 and 1. The number after "Frame index" tells which of
    // the two arguments is bad, and when both are, as with 7 and 9, the first is reported.
    struct Case {
        uint32_t a, b;
        const char* message;
    } cases[] = {{2, 0, "Frame index 0 out of bounds: 2 / 2"}, {0, 2, "Frame index 1 out of bounds: 2 / 2"},
                 {7, 9, "Frame index 0 out of bounds: 7 / 2"}};
    for (const Case& c : cases) {
        std::string message;
        // Stays 0 when nothing is thrown, which then fails the check of the code below.
        uint32_t code = 0;
        TRY {
            poseBoneTransformExt(&p.pose.bones[0], c.a, false, c.b, false, 0.5);
        } CATCH(EXC_ANY) {
            code = exceptionCurrent()->code;
            message = exceptionCurrent()->message;
        } END_TRY
        EXPECT_EQ(code, EXC_ARGUMENT);
        EXPECT_EQ(message, c.message);
        // Both indices are checked before the matrix is written, so a refused call leaves the
        // identity it started with.
        EXPECT_EQ(memcmp(&p.pose.matrices[0], &M4_IDENTITY, sizeof(M4)), 0);  // nothing changed
    }
    // A second pose on the same rest armature. It is disposed here, before p releases the rest
    // armature at the end of the test.
    PoseArmature* heap = poseArmatureNewL(LOC, &p.rest);
    EXPECT_EQ(heap->bones[0].pose, heap);
    dispose(&heap->disposable);
}
