// Resource loader, texture tags and the texture pipeline, resource paths.
#include "res/ResourceLoader.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Format.h"
#include "Memory.h"
#include "Stream.h"
#include "Struts.h"
#include "ds/PList.h"
#include "math/Color.h"
#include "math/Math.h"

// ---- [SECTION] member matching ----

namespace {

// Loads a folder into a catalogue by walking the directory tree and the reflected member tree
// together, then walks the members alone to find slots no file filled. Both walks share one
// identifier list, cut back on leaving each level. In the texture half, file name tags change the
// settings, and those steer pixel processing, formats, sampler, upload and sprite cells, in that
// order. An upload can be put off, in which case the texture's pending pointer and the
// pendingTextures list must change together. The last part turns text paths into identifiers and
// finds their slots.
struct Walk {
    ResourceLoadRequest* request;
    PList ids;            // int32_t; the folder's own entry 0 first
    std::string bareType; // typeName without its '*'
    // Counts the '*' taken off typeName, so "Tex**" is held as bareType "Tex" with 2 levels.
    unsigned pointerLevels;
};

// name points into a longer file name and does not end at length, so the lengths are compared
// first. For "hero.mag.png" with length 4, only a field named exactly "hero" matches.
bool nameIs(const ZefNode* field, const char* name, size_t length) {
    return field->kind == ZEF_NODE_FIELD && strlen(field->name) == length && memcmp(field->name, name, length) == 0;
}

bool isNested(const ZefNode* field) { return field->child && field->child->kind == ZEF_NODE_BODY; }

// Follows exactly pointerLevels pointer nodes and then needs the named type. For "Tex*", a Tex
// member fails because the pointer is absent, and a Tex** member fails because a second pointer
// stands where the name is due.
bool isSlot(const Walk& w, const ZefNode* field) {
    const ZefNode* t = field->child;
    for (unsigned i = 0; i < w.pointerLevels; i++) {
        if (!t || t->kind != ZEF_NODE_POINTER) return false;
        t = t->child;
    }
    return t && t->kind == ZEF_NODE_NAMED && w.bareType == t->name;
}

// Restores the identifier list when a step is left, however it is left.
struct IdMark {
    // Only the count is put back, so whatever was pushed after the mark drops off the path at
    // once.
    PList* list;
    size_t count;
    ~IdMark() { list->count = count; }
};

void push(PList* list, int32_t id) { pListAddV(list, 1, &id); }

// Skips the folder's own entry, whose identifier 0 would otherwise end the path before it began.
// Callers push the closing 0 first.
const int32_t* slotPath(Walk& w) { return pListAt<int32_t>(&w.ids, 1); }

// The length of the base name: the last component up to its first '.'.
size_t baseLength(const char* name) {
    const char* dot = strchr(name, '.');
    return dot ? (size_t)(dot - name) : strlen(name);
}

// Takes the text after the last '.', where baseLength stops at the first: "hero.mag.png" has the
// extension "png" and the base "hero". A name without a dot has an empty extension.
bool extensionAccepted(const char* accepted, const char* path) {
    if (!accepted) return true;
    const char* name = pathFileName(path);
    const char* dot = strrchr(name, '.');
    const char* ext = dot ? dot + 1 : name + strlen(name);
    size_t n = strlen(ext);
    for (const char* a = accepted;;) {
        const char* bar = strchr(a, '|');
        size_t len = bar ? (size_t)(bar - a) : strlen(a);
        // Without the length test, "png" would also match a longer alternative that merely begins
        // with it.
        if (len == n && strncasecmp(a, ext, n) == 0) return true;
        if (!bar) return false;
        a = bar + 1;
    }
}

// Looks up the path's own name in members, the list for that tree level, so the root is passed in
// as a list of one. A file ui/hero.png below the folder ends with the ids 0, ui, hero, 0.
void walkPath(Walk& w, const std::string& path, const std::string& rel, const ZefNode* members, size_t count) {
    FileKind kind = fileGetKind(path.c_str());
    const char* name = pathFileName(path.c_str());
    size_t baseLen = baseLength(name);
    std::string base(name, baseLen);
    if (kind == FILE_KIND_DIR) {
        const ZefNode* m = nullptr;
        for (size_t i = 0; i < count && !m; i++)
            if (nameIs(&members[i], name, baseLen)) m = &members[i];
        // A directory needs a member that is a nested record. Otherwise it is reported and skipped
        // with everything below it, and the walk goes on with its siblings.
        if (!m || !isNested(m)) {
            lfprintln(LOC, stderr, "Unmapped dir: %s (%s)", base.c_str(), path.c_str());
            return;
        }
        // Lives until the whole subtree is done, so the entries of this directory all see its
        // identifier as the end of their prefix.
        IdMark mark{&w.ids, w.ids.count};
        push(&w.ids, (int32_t)m->identifier);
        // The handle is closed by the finalizer, so a load callback that throws deep in the
        // recursion does not leave it open.
        TRY {
            DirHandle* dir = dirOpen(path.c_str());
            FINALLY(0, [](void* d) { dirClose(static_cast<DirHandle*>(d)); }, dir);
            while (const char* entry = dirRead(dir)) {
                std::string e(entry);
                // rel omits the top folder: a direct entry gets its bare name, a deeper one a form
                // such as "ui/hero.png".
                walkPath(w, path + "/" + e, rel.empty() ? e : rel + "/" + e, m->child->list,
                         m->child->count);
            }
        } END_TRY
        return;
    }
    // Anything that is neither directory nor file is passed over silently. If a slot stays empty
    // because of it, checkMember finds out.
    if (kind != FILE_KIND_FILE) return;
    // Tested before the member lookup, so files of other kinds in the same folder are not reported
    // as unmapped.
    if (!extensionAccepted(w.request->extensions, path.c_str())) return;
    const ZefNode* m = nullptr;
    for (size_t i = 0; i < count && !m; i++)
        if (nameIs(&members[i], name, baseLen)) m = &members[i];
    // Only the base name counts, so hero.png and hero.mag.png reach the same slot and load runs
    // for both.
    if (!m || !isSlot(w, m)) {
        lfprintln(LOC, stderr, "Unmapped file %s (%s)", base.c_str(), path.c_str());
        return;
    }
    IdMark mark{&w.ids, w.ids.count};
    push(&w.ids, (int32_t)m->identifier);
    // Closes the path for zefGetPtrA. The mark above takes off this 0 together with the
    // identifier.
    push(&w.ids, 0);
    const int32_t* ids = slotPath(w);
    void* slot = zefGetPtrA(w.request->catalogueType, w.request->catalogue, ids);
    if (!slot) {
        lfprintln(LOC, stderr, "Unmapped file %s (%s)", base.c_str(), path.c_str());
        return;
    }
    // ids, rel and path are the walk's own storage. A callback that wants to keep them must copy
    // them.
    w.request->load(w.request, slot, ids, rel.c_str(), path.c_str());
}

// Goes by the type and not by the files, depth first in member order, so the first empty slot in
// that order is the one thrown. Members that are neither nested nor of the slot type are ignored,
// which lets a catalogue hold other data.
void checkMember(Walk& w, const ZefNode* m) {
    if (m->kind != ZEF_NODE_FIELD) return;
    IdMark mark{&w.ids, w.ids.count};
    push(&w.ids, (int32_t)m->identifier);
    if (isNested(m)) {
        for (size_t i = 0; i < m->child->count; i++) checkMember(w, &m->child->list[i]);
    } else if (isSlot(w, m)) {
        push(&w.ids, 0);
        void* slot = zefGetPtrA(w.request->catalogueType, w.request->catalogue, slotPath(w));
        // The path was built from the type itself, so a failed lookup means the type and the
        // lookup disagree, not that a file is absent.
        if (!slot) THROW(EXC_UNREACHABLE, "Unreachable");
        // What counts as filled is up to the request. The test can rely on the slot having been
        // zeroed before the walk.
        if (!w.request->isLoaded(w.request, slot))
            THROW(EXC_MISSING, "Missing %s: %s", w.request->typeName, m->name);
    }
}

void pListUninitV(void* list) { pListUninit(static_cast<PList*>(list)); }

}  // namespace

