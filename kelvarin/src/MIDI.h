// MIDI music: the SoundFont loaded at start-up and the rendering settings
// every MIDI stream of the game uses.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "AudioStream.h"
#include "Disposable.h"

// The loaded SoundFont (owned, freed by midiUninit) and the settings.
extern MidiConfig midiConfig;
// The format of every MIDI stream: channels = stereo + 1, 32-bit float.
extern AudioFormat midiFormat;

// Loads the SoundFont; 0xF0 "Failed to load %s" with the path when it cannot.
void midiInit(const char* path, int32_t maxVoices, uint32_t sampleRate, float gain, uint8_t stereo);
// Frees the SoundFont; safe to call when none is loaded.
void midiUninit(void);
// midiUninit as a shutdown listener of the application root.
void midiShutdownListener(Listener* key, void* source, int argument);
// Plays the file as music; looping is done by the MIDI stream itself.
void midiPlayFile(const char* path, bool loop);
