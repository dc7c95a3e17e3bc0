// The high-resolution texture patcher.
#include "ResolutionPatcher.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Directories.h"
#include "Memory.h"
#include "Options.h"
#include "Stream.h"
#include "Struts.h"
#include "res/Textures.h"

Disposable resolutionPatcher;
HiresTexture* hiresTextures;
size_t hiresTextureCount;
// The level last asked for across all textures; a single texture may hold another one when its
// files do not match.
uint32_t hiresLevel;

// ---- [SECTION] scan ----

namespace {

// Adds the characters without a terminating zero, so text is not a C string until a file tail is
// appended.
void textAppend(PList* text, const char* s) { pListAddV(text, strlen(s), s); }
void textCut(PList* text, size_t count) { pListRemoveN(text, count, text->count - count); }

void pushId(PList* path, int32_t id) { pListAddV(path, 1, &id); }

}  // namespace

// Walks the fields of the textures type depth first. path collects the field identifiers and text
// the matching file name, and both are cut back to their entry length after each field, so
// siblings start from the same prefix. Only textures with at least one file get a record.
void hiresScanTex(PList* records, const ZefNode* members, size_t count, PList* path, PList* text) {
    for (size_t i = 0; i < count; i++) {
        const ZefNode* m = &members[i];
        if (m->kind != ZEF_NODE_FIELD) continue;
        size_t textMark = text->count;
        pushId(path, (int32_t)m->identifier);
        textAppend(text, "/");
        textAppend(text, m->name);
        const ZefNode* type = m->child;
        if (type && type->kind == ZEF_NODE_BODY) {
            hiresScanTex(records, type->list, type->count, path, text);
        } else if (type && type->kind == ZEF_NODE_NAMED && strcmp(type->name, "Tex") == 0) {
            pushId(path, 0);  // terminates the path; the sprite lookup lands on the first cell
            textAppend(text, ".z");
            size_t levelMark = text->count;
            HiresTexture* record = nullptr;
            // Level 0 is the normal image and has no file here. For "hires/icons/cog.z" the names
            // tried end in "1.png" to "4.png".
            for (uint32_t j = 1; j < HIRES_LEVELS; j++) {
                char tail[8];
                snprintf(tail, sizeof tail, "%u.png", j);
                // The + 1 takes the zero along, so fileExists gets a C string; the cut back to
                // levelMark removes it again.
                pListAddV(text, strlen(tail) + 1, tail);
                const char* file = static_cast<const char*>(text->data);
                if (fileExists(file)) {
                    if (!record) {
                        const int32_t* ids = static_cast<const int32_t*>(path->data);
                        HiresTexture fresh = {};
                        fresh.tex = static_cast<Tex*>(zefGetPtrA(&ZEF_TYPE_Textures.head, &tex, ids));
                        fresh.cells = static_cast<Sprite*>(zefGetPtrA(&ZEF_TYPE_Sprites.head, &spr, ids));
                        fresh.images[0] = static_cast<LodePNGImage*>(zefGetPtrA(&ZEF_TYPE_Images.head, &images, ids));
                        pListAddV(records, 1, &fresh);
                        record = pListAt<HiresTexture>(records, records->count - 1);
                    }
                    record->paths[j] = strClnL(LOC, file);
                }
                textCut(text, levelMark);
            }
            textCut(text, textMark + 1 + strlen(m->name));
            // Takes off the terminating 0; the identifier itself is removed at the end of the loop
            // body.
            pListRemoveN(path, path->count - 1, 1);
        }
        textCut(text, textMark);
        pListRemoveN(path, path->count - 1, 1);
    }
}

// ---- [SECTION] levels ----

uint32_t hiresLevelOfScale(double scale) {
    // A scale of 1.4 gives level 2, and 1.5 gives 2.5, rounded to 3.
    double level = round((scale - 1.0) * 5.0);  // halves away from zero
    // Written as a negation so that a NaN scale also ends at level 0.
    if (!(level > 0)) return 0;
    return level > 4 ? 4 : (uint32_t)level;
}

