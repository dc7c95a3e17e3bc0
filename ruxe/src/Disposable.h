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

RUXE_API const char* DISPOSABLE_DEFAULT_NAME;

RUXE_API void disposableInitL(Location loc, Disposable* d, void (*disposeCallback)(Disposable*));
RUXE_API void dispose(Disposable* d);
// dispose for tables of one-argument functions (finalizers, deferred calls).
RUXE_API void disposeV(void* d);

RUXE_API int bindDisposal(Disposable* owner, Disposable* dependent);
RUXE_API int clearOnDispose(Disposable* holder, Disposable* owner, void* pointer, size_t size);
RUXE_API int delOnDispose(Disposable* owner, void* block);

RUXE_API int listenerAdd(Listeners* list, Disposable* target, ListenerCallback callback, void* data,
                         void* ownedBlock, uintptr_t extra1, uintptr_t extra2);
RUXE_API int listenerRemove(Listeners* list, Disposable* target, ListenerCallback callback, void* data,
                            void* ownedBlock, uintptr_t extra1, uintptr_t extra2);
RUXE_API void listenerRemoveIndex(Listeners* list, size_t index);
RUXE_API void listenersInit(Listeners* list, Disposable* owner);
RUXE_API Listeners* listenersNew(Disposable* owner);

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
