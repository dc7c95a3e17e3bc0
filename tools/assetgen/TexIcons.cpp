// The icons: light pictograms with a dark outline, so that they read on any
// background and take a tint, and an accent layer in a second colour. Every
// cell of a multi-cell icon is its own picture of what that cell stands for.
#include "TexFamilies.h"

// ---- [SECTION] drawing context ----

struct IconCtx {
    // Pens over two separate masks that share one cell frame. An icon function only marks coverage
    // with them; texIcon() paints afterwards, with accent over main whatever the order of the
    // calls. To cover part of the body, draw in accent.
    Pen main, accent;
    // Index of the picture being drawn and the number of pictures in the entry. Some functions
    // test cells == 1 to tell a single icon from a series.
    int cell, cells;
    // Several entries share one function, which then tells them apart by this name. Renaming an
    // entry can therefore change its picture even when its table row is adjusted.
    std::string name;
    // Read only after the icon function has returned, so a function may replace them at any point,
    // as iResource() does.
    Rgba fill, tone; // the main and accent colours; a row may set its own
};

using IconFn = void (*)(IconCtx&);

// A pen over the square (u0, v0) .. (u0 + s, v0 + s) of another pen's frame.
static Pen sub(const Pen& p, float u0, float v0, float s) { return Pen{p.m, p.X(u0), p.Y(v0), p.sx * s, p.sy * s}; }

// Variants of one picture: the base drawn smaller at the top left and a badge
// at the bottom right (0 none, 1 attention, 2 done, 3 refused).
static void withBadge(IconCtx& c, void (*base)(const Pen&), int badge) {
    // Without a badge the base keeps the whole frame. Callers that add accent marks of their own
    // do it in this case only, since with a badge the base shrinks to 0.72 and the marks would no
    // longer fit it.
    if (!badge) return base(c.main);
    base(sub(c.main, 0, 0, 0.72f));
    // A light disc with the mark in the accent colour, which paints over the body.
    c.main.disc(0.73f, 0.73f, 0.27f);
    // The disc spans 0.46 .. 1 and this frame 0.5 .. 0.96, so the mark stays inside the disc.
    Pen b = sub(c.accent, 0.5f, 0.5f, 0.46f);
    if (badge == 1) b.rect(0.42f, 0.12f, 0.58f, 0.6f), b.rect(0.42f, 0.72f, 0.58f, 0.88f);
    else if (badge == 2) gCheck(b);
    else gCross(b, 0.25f);
}

static void gOctagon(const Pen& p, float r) {
    std::vector<Pt> oct;
    for (int i = 0; i < 8; i++) {
        // Starting at an eighth of PI puts flat sides at the top, bottom, left and right. r
        // reaches to the corners, so r = 0.47 gives sides about 0.43 from the centre.
        float t = PI / 8 + float(i) * PI / 4;
        oct.push_back({0.5f + r * std::cos(t), 0.5f + r * std::sin(t)});
    }
    p.poly(oct);
}

// The higher peak is at (0.38, 0.2). The snow cap of iMapGen() and the dot of iDeposits() are
// placed by these numbers, so move them along with it.
static void gMountain(const Pen& p) {
    p.poly({{0.02f, 0.9f}, {0.38f, 0.2f}, {0.6f, 0.6f}, {0.72f, 0.42f}, {0.98f, 0.9f}});
}

static void gMedal(const Pen& p) {
    p.poly({{0.3f, 0.05f}, {0.45f, 0.45f}, {0.2f, 0.45f}});
    p.poly({{0.7f, 0.05f}, {0.55f, 0.45f}, {0.8f, 0.45f}});
    // The disc is centred at v = 0.62, not in the middle of the frame. iReputation() puts its
    // stars and crosses there, so they have to follow if the disc moves.
    p.disc(0.5f, 0.62f, 0.3f);
}

static void gTrophy(const Pen& p) {
    p.poly({{0.18f, 0.1f}, {0.82f, 0.1f}, {0.72f, 0.48f}, {0.5f, 0.6f}, {0.28f, 0.48f}});
    p.rect(0.44f, 0.55f, 0.56f, 0.78f);
    p.rect(0.25f, 0.78f, 0.75f, 0.92f);
    // v grows downwards and angles follow it: PI is left and 1.5 * PI is up. This arc is the left
    // half of a circle and the next one the right half, which makes the two handles.
    p.arc(0.2f, 0.28f, 0.12f, PI / 2, 3 * PI / 2, 0.08f);
    p.arc(0.8f, 0.28f, 0.12f, -PI / 2, PI / 2, 0.08f);
}

static void gBox(const Pen& p) {
    // The body's upper edge stays 0.02 to 0.03 below the lid drawn next, which leaves a thin seam
    // between them.
    p.poly({{0.1f, 0.35f}, {0.5f, 0.5f}, {0.9f, 0.35f}, {0.9f, 0.85f}, {0.5f, 0.98f}, {0.1f, 0.85f}});
    p.poly({{0.1f, 0.33f}, {0.5f, 0.18f}, {0.9f, 0.33f}, {0.5f, 0.47f}});
}

// Gives withBadge() a function that takes exactly one Pen.
static void gContractPage(const Pen& p) { gPaper(p); }

// ---- [SECTION] simple marks ----

