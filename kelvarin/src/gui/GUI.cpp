#include "gui/GUI.h"

#include <GL/gl.h>
#include <malloc.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "GL/Texture.h"
#include "Struts.h"
#include "glfw2.h"
#include "gui/PaintHold.h"
#include "tk/Input.h"

GuiRoot guiRoot;
Component* keyboardFocus;

GuiStyle guiDefaultStyle = {{
    0xFF4060FF,  // window title bar and frame
    0xFFFFFFFF,  // window title text
    0xFF808080,  // button face
    0xFFC0C0C0,  // button face, on
    0xFF404040,  // button face, off
    0xFF000000,  // button text and icons
    0xFFFFFFFF,  // label background
    0xFF000000,  // label text
}};

GuiStyle guiStyleBlue = {{0xFF80A0C0, 0xFFFFFFFF, 0xFF80A0C0, 0xFFCCD8FF, 0xFFAABBCC, 0xFF000000, 0xFFBBCCDD,
                          0xFF000000}};
GuiStyle guiStyleRed = {{0xFFCC0000, 0xFFFFFFFF, 0xFFCC0000, 0xFFFF4040, 0xFFCCAAAA, 0xFFFFFFFF, 0xFFDD4444,
                         0xFFFFFFFF}};
GuiStyle guiStyleGrey = {{0xFFAAAAAA, 0xFFFFFFFF, 0xFFAAAAAA, 0xFFEEEEEE, 0xFFBBBBBB, 0xFF000000, 0xFFCCCCCC,
                          0xFF000000}};
GuiStyle guiStyleOrange = {{0xFFC0A080, 0xFFFFFFFF, 0xFFC0A080, 0xFFFFD8CC, 0xFFCCBBAA, 0xFF000000, 0xFFDDCCBB,
                            0xFF000000}};
GuiStyle guiStyleYellow = {{0xFFB4AA5A, 0xFFFFFFFF, 0xFFC8C080, 0xFFF4F0B0, 0xFFBBBBAA, 0xFF000000, 0xFFCCCCBB,
                            0xFF000000}};
GuiStyle guiStyleGreen = {{0xFF80C080, 0xFFFFFFFF, 0xFF80C080, 0xFFCCFFCC, 0xFFAACCAA, 0xFF000000, 0xFFBBDDBB,
                            0xFF000000}};
GuiStyle guiStyleTeal = {{0xFF80C0A0, 0xFFFFFFFF, 0xFF80C0A0, 0xFFCCFFD8, 0xFFAACCBB, 0xFF000000, 0xFFBBDDCC,
                           0xFF000000}};
GuiStyle guiStyleViolet = {{0xFFAA99BB, 0xFFDDBBFF, 0xFFAA99BB, 0xFFEEDDFF, 0xFFBBAACC, 0xFF200840, 0xFFC0BBC8,
                             0xFF200840}};
GuiStyle guiStyleRose = {{0xFFB2A2A2, 0xFFFFEEEE, 0xFFB2A2A2, 0xFFF6E6E6, 0xFFC3B3B3, 0xFF110000, 0xFFD4C4C4,
                           0xFF110000}};

// ---- [SECTION] root and mouse ----

namespace {

void guiDispose(Disposable* d) { textStateDestroy(&reinterpret_cast<GuiRoot*>(d)->tooltip); }

int32_t roundHalfAway(double v) { return (int32_t)round(v); }

}  // namespace

void guiInit(double uiScale, BMFont* font, BMFont* titleFont) {
    // Mesa's software renderer takes and frees a block of megabytes per draw.
    // With the allocator's adaptive limits that block ends up on top of the
    // heap, which is then given back to the system and taken again, with
    // page faults and copies, many times a frame. Fixed limits keep it.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    memset(&guiRoot, 0, sizeof guiRoot);
    disposableInitL(LOC, &guiRoot.disposable, guiDispose);
    guiRoot.disposable.name = "guiRoot";
    guiRoot.font = font;
    guiRoot.titleFont = titleFont;
    guiRoot.style = &guiDefaultStyle;
    guiRoot.uiScale = uiScale;
    guiRoot.doubleClickTime = 0.4;
}

void guiResize(Component* root, int32_t pixelWidth, int32_t pixelHeight) {
    guiRoot.pixelWidth = pixelWidth;
    guiRoot.pixelHeight = pixelHeight;
    guiRoot.width = roundHalfAway(pixelWidth / guiRoot.uiScale);
    guiRoot.height = roundHalfAway(pixelHeight / guiRoot.uiScale);
    if (root) {
        root->x = root->y = 0;
        root->w = guiRoot.width;
        root->h = guiRoot.height;
    }
}

