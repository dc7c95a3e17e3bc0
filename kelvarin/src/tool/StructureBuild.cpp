// The sections of this file:
// [SECTION] the scan
// [SECTION] buffer zone
// [SECTION] texts
// [SECTION] deposit queries
// [SECTION] the build tool
// [SECTION] restriction window
// [SECTION] commands

#include "tool/StructureBuild.h"

#include <GL/gl.h>

#include <stdio.h>

#include "AssetCatalogues.h"
#include "ErrorMessage.h"
#include "GL/Texture.h"
#include "KVRNet.h"
#include "KVRPaint.h"
#include "Memory.h"
#include "Scene.h"
#include "StrAllocPrint.h"
#include "Views.h"
#include "cards/CardViews.h"
#include "cards/Cards.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Label.h"
#include "gui/PaintUtil.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "res/Textures.h"
#include "structures/Industry.h"
#include "structures/Portal.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "tool/IndustryView.h"

namespace {

// Bit 29 of a tile word: a tile object (a shipping lane, debris) stands there.
constexpr KVRTileWord TILE_OBJECT_BIT = 1u << 29;
// How far beyond the map's edges a preview draws a footprint's tiles: more
// than any footprint the tools make.
constexpr int64_t DRAWN_OVERHANG = 256;

inline int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int64_t imin64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The types a buffer zone keeps away from other industries: the Train Core
// and the industry types, not the rail pieces.
bool zoneApplies(StructureBuildType type) {
    return type == SBT_TRAIN_CORE || (type >= SBT_NORMAL && type <= SBT_MOUNTAINTOP);
}

// Whether the Train Station extension joins the station: its footprint
// lies on one map row (column) and a tile of that line from one before its
// start to one past its end belongs to the station, which runs the same way.
bool extensionJoins(const KVRMap* map, const KVRRect* r, int orientation, const KVRTrainStation* station) {
    const bool vertical = (orientation & 1) != 0;
    if (((station->stationFlags & TS_VERTICAL) != 0) != vertical) return false;
    const int64_t line = vertical ? r->x : r->y, limit = vertical ? map->width : map->height;
    if (line < 0 || line >= limit) return false;
    const int64_t start = vertical ? r->y : r->x, length = vertical ? r->h : r->w;
    const int64_t across = vertical ? map->height : map->width;
    const int64_t i0 = clamp64(start - 1, 0, across), i1 = clamp64(start + length, -1, across - 1);
    for (int64_t i = i0; i <= i1; i++) {
        const KVRStructure* s = vertical ? map->structureGrid[i][line] : map->structureGrid[line][i];
        if (s == &station->base) return true;
    }
    return false;
}

// The highest (Normal) or lowest (Mine) corner of the rectangle, corners
// clamped into the map; 255 for the other types, which do not use it.
int32_t referenceHeight(const KVRMap* map, const KVRRect* r, StructureBuildType type) {
    if (type != SBT_NORMAL && type != SBT_MINE) return 255;
    // Clamping maps every corner of the rectangle into this range of grid corners.
    const int64_t x0 = clamp64(r->x, 0, map->width), x1 = clamp64((int64_t)r->x + r->w, 0, map->width);
    const int64_t y0 = clamp64(r->y, 0, map->height), y1 = clamp64((int64_t)r->y + r->h, 0, map->height);
    int32_t lo = 255, hi = 0;
    for (int64_t y = y0; y <= y1; y++)
        for (int64_t x = x0; x <= x1; x++) {
            const int32_t h = map->heights[y][x];
            lo = imin(lo, h);
            hi = imax(hi, h);
        }
    return type == SBT_MINE ? lo : hi;
}

// The code of one tile on the map: water and terrain, then bridges and
// tunnels, what stands there, level track and the buffer zone.
StructureBuildResult tileCode(const KVRMap* map, int32_t x, int32_t y, const KVRRect* r, int orientation,
                              StructureBuildType type, const KVRTrainStation* station, int32_t reference) {
    const int32_t c0 = map->heights[y][x], c1 = map->heights[y][x + 1];
    const int32_t c2 = map->heights[y + 1][x], c3 = map->heights[y + 1][x + 1];
    const int32_t hi = imax(imax(c0, c1), imax(c2, c3)), lo = imin(imin(c0, c1), imin(c2, c3));
    const int32_t sea = map->seaLevel;
    StructureBuildResult m = SBR_OK;

    // Water, then the type's terrain rule.
    if (type <= SBT_NORMAL) {
        if (hi < sea) m = SBR_WATER;
    } else if (type == SBT_FLAT || type == SBT_MINE || type == SBT_IRREGULAR || type == SBT_MOUNTAINTOP) {
        if (lo < sea) m = SBR_WATER;
    }
    if (!m) {
        switch (type) {
            case SBT_NORMAL:
                if (hi != reference || lo < reference - 1) m = SBR_TERRAIN;
                break;
            case SBT_FLAT:
                if (hi != lo) m = SBR_TERRAIN;
                break;
            case SBT_MINE:
                if (hi > reference + 1 || lo < reference) m = SBR_TERRAIN;
                break;
            case SBT_TURNTABLE:
                if (lo < hi - 1) m = SBR_TERRAIN;
                break;
            case SBT_MOUNTAINTOP:
                if (kvrMapHeightBand(map, (uint32_t)hi) < 2) m = SBR_TERRAIN;
                break;
            default: break;
        }
    }

    // A bridge over the tile; for a mine also a tunnel at its base. The
    // column's portal decides before the row's.
    if (!m) {
        const bool mine = type == SBT_MINE;
        const uint32_t level = (uint32_t)(mine ? reference : hi);
        const int32_t mask = mine ? -1 : (int32_t)PORTAL_ABOVE;
        const KVRPortal* row = kvrPortalFind(&map->portalRows[y], (uint32_t)x, (uint32_t)y, level, mask);
        const KVRPortal* column = kvrPortalFind(&map->portalColumns[x], (uint32_t)x, (uint32_t)y, level, mask);
        const KVRPortal* hit = column ? column : row;
        if (hit) m = kvrPortalIsTunnel(hit) ? SBR_TUNNEL : SBR_BRIDGE;
    }

    // What stands on the tile. A station or turntable may take plain track
    // along its own axis.
    if (!m) {
        const KVRTileWord word = map->tiles[y][x];
        const uint32_t content = kvrTileContent(word);
        if (content & TILE_STRUCTURE) {
            if (!station || map->structureGrid[y][x] != &station->base) m = SBR_BUILDING;
        } else if (content & TILE_TRACK) {
            if (type == SBT_TRAIN_STATION || type == SBT_TURNTABLE) {
                if (word & ((orientation & 1) ? 0x3Du : 0x3Eu)) m = SBR_TRACK;
            } else {
                m = SBR_TRACK;
            }
        } else if (word & TILE_OBJECT_BIT) {
            m = SBR_TILE;
        }
    }

    // Track level: the rails of a station, the core or a turntable need
    // level ground, whatever already stands there.
    if ((m == SBR_OK || m == SBR_BUILDING || m == SBR_TRACK || m == SBR_TILE) && type <= SBT_TURNTABLE) {
        bool level;
        if (type == SBT_TURNTABLE) {
            switch (orientation & 3) {
                case 0: level = imax(c1, c3) >= imax(c0, c2); break;
                case 1: level = imax(c0, c1) >= imax(c2, c3); break;
                case 2: level = imax(c0, c2) >= imax(c1, c3); break;
                default: level = imax(c2, c3) >= imax(c0, c1); break;
            }
        } else {
            const bool alongY = (orientation & 1) != 0;
            const bool across = alongY ? imax(c0, c1) == imax(c2, c3) : imax(c0, c2) == imax(c1, c3);
            const bool along = alongY ? imax(c0, c2) == imax(c1, c3) : imax(c0, c1) == imax(c2, c3);
            // The core's inner tiles carry its hall: level both ways.
            const bool inner = alongY ? y != r->y && y != (int64_t)r->y + r->h - 1
                                      : x != r->x && x != (int64_t)r->x + r->w - 1;
            level = across && (type != SBT_TRAIN_CORE || !inner || along);
        }
        if (!level) m = SBR_TRACK_LEVEL;
    }

    if (!m && zoneApplies(type) && structureBuildNearIndustry(x, y)) m = SBR_INDUSTRY;
    return m;
}

void drawVerdict(KVRMap* map, int32_t x, int32_t y, StructureBuildResult m) {
    if (m)
        glColor4f(1, 0, 0, 1);
    else
        glColor4f(0.125f, 0.25f, 1, 1);
    kvrMapDrawTile(map, x, y);
}

}  // namespace