// ---- [SECTION] folder loads ----

RUXE_API void resourceLoad(ResourceLoadRequest* request) {
    // The cast is unchecked: the catalogue type must be a record.
    const ZefRecord* record = reinterpret_cast<const ZefRecord*>(request->catalogueType);
    Walk w;
    w.request = request;
    std::string type(request->typeName);
    w.pointerLevels = 0;
    // Only stars at the very end are counted. A space before them would stay in bareType and keep
    // it from matching.
    while (!type.empty() && type.back() == '*') {
        type.pop_back();
        w.pointerLevels++;
    }
    w.bareType = type;
    // The catalogue is zeroed before the walk so that isLoaded can tell filled slots from empty
    // ones; what it held before is overwritten, not released. A made-up field node wraps the
    // record's body, so the folder goes through the same code as any directory inside it.
    TRY {
        pListInit(&w.ids, 16, sizeof(int32_t));
        FINALLY(0, pListUninitV, &w.ids);
        memset(request->catalogue, 0, record->size);
        std::string folder(request->folder);
        ZefNode root;
        memset(&root, 0, sizeof root);
        root.kind = ZEF_NODE_FIELD;
        std::string rootName(pathFileName(folder.c_str()));
        root.name = rootName.c_str();
        root.identifier = 0;
        root.child = record->body;
        walkPath(w, folder, "", &root, 1);
        // The folder itself is matched by its last component up to its first
        // '.'; the check walks the same tree from the root.
        checkMember(w, &root);
    } END_TRY
}