void guiMouseUpdate(Component* root, int32_t pixelX, int32_t pixelY) {
    const GuiPoint p{roundHalfAway(pixelX / guiRoot.uiScale), roundHalfAway(pixelY / guiRoot.uiScale)};
    guiRoot.hovered = root->childAt(root, p);
    root->update(root, p);
}

MouseState guiMouseState(Component* c, uint32_t button) {
    const uint8_t s = button < INPUT_BUTTON_COUNT ? mbState[button] : 0;
    const uint32_t bit = button < 32 ? 1u << button : 0;
    const bool mine = guiRoot.captured == c, other = guiRoot.captured && !mine;
    if (s & (INPUT_HELD | INPUT_PRESSED)) {
        if (mine && (guiRoot.captureMask & bit)) return MOUSE_HELD;
        if (other) return MOUSE_NONE;
        if (guiRoot.hovered != c) return MOUSE_NONE;
        if (!(s & INPUT_PRESSED)) return MOUSE_HOVER;  // went down in an earlier frame
        guiRoot.captured = c;
        guiRoot.captureMask |= bit;
        return MOUSE_PRESS;
    }
    if (mine) {
        if (!(guiRoot.captureMask & bit)) return MOUSE_HOVER;
        guiRoot.captureMask &= ~bit;
        if (!guiRoot.captureMask) guiRoot.captured = nullptr;
        return MOUSE_RELEASE;
    }
    if (other) return MOUSE_NONE;
    return guiRoot.hovered == c ? MOUSE_HOVER : MOUSE_NONE;
}

bool guiHasMouse(Component* c) { return (guiRoot.captured ? guiRoot.captured : guiRoot.hovered) == c; }

bool guiPointerIn(Component* c) { return c && componentIsAncestor(c, guiRoot.hovered); }

bool guiHasCapture(Component* c, uint32_t button) {
    return guiRoot.captured == c && button < 32 && (guiRoot.captureMask & (1u << button));
}

int32_t guiScaled(double length) {
    const int32_t n = roundHalfAway(length * guiRoot.uiScale);
    return n < 1 ? 1 : n;
}

void guiReleaseCapture(Component* c, uint32_t button) {
    if (guiRoot.captured != c) return;
    if (button < 32) guiRoot.captureMask &= ~(1u << button);
    if (!guiRoot.captureMask) guiRoot.captured = nullptr;
}

void guiResetMouse(void) {
    guiRoot.hovered = nullptr;
    guiRoot.captured = nullptr;
    guiRoot.captureMask = 0;
}

GuiPoint guiGetMousePos(bool clamp) {
    int x, y;
    glfwGetMousePos(&x, &y);
    GuiPoint p{(int32_t)(x / guiRoot.uiScale), (int32_t)(y / guiRoot.uiScale)};
    if (clamp) {
        p.x = p.x < 0 ? 0 : p.x > guiRoot.width - 1 ? guiRoot.width - 1 : p.x;
        p.y = p.y < 0 ? 0 : p.y > guiRoot.height - 1 ? guiRoot.height - 1 : p.y;
    }
    return p;
}

// ---- [SECTION] painting ----

