// Texture and sprite loading: every file of the folder "textures" becomes a
// Tex in tex, its decoded pixels in images and its cells in spr, all three
// reached by the same identifier path.
#pragma once

#include "AssetCatalogues.h"
#include "Disposable.h"
#include "res/ResourceLoader.h"

// Owner of every loaded Tex and LodePNGImage.
extern Disposable textureOwner;

// The game's settings before a file's tags: premultiplied, linear
// minification, repeating, one cell.
TextureLoadSettings kvrTextureDefaults(void);

// Initialises textureOwner and loads the folder "textures" of the working
// directory; the caller binds textureOwner to the application root.
void textureLoad(void);
// Starts decoding the texture folder's images on a thread of their own (while
// the window opens); textureLoad takes what was decoded and reads the rest
// itself, so every failure is still the load's. textureDecodeAheadEnd waits
// for the thread and drops what was not taken; textureLoad ends it too.
void textureDecodeAheadBegin(void);
void textureDecodeAheadEnd(void);
// The per-file callback. A second file for the same member replaces the
// first, which is disposed.
void textureLoadFile(ResourceLoadRequest* request, void* slot, const int32_t* path, const char* relativeName,
                     const char* filePath);