// Steps down one record level per identifier. An empty path gives NULL, as does an identifier that
// the level does not have.
RUXE_API const ZefNode* resourceFieldNode(const ZefType* type, const int32_t* path) {
    if (type->kind > 1) return nullptr;
    const ZefNode* body = reinterpret_cast<const ZefRecord*>(type)->body;
    const ZefNode* field = nullptr;
    for (; *path; path++) {
        // A further identifier needs a nested record, so a path that tries to go on through a
        // pointer, an array or a plain member ends here.
        if (!body || body->kind != ZEF_NODE_BODY) return nullptr;
        field = nullptr;
        for (size_t i = 0; i < body->count && !field; i++)
            if (body->list[i].kind == ZEF_NODE_FIELD && (int32_t)body->list[i].identifier == *path)
                field = &body->list[i];
        if (!field) return nullptr;
        body = field->child;
    }
    return field;
}

RUXE_API uint32_t resourceArrayLength(const ZefType* type, const int32_t* path) {
    const ZefNode* field = resourceFieldNode(type, path);
    if (!field) return 0;
    if (field->child && field->child->kind == ZEF_NODE_ARRAY) return (uint32_t)field->child->count;
    return 1;
}

// ---- [SECTION] texture tags ----

namespace {

// The tag is a slice of the file name and is not terminated, hence the length test before the
// comparison without case.
bool tagIs(const char* tag, size_t n, const char* name) { return strlen(name) == n && strncasecmp(tag, name, n) == 0; }

// Changes only the setting its tag names and leaves the rest at the caller's values. Unknown tags
// have no effect. The slice must not be empty, since tag[0] is read.
void applyTag(TextureLoadSettings* s, const char* tag, size_t n) {
    if (tagIs(tag, n, "p")) s->premultiply = 0;
    else if (tagIs(tag, n, "a")) s->singleChannel = 1;
    else if (tagIs(tag, n, "u")) s->linearMin = 0;
    else if (n == 1 && tag[0] == 'b') s->border = 1;
    else if (tagIs(tag, n, "mag")) s->linearMag = 1;
    else if (tagIs(tag, n, "mip")) s->mipmap = 1;
    else if (tagIs(tag, n, "lp")) s->lowPrecision = 1;
    else if (tagIs(tag, n, "hp")) s->lowPrecision = 0;
    else if (tagIs(tag, n, "uv")) s->exactUV = 1;
    else if (tagIs(tag, n, "ch")) s->wrapS = TWR_CLAMP;
    else if (tagIs(tag, n, "cv")) s->wrapT = TWR_CLAMP;
    else if (tagIs(tag, n, "chv")) s->wrapS = s->wrapT = TWR_CLAMP;
    else if (tag[0] == 'b') {
        // The digits are parsed before anything is set. "bff0000ff" gives a border of colour
        // 0xFF0000FF, opaque blue, while a "bmp" extension fails on "mp" and changes nothing.
        TRY {
            uint32_t color = parseUnsigned(16, tag + 1, n - 1);
            s->borderColor = color;
            s->border = 1;
        } CATCH(EXC_FORMAT) {
        } END_TRY
    } else {
        // A tag that begins with a letter (the extension, every name's last)
        // is no number: the parse would throw, and throwing costs.
        const char first = (char)(tag[0] | 0x20);
        // Setting bit 0x20 folds capitals to small letters and leaves digits as they are, so one
        // range test is enough.
        if (first >= 'a' && first <= 'z') return;
        const char* x = nullptr;
        for (size_t i = 0; i < n && !x; i++)
            if (tag[i] == 'x' || tag[i] == 'X') x = tag + i;
        // "4x2" sets 4 columns and 2 rows. A plain "4" sets the columns and leaves the rows as
        // they were.
        TRY {
            if (x) {
                // Both numbers go to locals first, so a tag whose second half is malformed changes
                // neither setting.
                uint32_t columns = parseUnsigned(10, tag, (size_t)(x - tag));
                uint32_t rows = parseUnsigned(10, x + 1, n - (size_t)(x - tag) - 1);
                s->columns = columns;
                s->rows = rows;
            } else {
                s->columns = parseUnsigned(10, tag, n);
            }
        } CATCH(EXC_FORMAT) {
        } END_TRY
    }
}

}  // namespace

