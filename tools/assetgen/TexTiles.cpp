// Tile textures: track, high-speed track, cable, street and catenary pieces,
// and the ground covers, one 64-pixel cell each.
#include "TexFamilies.h"

#include <cstring>

// ---- [SECTION] line pieces ----

// Centre lines of the track pieces, in unit coordinates of a cell, before rotation.
static std::vector<std::vector<Pt>> trackPiece(int kind) {
    std::vector<std::vector<Pt>> paths;
    auto straight = [] { return std::vector<Pt>{{0.5f, 0.0f}, {0.5f, 1.0f}}; };
    // (0.5, 1) to (1, 0.5): a quarter circle about the corner (1, 1).
    auto curve = [] {
        std::vector<Pt> c;
        // Seventeen points make sixteen chords, short enough for the strokes to read as a smooth
        // bend.
        for (int i = 0; i <= 16; i++) {
            float t = float(i) / 16 * PI / 2;
            c.push_back({1.0f - 0.5f * std::cos(t), 1.0f - 0.5f * std::sin(t)});
        }
        return c;
    };
    switch (kind) {
    case 0: paths.push_back(straight()); break;                     // straight
    case 1: paths.push_back({{0.0f, 0.0f}, {1.0f, 1.0f}}); break;   // diagonal
    case 2: paths.push_back(curve()); break;                        // curve
    case 3: paths.push_back(straight()), paths.push_back(curve()); break; // switch
    // The path stops at v = 0.62, where drawLinePaths lays the bar of the buffer stop; the two
    // values have to change together.
    default: paths.push_back({{0.5f, 0.0f}, {0.5f, 0.62f}}); break; // end with a buffer stop
    }
    return paths;
}

// Turns a point about the middle of the cell in quarter turns, clockwise on screen as v points
// down: (0.5, 0) at the top goes to (1, 0.5) at the right. The mask makes four turns equal to
// none.
static Pt rot(Pt p, int quarter) {
    for (int i = 0; i < (quarter & 3); i++) p = Pt{1.0f - p.y, p.x};
    return p;
}

// Walks a polyline, calling f(point, unit direction) every step of the given length.
template <class F> static void along(const std::vector<Pt>& path, float step, F f) {
    // Starting half a step in centres the marks: a step of 0.5 on a path of length 1 gives points
    // at 0.25 and 0.75.
    float carry = step / 2;
    for (size_t i = 1; i < path.size(); i++) {
        float dx = path[i].x - path[i - 1].x, dy = path[i].y - path[i - 1].y, l = std::sqrt(dx * dx + dy * dy);
        if (l <= 0) continue;
        float t = carry;
        for (; t <= l; t += step) f(Pt{path[i - 1].x + dx * t / l, path[i - 1].y + dy * t / l}, Pt{dx / l, dy / l});
        // The distance left over goes into the next segment, so the spacing stays even across the
        // chords of a curve instead of restarting at each vertex.
        carry = t - l;
    }
}

// Strokes the path moved sideways by off, one segment at a time, along the normal (-dy, dx). On a
// path running down the cell a positive off moves it towards u = 0, so 0.16 puts a rail at u =
// 0.34. The round ends of Pen::line help to close the joints between the chords. Segments of no
// length have no direction and are skipped.
static void offsetStroke(const Pen& p, const std::vector<Pt>& path, float off, float w) {
    for (size_t i = 1; i < path.size(); i++) {
        float dx = path[i].x - path[i - 1].x, dy = path[i].y - path[i - 1].y, l = std::sqrt(dx * dx + dy * dy);
        if (l <= 0) continue;
        float nx = -dy / l * off, ny = dx / l * off;
        p.line(path[i - 1].x + nx, path[i - 1].y + ny, path[i].x + nx, path[i].y + ny, w);
    }
}

