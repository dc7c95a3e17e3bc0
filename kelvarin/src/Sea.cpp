/*
 * Builds and draws an animated water surface from one repeating patch of waves. seaWave gives the
 * wave at a corner and frame, a table keeps the results, kvrSeaFillFrame turns them into vertices,
 * and kvrSeaMake stores these in OpenGL buffers or display lists on the first render. kvrSeaRender
 * then picks the frame from the sea's time, which seaTick advances, and draws the patches in view,
 * leaving out those under the land, followed by the edge walls and the terrain's skirts. The
 * vertex order is shared knowledge: filling, list building and both drawing helpers depend on it.
 */
#include "Sea.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "GL/Texture.h"
#include "Map.h"
#include "Memory.h"
#include "Views.h"
#include "format/PNG.h"
#include "math/Math.h"
#include "res/Textures.h"

// ---- [SECTION] waves ----

KVRSeaWave seaWave(int32_t x, int32_t y, int32_t f) {
    // Corner 32 gets the same wave as corner 0, so neighbouring patches meet without a seam.
    int32_t fx = x % 32, fy = y % 32;
    double T = f;
    int32_t sA = 617 * fx + 821 * fy + 99, sB = 717 * fx - 481 * fy + 7;
    // Over 120 frames d4 runs from 0 to 4 and d5 from 0 to 5. The second noise argument is the
    // next lattice point, wrapped to the start: at frame 105, d4 = 3.5 and fmod(4.5, 4) cuts to 0,
    // so the last step leads back to the first.
    double d4 = 4 * T / 120, d5 = 5 * T / 120;
    // Value noise along time that wraps after 4 and 5 lattice steps.
    double A = linearCoherentNoise(sA + d4, sA + (int32_t)fmod(d4 + 1, 4));
    double B = linearCoherentNoise(sB + d5, sB + (int32_t)fmod(d5 + 1, 5));
    double p1 = dNoiseI(666 * fx), p2 = dNoiseI(71 * fy + 5173);
    // The phases make 2 and 3 whole turns in 120 frames, so the motion closes without a jump; p1
    // and p2 only shift the start per column and per row. kvrSeaPatchUnderLand counts on the
    // height staying within 1/16, so a smaller divisor in the height below would need a larger
    // margin there.
    double t1 = (2 * T / 120 + p1) * 2 * M_PI, t2 = (3 * T / 120 + p2) * 2 * M_PI;
    return {(float)(sin(t1) * A / 16), (float)(cos(t2) * B / 16), (float)((-A * cos(t1) - B * sin(t1)) / 32)};
}

namespace {

// The patch's waves depend on the cell and the frame alone, and every new
// game's sea is built from all of them: computed once for the process.
constexpr int32_t SEA_CORNERS = 33;
const KVRSeaWave* seaWaves() {
    // Built on the first call and kept until the process ends. 32 cells have 33 corners a side, so
    // there are 120 * 33 * 33 = 130680 entries, ordered by frame, then y, then x.
    static const std::vector<KVRSeaWave> table = [] {
        std::vector<KVRSeaWave> t((size_t)SEA_FRAMES * SEA_CORNERS * SEA_CORNERS);
        for (int32_t f = 0; f < (int32_t)SEA_FRAMES; f++)
            for (int32_t y = 0; y < SEA_CORNERS; y++)
                for (int32_t x = 0; x < SEA_CORNERS; x++)
                    t[((size_t)f * SEA_CORNERS + y) * SEA_CORNERS + x] = seaWave(x, y, f);
        return t;
    }();
    return table.data();
}

// Frames beyond the table are computed directly. x and y are not checked and must lie in 0..32, or
// the index lands in another row or frame.
KVRSeaWave waveAt(int32_t x, int32_t y, uint32_t f) {
    if (f >= SEA_FRAMES) return seaWave(x, y, (int32_t)f);
    return seaWaves()[((size_t)f * SEA_CORNERS + y) * SEA_CORNERS + x];
}

}  // namespace

