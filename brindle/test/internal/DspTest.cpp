// DSP machines on a sink rendered chunk by chunk (small hand-assembled
// programs), and the interrupt routines called directly on a machine.
#include "Graph.h"
#include "ba_biquad.h"
#include "ba_dsp.h"
#include "ba_interrupts.h"
#include "ba_reverb.h"

#include <math.h>

#include <map>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- a tiny assembler ----

struct Asm {
    // Finished machine code so far. Addresses still unknown sit in it as two zero bytes until
    // build() fills them in.
    Bytes code;
    // Byte offsets into code. The tests pass the same numbers to at() as machine addresses, which
    // works because the program is loaded at address 0.
    std::map<std::string, uint16_t> labels;
    // Where a 16-bit address has to be written, and the label it refers to. Resolving these only
    // in build() lets a program name a label before defining it, as initializer() does with MAIN.
    std::vector<std::pair<size_t, std::string>> fixups;
    Asm& b(std::initializer_list<uint8_t> bytes) {
        code.insert(code.end(), bytes);
        return *this;
    }
    Asm& at(const std::string& name) {
        labels[name] = uint16_t(code.size());
        return *this;
    }
    // The position is recorded before the placeholder is appended, so it points at the first of
    // the two bytes that build() overwrites.
    Asm& addr(const std::string& name) {
        fixups.push_back({code.size(), name});
        return b({0, 0});
    }
    // Low byte first, the same order build() uses for addresses. at() reads words back with a
    // plain memcpy, so the two agree on a little-endian host.
    Asm& word(uint32_t v) { return b({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    Asm& ldi32(uint8_t r, uint32_t v) { return b({3, r}).word(v); }
    // The immediate is 32 bits wide but a label only 16, so two zero bytes follow as the upper
    // half. The instruction is 6 bytes long, like ldi32.
    Asm& ldiAt(uint8_t r, const std::string& name) { return b({3, r}).addr(name).b({0, 0}); }
    Asm& ldi8(uint8_t r, uint8_t v) { return b({5, r, v}); }
    Asm& pop(uint8_t r) { return b({8, r}); }
    Asm& push(uint8_t r) { return b({7, r}); }
    Asm& intr(uint8_t n) { return b({2, n}); }
    Asm& call(const std::string& name) { return b({11}).addr(name); }
    Asm& ret() { return b({12}); }
    Asm& st32(const std::string& name, uint8_t r) { return b({13}).addr(name).b({r}); }
    Asm& ld32(uint8_t r, const std::string& name) { return b({19, r}).addr(name); }
    Asm& jz(uint8_t r, const std::string& name) { return b({56, r}).addr(name); }
    Asm& jmp(const std::string& name) { return b({54}).addr(name); }
    Asm& halt() { return b({1}); }
    // Uses at() so that it works on a const program; a misspelt label throws instead of quietly
    // reading as address 0.
    uint16_t operator[](const std::string& name) const { return labels.at(name); }
    // Patches the placeholders in place and keeps the fixup list, so calling it again writes the
    // same bytes. A label that was used but never defined throws.
    Bytes build() {
        for (auto& [at, name] : fixups) {
            uint16_t v = labels.at(name);
            code[at] = uint8_t(v);
            code[at + 1] = uint8_t(v >> 8);
        }
        return code;
    }
};

uint32_t bits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// The initializer every program shares: the three entry points, the rate and
// channel count kept in memory.
void initializer(Asm& a) {
    // On halt the machine's owner finds the entry points in r0 to r2, in this order: initializer
    // message, main message, main routine.
    a.ldiAt(0, "INITMSG").ldiAt(1, "MAINMSG").ldiAt(2, "MAIN");
    // The three words must come off in this order: the second is the rate and the third the
    // channel count. The first is popped only to reach them.
    a.pop(3).pop(4).pop(5).st32("RATE", 4).st32("CHANNELS", 5).halt();
}

// Called last, so that the cells lie behind the code and execution never runs into them. GAIN
// starts at 1.0, which leaves the mix unchanged until a message sets it.
void data(Asm& a) {
    a.at("GAIN").word(bits(1.0f)).at("COUNT").word(0).at("RATE").word(0).at("CHANNELS").word(0);
    a.at("HANDLE").word(0);
}

// A gain effect. The initializer message may carry the gain; a main message
// carries it first and, with more words, returns its second word in r0.
Asm gainProgram() {
    Asm a;
    initializer(a);
    // The count is on top of the stack. With a count of 0 the jump skips the second pop, which
    // would otherwise underflow.
    a.at("INITMSG").pop(3).st32("COUNT", 3).jz(3, "INITDONE").pop(4).st32("GAIN", 4);
    a.at("INITDONE").ldi8(0, 0).halt();
    // With one word the jump to MSGOK returns 0. With two or more the second word lands in r0, so
    // a sender picks the result: {gain, 0} succeeds and {gain, 1} fails, after GAIN has already
    // been stored.
    a.at("MAINMSG").pop(3).st32("COUNT", 3).pop(4).st32("GAIN", 4).b({29, 3}).jz(3, "MSGOK").pop(0).halt();
    a.at("MSGOK").ldi8(0, 0).halt();
    // CHANNELS enters the loop count because the buffer is interleaved: 256 stereo frames are 512
    // samples, and the tests look at out[511] to see that the last one was reached.
    a.at("MAIN").pop(3).pop(4).ld32(5, "CHANNELS").b({35, 3, 3, 5}).ld32(6, "GAIN").ldi8(8, 4);
    a.at("LOOP").jz(3, "END").b({20, 7, 4, 37, 7, 7, 6, 14, 4, 7, 31, 4, 4, 8, 29, 3}).jmp("LOOP");
    a.at("END").ldi8(0, 0).halt();
    data(a);
    return a;
}

// A looping sampler of constant 0.25 feeds the sink, so an output sample directly shows what the
// DSP did: 0.25 means untouched, 0.125 a gain of one half. The 64-frame clip covers only a quarter
// of a 256-frame chunk, hence the looping.
struct Dsp : testing::Test, Graph {
    BaMachine* voice = nullptr;
    std::vector<float> clip = std::vector<float>(64, 0.25f);
    void SetUp() override {
        open(true, 256);
        ASSERT_EQ(baNewSampler(&voice, sink), 0);
        ASSERT_EQ(baEnqueueClip(voice, 0, nullptr, nullptr, 1, 44100, 0, 1, clip.size(), clip.data()), 0);
        ASSERT_EQ(baSetLooping(voice, 1), 0);
        ASSERT_EQ(baPlay(voice), 0);
    }
    void TearDown() override { close(); }
    // Valid only while a DSP is installed on the sink, since the cast relies on the pull
    // function's user pointer being one.
    BaDSP* dsp() { return reinterpret_cast<BaDSP*>(s->destination.hostFunc->user); }
    // As opening the stream does: every destination's reconfigure, which sets the DSP up.
    void openStream() { baReconfigureDestination(&s->destination); }
    // Copies instead of dereferencing, because labels follow variable-length instructions and need
    // not be aligned to 4 bytes.
    uint32_t at(uint16_t address) {
        uint32_t v;
        memcpy(&v, risMemory(dsp()->vm, address), 4);
        return v;
    }
    struct Error {
        int code;
        uint8_t routine, depth;
        uint32_t reg[20];
        uint16_t chain[255];
    };
    // The tests call down() after rendering and before this, so that a failure raised during a
    // chunk has reached the host side.
    Error error() {
        Error e{};
        e.code = baGetDSPError(sink, &e.routine, e.reg, &e.depth, e.chain);
        return e;
    }
};

TEST_F(Dsp, GainProgramWithMessages) {
    Asm a = gainProgram();
    Bytes prog = a.build();
    int32_t half = int32_t(bits(0.5f));
    // One initializer word, so INITMSG will see a count of 1 and then the gain.
    ASSERT_EQ(baSetDSP(sink, uint16_t(prog.size()), prog.data(), 256, 1, &half), 0);
    // Installed on a closed sink: no code runs until the stream opens.
    EXPECT_EQ(at(a["RATE"]), 0u);
    EXPECT_EQ(baGetDSPError(sink, nullptr, nullptr, nullptr, nullptr), 0);
    openStream();
    EXPECT_EQ(at(a["RATE"]), 44100u);
    EXPECT_EQ(at(a["CHANNELS"]), 2u);
    EXPECT_EQ(at(a["GAIN"]), bits(0.5f)); // the initializer message
    std::vector<float> out = render(256);
    EXPECT_EQ(out[0], 0.125f);
    EXPECT_EQ(out[511], 0.125f);
    // Three words: the count on top, the first word below it.
    const int32_t three[3] = {int32_t(bits(3.0f)), 0, 7};
    // MAINMSG pops the count 3, then 3.0 as the gain, then 0 into r0, which means success. The 7
    // is never popped, and leftover words are no error. The next chunk is 0.25 * 3 = 0.75.
    ASSERT_EQ(baSendDSPMessage(sink, 3, three), 0);
    out = render(256);
    EXPECT_EQ(at(a["COUNT"]), 3u);
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(baGetDSPError(sink, nullptr, nullptr, nullptr, nullptr), 0);
    // Reopening sets a healthy DSP up again from scratch.
    openStream();
    // The message above had left 3 here. A second delivery of the one-word initializer message
    // would leave 1, so 0 also shows that its words are used for the first setup only.
    EXPECT_EQ(at(a["COUNT"]), 0u);
    // Back to the default pull: the mix passes untouched.
    ASSERT_EQ(baResetDestinationFunc(sink), 0);
    out = render(256);
    EXPECT_EQ(out[0], 0.25f);
    down();
}

TEST_F(Dsp, FailingMessageProcessorStopsTheProgramForGood) {
    Asm a = gainProgram();
    Bytes prog = a.build();
    ASSERT_EQ(baSetDSP(sink, uint16_t(prog.size()), prog.data(), 256, 0, nullptr), 0);
    openStream();
    const int32_t failing[2] = {int32_t(bits(2.0f)), 1}; // returns 1 in r0
    // The count 2 is popped, GAIN becomes 2.0 and r0 becomes 1. Since GAIN was stored before the
    // failure, an output of 0.5 would mean the main routine still ran.
    ASSERT_EQ(baSendDSPMessage(sink, 2, failing), 0);
    std::vector<float> out = render(256);
    EXPECT_EQ(out[0], 0.25f); // passed through unprocessed
    down();
    Error e = error();
    EXPECT_EQ(e.code, 9);
    EXPECT_EQ(e.routine, BA_DSP_MAIN_MESSAGE);
    EXPECT_EQ(e.reg[0], 1u);
    EXPECT_STREQ(baGetDSPRoutineName(e.routine), "Main Message Processor");
    // A DSP in error takes no more messages, and says so.
    const int32_t gain[1] = {int32_t(bits(2.0f))};
    EXPECT_LT(baSendDSPMessage(sink, 1, gain), 0);
    EXPECT_EQ(baSendDSPMessage(sink, 1, gain), BA_ERROR_INCONSISTENT);
    out = render(256);
    EXPECT_EQ(out[0], 0.25f);
    // Not set up again on reopening: errors are permanent.
    openStream();
    EXPECT_EQ(error().code, 9);
}

// Each program fails somewhere; the record names the routine, the code, and
// the call chain from the failing address outwards.
TEST_F(Dsp, ErrorsNameRoutineDepthAndChain) {
    // What a program must leave in the error record. chain and offsets run in parallel, innermost
    // address first; an empty chain skips the depth and address checks.
    struct Case {
        const char* name;
        Asm program;
        int code;
        uint8_t routine;
        uint32_t r0;
        std::vector<std::string> chain; // labels
        std::vector<int> offsets;       // added to each label's address
    };
    std::vector<Case> cases;
    {
        Asm a;
        // The main routine's address, 0xFFFF, lies far beyond this small machine's memory. The
        // initializer itself halts normally, so there is no failing instruction and no chain to
        // compare.
        a.ldi32(0, 0).ldi32(1, 0).ldi32(2, 0xFFFF).halt();
        cases.push_back({"initializer returns an address outside memory", a, 9, BA_DSP_INITIALIZER, 0, {}, {}});
    }
    {
        Asm a;
        initializer(a);
        a.at("INITMSG").pop(3).at("UNDER").pop(4).halt(); // the empty message has no word to pop
        a.at("MAINMSG").at("MAIN").ldi8(0, 0).halt();
        data(a);
        cases.push_back({"initializer message underflows", a, 7, BA_DSP_INITIALIZER_MESSAGE, 0, {"UNDER"}, {0}});
    }
    {
        Asm a;
        initializer(a);
        a.at("INITMSG").at("MAINMSG").ldi8(0, 0).halt();
        // The chain holds the address of the interrupt instruction itself, not the one after it,
        // hence the offset 0. The failing slot's code, 5, is also left in r0.
        a.at("MAIN").at("INT").intr(127).halt();
        data(a);
        cases.push_back({"empty interrupt slot in the main routine", a, 5, BA_DSP_MAIN, 5, {"INT"}, {0}});
    }
    {
        Asm a;
        initializer(a);
        a.at("INITMSG").at("MAINMSG").ldi8(0, 0).halt();
        // Interrupt 0 saves the link register in a frame and interrupt 1 restores it, so a nested
        // call does not lose the outer return address.
        a.at("MAIN").intr(0).at("CALL1").call("SUB1").intr(1).ldi8(0, 0).halt();
        a.at("SUB1").intr(0).at("CALL2").call("SUB2").intr(1).ret();
        // SUB2 calls nothing and so needs no frame; its return address is still in the link
        // register when the division fails.
        a.at("SUB2").ldi8(1, 1).ldi8(2, 0).at("DIV").b({38, 0, 1, 2}).ret();
        data(a);
        // Outer entries are return addresses, and a call is 3 bytes long. Here DIV is at 62, CALL2
        // at 50 and CALL1 at 39, so the chain reads 62, 53, 42.
        cases.push_back({"division by zero two calls deep", a, 10, BA_DSP_MAIN, 0, {"DIV", "CALL2", "CALL1"}, {0, 3, 3}});
    }
    for (auto& c : cases) {
        Bytes prog = c.program.build();
        // Installing anew replaces the DSP that failed in the previous case, whose error would
        // otherwise persist through openStream().
        ASSERT_EQ(baSetDSP(sink, uint16_t(prog.size()), prog.data(), 256, 0, nullptr), 0) << c.name;
        openStream();
        std::vector<float> out = render(256);
        EXPECT_EQ(out[0], 0.25f) << c.name;
        down();
        Error e = error();
        EXPECT_EQ(e.code, c.code) << c.name;
        EXPECT_EQ(e.routine, c.routine) << c.name;
        EXPECT_EQ(e.reg[0], c.r0) << c.name;
        if (c.chain.empty())
            continue;
        // An ASSERT, because the loop below indexes the recorded chain by the expected length.
        ASSERT_EQ(e.depth, c.chain.size()) << c.name;
        for (size_t i = 0; i < c.chain.size(); i++)
            EXPECT_EQ(e.chain[i], c.program[c.chain[i]] + c.offsets[i]) << c.name << " " << i;
    }
}

TEST_F(Dsp, FailingMainRoutinePassesTheMixAsPulled) {
    Asm a;
    initializer(a);
    a.at("INITMSG").at("MAINMSG").ldi8(0, 0).halt();
    // Silences the first sample, then fails.
    a.at("MAIN").pop(3).pop(4).ldi8(5, 0).b({14, 4, 5}).intr(127).halt();
    data(a);
    Bytes prog = a.build();
    ASSERT_EQ(baSetDSP(sink, uint16_t(prog.size()), prog.data(), 256, 0, nullptr), 0);
    openStream();
    // The program zeroed the first sample before failing, so 0 here would mean that a
    // half-processed buffer had reached the output.
    std::vector<float> out = render(256);
    EXPECT_EQ(out[0], 0.25f);
    down();
    EXPECT_EQ(error().code, 5);
}

TEST_F(Dsp, ResourcesLiveUntilTheNextSetup) {
    Asm a;
    initializer(a);
    // Makes a biquad and a reverb at every setup.
    a.at("INITMSG").ldi32(1, 44100).push(1).intr(96).st32("HANDLE", 0);
    // Arguments are pushed last first, so that the rate, pushed last, is the first one the routine
    // pops.
    a.ldi32(1, bits(0.0f)).push(1).push(1).ldi32(1, bits(0.5f)).push(1).push(1).push(1).push(1);
    a.ldi8(1, 2).push(1).ldi32(1, 44100).push(1).intr(112).st32("COUNT", 0).ldi8(0, 0).halt();
    a.at("MAINMSG").at("MAIN").ldi8(0, 0).halt();
    data(a);
    Bytes prog = a.build();
    ASSERT_EQ(baSetDSP(sink, uint16_t(prog.size()), prog.data(), 256, 0, nullptr), 0);
    // The second setup must hand out handles 1 and 2 again. If the resources of the first were
    // still in the table, the new ones would be 3 and 4.
    for (int i = 0; i < 2; i++) {
        openStream();
        EXPECT_EQ(at(a["HANDLE"]), 1u);
        EXPECT_EQ(at(a["COUNT"]), 2u);
        EXPECT_EQ(dsp()->error.code, 0u);
    }
    render(256);
}

TEST_F(Dsp, Results) {
    Bytes prog = gainProgram().build();
    BaMachine* mixer = nullptr;
    ASSERT_EQ(baNewMixer(&mixer, sink), 0);
    Bytes big(60000, 1);
    int32_t w = 0;
    // The calls run in order while the array is being built, and later rows depend on earlier
    // ones: the rows without a DSP need every install on the sink to have failed, and the message
    // without words needs the mixer's successful one.
    const struct {
        const char* name;
        int result, expected;
    } cases[] = {
        {"NULL machine", baSetDSP(nullptr, 1, prog.data(), 16, 0, nullptr), BA_ERROR_NULL},
        {"NULL program", baSetDSP(sink, 1, nullptr, 16, 0, nullptr), BA_ERROR_NULL},
        {"words missing", baSetDSP(sink, 1, prog.data(), 16, 1, nullptr), BA_ERROR_NULL},
        {"on a sampler", baSetDSP(voice, 1, prog.data(), 16, 0, nullptr), BA_ERROR_NOT_DESTINATION},
        // 256 stereo frames take 2048 bytes of buffer.
        {"too large", baSetDSP(sink, 60000, big.data(), 4000, 0, nullptr), BA_ERROR_DSP_SIZE},
        {"just fits", baSetDSP(mixer, 60000, big.data(), 65535 - 60000 - 2048, 0, nullptr), 0},
        {"padded one byte over", baSetDSP(mixer, 60001, big.data(), 65535 - 60004 - 2048 + 1, 0, nullptr), BA_ERROR_DSP_SIZE},
        {"message without DSP", baSendDSPMessage(sink, 1, &w), BA_ERROR_NO_PULL},
        {"message of NULL", baSendDSPMessage(nullptr, 1, &w), BA_ERROR_NULL},
        {"message without words", baSendDSPMessage(mixer, 1, nullptr), BA_ERROR_NULL},
        {"message to a sampler", baSendDSPMessage(voice, 1, &w), BA_ERROR_NOT_DESTINATION},
        {"error without DSP", baGetDSPError(sink, nullptr, nullptr, nullptr, nullptr), BA_ERROR_NO_PULL},
        {"error of NULL", baGetDSPError(nullptr, nullptr, nullptr, nullptr, nullptr), BA_ERROR_NULL},
        {"version", baGetDSPVersion(), 0},
    };
    // Program padded to 4 bytes, the fourth argument and the buffer may total 65535 at most: 60000
    // + 3487 + 2048 is exactly that, while 60001 pads to 60004 and 60004 + 3484 + 2048 is 65536.
    for (auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    // Starts at a wrong value to show that a failing query still writes the depth, so a caller
    // never walks a stale chain.
    uint8_t depth = 9;
    EXPECT_EQ(baGetDSPError(voice, nullptr, nullptr, &depth, nullptr), BA_ERROR_NOT_DESTINATION);
    EXPECT_EQ(depth, 0);
    const struct {
        int code;
        const char* text;
    } texts[] = {{0, "No error"},
                 {1, "Signal processor is not responding"},
                 {6, "Signal processor stack overflow"},
                 {9, "Signal processor returned an error code or bad value"},
                 {10, "Signal processor tried to divide by zero"},
                 {11, "Not a DSP error code"},
                 {-1, "Not a DSP error code"}};
    for (auto& t : texts)
        EXPECT_STREQ(baGetDSPErrorString(t.code), t.text) << t.code;
    EXPECT_STREQ(baGetDSPRoutineName(0), "Initializer Routine");
    EXPECT_STREQ(baGetDSPRoutineName(1), "Initializer Message Processor");
    EXPECT_STREQ(baGetDSPRoutineName(3), "Main Routine");
    EXPECT_STREQ(baGetDSPRoutineName(4), "Not a DSP Routine");
}

// ---- interrupt routines ----

struct Routines : testing::Test {
    RisVM* vm = nullptr;
    // Shared by the routines through vm->user. It outlives single calls, so handles made by one
    // call() stay good in the next.
    BaDSPResourceTable table{};
    void SetUp() override {
        uint8_t halt = 1;
        vm = risNewVM(&halt, 1, 63, 64); // memory 128 bytes, stack from 64
        memset(risMemory(vm, 0), 0, 64);
        // On the heap rather than an array in the fixture, because adding a resource to a full
        // table grows it.
        table.entries = static_cast<BaDSPResource*>(baMalloc(4 * sizeof(BaDSPResource)));
        table.capacity = 4;
        // Entry 0 is reserved and left unset, so handle 0 is never valid. TearDown starts freeing
        // at 1 for the same reason.
        table.count = 1;
        vm->user = &table;
    }
    void TearDown() override {
        for (int i = 1; i < table.count; i++)
            table.entries[i].free(table.entries[i].data);
        baFree(table.entries);
        risDeleteVM(vm);
    }
    // Pushes the arguments last first (so args[0] is popped first) and calls slot n.
    int call(int n, std::vector<uint32_t> args) {
        risReset(vm);
        // A marker that shows whether a routine wrote r0; one that fails for lack of arguments
        // must leave it alone.
        vm->reg[0] = 0xDEADBEEF;
        for (size_t i = args.size(); i > 0; i--)
            risStackPush(vm, args[i - 1]);
        // Bypasses baDSPInterrupt, so the routine's own error code comes back directly and r0
        // keeps its result.
        return baDSPInterruptCallbacks[n](vm, uint8_t(n));
    }
    float r0f() {
        float f;
        memcpy(&f, &vm->reg[0], 4);
        return f;
    }
};

// Pins the table's layout, since programs refer to routines by number: a routine moved to another
// slot would break them.
TEST_F(Routines, FilledSlots) {
    for (int n = 0; n < BA_DSP_INTERRUPTS; n++) {
        bool filled = n <= 1 || (n >= 16 && n <= 44) || (n >= 96 && n <= 106) || (n >= 112 && n <= 120);
        EXPECT_EQ(baDSPInterruptCallbacks[n] != nullptr, filled) << n;
    }
}

TEST_F(Routines, MathResults) {
    // Results are compared as bit patterns, so 0 and -0 differ and integer results fit the same
    // table as floats.
    auto f = [](float x) { return bits(x); };
    const struct {
        int slot;
        std::vector<uint32_t> args; // first popped first
        uint32_t r0;
    } cases[] = {
        {16, {f(0)}, f(1)},
        {17, {f(0)}, f(0)},
        {22, {f(-1), f(1)}, f(atan2f(-1, 1))}, // y popped first
        {26, {f(0)}, f(1)},
        {28, {f(100)}, f(2)},
        {29, {f(2), f(3)}, f(8)},
        {30, {f(16)}, f(4)},
        {31, {f(-5.5f), f(2)}, f(-1.5f)},
        {32, {f(-2.5f)}, f(-3)},
        {32, {f(2.5f)}, f(2)},
        {32, {f(8388609.0f)}, f(8388609.0f)},
        {33, {f(-2.5f)}, f(-2)},
        {33, {f(2.1f)}, f(3)},
        {34, {f(2.5f)}, f(3)},
        {34, {f(-2.5f)}, f(-3)},
        {34, {f(0.49999997f)}, f(0)},
        {34, {f(INFINITY)}, f(INFINITY)},
        {35, {f(-1.5f)}, f(1.5f)},
        {36, {uint32_t(-5)}, 5},
        {36, {0x80000000u}, 0x80000000u},
        {37, {f(-0.0f)}, 0},
        {37, {f(NAN)}, 0},
        {37, {f(-3)}, uint32_t(-1)},
        {38, {uint32_t(-5)}, uint32_t(-1)},
        {38, {7}, 1},
        {39, {f(1), f(-2)}, f(-2)},
        {40, {uint32_t(-1), 1}, 1},
        {41, {uint32_t(-1), 1}, uint32_t(-1)},
        {42, {f(1), f(-2)}, f(1)},
        {43, {uint32_t(-1), 1}, uint32_t(-1)},
        {44, {uint32_t(-1), 1}, 1},
    };
    // Close pairs tell similar routines apart. For the words 0xFFFFFFFF and 1, slot 40 gives 1
    // (unsigned minimum) and slot 41 gives -1 (signed). 0.49999997 must round to 0, though adding
    // 0.5 in float yields exactly 1. 0x80000000 has no positive counterpart and stays as it is.
    for (auto& c : cases) {
        EXPECT_EQ(call(c.slot, c.args), 0) << c.slot;
        EXPECT_EQ(vm->reg[0], c.r0) << c.slot << " " << r0f();
        EXPECT_EQ(risStackCount(vm), 0u) << c.slot;
    }
    EXPECT_NEAR(call(22, {f(-1), f(1)}) + r0f(), -M_PI / 4, 1e-6);
}

TEST_F(Routines, ArgumentsAndFrames) {
    // Too few words: 7, and nothing popped.
    EXPECT_EQ(call(44, {5}), 7);
    // The stack count is in bytes: the one word pushed is still there.
    EXPECT_EQ(risStackCount(vm), 4u);
    EXPECT_EQ(vm->reg[0], 0xDEADBEEF);
    EXPECT_EQ(call(16, {}), 7);
    // Enter and leave a frame.
    EXPECT_EQ(call(0, {}), 0);
    // A frame is two saved words, 8 bytes. From the empty stack at 128 the first enter gives 120
    // and the second 112; leaving must bring back both 120 and this 77.
    vm->reg[RIS_LR] = 77;
    uint32_t frame = vm->reg[RIS_FP];
    EXPECT_EQ(frame, 128u - 8);
    EXPECT_EQ(baDSPInterruptCallbacks[0](vm, 0), 0);
    EXPECT_EQ(vm->reg[RIS_FP], 128u - 16);
    EXPECT_EQ(baDSPInterruptCallbacks[1](vm, 1), 0);
    EXPECT_EQ(vm->reg[RIS_FP], frame);
    EXPECT_EQ(vm->reg[RIS_LR], 77u);
    EXPECT_EQ(baDSPInterruptCallbacks[1](vm, 1), 0);
    EXPECT_EQ(vm->reg[RIS_SP], 128u);
    // Leaving with the frame pointer outside the stack; entering with no room.
    vm->reg[RIS_FP] = 10;
    // The stack covers 64 to 128, so a frame pointer of 10 cannot be a saved frame and is refused
    // before anything is read through it.
    EXPECT_EQ(baDSPInterruptCallbacks[1](vm, 1), 7);
    vm->reg[RIS_SP] = 64 + 4;
    // Only 4 bytes are left above the stack's lower end at 64, and a frame takes 8.
    EXPECT_EQ(baDSPInterruptCallbacks[0](vm, 0), 6);
    // Through the machine: a slot without routine fails with 5 and r0 = 5.
    EXPECT_FALSE(baDSPInterrupt(vm, 127));
    EXPECT_EQ(vm->reg[0], 5u);
    EXPECT_FALSE(baDSPInterrupt(vm, 200));
    // Puts the stack pointer, moved by hand above, back to the empty stack, so that the next
    // failure is due to the missing argument alone.
    risReset(vm);
    EXPECT_FALSE(baDSPInterrupt(vm, 96)); // no rate on the stack
    EXPECT_EQ(vm->reg[0], 7u);
}

TEST_F(Routines, BiquadsAndReverbsByHandle) {
    auto f = [](float x) { return bits(x); };
    EXPECT_EQ(call(96, {0}), BA_ERROR_SAMPLE_RATE);
    EXPECT_EQ(call(112, {44100, 0, f(0.5f), f(0.5f), f(0.3f), f(0.5f), f(1), f(0)}), BA_ERROR_SPEAKER_LAYOUT);
    EXPECT_EQ(call(112, {0, 2, f(0.5f), f(0.5f), f(0.3f), f(0.5f), f(1), f(0)}), BA_ERROR_SAMPLE_RATE);
    // Gets handle 1, which also shows that the three refused requests above took no table entry.
    ASSERT_EQ(call(96, {44100}), 0);
    uint32_t bq = vm->reg[0];
    EXPECT_EQ(bq, 1u);
    ASSERT_EQ(call(112, {44100, 2, f(0.5f), f(0.5f), f(1.0f / 3), f(0), f(1), f(0)}), 0);
    uint32_t rv = vm->reg[0];
    EXPECT_EQ(rv, 2u);
    // Handles of the other kind, 0, and past the table are bad.
    EXPECT_EQ(call(114, {bq}), -6);
    EXPECT_EQ(call(98, {rv}), -6);
    EXPECT_EQ(call(98, {0}), -6);
    EXPECT_EQ(call(98, {3}), -6);
    EXPECT_EQ(call(99, {uint32_t(-1), f(1000), f(0)}), -6);
    // Designs set the same coefficients as the filter functions.
    BiquadState ref{};
    ref.sampleRate = 44100;
    sf_peaking(&ref, 1000, 2, 6);
    ASSERT_EQ(call(103, {bq, f(1000), f(2), f(6)}), 0);
    BiquadState* state = baDSPGetBiquad(vm, int32_t(bq));
    // Compares the whole state, filter history included, so it has to come before either filter
    // has processed a sample.
    EXPECT_EQ(memcmp(&ref, state, sizeof ref), 0);
    // Filtering every second float from address 0 touches those only.
    float* mem = reinterpret_cast<float*>(risMemory(vm, 0));
    for (int i = 0; i < 8; i++)
        mem[i] = 1.0f;
    // The same four samples packed together. The machine's filter, stepping over every second
    // float, must produce exactly these values, since both states were equal before.
    float expect[4] = {1, 1, 1, 1};
    sf_biquad_process(&ref, expect, 4, 1);
    // Arguments are handle, byte address, sample count and stride in floats. The floats overwrite
    // the one-byte program at address 0, which does no harm as the routines are called directly.
    ASSERT_EQ(call(97, {bq, 0, 4, 2}), 0);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(mem[i], i % 2 ? 1.0f : expect[i / 2]) << i;
    const struct {
        std::vector<uint32_t> args;
        int result;
    } ranges[] = {
        {{bq, 0, 0, 1}, 0},
        {{bq, 124, 1, 1}, 0},
        {{bq, 125, 1, 1}, 8},  // not a float's address
        {{bq, 128, 1, 1}, 8},  // past the end
        {{bq, uint32_t(-4), 1, 1}, 8},
        {{bq, 0, uint32_t(-1), 1}, 8},
        {{bq, 64, 17, 1}, 8},  // the 17th float lies past the end
        {{bq, 124, 2, uint32_t(-31)}, 0},
        {{bq, 124, 2, uint32_t(-32)}, 8},
    };
    // Both ends of the run must lie within the 128 bytes. From 124, two samples at stride -31
    // reach 124 - 124 = 0, while stride -32 reaches -4. A count of 0 touches nothing and passes.
    for (auto& r : ranges)
        EXPECT_EQ(call(97, r.args), r.result) << r.args[1] << " " << r.args[2] << " " << int32_t(r.args[3]);
    // A reverb frame is its channel count of floats.
    EXPECT_EQ(call(113, {rv, 120, 1, 2}), 0);
    // Two channels take 8 bytes: from 120 they end exactly at 128, from 124 they would end at 132.
    EXPECT_EQ(call(113, {rv, 124, 1, 2}), 8);
    ASSERT_EQ(call(119, {rv, f(0.25f)}), 0);
    EXPECT_FLOAT_EQ(fv_rm_getwidth(baDSPGetReverb(vm, int32_t(rv))), 0.25f);
    ASSERT_EQ(call(120, {rv, f(1)}), 0);
    EXPECT_EQ(fv_rm_getmode(baDSPGetReverb(vm, int32_t(rv))), 1.0f);
    EXPECT_EQ(call(114, {rv}), 0);
    // The fourth resource grows the table from 4 to 8 entries; earlier handles stay.
    ASSERT_EQ(call(96, {48000}), 0);
    // With entry 0 reserved, handles 1 to 3 fill the four entries, so the table must not have
    // grown yet.
    EXPECT_EQ(table.capacity, 4);
    ASSERT_EQ(call(96, {48000}), 0);
    EXPECT_EQ(vm->reg[0], 4u);
    EXPECT_EQ(table.capacity, 8);
    // Growing may move the entries but not the states they point to, so a pointer fetched earlier
    // still refers to the same filter.
    EXPECT_EQ(baDSPGetBiquad(vm, int32_t(bq)), state);
    EXPECT_NE(baDSPGetReverb(vm, int32_t(rv)), nullptr);
    EXPECT_EQ(baDSPAddResource(nullptr, baDSPBiquadFree, nullptr), BA_ERROR_NULL);
}

} // namespace
