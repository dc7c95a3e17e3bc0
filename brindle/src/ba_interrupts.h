// The interrupt routines DSP programs call with opcode 2: call frames, single
// precision math, biquad filters and reverbs addressed by handles. The table
// itself is the exported baDSPInterruptCallbacks.
#pragma once

#include "ba_biquad.h"
#include "ba_reverb.h"
#include "ba_ris.h"
#include "brindle_audio.h"

// The resource kinds of the interrupt routines, and their lookups by handle
// (NULL for a handle of another kind or outside the table).
void baDSPBiquadFree(void* data);
void baDSPReverbFree(void* data);
struct BiquadState* baDSPGetBiquad(RisVM* vm, int32_t handle);
struct FvRevModel* baDSPGetReverb(RisVM* vm, int32_t handle);
