// The kit every model family builds with: parts coloured from the palette,
// columns, tanks, halls, towers, heaps and loads of cargo; and the tables by
// which each family names the models it builds.
#pragma once

#include "Meshes.h"

#include <span>
#include <string>

namespace meshkit {

// ---- [SECTION] building blocks ----

void part(GeoModel& m, const char* material);
void paint(GeoModel& m, uint32_t rgb);
void paintOf(GeoModel& m, const char* material);
void column(GeoModel& m, float x, float y, float z0, float h, float r, int seg = 12);
void tank(GeoModel& m, float x, float y, float z0, float h, float r);
void chimney(GeoModel& m, float x, float y, float z0, float h, float r0, float r1);
void hall(GeoModel& m, float cx, float cy, float sx, float sy, float h, float roofH, uint32_t roofColour);
void sawtoothHall(GeoModel& m, float cx, float cy, float sx, float sy, float h, int teeth, uint32_t roofColour);
void windows(GeoModel& m, float x0, float x1, float y, float z, float h, int count, uint32_t rgb = 0x2A4A66);
void conveyor(GeoModel& m, GeoVec a, GeoVec b, float w);
void tower(GeoModel& m, float cx, float cy, float base, float top, float h);
void heap(GeoModel& m, float x, float y, float z0, float r, float h);
void logPile(GeoModel& m, float x, float y, float z0, float len, float r, int rows);
void boards(GeoModel& m, float x, float y, float z0, float len, float w, float h);

// ---- [SECTION] cargo ----

std::string resMaterial(const char* res);
void cargo(GeoModel& m, const std::string& res, float cx, float cy, float z0, float sx, float sy, float h);

} // namespace meshkit

// ---- [SECTION] family tables ----

// A row of models with a builder of their own: entry paths separated by single spaces.
struct MeshRow {
    const char* paths;
    void (*build)(GeoModel&);
};
// A row of a folder whose entries one builder makes from their own name.
struct MeshFolderRow {
    const char* prefix;
    void (*build)(GeoModel&, const std::string& name);
};
struct MeshFamily {
    std::span<const MeshRow> rows;
    std::span<const MeshFolderRow> folders;
};

extern const MeshFamily meshTrains;     // trains/**
extern const MeshFamily meshStructures; // structures/**: industries, houses, storage, the dam
extern const MeshFamily meshNature;     // trees/**
extern const MeshFamily meshCargo;      // resources/** and the freight models
extern const MeshFamily meshMisc;       // the hangar rooms and the models of the interface
