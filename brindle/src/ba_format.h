// Sample formats, the converter table and the triangular dither.
#pragma once

#include "brindle_audio.h"

// Number of entries of baConverters.
constexpr int BA_CONVERTER_COUNT = 59;

// The converters indexed as baSelectConverter picks them; exported by name on Linux.
BA_EXTERN __attribute__((visibility("default"))) const BaConverter baConverters[BA_CONVERTER_COUNT];
