// WAV, Ogg Vorbis and MIDI streams over fixtures written here.
#include <gtest/gtest.h>
#include <math.h>
#include <vorbis/vorbisfile.h>

#include <random>

#include "AudioStream.h"
#include "CaptureSupport.h"
#include "OggSupport.h"
#include "SoundSupport.h"
#include "tsf.h"

// ---- [SECTION] WAV ----

namespace {

// One row of the WAV table. The test compares message and cause only when code is nonzero, and
// encoding and bytesPerFrame only when it is 0.
struct WavCase {
    const char* name;
    Bytes file;
    uint32_t code;  // 0: opens
    const char* message;
    const char* cause;
    AudioEncoding encoding;
    uint32_t bytesPerFrame;
};

// Each byte adds 7 to the last, modulo 256: 1, 8, 15 and so on. As 7 is odd, no value repeats
// within 256 bytes, so a read from a slightly wrong offset shows up. A shorter run equals the
// start of a longer one, which the seek test relies on.
Bytes samples(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 7 + 1);
    return b;
}

// The first field is stored low byte first, so the leading 02 appears as 00000002 in the message
// expected for "ext-other"; the last eight bytes are printed in file order.
const uint8_t OTHER_GUID[16] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::vector<WavCase> wavCases() {
    // 24 bytes hold whole frames for each size accepted below (1, 4, 6 and 8 bytes), so one
    // expected length serves all the cases that open.
    Bytes d = samples(24);
    std::vector<WavCase> v;
    auto ok = [&](const char* n, Bytes f, AudioEncoding e, uint32_t bpf) {
        v.push_back({n, std::move(f), 0, "", "", e, bpf});
    };
    // The encoding and frame size passed here are fillers: the test moves on to the next case
    // before it would look at them.
    auto bad = [&](const char* n, Bytes f, uint32_t code, const char* m, const char* cause = "") {
        v.push_back({n, std::move(f), code, m, cause, AUDIO_ENCODING_UINT8, 0});
    };
    ok("pcm8", wavOf(fmtBody(1, 1, 8000, 8), d), AUDIO_ENCODING_UINT8, 1);
    ok("pcm16", wavOf(fmtBody(1, 2, 44100, 16), d), AUDIO_ENCODING_INT16, 4);
    // The 18 is the size of the format chunk, one of the three accepted (16, 18 and 40). Two
    // channels of 24 bits make frames of 2 * 3 = 6 bytes.
    ok("pcm24", wavOf(fmtBody(1, 2, 48000, 24, 18), d), AUDIO_ENCODING_INT24, 6);
    ok("pcm32", wavOf(fmtBody(1, 1, 22050, 32), d), AUDIO_ENCODING_INT32, 4);
    ok("float", wavOf(fmtBody(3, 2, 44100, 32), d), AUDIO_ENCODING_FLOAT32, 8);
    ok("ext-int", wavOf(fmtBody(0xFFFE, 2, 44100, 16, 40, WAV_GUID_PCM_INT), d), AUDIO_ENCODING_INT16, 4);
    ok("ext-float", wavOf(fmtBody(0xFFFE, 1, 44100, 32, 40, WAV_GUID_PCM_FLOAT), d), AUDIO_ENCODING_FLOAT32, 4);
    {
        // An odd-sized LIST before "fmt " and a chunk after "data".
        Bytes c;
        // RIFF pads a chunk to an even length, so after these five bytes the next header starts
        // one byte later than the stated size suggests. A reader that forgets the pad byte would
        // misread "fmt ".
        chunk(c, "LIST", Bytes{'I', 'N', 'F', 'O', 'x'});
        chunk(c, "fmt ", fmtBody(1, 1, 8000, 8));
        chunk(c, "data", d);
        // These bytes lie behind the samples and must not come out of the stream; the test expects
        // it to end after 24 bytes.
        chunk(c, "smpl", Bytes(10, 0xEE));
        ok("odd-list", riff(c), AUDIO_ENCODING_UINT8, 1);
    }
    {
        Bytes c;
        chunk(c, "data", d);
        chunk(c, "fmt ", fmtBody(1, 1, 8000, 8));
        // Chunk ids are printed as little-endian numbers: 0x61746164 is "data" and 0x20746d66 is
        // "fmt ". The message names the chunk, the cause says what was wrong in it.
        bad("data-first", riff(c), 0xF00, "In subchunk 0x61746164", "Missing format subchunk before data subchunk");
    }
    bad("float64", wavOf(fmtBody(3, 1, 8000, 64), d), 0xF00, "Unsupported wav pcm float bit depth 64");
    bad("pcm12", wavOf(fmtBody(1, 1, 8000, 12), d), 0xF00, "Unsupported wav pcm int bit depth 12");
    bad("adpcm", wavOf(fmtBody(2, 1, 8000, 4), d), 0xF00, "Unsupported wav encoding 2");
    {
        // Depths no encoding has, in the whole bytes that files pad them to
        // (12 bits in 2): the depth is refused, not its padding; so is an
        // encoding whose blocks span many samples.
        const struct {
            const char* name;
            uint16_t tag, channels, bits, blockAlign;
            const char* message;
        } padded[] = {
            {"pcm5-in-1", 1, 1, 5, 1, "Unsupported wav pcm int bit depth 5"},
            {"pcm12-in-2", 1, 1, 12, 2, "Unsupported wav pcm int bit depth 12"},
            {"pcm12-stereo-in-4", 1, 2, 12, 4, "Unsupported wav pcm int bit depth 12"},
            {"pcm20-in-3", 1, 1, 20, 3, "Unsupported wav pcm int bit depth 20"},
            {"pcm36-in-5", 1, 1, 36, 5, "Unsupported wav pcm int bit depth 36"},
            {"pcm45-stereo-in-12", 1, 2, 45, 12, "Unsupported wav pcm int bit depth 45"},
            {"pcm53-in-7", 1, 1, 53, 7, "Unsupported wav pcm int bit depth 53"},
            {"float20-in-3", 3, 1, 20, 3, "Unsupported wav pcm float bit depth 20"},
            {"adpcm-in-256", 2, 1, 4, 256, "Unsupported wav encoding 2"},
        };
        for (const auto& p : padded) {
            Bytes f = fmtBody(p.tag, p.channels, 8000, p.bits);
            // Block align lies at bytes 12 and 13 of the format body, after tag, channels, sample
            // rate and byte rate, low byte first. For "adpcm-in-256" this stores 0 and then 1.
            f[12] = (uint8_t)p.blockAlign;
            f[13] = (uint8_t)(p.blockAlign >> 8);
            bad(p.name, wavOf(f, d), 0xF00, p.message);
        }
        Bytes ext = fmtBody(0xFFFE, 1, 8000, 12, 40, WAV_GUID_PCM_INT);
        ext[12] = 2;
        bad("ext-int12-in-2", wavOf(ext, d), 0xF00, "Unsupported wav pcm int bit depth 12");
    }
    bad("ext-other", wavOf(fmtBody(0xFFFE, 1, 8000, 16, 40, OTHER_GUID), d), 0xF00,
        "Unsupported wav subformat 00000002 - 0000 - 0010 - 80 00 00 AA 00 38 9B 71");
    // Twenty bytes of 1 would make an odd tag and channel count as well, but the size is what gets
    // reported, so it has to be checked before the fields.
    bad("fmt-20", wavOf(Bytes(20, 1), d), 0xF00, "In subchunk 0x20746d66",
        "Expected format chunk size to be 16, 18 or 40, got 20");
    // A zero bit depth is reported from within the subchunk, with the reason as cause, while the
    // channel counts below are reported directly and have no cause.
    bad("bits-0", wavOf(fmtBody(1, 1, 8000, 0), d), 0xF00, "In subchunk 0x20746d66", "Expected nonzero bit depth");
    bad("channels-0", wavOf(fmtBody(1, 0, 8000, 16), d), 0xF00, "Expected nonzero channel count");
    bad("channels-33", wavOf(fmtBody(1, 33, 8000, 16), d), 0xF00, "Unsupported wav channel count 33");
    bad("channels-65535", wavOf(fmtBody(3, 65535, 8000, 32), d), 0xF00, "Unsupported wav channel count 65535");
    bad("not-riff", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 0xF00,
        "Expected RIFF (0x46464952), got 0x58464952");
    bad("not-wave", riff(Bytes{}, "AVI "), 0xF00, "Expected WAVE (0x45564157), got 0x20495641");
    // Six bytes end in the middle of the RIFF size field. Running out during a read gives 0x20,
    // unlike the skip in "cut-list", which gives 0xF0.
    bad("short-header", Bytes{'R', 'I', 'F', 'F', 0, 0}, 0x20, "Unexpected end of stream");
    {
        Bytes f = wavOf(fmtBody(1, 1, 8000, 8), d);
        // 12 bytes of RIFF header and 8 of chunk header leave 10 of the 16 bytes of the format
        // body.
        f.resize(12 + 8 + 10);  // inside the format chunk
        bad("cut-fmt", f, 0x20, "In subchunk 0x20746d66", "Unexpected end of stream");
    }
    {
        Bytes c;
        chunk(c, "LIST", Bytes(100, 0));
        Bytes f = riff(c);
        // The whole file is 12 + 8 + 100 = 120 bytes; 90 remain, so 70 of the 100 bytes to be
        // skipped are present.
        f.resize(f.size() - 30);  // inside a skipped chunk
        bad("cut-list", f, 0xF0, "In subchunk 0x5453494c", "Unexpected end of file");
    }
    // The file stops right after "WAVE", before a chunk id could be read, hence the 0 in the
    // message.
    bad("no-data", riff(Bytes{}), 0x20, "In subchunk 0", "Unexpected end of stream");
    {
        // 24-bit samples in 4-byte blocks: three bytes a frame would garble every frame after the first.
        Bytes f = fmtBody(1, 1, 48000, 24);
        f[12] = 4;
        bad("pcm24-in-4", wavOf(f, d), 0xF00, "Unsupported wav block align 4 for 1 channels of 24 bits");
    }
    // The highest rate accepted; the next case is one above it and is refused, which pins both
    // sides of the limit.
    ok("rate-max", wavOf(fmtBody(1, 1, 384000, 8), d), AUDIO_ENCODING_UINT8, 1);
    bad("rate-past-max", wavOf(fmtBody(1, 1, 384001, 8), d), 0xF00,
        "Unsupported sample rate 384001 Hz (1 to 384000)");
    bad("rate-0", wavOf(fmtBody(1, 1, 0, 8), d), 0xF00, "Unsupported sample rate 0 Hz (1 to 384000)");
    {
        // A data chunk claiming more than the file holds is cut to what is there.
        Bytes c;
        chunk(c, "fmt ", fmtBody(1, 1, 8000, 8));
        chunk(c, "data", d, 3858759733u);
        ok("data-past-end", riff(c), AUDIO_ENCODING_UINT8, 1);
    }
    return v;
}

}  // namespace

