// The asset catalogues as generated from the entry list: their shape and
// reachability, resource paths and links over them, and under xvfb-run the
// whole generated texture and font folders loading into them, the loader's
// failures on damaged copies of those folders, and a line of text drawn with
// a loaded font, checked by its pixels.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <lodepng.h>
#include <libgen.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "KVR_ID.h"
#include "glfw2.h"
#include "res/Fonts.h"
#include "res/Textures.h"

namespace fs = std::filesystem;

#include "CaptureSupport.h"

namespace {


// Finds the app folder from the path of the running binary, so the result doesn't depend on the
// working directory. For a binary in /b/x/y it gives /b/x/y/../../app, which is /b/app; if the
// link can't be read, it falls back to a relative "app".
std::string appDir() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so one byte of the buffer is held back for the one
    // stored at path[n].
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "app";
    path[n] = 0;
    // dirname may cut its argument in place, which is fine here because path is a local copy.
    return std::string(dirname(path)) + "/../../app";
}

// One leaf of a catalogue's tree: the identifiers leading to it from the top, and its node, whose
// child tells the kind and, for an array, the cell count.
struct Member {
    std::vector<int32_t> path;  // 0-terminated
    const ZefNode* field;
};

// Goes through the tree depth first, with path as a stack shared by all levels. An identifier is
// pushed before its field is visited and popped after, so path is the same on return as on entry.
// Folders recurse and anything else is a leaf.
void walk(const ZefNode* body, std::vector<int32_t>& path, std::vector<Member>& out) {
    for (size_t i = 0; i < body->count; i++) {
        const ZefNode* f = &body->list[i];
        path.push_back((int32_t)f->identifier);
        if (f->child->kind == ZEF_NODE_BODY) {
            walk(f->child, path, out);
        } else {
            // The leaf needs its own copy because path keeps changing. The closing 0 marks the end
            // for zefGetPtrA, which is given no length: trains/boxcar becomes {trains, boxcar, 0}.
            std::vector<int32_t> p = path;
            p.push_back(0);
            out.push_back({p, f});
        }
        path.pop_back();
    }
}

// Lists the leaves in declaration order. The field pointers lead into the record's own nodes;
// nothing is copied from them.
std::vector<Member> members(const ZefRecord& record) {
    std::vector<Member> out;
    std::vector<int32_t> path;
    walk(record.body, path, out);
    return out;
}

// True when the names at each level, nested ones included, strictly ascend. An empty body passes.
bool sortedEverywhere(const ZefNode* body) {
    for (size_t i = 0; i < body->count; i++) {
        // Comparing with >= 0 turns down equal names as well, so this also catches duplicates. The
        // order is by bytes: ubuntu12, ubuntu12M, ubuntu12S, ubuntu16.
        if (i > 0 && strcmp(body->list[i - 1].name, body->list[i].name) >= 0) return false;
        if (body->list[i].child->kind == ZEF_NODE_BODY && !sortedEverywhere(body->list[i].child)) return false;
    }
    return true;
}

// Runs fn with the working directory changed to dir.
template <class F>
void inDir(const std::string& dir, F fn) {
    // The assertions return from this function only: if the folder can't be entered, fn is skipped
    // and the caller carries on. fn has to return normally for the old directory to come back, so
    // loads that are expected to fail are wrapped in captureThrow inside fn.
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0) << dir;
    fn();
    ASSERT_EQ(chdir(old), 0);
}

// Counts the cells of spr that point at a texture. A sprite slot is an array, so the path gives
// its first cell and the node's count says how many follow.
size_t loadedCells() {
    size_t n = 0;
    for (const Member& m : members(ZEF_TYPE_Sprites)) {
        auto* cells = static_cast<Sprite*>(zefGetPtrA(&ZEF_TYPE_Sprites.head, &spr, m.path.data()));
        for (uintptr_t i = 0; i < m.field->child->count; i++)
            if (cells[i].tex) n++;
    }
    return n;
}

}  // namespace

// ---- [SECTION] catalogue records ----