// Works on top of what settings already holds. Reusing one settings object for several files
// carries the tags of earlier files along, unless the caller resets it.
RUXE_API int textureTagsParse(TextureLoadSettings* settings, const char* path) {
    const char* name = pathFileName(path);
    const char* first = strchr(name, '.');
    // Without a dot there are no tags, and path plus this offset is the empty string.
    if (!first) return (int)strlen(path);
    // Last tag first, so the tag nearer the start of the name wins.
    size_t end = strlen(name);
    // For "hero.4x2.mag.png" the dots are found at 12, 8 and 4, so png, mag and 4x2 are applied in
    // that order. The search then finds no dot before 4 and stops.
    for (;;) {
        const char* dot = static_cast<const char*>(memrchr(name, '.', end));
        if (!dot) break;
        size_t at = (size_t)(dot - name);
        // Two dots in a row leave an empty tag, which applyTag could not read.
        if (end - at - 1 > 0) applyTag(settings, dot + 1, end - at - 1);
        end = at;
    }
    return (int)(first - path);
}

// ---- [SECTION] texture pipeline ----

namespace {

uint32_t channelsOf(uint32_t colorType) {
    switch (colorType) {
    case LCT_GREY: return 1;
    case LCT_GREY_ALPHA: return 2;
    case LCT_RGB: return 3;
    case LCT_RGBA: return 4;
    default: return 1;
    }
}

// The pixels come from one of two allocators and must go back to the same one. Call this before
// changing dataFromLodepng.
void freePixels(LodePNGImage* image) {
    if (image->dataFromLodepng) free(image->data);
    else ofree(LOC, image->data);
}

// Alpha is the last channel and stays unchanged. With 8 bits, colour 200 at alpha 128 becomes 200
// * 128 / 255 = 100, rounded down. The largest 16-bit product, 65535 * 65535, still fits in 32
// bits.
template <class T>
void premultiplyAll(T* p, size_t pixels, uint32_t channels, uint32_t max) {
    for (size_t i = 0; i < pixels; i++, p += channels) {
        uint32_t a = p[channels - 1];
        for (uint32_t c = 0; c + 1 < channels; c++) p[c] = (T)((uint32_t)p[c] * a / max);
    }
}

}  // namespace

// Changes the image in place and must run once per image: a second premultiply would darken the
// colours again.
RUXE_API void textureLoadProcess(LodePNGImage* image, const TextureLoadSettings* settings) {
    uint32_t type = image->color.colortype, depth = image->color.bitdepth;
    size_t pixels = (size_t)image->width * image->height;
    if (settings->singleChannel) {
        // Rows below 8 bits a sample are packed and a palette holds indices:
        // both are refused here as the untagged load refuses them.
        if (depth != 8 && depth != 16) THROW(EXC_FORMAT, "Unsuitable png bit depth %i", (int)depth);
        if (type == LCT_PALETTE) THROW(EXC_FORMAT, "Unsuitable png color type %i", (int)type);
        if (type == LCT_GREY) return;
        uint32_t sample = depth == 16 ? 2 : 1;
        uint32_t stride = channelsOf(type) * sample;
        // An image without pixels still gets a buffer of one byte, so data stays a real
        // allocation.
        unsigned char* grey = static_cast<unsigned char*>(omallocL(LOC, pixels ? pixels * sample : 1));
        // Keeps the first sample of each pixel, which is red for colour images. With 16-bit RGB
        // the stride is 6, so pixel 1 copies bytes 6 and 7 to bytes 2 and 3.
        for (size_t i = 0; i < pixels; i++) memcpy(grey + i * sample, image->data + i * stride, sample);
        freePixels(image);
        image->data = grey;
        // The new buffer is from omallocL, so the next release must not go through free.
        image->dataFromLodepng = 0;
        image->color.colortype = LCT_GREY;
        return;
    }
    // The single-channel path has already returned, so there premultiply only chooses the format
    // later.
    if (!settings->premultiply || (type != LCT_GREY_ALPHA && type != LCT_RGBA)) return;
    uint32_t channels = channelsOf(type);
    // PNG allows the two types with alpha only at 8 and 16 bits, so no packed rows arrive here.
    if (depth == 16) premultiplyAll(reinterpret_cast<uint16_t*>(image->data), pixels, channels, 65535);
    else if (depth == 8) premultiplyAll(image->data, pixels, channels, 255);
}

