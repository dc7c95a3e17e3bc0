// The command road: the message codec over the declared Net records and the
// dispatch of a command alone, in a session and for another player.
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "KVRIO.h"
#include "KVR_ID.h"
#include "KVRNetMessage.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

// Runs the codec into a memory stream, copies the out.written bytes into a vector and frees the
// stream's buffer, so the caller has only the vector to keep. The codec's return value goes out
// through reported because it is not the byte count: a Stp message writes 9 bytes and reports 13.
std::vector<uint8_t> encode(const KVRNetMessage* m, size_t* reported) {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    *reported = kvrNetMessageWrite(m, &out);
    std::vector<uint8_t> bytes((uint8_t*)buffer.data, (uint8_t*)buffer.data + out.written);
    ofree(LOC, buffer.data);
    return bytes;
}

// Reads the name as the datagram reader does, then the rest.
KVRNetMessage* decode(const std::vector<uint8_t>& bytes) {
    // The length prefix is one byte, at most 255, so 256 chars hold the longest name and a
    // terminator. The message returned has a refCount of 0 and belongs to the caller, who ends it
    // with kvrNetMessageFree.
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    const uint8_t n = kvrIOReadU8(&in);
    char name[256];
    kvrIOReadStrN(&in, n, name);
    return kvrNetMessageRead(&in, name);
}

// ---- [SECTION] a record of the test's own, with a _Bool and arrays ----

struct NetProbe {
    // On the wire the four fields take 4 + 1 + 3 + 4 = 12 bytes. The nodes below describe the same
    // fields in the same order, so a change here needs a change there and in probeAccess.
    uint32_t id;
    bool flag;
    bool flags[3];
    int16_t pair[2];
};
const ZefNode PROBE_U32 = {ZEF_NODE_NAMED, 0, {.name = "uint32_t"}, {.identifier = 0}, {.attributes = nullptr}, 0, nullptr};
// The spelling matters: the codec looks sizes up by type name, and "_Bool" has a wire size of 1
// while "bool" has 0 and would be refused.
const ZefNode PROBE_BOOL = {ZEF_NODE_NAMED, 0, {.name = "_Bool"}, {.identifier = 0}, {.attributes = nullptr}, 0, nullptr};
const ZefNode PROBE_I16 = {ZEF_NODE_NAMED, 0, {.name = "int16_t"}, {.identifier = 0}, {.attributes = nullptr}, 0, nullptr};
// An array node carries its element count in place of a name and points to the node of its element
// type, so this one stands for three _Bool.
const ZefNode PROBE_BOOLS = {ZEF_NODE_ARRAY, 0, {.count = 3}, {.identifier = 0}, {.attributes = nullptr}, 0, &PROBE_BOOL};
const ZefNode PROBE_PAIR = {ZEF_NODE_ARRAY, 0, {.count = 2}, {.identifier = 0}, {.attributes = nullptr}, 0, &PROBE_I16};
// The identifiers 1 to 4 are the values probeAccess switches on. The order of the entries is the
// order on the wire, which the byte offsets in BoolsReadAsZeroOrOne depend on.
const ZefNode PROBE_FIELDS[] = {
    {ZEF_NODE_FIELD, 0, {.name = "id"}, {.identifier = 1}, {.attributes = nullptr}, 0, &PROBE_U32},
    {ZEF_NODE_FIELD, 0, {.name = "flag"}, {.identifier = 2}, {.attributes = nullptr}, 0, &PROBE_BOOL},
    {ZEF_NODE_FIELD, 0, {.name = "flags"}, {.identifier = 3}, {.attributes = nullptr}, 0, &PROBE_BOOLS},
    {ZEF_NODE_FIELD, 0, {.name = "pair"}, {.identifier = 4}, {.attributes = nullptr}, 0, &PROBE_PAIR},
};
const ZefNode PROBE_BODY = {ZEF_NODE_BODY, 0, {.count = 4}, {.list = PROBE_FIELDS}, {.attributes = nullptr}, 0, nullptr};
// Turns a path of numbers, drawn one at a time from next, into an address inside the record. For
// the two arrays it draws one more number and drops it, then returns the start of the array, not
// an element. An unknown identifier gives null.
void* probeAccess(void* base, int32_t (*next)(void*), void* user) {
    NetProbe* p = static_cast<NetProbe*>(base);
    switch (next(user)) {
        case 1: return &p->id;
        case 2: return &p->flag;
        case 3: next(user); return p->flags;
        case 4: next(user); return p->pair;
        default: return nullptr;
    }
}

