/*
 * Ties object lifetimes together through listener lists that fire when their owner is disposed. A
 * list holds its entries in two orders: an array sorted by key bytes, for finding duplicates and
 * all entries of one target, and an insertion chain that dispose consumes from the newest end.
 * Adding an entry with a target also puts an lRem back-listener in the target's own list, so
 * whichever side goes first removes its traces from the other. An owner's state moves one way from
 * live to disposed, and once it has left live its lists refuse new listeners.
 */
#include "Disposable.h"

#include <stdio.h>
#include <string.h>

#include "Memory.h"

const char* DISPOSABLE_DEFAULT_NAME = "anonymous";

namespace {

constexpr size_t INITIAL_CAPACITY = 8;

// The order is that of raw bytes, so Listener must stay free of padding: stray bytes would make
// equal keys differ.
int keyCompare(const Listener* a, const Listener* b) { return memcmp(a, b, sizeof(Listener)); }

// Lower bound of the key in the sorted array; true when an equal key stands there.
bool listFind(const Listeners* list, const Listener* key, size_t* position) {
    // With three entries and a key equal to the second, mid 1 sets hi to 1, then mid 0 sets lo to
    // 1. A missing key yields its insertion point; an empty list yields 0 without touching
    // entries, which may be null.
    size_t lo = 0, hi = list->count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (keyCompare(&list->entries[mid]->key, key) < 0) lo = mid + 1;
        else hi = mid;
    }
    *position = lo;
    return lo < list->count && keyCompare(&list->entries[lo]->key, key) == 0;
}

// The run [first, last) of entries whose target is the given object: the
// target is the first key word, so such entries are adjacent in the order.
void listTargetRun(const Listeners* list, const Disposable* target, size_t* first, size_t* last) {
    // Must agree with keyCompare, hence bytes and not pointer values: on a little-endian machine
    // 0x0100 sorts before 0x0001.
    auto prefix = [&](size_t i) { return memcmp(&list->entries[i]->key.target, &target, sizeof target); };
    size_t lo = 0, hi = list->count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (prefix(mid) < 0) lo = mid + 1;
        else hi = mid;
    }
    size_t end = lo;
    while (end < list->count && prefix(end) == 0) end++;
    *first = lo;
    *last = end;
}

void listUnlink(Listeners* list, ListenerEntry* e) {
    if (e->older) e->older->newer = e->newer;
    else list->oldest = e->newer;
    if (e->newer) e->newer->older = e->older;
    else list->newest = e->older;
}

// Takes the entry at the position out: chain, owned block, entry, gap.
void listDrop(Listeners* list, size_t index) {
    ListenerEntry* e = list->entries[index];
    listUnlink(list, e);
    ofree(LOC, e->key.ownedBlock);
    ofree(LOC, e);
    // With five entries and index 1, three pointers move down; dropping the last entry moves none.
    memmove(&list->entries[index], &list->entries[index + 1], (list->count - index - 1) * sizeof *list->entries);
    list->count--;
}

void listInitStorage(Location loc, Listeners* list, Disposable* owner) {
    list->owner = owner;
    list->entries = static_cast<ListenerEntry**>(omallocL(loc, INITIAL_CAPACITY * sizeof(ListenerEntry*)));
    list->capacity = INITIAL_CAPACITY;
    list->count = 0;
    list->oldest = nullptr;
    list->newest = nullptr;
}

// Targets are not told here: the lRem entry that listenerAdd leaves in the owner's own list clears
// their back-listeners when it fires.
void listReleaseAll(Listeners* list) {
    for (size_t i = 0; i < list->count; i++) {
        ofree(LOC, list->entries[i]->key.ownedBlock);
        ofree(LOC, list->entries[i]);
    }
    ofree(LOC, list->entries);
    list->entries = nullptr;
    list->capacity = 0;
    list->count = 0;
    list->oldest = nullptr;
    list->newest = nullptr;
}

