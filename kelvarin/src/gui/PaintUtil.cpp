#include "gui/PaintUtil.h"

#include <GL/gl.h>

#include "GL/Texture.h"
#include "Struts.h"
#include "gui/Component.h"

namespace {

void colorF(float r, float g, float b, float a) { glColor4f(r, g, b, a); }

struct Channels {
    float r, g, b, a;
};

Channels channels(uint32_t argb) {
    return Channels{((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                    (argb >> 24) / 255.0f};
}

// 0.75 c + lift on red, green and blue; alpha unchanged.
void shade(const Channels& c, float lift) {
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
    if (!sprite || !sprite->tex) return;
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
    glEnable(GL_TEXTURE_2D);
    texBind(texture);
    paintColor(color);
    const float tw = texture->size.x ? (float)w / texture->size.x : 0, th = texture->size.y ? (float)h / texture->size.y : 0;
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

void paintBorder(int32_t w, int32_t h, uint32_t color, int32_t bw, bool pressed, bool fill) {
    const Channels c = channels(color);
    glDisable(GL_TEXTURE_2D);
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
    glCheckError(LOC, "glEnd()");
}

void paintSeparatorH(int32_t w, int32_t h, uint32_t color, bool sunken) {
    const Channels c = channels(color);
    const int32_t m = h / 2;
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
    const int32_t m = w / 2;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    shade(c, sunken ? 0.0f : 0.25f);
    quad(0, 0, m, h);
    shade(c, sunken ? 0.25f : 0.0f);
    quad(m, 0, w, h);
    glEnd();
    glCheckError(LOC, "glEnd()");
}

void paintSymmetricBorder(int32_t w, int32_t h, int32_t bw, int32_t bh, float uOuter, float vOuter, float uInner,
                          float vInner) {
    struct Piece {
        int32_t x0, y0, x1, y1;
        float u0, u1, v0, v1;
    };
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
Background tiledBackground(Tex* texture) { return Background{(uint64_t)(uintptr_t)texture, tiledBackgroundPaint}; }

void solidBackgroundPaint(Component* c, uint64_t data) { paintSolid(c->w, c->h, (uint32_t)data); }
void tiledBackgroundPaint(Component* c, uint64_t data) {
    paintTiled(c->w, c->h, reinterpret_cast<Tex*>((uintptr_t)data), 0xFFFFFFFF);
}