// Reads the colour type and depth as textureLoadProcess leaves them, so it has to run after it.
RUXE_API TexFormatChoice textureLoadFormat(const LodePNGImage* image, const TextureLoadSettings* settings) {
    TexFormatChoice f;
    if (settings->singleChannel) {
        bool wide = image->color.bitdepth == 16;
        // In OpenGL an intensity texel puts its value in all four channels, as premultiplied white
        // would, while an alpha texel carries no colour.
        SizedFormat sf = settings->premultiply ? (wide ? SF_INTENSITY16 : SF_INTENSITY8)
                                               : (wide ? SF_ALPHA16 : SF_ALPHA8);
        // Looked up before the low precision change below: the pixels in memory keep 8 or 16 bits,
        // and only the format OpenGL stores them in gets smaller.
        const ZefEnumValue_SizedFormat* a = zefAttr_SizedFormat((int32_t)sf);
        f.pixelFormat = a->pixelFormat;
        f.pixelType = a->pixelType;
        f.componentCount = 1;
        if (settings->lowPrecision) sf = settings->premultiply ? SF_INTENSITY4 : SF_ALPHA4;
        f.sizedFormat = sf;
        return f;
    }
    SizedFormat sf = pngGetSizedFormat(image);
    f.componentCount = pngGetComponentCount(image);
    const ZefEnumValue_SizedFormat* a = zefAttr_SizedFormat((int32_t)sf);
    f.pixelFormat = a->pixelFormat;
    f.pixelType = a->pixelType;
    // Again only the stored format changes. RGB5_A1 leaves one bit of alpha, and formats not
    // listed stay as they are.
    if (settings->lowPrecision) {
        switch (sf) {
        case SF_ALPHA8: case SF_ALPHA16: sf = SF_ALPHA4; break;
        case SF_LUMINANCE8: case SF_LUMINANCE16: sf = SF_LUMINANCE4; break;
        case SF_LUMINANCE8_ALPHA8: case SF_LUMINANCE16_ALPHA16: sf = SF_LUMINANCE6_ALPHA2; break;
        case SF_INTENSITY8: case SF_INTENSITY16: sf = SF_INTENSITY4; break;
        case SF_RGB8: case SF_RGB16: sf = SF_RGB5; break;
        case SF_RGBA8: case SF_RGBA16: sf = SF_RGB5_A1; break;
        default: break;
        }
    }
    f.sizedFormat = sf;
    return f;
}

RUXE_API TexSamplerAttributes textureLoadSampler(const TextureLoadSettings* s) {
    TexSamplerAttributes a;
    a.wrapS = s->wrapS;
    a.wrapT = s->wrapT;
    // A mipmap filter on a texture with level 0 alone would leave it incomplete in OpenGL, so the
    // filter has to follow the mipmap setting.
    if (s->mipmap) a.minFilter = s->linearMin ? MIF_LINEAR_MIPMAP_LINEAR : MIF_NEAREST_MIPMAP_NEAREST;
    else a.minFilter = s->linearMin ? MIF_LINEAR : MIF_NEAREST;
    a.magFilter = s->linearMag ? MAF_LINEAR : MAF_NEAREST;
    return a;
}