// These three outlive a single test, so a test that dispatches the probe sets the run count and
// the throw code first. A probeThrows of 0 lets the handler return normally.
int probeRuns = 0;
bool probeIssuer = false;
uint32_t probeThrows = 0;
// The run is counted before a throw, so a failing handler still shows as run once. EXC_LINK goes
// through exceptionThrow to carry the object ID 42, which the report is expected to print; other
// codes put the payload's id in their text, so an id of 5 gives "Probe refused 5".
void probeHandler(void* payload) {
    probeRuns++;
    probeIssuer = kvrNetLocalIssuer;
    if (probeThrows == EXC_LINK) exceptionThrow(LOC, 0, EXC_LINK, 42, "The train no longer exists.");
    if (probeThrows) THROW(probeThrows, "Probe refused %u", static_cast<NetProbe*>(payload)->id);
}
const void* const PROBE_HANDLER[] = {(const void*)&probeHandler};
const ZefAttribute PROBE_ATTRS[] = {{"netAction", 0, 1, PROBE_HANDLER}};
// PROBE reaches the codec and the dispatcher by pointer only. The lookup by name does not know it,
// so decode cannot be used on its messages.
const ZefRecord PROBE = {{ZEF_KIND_RECORD, 1, PROBE_ATTRS, "struct NetProbe"}, &PROBE_BODY, probeAccess,
                         sizeof(NetProbe)};

// A record whose field type has no wire size.
const ZefNode BAD_CHAR = {ZEF_NODE_NAMED, 0, {.name = "char"}, {.identifier = 0}, {.attributes = nullptr}, 0, nullptr};
const ZefNode BAD_FIELDS[] = {
    {ZEF_NODE_FIELD, 0, {.name = "mode"}, {.identifier = 1}, {.attributes = nullptr}, 0, &BAD_CHAR}};
const ZefNode BAD_BODY = {ZEF_NODE_BODY, 0, {.count = 1}, {.list = BAD_FIELDS}, {.attributes = nullptr}, 0, nullptr};
// Borrows the probe's accessor: the identifier 1 of the field "mode" leads to the first bytes of
// the payload. Only the type name "char" makes the record unfit for the wire.
const ZefRecord BAD = {{ZEF_KIND_RECORD, 1, PROBE_ATTRS, "struct NetBad"}, &BAD_BODY, probeAccess, 8};

// ---- [SECTION] codec ----

TEST(NetCodec, TheDeclaredRecordsAreInTheMessageKindTable) {
    netTables();
    for (const char* name : {"Beacon", "Aux4", "AuxS4", "Aux8", "AuxS8", "Aux16", "AuxS16", "Aux32", "AuxS32",
                             "Aux64", "AuxS64", "Aux128", "AuxS128", "Stp", "PowerLimit"})
        EXPECT_NE(kvrNetMessageKind(name), nullptr) << name;
    // The lookup takes the name without its "struct Net" prefix and answers null for an unknown
    // one. decode relies on the same lookup when it refuses "Ack".
    EXPECT_EQ(kvrNetMessageKind("Ack"), nullptr);
    EXPECT_EQ(kvrNetMessageKind("Probe"), nullptr);
    struct Case {
        const char* type;
        // A size of 0 means that the type cannot cross the wire as a single value.
        uint32_t size;
    } sizes[] = {{"_Bool", 1},  {"int8_t", 1},      {"uint16_t", 2},   {"int32_t", 4},    {"uint64_t", 8},
                 {"float", 4},  {"double", 8},      {"ShortPoint", 4}, {"Point", 8},      {"Dimension", 8},
                 {"Rectangle", 16}, {"KVRCursor", 12}, {"char", 0},    {"bool", 0},       {"Card", 0}};
    for (const Case& c : sizes) EXPECT_EQ(kvrNetWireSize(c.type), c.size) << c.type;
}

