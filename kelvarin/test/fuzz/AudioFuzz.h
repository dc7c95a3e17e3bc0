// What the game does with an opened audio stream: the sound loader's whole
// read, and the music thread's reads of 0.1 s chunks; and the body the
// sampled-audio targets share, from a file and from memory.
#pragma once

#include <math.h>

#include "AudioStream.h"
#include "FuzzTarget.h"
#include "Memory.h"
#include "Stream.h"

// Reads up to chunkLimit chunks of a tenth of a second, as the music thread does.
inline void fuzzReadChunks(const AudioFormat& format, InputStream* stream, int chunkLimit) {
    size_t frames = (size_t)floor(format.sampleRate / 10.0);
    if (frames == 0) frames = 1;
    size_t bytes = frames * format.bytesPerFrame;
    void* chunk = omallocL(LOC, bytes ? bytes : 1);
    TRY {
        FINALLY(0, deferredDel, chunk);
        for (int i = 0; i < chunkLimit; i++) {
            size_t filled = 0;
            while (filled < bytes) {
                size_t n = stream->read(stream, bytes - filled, static_cast<char*>(chunk) + filled);
                if (n == 0) break;
                filled += n;
            }
            if (filled < bytes) break;
        }
    } END_TRY
}

// The sound loader: the stream's whole length in one block.
inline void fuzzReadWhole(const AudioFormat& format, InputStream* stream) {
    size_t bytes = stream->remaining;
    if (bytes == AUDIO_STREAM_NO_LENGTH) THROW(EXC_FORMAT, "No length");
    if (format.bytesPerFrame == 0) THROW(EXC_FORMAT, "No bytes per frame");
    // A header may claim gigabytes of samples: in the game the allocation
    // fails with the engine's out-of-memory failure, which the loader passes
    // on like any other; here the fuzzer's own memory limit would end the run,
    // so such a length is refused before it.
    if (bytes > (size_t)512 << 20) THROW(EXC_FORMAT, "Claims more samples than memory holds");
    void* data = omallocL(LOC, bytes ? bytes : 1);
    TRY {
        FINALLY(0, deferredDel, data);
        inputStreamReadFullyL(stream, LOC, bytes, data);
    } END_TRY
}

// A format's reader as the game opens it: written to a file and opened as
// the loaders open files, that file read by the format's own pass, then the
// same bytes over a memory stream read in chunks as the music thread does.
struct AudioFuzzReader {
    const char* fileName;
    InputStream (*openFile)(AudioFormat* format, const char* path);
    void (*readFile)(const AudioFormat& format, InputStream* file);
    InputStream (*openStream)(AudioFormat* format, InputStream source);
};

// Writes the right checksum into every whole Ogg page of the bytes (found by
// its capture pattern and lengths); returns the pages mended.
size_t fuzzOggMendPages(uint8_t* data, size_t size);

inline void fuzzAudioBody(const AudioFuzzReader& reader, const uint8_t* data, size_t size) {
    fuzzWriteFile(reader.fileName, data, size);
    AudioFormat format;
    InputStream file = reader.openFile(&format, reader.fileName);
    TRY {
        FINALLY(0, inputStreamCloseV, &file);
        reader.readFile(format, &file);
    } END_TRY
    InputStream stream = reader.openStream(&format, memoryInputStream(size, data));
    TRY {
        FINALLY(0, inputStreamCloseV, &stream);
        fuzzReadChunks(format, &stream, 4);
    } END_TRY
}
