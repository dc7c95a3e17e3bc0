// Standard MIDI File reader: formats 0 and 1, running status, tempo changes
// turned into milliseconds, all tracks merged by time. The file is untrusted:
// every length is checked against the bytes that remain, and anything
// truncated or malformed makes the whole load fail.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "tsf.h"

namespace {

struct Reader {
    const unsigned char* p;
    size_t left;

    bool take(size_t n, const unsigned char** out) {
        if (n > left) return false;
        *out = p;
        p += n;
        left -= n;
        return true;
    }
    bool byte(unsigned* out) {
        if (!left) return false;
        *out = *p++;
        left--;
        return true;
    }
    bool u32be(uint32_t* out) {
        const unsigned char* b;
        if (!take(4, &b)) return false;
        *out = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
        return true;
    }
    // Variable-length quantity: at most four bytes (28 bits).
    bool varlen(uint32_t* out) {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) {
            unsigned b;
            if (!byte(&b)) return false;
            v = v << 7 | (b & 0x7F);
            if (!(b & 0x80)) {
                *out = v;
                return true;
            }
        }
        return false;
    }
};

struct Event {
    uint64_t tick;
    uint32_t track;
    uint8_t type, channel, d1, d2;
    uint32_t tempo;  // microseconds per quarter note, TML_SET_TEMPO only
};

// Ticks are summed in 64 bits; a file whose time runs past this is refused.
constexpr uint64_t MAX_TICK = (uint64_t)1 << 48;

bool readTrack(Reader r, uint32_t track, std::vector<Event>& out, uint64_t* endTick) {
    uint64_t tick = 0;
    unsigned running = 0;
    while (r.left) {
        uint32_t delta;
        if (!r.varlen(&delta)) return false;
        tick += delta;
        if (tick > MAX_TICK) return false;
        unsigned status;
        if (!r.byte(&status)) return false;
        if (status < 0x80) {
            // Running status: this byte is the first data byte.
            if (!running) return false;
            r.p--;
            r.left++;
            status = running;
        }
        if (status < 0xF0) {
            running = status;
            unsigned type = status & 0xF0, d1 = 0, d2 = 0;
            if (!r.byte(&d1)) return false;
            if (type != TML_PROGRAM_CHANGE && type != TML_CHANNEL_PRESSURE && !r.byte(&d2)) return false;
            d1 &= 0x7F;
            d2 &= 0x7F;
            if (type == TML_NOTE_ON && d2 == 0) type = TML_NOTE_OFF;
            out.push_back(Event{tick, track, (uint8_t)type, (uint8_t)(status & 0x0F), (uint8_t)d1, (uint8_t)d2, 0});
            continue;
        }
        running = 0;  // system and meta events cancel running status
        const unsigned char* body;
        if (status == 0xF0 || status == 0xF7) {
            uint32_t len;
            if (!r.varlen(&len) || !r.take(len, &body)) return false;
            continue;
        }
        if (status != 0xFF) return false;  // real-time and common messages have no place in a file
        unsigned meta;
        uint32_t len;
        if (!r.byte(&meta) || !r.varlen(&len) || !r.take(len, &body)) return false;
        if (meta == TML_EOT) break;
        if (meta == TML_SET_TEMPO && len >= 3) {
            uint32_t tempo = (uint32_t)body[0] << 16 | (uint32_t)body[1] << 8 | body[2];
            if (tempo == 0) return false;
            out.push_back(Event{tick, track, TML_SET_TEMPO, 0, 0, 0, tempo});
        }
    }
    if (tick > *endTick) *endTick = tick;
    return true;
}

// Where a refusal has a reason worth more than "malformed", it is written to
// why (capacity bytes, may be NULL).
struct Why {
    char* text;
    size_t capacity;
};

template <class... A>
tml_message* refuse(Why why, const char* format, A... args) {
    if (why.text && why.capacity) snprintf(why.text, why.capacity, format, args...);
    return nullptr;
}

