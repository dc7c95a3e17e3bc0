// Recoloured variants of one texture (the town's houses): the red, green and
// blue of an 8-bit image mixed through a 3 x 3 weight matrix and uploaded,
// the image itself left unchanged.
#pragma once

#include <stdint.h>

#include "GL/Texture.h"
#include "format/PNG.h"

// Output channel c (0 red, 1 green, 2 blue) of each pixel is
// min(255, floor((r * w[c] + g * w[3 + c] + b * w[6 + c]) / 255)): the first
// three weights spread the source red over the outputs, 255 meaning 100 %.
// Alpha is copied. Uploads level 0 (GL_RGB8 or GL_RGBA8, unpack alignment 1,
// the image's size). Only 8-bit RGB and RGBA images: others throw 0xF00
// "Unsupported image format for colorization: %u bit %s (%s)" (depth, colour
// type, image name) and leave the texture as it was.
void texImageColorize(Tex* tex, const LodePNGImage* image, const uint8_t weights[9]);
