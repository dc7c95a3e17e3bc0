// PNG as the texture loader reads it: the first byte picks the file name's
// tags, the rest is the file. The pixels are decoded, processed and measured
// as for an upload, and every byte the upload would hand to OpenGL is read.
#include "FuzzTarget.h"
#include "format/PNG.h"
#include "res/ResourceLoader.h"
#include "res/Textures.h"

namespace {

constexpr const char* TAGS[] = {".a", ".p", ".b", ".lp", ".mip", ".2x2"};

void body(const uint8_t* data, size_t size) {
    if (size < 1 || size - 1 > UINT32_MAX) return;
    std::string path = "textures/fuzz";
    for (size_t i = 0; i < sizeof TAGS / sizeof TAGS[0]; i++)
        if (data[0] >> i & 1) path += TAGS[i];
    path += ".png";
    TextureLoadSettings settings = kvrTextureDefaults();
    textureTagsParse(&settings, path.c_str());
    LodePNGImage image;
    pngInitMemory(&image, (uint32_t)(size - 1), data + 1);
    TRY {
        FINALLY(0, disposeV, &image);
        textureLoadProcess(&image, &settings);
        TexFormatChoice format = textureLoadFormat(&image, &settings);
        size_t sample = image.color.bitdepth == 16 ? 2 : 1;
        size_t bytes = (size_t)image.width * image.height * format.componentCount * sample;
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < bytes; i++) sum = sum + image.data[i];
        (void)sum;
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_png = {"png", nullptr, body, EXC_IO | EXC_FORMAT};
