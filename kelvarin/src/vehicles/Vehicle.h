// How a rail vehicle shows: its model with the cargo it carries.
#pragma once

#include <stdint.h>

struct Model;

// Draws the model with the current matrices. Parts whose material is named
// after a resource ("RES_FUEL") show cargo and are drawn only for that
// resource (a KVRResource bit; 0 hides them all); every other part is drawn.
void vehicleDrawModel(const Model* model, uint32_t cargo);
