// InstanceList: (object, action) pairs kept in ascending time, equal times in
// insertion order. The owner walks it with the cursor; entries may join and
// leave during a walk, and leave by themselves when their object is disposed.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "ds/PList.h"

typedef void (*InstanceAction)(void* object);

struct InstanceEntry {
    Disposable* object;
    InstanceAction action;  // the list never calls it; the owner's walk does
    double time;
    uint32_t sequence;
};

struct InstanceList {
    Disposable disposable;
    PList entries;        // of InstanceEntry
    int32_t cursor;       // compared as unsigned; -1 after initialisation
    uint32_t nextSequence;
};

enum : uint32_t { INSTANCE_SEQUENCE_AUTO = 0xFFFFFFFFu };

RUXE_API void instanceListInit(InstanceList* list, size_t capacity);
RUXE_API uint32_t instanceListAdd(InstanceList* list, Disposable* object, InstanceAction action, double time,
                                  uint32_t sequence);
RUXE_API void instanceListRemove(InstanceList* list, Disposable* object, InstanceAction action, double time,
                                 uint32_t sequence);

// The owner's walk: every entry present for the whole walk is called once, in order.
inline void instanceListWalk(InstanceList* list) {
    for (list->cursor = 0; (uint32_t)list->cursor < list->entries.count; list->cursor++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&list->entries, (uint32_t)list->cursor);
        e->action(e->object);
    }
}