TEST(NetCodec, EncodingsAndTheirReportedSizes) {
    netTables();
    // The reported size is the length of the full record name plus the payload, with no header:
    // "struct NetPowerLimit" has 20 characters and 5 payload bytes, so 25. The written size counts
    // the length byte, the 10 letters of the short name, 4 bytes of sequence word, 1 of delay and
    // the same 5 of payload, so 21.
    struct Case {
        const ZefRecord* kind;
        size_t written, reported;
    } cases[] = {
        {&ZEF_TYPE_NetStp, 9, 13},          // 0x03 "Stp", the sequence word, the delay
        {&ZEF_TYPE_NetPowerLimit, 21, 25},  // + u32 industryID, u8 limit
        {&ZEF_TYPE_NetBeacon, 1 + 6 + 5 + 5, 16 + 5},
        {&ZEF_TYPE_NetAux4, 1 + 4 + 5 + 4, 14 + 4},
    };
    for (const Case& c : cases) {
        // The sequence 0x1234567 needs 25 bits on purpose. Its top digit must be cut off,
        // otherwise it would spill into the slot; with slot 3 the word becomes 0x03234567.
        KVRNetMessage* m = kvrNetMessageNew(c.kind, 0x1234567, 3, false, 9);
        memset(kvrNetPayload(m), 0xA5, c.kind->size);
        size_t reported;
        const std::vector<uint8_t> bytes = encode(m, &reported);
        EXPECT_EQ(bytes.size(), c.written) << c.kind->head.name;
        EXPECT_EQ(reported, c.reported) << c.kind->head.name;
        // With a null stream the codec only measures, and must give the same number as a real
        // write.
        EXPECT_EQ(kvrNetMessageWrite(m, nullptr), c.reported);
        // The sequence keeps 24 bits, the slot sits above it.
        const size_t n = bytes[0];
        uint32_t word;
        // The word starts right after the name, at an offset that need not be a multiple of 4, so
        // it is copied out instead of being read through a pointer.
        memcpy(&word, &bytes[1 + n], 4);
        EXPECT_EQ(word, 0x234567u | 3u << 24);
        EXPECT_EQ(bytes[5 + n], 9);
        kvrNetMessageFree(m);
    }
    // Slot 127 fills bits 24 to 30 and the true flag sets bit 31, so the top byte of the word is
    // 0xFF and the whole word 0xFF000007.
    KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetPowerLimit, 7, 127, true, 0);
    *static_cast<NetPowerLimit*>(kvrNetPayload(m)) = NetPowerLimit{0x01020304, 0xFE};
    size_t reported;
    const std::vector<uint8_t> bytes = encode(m, &reported);
    // Multi-byte values go out low byte first: the word 0xFF000007 as 7, 0, 0, 0xFF and the
    // industry 0x01020304 as 4, 3, 2, 1. The lone 0 between them is the delay.
    const std::vector<uint8_t> want = {10, 'P', 'o', 'w', 'e', 'r', 'L', 'i', 'm', 'i', 't',
                                       7,  0,   0,   0xFF, 0,  4,   3,   2,   1,   0xFE};
    EXPECT_EQ(bytes, want);
    KVRNetMessage* back = decode(bytes);
    EXPECT_EQ(back->declaration, &ZEF_TYPE_NetPowerLimit);
    EXPECT_EQ(back->sequenceWord, 0xFF000007u);
    EXPECT_EQ(back->refCount, 0);
    EXPECT_EQ(static_cast<NetPowerLimit*>(kvrNetPayload(back))->industryID, 0x01020304u);
    EXPECT_EQ(static_cast<NetPowerLimit*>(kvrNetPayload(back))->limit, 0xFE);
    kvrNetMessageFree(back);
    kvrNetMessageFree(m);
}

// Every command and session record of the game, whichever module declares
// it, crosses the wire and comes back with the same bytes: a field of a type
// the codec has no wire size for would stop that command in every session.
TEST(NetCodec, EveryDeclaredRecordCrossesTheWire) {
    netTables();
    size_t kinds = 0;
    for (size_t i = 0; i < kvrDeclarationsSize; i++) {
        const ZefType* t = kvrDeclarations[i];
        // Records outside the "struct Net" names, or with neither attribute, are not messages. The
        // prefix is compared here and cut off below, because the kind lookup wants the short name.
        if (t->kind != ZEF_KIND_RECORD || strncmp(t->name, "struct Net", KVR_NET_PREFIX_LENGTH) != 0) continue;
        if (!zefGetAttribute(t, "netAction") && !zefGetAttribute(t, "sync")) continue;
        const ZefRecord* d = kvrNetMessageKind(t->name + KVR_NET_PREFIX_LENGTH);
        ASSERT_NE(d, nullptr) << t->name;
        kinds++;
        KVRNetMessage* m = kvrNetMessageNew(d, 5, 2, false, 1);
        memset(kvrNetPayload(m), 0x01, d->size);  // 1 is a valid value for every field, bools included
        // A fault is caught for each record, so one bad declaration is named and the loop still
        // tries the rest. The second encoding is compared with the first, so padding in the
        // structs plays no part.
        TRY {
            size_t reported;
            const std::vector<uint8_t> bytes = encode(m, &reported);
            KVRNetMessage* back = decode(bytes);
            size_t again;
            EXPECT_EQ(encode(back, &again), bytes) << t->name;
            kvrNetMessageFree(back);
        } CATCH(EXC_ANY) {
            ADD_FAILURE() << t->name << ": " << exceptionCurrent()->message;
        } END_TRY
        kvrNetMessageFree(m);
    }
    // Guards against a filter that matches nothing, with which the loop above would pass without
    // checking a record.
    EXPECT_GT(kinds, 40u);
}

