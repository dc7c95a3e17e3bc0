// Music: music/soundfont.sf2 copied from the installed General MIDI SoundFont,
// a few short generated MIDI pieces and the two playlists that play them.
#pragma once

#include "Catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

// The installed SoundFonts, preferred first.
extern const char* const musSoundFonts[2];

// The generated pieces: file names below music/.
extern const char* const musPieces[4];

// Piece i as a Standard MIDI File (format 0, 480 ticks a quarter note).
std::vector<uint8_t> musPiece(int index);
// The text of playlist "syncOff" or "syncOn" (extended M3U with "#EXTVOL:" lines).
std::string musPlaylist(const std::string& name);

bool genMusic(const GenContext& ctx, std::string& error);