namespace {

// Level 0's size as the upload makes it: a power of two each way (within a
// border); refused when OpenGL cannot take it.
TexVec uploadSize(const LodePNGImage* image, const TextureLoadSettings* settings) {
    uint32_t w = image->width, h = image->height;
    if (w > 0xFFFF || h > 0xFFFF) THROW(EXC_FORMAT, "Texture too large: %ux%u", w, h);
    uint32_t W, H;
    if (settings->border) {
        // Below 2 the unsigned w - 2 or h - 2 would wrap around to a huge number.
        if (w < 2 || h < 2) THROW(EXC_FORMAT, "Texture too small for a border: %ux%u", w, h);
        // The two border texels stay out of the rounding: a width of 100 becomes 128 + 2 = 130,
        // where without a border it would be 128.
        W = uNextPowerOf2(w - 2) + 2;
        H = uNextPowerOf2(h - 2) + 2;
    } else {
        W = uNextPowerOf2(w);
        H = uNextPowerOf2(h);
    }
    // Rounding can pass the limit even when the image did not: 40000 becomes 65536, which no
    // longer fits the 16 bits of TexVec.
    if (W > 0xFFFF || H > 0xFFFF) THROW(EXC_FORMAT, "Texture too large: %ux%u", W, H);
    return TexVec{(uint16_t)W, (uint16_t)H};
}

struct PendingUpload {
    TexPending slots;  // first: tex->pending points at the record
    // Borrowed, while the settings below are copied. The caller may reuse its settings at once but
    // must keep the image.
    const LodePNGImage* image;
    TextureLoadSettings settings;
    TexFormatChoice format;
};

// The textures with a put-off upload, in the order they were put off.
std::vector<Tex*> pendingTextures;

// Detaches the record from both the texture and the list and hands it to the caller, who must free
// it.
PendingUpload* pendingTake(Tex* tex) {
    auto* p = reinterpret_cast<PendingUpload*>(tex->pending);
    tex->pending = nullptr;
    auto it = std::find(pendingTextures.begin(), pendingTextures.end(), tex);
    if (it != pendingTextures.end()) pendingTextures.erase(it);
    return p;
}

void pendingDrop(Tex* tex) { ofree(LOC, pendingTake(tex)); }

// The record is taken off before the upload because textureLoadUpload drops whatever is still
// pending, which would free the record while its settings are in use. The finalizer frees it even
// when the upload throws; the texture is then no longer pending.
void pendingRun(Tex* tex) {
    PendingUpload* p = pendingTake(tex);
    TRY {
        FINALLY(0, deferredDel, p);
        textureLoadUpload(tex, p->image, &p->settings, p->format);
    } END_TRY
}

}  // namespace

RUXE_API void textureLoadUpload(Tex* tex, const LodePNGImage* image, const TextureLoadSettings* settings,
                                TexFormatChoice f) {
    // An older put-off upload would otherwise run later and overwrite these pixels.
    if (tex->pending) tex->pending->drop(tex);
    uint32_t w = image->width, h = image->height;
    // uploadSize tests this too, but the mipmap path never gets there and the casts below would
    // cut the size.
    if (w > 0xFFFF || h > 0xFFFF) THROW(EXC_FORMAT, "Texture too large: %ux%u", w, h);
    TexVec size{(uint16_t)w, (uint16_t)h};
    if (settings->mipmap) {
        texMipmap(tex, (int)f.sizedFormat, size, 1, (int)f.pixelFormat, (int)f.pixelType, image->data);
        return;
    }
    const TexVec big = uploadSize(image, settings);
    // When the image already has the final size, one call both makes the storage and fills it.
    if (big.x == w && big.y == h) {
        texImage(tex, 0, (int)f.sizedFormat, size, settings->border, 1, (int)f.pixelFormat, (int)f.pixelType,
                 image->data);
        return;
    }
    // A 100x60 RGBA image at 8 bits gets 128x64 texels, so 128 * 64 * 4 = 32768 zero bytes. The
    // image is then copied in unscaled, and the texels beyond it stay zero.
    size_t bytes = (size_t)big.x * big.y * f.componentCount * (image->color.bitdepth == 8 ? 1 : 2);
    void* zero = ocallocL(LOC, bytes ? bytes : 1);
    TRY {
        FINALLY(0, deferredDel, zero);
        const ZefEnumValue_SizedFormat* a = zefAttr_SizedFormat((int32_t)f.sizedFormat);
        texImage(tex, 0, (int)f.sizedFormat, big, settings->border, 1, (int)a->pixelFormat,
                 (int)(a->pixelType ? a->pixelType : f.pixelType), zero);
        texSubImage(tex, TV_0, 0, size, 1, (int)f.pixelFormat, (int)f.pixelType, image->data);
    } END_TRY
}

