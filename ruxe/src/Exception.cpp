#include "Exception.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

// Decisions of this implementation:
// - A frame in state 1 or 2 no longer catches, however deep: a throw or rethrow
//   passes over every such frame to the nearest one whose body is running, so a
//   throw from a handler of a try statement nested in another handler can never
//   re-enter the outer handler.
// - When a finalizer's failure is absorbed at the normal end of a body, the
//   frame is entered with that failure as the current record, so its catch
//   clauses see what actually went wrong.
// - When a body is left early (return, break, continue), the statement is being
//   left and cannot be entered again: every finalizer failure is absorbed there,
//   whatever its code, and stays in the ring. One outside the low 16 bits would
//   have replaced a passing exception, so it is printed ("Dropped: " and the
//   record with its causes) rather than lost unseen.
// - Throwing allocates nothing of ours; the C++ runtime keeps an emergency pool
//   for the empty ExceptionTag when the heap is exhausted.

namespace {

constexpr uint32_t CAUSED_BY = 0x80000000u;
constexpr uint32_t CHAIN_MASK = 0x7FFFFFFFu;

// Output of the printers: a stream, or a bounded buffer that counts past its end.
struct ExcOut {
    FILE* file;
    char* buffer;
    size_t size;
    size_t length;
};

RUXE_PRINTF(2, 3) void excOutPrint(ExcOut* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n;
    if (out->file) {
        n = vfprintf(out->file, format, args);
    } else {
        size_t room = out->length < out->size ? out->size - out->length : 0;
        n = vsnprintf(room ? out->buffer + out->length : nullptr, room, format, args);
    }
    va_end(args);
    if (n > 0) out->length += (size_t)n;
}

void excOutRecord(ExcOut* out, const ExceptionRecord* r) {
    excOutPrint(out, "0x%04x %s\nat %s(%s:%i))\n", r->code, r->message, r->location.function,
                r->location.file, r->location.line);
}

// The current record's causes, walking back through the ring.
void excOutChain(ExcOut* out, const ExceptionStack* s) {
    uint32_t slot = s->index;
    uint32_t chain = s->ring[slot].cause & CHAIN_MASK;
    uint32_t last = s->ring[slot].cause;
    for (int printed = 0; last & CAUSED_BY; printed++) {
        if (printed == EXCEPTION_RING_SIZE - 1) {
            excOutPrint(out, "Causes lost.\n");
            return;
        }
        slot = (slot + EXCEPTION_RING_SIZE - 1) % EXCEPTION_RING_SIZE;
        const ExceptionRecord* r = &s->ring[slot];
        if ((r->cause & CHAIN_MASK) != chain) {
            excOutPrint(out, "Causes lost.\n");
            return;
        }
        excOutPrint(out, "Caused by: ");
        excOutRecord(out, r);
        last = r->cause;
    }
}

// A finalizer failure that the early leave of a body cannot pass on.
void excDropped(ExceptionStack* s) {
    ExcOut out{stderr, nullptr, 0, 0};
    excOutPrint(&out, "Dropped: ");
    excOutRecord(&out, &s->ring[s->index]);
    excOutChain(&out, s);
    fflush(stderr);
}

RUXE_NORETURN void excUncaught(ExceptionStack* s) {
    ExcOut out{stderr, nullptr, 0, 0};
    excOutPrint(&out, "Uncaught: ");
    excOutRecord(&out, &s->ring[s->index]);
    excOutChain(&out, s);
    fflush(stdout);
    fflush(stderr);
    abort();
}

// The nearest frame that still catches, made innermost.
ExceptionFrame* excReceiver(ExceptionStack* s, ExceptionFrame* f) {
    while (f && f->state != 0) f = f->previous;
    s->innermost = f;
    return f;
}

RUXE_NORETURN void excDeliver(ExceptionStack* s) {
    if (!s->innermost) excUncaught(s);
    s->innermost->caught = 1;
    throw ExceptionTag{};
}

// Runs the frame's finalizers for a code (0: the frame is left without an
// exception). mayEnter is false when the statement is being left early.
void excRunFinalizers(ExceptionFrame* frame, uint32_t code, bool mayEnter) {
    ExceptionStack* s = frame->stack;
    uint32_t savedIndex = s->index;
    bool absorbed = false;
    uint32_t absorbedIndex = 0;
    while (Finalizer* fin = frame->finalizers) {
        frame->finalizers = fin->next;
        if (fin->mask != 0 && (fin->mask & code) == 0) continue;
        TRY {
            fin->fn(fin->data);
        } CATCH(EXC_LOW) {
            absorbed = true;
            absorbedIndex = s->index;
        } CATCH(mayEnter ? 0u : (uint32_t)EXC_ANY) {
            excDropped(s);
        } END_TRY
    }
    s->index = savedIndex;
    if (absorbed && code == 0 && mayEnter) {
        s->index = absorbedIndex;
        frame->caught = 1;
        throw ExceptionTag{};
    }
}

RUXE_NORETURN void excRethrowFrom(ExceptionStack* s, ExceptionFrame* frame) {
    ExceptionFrame* receiver = excReceiver(s, frame->previous);
    if (receiver) {
        ExceptionRecord current = s->ring[s->index];
        excRunFinalizers(receiver, current.code, true);
        s->ring[s->index] = current;
    }
    excDeliver(s);
}

}  // namespace

