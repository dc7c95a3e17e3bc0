/*
 * Composes four short MIDI pieces from a table of styles and writes them out with a SoundFont and
 * two playlists. genMusic clears the output folder first, since clearing it later would lose what
 * was written, then copies the first SoundFont it can read, and has compose turn each style into a
 * file. compose collects events at absolute ticks in whatever order is handy, sorts them, and only
 * then turns the ticks into distances. File names, styles and playlist volumes belong together by
 * index, so their order must change together.
 */
#include "Music.h"

#include <algorithm>

const char* const musSoundFonts[2] = {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"};

const char* const musPieces[4] = {"dawnFreight.mid", "copperLine.mid", "nightShift.mid", "longHaul.mid"};

namespace {

// ---- [SECTION] composition ----

constexpr int PPQ = 480;

// bytes holds a complete message with its status byte but without the time before it, which is
// added when the track is written. Putting note-offs first matters when a key ends and starts
// again on one tick: the other way round, the new note would be cut off.
struct MidiEvent {
    uint32_t tick;
    int order; // at one tick: meta first, then note-offs, then the rest
    std::vector<uint8_t> bytes;
};

struct PieceStyle {
    const char* title;
    int bpm;
    int key;              // MIDI note of the tonic
    bool minor;
    // Degrees count from 0, the tonic. Eight bars fill the table, so a piece of 16 bars runs
    // through it twice.
    int chords[8];        // scale degrees of the chord roots, one a bar, repeated
    int melodyProgram, chordProgram, bassProgram;
    bool drums;
    uint32_t seed;
};

const PieceStyle styles[4] = {
    {"Dawn Freight", 96, 62, false, {0, 4, 5, 3, 0, 4, 3, 4}, 73, 48, 33, false, 11},
    {"Copper Line", 118, 57, true, {0, 5, 2, 6, 0, 5, 6, 4}, 24, 4, 34, true, 23},
    {"Night Shift", 84, 60, true, {0, 3, 4, 0, 5, 3, 4, 4}, 11, 89, 32, false, 37},
    {"Long Haul", 126, 65, false, {0, 3, 4, 0, 5, 1, 4, 0}, 56, 61, 33, true, 51},
};

int scaleNote(const PieceStyle& s, int degree) {
    static const int major[7] = {0, 2, 4, 5, 7, 9, 11}, minor[7] = {0, 2, 3, 5, 7, 8, 10};
    // Rounds down for negative degrees too, where plain division would round towards zero and
    // leave a negative table index. Degree -10 gives octave -2 and d = 4, so in a major key of 62
    // the note is 62 - 24 + 7 = 45.
    int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    int d = degree - octave * 7;
    return s.key + octave * 12 + (s.minor ? minor[d] : major[d]);
}

// Adds the start and the end of a note together, so the list is out of time order until compose
// sorts it. Key and velocity must stay within 0 to 127, and velocity 0 would count as a note-off.
void note(std::vector<MidiEvent>& ev, int channel, uint32_t tick, uint32_t len, int key, int velocity) {
    ev.push_back({tick, 2, {(uint8_t)(0x90 | channel), (uint8_t)key, (uint8_t)velocity}});
    ev.push_back({tick + len, 1, {(uint8_t)(0x80 | channel), (uint8_t)key, 0}});
}

// Writes seven bits a byte, highest group first, with the top bit set on all but the last byte.
// The loop finds the groups lowest first, hence the buffer. 480 becomes 0x83 0x60, and five bytes
// are enough for 32 bits.
void putVarLen(std::vector<uint8_t>& o, uint32_t v) {
    uint8_t buf[5];
    int n = 0;
    buf[n++] = v & 0x7F;
    while (v >>= 7) buf[n++] = (uint8_t)(0x80 | (v & 0x7F));
    while (n) o.push_back(buf[--n]);
}

void put32be(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 3; i >= 0; i--) o.push_back((uint8_t)(v >> (8 * i)));
}

std::vector<uint8_t> compose(const PieceStyle& s) {
    std::vector<MidiEvent> ev;
    // Microseconds per quarter note: 96 bpm gives 625000, sent as 09 89 68. The event has room for
    // three bytes, so bpm must be at least 4.
    uint32_t tempo = 60000000u / s.bpm;
    ev.push_back({0, 0, {0xFF, 0x51, 0x03, (uint8_t)(tempo >> 16), (uint8_t)(tempo >> 8), (uint8_t)tempo}});
    ev.push_back({0, 0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}});
    // The length is a variable-length number written as one byte, which holds for titles of up to
    // 127 characters.
    std::vector<uint8_t> name = {0xFF, 0x03, (uint8_t)std::char_traits<char>::length(s.title)};
    name.insert(name.end(), s.title, s.title + name[2]);
    ev.push_back({0, 0, name});
    // Programs and volume share tick 0 and order 2 with the first notes. They come first only
    // because they are added first and the sort is stable.
    ev.push_back({0, 2, {0xC0, (uint8_t)s.melodyProgram}});
    ev.push_back({0, 2, {0xC1, (uint8_t)s.chordProgram}});
    ev.push_back({0, 2, {0xC2, (uint8_t)s.bassProgram}});
    ev.push_back({0, 2, {0xB1, 7, 80}}); // chords a little back
    uint32_t rng = s.seed;
    auto rand = [&rng](int n) {
        // Wraps at 32 bits by design, and the result is taken from the upper half because the low
        // bits of such a generator repeat quickly. The fixed seed makes a piece come out the same
        // on each run.
        rng = rng * 1103515245u + 12345u;
        return (int)((rng >> 16) % (uint32_t)n);
    };
    const int bars = 16;
    const uint32_t bar = 4 * PPQ;
    int degree = 7; // melody position, an octave above the tonic
    for (int b = 0; b < bars; b++) {
        int root = s.chords[b % 8];
        uint32_t t0 = b * bar;
        bool last = b == bars - 1;
        // Chord: a sustained triad.
        for (int k = 0; k < 3; k++) note(ev, 1, t0, last ? bar : bar - 20, scaleNote(s, root + 2 * k), 60);
        // Bass: root on beats one and three, fifth before the change.
        note(ev, 2, t0, PPQ * 2 - 30, scaleNote(s, root - 14), 90);
        // Subtracting 14 degrees drops two octaves; subtracting 10 is the fifth, four degrees up,
        // dropped as far. Over root 0 with key 62 that is 38 and 45.
        note(ev, 2, t0 + 2 * PPQ, PPQ - 30, scaleNote(s, root - 14), 80);
        note(ev, 2, t0 + 3 * PPQ, PPQ - 30, scaleNote(s, root - 10), 80);
        // Melody: a walk over the scale that leans towards chord tones, eighths and quarters.
        uint32_t t = t0;
        while (t < t0 + bar) {
            uint32_t len = (rand(3) == 0) ? PPQ / 2 : PPQ;
            // One length fills the final bar, so the loop runs once there.
            if (last) len = t0 + bar - t;
            if (rand(8) != 0) {
                int step = rand(5) - 2;
                degree = std::clamp(degree + step, 4, 13);
                if ((t - t0) % (2 * PPQ) == 0) { // strong beats take a chord tone
                    // The second modulo keeps the result within 0 to 6 when the melody lies below
                    // the root: degree 4 over root 6 gives -2, then 5.
                    int rel = ((degree - root) % 7 + 7) % 7;
                    if (rel == 1 || rel == 3 || rel == 5 || rel == 6) degree--;
                }
                if (last) degree = 7;
                note(ev, 0, t, len - 20, scaleNote(s, degree), 96 + rand(16));
            }
            t += len;
        }
        // Drums: kick, snare and hats.
        if (s.drums && !last) {
            for (int beat = 0; beat < 4; beat++) {
                // Channel 9, counted from zero, is General MIDI's percussion channel, where the
                // key selects the instrument and not a pitch.
                note(ev, 9, t0 + beat * PPQ, 60, beat % 2 ? 38 : 36, beat % 2 ? 80 : 100);
                note(ev, 9, t0 + beat * PPQ, 60, 42, 60);
                note(ev, 9, t0 + beat * PPQ + PPQ / 2, 60, 42, 45);
            }
        }
    }
    // One quarter after the last bar, at tick 31200. The end marker has to be the track's final
    // event, and the later tick ensures that.
    uint32_t end = bars * bar + PPQ;
    ev.push_back({end, 3, {0xFF, 0x2F, 0x00}});
    std::stable_sort(ev.begin(), ev.end(), [](const MidiEvent& a, const MidiEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });

    std::vector<uint8_t> track;
    uint32_t prev = 0;
    for (const MidiEvent& e : ev) {
        // Ticks never step back after the sort, so the unsigned difference cannot wrap.
        putVarLen(track, e.tick - prev);
        prev = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    // Header chunk (format 0, one track) and the track chunk's header.
    const uint8_t head[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, (uint8_t)(PPQ >> 8), (uint8_t)(PPQ & 0xFF),
                            'M', 'T', 'r', 'k'};
    std::vector<uint8_t> o;
    o.reserve(sizeof head + 4 + track.size());
    for (uint8_t c : head) o.push_back(c);
    // head ends with the track chunk's tag, so the length must follow at once. It counts the track
    // bytes alone, which is why the track is built first.
    put32be(o, (uint32_t)track.size());
    o.insert(o.end(), track.begin(), track.end());
    return o;
}

} // namespace