namespace {

// Text held back by the paint pass. A driver pays for every draw call and
// state change; the labels of one child loop are drawn by one call per font
// page when the loop ends. Held text lies wholly inside its own scissor, so
// it needs none when drawn, and anything painted over it before the loop ends
// (a sibling whose clip meets it) draws it first.
struct HeldVertex {
    float x, y, s, t;
    uint8_t rgba[4];
};

struct HeldRun {
    uint32_t glName;
    std::vector<HeldVertex> vertices;
};

// Shapes held the same way (fills, borders, icons, tiles), drawn in the
// order they were painted, all before the held text: a run is one texture
// (0: none) and one primitive, strips joined by degenerate triangles.
struct ShapeRun {
    uint32_t glName;
    uint32_t mode;
    std::vector<PaintVertex> vertices;
    int32_t x0, y0, x1, y1;  // bounds of its shapes' clips, root coordinates
};

// The clip of something held; text: of held text, which is drawn after
// every held shape.
struct HeldClip {
    PaintState clip;
    bool text;
};

// A paintPush's translation (relative to its parent) and pixel scissor box;
// attrib: pushed outside the pass, where the scissor is saved by GL itself.
struct GLLevel {
    int32_t x, y;
    int32_t scissor[4];
    bool attrib;
};

struct TextHold {
    bool painting;    // inside guiPaint
    bool shapes;      // the painting component holds its shapes (paintShapesBegin)
    std::vector<ShapeRun> shapeRuns;
    size_t shapesUsed;  // shape runs holding shapes
    size_t shapeFloor;  // the first run the painting component's next shape may join
    uint32_t depth;   // paintPush nesting
    uint64_t loops;   // bit d: a child loop that draws the held text when it ends runs at depth d
    uint64_t tails;   // bit d: the component at depth d paints nothing after its children
    std::vector<HeldRun> runs;
    size_t used;      // runs holding text
    int32_t x0, y0, x1, y1;  // bounds of the held text's clips, root coordinates
    std::vector<HeldClip> clips;  // each held text's or shape's clip
    // GL's matrix and scissor follow the paint state lazily: each paintPush
    // records its level, and only levels whose component draws through GL
    // directly (paintEnsureGL) are pushed on GL's matrix stack. A component
    // that leaves GL alone (paintDeferNext) costs the driver nothing.
    bool deferNext;
    std::vector<GLLevel> levels;  // by depth; levels[0] is the pass's own
    uint32_t glDepth;             // levels 1..glDepth are on GL's matrix stack
    bool scissorKnown;            // scissor holds GL's scissor box (inside the pass)
    int32_t scissor[4];
    // holdBox's last answer: the pixel box of the clip at these GUI and pixel sizes.
    PaintState boxClip;
    int32_t boxSize[4];
    int32_t box[4];
};

TextHold hold;

constexpr uint32_t HOLD_DEPTHS = 64;

void holdReset(void) {
    for (size_t i = 0; i < hold.used; i++) hold.runs[i].vertices.clear();
    hold.used = 0;
    for (size_t i = 0; i < hold.shapesUsed; i++) hold.shapeRuns[i].vertices.clear();
    hold.shapesUsed = 0;
    hold.x0 = hold.y0 = hold.x1 = hold.y1 = 0;
    hold.clips.clear();
}

bool meets(const PaintState& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return p.clipX < x1 && p.clipX + p.clipWidth > x0 && p.clipY < y1 && p.clipY + p.clipHeight > y0;
}

// Whether anything held (with textOnly, held text) lies in the clip p.
bool holdMeets(const PaintState& p, bool textOnly) {
    if ((!hold.used && !hold.shapesUsed) || p.clipWidth < 1 || p.clipHeight < 1) return false;
    if (!meets(p, hold.x0, hold.y0, hold.x1, hold.y1)) return false;
    for (const HeldClip& h : hold.clips) {
        if (textOnly && !h.text) continue;
        const PaintState& c = h.clip;
        if (meets(p, c.clipX, c.clipY, c.clipX + c.clipWidth, c.clipY + c.clipHeight)) return true;
    }
    return false;
}

// The run a page's quads go to: the last one of its texture, unless an
// earlier page of the same text went after it (pages keep their order).
HeldRun* holdRun(uint32_t glName, size_t* after) {
    for (size_t i = hold.used; i-- > *after;) {
        if (hold.runs[i].glName != glName) continue;
        *after = i;
        return &hold.runs[i];
    }
    if (hold.used == hold.runs.size()) hold.runs.emplace_back();
    HeldRun* r = &hold.runs[hold.used];
    r->glName = glName;
    *after = hold.used++;
    return r;
}

// The union of two clips when it is a rectangle: the same rows side by side
// or the same columns one above the other, touching or overlapping.
bool clipUnion(const PaintState& a, const PaintState& b, PaintState* out) {
    const int32_t ax1 = a.clipX + a.clipWidth, ay1 = a.clipY + a.clipHeight;
    const int32_t bx1 = b.clipX + b.clipWidth, by1 = b.clipY + b.clipHeight;
    *out = a;
    if (a.clipY == b.clipY && a.clipHeight == b.clipHeight && a.clipX <= bx1 && b.clipX <= ax1) {
        out->clipX = a.clipX < b.clipX ? a.clipX : b.clipX;
        out->clipWidth = (ax1 > bx1 ? ax1 : bx1) - out->clipX;
        return true;
    }
    if (a.clipX == b.clipX && a.clipWidth == b.clipWidth && a.clipY <= by1 && b.clipY <= ay1) {
        out->clipY = a.clipY < b.clipY ? a.clipY : b.clipY;
        out->clipHeight = (ay1 > by1 ? ay1 : by1) - out->clipY;
        return true;
    }
    return false;
}

// Records the clip of something held: what is painted over it later draws it first.
void holdClip(const PaintState& p, bool text) {
    bool same = false;
    if (!hold.clips.empty()) {
        HeldClip& l = hold.clips.back();
        const PaintState& c = l.clip;
        same = c.clipX == p.clipX && c.clipY == p.clipY && c.clipWidth == p.clipWidth && c.clipHeight == p.clipHeight;
        if (same) l.text = l.text || text;
    }
    if (!same) {
        if (hold.x1 <= hold.x0) {
            hold.x0 = p.clipX, hold.y0 = p.clipY, hold.x1 = p.clipX + p.clipWidth, hold.y1 = p.clipY + p.clipHeight;
        } else {
            hold.x0 = p.clipX < hold.x0 ? p.clipX : hold.x0;
            hold.y0 = p.clipY < hold.y0 ? p.clipY : hold.y0;
            hold.x1 = p.clipX + p.clipWidth > hold.x1 ? p.clipX + p.clipWidth : hold.x1;
            hold.y1 = p.clipY + p.clipHeight > hold.y1 ? p.clipY + p.clipHeight : hold.y1;
        }
        hold.clips.push_back(HeldClip{p, text});
    }
    // Every paintPush looks at the held clips: a list's rows, joined into
    // the one rectangle they make, cost it one look.
    while (hold.clips.size() > 1) {
        HeldClip& a = hold.clips[hold.clips.size() - 2];
        const HeldClip& b = hold.clips.back();
        PaintState u;
        if (a.text != b.text || !clipUnion(a.clip, b.clip, &u)) break;
        a.clip = u;
        hold.clips.pop_back();
    }
}

// Whether the current component's paint may be held: inside a child loop
// that draws held things, its modelview the paint offset, a clip to draw in.
bool holdOpen(void) {
    if (!hold.painting || hold.depth == 0 || hold.depth > HOLD_DEPTHS) return false;
    if (!(hold.loops >> (hold.depth - 1) & 1)) return false;
    const PaintState& p = guiRoot.paint;
    return p.clipWidth >= 1 && p.clipHeight >= 1;
}

// The pixel box of the current clip's scissor, y down, as the vertices of the
// current component's coordinates scale to it.
struct PixelBox {
    double left, right, top, bottom, sx, sy;
};

// The pixel box (y down) of a GL scissor box.
PixelBox scissorBox(const int32_t s[4], double sx, double sy) {
    PixelBox b;
    b.sx = sx, b.sy = sy;
    b.left = s[0], b.right = (double)s[0] + s[2];
    b.top = guiRoot.pixelHeight - ((double)s[1] + s[3]), b.bottom = guiRoot.pixelHeight - (double)s[1];
    return b;
}

PixelBox holdBox(void) {
    // A component asks once for each thing it holds: the last box is kept.
    const PaintState& p = guiRoot.paint;
    const int32_t size[4] = {guiRoot.width, guiRoot.height, guiRoot.pixelWidth, guiRoot.pixelHeight};
    PaintState& c = hold.boxClip;
    if (p.clipX != c.clipX || p.clipY != c.clipY || p.clipWidth != c.clipWidth || p.clipHeight != c.clipHeight ||
        memcmp(size, hold.boxSize, sizeof size) != 0 || c.clipWidth < 1) {
        guiClipToScissor(&p, hold.box);
        c = p;
        memcpy(hold.boxSize, size, sizeof size);
    }
    return scissorBox(hold.box, (double)guiRoot.pixelWidth / guiRoot.width, (double)guiRoot.pixelHeight / guiRoot.height);
}

// After the pass, also one that threw: paintPush and paintPop outside it
// start from the GL state they find.
void paintPassEnd(void) {
    hold.painting = false;
    hold.depth = hold.glDepth = 0;
    hold.deferNext = false;
    hold.scissorKnown = false;
}

// GL's matrix and scissor for the current level, from the levels recorded.
void applyLevels(void);

void setScissor(const int32_t s[4]) {
    if (hold.scissorKnown && memcmp(hold.scissor, s, sizeof hold.scissor) == 0) return;
    glScissor(s[0], s[1], s[2], s[3]);
    glCheckError(LOC, "glScissor(%d, %d, %d, %d)", s[0], s[1], s[2], s[3]);
    memcpy(hold.scissor, s, sizeof hold.scissor);
    hold.scissorKnown = true;
}

void paintTooltip(void) {
    Component* c = guiRoot.hovered;
    TooltipQuery q;
    if (!guiRoot.font || !guiTooltipCurrent(&q)) return;
    textStateValidate(&guiRoot.tooltip, guiRoot.font, q.text, 0, guiRoot.width, 0, 0);
    const int32_t tw = guiRoot.tooltip.width, th = guiRoot.tooltip.height;
    const GuiPoint at = guiTooltipPlace(c, &q, tw, th);
    glPushMatrix();
    glDisable(GL_TEXTURE_2D);
    glTranslatef((float)at.x, (float)at.y, 0);
    glColor4f(1, 1, 0.75f, 1);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2i(0, th);
    glVertex2i(0, 0);
    glVertex2i(tw, th);
    glVertex2i(tw, 0);
    glEnd();
    glCheckError(LOC, "glEnd()");
    glColor4f(0, 0, 0, 0.75f);
    glEnable(GL_TEXTURE_2D);
    bmfTextRender(&guiRoot.tooltip.layout);
    glPopMatrix();
    glCheckError(LOC, "glPopMatrix()");
}

}  // namespace

