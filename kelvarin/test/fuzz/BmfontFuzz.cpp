// BMFont binary fonts: read from a stream, then text measured and laid out
// with the glyphs and kerning pairs the file gave.
#include "FuzzTarget.h"
#include "Stream.h"
#include "format/BMFont.h"

namespace {

void countQuad(void* data, const BmfGlyph*, int, int, float, float, int, int, float, float) {
    ++*static_cast<int*>(data);
}

void body(const uint8_t* data, size_t size) {
    InputStream in = memoryInputStream(size, data);
    BMFont font;
    bmfInit(&font, &in);
    TRY {
        FINALLY(0, disposeV, &font);
        static const char TEXT[] = "Kelvarin AV To\nWa \xc3\xa9t\xe2\x82\xac \xf0\x9f\x9a\x82 long line of words";
        bmfName(&font);
        bmfWidth(&font, TEXT, 0);
        bmfWidth(&font, TEXT, 40);
        bmfHeight(&font, TEXT, 0, 40);
        bmfKerning(&font, 'A', 'V');
        int quads = 0;
        bmfBuild(&font, TEXT, 0, 40, 0.5f, 0.5f, &quads, countQuad);
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_bmfont = {"bmfont", nullptr, body, EXC_IO | EXC_FORMAT};
