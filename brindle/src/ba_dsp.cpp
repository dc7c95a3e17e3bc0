// DSP machines. The record is installed as a destination's pull record; its
// program runs from a reset machine for every routine, and a failure stops it
// for good: the error is recorded with a snapshot of the machine and the mix
// passes through unprocessed. Messages travel up in order and processed ones
// come back down for release, so the audio thread never frees.
#include "ba_dsp.h"

#include "ba_machine.h"
#include "ba_state.h"

#include <stdint.h>
#include <string.h>

namespace {

// The record, the state and the resource table in one block; the dry copy of
// the mix follows it.
struct DSPBlock {
    // Must stay first, because baDSPFree turns the record's address into the block's.
    BaDestinationFunc func;
    BaDSP dsp;
    BaDSPResourceTable table;
};

BaDSP* dspOf(BaDestinationFunc* record) { return reinterpret_cast<BaDSP*>(record->user); }

DSPBlock* blockOf(BaDSP* dsp) {
    return reinterpret_cast<DSPBlock*>(reinterpret_cast<char*>(dsp) - offsetof(DSPBlock, dsp));
}

BaDSPMessage* newMessage(BaDSP* owner, size_t count, const int32_t* words) {
    // Refuses a count whose size in bytes would overflow. The words follow the header in the same
    // allocation, so one baFree releases both.
    if (count > (SIZE_MAX - sizeof(BaDSPMessage)) / sizeof(int32_t))
        return nullptr;
    BaDSPMessage* m = static_cast<BaDSPMessage*>(baMalloc(sizeof(BaDSPMessage) + count * sizeof(int32_t)));
    if (!m)
        return nullptr;
    *m = BaDSPMessage{owner, count, reinterpret_cast<int32_t*>(m + 1), nullptr};
    if (count)
        memcpy(m->words, words, count * sizeof(int32_t));
    return m;
}

void freeMessages(BaDSPMessage* m) {
    while (m) {
        BaDSPMessage* next = m->next;
        baFree(m);
        m = next;
    }
}

void freeResources(BaDSPResourceTable* table) {
    for (int i = 1; i < table->count; i++)
        if (table->entries[i].free)
            table->entries[i].free(table->entries[i].data);
    table->count = 1;
}

// Bytes free between the stack pointer and the stack base.
int64_t stackRoom(const RisVM* vm) { return int64_t(vm->reg[RIS_SP]) - int64_t(vm->stackBase); }

void recordError(BaDSP* dsp, uint32_t code) {
    RisVM* vm = dsp->vm;
    BaDSPError& e = dsp->error;
    // A non-zero code is also what stops the program: baDSPPull tests it before running anything.
    e.code = code;
    memcpy(e.registers, vm->reg, sizeof e.registers);
    // The call chain: the failing address, then every saved return address
    // along the frames (the word at F is the return address, F + 4 the caller's frame).
    int n = 0;
    e.chain[n++] = uint16_t(vm->reg[RIS_PC]);
    uint32_t ret = vm->reg[RIS_LR], frame = vm->reg[RIS_FP];
    const uint32_t size = vm->memorySize;
    // Stops at a zero or outside return address, at a frame that does not lie in memory, or at the
    // maximum depth, which also ends a chain that loops. With PC 0x40, LR 0x20 and a zero word at
    // the frame, the chain is 0x40, 0x20 and the depth 2.
    while (ret != 0 && ret < size && uint64_t(frame) + 8 <= size && n < BA_DSP_MAX_DEPTH) {
        e.chain[n++] = uint16_t(ret);
        uint32_t nextRet, nextFrame;
        memcpy(&nextRet, vm->memory + frame, 4);
        memcpy(&nextFrame, vm->memory + frame + 4, 4);
        ret = nextRet;
        frame = nextFrame;
    }
    e.depth = uint8_t(n);
}

// Runs a message processor: the words below, the count on top.
uint32_t runMessage(BaDSP* dsp, size_t count, const int32_t* words, uint16_t address) {
    RisVM* vm = dsp->vm;
    vm->reg[RIS_FP] = vm->reg[RIS_SP];
    // One word for each message word and one for the count: 3 words need 16 bytes.
    if (uint64_t(stackRoom(vm)) < (uint64_t(count) + 1) * 4)
        return RIS_STACK_OVERFLOW;
    // Pushed from last to first, so words[0] ends up next to the count.
    for (size_t i = count; i > 0; i--)
        risStackPush(vm, uint32_t(words[i - 1]));
    risStackPush(vm, uint32_t(count));
    vm->reg[RIS_PC] = address;
    return risRun(vm, BA_DSP_BUDGET);
}

// A routine's end: its code, or 9 for a non-zero r0; a success resets the machine.
uint32_t finishRoutine(BaDSP* dsp, uint32_t code) {
    if (code == RIS_HALTED && dsp->vm->reg[0] != 0)
        code = RIS_BAD_RESULT;
    if (code == RIS_HALTED)
        risReset(dsp->vm);
    else
        recordError(dsp, code);
    return code;
}

// Down messages.
void notifyError(BaSink*, void* dsp) { static_cast<BaDSP*>(dsp)->errorReport = &static_cast<BaDSP*>(dsp)->error; }

void freeMessageChain(BaSink*, void* m) { freeMessages(static_cast<BaDSPMessage*>(m)); }

// Up message: the message joins the end of its DSP's queue.
void appendMessage(BaSink*, void* p) {
    BaDSPMessage* m = static_cast<BaDSPMessage*>(p);
    m->next = nullptr;
    // Follows the link itself, not the nodes, so an empty queue needs no case of its own.
    BaDSPMessage** at = &m->owner->queue;
    while (*at)
        at = &(*at)->next;
    *at = m;
}

// The setup: the Initializer Routine, then the Initializer Message Processor
// with the first queued message or an empty one. Dispatcher side, the record
// not in use by an audio thread.
void setup(BaSoundModel* model, int sampleRate, BaDSP* dsp) {
    RisVM* vm = dsp->vm;
    // Sets errorReport directly, since no audio thread uses the record; baDSPPull has to send
    // notifyError down instead.
    auto fail = [dsp](uint32_t code) {
        recordError(dsp, code);
        dsp->errorReport = &dsp->error;
    };
    // Set before running, so that a failure is reported against the right routine.
    dsp->error.routine = BA_DSP_INITIALIZER;
    vm->reg[RIS_FP] = vm->reg[RIS_SP];
    if (stackRoom(vm) < 12)
        return fail(RIS_STACK_OVERFLOW);
    // Channel count, sample rate and a 0 on top: three words, hence the 12 bytes above.
    risStackPush(vm, uint32_t(model->mixChannels));
    risStackPush(vm, uint32_t(sampleRate));
    risStackPush(vm, 0);
    vm->reg[RIS_PC] = 0;
    uint32_t r = risRun(vm, BA_DSP_BUDGET);
    // finishRoutine does not fit here: r0 holds an address on success, not a status.
    if (r != RIS_HALTED)
        return fail(r);
    uint32_t init = vm->reg[0], main = vm->reg[1], routine = vm->reg[2];
    // One test covers the three addresses: for 0x10, 0x80 and 0x40 it is made on 0x80.
    uint32_t largest = init > main ? init : main;
    largest = largest > routine ? largest : routine;
    if (largest >= vm->memorySize)
        return fail(RIS_BAD_RESULT);
    risReset(vm);
    dsp->initMessageAddress = uint16_t(init);
    dsp->mainMessageAddress = uint16_t(main);
    dsp->mainAddress = uint16_t(routine);

    dsp->error.routine = BA_DSP_INITIALIZER_MESSAGE;
    // The first message belongs to the Initializer Message Processor and does not reach the main
    // one. It is freed here directly, as this is not the audio thread.
    if (BaDSPMessage* m = dsp->queue) {
        dsp->queue = m->next;
        r = runMessage(dsp, m->count, m->words, dsp->initMessageAddress);
        baFree(m);
    } else {
        r = runMessage(dsp, 0, nullptr, dsp->initMessageAddress);
    }
    if (finishRoutine(dsp, r) != RIS_HALTED)
        dsp->errorReport = &dsp->error;
}

void releaseBlock(DSPBlock* b) {
    // Copes with a half-built block, whose missing parts baSetDSP left at zero. Resource free
    // functions are not called here, so a DSP that was in use goes through baDSPFree.
    if (b->dsp.vm)
        risDeleteVM(b->dsp.vm);
    freeMessages(b->dsp.queue);
    baFree(b->table.entries);
    baFree(b);
}

// The DSP on the machine's host-side record, or NULL. Lock held.
BaDSP* hostDSP(BaMachine* machine) {
    BaDestinationFunc* f = machine->destination->hostFunc;
    return f && f->pull == baDSPPull ? dspOf(f) : nullptr;
}

} // namespace