bool paintShapesBegin(void) {
    const bool was = hold.shapes;
    hold.shapes = holdOpen();
    // The component's first shape may join the last run that holds something
    // in its clip, or any run after it; the rest keep their order after it.
    hold.shapeFloor = 0;
    const PaintState& p = guiRoot.paint;
    for (size_t i = hold.shapesUsed; i-- > 0;) {
        const ShapeRun& r = hold.shapeRuns[i];
        if (meets(p, r.x0, r.y0, r.x1, r.y1)) {
            hold.shapeFloor = i;
            break;
        }
    }
    return was;
}

void paintShapesEnd(bool was) { hold.shapes = was; }

bool paintShapeHold(uint32_t glName, uint32_t mode, const PaintVertex* v, size_t n) {
    if (!hold.shapes || n == 0 || !holdOpen()) return false;
    if (mode != GL_QUADS && mode != GL_TRIANGLE_STRIP) return false;
    // Held strips are joined by two repeated vertices: an odd strip would turn
    // the triangles after it over.
    if (mode == GL_TRIANGLE_STRIP && n % 2 != 0) return false;
    const PaintState& p = guiRoot.paint;
    const float tx = (float)p.offsetX, ty = (float)p.offsetY;
    const PixelBox b = holdBox();
    for (size_t k = 0; k < n; k++) {
        const double px = (double)(v[k].x + tx) * b.sx, py = (double)(v[k].y + ty) * b.sy;
        if (px < b.left || px > b.right || py < b.top || py > b.bottom) return false;
    }
    size_t at = hold.shapesUsed;
    for (size_t i = hold.shapesUsed; i-- > hold.shapeFloor;)
        if (hold.shapeRuns[i].glName == glName && hold.shapeRuns[i].mode == mode) {
            at = i;
            break;
        }
    if (at == hold.shapesUsed) {
        if (hold.shapesUsed == hold.shapeRuns.size()) hold.shapeRuns.emplace_back();
        ShapeRun* r = &hold.shapeRuns[hold.shapesUsed++];
        r->glName = glName;
        r->mode = mode;
        r->x0 = p.clipX, r->y0 = p.clipY, r->x1 = p.clipX + p.clipWidth, r->y1 = p.clipY + p.clipHeight;
    }
    {
        ShapeRun& r = hold.shapeRuns[at];
        r.x0 = p.clipX < r.x0 ? p.clipX : r.x0;
        r.y0 = p.clipY < r.y0 ? p.clipY : r.y0;
        r.x1 = p.clipX + p.clipWidth > r.x1 ? p.clipX + p.clipWidth : r.x1;
        r.y1 = p.clipY + p.clipHeight > r.y1 ? p.clipY + p.clipHeight : r.y1;
    }
    hold.shapeFloor = at;
    std::vector<PaintVertex>& out = hold.shapeRuns[at].vertices;
    const bool join = mode == GL_TRIANGLE_STRIP && !out.empty();
    size_t end = out.size();
    out.resize(end + n + (join ? 2 : 0));
    PaintVertex* w = out.data();
    for (size_t k = 0; k < n; k++) {
        PaintVertex m = v[k];
        m.x += tx, m.y += ty;
        if (k == 0 && join) {
            w[end] = w[end - 1];
            w[end + 1] = m;
            end += 2;
        }
        w[end++] = m;
    }
    holdClip(p, false);
    return true;
}

