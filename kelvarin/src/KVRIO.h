// The binary primitives of every save file, map file, per-user data file and
// network message: little-endian numbers, counted strings, four-letter tags
// and bounds-checked references to objects read earlier from the same file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Stream.h"
#include "ds/AList.h"

// Tags: the four letters in file order, e.g. KVR_TAG('T','M','A','P') == 0x50414d54.
#define KVR_TAG(a, b, c, d) ((uint32_t)(uint8_t)(a) | (uint32_t)(uint8_t)(b) << 8 | \
                             (uint32_t)(uint8_t)(c) << 16 | (uint32_t)(uint8_t)(d) << 24)

// No string of a file or message is longer; a count above it is refused
// before anything is allocated, even on a stream of unknown length.
enum : uint32_t { KVR_IO_STR_MAX = 1u << 24 };

// ---- [SECTION] reading ----
// An early end of the stream throws EXC_END_OF_STREAM (0x20) "Unexpected end of stream".

uint32_t kvrIOReadU(InputStream* in);
int32_t kvrIOReadI(InputStream* in);
uint16_t kvrIOReadU16(InputStream* in);
uint8_t kvrIOReadU8(InputStream* in);
// Reads a u32; one other than expected throws EXC_FORMAT (0xF00) "Expected %#x at %s, got %#x".
uint32_t kvrIOExpectU(InputStream* in, const char* place, uint32_t expected);
// Exactly length bytes into buffer (length + 1 bytes), then a terminating 0.
// An early end throws EXC_IO (0xF0) "End of file reading string of length %u".
void kvrIOReadStrN(InputStream* in, uint32_t length, char* buffer);
// A u32 byte count and the bytes, as a new omalloc string the caller frees.
// A count beyond the bytes left in the stream (or KVR_IO_STR_MAX) fails as a
// truncated string would, before any allocation.
char* kvrIOReadStr(InputStream* in);
// A u32 element count for elements of elementSize bytes each in the stream;
// a count whose elements cannot all be in the bytes left throws EXC_FORMAT (0xF00)
// "Count %u at %s exceeds the %zu bytes left", before the caller allocates.
uint32_t kvrIOReadCount(InputStream* in, const char* place, size_t elementSize);

// ---- [SECTION] writing ----
// One call of the stream's write per value; returns what it returns.

size_t kvrIOWriteU(OutputStream* out, uint32_t value);
size_t kvrIOWriteI(OutputStream* out, int32_t value);
size_t kvrIOWriteU16(OutputStream* out, uint16_t value);
size_t kvrIOWriteU8(OutputStream* out, uint8_t value);
// The byte count of the text as a u32, then the bytes (no terminator).
size_t kvrIOWriteStr(OutputStream* out, const char* text);

// ---- [SECTION] references ----
// The object at position id of the list of such objects read so far;
// id not below the count throws EXC_FORMAT (0xF00) "<Kind> ID out of bounds: %zu/%zu".

void* kvrIOStructureGet(const AList* list, uint32_t id);
void* kvrIOIndustryGet(const AList* list, uint32_t id);
void* kvrIOTrainGet(const AList* list, uint32_t id);

// A stored boolean byte: any non-zero value becomes 1.
void kvrIOValidateBool(uint8_t* value);