TEST(NetCodec, BoolsReadAsZeroOrOne) {
    netTables();
    KVRNetMessage* m = kvrNetMessageNew(&PROBE, 1, 0, false, 0);
    NetProbe* p = static_cast<NetProbe*>(kvrNetPayload(m));
    *p = NetProbe{7, true, {false, true, true}, {-2, 300}};
    size_t reported;
    std::vector<uint8_t> bytes = encode(m, &reported);
    // The offsets used below follow from this sum: the length byte at 0, "Probe" at 1 to 5, the
    // word at 6, the delay at 10, id at 11, flag at 15, flags at 16 to 18 and pair at 19 to 22.
    // Byte 17 is therefore flags[1].
    ASSERT_EQ(bytes.size(), 1u + 5 + 5 + 4 + 1 + 3 + 4);
    EXPECT_EQ(reported, strlen("struct NetProbe") + 12);
    // A sender's 0x02 bytes are read as 1 and written back as 1.
    bytes[15] = 0x02;
    bytes[17] = 0x02;
    auto kinds = [](const char* name) { return strcmp(name, "Probe") == 0 ? &PROBE : kvrNetMessageKind(name); };
    // Skips the length byte and the five letters of the name. The header and fields are then read
    // by hand in wire order, since the name lookup would refuse "Probe".
    InputStream in = memoryInputStream(bytes.size() - 6, bytes.data() + 6);
    // Header and payload share one block, so the size must cover both and a single
    // kvrNetMessageFree releases them.
    KVRNetMessage* back = static_cast<KVRNetMessage*>(ocallocL(LOC, sizeof(KVRNetMessage) + sizeof(NetProbe)));
    back->declaration = kinds("Probe");
    back->sequenceWord = kvrIOReadU(&in);
    back->delay = kvrIOReadU8(&in);
    for (uint32_t i = 0; i < 4; i++) kvrNetFieldRead(back, &PROBE_FIELDS[i], &in, "Probe");
    const NetProbe* q = static_cast<const NetProbe*>(kvrNetPayload(back));
    // The bools are checked as raw bytes. Reading a bool that holds 2 is undefined in C++ and
    // could hide the very value this test looks for.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(q);
    EXPECT_EQ(raw[offsetof(NetProbe, flag)], 1);
    EXPECT_EQ(raw[offsetof(NetProbe, flags) + 1], 1);
    EXPECT_EQ(q->pair[0], -2);
    EXPECT_EQ(q->pair[1], 300);
    std::vector<uint8_t> again = encode(back, &reported);
    EXPECT_EQ(again[15], 1);
    EXPECT_EQ(again[17], 1);
    kvrNetMessageFree(back);
    kvrNetMessageFree(m);
}

