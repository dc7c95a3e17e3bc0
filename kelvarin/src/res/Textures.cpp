// Texture and sprite loading into the catalogues tex, images and spr.
#include "res/Textures.h"

#include <string.h>

#include "KVR_ID.h"
#include "Struts.h"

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

void textureLoad(void) {
    disposableInitL(LOC, &textureOwner, nullptr);
    textureOwner.name = "textureOwner";
    ResourceLoadRequest request = {"Tex", nullptr, &ZEF_TYPE_Textures.head, &tex, KVR_FOLDER_Textures,
                                   textureLoadFile, textureIsLoaded};
    resourceLoad(&request);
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
    textureLoadPNGCells(&settings, image, t, cells, cellCount, relativeName, filePath);
    bindDisposal(&textureOwner, &image->disposable);
    bindDisposal(&textureOwner, &t->disposable);
}