// ---- [SECTION] the scan ----

StructureBuildResult structureBuildScan(const KVRRect* r, int orientation, StructureBuildType type,
                                        const KVRTrainStation* station, bool draw) {
    KVRMap* map = &scene.map;
    if (type == SBT_TRAIN_CORE && scene.trainCore) return SBR_CORE_PLACED;
    if (type == SBT_TRAIN_STATION && station && !extensionJoins(map, r, orientation, station))
        return SBR_NO_CONNECTION;
    if (r->w <= 0 || r->h <= 0) return draw ? SBR_OK : SBR_OUTSIDE;
    if (draw) {
        texBind(&tex.tileCursor);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glPushMatrix();
        glScalef(1, 1, 0.25f);  // heights come in quarter units
    }
    const int32_t reference = referenceHeight(map, r, type);
    // The tiles in row order, cut to the map and a margin beyond it: past
    // the first tile off the map every further one gives 1 again, and the
    // cut keeps the order in which the first of them is met. A decision
    // keeps one tile of a rectangle wholly beyond an edge; a drawing keeps
    // the overhang that a footprint on the screen can have.
    const int64_t w = map->width, h = map->height, x1r = (int64_t)r->x + r->w, y1r = (int64_t)r->y + r->h;
    int64_t x0, x1, y0, y1;
    if (draw) {
        x0 = r->x > -DRAWN_OVERHANG ? r->x : -DRAWN_OVERHANG, x1 = imin64(x1r, w + DRAWN_OVERHANG);
        y0 = r->y > -DRAWN_OVERHANG ? r->y : -DRAWN_OVERHANG, y1 = imin64(y1r, h + DRAWN_OVERHANG);
    } else {
        x0 = clamp64(r->x, -1, w), x1 = clamp64(x1r, 0, w + 1);
        y0 = clamp64(r->y, -1, h), y1 = clamp64(y1r, 0, h + 1);
    }
    StructureBuildResult first = SBR_OK;
    for (int64_t y = y0; y < y1; y++)
        for (int64_t x = x0; x < x1; x++) {
            const StructureBuildResult m =
                kvrMapContains(map, (int32_t)x, (int32_t)y)
                    ? tileCode(map, (int32_t)x, (int32_t)y, r, orientation, type, station, reference)
                    : SBR_OUTSIDE;
            if (draw)
                drawVerdict(map, (int32_t)x, (int32_t)y, m);
            else if (!first)
                first = m;
        }
    if (draw) {
        if (zoneApplies(type)) structureBuildIndustryBoundaryDraw(r->x, r->y, r->w, r->h);
        glPopMatrix();
        glEnable(GL_DEPTH_TEST);
        glCheckError(LOC, "glEnable(%d)", GL_DEPTH_TEST);
        return SBR_OK;
    }
    return first;
}

