// WAV files: opened as the sound loader opens them and read whole, then
// streamed from memory and read in chunks as the music thread reads them.
#include "AudioFuzz.h"
#include "FuzzTarget.h"

namespace {

void setUp(void) { fuzzEnterScratch(); }

void readFile(const AudioFormat& format, InputStream* file) {
    fuzzReadWhole(format, file);
    wavInputSeek(file, 0.05);
}

void body(const uint8_t* data, size_t size) {
    fuzzAudioBody({"fuzz.wav", wavInputFile, readFile, wavInputStream}, data, size);
}

}  // namespace

extern const FuzzTarget fuzzTarget_wav = {"wav", setUp, body, EXC_IO | EXC_FORMAT};
