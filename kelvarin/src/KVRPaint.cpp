/*
 * Draws connections, price tags, tile previews and placement marks with immediate-mode OpenGL. The
 * more involved helpers separate geometry from drawing: one function computes corners, a layout or
 * points, and a painter sends the result to GL, so the geometry can be had without a drawing
 * context. The painters take the current view and map from kvrViewWorld, and those that need one
 * draw nothing when it is null. Cost tags are measured first and placed second, because they are
 * anchored at their right end.
 */
#include "KVRPaint.h"

#include <GL/gl.h>

#include <math.h>

#include <stdio.h>

#include "AssetCatalogues.h"
#include "GL/Texture.h"
#include "Resources.h"
#include "Scene.h"
#include "Struts.h"
#include "Views.h"
#include "format/BMFont.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "res/Textures.h"
#include "structures/Structure.h"

namespace {

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; a plain floorf(v + 0.5f) would
// give -2 for the latter.
float roundAway(float v) { return v < 0 ? -floorf(-v + 0.5f) : floorf(v + 0.5f); }

// Expects (nx, ny) as the direction from a to b. With a view height of 640 and zoom 10, u is 4 and
// each dot is 8 units wide, while d is 1 and the strip is 2 wide.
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
    // Keeps the strip at least one unit wide when zoomed far out, given a unit direction. The
    // negated test also catches a NaN.
    if (!(d >= 0.5)) d = 0.5;
    // Moves the corners at right angles to the line: for a horizontal one, nx = 1 and ny = 0 shift
    // them in y only. A zero direction leaves them on the line, with no area.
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
    // Same order as each dot's corners in fill: bottom left, top left, top right, bottom right.
    static const float st[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    glBegin(GL_QUADS);
    for (int i = 0; i < 8; i++) {
        glTexCoord2f(st[i & 3][0], st[i & 3][1]);
        glVertex2f(q->corners[i].x, q->corners[i].y);
    }
    if (q->strip)
        for (int i = 8; i < 12; i++) {
            // One fixed texture spot gives the strip an even colour without binding another
            // texture in the middle of the batch.
            glTexCoord2f(0.5f, 0.5f);
            glVertex2f(q->corners[i].x, q->corners[i].y);
        }
    glEnd();
}

}  // namespace

bool kvrPaintConnectionQuads4(const KVRView* view, V4 a, V4 b, KVRConnectionQuads* out) {
    V4 sa = kvrViewToScreen(view, a), sb = kvrViewToScreen(view, b);
    V2 pa{roundAway(sa.x), roundAway(sa.y)}, pb{roundAway(sb.x), roundAway(sb.y)};
    // Screen x and y are compared after rounding, z and w before. Depth counts in the length, so
    // dx = 3 with dz = 4 gives nx = 0.6 and a strip 0.6 times as wide.
    double dx = pb.x - pa.x, dy = pb.y - pa.y, dz = sb.z - sa.z, dw = sb.w - sa.w;
    double len = sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    // False only when the points agree in all four differences; then just the two dots are drawn,
    // and the division by zero is avoided.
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
    // Unlike the V4 form, the flag is set even for coinciding points, whose strip then has its
    // four corners in one place.
    out->strip = true;
    fill(view, pa, pb, nx, ny, out);
    return true;
}

void kvrPaintConnection4(V4 a, V4 b, uint32_t colour) {
    KVRView* view = kvrViewWorld.currentView;
    if (!view) return;
    KVRConnectionQuads q;
    // The result can be ignored, since draw reads the strip flag from q.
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
    // For width 40 the middle lies 20 units in, so um = 21.375 / 8 = 2.671875. The right half runs
    // back from there to END_U, which mirrors the left. Beyond a width of 13.25 um exceeds 1, and
    // the texture has to repeat.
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

// ---- [SECTION] tile previews ----

namespace {

// Must be paired with previewEnd, which pops the matrix pushed here and turns the depth test back
// on, whatever its state was before.
void previewBegin(uint32_t colour) {
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    // The tile quads come in height steps.
    glScalef(1, 1, 0.25f);
    glColor4ub((GLubyte)(colour >> 16), (GLubyte)(colour >> 8), (GLubyte)colour, (GLubyte)(colour >> 24));
    texBind(&tex.tileCursor);
}

void previewEnd() {
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    glCheckError(LOC, "glEnable(%d)", GL_DEPTH_TEST);
}

}  // namespace

void kvrPaintPreviewRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    KVRMap* map = kvrViewWorld.map;
    if (!map) return;
    previewBegin(colour);
    // Sorts each axis by itself, so the corners (5, 2) and (3, 7) become the range (3, 2) to (5,
    // 7).
    kvrMapDrawTileRect(map, x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0);
    previewEnd();
}

