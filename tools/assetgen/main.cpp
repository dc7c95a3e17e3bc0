// kvr_assetgen: makes every asset file of the game from the entry list and the
// source data in assets/, deterministically, into the application folder.
//
//   kvr_assetgen --catalogue assets/catalogue.txt --assets assets --out build/app [--stamp FILE] [--sheets DIR]
//
// --sheets also writes the contact sheets of the icons and sprites into DIR for review.
#include "Catalogue.h"
#include "Fonts.h"
#include "Media.h"
#include "Textures.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

// ---- [SECTION] generator table ----

// Each generator runs once, in this order, after the catalogue folders have
// been emptied. Add a generator with one line here and its header above.
struct Generator {
    const char* name;
    GenFn run;
};

static const Generator generators[] = {
    {"textures", genTextures}, // every Textures entry except the font pages
    {"fonts", genFonts},       // fonts/*.fnt and their pages in textures/fonts
    {"media", genMedia},       // sounds, armatures, models, name chains, music
};

// ---- [SECTION] main ----

static int usage() {
    std::fprintf(stderr, "usage: kvr_assetgen --catalogue FILE --assets DIR --out DIR [--stamp FILE] [--sheets DIR]\n");
    return 2;
}

int main(int argc, char** argv) {
    std::string catalogue, assets, out, stamp, sheets;
    for (int i = 1; i < argc; i++) {
        std::string* dst = nullptr;
        if (!std::strcmp(argv[i], "--catalogue")) dst = &catalogue;
        else if (!std::strcmp(argv[i], "--assets")) dst = &assets;
        else if (!std::strcmp(argv[i], "--out")) dst = &out;
        else if (!std::strcmp(argv[i], "--stamp")) dst = &stamp;
        else if (!std::strcmp(argv[i], "--sheets")) dst = &sheets;
        if (!dst || i + 1 >= argc) return usage();
        *dst = argv[++i];
    }
    if (catalogue.empty() || assets.empty() || out.empty()) return usage();

    std::string error;
    CatalogueSet set;
    if (!catRead(catalogue, set, error)) {
        std::fprintf(stderr, "kvr_assetgen: %s\n", error.c_str());
        return 1;
    }
    GenContext ctx{&set, out, assets};

    // Stale files would map onto members a second time: start every catalogue folder empty.
    std::set<std::string> folders;
    for (const Catalogue& c : set.catalogues) folders.insert(c.folder);
    for (const std::string& f : folders) {
        if (!genResetDir(genOutPath(ctx, f), error)) {
            std::fprintf(stderr, "kvr_assetgen: %s\n", error.c_str());
            return 1;
        }
    }
    for (const Generator& g : generators) {
        if (!g.run(ctx, error)) {
            std::fprintf(stderr, "kvr_assetgen: %s: %s\n", g.name, error.c_str());
            return 1;
        }
    }
    if (!sheets.empty() && !texWriteSheets(ctx, sheets, error)) {
        std::fprintf(stderr, "kvr_assetgen: sheets: %s\n", error.c_str());
        return 1;
    }
    if (!stamp.empty() && !genWriteFile(stamp, std::string_view("done\n"), error)) {
        std::fprintf(stderr, "kvr_assetgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
