// The interrupt routines of DSP programs. Arguments are popped from the
// machine's stack, the first from the top; a routine checks that they are all
// there before popping any. Results go to r0; a non-zero return fails the
// interrupt with that code in r0.
#include "ba_interrupts.h"

#include "ba_biquad.h"
#include "ba_reverb.h"
#include "ba_state.h"

#include <math.h>
#include <string.h>

namespace {

// Returned when a handle names no resource of the kind the interrupt works on.
constexpr int BAD_HANDLE = -6;

float asFloat(uint32_t v) {
    float f;
    memcpy(&f, &v, 4);
    return f;
}

uint32_t asBits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// Pops n words into a (first popped first), or returns 7 when fewer are on
// the stack (6 when the stack pointer lies below the stack) and pops nothing.
int popArgs(RisVM* vm, int n, uint32_t* a) {
    uint32_t sp = vm->reg[RIS_SP];
    // The stack grows down from higher addresses, so the words wanted must fit between SP and
    // memorySize. The sum is made in 64 bits because an SP near the top of the 32-bit range would
    // wrap and pass.
    if (uint64_t(sp) + 4 * uint64_t(n) > vm->memorySize)
        return RIS_STACK_UNDERFLOW;
    if (sp < vm->stackBase)
        return RIS_STACK_OVERFLOW;
    for (int i = 0; i < n; i++)
        a[i] = risStackPop(vm);
    return 0;
}

// ---- [SECTION] call frames ----

int enterFrame(RisVM* vm, uint8_t) {
    uint32_t sp = vm->reg[RIS_SP];
    if (sp > vm->memorySize)
        return RIS_BAD_ADDRESS;
    // Signed 64-bit arithmetic lets an SP below 8 go negative here instead of wrapping to a large
    // address.
    if (int64_t(sp) - 8 < int64_t(vm->stackBase))
        return RIS_STACK_OVERFLOW;
    // FP goes first and LR second, the reverse of the pops in leaveFrame. With SP at 1000 the old
    // FP is stored at 996 and LR at 992, and the new FP is 992.
    risStackPush(vm, vm->reg[RIS_FP]);
    risStackPush(vm, vm->reg[RIS_LR]);
    vm->reg[RIS_FP] = vm->reg[RIS_SP];
    return 0;
}

int leaveFrame(RisVM* vm, uint8_t) {
    uint32_t frame = vm->reg[RIS_FP];
    if (frame < vm->stackBase || uint64_t(frame) + 8 > vm->memorySize)
        return RIS_STACK_UNDERFLOW;
    // Taking SP from the frame drops whatever still lies on the stack below it, which is why the
    // check above looks at FP and not at SP.
    vm->reg[RIS_SP] = frame;
    vm->reg[RIS_LR] = risStackPop(vm);
    vm->reg[RIS_FP] = risStackPop(vm);
    return 0;
}

// ---- [SECTION] math ----

constexpr float TWO_23 = 8388608.0f;

float floorOf(float x) {
    // Written with the negation so that NaN is returned here too. Floats of this size have no
    // fraction, and the test keeps the int32_t cast in range.
    if (!(fabsf(x) < TWO_23))
        return x;
    float t = float(int32_t(x));
    // The cast truncates towards zero, so only negative fractions need the step down: -1.5 gives t
    // = -1 and then -2.
    return x < t ? t - 1.0f : t;
}

float ceilOf(float x) {
    if (!(fabsf(x) < TWO_23))
        return x;
    float t = float(int32_t(x));
    return x > t ? t + 1.0f : t;
}

// Half away from zero; the largest float below 0.5 keeps 0.49999997 from rounding up.
float roundOf(float x) {
    if (!(fabsf(x) < TWO_23))
        return x;
    // The sum for 2.5 rounds to 3.0 in float, so truncation gives 3. The sign is put back last,
    // which makes -2.5 give -3.
    return copysignf(truncf(fabsf(x) + 0.49999997f), x);
}

uint32_t signOf(bool positive, bool negative) { return positive ? 1u : negative ? uint32_t(-1) : 0u; }

int math(RisVM* vm, uint8_t n) {
    // The cases listed here and those from 39 on take two words, the others one. A new case must
    // be counted here, or the stack is left out of step.
    const int pops = n == 22 || n == 29 || n == 31 || n >= 39 ? 2 : 1;
    uint32_t a[2] = {0, 0};
    if (int r = popArgs(vm, pops, a))
        return r;
    const float x = asFloat(a[0]), y = asFloat(a[1]);
    const int32_t i = int32_t(a[0]), j = int32_t(a[1]);
    uint32_t out;
    switch (n) {
    case 16: out = asBits(cosf(x)); break;
    case 17: out = asBits(sinf(x)); break;
    case 18: out = asBits(tanf(x)); break;
    case 19: out = asBits(acosf(x)); break;
    case 20: out = asBits(asinf(x)); break;
    case 21: out = asBits(atanf(x)); break;
    case 22: out = asBits(atan2f(x, y)); break; // y was popped first
    case 23: out = asBits(coshf(x)); break;
    case 24: out = asBits(sinhf(x)); break;
    case 25: out = asBits(tanhf(x)); break;
    case 26: out = asBits(expf(x)); break;
    case 27: out = asBits(logf(x)); break;
    case 28: out = asBits(log10f(x)); break;
    // The base is popped first, the exponent second.
    case 29: out = asBits(powf(x, y)); break;
    case 30: out = asBits(sqrtf(x)); break;
    case 31: out = asBits(fmodf(x, y)); break;
    case 32: out = asBits(floorOf(x)); break;
    case 33: out = asBits(ceilOf(x)); break;
    case 34: out = asBits(roundOf(x)); break;
    case 35: out = a[0] & 0x7FFFFFFFu; break;
    // Negated as unsigned, so 0x80000000 comes back unchanged instead of overflowing.
    case 36: out = i < 0 ? 0u - a[0] : a[0]; break;
    case 37: out = signOf(x > 0.0f, x < 0.0f); break;
    case 38: out = signOf(i > 0, i < 0); break;
    // Cases 39 to 41 give the minimum and 42 to 44 the maximum, each for float, unsigned and
    // signed words. When a float is NaN the comparison fails and the word popped first is
    // returned.
    case 39: out = y < x ? a[1] : a[0]; break;
    case 40: out = a[1] < a[0] ? a[1] : a[0]; break;
    case 41: out = j < i ? a[1] : a[0]; break;
    case 42: out = y > x ? a[1] : a[0]; break;
    case 43: out = a[1] > a[0] ? a[1] : a[0]; break;
    default: out = j > i ? a[1] : a[0]; break; // 44
    }
    vm->reg[0] = out;
    return 0;
}

// ---- [SECTION] resources ----

BaDSPResourceTable* tableOf(RisVM* vm) { return static_cast<BaDSPResourceTable*>(vm->user); }

void* resource(RisVM* vm, int32_t handle, void (*kind)(void*)) {
    BaDSPResourceTable* t = tableOf(vm);
    // The release function doubles as the type tag, so a reverb handle passed to a biquad
    // interrupt is refused. Handle 0 is not valid either.
    if (!t || handle <= 0 || handle >= t->count || t->entries[handle].free != kind)
        return nullptr;
    return t->entries[handle].data;
}

// Adds a new resource and puts its handle in r0; a failed table growth releases it.
int addResource(RisVM* vm, void (*kind)(void*), void* data) {
    int h = baDSPAddResource(tableOf(vm), kind, data);
    if (h < 0) {
        kind(data);
        return BA_ERROR_NO_MEMORY;
    }
    vm->reg[0] = uint32_t(h);
    return 0;
}

// Whether count runs of span bytes, the first at address and each next one
// step floats further, lie inside memory; floats are read in place, so the
// address must be a float's.
bool inMemory(const RisVM* vm, int32_t address, int32_t count, int32_t step, int64_t span) {
    if (address < 0 || count < 0 || address % 4 != 0)
        return false;
    // An empty range passes wherever it starts, even past the end of memory.
    if (count == 0)
        return true;
    // The step may be negative, so the last run can be the lowest: address 100, count 3 and step
    // -2 give last = 84, and the bytes from 84 to 100 + span are checked.
    int64_t last = int64_t(address) + int64_t(count - 1) * int64_t(step) * 4;
    int64_t low = last < address ? last : address, high = last > address ? last : address;
    return low >= 0 && high + span <= int64_t(vm->memorySize);
}

float* floatsAt(RisVM* vm, int32_t address) { return reinterpret_cast<float*>(risMemory(vm, uint32_t(address))); }

int biquad(RisVM* vm, uint8_t n) {
    // Words to pop for each interrupt, the handle included; 96 takes a sample rate instead of a
    // handle.
    static const uint8_t POPS[11] = {1, 4, 1, 3, 3, 3, 3, 4, 3, 4, 4}; // 96 to 106
    uint32_t a[4] = {0, 0, 0, 0};
    if (int r = popArgs(vm, POPS[n - 96], a))
        return r;
    if (n == 96) {
        int32_t rate = int32_t(a[0]);
        if (rate < 1)
            return BA_ERROR_SAMPLE_RATE;
        BiquadState* b = static_cast<BiquadState*>(baMalloc(sizeof(BiquadState)));
        if (!b)
            return BA_ERROR_NO_MEMORY;
        memset(b, 0, sizeof *b);
        b->sampleRate = rate;
        return addResource(vm, baDSPBiquadFree, b);
    }
    BiquadState* b = baDSPGetBiquad(vm, int32_t(a[0]));
    if (!b)
        return BAD_HANDLE;
    // Words that weren't popped are zero from the initializer, so all three can be read whatever
    // the interrupt takes.
    const float f = asFloat(a[1]), p = asFloat(a[2]), g = asFloat(a[3]);
    switch (n) {
    case 97: {
        int32_t address = int32_t(a[1]), count = int32_t(a[2]), step = int32_t(a[3]);
        // Each run is a single float. One channel of interleaved stereo is therefore filtered with
        // step 2, the second channel starting 4 bytes further on.
        if (!inMemory(vm, address, count, step, 4))
            return RIS_BAD_ADDRESS;
        sf_biquad_process(b, floatsAt(vm, address), count, step);
        break;
    }
    case 98: sf_state_reset(b); break;
    case 99: sf_lowpass(b, f, p); break;
    case 100: sf_highpass(b, f, p); break;
    case 101: sf_bandpass(b, f, p); break;
    case 102: sf_notch(b, f, p); break;
    case 103: sf_peaking(b, f, p, g); break;
    case 104: sf_allpass(b, f, p); break;
    case 105: sf_lowshelf(b, f, p, g); break;
    default: sf_highshelf(b, f, p, g); break; // 106
    }
    return 0;
}

int reverb(RisVM* vm, uint8_t n) {
    static const uint8_t POPS[9] = {8, 4, 1, 2, 2, 2, 2, 2, 2}; // 112 to 120
    uint32_t a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (int r = popArgs(vm, POPS[n - 112], a))
        return r;
    if (n == 112) {
        int32_t rate = int32_t(a[0]), channels = int32_t(a[1]);
        // Both arguments are checked before the allocation, so a refusal leaves nothing to
        // release.
        if (rate < 1)
            return BA_ERROR_SAMPLE_RATE;
        if (channels < 1)
            return BA_ERROR_SPEAKER_LAYOUT;
        void* block = baMalloc(fv_rm_size(rate));
        if (!block)
            return BA_ERROR_NO_MEMORY;
        fv_rm_init(block, rate, channels, asFloat(a[2]), asFloat(a[3]), asFloat(a[4]), asFloat(a[5]),
                   asFloat(a[6]), asFloat(a[7]));
        return addResource(vm, baDSPReverbFree, block);
    }
    FvRevModel* m = baDSPGetReverb(vm, int32_t(a[0]));
    if (!m)
        return BAD_HANDLE;
    const float v = asFloat(a[1]);
    switch (n) {
    case 113: {
        int32_t address = int32_t(a[1]), frames = int32_t(a[2]), step = int32_t(a[3]);
        // Here a run is a whole frame of m->channels floats: with two channels it spans 8 bytes,
        // so the last frame's second sample is covered as well.
        if (!inMemory(vm, address, frames, step, 4 * int64_t(m->channels)))
            return RIS_BAD_ADDRESS;
        fv_rm_process(m, floatsAt(vm, address), frames, step);
        break;
    }
    case 114: fv_rm_mute(m); break;
    case 115: fv_rm_setroomsize(m, v); break;
    case 116: fv_rm_setdamp(m, v); break;
    case 117: fv_rm_setwet(m, v); break;
    case 118: fv_rm_setdry(m, v); break;
    case 119: fv_rm_setwidth(m, v); break;
    default: fv_rm_setmode(m, v); break; // 120
    }
    return 0;
}

} // namespace