void kvrPaintPreviewSquare(int32_t x, int32_t y, uint32_t colour) {
    KVRMap* map = kvrViewWorld.map;
    if (!map) return;
    previewBegin(colour);
    kvrMapDrawTile(map, x, y);
    previewEnd();
}

// ---- [SECTION] cost tags ----

void kvrCostTagLayout(KVRCostTagLayout* out, const BMFont* font, const int32_t cost[16], const Sprite* extra,
                      bool unavailable, int32_t mx, int32_t my, const Stash* core) {
    // The painter reuses one layout from call to call, so the old count, entries and flags have to
    // go first.
    memset(out, 0, sizeof *out);
    out->unavailable = unavailable;
    if (unavailable) {
        out->rect[0] = mx - 18;
        out->rect[1] = my;
        out->rect[2] = 16;
        out->rect[3] = 16;
        return;
    }
    // Measuring pass.
    int32_t w = 0;
    for (uint32_t i = 0; i < 16; i++) {
        // A zero cost takes no entry, so entries are packed and k is not the resource number; that
        // is kept in e->resource.
        if (!cost[i]) continue;
        KVRCostTagEntry* e = &out->entries[out->count];
        // The 7-unit gap goes before each entry but the first. The 12 added below is the icon's
        // share in front of the text.
        if (out->count) w += 7;
        // snprintf cuts a longer text at the buffer's end.
        snprintf(e->text, sizeof e->text, "%.*f", kvrAmountDecimals(cost[i]), cost[i] / 1000.0);
        e->resource = i;
        e->textWidth = bmfWidth(font, e->text, 0);
        e->red = !core || core->amount[i] < cost[i];
        w += e->textWidth + 12;
        out->count++;
    }
    if (extra) {
        if (out->count) w += 7;
        w += extra->width;
    } else if (!out->count) {
        // The lone "0" has no icon, so the 12 units are left out.
        w += bmfWidth(font, "0", 0);
    }
    // Text widths 20 and 30 give w = 32 + 7 + 42 = 81. The tag then starts at mx - 105 and is 97
    // wide, ending at mx - 8.
    out->bgX = mx - w - 24;
    out->bgWidth = w + 16;
    // Drawing pass.
    int32_t x = mx - w - 17;
    for (uint32_t k = 0; k < out->count; k++) {
        if (k) x += 7;
        out->entries[k].x = x;
        x += out->entries[k].textWidth + 12;
    }
    if (extra) {
        if (out->count) x += 7;
        out->extraX = x;
        // Centres the sprite on the tag's middle line: a height of 20 puts its top at my - 2,
        // above the tag.
        out->extraY = my + 8 - extra->height / 2;
    } else if (!out->count) {
        out->zero = true;
        out->zeroX = x;
    }
    out->rect[0] = mx - w - 24;
    out->rect[1] = my;
    out->rect[2] = w + 16;
    out->rect[3] = 16;
}

namespace {

// Reuses the caller's text object, so the previous string is cleared first. The position comes
// from the matrix, and the colour must be set before the call.
void drawText(BmfText* text, const char* s, int32_t x, int32_t y) {
    bmfTextClear(text);
    bmfTextBuild(text, s, 0, 0, 0, 0);
    glPushMatrix();
    glTranslatef((float)x, (float)y, 0);
    bmfTextRender(text);
    glPopMatrix();
}

}  // namespace

