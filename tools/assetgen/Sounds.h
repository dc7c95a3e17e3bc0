// Sound effects: every Sounds entry synthesised in code and written as a
// 16-bit mono WAV file; quiet ones carry their volume in a ".vNN" name tag.
#pragma once

#include "Catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t sndRate = 22050;

// The samples of one sound (-1 .. 1), empty for a name without a recipe.
std::vector<float> sndSynth(const std::string& name);
// The volume tag of a sound in percent (100 when it has none).
int sndVolume(const std::string& name);
// File name below sounds/: "rain.v60.wav" or "click.wav".
std::string sndFileName(const std::string& name);
// A RIFF/WAVE file of 16-bit mono PCM at sndRate.
std::vector<uint8_t> sndWav(const std::vector<float>& samples);

bool genSounds(const GenContext& ctx, std::string& error);
