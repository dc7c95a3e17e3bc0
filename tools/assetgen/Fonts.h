// Bitmap fonts: BMFont binary (version 3) files rasterised from DejaVu with
// FreeType, their page textures written as the Textures members fonts/NAME_k.
#pragma once

#include "Catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

struct FontChoice {
    std::string name;  // the Fonts member, "ubuntu12M"
    std::string file;  // TrueType file in the DejaVu folder
    int pixels = 0;    // pixel size
};

struct FontChoices {
    std::vector<FontChoice> fonts;
    std::vector<uint32_t> chars; // sorted, distinct
};

// Reads assets/fonts.txt (format at its top).
bool fontReadChoices(const std::string& path, FontChoices& out, std::string& error);
// The number of page textures fonts/NAME_1 .. fonts/NAME_n the Textures catalogue holds for a font.
int fontPageCount(const CatalogueSet& set, const std::string& font);

// Writes fonts/NAME.fnt for every Fonts member and textures/fonts/NAME_k.png for its pages.
bool genFonts(const GenContext& ctx, std::string& error);
