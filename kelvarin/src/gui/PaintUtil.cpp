/*
 * Paints the GUI's basic shapes: icons, solid and tiled rectangles, borders and separators. Most
 * primitives first build their vertices and offer them to the held shapes; if shapes are not being
 * held, or the offer is refused, they draw the same geometry directly through GL after
 * paintEnsureGL. Both routes must produce the same corners and colours, so a change to one needs
 * the same change in the other. The Background functions wrap the solid and tiled primitives for
 * use as a component's background.
 */
#include "gui/PaintUtil.h"

#include <GL/gl.h>

#include "GL/Texture.h"
#include "Struts.h"
#include "gui/Component.h"
#include "gui/GUI.h"
#include "gui/PaintHold.h"

namespace {

// Inside a component that holds its shapes: the shape held, or (when it
// cannot be) what is held drawn first so that this draws over it.
bool held(uint32_t glName, uint32_t mode, const PaintVertex* v, size_t n) {
    // False means the caller must draw now, whether nothing is being held or the shape was
    // refused. In the second case the flush has already put the earlier shapes underneath.
    if (!paintShapesHolding()) return false;
    if (paintShapeHold(glName, mode, v, n)) return true;
    paintTextFlush();
    return false;
}

// Colours as the direct drawing gives them to GL.
void floatsOf(uint32_t argb, float out[4]) {
    // Reorders ARGB to red, green, blue, alpha: 0x80FF4000 gives the bytes 255, 64, 0, 128, which
    // become about 1, 0.25, 0 and 0.5.
    const uint8_t u[4] = {(uint8_t)(argb >> 16), (uint8_t)(argb >> 8), (uint8_t)argb, (uint8_t)(argb >> 24)};
    for (int i = 0; i < 4; i++) out[i] = (float)u[i] / 255.0f;
}

PaintVertex vertex(int32_t x, int32_t y, float s, float t, const float rgba[4]) {
    return PaintVertex{(float)x, (float)y, s, t, {rgba[0], rgba[1], rgba[2], rgba[3]}};
}

// A held strip of four, the corners in the order the direct drawing gives them.
bool heldStrip(uint32_t glName, uint32_t color, const int32_t xy[8], const float st[8]) {
    if (!paintShapesHolding()) return false;
    float c[4];
    floatsOf(color, c);
    PaintVertex v[4];
    if (glName == 0) {
        // One colour over the rectangle: as a quad it covers the same pixels
        // in the same colour, whichever diagonal splits it, and joins the
        // borders' run.
        const int order[4] = {0, 1, 3, 2};
        // The strip lists bottom left, top left, bottom right, top right. Swapping the last two
        // walks round the rectangle, where the strip order would make a quad that crosses itself.
        for (int i = 0; i < 4; i++) v[i] = vertex(xy[2 * order[i]], xy[2 * order[i] + 1], 0, 0, c);
        return held(0, GL_QUADS, v, 4);
    }
    for (int i = 0; i < 4; i++) v[i] = vertex(xy[2 * i], xy[2 * i + 1], st[2 * i], st[2 * i + 1], c);
    return held(glName, GL_TRIANGLE_STRIP, v, 4);
}

void colorF(float r, float g, float b, float a) { glColor4f(r, g, b, a); }

struct Channels {
    float r, g, b, a;
};

Channels channels(uint32_t argb) {
    // Alpha needs no mask, since shifting an unsigned 32-bit value by 24 leaves just its top byte.
    return Channels{((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                    (argb >> 24) / 255.0f};
}

// 0.75 c + lift on red, green and blue; alpha unchanged.
void shade(const Channels& c, float lift) {
    // With c at 0.5, a lift of 0.25 gives 0.625 and no lift gives 0.375, the light and dark sides
    // of a bevel. For c up to 1 the result stays within 1.
    colorF(0.75f * c.r + lift, 0.75f * c.g + lift, 0.75f * c.b + lift, c.a);
}

void quad(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    glVertex2i(x0, y0);
    glVertex2i(x1, y0);
    glVertex2i(x1, y1);
    glVertex2i(x0, y1);
}

}  // namespace

void paintColor(uint32_t argb) {
    glColor4ub((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
}

void paintIcon(const Sprite* sprite, uint32_t color, int32_t x, int32_t y) {
    // A missing sprite or one without a texture paints nothing.
    if (!sprite || !sprite->tex) return;
    {
        const float u = sprite->u, v = sprite->v, du = sprite->du, dv = sprite->dv;
        const int32_t w = sprite->width, h = sprite->height;
        const int32_t xy[8] = {x, y + h, x, y, x + w, y + h, x + w, y};
        const float st[8] = {u, v + dv, u, v, u + du, v + dv, u + du, v};
        // Just plain 2D textures are offered for holding; the target is tested first, so texReady
        // is not called for other kinds, which are drawn directly below.
        if (sprite->tex->target == TT_TEXTURE_2D && heldStrip(texReady(sprite->tex), color, xy, st)) return;
    }
    // The component's matrix and scissor may have been deferred, so they must be in place before
    // any direct drawing.
    paintEnsureGL();
    glEnable(GL_TEXTURE_2D);
    glCheckError(LOC, "glEnable(%d)", GL_TEXTURE_2D);
    texBind(sprite->tex);
    paintColor(color);
    const float u = sprite->u, v = sprite->v, du = sprite->du, dv = sprite->dv;
    const int32_t w = sprite->width, h = sprite->height;
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(u, v + dv);
    glVertex2i(x, y + h);
    glTexCoord2f(u, v);
    glVertex2i(x, y);
    glTexCoord2f(u + du, v + dv);
    glVertex2i(x + w, y + h);
    glTexCoord2f(u + du, v);
    glVertex2i(x + w, y);
    glEnd();
    glCheckError(LOC, "glEnd()");
}

void paintSolid(int32_t w, int32_t h, uint32_t color) {
    {
        const int32_t xy[8] = {0, h, 0, 0, w, h, w, 0};
        // These zeros are not used: heldStrip ignores texture coordinates when the texture name is
        // 0.
        const float st[8] = {};
        if (heldStrip(0, color, xy, st)) return;
    }
    paintEnsureGL();
    glDisable(GL_TEXTURE_2D);
    paintColor(color);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2i(0, h);
    glVertex2i(0, 0);
    glVertex2i(w, h);
    glVertex2i(w, 0);
    glEnd();
    glCheckError(LOC, "glEnd()");
}

void paintTiled(int32_t w, int32_t h, Tex* texture, uint32_t color) {
    // The number of repeats, which may be a fraction: a width of 100 over a texture 32 wide gives
    // 3.125. A texture size of 0 gives 0 instead of a division by zero.
    const float tw = texture->size.x ? (float)w / texture->size.x : 0, th = texture->size.y ? (float)h / texture->size.y : 0;
    {
        const int32_t xy[8] = {0, h, 0, 0, w, h, w, 0};
        const float st[8] = {0, th, 0, 0, tw, th, tw, 0};
        if (texture->target == TT_TEXTURE_2D && heldStrip(texReady(texture), color, xy, st)) return;
    }
    paintEnsureGL();
    glEnable(GL_TEXTURE_2D);
    texBind(texture);
    paintColor(color);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, th);
    glVertex2i(0, h);
    glTexCoord2f(0, 0);
    glVertex2i(0, 0);
    glTexCoord2f(tw, th);
    glVertex2i(w, h);
    glTexCoord2f(tw, 0);
    glVertex2i(w, 0);
    glEnd();
    glCheckError(LOC, "glEnd()");
}

// Quads in two or three colours as glColor4f takes them, held.
struct QuadList {
    // Room for five quads, which is what paintBorderAt needs with its fill and four bands. at()
    // does not check the limit, so a shape with more quads needs a larger array.
    PaintVertex v[20];
    size_t n = 0;
    int32_t x = 0, y = 0;  // added to every corner
    float rgba[4] = {};
    void colour(float r, float g, float b, float a) { rgba[0] = r, rgba[1] = g, rgba[2] = b, rgba[3] = a; }
    // Must stay the same formula as shade(), or a held border would differ in colour from one
    // drawn directly.
    void shaded(const Channels& c, float lift) { colour(0.75f * c.r + lift, 0.75f * c.g + lift, 0.75f * c.b + lift, c.a); }
    void at(int32_t px, int32_t py) { v[n++] = vertex(x + px, y + py, 0, 0, rgba); }
    void quad(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1); }
};

// Each rectangle is given as left, top, right, bottom, with the colour of the same index.
void paintRects(const int32_t (*rects)[4], const uint32_t* colors, size_t n) {
    constexpr size_t MOST = 8;
    // Rectangles past the eighth are dropped on both routes, which keeps the vertex array below
    // from overflowing.
    if (n > MOST) n = MOST;
    if (paintShapesHolding()) {
        PaintVertex v[4 * MOST];
        for (size_t i = 0; i < n; i++) {
            float c[4];
            floatsOf(colors[i], c);
            const int32_t* r = rects[i];
            v[4 * i] = vertex(r[0], r[1], 0, 0, c);
            v[4 * i + 1] = vertex(r[2], r[1], 0, 0, c);
            v[4 * i + 2] = vertex(r[2], r[3], 0, 0, c);
            v[4 * i + 3] = vertex(r[0], r[3], 0, 0, c);
        }
        if (held(0, GL_QUADS, v, 4 * n)) return;
    }
    paintEnsureGL();
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    for (size_t i = 0; i < n; i++) {
        const int32_t* r = rects[i];
        paintColor(colors[i]);
        glVertex2i(r[0], r[1]);
        glVertex2i(r[2], r[1]);
        glVertex2i(r[2], r[3]);
        glVertex2i(r[0], r[3]);
    }
    glEnd();
    glCheckError(LOC, "glEnd()");
}

void paintBorder(int32_t w, int32_t h, uint32_t color, int32_t bw, bool pressed, bool fill) {
    paintBorderAt(0, 0, w, h, color, bw, pressed, fill);
}

// Pressing swaps the lift between the top and left bands and the bottom and right ones, so that a
// raised frame looks sunken. Without fill, the area inside the bands is left as it was.
void paintBorderAt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, int32_t bw, bool pressed, bool fill) {
    const Channels c = channels(color);
    if (paintShapesHolding()) {
        QuadList q;
        q.x = x, q.y = y;
        if (fill) {
            q.colour(c.r, c.g, c.b, c.a);
            q.quad(bw, bw, w - bw, h - bw);
        }
        q.shaded(c, pressed ? 0.0f : 0.25f);
        // The bands are trapezoids that meet along the corner diagonals: for w 20 and bw 2 the top
        // one runs from 0 to 20 at its outer edge and from 2 to 18 at its inner edge.
        q.at(0, 0), q.at(w, 0), q.at(w - bw, bw), q.at(bw, bw);
        q.at(0, 0), q.at(bw, bw), q.at(bw, h - bw), q.at(0, h);
        q.shaded(c, pressed ? 0.25f : 0.0f);
        q.at(0, h), q.at(bw, h - bw), q.at(w - bw, h - bw), q.at(w, h);
        q.at(w, h), q.at(w - bw, h - bw), q.at(w - bw, bw), q.at(w, 0);
        if (held(0, GL_QUADS, q.v, q.n)) return;
    }
    paintEnsureGL();
    glDisable(GL_TEXTURE_2D);
    // Offset through the matrix, as a caller's glTranslatef would place it.
    if (x || y) {
        // Pushed before glBegin because GL allows no matrix calls between glBegin and glEnd; the
        // matching pop below tests the same condition.
        glPushMatrix();
        glTranslatef((float)x, (float)y, 0);
    }
    glBegin(GL_QUADS);
    if (fill) {
        colorF(c.r, c.g, c.b, c.a);
        quad(bw, bw, w - bw, h - bw);
    }
    shade(c, pressed ? 0.0f : 0.25f);
    glVertex2i(0, 0);  // top band
    glVertex2i(w, 0);
    glVertex2i(w - bw, bw);
    glVertex2i(bw, bw);
    glVertex2i(0, 0);  // left band
    glVertex2i(bw, bw);
    glVertex2i(bw, h - bw);
    glVertex2i(0, h);
    shade(c, pressed ? 0.25f : 0.0f);
    glVertex2i(0, h);  // bottom band
    glVertex2i(bw, h - bw);
    glVertex2i(w - bw, h - bw);
    glVertex2i(w, h);
    glVertex2i(w, h);  // right band
    glVertex2i(w - bw, h - bw);
    glVertex2i(w - bw, bw);
    glVertex2i(w, 0);
    glEnd();
    if (x || y) glPopMatrix();
    glCheckError(LOC, "glEnd()");
}

void paintSeparatorH(int32_t w, int32_t h, uint32_t color, bool sunken) {
    const Channels c = channels(color);
    // An odd height gives the extra row to the lower half: h 3 splits into 1 and 2. At h 1 the
    // upper half is empty and the lower shade fills the line.
    const int32_t m = h / 2;
    if (paintShapesHolding()) {
        QuadList q;
        q.shaded(c, sunken ? 0.0f : 0.25f);
        q.quad(0, 0, w, m);
        q.shaded(c, sunken ? 0.25f : 0.0f);
        q.quad(0, m, w, h);
        if (held(0, GL_QUADS, q.v, q.n)) return;
    }
    paintEnsureGL();
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    shade(c, sunken ? 0.0f : 0.25f);
    quad(0, 0, w, m);
    shade(c, sunken ? 0.25f : 0.0f);
    quad(0, m, w, h);
    glEnd();
    glCheckError(LOC, "glEnd()");
}

void paintSeparatorV(int32_t w, int32_t h, uint32_t color, bool sunken) {
    const Channels c = channels(color);
    // Splits the width as paintSeparatorH splits the height, with the odd column going to the
    // right half.
    const int32_t m = w / 2;
    if (paintShapesHolding()) {
        QuadList q;
        q.shaded(c, sunken ? 0.0f : 0.25f);
        q.quad(0, 0, m, h);
        q.shaded(c, sunken ? 0.25f : 0.0f);
        q.quad(m, 0, w, h);
        if (held(0, GL_QUADS, q.v, q.n)) return;
    }
    paintEnsureGL();
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    shade(c, sunken ? 0.0f : 0.25f);
    quad(0, 0, m, h);
    shade(c, sunken ? 0.25f : 0.0f);
    quad(m, 0, w, h);
    glEnd();
    glCheckError(LOC, "glEnd()");
}

// Has no held route and sets neither texture nor colour, so the caller must bind the texture,
// enable texturing and choose the colour beforehand.
void paintSymmetricBorder(int32_t w, int32_t h, int32_t bw, int32_t bh, float uOuter, float vOuter, float uInner,
                          float vInner) {
    paintEnsureGL();
    struct Piece {
        int32_t x0, y0, x1, y1;
        float u0, u1, v0, v1;
    };
    // Eight pieces surround an unpainted centre. Swapping the outer and inner coordinates on the
    // right and bottom mirrors one corner of the texture into all four, and the edge pieces keep u
    // or v constant, stretching a single line of the texture along the side.
    const Piece pieces[8] = {
        {0, 0, bw, bh, uOuter, uInner, vOuter, vInner},
        {bw, 0, w - bw, bh, uInner, uInner, vOuter, vInner},
        {w - bw, 0, w, bh, uInner, uOuter, vOuter, vInner},
        {0, bh, bw, h - bh, uOuter, uInner, vInner, vInner},
        {w - bw, bh, w, h - bh, uInner, uOuter, vInner, vInner},
        {0, h - bh, bw, h, uOuter, uInner, vInner, vOuter},
        {bw, h - bh, w - bw, h, uInner, uInner, vInner, vOuter},
        {w - bw, h - bh, w, h, uInner, uOuter, vInner, vOuter},
    };
    glBegin(GL_QUADS);
    for (const Piece& p : pieces) {
        glTexCoord2f(p.u0, p.v0);
        glVertex2i(p.x0, p.y0);
        glTexCoord2f(p.u1, p.v0);
        glVertex2i(p.x1, p.y0);
        glTexCoord2f(p.u1, p.v1);
        glVertex2i(p.x1, p.y1);
        glTexCoord2f(p.u0, p.v1);
        glVertex2i(p.x0, p.y1);
    }
    glEnd();
    glCheckError(LOC, "glEnd()");
}

Background solidBackground(uint32_t color) { return Background{color, solidBackgroundPaint}; }
// The texture's address travels in the data word and is turned back into a pointer at painting, so
// the texture must outlive the background.
Background tiledBackground(Tex* texture) { return Background{(uint64_t)(uintptr_t)texture, tiledBackgroundPaint}; }

// The size is read from the component at each paint, so a background follows a resize by itself.
void solidBackgroundPaint(Component* c, uint64_t data) { paintSolid(c->w, c->h, (uint32_t)data); }
void tiledBackgroundPaint(Component* c, uint64_t data) {
    // Opaque white leaves the texture's colours unchanged under GL's default modulation.
    paintTiled(c->w, c->h, reinterpret_cast<Tex*>((uintptr_t)data), 0xFFFFFFFF);
}