// ---- [SECTION] audio side ----

void* baDSPPull(BaSink* sink, BaDestinationFunc* record, float gs, float ge, double fs, double fe, int frames,
                float* out) {
    BaDSP* dsp = dspOf(record);
    RisVM* vm = dsp->vm;
    BaSoundModel* model = sink->model;
    // Samples across channels; frames must not exceed the sink's maxChunkSize, for which buffer
    // and dry were sized.
    size_t count = size_t(frames) * size_t(model->mixChannels);
    // The mix is made inside the machine's memory, so the program can work on it in place.
    float* buffer = reinterpret_cast<float*>(risMemory(vm, dsp->bufferAddress));
    memset(buffer, 0, count * sizeof(float));
    baDestinationPullImpl(sink, record, gs, ge, fs, fe, frames, buffer);
    const float* result = buffer;
    if (dsp->error.code == 0) {
        // Remembers the first message; last marks the latest one that succeeded. If B fails in a
        // queue of A, B, C, then A goes down to be freed while B and C stay queued.
        BaDSPMessage* processed = dsp->queue;
        BaDSPMessage* last = nullptr;
        bool failed = false;
        while (BaDSPMessage* m = dsp->queue) {
            dsp->error.routine = BA_DSP_MAIN_MESSAGE;
            if (finishRoutine(dsp, runMessage(dsp, m->count, m->words, dsp->mainMessageAddress)) != RIS_HALTED) {
                failed = true;
                break;
            }
            dsp->queue = m->next;
            last = m;
        }
        // Processed messages go back for release; a failed one and those after it stay queued.
        if (last) {
            // Cuts the chain, or freeMessageChain would also free the messages still queued.
            last->next = nullptr;
            baSendDownMessage(sink, freeMessageChain, processed);
        }
        if (!failed) {
            dsp->error.routine = BA_DSP_MAIN;
            // The program overwrites the buffer and may fail halfway, so the untouched mix is kept
            // to fall back on.
            memcpy(dsp->dry, buffer, count * sizeof(float));
            uint32_t r;
            vm->reg[RIS_FP] = vm->reg[RIS_SP];
            if (stackRoom(vm) < 8) {
                r = RIS_STACK_OVERFLOW;
            } else {
                risStackPush(vm, dsp->bufferAddress);
                risStackPush(vm, uint32_t(frames));
                vm->reg[RIS_PC] = dsp->mainAddress;
                r = risRun(vm, BA_DSP_BUDGET);
            }
            if (finishRoutine(dsp, r) != RIS_HALTED) {
                failed = true;
                result = dsp->dry;
            }
        }
        // Sent once, since error.code is non-zero from now on. The host reads the snapshot through
        // errorReport after this message has run, when the audio side no longer writes it.
        if (failed)
            baSendDownMessage(sink, notifyError, dsp);
    }
    model->add(model, frames, result, out);
    return nullptr;
}

