// The asset catalogue entry list (assets/catalogue.txt) and the interface every
// generator of the asset tool implements. The format is described at the top of
// the list itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// ---- [SECTION] entry list ----

// One member record of the list: a record type, its global instance, its slot type.
struct CatRecord {
    std::string record;   // "Textures"
    std::string instance; // "tex"
    std::string slotType; // "Tex"; "Sprite[]" for a record of cell arrays
};

// One entry: a slot (or a cell array) somewhere in the member tree.
struct CatEntry {
    std::string path;               // "icons/cog": member names joined by '/'
    std::vector<std::string> names; // {"icons", "cog"}
    int cells = 1;                  // length of the entry's cell array (1 unless given)
    int line = 0;                   // line of the entry in the list
    // The entry's folder below the catalogue folder ("icons"; "" at the top) and its own name.
    std::string dir() const;
    const std::string& name() const { return names.back(); }
};

struct Catalogue {
    CatRecord main;               // the catalogue the loader fills
    std::string folder;           // its folder in the application directory
    std::vector<CatRecord> also;  // records sharing the member tree (Images, Sprites, Models)
    std::vector<CatEntry> entries; // in member order
};

struct CatalogueSet {
    std::string source; // the file the set was read from
    std::vector<Catalogue> catalogues;
};

// Parses an entry list. On failure returns false and sets error to "NAME:LINE: what".
// Checks identifiers, cell counts, duplicates, a name used both as slot and
// sub-record, and the member order (depth first, every level sorted by byte value).
bool catParse(std::string_view text, const std::string& name, CatalogueSet& out, std::string& error);
// Reads and parses a file.
bool catRead(const std::string& path, CatalogueSet& out, std::string& error);
// The catalogue whose main record or one of whose "also" records is named record; NULL if none.
const Catalogue* catFind(const CatalogueSet& set, std::string_view record);
// Sum of the cell counts of all entries.
int catCellTotal(const Catalogue& cat);

// ---- [SECTION] generators ----

// What a generator gets: the whole entry list and the folders to read from and write into.
struct GenContext {
    const CatalogueSet* set;
    std::string outDir;    // the application folder (build/app): write below it only
    std::string assetsDir; // the source data folder (assets/): read-only inputs
};

// A generator writes its files below ctx.outDir and returns true, or sets error
// (one line, no trailing newline) and returns false. It must be deterministic:
// the same inputs give the same bytes, nothing depends on time, locale or
// directory listing order.
using GenFn = bool (*)(const GenContext& ctx, std::string& error);

// ---- [SECTION] file helpers for generators ----

// ctx.outDir + "/" + rel.
std::string genOutPath(const GenContext& ctx, std::string_view rel);
// Creates the parent folders of path and writes the bytes (replacing the file).
bool genWriteFile(const std::string& path, const void* data, size_t size, std::string& error);
bool genWriteFile(const std::string& path, std::string_view text, std::string& error);
// Removes the folder and everything in it (if present) and creates it empty.
bool genResetDir(const std::string& path, std::string& error);
// Reads a whole file; false with error when it cannot.
bool genReadFile(const std::string& path, std::string& bytes, std::string& error);
