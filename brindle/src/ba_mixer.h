// The mixer: a group of machines under one gain and one frequency factor.
// It owns no buffer; its children mix straight into the parent's.
#pragma once

#include "brindle_audio.h"

struct BaMixer {
    BaMachine machine;         // impl = the mixer, kind baDeleteMixer
    BaDestination destination; // the mixer's children
    BaSource source;           // the mixer as child of its parent
};

// Pulls the mixer's active children with its own ramps multiplied in. Audio side.
BaSource* baMixerPull(BaSink* sink, void* mixer, float gainStart, float gainEnd, double frequencyStart,
                      double frequencyEnd, int frames, float* buffer);
// Releases the mixer and its whole subtree: Down handler and detach function. Dispatcher side.
void baFreeMixer(BaSink* sink, void* mixer);