KVRTilePoint structureBuildOriginAt(KVRCursor cursor, int32_t a, int32_t b, uint32_t orientation) {
    if (cursor.x == KVR_CURSOR_NONE || cursor.y == KVR_CURSOR_NONE)
        return KVRTilePoint{KVR_CURSOR_NONE, KVR_CURSOR_NONE};
    const int64_t w = (orientation & 1) ? a : b, h = (orientation & 1) ? b : a;
    // In 1 / 131070 of a tile, exactly: 2 * 65535 * (tile + frac / 65535 - size / 2).
    auto round = [](int32_t tile, uint16_t frac, int64_t size) {
        const int64_t v = (int64_t)tile * 131070 + 2 * (int64_t)frac - size * 65535;
        return (int32_t)(v >= 0 ? (v + 65535) / 131070 : -((-v + 65535) / 131070));
    };
    return KVRTilePoint{round(cursor.x, cursor.fracX, w), round(cursor.y, cursor.fracY, h)};
}

KVRRect structureBuildRectAt(KVRCursor cursor, int32_t a, int32_t b, uint32_t orientation) {
    const KVRTilePoint o = structureBuildOriginAt(cursor, a, b, orientation);
    return (orientation & 1) ? KVRRect{o.x, o.y, a, b} : KVRRect{o.x, o.y, b, a};
}

// ---- [SECTION] buffer zone ----

bool structureBuildNearIndustry(int32_t x, int32_t y) {
    const KVRMap* map = &scene.map;
    const int32_t d = scene.ss.industryDistance;
    const int64_t r0 = (int64_t)y - d < 0 ? 0 : (int64_t)y - d, q0 = (int64_t)x - d < 0 ? 0 : (int64_t)x - d;
    const int64_t r1 = imin64((int64_t)y + d, (int64_t)map->height - 1);
    const int64_t q1 = imin64((int64_t)x + d, (int64_t)map->width - 1);
    for (int64_t row = r0; row <= r1; row++)
        for (int64_t col = q0; col <= q1; col++) {
            const KVRStructure* s = map->structureGrid[row][col];
            if (s && s->industry && s->industry->primary == s) return true;
        }
    return false;
}

void structureBuildIndustryBoundaryDrawTile(const KVRMap* map, int32_t x, int32_t y, float c0, float c1, float c2,
                                            float c3) {
    const uint8_t h00 = kvrMapGetHeight(map, x, y), h10 = kvrMapGetHeight(map, x + 1, y);
    const uint8_t h01 = kvrMapGetHeight(map, x, y + 1), h11 = kvrMapGetHeight(map, x + 1, y + 1);
    constexpr float IN0 = 0.03125f, IN1 = 0.96875f;
    const struct {
        int32_t dx, dy;
        uint8_t h;
        float a;
    } c[4] = {{0, 0, h00, c0}, {1, 0, h10, c1}, {1, 1, h11, c3}, {0, 1, h01, c2}};
    // The fan starts on the corner that puts its diagonal where the terrain folds.
    const int first = kvrSlopeDiagonal(kvrSlopeShape(h00, h10, h01, h11)) ? 1 : 0;
    glNormal3f(0, 0, 1);
    glBegin(GL_TRIANGLE_FAN);
    for (int k = 0; k < 4; k++) {
        const auto& v = c[(first + k) & 3];
        glColor4f(0.5f * v.a, 0.125f * v.a, 0, 0.5f * v.a);
        glTexCoord2f(v.dx ? IN1 : IN0, v.dy ? IN1 : IN0);
        glVertex3f((float)(x + v.dx), (float)(y + v.dy), v.h);
    }
    glEnd();
}

