/*
 * Turns catalogue entries into PNG files and into contact sheets for looking them over. texMake
 * picks a drawing function by the entry's top folder, and functions drawing in cells can use
 * texCells, which hands them one cell at a time with a mask, a pen and a seed. texGrid decides how
 * the cells are arranged; drawing, file names and contact sheets all ask it, so they agree on the
 * layout. Both entry points open the font before drawing anything and stop at the first error.
 */
#include "TexFamilies.h"

#include <lodepng.h>

#include <cstdlib>

// ---- [SECTION] images and PNG files ----

Image imgNew(int width, int height, int channels) {
    Image img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    // Zeroed pixels make a four-channel image fully transparent, which drawing functions rely on
    // where they paint nothing. The cast comes first so that the product is computed in size_t and
    // not in int.
    img.px.assign(size_t(width) * height * channels, 0);
    return img;
}

bool texWritePng(const std::string& path, const Image& img, std::string& error) {
    LodePNGColorType type = img.channels == 1 ? LCT_GREY : img.channels == 2 ? LCT_GREY_ALPHA : LCT_RGBA;
    // The encoder reads as many bytes as the dimensions call for, so a pixel buffer of another
    // size must be turned away before it gets there.
    if ((img.channels != 1 && img.channels != 2 && img.channels != 4) || img.width <= 0 || img.height <= 0 ||
        img.px.size() != size_t(img.width) * img.height * img.channels) {
        error = "bad image for " + path;
        return false;
    }
    LodePNGState state;
    lodepng_state_init(&state);
    // The engine refuses palettes: keep the image's own colour type.
    state.encoder.auto_convert = 0;
    // info_raw describes the pixels handed in and info_png the file; setting both alike means the
    // pixels are stored without conversion.
    state.info_raw.colortype = type;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = 8;
    unsigned char* out = nullptr;
    size_t outSize = 0;
    unsigned rc = lodepng_encode(&out, &outSize, img.px.data(), unsigned(img.width), unsigned(img.height), &state);
    // The state is released before rc is looked at, so both outcomes free it. The output buffer is
    // separate and is freed on each path below.
    lodepng_state_cleanup(&state);
    if (rc) {
        std::free(out);
        error = std::string("PNG encoding failed: ") + lodepng_error_text(rc) + ": " + path;
        return false;
    }
    bool ok = genWriteFile(path, out, outSize, error);
    std::free(out);
    return ok;
}

// From 9 cells up, a square number gives a square grid, 9 as 3 x 3 and 16 as 4 x 4. Other counts
// form a single row: 4 gives 4 x 1 and 12 gives 12 x 1.
void texGrid(int cells, int& columns, int& rows) {
    int k = int(std::lround(std::sqrt(double(cells))));
    if (cells >= 9 && k * k == cells) {
        columns = rows = k;
    } else {
        columns = cells;
        rows = 1;
    }
}

namespace {

// Nothing for a single cell, the count for one row ("4"), columns by rows otherwise ("3x3").
std::string gridTag(int cells, int c, int r) {
    if (cells <= 1) return "";
    return r > 1 ? std::to_string(c) + "x" + std::to_string(r) : std::to_string(c);
}

// Sheets whose drawing walks a grid of its own.
const struct {
    const char* path;
    int columns, rows;
} SHEETS[] = {{"particles/flame1", 4, 3}};

}  // namespace

std::string texGridTag(int cells) {
    int c, r;
    texGrid(cells, c, r);
    return gridTag(cells, c, r);
}

void texGrid(const CatEntry& e, int& columns, int& rows) {
    // The fixed layout applies only while the cell count matches it: flame1 with 12 cells becomes
    // 4 x 3 instead of 12 x 1. With any other count the general rule takes over.
    for (const auto& s : SHEETS)
        if (e.path == s.path && e.cells == s.columns * s.rows) {
            columns = s.columns;
            rows = s.rows;
            return;
        }
    texGrid(e.cells, columns, rows);
}

std::string texGridTag(const CatEntry& e) {
    int c, r;
    texGrid(e, c, r);
    return gridTag(e.cells, c, r);
}

// Tags the game reads from tile texture names: ".cbl" sends a rail sprite to
// the cable layers, ".at" draws a layer with the alpha test.
static std::string texDrawTag(const CatEntry& e) {
    const std::string& p = e.path;
    // A prefix test, so it covers cable0 to cable4. The names below must match in full, which
    // leaves tiles/catenaryTop without a tag.
    if (p.rfind("tiles/cable", 0) == 0) return ".cbl";
    if (p == "tiles/crops" || p == "tiles/fence" || p == "tiles/catenary") return ".at";
    return "";
}