static void iCheck(IconCtx& c) {
    // The tutorial list's mark, drawn in one tint: an open ring for a
    // tutorial still to do, a check for one completed.
    if (c.name == "bigCheck" && c.cell == 0) {
        c.main.ring(0.5f, 0.5f, 0.3f, 0.42f);
    } else {
        gCheck(c.main);
    }
}
static void iCross(IconCtx& c) { gCross(c.main); }
static void iDash(IconCtx& c) { c.main.rect(0.15f, 0.42f, 0.85f, 0.58f); }
static void iRing(IconCtx& c) { c.main.ring(0.5f, 0.5f, 0.25f, 0.4f); }
static void iBack(IconCtx& c) {
    gArrow(c.main, PI);
    // The second variant has a bar at the right, behind the tail of the arrow.
    if (c.name == "backArrow2") c.main.rect(0.85f, 0.2f, 0.95f, 0.8f);
}
static void iBackspace(IconCtx& c) {
    c.main.poly({{0.05f, 0.5f}, {0.3f, 0.2f}, {0.95f, 0.2f}, {0.95f, 0.8f}, {0.3f, 0.8f}});
    c.accent.line(0.45f, 0.35f, 0.75f, 0.65f, 0.1f);
    c.accent.line(0.75f, 0.35f, 0.45f, 0.65f, 0.1f);
}
static void iPause(IconCtx& c) {
    c.main.rect(0.22f, 0.15f, 0.42f, 0.85f);
    c.main.rect(0.58f, 0.15f, 0.78f, 0.85f);
}
// go: play, play on, fast forward, step; goAlt the same backwards.
static void iGo(IconCtx& c) {
    bool back = c.name == "goAlt";
    // The triangle points to u1, or to u0 when going back, because the two ends swap roles. Both
    // directions therefore fill the same span of the cell.
    auto tri = [&](const Pen& p, float u0, float u1) {
        if (back) p.poly({{u1, 0.15f}, {u0, 0.5f}, {u1, 0.85f}});
        else p.poly({{u0, 0.15f}, {u1, 0.5f}, {u0, 0.85f}});
    };
    switch (c.cell) {
    case 0: tri(c.main, 0.22f, 0.85f); break;
    case 1: c.main.ring(0.5f, 0.5f, 0.38f, 0.5f), tri(c.accent, 0.34f, 0.74f); break;
    case 2: tri(c.main, 0.05f, 0.5f), tri(c.main, 0.5f, 0.95f); break;
    // The step picture is mirrored as a whole: forwards the triangle takes 0.1 .. 0.65 and the bar
    // 0.72 .. 0.9, backwards they take 0.35 .. 0.9 and 0.1 .. 0.28.
    default: tri(c.main, back ? 0.35f : 0.1f, back ? 0.9f : 0.65f), c.main.rect(back ? 0.1f : 0.72f, 0.15f, back ? 0.28f : 0.9f, 0.85f); break;
    }
}
// goTo: go to, load, unload, pass through, stop, skip.
static void iGoTo(IconCtx& c) {
    const Pen& p = c.main;
    // The ring is in the accent layer and is painted over the marks in the middle. The bar of cell
    // 3 can thus run the full width and seem to pass under the ring.
    c.accent.ring(0.5f, 0.5f, 0.36f, 0.5f);
    Pen in = sub(p, 0.2f, 0.2f, 0.6f);
    switch (c.cell) {
    case 0: p.disc(0.5f, 0.5f, 0.3f); break;
    case 1: gArrow(in, -PI / 2, 0.95f); break;
    case 2: gArrow(in, PI / 2, 0.95f); break;
    case 3: p.rect(0.0f, 0.4f, 1.0f, 0.6f); break;
    case 4: p.rect(0.26f, 0.24f, 0.42f, 0.76f), p.rect(0.58f, 0.24f, 0.74f, 0.76f); break;
    default: gCross(in, 0.1f); break;
    }
}
static void iStar(IconCtx& c) {
    // The second picture is a star in the accent colour alone; the first has a light star with a
    // small accent star in it.
    if (c.cell == 1) {
        gStar(c.accent, 0.5f);
    } else {
        gStar(c.main, 0.5f);
        gStar(c.accent, 0.22f);
    }
}
static void iCog(IconCtx& c) { gCog(c.main); }
static void iHourglass(IconCtx& c) {
    c.main.poly({{0.2f, 0.1f}, {0.8f, 0.1f}, {0.5f, 0.5f}});
    c.main.poly({{0.2f, 0.9f}, {0.8f, 0.9f}, {0.5f, 0.5f}});
}
// info: information, tip, warning; drawn, not lettered.
static void iInfo(IconCtx& c) {
    const Pen& p = c.main;
    const Pen& a = c.accent;
    // "info" shows the information mark in every cell, while "info12" takes the mark from the cell
    // index.
    int k = c.name == "info" ? 0 : c.cell;
    if (k == 2) {
        p.poly({{0.5f, 0.04f}, {0.98f, 0.92f}, {0.02f, 0.92f}});
        a.line(0.5f, 0.35f, 0.5f, 0.6f, 0.14f);
        a.disc(0.5f, 0.76f, 0.08f);
    } else {
        p.disc(0.5f, 0.5f, 0.47f);
        if (k == 1) {
            // The hook of a question mark: from the left over the top and round to the bottom,
            // where it ends at (0.5, 0.54). The line below starts at that same point, so a new
            // radius or centre has to move it too.
            a.arc(0.5f, 0.37f, 0.17f, -PI, PI / 2, 0.13f);
            a.line(0.5f, 0.54f, 0.5f, 0.62f, 0.13f);
            a.disc(0.5f, 0.8f, 0.08f);
        } else {
            a.disc(0.5f, 0.25f, 0.09f);
            a.rect(0.42f, 0.42f, 0.58f, 0.8f);
        }
    }
}
static void iCalendar(IconCtx& c) {
    c.main.rect(0.12f, 0.15f, 0.88f, 0.9f);
    c.accent.rect(0.12f, 0.15f, 0.88f, 0.32f);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++)
            c.accent.rect(0.22f + 0.22f * float(i), 0.45f + 0.22f * float(j), 0.34f + 0.22f * float(i), 0.57f + 0.22f * float(j));
}
static void gDisk(const Pen& p) { p.rect(0.12f, 0.12f, 0.88f, 0.88f); }
static void iSave(IconCtx& c) {
    gDisk(c.main);
    c.accent.rect(0.28f, 0.12f, 0.72f, 0.38f);
    c.accent.rect(0.25f, 0.55f, 0.75f, 0.88f);
}
// iMenuA() calls this for its folder, so a change here shows in both icons. It reads neither cell
// nor name, which is what makes that call possible.
static void iLoad(IconCtx& c) {
    c.main.poly({{0.08f, 0.25f}, {0.4f, 0.25f}, {0.48f, 0.35f}, {0.92f, 0.35f}, {0.92f, 0.85f}, {0.08f, 0.85f}});
    c.accent.rect(0.08f, 0.45f, 0.92f, 0.52f);
}
// electricity: power on, power cut.
static void iElectric(IconCtx& c) {
    gBolt(c.main);
    if (c.cell == 1) c.accent.line(0.1f, 0.1f, 0.9f, 0.9f, 0.16f), c.accent.ring(0.5f, 0.5f, 0.4f, 0.5f);
}
static void iThermal(IconCtx& c) {
    c.main.line(0.5f, 0.15f, 0.5f, 0.6f, 0.2f);
    c.main.disc(0.5f, 0.75f, 0.18f);
    c.accent.disc(0.5f, 0.75f, 0.1f);
}
static void iDrop(IconCtx& c) { gDrop(c.main); }
// sweatdrop: four frames of a drop falling.
static void iSweat(IconCtx& c) {
    // Each frame sits 0.15 lower. The last one starts at 0.47 and ends at 1.02, a third of a pixel
    // past the pen's square and still within the margin that texIcon() leaves.
    gDrop(sub(c.main, 0.22f, 0.02f + 0.15f * float(c.cell), 0.55f));
}
static void iSnow(IconCtx& c) {
    // Three lines through the centre, 60 degrees apart, make the six arms.
    for (int i = 0; i < 3; i++) {
        float t = float(i) * PI / 3;
        c.main.line(0.5f - 0.4f * std::cos(t), 0.5f - 0.4f * std::sin(t), 0.5f + 0.4f * std::cos(t), 0.5f + 0.4f * std::sin(t), 0.11f);
    }
}
// weather: cloud, wind, sun (solar).
static void iWeather(IconCtx& c) {
    const Pen& p = c.main;
    if (c.cell == 0) {
        p.disc(0.35f, 0.5f, 0.2f), p.disc(0.6f, 0.42f, 0.26f), p.rect(0.15f, 0.5f, 0.85f, 0.72f);
    } else if (c.cell == 1) {
        p.line(0.05f, 0.25f, 0.7f, 0.25f, 0.13f);
        p.line(0.25f, 0.5f, 0.95f, 0.5f, 0.13f);
        p.line(0.05f, 0.75f, 0.6f, 0.75f, 0.13f);
    } else {
        p.disc(0.5f, 0.5f, 0.22f);
        // Eight rays, 45 degrees apart, from 0.32 to 0.46. The disc ends at 0.22, and the gap
        // keeps the rays apart from it.
        for (int i = 0; i < 8; i++) {
            float t = float(i) * PI / 4;
            c.accent.line(0.5f + 0.32f * std::cos(t), 0.5f + 0.32f * std::sin(t), 0.5f + 0.46f * std::cos(t), 0.5f + 0.46f * std::sin(t), 0.1f);
        }
    }
}
static void iTree(IconCtx& c) { gTree(c.main); }
// harvest: an axe over a log.
static void iHarvest(IconCtx& c) {
    c.main.rect(0.05f, 0.7f, 0.95f, 0.92f);
    c.main.line(0.25f, 0.1f, 0.7f, 0.6f, 0.1f);
    c.accent.poly({{0.12f, 0.05f}, {0.42f, 0.05f}, {0.3f, 0.38f}});
}
static void iHouse(IconCtx& c) { gHouse(c.main); }
static void iLoco(IconCtx& c) {
    gLoco(c.main);
    // rfind() with position 0 tests for a prefix, so every name beginning with "trainCore" gets
    // the bar below the engine. "trainCoreL" gets its two puffs as well.
    if (c.name.rfind("trainCore", 0) == 0) c.accent.rect(0.05f, 0.86f, 0.95f, 0.95f);
    if (c.name == "trainCoreL") c.accent.disc(0.35f, 0.1f, 0.1f), c.accent.disc(0.15f, 0.05f, 0.07f);
}
// miniMamut: the combustion engine, then with its smoke.
static void iMamut(IconCtx& c) {
    if (c.cell == 0) return gLoco(c.main);
    // The engine shrinks towards the bottom right to free the corner for the smoke.
    gLoco(sub(c.main, 0.25f, 0.25f, 0.75f));
    c.accent.disc(0.2f, 0.2f, 0.17f), c.accent.disc(0.42f, 0.1f, 0.1f);
}
// Two engines: a clone.
static void iClone(IconCtx& c) {
    gLoco(sub(c.main, 0, 0, 0.62f));
    // The second engine overlaps the first between 0.38 and 0.62. Being in the accent layer, it
    // shows as the one in front.
    gLoco(sub(c.accent, 0.38f, 0.38f, 0.62f));
}
static void iWagon(IconCtx& c) { gWagon(c.main); }
static void iMultiCrate(IconCtx& c) {
    gCrate(c.main);
    // A crate of 0.7 the size at the top right, in the accent layer, so it covers the corner of
    // the first.
    gCrate(Pen{c.accent.m, c.accent.ox + c.accent.sx * 0.3f, c.accent.oy, c.accent.sx * 0.7f, c.accent.sy * 0.7f});
}
// rails: the track tools (straight, diagonal, curve, switch, buffer stop, remove).
static void gSleepers(const Pen& p, float u0, float v0, float u1, float v1) {
    // (nx, ny) is the direction of the track turned by a right angle and scaled to 0.3, half the
    // length of a sleeper. From (0.1, 0.9) to (0.9, 0.1) it is about (0.21, 0.21). The two ends
    // must differ, or l is 0 and the division fails.
    float dx = u1 - u0, dy = v1 - v0, l = std::sqrt(dx * dx + dy * dy), nx = -dy / l * 0.3f, ny = dx / l * 0.3f;
    for (int i = 0; i < 4; i++) {
        // The half step centres the four sleepers along the track, at 0.125, 0.375, 0.625 and
        // 0.875.
        float t = (float(i) + 0.5f) / 4;
        p.line(u0 + dx * t - nx, v0 + dy * t - ny, u0 + dx * t + nx, v0 + dy * t + ny, 0.1f);
    }
}
static void iRails(IconCtx& c) {
    const Pen& p = c.main;
    const Pen& a = c.accent;
    switch (c.cell) {
    case 0: gRails(p); break;
    // The rails run parallel to the sleepers' centre line, each about 0.14 to one side of it. That
    // is well inside the sleepers' half length of 0.3, so their ends stick out.
    case 1: gSleepers(p, 0.1f, 0.9f, 0.9f, 0.1f), a.line(0.1f, 0.7f, 0.7f, 0.1f, 0.08f), a.line(0.3f, 0.9f, 0.9f, 0.3f, 0.08f); break;
    // Both arcs are centred on the bottom right corner, so the quarter circle leads from the
    // bottom edge to the right edge.
    case 2: p.arc(1, 1, 0.55f, PI, 1.5f * PI, 0.1f), p.arc(1, 1, 0.85f, PI, 1.5f * PI, 0.1f); break;
    case 3: gRails(p), a.arc(1.1f, 1.0f, 0.7f, PI, 1.45f * PI, 0.12f); break;
    case 4: gRails(p), a.rect(0.1f, 0.08f, 0.9f, 0.3f); break;
    default: gRails(p), gCross(a, 0.28f); break;
    }
}
static void iConvertRail(IconCtx& c) {
    gRails(c.main);
    gArrow(c.accent, 0);
}
// railModifiers: electrified, high speed, upgraded.
static void iRailMod(IconCtx& c) {
    gRails(sub(c.main, 0, 0.3f, 0.7f));
    // The rails take the lower left 0.7 of the cell and this frame the upper right 0.6. They
    // overlap in the middle, where the accent mark is painted over the rails.
    Pen b = sub(c.accent, 0.4f, 0, 0.6f);
    if (c.cell == 0) gBolt(b);
    else if (c.cell == 1) b.polyline({{0.1f, 0.1f}, {0.5f, 0.5f}, {0.1f, 0.9f}}, 0.2f), b.polyline({{0.5f, 0.1f}, {0.9f, 0.5f}, {0.5f, 0.9f}}, 0.2f);
    else gArrow(b, -PI / 2, 0.9f);
}
// Draws the same picture as cell 1 of iRailMod(), but with its own copy of the numbers, so a
// change to one needs the same change in the other.
static void iHsr(IconCtx& c) {
    gRails(sub(c.main, 0, 0.3f, 0.7f));
    Pen b = sub(c.accent, 0.4f, 0, 0.6f);
    b.polyline({{0.1f, 0.1f}, {0.5f, 0.5f}, {0.1f, 0.9f}}, 0.2f), b.polyline({{0.5f, 0.1f}, {0.9f, 0.5f}, {0.5f, 0.9f}}, 0.2f);
}
// signals: plain, one way, back traversable; the pathfinding switch off and on.
static void gSignal(const Pen& p) {
    p.rect(0.3f, 0.05f, 0.7f, 0.65f);
    p.rect(0.45f, 0.6f, 0.55f, 0.95f);
}
static void iSignals(IconCtx& c) {
    bool pf = c.name == "signalPathfinding";
    // The first cell is the plain signal for every name in the row; the names differ only from the
    // second cell on.
    if (c.cell == 0) {
        gSignal(c.main);
        c.accent.disc(0.5f, 0.25f, 0.14f);
        return;
    }
    // A frame of full size moved left by 0.15 makes room for the mark at the right. The signal's
    // head starts at 0.3, so it stays inside the cell at 0.15. The lamp is placed by hand and
    // moves from 0.5 to 0.35 with it.
    gSignal(sub(c.main, -0.15f, 0, 1));
    c.accent.disc(0.35f, 0.25f, 0.12f);
    if (pf) {
        c.accent.polyline({{0.62f, 0.9f}, {0.95f, 0.6f}, {0.7f, 0.35f}, {0.92f, 0.1f}}, 0.12f);
    } else {
        gArrow(sub(c.accent, 0.5f, 0.05f, 0.5f), -PI / 2, 0.9f);
        if (c.cell == 2) gArrow(sub(c.accent, 0.5f, 0.5f, 0.5f), PI / 2, 0.9f);
    }
}
static void iBridge(IconCtx& c) {
    c.main.rect(0.05f, 0.3f, 0.95f, 0.42f);
    c.main.arc(0.5f, 0.95f, 0.4f, PI, 2 * PI, 0.13f);
}
static void iTunnel(IconCtx& c) {
    c.main.rect(0.1f, 0.5f, 0.9f, 0.9f);
    c.main.disc(0.5f, 0.5f, 0.4f);
    c.accent.disc(0.5f, 0.6f, 0.22f);
    c.accent.rect(0.28f, 0.6f, 0.72f, 0.9f);
}
// turntable2: the table turned towards up left, up right, down left, down right.
static void iTurntable(IconCtx& c) {
    const Pen& p = c.main;
    p.ring(0.5f, 0.5f, 0.3f, 0.44f);
    // An entry with a single picture shows the table with a level bridge; one with several shows
    // the four exits.
    if (c.cells == 1) {
        c.accent.line(0.12f, 0.5f, 0.88f, 0.5f, 0.14f);
        return;
    }
    // In cell order. Since v grows downwards, negative angles point up: -0.75 * PI has a negative
    // cosine and sine and so means up left.
    static const float dirs[4] = {-0.75f * PI, -0.25f * PI, 0.75f * PI, 0.25f * PI};
    float t = dirs[c.cell & 3];
    // The bridge from the hub out to the exit it faces, light on the dark pit.
    p.line(0.5f, 0.5f, 0.5f + 0.2f * std::cos(t), 0.5f + 0.2f * std::sin(t), 0.16f);
    // The arrow's frame is 0.6 wide and centred 0.3 from the hub in the direction t; subtracting
    // 0.3 turns that centre into the frame's corner. For down right the corner is at about (0.41,
    // 0.41).
    gArrow(sub(p, 0.5f + 0.3f * std::cos(t) - 0.3f, 0.5f + 0.3f * std::sin(t) - 0.3f, 0.6f), t, 0.9f);
}
static void iTurn(IconCtx& c) {
    c.main.arc(0.5f, 0.55f, 0.32f, PI, 2 * PI, 0.14f);
    gArrow(sub(c.main, 0.5f, 0.35f, 0.5f), PI / 2, 0.9f);
}
static void iCrate(IconCtx& c) { gCrate(c.main); }
// cargoInfo: a crate with the information mark.
static void iCargoInfo(IconCtx& c) {
    gCrate(sub(c.main, 0, 0, 0.8f));
    c.main.disc(0.72f, 0.72f, 0.27f);
    c.accent.disc(0.72f, 0.6f, 0.06f), c.accent.rect(0.67f, 0.68f, 0.77f, 0.9f);
}
static void iCards(IconCtx& c) { gCards(c.main); }
// discard: the kept deal (pinned), the discarded one (crossed).
static void iDiscard(IconCtx& c) {
    gCards(c.main);
    if (c.cell == 1) gCross(c.accent, 0.3f);
    else gCheck(sub(c.accent, 0.2f, 0.2f, 0.7f));
}
static void iBonus(IconCtx& c) {
    // The cell index goes straight in as the badge number, so the cells have to keep the order of
    // withBadge(): plain, attention, done, refused. The lambda must not capture, as withBadge()
    // takes a function pointer.
    withBadge(c, [](const Pen& p) {
        gCards(p);
        p.rect(0.55f, 0.3f, 0.75f, 0.36f);
    }, c.cell);
    // The plain picture gets a plus sign made of two crossing bars. The badged ones leave it out,
    // since their accent layer holds the badge mark.
    if (c.cell == 0) c.accent.rect(0.44f, 0.38f, 0.56f, 0.62f), c.accent.rect(0.38f, 0.44f, 0.62f, 0.56f);
}
static void iWildcard(IconCtx& c) {
    gCards(c.main);
    gStar(sub(c.accent, 0.3f, 0.2f, 0.6f));
}
static void iPaper(IconCtx& c) {
    gPaper(c.main);
    gLines(c.accent);
}
static void iContracts(IconCtx& c) {
    withBadge(c, gContractPage, c.cell);
    // The writing belongs to the full-size page, which is drawn only when there is no badge.
    if (!c.cell) gLines(c.accent);
}
// orders: a list with bullets; orderCopy: two lists.
static void iOrders(IconCtx& c) {
    gPaper(c.main);
    for (int i = 0; i < 3; i++) c.accent.disc(0.33f, 0.38f + 0.17f * float(i), 0.06f), c.accent.rect(0.45f, 0.35f + 0.17f * float(i), 0.72f, 0.42f + 0.17f * float(i));
}
static void iOrderCopy(IconCtx& c) {
    gPaper(sub(c.main, 0, 0, 0.7f));
    // Both sheets are in the main mask and merge into one shape. The lines drawn in the same frame
    // as this sheet make it read as the front one.
    gPaper(sub(c.main, 0.3f, 0.3f, 0.7f));
    gLines(sub(c.accent, 0.3f, 0.3f, 0.7f));
}
// pNote: a pinned note.
static void iNote(IconCtx& c) {
    c.main.rect(0.12f, 0.15f, 0.88f, 0.9f);
    c.accent.disc(0.5f, 0.18f, 0.12f);
    gLines(sub(c.accent, 0, 0.05f, 1));
}
static void iEventLog(IconCtx& c) {
    gPaper(c.main);
    gLines(c.accent);
}
// demolition: wrecking ball, dismantle (a wrench), blast.
static void iDemolition(IconCtx& c) {
    const Pen& p = c.main;
    if (c.cell == 0) {
        p.line(0.15f, 0.1f, 0.6f, 0.55f, 0.08f);
        p.disc(0.65f, 0.62f, 0.25f);
    } else if (c.cell == 1) {
        p.line(0.2f, 0.8f, 0.62f, 0.38f, 0.18f);
        p.ring(0.68f, 0.32f, 0.1f, 0.27f);
        c.accent.rect(0.62f, 0.0f, 0.76f, 0.3f);
    } else {
        std::vector<Pt> burst;
        // Sixteen corners with radius 0.48 for even and 0.22 for odd ones give eight spikes.
        for (int i = 0; i < 16; i++) {
            float t = float(i) * PI / 8, r = i % 2 ? 0.22f : 0.48f;
            burst.push_back({0.5f + r * std::cos(t), 0.5f + r * std::sin(t)});
        }
        p.poly(burst);
        c.accent.disc(0.5f, 0.5f, 0.15f);
    }
}
static void iDeath(IconCtx& c) {
    c.main.rect(0.42f, 0.1f, 0.58f, 0.9f);
    c.main.rect(0.2f, 0.3f, 0.8f, 0.45f);
}
static void iDie(IconCtx& c) {
    c.main.rect(0.12f, 0.12f, 0.88f, 0.88f);
    c.accent.disc(0.32f, 0.32f, 0.08f);
    c.accent.disc(0.5f, 0.5f, 0.08f);
    c.accent.disc(0.68f, 0.68f, 0.08f);
    if (c.name == "noDice") c.accent.line(0.05f, 0.95f, 0.95f, 0.05f, 0.1f);
}
static void iLocation(IconCtx& c) {
    c.main.disc(0.5f, 0.38f, 0.3f);
    c.main.poly({{0.22f, 0.45f}, {0.78f, 0.45f}, {0.5f, 0.95f}});
    c.accent.disc(0.5f, 0.38f, 0.12f);
}
static void gNetwork(const Pen& p) {
    p.line(0.2f, 0.75f, 0.5f, 0.25f, 0.1f);
    p.line(0.5f, 0.25f, 0.8f, 0.75f, 0.1f);
    p.line(0.2f, 0.75f, 0.8f, 0.75f, 0.1f);
    p.disc(0.5f, 0.25f, 0.14f);
    p.disc(0.2f, 0.75f, 0.14f);
    p.disc(0.8f, 0.75f, 0.14f);
}
static void iNetwork(IconCtx& c) {
    // The cut connection is the network with the refused badge. "disconnect" gets it in every
    // cell, the other names only in their second.
    if (c.cell == 1 || c.name == "disconnect") return withBadge(c, gNetwork, 3);
    gNetwork(c.main);
}
// menuC: join a game hosted elsewhere: a plug into the network.
static void iJoin(IconCtx& c) {
    gNetwork(sub(c.main, 0, 0, 0.7f));
    gArrow(sub(c.accent, 0.4f, 0.4f, 0.6f), PI * 0.75f, 0.95f);
}
static void iNuclear(IconCtx& c) {
    c.main.disc(0.5f, 0.5f, 0.1f);
    for (int i = 0; i < 3; i++) {
        float t = -PI / 2 + float(i) * 2 * PI / 3;
        // Each blade is one polygon: an inner corner, seven points along the outer arc, then the
        // other inner corner. The order goes round the outline, so the edges do not cross.
        std::vector<Pt> sect{{0.5f + 0.16f * std::cos(t - 0.5f), 0.5f + 0.16f * std::sin(t - 0.5f)}};
        for (int j = 0; j <= 6; j++) {
            // Runs from t - 0.5 to t + 0.5, so a blade is 1 radian wide. The blades are about 2.09
            // apart, which leaves gaps slightly wider than the blades; the first points straight
            // up.
            float u = t - 0.5f + float(j) / 6;
            sect.push_back({0.5f + 0.45f * std::cos(u), 0.5f + 0.45f * std::sin(u)});
        }
        sect.push_back({0.5f + 0.16f * std::cos(t + 0.5f), 0.5f + 0.16f * std::sin(t + 0.5f)});
        c.main.poly(sect);
    }
}
// reputation: the medal, gained, lost.
static void iReputation(IconCtx& c) {
    const Pen& a = c.accent;
    // The cases that need another medal size or a badge return first. What passes them gets the
    // full-size medal and one mark in the middle of its disc.
    if (c.name == "reputation" && c.cell == 1) {
        gMedal(sub(c.main, 0, 0.1f, 0.8f));
        gArrow(sub(a, 0.5f, 0.1f, 0.5f), -PI / 2, 1.0f);
        return;
    }
    if (c.name == "reputation" && c.cell == 2) return gMedal(c.main), gCross(a, 0.2f);
    if (c.name == "reputation16" && c.cell) return withBadge(c, gMedal, 2);
    gMedal(c.main);
    if (c.name == "reputationMultiplier") {
        a.line(0.38f, 0.5f, 0.62f, 0.74f, 0.1f), a.line(0.62f, 0.5f, 0.38f, 0.74f, 0.1f);
    } else if (c.name == "achievementGet" || c.name == "reputation16") {
        // For "reputation16" only the first cell arrives here, because its later ones returned
        // with a badge. The larger star is thus for the later cells of "achievementGet".
        gStar(a, c.cell ? 0.3f : 0.2f, 0.5f, 0.63f);
    } else if (c.cell == 1) {
        gArrow(sub(a, 0.25f, 0.37f, 0.5f), -PI / 2, 0.95f);
    } else if (c.cell == 2) {
        a.rect(0.32f, 0.56f, 0.68f, 0.68f);
    } else {
        gStar(a, 0.2f, 0.5f, 0.63f);
    }
}
// reputation2: the card shop (a bag of medals), accountability (a medal under a cross).
static void iReputation2(IconCtx& c) {
    // The second picture shrinks the medal to 0.8 and builds the cross from two bars at the upper
    // right; every other cell shows the bag.
    if (c.cell == 1) {
        gMedal(sub(c.main, 0, 0.1f, 0.8f));
        c.accent.rect(0.7f, 0.05f, 0.84f, 0.75f), c.accent.rect(0.55f, 0.22f, 0.99f, 0.34f);
        return;
    }
    c.main.poly({{0.15f, 0.35f}, {0.85f, 0.35f}, {0.92f, 0.95f}, {0.08f, 0.95f}});
    c.main.arc(0.5f, 0.35f, 0.2f, PI, 2 * PI, 0.1f);
    gStar(c.accent, 0.22f, 0.5f, 0.65f);
}
static void iScales(IconCtx& c) {
    c.main.rect(0.46f, 0.15f, 0.54f, 0.85f);
    c.main.rect(0.1f, 0.2f, 0.9f, 0.28f);
    c.main.rect(0.25f, 0.82f, 0.75f, 0.92f);
    // Angles from 0 to PI are the lower half of the circle, as v grows downwards, so these are the
    // two hanging pans.
    c.accent.arc(0.2f, 0.45f, 0.15f, 0, PI, 0.1f);
    c.accent.arc(0.8f, 0.45f, 0.15f, 0, PI, 0.1f);
}
static void iAnger(IconCtx& c) {
    for (int i = 0; i < 4; i++) {
        // Bit 0 of i picks the left or right side and bit 1 the top or bottom. The result is four
        // upright strokes at u = 0.4 and 0.6, from 0.12 to 0.38 and from 0.62 to 0.88.
        float sxn = (i % 2) ? 1.0f : -1.0f, syn = (i / 2) ? 1.0f : -1.0f;
        c.main.line(0.5f + sxn * 0.1f, 0.5f + syn * 0.38f, 0.5f + sxn * 0.1f, 0.5f + syn * 0.12f, 0.12f);
    }
}
static void iBell(IconCtx& c) {
    c.main.poly({{0.5f, 0.1f}, {0.78f, 0.35f}, {0.85f, 0.8f}, {0.15f, 0.8f}, {0.22f, 0.35f}});
    c.accent.disc(0.5f, 0.88f, 0.1f);
}
static void iAirDrop(IconCtx& c) {
    c.main.arc(0.5f, 0.45f, 0.38f, PI, 2 * PI, 0.14f);
    c.main.line(0.12f, 0.45f, 0.45f, 0.75f, 0.06f);
    c.main.line(0.88f, 0.45f, 0.55f, 0.75f, 0.06f);
    c.accent.rect(0.38f, 0.72f, 0.62f, 0.92f);
}
// The digits of the game's text codes: drawn as numerals, they are text.
static void iDecimal(IconCtx& c) {
    // text() is given positions in image pixels, so the middle of the cell is converted with X()
    // and Y() first. The height follows the pen: a cell of 16 has a pen of 14 and gets numerals of
    // size 13.
    text(*c.main.m, std::to_string(c.cell), c.main.X(0.5f), c.main.Y(0.5f), int(std::lround(c.main.sy * 0.95f)));
}
// status: good, conclusion, neutral, bad, victory, failed, news, stuck.
static void iStatus(IconCtx& c) {
    const Pen& p = c.main;
    const Pen& a = c.accent;
    p.disc(0.5f, 0.5f, 0.47f);
    // The frame for marks that come from shared shapes, inset by 0.18 so that they stay on the
    // disc. The other marks use the whole cell's frame and keep inside the disc by their own
    // numbers.
    Pen in = sub(a, 0.18f, 0.18f, 0.64f);
    switch (c.cell) {
    case 0: gCheck(in); break;
    case 1: a.rect(0.3f, 0.2f, 0.38f, 0.82f), a.poly({{0.38f, 0.2f}, {0.75f, 0.33f}, {0.38f, 0.48f}}); break;
    case 2: a.disc(0.5f, 0.5f, 0.28f); break;
    // The mouth is the top of a circle centred low at v = 0.85. Its highest point is at 0.59 and
    // its ends are lower, which turns the corners down.
    case 3: a.disc(0.35f, 0.35f, 0.09f), a.disc(0.65f, 0.35f, 0.09f), a.arc(0.5f, 0.85f, 0.26f, PI * 1.2f, PI * 1.8f, 0.12f); break;
    case 4: gStar(a, 0.34f, 0.5f, 0.53f); break;
    case 5: gCross(in, 0.15f); break;
    case 6: for (int i = 0; i < 3; i++) a.rect(0.22f, 0.25f + 0.2f * float(i), 0.78f, 0.35f + 0.2f * float(i)); break;
    default: a.poly({{0.25f, 0.2f}, {0.75f, 0.2f}, {0.5f, 0.5f}}), a.poly({{0.25f, 0.8f}, {0.75f, 0.8f}, {0.5f, 0.5f}}); break;
    }
}
static void iArrows(IconCtx& c) {
    // Left, right, up, down. Three entries share this order, so a change here turns the arrows of
    // all of them. The mask in the lookup keeps the index inside the table.
    static const float dirs[4] = {PI, 0, -PI / 2, PI / 2};
    gArrow(c.main, dirs[c.cell & 3]);
}
static void iRadio(IconCtx& c) {
    c.main.ring(0.5f, 0.5f, 0.3f, 0.45f);
    if (c.cell == 1) c.accent.disc(0.5f, 0.5f, 0.26f);
}
// autoStop: no stop, stop once, stop always, stop held (ctrl).
static void iAutoStop(IconCtx& c) {
    const Pen& p = c.main;
    const Pen& a = c.accent;
    switch (c.cell) {
    case 0: gOctagon(sub(p, 0.12f, 0.12f, 0.76f), 0.47f), a.line(0.05f, 0.95f, 0.95f, 0.05f, 0.16f); break;
    // The number of bars on the sign tells once from always: one bar here, two in the next cell.
    case 1: gOctagon(p, 0.47f), a.rect(0.25f, 0.42f, 0.75f, 0.58f); break;
    case 2: gOctagon(p, 0.47f), a.rect(0.25f, 0.3f, 0.75f, 0.42f), a.rect(0.25f, 0.58f, 0.75f, 0.7f); break;
    // The sign shrinks to 0.75 to make room at the bottom right for a padlock: a body and a half
    // circle as its shackle.
    default: gOctagon(sub(p, 0, 0, 0.75f), 0.47f), a.rect(0.6f, 0.55f, 1.0f, 1.0f), a.arc(0.8f, 0.55f, 0.13f, PI, 2 * PI, 0.08f); break;
    }
}
// loadUnload: unload, load, both, neither, any cargo, transfer.
static void iLoadUnload(IconCtx& c) {
    gCrate(sub(c.main, 0.4f, 0.4f, 0.6f));
    const Pen& a = c.accent;
    Pen l = sub(a, 0, 0, 0.5f), r = sub(a, 0.5f, 0, 0.5f);
    switch (c.cell) {
    // The crate is at the bottom right, so an arrow to the upper left leads away from it. The next
    // cell turns it by half a circle, which leads into the crate.
    case 0: gArrow(sub(a, 0, 0, 0.7f), -PI * 0.75f, 0.95f); break;
    case 1: gArrow(sub(a, 0, 0, 0.7f), PI / 4, 0.95f); break;
    case 2: gArrow(l, PI / 2, 0.95f), gArrow(r, -PI / 2, 0.95f); break;
    case 3: gCross(sub(a, 0.25f, 0, 0.45f), 0.15f); break;
    case 4: gStar(sub(a, 0.25f, -0.05f, 0.5f)); break;
    // The left arrow points right and the right one left, so they face each other.
    default: gArrow(l, 0, 0.95f), gArrow(r, PI, 0.95f); break;
    }
}
// waitForAmount: wait for the amount, for any amount, for a time.
static void iWait(IconCtx& c) {
    const Pen& p = c.main;
    p.rect(0.3f, 0.05f, 0.7f, 0.95f);
    const Pen& a = c.accent;
    // The accent is the filling of the upright gauge: nearly the full height for a set amount. The
    // next cell has just a low strip, with a star for any amount.
    if (c.cell == 0) a.rect(0.36f, 0.15f, 0.64f, 0.88f);
    else if (c.cell == 1) a.rect(0.36f, 0.76f, 0.64f, 0.88f), gStar(sub(a, 0.2f, 0.1f, 0.6f));
    else gArrow(sub(c.main, 0.55f, 0.2f, 0.45f), -PI / 2), a.disc(0.5f, 0.75f, 0.12f), p.rect(0, 0, 0.3f, 0.1f);
}
static void iToTop(IconCtx& c) {
    // The first cell points up to a bar at the top edge, every later one down to a bar at the
    // bottom edge.
    float d = c.cell ? PI / 2 : -PI / 2;
    gArrow(c.main, d);
    if (c.cell) c.main.rect(0.15f, 0.86f, 0.85f, 0.95f);
    else c.main.rect(0.15f, 0.05f, 0.85f, 0.14f);
}
static void iUpgrade(IconCtx& c) {
    gArrow(sub(c.main, 0, 0.1f, 0.9f), -PI / 2);
    gArrow(sub(c.accent, 0.2f, 0.4f, 0.6f), -PI / 2);
}
static void gStation(const Pen& p) {
    p.rect(0.05f, 0.65f, 0.95f, 0.8f);
    p.poly({{0.1f, 0.35f}, {0.5f, 0.1f}, {0.9f, 0.35f}});
    p.rect(0.15f, 0.33f, 0.25f, 0.65f);
    p.rect(0.75f, 0.33f, 0.85f, 0.65f);
}
// trainStationX and Y: the station along x or along y.
static void iStation(IconCtx& c) {
    gStation(c.main);
    // The last letter selects the arrow. "trainStation" ends in neither X nor Y and so stays
    // without one. back() needs a name that is not empty, which holds here because the name was
    // found in the table.
    char axis = c.name.back();
    if (axis == 'X') gArrow(sub(c.accent, 0.2f, 0.25f, 0.6f), 0, 0.95f);
    else if (axis == 'Y') gArrow(sub(c.accent, 0.2f, 0.25f, 0.6f), PI / 2, 0.95f);
}
// copypaste: copy (two sheets), paste (a clipboard).
static void iCopyPaste(IconCtx& c) {
    if (c.cell == 0) {
        c.main.rect(0.1f, 0.1f, 0.6f, 0.7f);
        c.accent.rect(0.4f, 0.3f, 0.9f, 0.9f);
    } else {
        c.main.rect(0.15f, 0.15f, 0.85f, 0.95f);
        c.accent.rect(0.32f, 0.05f, 0.68f, 0.25f);
        gLines(sub(c.accent, -0.05f, 0.05f, 1));
    }
}
static void iFlip(IconCtx& c) {
    // The two triangles mirror each other about u = 0.5, so a corner moved in one has to move the
    // opposite way in the other.
    c.main.poly({{0.45f, 0.1f}, {0.45f, 0.9f}, {0.08f, 0.9f}});
    c.accent.poly({{0.55f, 0.1f}, {0.55f, 0.9f}, {0.92f, 0.9f}});
}
static void iRepeat(IconCtx& c) {
    // The arc leaves out 0.3 radians on each side of angle 0, which is a gap at the right. The
    // triangle below fills it as the arrow head.
    c.main.arc(0.5f, 0.5f, 0.32f, 0.3f, 2 * PI - 0.3f, 0.14f);
    c.main.poly({{0.82f, 0.35f}, {0.95f, 0.62f}, {0.66f, 0.58f}});
}
static void iUnavailable(IconCtx& c) {
    c.main.ring(0.5f, 0.5f, 0.3f, 0.44f);
    c.main.line(0.22f, 0.22f, 0.78f, 0.78f, 0.13f);
}
static void gFactory(const Pen& p) {
    p.rect(0.1f, 0.45f, 0.9f, 0.9f);
    p.poly({{0.1f, 0.45f}, {0.35f, 0.3f}, {0.35f, 0.45f}, {0.6f, 0.3f}, {0.6f, 0.45f}});
    p.rect(0.7f, 0.1f, 0.82f, 0.45f);
}
static void iFactory(IconCtx& c) { gFactory(c.main); }
// targetDepot: the engine shed; targetTrain: an engine in the sights.
static void iDepot(IconCtx& c) {
    c.main.poly({{0.05f, 0.45f}, {0.5f, 0.1f}, {0.95f, 0.45f}, {0.95f, 0.92f}, {0.05f, 0.92f}});
    c.accent.rect(0.25f, 0.5f, 0.75f, 0.92f);
}
static void iTargetTrain(IconCtx& c) {
    c.main.ring(0.5f, 0.5f, 0.4f, 0.5f);
    gLoco(sub(c.accent, 0.2f, 0.2f, 0.6f));
}
// deposits: ore, minerals, oil, geothermal; displayDeposits shows them all.
static void iDeposits(IconCtx& c) {
    const Pen& p = c.main;
    const Pen& a = c.accent;
    // The entry with one picture gets the mountain that stands for all deposits; the series has
    // one picture for each.
    if (c.cells == 1) {
        gMountain(p);
        a.disc(0.38f, 0.62f, 0.1f);
        return;
    }
    switch (c.cell) {
    case 0: p.disc(0.3f, 0.62f, 0.22f), p.disc(0.68f, 0.55f, 0.26f), p.disc(0.5f, 0.3f, 0.18f), a.disc(0.62f, 0.5f, 0.08f); break;
    case 1: p.poly({{0.5f, 0.02f}, {0.85f, 0.35f}, {0.5f, 0.98f}, {0.15f, 0.35f}}), a.poly({{0.5f, 0.02f}, {0.5f, 0.98f}, {0.15f, 0.35f}}); break;
    case 2: p.rect(0.02f, 0.78f, 0.98f, 0.97f), gDrop(sub(p, 0.15f, 0, 0.7f)), a.rect(0.46f, 0.68f, 0.54f, 0.97f); break;
    default:
        p.rect(0.05f, 0.72f, 0.95f, 0.95f);
        // Three plumes, each the same zigzag moved right by 0.25.
        for (int i = 0; i < 3; i++) a.polyline({{0.25f + 0.25f * float(i), 0.68f}, {0.18f + 0.25f * float(i), 0.45f}, {0.3f + 0.25f * float(i), 0.25f}, {0.22f + 0.25f * float(i), 0.05f}}, 0.1f);
        break;
    }
}
// minedOut: an exhausted deposit.
static void iMinedOut(IconCtx& c) {
    gMountain(c.main);
    c.accent.ring(0.5f, 0.5f, 0.22f, 0.34f), c.accent.line(0.22f, 0.78f, 0.78f, 0.22f, 0.1f);
}
static void iShippingContainer(IconCtx& c) { gWagon(c.main); }
// se: the window's resize grip.
static void iGrip(IconCtx& c) {
    // Three parallel slanted strokes in the bottom right corner. Each one starts 0.3 further out
    // than the last, along both the bottom and the right edge.
    for (int i = 0; i < 3; i++) c.main.line(0.95f - 0.3f * float(i + 1), 0.95f, 0.95f, 0.95f - 0.3f * float(i + 1), 0.11f);
}
// The fuels: biofuel (a leaf on a drop), electrofuel (a bolt on a drop).
static void iBiofuel(IconCtx& c) {
    gDrop(c.main);
    c.accent.poly({{0.35f, 0.8f}, {0.4f, 0.55f}, {0.62f, 0.45f}, {0.62f, 0.62f}});
}
static void iElectrofuel(IconCtx& c) {
    gDrop(c.main);
    gBolt(sub(c.accent, 0.3f, 0.4f, 0.42f));
}
// petroleumLimit, the net zero pledge: a drop crossed out.
static void iPetroleum(IconCtx& c) {
    gDrop(sub(c.main, 0.1f, 0.05f, 0.8f));
    c.accent.line(0.1f, 0.9f, 0.9f, 0.1f, 0.13f);
}
static void gExport(const Pen& p) {
    gBox(sub(p, 0, 0.25f, 0.75f));
    // Starts beside the box and points up and out to the right. gImport() has the box on the other
    // side and its arrow points down into it.
    gArrow(sub(p, 0.45f, 0, 0.55f), -PI / 4, 0.95f);
}
static void gImport(const Pen& p) {
    gBox(sub(p, 0.25f, 0.25f, 0.75f));
    gArrow(sub(p, 0, 0, 0.55f), PI / 4, 0.95f);
}
// exports: activated, completed; imports: activated, completed, none taken.
static void iExports(IconCtx& c) { withBadge(c, gExport, c.cell ? 2 : 0); }
static void iImports(IconCtx& c) {
    // This case has to come first: below, every cell but 0 would get the done badge.
    if (c.cell == 2) return gImport(c.main), gCross(c.accent, 0.12f);
    withBadge(c, gImport, c.cell ? 2 : 0);
}
static void iVictory(IconCtx& c) { withBadge(c, gTrophy, c.cell ? 1 : 0); }
// vicBorder: a laurel wreath.
static void iWreath(IconCtx& c) {
    // The left half of the wreath; the next arc is its mirror image, each angle a becoming PI - a.
    // The opening is wider at the bottom than at the top.
    c.main.arc(0.5f, 0.5f, 0.38f, PI * 0.6f, PI * 1.45f, 0.12f);
    c.main.arc(0.5f, 0.5f, 0.38f, -PI * 0.45f, PI * 0.4f, 0.12f);
    for (int i = 0; i < 4; i++) {
        // Four leaves from 0.7 * PI to 1.36 * PI along the left side. Negating the cosine in the
        // second disc puts the matching leaf on the right.
        float t = PI * (0.7f + 0.22f * float(i));
        c.accent.disc(0.5f + 0.44f * std::cos(t), 0.5f + 0.44f * std::sin(t), 0.08f);
        c.accent.disc(0.5f - 0.44f * std::cos(t), 0.5f + 0.44f * std::sin(t), 0.08f);
    }
}
// scenario2: a flag on a hill.
static void iScenario(IconCtx& c) {
    c.main.poly({{0.05f, 0.95f}, {0.5f, 0.7f}, {0.95f, 0.95f}});
    c.main.rect(0.45f, 0.1f, 0.53f, 0.8f);
    c.accent.poly({{0.53f, 0.1f}, {0.92f, 0.25f}, {0.53f, 0.42f}});
}
// sandbox12: a spade in a heap of sand.
static void iSandbox(IconCtx& c) {
    c.main.poly({{0.02f, 0.95f}, {0.45f, 0.55f}, {0.98f, 0.95f}});
    c.accent.line(0.6f, 0.1f, 0.6f, 0.55f, 0.12f);
    c.accent.poly({{0.45f, 0.5f}, {0.75f, 0.5f}, {0.6f, 0.8f}});
}
// scrap2: a broken gear.
static void iScrap(IconCtx& c) {
    gCog(c.main);
    c.accent.line(0.1f, 0.3f, 0.9f, 0.7f, 0.12f);
}
// port: the anchor; the second cell the harbour crane.
static void iPort(IconCtx& c) {
    const Pen& p = c.main;
    if (c.cell == 1) {
        p.rect(0.15f, 0.1f, 0.27f, 0.95f);
        p.rect(0.15f, 0.1f, 0.9f, 0.2f);
        p.line(0.27f, 0.45f, 0.6f, 0.2f, 0.08f);
        c.accent.line(0.8f, 0.2f, 0.8f, 0.55f, 0.06f), c.accent.rect(0.65f, 0.55f, 0.95f, 0.75f);
        return;
    }
    p.ring(0.5f, 0.18f, 0.06f, 0.14f);
    p.rect(0.45f, 0.3f, 0.55f, 0.88f);
    p.rect(0.28f, 0.36f, 0.72f, 0.44f);
    // An arc through the lower half of the circle, stopping 0.15 radians short of level at both
    // ends, gives the arms of the anchor.
    p.arc(0.5f, 0.55f, 0.35f, 0.15f, PI - 0.15f, 0.1f);
}
// The menu: challenge (a stopwatch), custom game (sliders), load (a folder), options (a cog).
static void gSliders(const Pen& p, const Pen& a) {
    for (int i = 0; i < 3; i++) {
        // The knobs stand at different places: (i * 2) % 3 runs 0, 2, 1 and gives x = 0.3, 0.7 and
        // 0.5 from top to bottom.
        float y = 0.2f + 0.3f * float(i), x = 0.3f + 0.2f * float((i * 2) % 3);
        p.rect(0.08f, y - 0.05f, 0.92f, y + 0.05f);
        a.rect(x - 0.09f, y - 0.14f, x + 0.09f, y + 0.14f);
    }
}
static void iMenuA(IconCtx& c) {
    const Pen& p = c.main;
    switch (c.cell) {
    case 0: p.disc(0.5f, 0.56f, 0.4f), p.rect(0.42f, 0.02f, 0.58f, 0.14f), c.accent.line(0.5f, 0.56f, 0.72f, 0.34f, 0.1f); break;
    case 1: gSliders(p, c.accent); break;
    // Passing the whole context on works because iLoad() does not look at the cell, which is 2
    // here. iMenuB() uses iScenario() in the same way.
    case 2: iLoad(c); break;
    default: gCog(p); break;
    }
}
// The menu: progress (a trophy), quit (a door), start (play), scenarios (a flag).
static void iMenuB(IconCtx& c) {
    const Pen& p = c.main;
    switch (c.cell) {
    case 0: gTrophy(p); break;
    case 1: p.rect(0.2f, 0.05f, 0.7f, 0.95f), c.accent.disc(0.6f, 0.5f, 0.07f), gArrow(sub(c.accent, 0.45f, 0.25f, 0.55f), 0, 0.95f); break;
    case 2: gTriangle(p); break;
    default: iScenario(c); break;
    }
}
static void iOptions(IconCtx& c) { gSliders(c.main, c.accent); }
// landscaping: raise, lower, flatten, the landscape; landscaping12: raised, flattened.
static void iLandscaping(IconCtx& c) {
    const Pen& p = c.main;
    // The small version has only two pictures: its first is raise and any other is flatten, which
    // is case 2 below.
    int k = c.name == "landscaping12" ? (c.cell ? 2 : 0) : c.cell;
    switch (k) {
    case 0: p.poly({{0.02f, 0.95f}, {0.5f, 0.55f}, {0.98f, 0.95f}}), gArrow(sub(c.accent, 0.25f, 0, 0.5f), -PI / 2, 0.95f); break;
    case 1: p.poly({{0.02f, 0.55f}, {0.5f, 0.95f}, {0.98f, 0.55f}, {0.98f, 0.98f}, {0.02f, 0.98f}}), gArrow(sub(c.accent, 0.25f, 0, 0.5f), PI / 2, 0.95f); break;
    case 2: p.rect(0.02f, 0.7f, 0.98f, 0.95f), c.accent.rect(0.1f, 0.45f, 0.9f, 0.55f); break;
    default: gMountain(p); break;
    }
}
// mapGenConf: seed, width, height, noise width, mountain, ocean, archipelago,
// plains, biome size, roughness, mountain height, and the sea level.
static void iMapGen(IconCtx& c) {
    const Pen& p = c.main;
    const Pen& a = c.accent;
    switch (c.cell) {
    case 0: p.disc(0.5f, 0.55f, 0.3f), p.disc(0.5f, 0.35f, 0.2f), a.line(0.5f, 0.25f, 0.5f, 0.85f, 0.08f); break; // a seed
    case 1: p.rect(0.02f, 0.42f, 0.98f, 0.58f), a.poly({{0.02f, 0.5f}, {0.25f, 0.25f}, {0.25f, 0.75f}}), a.poly({{0.98f, 0.5f}, {0.75f, 0.25f}, {0.75f, 0.75f}}); break;
    case 2: p.rect(0.42f, 0.02f, 0.58f, 0.98f), a.poly({{0.5f, 0.02f}, {0.25f, 0.25f}, {0.75f, 0.25f}}), a.poly({{0.5f, 0.98f}, {0.25f, 0.75f}, {0.75f, 0.75f}}); break;
    // The half circles alternate between upper and lower. With centres 0.3 apart and a radius of
    // 0.15 their ends meet at u = 0.35 and 0.65, so they join into one wave.
    case 3: for (int i = 0; i < 3; i++) p.arc(0.2f + 0.3f * float(i), 0.5f, 0.15f, i % 2 ? 0 : PI, i % 2 ? PI : 2 * PI, 0.12f);
        a.rect(0.05f, 0.8f, 0.95f, 0.9f); break; // the distance between waves
    // The snow cap shares the tip of gMountain()'s higher peak, and its lower corners lie close to
    // the slopes, so it has to be redrawn if the mountain changes.
    case 4: gMountain(p), a.poly({{0.38f, 0.2f}, {0.5f, 0.42f}, {0.26f, 0.42f}}); break;
    case 5: for (int i = 0; i < 3; i++) p.polyline({{0.05f, 0.3f + 0.25f * float(i)}, {0.3f, 0.2f + 0.25f * float(i)}, {0.5f, 0.3f + 0.25f * float(i)}, {0.7f, 0.2f + 0.25f * float(i)}, {0.95f, 0.3f + 0.25f * float(i)}}, 0.12f); break;
    case 6: a.rect(0.0f, 0.6f, 1.0f, 1.0f), p.disc(0.22f, 0.6f, 0.15f), p.disc(0.62f, 0.55f, 0.2f), p.disc(0.85f, 0.75f, 0.1f); break;
    case 7: p.rect(0.02f, 0.6f, 0.98f, 0.95f), a.rect(0.02f, 0.6f, 0.98f, 0.68f), a.line(0.3f, 0.6f, 0.3f, 0.45f, 0.06f), a.line(0.7f, 0.6f, 0.7f, 0.4f, 0.06f); break;
    // A board of two by two tiles; the parity of i + j picks the pen, so tiles that touch along an
    // edge differ in colour.
    case 8: for (int i = 0; i < 2; i++) for (int j = 0; j < 2; j++) ((i + j) % 2 ? a : p).rect(0.05f + 0.45f * float(i), 0.05f + 0.45f * float(j), 0.5f + 0.45f * float(i), 0.5f + 0.45f * float(j)); break;
    case 9: p.polyline({{0.02f, 0.7f}, {0.15f, 0.35f}, {0.28f, 0.6f}, {0.4f, 0.2f}, {0.55f, 0.65f}, {0.68f, 0.3f}, {0.82f, 0.55f}, {0.98f, 0.25f}}, 0.1f), a.rect(0.02f, 0.82f, 0.98f, 0.95f); break;
    case 10: p.poly({{0.02f, 0.95f}, {0.35f, 0.3f}, {0.68f, 0.95f}}), a.rect(0.78f, 0.1f, 0.88f, 0.95f), a.poly({{0.83f, 0.02f}, {0.7f, 0.2f}, {0.96f, 0.2f}}); break;
    default: p.rect(0.02f, 0.5f, 0.98f, 0.95f), a.polyline({{0.02f, 0.5f}, {0.25f, 0.4f}, {0.5f, 0.5f}, {0.75f, 0.4f}, {0.98f, 0.5f}}, 0.1f), a.rect(0.45f, 0.05f, 0.55f, 0.35f); break;
    }
}
static void iStorage(IconCtx& c) {
    gCrate(sub(c.main, 0, 0.3f, 0.7f));
    gCrate(sub(c.main, 0.3f, 0, 0.7f));
}
// advisor: a speech bubble; anyCargo: a starred crate; inf: the infinity loop.
static void iAdvisor(IconCtx& c) {
    c.main.disc(0.5f, 0.42f, 0.4f);
    c.main.poly({{0.2f, 0.6f}, {0.1f, 0.98f}, {0.5f, 0.7f}});
    for (int i = 0; i < 3; i++) c.accent.disc(0.3f + 0.2f * float(i), 0.42f, 0.07f);
}
static void iAnyCargo(IconCtx& c) {
    gCrate(c.main);
    gStar(sub(c.accent, 0.2f, 0.18f, 0.6f));
}
static void iInf(IconCtx& c) {
    c.main.ring(0.3f, 0.5f, 0.1f, 0.24f);
    c.main.ring(0.7f, 0.5f, 0.1f, 0.24f);
}
// decorate: a paint brush.
static void iDecorate(IconCtx& c) {
    c.main.line(0.2f, 0.85f, 0.55f, 0.45f, 0.14f);
    c.accent.poly({{0.5f, 0.4f}, {0.8f, 0.08f}, {0.95f, 0.22f}, {0.62f, 0.52f}});
}
// displaySignalArrows: the signal with its direction.
static void iSignalArrows(IconCtx& c) {
    gSignal(sub(c.main, -0.15f, 0, 1));
    gArrow(sub(c.accent, 0.45f, 0.25f, 0.55f), 0, 0.95f);
}
// shunt: push the wagons away, pull them back; shuntDirections the four ways.
static void iShunt(IconCtx& c) {
    gWagon(sub(c.main, 0, 0.35f, 0.6f));
    gArrow(sub(c.accent, 0.45f, 0.1f, 0.55f), c.cell ? PI : 0, 0.95f);
}
static void iHalo(IconCtx& c) { c.main.ring(0.5f, 0.5f, 0.25f, 0.4f); }