// The normal is left unnormalised as (nx, ny, 1), scaled by 32767 to fit the 16-bit fields.
static KVRSeaVertex surfaceVertex(int32_t x, int32_t y, const KVRSeaWave& w, float L) {
    return {(float)x, (float)y, (float)(w.height + L), (int16_t)(w.nx * 32767), (int16_t)(w.ny * 32767), 32767, 0};
}

// The surface is one strip that runs back and forth: each pass of the outer loop goes from x = 32
// down to 0 along one row of cells and returns along the next, 2 * 66 = 132 vertices, and 16
// passes make 2112. Each turn repeats a corner, which yields only empty triangles. out may be a
// write-only mapping, so nothing here reads it back.
void kvrSeaFillFrame(float level, uint32_t f, KVRSeaVertex out[SEA_VERTICES]) {
    float L = level * 0.25f;
    KVRSeaWave row[33];
    for (int32_t j = 0; j <= 32; j++) row[j] = waveAt(j, 0, f);
    size_t k = 0;
    for (int32_t Z = 0; Z < 32; Z += 2) {
        for (int32_t n = 32; n >= 0; n--) {
            out[k++] = surfaceVertex(n, Z, row[n], L);
            // row carries the waves of the line shared by two rows of cells: the old value has
            // just been emitted, so the slot can take the next line's.
            row[n] = waveAt(n, Z + 1, f);
            out[k++] = surfaceVertex(n, Z + 1, row[n], L);
        }
        for (int32_t j = 0; j <= 32; j++) {
            out[k++] = surfaceVertex(j, Z + 1, row[j], L);
            row[j] = waveAt(j, Z + 2, f);
            out[k++] = surfaceVertex(j, Z + 2, row[j], L);
        }
    }
    // Each wall is a fan around a bottom corner at z = 0: that hub, the 33 wave corners of the
    // edge, then the far bottom corner, 35 vertices. The edge heights come from the same waves as
    // the surface, so the two meet without a gap.
    const int16_t W = -32767, S = 32767;
    out[k++] = {0, 0, 0, W, 0, 0, 0};
    for (int32_t j = 0; j <= 32; j++) out[k++] = {0, (float)j, (float)(waveAt(0, j, f).height + L), W, 0, 0, 0};
    out[k++] = {0, 32, 0, W, 0, 0, 0};
    out[k++] = {0, 32, 0, 0, S, 0, 0};
    for (int32_t j = 0; j <= 32; j++)
        out[k++] = {(float)j, 32, (float)(waveAt(j, 32, f).height + L), 0, S, 0, 0};
    out[k++] = {32, 32, 0, 0, S, 0, 0};
}

// Rounds to the nearest number of 16-tile patches, but at least one, then stretches them to fit
// exactly. A width of 40 gives nx = 48 / 16 = 3 and sx = 40 / 96, so three patches of 32 cells
// cover the 40 tiles.
void kvrSeaTiling(uint32_t w, uint32_t h, uint32_t* nx, uint32_t* ny, float* sx, float* sy) {
    *nx = (w + 8) / 16 ? (w + 8) / 16 : 1;
    *ny = (h + 8) / 16 ? (h + 8) / 16 : 1;
    *sx = (float)w / (32.0f * *nx);
    *sy = (float)h / (32.0f * *ny);
}

// ---- [SECTION] life ----

static void* mapBuffer(uint32_t target, uint32_t access) { return glVBOExt.glMapBufferARB(target, access); }
void* (*kvrSeaMapBuffer)(uint32_t target, uint32_t access) = mapBuffer;

void kvrSeaInit(KVRSea* sea, Disposable* parent, float level) {
    // Clears the buffer names and the made flag too, so a sea that already holds OpenGL objects
    // must be disposed of first.
    memset(sea, 0, sizeof *sea);
    disposableInitL(LOC, &sea->disposable, kvrSeaDispose);
    if (parent) bindDisposal(parent, &sea->disposable);
    sea->disposable.name = "KVRSea";
    sea->level = level;
}

