// The mouse pointers. cursor .. cursor4 are one arrow at the sizes of the UI
// scales; the pointer is painted with its top-left pixel at the mouse, so the
// arrow's tip is that pixel. The tool cursors are drawn centred.
#include "TexFamilies.h"

// The arrow in units of its height, tip at (0, 0).
static const std::vector<Pt> arrowShape = {{0, 0},       {0, 0.8f},     {0.2f, 0.63f}, {0.33f, 0.93f},
                                           {0.45f, 0.88f}, {0.32f, 0.58f}, {0.56f, 0.58f}};

// Pixel sizes of cursor, cursor1 .. cursor4: 16 at a UI scale of 1, growing with it.
static int arrowSize(std::string_view name) {
    static const char* const names[5] = {"cursor", "cursor1", "cursor2", "cursor3", "cursor4"};
    for (int i = 0; i < 5; i++)
        if (name == names[i]) return 16 + 4 * i;
    return 0;
}

static void drawArrow(Image& img, Mask& m) {
    // One pixel of outline around the tip keeps the tip itself on pixel (0, 0):
    // the light body starts at pixel 1, the dark outline covers pixel 0.
    float s = float(img.height) - 2;
    std::vector<Pt> pts;
    for (Pt q : arrowShape) pts.push_back({q.x * s / float(img.width - 2), q.y});
    Pen{&m, 1, 1, float(img.width - 2), s}.poly(pts);
}

static void drawCrossRails(Image&, Mask& m) {
    gRails(Pen{&m, 0, 0, 32, 32});
}

static void drawMultiRails(Image& img, Mask& m) {
    drawCrossRails(img, m);
    gRails(Pen{&m, 8, 8, 24, 24});
}

static void drawMove(Image&, Mask& m) {
    for (int i = 0; i < 4; i++) gArrow(Pen{&m, 0, 0, 32, 32}, float(i) * PI / 2, 0.9f);
}

static const TexRow<void (*)(Image&, Mask&)> cursorRows[] = {
    {"cursor cursor1 cursor2 cursor3 cursor4", drawArrow},
    {"moveCursor", drawMove},
    {"trackCursor", drawCrossRails},
    {"multiTrackCursor", drawMultiRails},
};

bool texIsCursor(std::string_view name) { return texRowFind(cursorRows, name) != nullptr; }

Image texCursor(const CatEntry& e) {
    int s = arrowSize(e.name());
    if (!s) s = 32;
    Image img = imgNew(s, s, 4);
    Mask m(s, s);
    if (const auto* r = texRowFind(cursorRows, e.name())) r->draw(img, m);
    Mask outline = dilate(m, 1);
    // The arrow's tip is the hot spot: its pixel is fully drawn.
    if (arrowSize(e.name())) outline.add(0, 0, 1);
    paint(img, outline, argb(0xFF101010));
    paint(img, m, argb(0xFFFFFFFF));
    return img;
}