TEST(AssetCatalogues, ShapeOfEveryCatalogue) {
    // slots counts leaves, not cells: a sprite array of ten cells is one slot, which is why
    // Sprites has the same 406 as Textures and Images.
    const struct {
        const ZefRecord* record;
        const char* name;
        size_t slots;
    } cases[] = {
        {&ZEF_TYPE_Armatures, "struct Armatures", 3}, {&ZEF_TYPE_Fonts, "struct Fonts", 4},
        {&ZEF_TYPE_Mtllibs, "struct Mtllibs", 124},   {&ZEF_TYPE_Meshes, "struct Meshes", 234},
        {&ZEF_TYPE_Models, "struct Models", 234},     {&ZEF_TYPE_Sounds, "struct Sounds", 66},
        {&ZEF_TYPE_Textures, "struct Textures", 406}, {&ZEF_TYPE_Images, "struct Images", 406},
        {&ZEF_TYPE_Sprites, "struct Sprites", 406},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.record->head.name, c.name);
        EXPECT_NE(zefGetAttribute(&c.record->head, "shallow"), nullptr) << c.name;
        // Compares addresses: the lookup by name must lead to this very record, not to another one
        // with equal contents.
        EXPECT_EQ(zefGetDeclarationExt(kvrDeclarationsSize, kvrDeclarations, c.name), &c.record->head) << c.name;
        EXPECT_TRUE(sortedEverywhere(c.record->body)) << c.name;
        EXPECT_EQ(members(*c.record).size(), c.slots) << c.name;
    }
    // The 406 sprite slots together hold 715 cells. The loading tests below expect the same total
    // from loadedCells, so a change in the entry list has to be followed there too.
    size_t cells = 0;
    for (const Member& m : members(ZEF_TYPE_Sprites)) {
        ASSERT_EQ(m.field->child->kind, ZEF_NODE_ARRAY);
        cells += m.field->child->count;
    }
    EXPECT_EQ(cells, 715u);
    for (const char* v : {"tex", "images", "spr", "fonts", "sounds", "bvhs", "mtllibs", "meshes", "models"}) {
        const ZefType* d = zefGetDeclarationExt(kvrDeclarationsSize, kvrDeclarations, v);
        ASSERT_NE(d, nullptr) << v;
        EXPECT_EQ(d->kind, ZEF_KIND_VARIABLE) << v;
        EXPECT_NE(zefGetAttribute(d, "shallow"), nullptr) << v;
    }
}

// Each level of a catalogue's tree ("" the top, "structures/dam") and its
// slots in order, a sprite array of more than one cell as "name (n)".
using Levels = std::map<std::string, std::vector<std::string>>;

// Collects leaf names under the path of their folder. A key appears when a leaf is stored, so a
// level that holds nothing but folders gets no entry of its own.
void levelsOf(const ZefNode* body, const std::string& path, bool cells, Levels& out) {
    for (size_t i = 0; i < body->count; i++) {
        const ZefNode* f = &body->list[i];
        if (f->child->kind == ZEF_NODE_BODY) {
            levelsOf(f->child, path.empty() ? f->name : path + "/" + f->name, cells, out);
            continue;
        }
        std::string slot = f->name;
        // cells is tested first, so the child's count is read for Sprites alone, where the leaves
        // are arrays. Single cells keep the plain name.
        if (cells && f->child->count > 1) slot += " (" + std::to_string(f->child->count) + ")";
        out[path].push_back(slot);
    }
}

// One row of the expected list: the records it applies to, separated by spaces, the folder path,
// and the slot names separated by ", ", where "a_0000 to a_0005" stands for a numbered run.
struct EntryRow {
    const char* records;
    const char* path;
    const char* names;
};

const EntryRow ENTRY_ROWS[] = {
#include "CatalogueEntries.inc"
};

