// Coded exceptions with locations, cause chains, finalizers and try statements.
//
// A failure is thrown as a 32-bit code (tested by catch clauses as a bit mask),
// a formatted message and the thrower's Location. Each thread keeps a ring of
// its last 16 records. The try statement reads:
//
//     TRY {
//         Thing* t = thingNewL(LOC);
//         FINALLY(EXC_LOW, disposeV, t);    // runs only if a low-16 failure passes
//         ...
//     } CATCH(EXC_IO) {
//         exceptionPrint();                 // any input/output error
//     } CATCH(EXC_FORMAT) {
//         ...
//     } END_TRY
//
// Finalizers run at the throw, before the record is written, and at the
// normal end after the body's braces have closed: what a finalizer touches,
// and what a throw's message arguments point to, must outlive the body and
// must not be what a finalizer frees.
//
// `return`, `break` and `continue` work in the body and in handlers. The
// bookkeeping (finalizers, the record) is done by exceptionThrow at the throw
// site while the stack is intact; only then is a C++ exception of the empty
// type ExceptionTag thrown to reach the try statement's handler.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stddef.h>

#include <new>

#include "Export.h"

// Where a call was made. The strings are static and never copied.
struct Location {
    const char* function;
    const char* file;
    int32_t line;
};

#define LOC (Location{__func__, __FILE__, __LINE__})

// Codes in use; classes of four bits so that 0xF0, 0xF00... accept a class.
enum : uint32_t {
    EXC_ARGUMENT = 0x1,
    EXC_END_OF_STREAM = 0x20,
    EXC_NOT_FOUND = 0x40,
    EXC_IO = 0xF0,
    EXC_NUMBER = 0x100,
    EXC_TEXT = 0x200,
    EXC_LINK = 0x400,
    EXC_FORMAT = 0xF00,
    EXC_IO_OR_FORMAT = 0xFF0,  // a file that could not be read or whose content is bad
    EXC_SYSTEM = 0xF000,
    EXC_MISUSE = 0x10000,
    EXC_AUDIO = 0x20000,
    // The game's own state broke one of its invariants (a lost link, a path
    // out of its route): never the player's input or a file's. It keeps the
    // value the game has always thrown, the audio class's.
    EXC_GAME_STATE = 0x20000,
    EXC_UNSUPPORTED_FORMAT = 0x100000,  // a file kind that no loader reads
    EXC_MISSING = 0x400000,
    EXC_OUT_OF_MEMORY = 0x80000000u,
    EXC_RECORDER = 0xF0000000u,
    EXC_UNREACHABLE = 0xFFFF0000u,
    EXC_LOW = 0xFFFF,       // every class below misuse
    EXC_ANY = 0xFFFFFFFFu,
};

enum { EXCEPTION_RING_SIZE = 16, EXCEPTION_MESSAGE_SIZE = 128 };

struct ExceptionRecord {
    Location location;
    uint32_t cause;    // bit 31: caused by the record one slot before; low 31 bits: chain id
    uint32_t code;
    uintptr_t extra;   // stored as given, never printed
    char message[EXCEPTION_MESSAGE_SIZE];
};

struct ExceptionFrame;

struct ExceptionStack {
    uint32_t index;        // ring slot of the current record
    uint32_t nextChainId;  // modulo 2^31
    ExceptionRecord ring[EXCEPTION_RING_SIZE];
    ExceptionFrame* innermost;
};

struct Finalizer {
    Finalizer* next;
    uint32_t mask;   // 0: whenever the frame is left; else when a sharing code passes
    void (*fn)(void*);
    void* data;
};

// One active try statement, in the caller's stack. The jump target of the
// frame is the C++ handler of its try statement, so the frame stores none.
struct ExceptionFrame {
    ExceptionStack* stack;
    ExceptionFrame* previous;
    uint8_t caught;   // set by a throw delivered here, cleared by an accepting clause
    uint8_t state;    // 0 body, 1 exception arrived / handler, 2 done
    Finalizer* finalizers;
};

// The C++ exception that carries control to a try statement's handler.
struct ExceptionTag {};

#define RUXE_NORETURN __attribute__((noreturn))

RUXE_API int exceptionInit(void);
RUXE_API ExceptionStack* exceptionStackGet(void);
RUXE_API ExceptionFrame exceptionBeginTry(void);
RUXE_API bool exceptionCheckTypes(ExceptionFrame* frame, uint32_t mask);
RUXE_API void exceptionExitTry(ExceptionFrame* frame);
RUXE_API void exceptionLeaveTry(ExceptionFrame* frame);
RUXE_API void exceptionAddFinalizer(Location loc, ExceptionFrame* frame, Finalizer* finalizer, uint32_t mask,
                                    void* data, void (*fn)(void*));