// ---- [SECTION] resources ----

// The sixteen cargo resources in resource order, each its own shape and colour.
static const uint32_t resourceColours[16] = {0xFF9098A8, 0xFFA8B8D0, 0xFF9868F8, 0xFF90E0F0, 0xFF704818, 0xFFE8C080,
                                             0xFFE0D040, 0xFFF08030, 0xFF383838, 0xFFF0D020, 0xFF40C060, 0xFFC8C8BC,
                                             0xFFF02030, 0xFF7050D0, 0xFF60B0A8, 0xFFF070B0};

static void iResource(IconCtx& c) {
    const Pen& p = c.main;
    const Pen& a = c.accent;
    Rgba col = argb(resourceColours[c.cell & 15]);
    // Replaces the colours derived from the name, because here every cell needs its own. Both are
    // set before the switch so that a single case can still override one.
    c.fill = col;
    c.tone = shade(col, 0.55f);
    switch (c.cell) {
    case 0: // ore: angular lumps
        p.poly({{0.05f, 0.9f}, {0.1f, 0.55f}, {0.35f, 0.4f}, {0.55f, 0.6f}, {0.5f, 0.92f}});
        p.poly({{0.45f, 0.92f}, {0.55f, 0.5f}, {0.8f, 0.42f}, {0.97f, 0.7f}, {0.9f, 0.95f}});
        p.poly({{0.25f, 0.45f}, {0.4f, 0.1f}, {0.68f, 0.15f}, {0.72f, 0.45f}});
        a.rect(0.4f, 0.2f, 0.52f, 0.32f), a.rect(0.7f, 0.6f, 0.82f, 0.72f), a.rect(0.18f, 0.65f, 0.3f, 0.77f);
        break;
    case 1: // metal: an ingot
        p.poly({{0.22f, 0.3f}, {0.78f, 0.3f}, {0.98f, 0.75f}, {0.02f, 0.75f}});
        a.poly({{0.22f, 0.3f}, {0.78f, 0.3f}, {0.7f, 0.42f}, {0.3f, 0.42f}});
        break;
    case 2: // minerals: a crystal
        p.poly({{0.5f, 0.02f}, {0.82f, 0.3f}, {0.82f, 0.7f}, {0.5f, 0.98f}, {0.18f, 0.7f}, {0.18f, 0.3f}});
        // The accent covers the left half and uses the same corner points as the crystal, so its
        // edge coincides with the outline.
        a.poly({{0.5f, 0.02f}, {0.5f, 0.98f}, {0.18f, 0.7f}, {0.18f, 0.3f}});
        break;
    case 3: // glass: a wine glass
        p.poly({{0.2f, 0.05f}, {0.8f, 0.05f}, {0.72f, 0.42f}, {0.5f, 0.55f}, {0.28f, 0.42f}});
        p.rect(0.44f, 0.5f, 0.56f, 0.85f), p.rect(0.25f, 0.82f, 0.75f, 0.95f);
        a.rect(0.3f, 0.12f, 0.4f, 0.35f);
        break;
    case 4: // logs: a pile seen end on, each with its rings
        p.disc(0.27f, 0.72f, 0.24f), p.disc(0.73f, 0.72f, 0.24f), p.disc(0.5f, 0.3f, 0.24f);
        a.ring(0.27f, 0.72f, 0.06f, 0.13f), a.ring(0.73f, 0.72f, 0.06f, 0.13f), a.ring(0.5f, 0.3f, 0.06f, 0.13f);
        break;
    case 5: // lumber: a stack of planks
        for (int i = 0; i < 3; i++) p.rect(0.02f, 0.12f + 0.28f * float(i), 0.98f, 0.32f + 0.28f * float(i));
        // Each strip covers the lower edge of its plank and part of the gap below: the first plank
        // ends at 0.32 and its strip runs from 0.3 to 0.36.
        for (int i = 0; i < 3; i++) a.rect(0.02f, 0.3f + 0.28f * float(i), 0.98f, 0.36f + 0.28f * float(i));
        break;
    case 6: // produce: a wheat sheaf
        // The three stalks share one foot at (0.5, 0.95) and spread to u = 0.2, 0.5 and 0.8, just
        // below the ears.
        for (int i = -1; i <= 1; i++) p.line(0.5f, 0.95f, 0.5f + 0.3f * float(i), 0.2f, 0.1f);
        for (int i = -1; i <= 1; i++) p.disc(0.5f + 0.32f * float(i), 0.2f, 0.13f);
        a.rect(0.35f, 0.6f, 0.65f, 0.7f);
        break;
    case 7: // food: an apple
        p.disc(0.32f, 0.6f, 0.3f), p.disc(0.68f, 0.6f, 0.3f);
        a.line(0.5f, 0.32f, 0.58f, 0.05f, 0.1f), a.disc(0.3f, 0.5f, 0.07f);
        break;
    case 8: // crude oil: a barrel
        p.rect(0.2f, 0.05f, 0.8f, 0.95f);
        a.rect(0.2f, 0.28f, 0.8f, 0.36f), a.rect(0.2f, 0.64f, 0.8f, 0.72f);
        // The barrel is a very dark grey, so its hoops get a lighter grey of their own instead of
        // a tone derived from the body.
        c.tone = argb(0xFF909090);
        break;
    case 9: // fuel: a drop
        gDrop(p);
        a.disc(0.42f, 0.62f, 0.08f);
        break;
    case 10: // semiconductors: a chip with pins
        p.rect(0.22f, 0.22f, 0.78f, 0.78f);
        for (int i = 0; i < 3; i++) {
            float u = 0.3f + 0.2f * float(i);
            // Each bar runs right through the chip from 0.04 to 0.96. The body hides its middle,
            // so one bar makes a pin on two opposite sides, twelve pins in all.
            p.rect(u, 0.04f, u + 0.1f, 0.96f), p.rect(0.04f, u, 0.96f, u + 0.1f);
        }
        a.rect(0.36f, 0.36f, 0.64f, 0.64f);
        break;
    case 11: // cement: a sack
        p.poly({{0.25f, 0.1f}, {0.75f, 0.1f}, {0.9f, 0.9f}, {0.1f, 0.9f}});
        a.rect(0.25f, 0.1f, 0.75f, 0.22f), a.rect(0.3f, 0.5f, 0.7f, 0.6f);
        break;
    case 12: // explosives: dynamite sticks and a fuse
        // Sticks of 0.22 every 0.27 leave gaps of 0.05, and the accent band below ties them
        // together.
        for (int i = 0; i < 3; i++) p.rect(0.12f + 0.27f * float(i), 0.35f, 0.34f + 0.27f * float(i), 0.95f);
        a.rect(0.1f, 0.55f, 0.9f, 0.65f), a.polyline({{0.5f, 0.35f}, {0.6f, 0.15f}, {0.8f, 0.08f}}, 0.08f);
        break;
    case 13: // goods: a parcel
        gBox(p);
        a.rect(0.44f, 0.48f, 0.56f, 0.96f);
        break;
    case 14: // waste: a bin
        p.poly({{0.18f, 0.25f}, {0.82f, 0.25f}, {0.72f, 0.95f}, {0.28f, 0.95f}});
        p.rect(0.1f, 0.12f, 0.9f, 0.22f), p.rect(0.4f, 0.04f, 0.6f, 0.12f);
        for (int i = 0; i < 3; i++) a.rect(0.32f + 0.14f * float(i), 0.35f, 0.38f + 0.14f * float(i), 0.85f);
        break;
    default: // plastics: a bottle
        p.rect(0.4f, 0.02f, 0.6f, 0.22f), p.poly({{0.4f, 0.22f}, {0.6f, 0.22f}, {0.78f, 0.4f}, {0.78f, 0.95f}, {0.22f, 0.95f}, {0.22f, 0.4f}});
        a.rect(0.22f, 0.55f, 0.78f, 0.72f);
        break;
    }
}

