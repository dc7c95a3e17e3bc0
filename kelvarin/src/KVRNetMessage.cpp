/*
 * Turns net messages into bytes and back by walking a record's reflected field list, so a new
 * message type needs a declaration but no code here. Two lookup tables, filled once at start-up,
 * drive this: one gives the size of a field type, the other finds a record by its short name.
 * Until they are filled, sizes come back as 0 and names as unknown. Writing and reading share the
 * same layout and address helpers, which keeps both directions in step. Messages start unowned;
 * lists take references, and the last one dropped frees the block.
 */
#include "KVRNetMessage.h"

#include <string.h>

#include "Exception.h"
#include "KVRIO.h"
#include "KVR_ID.h"
#include "Memory.h"
#include "ds/LHMap.h"

namespace {

LHMap wireSizes;     // type name -> bytes
LHMap messageKinds;  // short name -> const ZefRecord*

// ---- [SECTION] tables ----

constexpr struct {
    // Must match the declaration's spelling of the field type exactly, since the lookup is by
    // string.
    const char* name;
    uint32_t size;
} WIRE_SIZES[] = {
    {"_Bool", 1},    {"int8_t", 1},  {"uint8_t", 1},    {"int16_t", 2},  {"uint16_t", 2},   {"int32_t", 4},
    {"uint32_t", 4}, {"int64_t", 8}, {"uint64_t", 8},   {"float", 4},    {"double", 8},     {"ShortPoint", 4},
    {"Point", 8},    {"Dimension", 8}, {"Rectangle", 16}, {"KVRCursor", 12},
};

// Has the listener's signature so that it can run at disposal; the set-up also calls it directly,
// with null arguments, when filling the tables fails.
void tablesFree(Listener*, void*, int) {
    lhMapUninit(&wireSizes);
    lhMapUninit(&messageKinds);
}

// A record without a body yields count 0 and a null list, so the field loops simply do not run.
const ZefNode* recordFields(const ZefRecord* d, uint32_t* count) {
    *count = d->body ? (uint32_t)d->body->count : 0;
    return d->body ? d->body->list : nullptr;
}

const char* shortNameOf(const ZefRecord* d) { return d->head.name + KVR_NET_PREFIX_LENGTH; }

// The bytes a field takes on the wire, with the element size and count of
// an array (count 0 for a plain field). Faults are code 1.
uint32_t fieldLayout(const ZefNode* field, uint32_t* elementSize, uint32_t* count, const char** elementName) {
    const ZefNode* t = field->child;
    if (!t) THROW(EXC_ARGUMENT, "Missing data type");
    if (t->kind == ZEF_NODE_ARRAY) {
        const ZefNode* e = t->child;
        if (!e || e->kind != ZEF_NODE_NAMED) THROW(EXC_ARGUMENT, "Unsupported array data type %i", e ? (int)e->kind : -1);
        const uint32_t size = kvrNetWireSize(e->name);
        if (!size) THROW(EXC_ARGUMENT, "Unsupported array data type %s", e->name);
        *elementSize = size;
        *count = (uint32_t)t->count;
        *elementName = e->name;
        return size * (uint32_t)t->count;
    }
    if (t->kind != ZEF_NODE_NAMED) THROW(EXC_ARGUMENT, "Unsupported direct data type %i", (int)t->kind);
    const uint32_t size = kvrNetWireSize(t->name);
    if (!size) THROW(EXC_ARGUMENT, "Unsupported direct data type %s", t->name);
    *elementSize = size;
    *count = 0;
    *elementName = t->name;
    return size;
}

// The field's storage inside the payload, through the record's accessor.
void* fieldAddress(const ZefRecord* d, void* payload, const ZefNode* field, bool array) {
    // The path has one step, the field's identifier, with -1 after it.
    const int32_t path[2] = {(int32_t)field->identifier, -1};
    void* p = zefGetPtrA(&d->head, payload, path);
    if (!p) THROW(EXC_ARGUMENT, "No field %s in %s", field->name, d->head.name);
    (void)array;
    return p;
}

// Runs before the layout is taken, because a body may list nodes that are not fields and these
// have no wire form.
void checkField(const ZefNode* field, uint32_t index) {
    if (field->kind != ZEF_NODE_FIELD) THROW(EXC_ARGUMENT, "Illegal node type %i for field at index %u", (int)field->kind, index);
}

void messageFree(void* m) { ofree(LOC, m); }

}  // namespace