// The pieces of a rail sprite as the cell holds them: the bits of the tile
// word's rail pieces (1 along u, 2 along v, 4/8/16/32 the curves around the
// corners (0,0), (1,0), (0,1), (1,1)), which the layers turn onto the tile.
static std::vector<std::vector<Pt>> railPaths(int mask) {
    std::vector<std::vector<Pt>> paths;
    if (mask & 1) paths.push_back({{0.0f, 0.5f}, {1.0f, 0.5f}});
    if (mask & 2) paths.push_back({{0.5f, 0.0f}, {0.5f, 1.0f}});
    static const Pt corners[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int c = 0; c < 4; c++) {
        if (!(mask & (4 << c))) continue;
        // A quarter circle of radius 0.5 about the corner, between the midpoints of its two edges.
        Pt o = corners[c];
        // The signs point from the corner into the cell. For the corner (1, 0), the arc starts at
        // (1, 0.5) for t = 0 and ends at (0.5, 0) for t = PI / 2.
        float sx = o.x ? -1.0f : 1.0f, sy = o.y ? -1.0f : 1.0f;
        std::vector<Pt> arc;
        for (int i = 0; i <= 16; i++) {
            float t = float(i) / 16 * PI / 2;
            arc.push_back({o.x + sx * 0.5f * std::sin(t), o.y + sy * 0.5f * std::cos(t)});
        }
        paths.push_back(arc);
    }
    return paths;
}

// What each rail sprite shows, by family 0..4 and index: the pieces of the
// tile words drawn with it, seen in the cell (the layers' rotation table
// turns them back onto the tile). Index 2 of family 1 is drawn by no word.
static const int RAIL_SPRITES[5][4] = {{1, 4, 0, 0}, {3, 12, 2, 5}, {60, 28, 21, 61}, {47, 45, 7, 15}, {13, 37, 63, 39}};

// A street sprite: paving from the middle to each edge it joins (1 the u = 0
// edge, 2 v = 0, 4 u = 1, 8 v = 1); a lone tile is a square of its own.
static const int STREET_SPRITES[6] = {5, 3, 1, 11, 15, 0};

// Each set bit adds a half stroke from that edge to the middle. Mask 5 has bits 1 and 4, so the
// strokes from (0, 0.5) and (1, 0.5) meet and form a straight street.
static std::vector<std::vector<Pt>> streetPaths(int mask) {
    std::vector<std::vector<Pt>> paths;
    static const Pt ends[4] = {{0.0f, 0.5f}, {0.5f, 0.0f}, {1.0f, 0.5f}, {0.5f, 1.0f}};
    for (int e = 0; e < 4; e++)
        if (mask & (1 << e)) paths.push_back({ends[e], {0.5f, 0.5f}});
    // The stub needs a real length, because offsetStroke and along skip segments of length zero
    // and would draw nothing for a single point.
    if (!mask) paths.push_back({{0.3f, 0.5f}, {0.7f, 0.5f}});
    return paths;
}

static void drawLinePaths(Image& img, Line kind, const std::vector<std::vector<Pt>>& paths, bool bufferStop,
                          int cell, float ox, float oy, float s);

// Turns the piece by cell quarter turns and draws it with its origin at pixel (ox, oy) and s
// pixels to the unit. The turn is passed on as well, because the bar of the buffer stop is not
// part of the paths and has to be turned separately. Pieces from 4 up are the ones trackPiece ends
// early.
void drawLinePiece(Image& img, Line kind, int piece, int cell, float ox, float oy, float s) {
    std::vector<std::vector<Pt>> paths = trackPiece(piece);
    for (auto& path : paths)
        for (Pt& q : path) q = rot(q, cell);
    drawLinePaths(img, kind, paths, piece >= 4, cell, ox, oy, s);
}