// ---- [SECTION] dispatcher side ----

void baDSPReconfigure(BaDestinationFunc* record) {
    BaDSP* dsp = dspOf(record);
    // A failed DSP is left as it is, so its snapshot survives the reopening of a sink.
    if (dsp->errorReport || dsp->error.code != 0)
        return;
    // The Initializer Routine is about to run again and may register its resources anew.
    freeResources(&blockOf(dsp)->table);
    BaSink* sink = record->destination->machine->sink;
    risReset(dsp->vm);
    setup(sink->model, sink->sampleRate, dsp);
}

void baDSPFree(BaSink*, void* record) {
    DSPBlock* b = reinterpret_cast<DSPBlock*>(static_cast<BaDestinationFunc*>(record));
    freeResources(&b->table);
    releaseBlock(b);
}

// ---- [SECTION] interface ----

int baSetDSP(BaMachine* machine, uint16_t progLen, const void* program, uint16_t stackSize, size_t messageWordCount,
             const int32_t* messageWords) {
    if (!machine || !program || (messageWordCount && !messageWords))
        return BA_ERROR_NULL;
    BaDestination* d = machine->destination;
    if (!d)
        return BA_ERROR_NOT_DESTINATION;
    BaSink* sink = machine->sink;
    uint64_t bufferBytes = 4 * uint64_t(sink->model->mixChannels) * uint64_t(sink->maxChunkSize);
    // A program of 10 bytes gets 2 of padding, so the float buffer starts at 12; one of 12 gets
    // none.
    uint32_t padding = (4 - progLen % 4) % 4;
    // Machine addresses are kept in 16 bits, so program, padding, buffer and stack must fit in
    // 65535 bytes together. Two channels of 512 frames already take 4096.
    if (uint64_t(progLen) + padding + bufferBytes + stackSize > 0xFFFF)
        return BA_ERROR_DSP_SIZE;
    DSPBlock* b = static_cast<DSPBlock*>(baMalloc(sizeof(DSPBlock) + size_t(bufferBytes)));
    if (!b)
        return BA_ERROR_NO_MEMORY;
    // The zeros let releaseBlock tell what was built, and stand for no error in the DSP.
    memset(b, 0, sizeof *b);
    BaDSP* dsp = &b->dsp;
    dsp->vm = risNewVM(program, progLen, uint16_t(padding + bufferBytes), stackSize);
    b->table.entries = static_cast<BaDSPResource*>(baMalloc(4 * sizeof(BaDSPResource)));
    if (messageWordCount)
        dsp->queue = newMessage(dsp, messageWordCount, messageWords);
    if (!dsp->vm || !b->table.entries || (messageWordCount && !dsp->queue)) {
        releaseBlock(b);
        return BA_ERROR_NO_MEMORY;
    }
    b->func = BaDestinationFunc{d, reinterpret_cast<uintptr_t>(dsp), baDSPPull, baDSPReconfigure, baDSPFree};
    b->table.capacity = 4;
    b->table.count = 1; // entry 0 is reserved: handles start at 1
    b->table.entries[0] = BaDSPResource{nullptr, nullptr};
    risOnInterrupt(dsp->vm, baDSPInterrupt);
    // Gives interrupt routines the table that baDSPAddResource takes.
    dsp->vm->user = &b->table;
    dsp->bufferAddress = uint16_t(progLen + padding);
    dsp->dry = reinterpret_cast<float*>(b + 1);
    int r = baDispatcher->lock();
    if (r) {
        releaseBlock(b);
        return r;
    }
    // Without a stream the sample rate is not settled; the setup then waits for baDSPReconfigure,
    // when the sink is opened.
    if (sink->stream)
        setup(sink->model, sink->sampleRate, dsp);
    // The host's view changes at once, so a message can be sent right after; the audio side gets
    // the record by the Up message, which post queues ahead of later ones.
    d->hostFunc = &b->func;
    return baDispatcher->post(sink, baDestinationChangeFunc, &b->func);
}