void kvrSeaMake(KVRSea* sea) {
    if (sea->made) return;
    // Set before the work, so a failure part way is not tried again on the next render.
    sea->made = 1;
    const float level = sea->level;
    KVRSeaVertex* frame = (KVRSeaVertex*)omallocL(LOC, sizeof(KVRSeaVertex) * SEA_VERTICES);
    if (glVBOEnabled) {
        glVBOExt.glGenBuffersARB(SEA_FRAMES, sea->buffers);
        for (uint32_t f = 0; f < SEA_FRAMES; f++) {
            glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, sea->buffers[f]);
            glVBOExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof(KVRSeaVertex) * SEA_VERTICES, nullptr,
                                     GL_STATIC_DRAW_ARB);
            // A driver may refuse the mapping: then the frame goes up from a copy.
            void* p = kvrSeaMapBuffer(GL_ARRAY_BUFFER_ARB, GL_WRITE_ONLY_ARB);
            if (p) {
                kvrSeaFillFrame(level, f, (KVRSeaVertex*)p);
                glVBOExt.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
            } else {
                kvrSeaFillFrame(level, f, frame);
                glVBOExt.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof(KVRSeaVertex) * SEA_VERTICES, frame);
            }
        }
        // With a buffer still bound, later vertex array pointers would be taken as offsets into
        // it.
        glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    } else {
        sea->listBase = glGenLists(SEA_FRAMES * 3);
        for (uint32_t f = 0; f < SEA_FRAMES; f++) {
            kvrSeaFillFrame(level, f, frame);
            const uint32_t first[3] = {0, SEA_SURFACE_VERTICES, SEA_SURFACE_VERTICES + SEA_WALL_VERTICES};
            const uint32_t count[3] = {SEA_SURFACE_VERTICES, SEA_WALL_VERTICES, SEA_WALL_VERTICES};
            for (uint32_t p = 0; p < 3; p++) {
                // Three lists per frame, surface, west and south: frame 2's west wall is listBase
                // + 7. drawPiece uses the same formula.
                glNewList(sea->listBase + 3 * f + p, GL_COMPILE);
                glBegin(p ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
                if (p) glNormal3f(p == 1 ? -1.0f : 0.0f, p == 2 ? 1.0f : 0.0f, 0);
                for (uint32_t i = first[p]; i < first[p] + count[p]; i++) {
                    const KVRSeaVertex& v = frame[i];
                    if (!p) glNormal3f(v.nx / 32767.0f, v.ny / 32767.0f, 1);
                    glVertex3f(v.x, v.y, v.z);
                }
                glEnd();
                glEndList();
            }
        }
    }
    ofree(LOC, frame);
    // The placement phase mirrors a grey sky.
    LodePNGImage* colour = &images.envi;
    // Without image data no grey copy is made, and kvrSeaTexture falls back to the coloured map.
    if (colour->data) {
        LodePNGImage* grey = pngNewLRaw(LOC, colour->width, colour->height, LCT_GREY_ALPHA, 8);
        TRY {
            FINALLY(0, disposeV, &grey->disposable);
            pngConvert(grey, colour);
            Tex* t = texNewL(LOC, TT_TEXTURE_2D, tex.envi.sampler);
            bindDisposal(&sea->disposable, &t->disposable);
            sea->greyTexture = t;
            texImagePNG(t, 0, grey);
        } END_TRY
    }
}

void kvrSeaDispose(Disposable* d) {
    KVRSea* sea = (KVRSea*)d;
    // A nonzero first name shows that the buffers were generated. Names and flag are cleared
    // afterwards, so a second call deletes nothing and kvrSeaMake could build the sea again.
    if (sea->buffers[0] && glVBOEnabled) glVBOExt.glDeleteBuffersARB(SEA_FRAMES, sea->buffers);
    if (sea->listBase) glDeleteLists(sea->listBase, SEA_FRAMES * 3);
    memset(sea->buffers, 0, sizeof sea->buffers);
    sea->listBase = 0;
    sea->greyTexture = nullptr;  // went with the sea's disposal
    sea->made = 0;
}

bool kvrSeaIsBuilt(const KVRSea* sea) {
    return sea->disposable.disposeCallback == kvrSeaDispose && disposableIsLive(&sea->disposable);
}

void seaTick(KVRSea* sea, bool hasTrainCore) {
    // A full cycle takes 360 ticks. Without the core the time stands still, and so do the waves.
    if (hasTrainCore) sea->time = (float)fmod((double)sea->time + 1.0 / 3, 120);
}