RUXE_API void textureLoadUploadWhenUsed(Tex* tex, const LodePNGImage* image, const TextureLoadSettings* settings,
                                        TexFormatChoice format) {
    if (settings->mipmap) return textureLoadUpload(tex, image, settings, format);
    // Refused now, as an upload at once would be.
    const TexVec size = uploadSize(image, settings);
    // Dropping the earlier record keeps a texture in the list at most once. The size check ran
    // first, so a refused image leaves the earlier upload in place.
    if (tex->pending) tex->pending->drop(tex);
    auto* p = static_cast<PendingUpload*>(omallocL(LOC, sizeof(PendingUpload)));
    *p = PendingUpload{{pendingRun, pendingDrop}, image, *settings, format};
    pendingTextures.push_back(tex);
    tex->pending = &p->slots;
    // Sprite coordinates are divided by this size, and they are computed before the upload has
    // run.
    tex->size = size;
}

// Takes the front afresh each time because run removes the texture from the list. If an upload
// throws, its own entry is already gone and the later ones wait for the next call.
RUXE_API void textureUploadPending(void) {
    while (!pendingTextures.empty()) {
        Tex* tex = pendingTextures.front();
        // A record cleared over its texture (a catalogue zeroed for a new
        // load) has no upload left: it must not hold the loop.
        if (tex->pending)
            tex->pending->run(tex);
        else
            pendingTextures.erase(pendingTextures.begin());
    }
}

RUXE_API size_t textureCountPending(void) { return pendingTextures.size(); }

RUXE_API void textureLoadMapSprites(Sprite* sprites, const LodePNGImage* image, Tex* tex,
                                    const TextureLoadSettings* s, bool setSize) {
    // An empty grid has no cells and would divide by zero below.
    if (s->columns == 0 || s->rows == 0) return;
    float b, c;
    if (!s->border) {
        // Starting half a texel in and ending half a texel early keeps linear filtering from
        // picking up the neighbouring cell. exactUV uses the cell's full edges instead.
        b = s->exactUV ? 0.0f : 0.5f;
        c = s->exactUV ? 0.0f : 1.0f;
    } else {
        b = s->exactUV ? 1.0f : 1.5f;
        c = s->exactUV ? 0.0f : 1.0f;
    }
    // Whole pixels only: 100 pixels in 3 columns give cells of 33, and the last pixel column
    // belongs to no cell.
    uint32_t cw = image->width / s->columns, ch = image->height / s->rows;
    // Divides by the texture's size, not the image's, since the upload may have rounded it up. A
    // cell starting at pixel 16 of a 64 wide texture gets u = 16.5 / 64.
    float tw = (float)tex->size.x, th = (float)tex->size.y;
    for (uint32_t r = 0; r < s->rows; r++)
        for (uint32_t k = 0; k < s->columns; k++) {
            Sprite* sp = &sprites[(size_t)r * s->columns + k];
            sp->tex = tex;
            if (setSize) {
                sp->width = (uint16_t)cw;
                sp->height = (uint16_t)ch;
            }
            sp->u = ((float)(k * cw) + b) / tw;
            sp->v = ((float)(r * ch) + b) / th;
            sp->du = ((float)cw - c) / tw;
            sp->dv = ((float)ch - c) / th;
        }
}

RUXE_API void textureLoadPNGCells(TextureLoadSettings* settings, LodePNGImage* image, Tex* tex, Sprite* sprites,
                                  uint32_t cellCount, const char* relativeName, const char* path) {
    textureLoadPNGCellsFrom(settings, image, false, tex, sprites, cellCount, relativeName, path);
}