tml_message* load(const unsigned char* data, size_t size, Why why) {
    Reader r{data, size};
    const unsigned char* id;
    uint32_t len;
    if (!r.take(4, &id) || memcmp(id, "MThd", 4) != 0 || !r.u32be(&len) || len < 6) return nullptr;
    const unsigned char* h;
    if (!r.take(len, &h)) return nullptr;
    unsigned format = (unsigned)h[0] << 8 | h[1];
    unsigned tracks = (unsigned)h[2] << 8 | h[3];
    unsigned division = (unsigned)h[4] << 8 | h[5];
    if (format > 1) return refuse(why, "Unsupported MIDI file format %u", format);
    if (tracks == 0) return nullptr;

    // Microseconds of one tick: tempo / ppq for metrical time, fixed for SMPTE.
    double ppq = 0, smpteUsPerTick = 0;
    if (division & 0x8000) {
        int fps = -(int8_t)(division >> 8);
        unsigned perFrame = division & 0xFF;
        if (fps <= 0 || perFrame == 0) return nullptr;
        double rate = fps == 29 ? 30000.0 / 1001.0 : fps;
        smpteUsPerTick = 1e6 / (rate * perFrame);
    } else {
        if (division == 0) return nullptr;
        ppq = division;
    }

    std::vector<Event> events;
    uint64_t endTick = 0;
    unsigned found = 0;
    while (found < tracks) {
        uint32_t chunkLen;
        const unsigned char* body;
        if (!r.take(4, &id) || !r.u32be(&chunkLen) || !r.take(chunkLen, &body)) return nullptr;
        if (memcmp(id, "MTrk", 4) != 0) continue;  // unknown chunks are skipped
        if (!readTrack(Reader{body, chunkLen}, found, events, &endTick)) return nullptr;
        found++;
    }
    // A file without channel messages (tempo or nothing but the tracks' ends)
    // is a piece of silence as long as its longest track.

    // Merge: by tick, and at equal ticks in track order, each track in file order.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
    });

    size_t count = events.size() + 1;  // and the end of the longest track
    auto* list = static_cast<tml_message*>(calloc(count, sizeof(tml_message)));
    if (!list) return nullptr;
    double baseMs = 0, usPerTick = ppq ? 500000.0 / ppq : smpteUsPerTick;
    uint64_t baseTick = 0;
    auto msAt = [&](uint64_t tick) {
        double ms = baseMs + (double)(tick - baseTick) * usPerTick / 1000.0;
        return ms >= 4294967295.0 ? 4294967295u : (unsigned)ms;
    };
    for (size_t i = 0; i < events.size(); i++) {
        const Event& e = events[i];
        tml_message& m = list[i];
        m.time = msAt(e.tick);
        m.type = e.type;
        m.channel = e.channel;
        if (e.type == TML_SET_TEMPO) {
            m.tempo[0] = (unsigned char)(e.tempo >> 16);
            m.tempo[1] = (unsigned char)(e.tempo >> 8);
            m.tempo[2] = (unsigned char)e.tempo;
            if (ppq) {
                baseMs += (double)(e.tick - baseTick) * usPerTick / 1000.0;
                baseTick = e.tick;
                usPerTick = e.tempo / ppq;
            }
        } else if (e.type == TML_PITCH_BEND) {
            m.pitch_bend = (unsigned short)(e.d1 | e.d2 << 7);
        } else {
            m.key = (signed char)e.d1;
            m.velocity = (signed char)e.d2;
        }
        m.next = &list[i + 1];
    }
    tml_message& eot = list[count - 1];
    uint64_t lastTick = events.empty() ? 0 : events.back().tick;
    eot.time = msAt(endTick > lastTick ? endTick : lastTick);
    eot.type = TML_EOT;
    eot.next = nullptr;
    return list;
}

}  // namespace

tml_message* tml_load_memory_reason(const void* buffer, int size, char* why, size_t whyCapacity) {
    if (why && whyCapacity) why[0] = 0;
    if (!buffer || size <= 0) return nullptr;
    try {
        return load(static_cast<const unsigned char*>(buffer), (size_t)size, Why{why, whyCapacity});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

tml_message* tml_load_memory(const void* buffer, int size) { return tml_load_memory_reason(buffer, size, nullptr, 0); }

tml_message* tml_load_filename(const char* path) {
    if (!path) return nullptr;
    FILE* file = fopen(path, "rb");
    if (!file) return nullptr;
    std::vector<unsigned char> data;
    tml_message* result = nullptr;
    try {
        unsigned char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) {
            if (data.size() + n > 0x7FFFFFFF) break;
            data.insert(data.end(), chunk, chunk + n);
        }
        if (!ferror(file) && !data.empty() && data.size() <= 0x7FFFFFFF)
            result = load(data.data(), data.size(), Why{nullptr, 0});
    } catch (const std::bad_alloc&) {
        result = nullptr;
    }
    fclose(file);
    return result;
}

int tml_get_tempo_value(const tml_message* m) {
    if (!m || m->type != TML_SET_TEMPO) return 0;
    return m->tempo[0] << 16 | m->tempo[1] << 8 | m->tempo[2];
}

// The list is one block (see load), so freeing its first message frees it all.
void tml_free(tml_message* f) { free(f); }