// ---- [SECTION] drawing ----

uint32_t kvrSeaPatchesHidden;

bool kvrSeaPatchUnderLand(KVRMap* map, float level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const uint32_t W = map->width, H = map->height;
    if (x1 > W) x1 = W;
    if (y1 > H) y1 = H;
    if (x0 >= x1 || y0 >= y1) return false;
    // The waves stay within 1/16 of a unit (a quarter step) of the rest
    // height; a corner half a step above it is above every wave.
    const float lowest = level + 0.5f;
    // Both ends are included because a span of n tiles has n + 1 corners; heights therefore needs
    // a row H and a column W.
    for (uint32_t y = y0; y <= y1; y++)
        for (uint32_t x = x0; x <= x1; x++)
            if (map->heights[y][x] < lowest) return false;
    // Chunks are 16 tiles wide. The end is exclusive, hence the - 1: tiles 16 to 32 touch chunk 1
    // alone.
    for (uint32_t cy = y0 / 16; cy <= (y1 - 1) / 16; cy++)
        for (uint32_t cx = x0 / 16; cx <= (x1 - 1) / 16; cx++)
            if (!(*kvrMapChunkFlags(map, cx, cy) & CHUNK_DRAWN)) return false;
    // Seen slantwise through a tile without terrain, water under the land
    // beside it could show: such a tile close by keeps the patch drawn.
    constexpr uint32_t NEAR = 4;
    // Compared before subtracting, since an unsigned x0 below 4 would wrap round to a huge value.
    const uint32_t hx0 = x0 > NEAR ? x0 - NEAR : 0, hy0 = y0 > NEAR ? y0 - NEAR : 0;
    const uint32_t hx1 = x1 + NEAR < W ? x1 + NEAR : W, hy1 = y1 + NEAR < H ? y1 + NEAR : H;
    for (uint32_t y = hy0; y < hy1; y++)
        for (uint32_t x = hx0; x < hx1; x++)
            if (kvrTileFlags(map->tiles[y][x]) & TILE_NO_TERRAIN) return false;
    return true;
}

uint32_t kvrSeaRowsHidden;

// Starts round down and ends round up, so a partly covered tile is tested as well. For a 40 x 40
// map, nx = ny = 3: column 1 spans tiles 13 to 27, and row 1 of patch row 0 spans 40 * 2 / 96 = 0
// to 160 / 96 rounded up, 2.
void kvrSeaPatchRows(uint32_t W, uint32_t H, uint32_t c, uint32_t r, uint32_t row, uint32_t rect[4]) {
    uint32_t nx, ny;
    float sx, sy;
    kvrSeaTiling(W, H, &nx, &ny, &sx, &sy);
    const uint64_t cells = (uint64_t)SEA_CELLS * ny;
    rect[0] = W * c / nx;
    rect[2] = (W * (c + 1) + nx - 1) / nx;
    rect[1] = (uint32_t)((uint64_t)H * (SEA_CELLS * r + 2 * row) / cells);
    rect[3] = (uint32_t)(((uint64_t)H * (SEA_CELLS * r + 2 * row + 2) + cells - 1) / cells);
}

// With buffers, F is not used: the caller must already have bound that frame's buffer and set the
// array pointers.
static void drawPiece(const KVRSea* sea, uint32_t F, uint32_t piece) {
    static const GLint first[3] = {0, SEA_SURFACE_VERTICES, SEA_SURFACE_VERTICES + SEA_WALL_VERTICES};
    static const GLsizei count[3] = {SEA_SURFACE_VERTICES, SEA_WALL_VERTICES, SEA_WALL_VERTICES};
    if (glVBOEnabled) glDrawArrays(piece ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP, first[piece], count[piece]);
    else glCallList(sea->listBase + 3 * F + piece);
}

