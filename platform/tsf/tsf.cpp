// tsf_ calls over libfluidsynth. Each tsf owns one fluidsynth synthesiser
// that renders on demand into the caller's buffers; no audio driver is made.
// The SoundFont file is read into memory once and shared by every copy; each
// synthesiser loads it through a loader that reads from that block. Loading
// is dear (the whole font parsed and its samples copied, a few MB): a closed
// copy's synthesiser is reset and kept beside the font for the next copy
// (every game start opens a music stream, and each is a copy).
#include "tsf.h"

#include <dlfcn.h>
#include <fluidsynth.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

namespace {

// ---- [SECTION] shared SoundFont bytes ----

// A reset synthesiser with the font loaded, and the settings it was made with.
struct SpareSynth {
    fluid_settings_t* settings;
    fluid_synth_t* synth;
    int sampleRate;  // (its blocks are whole: the next render starts a new one)
};

// Enough for the music stream's synthesiser at the font's rate and at the
// output's (a copy is made at the one and set to the other).
constexpr int SPARES_KEPT = 2;
constexpr int FLUSH_MAX = 256;  // samples a flush renders at a time
// How long a flush lets the voices the reset released ring out: a music
// instrument's release often lasts a second or more, and rendering it away
// costs a small part of loading the font again.
constexpr int FLUSH_SECONDS = 4;
constexpr int FLUSH_BLOCKS_AFTER_STOP = 8;  // blocks the fill waits for its stopped voices
// Slots added while the silent notes fill a synthesiser: a note may start a
// voice for each layer of its instrument, and one past the limit would take
// a sounding voice's slot instead of a free one.
constexpr int FILL_HEADROOM = 16;

struct FontBytes {
    int refs;  // changed with atomic builtins: copies may be closed on other threads
    size_t size;
    unsigned char* data;
    SpareSynth spares[SPARES_KEPT];  // under sparesLock, oldest first
    int spareCount;
};

// Copies are closed on the audio thread and made on others.
std::mutex sparesLock;

int fontLoads;  // changed with atomic builtins, as the copies are made on several threads

void spareDelete(SpareSynth& s) {
    delete_fluid_synth(s.synth);
    delete_fluid_settings(s.settings);
}

void fontRelease(FontBytes* font) {
    if (font && __atomic_sub_fetch(&font->refs, 1, __ATOMIC_ACQ_REL) == 0) {
        // The last holder: nobody else can reach the spares.
        for (int i = 0; i < font->spareCount; i++) spareDelete(font->spares[i]);
        free(font->data);
        free(font);
    }
}

// A SoundFont begins RIFF <size> sfbk; anything else is refused before
// fluidsynth sees it.
bool looksLikeSoundFont(const unsigned char* data, size_t size) {
    return size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "sfbk", 4) == 0;
}

FontBytes* fontAdopt(unsigned char* data, size_t size) {
    if (!looksLikeSoundFont(data, size)) {
        free(data);
        return nullptr;
    }
    auto* font = static_cast<FontBytes*>(malloc(sizeof(FontBytes)));
    if (!font) {
        free(data);
        return nullptr;
    }
    font->refs = 1;
    font->size = size;
    font->data = data;
    font->spareCount = 0;
    return font;
}

// ---- [SECTION] fluidsynth loader over a memory block ----
// The "file name" handed to fluid_synth_sfload is "mem:<address of FontBytes>".

struct MemFile {
    const FontBytes* font;
    size_t pos;
};

void* memOpen(const char* name) {
    void* p = nullptr;
    if (strncmp(name, "mem:", 4) != 0 || sscanf(name + 4, "%p", &p) != 1 || !p) return nullptr;
    auto* f = static_cast<MemFile*>(malloc(sizeof(MemFile)));
    if (!f) return nullptr;
    f->font = static_cast<const FontBytes*>(p);
    f->pos = 0;
    return f;
}

