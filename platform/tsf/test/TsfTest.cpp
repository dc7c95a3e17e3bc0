// The MIDI file reader against files written here, and the synthesiser over
// the installed General MIDI SoundFont.
#include <dirent.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tsf.h"

namespace {

const char* SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2";

using Bytes = std::vector<unsigned char>;

void be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((unsigned char)(v >> s));
}

void varlen(Bytes& b, uint32_t v) {
    unsigned char tmp[4];
    int n = 0;
    do {
        tmp[n++] = v & 0x7F;
        v >>= 7;
    } while (v);
    while (n--) b.push_back(tmp[n] | (n ? 0x80 : 0));
}

Bytes smf(unsigned format, unsigned division, const std::vector<Bytes>& tracks) {
    Bytes b{'M', 'T', 'h', 'd'};
    be32(b, 6);
    b.push_back(0), b.push_back((unsigned char)format);
    b.push_back(0), b.push_back((unsigned char)tracks.size());
    b.push_back((unsigned char)(division >> 8)), b.push_back((unsigned char)division);
    for (const Bytes& t : tracks) {
        b.insert(b.end(), {'M', 'T', 'r', 'k'});
        be32(b, (uint32_t)t.size());
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

// Track events: delta, then raw bytes.
Bytes ev(uint32_t delta, std::initializer_list<unsigned char> bytes) {
    Bytes b;
    varlen(b, delta);
    b.insert(b.end(), bytes);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes eot(uint32_t delta) { return ev(delta, {0xFF, 0x2F, 0x00}); }

std::vector<tml_message> listOf(const tml_message* m) {
    std::vector<tml_message> v;
    for (; m; m = m->next) v.push_back(*m);
    return v;
}

// 96 ticks a quarter, 120 bpm: one tick is 500000 / 96 us.
Bytes simpleSong() {
    return smf(0, 96,
               {cat({ev(0, {0xC0, 5}), ev(0, {0x90, 60, 100}), ev(96, {60, 0}),  // running status, velocity 0
                     ev(0, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}),                // 1 000 000 us a quarter
                     ev(96, {0x80, 62, 0}), ev(0, {0xE0, 0x00, 0x40}), eot(96)})});
}

}  // namespace

TEST(Tml, ReadsRunningStatusTempoAndEnd) {
    Bytes song = simpleSong();
    tml_message* list = tml_load_memory(song.data(), (int)song.size());
    ASSERT_NE(list, nullptr);
    auto v = listOf(list);
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v[0].type, TML_PROGRAM_CHANGE);
    EXPECT_EQ(v[0].program, 5);
    EXPECT_EQ(v[1].type, TML_NOTE_ON);
    EXPECT_EQ(v[1].key, 60);
    EXPECT_EQ(v[1].velocity, 100);
    EXPECT_EQ(v[2].type, TML_NOTE_OFF);  // note on with velocity 0 under running status
    EXPECT_EQ(v[2].time, 500u);
    EXPECT_EQ(v[3].type, TML_SET_TEMPO);
    EXPECT_EQ(tml_get_tempo_value(&v[3]), 1000000);
    EXPECT_EQ(v[4].time, 1500u);  // 96 ticks at the new tempo
    EXPECT_EQ(v[5].type, TML_PITCH_BEND);
    EXPECT_EQ(v[5].pitch_bend, 8192);
    EXPECT_EQ(v[6].type, TML_EOT);
    EXPECT_EQ(v[6].time, 2500u);
    tml_free(list);
}

TEST(Tml, MergesTracksByTimeWithTheTempoOfTrackZero) {
    // Track 0: tempo map only (doubling the speed at tick 96); track 1 and 2: notes.
    Bytes song = smf(1, 96,
                     {cat({ev(96, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}), eot(0)}),
                      cat({ev(0, {0x91, 40, 90}), ev(192, {0x81, 40, 0}), eot(0)}),
                      cat({ev(48, {0x92, 50, 80}), ev(96, {0x82, 50, 0}), eot(0)})});
    tml_message* list = tml_load_memory(song.data(), (int)song.size());
    ASSERT_NE(list, nullptr);
    auto v = listOf(list);
    ASSERT_EQ(v.size(), 6u);
    struct {
        unsigned time, type, channel;
    } want[] = {{0, 0x90, 1}, {250, 0x90, 2}, {500, 0x51, 0}, {625, 0x80, 2}, {750, 0x80, 1}, {750, 0x2F, 0}};
    for (size_t i = 0; i < v.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].time, want[i].time);
        EXPECT_EQ(v[i].type, want[i].type);
        EXPECT_EQ(v[i].channel, want[i].channel);
    }
    tml_free(list);
}