int baSendDSPMessage(BaMachine* machine, size_t wordCount, const int32_t* words) {
    if (!machine || (wordCount && !words))
        return BA_ERROR_NULL;
    if (!machine->destination)
        return BA_ERROR_NOT_DESTINATION;
    int r = baDispatcher->lock();
    if (r)
        return r;
    BaDSP* dsp = hostDSP(machine);
    if (!dsp) {
        baDispatcher->unlock();
        return BA_ERROR_NO_PULL;
    }
    // A DSP in error runs no more messages: say so instead of dropping this one quietly.
    if (dsp->errorReport) {
        r = baDispatcher->unlock();
        return r ? r : BA_ERROR_INCONSISTENT;
    }
    BaDSPMessage* m = newMessage(dsp, wordCount, words);
    if (!m) {
        baDispatcher->unlock();
        return BA_ERROR_NO_MEMORY;
    }
    // post releases the lock, and the DSP's queue takes over the message.
    return baDispatcher->post(machine->sink, appendMessage, m);
}

int baGetDSPError(BaMachine* machine, uint8_t* routine, uint32_t* registers, uint8_t* depth, uint16_t* chain) {
    // Cleared before the checks, so an error return leaves no stale depth.
    if (depth)
        *depth = 0;
    if (!machine)
        return BA_ERROR_NULL;
    if (!machine->destination)
        return BA_ERROR_NOT_DESTINATION;
    int r = baDispatcher->lock();
    if (r)
        return r;
    BaDSP* dsp = hostDSP(machine);
    if (!dsp) {
        baDispatcher->unlock();
        return BA_ERROR_NO_PULL;
    }
    // NULL until notifyError has run, so a failure on the audio side shows here with a delay;
    // until then the answer is 0.
    const BaDSPError* e = dsp->errorReport;
    if (!e)
        return baDispatcher->unlock();
    if (routine)
        *routine = uint8_t(e->routine);
    if (registers)
        memcpy(registers, e->registers, sizeof e->registers);
    if (depth)
        *depth = e->depth;
    // The caller's array must have room for BA_DSP_MAX_DEPTH entries.
    if (chain)
        memcpy(chain, e->chain, sizeof(uint16_t) * e->depth);
    int code = int(e->code);
    r = baDispatcher->unlock();
    return r ? r : code;
}

