// Shared fixtures of the GUI tests: a fixed-advance font built in memory
// (every printable ASCII glyph 6 wide, lines 10 high), leaf components that
// record their updates, and a fresh GUI root per test.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "Stream.h"
#include "format/BMFont.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "tk/Input.h"

namespace guitest {

constexpr int GLYPH_ADVANCE = 6, LINE_HEIGHT = 10;

template <class T>
void append(std::vector<uint8_t>& out, const T& value) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

inline std::vector<uint8_t> fixedFontFile() {
    std::vector<uint8_t> out;
    append(out, (uint32_t)BMF_MAGIC);
    auto block = [&](uint8_t type, const std::vector<uint8_t>& payload) {
        out.push_back(type);
        append(out, (uint32_t)payload.size());
        out.insert(out.end(), payload.begin(), payload.end());
    };
    std::vector<uint8_t> info(14, 0);
    const char name[] = "Fixed Mono";  // "mono": each glyph is as wide as its advance
    info.insert(info.end(), name, name + sizeof name);
    block(1, info);
    BmfCommon c;
    memset(&c, 0, sizeof c);
    c.lineHeight = LINE_HEIGHT;
    c.base = 8;
    c.scaleW = 128;
    c.scaleH = 128;
    c.pages = 1;
    std::vector<uint8_t> common;
    append(common, c);
    block(2, common);
    const char page[] = "fixed_1.png";
    block(3, std::vector<uint8_t>(page, page + sizeof page));
    std::vector<uint8_t> chars;
    for (uint32_t ch = 32; ch < 127; ch++) {
        BmfGlyph g;
        memset(&g, 0, sizeof g);
        g.id = ch;
        g.width = GLYPH_ADVANCE;
        g.height = LINE_HEIGHT;
        g.xadvance = GLYPH_ADVANCE;
        append(chars, g);
    }
    block(4, chars);
    return out;
}

// The font, read once per test and disposed after it.
struct FixedFont {
    BMFont font;
    FixedFont() {
        const std::vector<uint8_t> bytes = fixedFontFile();
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        bmfInit(&font, &in);
    }
    ~FixedFont() { dispose(&font.disposable); }
};

// Every GUI test starts from a new root at scale 1 with the fixed font and
// no buttons down.
class GuiTest : public ::testing::Test {
protected:
    FixedFont fixed;
    void SetUp() override {
        guiInit(1.0, &fixed.font, &fixed.font);
        memset(mbState, 0, sizeof mbState);
    }
    void TearDown() override {
        dispose(&guiRoot.disposable);
        memset(mbState, 0, sizeof mbState);
    }
};

// A Filler with a preferred size whose update runs a test's function.
struct Probe {
    Filler* filler;
    std::function<void()> onUpdate;
    int updates = 0;
};

inline void probeUpdate(Component* c, GuiPoint) {
    Probe* p = static_cast<Probe*>(c->userData);
    p->updates++;
    if (p->onUpdate) p->onUpdate();
}

inline Filler* probeFiller(Probe* p, int32_t w, int32_t h) {
    p->filler = fillerNewL(LOC);
    p->filler->component.sizeHint.value = propPackSize(w, h);
    p->filler->component.userData = p;
    p->filler->component.update = probeUpdate;
    return p->filler;
}

inline Filler* sizedFiller(int32_t w, int32_t h) {
    Filler* f = fillerNewL(LOC);
    f->component.sizeHint.value = propPackSize(w, h);
    return f;
}

struct Rect {
    int32_t x, y, w, h;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
inline Rect rectOf(const Component* c) { return Rect{c->x, c->y, c->w, c->h}; }
inline std::ostream& operator<<(std::ostream& o, const Rect& r) {
    return o << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

}  // namespace guitest
