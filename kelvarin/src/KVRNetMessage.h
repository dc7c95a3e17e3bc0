// Net messages: a reflected "struct Net..." record in one reference-counted
// block behind a small header, written to a byte stream field by field and
// read back. The codec knows no record in particular: the start-up's
// autoload pass collects every record with the attribute "netAction" (a
// player command, run at the same tick on every machine) or "sync"
// (session control) from the declaration table, and the wire size of each
// field type comes from one fixed table of sixteen names.
//
// Encoding: u8 n, the short name (the declared name without "struct Net")
// in n bytes, the u32 sequence word (bits 0-23 sequence, 24-30 slot, 31
// sync), the u8 delay, then every field in declaration order at its wire
// size, little-endian, no padding. kvrNetMessageWrite reports the declared
// name's length plus the fields' sizes, four more than it writes; the
// datagram fit checks use the reported size.
//
// Faults: a name not in the table 0xF00, a stream that ends inside a field
// 0x20 (a failed read frees its message); a record the codec cannot encode
// is a declaration fault, code 0x1 "For field %s.%s".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Disposable.h"
#include "Stream.h"
#include "Zef.h"
#include "ds/AList.h"

struct KVRNetMessage {
    const ZefRecord* declaration;
    uint32_t sequenceWord;
    uint32_t refCount;         // wide: the relay server queues one message on every member of a game
    uint8_t delay;             // lockstep: ticks after the slot's previous message; sync: the target slot
    uint16_t resendCountdown;  // transmissions to skip before the next resend; wide for every resend delay
    // the record follows, 8-aligned
};
static_assert(sizeof(KVRNetMessage) % 8 == 0);

// The wire type "Point": a map tile or screen point, two i32.
struct Point {
    int32_t x, y;
};

// The wire type "Rectangle": a corner and a size, four i32.
struct Rectangle {
    int32_t x, y, w, h;
};

enum : uint32_t {
    KVR_NET_SEQUENCE_MASK = 0xFFFFFF,
    KVR_NET_SLOT_SHIFT = 24,
    KVR_NET_SYNC_BIT = 0x80000000u,
    KVR_NET_NO_SLOT = 127,
    KVR_NET_PREFIX_LENGTH = 10,  // "struct Net"
};

inline void* kvrNetPayload(KVRNetMessage* m) { return m + 1; }
inline const void* kvrNetPayload(const KVRNetMessage* m) { return m + 1; }
inline uint8_t kvrNetMessageSlot(const KVRNetMessage* m) { return (m->sequenceWord >> KVR_NET_SLOT_SHIFT) & 0x7F; }

// Fills the wire-size and message-kind tables; a listener on mainDisp frees them.
ZEF_FUNC ZEF_ATTR(autoload) void kvrNetMessageTablesInit(Disposable* mainDisp);
// The record declaration of a short name ("PowerLimit"), or null.
const ZefRecord* kvrNetMessageKind(const char* shortName);
// The wire size of a field type name, 0 when it has none.
uint32_t kvrNetWireSize(const char* typeName);

// One block for header and record; sequence keeps its low 24 bits, slot its
// low 7; count and resend countdown 0. The caller fills the payload.
KVRNetMessage* kvrNetMessageNew(const ZefRecord* declaration, uint32_t sequence, uint8_t slot, bool sync, uint8_t delay);
// Writes the encoding when out is given; returns the reported size.
size_t kvrNetMessageWrite(const KVRNetMessage* message, OutputStream* out);
// After the caller read the name length and the name: the rest into a new
// message (count 0).
KVRNetMessage* kvrNetMessageRead(InputStream* in, const char* shortName);
// One field of a message at its wire size.
void kvrNetFieldRead(KVRNetMessage* message, const ZefNode* field, InputStream* in, const char* shortName);

// Message lists: AList of message pointers, each holding one reference.
void kvrNetMessageListPush(AList* list, KVRNetMessage* message);
void kvrNetMessageListClear(AList* list);
// Drops one reference, freeing at 0; 0x10000 when the count is already 0.
void kvrNetMessageUnref(KVRNetMessage* message);
// Frees a message no one holds (a command run at once).
void kvrNetMessageFree(KVRNetMessage* message);

// ---- [SECTION] records without handlers ----
// Declared so that every machine decodes them; nothing in the game sends them.

ZEF_RECORD ZEF_ATTR(netAction) struct NetBeacon {
    int16_t x;
    int16_t y;
    uint8_t message;
};
ZEF_RECORD ZEF_ATTR(sync) struct NetAuxS4 {
    uint8_t aux[4];
};
ZEF_RECORD ZEF_ATTR(netAction) struct NetAux4 {
    uint8_t aux[4];
};
ZEF_RECORD ZEF_ATTR(sync) struct NetAuxS8 {
    uint8_t aux[8];
};
ZEF_RECORD ZEF_ATTR(netAction) struct NetAux8 {
    uint8_t aux[8];
};
ZEF_RECORD ZEF_ATTR(sync) struct NetAuxS16 {
    uint8_t aux[16];
};
ZEF_RECORD ZEF_ATTR(netAction) struct NetAux16 {
    uint8_t aux[16];
};
ZEF_RECORD ZEF_ATTR(sync) struct NetAuxS32 {
    uint8_t aux[32];
};
ZEF_RECORD ZEF_ATTR(netAction) struct NetAux32 {
    uint8_t aux[32];
};
ZEF_RECORD ZEF_ATTR(sync) struct NetAuxS64 {
    uint8_t aux[64];
};
ZEF_RECORD ZEF_ATTR(netAction) struct NetAux64 {
    uint8_t aux[64];
};
ZEF_RECORD ZEF_ATTR(sync) struct NetAuxS128 {
    uint8_t aux[128];
};
ZEF_RECORD ZEF_ATTR(netAction) struct NetAux128 {
    uint8_t aux[128];
};
// The empty command: a step with nothing to do.
ZEF_RECORD ZEF_ATTR(netAction) struct NetStp {
};
ZEF_RECORD_INFO(NetBeacon);
ZEF_RECORD_INFO(NetAux4);
ZEF_RECORD_INFO(NetAuxS4);
ZEF_RECORD_INFO(NetStp);