// Builds a line from the bottom up, one colour at a time: shapes gather in the mask, flush paints
// them, and later colours cover earlier ones. Changing the order of the flushes changes what lies
// on top.
static void drawLinePaths(Image& img, Line kind, const std::vector<std::vector<Pt>>& paths, bool bufferStop,
                          int cell, float ox, float oy, float s) {
    Mask m(img.width, img.height);
    Pen p{&m, ox, oy, s, s};
    auto flush = [&](Rgba c) {
        paint(img, m, c);
        // Without this the shapes already painted would be painted again in the next colour.
        m.clear();
    };
    switch (kind) {
    case Line::Track:
    case Line::Hsr: {
        bool hsr = kind == Line::Hsr;
        // The sleepers lie across the direction of travel, hw to each side. On a straight of
        // length 1 the step of 0.16 gives six of them, from 0.08 to 0.88, and 0.12 gives eight.
        // They are flushed first so that the rails run over them.
        for (auto& path : paths)
            along(path, hsr ? 0.12f : 0.16f, [&](Pt q, Pt d) {
                float hw = hsr ? 0.3f : 0.26f;
                p.line(q.x - d.y * hw, q.y + d.x * hw, q.x + d.y * hw, q.y - d.x * hw, hsr ? 0.06f : 0.08f);
            });
        flush(hsr ? argb(0xFFB8B8B0) : argb(0xFF6B4A2B));
        for (auto& path : paths) {
            offsetStroke(p, path, 0.16f, 0.05f);
            offsetStroke(p, path, -0.16f, 0.05f);
        }
        flush(hsr ? argb(0xFF5080C0) : argb(0xFF9A9A9A));
        break;
    }
    case Line::Cable:
        // The dark stroke is 0.11 wide and the bright one over it 0.05, which leaves a dark rim of
        // 0.03 on either side.
        for (auto& path : paths) offsetStroke(p, path, 0, 0.11f);
        flush(argb(0xFF202020));
        for (auto& path : paths) offsetStroke(p, path, 0, 0.05f);
        flush(argb(0xFFF0C020));
        for (auto& path : paths) along(path, 0.5f, [&](Pt q, Pt) { p.disc(q.x, q.y, 0.07f); });
        flush(argb(0xFF806040));
        break;
    case Line::Street:
        // The paving reaches 0.31 from the centre line and the edge lines reach 0.29 + 0.015 =
        // 0.305, so they stay just inside it.
        for (auto& path : paths) offsetStroke(p, path, 0, 0.62f);
        flush(argb(0xFF505055));
        for (auto& path : paths) {
            offsetStroke(p, path, 0.29f, 0.03f);
            offsetStroke(p, path, -0.29f, 0.03f);
        }
        flush(argb(0xFF9A9A9A));
        // Each dash is 0.1 long plus a round end of 0.02 at either side, so with a step of 0.2
        // gaps of about 0.06 remain.
        for (auto& path : paths)
            along(path, 0.2f, [&](Pt q, Pt d) { p.line(q.x - d.x * 0.05f, q.y - d.y * 0.05f, q.x + d.x * 0.05f,
                                                       q.y + d.y * 0.05f, 0.04f); });
        flush(argb(0xFFF0F0F0));
        break;
    case Line::Catenary:
        for (auto& path : paths) offsetStroke(p, path, 0, 0.025f);
        flush(argb(0xFF303030));
        break;
    }
    // The bar crosses the track at the point where the shortened path ends, turned by the same
    // quarter turns.
    if (bufferStop && kind != Line::Street && kind != Line::Catenary) {
        Pt a = rot({0.3f, 0.62f}, cell), b = rot({0.7f, 0.62f}, cell);
        p.line(a.x, a.y, b.x, b.y, 0.1f);
        flush(argb(0xFFD03020));
    }
}

// ---- [SECTION] covers ----

static void tileStreet(TexCell& c) {
    // The modulo repeats the six sprites if an entry has more cells. The one scale, c.p.sx, serves
    // both axes, which relies on the square cells texTile asks for.
    drawLinePaths(c.img, Line::Street, streetPaths(STREET_SPRITES[c.k % 6]), false, 0, c.p.ox, c.p.oy, c.p.sx);
}

