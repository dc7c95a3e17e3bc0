/*
 * Turns numbers, strings and object references into stream bytes and back. The readers build on
 * kvrIOReadU, which assembles bytes by shifting, so the format does not depend on the host's byte
 * order; the writers mirror them. Counts are checked against the bytes left before memory is
 * allocated. References are plain list positions, so the objects must be in the list, in the same
 * order, before anything refers to them.
 */
#include "KVRIO.h"

#include <string.h>

#include "Memory.h"

// ---- [SECTION] reading ----

uint32_t kvrIOReadU(InputStream* in) {
    uint8_t b[4];
    inputStreamReadFullyL(in, LOC, 4, b);
    // Bytes 2C 01 00 00 give 300. Each byte is widened first, since shifting a promoted int by 24
    // could reach its sign bit.
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

int32_t kvrIOReadI(InputStream* in) { return (int32_t)kvrIOReadU(in); }

uint16_t kvrIOReadU16(InputStream* in) {
    uint8_t b[2];
    inputStreamReadFullyL(in, LOC, 2, b);
    return (uint16_t)(b[0] | b[1] << 8);
}

uint8_t kvrIOReadU8(InputStream* in) {
    uint8_t b;
    inputStreamReadFullyL(in, LOC, 1, &b);
    return b;
}

// The place appears only in the error message, to tell where in the data the mismatch was.
uint32_t kvrIOExpectU(InputStream* in, const char* place, uint32_t expected) {
    uint32_t v = kvrIOReadU(in);
    if (v != expected) THROW(EXC_FORMAT, "Expected %#x at %s, got %#x", expected, place, v);
    return v;
}

void kvrIOReadStrN(InputStream* in, uint32_t length, char* buffer) {
    TRY {
        inputStreamReadFullyL(in, LOC, length, buffer);
    } CATCH(EXC_END_OF_STREAM) {
        THROW_CAUSED(EXC_IO, "End of file reading string of length %u", length);
    } END_TRY
    buffer[length] = 0;
}

char* kvrIOReadStr(InputStream* in) {
    uint32_t n = kvrIOReadU(in);
    // A stream cannot hold more than it has left: refuse before allocating.
    if (n > in->remaining || n > KVR_IO_STR_MAX) {
        // Thrown and caught at once so that the EXC_IO carries the same cause as a string that
        // breaks off in kvrIOReadStrN.
        TRY {
            THROW(EXC_END_OF_STREAM, "Unexpected end of stream");
        } CATCH(EXC_END_OF_STREAM) {
            THROW_CAUSED(EXC_IO, "End of file reading string of length %u", n);
        } END_TRY
    }
    char* s = (char*)omalloc(LOC, (size_t)n + 1);
    if (!s) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    TRY {
        FINALLY(EXC_IO, deferredDel, s);
        kvrIOReadStrN(in, n, s);
    } END_TRY
    return s;
}

uint32_t kvrIOReadCount(InputStream* in, const char* place, size_t elementSize) {
    uint32_t n = kvrIOReadU(in);
    // Dividing avoids a product that could overflow. With 10 bytes left and 4-byte elements the
    // limit is 2, so a count of 3 is refused. An elementSize of 0 skips the check.
    if (elementSize && n > in->remaining / elementSize)
        THROW(EXC_FORMAT, "Count %u at %s exceeds the %zu bytes left", n, place, in->remaining);
    return n;
}

// ---- [SECTION] writing ----

size_t kvrIOWriteU(OutputStream* out, uint32_t value) {
    uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    return out->write(out, 4, b);
}

size_t kvrIOWriteI(OutputStream* out, int32_t value) { return kvrIOWriteU(out, (uint32_t)value); }

size_t kvrIOWriteU16(OutputStream* out, uint16_t value) {
    uint8_t b[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    return out->write(out, 2, b);
}

size_t kvrIOWriteU8(OutputStream* out, uint8_t value) { return out->write(out, 1, &value); }

size_t kvrIOWriteStr(OutputStream* out, const char* text) {
    size_t n = strlen(text);
    size_t r = kvrIOWriteU(out, (uint32_t)n);
    // An empty text writes its count alone and returns that write's result.
    return n ? out->write(out, n, text) : r;
}

// ---- [SECTION] references ----

namespace {

void* kvrIOGet(const AList* list, uint32_t id, const char* kind) {
    // Positions start at 0: with 3 objects read, ids 0 to 2 are accepted and 3 throws.
    if (id >= list->count) THROW(EXC_FORMAT, "%s ID out of bounds: %zu/%zu", kind, (size_t)id, list->count);
    return list->slots[id].v;
}

}  // namespace

void* kvrIOStructureGet(const AList* list, uint32_t id) { return kvrIOGet(list, id, "Structure"); }

void* kvrIOIndustryGet(const AList* list, uint32_t id) { return kvrIOGet(list, id, "Industry"); }

void* kvrIOTrainGet(const AList* list, uint32_t id) { return kvrIOGet(list, id, "Train"); }

void kvrIOValidateBool(uint8_t* value) {
    if (*value) *value = 1;
}
