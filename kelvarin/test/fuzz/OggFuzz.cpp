// Ogg Vorbis files: opened seekable from a file as sounds and music are,
// read whole and in chunks with a seek between, and opened over a memory
// stream without seeking.
#include "AudioFuzz.h"
#include "FuzzTarget.h"

namespace {

void setUp(void) { fuzzEnterScratch(); }

void body(const uint8_t* data, size_t size) {
    fuzzWriteFile("fuzz.ogg", data, size);
    AudioFormat format;
    InputStream file = oggInputFile(&format, "fuzz.ogg");
    TRY {
        FINALLY(0, inputStreamCloseV, &file);
        fuzzReadChunks(format, &file, 2);
        oggInputSeek(&file, 0.0);
        fuzzReadWhole(format, &file);
    } END_TRY
    InputStream stream = oggInputStream(&format, memoryInputStream(size, data));
    TRY {
        FINALLY(0, inputStreamCloseV, &stream);
        fuzzReadChunks(format, &stream, 4);
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_ogg = {"ogg", setUp, body, EXC_IO | EXC_FORMAT};
