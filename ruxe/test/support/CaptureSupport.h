// Test helpers: the exception a call throws (with the message of its cause),
// and an allocator spy that counts live blocks and can make the n-th
// allocation fail.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>

#include "Exception.h"
#include "Memory.h"

struct Thrown {
    bool thrown;
    uint32_t code;
    std::string message;
    std::string function;
    int32_t line;
    std::string cause;  // the message of the record it was caused by; empty when none
};

template <class F>
Thrown captureThrow(F&& f) {
    Thrown t{false, 0, "", "", 0, ""};
    TRY {
        std::forward<F>(f)();
    } CATCH(EXC_ANY) {
        const ExceptionStack* s = exceptionStackGet();
        const ExceptionRecord* r = &s->ring[s->index];
        t = Thrown{true, r->code, r->message, r->location.function, r->location.line, ""};
        if (r->cause & 0x80000000u) t.cause = s->ring[(s->index + EXCEPTION_RING_SIZE - 1) % EXCEPTION_RING_SIZE].message;
    } END_TRY
    return t;
}

// The code of the failure f throws (0 when it does not) and the messages of
// it and of the records it was caused by, outermost first, each followed by
// " / ".
template <class F>
std::pair<uint32_t, std::string> failureChain(F&& f) {
    uint32_t code = 0;
    std::string text;
    TRY {
        std::forward<F>(f)();
    } CATCH(EXC_ANY) {
        const ExceptionStack* st = exceptionStackGet();
        uint32_t i = st->index;
        code = st->ring[i].code;
        for (int k = 0; k < EXCEPTION_RING_SIZE; k++) {
            const ExceptionRecord* r = &st->ring[i];
            text += r->message;
            text += " / ";
            if (!(r->cause & 0x80000000u)) break;
            i = (i + EXCEPTION_RING_SIZE - 1) % EXCEPTION_RING_SIZE;
        }
    } END_TRY
    return {code, text};
}

// Installs counting allocator functions for its lifetime. failAt = n makes
// the n-th allocation from now (1-based) return NULL; 0 never fails.
struct AllocSpy {
    static inline void* (*baseMalloc)(Location, size_t);
    static inline void* (*baseCalloc)(Location, size_t);
    static inline void* (*baseRealloc)(Location, void*, size_t);
    static inline void (*baseFree)(Location, void*);
    static inline long live;
    static inline long allocations;
    static inline long failAt;

    static bool failNow() { return ++allocations == failAt; }
    static void* spyMalloc(Location l, size_t n) {
        if (failNow()) return nullptr;
        void* p = baseMalloc(l, n);
        if (p) live++;
        return p;
    }
    static void* spyCalloc(Location l, size_t n) {
        if (failNow()) return nullptr;
        void* p = baseCalloc(l, n);
        if (p) live++;
        return p;
    }
    static void* spyRealloc(Location l, void* b, size_t n) {
        if (!b) return spyMalloc(l, n);
        if (n == 0) {
            spyFree(l, b);
            return nullptr;
        }
        if (failNow()) return nullptr;
        return baseRealloc(l, b, n);
    }
    static void spyFree(Location l, void* b) {
        if (b) live--;
        baseFree(l, b);
    }

    AllocSpy() {
        baseMalloc = omalloc;
        baseCalloc = ocalloc;
        baseRealloc = orealloc;
        baseFree = ofree;
        live = allocations = failAt = 0;
        omalloc = spyMalloc;
        ocalloc = spyCalloc;
        orealloc = spyRealloc;
        ofree = spyFree;
    }
    ~AllocSpy() {
        omalloc = baseMalloc;
        ocalloc = baseCalloc;
        orealloc = baseRealloc;
        ofree = baseFree;
    }
    // Fail the n-th allocation from now.
    void failAfter(long n) {
        allocations = 0;
        failAt = n;
    }
};