const char* baGetDSPErrorString(int code) {
    // Indexed by the machine's codes, so the order is fixed: 9, the bad result, is the tenth text.
    static const char* const texts[] = {
        "No error",
        "Signal processor is not responding",
        "Signal processor program encountered an unknown opcode",
        "Signal processor program encountered an unsupported opcode",
        "Signal processor tried to access an invalid register",
        "Signal processor error occurred while processing an interrupt",
        "Signal processor stack overflow",
        "Signal processor stack underflow",
        "Signal processor tried to access an invalid memory address",
        "Signal processor returned an error code or bad value",
        "Signal processor tried to divide by zero",
    };
    return code >= 0 && code <= 10 ? texts[code] : "Not a DSP error code";
}

const char* baGetDSPRoutineName(int kind) {
    static const char* const names[] = {"Initializer Routine", "Initializer Message Processor",
                                        "Main Message Processor", "Main Routine"};
    return kind >= 0 && kind <= 3 ? names[kind] : "Not a DSP Routine";
}

int baGetDSPVersion(void) { return 0; }

int baDSPAddResource(BaDSPResourceTable* table, void (*freeFunc)(void* data), void* data) {
    if (!table)
        return BA_ERROR_NULL;
    if (table->count == table->capacity) {
        int capacity = table->capacity ? table->capacity * 2 : 4;
        // The grown array is put in place on success alone, so a failed call leaves the table
        // usable and the data with the caller.
        BaDSPResource* grown =
            static_cast<BaDSPResource*>(baRealloc(table->entries, sizeof(BaDSPResource) * size_t(capacity)));
        if (!grown)
            return BA_ERROR_NO_MEMORY;
        table->entries = grown;
        table->capacity = capacity;
    }
    table->entries[table->count] = BaDSPResource{freeFunc, data};
    // The handle is the index before the increment; the first resource gets 1.
    return table->count++;
}

bool baDSPInterrupt(RisVM* vm, uint8_t number) {
    BaDSPInterruptRoutine routine = number < BA_DSP_INTERRUPTS ? baDSPInterruptCallbacks[number] : nullptr;
    if (!routine) {
        // r0 carries the code of the failure: a fixed one here, the routine's own result below.
        vm->reg[0] = RIS_INTERRUPT_FAILED;
        return false;
    }
    int r = routine(vm, number);
    if (r == 0)
        return true;
    vm->reg[0] = uint32_t(r);
    return false;
}