bool paintShapesHolding(void) { return hold.shapes; }

namespace {

// Holds the text at (x, y) if it lies wholly inside the clip's box and the
// scissor box s (null: the clip's alone); TEXT_OUTSIDE when none of it lies
// in s, so that drawing it would show nothing.
enum TextHoldResult { TEXT_DRAW, TEXT_HELD, TEXT_OUTSIDE };

TextHoldResult textHold(BmfText* layout, int32_t x, int32_t y, uint32_t argb, const int32_t* s) {
    if (!holdOpen()) return TEXT_DRAW;
    const PaintState& p = guiRoot.paint;
    if (!layout->font || !layout->font->common) return TEXT_DRAW;
    // The loop found the modelview to be the paint offset (exact in floats).
    const float tx = (float)(x + p.offsetX), ty = (float)(y + p.offsetY);
    const uint32_t pages = layout->font->common->pages;
    // Everything the text covers must lie inside the scissor it would have
    // had. The mapping to pixels only grows with the coordinate, so the
    // extreme corners decide for all.
    const PixelBox b = holdBox();
    const PixelBox in = s ? scissorBox(s, b.sx, b.sy) : b;
    bool inside = true, outside = s != nullptr;
    for (uint32_t i = 0; i < pages; i++) {
        const Mesh& mesh = layout->builders[i].mesh;
        if (mesh.count == 0) continue;
        if (!layout->font->pageTextures[i]) return TEXT_DRAW;
        const MeshAttribute* a = mesh.attributes;
        const char* at = static_cast<const char*>(a[0].pointer);
        float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (uint32_t k = 0; k < mesh.count; k++, at += a[0].stride) {
            const float* v = reinterpret_cast<const float*>(at);
            x0 = v[0] < x0 ? v[0] : x0, x1 = v[0] > x1 ? v[0] : x1;
            y0 = v[1] < y0 ? v[1] : y0, y1 = v[1] > y1 ? v[1] : y1;
        }
        const double l = (double)(x0 + tx) * b.sx, r = (double)(x1 + tx) * b.sx;
        const double t = (double)(y0 + ty) * b.sy, d = (double)(y1 + ty) * b.sy;
        inside = inside && l >= b.left && r <= b.right && t >= b.top && d <= b.bottom;
        inside = inside && l >= in.left && r <= in.right && t >= in.top && d <= in.bottom;
        // No pixel centre of it lies in the box.
        outside = outside && (r <= in.left || l >= in.right || d <= in.top || t >= in.bottom);
    }
    if (outside) return TEXT_OUTSIDE;
    if (!inside) return TEXT_DRAW;
    const uint8_t rgba[4] = {(uint8_t)(argb >> 16), (uint8_t)(argb >> 8), (uint8_t)argb, (uint8_t)(argb >> 24)};
    size_t after = 0;
    for (uint32_t i = 0; i < pages; i++) {
        const Mesh& mesh = layout->builders[i].mesh;
        if (mesh.count == 0) continue;
        HeldRun* run = holdRun(texReady(layout->font->pageTextures[i]), &after);
        const MeshAttribute* a = mesh.attributes;
        const size_t first = run->vertices.size();
        run->vertices.resize(first + mesh.count);
        HeldVertex* out = &run->vertices[first];
        const char* pos = static_cast<const char*>(a[0].pointer);
        const char* tex = static_cast<const char*>(a[1].pointer);
        for (uint32_t k = 0; k < mesh.count; k++, pos += a[0].stride, tex += a[1].stride) {
            const float* v = reinterpret_cast<const float*>(pos);
            const float* t = reinterpret_cast<const float*>(tex);
            out[k] = HeldVertex{v[0] + tx, v[1] + ty, t[0], t[1], {rgba[0], rgba[1], rgba[2], rgba[3]}};
        }
    }
    holdClip(p, true);
    // GL is left as it is: a change of texturing between two draws is what
    // costs a software renderer most.
    return TEXT_HELD;
}

}  // namespace

