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
// midiInit on a thread of its own, so that start-up goes on while the file
// is read: a missing file throws here as midiInit does, a file that does not
// load throws from midiWait. A load begun earlier is waited for first. In a
// run's start-up the thread starts after the first menu frame
// (kvrStartUpLater), or at midiWait if that comes first.
void midiInitBegin(const char* path, int32_t maxVoices, uint32_t sampleRate, float gain, uint8_t stereo);
// Waits for the load midiInitBegin began and puts its SoundFont in place, or
// throws its failure (once); returns at once when no load is under way. The
// users of midiConfig call it first.
void midiWait(void);
// Whether midiInitBegin's load has ended (its result waits for midiWait).
bool midiLoadEnded(void);
// Whether midiInitBegin's read has started (or has ended): not while it
// waits for the start-up's first frame.
bool midiReadStarted(void);
// Frees the SoundFont (waiting for a load under way); safe to call when none
// is loaded.
void midiUninit(void);
// midiUninit as a shutdown listener of the application root.
void midiShutdownListener(Listener* key, void* source, int argument);
// Plays the file as music; looping is done by the MIDI stream itself.
void midiPlayFile(const char* path, bool loop);
