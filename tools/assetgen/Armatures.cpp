#include "Armatures.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

const PumpjackGeometry pumpjack = {0.375f, 0.0f, 0.5f, 0.47f, 0.3f, -0.3f, 0.13f, 0.08f, 181};

// ---- [SECTION] skeleton writer ----

namespace {

// One bone of a skeleton being written. Heads are in model space; the file
// stores offsets from the parent's head.
struct ArmBone {
    const char* name;
    int parent;          // index of the parent bone, -1 for the root
    float head[3];
    float end[3];        // end site offset, written when the bone has no children
    const char* channels; // "" or channel names separated by blanks
};

// Values of every channel of every bone for one frame, in file order.
using ArmFrameFn = std::function<void(int frame, std::vector<double>& values)>;

void num(std::string& o, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.5f", v);
    char* e = buf + std::strlen(buf);
    while (e > buf && e[-1] == '0') *--e = 0;
    if (e > buf && e[-1] == '.') *--e = 0;
    if (!std::strcmp(buf, "-0")) std::strcpy(buf, "0");
    o += buf;
}

int channelCount(const char* ch) {
    int n = 0;
    bool in = false;
    for (const char* p = ch; *p; p++) {
        if (*p != ' ' && !in) n++;
        in = *p != ' ';
    }
    return n;
}

void writeBone(std::string& o, const std::vector<ArmBone>& bones, int i) {
    const ArmBone& b = bones[i];
    o += b.parent < 0 ? "ROOT " : "JOINT ";
    o += b.name;
    o += "\n{\nOFFSET ";
    for (int k = 0; k < 3; k++) {
        if (k) o += ' ';
        num(o, b.parent < 0 ? b.head[k] : b.head[k] - bones[b.parent].head[k]);
    }
    o += "\nCHANNELS " + std::to_string(channelCount(b.channels));
    if (*b.channels) o += std::string(" ") + b.channels;
    o += "\n";
    bool children = false;
    for (size_t c = 0; c < bones.size(); c++) {
        if (bones[c].parent == i) {
            children = true;
            writeBone(o, bones, (int)c);
        }
    }
    if (!children) {
        o += "End Site\n{\nOFFSET ";
        for (int k = 0; k < 3; k++) {
            if (k) o += ' ';
            num(o, b.end[k]);
        }
        o += "\n}\n";
    }
    o += "}\n";
}

// Bones must be listed parents first and in the depth-first order of the file
// (each bone's children right after it), so that frame values line up.
std::string writeSkeleton(const std::vector<ArmBone>& bones, int frames, double frameTime, const ArmFrameFn& frame) {
    std::string o = "HIERARCHY\n";
    writeBone(o, bones, 0);
    o += "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: ";
    num(o, frameTime);
    o += "\n";
    std::vector<double> values;
    for (int f = 0; f < frames; f++) {
        values.clear();
        frame(f, values);
        for (size_t k = 0; k < values.size(); k++) {
            if (k) o += ' ';
            num(o, values[k]);
        }
        o += "\n";
    }
    return o;
}

constexpr double PI = 3.14159265358979323846;

// ---- [SECTION] oilDerrick ----

// The pumpjack: the crank turns once per stroke, the pitman arms follow the
// crank pin up and down, the walking beam rocks about its pivot so that its
// back end stays on the arms, and the polished rod hangs from the horse head.
std::string oilDerrick() {
    const PumpjackGeometry& g = pumpjack;
    std::vector<ArmBone> bones = {
        {"Base", -1, {0, 0, 0}, {0, 0, 1}, ""},
        {"Front", 0, {g.x, g.pivotY, g.pivotZ}, {0, g.frontLen, 0}, "Xrotation Yrotation Zrotation"},
        {"Rotator", 0, {g.x, g.crankY, g.crankZ}, {0, g.crankR, 0}, "Xrotation Yrotation Zrotation"},
        {"BackConnector", 0, {g.x, g.crankY, g.pivotZ}, {0, 0, g.crankZ - g.pivotZ},
         "Xposition Yposition Zposition"},
        {"Pump", 0, {g.x, g.pivotY + g.frontLen, g.pivotZ - 0.1f}, {0, 0, -0.3f}, "Xposition Yposition Zposition"},
    };
    auto frame = [&](int f, std::vector<double>& v) {
        int period = g.frames - 1;
        double phi = 2 * PI * (f % period) / period;
        double lift = g.crankR * std::sin(phi);           // crank pin height above the axle
        double beam = std::asin(-lift / g.backLen);        // back end follows the pin
        double front = g.frontLen * std::sin(beam);        // horse head height change
        v.insert(v.end(), {beam * 180 / PI, 0, 0});        // Front
        v.insert(v.end(), {(f % period) * 360.0 / period, 0, 0}); // Rotator
        // Position channels hold the bone's offset from its parent plus the motion.
        v.insert(v.end(), {g.x, g.crankY, g.pivotZ + lift});
        v.insert(v.end(), {g.x, g.pivotY + g.frontLen, g.pivotZ - 0.1 + front});
    };
    return writeSkeleton(bones, g.frames, 1.0 / 60.0, frame);
}

// ---- [SECTION] animal ----

// A four-legged animal facing +x with a walk cycle: diagonal legs swing together,
// the body bobs twice per cycle and the tail sways. Leg names end in .L / .R so
// that the two sides mirror each other.
std::string animal() {
    std::vector<ArmBone> bones = {
        {"Hips", -1, {-0.1f, 0, 0.3f}, {0, 0, 0}, "Xposition Yposition Zposition Zrotation Xrotation Yrotation"},
        {"Spine", 0, {0.1f, 0, 0.31f}, {0, 0, 0}, "Zrotation Xrotation Yrotation"},
        {"Neck", 1, {0.2f, 0, 0.36f}, {0, 0, 0}, "Zrotation Xrotation Yrotation"},
        {"Head", 2, {0.26f, 0, 0.44f}, {0.1f, 0, -0.02f}, "Zrotation Xrotation Yrotation"},
        {"FrontLeg.L", 1, {0.15f, 0.07f, 0.28f}, {0, 0, 0}, "Zrotation Xrotation Yrotation"},
        {"FrontShin.L", 4, {0.15f, 0.07f, 0.14f}, {0, 0, -0.14f}, "Zrotation Xrotation Yrotation"},
        {"FrontLeg.R", 1, {0.15f, -0.07f, 0.28f}, {0, 0, 0}, "Zrotation Xrotation Yrotation"},
        {"FrontShin.R", 6, {0.15f, -0.07f, 0.14f}, {0, 0, -0.14f}, "Zrotation Xrotation Yrotation"},
        {"HindLeg.L", 0, {-0.12f, 0.07f, 0.28f}, {0, 0, 0}, "Zrotation Xrotation Yrotation"},
        {"HindShin.L", 8, {-0.12f, 0.07f, 0.14f}, {0, 0, -0.14f}, "Zrotation Xrotation Yrotation"},
        {"HindLeg.R", 0, {-0.12f, -0.07f, 0.28f}, {0, 0, 0}, "Zrotation Xrotation Yrotation"},
        {"HindShin.R", 10, {-0.12f, -0.07f, 0.14f}, {0, 0, -0.14f}, "Zrotation Xrotation Yrotation"},
        {"Tail", 0, {-0.16f, 0, 0.3f}, {-0.12f, 0, 0.06f}, "Zrotation Xrotation Yrotation"},
    };
    // File order is depth first: Hips, Spine, Neck, Head, FrontLeg.L, FrontShin.L,
    // FrontLeg.R, FrontShin.R, HindLeg.L, HindShin.L, HindLeg.R, HindShin.R, Tail.
    const int frames = 24;
    auto frame = [&](int f, std::vector<double>& v) {
        double a = 2 * PI * f / frames;
        double swing = 25 * std::sin(a), knee = 15 * std::max(0.0, std::sin(a + PI / 2));
        double kneeB = 15 * std::max(0.0, -std::sin(a + PI / 2));
        v.insert(v.end(), {-0.1, 0, 0.3 + 0.01 * std::cos(2 * a), 0, 0, 2 * std::sin(2 * a)}); // Hips
        v.insert(v.end(), {0, 0, -2 * std::sin(2 * a)});                                       // Spine
        v.insert(v.end(), {0, 0, 5 * std::sin(a)});                                            // Neck
        v.insert(v.end(), {0, 0, -3 * std::sin(a)});                                           // Head
        v.insert(v.end(), {0, 0, swing}), v.insert(v.end(), {0, 0, -knee});                    // front left
        v.insert(v.end(), {0, 0, -swing}), v.insert(v.end(), {0, 0, -kneeB});                  // front right
        v.insert(v.end(), {0, 0, -swing}), v.insert(v.end(), {0, 0, kneeB});                   // hind left
        v.insert(v.end(), {0, 0, swing}), v.insert(v.end(), {0, 0, knee});                     // hind right
        v.insert(v.end(), {15 * std::sin(a), 0, 0});                                           // Tail
    };
    return writeSkeleton(bones, frames, 1.0 / 24.0, frame);
}

// ---- [SECTION] bvhs ----

// A plain three-bone arm with every channel kind: position and rotation on the
// root, rotation and scale on the middle bone; a short bending loop.
std::string bvhsArm() {
    std::vector<ArmBone> bones = {
        {"Root", -1, {0, 0, 0}, {0, 0, 0}, "Xposition Yposition Zposition Xrotation Yrotation Zrotation"},
        {"Middle", 0, {0, 0, 0.5f}, {0, 0, 0}, "Xrotation Yrotation Zrotation Xscale Yscale Zscale"},
        {"Tip", 1, {0, 0, 1.0f}, {0, 0, 0.5f}, "Xrotation Yrotation Zrotation"},
    };
    const int frames = 30;
    auto frame = [&](int f, std::vector<double>& v) {
        double a = 2 * PI * f / frames;
        v.insert(v.end(), {0, 0, 0, 0, 0, 20 * std::sin(a)});
        v.insert(v.end(), {30 * std::sin(a), 0, 0, 1, 1 + 0.2 * std::sin(a), 1});
        v.insert(v.end(), {45 * std::sin(a), 0, 0});
    };
    return writeSkeleton(bones, frames, 1.0 / 30.0, frame);
}

struct ArmEntry {
    const char* name;
    std::string (*make)();
};

// Skeletons by entry name; bone names are what the game looks up.
const ArmEntry armTable[] = {
    {"animal", animal},
    {"bvhs", bvhsArm},
    {"oilDerrick", oilDerrick}, // bones Front, Pump, BackConnector, Rotator
};

} // namespace

// ---- [SECTION] generator ----

std::string armText(const std::string& name) {
    for (const ArmEntry& e : armTable)
        if (name == e.name) return e.make();
    return {};
}

bool genArmatures(const GenContext& ctx, std::string& error) {
    const Catalogue* cat = catFind(*ctx.set, "Armatures");
    if (!cat) {
        error = "no Armatures catalogue in " + ctx.set->source;
        return false;
    }
    for (const CatEntry& e : cat->entries) {
        std::string text = armText(e.path);
        if (text.empty()) {
            error = "no skeleton for armature " + e.path + " (add one to armTable)";
            return false;
        }
        if (!genWriteFile(genOutPath(ctx, cat->folder + "/" + e.path + ".bvhs"), std::string_view(text), error))
            return false;
    }
    return true;
}