// ---- [SECTION] table ----

static const TexRow<IconFn> iconRows[] = {
    {"check bigCheck", iCheck},
    {"cross x qcros", iCross},
    {"dash", iDash},
    {"o", iRing},
    {"halo", iHalo},
    {"backArrow backArrow2", iBack},
    {"backspace", iBackspace},
    {"pause pause12", iPause},
    {"go goAlt", iGo},
    {"goTo", iGoTo},
    {"star fave", iStar},
    {"cog", iCog},
    {"mapGenConf", iMapGen},
    {"hourglass timeUnit", iHourglass},
    {"info info12", iInfo},
    {"calendar", iCalendar},
    {"save save2 saveLoad2", iSave},
    {"load load2", iLoad},
    {"electric electricity", iElectric},
    {"thermal thermal12", iThermal},
    {"water", iDrop},
    {"sweatdrop", iSweat},
    {"snowflake", iSnow},
    {"weather", iWeather},
    {"tree", iTree},
    {"harvest", iHarvest},
    {"town housing", iHouse},
    {"trains train2 miniloco miniDodo miniHermes miniSpingaru trainCore trainCore12 trainCore2 trainCoreL", iLoco},
    {"miniMamut", iMamut},
    {"clone2 cloneTrain", iClone},
    {"minicar", iWagon},
    {"multiCrate", iMultiCrate},
    {"rails", iRails},
    {"convertRail", iConvertRail},
    {"railModifiers", iRailMod},
    {"hsr", iHsr},
    {"signals miniSignal signalPathfinding", iSignals},
    {"displaySignalArrows", iSignalArrows},
    {"bridge", iBridge},
    {"tunnel", iTunnel},
    {"turntable turntable2 miniturntable", iTurntable},
    {"turn", iTurn},
    {"crate", iCrate},
    {"storage", iStorage},
    {"cargoInfo", iCargoInfo},
    {"cards cards12 cardSlot", iCards},
    {"discard", iDiscard},
    {"bonus", iBonus},
    {"wildcard", iWildcard},
    {"paper", iPaper},
    {"contracts", iContracts},
    {"orders", iOrders},
    {"orderCopy", iOrderCopy},
    {"pNote", iNote},
    {"eventLog", iEventLog},
    {"demolition", iDemolition},
    {"death", iDeath},
    {"die noDice", iDie},
    {"location", iLocation},
    {"network network2 disconnect", iNetwork},
    {"menuC", iJoin},
    {"nuclear", iNuclear},
    {"reputation reputation16 reputationMultiplier achievementGet", iReputation},
    {"reputation2", iReputation2},
    {"scales", iScales},
    {"anger", iAnger},
    {"alarmBell", iBell},
    {"airDrop", iAirDrop},
    {"decimal", iDecimal},
    {"resources", iResource},
    {"status", iStatus},
    {"scrollArrows shuntDirections pathArrows", iArrows},
    {"radioButton", iRadio},
    {"autoStop", iAutoStop},
    {"loadUnload", iLoadUnload},
    {"waitForAmount", iWait},
    {"trainListToTop", iToTop},
    {"upgrade", iUpgrade},
    {"trainStation trainStationX trainStationY", iStation},
    {"copypaste", iCopyPaste},
    {"flip", iFlip},
    {"repeat miniRepeat", iRepeat},
    {"unavailable unavailable32 tileBan", iUnavailable},
    {"miniStructure industry", iFactory},
    {"targetDepot", iDepot},
    {"targetTrain", iTargetTrain},
    {"deposits displayDeposits", iDeposits},
    {"minedOut", iMinedOut},
    {"shippingContainer", iShippingContainer},
    {"se", iGrip},
    {"biofuel", iBiofuel},
    {"electrofuel", iElectrofuel},
    {"petroleumLimit", iPetroleum},
    {"exports", iExports},
    {"imports", iImports},
    {"victoryConditions victoryConditions12", iVictory},
    {"vicBorder", iWreath},
    {"scenario2", iScenario},
    {"sandbox12", iSandbox},
    {"scrap2", iScrap},
    {"port port12", iPort},
    {"menuA", iMenuA},
    {"menuB", iMenuB},
    {"options2", iOptions},
    {"landscaping landscaping12", iLandscaping},
    {"advisor", iAdvisor},
    {"anyCargo", iAnyCargo},
    {"inf", iInf},
    {"decorate", iDecorate},
    {"shunt", iShunt},
};

