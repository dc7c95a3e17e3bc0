// Material textures of the models: structure and geep surfaces, house facades,
// rolling stock and the pine canopy. None carries text: a model shows what it
// is by its shape.
#include "TexFamilies.h"

// Surfaces of a model: a base colour from the name, and panels, windows or ribs.
Image texSurface(const CatEntry& e, int size) {
    const std::string& n = e.name();
    Image img = imgNew(size, size, 4);
    Rgba base = nameColour(e.path, 0.45f, 0.75f);
    fillNoise(img, 0, 0, size, size, base, 0.1f, fnv(e.path), 4);
    Mask m(size, size);
    Pen p{&m, 0, 0, float(size), float(size)};
    uint32_t h = fnv(n);
    int style = int(h % 4);
    if (n.find("Wooden") != std::string::npos || n == "loggingCamp" || n == "sawmill") style = 4;
    if (n.find("tanker") != std::string::npos || n.find("Silo") != std::string::npos) style = 5;
    switch (style) {
    case 0: // windows
        for (int r = 0; r < 4; r++)
            for (int i = 0; i < 4; i++)
                p.rect(0.08f + 0.23f * float(i), 0.1f + 0.23f * float(r), 0.22f + 0.23f * float(i),
                       0.24f + 0.23f * float(r));
        paint(img, m, argb(0xFF304058));
        break;
    case 1: // vertical ribs
        for (int i = 0; i < 12; i++) p.rect(float(i) / 12, 0, float(i) / 12 + 0.025f, 1);
        paint(img, m, shade(base, 0.65f));
        break;
    case 2: // panels
        for (int i = 0; i <= 4; i++) {
            p.rect(0, float(i) / 4 - 0.008f, 1, float(i) / 4 + 0.008f);
            p.rect(float(i) / 4 - 0.008f, 0, float(i) / 4 + 0.008f, 1);
        }
        paint(img, m, shade(base, 0.55f));
        break;
    case 3: // stripes
        p.rect(0, 0.4f, 1, 0.48f);
        p.rect(0, 0.55f, 1, 0.6f);
        paint(img, m, argb(0xFFF0E0C0));
        break;
    case 4: // planks
        for (int i = 0; i < 10; i++) p.rect(0, float(i) / 10, 1, float(i) / 10 + 0.012f);
        paint(img, m, argb(0xFF4A3018));
        break;
    default: // tank bands
        for (int i = 0; i < 4; i++) p.rect(0.1f + 0.27f * float(i), 0, 0.14f + 0.27f * float(i), 1);
        paint(img, m, shade(base, 0.6f));
        break;
    }
    return img;
}


// Facades of the town's houses: wall, roof edge, a door on cell 0 and windows elsewhere.
static Image matFacade(const CatEntry& e) {
    int cs = 64, cols, rows;
    texGrid(e, cols, rows);
    Image img = imgNew(cs * cols, cs * rows, 4);
    Rgba wall = nameColour(e.name(), 0.3f, 0.85f);
    for (int k = 0; k < e.cells; k++) {
        int x0 = (k % cols) * cs, y0 = (k / cols) * cs;
        fillNoise(img, x0, y0, cs, cs, wall, 0.08f, fnv(e.path) + uint32_t(k), 4);
        Mask m(img.width, img.height);
        Pen p{&m, float(x0), float(y0), float(cs), float(cs)};
        p.rect(0, 0, 1, 0.12f);
        paint(img, m, argb(0xFF8A3A2A));
        m.clear();
        if (k == 0) p.rect(0.38f, 0.5f, 0.62f, 1);
        else p.rect(0.15f, 0.3f, 0.4f, 0.6f), p.rect(0.6f, 0.3f, 0.85f, 0.6f);
        if (k >= 2) p.rect(0.15f, 0.7f, 0.85f, 0.78f);
        paint(img, m, argb(0xFF34485E));
    }
    return img;
}