// The rows of one record, runs written out; cell counts kept for Sprites only.
Levels entryLevels(const std::string& record, bool cells) {
    Levels out;
    for (const EntryRow& row : ENTRY_ROWS) {
        std::istringstream records(row.records);
        bool mine = false;
        // Compares whole words, so a record whose name is merely part of another doesn't match.
        // One row can serve several records.
        for (std::string r; records >> r;) mine |= r == record;
        if (!mine) continue;
        // Rows with the same path add to the same level, so the order of the rows counts in the
        // comparison.
        std::vector<std::string>& level = out[row.path];
        std::string names = row.names;
        // For the last name no separator is found and end becomes the size; at then lands two past
        // it and the loop stops.
        for (size_t at = 0; at < names.size();) {
            size_t end = names.find(", ", at);
            if (end == std::string::npos) end = names.size();
            std::string name = names.substr(at, end - at);
            at = end + 2;
            size_t to = name.find(" to ");
            if (to != std::string::npos) {
                // "water_0000 to water_0089"
                std::string stem = name.substr(0, to - 4);
                // In the example " to " is found at 10, so the stem is the first 6 characters,
                // "water_", and the numbers are 0000 and 0089: 90 names. The numbers must have
                // four digits. stoi reads base 10, so leading zeros don't make them octal.
                int first = std::stoi(name.substr(to - 4, 4)), last = std::stoi(name.substr(name.size() - 4));
                for (int n = first; n <= last; n++) {
                    char digits[8];
                    // Puts back the leading zeros that stoi dropped: 42 becomes 0042.
                    snprintf(digits, sizeof digits, "%04d", n);
                    level.push_back(stem + digits);
                }
                continue;
            }
            size_t open = name.find(" (");
            // The rows carry cell counts that matter to Sprites alone; for other records "decimal
            // (10)" is cut to "decimal".
            if (open != std::string::npos && !cells) name.resize(open);
            level.push_back(name);
        }
    }
    return out;
}

// Game code names its assets as members: the trees are fixed, name for name.
TEST(AssetCatalogues, EntryNamesAreTheGamesList) {
    const struct {
        const ZefRecord* record;
        const char* name;
    } cases[] = {
        {&ZEF_TYPE_Armatures, "Armatures"}, {&ZEF_TYPE_Fonts, "Fonts"},   {&ZEF_TYPE_Mtllibs, "Mtllibs"},
        {&ZEF_TYPE_Meshes, "Meshes"},       {&ZEF_TYPE_Models, "Models"}, {&ZEF_TYPE_Sounds, "Sounds"},
        {&ZEF_TYPE_Textures, "Textures"},   {&ZEF_TYPE_Images, "Images"}, {&ZEF_TYPE_Sprites, "Sprites"},
    };
    for (const auto& c : cases) {
        const bool cells = c.record == &ZEF_TYPE_Sprites;
        Levels got;
        levelsOf(c.record->body, "", cells, got);
        Levels want = entryLevels(c.name, cells);
        // With no expected levels the first loop below would compare nothing.
        ASSERT_FALSE(want.empty()) << c.name;
        // got[path] adds an empty level when the tree lacks one, which then fails against the
        // expected names. Such additions don't disturb the second loop, as their paths come from
        // want; that loop catches levels the list doesn't have.
        for (const auto& [path, slots] : want) EXPECT_EQ(got[path], slots) << c.name << " /" << path;
        for (const auto& [path, slots] : got) EXPECT_TRUE(want.count(path)) << c.name << " has a level /" << path;
    }
}

TEST(AssetCatalogues, EveryMemberIsReachableByItsIdentifiers) {
    const struct {
        const ZefRecord* record;
        void* instance;
    } cases[] = {{&ZEF_TYPE_Textures, &tex}, {&ZEF_TYPE_Images, &images}, {&ZEF_TYPE_Sprites, &spr},
                 {&ZEF_TYPE_Fonts, &fonts},  {&ZEF_TYPE_Models, &models}, {&ZEF_TYPE_Mtllibs, &mtllibs}};
    for (const auto& c : cases) {
        const char* base = static_cast<const char*>(c.instance);
        // Starts at null, so the first member passes. Requiring each address to be greater than
        // the last also proves that no two paths lead to the same slot.
        const char* last = nullptr;
        for (const Member& m : members(*c.record)) {
            const char* p = static_cast<const char*>(zefGetPtrA(&c.record->head, c.instance, m.path.data()));
            ASSERT_NE(p, nullptr) << c.record->head.name << " " << m.field->name;
            EXPECT_GE(p, base);
            // base + size is one past the end of the instance, hence strictly less.
            EXPECT_LT(p, base + c.record->size);
            EXPECT_GT(p, last) << "members in declaration order";
            last = p;
        }
    }
    EXPECT_EQ(zefGetPtr(&ZEF_TYPE_Sprites.head, &spr, KVR_ID_icons, KVR_ID_decimal, -1), &spr.icons.decimal[0]);
    EXPECT_EQ(sizeof spr.icons.decimal / sizeof(Sprite), 10u);
    EXPECT_EQ(zefGetPtr(&ZEF_TYPE_Textures.head, &tex, KVR_ID_icons, KVR_ID_cog), &tex.icons.cog);
    EXPECT_EQ(zefGetPtr(&ZEF_TYPE_Models.head, &models, KVR_ID_structures, KVR_ID_dam, KVR_ID_water_0042),
              &models.structures.dam.water_0042);
    // A member the language reserves keeps its name in the reflection.
    EXPECT_EQ(zefGetPtr(&ZEF_TYPE_Meshes.head, &meshes, KVR_ID_structures, KVR_ID_export), &meshes.structures.export);
    // pine is a known identifier but no member of icons, and the lookup answers with null.
    EXPECT_EQ(zefGetPtr(&ZEF_TYPE_Textures.head, &tex, KVR_ID_icons, KVR_ID_pine), nullptr);
}

