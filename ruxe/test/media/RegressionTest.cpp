// Inputs that once broke a reader, kept beside the tests in regressions/:
// each must be refused with a clear engine error, reading nothing out of
// bounds (the ASan build checks that part).
#include <gtest/gtest.h>
#include <lodepng.h>
#include <string.h>

#include <string>

#include "Memory.h"
#include "format/OVO.h"
#include "format/PNG.h"
#include "format/TextFile.h"
#include "res/ResourceLoader.h"

#include "CaptureSupport.h"
#include "TestPaths.h"

namespace {

std::string regression(const char* name) { return std::string(RUXE_MEDIA_REGRESSIONS) + "/" + name; }

// The texture loader's steps before the upload, as it takes a file.
void loadPixels(const std::string& path) {
    TextureLoadSettings s;
    memset(&s, 0, sizeof s);
    s.columns = s.rows = 1;
    textureTagsParse(&s, path.c_str());
    LodePNGImage image;
    TRY {
        pngInitFile(&image, path.c_str());
        FINALLY(EXC_ANY, disposeV, &image);
        textureLoadProcess(&image, &s);
        textureLoadFormat(&image, &s);
    } END_TRY
    dispose(&image.disposable);
}

TEST(Regressions, PackedPaletteWithTheSingleChannelTagIsRefused) {
    // 7x5 at one bit a pixel: lodepng's rows are packed, so the one-byte-a-pixel
    // conversion read past them.
    Thrown t = captureThrow([] { loadPixels(regression("palette-depth1.a.png")); });
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(t.message, "Unsuitable png bit depth 1");
}

TEST(Regressions, OvoGroupIndicesPastTheGroupsAreRefused) {
    struct Case {
        const char* file;
        unsigned line;
        const char* cause;
    } cases[] = {
        // A list names group 0 and there is no group block at all.
        {"ovo-primitive-group.ovo", 2, "Primitive group 0 out of range (0 groups)"},
        // Group 7 of one: the model loader would read past the names.
        {"ovo-group-oob-loader.ovo", 8, "Primitive group 7 out of range (1 groups)"},
    };
    for (const Case& c : cases) {
        char* text = txtRead(regression(c.file).c_str());
        OVO ovo;
        Thrown t = captureThrow([&] { ovoInit(&ovo, text); });
        ofree(LOC, text);
        EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT) << c.file;
        EXPECT_EQ(t.message, "OVO parsing failed on line " + std::to_string(c.line)) << c.file;
        EXPECT_EQ(t.cause, c.cause) << c.file;
        EXPECT_EQ(ovo.disposable.state, DISPOSABLE_DISPOSED) << c.file;
    }
}

}  // namespace