TEST(Tml, SmpteTimeIgnoresTempo) {
    // 25 frames of 40 ticks: one tick is one millisecond.
    Bytes song = smf(0, 0xE728, {cat({ev(0, {0x90, 60, 1}), ev(0, {0xFF, 0x51, 0x03, 0x01, 0x00, 0x00}),
                                      ev(1234, {0x80, 60, 0}), eot(0)})});
    tml_message* list = tml_load_memory(song.data(), (int)song.size());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(listOf(list)[2].time, 1234u);
    tml_free(list);
}

// Files without channel messages are pieces of silence: their tempo
// messages, then the end of the longest track.
TEST(Tml, FilesWithoutChannelMessagesGiveTheirTempoAndEnd) {
    const struct {
        const char* name;
        Bytes file;
        std::vector<unsigned> times, types;
    } cases[] = {
        {"a tempo and an end after 96 ticks", smf(0, 96, {cat({ev(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), eot(96)})}),
         {0, 500}, {TML_SET_TEMPO, TML_EOT}},
        {"text events only", smf(0, 96, {cat({ev(0, {0xFF, 0x03, 0x01, 'a'}), ev(192, {0xFF, 0x01, 0x00}), eot(0)})}),
         {1000}, {TML_EOT}},
        {"an empty track", smf(0, 96, {Bytes{}}), {0}, {TML_EOT}},
        {"two tracks of ends", smf(1, 96, {eot(48), eot(96)}), {500}, {TML_EOT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char why[64] = "unchanged";
        tml_message* list = tml_load_memory_reason(c.file.data(), (int)c.file.size(), why, sizeof why);
        ASSERT_NE(list, nullptr);
        EXPECT_STREQ(why, "");
        auto v = listOf(list);
        ASSERT_EQ(v.size(), c.times.size());
        for (size_t i = 0; i < v.size(); i++) {
            EXPECT_EQ(v[i].time, c.times[i]);
            EXPECT_EQ(v[i].type, c.types[i]);
        }
        tml_free(list);
    }
}

TEST(Tml, RefusesMalformedFiles) {
    Bytes good = simpleSong();
    Bytes noStatus = smf(0, 96, {cat({ev(0, {60, 100}), eot(0)})});
    Bytes format2 = smf(2, 96, {cat({ev(0, {0x90, 60, 100}), eot(0)})});
    Bytes zeroDivision = smf(0, 0, {cat({ev(0, {0x90, 60, 100}), eot(0)})});
    Bytes longVarlen = smf(0, 96, {cat({Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100}, eot(0)})});
    Bytes metaPastTrack = smf(0, 96, {cat({ev(0, {0x90, 60, 100}), ev(0, {0xFF, 0x01, 0x7F, 'a'})})});
    Bytes realtime = smf(0, 96, {cat({ev(0, {0xF8}), eot(0)})});
    Bytes tooFewTracks = good;
    tooFewTracks[11] = 2;
    Bytes hugeHeader = good;
    hugeHeader[4] = 0x7F;
    const Bytes* cases[] = {&noStatus, &format2, &zeroDivision, &longVarlen, &metaPastTrack,
                            &realtime, &tooFewTracks, &hugeHeader};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tml_load_memory(cases[i]->data(), (int)cases[i]->size()), nullptr);
    }
    // Every truncation of a good file is refused.
    for (size_t n = 1; n < good.size(); n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(tml_load_memory(good.data(), (int)n), nullptr);
    }
    // The two refusals of files that are otherwise well formed say why.
    const struct {
        const Bytes* file;
        const char* why;
    } reasons[] = {{&format2, "Unsupported MIDI file format 2"},
                   {&noStatus, ""},
                   {&tooFewTracks, ""}};
    for (const auto& r : reasons) {
        char why[64] = "unchanged";
        EXPECT_EQ(tml_load_memory_reason(r.file->data(), (int)r.file->size(), why, sizeof why), nullptr);
        EXPECT_STREQ(why, r.why);
    }
    char small[12];
    tml_load_memory_reason(format2.data(), (int)format2.size(), small, sizeof small);
    EXPECT_STREQ(small, "Unsupported");
    EXPECT_EQ(tml_load_memory(nullptr, 10), nullptr);
    EXPECT_EQ(tml_load_filename("/nonexistent/song.mid"), nullptr);
}