TEST(NetCodec, FaultsOfTheStreamAndOfTheDeclaration) {
    netTables();
    // An unknown name: 0xF00 naming it.
    std::vector<uint8_t> ack = {3, 'A', 'c', 'k', 0, 0, 0, 0, 0};
    Thrown t = captureThrow([&] { decode(ack); });
    EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(t.message, "KVRNetMessage data type does not exist: Ack");
    // Cut inside every field (and inside the header): 0x20, and the
    // half-read message is freed (the sanitizer build checks).
    KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetPowerLimit, 0, 0, false, 0);
    size_t reported;
    const std::vector<uint8_t> whole = encode(m, &reported);
    kvrNetMessageFree(m);
    // The name ends after 11 bytes, so a cut at 12 leaves one byte of the sequence word. The cuts
    // up to 20 then pass through the word, the delay, the industry and the missing limit byte.
    for (size_t cut = 12; cut < whole.size(); cut++) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + (long)cut);
        AllocSpy spy;
        Thrown c = captureThrow([&] { decode(part); });
        EXPECT_EQ(c.code, (uint32_t)EXC_END_OF_STREAM) << cut;
        EXPECT_EQ(c.message, "Unexpected end of stream") << cut;
        EXPECT_EQ(AllocSpy::live, 0) << cut;
    }
    // A field type without a wire size is a declaration fault, cause kept.
    KVRNetMessage* bad = kvrNetMessageNew(&BAD, 0, 0, false, 0);
    // The fault comes even when only measuring. The outer message names the record and field, and
    // the codec's own complaint about the type stays readable as the cause.
    Thrown w = captureThrow([&] { kvrNetMessageWrite(bad, nullptr); });
    EXPECT_EQ(w.code, (uint32_t)EXC_ARGUMENT);
    EXPECT_EQ(w.message, "For field struct NetBad.mode");
    EXPECT_EQ(w.cause, "Unsupported direct data type char");
    kvrNetMessageFree(bad);
}

TEST(NetCodec, ReferenceCountsAndLists) {
    netTables();
    KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetStp, 0, 0, false, 0);
    AList list;
    aListInit(&list, 4);
    kvrNetMessageListPush(&list, m);
    kvrNetMessageListPush(&list, m);
    aListAdd(&list, ASlot{nullptr});  // a gap in a queue
    EXPECT_EQ(m->refCount, 2);
    m->refCount++;  // the reader holds it too
    // Each push added a reference, even for the same message twice, and the clear takes one back
    // per entry and passes over the null slot: 3 - 2 leaves the reader's 1.
    kvrNetMessageListClear(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(m->refCount, 1);
    kvrNetMessageUnref(m);  // freed here
    // A new message starts at 0 references, so an unref has nothing to give back and is refused. z
    // is still whole afterwards and is freed directly.
    KVRNetMessage* z = kvrNetMessageNew(&ZEF_TYPE_NetStp, 0, 0, false, 0);
    Thrown t = captureThrow([z] { kvrNetMessageUnref(z); });
    EXPECT_EQ(t.code, (uint32_t)EXC_MISUSE);
    EXPECT_EQ(t.message, "KVRNetMessage refCount already 0");
    kvrNetMessageFree(z);
    aListUninit(&list);
}

// ---- [SECTION] dispatch ----

TEST_F(IndustryGame, AloneAHandlerRunsAtOnceAsTheIssuer) {
    startWorld();
    probeRuns = 0;
    probeThrows = 0;
    // The spy starts after the world is built, so that live speaks of the commands and not of the
    // world.
    AllocSpy spy;
    NetProbe p{1, false, {}, {}};
    kvrNetActionImpl(&PROBE, &p);
    EXPECT_EQ(probeRuns, 1);
    EXPECT_TRUE(probeIssuer);
    EXPECT_EQ(AllocSpy::live, 0);  // the message went with the call
    // A record without a handler runs as nothing; one without "netAction" is refused.
    kvrNetActionImpl(&ZEF_TYPE_NetStp, &p);
    kvrNetActionImpl(&ZEF_TYPE_NetAux4, &p);
    // AuxS4 is known to the codec, as the table test shows, yet may not be issued as a command:
    // being a message kind is not enough.
    Thrown t = captureThrow([&] { kvrNetActionImpl(&ZEF_TYPE_NetAuxS4, &p); });
    EXPECT_EQ(t.code, (uint32_t)EXC_ARGUMENT);
    EXPECT_EQ(t.message, "Not a netAction: struct NetAuxS4");
    EXPECT_EQ(AllocSpy::live, 0);
}