// Back-listener: the target (source) was disposed; drop from the list in data
// every entry that names it, without calling any of them.
void lRem(Listener* key, void* source, int) {
    auto* list = static_cast<Listeners*>(key->data);
    size_t first, last;
    // Dropping from the high end keeps the lower positions valid. The source is emptying its own
    // list, so no back-listener has to be removed there.
    listTargetRun(list, static_cast<Disposable*>(source), &first, &last);
    while (last > first) listDrop(list, --last);
}

void lUninitCallback(Listener* key, void*, int) { listReleaseAll(static_cast<Listeners*>(key->data)); }

void lDelCallback(Listener* key, void*, int) {
    auto* list = static_cast<Listeners*>(key->data);
    listReleaseAll(list);
    ofree(LOC, list);
}

void disposeTarget(Listener* key, void*, int) { dispose(key->target); }

void clearTarget(Listener* key, void*, int) { memset(key->data, 0, (size_t)key->extra1); }

}  // namespace

void disposableInitL(Location loc, Disposable* d, void (*disposeCallback)(Disposable*)) {
    d->disposeCallback = disposeCallback;
    listInitStorage(loc, &d->listeners, d);
    d->selfBlock = nullptr;
    d->name = DISPOSABLE_DEFAULT_NAME;
    d->nameOwned = 0;
    d->state = DISPOSABLE_LIVE;
}

int listenerAdd(Listeners* list, Disposable* target, ListenerCallback callback, void* data, void* ownedBlock,
                uintptr_t extra1, uintptr_t extra2) {
    Disposable* owner = list->owner;
    // This also lets the loop in dispose finish, since a callback cannot refill the list being
    // emptied.
    if (owner && owner->state != DISPOSABLE_LIVE) THROW(EXC_ARGUMENT, "Cannot add listener to disposing object");
    Listener key{target, callback, data, ownedBlock, extra1, extra2};
    size_t position;
    if (listFind(list, &key, &position)) {
        ofree(LOC, ownedBlock);
        return 0;
    }
    if (list->count == list->capacity) {
        // A zeroed or released list has capacity 0, which doubling would leave at 0.
        if (list->capacity == 0)
            THROW(EXC_MISUSE, "Uninitialized listener list %zu / %zu", list->count, list->capacity);
        size_t capacity = list->capacity * 2;
        // The result is held apart so that a failed growth leaves the old array in place.
        void* grown = orealloc(LOC, list->entries, capacity * sizeof(ListenerEntry*));
        if (!grown) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
        list->entries = static_cast<ListenerEntry**>(grown);
        list->capacity = capacity;
    }
    // Allocated before the chain and array change, so a throw here leaves both consistent.
    auto* e = static_cast<ListenerEntry*>(omallocL(LOC, sizeof(ListenerEntry)));
    e->key = key;
    e->older = list->newest;
    e->newer = nullptr;
    if (list->newest) list->newest->newer = e;
    else list->oldest = e;
    list->newest = e;
    // With five entries and position 2, three pointers move up to open the slot.
    memmove(&list->entries[position + 1], &list->entries[position],
            (list->count - position) * sizeof *list->entries);
    list->entries[position] = e;
    list->count++;
    // The target's own list learns of us, so that its disposal drops this entry.
    if (target) {
        // The mirror has a target too, so this call recurses back to the owner's list. It ends
        // when a mirror is already present, which is why the entry is inserted before this step.
        TRY {
            listenerAdd(&target->listeners, owner, lRem, list, nullptr, 0, 0);
        } CATCH(EXC_ANY) {
            // Without that mirror the entry would outlive its target.
            listenerRemove(list, target, callback, data, ownedBlock, extra1, extra2);
            RETHROW();
        } END_TRY
    }
    return 1;
}

