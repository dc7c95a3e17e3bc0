// The libFuzzer entry points of one target, named at build time by KVR_FUZZ_TARGET.
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (KVR_FUZZ_TARGET.setUp) KVR_FUZZ_TARGET.setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzRun(&KVR_FUZZ_TARGET, data, size);
    return 0;
}
