// The binary primitives every game file is read with, in an order the input
// chooses: each step's operation byte picks the read, the bytes after it feed it.
#include <stdlib.h>

#include "FuzzTarget.h"
#include "KVRIO.h"
#include "Memory.h"

namespace {

void body(const uint8_t* data, size_t size) {
    InputStream in = memoryInputStream(size, data);
    for (int step = 0; step < 256 && in.remaining > 0; step++) {
        uint8_t op = kvrIOReadU8(&in);
        switch (op % 8) {
        case 0: kvrIOReadU(&in); break;
        case 1: kvrIOReadI(&in); break;
        case 2: kvrIOReadU16(&in); break;
        case 3: {
            uint8_t b = kvrIOReadU8(&in);
            kvrIOValidateBool(&b);
            if (b > 1) abort();
            break;
        }
        case 4: kvrIOExpectU(&in, "Tag", KVR_TAG('T', 'E', 'S', 'T')); break;
        case 5: {
            char buffer[257];
            kvrIOReadStrN(&in, kvrIOReadU8(&in), buffer);
            break;
        }
        case 6: ofree(LOC, kvrIOReadStr(&in)); break;
        default: {
            size_t elementSize = (size_t)(op >> 4) + 1;
            uint32_t count = kvrIOReadCount(&in, "Count", elementSize);
            if ((uint64_t)count * elementSize > in.remaining) abort();
            break;
        }
        }
    }
}

}  // namespace

extern const FuzzTarget fuzzTarget_kvrio = {"kvrio", nullptr, body, EXC_IO | EXC_FORMAT};