TEST(Tml, SurvivesCorruptedBytes) {
    Bytes good = simpleSong();
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; round++) {
        Bytes b = good;
        int flips = 1 + (int)(rng() % 4);
        for (int i = 0; i < flips; i++) b[rng() % b.size()] = (unsigned char)rng();
        tml_message* list = tml_load_memory(b.data(), (int)b.size());
        for (tml_message* m = list; m; m = m->next) ASSERT_LE(m->channel, 15);
        tml_free(list);
    }
}

namespace {

double energy(const float* b, size_t n) {
    double e = 0;
    for (size_t i = 0; i < n; i++) e += (double)b[i] * b[i];
    return e;
}

}  // namespace

TEST(Tsf, RendersNotesAndSilence) {
    tsf* font = tsf_load_filename(SOUNDFONT);
    ASSERT_NE(font, nullptr);
    tsf* f = tsf_copy(font);
    ASSERT_NE(f, nullptr);
    tsf_set_output(f, TSF_STEREO_INTERLEAVED, 44100, 0.0f);
    std::vector<float> buf(2 * 4410);
    tsf_render_float(f, buf.data(), 4410, 0);
    EXPECT_EQ(energy(buf.data(), buf.size()), 0.0);

    tsf_channel_set_presetnumber(f, 0, 0, 0);
    tsf_channel_note_on(f, 0, 60, 1.0f);
    tsf_render_float(f, buf.data(), 4410, 0);
    double loud = energy(buf.data(), buf.size());
    EXPECT_GT(loud, 0.1);
    EXPECT_EQ(tsf_active_voice_count(font), 0);  // the copy plays alone

    // Mixing adds onto what is there.
    std::vector<float> mixed(buf.size(), 1.0f);
    tsf_render_float(f, mixed.data(), 4410, 1);
    EXPECT_NE(mixed[100], 1.0f);

    tsf_channel_note_kill(f, 0, 60);
    tsf_render_float(f, buf.data(), 4410, 0);
    tsf_render_float(f, buf.data(), 4410, 0);
    EXPECT_LT(energy(buf.data(), buf.size()), loud * 1e-4);
    tsf_close(f);
    tsf_close(font);  // after the copy, and in either order
}

TEST(Tsf, MonoDrumsAndReleasesAfterNoteOff) {
    tsf* font = tsf_load_filename(SOUNDFONT);
    ASSERT_NE(font, nullptr);
    tsf* f = tsf_copy(font);
    tsf_close(font);  // the copy keeps the SoundFont
    ASSERT_NE(f, nullptr);
    tsf_set_output(f, TSF_MONO, 22050, -6.0f);
    ASSERT_EQ(tsf_set_max_voices(f, 8), 1);
    ASSERT_EQ(tsf_channel_set_bank_preset(f, 9, 128, 0), 1);
    tsf_channel_note_on(f, 9, 38, 0.8f);  // snare
    std::vector<float> buf(2205);
    tsf_render_float(f, buf.data(), 2205, 0);
    EXPECT_GT(energy(buf.data(), buf.size()), 0.01);
    tsf_note_off_all(f);
    for (int i = 0; i < 40; i++) tsf_render_float(f, buf.data(), 2205, 0);
    EXPECT_LT(energy(buf.data(), buf.size()), 1e-6);
    EXPECT_EQ(tsf_channel_set_presetnumber(f, 16, 0, 0), 0);
    tsf_close(f);
}

// What a copy plays from its start: a piano and a snare, a bend, a release.
std::vector<float> playedFrom(tsf* f) {
    tsf_set_output(f, TSF_STEREO_INTERLEAVED, 44100, -3.0f);
    tsf_channel_set_presetnumber(f, 0, 0, 0);
    tsf_channel_note_on(f, 0, 60, 0.9f);
    tsf_channel_note_on(f, 9, 38, 0.7f);
    std::vector<float> out(2 * 8820);
    tsf_render_float(f, out.data(), 2205, 0);
    tsf_channel_set_pitchwheel(f, 0, 12000);
    tsf_channel_note_off(f, 0, 60);
    tsf_render_float(f, out.data() + 2 * 2205, 8820 - 2205, 0);
    return out;
}