bool paintTextHold(BmfText* layout, int32_t x, int32_t y, uint32_t argb) {
    return textHold(layout, x, y, argb, nullptr) == TEXT_HELD;
}

int paintTextHoldIn(BmfText* layout, int32_t x, int32_t y, uint32_t argb, const int32_t scissor[4]) {
    const TextHoldResult r = textHold(layout, x, y, argb, scissor);
    return r == TEXT_HELD ? 1 : r == TEXT_OUTSIDE ? -1 : 0;
}

void paintTextFlush(void) {
    if (!hold.used && !hold.shapesUsed) return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const GLboolean textured = glIsEnabled(GL_TEXTURE_2D), scissored = glIsEnabled(GL_SCISSOR_TEST);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_SCISSOR_TEST);
    glPushMatrix();
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    bool texturing = true;
    for (size_t i = 0; i < hold.shapesUsed; i++) {
        const ShapeRun& r = hold.shapeRuns[i];
        if ((r.glName != 0) != texturing) {
            texturing = r.glName != 0;
            if (texturing)
                glEnable(GL_TEXTURE_2D);
            else
                glDisable(GL_TEXTURE_2D);
        }
        if (texturing) glBindTexture(GL_TEXTURE_2D, r.glName);
        glVertexPointer(2, GL_FLOAT, sizeof(PaintVertex), &r.vertices[0].x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(PaintVertex), &r.vertices[0].s);
        glColorPointer(4, GL_FLOAT, sizeof(PaintVertex), r.vertices[0].rgba);
        glDrawArrays(r.mode, 0, (GLsizei)r.vertices.size());
    }
    if (!texturing && hold.used) glEnable(GL_TEXTURE_2D);
    for (size_t i = 0; i < hold.used; i++) {
        const std::vector<HeldVertex>& v = hold.runs[i].vertices;
        glBindTexture(GL_TEXTURE_2D, hold.runs[i].glName);
        glVertexPointer(2, GL_FLOAT, sizeof(HeldVertex), &v[0].x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(HeldVertex), &v[0].s);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(HeldVertex), v[0].rgba);
        glDrawArrays(GL_QUADS, 0, (GLsizei)v.size());
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
    // The texture cache of texBind still holds what GL has bound.
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    glColor4fv(colour);
    if (textured)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    if (scissored) glEnable(GL_SCISSOR_TEST);
    glCheckError(LOC, "paintTextFlush");
    holdReset();
}