// exceptionInit and exceptionStackGet are the system's own: ExceptionStack.cpp
// and ExceptionStackWin32.cpp.

ExceptionFrame exceptionBeginTry(void) {
    ExceptionStack* s = exceptionStackGet();
    ExceptionFrame f;
    f.stack = s;
    f.previous = s->innermost;
    f.caught = 0;
    f.state = 0;
    f.finalizers = nullptr;
    return f;
}

void exceptionEnterTry(ExceptionFrame* frame) { frame->stack->innermost = frame; }

bool exceptionCheckTypes(ExceptionFrame* frame, uint32_t mask) {
    ExceptionStack* s = frame->stack;
    if ((s->ring[s->index].code & mask) == 0) return false;
    frame->caught = 0;
    return true;
}

bool exceptionClause(ExceptionFrame* frame, uint32_t mask) {
    return frame->state == 1 && frame->caught && exceptionCheckTypes(frame, mask);
}

void exceptionReceive(ExceptionFrame* frame) {
    // Not ours: an exception on its way to an outer frame passes through.
    if (frame->stack->innermost != frame || !frame->caught || frame->state != 0) throw;
    frame->state = 1;
}

void exceptionExitTry(ExceptionFrame* frame) {
    if (frame->state == 0) excRunFinalizers(frame, 0, true);
    frame->state = 2;
    if (frame->caught) excRethrowFrom(frame->stack, frame);
}

void exceptionLeaveTry(ExceptionFrame* frame) {
    if (frame->state == 0) excRunFinalizers(frame, 0, false);
    frame->stack->innermost = frame->previous;
}

void exceptionAddFinalizer(Location loc, ExceptionFrame* frame, Finalizer* finalizer, uint32_t mask, void* data,
                           void (*fn)(void*)) {
    if (frame->state != 0)
        exceptionThrow(loc, 0, EXC_MISUSE, 0, "Finalizers can only be added in the try block");
    if (!fn) exceptionThrow(loc, 0, EXC_MISUSE, 0, "Finalizer function cannot be NULL");
    finalizer->next = frame->finalizers;
    finalizer->mask = mask;
    finalizer->fn = fn;
    finalizer->data = data;
    frame->finalizers = finalizer;
}

Finalizer* exceptionFinalizerSlot(Location loc, Finalizer* slots, unsigned* used) {
    if (*used >= EXCEPTION_FINALIZER_SLOTS)
        exceptionThrow(loc, 0, EXC_MISUSE, 0, "Too many finalizers in one try statement (%u)",
                       (unsigned)EXCEPTION_FINALIZER_SLOTS);
    return &slots[(*used)++];
}

void exceptionThrow(Location loc, int causedBy, uint32_t code, uintptr_t extra, const char* format, ...) {
    ExceptionStack* s = exceptionStackGet();
    uint32_t cause;
    if (causedBy) {
        cause = s->ring[s->index].cause | CAUSED_BY;
    } else {
        cause = s->nextChainId;
        s->nextChainId = (s->nextChainId + 1) & CHAIN_MASK;
    }
    // Finalizers run before the record is written: during them the current
    // record is still the previous one. The arguments stay valid meanwhile.
    ExceptionFrame* receiver = excReceiver(s, s->innermost);
    if (receiver) excRunFinalizers(receiver, code, true);

    s->index = (s->index + 1) % EXCEPTION_RING_SIZE;
    ExceptionRecord* r = &s->ring[s->index];
    r->location = loc;
    r->cause = cause;
    r->code = code;
    r->extra = extra;
    va_list args;
    va_start(args, format);
    vsnprintf(r->message, sizeof r->message, format, args);
    va_end(args);
    excDeliver(s);
}

void exceptionThrowOutOfMemory(Location loc) { exceptionThrow(loc, 0, EXC_OUT_OF_MEMORY, 0, "Out of memory"); }

void exceptionRethrow(Location loc) {
    ExceptionStack* s = exceptionStackGet();
    ExceptionFrame* f = s->innermost;
    if (!f || f->state == 0) exceptionThrow(loc, 0, EXC_MISUSE, 0, "Can only rethrow from a catch block!");
    excRethrowFrom(s, f);
}

int exceptionFilePrintEx(FILE* file, const ExceptionRecord* record) {
    ExcOut out{file, nullptr, 0, 0};
    excOutRecord(&out, record);
    return (int)out.length;
}

int exceptionPrintEx(const ExceptionRecord* record) { return exceptionFilePrintEx(stderr, record); }

int exceptionStrPrintEx(char* buffer, size_t size, const ExceptionRecord* record) {
    ExcOut out{nullptr, buffer, size, 0};
    excOutRecord(&out, record);
    return (int)out.length;
}

namespace {
int excPrintCurrent(ExcOut* out) {
    const ExceptionStack* s = exceptionStackGet();
    excOutPrint(out, "Exception: ");
    excOutRecord(out, &s->ring[s->index]);
    excOutChain(out, s);
    return (int)out->length;
}
}  // namespace

int exceptionFilePrint(FILE* file) {
    ExcOut out{file, nullptr, 0, 0};
    return excPrintCurrent(&out);
}

int exceptionPrint(void) {
    int n = exceptionFilePrint(stderr);
    fflush(stderr);
    return n;
}

int exceptionStrPrint(char* buffer, size_t size) {
    ExcOut out{nullptr, buffer, size, 0};
    return excPrintCurrent(&out);
}
