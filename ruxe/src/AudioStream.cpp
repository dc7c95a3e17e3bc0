/*
 * Opens WAV, Ogg Vorbis and MIDI data as InputStreams that hand out interleaved PCM. An opener
 * reads enough of its source to settle the sample format, allocates a state block and returns a
 * stream whose read and close functions work from that block. WAV bytes pass through unchanged and
 * Ogg is decoded as it is read, so both keep their source until the stream closes. MIDI loads its
 * source whole, closes it before returning and synthesises on each read. Seek and query functions
 * cast the state without checking, so they must be given a stream of their own kind.
 */
#include "AudioStream.h"

#include <errno.h>
#include <math.h>
#include <string.h>
#include <vorbis/vorbisfile.h>

#include "Memory.h"
#include "Struts.h"
#include "tsf.h"

// Kept in file byte order, because wavFormatGet compares them with the raw subformat bytes by
// memcmp.
const uint8_t WAV_GUID_PCM_INT[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                      0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const uint8_t WAV_GUID_PCM_FLOAT[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

namespace {

// Built byte by byte, so the result depends on neither the machine's byte order nor alignment:
// 0x34, 0x12 gives 0x1234.
uint16_t le16(const uint8_t* b) { return (uint16_t)(b[0] | b[1] << 8); }
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t le32(const uint8_t* b) { return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }

// An engine failure met inside a C library's callback: kept until the
// library has returned, then raised again by its caller.
struct CallbackFailure {
    uint32_t code;  // 0: none
    char message[EXCEPTION_MESSAGE_SIZE];
};

// Call it only while an exception is being handled, since it reads the current record. The text is
// copied because the raise comes later, after that handler has ended.
void callbackFailureKeep(CallbackFailure* f) {
    const ExceptionRecord* r = exceptionCurrent();
    f->code = r->code;
    memcpy(f->message, r->message, sizeof f->message);
    f->message[sizeof f->message - 1] = 0;
}

// Does nothing when no failure was kept. The code is cleared before throwing, so one failure is
// raised once and a later read may try the source again.
void callbackFailureRaise(CallbackFailure* f, Location loc) {
    if (!f->code) return;
    uint32_t code = f->code;
    f->code = 0;
    exceptionThrow(loc, 1, code, 0, "%s", f->message);
}

}  // namespace

void audioSampleRateCheck(double rate) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too. Both
    // bounds are themselves allowed.
    if (!(rate >= 1 && rate <= AUDIO_MAX_SAMPLE_RATE))
        THROW(EXC_FORMAT, "Unsupported sample rate %.0f Hz (1 to %u)", rate, AUDIO_MAX_SAMPLE_RATE);
}

// ---- [SECTION] WAV ----

void wavPrepare(uint32_t header[3], WavFormatChunk* format, InputStream* source) {
    // On return the source stands at the first sample byte and its remaining count covers no more
    // than the data chunk. The source is not closed on failure; that is left to the caller.
    uint8_t h[12];
    inputStreamReadFullyL(source, LOC, sizeof h, h);
    for (int i = 0; i < 3; i++) header[i] = le32(h + 4 * i);
    if (header[0] != WAV_RIFF) THROW(EXC_FORMAT, "Expected RIFF (%#x), got %#x", WAV_RIFF, header[0]);
    if (header[2] != WAV_WAVE) THROW(EXC_FORMAT, "Expected WAVE (%#x), got %#x", WAV_WAVE, header[2]);
    // The zeroed bit depth doubles as the mark that no format chunk has been read yet: the data
    // branch refuses to go on while it is 0.
    memset(format, 0, sizeof *format);
    for (;;) {
        // Declared outside the TRY so that the handler can name the chunk. It is still 0 when
        // reading the chunk header itself failed.
        uint32_t id = 0;
        TRY {
            uint8_t ch[8];
            inputStreamReadFullyL(source, LOC, sizeof ch, ch);
            id = le32(ch);
            uint32_t size = le32(ch + 4);
            if (id == WAV_FMT) {
                // Also the bound for the 40-byte buffer below, which is read with this size.
                if (size != 16 && size != 18 && size != 40)
                    THROW(EXC_FORMAT, "Expected format chunk size to be 16, 18 or 40, got %u", size);
                uint8_t b[40] = {};
                inputStreamReadFullyL(source, LOC, size, b);
                // Fields past the chunk's size stay zero (b is zeroed).
                format->formatTag = le16(b);
                format->channels = le16(b + 2);
                format->sampleRate = le32(b + 4);
                format->avgBytesPerSec = le32(b + 8);
                format->blockAlign = le16(b + 12);
                format->bitsPerSample = le16(b + 14);
                format->extensionSize = le16(b + 16);
                format->validBits = le16(b + 18);
                format->channelMask = le32(b + 20);
                memcpy(format->subFormat, b + 24, 16);
                // A depth of 0 has to fail here, or the data branch would report the format chunk
                // as missing.
                if (format->bitsPerSample == 0) THROW(EXC_FORMAT, "Expected nonzero bit depth");
            } else if (id == WAV_DATA) {
                if (format->bitsPerSample == 0) THROW(EXC_FORMAT, "Missing format subchunk before data subchunk");
                // A chunk claiming more than is left (a cut file, or a
                // streaming writer's placeholder) is cut to what is there:
                // the count is what readers allocate for and what the
                // source's own reads trust.
                if (size < source->remaining) source->remaining = size;
                // The walk ends at the first data chunk, so a format chunk has to come before it
                // and chunks after it are not looked at.
                return;
            } else {
                // RIFF pads chunks to an even length: a size of 5 skips 6 bytes. The sum is 64
                // bits wide because 0xFFFFFFFF plus its pad byte would wrap to 0 in 32.
                uint64_t skip = (uint64_t)size + (size & 1);
                uint8_t scratch[64];
                // Skips by reading and discarding, which also works for sources that cannot seek.
                // A read may give less than asked, so only what arrived is counted off.
                while (skip) {
                    size_t n = source->read(source, skip < sizeof scratch ? (size_t)skip : sizeof scratch, scratch);
                    if (n == 0) THROW(EXC_IO, "Unexpected end of file");
                    skip -= n;
                }
            }
        } CATCH(EXC_LOW) {
            // Raises the same code again, with the chunk's id added to the report.
            THROW_CAUSED(exceptionCurrent()->code, "In subchunk %#x", id);
        } END_TRY
    }
}

void wavFormatGet(AudioFormat* format, const WavFormatChunk* c) {
    // A frame of no bytes would stall every reader that counts frames.
    if (c->channels == 0) THROW(EXC_FORMAT, "Expected nonzero channel count");
    // The caller sizes buffers from this rate, so a header with an absurd one is refused before it
    // gets any further.
    audioSampleRateCheck(c->sampleRate);
    // Multiplied before dividing: 2 channels of 16 bits give 32 / 8 = 4 bytes. The cast keeps the
    // product of two 16-bit fields from overflowing a signed int.
    uint32_t frameBytes = (uint32_t)c->channels * c->bitsPerSample / 8;
    format->channels = c->channels;
    format->sampleRate = c->sampleRate;
    format->bytesPerFrame = frameBytes;
    format->littleEndian = true;
    bool isInt = c->formatTag == WAV_FORMAT_PCM;
    bool isFloat = c->formatTag == WAV_FORMAT_FLOAT;
    // For the extensible tag the real encoding is in the subformat, so both flags are decided anew
    // from it.
    if (c->formatTag == WAV_FORMAT_EXTENSIBLE) {
        isInt = memcmp(c->subFormat, WAV_GUID_PCM_INT, 16) == 0;
        isFloat = memcmp(c->subFormat, WAV_GUID_PCM_FLOAT, 16) == 0;
        if (!isInt && !isFloat) {
            const uint8_t* g = c->subFormat;
            THROW(EXC_FORMAT,
                  "Unsupported wav subformat %08X - %04X - %04X - %02X %02X %02X %02X %02X %02X %02X %02X",
                  le32(g), le16(g + 4), le16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
        }
    } else if (!isInt && !isFloat) {
        THROW(EXC_FORMAT, "Unsupported wav encoding %u", c->formatTag);
    }
    if (isInt) {
        switch (c->bitsPerSample) {
        // WAV stores 8-bit samples unsigned and the wider integer depths signed.
        case 8: format->encoding = AUDIO_ENCODING_UINT8; break;
        case 16: format->encoding = AUDIO_ENCODING_INT16; break;
        case 24: format->encoding = AUDIO_ENCODING_INT24; break;
        case 32: format->encoding = AUDIO_ENCODING_INT32; break;
        default: THROW(EXC_FORMAT, "Unsupported wav pcm int bit depth %u", c->bitsPerSample);
        }
    } else {
        if (c->bitsPerSample != 32) THROW(EXC_FORMAT, "Unsupported wav pcm float bit depth %u", c->bitsPerSample);
        format->encoding = AUDIO_ENCODING_FLOAT32;
    }
    // Only after the encoding and depth: an unsupported depth (12 bits in 2
    // bytes) names itself rather than its padding. Samples padded inside wider
    // blocks (24 bits in 4 bytes) have no sample format of the audio library;
    // read as packed frames they would garble.
    if (c->blockAlign > frameBytes)
        THROW(EXC_FORMAT, "Unsupported wav block align %u for %u channels of %u bits", c->blockAlign, c->channels,
              c->bitsPerSample);
    // More than any speaker layout has: the readers' buffers grow with the
    // frame, a tenth of a second of 65535 channels is gigabytes.
    if (c->channels > WAV_MAX_CHANNELS) THROW(EXC_FORMAT, "Unsupported wav channel count %u", c->channels);
}

namespace {

// The stream's own count ends the data: without it, chunks that follow the samples would be played
// as sound. Returns 0 at the end.
size_t wavRead(InputStream* stream, size_t count, void* buffer) {
    auto* s = static_cast<WavState*>(stream->state);
    size_t n = count < stream->remaining ? count : stream->remaining;
    if (n == 0) return 0;
    n = s->source.read(&s->source, n, buffer);
    // Counts what the source gave and not what was asked, so short reads keep the count right.
    stream->remaining -= n;
    return n;
}

// The source is copied out and the state freed first, so a close that throws cannot leak the
// state.
void wavClose(InputStream* stream) {
    auto* s = static_cast<WavState*>(stream->state);
    InputStream source = s->source;
    ofree(LOC, s);
    stream->state = nullptr;
    source.close(&source);
}

// Takes the source over only by returning. When parsing throws, the source is still open and
// wavInputStream closes it.
InputStream wavOpen(AudioFormat* format, InputStream* source) {
    uint32_t header[3];
    WavFormatChunk chunk;
    wavPrepare(header, &chunk, source);
    wavFormatGet(format, &chunk);
    auto* s = static_cast<WavState*>(omallocL(LOC, sizeof(WavState)));
    // Seeks step by the frames reads give (a block align below them is not trusted).
    *s = WavState{*source, nullptr, 0, (uint32_t)source->remaining, format->bytesPerFrame, chunk.sampleRate};
    return InputStream{source->remaining, s, wavRead, wavClose};
}

}  // namespace

// Owns the source from the call on: a failure closes it, and success hands it to the returned
// stream. Streams opened here have no file in their state, so wavInputSeek refuses them.
InputStream wavInputStream(AudioFormat* format, InputStream source) {
    InputStream stream{};
    TRY {
        FINALLY(EXC_ANY, inputStreamCloseV, &source);
        stream = wavOpen(format, &source);
    } END_TRY
    return stream;
}

InputStream wavInputFile(AudioFormat* format, const char* path) {
    InputStream source = fileInputStream(path);
    InputStream stream = wavInputStream(format, source);
    auto* s = static_cast<WavState*>(stream.state);
    // The state of a file stream is its FILE pointer. Setting it here is what makes the stream
    // seekable.
    s->file = static_cast<FILE*>(s->source.state);
    // Parsing has just stopped at the first sample, so this position is the base that seeks add
    // their offset to.
    s->dataStart = ftell(s->file);
    if (s->dataStart < 0) {
        // Saved first, because closing the stream may change errno.
        int err = errno;
        inputStreamCloseForceL(&stream, LOC);
        THROW(EXC_IO, "Failed to get wav file position: %s", errnoStr(err));
    }
    return stream;
}

void wavInputSeek(InputStream* stream, double seconds) {
    auto* s = static_cast<WavState*>(stream->state);
    if (!s->file) THROW(EXC_ARGUMENT, "This wav stream is not seekable");
    // Cut to whole frames so that a seek never lands inside one. At 44100 Hz with 4-byte frames,
    // 1.5 s is frame 66150 and byte 264600.
    double frames = trunc(s->sampleRate * seconds);
    double offset = frames * s->blockAlign;
    // The negated test refuses NaN along with negative times. An offset equal to the data size is
    // allowed and leaves nothing to read.
    if (!(offset >= 0) || offset > s->dataSize) THROW(EXC_TEXT, "Wav seek time %f out of bounds", seconds);
    if (fseek(s->file, s->dataStart + (long)offset, SEEK_SET) != 0)
        THROW(EXC_IO, "Wav seek failed: %s", errnoStr(errno));
    // A successful fseek clears the end-of-file mark but not the error mark of an earlier failed
    // read.
    clearerr(s->file);
    stream->remaining = s->dataSize - (uint32_t)offset;
}

// ---- [SECTION] Ogg Vorbis ----

namespace {

// Allocated zeroed and never moved: the decoder is given this block's address as its data source
// and passes it to the callbacks. Either the file or the source is in use, depending on the
// opener.
struct OggState {
    OggVorbis_File vf;
    CallbackFailure failure;
    uint8_t seekable;
    uint32_t channels;  // of the first link: every read must keep it
    FILE* file;
    InputStream source;  // over a stream: the decoder's data source
};

// Over a stream: engine failures of the source stop at this C boundary.
size_t oggStreamReadCb(void* ptr, size_t size, size_t nmemb, void* data) {
    auto* s = static_cast<OggState*>(data);
    size_t want = size * nmemb, got = 0;
    // After one failure the source is not touched again until the failure has been raised, so the
    // first error is the one reported.
    if (!want || s->failure.code) return 0;
    TRY {
        got = s->source.read(&s->source, want, ptr);
    } CATCH(EXC_ANY) {
        callbackFailureKeep(&s->failure);
        // vorbisfile takes 0 bytes with errno set as a read error; with errno at 0 it would take
        // it as the end of the data.
        errno = EIO;
        got = 0;
    } END_TRY
    return size ? got / size : 0;
}

size_t oggFileReadCb(void* ptr, size_t size, size_t nmemb, void* data) {
    return fread(ptr, size, nmemb, static_cast<OggState*>(data)->file);
}

int oggFileSeekCb(void* data, ogg_int64_t offset, int whence) {
    FILE* f = static_cast<OggState*>(data)->file;
    if (!f) return -1;
    return fseeko(f, (off_t)offset, whence);
}

long oggFileTellCb(void* data) { return ftell(static_cast<OggState*>(data)->file); }

// Decodes up to count bytes of float frames and may return fewer; 0 means the end. The buffer must
// hold whole frames, so a count that would split one is refused.
size_t oggRead(InputStream* stream, size_t count, void* buffer) {
    auto* s = static_cast<OggState*>(stream->state);
    size_t channels = s->channels;
    size_t frameSize = channels * 4;
    if (!frameSize || count % frameSize)
        THROW(EXC_ARGUMENT, "Read length %zu is not a multiple of the frame size %zu", count, frameSize);
    size_t want = count / frameSize;
    if (want == 0) return 0;
    // The decoder takes its frame count as an int, so a larger request is cut and answered with a
    // short read.
    if (want > 0x7FFFFFFF) want = 0x7FFFFFFF;
    float** pcm = nullptr;
    int section = 0;
    // The planes belong to the decoder and hold only until its next call, so they are copied out
    // before returning.
    long frames = ov_read_float(&s->vf, &pcm, (int)want, &section);
    // Comes before the result is judged, or a failing source would be reported as an invalid file.
    callbackFailureRaise(&s->failure, LOC);
    if (frames < 0) THROW(EXC_FORMAT, "Invalid ogg vorbis file");
    if (frames == 0) return 0;
    // A chained file may change its channel count; its planes would not fit the frames.
    vorbis_info* now = ov_info(&s->vf, section);
    if (!now || (size_t)now->channels != channels || (size_t)frames > want)
        THROW(EXC_FORMAT, "Invalid ogg vorbis file");
    float* out = static_cast<float*>(buffer);
    // The decoder gives one plane per channel; the output interleaves them, for stereo as L0 R0 L1
    // R1.
    for (long i = 0; i < frames; i++)
        for (size_t c = 0; c < channels; c++) *out++ = pcm[c][i];
    size_t bytes = (size_t)frames * frameSize;
    // Stops at 0 instead of wrapping when more is decoded than the count foretold.
    stream->remaining -= bytes < stream->remaining ? bytes : stream->remaining;
    return bytes;
}

// The decoder is cleared before its source is closed, and the finalizer frees the state even when
// that close throws.
void oggCloseStream(InputStream* stream) {
    auto* s = static_cast<OggState*>(stream->state);
    stream->state = nullptr;
    TRY {
        FINALLY(0, deferredDel, s);
        ov_clear(&s->vf);
        s->source.close(&s->source);
    } END_TRY
}

void oggCloseFile(InputStream* stream) {
    auto* s = static_cast<OggState*>(stream->state);
    stream->state = nullptr;
    TRY {
        FINALLY(0, deferredDel, s);
        ov_clear(&s->vf);
        FILE* f = s->file;
        s->file = nullptr;
        if (f && fclose(f) != 0) THROW(EXC_IO, "%s", errnoStr(errno));
    } END_TRY
}

}  // namespace

void oggFormatGet(AudioFormat* format, const vorbis_info* info) {
    format->channels = (uint32_t)info->channels;
    format->sampleRate = (double)info->rate;
    format->encoding = AUDIO_ENCODING_FLOAT32;
    format->littleEndian = true;
    format->bytesPerFrame = format->channels * 4;
}

InputStream oggInputStream(AudioFormat* format, InputStream source) {
    OggState* s = nullptr;
    TRY {
        FINALLY(EXC_ANY, inputStreamCloseV, &source);
        s = static_cast<OggState*>(ocallocL(LOC, sizeof(OggState)));
    } END_TRY
    s->source = source;
    // Without seek and tell callbacks vorbisfile treats the data as a plain forward stream.
    // Without a close callback, ov_clear leaves the source for oggCloseStream to close.
    ov_callbacks cb{oggStreamReadCb, nullptr, nullptr, nullptr};
    int r = ov_open_callbacks(s, &s->vf, nullptr, 0, cb);
    vorbis_info* info = r == 0 ? ov_info(&s->vf, -1) : nullptr;
    if (!info || info->channels < 1 || info->rate < 1 || info->rate > AUDIO_MAX_SAMPLE_RATE) {
        // The info belongs to the decoder and goes with ov_clear, so the rate needed for the
        // message is copied first. A failed open has already cleaned up after itself, hence the
        // test of r.
        long rate = info ? info->rate : 0;
        if (r == 0) ov_clear(&s->vf);
        // Copied out because the state is freed before the failure is raised. The source's own
        // failure goes first, then a rate above the limit, then the general message.
        CallbackFailure failure = s->failure;
        ofree(LOC, s);
        inputStreamCloseForceL(&source, LOC);
        callbackFailureRaise(&failure, LOC);
        if (rate > AUDIO_MAX_SAMPLE_RATE) audioSampleRateCheck((double)rate);
        THROW(EXC_FORMAT, "Invalid ogg vorbis file");
    }
    oggFormatGet(format, info);
    s->channels = format->channels;
    return InputStream{AUDIO_STREAM_NO_LENGTH, s, oggRead, oggCloseStream};
}

InputStream oggInputFile(AudioFormat* format, const char* path) {
    auto* s = static_cast<OggState*>(ocallocL(LOC, sizeof(OggState)));
    s->file = fopen(path, "rb");
    if (!s->file) {
        // Saved before freeing, which may change errno; the value also decides between "not found"
        // and an I/O failure.
        int err = errno;
        ofree(LOC, s);
        THROW(err == ENOENT ? EXC_NOT_FOUND : EXC_IO, "%s: %s", errnoStr(err), path);
    }
    s->seekable = 1;
    // No close callback here either: the file is closed by oggCloseFile, which can report a
    // failing fclose.
    ov_callbacks cb{oggFileReadCb, oggFileSeekCb, nullptr, oggFileTellCb};
    int r = ov_open_callbacks(s, &s->vf, nullptr, 0, cb);
    vorbis_info* info = r == 0 ? ov_info(&s->vf, -1) : nullptr;
    if (!info || info->channels < 1 || info->rate < 1 || info->rate > AUDIO_MAX_SAMPLE_RATE) {
        long rate = info ? info->rate : 0;
        if (r == 0) ov_clear(&s->vf);
        fclose(s->file);
        ofree(LOC, s);
        if (rate > AUDIO_MAX_SAMPLE_RATE) audioSampleRateCheck((double)rate);
        THROW(EXC_FORMAT, "Invalid ogg vorbis file");
    }
    oggFormatGet(format, info);
    s->channels = format->channels;
    ogg_int64_t total = ov_pcm_total(&s->vf, -1);
    // An unknown total (0 or a negative error) gives 0. Reading does not depend on this count,
    // since oggRead goes on until the decoder ends.
    uint32_t bytes = total > 0 ? (uint32_t)((uint64_t)total * format->bytesPerFrame) : 0;
    return InputStream{bytes, s, oggRead, oggCloseFile};
}

void oggInputSeek(InputStream* stream, double seconds) {
    auto* s = static_cast<OggState*>(stream->state);
    // The flag is set only by oggInputFile, so a stream over another source is refused without
    // asking the decoder.
    if (!s->seekable || !ov_seekable(&s->vf)) THROW(EXC_ARGUMENT, "This ogg stream is not seekable");
    // A time equal to the total is refused, unlike in wavInputSeek, which allows the very end.
    if (seconds >= ov_time_total(&s->vf, -1)) THROW(EXC_TEXT, "Ogg seek time %f out of bounds", seconds);
    int r = ov_time_seek(&s->vf, seconds);
    if (r != 0) THROW(EXC_IO, "Ogg seek error %i", r);
}

// ---- [SECTION] MIDI ----

namespace {

// Channels count from 0 here, so this is General MIDI's channel 10.
constexpr int DRUM_CHANNEL = 9;

// The one path from a message to the synthesiser, used for opening, reading and seeking. Velocity
// 0 to 127 is scaled to 0 to 1, so 64 becomes about 0.504. Other message types have no effect.
void midiApply(tsf* synth, const tml_message* m) {
    switch (m->type) {
    case TML_NOTE_OFF: tsf_channel_note_off(synth, m->channel, m->key); break;
    case TML_NOTE_ON: tsf_channel_note_on(synth, m->channel, m->key, m->velocity / 127.0f); break;
    case TML_CONTROL_CHANGE: tsf_channel_midi_control(synth, m->channel, m->control, m->control_value); break;
    case TML_PROGRAM_CHANGE:
        tsf_channel_set_presetnumber(synth, m->channel, m->program, m->channel == DRUM_CHANNEL);
        break;
    case TML_PITCH_BEND: tsf_channel_set_pitchwheel(synth, m->channel, m->pitch_bend); break;
    default: break;
    }
}

MidiState* midiStateOf(InputStream* stream) { return static_cast<MidiState*>(stream->state); }

// Messages take effect only at the start of a block, so this is the timing grain: 64 frames at
// 44100 Hz are about 1.45 ms.
constexpr size_t MIDI_BLOCK = 64;

// Alternates between applying the messages that fall due and rendering a block of sound. Bytes
// beyond the last whole frame of count are left unwritten.
size_t midiRead(InputStream* stream, size_t count, void* buffer) {
    MidiState* s = midiStateOf(stream);
    size_t frames = count / s->bytesPerFrame;
    if (s->ends) {
        if (s->positionMs >= s->lengthMs) return 0;
        // The frames left before the end: 10 ms at 44100 Hz are 441. A remainder shorter than one
        // frame gives 0, which readers take as the end.
        double left = trunc(s->sampleRate * (s->lengthMs - s->positionMs) / 1000.0);
        if (left < (double)frames) frames = (size_t)left;
    }
    float* out = static_cast<float*>(buffer);
    size_t floatsPerFrame = s->bytesPerFrame / 4;
    for (size_t done = 0; done < frames;) {
        size_t block = frames - done < MIDI_BLOCK ? frames - done : MIDI_BLOCK;
        // Moved to the block's end before the messages are looked at, so those due within the
        // block are applied before it is rendered.
        s->positionMs += block * 1000.0 / s->sampleRate;
        while (s->current && s->current->time < s->positionMs) {
            midiApply(s->synth, s->current);
            s->current = s->current->next;
            if (!s->current) {
                if (s->looping && s->lengthMs > 0) {
                    // Subtracts the length instead of starting from 0, so the overshoot is kept
                    // and the loop does not drift: 1001.2 ms in a piece of 1000 ms goes on at 1.2.
                    s->positionMs -= s->lengthMs;
                    s->current = s->messages;
                } else if (!s->looping) {
                    tsf_note_off_all(s->synth);
                }
                // A looping piece of no length would start over within this
                // very block for ever: as when it opened, its messages have
                // been applied once and it holds them.
            }
        }
        // The last argument, 0, makes the synthesiser overwrite the buffer instead of mixing into
        // what it holds.
        tsf_render_float(s->synth, out + done * floatsPerFrame, (int)block, 0);
        done += block;
    }
    return frames * s->bytesPerFrame;
}

void midiCloseStream(InputStream* stream) {
    MidiState* s = midiStateOf(stream);
    stream->state = nullptr;
    // A shared synthesiser belongs to the caller and outlives the stream; only a copy made by
    // midiOpen is closed.
    if (!s->sharedSynth) tsf_close(s->synth);
    tml_free(s->messages);
    ofree(LOC, s);
}

void tmlFreeV(void* p) { tml_free(static_cast<tml_message*>(p)); }
void tsfCloseV(void* p) { tsf_close(static_cast<tsf*>(p)); }

// Its finalizer is given the struct and not the data pointer, because growing the buffer may move
// the data.
struct ByteList {
    uint8_t* data;
    size_t count;
    size_t capacity;
};

void byteListFree(void* p) { ofree(LOC, static_cast<ByteList*>(p)->data); }

}  // namespace

// midiOpen does not fill a format, so callers get it here and must pass the same config to both.
// The frame size is 8 bytes for stereo and 4 for mono, as in the stream's state.
uint32_t midiFormatGet(AudioFormat* format, const MidiConfig* config) {
    format->channels = config->stereo ? 2u : 1u;
    format->sampleRate = config->sampleRate;
    format->encoding = AUDIO_ENCODING_FLOAT32;
    format->littleEndian = true;
    format->bytesPerFrame = format->channels * 4;
    return format->bytesPerFrame;
}

namespace {

// With shared, over that synthesiser; otherwise over a new copy of the config's.
InputStream midiOpen(InputStream source, tsf* shared, const MidiConfig* config, bool looping) {
    InputStream stream{};
    ByteList bytes{nullptr, 0, 0};  // outside the body: its finalizer runs after the body's end
    TRY {
        FINALLY(0, inputStreamCloseV, &source);
        FINALLY(0, byteListFree, &bytes);
        for (;;) {
            // Keeps room for a full read of 1024 bytes. The capacity doubles (1024, 2048, 4096),
            // so a long file is not copied again for each piece read.
            if (bytes.capacity - bytes.count < 1024) {
                size_t grown = bytes.capacity ? bytes.capacity * 2 : 1024;
                bytes.data = static_cast<uint8_t*>(oreallocL(LOC, bytes.data, grown));
                bytes.capacity = grown;
            }
            size_t n = source.read(&source, 1024, bytes.data + bytes.count);
            if (n == 0) break;
            bytes.count += n;
            // The MIDI parser takes the size as an int.
            if (bytes.count > 0x7FFFFFFF) THROW(EXC_FORMAT, "Invalid MIDI file");
        }
        char why[EXCEPTION_MESSAGE_SIZE];
        tml_message* messages = tml_load_memory_reason(bytes.data, (int)bytes.count, why, sizeof why);
        if (!messages) THROW(EXC_FORMAT, "%s", why[0] ? why : "Invalid MIDI file");
        FINALLY(EXC_ANY, tmlFreeV, messages);
        tsf* synth = shared;
        if (shared) {
            // What the last stream left sounding stops at once, its short
            // fade rendered away here. A reset alone would let it ring out,
            // and a reset before that render would undo the stop.
            for (int c = 0; c < 16; c++) tsf_channel_sounds_off_all(shared, c);
            // Sized for two channels, because the synthesiser may still be set to the stereo
            // output of its last stream.
            float fade[2 * MIDI_BLOCK];
            tsf_render_float(shared, fade, MIDI_BLOCK, 0);
            tsf_reset(shared);
        } else {
            // The copy has voices and channels of its own, so streams opened from one config do
            // not disturb each other or the original.
            synth = tsf_copy(config->soundFont);
            if (!synth) THROW(EXC_OUT_OF_MEMORY, "Could not allocate space for MIDI synth");
            FINALLY(EXC_ANY, tsfCloseV, synth);
        }
        if (config->maxVoices != 0 && !tsf_set_max_voices(synth, config->maxVoices))
            THROW(EXC_OUT_OF_MEMORY, "Could not allocate space for MIDI synth");
        tsf_channel_set_bank_preset(synth, DRUM_CHANNEL, 128, 0);
        tsf_set_output(synth, config->stereo ? TSF_STEREO_INTERLEAVED : TSF_MONO, (int)config->sampleRate,
                       config->gain);
        tml_message* current = messages;
        double lengthMs = 0;
        for (; current && current->time == 0; current = current->next) midiApply(synth, current);
        if (current) {
            // The list is in time order, so the last message's time is the length. It stays 0 when
            // every message is at time 0.
            for (tml_message* m = current; m; m = m->next) lengthMs = m->time;
        } else if (!looping) {
            // Every message was at time 0 and has been applied, so none is left to release the
            // notes it started.
            tsf_note_off_all(synth);
        }
        auto* s = static_cast<MidiState*>(omallocL(LOC, sizeof(MidiState)));
        *s = MidiState{synth,   messages, current,  config->sampleRate, (uint16_t)(config->stereo ? 8 : 4),
                       looping, !looping, shared != nullptr, lengthMs, 0.0};
        stream = InputStream{AUDIO_STREAM_NO_LENGTH, s, midiRead, midiCloseStream};
    } END_TRY
    return stream;
}

}  // namespace

InputStream midiInputStream(InputStream source, const MidiConfig* config, bool looping) {
    return midiOpen(source, nullptr, config, looping);
}

InputStream midiInputStreamShared(InputStream source, tsf* synth, const MidiConfig* config, bool looping) {
    // Checked here because midiOpen takes a null synthesiser as the request for a copy. The source
    // is closed first, as it already belongs to this call.
    if (!synth) {
        inputStreamCloseV(&source);
        THROW(EXC_ARGUMENT, "No MIDI synth to share");
    }
    return midiOpen(source, synth, config, looping);
}

InputStream midiInputFile(const char* path, const MidiConfig* config, bool looping) {
    return midiInputStream(fileInputStream(path), config, looping);
}

// Releases the sounding notes and drops the messages still to come, but does not end the stream:
// reads go on rendering, for a piece that does not loop until its length is reached.
void midiStop(InputStream* stream) {
    MidiState* s = midiStateOf(stream);
    if (!s->current) return;
    tsf_note_off_all(s->synth);
    s->current = nullptr;
}

// Also true once the last message has been applied without a loop back to the start, not only
// after midiStop.
bool midiIsStopped(InputStream* stream) { return midiStateOf(stream)->current == nullptr; }

double midiGetMillisecondLength(InputStream* stream) { return midiStateOf(stream)->lengthMs; }

// Counts rendered time, block by block; in a looping piece it drops back by the length at each
// turn.
double midiGetMillisecondPosition(InputStream* stream) { return midiStateOf(stream)->positionMs; }

// Silences all channels, then replays the messages from the start without rendering, so that
// programs, controllers and pitch bends stand as they would at that time. The cost grows with the
// number of messages before it.
void midiSeek(InputStream* stream, double seconds) {
    MidiState* s = midiStateOf(stream);
    for (int c = 0; c < 16; c++) tsf_channel_sounds_off_all(s->synth, c);
    double t = trunc(seconds * 1000.0);
    tml_message* m = s->messages;
    // Messages at exactly t are applied here and reading goes on with the first one after t, so
    // none is applied twice.
    for (; m && m->time <= t; m = m->next) {
        switch (m->type) {
        case TML_NOTE_ON:
            // Drum hits are left out, or all those before t would sound together at the next read.
            if (m->channel != DRUM_CHANNEL) midiApply(s->synth, m);
            break;
        case TML_NOTE_OFF: tsf_channel_note_kill(s->synth, m->channel, m->key); break;
        default: midiApply(s->synth, m); break;
        }
    }
    s->current = m;
    s->positionMs = t;
}

// Unless the synthesiser is shared, it is closed with the stream, so the pointer must not be kept
// longer than that.
tsf* midiGetSynth(InputStream* stream) { return midiStateOf(stream)->synth; }
