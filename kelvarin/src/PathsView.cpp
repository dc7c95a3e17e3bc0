// The path-failure view: how far a train's last route search got, as one
// display list of direction arrows over every track piece the search closed,
// compiled right after the failed search and drawn every frame until its
// owner disposes it; with the tile where a blocked route begins marked.
#include <GL/gl.h>
#include <math.h>

#include <algorithm>

#include "AssetCatalogues.h"
#include "GL/Texture.h"
#include "Map.h"
#include "Paths.h"
#include "PathsView.h"
#include "Scene.h"
#include "math/Math.h"
#include "res/Textures.h"

namespace {

// Triangles as corner indices (0 (x,y), 1 (x+1,y), 2 (x+1,y+1), 3 (x,y+1)) by the shape's diagonal.
const int PFV_SPLIT[2][2][3] = {{{1, 2, 0}, {0, 2, 3}}, {{0, 1, 3}, {3, 1, 2}}};

// The pieces leaving a tile entered through side e, as arrows.
struct PfvArrow {
    uint8_t edge;
    uint8_t piece;
    // Doubles as the index into spr.pathArrows and as the choice between pfvFlat (1) and
    // pfvStraight (0).
    uint8_t curve;
    uint8_t orientation;
};
// Each piece is listed under both sides it joins: 0x20 stands under 0 and 3. A straight, or a
// curve leaving through side (edge + 3) & 3, takes orientation (edge + 2) & 3; a curve leaving
// through (edge + 1) & 3 takes 7 + edge.
const PfvArrow PFV_ARROWS[] = {
    {0, 0x01, 0, 2}, {0, 0x20, 1, 2}, {0, 0x08, 1, 7}, {1, 0x02, 0, 3}, {1, 0x04, 1, 8}, {1, 0x08, 1, 3},
    {2, 0x01, 0, 0}, {2, 0x10, 1, 9}, {2, 0x04, 1, 0}, {3, 0x02, 0, 1}, {3, 0x10, 1, 1}, {3, 0x20, 1, 10},
};

// A straight arrow follows the slope along the piece, level across it.
KVRTileInfo pfvStraight(KVRTileInfo t, uint32_t piece) {
    // Piece 0x01 runs along x, so each x end rises to its higher corner: h10 = 6 with the others
    // at 4 gives 4 at x and 6 at x + 1.
    if (piece == 0x01) {
        t.h10 = t.h11 = std::max(t.h10, t.h11);
        t.h00 = t.h01 = std::max(t.h00, t.h01);
    } else {
        t.h00 = t.h10 = std::max(t.h00, t.h10);
        t.h01 = t.h11 = std::max(t.h01, t.h11);
    }
    // The shape must match the changed heights, because pfvDrawTile picks its diagonal from it.
    t.shape = kvrSlopeShape(t.h00, t.h10, t.h01, t.h11);
    return t;
}

KVRTileInfo pfvFlat(KVRTileInfo t) {
    const uint8_t top = std::max({t.h00, t.h10, t.h01, t.h11});
    t.h00 = t.h10 = t.h01 = t.h11 = top;
    t.shape = kvrSlopeShape(top, top, top, top);
    return t;
}

void pfvRender(void* o) {
    const PathFailureVisualizer* v = static_cast<const PathFailureVisualizer*>(o);
    const uint64_t t = scene.cycle.ticks;
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.pathArrows);
    const bool marked = v->orientation >= 0;
    if (!marked) {
        glColor3f(1, 1, 0);
    } else {
        const float a = (float)(sin(2.0 * M_PI * (double)(t % 90) / 90.0) * 0.5 + 0.5);
        glColor4f(a, 0.5f * a, 0, a);
    }
    glNormal3f(0, 0, 1);
    // The list holds only geometry and texture coordinates, so it takes the colour and texture set
    // above; the pulse needs no recompiling.
    glCallList(v->list);
    glCheckError(LOC, "glCallList(%u)", v->list);
    if (marked) {
        // The clamp keeps r in 0..10, so red runs from 5 to 255 and fits a GLubyte.
        const int r = std::clamp(patrolI((int)(t % 40), 20) - 5, 0, 10);
        glColor3ub((GLubyte)(r * 25 + 5), 0, 0);
        texBind(&tex.pathBlockage);
        glBegin(GL_TRIANGLES);
        pfvDrawTile(&v->marker, &spr.pathBlockage[0], (uint32_t)v->orientation);
        glEnd();
        glCheckError(LOC, "path blockage");
    }
    glColor3f(1, 1, 1);
    glEnable(GL_DEPTH_TEST);
}

}  // namespace