TEST(AssetCatalogues, ResourcePathsAndLinks) {
    const char* text = "trains/boxcar.lp";
    // The extension is not part of the path: boxcar.lp gives the identifier of boxcar, so the
    // count is 2.
    ASSERT_EQ(resourcePathSz(text, strlen(text)), 2);
    int32_t ids[3] = {};
    EXPECT_EQ(resourcePath(ids, text, strlen(text), kvrGetIdentifier), 2);
    EXPECT_EQ(ids[0], KVR_ID_trains);
    EXPECT_EQ(ids[1], KVR_ID_boxcar);
    EXPECT_EQ(resourcePathSz("a/b/c", 5), 3);
    // The two slashes enclose an empty part, which has no identifier. That is why nothing follows
    // the colon in the message.
    Thrown e = captureThrow([&] { resourcePath(ids, "trains//boxcar", 14, kvrGetIdentifier); });
    EXPECT_EQ(e.code, EXC_LINK);
    EXPECT_EQ(e.message, "No such identifier: ");

    // Links from structures/dam/water_0042. The bare name dam is found beside the resource, in its
    // own folder, giving structures.dam.dam; below, trains/mamut linked from the top level is
    // found from the top.
    int32_t mesh[] = {KVR_ID_structures, KVR_ID_dam, KVR_ID_water_0042};
    int32_t dam[] = {KVR_ID_dam};
    EXPECT_EQ(resourceLinkLookup(&ZEF_TYPE_Mtllibs.head, &mtllibs, mesh, 3, dam, 1), &mtllibs.structures.dam.dam);
    int32_t top[] = {KVR_ID_logo};
    int32_t mamut[] = {KVR_ID_trains, KVR_ID_mamut};
    EXPECT_EQ(resourceLinkLookup(&ZEF_TYPE_Mtllibs.head, &mtllibs, top, 1, mamut, 2), &mtllibs.trains.mamut);
    int32_t folder[] = {KVR_ID_trains};
    // trains is a folder, not a slot, so the link has no match and the lookup throws instead of
    // returning the folder.
    e = captureThrow([&] { resourceLinkLookup(&ZEF_TYPE_Mtllibs.head, &mtllibs, top, 1, folder, 1); });
    EXPECT_EQ(e.code, EXC_LINK);
    EXPECT_EQ(e.message, "No match for linked resource");
}

// ---- [SECTION] the generated folders ----

class LoadedAssets : public ::testing::Test {
protected:
    // One load serves all the tests of this suite, so they must leave the catalogues as they find
    // them. The window comes first because textures need its GL context; its 256x64 is the picture
    // size the text test reads back.
    static void SetUpTestSuite() {
        ASSERT_EQ(glfwInit(), 1) << "no display: run under xvfb-run -a";
        ASSERT_EQ(glfwOpenWindow(256, 64, 8, 8, 8, 8, 16, 0, GLFW_WINDOW), 1);
        inDir(appDir(), [] {
            // Textures go before fonts, since fontLoad binds font pages to textures already in
            // tex.fonts.
            textureLoad();
            fontLoad();
        });
    }
    // Runs in the reverse order of loading: the fonts point at page textures, and the texture
    // names belong to the context that glfwTerminate takes down.
    static void TearDownTestSuite() {
        dispose(&fontOwner);
        dispose(&textureOwner);
        glfwTerminate();
    }
};