TEST(Wav, ParsesFormatsAndRefusesBadFiles) {
    for (const WavCase& c : wavCases()) {
        SCOPED_TRACE(c.name);
        // The spy's counters are static, so each case has to clear them before it opens its own
        // source.
        StreamSpy::reset();
        AudioFormat format{};
        InputStream s{};
        Caught caught = catchOf([&] { s = wavInputStream(&format, StreamSpy::over(c.file)); });
        // After a failed open the caller has no stream to close, so the opening function itself
        // must close the source, exactly once.
        if (c.code) {
            EXPECT_TRUE(caught.thrown);
            EXPECT_EQ(caught.code, c.code);
            EXPECT_EQ(caught.message, c.message);
            EXPECT_EQ(caught.cause, c.cause);
            EXPECT_EQ(StreamSpy::closes, 1);  // the source goes with the failure
            continue;
        }
        ASSERT_FALSE(caught.thrown) << caught.message;
        EXPECT_EQ(format.encoding, c.encoding);
        EXPECT_EQ(format.bytesPerFrame, c.bytesPerFrame);
        EXPECT_TRUE(format.littleEndian);
        EXPECT_EQ(s.remaining, 24u);
        // Only the data chunk comes out, in pieces of any size.
        uint8_t buf[64];
        // Five bytes end inside a frame for the larger formats, so this also shows that a WAV read
        // need not be a multiple of the frame size. The second read asks for 59 bytes and gets the
        // 19 left.
        size_t got = s.read(&s, 5, buf);
        got += s.read(&s, sizeof buf - got, buf + got);
        EXPECT_EQ(got, 24u);
        EXPECT_EQ(s.read(&s, sizeof buf, buf), 0u);
        EXPECT_EQ(Bytes(buf, buf + 24), samples(24));
        EXPECT_EQ(s.remaining, 0u);
        s.close(&s);
        EXPECT_EQ(StreamSpy::closes, 1);
    }
}

