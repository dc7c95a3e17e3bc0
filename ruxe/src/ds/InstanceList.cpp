/*
 * Keeps entries sorted by time and sequence in one array, and finds them by binary search on that
 * pair. Adding an entry with an object also hangs a listener on the object that carries the pair,
 * so disposal can find the entry again. Additions and removals adjust the cursor, compared as
 * unsigned, because actions may change the list while the owner walks it.
 */
#include "InstanceList.h"

#include <string.h>

#include "Memory.h"

namespace {

// Packs the time into a listener's pointer-sized extra word bit for bit, so bitsTime gets back
// exactly the value the entry was sorted by. The assertion demands 64-bit words.
uintptr_t timeBits(double time) {
    uintptr_t bits;
    static_assert(sizeof bits == sizeof time);
    memcpy(&bits, &time, sizeof bits);
    return bits;
}

double bitsTime(uintptr_t bits) {
    double time;
    memcpy(&time, &bits, sizeof time);
    return time;
}

// Order by time, then (when neither is less, NaN included) by sequence.
int entryCompare(double time, uint32_t sequence, const InstanceEntry* e) {
    if (time < e->time) return -1;
    if (time > e->time) return 1;
    if (sequence < e->sequence) return -1;
    if (sequence > e->sequence) return 1;
    return 0;
}

// On a miss, position is where the entry belongs: after times 1, 2, 2 with sequences 0, 1, 2, a
// new time 2 with sequence 3 gets position 3.
bool instanceListSearch(const InstanceList* list, double time, uint32_t sequence, size_t* position) {
    size_t lo = 0, hi = list->entries.count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int c = entryCompare(time, sequence, pListAt<InstanceEntry>(&list->entries, mid));
        if (c == 0) {
            *position = mid;
            return true;
        }
        if (c > 0) lo = mid + 1;
        else hi = mid;
    }
    *position = lo;
    return false;
}

// Only time and sequence select the entry; object and action serve the error message, which is why
// objectDisposed can pass null for both.
void removeEntry(InstanceList* list, Disposable* object, InstanceAction action, double time, uint32_t sequence) {
    size_t position;
    if (!instanceListSearch(list, time, sequence, &position))
        THROW(EXC_ARGUMENT, "Action not in instance list: %p, %p, %f, %u", (void*)object, (void*)action, time,
              sequence);
    pListRemove(&list->entries, position);
    // If the entry at cursor 2 removes itself, its successor slides to 2; stepping back to 1 lets
    // the walk's increment land on it.
    if ((uint32_t)list->cursor >= position) list->cursor--;
}

// The object's disposal listener: the entry leaves the list with its object.
void objectDisposed(Listener* key, void*, int) {
    // The cast relies on disposable being the first member of InstanceList.
    auto* list = reinterpret_cast<InstanceList*>(key->target);
    removeEntry(list, nullptr, nullptr, bitsTime(key->extra1), (uint32_t)(uintptr_t)key->data);
}

void releaseEntries(Disposable* d) { pListUninit(&reinterpret_cast<InstanceList*>(d)->entries); }

}  // namespace

void instanceListInit(InstanceList* list, size_t capacity) {
    disposableInitL(LOC, &list->disposable, releaseEntries);
    TRY {
        FINALLY(EXC_ANY, deferredDel, list->disposable.listeners.entries);
        pListInit(&list->entries, capacity, sizeof(InstanceEntry));
    } END_TRY
    list->cursor = -1;
    list->nextSequence = 0;
}

uint32_t instanceListAdd(InstanceList* list, Disposable* object, InstanceAction action, double time,
                         uint32_t sequence) {
    // A sequence given by the caller does not advance nextSequence. The returned number is needed,
    // with the time, to remove the entry later.
    if (sequence == INSTANCE_SEQUENCE_AUTO) sequence = list->nextSequence++;
    size_t position;
    if (instanceListSearch(list, time, sequence, &position))
        THROW(EXC_ARGUMENT, "Action already in instance list: %p, %p, %f, %u", (void*)object, (void*)action, time,
              sequence);
    InstanceEntry entry{object, action, time, sequence};
    pListInsertV(&list->entries, position, 1, &entry);
    // An entry inserted at position 1 while the cursor is 2 pushes the current one to 3, so the
    // cursor follows.
    if ((uint32_t)list->cursor >= position) list->cursor++;
    if (!object) return sequence;
    TRY {
        listenerAdd(&object->listeners, &list->disposable, objectDisposed, (void*)(uintptr_t)sequence, nullptr,
                    timeBits(time), 0);
    } CATCH(EXC_ANY) {
        // No walk may reach an entry whose disposal link is missing: take the
        // entry and any half-made link out again.
        listenerRemove(&object->listeners, &list->disposable, objectDisposed, (void*)(uintptr_t)sequence, nullptr,
                       timeBits(time), 0);
        removeEntry(list, object, action, time, sequence);
        RETHROW();
    } END_TRY
    return sequence;
}

// The object has to be the one the entry was added with, as its listener is looked up there before
// the entry goes.
void instanceListRemove(InstanceList* list, Disposable* object, InstanceAction action, double time,
                        uint32_t sequence) {
    if (object)
        listenerRemove(&object->listeners, &list->disposable, objectDisposed, (void*)(uintptr_t)sequence, nullptr,
                       timeBits(time), 0);
    removeEntry(list, object, action, time, sequence);
}