TEST_F(LoadedAssets, EveryTextureAndCell) {
    size_t textures = 0;
    // Textures, Images and Sprites have the same tree, so a path taken from one finds the matching
    // slot in the other two.
    for (const Member& m : members(ZEF_TYPE_Textures)) {
        auto* t = static_cast<Tex*>(zefGetPtrA(&ZEF_TYPE_Textures.head, &tex, m.path.data()));
        auto* image = static_cast<LodePNGImage*>(zefGetPtrA(&ZEF_TYPE_Images.head, &images, m.path.data()));
        auto* cells = static_cast<Sprite*>(zefGetPtrA(&ZEF_TYPE_Sprites.head, &spr, m.path.data()));
        if (t->glName) textures++;
        EXPECT_EQ(cells[0].tex, t) << m.field->name;
        EXPECT_NE(image->data, nullptr) << m.field->name;
        EXPECT_STREQ(image->disposable.name, t->disposable.name);
    }
    EXPECT_EQ(textures, 406u);
    EXPECT_EQ(loadedCells(), 715u);
    // An untagged file: premultiplied, linear minification, repeating, one inset cell.
    EXPECT_STREQ(tex.cursor.disposable.name, "cursor.png");
    EXPECT_STREQ(tex.cursor.tags, ".png");
    EXPECT_EQ(tex.cursor.sampler.minFilter, MIF_LINEAR);
    EXPECT_EQ(tex.cursor.sampler.magFilter, MAF_NEAREST);
    EXPECT_EQ(tex.cursor.sampler.wrapS, TWR_REPEAT);
    // The cell begins half a texel in: for a texture 32 wide, u is 0.015625. Sampling at the
    // texel's centre keeps a repeating, filtered texture from blending in the opposite edge.
    EXPECT_FLOAT_EQ(spr.cursor[0].u, 0.5f / tex.cursor.size.x);
    // The last cells of a 6-cell and a 10-cell sheet: all cells of a sheet share its one texture.
    EXPECT_EQ(spr.tiles.street[5].tex, &tex.tiles.street);
    EXPECT_EQ(spr.icons.decimal[9].tex, &tex.icons.decimal);
}

TEST_F(LoadedAssets, FontsFindTheirPages) {
    const struct {
        BMFont* font;
        uint32_t pages;
        const char* prefix;
    } cases[] = {{&fonts.ubuntu12, 2, "fonts/ubuntu12_"},
                 {&fonts.ubuntu12M, 2, "fonts/ubuntu12M_"},
                 {&fonts.ubuntu12S, 3, "fonts/ubuntu12S_"},
                 {&fonts.ubuntu16, 4, "fonts/ubuntu16_"}};
    for (const auto& c : cases) {
        ASSERT_NE(c.font->info, nullptr) << c.prefix;
        // Stops the test on a mismatch, because the loop below indexes pageTextures by this count.
        ASSERT_EQ(c.font->common->pages, c.pages) << c.prefix;
        for (uint32_t i = 0; i < c.pages; i++) {
            Tex* page = c.font->pageTextures[i];
            ASSERT_NE(page, nullptr) << c.prefix << i;
            EXPECT_NE(page->glName, 0u);
            // File names count pages from 1 and pageTextures from 0, so index 3 of ubuntu16 is
            // ubuntu16_4. The comparison stops after the number, leaving tags and extension free.
            std::string want = c.prefix + std::to_string(i + 1);
            EXPECT_EQ(std::string(page->disposable.name).substr(0, want.size()), want);
        }
        // Printable ASCII, space to tilde: 95 characters.
        for (uint32_t ch = 0x20; ch < 0x7F; ch++) EXPECT_NE(bmfGlyph(c.font, ch), nullptr) << c.prefix << ch;
    }
    EXPECT_EQ(fonts.ubuntu16.pageTextures[3], &tex.fonts.ubuntu16_4);
    EXPECT_TRUE(fonts.ubuntu12M.mono);
    EXPECT_FALSE(fonts.ubuntu12.mono);
    EXPECT_STREQ(fonts.ubuntu12.disposable.name, "ubuntu12.fnt");
}

