// The top-level textures that are not pointers: ground, noise and gradient
// maps, paper and panel backgrounds, card and contract frames, and the tile
// markers the builders draw over the map.
#include "TexFamilies.h"

// ---- [SECTION] whole images ----

using MiscFn = Image (*)(const CatEntry&);

// The terrain's colour comes from its vertices (sand, grass, rock, snow by
// height); the ground texture only adds grain, so it stays a light neutral.
static Image miscGround(const CatEntry& e) {
    Image img = imgNew(256, 256, 4);
    fillNoise(img, 0, 0, 256, 256, argb(0xFFDCDAD4), 0.12f, fnv(e.path), 8);
    return img;
}

static Image miscNoise(const CatEntry& e) { return greyNoise(e.name() == "noiseB" ? 128 : 256, fnv(e.path), 8); }

static Image miscAlphaRamp(const CatEntry&) {
    return gradient(64, 64, [](float, float v) { return Rgba{255, 255, 255, u8(v)}; });
}

static Image miscRadial(const CatEntry& e) {
    const std::string& n = e.name();
    return gradient(64, 64, [&](float u, float v) {
        float r = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2;
        if (n == "dot64") return Rgba{255, 255, 255, u8((1 - r) * 8)};
        if (n == "darkCenter") return Rgba{0, 0, 0, u8(1 - r)};
        return Rgba{255, 255, 255, u8(1 - r)};
    });
}

// The title's shine, drawn in the title colour: opaque everywhere (the letters
// must read whatever the band's position), darker towards the foot of the
// letters, with one slanted bright band. u repeats, so the band can be scrolled
// across the title; the bottom rows are the dark shade of the letters' shadow.
static Image miscLogoShine(const CatEntry&) {
    return gradient(128, 32, [](float u, float v) {
        if (v > 0.9f) return Rgba{70, 70, 70, 255};
        float d = u - 0.5f + (v - 0.45f) * 0.12f;
        d -= std::floor(d + 0.5f);
        float band = std::exp(-d * d / (2 * 0.025f * 0.025f));
        float g = 0.72f - 0.2f * v / 0.9f + 0.3f * band;
        return Rgba{u8(g), u8(g), u8(g), 255};
    });
}

// The achievement badge's shine, drawn in the badge's colour over its dark
// plate: one soft slanted band, faint enough that the title reads through it;
// u repeats, so the band can sweep across the badge.
static Image miscBadgeShine(const CatEntry&) {
    return gradient(64, 64, [](float u, float v) {
        float d = u - 0.5f + (v - 0.5f) * 0.3f;
        d -= std::floor(d + 0.5f);
        const float band = std::exp(-d * d / (2 * 0.12f * 0.12f));
        return Rgba{255, 255, 255, u8(0.28f * band)};
    });
}

// The achievement badge's frame, drawn in the badge's colour: light grey with
// one bright stripe per period of u (which repeats, so the stripes can run
// round the badge) and a darker rim at both edges of v.
static Image miscBadgeFrame(const CatEntry&) {
    return gradient(64, 16, [](float u, float v) {
        const float c = 0.5f + 0.5f * std::cos(2 * PI * u);
        const float rim = std::min(v, 1 - v) < 0.15f ? 0.7f : 1.0f;
        const float g = (0.68f + 0.32f * c * c * c) * rim;
        return Rgba{u8(g), u8(g), u8(g), 255};
    });
}

static Image miscLinear(const CatEntry& e) {
    const std::string& n = e.name();
    return gradient(64, 64, [&](float u, float v) {
        if (n == "diugr") return Rgba{255, 255, 255, u8((u + v) / 2)};
        if (n == "listnt") return Rgba{255, 255, 255, u8(0.35f - 0.25f * v)};
        float d = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
        return Rgba{255, 255, 255, u8(1 - d * 8)};
    });
}

static Image miscRainbow(const CatEntry&) {
    return gradient(256, 8, [](float u, float) { return hsv(u, 0.9f, 1.0f); });
}

// The sky the sea mirrors, as a sphere map: the middle is what a surface
// facing the viewer reflects (deep blue, letting the ground below show a
// little), the rim the pale, more mirroring horizon; a few soft rings give
// the waves something to shimmer with. Blue everywhere.
static Image miscSky(const CatEntry&) {
    return gradient(128, 128, [](float u, float v) {
        float r = std::min(1.0f, std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2);
        float t = r * r * (0.85f + 0.15f * std::cos(r * 40));
        return Rgba{u8(0.14f + 0.42f * t), u8(0.34f + 0.38f * t), u8(0.62f + 0.3f * t), u8(0.72f + 0.2f * t)};
    });
}