// ---- [SECTION] interface ----

std::vector<uint8_t> musPiece(int index) { return compose(styles[index]); }

std::string musPlaylist(const std::string& name) {
    // Both play every piece; the volumes even out the instruments' loudness.
    static const int orderOff[4] = {0, 1, 2, 3}, orderOn[4] = {3, 2, 1, 0};
    static const char* const volume[4] = {"#EXTVOL:0.9", "#EXTVOL:0.8", "#EXTVOL:1.0", "#EXTVOL:0.75"};
    // Any name other than "syncOn" gets the ascending order.
    const int* order = name == "syncOn" ? orderOn : orderOff;
    std::string o = "#EXTM3U\n";
    for (int i = 0; i < 4; i++) {
        int p = order[i];
        // The volume and title lines apply to the file named after them, so the file name comes
        // last.
        o += std::string(volume[p]) + "\n";
        o += "#EXTINF:-1," + std::string(styles[p].title) + "\n";
        o += std::string(musPieces[p]) + "\n";
    }
    return o;
}

bool genMusic(const GenContext& ctx, std::string& error) {
    if (!genResetDir(genOutPath(ctx, "music"), error)) return false;
    std::string font;
    std::string why;
    bool found = false;
    // The reader's message goes to why, so error stays untouched when the first path fails and the
    // second one works.
    for (const char* path : musSoundFonts) {
        if (genReadFile(path, font, why)) {
            found = true;
            break;
        }
    }
    if (!found) {
        error = "no General MIDI SoundFont installed (Debian package timgm6mb-soundfont): " + why;
        return false;
    }
    if (!genWriteFile(genOutPath(ctx, "music/soundfont.sf2"), font.data(), font.size(), error)) return false;
    for (int i = 0; i < 4; i++) {
        std::vector<uint8_t> mid = musPiece(i);
        if (!genWriteFile(genOutPath(ctx, std::string("music/") + musPieces[i]), mid.data(), mid.size(), error))
            return false;
    }
    for (const char* list : {"syncOff", "syncOn"}) {
        std::string text = musPlaylist(list);
        if (!genWriteFile(genOutPath(ctx, std::string("music/") + list + ".m3u8"), std::string_view(text), error))
            return false;
    }
    return true;
}