int memRead(void* buf, fluid_long_long_t count, void* handle) {
    auto* f = static_cast<MemFile*>(handle);
    if (count < 0 || (size_t)count > f->font->size - f->pos) return FLUID_FAILED;
    memcpy(buf, f->font->data + f->pos, (size_t)count);
    f->pos += (size_t)count;
    return FLUID_OK;
}

int memSeek(void* handle, fluid_long_long_t offset, int origin) {
    auto* f = static_cast<MemFile*>(handle);
    long long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? (long long)f->pos : (long long)f->font->size;
    long long to = base + offset;
    if (to < 0 || to > (long long)f->font->size) return FLUID_FAILED;
    f->pos = (size_t)to;
    return FLUID_OK;
}

fluid_long_long_t memTell(void* handle) { return (fluid_long_long_t) static_cast<MemFile*>(handle)->pos; }

int memClose(void* handle) {
    free(handle);
    return FLUID_OK;
}

void quietFluid() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_ERR, nullptr, nullptr);  // failures are NULL results
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

// fluidsynth prepares a font's samples in an OpenMP team as wide as the
// machine, whose idle members spin on the cores the window and the other
// loads need; one thread reads the font sooner on a busy machine and takes a
// fraction of the processor time. The setting is the calling thread's own.
void loadOnThisThreadAlone() {
    using SetThreads = void (*)(int);
    static const auto setThreads = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (setThreads) setThreads(1);
}

constexpr int CHANNELS = 16;
constexpr int DRUM_CHANNEL = 9;
constexpr float BASE_GAIN = 0.2f;  // fluidsynth's own default level

struct ChannelPreset {
    bool set;
    bool drums;
    int bank;
    int preset;
};

}  // namespace

struct tsf {
    FontBytes* font;
    fluid_settings_t* settings;
    fluid_synth_t* synth;
    TSFOutputMode mode;
    int sampleRate;
    float gainDb;
    int maxVoices;  // 0: fluidsynth's default
    ChannelPreset presets[CHANNELS];  // replayed when the synthesiser is rebuilt
    int blockPhase;  // samples rendered since the synthesiser's last whole block
    bool crowded;    // it ran out of voices: once it has, no reset makes it play as a new one
    int peakVoices;  // the most voices it has sounded at once
};