// A closed copy's synthesiser serves the next copy (loading the font for
// each is dear): whatever the last owner left set or sounding, the next copy
// plays exactly as a copy of a font that was never copied; also after an
// owner that ran out of voices.
TEST(Tsf, ACopyAfterAClosedOnePlaysAsTheFirst) {
    tsf* font = tsf_load_filename(SOUNDFONT);
    ASSERT_NE(font, nullptr);
    tsf* first = tsf_copy(font);
    ASSERT_NE(first, nullptr);
    const std::vector<float> expected = playedFrom(first);
    ASSERT_GT(energy(expected.data(), expected.size()), 0.1);
    const auto leaveChanged = [](tsf* f) {
        tsf_channel_set_bank_preset(f, 0, 0, 40);
        tsf_channel_set_presetnumber(f, 9, 5, 0);  // the drum channel made melodic
        tsf_channel_midi_control(f, 0, 7, 10);     // channel volume
        tsf_channel_set_pitchwheel(f, 0, 0);
        for (int key = 50; key < 54; key++) tsf_channel_note_on(f, 0, key, 1.0f);
        std::vector<float> some(2 * 300);
        tsf_render_float(f, some.data(), 300, 0);  // partway into a block
    };
    leaveChanged(first);
    tsf_close(first);
    const struct {
        const char* what;
        int voices;  // the owner's limit, 0 for the default
    } owners[] = {{"after a changed one", 0}, {"after one out of voices", 2}, {"after that", 0}};
    for (const auto& owner : owners) {
        SCOPED_TRACE(owner.what);
        tsf* next = tsf_copy(font);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(tsf_active_voice_count(next), 0);
        // Through another rate and back, as a stream's output may ask.
        tsf_set_output(next, TSF_MONO, 22050, 0.0f);
        EXPECT_EQ(playedFrom(next), expected);
        if (owner.voices) tsf_set_max_voices(next, owner.voices);
        leaveChanged(next);
        tsf_close(next);
    }
    tsf_close(font);
}

// The game's music stops with notes sounding on instruments whose release
// rings out for a second or more, at every game start and load: the closed
// copy's synthesiser still serves the next copy, which loads no font and
// plays as the first.
TEST(Tsf, ACopyClosedWhileItsNotesRingOutServesTheNext) {
    tsf* font = tsf_load_filename(SOUNDFONT);
    ASSERT_NE(font, nullptr);
    tsf* first = tsf_copy(font);
    ASSERT_NE(first, nullptr);
    const std::vector<float> expected = playedFrom(first);
    tsf_close(first);
    const struct {
        const char* what;
        int preset;
        bool released;  // its notes let go before the close, else held to it
    } owners[] = {
        {"strings held", 48, false},
        {"strings released", 48, true},
        {"a pad held", 89, false},
        {"a choir released", 52, true},
    };
    for (const auto& owner : owners) {
        SCOPED_TRACE(owner.what);
        tsf* ringing = tsf_copy(font);
        ASSERT_NE(ringing, nullptr);
        tsf_set_output(ringing, TSF_STEREO_INTERLEAVED, 44100, 0.0f);
        tsf_channel_set_presetnumber(ringing, 0, owner.preset, 0);
        for (int key : {48, 55, 60, 64}) tsf_channel_note_on(ringing, 0, key, 1.0f);
        std::vector<float> some(2 * 22050);
        tsf_render_float(ringing, some.data(), 22050, 0);
        if (owner.released) tsf_channel_note_off_all(ringing, 0);
        tsf_render_float(ringing, some.data(), 300, 0);  // partway into a block
        ASSERT_GT(tsf_active_voice_count(ringing), 0);
        tsf_close(ringing);
        const int loads = tsf_font_loads();
        tsf* next = tsf_copy(font);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(tsf_font_loads(), loads) << "the font was loaded again";
        EXPECT_EQ(playedFrom(next), expected);
        tsf_close(next);
    }
    tsf_close(font);
}

int threadsOfThisProcess() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int n = 0;
    while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

// The game reads its font on a thread of its own while the window opens: a
// team of helper threads (which stay, idle or spinning, once made) would
// compete with it for the cores.
TEST(Tsf, LoadsAFontOnTheCallingThreadAlone) {
    int before = 0, after = 0;
    bool loaded = false;
    std::thread reader([&] {
        before = threadsOfThisProcess();
        tsf* font = tsf_load_filename(SOUNDFONT);
        after = threadsOfThisProcess();
        loaded = font != nullptr;
        tsf_close(font);
    });
    reader.join();
    EXPECT_TRUE(loaded);
    EXPECT_GT(before, 0);
    EXPECT_EQ(after, before);
}

TEST(Tsf, RefusesFilesThatAreNoSoundFont) {
    EXPECT_EQ(tsf_load_filename("/nonexistent/font.sf2"), nullptr);
    Bytes song = simpleSong();
    EXPECT_EQ(tsf_load_memory(song.data(), (int)song.size()), nullptr);
    unsigned char fake[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'};
    EXPECT_EQ(tsf_load_memory(fake, sizeof fake), nullptr);
    EXPECT_EQ(tsf_copy(nullptr), nullptr);
    tsf_close(nullptr);
}