TEST(Wav, AnAbsurdSampleRateIsRefusedBeforeAnyAllocation) {
    Bytes file = wavOf(fmtBody(1, 2, 4294967295u, 16), samples(24));
    AudioFormat format{};
    // Created after the file's bytes are built, so the fixture's own memory stays out of the
    // count.
    AllocSpy spy;
    Caught caught = catchOf([&] { wavInputStream(&format, memoryInputStream(file.size(), file.data())); });
    // Copied at once, so that nothing the expectations do can enter the figure.
    long allocations = AllocSpy::allocations;
    EXPECT_EQ(caught.code, 0xF00u);
    EXPECT_EQ(caught.message, "Unsupported sample rate 4294967295 Hz (1 to 384000)");
    EXPECT_EQ(allocations, 0);
}

TEST(Wav, FileSeeksFromTheFirstDataByte) {
    Bytes c;
    // The odd-sized chunk moves the first sample from the usual byte 44 to 12 + 16 + 24 + 8 = 60,
    // so a seek that assumes a fixed header length lands in the wrong place.
    chunk(c, "LIST", Bytes(7, 0));
    chunk(c, "fmt ", fmtBody(1, 2, 1000, 16));
    chunk(c, "data", samples(4000));  // 1000 frames: one second
    std::string path = tempPath("seek.wav");
    writeFile(path, riff(c));
    AudioFormat format{};
    InputStream s = wavInputFile(&format, path.c_str());
    EXPECT_EQ(format.sampleRate, 1000.0);
    uint8_t buf[8];
    // At 1000 frames a second and 4 bytes a frame, 0.5 s is frame 500, byte 2000 of the data. The
    // seek must also set remaining to the 2000 bytes that follow.
    wavInputSeek(&s, 0.5);
    EXPECT_EQ(s.remaining, 2000u);
    ASSERT_EQ(s.read(&s, 8, buf), 8u);
    Bytes all = samples(4000);
    EXPECT_EQ(Bytes(buf, buf + 8), Bytes(all.begin() + 2000, all.begin() + 2008));
    wavInputSeek(&s, 0);
    ASSERT_EQ(s.read(&s, 8, buf), 8u);
    EXPECT_EQ(Bytes(buf, buf + 8), Bytes(samples(8)));
    wavInputSeek(&s, 1.0);  // the exact length is allowed; nothing is left
    EXPECT_EQ(s.read(&s, 8, buf), 0u);
    Caught far = catchOf([&] { wavInputSeek(&s, 1.5); });
    EXPECT_EQ(far.code, 0x200u);
    EXPECT_EQ(far.message, "Wav seek time 1.500000 out of bounds");
    EXPECT_EQ(catchOf([&] { wavInputSeek(&s, -0.1); }).code, 0x200u);
    s.close(&s);

    Bytes file = riff(c);
    InputStream m = wavInputStream(&format, memoryInputStream(file.size(), file.data()));
    // A stream opened over another stream cannot seek, not even to where it already stands; only
    // one from wavInputFile can.
    Caught notSeekable = catchOf([&] { wavInputSeek(&m, 0); });
    EXPECT_EQ(notSeekable.code, 0x1u);
    EXPECT_EQ(notSeekable.message, "This wav stream is not seekable");
    m.close(&m);
    unlink(path.c_str());
    // The file was just unlinked, so opening it by path must fail, here with 0x40 as in the Ogg
    // and MIDI tests.
    EXPECT_EQ(catchOf([&] { wavInputFile(&format, path.c_str()); }).code, 0x40u);
}

