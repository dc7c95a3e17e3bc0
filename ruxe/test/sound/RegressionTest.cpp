// Inputs that once broke a stream reader (sound/regressions): each opens
// cleanly or is refused with an engine error, and nothing is left allocated.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "AudioStream.h"
#include "CaptureSupport.h"
#include "SoundSupport.h"
#include "TestPaths.h"

namespace {

std::string regression(const char* name) { return std::string(SOUND_REGRESSIONS) + "/" + name; }

Bytes readAll(const std::string& path) {
    Bytes b;
    FILE* f = fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return b;
    int c;
    while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
    fclose(f);
    return b;
}

}  // namespace

// A 44-byte file whose data chunk claims about 3.9 GB: loaders size
// their block by the stream's count, so the count is what the file holds.
TEST(Regression, WavDataChunkPastTheEndIsCut) {
    std::string path = regression("wav-data-size.wav");
    AudioFormat format{};
    AllocSpy spy;
    InputStream s = wavInputFile(&format, path.c_str());
    EXPECT_EQ(s.remaining, 0u);
    uint8_t buf[64];
    EXPECT_EQ(s.read(&s, sizeof buf, buf), 0u);
    s.close(&s);

    Bytes file = readAll(path);
    ASSERT_EQ(file.size(), 44u);
    file.insert(file.end(), {1, 2, 3, 4});
    InputStream m = wavInputStream(&format, memoryInputStream(file.size(), file.data()));
    EXPECT_EQ(m.remaining, 4u);
    EXPECT_EQ(m.read(&m, sizeof buf, buf), 4u);
    EXPECT_EQ(m.read(&m, sizeof buf, buf), 0u);
    m.close(&m);
    EXPECT_EQ(AllocSpy::live, 0);
}

// The seekable open fails inside libvorbisfile, which keeps 8 bytes of its own
// (kept out of the leak check by tools/lsan-suppressions.txt); the engine's part is freed.
TEST(Regression, OggFailedSeekableOpenIsRefused) {
    std::string path = regression("ogg-open-leak.ogg");
    AudioFormat format{};
    AllocSpy spy;
    Caught file = catchOf([&] { oggInputFile(&format, path.c_str()); });
    EXPECT_TRUE(file.thrown);
    EXPECT_EQ(file.code, 0xF00u);
    EXPECT_EQ(file.message, "Invalid ogg vorbis file");
    // Read front to back without seeking, the same bytes may decode; whatever
    // comes out, a failure is a format error and the stream is freed.
    Bytes bytes = readAll(path);
    Caught stream = catchOf([&] {
        InputStream s = oggInputStream(&format, memoryInputStream(bytes.size(), bytes.data()));
        TRY {
            FINALLY(0, inputStreamCloseV, &s);
            std::vector<float> buf(format.channels * 1024);
            while (s.read(&s, buf.size() * 4, buf.data())) {
            }
        } END_TRY
    });
    if (stream.thrown) {
        EXPECT_EQ(stream.code, 0xF00u);
    }
    EXPECT_EQ(AllocSpy::live, 0);
#if defined(__SANITIZE_ADDRESS__)
    // Run outside CTest, the leak check would fail the program at its end.
    const char* options = getenv("LSAN_OPTIONS");
    EXPECT_NE(options ? strstr(options, SOUND_LSAN_SUPPRESSIONS) : nullptr, nullptr)
        << "LSAN_OPTIONS must name " << SOUND_LSAN_SUPPRESSIONS;
#endif
}