static Image miscChecker(const CatEntry&) {
    return gradient(16, 16, [](float u, float v) {
        bool d = (u < 0.5f) != (v < 0.5f);
        uint8_t g = d ? 200 : 255;
        return Rgba{g, g, g, 255};
    });
}

static Image miscPanel(const CatEntry& e) {
    const std::string& n = e.name();
    int s = n == "npBack" ? 32 : 128;
    Image img = imgNew(s, s, 4);
    Rgba base = n == "paper" ? argb(0xFFEEE2C4) : n == "shopBG" ? argb(0xFF2E3A4A) : argb(0xE0303438);
    fillNoise(img, 0, 0, s, s, base, 0.06f, fnv(e.path), 4);
    Mask m(s, s);
    Pen p{&m, 0, 0, float(s), float(s)};
    if (n == "netFiller")
        for (int i = 0; i < 8; i++) p.rect(float(i) / 8, 0, float(i) / 8 + 0.01f, 1), p.rect(0, float(i) / 8, 1, float(i) / 8 + 0.01f);
    if (n == "npBack") p.rect(0, 0, 1, 0.04f), p.rect(0, 0.96f, 1, 1), p.rect(0, 0, 0.04f, 1), p.rect(0.96f, 0, 1, 1);
    paint(img, m, argb(0xFF808890));
    return img;
}

static Image miscRain(const CatEntry& e) {
    uint32_t seed = fnv(e.path);
    return gradient(64, 64, [&](float u, float v) {
        int col = int(u * 16);
        float ph = rnd(col, 0, seed);
        float f = std::fmod(v + ph, 1.0f);
        return Rgba{200, 210, 255, uint8_t((f < 0.2f && rnd(col, 1, seed) > 0.4f) ? 120 : 0)};
    });
}

static Image miscDots(const CatEntry& e) {
    const std::string& n = e.name();
    return gradient(16, 16, [&](float u, float v) {
        int x = int(u * 16), y = int(v * 16);
        bool on = n == "tileDots" ? (x % 4 == 1 && y % 4 == 1) : ((x + y) % 2 == 0);
        return Rgba{255, 255, 255, uint8_t(on ? 255 : 0)};
    });
}

// Surfaces shared with the models, some with a pattern of their own on top.
static Image miscSurface(const CatEntry& e) {
    const std::string& n = e.name();
    Image img = texSurface(e, 128);
    Mask m(128, 128);
    Pen p{&m, 0, 0, 128, 128};
    if (n == "warningPost") {
        for (int i = -4; i < 4; i++) p.poly({{float(i) / 4, 1}, {float(i) / 4 + 0.125f, 1}, {float(i) / 4 + 1.125f, 0}, {float(i) / 4 + 1, 0}});
        paint(img, m, argb(0xFF101010));
    }
    if (n == "wheat") {
        fillNoise(img, 0, 0, 128, 128, argb(0xFFD8B848), 0.2f, fnv(e.path), 8);
        for (int i = 0; i < 16; i++) p.line(float(i) / 16 + 0.03f, 1, float(i) / 16, 0.3f, 0.015f);
        paint(img, m, argb(0xFFA08020));
    }
    return img;
}

// ---- [SECTION] drawn cells ----

static void cellFrame(TexCell& c) {
    const std::string& n = c.e.name();
    const Pen& p = c.p;
    if (n == "cardTile") fillNoise(c.img, c.x0, c.y0, c.cw, c.ch, argb(0xFF3A4A5A), 0.08f, c.seed, 4);
    p.rect(0, 0, 1, 0.04f), p.rect(0, 0.96f, 1, 1), p.rect(0, 0, 0.04f, 1), p.rect(0.96f, 0, 1, 1);
    c.flush(c.k == 0 ? argb(0xFFD0B060) : argb(0xFF90A0B0));
    if (n == "cardSlot2") {
        for (int i = 0; i < 8; i++) p.rect(0.1f + 0.1f * float(i), 0.48f, 0.15f + 0.1f * float(i), 0.52f);
        c.flush(argb(0x80FFFFFF));
    }
}

static void cellBanner(TexCell& c) {
    c.p.poly({{0, 0}, {0.92f, 0}, {1, 0.5f}, {0.92f, 1}, {0, 1}});
    c.flush(c.e.name() == "contractBanner" ? argb(0xFFB03030) : argb(0x80B03030));
}

// Repeated along the tag from both ends: the same in every column, a body
// with a darker rim along the top and the bottom.
static void cellPriceTag(TexCell& c) {
    c.p.rect(0, 0, 1, 1), c.flush(argb(0xFFE0C060));
    c.p.rect(0, 0, 1, 0.07f), c.p.rect(0, 0.93f, 1, 1), c.flush(argb(0xFFA08030));
}