// The surface strip row by row (each row of cells a run of vertices that
// starts and ends on a repeated corner, so a run of rows draws the same
// triangles as the whole strip): the rows under the land are left out,
// the others drawn in runs.
static void drawRowsInSight(const KVRSea* sea, uint32_t c, uint32_t r) {
    KVRMap* map = kvrViewWorld.map;
    constexpr uint32_t ROWS = SEA_CELLS / 2, ROW_VERTICES = SEA_SURFACE_VERTICES / ROWS;
    uint32_t first = 0;
    // Runs one step past the last row, where hidden stays true, to flush the final run. If only
    // row 3 is hidden, rows 0 to 2 draw 396 vertices from 0, and rows 4 to 15 draw 1584 from 528.
    for (uint32_t row = 0; row <= ROWS; row++) {
        bool hidden = true;
        if (row < ROWS) {
            uint32_t t[4];
            kvrSeaPatchRows(map->width, map->height, c, r, row, t);
            hidden = kvrSeaPatchUnderLand(map, sea->level, t[0], t[1], t[2], t[3]);
            kvrSeaRowsHidden += hidden;
        }
        if (!hidden) continue;
        if (row > first)
            glDrawArrays(GL_TRIANGLE_STRIP, (GLint)(first * ROW_VERTICES), (GLsizei)((row - first) * ROW_VERTICES));
        first = row + 1;
    }
}

void kvrSeaRender(KVRSea* sea) {
    const KVRMap* map = kvrViewWorld.map;
    const KVRView* view = kvrViewWorld.currentView;
    if (!map || !view) return;
    kvrSeaMake(sea);
    float W = (float)map->width, H = (float)map->height, L = sea->level * 0.25f;
    float vw = (float)view->component.w, vh = (float)view->component.h;
    // The remainder keeps the index valid even if the time, stored as a float, rounds up to 120.
    uint32_t F = (uint32_t)sea->time % SEA_FRAMES, nx, ny;
    float sx, sy;
    kvrSeaTiling(map->width, map->height, &nx, &ny, &sx, &sy);
    auto S = [&](float x, float y, float z) { return kvrViewToScreen(view, V4{x, y, z, 1}); };
    kvrSeaPatchesHidden = kvrSeaRowsHidden = 0;
    bool core = kvrViewWorld.hasTrainCore;
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    texBind(kvrSeaTexture(sea, core));
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    if (glVBOEnabled) {
        glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, sea->buffers[F]);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        // Stride 20 and normal offset 12 mirror the layout of KVRSeaVertex and must change with
        // it. Texture coordinates are generated from the normals, so none are stored.
        glVertexPointer(3, GL_FLOAT, 20, (const void*)0);
        glNormalPointer(GL_SHORT, 20, (const void*)12);
    }
    for (uint32_t r = 0; r < ny; r++) {
        glPushMatrix();
        glTranslatef(0, H * r / ny, 0);
        glScalef(sx, sy, 1);
        for (uint32_t c = 1; c <= nx; c++) {
            V4 TL = S(W * (c - 1) / nx, H * r / ny, L), TR = S(W * c / nx, H * r / ny, L);
            V4 BL = S(W * (c - 1) / nx, H * (r + 1) / ny, L), BR = S(W * c / nx, H * (r + 1) / ny, L);
            // Takes BL as the patch's lowest corner on screen, TR as the highest, TL as the
            // leftmost and BR as the rightmost, so the test holds only for a view turned that way.
            if (!(BL.y > 0 && TR.y < vh && BR.x > 0 && TL.x < vw)) {
                // out of view
            } else if (!kvrViewDrawCuts) {
                drawPiece(sea, F, 0);
            } else if (kvrSeaPatchUnderLand(kvrViewWorld.map, sea->level, map->width * (c - 1) / nx,
                                            map->height * r / ny, (map->width * c + nx - 1) / nx,
                                            (map->height * (r + 1) + ny - 1) / ny)) {
                kvrSeaPatchesHidden++;
            } else if (!glVBOEnabled) {
                drawPiece(sea, F, 0);
            } else {
                // c counts from 1 in this loop, but kvrSeaPatchRows expects columns from 0.
                drawRowsInSight(sea, c - 1, r);
            }
            // Moves on even when the patch was skipped. The step is in patch cells: scaled by sx,
            // 32 of them are W / nx tiles.
            glTranslatef(32, 0, 0);
        }
        glPopMatrix();
    }
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glEnable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    if (core) glColor4f(0.2f, 0.4f, 0.7f, 0.9f);
    else glColor4f(0.3f, 0.3f, 0.3f, 0.9f);
    V4 prev = S(0, 0, L);
    glPushMatrix();
    glScalef(sx, sy, 1);
    for (uint32_t k = 1; k <= ny; k++) {
        V4 Q = S(0, H * k / ny, L);
        if (Q.x > 0 && prev.x < vw && prev.y < vh) drawPiece(sea, F, 1);
        glTranslatef(0, 32, 0);
        // After the last step prev is the corner (0, H), where the south edge begins, so the next
        // loop relies on this one having run first.
        prev = Q;
    }
    glPopMatrix();
    glPushMatrix();
    // The south fan lies at y = 32 within its patch, so it is placed on the last patch row to end
    // up at y = H.
    glTranslatef(0, (ny - 1) * H / ny, 0);
    glScalef(sx, sy, 1);
    for (uint32_t k = 1; k <= nx; k++) {
        V4 R = S(W * k / nx, H, L);
        if (R.x > 0 && prev.x < vw && R.y < vh) drawPiece(sea, F, 2);
        glTranslatef(32, 0, 0);
        prev = R;
    }
    glPopMatrix();
    if (glVBOEnabled) {
        glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    // The terrain's skirts close the land where the map ends towards the viewer.
    std::vector<uint8_t> rows(map->chunkRows), cols(map->chunkCols);
    kvrSeaSkirtsShown(map, view, rows.data(), cols.data());
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Draws the skirts slightly nearer to the viewer, so they win the depth test where they share
    // a plane with the water walls.
    glPolygonOffset(-1, -1);
    glPushMatrix();
    // The skirts' heights are in height steps, a quarter of a unit each; the sea's vertices
    // already had that factor applied.
    glScalef(1, 1, 0.25f);
    KVRMap* m = kvrViewWorld.map;
    for (uint32_t k = 0; k < map->chunkRows; k++)
        if (rows[k]) kvrMapDrawSkirtRow(m, k);
    for (uint32_t k = 0; k < map->chunkCols; k++)
        if (cols[k]) kvrMapDrawSkirtCol(m, k);
    glPopMatrix();
    glDisable(GL_POLYGON_OFFSET_FILL);
    glCheckError(LOC, "kvrSeaRender");
}