static void tileCatenary(TexCell& c) {
    const Pen& p = c.p;
    // The wire is painted through a mask of its own, so c.p's mask still holds nothing but the
    // rectangle added below, which then covers the wire.
    drawLinePiece(c.img, Line::Catenary, 0, 0, p.ox, p.oy, p.sx);
    if (c.e.name() == "catenaryTop") p.rect(0.1f, 0.45f, 0.9f, 0.55f), c.flush(argb(0xFF404040));
    else p.rect(0.45f, 0.45f, 0.55f, 0.55f), c.flush(argb(0xFF606060));
}

static void tileSlabs(TexCell& c) {
    const std::string& n = c.e.name();
    const Pen& p = c.p;
    fillNoise(c.img, c.x0, c.y0, c.cw, c.cw, n == "concrete" ? argb(0xFFA8A8A0) : argb(0xFFB09878), 0.12f,
              c.seed + uint32_t(c.k), 4);
    // Concrete steps by 4 and so gets only the lines on its border, while the other name gets a
    // line every quarter. A border line is centred on the edge of the cell, so two adjoining tiles
    // each show half of it.
    for (int i = 0; i <= 4; i += (n == "concrete" ? 4 : 1)) {
        p.rect(0, float(i) / 4 - 0.01f, 1, float(i) / 4 + 0.01f);
        p.rect(float(i) / 4 - 0.01f, 0, float(i) / 4 + 0.01f, 1);
    }
    c.flush(argb(0xFF706860));
}

static void tileCrops(TexCell& c) {
    for (int r = 0; r < 6; r++)
        for (int i = 0; i < 8; i++) {
            // The stalks grow with the cell index, from 0.085 in cell 0 to 0.19 in cell 3, where
            // the colour also turns from green to yellow.
            float h = 0.05f + 0.035f * float(c.k + 1);
            float x = (float(i) + 0.5f) / 8, y = (float(r) + 0.6f) / 6;
            c.p.line(x, y, x, y - h, 0.04f);
        }
    c.flush(c.k < 3 ? argb(0xFF40A030) : argb(0xFFD8B040));
}

static void tileSoil(TexCell& c) {
    fillNoise(c.img, c.x0, c.y0, c.cw, c.cw, argb(0xFF7A5432), 0.15f, c.seed + uint32_t(c.k), 4);
    for (int r = 0; r < 8; r++) {
        // Cells 1, 4, 7 and so on have furrows along v, the rest along u.
        if (c.k % 3 == 1) c.p.rect(float(r) / 8 + 0.02f, 0, float(r) / 8 + 0.06f, 1);
        else c.p.rect(0, float(r) / 8 + 0.02f, 1, float(r) / 8 + 0.06f);
    }
    c.flush(argb(0xFF4E321C));
}

// No ground is filled in, so the gaps between rails and posts stay transparent; texDrawTag marks
// this tile for the alpha test.
static void tileFence(TexCell& c) {
    const Pen& p = c.p;
    p.rect(0, 0.4f, 1, 0.46f);
    p.rect(0, 0.6f, 1, 0.66f);
    for (int i = 0; i < 4; i++) p.rect(0.1f + 0.25f * float(i), 0.3f, 0.16f + 0.25f * float(i), 0.8f);
    c.flush(argb(0xFF9A6A3A));
}

static void tileSpotted(TexCell& c) {
    bool rad = c.e.name() == "radioactive";
    int k = c.k;
    uint32_t seed = c.seed;
    fillNoise(c.img, c.x0, c.y0, c.cw, c.cw, rad ? argb(0xFF80A020) : argb(0xFF8A4A30), 0.25f, seed + uint32_t(k), 4);
    // The cell index moves the spots, but the radius depends on i alone, so the same five sizes,
    // between 0.05 and 0.1, appear in each cell. The second seed keeps u and v from being equal
    // where k == i.
    for (int i = 0; i < 5; i++) c.p.disc(rnd(k, i, seed), rnd(i, k, seed + 1), 0.05f + 0.05f * rnd(i, i, seed));
    c.flush(rad ? argb(0xFFE0F040) : argb(0xFF502818));
}

