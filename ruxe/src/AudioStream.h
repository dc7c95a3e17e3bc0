// Audio streams: WAV, Ogg Vorbis and MIDI decoded into PCM input streams.
#pragma once

#include <stdint.h>

#include "Zef.h"

// ---- [SECTION] reflected sample encodings (tools/zefgen reads them) ----

ZEF_ENUM typedef enum : uint32_t {
    AUDIO_ENCODING_UINT8 = 0,
    AUDIO_ENCODING_INT16 = 1,
    AUDIO_ENCODING_INT24 = 2,
    AUDIO_ENCODING_INT32 = 3,
    AUDIO_ENCODING_FLOAT32 = 4,
} AudioEncoding;
ZEF_ENUM_INFO(AudioEncoding);

// ---- [SECTION] audio streams ----
// Each kind gives an ordinary InputStream of PCM bytes and fills the caller's
// AudioFormat. Streams that take a source stream by value own it from the
// call on: it is closed with the stream, and also when opening fails.
// Failures: 0xF00 malformed data, 0xF0 input and output errors, 0x40 a
// missing Ogg file, 0x1 requests a stream cannot serve, 0x200 seek times out
// of range, 0x80000000 exhausted memory. Nothing is printed here.

#include <stdio.h>

#include "Export.h"
#include "Stream.h"

struct tsf;
struct tml_message;

struct AudioFormat {
    uint32_t channels;
    double sampleRate;
    AudioEncoding encoding;
    bool littleEndian;  // false: the audio library swaps the samples when a clip is queued
    uint32_t bytesPerFrame;
};

// The stream's byte count (InputStream::remaining) when it has no length.
enum : uint32_t { AUDIO_STREAM_NO_LENGTH = 0xFFFFFFFFu };

// Rates outside 1 to AUDIO_MAX_SAMPLE_RATE Hz are refused when a stream
// opens: a tenth of a second of a header's 4294967295 Hz is gigabytes.
inline constexpr uint32_t AUDIO_MAX_SAMPLE_RATE = 384000;
// Throws 0xF00 "Unsupported sample rate %.0f Hz (1 to 384000)" for a rate
// outside them (NaN included).
RUXE_API void audioSampleRateCheck(double rate);

// ---- [SECTION] WAV ----

enum : uint32_t {
    WAV_RIFF = 0x46464952,  // "RIFF"
    WAV_WAVE = 0x45564157,  // "WAVE"
    WAV_FMT = 0x20746d66,   // "fmt "
    WAV_DATA = 0x61746164,  // "data"
};

enum : uint16_t { WAV_FORMAT_PCM = 1, WAV_FORMAT_FLOAT = 3, WAV_FORMAT_EXTENSIBLE = 0xFFFE };
// wavFormatGet refuses files of more channels (0xF00 "Unsupported wav channel count %u").
enum : uint16_t { WAV_MAX_CHANNELS = 32 };

// The body of the "fmt " chunk; fields beyond the chunk's size are zero.
struct WavFormatChunk {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extensionSize;
    uint16_t validBits;
    uint32_t channelMask;
    uint8_t subFormat[16];
};

// Sub-format GUIDs of the extensible format, in file byte order.
RUXE_API const uint8_t WAV_GUID_PCM_INT[16];
RUXE_API const uint8_t WAV_GUID_PCM_FLOAT[16];

struct WavState {
    InputStream source;
    FILE* file;          // set only for file streams (seekable)
    long dataStart;      // file offset of the first data byte
    uint32_t dataSize;
    uint32_t blockAlign;
    uint32_t sampleRate;
};

// Reads the RIFF header (three words) and the chunks up to "data"; then the
// source's byte count is the data size and it stands at the first data byte.
RUXE_API void wavPrepare(uint32_t header[3], WavFormatChunk* format, InputStream* source);
RUXE_API void wavFormatGet(AudioFormat* format, const WavFormatChunk* chunk);
// Not seekable.
RUXE_API InputStream wavInputStream(AudioFormat* format, InputStream source);
RUXE_API InputStream wavInputFile(AudioFormat* format, const char* path);
RUXE_API void wavInputSeek(InputStream* stream, double seconds);

// ---- [SECTION] Ogg Vorbis ----
// 32-bit float samples, channels interleaved.

struct vorbis_info;

RUXE_API void oggFormatGet(AudioFormat* format, const vorbis_info* info);
// Over any stream (read only: not seekable); its byte count is AUDIO_STREAM_NO_LENGTH.
RUXE_API InputStream oggInputStream(AudioFormat* format, InputStream source);
// Seekable; the byte count is the total PCM bytes (modulo 2^32).
RUXE_API InputStream oggInputFile(AudioFormat* format, const char* path);
RUXE_API void oggInputSeek(InputStream* stream, double seconds);

// ---- [SECTION] MIDI ----
// Rendered by the SoundFont synthesiser into 32-bit float frames.

struct MidiConfig {
    tsf* soundFont;      // the loaded bank, only read by streams
    int32_t maxVoices;   // 0: the synthesiser's default
    uint32_t sampleRate;
    float gain;          // decibels
    uint8_t stereo;
};

struct MidiState {
    tsf* synth;                // the stream's own copy, or the caller's (sharedSynth)
    tml_message* messages;
    tml_message* current;      // next message to apply; NULL once stopped
    uint32_t sampleRate;
    uint16_t bytesPerFrame;    // 8 stereo, 4 mono
    uint8_t looping;
    uint8_t ends;              // not looping
    uint8_t sharedSynth;       // the close leaves synth open
    double lengthMs;           // time of the last message
    double positionMs;
};

// Returns the bytes per frame.
RUXE_API uint32_t midiFormatGet(AudioFormat* format, const MidiConfig* config);
// The source is read to its end and closed before these return. A looping
// stream never ends; its byte count is AUDIO_STREAM_NO_LENGTH.
RUXE_API InputStream midiInputStream(InputStream source, const MidiConfig* config, bool looping);
RUXE_API InputStream midiInputFile(const char* path, const MidiConfig* config, bool looping);
// As midiInputStream, rendering with the caller's synthesiser (on the
// config's SoundFont) instead of a new copy, which takes long to set up: it
// is reset first and the stream's close leaves it open. One stream at a time
// may use it; the caller closes it after the stream.
RUXE_API InputStream midiInputStreamShared(InputStream source, tsf* synth, const MidiConfig* config, bool looping);
RUXE_API void midiStop(InputStream* stream);
RUXE_API bool midiIsStopped(InputStream* stream);
RUXE_API double midiGetMillisecondLength(InputStream* stream);
RUXE_API double midiGetMillisecondPosition(InputStream* stream);
RUXE_API void midiSeek(InputStream* stream, double seconds);
RUXE_API tsf* midiGetSynth(InputStream* stream);