// Rolling stock: engines get a cab with windows and a stripe, wagons the look of their kind.
static Image matTrain(const CatEntry& e) {
    const std::string& n = e.name();
    const int size = 128;
    Image img = imgNew(size, size, 4);
    Mask m(size, size);
    Pen p{&m, 0, 0, float(size), float(size)};
    auto has = [&](const char* s) { return n.find(s) != std::string::npos; };
    auto flush = [&](Rgba c) {
        paint(img, m, c);
        m.clear();
    };
    if (n == "tankerStickers") {
        // Hazard diamonds: a flame for fuel, a drop for liquids.
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 2; j++) {
                float cx = 0.25f + 0.5f * float(i), cy = 0.25f + 0.5f * float(j);
                p.poly({{cx, cy - 0.2f}, {cx + 0.2f, cy}, {cx, cy + 0.2f}, {cx - 0.2f, cy}});
                flush(i == j ? argb(0xFFF08020) : argb(0xFFF0E020));
                Pen q{&m, float(size) * (cx - 0.1f), float(size) * (cy - 0.1f), float(size) * 0.2f, float(size) * 0.2f};
                if (i) gDrop(q);
                else q.poly({{0.5f, 0.0f}, {0.62f, 0.35f}, {0.82f, 0.22f}, {0.88f, 0.7f}, {0.5f, 1.0f}, {0.12f, 0.7f}, {0.3f, 0.35f}});
                flush(argb(0xFF101010));
            }
        return img;
    }
    bool wooden = has("Wooden"), composite = has("Composite");
    bool wagon = has("boxcar") || has("flatcar") || has("hopper") || has("tanker") || has("reefer") ||
                 has("refrigerated");
    Rgba base = wooden ? argb(0xFF8A5A30) : composite ? argb(0xFFD8D8D0) : nameColour(n, 0.5f, 0.7f);
    fillNoise(img, 0, 0, size, size, base, 0.08f, fnv(e.path), 4);
    if (wooden) {
        for (int i = 0; i < 12; i++) p.rect(0, float(i) / 12, 1, float(i) / 12 + 0.012f);
        flush(argb(0xFF4A3018));
    } else if (has("tanker")) {
        for (int i = 0; i < 3; i++) p.rect(0, 0.2f + 0.3f * float(i), 1, 0.24f + 0.3f * float(i));
        flush(shade(base, 0.6f));
    } else if (has("hopper")) {
        for (int i = -4; i < 8; i++) p.line(float(i) / 4, 1, float(i) / 4 + 0.5f, 0, 0.03f);
        flush(shade(base, 0.65f));
    } else if (has("flatcar")) {
        for (int i = 0; i < 8; i++) p.rect(float(i) / 8, 0, float(i) / 8 + 0.015f, 1);
        flush(shade(base, 0.6f));
    } else if (wagon) {
        for (int i = 0; i < 16; i++) p.rect(float(i) / 16, 0, float(i) / 16 + 0.02f, 1);
        flush(shade(base, 0.7f));
        if (has("reefer") || has("refrigerated")) p.rect(0, 0.45f, 1, 0.55f), flush(argb(0xFF3060C0));
    } else {
        // An engine: cab windows, a stripe and a dark underframe.
        for (int i = 0; i < 3; i++) p.rect(0.08f + 0.3f * float(i), 0.1f, 0.3f + 0.3f * float(i), 0.32f);
        flush(argb(0xFF203040));
        p.rect(0, 0.5f, 1, 0.58f);
        flush(argb(0xFFF0D040));
    }
    if (composite) p.rect(0, 0, 1, 0.04f), p.rect(0, 0.96f, 1, 1), flush(argb(0xFF606060));
    p.rect(0, 0.88f, 1, 1);
    flush(argb(0xFF202020));
    return img;
}

static Image matPine(int size) {
    Image img = imgNew(size, size, 4);
    fillNoise(img, 0, 0, size, size, argb(0xFF1E4A22), 0.2f, 77, 8);
    Mask m(size, size);
    Pen p{&m, 0, 0, float(size), float(size)};
    for (int i = 0; i < 60; i++) {
        float x = rnd(i, 0, 5), y = rnd(i, 1, 5);
        p.line(x, y, x + 0.06f, y + 0.04f, 0.012f);
        p.line(x, y, x - 0.06f, y + 0.04f, 0.012f);
    }
    paint(img, m, argb(0xFF4C8A3C));
    return img;
}

static Image matStructure(const CatEntry& e) { return texSurface(e, 128); }
static Image matPineCanopy(const CatEntry&) { return matPine(128); }
static Image matPalette(const CatEntry&) {
    return gradient(16, 16, [](float u, float v) { return hsv(u, 0.6f, 0.4f + 0.6f * v); });
}
static Image matSignals(const CatEntry& e) {
    CatEntry icon = e;
    icon.names = {"icons", "signals"};
    return texIcon(icon);
}

// The refinery's flare stack: four cells side by side, the cold stack with a
// sooty tip, then the burning one (tip white hot, the stack glowing orange
// towards the top), repeated. The refinery moves to the second cell while it
// works. Rows run from the tip (top fifth of the image) down the stack.
static Image matFlare(const CatEntry&) {
    return gradient(128, 64, [](float u, float v) {
        const bool lit = u >= 0.25f;
        auto mix = [](Rgba a, Rgba b, float k) {
            return Rgba{u8((a.r + (b.r - a.r) * k) / 255.0f), u8((a.g + (b.g - a.g) * k) / 255.0f),
                        u8((a.b + (b.b - a.b) * k) / 255.0f), 255};
        };
        if (v < 0.17f) return lit ? argb(0xFFFFF2B0) : argb(0xFF3A3632);
        const Rgba metal = argb(0xFFA0A6AC);
        // Bands every tenth of the stack.
        const bool band = int(v * 40) % 4 == 0;
        const Rgba stack = band ? shade(metal, 0.7f) : metal;
        if (!lit) return stack;
        const float glow = 1.0f - (v - 0.17f) / 0.83f;
        return mix(stack, argb(0xFFFF8A30), 0.35f + 0.65f * glow * glow);
    });
}

using MatFn = Image (*)(const CatEntry&);

// Entries drawn by name first, then by their top folder.
static const TexRow<MatFn> matByName[] = {
    {"oilRefineryTower", matFlare},
    {"palette", matPalette},
    {"signals", matSignals},
};
static const TexRow<MatFn> matByFolder[] = {
    {"structures geep", matStructure},
    {"house", matFacade},
    {"trains", matTrain},
    {"trees", matPineCanopy},
};

Image texMaterial(const CatEntry& e) {
    if (e.names[0] == "structures")
        if (const auto* r = texRowFind(matByName, e.name())) return r->draw(e);
    const auto* r = texRowFind(matByFolder, e.names[0]);
    return r ? r->draw(e) : texSurface(e, 128);
}