bool paintChildrenBegin(void) {
    if (hold.depth >= HOLD_DEPTHS) {
        applyLevels();
        return false;
    }
    const bool was = hold.loops >> hold.depth & 1;
    if (!hold.painting) {
        applyLevels();
        return was;
    }
    // Text is carried into root coordinates by the paint offset alone: a
    // component that scales, turns or moves its children by its own means
    // draws their text itself. A level GL has not been given has drawn
    // nothing by its own means: it is plain when the loop it lies in is.
    bool plain;
    if (hold.glDepth < hold.depth && (hold.loops >> (hold.depth - 1) & 1)) {
        plain = true;
    } else {
        applyLevels();
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        plain = m[12] == (float)guiRoot.paint.offsetX && m[13] == (float)guiRoot.paint.offsetY && m[15] == 1.0f;
        for (int i = 0; i < 12; i++) plain = plain && m[i] == ((i % 5) == 0 ? 1.0f : 0.0f);
    }
    if (plain)
        hold.loops |= (uint64_t)1 << hold.depth;
    else
        hold.loops &= ~((uint64_t)1 << hold.depth);
    return was;
}

void paintChildrenEnd(bool was) {
    if (hold.depth >= HOLD_DEPTHS) return;
    if (was)
        hold.loops |= (uint64_t)1 << hold.depth;
    else
        hold.loops &= ~((uint64_t)1 << hold.depth);
    // A component that ends with its children, painted by such a loop, leaves
    // the text to that loop.
    const uint32_t d = hold.depth;
    if (d == 0 || !(hold.tails >> d & 1) || !(hold.loops >> (d - 1) & 1)) paintTextFlush();
}

void paintEndsWithChildren(void) {
    if (hold.depth < HOLD_DEPTHS) hold.tails |= (uint64_t)1 << hold.depth;
}

void guiPaint(Component* root) {
    if (guiRoot.width < 1 || guiRoot.height < 1) return;
    // A pass that threw leaves nothing behind for this one.
    holdReset();
    hold.depth = 0;
    hold.loops = hold.tails = 0;
    hold.shapes = false;
    hold.deferNext = false;
    hold.glDepth = 0;
    guiRoot.paint = PaintState{0, 0, 0, 0, guiRoot.width, guiRoot.height};
    if (hold.levels.empty()) hold.levels.resize(HOLD_DEPTHS);
    hold.levels[0] = GLLevel{0, 0, {0, 0, guiRoot.pixelWidth, guiRoot.pixelHeight}, false};
    glScissor(0, 0, guiRoot.pixelWidth, guiRoot.pixelHeight);
    memcpy(hold.scissor, hold.levels[0].scissor, sizeof hold.scissor);
    hold.scissorKnown = true;
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, guiRoot.width, guiRoot.height, 0, -256, 256);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glCheckError(LOC, "glLoadIdentity()");
    hold.painting = true;
    TRY {
        FINALLY(EXC_ANY, [](void*) { paintPassEnd(); }, nullptr);
        root->paint(root);
        paintTextFlush();
    } END_TRY
    paintPassEnd();
    paintTooltip();
}

bool guiTooltipCurrent(TooltipQuery* q) {
    *q = TooltipQuery{nullptr, {0, 0}, 0, 0};
    Component* c = guiRoot.hovered;
    if (guiRoot.captured || !c) return false;
    c->tooltipQuery(q, c);
    return q->text != nullptr;
}

GuiPoint guiTooltipPlace(Component* c, const TooltipQuery* q, int32_t tw, int32_t th) {
    const GuiPoint a = componentToGUI(c, q->anchor);
    int32_t y = (int32_t)((float)a.y - (float)th * q->alignY);
    if (y < 0)
        y = 0;
    else if (y + th > guiRoot.height)
        y = componentToGUI(c, GuiPoint{0, -th}).y;  // above c, flush with its top
    int32_t x = (int32_t)((float)a.x - (float)tw * q->alignX);
    if (x < 0)
        x = 0;
    else if (x + tw > guiRoot.width)
        x = guiRoot.width - tw;
    return GuiPoint{x, y};
}

void guiClipToScissor(const PaintState* clip, int32_t out[4]) {
    const int64_t pw = guiRoot.pixelWidth, ph = guiRoot.pixelHeight, gw = guiRoot.width, gh = guiRoot.height;
    // Floor and ceiling of non-negative quotients; the clip never lies left of 0.
    auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    auto ceilDiv = [&](int64_t a, int64_t b) { return -floorDiv(-a, b); };
    const int64_t x0 = floorDiv(clip->clipX * pw, gw), y0 = floorDiv(clip->clipY * ph, gh);
    const int64_t x1 = ceilDiv((clip->clipX + clip->clipWidth) * pw, gw);
    const int64_t y1 = ceilDiv((clip->clipY + clip->clipHeight) * ph, gh);
    out[0] = (int32_t)x0;
    out[1] = (int32_t)(ph - y1);
    out[2] = (int32_t)(x1 - x0);
    out[3] = (int32_t)(y1 - y0);
}

