// What the game does with an opened audio stream: the sound loader's whole
// read, and the music thread's reads of 0.1 s chunks.
#pragma once

#include <math.h>

#include "AudioStream.h"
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
    void* data = omallocL(LOC, bytes ? bytes : 1);
    TRY {
        FINALLY(0, deferredDel, data);
        inputStreamReadFullyL(stream, LOC, bytes, data);
    } END_TRY
}