void kvrNetMessageTablesInit(Disposable* mainDisp) {
    // Both maps are set up before the TRY, so the clean-up can free both however far the filling
    // got.
    lhMapInit(&wireSizes, 31, &LH_MAP_KEY_SHARED_STR, &LH_MAP_VAL_REF);
    lhMapInit(&messageKinds, 63, &LH_MAP_KEY_SHARED_STR, &LH_MAP_VAL_REF);
    TRY {
        FINALLY(EXC_ANY, [](void*) { tablesFree(nullptr, nullptr, 0); }, nullptr);
        for (const auto& w : WIRE_SIZES) lhMapPut(&wireSizes, w.name, ASlot{.i = w.size});
        for (size_t i = 0; i < kvrDeclarationsSize; i++) {
            const ZefType* d = kvrDeclarations[i];
            // The kind test matters beyond filtering: kvrNetMessageKind later casts the stored
            // pointer to ZefRecord.
            if (d->kind != ZEF_KIND_RECORD || strncmp(d->name, "struct Net", KVR_NET_PREFIX_LENGTH) != 0) continue;
            if (!zefGetAttribute(d, "netAction") && !zefGetAttribute(d, "sync")) continue;
            lhMapPut(&messageKinds, d->name + KVR_NET_PREFIX_LENGTH, ASlot{const_cast<ZefType*>(d)});
        }
        listenerAdd(&mainDisp->listeners, nullptr, tablesFree, const_cast<char*>("netMessageTables"), nullptr, 0, 0);
    } END_TRY
}

const ZefRecord* kvrNetMessageKind(const char* shortName) {
    if (!messageKinds.buckets) return nullptr;
    const LHMapEntry* e = lhMapGetEntry(&messageKinds, shortName);
    return e ? static_cast<const ZefRecord*>(e->value.v) : nullptr;
}

uint32_t kvrNetWireSize(const char* typeName) {
    if (!wireSizes.buckets || !typeName) return 0;
    const LHMapEntry* e = lhMapGetEntry(&wireSizes, typeName);
    // 0 doubles as "unsupported", which fieldLayout turns into a fault.
    return e ? (uint32_t)e->value.i : 0;
}

// ---- [SECTION] messages ----

KVRNetMessage* kvrNetMessageNew(const ZefRecord* d, uint32_t sequence, uint8_t slot, bool sync, uint8_t delay) {
    // refCount and resendCountdown are not assigned below, so they depend on the block coming
    // zeroed.
    KVRNetMessage* m = static_cast<KVRNetMessage*>(ocallocL(LOC, sizeof(KVRNetMessage) + d->size));
    m->declaration = d;
    // Sequence 5, slot 3 and sync give 0x83000005. The masks keep an oversized sequence or slot
    // from spilling into its neighbour's bits.
    m->sequenceWord = (sequence & KVR_NET_SEQUENCE_MASK) | ((uint32_t)(slot & 0x7F) << KVR_NET_SLOT_SHIFT) |
                      (sync ? (uint32_t)KVR_NET_SYNC_BIT : 0u);
    m->delay = delay;
    return m;
}

