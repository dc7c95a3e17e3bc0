// Net messages as a datagram carries them: one after another, each its name
// length, its name and its encoding; every message read is written again
// and must read back to the same bytes.
#include <stdlib.h>
#include <string.h>

#include "Disposable.h"
#include "FuzzTarget.h"
#include "KVRIO.h"
#include "KVRNetMessage.h"
#include "Memory.h"

namespace {

// Once per process: the regression test calls it before every input.
void setUp(void) { fuzzNetTables(); }

// nameBytes: the name as it came, which may hold a NUL that ends the name
// the reader looks up; the message is then written with the shorter name.
void again(const KVRNetMessage* m, const uint8_t* from, size_t length, size_t nameBytes, size_t nameLength) {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    const size_t reported = kvrNetMessageWrite(m, &out);
    // The reported size is four bytes more than the encoding.
    if (reported != out.written + 4) abort();
    // Bools are written as 0 or 1; everything else as it came.
    if (out.written != length - (nameBytes - nameLength)) abort();
    InputStream in = memoryInputStream(out.written, buffer.data);
    const uint8_t n = kvrIOReadU8(&in);
    char name[256];
    kvrIOReadStrN(&in, n, name);
    KVRNetMessage* back = kvrNetMessageRead(&in, name);
    if (memcmp(kvrNetPayload(back), kvrNetPayload(m), m->declaration->size) != 0 ||
        back->sequenceWord != m->sequenceWord || back->delay != m->delay)
        abort();
    kvrNetMessageFree(back);
    ofree(LOC, buffer.data);
    (void)from;
}

void body(const uint8_t* data, size_t size) {
    InputStream in = memoryInputStream(size, data);
    while (in.remaining > 0) {
        const size_t start = size - in.remaining;
        const uint8_t n = kvrIOReadU8(&in);
        char name[256];
        kvrIOReadStrN(&in, n, name);
        KVRNetMessage* m = kvrNetMessageRead(&in, name);
        const size_t length = size - in.remaining - start;
        TRY {
            FINALLY(0, [](void* p) { kvrNetMessageFree(static_cast<KVRNetMessage*>(p)); }, m);
            again(m, data + start, length, n, strlen(name));
        } END_TRY
    }
}

}  // namespace

extern const FuzzTarget fuzzTarget_netMessage = {"netMessage", setUp, body, EXC_END_OF_STREAM | EXC_FORMAT};
