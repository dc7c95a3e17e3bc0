// Ogg Vorbis files: opened seekable from a file as sounds and music are,
// read whole and in chunks with a seek between, and opened over a memory
// stream without seeking. The fuzz build's mutator (OggMutator.cpp) mends
// the page checksums of what it mutates, or the decoder's page reader would
// drop every mutated page before the decoder saw it.
#include <string.h>

#include "AudioFuzz.h"
#include "FuzzTarget.h"

namespace {

void setUp(void) { fuzzEnterScratch(); }

void readFile(const AudioFormat& format, InputStream* file) {
    fuzzReadChunks(format, file, 2);
    oggInputSeek(file, 0.0);
    fuzzReadWhole(format, file);
}

void body(const uint8_t* data, size_t size) {
    fuzzAudioBody({"fuzz.ogg", oggInputFile, readFile, oggInputStream}, data, size);
}

// The page checksum: CRC-32 of polynomial 0x04C11DB7, most significant bit
// first, starting from 0, nothing inverted.
uint32_t pageCrc(const uint8_t* p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= (uint32_t)p[i] << 24;
        for (int b = 0; b < 8; b++) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

}  // namespace

size_t fuzzOggMendPages(uint8_t* data, size_t size) {
    constexpr size_t HEADER = 27, CRC_AT = 22;
    size_t mended = 0;
    for (size_t at = 0; at + HEADER <= size;) {
        if (memcmp(data + at, "OggS", 4) != 0) {
            at++;
            continue;
        }
        size_t segments = data[at + 26];
        if (at + HEADER + segments > size) break;
        size_t length = HEADER + segments;
        for (size_t i = 0; i < segments; i++) length += data[at + HEADER + i];
        if (at + length > size) {  // a cut page: perhaps a capture pattern inside another one
            at++;
            continue;
        }
        memset(data + at + CRC_AT, 0, 4);
        uint32_t crc = pageCrc(data + at, length);
        for (int i = 0; i < 4; i++) data[at + CRC_AT + i] = (uint8_t)(crc >> 8 * i);
        mended++;
        at += length;
    }
    return mended;
}

extern const FuzzTarget fuzzTarget_ogg = {"ogg", setUp, body, EXC_IO | EXC_FORMAT};