RUXE_API RUXE_NORETURN void exceptionThrow(Location loc, int causedBy, uint32_t code, uintptr_t extra,
                                           const char* format, ...) RUXE_PRINTF(5, 6);
RUXE_API RUXE_NORETURN void exceptionRethrow(Location loc);

RUXE_API int exceptionPrintEx(const ExceptionRecord* record);
RUXE_API int exceptionFilePrintEx(FILE* file, const ExceptionRecord* record);
RUXE_API int exceptionStrPrintEx(char* buffer, size_t size, const ExceptionRecord* record);
RUXE_API int exceptionFilePrint(FILE* file);
RUXE_API int exceptionPrint(void);
RUXE_API int exceptionStrPrint(char* buffer, size_t size);

// The try statement's own steps (used by the macros below).
RUXE_API void exceptionEnterTry(ExceptionFrame* frame);
RUXE_API void exceptionReceive(ExceptionFrame* frame);
RUXE_API bool exceptionClause(ExceptionFrame* frame, uint32_t mask);
RUXE_API Finalizer* exceptionFinalizerSlot(Location loc, Finalizer* slots, unsigned* used);
RUXE_API RUXE_NORETURN void exceptionThrowOutOfMemory(Location loc);

// The current (newest) record of the calling thread.
inline ExceptionRecord* exceptionCurrent(void) {
    ExceptionStack* s = exceptionStackGet();
    return &s->ring[s->index];
}

#define THROW(code, ...) exceptionThrow(LOC, 0, (code), 0, __VA_ARGS__)
#define THROW_CAUSED(code, ...) exceptionThrow(LOC, 1, (code), 0, __VA_ARGS__)
#define RETHROW() exceptionRethrow(LOC)

// Unlinks the frame when a body or handler is left early (return, break, continue).
struct ExceptionTryGuard {
    ExceptionFrame* frame;
    ~ExceptionTryGuard() {
        if (frame->stack->innermost == frame) exceptionLeaveTry(frame);
    }
};

// Finalizer records that FINALLY registers live in the statement, outside the
// body, so that they outlive the body's own variables until the frame ends;
// they are declared before the guard, which runs them when the body is left
// early, so that they outlive the guard too.
enum { EXCEPTION_FINALIZER_SLOTS = 4 };

// A std::bad_alloc from standard-library scratch in a body or handler becomes
// 0x80000000 "Out of memory" thrown where it was caught, so the innermost
// frame receives it as it would an engine allocation failure; the inner try
// keeps that throw inside the outer one.
#define EXC_TRY_OPEN_ try { try {
#define EXC_TRY_CLOSE_                                                        \
            exceptionExitTry(&excFrame_);                                     \
        } catch (const std::bad_alloc&) {                                     \
            exceptionThrowOutOfMemory(LOC);                                   \
        } } catch (const ExceptionTag&) {                                     \
            exceptionReceive(&excFrame_);                                     \
        }

#define TRY                                                                   \
    {                                                                         \
        ExceptionFrame excFrame_ = exceptionBeginTry();                       \
        Finalizer excFinalizers_[EXCEPTION_FINALIZER_SLOTS];                  \
        unsigned excFinalizersUsed_ = 0;                                      \
        ExceptionTryGuard excGuard_{&excFrame_};                              \
        (void)excFinalizers_;                                                 \
        (void)excFinalizersUsed_;                                             \
        EXC_TRY_OPEN_                                                         \
            exceptionEnterTry(&excFrame_);

#define CATCH(mask)                                                           \
        EXC_TRY_CLOSE_                                                        \
        if (exceptionClause(&excFrame_, (mask))) EXC_TRY_OPEN_

#define END_TRY                                                               \
        EXC_TRY_CLOSE_                                                        \
        exceptionExitTry(&excFrame_);                                         \
    }

// The innermost try statement's frame, for exceptionAddFinalizer with caller storage.
#define TRY_FRAME (&excFrame_)

#define FINALLY(mask, fn, data)                                               \
    exceptionAddFinalizer(LOC, &excFrame_,                                    \
                          exceptionFinalizerSlot(LOC, excFinalizers_, &excFinalizersUsed_), \
                          (mask), (void*)(data), (fn))