void kvrPaintToolCostExt(int32_t out[4], BmfText* text, const int32_t cost[16], const Sprite* extra, bool unavailable) {
    // The amounts wait between the passes in this one record.
    static KVRCostTagLayout layout;
    GuiPoint m = guiGetMousePos(true);
    // Brings the mouse from GUI into view coordinates; without a current view the GUI position is
    // used as it is.
    if (KVRView* view = kvrViewWorld.currentView) m = componentFromGUI(&view->component, m);
    // Both the core and its industry must exist; otherwise the stash is null and each amount turns
    // red.
    const Stash* core = scene.trainCore && scene.coreIndustry ? &scene.coreIndustry->stock : nullptr;
    kvrCostTagLayout(&layout, text->font, cost, extra, unavailable, m.x, m.y, core);
    // Copied before the early return, so out is filled for the unavailable icon too.
    memcpy(out, layout.rect, sizeof layout.rect);
    if (unavailable) {
        paintIcon(&spr.icons.unavailable[0], 0xFFFFFFFFu, m.x - 16, m.y + 2);
        return;
    }
    kvrPaintPriceTagBG(layout.bgX, m.y, layout.bgWidth);
    for (uint32_t k = 0; k < layout.count; k++) {
        const KVRCostTagEntry& e = layout.entries[k];
        paintIcon(&spr.icons.resources[e.resource], 0xFFFFFFFFu, e.x, m.y + 2);
        // Set after the icon, which is painted with a colour of its own, so that it applies to the
        // text.
        if (e.red) glColor4f(1, 0, 0, 1);
        else glColor4f(0, 0, 0, 1);
        drawText(text, e.text, e.x + 12, m.y + 1);
    }
    if (extra) {
        paintIcon(extra, 0xFFFFFFFFu, layout.extraX, layout.extraY);
    } else if (layout.zero) {
        glColor4f(0, 0, 0, 1);
        drawText(text, "0", layout.zeroX, m.y + 1);
    }
    glCheckError(LOC, "cost tag");
}

void kvrPaintToolCost(int32_t out[4], BmfText* text, const int32_t cost[16], bool unavailable) {
    kvrPaintToolCostExt(out, text, cost, nullptr, unavailable);
}

// ---- [SECTION] placement marks ----

namespace {

// Calls put(px, py) with each icon's rounded view point.
template <class Put>
void blockageWalk(const KVRView* view, bool mainView, const KVRMap* map, const KVRRect* rect, uint32_t type,
                  int32_t margin, Put&& put) {
    const int32_t x = rect->x, y = rect->y, w = rect->w, h = rect->h, d = margin;
    const float vw = (float)view->component.w, vh = (float)view->component.h;
    for (uint32_t i = 0; i < map->depositList.count; i++) {
        const KVRDeposit* dep = pListAt<KVRDeposit>(&map->depositList, i);
        const int32_t dx = dep->x, dy = dep->y;
        // The structure being placed will use this one.
        if (dep->type == type && x <= dx && dx < x + w && y <= dy && dy < y + h) continue;
        // The ranges are half open: x = 10, w = 3 and margin 2 accept tiles 8 to 14. A deposit of
        // the placed type that lies in the margin but outside the rectangle still gets a mark.
        if (!(x - d <= dx && dx < x + w + d && y - d <= dy && dy < y + h + d)) continue;
        // Aims at the middle of the deposit's tile, with the ground height taken there.
        const float px = dx + 0.5f, py = dy + 0.5f;
        V4 s = kvrViewToScreen(view, V4{px, py, kvrMapHeightAt(map, V2{px, py}), 1});
        s.y -= 30;
        if (mainView) {
            // Deposits off screen keep their icon at the edge.
            s.x = s.x < 16 ? 16 : (s.x > vw - 16 ? vw - 16 : s.x);
            s.y = s.y < 16 ? 16 : (s.y > vh - 16 ? vh - 16 : s.y);
        } else if (!(s.x > -16 && s.x < vw + 16 && s.y > -16 && s.y < vh + 16)) {
            continue;
        }
        put(roundAway(s.x), roundAway(s.y));
    }
}

}  // namespace

