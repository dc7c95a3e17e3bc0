// Ogg Vorbis files: opened seekable from a file as sounds and music are,
// read whole and in chunks with a seek between, and opened over a memory
// stream without seeking.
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

}  // namespace

extern const FuzzTarget fuzzTarget_ogg = {"ogg", setUp, body, EXC_IO | EXC_FORMAT};
