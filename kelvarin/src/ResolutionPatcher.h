// High-resolution textures for large UI scales: up to four larger versions of
// a texture of tex, found once in the folder "hires" (hires/icons/cog.z2.png
// is level 2 of icons.cog) and loaded when first needed. The level follows
// the options' uiScale; going back re-uploads the normal pixels of images.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "Zef.h"
#include "format/PNG.h"
#include "ds/PList.h"
#include "res/ResourceLoader.h"

enum { HIRES_LEVELS = 5 };

struct HiresTexture {
    Tex* tex;
    Sprite* cells;                        // the first cell of its sprite array
    char* paths[HIRES_LEVELS];            // owned; set while the level's file exists and was not tried
    LodePNGImage* images[HIRES_LEVELS];   // [0] the normal image of images; the others owned once loaded
    uint32_t level;                       // whose pixels the texture holds
};

extern Disposable resolutionPatcher;
extern HiresTexture* hiresTextures;
extern size_t hiresTextureCount;
extern uint32_t hiresLevel;

// Autoload: scans the folder "hires" of the application directory and
// applies the level of the current UI scale. Binds the patcher to mainDisp.
ZEF_FUNC ZEF_ATTR(autoload) void kvrResolutionPatcherInit(Disposable* mainDisp);
// Applies the level of the current UI scale (the application directory is
// made the working directory meanwhile).
void kvrResolutionPatcherRefresh(void);
void kvrResolutionPatcherDispose(Disposable* patcher);
// The level of a UI scale: round((s - 1) * 5) limited to 0..4.
uint32_t hiresLevelOfScale(double scale);
void hiresScanTex(PList* records, const ZefNode* members, size_t count, PList* path, PList* text);
void resolutionLevelUpdate(void);
void resolutionPatchApply(HiresTexture* record, uint32_t level);