// Only emits vertices: the caller must have opened glBegin(GL_TRIANGLES), either for direct
// drawing or while compiling a list.
void pfvDrawTile(const KVRTileInfo* tile, const Sprite* sprite, uint32_t orientation) {
    int32_t cx[4], cy[4];
    uint8_t ch[4];
    float cu[4], cv[4];
    kvrTileLayersQuadCorners(tile, sprite, orientation, cx, cy, ch, cu, cv);
    const int d = kvrSlopeDiagonal(tile->shape) ? 1 : 0;
    for (int tri = 0; tri < 2; tri++)
        for (int k : PFV_SPLIT[d][tri]) {
            glTexCoord2f(cu[k], cv[k]);
            // Corner heights count in quarters of a z unit, so height 6 is drawn at 1.5.
            glVertex3f((float)cx[k], (float)cy[k], (float)ch[k] * 0.25f);
        }
}

void pathFailureVisualizerInit(PathFailureVisualizer* v, KVRPaths* paths, const KVRTileInfo* marker,
                               int32_t orientation) {
    disposableInitL(LOC, &v->disposable, pfvDispose);
    v->disposable.name = "PathFailureVisualizer";
    // A marker counts only with a tile and an orientation; failing either, both fields become -1,
    // and pfvRender tests the orientation alone.
    if (marker && marker->x >= 0 && marker->y >= 0 && orientation >= 0) {
        v->marker = *marker;
        v->orientation = orientation & 3;
    } else {
        v->marker = KVRTileInfo{};
        v->marker.x = v->marker.y = -1;
        v->orientation = -1;
    }
    v->arrows = 0;
    v->list = glGenLists(1);
    glCheckError(LOC, "glGenLists(1)");
    glNewList(v->list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    const KVRMap* map = paths->map;
    for (uint32_t row = 0; row < paths->height; row++)
        for (uint32_t col = 0; col < paths->width; col++) {
            // A tile with an older generation was not touched by the last search, and its block
            // index is stale.
            if (paths->generations[row][col] != paths->generation) continue;
            const KVRTileWord word = kvrMapTile(map, (int32_t)col, (int32_t)row);
            if (!(word & 0x00200000u)) continue;
            KVRTileInfo tile{};
            tile.x = (int32_t)col;
            tile.y = (int32_t)row;
            kvrMapGetTileInfo(map, &tile);
            for (uint32_t slot = 0; slot < 8; slot++) {
                const KVRSearchNode* n = kvrPathsSearchNode(paths, (int32_t)col, (int32_t)row, slot);
                // Drops nodes still in the open set and also those never reached: a fresh node has
                // all flag bits set, SN_OPEN among them.
                if (n->flags & SN_OPEN) continue;
                // Slots 4 to 7 repeat the four entry sides past a signal, so slot 6 is side 2
                // again. A side closed on both levels gets its arrows, and their count, twice.
                const uint32_t e = slot & 3;
                for (const PfvArrow& a : PFV_ARROWS) {
                    if (a.edge != e || !(word & a.piece)) continue;
                    const KVRTileInfo shaped = a.curve ? pfvFlat(tile) : pfvStraight(tile, a.piece);
                    pfvDrawTile(&shaped, &spr.pathArrows[a.curve], a.orientation);
                    v->arrows++;
                }
            }
        }
    glEnd();
    glEndList();
    glCheckError(LOC, "glEndList()");
    instanceListAdd(&scene.renderList, &v->disposable, pfvRender, 100.0, INSTANCE_SEQUENCE_AUTO);
}

PathFailureVisualizer* pathFailureVisualizerNewL(Location loc, KVRPaths* paths, const KVRTileInfo* marker,
                                                 int32_t orientation) {
    return zefNewL<PathFailureVisualizer>(
        loc, [&](PathFailureVisualizer* v) { pathFailureVisualizerInit(v, paths, marker, orientation); });
}

void pfvDispose(Disposable* d) {
    PathFailureVisualizer* v = reinterpret_cast<PathFailureVisualizer*>(d);
    // Zero means no list, and clearing the field makes a second call do nothing.
    if (v->list) glDeleteLists(v->list, 1);
    v->list = 0;
}
