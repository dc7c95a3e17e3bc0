// Placeholder textures: one PNG per Textures entry, with the grid tag of its cell count.
#pragma once

#include "Catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

// An 8-bit image: 1 (grey), 2 (grey, alpha) or 4 (RGBA) channels, rows from the top.
struct Image {
    int width = 0, height = 0, channels = 4;
    std::vector<uint8_t> px;
};

Image imgNew(int width, int height, int channels);

// Encodes the image as a PNG of its own colour type (never a palette: the
// encoder's automatic choice is off) and writes it.
bool texWritePng(const std::string& path, const Image& img, std::string& error);
// The grid tag of a cell count: "" for one cell, "KxK" for a square of 9 or more, else "N".
std::string texGridTag(int cells);
// The file name of an entry below its catalogue folder: "icons/decimal.10.png".
std::string texFileName(const CatEntry& e);
// Columns and rows of the grid a cell count is cut into (the same rule as the tag).
void texGrid(int cells, int& columns, int& rows);
// The grid of one entry: the rule of its cell count, unless the drawing that
// uses it needs another sheet (the refinery's flame: 4 x 3).
void texGrid(const CatEntry& e, int& columns, int& rows);
std::string texGridTag(const CatEntry& e);

// What drawing one texture did: the number of text glyphs it painted.
struct TexStats {
    long textGlyphs = 0;
};

// Draws the texture of one Textures entry (not a font page).
Image texMake(const CatEntry& e, TexStats* stats);

// Writes every Textures entry except those below fonts/ (the font generator writes the pages).
bool genTextures(const GenContext& ctx, std::string& error);
// Writes the contact sheets icons.png, resources.png and sprites.png into dir:
// every cell at its size, on dark and light ground and magnified, with its name.
bool texWriteSheets(const GenContext& ctx, const std::string& dir, std::string& error);