Tex* kvrSeaTexture(const KVRSea* sea, bool hasTrainCore) {
    return hasTrainCore || !sea->greyTexture ? &tex.envi : sea->greyTexture;
}

void kvrSeaSkirtsShown(const KVRMap* map, const KVRView* view, uint8_t* rows, uint8_t* cols) {
    float vw = (float)view->component.w, vh = (float)view->component.h;
    uint32_t W = map->width, H = map->height;
    auto S = [&](uint32_t x, uint32_t y, float h) { return kvrViewToScreen(view, V4{(float)x, (float)y, h * 0.25f, 1}); };
    float h0 = map->heights[0][0];
    V4 prev = S(0, 0, h0);
    float diff = prev.y - S(0, 0, h0 + 8).y;  // the screen height of 8 height steps
    for (uint32_t k = 0; k < map->chunkRows; k++) {
        // The last chunk may be short, so its end is held at the map edge: with H = 40 the corners
        // are 16, 32 and 40.
        uint32_t y = 16 * (k + 1) < H ? 16 * (k + 1) : H;
        V4 Q = S(0, y, map->heights[y][0]);
        // Only the chunk's end corners are projected. The added diff keeps a skirt whose corner
        // lies below the view by less than 8 height steps on screen.
        rows[k] = Q.x > 0 && prev.x < vw && prev.y < vh + diff;
        prev = Q;
    }
    for (uint32_t k = 0; k < map->chunkCols; k++) {
        uint32_t x = 16 * (k + 1) < W ? 16 * (k + 1) : W;
        // The first pass measures from the prev left by the row loop, so the two loops must keep
        // this order.
        V4 R = S(x, H, map->heights[H][x]);
        cols[k] = R.x > 0 && prev.x < vw && R.y < vh + diff;
        prev = R;
    }
}