// The draw tag comes before the grid tag: tiles/crops with 6 cells becomes tiles/crops.at.6.png.
std::string texFileName(const CatEntry& e) {
    std::string tag = texGridTag(e);
    return e.path + texDrawTag(e) + (tag.empty() ? "" : "." + tag) + ".png";
}

Image texCells(const CatEntry& e, int cw, int ch, void (*draw)(TexCell&)) {
    int cols, rows;
    texGrid(e, cols, rows);
    Image img = imgNew(cw * cols, ch * rows, 4);
    uint32_t seed = fnv(e.path);
    for (int k = 0; k < e.cells; k++) {
        int x0 = (k % cols) * cw, y0 = (k / cols) * ch;
        // Each cell starts with an empty mask, so shapes left unpainted by one cell cannot show up
        // in the next. It spans the whole image because the pen works in image pixels. The seed is
        // the same for all cells; drawing functions mix in k where cells should differ.
        Mask m(img.width, img.height);
        TexCell c{e, img, m, Pen{&m, float(x0), float(y0), float(cw), float(ch)}, k, x0, y0, cw, ch, seed};
        draw(c);
    }
    return img;
}

// ---- [SECTION] families ----

static Image topLevel(const CatEntry& e) { return texIsCursor(e.name()) ? texCursor(e) : texMisc(e); }

// By the entry's top folder; entries at the top level and in other folders are top-level textures.
static const TexRow<Image (*)(const CatEntry&)> families[] = {
    {"icons", texIcon},
    {"tiles", texTile},
    {"particles", texParticle},
    {"house structures trains trees geep", texMaterial},
};

Image texMake(const CatEntry& e, TexStats* stats) {
    // The glyph counter runs on across images, so this image's share is the difference before and
    // after drawing.
    long glyphs = texTextGlyphs;
    // An entry with a single name has no folder, so it is never looked up, even if it is called
    // the same as one.
    const auto* f = e.names.size() > 1 ? texRowFind(families, e.names[0]) : nullptr;
    Image img = f ? f->draw(e) : topLevel(e);
    if (stats) stats->textGlyphs = texTextGlyphs - glyphs;
    return img;
}

// ---- [SECTION] contact sheets ----