RUXE_API void textureLoadPNGCellsFrom(TextureLoadSettings* settings, LodePNGImage* image, bool decoded, Tex* tex,
                                      Sprite* sprites, uint32_t cellCount, const char* relativeName,
                                      const char* path) {
    // For "ui/hero.mag.png" this is 7, so the texture's tags text becomes ".mag.png".
    int tagStart = textureTagsParse(settings, path);
    // Multiplied in 64 bits, since two large tags could wrap a 32-bit product to a small count
    // that passes the check.
    uint64_t cells = (uint64_t)settings->columns * settings->rows;
    // The cell writer would write past the entry's array.
    if (cells > cellCount) {
        // The finalizers below are not registered yet, so a decoded image must be disposed here.
        // One still to be read holds nothing.
        if (decoded) dispose(&image->disposable);
        THROW(EXC_FORMAT, "Sprite grid %ux%u of %s has %llu cells, its entry holds %u", settings->columns,
              settings->rows, relativeName, (unsigned long long)cells, cellCount);
    }
    // UINT32_MAX stands for an array of unknown length, for which a shortfall means nothing.
    if (cellCount != UINT32_MAX && cells < cellCount)
        lfprintln(LOC, stderr, "Sprite grid %ux%u of %s fills %llu of %u cells", settings->columns, settings->rows,
                  relativeName, (unsigned long long)cells, cellCount);
    // The steps depend on each other: processing changes the colour type the format is chosen
    // from, and the sprites need the size the upload sets. A decoded image was processed before,
    // so it is not processed twice. The EXC_ANY finalizers dispose on failure; after success the
    // image and texture stay with the caller.
    TRY {
        if (!decoded) pngInitFile(image, path);
        FINALLY(EXC_ANY, disposeV, image);
        image->disposable.name = strClnL(LOC, relativeName);
        image->disposable.nameOwned = 1;
        if (!decoded) textureLoadProcess(image, settings);
        TexSamplerAttributes sampler = textureLoadSampler(settings);
        TexFormatChoice format = textureLoadFormat(image, settings);
        texInit(tex, TT_TEXTURE_2D, sampler);
        FINALLY(EXC_ANY, disposeV, tex);
        if (settings->uploadWhenUsed)
            textureLoadUploadWhenUsed(tex, image, settings, format);
        else
            textureLoadUpload(tex, image, settings, format);
        if (settings->border) {
            // The colour is packed as ARGB but OpenGL wants red first and alpha last: 0xFFFF0000
            // becomes 1, 0, 0, 1.
            ARGB bc = settings->borderColor;
            float color[4] = {argb2rf(bc), argb2gf(bc), argb2bf(bc), argb2af(bc)};
            texBorderColorSet(tex, color);
        }
        textureLoadMapSprites(sprites, image, tex, settings, true);
        tex->tags = strClnL(LOC, path + tagStart);
        tex->disposable.name = strClnL(LOC, relativeName);
        tex->disposable.nameOwned = 1;
    } END_TRY
}

RUXE_API void textureLoadPNG(TextureLoadSettings* settings, LodePNGImage* image, Tex* tex, Sprite* sprites,
                             const char* relativeName, const char* path) {
    // No length is known here, so the sprite array must have room for whatever grid the file name
    // asks for.
    textureLoadPNGCells(settings, image, tex, sprites, UINT32_MAX, relativeName, path);
}

// OpenGL never gives out the name 0, and resourceLoad zeroes the slots, so an untouched slot reads
// as not loaded.
RUXE_API bool textureIsLoaded(ResourceLoadRequest*, void* tex) { return static_cast<Tex*>(tex)->glName != 0; }

// ---- [SECTION] resource paths ----

RUXE_API int resourcePathSz(const char* text, size_t length) {
    // Text without a separator is still one component; "ui/hero" gives 2. No place is counted for
    // a closing 0.
    int n = 1;
    for (size_t i = 0; i < length; i++)
        if (charIsFileSeparator((unsigned char)text[i])) n++;
    return n;
}

// ids needs room for resourcePathSz entries, and no closing 0 is written.
RUXE_API int resourcePath(int32_t* ids, const char* text, size_t length, ResourceIdLookup lookup) {
    int n = 0;
    size_t start = 0;
    // Runs one step past the text so that its end closes the last component just as a separator
    // would.
    for (size_t i = 0; i <= length; i++) {
        if (i < length && !charIsFileSeparator((unsigned char)text[i])) continue;
        std::string component(text + start, i - start);
        component.resize(baseLength(component.c_str()));
        int32_t id = lookup(component.c_str());
        if (id == 0) THROW(EXC_LINK, "No such identifier: %s", component.c_str());
        ids[n++] = id;
        start = i + 1;
    }
    return n;
}

RUXE_API void* resourceLinkLookup(const ZefType* type, void* catalogue, const int32_t* referrer, size_t n,
                                  const int32_t* link, size_t m) {
    // Leaves out the referrer's last identifier to get its folder. With referrer 3, 7 and link 9,
    // the path 3, 9 is tried first and then 9 alone, so a near match hides one at the root.
    std::basic_string<int32_t> path(referrer, n ? n - 1 : 0);
    path.append(link, m);
    path.push_back(0);
    if (void* slot = zefGetPtrA(type, catalogue, path.c_str())) return slot;
    std::basic_string<int32_t> root(link, m);
    root.push_back(0);
    if (void* slot = zefGetPtrA(type, catalogue, root.c_str())) return slot;
    THROW(EXC_LINK, "No match for linked resource");
}