void structureBuildIndustryBoundaryDraw(int32_t x, int32_t y, int32_t w, int32_t h) {
    const KVRMap* map = &scene.map;
    if (w <= 0 || h <= 0) return;
    texBind(&tex.tileBan);
    const int64_t d = scene.ss.industryDistance;
    const int64_t zx0 = x - d, zx1 = (int64_t)x + w - 1 + d, zy0 = y - d, zy1 = (int64_t)y + h - 1 + d;
    // Drawn as far beyond the map as a preview's tiles are, no further.
    const int64_t bx0 = -DRAWN_OVERHANG, bx1 = (int64_t)map->width + DRAWN_OVERHANG;
    const int64_t by0 = -DRAWN_OVERHANG, by1 = (int64_t)map->height + DRAWN_OVERHANG;
    // A corner glows on the zone's outer boundary and is dark inside it.
    auto tile = [&](int64_t tx, int64_t ty) {
        if (tx < bx0 || tx >= bx1 || ty < by0 || ty >= by1) return;
        auto a = [&](int64_t cx, int64_t cy) {
            return cx == zx0 || cx == zx1 + 1 || cy == zy0 || cy == zy1 + 1 ? 1.0f : 0.0f;
        };
        structureBuildIndustryBoundaryDrawTile(map, (int32_t)tx, (int32_t)ty, a(tx, ty), a(tx + 1, ty),
                                               a(tx, ty + 1), a(tx + 1, ty + 1));
    };
    // The four corners, the top and bottom edges, then the left and right
    // edges; a zone one tile wide or high draws each tile once.
    tile(zx0, zy0);
    if (zx1 != zx0) tile(zx1, zy0);
    if (zy1 != zy0) {
        tile(zx0, zy1);
        if (zx1 != zx0) tile(zx1, zy1);
    }
    for (int64_t tx = clamp64(zx0 + 1, bx0, bx1), end = clamp64(zx1, bx0, bx1); tx < end; tx++) {
        tile(tx, zy0);
        if (zy1 != zy0) tile(tx, zy1);
    }
    for (int64_t ty = clamp64(zy0 + 1, by0, by1), end = clamp64(zy1, by0, by1); ty < end; ty++) {
        tile(zx0, ty);
        if (zx1 != zx0) tile(zx1, ty);
    }
}

// ---- [SECTION] texts ----

const char* structureBuildRefusalText(StructureBuildType type, StructureBuildResult result) {
    switch (result) {
        case SBR_OUTSIDE: return "Cannot build outside the map.";
        case SBR_TERRAIN:
            switch (type) {
                case SBT_TURNTABLE: return "Cannot build a turntable here because the slope is too steep.";
                case SBT_NORMAL:
                    return "Cannot build here because all tiles must be supported by the ground at the same height.";
                case SBT_FLAT: return "Cannot build here because completely flat land is required.";
                case SBT_MINE:
                    return "Cannot build here because the height difference between the highest and lowest point "
                           "is too great.";
                case SBT_MOUNTAINTOP: return "Cannot build here because the terrain height is too low.";
                default: return "Build site unsuitable.";
            }
        case SBR_TRACK_LEVEL:
            switch (type) {
                case SBT_TRAIN_STATION:
                case SBT_TRAIN_CORE:
                    return "Cannot build here because all parts of the track must be supported by the ground at "
                           "the same height.";
                case SBT_TURNTABLE:
                    return "Cannot build a turntable here in this direction because the entrance would not be at "
                           "ground level.";
                default: return "Build site unsuitable.";
            }
        case SBR_BUILDING: return "Cannot build here because there is a building in the way.";
        case SBR_TRACK: return "Cannot build here because there is a railroad track in the way.";
        case SBR_TILE: return "Cannot build here because there is a tile in the way.";
        case SBR_BRIDGE: return "Cannot build here because there is a bridge in the way.";
        case SBR_TUNNEL: return "Cannot build here because there is a tunnel in the way.";
        case SBR_INDUSTRY: return "Cannot build here because it is too close to another industry.";
        case SBR_WATER: return "Cannot build here because the ground is under the water.";
        case SBR_CORE_PLACED: return "The core has already been placed.";
        case SBR_NO_CONNECTION: return "The train stations do not connect.";
        default: return "Build site unsuitable.";
    }
}

void structureBuildRefusalShow(StructureBuildType type, StructureBuildResult result) {
    errorMessageShow("%s", structureBuildRefusalText(type, result));
}