uint32_t kvrDepositBlockagePoints(const KVRView* view, bool mainView, const KVRMap* map, const KVRRect* rect,
                                  uint32_t type, int32_t margin, V2* out, uint32_t capacity) {
    uint32_t n = 0;
    blockageWalk(view, mainView, map, rect, type, margin, [&](float px, float py) {
        // Counts on past capacity, so a result above capacity tells the caller that points were
        // cut off. With capacity 0, out is not touched and the call just counts.
        if (n < capacity) out[n] = V2{px, py};
        n++;
    });
    return n;
}

void kvrPaintDepositBlockages(const KVRRect* rect, uint32_t type) {
    KVRView* view = kvrViewWorld.currentView;
    const KVRMap* map = kvrViewWorld.map;
    if (!view || !map) return;
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    const Sprite* sp = &spr.icons.unavailable32[0];
    // Bound once before the walk, because each icon opens its own glBegin and no texture can be
    // bound inside one.
    texBind(sp->tex);
    // The main view is recognised by address: only the scene camera's own view clamps icons to its
    // edge.
    blockageWalk(view, view == &scene.camera.view, map, rect, type, scene.ss.industryDistance,
                 [sp](float px, float py) {
                     // A 32-unit square centred on the point. The bottom corners take v + dv
                     // because y runs downward.
                     glBegin(GL_TRIANGLE_STRIP);
                     glTexCoord2f(sp->u, sp->v + sp->dv);
                     glVertex2f(px - 16, py + 16);
                     glTexCoord2f(sp->u + sp->du, sp->v + sp->dv);
                     glVertex2f(px + 16, py + 16);
                     glTexCoord2f(sp->u, sp->v);
                     glVertex2f(px - 16, py - 16);
                     glTexCoord2f(sp->u + sp->du, sp->v);
                     glVertex2f(px + 16, py - 16);
                     glEnd();
                 });
    glCheckError(LOC, "glEnd()");
}

namespace {

// Calls put(x, y, z) for each boundary corner in loop order.
template <class Put>
void boundaryWalk(const KVRMap* map, const KVRRect* rect, int32_t margin, Put&& put) {
    const int32_t W = (int32_t)map->width, H = (int32_t)map->height;
    // These are corner coordinates, not tiles, so the upper limits may equal the map's width and
    // height.
    const int32_t x0 = rect->x - margin > 0 ? rect->x - margin : 0;
    const int32_t x1 = rect->x + rect->w + margin < W ? rect->x + rect->w + margin : W;
    const int32_t y0 = rect->y - margin > 0 ? rect->y - margin : 0;
    const int32_t y1 = rect->y + rect->h + margin < H ? rect->y + rect->h + margin : H;
    auto corner = [&](int32_t x, int32_t y) {
        // Heights come in quarter units. The small lift keeps the line from coinciding with the
        // ground it follows.
        put((float)x, (float)y, kvrMapGetHeight(map, x, y) * 0.25f + 0.015625f);
    };
    // Each side leaves out its last corner, which the next side starts with, so none comes twice.
    // An uncut 2 by 1 rectangle gives 2 + 1 + 2 + 1 = 6 corners.
    for (int32_t x = x1; x > x0; x--) corner(x, y0);
    for (int32_t y = y0; y < y1; y++) corner(x0, y);
    for (int32_t x = x0; x < x1; x++) corner(x, y1);
    for (int32_t y = y1; y > y0; y--) corner(x1, y);
}

}  // namespace

uint32_t kvrLineBoundaryPoints(const KVRMap* map, const KVRRect* rect, int32_t margin, V3* out, uint32_t capacity) {
    uint32_t n = 0;
    boundaryWalk(map, rect, margin, [&](float x, float y, float z) {
        // Stores only what fits but counts the rest, as kvrDepositBlockagePoints does.
        if (n < capacity) out[n] = V3{x, y, z};
        n++;
    });
    return n;
}

void kvrPaintLineBoundary(const KVRRect* rect, int32_t margin) {
    const KVRMap* map = kvrViewWorld.map;
    if (!map) return;
    // The loop mode joins the last corner to the first, which is why the walk does not repeat its
    // start.
    glBegin(GL_LINE_LOOP);
    boundaryWalk(map, rect, margin, [](float x, float y, float z) { glVertex3f(x, y, z); });
    glEnd();
    glCheckError(LOC, "glEnd()");
}
