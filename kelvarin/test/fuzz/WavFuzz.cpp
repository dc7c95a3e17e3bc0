// WAV files: opened as the sound loader opens them and read whole, then
// streamed from memory and read in chunks as the music thread reads them.
#include "AudioFuzz.h"
#include "FuzzTarget.h"

namespace {

void setUp(void) { fuzzEnterScratch(); }

void body(const uint8_t* data, size_t size) {
    fuzzWriteFile("fuzz.wav", data, size);
    AudioFormat format;
    InputStream file = wavInputFile(&format, "fuzz.wav");
    TRY {
        FINALLY(0, inputStreamCloseV, &file);
        fuzzReadWhole(format, &file);
        wavInputSeek(&file, 0.05);
    } END_TRY
    InputStream stream = wavInputStream(&format, memoryInputStream(size, data));
    TRY {
        FINALLY(0, inputStreamCloseV, &stream);
        fuzzReadChunks(format, &stream, 4);
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_wav = {"wav", setUp, body, EXC_IO | EXC_FORMAT};