const char* structureBuildTypeName(StructureBuildType type) {
    static const char* const NAMES[] = {"Train Station", "Train Core", "Turntable", "Normal",   "Flat",
                                        "Mine",          "Irregular",  "Irregular", "Irregular (mountaintop)"};
    return type < sizeof NAMES / sizeof NAMES[0] ? NAMES[type] : "Unknown structure build type.";
}

const char* structureBuildTypeRule(StructureBuildType type) {
    switch (type) {
        case SBT_TRAIN_STATION:
        case SBT_TRAIN_CORE: return "The highest ground point on all breadthwise track edges must be the same.";
        case SBT_TURNTABLE:
            return "The highest ground point must be on the turntable entrance edge.\n"
                   "The lowest point cannot be more than 1 unit below the highest point.";
        case SBT_NORMAL:
            return "The highest ground point on all tiles must be the same.\n"
                   "The lowest point must not be more than 1 unit below the highest point.";
        case SBT_FLAT: return "All ground points must have the same height.";
        case SBT_MINE: return "The lowest ground point cannot be more than 1 unit below the highest point.";
        case SBT_IRREGULAR_WET:
        case SBT_IRREGULAR: return nullptr;
        case SBT_MOUNTAINTOP: return "On all tiles, the highest point must be above grass height.";
        default: return "Unknown structure build type.";
    }
}

bool structureBuildTypeHasBufferZone(StructureBuildType type) { return type == SBT_TRAIN_CORE || type > SBT_TURNTABLE; }
bool structureBuildTypeHidesWaterRule(StructureBuildType type) {
    return type == SBT_IRREGULAR_WET || type == SBT_MOUNTAINTOP;
}
bool structureBuildTypeWaterAtHighest(StructureBuildType type) { return type < SBT_FLAT; }

// ---- [SECTION] deposit queries ----

int64_t kvrDepositFindInRect(KVRRect rect, uint32_t depositType) {
    const PList* list = &scene.map.depositList;
    // In 64 bits: a rectangle at the edge of the i32 range must not wrap.
    const int64_t x1 = (int64_t)rect.x + rect.w, y1 = (int64_t)rect.y + rect.h;
    for (size_t i = 0; i < list->count; i++) {
        const KVRDeposit* d = pListAt<KVRDeposit>(list, i);
        if (d->type == depositType && rect.x <= d->x && d->x < x1 && rect.y <= d->y && d->y < y1) return (int64_t)i;
    }
    return -1;
}

const char* structureBuildDepositTest(const KVRStructureKind* kind, KVRRect rect) {
    return kvrDepositFindInRect(rect, kind->depositType) >= 0 ? nullptr : kind->requirement;
}

// ---- [SECTION] the build tool ----

namespace {

constexpr const char* TOOL_NAME = "Structure Build";

void sbcDispose(Disposable*) {}

// Through the popup's player, which tests replace to count the plays.
void play(Sound* sound) {
    if (errorMessageManager.play) errorMessageManager.play(sound);
}

void sbcStep(Disposable* tool) { reinterpret_cast<StructureBuildTool*>(tool)->active = 0; }

KVRRect footprintAt(const KVRStructureKind* kind, KVRCursor cur) {
    return structureBuildRectAt(cur, (int32_t)kind->width, (int32_t)kind->height, 0);
}

bool onMap(const KVRRect& r) {
    const KVRMap* map = &scene.map;
    return map->heights && r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && (int64_t)r.x + r.w <= map->width &&
           (int64_t)r.y + r.h <= map->height;
}

// A tool record for the kind, the card's or a test's; entries and scene
// settings are the caller's.
StructureBuildTool* toolNewL(Location loc, const KVRStructureKind* kind, CardInstance* card) {
    StructureBuildTool* t = static_cast<StructureBuildTool*>(ocalloc(loc, sizeof *t));
    if (!t) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    disposableInitL(loc, &t->disposable, sbcDispose);
    t->disposable.selfBlock = t;
    t->disposable.name = TOOL_NAME;
    t->kind = kind;
    t->card = card;
    t->cur = t->drawn = KVRCursor{KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0};
    return t;
}

// The kind's own drawing while it is placed goes with the tool.
void addPlacingRender(StructureBuildTool* t) {
    if (t->kind->placingRender)
        instanceListAdd(&scene.renderList, &t->disposable, t->kind->placingRender, 99.0, INSTANCE_SEQUENCE_AUTO);
}

void makeCurrent(StructureBuildTool* t) {
    sceneSetTool(&t->disposable);
    sceneSetToolStep(sbcStep);
    sceneSetToolCursor(1);
    sceneSetOverlay(1);  // the deposits show while placing
}

}  // namespace

const char* structureBuildRefusal(const KVRStructureKind* kind, KVRRect rect, StructureBuildResult* result) {
    *result = SBR_OK;
    // A kind's own test reads the map around the rectangle: off the map,
    // or a peer's cursor at the end of the i32 range, it must not run.
    if (!onMap(rect)) {
        *result = SBR_OUTSIDE;
        return structureBuildRefusalText(kind->placement, SBR_OUTSIDE);
    }
    if (kind->terrainCheck)
        if (const char* text = kind->terrainCheck(kind, rect)) return text;
    *result = structureBuildScan(&rect, 0, kind->placement, nullptr, false);
    return *result ? structureBuildRefusalText(kind->placement, *result) : nullptr;
}

