// Font loading into the catalogue fonts.
#include "res/Fonts.h"

#include <string.h>

#include <string>

#include "KVR_ID.h"
#include "Struts.h"

Disposable fontOwner;

namespace {

// A zeroed slot counts as empty, which is why bmFontLoad clears a slot with memset before it loads
// another file into it.
bool fontIsLoaded(ResourceLoadRequest*, void* slot) { return static_cast<BMFont*>(slot)->info != nullptr; }

}  // namespace

void fontLoad(void) {
    disposableInitL(LOC, &fontOwner, nullptr);
    fontOwner.name = "fontOwner";
    ResourceLoadRequest request = {"BMFont", "fnt", &ZEF_TYPE_Fonts.head, &fonts, KVR_FOLDER_Fonts, bmFontLoad,
                                   fontIsLoaded};
    // Each font that bmFontLoad finishes is bound to fontOwner, so the owner has to be initialised
    // before this call.
    resourceLoad(&request);
}

void fontGetPages(BMFont* font) {
    for (uint32_t i = 0; i < font->common->pages; i++) {
        const char* page = font->pageNames[i];
        const char* dot = strchr(page, '.');
        // The texture is looked up by the page name up to its first dot: "title_0.png" and
        // "title_0.alpha.png" both give "title_0". A name without a dot is taken whole.
        std::string base(page, dot ? (size_t)(dot - page) : strlen(page));
        int32_t id = kvrGetIdentifier(base.c_str());
        int32_t path[3] = {KVR_ID_fonts, id, 0};
        // An identifier of 0 is not looked up; such a page is reported as missing, just like one
        // whose path finds no slot.
        void* slot = id ? zefGetPtrA(&ZEF_TYPE_Textures.head, &tex, path) : nullptr;
        if (!slot) {
            // Copies: the font is disposed by the caller's finalizer before the message is formatted.
            std::string pageName(page), fontName(bmfName(font));
            THROW(EXC_MISSING, "Missing page %s for font %s", pageName.c_str(), fontName.c_str());
        }
        font->pageTextures[i] = static_cast<Tex*>(slot);
    }
}

void bmFontLoad(ResourceLoadRequest* request, void* slot, const int32_t*, const char* relativeName,
                const char* filePath) {
    BMFont* font = static_cast<BMFont*>(slot);
    if (fontIsLoaded(request, font)) {
        // Two files map to this member: the later one wins, the first must not leak.
        lfprintln(LOC, stderr, "%s replaces %s", relativeName, font->disposable.name);
        // Comes after the message, which still needs the old font's name.
        dispose(&font->disposable);
        memset(font, 0, sizeof *font);
    }
    bmfInitFile(font, filePath);
    TRY {
        FINALLY(EXC_ANY, disposeV, font);
        font->disposable.name = strClnL(LOC, relativeName);
        font->disposable.nameOwned = 1;
        fontGetPages(font);
    } END_TRY
    bindDisposal(&fontOwner, &font->disposable);
}
