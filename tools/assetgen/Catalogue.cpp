/*
 * Turns the line-based asset list into catalogues and gives generators their file and folder
 * operations. catRead loads the bytes with genReadFile and hands them to catParse, with the path
 * as the name shown in errors. catParse cuts each line at single spaces and adds to the catalogue
 * opened last; checkCatalogue then judges a catalogue as a whole once its entries are complete.
 * Failures travel as a false return plus a message in error, and nothing is kept between calls.
 */
#include "Catalogue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

// ---- [SECTION] entry list ----

std::string CatEntry::dir() const {
    // Stops one short of the last name, so {"a", "b", "c"} gives "a/b" and a single name gives "".
    // Writing i + 1 < size() instead of i < size() - 1 avoids unsigned wraparound when names is
    // empty.
    std::string d;
    for (size_t i = 0; i + 1 < names.size(); i++) {
        if (i) d += '/';
        d += names[i];
    }
    return d;
}

// ASCII letters, digits and underscore only, with no leading digit: "icon2" passes, "2icon" does
// not. As '/' and '.' are refused, names that pass can be joined into a path without adding levels
// or climbing out with "..".
static bool isIdentifier(std::string_view s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!alpha && !(digit && i > 0)) return false;
    }
    return true;
}

// Keeps empty pieces: "a//b" gives {"a", "", "b"} and "" gives one empty string. Callers rely on
// this to detect doubled, leading or trailing separators.
static std::vector<std::string> splitOn(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return out;
}

// The six-digit limit keeps v at 999999 or below, so the sum cannot overflow int. cells is written
// only on success.
static bool parseCells(const std::string& s, int& cells) {
    if (s.empty() || s.size() > 6) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 2 || s[0] == '0') return false; // a count of 1 is never written
    cells = v;
    return true;
}

// Member order: depth first, each level by byte value. Comparing the name
// lists component by component gives exactly that order.
static bool memberLess(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        int c = std::strcmp(a[i].c_str(), b[i].c_str());
        if (c != 0) return c < 0;
    }
    return a.size() < b.size();
}

static bool checkCatalogue(const Catalogue& cat, const std::string& name, std::string& error) {
    // Every prefix of an entry is a sub-record; no entry may also be one.
    std::set<std::string> records;
    // Sub-records are collected in a pass of their own because "icons" sorts before "icons/cog": a
    // single pass would reach the entry "icons" before knowing that it is also a prefix.
    std::set<std::string> slots;
    for (const CatEntry& e : cat.entries) {
        std::string prefix;
        for (size_t i = 0; i + 1 < e.names.size(); i++) {
            prefix += (i ? "/" : "") + e.names[i];
            records.insert(prefix);
        }
    }
    const CatEntry* prev = nullptr;
    for (const CatEntry& e : cat.entries) {
        // Tested before the order, since memberLess is strict and would report a repeated
        // neighbour as out of order.
        if (!slots.insert(e.path).second) {
            error = name + ":" + std::to_string(e.line) + ": duplicate entry " + e.path;
            return false;
        }
        if (records.count(e.path)) {
            error = name + ":" + std::to_string(e.line) + ": " + e.path + " is both an entry and a sub-record";
            return false;
        }
        if (prev && !memberLess(prev->names, e.names)) {
            error = name + ":" + std::to_string(e.line) + ": " + e.path + " is out of member order (after " +
                    prev->path + ")";
            return false;
        }
        prev = &e;
    }
    return true;
}