// An icon with no row of its own: a plain mark, so that it still reads as a button.
static void iUnknown(IconCtx& c) { c.main.ring(0.5f, 0.5f, 0.2f, 0.45f); }

// The width of one cell in pixels, read from the name: "info12" gives 12, "unavailable32" gives
// 32, and "reputation16", like any other name, falls through to 16.
static int iconSize(std::string_view name) {
    auto ends = [&](std::string_view s) {
        // The length test comes first, so compare() never starts before the name's beginning. A
        // name that consists of the suffix alone does not count.
        return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    // The resource icons and the unavailable mark stand in rows of 12-unit slots.
    if (ends("12") || name == "resources" || name == "unavailable") return 12;
    if (ends("32")) return 32;
    return 16;
}

// Draws every cell of an entry in three steps: the icon function fills two masks, the outline is
// made from both together, and outline, body and accent are painted in that order. A name without
// a row gets a plain ring instead of failing.
Image texIcon(const CatEntry& e) {
    int cw = iconSize(e.name()), cols, rows;
    texGrid(e, cols, rows);
    Image img = imgNew(cw * cols, cw * rows, 4);
    const auto* row = texRowFind(iconRows, e.name());
    IconFn draw = row ? row->draw : iUnknown;
    for (int k = 0; k < e.cells; k++) {
        // New masks for each cell, though they are as large as the whole image. If they were kept,
        // the shapes of earlier cells would be painted again in the current cell's colours.
        Mask mm(img.width, img.height), am(img.width, img.height);
        // Cells fill the image row by row: with 4 columns of 16 pixels, cell 5 is in column 1 of
        // row 1 and starts at (16, 16).
        float ox = float((k % cols) * cw), oy = float((k / cols) * cw);
        // One pixel of margin keeps the outline inside the cell.
        float s = float(cw) - 2;
        // The values follow the order of the fields in IconCtx. The two colours come from hashes
        // of the name, the second with "#" added so that it gets a hue of its own. They stay the
        // same from run to run and are shared by all cells of the entry.
        IconCtx c{Pen{&mm, ox + 1, oy + 1, s, s}, Pen{&am, ox + 1, oy + 1, s, s}, k, e.cells, e.name(),
                  hsv(float(fnv(e.name()) % 360) / 360.0f, 0.25f, 1.0f),
                  hsv(float(fnv(e.name() + "#") % 360) / 360.0f, 0.8f, 0.75f)};
        draw(c);
        Mask both = mm;
        // Joins the two coverages without passing 1: 0.5 and 0.5 give 0.75. Adding them plainly
        // would overshoot where both layers cover the same pixel.
        for (size_t i = 0; i < both.v.size(); i++) both.v[i] = both.v[i] + am.v[i] * (1 - both.v[i]);
        // The widened shape is painted first and the layers go on top of it, so a dark rim one
        // pixel wide remains around the icon. Using the union gives accent marks that stick out of
        // the body a rim too.
        paint(img, dilate(both, 1), Rgba{20, 20, 24, 230});
        paint(img, mm, c.fill);
        paint(img, am, c.tone);
    }
    return img;
}