// The tutorials' GUI frame reads one column: solid from its outer edge
// (v 0.1875) to past the middle, clear at its inner edge (v 0.6875).
static void cellFrameBand(TexCell& c) {
    c.p.rect(0, 0, 1, 0.56f);
    c.flush(argb(0xFFFFFFFF));
}

static void cellRing(TexCell& c) {
    c.p.ring(0.5f, 0.5f, 0.38f, 0.48f);
    c.flush(argb(0xFFFFFFFF));
}

static void cellMarker(TexCell& c) {
    const std::string& n = c.e.name();
    const Pen& p = c.p;
    int k = c.k;
    static const uint32_t hl[4] = {0xFFFFFFFF, 0xFF40F040, 0xFFF04040, 0xFFF0F040};
    Rgba col = argb(hl[k & 3]);
    if (n == "trackPreview") {
        drawLinePiece(c.img, Line::Track, 0, k, p.ox, p.oy, p.sx);
        return;
    }
    if (n == "signalDirPreview") {
        gArrow(p, k ? PI : 0);
        col = argb(0xFFFFFFFF);  // both ways alike: the Rail Builder tints them
    } else if (n == "pathBlockage" || n == "tileBan") {
        gCross(p);
        col = argb(0xFFF03030);
    } else if (n == "landscaping") {
        p.poly({{0.1f, 0.9f}, {0.5f, 0.9f - 0.25f * float(k + 1)}, {0.9f, 0.9f}});
        col = argb(0xC0C09050);
    } else if (n == "tileHighlight") {
        // The tutorials' frames take one piece per tile by which of its sides
        // lie on the frame's border: all four; top and left; top, bottom and
        // left; top, left and right. They mirror and turn them by texture
        // coordinates, which skip the outer 1/32 of each piece.
        const float t = 0.16f;
        const bool bottom = k == 0 || k == 2, right = k == 0 || k == 3;
        p.rect(0, 0, 1, t), p.rect(0, 0, t, 1);
        if (bottom) p.rect(0, 1 - t, 1, 1);
        if (right) p.rect(1 - t, 0, 1, 1);
        col = argb(0xFFFFFFFF);  // the frame's blink tints it
    } else {
        float t = n == "tileSuggestion" ? 0.03f : 0.06f;
        p.rect(0, 0, 1, t), p.rect(0, 1 - t, 1, 1), p.rect(0, 0, t, 1), p.rect(1 - t, 0, 1, 1);
    }
    c.flush(col);
}

// The path being built: its direction forward and back.
// White, so that the path-failure view's colour shows as it is.
static void cellPathArrow(TexCell& c) {
    gArrow(c.p, c.k ? PI : 0);
    c.flush(argb(0xFFF4F4F4));
}

static void cellDisc(TexCell& c) {
    c.p.disc(0.5f, 0.5f, 0.4f);
    c.flush(nameColour(c.e.name()));
}

template <int W, int H, void (*Draw)(TexCell&)> static Image miscCells(const CatEntry& e) {
    return texCells(e, W, H, Draw);
}

// ---- [SECTION] table ----

static const TexRow<MiscFn> miscRows[] = {
    {"ground", miscGround},
    {"groundBump noiseB", miscNoise},
    {"alphaGradient", miscAlphaRamp},
    {"cirgr dot64 darkCenter", miscRadial},
    {"logoShine", miscLogoShine},
    {"achievementBorder", miscBadgeFrame},
    {"achievementShine", miscBadgeShine},
    {"diugr listnt outlineG", miscLinear},
    {"rainbow", miscRainbow},
    {"envi", miscSky},
    {"transparencyGrid", miscChecker},
    {"paper shopBG npBack netFiller", miscPanel},
    {"rain", miscRain},
    {"stippleCur tileDots", miscDots},
    {"hangarCeiling hangarCeilingBeam freighter shippingContainer warningPost wheat", miscSurface},
    {"cardFrame contractFrame cardSlot2 cardTile", miscCells<128, 176, cellFrame>},
    {"contractBanner contractBannerSoft", miscCells<128, 32, cellBanner>},
    {"priceTag", miscCells<128, 32, cellPriceTag>},
    {"depositMarker", miscCells<64, 64, cellRing>},
    {"guiHighlight", miscCells<64, 64, cellFrameBand>},
    {"pathArrows", miscCells<64, 64, cellPathArrow>},
    {"tileCursor tileHighlight tileSuggestion signalDirPreview trackPreview pathBlockage tileBan landscaping",
     miscCells<64, 64, cellMarker>},
};

Image texMisc(const CatEntry& e) {
    const auto* r = texRowFind(miscRows, e.name());
    return r ? r->draw(e) : texCells(e, 64, 64, cellDisc);
}
