// The SoundFont synthesiser and MIDI message list the engine's music streams
// use: tsf_ calls over libfluidsynth (one synthesiser per tsf, rendered into
// the caller's float buffers, no audio driver) and the tml_ message list of
// our own Standard MIDI File reader (formats 0 and 1).
//
// A tsf is used by one thread at a time; copies share the SoundFont's bytes
// read-only, so a copy may render on another thread than its original.
// Nothing here throws: failures are NULL or 0 results.
#pragma once

#include <stddef.h>

#define TSF_API extern "C" __attribute__((visibility("default")))

// ---- [SECTION] synthesiser ----

struct tsf;

enum TSFOutputMode {
    TSF_STEREO_INTERLEAVED = 0,  // L R L R ...
    TSF_STEREO_UNWEAVED = 1,     // all L, then all R
    TSF_MONO = 2,
};

// Loads a SoundFont 2 file; NULL when it cannot be read or is no SoundFont.
TSF_API tsf* tsf_load_filename(const char* path);
// Loads a SoundFont from the caller's bytes (copied); NULL on failure.
TSF_API tsf* tsf_load_memory(const void* buffer, int size);
// A new synthesiser on the same SoundFont, with the original's output
// settings and voice limit and fresh channels; NULL on failure.
TSF_API tsf* tsf_copy(tsf* f);
TSF_API void tsf_close(tsf* f);
// How many synthesisers this process has loaded a SoundFont into. A load is
// dear: a closed copy's synthesiser is kept and serves the next copy.
TSF_API int tsf_font_loads(void);
// Silences everything and resets the channels.
TSF_API void tsf_reset(tsf* f);

// Output settings; sample rates outside 8000..96000 Hz are limited to them.
// The gain is in decibels on top of the synthesiser's own level.
TSF_API void tsf_set_output(tsf* f, TSFOutputMode mode, int samplerate, float global_gain_db);
// 1 on success, 0 when the synthesiser refuses the limit.
TSF_API int tsf_set_max_voices(tsf* f, int max_voices);
TSF_API int tsf_active_voice_count(tsf* f);

// Renders frames of the output mode into buffer (2 floats a frame in the
// stereo modes, 1 in mono); with flag_mixing the output is added to it.
TSF_API void tsf_render_float(tsf* f, float* buffer, int samples, int flag_mixing);

TSF_API void tsf_note_off_all(tsf* f);

// ---- [SECTION] channels ----
// Channels 0..15; a call with another channel does nothing (and gives 0).

TSF_API int tsf_channel_set_presetnumber(tsf* f, int channel, int preset_number, int flag_mididrums);
TSF_API int tsf_channel_set_bank_preset(tsf* f, int channel, int bank, int preset_number);
// vel in 0..1; 0 or less is a note off.
TSF_API void tsf_channel_note_on(tsf* f, int channel, int key, float vel);
TSF_API void tsf_channel_note_off(tsf* f, int channel, int key);
// Ends the key's voices at once, without their release.
TSF_API void tsf_channel_note_kill(tsf* f, int channel, int key);
TSF_API void tsf_channel_note_off_all(tsf* f, int channel);
TSF_API void tsf_channel_sounds_off_all(tsf* f, int channel);
// 14-bit wheel, 8192 is the centre.
TSF_API void tsf_channel_set_pitchwheel(tsf* f, int channel, int pitch_wheel);
TSF_API void tsf_channel_midi_control(tsf* f, int channel, int controller, int control_value);

// ---- [SECTION] MIDI message list ----

enum TMLMessageType {
    TML_NOTE_OFF = 0x80,
    TML_NOTE_ON = 0x90,
    TML_KEY_PRESSURE = 0xA0,
    TML_CONTROL_CHANGE = 0xB0,
    TML_PROGRAM_CHANGE = 0xC0,
    TML_CHANNEL_PRESSURE = 0xD0,
    TML_PITCH_BEND = 0xE0,
    TML_SET_TEMPO = 0x51,  // tempo in microseconds per quarter note: tml_get_tempo_value
    TML_EOT = 0x2F,        // the end of the longest track, once at the end of the list
};

// One message; the list is ordered by time (equal times keep file order,
// track 0 first). Type-specific bytes share storage as the names say.
struct tml_message {
    unsigned int time;  // milliseconds from the start
    unsigned char type, channel;
    union {
        signed char key, control, program, channel_pressure;
        unsigned char tempo[3];  // big-endian, for TML_SET_TEMPO
    };
    union {
        signed char velocity, key_pressure, control_value;
    };
    unsigned short pitch_bend;  // 0..16383, for TML_PITCH_BEND
    tml_message* next;
};

// Parses a Standard MIDI File of format 0 or 1. NULL when the data is not a
// complete and well-formed file (truncated chunks or events, bad lengths,
// events without status, format 2). A file without channel messages gives
// its tempo messages and the end message: silence of the file's length.
TSF_API tml_message* tml_load_memory(const void* buffer, int size);
// As tml_load_memory; a refusal of a format other than 0 and 1 ("Unsupported
// MIDI file format %u") writes its reason into why (whyCapacity bytes, cut
// to fit). Any other refusal, and success, leave why empty.
TSF_API tml_message* tml_load_memory_reason(const void* buffer, int size, char* why, size_t whyCapacity);
TSF_API tml_message* tml_load_filename(const char* path);
TSF_API int tml_get_tempo_value(const tml_message* tempo_message);
// Frees a list that tml_load_memory or tml_load_filename returned.
TSF_API void tml_free(tml_message* f);