static void tileReserved(TexCell& c) {
    // Starting at -4 brings in the stripes that begin left of the cell and cross its upper left
    // half. The spacing of 0.25 divides the cell evenly, so the stripes line up from tile to tile.
    for (int i = -4; i < 4; i++) c.p.line(float(i) / 4, 1, float(i) / 4 + 1, 0, 0.06f);
    c.flush(argb(0x8040C0F0));
}

static void tileWall(TexCell& c) {
    fillNoise(c.img, c.x0, c.y0, c.cw, c.cw, argb(0xFF8C8070), 0.15f, c.seed + uint32_t(c.k), 8);
    for (int r = 0; r < 4; r++) {
        c.p.rect(0, float(r) / 4, 1, float(r) / 4 + 0.02f);
        for (int i = 0; i < 3; i++) {
            // Odd rows shift by half a brick: joints at 0, 1/3 and 2/3 become 1/6, 1/2 and 5/6.
            float x = (float(i) + (r % 2 ? 0.5f : 0.0f)) / 3;
            c.p.rect(x, float(r) / 4, x + 0.02f, float(r + 1) / 4);
        }
    }
    c.flush(argb(0xFF4C4438));
}

static void tileSignalArrow(TexCell& c) {
    gArrow(c.p, 0);
    c.flush(argb(0xFFFFFFFF));
}

static void tileWindShadow(TexCell& c) {
    for (int b = 0; b < 3; b++) {
        // Three blades 120 degrees apart, turned 20 degrees further in each cell; after six cells
        // the picture repeats.
        float t = float(b) * 2 * PI / 3 + float(c.k) * PI / 9;
        c.p.line(0.5f, 0.5f, 0.5f + 0.48f * std::cos(t), 0.5f + 0.48f * std::sin(t), 0.08f);
    }
    c.flush(argb(0x60000000));
}

// Serves the names that have no row in tileRows; the ground colour comes from the name itself.
static void tileGround(TexCell& c) {
    fillNoise(c.img, c.x0, c.y0, c.cw, c.cw, nameColour(c.e.name()), 0.2f, c.seed + uint32_t(c.k), 4);
}

// The numbered line pieces: tracks0 .. tracks4, hsr0 .., cable0 ..
template <Line kind> static void tileLine(TexCell& c) {
    const std::string& n = c.e.name();
    // The last digit of the name picks the row of RAIL_SPRITES and the cell its column, so the
    // name has to end in a digit, as those in tileRows do. For tracks2, cell 1 gives 28 = 4 + 8 +
    // 16, three curves. The modulo and the mask keep both indices inside the table.
    int family = (n.back() - '0') % 5;
    drawLinePaths(c.img, kind, railPaths(RAIL_SPRITES[family][c.k & 3]), false, 0, c.p.ox, c.p.oy, c.p.sx);
}

// Names are matched one by one within a row, so a new numbered variant needs adding here or it is
// drawn as plain ground.
static const TexRow<void (*)(TexCell&)> tileRows[] = {
    {"tracks0 tracks1 tracks2 tracks3 tracks4", tileLine<Line::Track>},
    {"hsr0 hsr1 hsr2 hsr3 hsr4", tileLine<Line::Hsr>},
    {"cable0 cable1 cable2 cable3 cable4", tileLine<Line::Cable>},
    {"street", tileStreet},
    {"catenary catenaryTop", tileCatenary},
    {"concrete townHall", tileSlabs},
    {"crops wheat", tileCrops},
    {"farmGround tilledSoil", tileSoil},
    {"fence", tileFence},
    {"ironOreMine radioactive", tileSpotted},
    {"reservedPath", tileReserved},
    {"retainingWall", tileWall},
    {"signalArrows", tileSignalArrow},
    {"windGenShadows", tileWindShadow},
};

Image texTile(const CatEntry& e) {
    const auto* row = texRowFind(tileRows, e.name());
    return texCells(e, 64, 64, row ? row->draw : tileGround);
}
