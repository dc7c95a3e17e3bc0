#include "KVRPaint.h"

#include <GL/gl.h>

#include <math.h>

#include "AssetCatalogues.h"
#include "GL/Texture.h"
#include "Struts.h"
#include "Views.h"
#include "res/Textures.h"

namespace {

float roundAway(float v) { return v < 0 ? -floorf(-v + 0.5f) : floorf(v + 0.5f); }

void fill(const KVRView* view, V2 a, V2 b, double nx, double ny, KVRConnectionQuads* out) {
    double z = f64PropRead(&view->zoom), h = view->component.h;
    float u = (float)(h / (16 * z));
    V2* c = out->corners;
    V2 ends[2] = {a, b};
    for (int e = 0; e < 2; e++) {
        V2 p = ends[e];
        c[e * 4 + 0] = V2{p.x - u, p.y + u};
        c[e * 4 + 1] = V2{p.x - u, p.y - u};
        c[e * 4 + 2] = V2{p.x + u, p.y - u};
        c[e * 4 + 3] = V2{p.x + u, p.y + u};
    }
    double d = h / (64 * z);
    if (!(d >= 0.5)) d = 0.5;
    float ox = (float)(ny * d), oy = (float)(nx * d);
    c[8] = V2{a.x - ox, a.y + oy};
    c[9] = V2{a.x + ox, a.y - oy};
    c[10] = V2{b.x + ox, b.y - oy};
    c[11] = V2{b.x - ox, b.y + oy};
}

void draw(const KVRConnectionQuads* q, uint32_t colour) {
    glEnable(GL_TEXTURE_2D);
    glColor4ub((GLubyte)(colour >> 16), (GLubyte)(colour >> 8), (GLubyte)colour, (GLubyte)(colour >> 24));
    texBind(&tex.dot64);
    static const float st[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    glBegin(GL_QUADS);
    for (int i = 0; i < 8; i++) {
        glTexCoord2f(st[i & 3][0], st[i & 3][1]);
        glVertex2f(q->corners[i].x, q->corners[i].y);
    }
    if (q->strip)
        for (int i = 8; i < 12; i++) {
            glTexCoord2f(0.5f, 0.5f);
            glVertex2f(q->corners[i].x, q->corners[i].y);
        }
    glEnd();
}

}  // namespace

bool kvrPaintConnectionQuads4(const KVRView* view, V4 a, V4 b, KVRConnectionQuads* out) {
    V4 sa = kvrViewToScreen(view, a), sb = kvrViewToScreen(view, b);
    V2 pa{roundAway(sa.x), roundAway(sa.y)}, pb{roundAway(sb.x), roundAway(sb.y)};
    double dx = pb.x - pa.x, dy = pb.y - pa.y, dz = sb.z - sa.z, dw = sb.w - sa.w;
    double len = sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    out->strip = len != 0;
    fill(view, pa, pb, out->strip ? dx / len : 0, out->strip ? dy / len : 0, out);
    return out->strip;
}

bool kvrPaintConnectionQuads3(KVRView* view, V3 a, V3 b, KVRConnectionQuads* out) {
    V3 sa = kvrViewProjectPoint(view, &a), sb = kvrViewProjectPoint(view, &b);
    V2 pa{roundAway(sa.x), roundAway(sa.y)}, pb{roundAway(sb.x), roundAway(sb.y)};
    double dx = pb.x - pa.x, dy = pb.y - pa.y, dz = sb.z - sa.z;
    double len = sqrt(dx * dx + dy * dy + dz * dz);
    double nx = dx / len, ny = dy / len;
    // A zero difference has no direction: the strip degenerates to a line.
    if (!isfinite(nx) || !isfinite(ny)) nx = ny = 0;
    out->strip = true;
    fill(view, pa, pb, nx, ny, out);
    return true;
}

void kvrPaintConnection4(V4 a, V4 b, uint32_t colour) {
    KVRView* view = kvrViewWorld.currentView;
    if (!view) return;
    KVRConnectionQuads q;
    kvrPaintConnectionQuads4(view, a, b, &q);
    draw(&q, colour);
}

void kvrPaintConnection3(V3 a, V3 b, uint32_t colour) {
    KVRView* view = kvrViewWorld.currentView;
    if (!view) return;
    KVRConnectionQuads q;
    kvrPaintConnectionQuads3(view, a, b, &q);
    draw(&q, colour);
}

void kvrPaintPriceTagBG(int32_t x, int32_t y, int32_t width) {
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glCheckError(LOC, "glEnable(%d)", GL_TEXTURE_2D);
    texBind(&tex.priceTag);
    // Eight units a texture width; the ends sit 1.375 units into it.
    constexpr float END_U = 0.171875f;
    const float m = (float)x + (float)width * 0.5f;
    const float um = (m - (float)x + 1.375f) * 0.125f;
    const float fx = (float)x, fy = (float)y, fr = (float)(x + width);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(END_U, 1);
    glVertex2f(fx, fy + 16);
    glTexCoord2f(END_U, 0);
    glVertex2f(fx, fy);
    glTexCoord2f(um, 1);
    glVertex2f(m, fy + 16);
    glTexCoord2f(um, 0);
    glVertex2f(m, fy);
    glTexCoord2f(END_U, 1);
    glVertex2f(fr, fy + 16);
    glTexCoord2f(END_U, 0);
    glVertex2f(fr, fy);
    glEnd();
    glCheckError(LOC, "glEnd()");
}
