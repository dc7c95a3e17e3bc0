// Texture and sprite loading into the catalogues tex, images and spr.
#include "res/Textures.h"

#include <string.h>

#include "KVR_ID.h"
#include "Main.h"
#include "Memory.h"
#include "Struts.h"
#include "format/PNG.h"
#include "res/ParseAhead.h"

Disposable textureOwner;

TextureLoadSettings kvrTextureDefaults(void) {
    TextureLoadSettings s;
    memset(&s, 0, sizeof s);
    s.premultiply = 1;
    s.linearMin = 1;
    s.wrapS = TWR_REPEAT;
    s.wrapT = TWR_REPEAT;
    s.columns = 1;
    s.rows = 1;
    return s;
}

// ---- [SECTION] decoding ahead ----

namespace {

// The file decoded and processed as the load would, with the settings its
// tags give.
void* textureDecode(const char* absolute, const char* path) {
    LodePNGImage* image = static_cast<LodePNGImage*>(ocalloc(LOC, sizeof(LodePNGImage)));
    if (!image) return nullptr;
    bool decoded = false;
    TRY {
        TextureLoadSettings settings = kvrTextureDefaults();
        textureTagsParse(&settings, path);
        pngInitFile(image, absolute);
        FINALLY(EXC_ANY, disposeV, image);
        textureLoadProcess(image, &settings);
        decoded = true;
    } CATCH(EXC_ANY) {
        decoded = false;
    } END_TRY
    if (decoded) return image;
    ofree(LOC, image);
    return nullptr;
}

void textureDrop(void* decoded) {
    LodePNGImage* image = static_cast<LodePNGImage*>(decoded);
    dispose(&image->disposable);
    ofree(LOC, image);
}

ParseAhead texturesAhead = {.parse = textureDecode, .drop = textureDrop, .extension = "png", .begun = false};

// Moves a file's decoded image into the slot.
bool textureTakeDecoded(const char* filePath, LodePNGImage* slot) {
    LodePNGImage* image = static_cast<LodePNGImage*>(parseAheadTake(&texturesAhead, filePath));
    if (!image) return false;
    // Nothing listens to the image yet: its listener list only needs to
    // know its new owner.
    memcpy(static_cast<void*>(slot), image, sizeof *slot);
    slot->disposable.listeners.owner = &slot->disposable;
    ofree(LOC, image);
    return true;
}

}  // namespace

void textureDecodeAheadBegin(void) { parseAheadBegin(&texturesAhead, KVR_FOLDER_Textures); }

void textureDecodeAheadEnd(void) { parseAheadEnd(&texturesAhead); }

// ---- [SECTION] loading ----

void textureLoad(void) {
    disposableInitL(LOC, &textureOwner, nullptr);
    textureOwner.name = "textureOwner";
    ResourceLoadRequest request = {"Tex", nullptr, &ZEF_TYPE_Textures.head, &tex, KVR_FOLDER_Textures,
                                   textureLoadFile, textureIsLoaded};
    TRY {
        FINALLY(0, [](void*) { textureDecodeAheadEnd(); }, nullptr);
        resourceLoad(&request);
    } END_TRY
}

void textureLoadFile(ResourceLoadRequest* request, void* slot, const int32_t* path, const char* relativeName,
                     const char* filePath) {
    Tex* t = static_cast<Tex*>(slot);
    auto* image = static_cast<LodePNGImage*>(zefGetPtrA(&ZEF_TYPE_Images.head, &images, path));
    auto* cells = static_cast<Sprite*>(zefGetPtrA(&ZEF_TYPE_Sprites.head, &spr, path));
    uint32_t cellCount = resourceArrayLength(&ZEF_TYPE_Sprites.head, path);
    if (!image || !cells || cellCount == 0) THROW(EXC_UNREACHABLE, "Unreachable");
    if (textureIsLoaded(request, t)) {
        // Two files map to this member: the later one wins, the first must not leak.
        lfprintln(LOC, stderr, "%s replaces %s", relativeName, t->disposable.name);
        dispose(&t->disposable);
        dispose(&image->disposable);
        memset(t, 0, sizeof *t);
        memset(image, 0, sizeof *image);
        memset(cells, 0, cellCount * sizeof *cells);
    }
    TextureLoadSettings settings = kvrTextureDefaults();
    // The first menu frame draws few of them: the rest are sent after it.
    settings.uploadWhenUsed = kvrStartUpUnderWay();
    const bool decoded = textureTakeDecoded(filePath, image);
    textureLoadPNGCellsFrom(&settings, image, decoded, t, cells, cellCount, relativeName, filePath);
    bindDisposal(&textureOwner, &image->disposable);
    bindDisposal(&textureOwner, &t->disposable);
}
