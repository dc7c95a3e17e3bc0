// Fixtures of the sound tests: WAV and MIDI files built in memory, the
// installed SoundFont, and the exception a call throws with its cause.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AudioStream.h"
#include "Exception.h"
#include "Stream.h"

using Bytes = std::vector<uint8_t>;

inline const char* SOUNDFONT_PATH = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// With thrown false, code is 0 and both strings are empty. The strings are copies, so later throws
// that reuse the ring leave them alone.
struct Caught {
    bool thrown;
    uint32_t code;
    std::string message;
    std::string cause;  // message of the record it was caused by, if any
};

template <class F>
Caught catchOf(F&& f) {
    Caught c{false, 0, "", ""};
    TRY {
        f();
    } CATCH(EXC_ANY) {
        ExceptionStack* s = exceptionStackGet();
        const ExceptionRecord* r = &s->ring[s->index];
        c = Caught{true, r->code, r->message, ""};
        // The top bit of cause marks a record that has one: the entry just before it. Adding the
        // ring size first keeps index 0 from going below zero; it wraps to the last entry.
        if (r->cause & 0x80000000u) c.cause = s->ring[(s->index + EXCEPTION_RING_SIZE - 1) % EXCEPTION_RING_SIZE].message;
    } END_TRY
    return c;
}

// Low byte first, as RIFF wants: 0x1234 is stored as 34 12.
inline void put16(Bytes& b, uint16_t v) { b.push_back(v & 0xFF), b.push_back(v >> 8); }
inline void put32(Bytes& b, uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }
inline void putTag(Bytes& b, const char* t) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)t[i]);
}

// A sizeField other than the default is written in place of the body's length, so a chunk can
// claim more or less than it holds.
inline void chunk(Bytes& b, const char* tag, const Bytes& body, uint32_t sizeField = 0xFFFFFFFF) {
    putTag(b, tag);
    put32(b, sizeField == 0xFFFFFFFF ? (uint32_t)body.size() : sizeField);
    b.insert(b.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets. The pad byte is not counted in the size field: a body of
    // 3 bytes says 3 and takes 4.
    if (body.size() & 1) b.push_back(0);
}

// Size 16 gives the plain body, 18 adds an empty extension's length, and 40 adds an extension of 2
// + 4 + 16 = 22 bytes. For 40, guid must point to 16 bytes.
inline Bytes fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16,
                     const uint8_t* guid = nullptr) {
    Bytes f;
    put16(f, tag);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * channels * bits / 8);
    put16(f, (uint16_t)(channels * bits / 8));
    put16(f, bits);
    if (size >= 18) put16(f, size == 40 ? 22 : 0);
    if (size >= 40) {
        put16(f, bits);
        put32(f, 3);
        f.insert(f.end(), guid, guid + 16);
    }
    return f;
}

inline Bytes riff(const Bytes& chunks, const char* form = "WAVE") {
    Bytes b;
    putTag(b, "RIFF");
    // Counts the form tag and the chunks, not the tag and size before them: 32 bytes of chunks
    // give 36 in a file of 44.
    put32(b, (uint32_t)(chunks.size() + 4));
    putTag(b, form);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// A plain WAV with the given format chunk and data bytes.
inline Bytes wavOf(const Bytes& fmt, const Bytes& data) {
    Bytes c;
    chunk(c, "fmt ", fmt);
    chunk(c, "data", data);
    return riff(c);
}

inline std::string tempPath(const char* name) {
    return std::string("/tmp/kvr_sound_") + std::to_string(getpid()) + "_" + name;
}

inline void writeFile(const std::string& path, const Bytes& b) {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

// ---- Standard MIDI files ----

inline void be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}

// Groups of seven bits, highest first, with the top bit set on every byte but the last: 200
// becomes 0x81 0x48. Zero still takes one byte. The four slots of tmp limit v to below 2^28.
inline void varlen(Bytes& b, uint32_t v) {
    uint8_t tmp[4];
    int n = 0;
    do {
        tmp[n++] = v & 0x7F;
        v >>= 7;
    } while (v);
    while (n--) b.push_back(tmp[n] | (n ? 0x80 : 0));
}

struct MidiEvent {
    uint32_t delta;
    std::vector<uint8_t> bytes;
};

// Format 0 at 96 ticks a quarter and 120 bpm: 1 tick = 500/96 ms.
inline Bytes midiOf(const std::vector<MidiEvent>& events) {
    Bytes t;
    for (const MidiEvent& e : events) {
        varlen(t, e.delta);
        t.insert(t.end(), e.bytes.begin(), e.bytes.end());
    }
    // The end-of-track event is added here, so callers leave it out.
    varlen(t, 0);
    t.insert(t.end(), {0xFF, 0x2F, 0x00});
    Bytes b{'M', 'T', 'h', 'd'};
    be32(b, 6);
    b.insert(b.end(), {0, 0, 0, 1, 0, 96});
    b.insert(b.end(), {'M', 'T', 'r', 'k'});
    be32(b, (uint32_t)t.size());
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// A piano note from 0 to ms milliseconds (ms a multiple of 125).
inline Bytes midiNote(uint32_t ms) {
    return midiOf({{0, {0xC0, 0}}, {0, {0x90, 60, 100}}, {ms * 96 / 500, {0x80, 60, 0}}});
}

// Counts the closes of the streams it wraps, and can fail reading.
struct StreamSpy {
    // Shared by every stream made with over(), so call reset() before each use: a failAfterBytes
    // left at its initial 0 fails the first read.
    static inline int closes;
    static inline long failAfterBytes;  // < 0: never
    static inline long readBytes;
    static inline size_t firstRequest;

    static size_t read(InputStream* s, size_t count, void* buffer) {
        if (!firstRequest) firstRequest = count;
        // Looks at the bytes of earlier reads only, so one read may pass the limit: with 10, a
        // first read of 64 succeeds and the next throws.
        if (failAfterBytes >= 0 && readBytes >= failAfterBytes) THROW(EXC_IO, "disk on fire");
        size_t n = count < s->remaining ? count : s->remaining;
        memcpy(buffer, s->state, n);
        s->state = static_cast<char*>(s->state) + n;
        s->remaining -= n;
        readBytes += (long)n;
        return n;
    }
    static void close(InputStream*) { closes++; }
    static void reset() {
        closes = 0;
        failAfterBytes = -1;
        readBytes = 0;
        firstRequest = 0;
    }
    // The stream borrows the bytes, and its state pointer is the read position: b must outlive it
    // and not be resized meanwhile.
    static InputStream over(const Bytes& b) {
        return InputStream{b.size(), const_cast<uint8_t*>(b.data()), read, close};
    }
};
