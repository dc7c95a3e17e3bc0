// Sound loading: every Ogg Vorbis or WAV file of the folder "sounds" is
// decoded completely into a Sound of sounds, at the volume its name's tag
// gives (click.v80.ogg plays at 0.8).
#pragma once

#include <stddef.h>

#include "AssetCatalogues.h"
#include "Disposable.h"
#include "res/ResourceLoader.h"

extern Disposable soundOwner;

// Initialises soundOwner and loads the folder "sounds" of the working
// directory; the audio interface must be up. The caller binds soundOwner to
// the application root.
void soundLoad(void);
// The per-file callback: EXC_UNSUPPORTED_FORMAT (0x100000) "Unsupported file format for %s" for an
// extension other than ogg and wav.
void loadSound(ResourceLoadRequest* request, void* slot, const int32_t* path, const char* relativeName,
               const char* filePath);
// The decimal number of a volume tag's text into volume; anything else
// leaves it unchanged.
void soundVolumeTag(double* volume, const char* text, size_t length);
// The volume in percent that the tags of a relative name give (100 without
// one; the tag nearest the start of the file name wins).
double soundNameVolume(const char* relativeName);