void paintDeferNext(void) { hold.deferNext = hold.painting; }

void paintEnsureGL(void) {
    // What is drawn now must cover what was held before it in this clip.
    if (hold.painting && holdMeets(guiRoot.paint, false)) paintTextFlush();
    applyLevels();
}

namespace {

void applyLevels(void) {
    if (hold.glDepth >= hold.depth) return;
    // Every level up to the current one, as paintPush would have set it.
    for (uint32_t d = hold.glDepth + 1; d <= hold.depth; d++) {
        const GLLevel& l = hold.levels[d];
        glPushMatrix();
        glTranslatef((float)l.x, (float)l.y, 0);
        if (l.attrib) {
            glPushAttrib(GL_SCISSOR_BIT);
            glScissor(l.scissor[0], l.scissor[1], l.scissor[2], l.scissor[3]);
            glCheckError(LOC, "glScissor(%d, %d, %d, %d)", l.scissor[0], l.scissor[1], l.scissor[2], l.scissor[3]);
        }
    }
    hold.glDepth = hold.depth;
    if (hold.painting) setScissor(hold.levels[hold.depth].scissor);
}

}  // namespace

PaintState paintPush(int32_t x, int32_t y, int32_t w, int32_t h) {
    const bool defer = hold.deferNext;
    hold.deferNext = false;
    PaintState saved = guiRoot.paint;
    PaintState& p = guiRoot.paint;
    const int32_t ox = saved.offsetX + x, oy = saved.offsetY + y;
    const int32_t cx = ox > saved.clipX ? ox : saved.clipX, cy = oy > saved.clipY ? oy : saved.clipY;
    const int32_t rx = saved.clipX + saved.clipWidth < ox + w ? saved.clipX + saved.clipWidth : ox + w;
    const int32_t by = saved.clipY + saved.clipHeight < oy + h ? saved.clipY + saved.clipHeight : oy + h;
    p.clipX = cx;
    p.clipY = cy;
    p.clipWidth = rx - cx;
    p.clipHeight = by - cy;
    if (p.clipWidth < 1 || p.clipHeight < 1) p.clipX = p.clipY = p.clipWidth = p.clipHeight = 0;
    p.offsetX = ox;
    p.offsetY = oy;
    // What this rectangle paints would cover what is held. A child that holds
    // its shapes keeps their order among the held ones, and asks for GL (and
    // the held things in its clip drawn) before it draws by its own means.
    if (holdMeets(p, defer)) paintTextFlush();
    hold.depth++;
    if (hold.depth >= hold.levels.size()) hold.levels.resize((size_t)hold.depth * 2);
    GLLevel& l = hold.levels[hold.depth];
    l.x = x, l.y = y;
    // Outside the pass the scissor it finds is saved and restored by GL.
    l.attrib = !hold.painting;
    if (guiRoot.width > 0 && guiRoot.height > 0)
        guiClipToScissor(&p, l.scissor);
    else
        l.scissor[0] = l.scissor[1] = l.scissor[2] = l.scissor[3] = 0;
    // Each GL state call costs a software driver: a component that holds all
    // it draws, or asks for GL before drawing by its own means, needs none.
    if (!defer) applyLevels();
    return saved;
}

bool paintHidden(int32_t x, int32_t y, int32_t w, int32_t h) {
    const PaintState& p = guiRoot.paint;
    if (w < 1 || h < 1 || p.clipWidth < 1 || p.clipHeight < 1) return true;
    // In 64 bits: a child far down a long scrolled list must not wrap.
    const int64_t ox = (int64_t)p.offsetX + x, oy = (int64_t)p.offsetY + y;
    return ox >= (int64_t)p.clipX + p.clipWidth || oy >= (int64_t)p.clipY + p.clipHeight || ox + w <= p.clipX ||
           oy + h <= p.clipY;
}

void paintPop(PaintState saved) {
    if (hold.depth < HOLD_DEPTHS) hold.tails &= ~((uint64_t)1 << hold.depth);
    if (hold.depth && hold.glDepth >= hold.depth) {
        if (hold.levels[hold.depth].attrib) glPopAttrib();
        glPopMatrix();
        glCheckError(LOC, "glPopMatrix()");
        hold.glDepth = hold.depth - 1;
    }
    if (hold.depth) hold.depth--;
    guiRoot.paint = saved;
    // A parent that GL was given may go on drawing by its own means.
    if (hold.painting && hold.glDepth >= hold.depth) setScissor(hold.levels[hold.depth].scissor);
}