TEST_F(LoadedAssets, ALineOfTextCoversItsGlyphs) {
    const int W = 256, H = 64, X = 8, Y = 8;
    const char* line = "Hello, Kelvarin";
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top is 0 and bottom is H, so y runs downwards and one unit is one pixel, the same measure as
    // the glyph rectangles compared below.
    glOrtho(0, W, H, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef((float)X, (float)Y, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // the pages are premultiplied
    glColor4f(1, 1, 1, 1);
    BmfText* text = bmfTextNewL(LOC, &fonts.ubuntu16);
    bmfTextBuild(text, line, 0, 0, 0, 0);
    std::vector<uint8_t> px((size_t)W * H * 4);
    {
#if defined(__SANITIZE_ADDRESS__)
        // The software renderer's code for textured, blended drawing keeps two
        // small blocks it never frees; they are the driver's, not the engine's.
        __lsan::ScopedDisabler driverBlocks;
#endif
        bmfTextRender(text);
        // GL may put off the drawing, so the finish and the readback stay in the same scope as the
        // render call.
        glFinish();
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    dispose(&text->disposable);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    // GL keeps an error flag until it is read, so this one check covers the whole drawing
    // sequence.
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // A glyph's rectangle in pixels, relative to the text's origin; r and b are exclusive.
    struct Box {
        uint32_t id;
        int l, t, r, b;
    };
    std::vector<Box> boxes;
    // Lays out the same line again, this time to collect rectangles instead of drawing. The lambda
    // captures nothing and reaches the vector through d.
    bmfBuild(&fonts.ubuntu16, line, 0, 0, 0, 0, &boxes,
             [](void* d, const BmfGlyph* g, int l, int t, float, float, int r, int b, float, float) {
                 static_cast<std::vector<Box>*>(d)->push_back({g->id, l, t, r, b});
             });
    // One rectangle per character, the space included: 15 for this line.
    ASSERT_EQ(boxes.size(), strlen(line));
    // glReadPixels returns the bottom row first, so y = 0 is read from row 63. Red alone will do
    // for white text on black, and the threshold of 96 leaves out faint edge pixels.
    auto lit = [&](int x, int y) { return px[(((size_t)(H - 1 - y)) * W + x) * 4] > 96; };
    // Rectangles don't know about the glTranslatef above, so X and Y are added here.
    auto inside = [&](int x, int y) {
        for (const Box& b : boxes)
            if (x >= b.l + X && x < b.r + X && y >= b.t + Y && y < b.b + Y) return true;
        return false;
    };
    int litInside = 0, litOutside = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (!lit(x, y)) continue;
            if (inside(x, y)) litInside++;
            else litOutside++;
        }
    EXPECT_EQ(litOutside, 0);
    // A blank picture would pass the check for stray pixels, so a minimum inside the rectangles is
    // needed too.
    EXPECT_GT(litInside, 150);
    for (const Box& b : boxes) {
        if (b.id == ' ') continue;
        int n = 0;
        // A rectangle may reach past the picture and lit does no bounds check, so the coordinates
        // are tested before it is called.
        for (int y = b.t + Y; y < b.b + Y; y++)
            for (int x = b.l + X; x < b.r + X; x++)
                if (x >= 0 && x < W && y >= 0 && y < H && lit(x, y)) n++;
        EXPECT_GT(n, 0) << "glyph " << (char)b.id;
    }
    // The line reads left to right; its width ends at the last glyph's rectangle.
    EXPECT_LT(boxes.front().l, boxes.back().l);
    // The rectangle is shifted right by the glyph's xoffset and the width doesn't include that: an
    // r of 90 with an xoffset of 1 means a width of 89. The 'n' must remain the last letter of
    // line.
    EXPECT_EQ(bmfWidth(&fonts.ubuntu16, line, 0), boxes.back().r - bmfGlyph(&fonts.ubuntu16, 'n')->xoffset);
}

// ---- [SECTION] damaged copies ----

class DamagedCopy : public ::testing::Test {
protected:
    // A private copy of the folders that a test may damage. The process id in its name keeps runs
    // at the same time apart.
    std::string root;
    void SetUp() override {
        ASSERT_EQ(glfwInit(), 1) << "no display: run under xvfb-run -a";
        ASSERT_EQ(glfwOpenWindow(64, 64, 8, 8, 8, 8, 16, 0, GLFW_WINDOW), 1);
        root = testing::TempDir() + "kvr_assets_" + std::to_string(getpid());
        // Clears what an earlier run with the same process id may have left behind.
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(appDir() + "/textures", root + "/textures", fs::copy_options::recursive);
        fs::copy(appDir() + "/fonts", root + "/fonts", fs::copy_options::recursive);
    }
    // The tests dispose their loads themselves, and must do so before this point, while the GL
    // context still exists.
    void TearDown() override {
        fs::remove_all(root);
        glfwTerminate();
    }
    // The throw is caught inside inDir's callback, so the working directory is restored after a
    // failed load too. A load that went through gives code 0.
    Thrown loadTextures() {
        Thrown e;
        inDir(root, [&] { e = captureThrow([] { textureLoad(); }); });
        return e;
    }
};

TEST_F(DamagedCopy, RemovedFileIsMissing) {
    fs::remove(root + "/textures/cursor.png");
    Thrown e = loadTextures();
    EXPECT_EQ(e.code, EXC_MISSING);
    EXPECT_EQ(e.message, "Missing Tex: cursor");
    EXPECT_EQ(tex.cursor.glName, 0u);
    EXPECT_NE(tex.cursor1.glName, 0u);  // slots filled before stay filled
    // A load that failed halfway still owns the textures it had made, so it is disposed like a
    // full one.
    dispose(&textureOwner);
}

TEST_F(DamagedCopy, GridOfMoreCellsThanTheEntryIsRefused) {
    // The number in the file name is the grid: 12 cells across for an array with room for 10. Too
    // many cells throw, while too few, as in the next test, only give a message.
    fs::rename(root + "/textures/icons/decimal.10.png", root + "/textures/icons/decimal.12.png");
    Thrown e = loadTextures();
    EXPECT_EQ(e.code, EXC_FORMAT);
    EXPECT_EQ(e.message, "Sprite grid 12x1 of icons/decimal.12.png has 12 cells, its entry holds 10");
    EXPECT_EQ(tex.icons.decimal.glName, 0u);
    dispose(&textureOwner);
}

TEST_F(DamagedCopy, DuplicatesStraysFewerCellsAndFontPages) {
    ASSERT_EQ(loadTextures().code, 0u);
    // The count after an undamaged load is the measure for the second load: a replaced texture
    // that stayed registered would make it higher.
    size_t cleanListeners = textureOwner.listeners.count;
    dispose(&textureOwner);
    std::string t = root + "/textures";
    // Both cursor files map to the slot cursor. The others are a file with no slot, a folder whose
    // name is empty before its dot, hence the gap in the "Unmapped dir" message, and a grid of 3
    // for an entry of 6.
    fs::copy_file(t + "/cursor.png", t + "/cursor.p.png");
    fs::copy_file(t + "/cursor.png", t + "/zzzStray.png");
    fs::create_directories(t + "/.hidden");
    fs::rename(t + "/tiles/street.6.png", t + "/tiles/street.3.png");
    memset(&spr, 0, sizeof spr);  // as at the first load: cells no file fills stay zero
    testing::internal::CaptureStderr();
    Thrown e = loadTextures();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(e.code, 0u) << e.message;
    // The later file wins; the first is disposed rather than leaked.
    EXPECT_EQ(textureOwner.listeners.count, cleanListeners);
    EXPECT_NE(err.find(" replaces cursor"), std::string::npos) << err;
    EXPECT_NE(err.find("Unmapped file zzzStray ("), std::string::npos) << err;
    EXPECT_NE(err.find("Unmapped dir:  ("), std::string::npos) << err;
    EXPECT_NE(err.find("Sprite grid 3x1 of tiles/street.3.png fills 3 of 6 cells"), std::string::npos) << err;
    EXPECT_EQ(spr.tiles.street[2].tex, &tex.tiles.street);
    EXPECT_EQ(spr.tiles.street[3].tex, nullptr);
    // Cells 3 to 5 of street stay empty, leaving 712. The second cursor file fills the same single
    // cell, so it changes nothing here.
    EXPECT_EQ(loadedCells(), 715u - 3);

    // Fonts: a page that names no texture of tex.fonts; other extensions are skipped.
    std::string f = root + "/fonts";
    std::ofstream(f + "/readme.txt") << "not a font";
    std::ifstream in(f + "/ubuntu12.fnt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    size_t at = bytes.find("ubuntu12_1.png");
    ASSERT_NE(at, std::string::npos);
    // Both names are 14 characters long, so the rest of the binary file keeps its offsets and
    // sizes.
    bytes.replace(at, 14, "ubuntu99_1.png");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // fontLoad reads it.
    std::ofstream(f + "/ubuntu12.fnt", std::ios::binary) << bytes;
    inDir(root, [&] { e = captureThrow([] { fontLoad(); }); });
    EXPECT_EQ(e.code, EXC_MISSING);
    EXPECT_EQ(e.message, "Missing page ubuntu99_1.png for font DejaVu Sans");
    // The font whose page was missing is not left half loaded.
    EXPECT_EQ(fonts.ubuntu12.info, nullptr);
    dispose(&fontOwner);
    dispose(&textureOwner);
}

// Every decoded image of the catalogue, by slot: its size, colour and bytes.
std::vector<std::string> imagePictures() {
    std::vector<std::string> out;
    // Reads the nested struct as one flat array, which relies on Images holding nothing but
    // LodePNGImage at every level. The index is then the slot in declaration order.
    const LodePNGImage* first = reinterpret_cast<const LodePNGImage*>(&images);
    for (size_t i = 0; i < sizeof images / sizeof(LodePNGImage); i++) {
        const LodePNGImage& image = first[i];
        if (!image.data) {
            // An empty string keeps the place of a slot without an image, so indexes still match
            // between two lists.
            out.emplace_back();
            continue;
        }
        // The byte count follows from size and colour mode: 32x32 at four 8-bit channels is 4096.
        // Passing it to the string below keeps zero bytes within the pixels.
        const size_t bytes = lodepng_get_raw_size(image.width, image.height, &image.color);
        out.push_back(std::to_string(image.width) + "x" + std::to_string(image.height) + " " +
                      std::to_string(image.color.colortype) + "/" + std::to_string(image.color.bitdepth) + " " +
                      std::string(reinterpret_cast<const char*>(image.data), bytes));
    }
    return out;
}

// The images decoded ahead (while the window opens) are the images the load
// reads itself, and a damaged folder fails the same way with them: a file
// that is not an image, a grid of more cells than its entry, a missing file.
TEST_F(DamagedCopy, ImagesDecodedAheadLoadAsTheFolderDoes) {
    const std::string t = root + "/textures";
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"whole", [] {}},
        {"not an image", [&] { std::ofstream(t + "/cursor.png", std::ios::binary) << "not a png"; }},
        {"more cells", [&] { fs::rename(t + "/icons/decimal.10.png", t + "/icons/decimal.12.png"); }},
        {"missing", [&] { fs::remove(t + "/cursor.png"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Damage stays on disk, so each case starts from a fresh copy.
        fs::remove_all(t);
        fs::copy(appDir() + "/textures", t, fs::copy_options::recursive);
        c.damage();
        memset(&images, 0, sizeof images);
        Thrown read = loadTextures();
        const std::vector<std::string> readPictures = imagePictures();
        dispose(&textureOwner);
        // Wiped so that pictures from the first load can't pass for results of the second. The
        // dispose comes before it, while the pointers in images still stand.
        memset(&images, 0, sizeof images);
        // Begins in the same folder as the load that follows, since the texture paths are
        // relative.
        inDir(root, [] { textureDecodeAheadBegin(); });
        Thrown ahead = loadTextures();
        // The plain load sets the expectation, so whatever error a case produces, the load with
        // images decoded ahead must end in the same one.
        EXPECT_EQ(ahead.code, read.code);
        EXPECT_EQ(ahead.message, read.message);
        const std::vector<std::string> aheadPictures = imagePictures();
        ASSERT_EQ(aheadPictures.size(), readPictures.size());
        size_t loaded = 0;
        for (size_t i = 0; i < readPictures.size(); i++) {
            // Compared with == under EXPECT_TRUE so that a mismatch prints the index and not the
            // raw pixel bytes.
            EXPECT_TRUE(aheadPictures[i] == readPictures[i]) << "image " << i;
            loaded += !readPictures[i].empty();
        }
        // Two empty lists would be equal as well; the failing cases too must have got past ten
        // images before they stopped.
        EXPECT_GT(loaded, 10u);
        dispose(&textureOwner);
        textureDecodeAheadEnd();  // nothing is left to drop
    }
}
