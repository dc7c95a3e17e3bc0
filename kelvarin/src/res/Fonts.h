// Font loading: every ".fnt" file of the folder "fonts" becomes a BMFont in
// fonts, its pages connected to the textures of tex.fonts.
#pragma once

#include "AssetCatalogues.h"
#include "Disposable.h"
#include "res/ResourceLoader.h"

// Owner of every loaded BMFont.
extern Disposable fontOwner;

// Initialises fontOwner and loads the folder "fonts" of the working directory
// (after textureLoad); the caller binds fontOwner to the application root.
void fontLoad(void);
// The per-file callback: EXC_MISSING (0x400000) "Missing page %s for font %s" when a page
// names no texture of tex.fonts.
void bmFontLoad(ResourceLoadRequest* request, void* slot, const int32_t* path, const char* relativeName,
                const char* filePath);
// Points each page of the font at its Tex slot in tex.fonts.
void fontGetPages(BMFont* font);
