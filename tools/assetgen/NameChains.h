// The Markov name chains of nameGen/: built from the syllable lists in
// assets/names/NAME.txt and written in the chain file format ("SYLL",
// "CONT", "FORB" sections).
#pragma once

#include "Catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

// The four chains the game loads, in load order.
extern const char* const nameChains[4];

// The name hash of the chain file: case-insensitive for ASCII letters.
int32_t ncNameHash(std::string_view name);
// Builds the chain file from a syllable list (the text of one assets/names file).
// On failure sets error to "LINE: what" and returns false.
bool ncBuild(std::string_view source, std::vector<uint8_t>& out, std::string& error);

bool genNameChains(const GenContext& ctx, std::string& error);