void structureBuildCardActivate(void* instance, Component*) {
    CardInstance* card = static_cast<CardInstance*>(instance);
    const KVRStructureKind* kind = cardStructureKind(card->card);
    if (!kind) THROW(EXC_ARGUMENT, "Not a structure build card: %s", card->card->title);
    StructureBuildTool* t = toolNewL(LOC, kind, card);
    TRY {
        FINALLY(EXC_ANY, disposeV, &t->disposable);
        instanceListAdd(&scene.viewInputList, &t->disposable, sbcMouse, 0.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &t->disposable, sbcRender, 100.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.paintList, &t->disposable, sbcPaint, 1000.0, INSTANCE_SEQUENCE_AUTO);
        addPlacingRender(t);
        // The card's use window: the card's disposal (spent, sold, discarded)
        // ends the tool. The cards module reads only its Disposable.
        kvrCardWindowSet(card, reinterpret_cast<Component*>(&t->disposable));
    } END_TRY
    makeCurrent(t);
}

StructureBuildTool* structureBuildCurrent(void) {
    if (!scene.tool || scene.tool->disposeCallback != sbcDispose) return nullptr;
    return reinterpret_cast<StructureBuildTool*>(scene.tool);
}

void sbcMouse(void* tool) {
    StructureBuildTool* t = static_cast<StructureBuildTool*>(tool);
    const KVRView* view = static_cast<const KVRView*>(scene.currentView);
    if (!view || view->leftState == MOUSE_NONE) return;
    t->active = 1;
    t->cur = view->cursor;
    if (view->leftState != MOUSE_RELEASE) return;
    // An even footprint starts in the half of the tile the pointer is in: a
    // pointer that moved within its tile since the last frame drawn places
    // what that frame showed.
    if (t->drawn.x == t->cur.x && t->drawn.y == t->cur.y) t->cur = t->drawn;
    StructureBuildResult result;
    if (const char* text = structureBuildRefusal(t->kind, footprintAt(t->kind, t->cur), &result)) {
        errorMessageShow("%s", text);
        return;
    }
    if (!t->card) {
        play(&sounds.bleep2);
        return;
    }
    // The tool stays: the handler's spending of the card ends it.
    kvrNetAction(&ZEF_TYPE_NetStructureBuild, NetStructureBuild{t->card->id, t->cur});
}

void sbcRender(void* tool) {
    StructureBuildTool* t = static_cast<StructureBuildTool*>(tool);
    t->drawn = KVRCursor{KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0};
    if (!t->active || !scene.map.heights || t->cur.x == KVR_CURSOR_NONE || t->cur.y == KVR_CURSOR_NONE) return;
    t->drawn = t->cur;
    const KVRStructureKind* kind = t->kind;
    const KVRRect r = footprintAt(kind, t->cur);
    // A kind's own test runs only on the map; off it the scan's red tiles say why.
    const char* text = kind->terrainCheck && onMap(r) ? kind->terrainCheck(kind, r) : nullptr;
    if (!text) {
        structureBuildScan(&r, 0, kind->placement, nullptr, true);
        return;
    }
    kvrPaintPreviewRect(r.x, r.y, r.x + r.w - 1, r.y + r.h - 1, 0xFFFF0000);
    if (!structureBuildTypeHasBufferZone(kind->placement)) return;
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glScalef(1, 1, 0.25f);  // heights come in quarter units
    structureBuildIndustryBoundaryDraw(r.x, r.y, r.w, r.h);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
}

void structureBuildRangeRender(const void* tool, int32_t nearRange, int32_t farRange) {
    const StructureBuildTool* t = static_cast<const StructureBuildTool*>(tool);
    if (!t->active || !scene.map.heights || t->cur.x == KVR_CURSOR_NONE || t->cur.y == KVR_CURSOR_NONE) return;
    const KVRRect r = footprintAt(t->kind, t->cur);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 0.5f, 0, 1);  // 0xFFFF8000
    kvrPaintLineBoundary(&r, nearRange);
    glColor4f(0.5f, 1, 0, 1);  // 0xFF80FF00
    kvrPaintLineBoundary(&r, farRange);
    glColor4f(1, 1, 1, 1);
}

void sbcPaint(void* tool) {
    const StructureBuildTool* t = static_cast<const StructureBuildTool*>(tool);
    if (!t->active || !scene.map.heights || t->cur.x == KVR_CURSOR_NONE || t->cur.y == KVR_CURSOR_NONE) return;
    const KVRRect r = footprintAt(t->kind, t->cur);
    // A mine's own deposit inside the footprint is what it uses, not a blockage.
    const uint32_t own = t->kind->terrainCheck == structureBuildDepositTest ? t->kind->depositType : 0xFFFFFFFFu;
    kvrPaintDepositBlockages(&r, own);
}

