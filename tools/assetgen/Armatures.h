// BVHS armatures: the animated skeletons of the Armatures catalogue.
#pragma once

#include "Catalogue.h"

#include <string>

// ---- [SECTION] pumpjack ----

// The pumpjack of the oil derricks, shared by its armature and its meshes:
// the mesh parts are modelled in the armature's rest pose (model space), and
// every animated part is drawn under its bone's matrix.
struct PumpjackGeometry {
    float x;        // the pumpjack's centre line (the second one is drawn at x - 0.75)
    float pivotY;   // walking beam pivot on the samson post
    float pivotZ;
    float frontLen; // pivot to horse head
    float backLen;  // pivot to the pitman arms
    float crankY;   // crank axle
    float crankZ;
    float crankR;   // crank pin radius
    int frames;     // one stroke over frames 0 .. frames - 1; the last equals the first
};
extern const PumpjackGeometry pumpjack;

// ---- [SECTION] armatures ----

// The BVHS text of one armature entry; empty for a name without a skeleton.
std::string armText(const std::string& name);
// Writes armatures/NAME.bvhs for every Armatures entry.
bool genArmatures(const GenContext& ctx, std::string& error);