size_t kvrNetMessageWrite(const KVRNetMessage* m, OutputStream* out) {
    const ZefRecord* d = m->declaration;
    const char* name = shortNameOf(d);
    const size_t n = strlen(name);
    // With a null stream the fields are still walked and checked, so a caller can learn the size
    // first.
    if (out) {
        kvrIOWriteU8(out, (uint8_t)n);
        out->write(out, n, name);
        kvrIOWriteU(out, m->sequenceWord);
        kvrIOWriteU8(out, m->delay);
    }
    // "struct NetStp" has no fields and reports 13, while 1 + 3 + 4 + 1 = 9 bytes are written.
    // NetBeacon reports 16 + 5 = 21 and writes 17.
    size_t reported = strlen(d->head.name);
    uint32_t count;
    const ZefNode* fields = recordFields(d, &count);
    void* payload = const_cast<void*>(kvrNetPayload(m));
    for (uint32_t i = 0; i < count; i++) {
        const ZefNode* f = &fields[i];
        checkField(f, i);
        uint32_t elementSize, elements, bytes = 0;
        const char* elementName;
        TRY {
            bytes = fieldLayout(f, &elementSize, &elements, &elementName);
        } CATCH(EXC_ARGUMENT) {
            // Names the record and field around the bare type fault, which knows neither.
            THROW_CAUSED(EXC_ARGUMENT, "For field %s.%s", d->head.name, f->name);
        } END_TRY
        if (out) {
            const uint8_t* p = static_cast<const uint8_t*>(fieldAddress(d, payload, f, elements != 0));
            if (!strcmp(elementName, "_Bool")) {
                // A bool is stored as 0 or 1 whatever its bytes hold.
                for (uint32_t k = 0; k < (elements ? elements : 1); k++) kvrIOWriteU8(out, p[k] ? 1 : 0);
            } else {
                // Other types are copied as they lie in memory, so the wire's byte order is that
                // of the machine.
                out->write(out, bytes, p);
            }
        }
        reported += bytes;
    }
    return reported;
}

void kvrNetFieldRead(KVRNetMessage* m, const ZefNode* f, InputStream* in, const char* shortName) {
    const ZefRecord* d = m->declaration;
    uint32_t elementSize, elements, bytes = 0;
    const char* elementName;
    TRY {
        bytes = fieldLayout(f, &elementSize, &elements, &elementName);
    } CATCH(EXC_ARGUMENT) {
        THROW_CAUSED(EXC_ARGUMENT, "For field %s.%s", shortName, f->name);
    } END_TRY
    uint8_t* p = static_cast<uint8_t*>(fieldAddress(d, kvrNetPayload(m), f, elements != 0));
    // Fills the field completely or throws; kvrNetMessageRead then frees the half-read message.
    inputStreamReadFullyL(in, LOC, bytes, p);
    // Normalises what a peer sent, so the payload holds only 0 or 1 for a bool.
    if (!strcmp(elementName, "_Bool"))
        for (uint32_t k = 0; k < bytes; k++) p[k] = p[k] ? 1 : 0;
}

KVRNetMessage* kvrNetMessageRead(InputStream* in, const char* shortName) {
    const ZefRecord* d = kvrNetMessageKind(shortName);
    // Thrown before the allocation, so there is nothing to free yet.
    if (!d) THROW(EXC_FORMAT, "KVRNetMessage data type does not exist: %s", shortName);
    KVRNetMessage* m = static_cast<KVRNetMessage*>(ocallocL(LOC, sizeof(KVRNetMessage) + d->size));
    TRY {
        FINALLY(EXC_ANY, messageFree, m);
        m->declaration = d;
        m->sequenceWord = kvrIOReadU(in);
        m->delay = kvrIOReadU8(in);
        uint32_t count;
        const ZefNode* fields = recordFields(d, &count);
        for (uint32_t i = 0; i < count; i++) {
            checkField(&fields[i], i);
            kvrNetFieldRead(m, &fields[i], in, shortName);
        }
    } END_TRY
    return m;
}

void kvrNetMessageListPush(AList* list, KVRNetMessage* m) {
    // The reference is counted after the add, so an add that throws leaves the count as it was.
    aListAdd(list, ASlot{m});
    m->refCount++;
}

void kvrNetMessageListClear(AList* list) {
    for (size_t i = 0; i < list->count; i++)
        if (list->slots[i].v) kvrNetMessageUnref(static_cast<KVRNetMessage*>(list->slots[i].v));
    // The slots keep their old pointers, but the list no longer counts them.
    list->count = 0;
}

void kvrNetMessageUnref(KVRNetMessage* m) {
    // A message that was never pushed also has count 0, so it must go through kvrNetMessageFree
    // instead.
    if (m->refCount == 0) THROW(EXC_MISUSE, "KVRNetMessage refCount already 0");
    if (--m->refCount == 0) ofree(LOC, m);
}

// Does not look at refCount, so no list may still hold the message.
void kvrNetMessageFree(KVRNetMessage* m) { ofree(LOC, m); }
