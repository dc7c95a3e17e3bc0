// The map file section: the whole world of a game (map, industries,
// structures, vehicle types, trains, unlocked types, event log) inside the
// scene save. Reading trusts nothing: every count is checked against the
// bytes left before it allocates, and every reference against the lists
// read so far.
#pragma once

#include <stdint.h>

#include "Map.h"
#include "Stream.h"
#include "ds/AList.h"

enum : uint32_t {
    KVR_MAP_TAG = 0x50414D54,     // "TMAP"
    KVR_MAP_TAG_V0 = 0x3050414D,  // "MAP0"
    KVR_MAP_VERSION = 8,
    KVR_MAP_HEADER_SIZE = 56,
};

// Writes the section, version 8, from the scene's registries and the map.
void kvrMapSave(const KVRMap* map, OutputStream* out);
// Constructs the map in map's storage (owned by the scene) and recreates
// what the section holds into the freshly initialised scene; throws 0xF00
// on any fault of the file. The caller disposes the scene on failure.
void kvrMapLoad(KVRMap* map, InputStream* in);
// Reads one structure record (index counts from 0) and appends it to structures.
void structureRead(AList* structures, uint32_t index, uint32_t version, const AList* industries,
                   InputStream* in);