namespace {

void destroySynth(tsf* f) {
    if (f->synth) delete_fluid_synth(f->synth);
    if (f->settings) delete_fluid_settings(f->settings);
    f->synth = nullptr;
    f->settings = nullptr;
}

void applyPreset(tsf* f, int channel) {
    const ChannelPreset& p = f->presets[channel];
    if (!p.set) return;
    fluid_synth_set_channel_type(f->synth, channel, p.drums ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    fluid_synth_bank_select(f->synth, channel, p.drums ? 128 : p.bank);
    fluid_synth_program_change(f->synth, channel, p.preset);
}

// A voice that starts in a slot where another has sounded begins its first
// block from that voice's last level (a fresh slot's is 0), so every
// synthesiser is brought to one state before its first owner and again
// before the next: silent notes in every slot up to the limit, a block
// rendered, all stopped and gone, a reset.
// A new voice takes the lowest free slot, so an owner that sounded at most n
// at once used only the first n. False when the notes filled fewer slots than
// needed or did not stop.
bool fillSlots(tsf* f, int needed) {
    fluid_synth_t* s = f->synth;
    const int block = fluid_synth_get_internal_bufsize(s);
    const int limit = fluid_synth_get_polyphony(s);
    float scratch[2][FLUSH_MAX];
    fluid_synth_set_polyphony(s, limit + FILL_HEADROOM);
    fluid_synth_set_gain(s, 0.0f);
    for (int c = 0; c < CHANNELS && fluid_synth_get_active_voice_count(s) < limit; c++)
        for (int key = 0; key < 128 && fluid_synth_get_active_voice_count(s) < limit; key++)
            fluid_synth_noteon(s, c, key, 1);
    const int filled = fluid_synth_get_active_voice_count(s);
    fluid_synth_write_float(s, block, scratch[0], 0, 1, scratch[1], 0, 1);
    fluid_synth_all_sounds_off(s, -1);
    // The stop takes effect in the next block (a reset before it would
    // undo it).
    for (int i = 0; i < FLUSH_BLOCKS_AFTER_STOP && fluid_synth_get_active_voice_count(s) > 0; i++)
        fluid_synth_write_float(s, block, scratch[0], 0, 1, scratch[1], 0, 1);
    const bool gone = fluid_synth_get_active_voice_count(s) == 0;
    fluid_synth_set_polyphony(s, limit);
    fluid_synth_system_reset(s);
    fluid_synth_write_float(s, block, scratch[0], 0, 1, scratch[1], 0, 1);
    return gone && filled >= needed;
}

// Resets f's synthesiser and keeps it beside the font (the oldest spare goes
// when there are enough); f is left without one.
void keepSynth(tsf* f) {
    if (!f->synth) return;
    if (f->crowded) {
        destroySynth(f);
        return;
    }
    for (int c = 0; c < CHANNELS; c++)
        fluid_synth_set_channel_type(f->synth, c, c == DRUM_CHANNEL ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    fluid_synth_all_sounds_off(f->synth, -1);
    fluid_synth_system_reset(f->synth);  // controllers and programs as new
    // A new synthesiser's first render starts a block of its own: the rest
    // of the block under way is rendered away, then whole blocks until the
    // voices the reset stopped have left the synthesiser.
    const int block = fluid_synth_get_internal_bufsize(f->synth);
    const int flushBlocks = FLUSH_SECONDS * f->sampleRate / block;
    float scratch[2][FLUSH_MAX];
    int left = (block - f->blockPhase) % block;
    for (int blocks = 0; left > 0 || (fluid_synth_get_active_voice_count(f->synth) > 0 && blocks < flushBlocks);
         blocks++) {
        const int n = left > 0 ? (left < FLUSH_MAX ? left : FLUSH_MAX) : block;
        fluid_synth_write_float(f->synth, n, scratch[0], 0, 1, scratch[1], 0, 1);
        left -= left > 0 ? n : 0;
    }
    // A voice that never ends, or slots the fill cannot reach: not fit to be kept.
    if (fluid_synth_get_active_voice_count(f->synth) > 0 || !fillSlots(f, f->peakVoices)) {
        destroySynth(f);
        return;
    }
    SpareSynth kept{f->settings, f->synth, f->sampleRate}, dropped{};
    bool drop = false;
    {
        std::lock_guard<std::mutex> hold(sparesLock);
        FontBytes* font = f->font;
        if (font->spareCount == SPARES_KEPT) {
            dropped = font->spares[0];
            drop = true;
            memmove(font->spares, font->spares + 1, sizeof(SpareSynth) * (SPARES_KEPT - 1));
            font->spareCount--;
        }
        font->spares[font->spareCount++] = kept;
    }
    if (drop) spareDelete(dropped);
    f->synth = nullptr;
    f->settings = nullptr;
}

// Gives f a kept synthesiser at its sample rate, set up as buildSynth would
// set up a new one; false when none is kept.
bool takeSynth(tsf* f) {
    SpareSynth got{};
    {
        std::lock_guard<std::mutex> hold(sparesLock);
        FontBytes* font = f->font;
        int i = font->spareCount - 1;
        while (i >= 0 && font->spares[i].sampleRate != f->sampleRate) i--;
        if (i < 0) return false;
        got = font->spares[i];
        memmove(font->spares + i, font->spares + i + 1, sizeof(SpareSynth) * (size_t)(font->spareCount - i - 1));
        font->spareCount--;
    }
    f->settings = got.settings;
    f->synth = got.synth;
    f->blockPhase = 0;
    f->crowded = false;
    f->peakVoices = 0;
    int polyphony = f->maxVoices;
    if (polyphony <= 0) fluid_settings_getint_default(f->settings, "synth.polyphony", &polyphony);
    fluid_synth_set_polyphony(f->synth, polyphony);
    fluid_synth_set_gain(f->synth, BASE_GAIN * powf(10.0f, f->gainDb / 20.0f));
    for (int c = 0; c < CHANNELS; c++) applyPreset(f, c);
    return true;
}

// (Re)creates the synthesiser at f's sample rate; false leaves f without one.
bool buildSynth(tsf* f) {
    destroySynth(f);
    quietFluid();
    fluid_settings_t* s = new_fluid_settings();
    if (!s) return false;
    fluid_settings_setnum(s, "synth.sample-rate", f->sampleRate);
    fluid_settings_setint(s, "synth.reverb.active", 0);
    fluid_settings_setint(s, "synth.chorus.active", 0);
    fluid_settings_setint(s, "synth.threadsafe-api", 0);
    fluid_settings_setint(s, "synth.cpu-cores", 1);
    if (f->maxVoices > 0) fluid_settings_setint(s, "synth.polyphony", f->maxVoices);
    f->settings = s;
    f->synth = new_fluid_synth(s);
    f->blockPhase = 0;
    f->crowded = false;
    f->peakVoices = 0;
    if (!f->synth) {
        destroySynth(f);
        return false;
    }
    fluid_sfloader_t* loader = new_fluid_defsfloader(s);
    if (!loader) {
        destroySynth(f);
        return false;
    }
    fluid_sfloader_set_callbacks(loader, memOpen, memRead, memSeek, memTell, memClose);
    fluid_synth_add_sfloader(f->synth, loader);  // the synthesiser owns it now
    char name[64];
    snprintf(name, sizeof name, "mem:%p", (void*)f->font);
    loadOnThisThreadAlone();
    if (fluid_synth_sfload(f->synth, name, 1) == FLUID_FAILED) {
        destroySynth(f);
        return false;
    }
    // (Never seen) not brought to the common state: it plays, but is not kept.
    if (!fillSlots(f, 0)) f->crowded = true;
    __atomic_add_fetch(&fontLoads, 1, __ATOMIC_RELAXED);
    fluid_synth_set_gain(f->synth, BASE_GAIN * powf(10.0f, f->gainDb / 20.0f));
    for (int c = 0; c < CHANNELS; c++) applyPreset(f, c);
    return true;
}

tsf* tsfNew(FontBytes* font, TSFOutputMode mode, int rate, float gainDb, int maxVoices,
            const ChannelPreset* presets) {
    auto* f = static_cast<tsf*>(calloc(1, sizeof(tsf)));
    if (!f) return nullptr;
    f->font = font;
    f->mode = mode;
    f->sampleRate = rate;
    f->gainDb = gainDb;
    f->maxVoices = maxVoices;
    if (presets) memcpy(f->presets, presets, sizeof f->presets);
    if (!takeSynth(f) && !buildSynth(f)) {
        free(f);
        return nullptr;
    }
    __atomic_add_fetch(&font->refs, 1, __ATOMIC_ACQ_REL);
    return f;
}

tsf* tsfFromBytes(unsigned char* data, size_t size) {
    FontBytes* font = fontAdopt(data, size);
    if (!font) return nullptr;
    tsf* f = tsfNew(font, TSF_STEREO_INTERLEAVED, 44100, 0.0f, 0, nullptr);
    fontRelease(font);  // f holds its own reference
    return f;
}

bool validChannel(const tsf* f, int channel) { return f && f->synth && channel >= 0 && channel < CHANNELS; }

int clamp7(int v) { return v < 0 ? 0 : v > 127 ? 127 : v; }

}  // namespace

// ---- [SECTION] synthesiser ----

tsf* tsf_load_filename(const char* path) {
    if (!path) return nullptr;
    FILE* file = fopen(path, "rb");
    if (!file) return nullptr;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    if (size <= 0 || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return nullptr;
    }
    auto* data = static_cast<unsigned char*>(malloc((size_t)size));
    bool ok = data && fread(data, 1, (size_t)size, file) == (size_t)size;
    fclose(file);
    if (!ok) {
        free(data);
        return nullptr;
    }
    return tsfFromBytes(data, (size_t)size);
}

tsf* tsf_load_memory(const void* buffer, int size) {
    if (!buffer || size <= 0) return nullptr;
    auto* data = static_cast<unsigned char*>(malloc((size_t)size));
    if (!data) return nullptr;
    memcpy(data, buffer, (size_t)size);
    return tsfFromBytes(data, (size_t)size);
}

tsf* tsf_copy(tsf* f) {
    if (!f || !f->font) return nullptr;
    // Fresh channels: only the output settings and the voice limit carry over.
    return tsfNew(f->font, f->mode, f->sampleRate, f->gainDb, f->maxVoices, nullptr);
}

int tsf_font_loads(void) { return __atomic_load_n(&fontLoads, __ATOMIC_RELAXED); }

void tsf_close(tsf* f) {
    if (!f) return;
    keepSynth(f);
    fontRelease(f->font);
    free(f);
}

void tsf_reset(tsf* f) {
    if (!f || !f->synth) return;
    fluid_synth_system_reset(f->synth);
    memset(f->presets, 0, sizeof f->presets);
}

void tsf_set_output(tsf* f, TSFOutputMode mode, int samplerate, float global_gain_db) {
    if (!f) return;
    int rate = samplerate < 8000 ? 8000 : samplerate > 96000 ? 96000 : samplerate;
    f->mode = mode;
    f->gainDb = global_gain_db;
    if (rate != f->sampleRate || !f->synth) {
        keepSynth(f);
        f->sampleRate = rate;
        if (!takeSynth(f)) buildSynth(f);
    } else {
        fluid_synth_set_gain(f->synth, BASE_GAIN * powf(10.0f, global_gain_db / 20.0f));
    }
}

int tsf_set_max_voices(tsf* f, int max_voices) {
    if (!f || !f->synth || max_voices < 1) return 0;
    if (fluid_synth_set_polyphony(f->synth, max_voices) != FLUID_OK) return 0;
    f->maxVoices = max_voices;
    return 1;
}

int tsf_active_voice_count(tsf* f) {
    return f && f->synth ? fluid_synth_get_active_voice_count(f->synth) : 0;
}

void tsf_render_float(tsf* f, float* buffer, int samples, int flag_mixing) {
    if (!buffer || samples <= 0) return;
    bool stereo = !f || f->mode != TSF_MONO;
    if (!f || !f->synth) {
        if (!flag_mixing) memset(buffer, 0, sizeof(float) * (size_t)samples * (stereo ? 2 : 1));
        return;
    }
    f->blockPhase = (int)((f->blockPhase + (long long)samples) % fluid_synth_get_internal_bufsize(f->synth));
    if (f->mode == TSF_STEREO_INTERLEAVED && !flag_mixing) {
        fluid_synth_write_float(f->synth, samples, buffer, 0, 2, buffer, 1, 2);
        return;
    }
    if (f->mode == TSF_STEREO_UNWEAVED && !flag_mixing) {
        fluid_synth_write_float(f->synth, samples, buffer, 0, 1, buffer + samples, 0, 1);
        return;
    }
    // Mono or mixing: render in blocks into scratch, then fold into the buffer.
    constexpr int BLOCK = 256;
    float l[BLOCK], r[BLOCK];
    for (int done = 0; done < samples;) {
        int n = samples - done < BLOCK ? samples - done : BLOCK;
        fluid_synth_write_float(f->synth, n, l, 0, 1, r, 0, 1);
        for (int i = 0; i < n; i++) {
            int at = done + i;
            switch (f->mode) {
            case TSF_MONO:
                buffer[at] = (flag_mixing ? buffer[at] : 0.0f) + 0.5f * (l[i] + r[i]);
                break;
            case TSF_STEREO_UNWEAVED:
                buffer[at] += l[i];
                buffer[samples + at] += r[i];
                break;
            default:
                buffer[2 * at] += l[i];
                buffer[2 * at + 1] += r[i];
                break;
            }
        }
        done += n;
    }
}

void tsf_note_off_all(tsf* f) {
    if (f && f->synth) fluid_synth_all_notes_off(f->synth, -1);
}

// ---- [SECTION] channels ----

int tsf_channel_set_presetnumber(tsf* f, int channel, int preset_number, int flag_mididrums) {
    if (!validChannel(f, channel)) return 0;
    f->presets[channel] = ChannelPreset{true, flag_mididrums != 0, 0, clamp7(preset_number)};
    applyPreset(f, channel);
    return 1;
}

int tsf_channel_set_bank_preset(tsf* f, int channel, int bank, int preset_number) {
    if (!validChannel(f, channel) || bank < 0 || bank > 16383) return 0;
    bool drums = bank == 128 || (channel == DRUM_CHANNEL && bank >= 128);
    f->presets[channel] = ChannelPreset{true, drums, bank, clamp7(preset_number)};
    applyPreset(f, channel);
    return 1;
}

void tsf_channel_note_on(tsf* f, int channel, int key, float vel) {
    if (!validChannel(f, channel) || key < 0 || key > 127) return;
    int v = (int)lroundf(vel * 127.0f);
    if (v <= 0) {
        fluid_synth_noteoff(f->synth, channel, key);
        return;
    }
    fluid_synth_noteon(f->synth, channel, key, v > 127 ? 127 : v);
    const int voices = fluid_synth_get_active_voice_count(f->synth);
    if (voices > f->peakVoices) f->peakVoices = voices;
    if (voices >= fluid_synth_get_polyphony(f->synth)) f->crowded = true;
}

void tsf_channel_note_off(tsf* f, int channel, int key) {
    if (validChannel(f, channel) && key >= 0 && key <= 127) fluid_synth_noteoff(f->synth, channel, key);
}

void tsf_channel_note_kill(tsf* f, int channel, int key) {
    if (!validChannel(f, channel) || key < 0 || key > 127) return;
    // fluidsynth has no per-key kill: shorten the release of the key's voices
    // to its minimum, then let them go.
    constexpr int MAX_VOICES = 256;
    fluid_voice_t* voices[MAX_VOICES + 1];
    fluid_synth_get_voicelist(f->synth, voices, MAX_VOICES + 1, -1);
    for (int i = 0; i < MAX_VOICES && voices[i]; i++) {
        fluid_voice_t* v = voices[i];
        if (fluid_voice_get_channel(v) != channel || fluid_voice_get_key(v) != key) continue;
        fluid_voice_gen_set(v, GEN_VOLENVRELEASE, -12000.0f);
        fluid_voice_update_param(v, GEN_VOLENVRELEASE);
    }
    fluid_synth_noteoff(f->synth, channel, key);
}

void tsf_channel_note_off_all(tsf* f, int channel) {
    if (validChannel(f, channel)) fluid_synth_all_notes_off(f->synth, channel);
}

void tsf_channel_sounds_off_all(tsf* f, int channel) {
    if (validChannel(f, channel)) fluid_synth_all_sounds_off(f->synth, channel);
}

void tsf_channel_set_pitchwheel(tsf* f, int channel, int pitch_wheel) {
    if (!validChannel(f, channel)) return;
    fluid_synth_pitch_bend(f->synth, channel, pitch_wheel < 0 ? 0 : pitch_wheel > 16383 ? 16383 : pitch_wheel);
}

void tsf_channel_midi_control(tsf* f, int channel, int controller, int control_value) {
    if (!validChannel(f, channel) || controller < 0 || controller > 127) return;
    fluid_synth_cc(f->synth, channel, controller, clamp7(control_value));
}