// ---- [SECTION] Ogg Vorbis ----

namespace {

constexpr long OGG_RATE = 44100;
constexpr long OGG_FRAMES = 44100;  // one second

// Stereo: a 440 Hz sine on the left, silence on the right.
Bytes oggFixture() {
    Bytes out;
    // The encoder asks for the frames in blocks and passes the number already done. Adding it to i
    // keeps the phase of the sine continuous from one block to the next.
    EXPECT_TRUE(oggVorbisEncode(&out, 2, OGG_RATE, 0.4f, 1234, OGG_FRAMES, [](float** buf, long done, long n) {
        for (long i = 0; i < n; i++) {
            buf[0][i] = 0.5f * sinf(2.0f * 3.14159265f * 440.0f * (float)(done + i) / OGG_RATE);
            buf[1][i] = 0.0f;
        }
    }));
    return out;
}

// Reads to the end: total frames and the energy of each channel.
long drain(InputStream* s, double energy[2]) {
    // Room for 1000 stereo float frames, 8000 bytes. The request must be a multiple of the 8-byte
    // frame, as an Ogg stream refuses other lengths.
    std::vector<float> buf(2 * 1000);
    long frames = 0;
    // Cleared on each call, so callers can pass the same array again after a seek.
    energy[0] = energy[1] = 0;
    for (;;) {
        size_t n = s->read(s, buf.size() * 4, buf.data());
        if (n == 0) return frames;
        EXPECT_EQ(n % 8, 0u);
        for (size_t i = 0; i < n / 8; i++) {
            energy[0] += buf[2 * i] * buf[2 * i];
            energy[1] += buf[2 * i + 1] * buf[2 * i + 1];
        }
        frames += (long)(n / 8);
    }
}

}  // namespace

TEST(Ogg, DecodesAndSeeksAFile) {
    Bytes ogg = oggFixture();
    std::string path = tempPath("tone.ogg");
    writeFile(path, ogg);
    AudioFormat format{};
    InputStream s = oggInputFile(&format, path.c_str());
    EXPECT_EQ(format.channels, 2u);
    EXPECT_EQ(format.sampleRate, 44100.0);
    EXPECT_EQ(format.encoding, AUDIO_ENCODING_FLOAT32);
    EXPECT_EQ(format.bytesPerFrame, 8u);
    // A file's length is known when it opens: 44100 * 8 = 352800 bytes. The same data read through
    // a stream reports 0xFFFFFFFF instead.
    EXPECT_EQ(s.remaining, (size_t)OGG_FRAMES * 8);

    // The refused read must not consume anything: the drain that follows still has to count all
    // 44100 frames.
    Caught odd = catchOf([&] {
        float b[4];
        s.read(&s, 10, b);
    });
    EXPECT_EQ(odd.code, 0x1u);
    EXPECT_EQ(odd.message, "Read length 10 is not a multiple of the frame size 8");

    double e[2];
    EXPECT_EQ(drain(&s, e), OGG_FRAMES);
    // The mean square of a sine is half its squared amplitude: 0.5 * 0.5 / 2 = 0.125. Vorbis is
    // lossy, so both channels are compared with a tolerance.
    EXPECT_NEAR(e[0] / OGG_FRAMES, 0.125, 0.01);  // mean square of a 0.5 sine, on the left only
    EXPECT_LT(e[1] / OGG_FRAMES, 1e-4);

    // A quarter of a second is left after 0.75 s, 11025 frames, and the count must be exact to the
    // frame. The stream had already ended, so this also shows that a seek revives it.
    oggInputSeek(&s, 0.75);
    EXPECT_EQ(drain(&s, e), OGG_FRAMES / 4);
    oggInputSeek(&s, 0.0);
    EXPECT_EQ(drain(&s, e), OGG_FRAMES);
    // Unlike the WAV seek, which accepts the exact length, an Ogg seek to the exact length is
    // already out of bounds.
    Caught far = catchOf([&] { oggInputSeek(&s, 1.0); });
    EXPECT_EQ(far.code, 0x200u);
    EXPECT_EQ(far.message, "Ogg seek time 1.000000 out of bounds");
    s.close(&s);
    unlink(path.c_str());

    Caught missing = catchOf([&] { oggInputFile(&format, path.c_str()); });
    EXPECT_EQ(missing.code, 0x40u);
    EXPECT_NE(missing.message.find(path), std::string::npos);
}