// Every cell of the entries drawn at its size on a dark and a light tile, with
// its name and cell index beside it, in columns.
static bool writeSheet(const std::string& path, const std::vector<const CatEntry*>& entries, int zoom,
                       std::string& error) {
    struct Item {
        // Points into images, which is complete before the first item is made; adding to it
        // afterwards could move the pixels' owners.
        const Image* img;
        int x, y, w, h;
        std::string label;
    };
    std::vector<Image> images;
    images.reserve(entries.size());
    for (const CatEntry* e : entries) images.push_back(texMake(*e, nullptr));
    std::vector<Item> items;
    for (size_t i = 0; i < entries.size(); i++) {
        const CatEntry& e = *entries[i];
        int cols, rows;
        texGrid(e, cols, rows);
        int cw = images[i].width / cols, ch = images[i].height / rows;
        for (int k = 0; k < e.cells; k++)
            items.push_back({&images[i], (k % cols) * cw, (k / cols) * ch, cw, ch,
                             e.path + (e.cells > 1 ? "[" + std::to_string(k) + "]" : "")});
    }
    // Each item: the cell on dark and on light ground at its size, then
    // magnified (up to zoom times, at most 64 pixels) and its label. Items
    // fill columns of a near-square sheet, each column as wide as its widest item.
    const int labelW = 200, gap = 4;
    // A 32-pixel cell at zoom 4 gets min(4, 64 / 32) = 2. A cell above 64 pixels divides to 0 and
    // is raised to 1.
    auto zoomOf = [&](const Item& it) { return std::max(1, std::min(zoom, 64 / std::max(it.w, it.h))); };
    auto widthOf = [&](const Item& it) { return it.w * (2 + zoomOf(it)) + 3 * gap + labelW; };
    auto heightOf = [&](const Item& it) { return std::max(16, it.h * zoomOf(it)) + gap; };
    double area = 0;
    for (const Item& it : items) area += double(widthOf(it)) * heightOf(it);
    int limit = 0;
    for (const Item& it : items) limit = std::max(limit, heightOf(it));
    // The square root of the total area aims at a square sheet, but a column is never shorter than
    // the tallest item, so each item fits in one.
    limit = std::max(limit, int(std::sqrt(area)));
    std::vector<int> colX{0}, colW{0}, itemCol, itemY;
    int y = 0;
    for (const Item& it : items) {
        // Opens a new column right of the current one, whose width is final by now because no more
        // items go into it.
        if (y + heightOf(it) > limit) colX.push_back(colX.back() + colW.back()), colW.push_back(0), y = 0;
        itemCol.push_back(int(colX.size()) - 1), itemY.push_back(y);
        colW.back() = std::max(colW.back(), widthOf(it));
        y += heightOf(it);
    }
    // With no items both sizes would be 0, which texWritePng refuses; the minimum of 1 still
    // yields a file.
    Image sheet = imgNew(std::max(1, colX.back() + colW.back()), std::max(1, limit), 4);
    for (size_t i = 0; i < sheet.px.size(); i += 4) sheet.px[i] = 40, sheet.px[i + 1] = 44, sheet.px[i + 2] = 52, sheet.px[i + 3] = 255;
    Mask labels(sheet.width, sheet.height);
    for (size_t i = 0; i < items.size(); i++) {
        const Item& it = items[i];
        int ox = colX[size_t(itemCol[i])] + gap, oy = itemY[i] + gap / 2, z = zoomOf(it);
        auto blit = [&](int bx, int by, int zz, Rgba ground) {
            // Enlarges by repeating pixels, as yy / zz and x / zz pick the same source pixel zz
            // times. The ground goes down first so that transparent parts show it.
            for (int yy = 0; yy < it.h * zz; yy++)
                for (int x = 0; x < it.w * zz; x++) {
                    blendPx(sheet, bx + x, by + yy, ground, 1);
                    const uint8_t* q = &it.img->px[(size_t(it.y + yy / zz) * it.img->width + it.x + x / zz) * it.img->channels];
                    Rgba c = it.img->channels == 4 ? Rgba{q[0], q[1], q[2], q[3]}
                             : it.img->channels == 2 ? Rgba{q[0], q[0], q[0], q[1]} : Rgba{q[0], q[0], q[0], 255};
                    blendPx(sheet, bx + x, by + yy, c, 1);
                }
        };
        blit(ox, oy, 1, Rgba{70, 76, 88, 255});
        blit(ox + it.w + gap, oy, 1, Rgba{200, 200, 196, 255});
        blit(ox + 2 * (it.w + gap), oy, z, Rgba{70, 76, 88, 255});
        // text centres on its point, hence half of labelW. The labels gather in one mask and are
        // painted once after the loop.
        text(labels, it.label, float(ox + it.w * (2 + z) + 3 * gap + labelW / 2), float(oy + 7), 11);
    }
    paint(sheet, labels, argb(0xFFE8E8E8));
    return texWritePng(path, sheet, error);
}

bool texWriteSheets(const GenContext& ctx, const std::string& dir, std::string& error) {
    const Catalogue* cat = catFind(*ctx.set, "Textures");
    if (!cat) return error = "no Textures catalogue in " + ctx.set->source, false;
    if (!texTextOpen(error)) return false;
    std::vector<const CatEntry*> icons, resources, sprites;
    for (const CatEntry& e : cat->entries) {
        // Icons and resources go to separate sheets, the latter at a higher zoom. Sprites are the
        // animated entries at the top level or in particles, and cursors even with a single cell.
        if (e.names.size() > 1 && e.names[0] == "icons") (e.name() == "resources" ? resources : icons).push_back(&e);
        else if (e.cells > 1 && (e.names.size() == 1 || e.names[0] == "particles")) sprites.push_back(&e);
        else if (e.names.size() == 1 && texIsCursor(e.name())) sprites.push_back(&e);
    }
    return writeSheet(dir + "/icons.png", icons, 2, error) && writeSheet(dir + "/resources.png", resources, 4, error) &&
           writeSheet(dir + "/sprites.png", sprites, 4, error);
}

// ---- [SECTION] generator ----

bool genTextures(const GenContext& ctx, std::string& error) {
    const Catalogue* cat = catFind(*ctx.set, "Textures");
    if (!cat) {
        error = "no Textures catalogue in " + ctx.set->source;
        return false;
    }
    if (!texTextOpen(error)) return false;
    for (const CatEntry& e : cat->entries) {
        // Entries in the fonts folder are not drawn here, so no file is written for them.
        if (e.names.size() > 1 && e.names[0] == "fonts") continue;
        Image img = texMake(e, nullptr);
        // A failure ends the run and leaves the files written so far in place.
        if (!texWritePng(genOutPath(ctx, cat->folder + "/" + texFileName(e)), img, error)) return false;
    }
    return true;
}
