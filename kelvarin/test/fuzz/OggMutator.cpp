// The Ogg target's mutator in the fuzz build: libFuzzer's own mutations, then
// the pages' checksums mended, so that mutated pages reach the decoder. The
// input kept is the mended one, so the regression test replays it as it ran.
// One mutation in 16 keeps its checksums: the page reader's skipping of bad
// pages is fuzzed too.
#include "AudioFuzz.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 16 != 0) fuzzOggMendPages(data, size);
    return size;
}