// out is reset first and filled as lines are read, so after a failure it can hold a partial set.
bool catParse(std::string_view text, const std::string& name, CatalogueSet& out, std::string& error) {
    out = CatalogueSet{};
    out.source = name;
    std::set<std::string> recordNames;
    int lineNo = 0;
    size_t pos = 0;
    auto fail = [&](const std::string& what) {
        error = name + ":" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    auto addRecord = [&](const CatRecord& r) {
        if (!isIdentifier(r.record) || !isIdentifier(r.instance)) return fail("bad record or instance name");
        std::string slot = r.slotType;
        // Only the check drops the suffix: "Sprite[]" is tested as "Sprite" but stored whole. A
        // bare "[]" is too short to be trimmed and fails as an identifier.
        if (slot.size() > 2 && slot.compare(slot.size() - 2, 2, "[]") == 0) slot.resize(slot.size() - 2);
        if (!isIdentifier(slot)) return fail("bad slot type " + r.slotType);
        if (!recordNames.insert(r.record).second) return fail("duplicate record " + r.record);
        return true;
    };
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before blank lines and comments are skipped, so that reported numbers match the
        // file.
        lineNo++;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = splitOn(line, ' ');
        for (const std::string& s : f)
            if (s.empty()) return fail("fields are separated by single spaces");
        if (f[0] == "catalogue") {
            if (f.size() != 5) return fail("expected: catalogue RECORD INSTANCE SLOTTYPE FOLDER");
            Catalogue c;
            c.main = {f[1], f[2], f[3]};
            c.folder = f[4];
            if (!addRecord(c.main)) return false;
            if (!isIdentifier(c.folder)) return fail("bad folder " + c.folder);
            // Must run before the push_back, while back() is still the previous catalogue, whose
            // entries are now complete. The last catalogue has no successor and is checked after
            // the loop.
            if (!out.catalogues.empty() && !checkCatalogue(out.catalogues.back(), name, error)) return false;
            out.catalogues.push_back(std::move(c));
            continue;
        }
        if (out.catalogues.empty()) return fail("entry before the first catalogue line");
        Catalogue& cat = out.catalogues.back();
        if (f[0] == "also") {
            if (f.size() != 4) return fail("expected: also RECORD INSTANCE SLOTTYPE");
            if (!cat.entries.empty()) return fail("\"also\" lines come before the entries");
            CatRecord r{f[1], f[2], f[3]};
            if (!addRecord(r)) return false;
            cat.also.push_back(std::move(r));
            continue;
        }
        if (f.size() > 2) return fail("expected: PATH [CELLS]");
        CatEntry e;
        e.path = f[0];
        e.names = splitOn(e.path, '/');
        e.line = lineNo;
        for (const std::string& n : e.names)
            if (!isIdentifier(n)) return fail("bad member name in " + e.path);
        if (f.size() == 2 && !parseCells(f[1], e.cells)) return fail("bad cell count " + f[1] + " (2 or more)");
        cat.entries.push_back(std::move(e));
    }
    if (!out.catalogues.empty() && !checkCatalogue(out.catalogues.back(), name, error)) return false;
    if (out.catalogues.empty()) {
        error = name + ": no catalogue";
        return false;
    }
    return true;
}

bool catRead(const std::string& path, CatalogueSet& out, std::string& error) {
    std::string text;
    if (!genReadFile(path, text, error)) return false;
    return catParse(text, path, out, error);
}

// The result points into set, so it is valid only while set lives and its catalogues are
// unchanged. In a set from catParse the first match is the only one, because record names are
// unique across main and "also" records.
const Catalogue* catFind(const CatalogueSet& set, std::string_view record) {
    for (const Catalogue& c : set.catalogues) {
        if (c.main.record == record) return &c;
        for (const CatRecord& r : c.also)
            if (r.record == record) return &c;
    }
    return nullptr;
}

// An entry without a count adds 1, so entries "a" and "b 4" total 5.
int catCellTotal(const Catalogue& cat) {
    int n = 0;
    for (const CatEntry& e : cat.entries) n += e.cells;
    return n;
}

// ---- [SECTION] file helpers ----

std::string genOutPath(const GenContext& ctx, std::string_view rel) {
    return ctx.outDir + "/" + std::string(rel);
}

bool genWriteFile(const std::string& path, const void* data, size_t size, std::string& error) {
    std::error_code ec;
    fs::path p(path);
    // An existing folder is no error here, so ec is tested rather than the return value.
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    if (ec) {
        error = ec.message() + ": " + p.parent_path().string();
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = std::string(std::strerror(errno)) + ": " + path;
        return false;
    }
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered data may fail only when flushed.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) error = std::string("write failed: ") + path;
    return ok;
}

bool genWriteFile(const std::string& path, std::string_view text, std::string& error) {
    return genWriteFile(path, text.data(), text.size(), error);
}

bool genResetDir(const std::string& path, std::string& error) {
    std::error_code ec;
    fs::remove_all(path, ec);
    // Skipped when removal failed, which would otherwise let the second call overwrite ec and hide
    // the cause.
    if (!ec) fs::create_directories(path, ec);
    if (ec) {
        error = ec.message() + ": " + path;
        return false;
    }
    return true;
}

bool genReadFile(const std::string& path, std::string& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string(std::strerror(errno)) + ": " + path;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    // Tests the input stream, not ss: an empty file sets failbit on ss because nothing was
    // inserted, yet it is a valid read that yields "".
    if (in.bad()) {
        error = "read failed: " + path;
        return false;
    }
    bytes = ss.str();
    return true;
}