TEST(Ogg, DecodesAStreamAndRefusesBadData) {
    Bytes ogg = oggFixture();
    StreamSpy::reset();
    AudioFormat format{};
    InputStream s = oggInputStream(&format, StreamSpy::over(ogg));
    EXPECT_EQ(s.remaining, 0xFFFFFFFFu);
    double e[2];
    EXPECT_EQ(drain(&s, e), OGG_FRAMES);
    Caught seek = catchOf([&] { oggInputSeek(&s, 0.5); });
    EXPECT_EQ(seek.code, 0x1u);
    EXPECT_EQ(seek.message, "This ogg stream is not seekable");
    s.close(&s);
    EXPECT_EQ(StreamSpy::closes, 1);

    // Garbage, a cut file and a corrupted one.
    Bytes garbage(5000, 0x42);
    // The first page takes 58 bytes: 27 of header, 1 of segment table and 30 of identification
    // packet. The cut therefore leaves that page whole but loses the other two header packets
    // Vorbis needs.
    Bytes cut(ogg.begin(), ogg.begin() + 60);
    for (const Bytes* b : {&garbage, &cut}) {
        StreamSpy::reset();
        Caught bad = catchOf([&] { oggInputStream(&format, StreamSpy::over(*b)); });
        EXPECT_EQ(bad.code, 0xF00u);
        EXPECT_EQ(bad.message, "Invalid ogg vorbis file");
        EXPECT_EQ(StreamSpy::closes, 1);
    }
    // The fixed seed gives the same random numbers on each run, so a failing round can be
    // repeated.
    std::mt19937 rng(3);
    for (int round = 0; round < 40; round++) {
        Bytes b = ogg;
        // Up to 20 bytes change, all from offset 4000 on. A round may still open and decode to the
        // end or may fail; both are accepted, but a failure has to be 0xF00.
        for (int i = 0; i < 20; i++) b[4000 + rng() % (b.size() - 4000)] = (uint8_t)rng();
        Caught c = catchOf([&] {
            InputStream t = oggInputStream(&format, memoryInputStream(b.size(), b.data()));
            // The close is registered before drain runs, so the stream is closed even if decoding
            // throws halfway.
            TRY {
                FINALLY(0, inputStreamCloseV, &t);
                drain(&t, e);
            } END_TRY
        });
        if (c.thrown) {
            EXPECT_EQ(c.code, 0xF00u);
        }
    }
}