void resolutionPatchApply(HiresTexture* r, uint32_t level) {
    if (r->level == level) return;
    r->level = level;
    // The larger image goes through the same defaults and tags for processing, upload and sprite
    // mapping alike.
    TextureLoadSettings settings = kvrTextureDefaults();
    if (r->tex->tags) textureTagsParse(&settings, r->tex->tags);
    // A path still set means the file has not been tried. The image is stored in the record only
    // after processing succeeds; before that a failure disposes it.
    if (r->paths[level]) {
        TRY {
            LodePNGImage* image = pngNewLFile(LOC, r->paths[level]);
            FINALLY(EXC_ANY, disposeV, image);
            textureLoadProcess(image, &settings);
            textureLoadFormat(image, &settings);  // refuses pixel formats the upload cannot take
            r->images[level] = image;
        } CATCH(EXC_IO | EXC_FORMAT) {
            // An optional file: unreadable or corrupt, the texture keeps its pixels.
            fprintf(stderr, "Failed to read high resolution texture %s\n", r->paths[level]);
            exceptionPrint();
        } END_TRY
        ofree(LOC, r->paths[level]);
        // Cleared on success and failure alike, so a file is read at most once. After a failure
        // the level has neither path nor image, and resolutionLevelUpdate passes over it.
        r->paths[level] = nullptr;
    }
    LodePNGImage* image = r->images[level];
    if (!image) return;
    TexFormatChoice format = textureLoadFormat(image, &settings);
    textureLoadUpload(r->tex, image, &settings, format);
    textureLoadMapSprites(r->cells, image, r->tex, &settings, false);
}

void resolutionLevelUpdate(void) {
    uint32_t wanted = hiresLevelOfScale(kvrOptions.uiScale);
    if (wanted == hiresLevel) return;
    hiresLevel = wanted;
    for (size_t i = 0; i < hiresTextureCount; i++) {
        HiresTexture* r = &hiresTextures[i];
        // Takes the smallest level present at or above the wanted one. With files for 1 and 4,
        // wanted 2 gives 4; with files only up to 3, wanted 4 falls back to 0, the normal image.
        uint32_t chosen = 0;
        for (uint32_t l = wanted; l < HIRES_LEVELS; l++) {
            if (r->paths[l] || r->images[l]) {
                chosen = l;
                break;
            }
        }
        resolutionPatchApply(r, chosen);
    }
}

// ---- [SECTION] life ----

void kvrResolutionPatcherDispose(Disposable*) {
    for (size_t i = 0; i < hiresTextureCount; i++) {
        // Starts at 1 because images[0] belongs to images and paths[0] is not filled by the scan.
        for (uint32_t l = 1; l < HIRES_LEVELS; l++) {
            ofree(LOC, hiresTextures[i].paths[l]);
            if (hiresTextures[i].images[l]) dispose(&hiresTextures[i].images[l]->disposable);
        }
    }
    ofree(LOC, hiresTextures);
    hiresTextures = nullptr;
    hiresTextureCount = 0;
}

void kvrResolutionPatcherInit(Disposable* mainDisp) {
    disposableInitL(LOC, &resolutionPatcher, kvrResolutionPatcherDispose);
    resolutionPatcher.name = "resolutionPatcher";
    // Bound before the scan, so records taken over later are released with mainDisp.
    bindDisposal(mainDisp, &resolutionPatcher);
    hiresTextures = nullptr;
    hiresTextureCount = 0;
    hiresLevel = 0;
    // Starts at 0 so that a query that writes nothing counts as too small and leaves the patcher
    // without records.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    glCheckError(LOC, "glGetIntegerv(GL_MAX_TEXTURE_SIZE, %p)", (void*)&maxSize);
    if (maxSize < 128) {
        lfprintln(LOC, stdout, "Not using high resolution textures due to GL_MAX_TEXTURE_SIZE %i", (int)maxSize);
        fflush(stdout);
        return;
    }
    PList records, path, text;
    pListInit(&records, 64, sizeof(HiresTexture));
    pListInit(&path, 4, sizeof(int32_t));
    pListInit(&text, 64, 1);
    TRY {
        FINALLY(0, [](void* p) { pListUninit(static_cast<PList*>(p)); }, &path);
        FINALLY(0, [](void* p) { pListUninit(static_cast<PList*>(p)); }, &text);
        // On a failure the records found so far go with the patcher.
        FINALLY(EXC_ANY, [](void* p) {
            PList* list = static_cast<PList*>(p);
            // The count is taken before pListUninitAndGet gives up the list and hands over its
            // array.
            hiresTextureCount = list->count;
            hiresTextures = static_cast<HiresTexture*>(pListUninitAndGet(list));
        }, &records);
        textAppend(&text, "hires");
        kvrUseApplicationDir();
        hiresScanTex(&records, ZEF_TYPE_Textures.body->list, ZEF_TYPE_Textures.body->count, &path, &text);
        hiresTextureCount = records.count;
        hiresTextures = static_cast<HiresTexture*>(pListUninitAndGet(&records));
        resolutionLevelUpdate();
        kvrUseUserDir();
    } END_TRY
}

// The stored paths begin with "hires" and are relative, so a file loaded on demand is found only
// from the application directory.
void kvrResolutionPatcherRefresh(void) {
    kvrUseApplicationDir();
    resolutionLevelUpdate();
    kvrUseUserDir();
}
