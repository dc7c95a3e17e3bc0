// The storage tool: the "Storage" toolbar button and window, building and
// removing storage buildings (one tile, an industry of their own, 100
// Lumber) and storage units (one tile beside a storage building or an
// industry that accepts them, one resource each, 15 Metal), and demolition
// as its third mode. The site test is shared by the preview and by the
// NetStorageBuild handler, so what the preview accepts is what the command
// builds.
#pragma once

#include <stdint.h>

#include "Map.h"
#include "Resources.h"
#include "Zef.h"

struct Button;
struct Component;
struct KVRStructure;
struct Window;

// Storage modes; 1 << i (i = 0..15) attaches a unit for resource i.
enum : int32_t {
    STORAGE_MODE_NONE = 0,
    STORAGE_MODE_BUILDING = 0x10000,  // Ctrl: remove buildings
    STORAGE_MODE_DESTROY = 0x10001,
    STORAGE_MODE_REMOVE_UNITS = 0x10002,
};

// What a mode and the remove flag do; -1 for a mode the tool never sends.
enum : int32_t {
    STORAGE_BUILD = 0,
    STORAGE_REMOVE = 1,
    STORAGE_BUILD_UNIT = 2,
    STORAGE_REMOVE_UNIT = 3,
};

// Site test results: 0 accepted, else the refusal text's code (1 out of
// bounds .. 11 an illegal value).
enum : int {
    STORAGE_OK = 0,
    STORAGE_OUTSIDE = 1,
    STORAGE_UNDERWATER = 2,
    STORAGE_STEEP = 3,
    STORAGE_BUILDING_IN_WAY = 4,
    STORAGE_HOLDS_RESOURCES = 5,
    STORAGE_TRACK = 6,
    STORAGE_TILE = 7,
    STORAGE_NO_HOST = 8,
    STORAGE_NO_SUCH_BUILDING = 9,
    STORAGE_TOO_CLOSE = 10,
    STORAGE_ILLEGAL = 11,
};

enum : uint32_t {
    STORAGE_LOCK_TOOL = 0x20,    // controlLocks: the storage tool
    STORAGE_LOCK_DESTROY = 0x8,  // controlLocks: demolition
    STORAGE_BUILDING_LUMBER = 100000,
    STORAGE_UNIT_METAL = 15000,
};

int32_t storageAction(int32_t mode, bool remove);
// The text of an action ("build storage building", ...).
const char* storageActionText(int32_t action);

// The host a new unit at the cursor leans on: the structure left, right,
// above or below the tile that accepts storage units, the one whose centre
// is nearest the cursor point (earlier candidates win ties), with the
// unit's orientation; null for none.
KVRStructure* storageFindTarget(KVRCursor at, uint32_t* orientation);

// The site test of the tile under at for mode and remove: the code, with
// the action's cost added to cost (a removal's refund as negative amounts).
int storageSiteTest(KVRCursor at, int32_t mode, bool remove, Stash* cost);
// The refusal text of a code for a mode, into out.
void storageRefusalText(char* out, size_t size, int32_t mode, bool remove, int code);
// Shows it at the tile.
void storageRefusalShow(int32_t x, int32_t y, int32_t mode, bool remove, int code);

// ---- [SECTION] command ----

void storageBuildCommit(void* payload);

// Builds or removes a storage building or unit on the start tile.
ZEF_RECORD ZEF_ATTR(netAction, storageBuildCommit) struct NetStorageBuild {
    KVRCursor start;  // the tile acted on, and the point that picks a unit's host
    KVRCursor cur;
    int32_t selected;  // the storage mode
    bool rem;          // Ctrl: remove
};
ZEF_RECORD_INFO(NetStorageBuild);

// ---- [SECTION] tool and window ----

// The current storage mode.
int32_t storageMode(void);
// Makes the storage tool current in a mode (the window must be open).
void storageModeSelect(int32_t mode);
// Opens or closes the "Storage" window (nothing before the core is placed).
void storageToggleAction(Button* button);
// The open window, or null.
Window* storageWindow(void);
// The "StorageToggleButton".
void kvrStorageBuildToolbar(Component* container);