void listenerRemoveIndex(Listeners* list, size_t index) {
    Disposable* target = list->entries[index]->key.target;
    listDrop(list, index);
    if (!target) return;
    size_t first, last;
    listTargetRun(list, target, &first, &last);
    // One back-listener serves all entries for this target. Mirrors of the target's own list do
    // not count as users, or the two sides would keep each other alive.
    for (size_t i = first; i < last; i++) {
        const Listener& k = list->entries[i]->key;
        bool mirror = k.callback == lRem && k.data == &target->listeners;
        if (!mirror) return;  // another entry still needs the back-listener
    }
    // This may recurse back to remove the opposite mirror; it stops when a key is no longer found.
    listenerRemove(&target->listeners, list->owner, lRem, list, nullptr, 0, 0);
}

int listenerRemove(Listeners* list, Disposable* target, ListenerCallback callback, void* data, void* ownedBlock,
                   uintptr_t extra1, uintptr_t extra2) {
    Listener key{target, callback, data, ownedBlock, extra1, extra2};
    size_t position;
    if (!listFind(list, &key, &position)) return 0;
    listenerRemoveIndex(list, position);
    return 1;
}

void listenersInit(Listeners* list, Disposable* owner) {
    listInitStorage(LOC, list, owner);
    // The hook has no target, so it adds no mirror. If it throws, for instance because the owner
    // is already being disposed, the array is released.
    TRY {
        FINALLY(EXC_ANY, deferredDel, list->entries);
        listenerAdd(&owner->listeners, nullptr, lUninitCallback, list, nullptr, 0, 0);
    } END_TRY
}

Listeners* listenersNew(Disposable* owner) {
    auto* list = static_cast<Listeners*>(omallocL(LOC, sizeof(Listeners)));
    TRY {
        FINALLY(EXC_ANY, deferredDel, list);
        listInitStorage(LOC, list, owner);
        FINALLY(EXC_ANY, deferredDel, list->entries);
        listenerAdd(&owner->listeners, nullptr, lDelCallback, list, nullptr, 0, 0);
    } END_TRY
    return list;
}

void dispose(Disposable* d) {
    if (d->state == DISPOSABLE_DISPOSED) {
        fprintf(stderr, "Likely double dispose of %p\n", (void*)d);
        return;
    }
    // A call from within a callback ends here, so two objects bound to each other do not recurse
    // endlessly.
    if (d->state != DISPOSABLE_LIVE) return;
    d->state = DISPOSABLE_FIRING;
    void* self = d->selfBlock;
    Listeners* list = &d->listeners;
    // The newest entry is read afresh each round because a callback may remove other entries from
    // this list.
    while (list->newest) {
        Listener copy = list->newest->key;
        size_t position;
        listFind(list, &copy, &position);
        // Detaches the block so that the removal does not free it before the callback has run. The
        // changed key may break the sort order, so the entry is removed by position at once.
        list->entries[position]->key.ownedBlock = nullptr;
        listenerRemoveIndex(list, position);
        if (copy.callback) copy.callback(&copy, d, 0);
        ofree(LOC, copy.ownedBlock);
    }
    ofree(LOC, list->entries);
    list->entries = nullptr;
    list->capacity = 0;
    list->count = 0;
    d->state = DISPOSABLE_IN_CALLBACK;
    const char* name = d->name;
    if (d->disposeCallback) d->disposeCallback(d);
    bool owned = d->nameOwned;
    d->state = DISPOSABLE_DISPOSED;
    if (owned) ofree(LOC, const_cast<char*>(name));
    // Must come last: for an adopted object this block holds d itself.
    ofree(LOC, self);
}

void disposeV(void* d) { dispose(static_cast<Disposable*>(d)); }

int bindDisposal(Disposable* owner, Disposable* dependent) {
    return listenerAdd(&owner->listeners, dependent, disposeTarget, nullptr, nullptr, 0, 0);
}

int clearOnDispose(Disposable* holder, Disposable* owner, void* pointer, size_t size) {
    // The size travels in extra1, where clearTarget reads it. With a null holder nothing drops the
    // tie early, so the memory must outlive the owner.
    return listenerAdd(&owner->listeners, holder, clearTarget, pointer, nullptr, size, 0);
}

int delOnDispose(Disposable* owner, void* block) {
    return listenerAdd(&owner->listeners, nullptr, nullptr, nullptr, block, 0, 0);
}