// ---- [SECTION] restriction window ----

namespace {

constexpr size_t BUFFER_TEXT_SIZE = 87;

Label* textLabelNewL(Bar* into, const char* text) {
    Label* l = labelNewL(LOC);
    barAdd(into, &l->component, 0.0);
    l->text = ptrProp(text);
    l->insetLeft = l->insetTop = l->insetRight = l->insetBottom = 4;
    return l;
}

Label* ruleLabelNewL(Bar* into, const char* text) {
    Label* l = textLabelNewL(into, text);
    l->insetLeft = l->insetTop = l->insetRight = l->insetBottom = 0;
    return l;
}

uint64_t bufferZoneText(const Prop* p, const void*) {
    char* out = static_cast<char*>(p->data);
    structureBuildBufferZoneText(out, BUFFER_TEXT_SIZE, scene.ss.industryDistance);
    return (uintptr_t)out;
}

// The placement toggle keeps its state in data and its section in data2.
uint64_t sectionOn(const Prop* p, const void*) { return static_cast<const ToggleButton*>(p->data)->button.data != 0; }
void sectionFlip(Button* b) { b->data = !b->data; }

uint64_t sectionSize(const Prop* p, const void* context) {
    const ToggleButton* b = static_cast<const ToggleButton*>(p->data);
    const Bar* section = reinterpret_cast<const Bar*>((uintptr_t)b->button.data2);
    const Prop full{0, const_cast<Bar*>(section), barPreferredSize};
    const uint64_t size = barPreferredSize(&full, context);
    return b->button.data ? size : propPackSize(propSizeW(size), 0);
}

// A closed section is laid out with no height: nothing of it is drawn.
void sectionPaint(Component* c) {
    const ToggleButton* b = static_cast<const ToggleButton*>(c->userData);
    if (b->button.data) barPaint(c);
}

// The test toggle keeps its tool in data and the card kind in data2.
uint64_t testOn(const Prop* p, const void*) { return static_cast<const ToggleButton*>(p->data)->button.data != 0; }

void testPlacementToggle(Button* b) {
    if (b->data) {
        dispose(reinterpret_cast<Disposable*>((uintptr_t)b->data));
        return;
    }
    const Card* card = reinterpret_cast<const Card*>((uintptr_t)b->data2);
    const KVRStructureKind* kind = cardStructureKind(card);
    if (!kind) return;
    StructureBuildTool* t = toolNewL(LOC, kind, nullptr);
    TRY {
        FINALLY(EXC_ANY, disposeV, &t->disposable);
        instanceListAdd(&scene.viewInputList, &t->disposable, sbcMouse, 0.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &t->disposable, sbcRender, 100.0, INSTANCE_SEQUENCE_AUTO);
        addPlacingRender(t);
        clearOnDispose(&b->label.component.disposable, &t->disposable, &b->data, sizeof b->data);
        bindDisposal(&b->label.component.disposable, &t->disposable);
    } END_TRY
    b->data = (uint64_t)(uintptr_t)t;
    makeCurrent(t);
}

}  // namespace

void structureBuildBufferZoneText(char* out, size_t size, uint32_t distance) {
    snprintf(out, size, "A buffer zone of %ux%u tiles is required between all industries.", distance, distance);
}

