// Object lifetime as a tree of disposables. A Disposable is the first member of
// every owned object: its dispose callback, the listeners that fire when it is
// disposed, an optional block freed at the very end, and a name. bindDisposal,
// clearOnDispose and delOnDispose tie dependents, pointers and blocks to an
// owner; a listener whose target is disposed first is dropped unfired.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>
#include <utility>

#include "Exception.h"
#include "Memory.h"

struct Disposable;
struct Listener;

typedef void (*ListenerCallback)(Listener* key, void* source, int argument);

// The key of one listener: six words compared as one block of memory.
struct Listener {
    Disposable* target;         // dropped unfired when the target goes first
    ListenerCallback callback;  // NULL: nothing is called when it fires
    void* data;
    void* ownedBlock;           // released with ofree whenever the listener goes
    uintptr_t extra1;
    uintptr_t extra2;
};

struct ListenerEntry {
    Listener key;
    ListenerEntry* older;
    ListenerEntry* newer;
};

struct Listeners {
    Disposable* owner;
    ListenerEntry** entries;  // sorted by the keys' bytes
    size_t capacity;
    size_t count;
    ListenerEntry* oldest;    // ends of the insertion-order chain
    ListenerEntry* newest;
};

enum : uint8_t {
    DISPOSABLE_LIVE = 0,
    DISPOSABLE_FIRING = 1,
    DISPOSABLE_IN_CALLBACK = 2,
    DISPOSABLE_DISPOSED = 3,
};

struct Disposable {
    void (*disposeCallback)(Disposable* d);
    Listeners listeners;
    void* selfBlock;
    const char* name;
    uint8_t nameOwned;
    uint8_t state;
};

// "anonymous": the name of a disposable until one is given.
RUXE_API const char* DISPOSABLE_DEFAULT_NAME;

// ---- [SECTION] life cycle ----

// A live disposable with no listeners (room for 8, allocated at loc), no self
// block, the default name. Throws EXC_OUT_OF_MEMORY (0x80000000).
RUXE_API void disposableInitL(Location loc, Disposable* d, void (*disposeCallback)(Disposable*));
// Fires the listeners newest first (each removed before its callback runs),
// then the dispose callback, then frees an owned name and the self block.
// Disposing again prints "Likely double dispose of %p" and does nothing; a
// call during the disposal does nothing. Never throws of its own.
RUXE_API void dispose(Disposable* d);
// dispose for tables of one-argument functions (finalizers, deferred calls).
RUXE_API void disposeV(void* d);

// ---- [SECTION] ties between disposables ----

// These return 1 when the tie was added, 0 when the same tie existed (the
// block given is then freed), and throw as listenerAdd.

// Disposing the owner disposes the dependent; dropped if the dependent goes first.
RUXE_API int bindDisposal(Disposable* owner, Disposable* dependent);
// Disposing the owner zeroes size bytes at pointer; dropped if the holder (may be NULL) goes first.
RUXE_API int clearOnDispose(Disposable* holder, Disposable* owner, void* pointer, size_t size);
// Disposing the owner frees the block with ofree.
RUXE_API int delOnDispose(Disposable* owner, void* block);

// ---- [SECTION] listener lists ----

// Adds the key unless the same key is there (then frees ownedBlock and
// returns 0); returns 1. A target gets a listener that drops the entry if it
// goes first. Throws EXC_ARGUMENT (0x1) when the owner is being disposed,
// EXC_MISUSE (0x10000) for a list never initialised, EXC_OUT_OF_MEMORY (0x80000000).
RUXE_API int listenerAdd(Listeners* list, Disposable* target, ListenerCallback callback, void* data,
                         void* ownedBlock, uintptr_t extra1, uintptr_t extra2);
// Removes the entry with this key unfired (its owned block freed); 1 when
// found, 0 when not. Never throws.
RUXE_API int listenerRemove(Listeners* list, Disposable* target, ListenerCallback callback, void* data,
                            void* ownedBlock, uintptr_t extra1, uintptr_t extra2);
// The same by position in key order (no bounds check).
RUXE_API void listenerRemoveIndex(Listeners* list, size_t index);
// An empty list in caller storage whose entries go when the owner is disposed.
// Throws EXC_OUT_OF_MEMORY (0x80000000), leaving nothing allocated.
RUXE_API void listenersInit(Listeners* list, Disposable* owner);
// The same on a fresh record, freed with the owner; throws as listenersInit.
RUXE_API Listeners* listenersNew(Disposable* owner);

// True until dispose begins.
inline bool disposableIsLive(const Disposable* d) { return d->state == DISPOSABLE_LIVE; }

// ---- [SECTION] heap constructors ----

// The finalizer of a heap constructor: frees the block if the initialiser throws.
RUXE_API void zefNewFinalizer(void* block);
// The step after a successful initialiser: disposing the object frees it.
RUXE_API void zefNewAdopt(void* block);

// The engine's NewL: a zeroed block for T at the caller's Location (throws
// EXC_OUT_OF_MEMORY (0x80000000)), init(object) run with a finalizer that frees
// the block when anything passes, then adopted so that dispose frees it. T
// starts with its Disposable (directly or through its first member).
template <class T, class Init>
T* zefNewL(Location loc, Init&& init) {
    static_assert(std::is_standard_layout_v<T>, "a disposable record starts with its Disposable");
    T* x = static_cast<T*>(ocallocL(loc, sizeof(T)));
    TRY {
        FINALLY(EXC_ANY, zefNewFinalizer, x);
        std::forward<Init>(init)(x);
    } END_TRY
    zefNewAdopt(x);
    return x;
}

// The same for an initialiser that takes the object and then the arguments.
template <class T, class... Params, class... Args>
T* zefNewL(Location loc, void (*init)(T*, Params...), Args&&... args) {
    return zefNewL<T>(loc, [&](T* x) { init(x, std::forward<Args>(args)...); });
}