TEST_F(IndustryGame, HandlerFaultsAreReportedAndShownOnlyToTheIssuer) {
    startWorld();
    // The issuer is the player alone (mode 0) or the one whose slot equals localSlot. A text is
    // shown only when the issuer gets a link or format fault; the object ID is printed for a link
    // fault whoever issued it.
    struct Case {
        uint32_t code;
        uint8_t mode, localSlot, slot;
        bool issuer, shown, printedID;
    } cases[] = {
        {EXC_LINK, 0, 127, 127, true, true, true},   // alone
        {EXC_LINK, 1, 0, 0, true, true, true},       // in a session, our own
        {EXC_LINK, 1, 0, 3, false, false, true},     // another player's
        {EXC_ARGUMENT, 0, 127, 127, true, false, false},
        {EXC_TEXT, 1, 3, 3, true, false, false},      // 0x200: printed, never shown
        // The whole format class holds 0x400 too: a refusal with its text
        // for the issuer, not a vanished object 0.
        {EXC_FORMAT, 0, 127, 127, true, true, false},
        {EXC_FORMAT, 1, 0, 3, false, false, false},
    };
    for (const Case& c : cases) {
        scene.net.mode = c.mode;
        scene.net.localSlot = c.localSlot;
        // An empty message means nothing was shown, so it is cleared before each case.
        scene.errors.message[0] = 0;
        probeThrows = c.code;
        probeRuns = 0;
        KVRNetMessage* m = kvrNetMessageNew(&PROBE, 0, c.slot, false, 0);
        static_cast<NetProbe*>(kvrNetPayload(m))->id = 5;
        testing::internal::CaptureStderr();
        kvrNetActionRun(m);
        const std::string err = testing::internal::GetCapturedStderr();
        // kvrNetActionRun leaves the message with its caller, after a handler fault as well.
        kvrNetMessageFree(m);
        EXPECT_EQ(probeRuns, 1);
        EXPECT_EQ(kvrNetLocalIssuer, c.issuer) << c.code << "/" << (int)c.slot;
        EXPECT_EQ(err.find("Nonexistent object ID 42\n") != std::string::npos, c.printedID) << err;
        // The fault's text is expected on stderr in each case, also where the player sees nothing.
        EXPECT_NE(err.find(c.code == EXC_LINK ? "The train no longer exists." : "Probe refused 5"), std::string::npos)
            << err;
        EXPECT_EQ(scene.errors.message[0] != 0, c.shown) << c.code << "/" << (int)c.slot;
        EXPECT_EQ(err.find("Nonexistent object ID") != std::string::npos, c.printedID) << err;
        if (c.shown) {
            EXPECT_STREQ(scene.errors.message, c.code == EXC_LINK ? "The train no longer exists." : "Probe refused 5");
        }
    }
    // Any other fault goes on to the frame.
    probeThrows = EXC_IO;
    KVRNetMessage* m = kvrNetMessageNew(&PROBE, 0, 0, false, 0);
    Thrown t = captureThrow([m] { kvrNetActionRun(m); });
    kvrNetMessageFree(m);
    EXPECT_EQ(t.code, (uint32_t)EXC_IO);
    probeThrows = 0;
    // Puts the scene back to playing alone, since the cases left it in a session.
    scene.net.mode = 0;
    scene.net.localSlot = KVR_NET_NO_SLOT;
}

TEST_F(IndustryGame, InASessionCommandsAreStampedAndQueued) {
    startWorld();
    probeRuns = 0;
    probeThrows = 0;
    scene.net.mode = 1;
    scene.net.latency = 15;
    // A command is due at timer + latency = 1015. Its delay is counted from the last scheduled
    // tick: 1015 - 1010 = 5 for the first, which moves lastScheduled to 1015, so the second gets
    // 0.
    scene.net.timer = 1000;
    scene.net.lastScheduled = 1010;
    scene.net.localSlot = 2;
    // Two below the end of the 24-bit range, so the two commands take the last two sequence
    // numbers, 0xFFFFFE and 0xFFFFFF, and neither may touch the slot bits.
    scene.net.baseSeqNo = 0xFFFFFE;
    NetProbe p{9, true, {}, {}};
    kvrNetActionImpl(&PROBE, &p);
    kvrNetActionImpl(&PROBE, &p);
    EXPECT_EQ(probeRuns, 0);  // not yet: it runs at its tick
    ASSERT_EQ(scene.net.queue.count, 2u);
    const KVRNetMessage* a = static_cast<const KVRNetMessage*>(scene.net.queue.slots[0].v);
    const KVRNetMessage* b = static_cast<const KVRNetMessage*>(scene.net.queue.slots[1].v);
    EXPECT_EQ(a->delay, 5);
    EXPECT_EQ(b->delay, 0);  // the same tick as the previous one
    EXPECT_EQ(scene.net.lastScheduled, 1015u);
    EXPECT_EQ(a->sequenceWord, 0xFFFFFEu | 2u << 24);
    EXPECT_EQ(b->sequenceWord, 0xFFFFFFu | 2u << 24);
    // The single reference is the queue's own.
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(static_cast<const NetProbe*>(kvrNetPayload(b))->id, 9u);
    scene.net.latency = 0;
    scene.net.mode = 0;
}

}  // namespace