Component* structureBuildRestrictionWindowNew(const Card* card) {
    const KVRStructureKind* kind = cardStructureKind(card);
    if (!kind) THROW(EXC_ARGUMENT, "Not a structure build card: %s", card ? card->title : "(none)");
    // The card type's colours for everything built here.
    const GuiStyleScope scope(cardTypeStyle(card->type));
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "StructureRestrictions";
        char* title = strAllocPrint("%s information", card->title);
        delOnDispose(&w->component.disposable, title);
        windowSetTitle(w, title);
        const uint32_t panel = guiRoot.style->colors[GUI_STYLE_LABEL_BG];
        if (kind->hint) {
            Label* l = textLabelNewL(&w->frame, kind->hint);
            l->wrapWidth = 400;
            l->background = solidBackground(panel);
            barAdd(&w->frame, &separatorNewLH(LOC, guiRoot.style->colors[GUI_STYLE_BUTTON])->component, 0.0);
        }
        if (kind->recipeCount) {
            barAdd(&w->frame, kvrIndustryProcessTableNew(kind->recipeCount, kind->recipes), 0.0);
            barAdd(&w->frame, &separatorNewLH(LOC, guiRoot.style->colors[GUI_STYLE_BUTTON])->component, 0.0);
        }
        const StructureBuildType type = kind->placement;
        ToggleButton* place = toggleButtonNewL(LOC);
        Component* pc = &place->button.label.component;
        barAdd(&w->frame, pc, 0.0);
        pc->disposable.name = "PlacementType";
        char* placeText = strAllocPrint("Placement type: %ux%u %s%s", kind->width, kind->height,
                                        structureBuildTypeName(type),
                                        kind->requirement ? ", with special restriction" : "");
        delOnDispose(&w->component.disposable, placeText);
        place->button.label.text = ptrProp(placeText);
        place->on = Prop{0, place, sectionOn};
        place->toggle = sectionFlip;
        Bar* section = barNewLV(LOC);
        barAdd(&w->frame, &section->component, 0.0);
        section->component.disposable.name = "PlacementRules";
        section->insets = GuiInsets{4, 4, 4, 4};
        section->background = solidBackground(panel);
        section->component.userData = place;
        section->component.paint = sectionPaint;
        section->component.sizeHint = Prop{0, place, sectionSize};
        place->button.data2 = (uint64_t)(uintptr_t)section;
        if (const char* rule = structureBuildTypeRule(type)) {
            // Named by its family, so that the name list tells which rule a card keeps.
            static const char* const NAMES[] = {"StationRule", "CoreRule",      "TurntableRule",
                                                "NormalRule",  "FlatRule",      "MineRule",
                                                "IrregularRule", "IrregularRule", "MountaintopRule"};
            Label* l = ruleLabelNewL(section, rule);
            if (type < sizeof NAMES / sizeof NAMES[0]) l->component.disposable.name = NAMES[type];
        }
        if (!structureBuildTypeHidesWaterRule(type))
            ruleLabelNewL(section, type <= SBT_NORMAL ? "On all tiles, the highest point must be above water."
                                                      : "All ground points must be above water.");
        if (structureBuildTypeHasBufferZone(type)) {
            char* buffer = static_cast<char*>(ocalloc(LOC, BUFFER_TEXT_SIZE));
            if (!buffer) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
            delOnDispose(&w->component.disposable, buffer);
            Label* zone = ruleLabelNewL(section, nullptr);
            zone->component.disposable.name = "BufferZone";
            zone->text = Prop{0, buffer, bufferZoneText};
        }
        if (kind->requirement) {
            Label* l = textLabelNewL(&w->frame, kind->requirement);
            l->component.disposable.name = "Requirement";
            l->background = solidBackground(panel);
        }
        ToggleButton* test = toggleButtonNewL(LOC);
        Component* tc = &test->button.label.component;
        barAdd(&w->frame, tc, 0.0);
        tc->disposable.name = "TestPlacement";
        test->button.label.text = ptrProp("Test placement on the map");
        test->button.data2 = (uint64_t)(uintptr_t)card;
        test->on = Prop{0, test, testOn};
        test->toggle = testPlacementToggle;
    } END_TRY
    return &w->component;
}

// ---- [SECTION] commands ----

void netStructureBuild(void* payload) {
    const NetStructureBuild r = *static_cast<const NetStructureBuild*>(payload);
    kvrCheckCorePlaced();
    // Exists, lies in the hand or the bonus cards; a structure card.
    CardInstance* card = kvrCardForCommand(r.card, nullptr);
    const KVRStructureKind* kind = cardStructureKind(card->card);
    if (!kind || !kind->build) THROW(EXC_FORMAT, "Not a structure build card: %s", card->card->title);
    // A kind's build checks neither bounds nor occupancy: a peer's record,
    // or one a faster command overtook, is checked here on every machine.
    const KVRRect rect = footprintAt(kind, r.cur);
    StructureBuildResult result;
    if (const char* text = structureBuildRefusal(kind, rect, &result)) {
        if (kvrNetLocalIssuer) errorMessageShow("%s", text);
        return;
    }
    kind->build(rect.x, rect.y);
    if (kvrNetLocalIssuer) play(&sounds.structureBuild1);
    // The card is what is spent; its disposal ends the tool.
    dispose(&card->disposable);
}

void netSBDestroy(void* payload) {
    const NetSBDestroy r = *static_cast<const NetSBDestroy*>(payload);
    KVRStructure* s = kvrStructureByID(r.structureID);
    if ((s->flags & KVR_STRUCT_INDESTRUCTIBLE) || !s->demolish)
        THROW(EXC_ARGUMENT, "Cannot destroy %s", s->disposable.name);
    // The removal query first: a structure with a train on or in it
    // refuses, and nothing goes. Its answer is the refund the preview showed.
    Stash refund{};
    if (s->demolish(s, &refund) != 0 || s->demolish(s, nullptr) != 0)
        THROW(EXC_ARGUMENT, "Cannot destroy %s", s->disposable.name);
    if (scene.trainCore) {
        KVRIndustry* ind = scene.trainCore->industry ? scene.trainCore->industry : scene.coreIndustry;
        if (ind) kvrStashSubClamp(&ind->stock, &ind->capacity, &refund);
    }
    if (kvrNetLocalIssuer) play(r.intense ? &sounds.structureRemove1 : &sounds.structureRemove0);
}