// The two bodies are alike but must remain separate functions, as resource tells the kinds apart
// by their addresses.
void baDSPBiquadFree(void* data) { baFree(data); }
void baDSPReverbFree(void* data) { baFree(data); }

BiquadState* baDSPGetBiquad(RisVM* vm, int32_t handle) {
    return static_cast<BiquadState*>(resource(vm, handle, baDSPBiquadFree));
}

FvRevModel* baDSPGetReverb(RisVM* vm, int32_t handle) {
    return static_cast<FvRevModel*>(resource(vm, handle, baDSPReverbFree));
}

#define BA_NONE4 nullptr, nullptr, nullptr, nullptr
#define BA_NONE8 BA_NONE4, BA_NONE4
#define BA_MATH4 math, math, math, math
#define BA_MATH8 BA_MATH4, BA_MATH4

// Indexed by interrupt number, so entries can't be moved freely: math picks its case from the
// number, and biquad and reverb subtract 96 and 112 from it to index their POPS tables, which
// cover just the entries set here.
BaDSPInterruptRoutine baDSPInterruptCallbacks[BA_DSP_INTERRUPTS] = {
    enterFrame, leaveFrame, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // 0
    BA_NONE8,                                                                     // 8
    BA_MATH8,                                                                     // 16
    BA_MATH8,                                                                     // 24
    BA_MATH8,                                                                     // 32
    BA_MATH4, math, nullptr, nullptr, nullptr,                                    // 40: 40 to 44
    BA_NONE8, BA_NONE8, BA_NONE8, BA_NONE8, BA_NONE8,                             // 48 to 87
    BA_NONE8,                                                                     // 88
    biquad, biquad, biquad, biquad, biquad, biquad, biquad, biquad,               // 96
    biquad, biquad, biquad, nullptr, nullptr, nullptr, nullptr, nullptr,          // 104: 104 to 106
    reverb, reverb, reverb, reverb, reverb, reverb, reverb, reverb,               // 112
    reverb, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,        // 120
};
