// The texture families: each draws the entries of its folders from a table of
// {names, draw function} rows. Textures.cpp picks the family of an entry.
#pragma once

#include "TexPaint.h"

// A cell of a multi-cell texture being drawn: its frame in the image, a pen over
// it, and a mask that flush() paints in one colour and clears.
struct TexCell {
    const CatEntry& e;
    Image& img;
    Mask& m;
    Pen p;
    int k;              // cell index
    int x0, y0, cw, ch; // the cell's pixel frame
    uint32_t seed;      // fnv of the entry path
    void flush(Rgba c) {
        paint(img, m, c);
        m.clear();
    }
};

// Cuts an image of cw x ch cells for the entry and calls draw for every cell in order.
Image texCells(const CatEntry& e, int cw, int ch, void (*draw)(TexCell&));

// ---- [SECTION] families ----

Image texIcon(const CatEntry& e);      // icons/**, and structures/signals drawn as its icon
Image texTile(const CatEntry& e);      // tiles/**
Image texMaterial(const CatEntry& e);  // structures/**, trains/**, geep/**, house/**, trees/**
// A plain surface of the given size: a base colour from the path and a pattern from the name.
Image texSurface(const CatEntry& e, int size);
Image texParticle(const CatEntry& e);  // particles/**
Image texCursor(const CatEntry& e);    // the pointer sprites and tool cursors
bool texIsCursor(std::string_view name);
Image texMisc(const CatEntry& e);      // the remaining top-level textures

// ---- [SECTION] line pieces (tiles, and the track preview marker) ----

enum class Line { Track, Hsr, Cable, Street, Catenary };

// One piece (0 straight, 1 diagonal, 2 curve, 3 switch, 4 end) turned by cell quarters.
void drawLinePiece(Image& img, Line kind, int piece, int cell, float ox, float oy, float s);