namespace {

// The page's checksum: polynomial 0x04C11DB7, most significant bit first,
// over the page with its checksum field zero.
void oggPageSeal(uint8_t* page, size_t length) {
    // The checksum field, bytes 22 to 25, counts as zero in the sum, so the old value has to go
    // before the loop.
    memset(page + 22, 0, 4);
    uint32_t crc = 0;
    for (size_t i = 0; i < length; i++) {
        crc ^= (uint32_t)page[i] << 24;
        // The shift binds tighter than the xor: the register moves up one bit, and the polynomial
        // is mixed in only if the bit shifted out was 1.
        for (int b = 0; b < 8; b++) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    // The sum runs from the most significant bit, yet the field is stored low byte first.
    for (int i = 0; i < 4; i++) page[22 + i] = (uint8_t)(crc >> 8 * i);
}

// The fixture with another sample rate in its identification header, the first page's only packet.
Bytes oggWithRate(uint32_t rate) {
    Bytes ogg = oggFixture();
    // Byte 26 holds the number of segment table entries, the table starts at byte 27, and its
    // entries add up to the body's length. With one entry of 30, the body starts at 28 and the
    // page ends at 58.
    size_t segments = ogg[26];
    size_t body = 27 + segments, length = body;
    for (size_t i = 0; i < segments; i++) length += ogg[27 + i];
    EXPECT_EQ(memcmp(&ogg[body], "\x01vorbis", 7), 0);
    // The rate follows 7 bytes of packet type and "vorbis", 4 of version and 1 of channel count,
    // hence offset 12, low byte first.
    for (int i = 0; i < 4; i++) ogg[body + 12 + i] = (uint8_t)(rate >> 8 * i);
    // Without a new checksum the decoder would reject the page as damaged, and the tests would
    // never reach the check of the rate.
    oggPageSeal(ogg.data(), length);
    return ogg;
}

}  // namespace

TEST(Ogg, AnAbsurdSampleRateIsRefused) {
    AudioFormat format{};
    // The patched page still decodes at a plausible rate: the checksum is right.
    Bytes plausible = oggWithRate(22050);
    InputStream s = oggInputStream(&format, memoryInputStream(plausible.size(), plausible.data()));
    EXPECT_EQ(format.sampleRate, 22050.0);
    s.close(&s);

    Bytes ogg = oggWithRate(4294967295u);
    std::string path = tempPath("rate.ogg");
    writeFile(path, ogg);
    // Started only after the fixture and the file exist, so the live figure covers what the two
    // refused opens leave behind.
    AllocSpy spy;
    StreamSpy::reset();
    Caught stream = catchOf([&] { oggInputStream(&format, StreamSpy::over(ogg)); });
    Caught file = catchOf([&] { oggInputFile(&format, path.c_str()); });
    long live = AllocSpy::live;
    unlink(path.c_str());
    for (const Caught* c : {&stream, &file}) {
        EXPECT_EQ(c->code, 0xF00u);
        EXPECT_EQ(c->message, "Unsupported sample rate 4294967295 Hz (1 to 384000)");
    }
    // Only the stream variant reads through the spy, so one close is expected although two opens
    // failed.
    EXPECT_EQ(StreamSpy::closes, 1);
    EXPECT_EQ(live, 0);
}

TEST(Ogg, SourceFailuresPassTheDecoderAndComeBack) {
    Bytes ogg = oggFixture();
    AudioFormat format{};
    // While opening.
    StreamSpy::reset();
    // The source breaks after 100 bytes, inside the headers. Its own code and message must reach
    // the caller, not the decoder's "Invalid ogg vorbis file".
    StreamSpy::failAfterBytes = 100;
    Caught open = catchOf([&] { oggInputStream(&format, StreamSpy::over(ogg)); });
    EXPECT_EQ(open.code, 0xF0u);
    EXPECT_EQ(open.message, "disk on fire");
    EXPECT_EQ(StreamSpy::closes, 1);
    // While reading.
    StreamSpy::reset();
    InputStream s = oggInputStream(&format, StreamSpy::over(ogg));
    // Sets the limit to what opening has already consumed, so the next read of the source fails
    // while data the decoder holds can still come out first.
    StreamSpy::failAfterBytes = StreamSpy::readBytes;
    double e[2];
    Caught read = catchOf([&] { drain(&s, e); });
    EXPECT_EQ(read.code, 0xF0u);
    EXPECT_EQ(read.message, "disk on fire");
    // A failed read does not close the source: the stream still belongs to the caller, and this
    // close must be the only one.
    s.close(&s);
    EXPECT_EQ(StreamSpy::closes, 1);
}

// ---- [SECTION] MIDI ----

namespace {

struct SoundFont {
    tsf* font;
    SoundFont() : font(tsf_load_filename(SOUNDFONT_PATH)) {}
    ~SoundFont() { tsf_close(font); }
};

SoundFont& soundFont() {
    // Loaded on first use and kept until the program exits, so the tests share one load. A config
    // only borrows the font, and closing it in a test would break the later ones.
    static SoundFont f;
    return f;
}

MidiConfig config(bool stereo = true) { return MidiConfig{soundFont().font, 36, 44100, 1.0f, (uint8_t)stereo}; }

// Frames until the stream ends (at most limit), and their energy.
long renderAll(InputStream* s, uint32_t bytesPerFrame, long limit, double* energy) {
    std::vector<float> buf(4410 * 2);
    long frames = 0;
    *energy = 0;
    // The limit is looked at only between reads of up to 4410 frames, so the result can pass it by
    // less than one read. With a limit of 132400, full reads stop at 31 * 4410 = 136710; a limit
    // that is a multiple of 4410 is met exactly.
    while (frames < limit) {
        size_t n = s->read(s, 4410 * bytesPerFrame, buf.data());
        if (n == 0) break;
        EXPECT_EQ(n % bytesPerFrame, 0u);
        for (size_t i = 0; i < n / 4; i++) *energy += buf[i] * buf[i];
        frames += (long)(n / bytesPerFrame);
    }
    return frames;
}

}  // namespace

TEST(Midi, RendersToItsLengthAndEnds) {
    ASSERT_NE(soundFont().font, nullptr);
    MidiConfig c = config();
    AudioFormat format{};
    EXPECT_EQ(midiFormatGet(&format, &c), 8u);
    EXPECT_EQ(format.channels, 2u);
    EXPECT_EQ(format.encoding, AUDIO_ENCODING_FLOAT32);
    Bytes song = midiNote(2000);
    StreamSpy::reset();
    InputStream s = midiInputStream(StreamSpy::over(song), &c, false);
    EXPECT_EQ(StreamSpy::closes, 1);  // read and closed at once
    EXPECT_EQ(s.remaining, 0xFFFFFFFFu);
    EXPECT_EQ(midiGetMillisecondLength(&s), 2000.0);
    EXPECT_FALSE(midiIsStopped(&s));
    double energy;
    // The ten-second limit is far above the expected 88200 frames (2000 ms * 44.1), so a stream
    // that fails to end makes the count wrong instead of hanging the test.
    long frames = renderAll(&s, 8, 10 * 44100, &energy);
    EXPECT_NEAR(frames, 88200, 1);
    EXPECT_GT(energy, 1.0);
    EXPECT_GE(midiGetMillisecondPosition(&s), 1999.9);
    float b[16];
    EXPECT_EQ(s.read(&s, sizeof b, b), 0u);
    s.close(&s);

    // Mono frames are 4 bytes.
    MidiConfig mono = config(false);
    EXPECT_EQ(midiFormatGet(&format, &mono), 4u);
    InputStream m = midiInputStream(memoryInputStream(song.size(), song.data()), &mono, false);
    EXPECT_NEAR(renderAll(&m, 4, 10 * 44100, &energy), 88200, 1);
    EXPECT_GT(energy, 0.5);
    m.close(&m);
}

TEST(Midi, LoopsStopsAndSeeks) {
    MidiConfig c = config();
    Bytes song = midiNote(1000);
    InputStream s = midiInputStream(memoryInputStream(song.size(), song.data()), &c, true);
    double energy;
    EXPECT_GE(renderAll(&s, 8, 3 * 44100 + 100, &energy), 3 * 44100 + 100);  // never ends
    // More than three passes of a one-second piece have been rendered; a position below 1000 ms
    // shows that it starts again with each pass.
    EXPECT_LT(midiGetMillisecondPosition(&s), 1000.0);
    EXPECT_GT(energy, 1.0);
    midiStop(&s);
    EXPECT_TRUE(midiIsStopped(&s));
    s.close(&s);

    // A seek into the held note makes it sound; after its end it is quiet.
    Bytes later = midiOf({{0, {0xC0, 0}}, {0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}, {192, {0xB0, 7, 100}}});
    InputStream t = midiInputStream(memoryInputStream(later.size(), later.data()), &c, false);
    // The deltas add up to 288 ticks, and 96 ticks last 500 ms, so the length is 1500 ms. The note
    // sounds from 0 to 500 ms, and the late controller event only keeps the piece going after it.
    EXPECT_EQ(midiGetMillisecondLength(&t), 1500.0);
    std::vector<float> buf(2 * 2205);
    // The note's start lies before this point, so the seek itself has to bring the note to life
    // for the next read to have energy.
    midiSeek(&t, 0.25);
    EXPECT_EQ(midiGetMillisecondPosition(&t), 250.0);
    EXPECT_FALSE(midiIsStopped(&t));
    ASSERT_EQ(t.read(&t, buf.size() * 4, buf.data()), buf.size() * 4);
    double held = 0;
    for (float v : buf) held += v * v;
    EXPECT_GT(held, 0.1);
    midiSeek(&t, 0.75);
    // Each read covers 50 ms and overwrites the last, so only 850 to 900 ms is measured. The first
    // two give a note left from before the seek time to fade.
    for (int i = 0; i < 3; i++) ASSERT_EQ(t.read(&t, buf.size() * 4, buf.data()), buf.size() * 4);
    double after = 0;
    for (float v : buf) after += v * v;
    EXPECT_LT(after, 1e-6);
    t.close(&t);
}

TEST(Midi, EmptyAndInvalidFiles) {
    MidiConfig c = config();
    // Everything at time 0: length 0, ends at once.
    Bytes zero = midiOf({{0, {0xC0, 0}}, {0, {0x90, 60, 100}}});
    InputStream s = midiInputStream(memoryInputStream(zero.size(), zero.data()), &c, false);
    EXPECT_EQ(midiGetMillisecondLength(&s), 0.0);
    // With a length of 0 the stream counts as stopped before anything is read, even though the
    // file starts a note.
    EXPECT_TRUE(midiIsStopped(&s));
    float b[16];
    EXPECT_EQ(s.read(&s, sizeof b, b), 0u);
    s.close(&s);

    Bytes bad = midiNote(1000);
    // The last track becomes shorter than its chunk header declares, which must fail the load and
    // still close the source.
    bad.resize(bad.size() - 3);
    StreamSpy::reset();
    Caught invalid = catchOf([&] { midiInputStream(StreamSpy::over(bad), &c, false); });
    EXPECT_EQ(invalid.code, 0xF00u);
    EXPECT_EQ(invalid.message, "Invalid MIDI file");
    EXPECT_EQ(StreamSpy::closes, 1);

    // A format no stream plays is refused by name.
    Bytes format2 = midiNote(1000);
    // The header chunk's format number follows 8 bytes of id and length and is stored high byte
    // first, so byte 9 is its low half.
    format2[9] = 2;
    StreamSpy::reset();
    Caught unsupported = catchOf([&] { midiInputStream(StreamSpy::over(format2), &c, false); });
    EXPECT_EQ(unsupported.code, 0xF00u);
    EXPECT_EQ(unsupported.message, "Unsupported MIDI file format 2");
    EXPECT_EQ(StreamSpy::closes, 1);

    Caught missing = catchOf([&] { midiInputFile("/nonexistent/song.mid", &c, false); });
    EXPECT_EQ(missing.code, 0x40u);
}

// Files without notes are valid pieces: silence as long as the file.
TEST(Midi, FilesWithoutNotesPlayAsSilenceOfTheirLength) {
    MidiConfig c = config();
    const Bytes tempo = {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    const struct {
        const char* name;
        Bytes file;
        double lengthMs;
    } pieces[] = {
        {"programs and controllers", midiOf({{0, {0xC0, 0}}, {96, {0xB0, 7, 100}}, {96, {0xB0, 10, 64}}}), 1000},
        {"all notes off", midiOf({{0, {0xB0, 123, 0}}, {96, {0xB1, 123, 0}}, {96, {0xB0, 120, 0}}}), 1000},
        {"pitch bend and pressure", midiOf({{0, {0xE0, 0, 0x40}}, {48, {0xD0, 20}}, {48, {0xA0, 60, 9}}}), 500},
        {"tempo only", midiOf({{0, tempo}, {96, tempo}}), 500},
        {"a track's end after its rest", midiOf({{192, {0xFF, 0x2F, 0x00}}}), 1000},
        {"controllers at time 0", midiOf({{0, {0xB0, 7, 100}}}), 0},
        {"no events", midiOf({}), 0},
    };
    for (const auto& p : pieces) {
        SCOPED_TRACE(p.name);
        StreamSpy::reset();
        InputStream s{};
        Caught open = catchOf([&] { s = midiInputStream(StreamSpy::over(p.file), &c, false); });
        ASSERT_FALSE(open.thrown) << open.message;
        EXPECT_EQ(StreamSpy::closes, 1);
        EXPECT_EQ(midiGetMillisecondLength(&s), p.lengthMs);
        double energy;
        // One millisecond is 44.1 frames: 1000 ms gives 44100 and 500 ms gives 22050. The one
        // frame of tolerance allows for rounding at the end.
        EXPECT_NEAR(renderAll(&s, 8, 10 * 44100, &energy), p.lengthMs * 44.1, 1);
        // Exact equality is meant: with no note started there is no voice to add even a tiny
        // sample.
        EXPECT_EQ(energy, 0.0);
        float b[16];
        EXPECT_EQ(s.read(&s, sizeof b, b), 0u);
        s.close(&s);

        // Looping, it never ends and stays silent.
        InputStream l = midiInputStream(memoryInputStream(p.file.size(), p.file.data()), &c, true);
        EXPECT_EQ(renderAll(&l, 8, 3 * 44100, &energy), 3 * 44100);
        EXPECT_EQ(energy, 0.0);
        l.close(&l);
    }
}

// Streams opened in turn over one synthesiser: each starts from a silent,
// reset one and plays much as over a copy of its own; the closes leave it open.
TEST(Midi, StreamsInTurnShareOneSynthesiser) {
    MidiConfig c = config();
    // The copy has voices and channels of its own, so what the test plays on it does not disturb
    // the font the other tests use.
    tsf* shared = tsf_copy(c.soundFont);
    ASSERT_NE(shared, nullptr);
    tsf_set_output(shared, TSF_STEREO_INTERLEAVED, 44100, c.gain);
    auto render = [](InputStream* s, size_t frames) {
        std::vector<float> v(frames * 2);
        EXPECT_EQ(s->read(s, v.size() * 4, v.data()), v.size() * 4);
        return v;
    };

    Bytes held = midiNote(2000);
    InputStream a = midiInputStreamShared(memoryInputStream(held.size(), held.data()), shared, &c, false);
    EXPECT_EQ(midiGetSynth(&a), shared);
    // Half a second of a two-second note, so the stream closes while a voice is still sounding;
    // the next check confirms that.
    render(&a, 22050);
    EXPECT_GT(tsf_active_voice_count(shared), 0);
    a.close(&a);

    // The note held when the first stream closed is gone.
    Bytes quiet = midiOf({{0, {0xB0, 7, 100}}, {192, {0xB0, 7, 90}}});
    InputStream b = midiInputStreamShared(memoryInputStream(quiet.size(), quiet.data()), shared, &c, false);
    double energy;
    // The events span 192 ticks, 1000 ms. A voice left over from the first stream would show up as
    // energy here.
    EXPECT_NEAR(renderAll(&b, 8, 10 * 44100, &energy), 44100, 1);
    EXPECT_EQ(energy, 0.0);
    b.close(&b);

    Bytes song = midiNote(1000);
    InputStream own = midiInputStream(memoryInputStream(song.size(), song.data()), &c, false);
    InputStream over = midiInputStreamShared(memoryInputStream(song.size(), song.data()), shared, &c, false);
    double ownEnergy, overEnergy;
    EXPECT_NEAR(renderAll(&over, 8, 10 * 44100, &overEnergy), 44100, 1);
    EXPECT_NEAR(renderAll(&own, 8, 10 * 44100, &ownEnergy), 44100, 1);
    EXPECT_GT(ownEnergy, 1.0);
    // The two renderings need only be close, so total energy is compared within 2 percent rather
    // than sample by sample.
    EXPECT_NEAR(overEnergy, ownEnergy, ownEnergy * 0.02);
    own.close(&own);
    over.close(&over);

    StreamSpy::reset();
    // A missing synthesiser is refused, but the source was already handed over, so it must be
    // closed all the same.
    Caught none = catchOf([&] { midiInputStreamShared(StreamSpy::over(song), nullptr, &c, false); });
    EXPECT_EQ(none.code, 0x1u);
    EXPECT_EQ(StreamSpy::closes, 1);
    // Closed by the test, which made the copy, and only after the streams that play through it.
    tsf_close(shared);
}

// A looping piece of no length, even sought before its start, renders
// silence: its end is never reached again and again in one read.
TEST(Midi, ALoopingPieceOfNoLengthNeverSpins) {
    MidiConfig c = config();
    for (const Bytes& file : {midiOf({}), midiOf({{0, {0xC0, 0}}, {0, {0xB0, 7, 100}}})}) {
        InputStream s = midiInputStream(memoryInputStream(file.size(), file.data()), &c, true);
        EXPECT_EQ(midiGetMillisecondLength(&s), 0.0);
        // Before the start, at it and past the end: with no length, each of these has to yield
        // full reads of silence.
        for (double at : {-0.5, 0.0, 2.0}) {
            SCOPED_TRACE(at);
            midiSeek(&s, at);
            double energy;
            EXPECT_EQ(renderAll(&s, 8, 44100, &energy), 44100);
            EXPECT_EQ(energy, 0.0);
        }
        s.close(&s);
    }
}
