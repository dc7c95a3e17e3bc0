// Sounds, armatures, models, name chains and music: the generated files read
// back with small readers of their formats, checked against the entry list.
#include "Armatures.h"
#include "Catalogue.h"
#include "Media.h"
#include "Meshes.h"
#include "TestCatalogue.h"
#include "Music.h"
#include "NameChains.h"
#include "Sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>
#include "TestPaths.h"

namespace fs = std::filesystem;

namespace {

// ---- [SECTION] fixture: one run of the tool ----

// The generators' output, made in process into a temporary folder (removed at the end).
std::vector<std::string> made;

// Each run gets its own folder, told apart by process id and tag, so parallel test processes don't
// write over each other. The folder is emptied first, because a file left behind could satisfy a
// check the generator now fails. It is listed in made before generating, so it is removed even
// when genMedia reports an error.
std::string runMedia(const char* tag) {
    std::string dir = (fs::temp_directory_path() / ("kvr_media_test_" + std::to_string(::getpid()) + "_" + tag)).string();
    std::error_code ec;
    fs::remove_all(dir, ec);
    made.push_back(dir);
    GenContext ctx{&catalogue(), dir, KVR_ASSETS_DIR};
    std::string error;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in a
    // function that returns a string.
    EXPECT_TRUE(genMedia(ctx, error)) << error;
    return dir;
}

// The function-local static runs the generator on the first call and hands every later caller the
// same path. The tests share this folder, whichever of them runs first, so they must only read
// from it.
const std::string& appDir() {
    static std::string dir = runMedia("a");
    return dir;
}

// TearDown runs once after the last test, when no test needs the shared folder any more.
// GoogleTest takes ownership of the registered object and deletes it itself.
struct RemoveOutput : ::testing::Environment {
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a folder that can't be removed from throwing during
        // teardown.
        for (const std::string& d : made) fs::remove_all(d, ec);
    }
};
::testing::Environment* const removeOutput = ::testing::AddGlobalTestEnvironment(new RemoveOutput);

std::string slurp(const std::string& path) {
    std::string bytes, error;
    EXPECT_TRUE(genReadFile(path, bytes, error)) << error;
    return bytes;
}

// The file of a slot: the one file in the slot's folder whose name up to its first '.' is the slot's name.
std::vector<std::string> filesOf(const std::string& folder, const CatEntry& e) {
    std::vector<std::string> out;
    fs::path dir = fs::path(folder) / e.dir();
    std::error_code ec;
    // With an error_code a missing folder gives an empty loop, so the caller sees no files and
    // fails its count instead of getting an exception.
    for (const auto& f : fs::directory_iterator(dir, ec)) {
        std::string n = f.path().filename().string();
        // Cutting at the first dot makes "rain.wav" and "rain.v40.wav" both belong to the slot
        // "rain". A name without a dot is compared whole.
        if (n.substr(0, n.find('.')) == e.name() && f.is_regular_file()) out.push_back(f.path().string());
    }
    // Directory order is unspecified; sorting makes the result the same on each run.
    std::sort(out.begin(), out.end());
    return out;
}

uint32_t le32(const std::string& b, size_t at) {
    // The bytes go through uint8_t first because char may be signed, and a byte such as 0xF0 would
    // otherwise smear ones over the higher bits. The top byte is widened to uint32_t so that the
    // shift by 24 can't reach an int's sign bit. Bytes 78 56 34 12 give 0x12345678. The caller
    // must make sure that four bytes exist at this position.
    return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}
uint16_t le16(const std::string& b, size_t at) { return (uint16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8); }

// ---- [SECTION] a small OVO reader ----

struct Ovo {
    // Parsed form of one mesh. A list's groups are indices into the outer groups, which hold the
    // material names, and its indices point into vertices. vertexSize counts floats, not bytes,
    // and every stored vertex has exactly that many.
    std::map<std::string, std::string> meta;
    std::vector<std::string> groups;
    int vertexSize = 0;
    std::vector<std::vector<float>> vertices;
    struct List {
        std::string type;
        std::vector<uint32_t> groups, indices;
    };
    std::vector<List> lists;
};

// Reduces a line to its payload: the text from the last '#' on goes first, then everything up to
// the first ';', then blanks at both ends. "  3; RES_ORE # x" becomes "RES_ORE". A line of only
// blanks or a comment becomes an empty string. The BVHS reader uses it too, where it removes the
// indentation of nested bones.
std::string content(std::string line) {
    size_t h = line.rfind('#');
    if (h != std::string::npos) line.resize(h);
    size_t s = line.find(';');
    if (s != std::string::npos) line = line.substr(s + 1);
    size_t a = line.find_first_not_of(" \t"), b = line.find_last_not_of(" \t");
    return a == std::string::npos ? "" : line.substr(a, b - a + 1);
}

// Reads the text format; on a fault returns false with the line in error.
bool ovoRead(const std::string& text, Ovo& o, std::string& error) {
    // All lines are cleaned before parsing, so the block code below can compare and split them
    // directly. A blank line is skipped between blocks, but inside a counted block it takes the
    // place of an item.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(content(l));
    size_t i = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(i) + ": " + what;
        return false;
    };
    // stoul skips leading blanks and stops at the first character that isn't a digit, so only the
    // offset behind the keyword or the bracket is needed.
    auto count = [](const std::string& s, size_t from) { return (size_t)std::stoul(s.substr(from)); };
    while (i < lines.size()) {
        std::string l = lines[i++];
        if (l.empty()) continue;
        if (l.rfind("METADATA ", 0) == 0) {
            // The post-decrement tests the old value, so a count of 0 runs no pass and the
            // unsigned n never wraps inside the loop. i ends on the first line after the block,
            // where the outer loop goes on.
            for (size_t n = count(l, 9); n--; i++) {
                if (i >= lines.size()) return fail("missing metadata");
                // Only the first ':' separates key and value, so a value may hold more of them.
                // Without a colon the whole line is the key and the value is empty.
                size_t c = lines[i].find(':');
                o.meta[content(lines[i].substr(0, c))] = c == std::string::npos ? "" : content(lines[i].substr(c + 1));
            }
        } else if (l.rfind("PRIMITIVE_GROUPS ", 0) == 0 || l.rfind("VERTEX_GROUPS ", 0) == 0) {
            // Both kinds of group block have the same shape. The names of vertex groups are
            // stepped over, since no check needs them, but their lines must still be consumed or
            // they would be taken for a new block.
            bool prim = l[0] == 'P';
            for (size_t n = count(l, prim ? 17 : 14); n--; i++) {
                if (i >= lines.size()) return fail("missing group");
                if (prim) o.groups.push_back(lines[i]);
            }
        } else if (l.rfind("VERTICES ", 0) == 0) {
            size_t a = l.find('['), b = l.rfind(']');
            if (a == std::string::npos || b == std::string::npos) return fail("layout braces");
            // The layout lists attributes as name:size. For example "[v:3 n:3 t:2] 120" adds up to
            // a vertexSize of 8, and the count 120 is read from behind the closing bracket.
            std::istringstream lay(l.substr(a + 1, b - a - 1));
            o.vertexSize = 0;
            for (std::string item; lay >> item;) {
                std::string name = item.substr(0, item.find(':'));
                if (name != "v" && name != "n" && name != "c" && name != "t" && name != "t0") return fail("attribute " + name);
                o.vertexSize += std::stoi(item.substr(item.find(':') + 1));
            }
            for (size_t n = count(l, b + 1); n--; i++) {
                if (i >= lines.size()) return fail("missing vertex");
                std::istringstream v(lines[i]);
                std::vector<float> f;
                for (float x; v >> x;) f.push_back(x);
                // Extraction stops at the first token that isn't a number, so a garbled row comes
                // out short and is caught here as well as a row of the wrong length.
                if ((int)f.size() != o.vertexSize) return fail("vertex with " + std::to_string(f.size()) + " floats");
                o.vertices.push_back(f);
            }
        } else if (l.rfind("PRIMITIVE_LISTS ", 0) == 0) {
            // This loop has no i++ of its own: the header line and each row of indices advance i
            // as they are read.
            for (size_t n = count(l, 16); n--;) {
                if (i >= lines.size()) return fail("missing list");
                std::string h = lines[i++];
                Ovo::List list;
                list.type = h.substr(0, h.find(' '));
                size_t at = h.find(' ') + 1;
                // The bracketed group indices are optional. "TRIANGLES [0] 36" gives the type,
                // group 0 and 36 indices read from behind the bracket; "TRIANGLES 36" leaves
                // groups empty and reads the count after the first blank.
                if (h.find('[') != std::string::npos) {
                    size_t b = h.rfind(']');
                    std::istringstream g(h.substr(h.find('[') + 1, b - h.find('[') - 1));
                    for (uint32_t x; g >> x;) list.groups.push_back(x);
                    at = b + 1;
                }
                size_t m = count(h, at);
                // Indices may be spread over any number of rows, so rows are read until the count
                // is reached. A last row that holds too many makes the size differ from m and
                // fails below.
                while (list.indices.size() < m) {
                    if (i >= lines.size()) return fail("missing indices");
                    std::istringstream v(lines[i++]);
                    for (uint32_t x; v >> x;) list.indices.push_back(x);
                }
                if (list.indices.size() != m) return fail("index count");
                o.lists.push_back(list);
            }
        } else {
            // Also the place where a block with more rows than its count shows up: the surplus row
            // isn't a known keyword.
            return fail("unexpected block: " + l);
        }
    }
    return true;
}

// ---- [SECTION] a small MTL reader ----

struct Mtl {
    // A material is entered with an empty vector as soon as newmtl names it, so a lookup by name
    // finds it even if it has no Kd line.
    std::map<std::string, std::vector<float>> diffuse; // by material name
    std::vector<std::string> textures;
};

bool mtlRead(const std::string& text, Mtl& m, std::string& error) {
    std::istringstream in(text);
    std::string cur;
    int n = 0;
    for (std::string l; std::getline(in, l);) {
        n++;
        l = l.substr(0, l.find('#'));
        if (l.find_first_not_of(" \t") == std::string::npos) continue;
        if (l.rfind("newmtl ", 0) == 0) {
            cur = l.substr(7);
            // The comma operator sets the error text and then returns false in one statement; the
            // other early returns here do the same.
            if (m.diffuse.count(cur)) return error = "duplicate " + cur, false;
            m.diffuse[cur] = {};
            continue;
        }
        if (cur.empty()) return error = "parameter before newmtl on line " + std::to_string(n), false;
        if (l.rfind("Kd ", 0) == 0) {
            std::istringstream v(l.substr(3));
            std::vector<float>& d = m.diffuse[cur];
            for (float x; v >> x;) d.push_back(x);
            // The values are appended to the material's vector, so a second Kd line for the same
            // material makes six values and fails, just like a line with too few.
            if (d.size() != 3) return error = "Kd on line " + std::to_string(n), false;
        } else if (l.rfind("map_Kd ", 0) == 0) {
            // Keywords other than Kd and map_Kd are accepted and ignored. The texture name keeps
            // its extension.
            m.textures.push_back(l.substr(7));
        }
    }
    return true;
}

// ---- [SECTION] a small BVHS reader ----

struct Bvhs {
    // Bones are stored in file order, so a parent has a lower index than its children; the root
    // has parent -1. firstChannel is where the bone's values start in a frame row: if the first
    // bone has 6 channels, the second one starts at 6.
    struct Bone {
        std::string name;
        int parent;
        int channels;
        int firstChannel;
        float offset[3];
    };
    std::vector<Bone> bones;
    // The sum over all bones, which is also the number of values each frame row must have.
    int channels = 0;
    std::vector<std::vector<double>> frames;
};

bool bvhsRead(const std::string& text, Bvhs& b, std::string& error) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(content(l));
    size_t i = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(i + 1) + ": " + what;
        return false;
    };
    if (lines.empty() || lines[i++] != "HIERARCHY") return fail("HIERARCHY");
    // Indices of the bones whose braces are still open, innermost last. The top one is the parent
    // of the next JOINT.
    std::vector<int> stack;
    bool endSite = false;
    while (i < lines.size() && lines[i] != "MOTION") {
        std::string l = lines[i++];
        if (l.empty()) return fail("empty line");
        if (l.rfind("ROOT ", 0) == 0 || l.rfind("JOINT ", 0) == 0) {
            // ROOT is allowed only with no bone open and JOINT only inside one; the comparison
            // fails when the two don't agree.
            if ((l[0] == 'R') != stack.empty()) return fail("root placement");
            // firstChannel takes the running total before this bone's own channels are added to it
            // further down. Swapping the two steps would shift every bone's values by its own
            // channel count.
            Bvhs::Bone bone{l.substr(l.find(' ') + 1), stack.empty() ? -1 : stack.back(), 0, b.channels, {0, 0, 0}};
            // The opening brace, OFFSET and CHANNELS must follow in just this order on three
            // lines, which are stepped over together once the bone is stored.
            if (i + 2 >= lines.size() || lines[i] != "{") return fail("{");
            std::istringstream off(lines[i + 1]);
            std::string kw, ch;
            off >> kw >> bone.offset[0] >> bone.offset[1] >> bone.offset[2];
            if (kw != "OFFSET" || !off) return fail("OFFSET");
            std::istringstream c(lines[i + 2]);
            c >> kw >> bone.channels;
            if (kw != "CHANNELS" || !c) return fail("CHANNELS");
            for (int k = 0; k < bone.channels; k++) {
                c >> ch;
                // The shortest valid name is "Xscale" with six letters. The length is tested
                // first, so the axis letter and the rest of the name can be read.
                if (ch.size() < 6 || (ch[0] != 'X' && ch[0] != 'Y' && ch[0] != 'Z')) return fail("channel " + ch);
                std::string base = ch.substr(1);
                if (base != "position" && base != "rotation" && base != "scale") return fail("channel " + ch);
            }
            b.channels += bone.channels;
            stack.push_back((int)b.bones.size());
            b.bones.push_back(bone);
            i += 3;
        } else if (l == "End Site") {
            // An end site takes its closing brace with it, so the stack isn't touched; a "}" seen
            // by the branch below therefore belongs to a bone.
            if (i + 2 >= lines.size() || lines[i] != "{" || lines[i + 1].rfind("OFFSET ", 0) != 0 || lines[i + 2] != "}")
                return fail("end site");
            std::istringstream off(lines[i + 1].substr(7));
            float x, y, z;
            off >> x >> y >> z;
            // An end site at distance zero would give its bone no length.
            if (x * x + y * y + z * z == 0) return fail("zero end site");
            i += 3;
            endSite = true;
        } else if (l == "}") {
            if (stack.empty()) return fail("unbalanced }");
            stack.pop_back();
        } else {
            return fail("unexpected " + l);
        }
    }
    // The loop stops at MOTION or at the end of the text. Reaching the end, or meeting MOTION with
    // a brace still open, is a fault.
    if (!stack.empty() || i >= lines.size()) return fail("unterminated hierarchy");
    if (!endSite) return fail("no end site");
    i++;
    if (i + 1 >= lines.size() || lines[i].rfind("Frames:", 0) != 0 || lines[i + 1].rfind("Frame Time:", 0) != 0)
        return fail("motion header");
    int frames = std::stoi(lines[i].substr(7));
    i += 2;
    // Each frame is one row with a value for every channel in bone order. Lines after the last
    // announced frame aren't looked at.
    for (int f = 0; f < frames; f++, i++) {
        if (i >= lines.size()) return fail("missing frame");
        std::istringstream v(lines[i]);
        std::vector<double> values;
        for (double x; v >> x;) values.push_back(x);
        if ((int)values.size() != b.channels) return fail("frame with " + std::to_string(values.size()) + " values");
        b.frames.push_back(values);
    }
    return true;
}

} // namespace

// ---- [SECTION] every entry on disk ----

TEST(Media, EveryEntryHasExactlyOneFile) {
    const std::string& app = appDir();
    struct Kind {
        const char* record;
        const char* extension; // the extension the loader takes, "" for any
    } kinds[] = {{"Sounds", "wav"}, {"Armatures", ""}, {"Mtllibs", "mtl"}, {"Meshes", "ovo"}};
    for (const Kind& k : kinds) {
        // A kind missing from the catalogue ends the test here, before its entries are used.
        const Catalogue* cat = catFind(catalogue(), k.record);
        ASSERT_NE(cat, nullptr) << k.record;
        for (const CatEntry& e : cat->entries) {
            std::vector<std::string> files = filesOf(app + "/" + cat->folder, e);
            // Only files with the kind's extension count. Meshes and material libraries both lie
            // under models, so one slot name may have an .ovo and an .mtl file side by side. The
            // last dot is used here, so "rain.v40.wav" still counts as wav.
            size_t matching = 0;
            for (const std::string& f : files)
                if (!*k.extension || f.substr(f.rfind('.') + 1) == k.extension) matching++;
            EXPECT_EQ(matching, 1u) << k.record << " " << e.path;
        }
    }
    for (const char* chain : nameChains) EXPECT_TRUE(fs::is_regular_file(app + "/nameGen/" + chain + ".bin")) << chain;
    EXPECT_TRUE(fs::is_regular_file(app + "/music/soundfont.sf2"));
    EXPECT_GT(fs::file_size(app + "/music/soundfont.sf2"), 1000000u);
}

TEST(Media, OutputIsDeterministic) {
    // A second run gives the same bytes, file for file.
    std::string a = appDir(), b = runMedia("b");
    // Without this count, empty folders would pass the loop with nothing compared.
    size_t compared = 0;
    for (const char* folder : {"sounds", "armatures", "models", "nameGen", "music"}) {
        for (const auto& f : fs::recursive_directory_iterator(a + "/" + folder)) {
            if (!f.is_regular_file()) continue;
            // The path relative to the first run's folder names the same file in the second run's
            // folder.
            std::string rel = fs::relative(f.path(), a).string();
            ASSERT_TRUE(fs::exists(b + "/" + rel)) << rel;
            // The soundfont has to exist in both runs, but its bytes aren't compared and it
            // doesn't add to the count.
            if (rel == "music/soundfont.sf2") continue;
            EXPECT_EQ(slurp(f.path().string()), slurp(b + "/" + rel)) << rel;
            compared++;
        }
    }
    EXPECT_GT(compared, 420u);
}

// ---- [SECTION] sounds ----

TEST(Media, SoundsAreShortDistinctPcmWavs) {
    const Catalogue* cat = catFind(catalogue(), "Sounds");
    ASSERT_NE(cat, nullptr);
    std::set<std::string> bodies;
    for (const CatEntry& e : cat->entries) {
        std::vector<std::string> files = filesOf(appDir() + "/sounds", e);
        ASSERT_EQ(files.size(), 1u) << e.path;
        std::string w = slurp(files[0]);
        // The header takes 44 bytes, and one 16-bit sample makes 46. With less, the fixed offsets
        // read below could lie past the end.
        ASSERT_GE(w.size(), 46u) << e.path;
        EXPECT_EQ(w.substr(0, 4), "RIFF");
        // A RIFF size leaves out the tag and the size field itself, which are 8 bytes.
        EXPECT_EQ(le32(w, 4), w.size() - 8) << e.path;
        EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(w, 16), 16u);
        EXPECT_EQ(le16(w, 20), 1) << "integer PCM";
        EXPECT_EQ(le16(w, 22), 1) << "mono";
        EXPECT_EQ(le32(w, 24), sndRate);
        // Bytes per second: one channel of two bytes per sample. The block size of 2 checked next
        // follows from the same layout.
        EXPECT_EQ(le32(w, 28), sndRate * 2);
        EXPECT_EQ(le16(w, 32), 2);
        EXPECT_EQ(le16(w, 34), 16);
        EXPECT_EQ(w.substr(36, 4), "data");
        uint32_t data = le32(w, 40);
        // The samples must run from byte 44 to the end of the file, so no further chunk may follow
        // them.
        EXPECT_EQ(data, w.size() - 44) << e.path;
        double seconds = data / 2.0 / sndRate;
        EXPECT_GT(seconds, 0.02) << e.path;
        EXPECT_LT(seconds, 7.0) << e.path;
        int peak = 0;
        // The cast to int16_t restores the sign of the sample. abs then works on an int, so -32768
        // becomes 32768 without overflow.
        for (size_t i = 44; i + 1 < w.size(); i += 2) peak = std::max(peak, std::abs((int16_t)le16(w, i)));
        EXPECT_GT(peak, 20000) << e.path << " is (nearly) silent";
        // insert reports false when the same samples were seen before. The header is left out, so
        // only the sound itself is compared.
        EXPECT_TRUE(bodies.insert(w.substr(44)).second) << e.path << " sounds like another one";
    }
}

TEST(Media, SoundVolumeTagsAreTheLoadersForm) {
    // "name.vNN.wav": the loader reads the digits after ".v" up to the extension.
    for (const char* name : {"rain", "wind", "click", "diesel"}) {
        std::string f = sndFileName(name);
        int v = sndVolume(name);
        // Full volume is written without a tag. A lower one, say 40, gives "name.v40.wav", and the
        // tag is only used for 1 to 99.
        if (v == 100) {
            EXPECT_EQ(f, std::string(name) + ".wav");
        } else {
            EXPECT_EQ(f, std::string(name) + ".v" + std::to_string(v) + ".wav");
            EXPECT_GT(v, 0);
            EXPECT_LT(v, 100);
        }
    }
    EXPECT_LT(sndVolume("rain"), 100) << "ambient loops play quietly";
    EXPECT_EQ(sndVolume("click"), 100);
}

// ---- [SECTION] models ----

TEST(Media, MeshesParseAndNameMaterialsOfTheirLibrary) {
    const Catalogue* meshes = catFind(catalogue(), "Meshes");
    ASSERT_NE(meshes, nullptr);
    const std::string models = appDir() + "/models/";
    for (const CatEntry& e : meshes->entries) {
        SCOPED_TRACE(e.path);
        Ovo o;
        std::string error;
        ASSERT_TRUE(ovoRead(slurp(models + e.path + ".ovo"), o, error)) << error;
        ASSERT_FALSE(o.lists.empty());
        ASSERT_FALSE(o.vertices.empty());
        // The checks below take the normal from floats 3 to 5, so a vertex must be at least this
        // long.
        EXPECT_GE(o.vertexSize, 8) << "position, normal and texture coordinate come first";
        size_t triangles = 0;
        for (const Ovo::List& l : o.lists) {
            EXPECT_EQ(l.type, "TRIANGLES");
            EXPECT_EQ(l.indices.size() % 3, 0u);
            // Must be an ASSERT, because the next line reads groups[0].
            ASSERT_EQ(l.groups.size(), 1u) << "every list names its material";
            EXPECT_LT(l.groups[0], o.groups.size());
            for (uint32_t i : l.indices) ASSERT_LT(i, o.vertices.size());
            triangles += l.indices.size() / 3;
        }
        EXPECT_GT(triangles, 0u);
        for (const std::vector<float>& v : o.vertices) {
            // This is the squared length, which is 1 just when the length is 1, so no square root
            // is needed.
            float n = v[3] * v[3] + v[4] * v[4] + v[5] * v[5];
            ASSERT_NEAR(n, 1.0f, 1e-3f) << "unit normals";
        }
        // The library link resolves like the loader's: beside the mesh first, then from the root.
        ASSERT_TRUE(o.meta.count("mtllib"));
        // For "structures/sawmill" dir becomes "structures/", while an entry at the root gets no
        // prefix and no stray slash. The library name in the metadata already has its extension.
        std::string lib = o.meta["mtllib"], dir = e.dir().empty() ? "" : e.dir() + "/";
        std::string path = fs::exists(models + dir + lib) ? models + dir + lib : models + lib;
        Mtl m;
        ASSERT_TRUE(mtlRead(slurp(path), m, error)) << path << ": " << error;
        for (const std::string& g : o.groups) EXPECT_TRUE(m.diffuse.count(g)) << "material " << g << " in " << path;
    }
}

TEST(Media, LibrariesParseAndTheirTexturesExist) {
    const Catalogue* libs = catFind(catalogue(), "Mtllibs");
    const Catalogue* tex = catFind(catalogue(), "Textures");
    ASSERT_NE(libs, nullptr);
    ASSERT_NE(tex, nullptr);
    std::set<std::string> textures;
    for (const CatEntry& t : tex->entries) textures.insert(t.path);
    for (const CatEntry& e : libs->entries) {
        Mtl m;
        std::string error;
        ASSERT_TRUE(mtlRead(slurp(appDir() + "/models/" + e.path + ".mtl"), m, error)) << e.path << ": " << error;
        EXPECT_FALSE(m.diffuse.empty()) << e.path;
        // The texture name is cut at its first dot, because catalogue paths have no extension. It
        // is looked up in the entry list; no image is opened here.
        for (const std::string& t : m.textures) EXPECT_TRUE(textures.count(t.substr(0, t.find('.')))) << e.path << " " << t;
    }
}

namespace {
Ovo meshOf(const std::string& path) {
    Ovo o;
    std::string error;
    EXPECT_TRUE(ovoRead(slurp(appDir() + "/models/" + path + ".ovo"), o, error)) << path << ": " << error;
    return o;
}
// As a set, the names can be compared without regard to their order or to repeats.
std::set<std::string> groupsOf(const Ovo& o) { return std::set<std::string>(o.groups.begin(), o.groups.end()); }
} // namespace

TEST(Media, ModelsHaveThePartsTheGameDrawsOneByOne) {
    // Structures draw some parts on their own (piles by stock, a lit furnace, a fitted ground part).
    const struct {
        // 99 stands for no real upper limit. The fuel refinery must have exactly five lists, since
        // its last two are checked by number in another test.
        const char* path;
        size_t minLists, maxLists;
    } cases[] = {
        {"structures/sawmill", 10, 99},  {"structures/steelMill", 4, 99},  {"structures/loggingCamp", 6, 99},
        {"structures/farm", 7, 99},      {"structures/fuelRefinery", 5, 5}, {"structures/geothermalPowerPlant", 3, 99},
        {"structures/storage/ore", 2, 99}, {"structures/storage/fuel", 2, 99}, {"structures/dam/dam", 2, 99},
        {"structures/stripMine", 2, 99},
    };
    for (const auto& c : cases) {
        Ovo o = meshOf(c.path);
        EXPECT_GE(o.lists.size(), c.minLists) << c.path;
        EXPECT_LE(o.lists.size(), c.maxLists) << c.path;
    }
    // The piles are their resource's parts.
    Ovo saw = meshOf("structures/sawmill");
    // Parts are addressed by their position in the file, so the order of the lists matters: 2 to 5
    // are lumber and 6 to 9 are logs. A list holds a group number, which is looked up in groups
    // for the name.
    for (int i = 2; i < 6; i++) EXPECT_EQ(saw.groups[saw.lists[i].groups[0]], "RES_LUMBER");
    for (int i = 6; i < 10; i++) EXPECT_EQ(saw.groups[saw.lists[i].groups[0]], "RES_LOGS");
    // The parts fitted to the terrain stand on z = 0 at the footprint's border.
    for (const char* fitted : {"structures/stripMine", "structures/dam/dam"}) {
        Ovo o = meshOf(fitted);
        // Counts the corners of the first part that lie at height 0 on an edge of the square from
        // -3 to 3 in x and y. A vertex shared by several triangles counts each time, which does no
        // harm as only zero fails.
        int rim = 0;
        for (uint32_t i : o.lists[0].indices) {
            const std::vector<float>& v = o.vertices[i];
            if (std::fabs(v[2]) < 0.01f && (std::fabs(std::fabs(v[0]) - 3) < 0.01f || std::fabs(std::fabs(v[1]) - 3) < 0.01f)) rim++;
        }
        EXPECT_GT(rim, 0) << fitted;
    }
}

TEST(Media, StorageUnitsHaveTheirStoreAndFourFillLevelsOnOneTile) {
    // A unit draws part 0 and one of parts 1 .. 4 by its industry's stock.
    for (const char* res : {"ore", "metal", "minerals", "glass", "logs", "lumber", "produce", "food", "oil", "fuel",
                            "semiconductors", "cement", "explosives", "goods", "waste", "plastics"}) {
        const std::string path = std::string("structures/storage/") + res;
        Ovo o = meshOf(path);
        ASSERT_EQ(o.lists.size(), 5u) << path;
        for (const auto& l : o.lists) EXPECT_FALSE(l.indices.empty()) << path;
        for (const auto& v : o.vertices) {
            // The unit is centred on its tile, so half a unit to each side is the limit. Height
            // isn't restricted.
            EXPECT_LE(std::fabs(v[0]), 0.5f) << path;
            EXPECT_LE(std::fabs(v[1]), 0.5f) << path;
        }
    }
    // The flame of the refinery is its last part, textured by one cell of the 4 x 3 sheet.
    Ovo fr = meshOf("structures/fuelRefinery");
    ASSERT_EQ(fr.lists.size(), 5u);
    for (uint32_t i : fr.lists[4].indices) {
        // Floats 6 and 7 are the texture coordinates, after position and normal. One of four
        // columns is 0.25 wide and one of three rows is 0.333 high; the limits add about a
        // thousandth for rounding.
        const std::vector<float>& v = fr.vertices[i];
        EXPECT_GE(v[6], -0.001f);
        EXPECT_LE(v[6], 0.251f);
        EXPECT_GE(v[7], -0.001f);
        EXPECT_LE(v[7], 0.334f);
    }
    // Its flare stack keeps inside the first quarter of its texture: the lit
    // cell is the next quarter.
    for (uint32_t i : fr.lists[3].indices) {
        const std::vector<float>& v = fr.vertices[i];
        // Strict limits across the texture, so no vertex sits on the border of the neighbouring
        // quarter; the full height may be used.
        EXPECT_GT(v[6], 0.0f);
        EXPECT_LT(v[6], 0.25f);
        EXPECT_GE(v[7], 0.0f);
        EXPECT_LE(v[7], 1.0f);
    }
}

TEST(Media, TreesFitTheForestBatches) {
    // The forest draws a chunk's trees (up to 256) with 16-bit indices, from
    // positions, normals and texture coordinates only.
    for (const char* tree : {"trees/pine", "trees/pineDead", "trees/pineSapling"}) {
        Ovo o = meshOf(tree);
        // 256 trees of at most 255 vertices make 65280, which stays within the 65536 values of a
        // 16-bit index.
        EXPECT_LT(o.vertices.size(), 256u) << tree;
        // Eight floats are three for the position, three for the normal and two for the texture
        // coordinate.
        EXPECT_EQ(o.vertexSize, 8) << tree;
        EXPECT_EQ(o.lists.size(), 1u) << tree;
    }
}

TEST(Media, VehiclesShowTheirCargoAsResourceParts) {
    const struct {
        const char* path;
        std::set<std::string> cargo;
    } cases[] = {
        {"trains/mamut", {"RES_FOOD", "RES_FUEL", "RES_GOODS"}},
        {"trains/zlotnik", {"RES_FOOD", "RES_FUEL", "RES_GOODS"}},
        {"trains/hermes", {}},
        {"trains/flatCar", {"RES_METAL", "RES_LOGS", "RES_LUMBER"}},
        {"trains/hopperWooden", {"RES_ORE", "RES_MINERALS", "RES_WASTE", "RES_PLASTICS"}},
        {"trains/tankerSmall", {"RES_OIL", "RES_FUEL", "RES_CEMENT"}},
        {"trains/boxcarTiny", {"RES_GLASS", "RES_SEMICONDUCTORS", "RES_EXPLOSIVES", "RES_GOODS"}},
        {"trains/reeferComposite", {"RES_PRODUCE", "RES_FOOD"}},
    };
    for (const auto& c : cases) {
        std::set<std::string> res;
        for (const std::string& g : groupsOf(meshOf(c.path)))
            if (g.rfind("RES_", 0) == 0) res.insert(g);
        // The sets must be equal, so a surplus cargo fails as much as a missing one. A vehicle
        // with an empty set, like trains/hermes, must have no RES_ part at all. Groups without
        // that prefix don't take part.
        EXPECT_EQ(res, c.cargo) << c.path;
    }
    // Lengths follow the vehicle table, along y as the train drawing places
    // them: two model units over the couplers for the stored 0x40000 (half
    // a tile, which the drawing's scale of 0.25 gives back).
    const struct {
        const char* path;
        float length;
    } lengths[] = {{"trains/hopper", 2.0f}, {"trains/dodo", 2.667f}, {"trains/skugg", 1.2f}, {"trains/reeferTiny", 0.6f}};
    for (const auto& l : lengths) {
        Ovo o = meshOf(l.path);
        // The limits start reversed and far out, so the first vertex replaces both.
        float lo = 1e9f, hi = -1e9f;
        for (const auto& v : o.vertices) lo = std::min(lo, v[1]), hi = std::max(hi, v[1]);
        EXPECT_NEAR(hi - lo, l.length, 0.01f) << l.path;
        // Ends at equal distance from 0 sum to 0: a hopper of length 2 has to run from -1 to 1.
        EXPECT_NEAR(hi + lo, 0.0f, 0.01f) << l.path << " is centred";
    }
}

TEST(Media, ShapesWindOutwards) {
    // Faces are culled from behind: each face of a box must point away from its centre.
    GeoModel m;
    // Opens the one list that the three shapes are added to; all triangles are then read from
    // lists[0].
    geoList(m, "x");
    geoBox(m, 1, 2, 3, 2, 4, 7);
    geoCylinder(m, 0, {10, 0, 0}, 2, 0.5f, 0.5f, 8);
    geoWedge(m, 20, 0, 22, 1, 0, 1, true);
    // One inner point per shape. The box from (1, 2, 3) to (2, 4, 7) has its middle at (1.5, 3,
    // 5), and the cylinder starts at x = 10 with length 2, hence 11. For a convex shape any point
    // behind all its faces would do.
    GeoVec centres[3] = {{1.5f, 3, 5}, {11, 0, 0}, {21, 0.5f, 0.3f}};
    const std::vector<uint32_t>& idx = m.lists[0].indices;
    ASSERT_EQ(idx.size() % 3, 0u);
    for (size_t t = 0; t < idx.size(); t += 3) {
        const float* a = m.vertices[idx[t]].p;
        const float* b = m.vertices[idx[t + 1]].p;
        const float* c = m.vertices[idx[t + 2]].p;
        float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product of two edges, which points to the side from which the corners run
        // counter-clockwise.
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        // The shapes stand far apart along x, so a corner's x tells which shape its triangle
        // belongs to: below 5 the box, below 15 the cylinder, otherwise the wedge.
        GeoVec ctr = centres[a[0] < 5 ? 0 : a[0] < 15 ? 1 : 2];
        // The dot product of the normal with the way from the centre to the face is positive when
        // both point outwards. A triangle without area gives 0 and fails too.
        float out = n[0] * (a[0] - ctr.x) + n[1] * (a[1] - ctr.y) + n[2] * (a[2] - ctr.z);
        EXPECT_GT(out, 0) << "triangle " << t / 3;
    }
}

// ---- [SECTION] armatures ----

TEST(Media, ArmaturesParseWithTheBonesTheGameReads) {
    const Catalogue* cat = catFind(catalogue(), "Armatures");
    ASSERT_NE(cat, nullptr);
    for (const CatEntry& e : cat->entries) {
        Bvhs b;
        std::string error;
        ASSERT_TRUE(bvhsRead(slurp(appDir() + "/armatures/" + e.path + ".bvhs"), b, error)) << e.path << ": " << error;
        EXPECT_FALSE(b.frames.empty()) << e.path;
    }
    Bvhs d;
    std::string error;
    ASSERT_TRUE(bvhsRead(slurp(appDir() + "/armatures/oilDerrick.bvhs"), d, error)) << error;
    // The pointers lead into d.bones, so that vector must not change while the map is in use.
    std::map<std::string, const Bvhs::Bone*> bones;
    for (const Bvhs::Bone& bone : d.bones) bones[bone.name] = &bone;
    // This has to be asserted before the lookups below: operator[] would insert a null pointer for
    // a missing name, and it would then be dereferenced.
    for (const char* name : {"Front", "Pump", "BackConnector", "Rotator"}) ASSERT_TRUE(bones.count(name)) << name;
    // The derricks pose frames up to 180 and blend into the next one.
    EXPECT_GE(d.frames.size(), 181u);
    // The linkage holds together: the beam's back end moves with the pitman arms
    // and the rod with the horse head, in every frame.
    const Bvhs::Bone* front = bones["Front"];
    const Bvhs::Bone* back = bones["BackConnector"];
    const Bvhs::Bone* pump = bones["Pump"];
    double maxLift = 0;
    for (const std::vector<double>& f : d.frames) {
        // The first channel of Front is read as an angle in degrees. The frames store positions
        // including the bone's rest offset, so the offset is taken off to get the pure movement.
        // At 0 degrees both lift and rod are 0; at 30 degrees the rod has risen by half of
        // frontLen and the back end has sunk by half of backLen.
        double theta = f[front->firstChannel] * 3.14159265358979 / 180;
        double lift = f[back->firstChannel + 2] - back->offset[2];
        double rod = f[pump->firstChannel + 2] - pump->offset[2];
        EXPECT_NEAR(-pumpjack.backLen * std::sin(theta), lift, 1e-4);
        EXPECT_NEAR(pumpjack.frontLen * std::sin(theta), rod, 1e-4);
        maxLift = std::max(maxLift, lift);
    }
    EXPECT_NEAR(maxLift, pumpjack.crankR, 1e-3) << "a full stroke";
    EXPECT_EQ(d.frames.front(), d.frames.back()) << "the stroke loops";
}

// ---- [SECTION] name chains ----

namespace {

// Reads a chain file as the game does and generates with its algorithm.
struct Chain {
    // text and next share their index, which is the number of a syllable. Each pair in next is a
    // following syllable and its weight. Names start from entry 0, and a step to an entry with
    // empty text ends the name.
    std::vector<std::string> text;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> next;
    std::set<int64_t> forbidden;
};

bool chainRead(const std::string& b, Chain& c, std::string& error) {
    size_t at = 0;
    // Reads the next number and moves on, or returns false without moving if fewer than four bytes
    // are left.
    auto u32 = [&](uint32_t& v) {
        if (at + 4 > b.size()) return false;
        v = le32(b, at);
        at += 4;
        return true;
    };
    uint32_t tag, n;
    // The tags are letters read as little-endian numbers: 0x4C4C5953 is the bytes 53 59 4C 4C,
    // "SYLL". The order in the condition counts, since each call moves the read position.
    if (!u32(tag) || tag != 0x4C4C5953 || !u32(n)) return error = "SYLL", false;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t len;
        if (!u32(len) || at + len > b.size()) return error = "syllable", false;
        c.text.push_back(b.substr(at, len));
        at += len;
    }
    if (!u32(tag) || tag != 0x544E4F43) return error = "CONT", false;
    // This section has no count of its own; it holds one record for each syllable read above.
    c.next.resize(n);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t k;
        if (!u32(k)) return error = "count", false;
        for (uint32_t j = 0; j < k; j++) {
            uint32_t idx, w;
            // Refusing an index beyond the syllables here lets generate index text and next
            // without checks.
            if (!u32(idx) || !u32(w) || idx >= n) return error = "continuation", false;
            c.next[i].push_back({idx, w});
        }
    }
    uint32_t m;
    if (!u32(tag) || tag != 0x42524F46 || !u32(m)) return error = "FORB", false;
    for (uint32_t i = 0; i < m; i++) {
        uint32_t h;
        if (!u32(h)) return error = "hash", false;
        // Going through int32_t keeps the sign: a stored 0xFFFFFFFF becomes -1 and not 4294967295.
        c.forbidden.insert((int64_t)(int32_t)h);
    }
    return at == b.size() || (error = "trailing bytes", false);
}

// A linear congruential generator with 48 bits of state, using the constants of java.util.Random.
// draw returns the upper 32 bits: from state 1 the next state is 0x5DEECE678, and the result is
// 0x5DEEC.
struct Rng48 {
    uint64_t state;
    uint32_t draw() {
        state = (state * 0x5DEECE66DULL + 11) & ((1ULL << 48) - 1);
        return (uint32_t)(state >> 16);
    }
};

// Extends out by one syllable after s and calls itself for the rest, going back when a choice
// leads nowhere. start is where the name begins in out. On false out is as long as it was on
// entry, so the caller can try its next choice.
bool generate(const Chain& c, Rng48& g, std::string& out, size_t start, uint32_t s, int depth) {
    // The depth limit ends chains that run in circles; the caller takes it as a dead end.
    if (depth == 0) return false;
    uint64_t total = 0;
    for (auto& [i, w] : c.next[s]) total += w;
    // Covers a syllable without continuations and also keeps the modulo below from dividing by
    // zero.
    if (total == 0) return false;
    size_t mark = out.size();
    // Weighted choice: with weights 1 and 3 the total is 4, so f = 0 takes the first and f = 1 to
    // 3 the second. As f is below the total, the search stops inside the list.
    uint64_t f = g.draw() % total, sum = 0;
    size_t k = c.next[s].size(), i = 0;
    while ((sum += c.next[s][i].second) <= f) i++;
    // Begins with the drawn continuation and goes round the list, so each one is tried at most
    // once before giving up.
    for (size_t tries = 0; tries < k; tries++, i = (i + 1) % k) {
        uint32_t n = c.next[s][i].first;
        if (!c.text[n].empty()) {
            const std::string& prev = c.text[s];
            std::string t = c.text[n];
            // A syllable at the start of the name or after a hyphen gets a capital; the distance
            // between the ASCII cases is 32. t is a copy, so the chain itself stays as read.
            if ((prev.empty() || prev.back() == '-') && t[0] >= 'a' && t[0] <= 'z') t[0] = (char)(t[0] - 32);
            out += t;
            if (!generate(c, g, out, start, n, depth - 1)) {
                out.resize(mark);
                continue;
            }
        }
        // Reached when the name ended here or when the recursion completed it. A forbidden name is
        // cut back to the mark and the next continuation is tried.
        if (!c.forbidden.count(ncNameHash(out.substr(start)))) return true;
        out.resize(mark);
    }
    return false;
}

} // namespace

TEST(Media, NameChainsReadBackAndMakeNames) {
    EXPECT_EQ(ncNameHash("Ab"), 9832);
    // The hash ignores case, so a forbidden name is recognised whatever its capitals.
    EXPECT_EQ(ncNameHash("Ab"), ncNameHash("aB"));
    for (const char* name : nameChains) {
        SCOPED_TRACE(name);
        Chain c;
        std::string error;
        ASSERT_TRUE(chainRead(slurp(appDir() + "/nameGen/" + name + ".bin"), c, error)) << error;
        ASSERT_GT(c.text.size(), 10u);
        EXPECT_TRUE(c.text[0].empty());
        std::set<std::string> names;
        for (uint64_t seed = 0; seed < 300; seed++) {
            // The seed is mixed with the multiplier and cut to 48 bits, as java.util.Random does
            // with its seed, so neighbouring seeds don't start from bare small states.
            Rng48 g{(seed ^ 0x5DEECE66DULL) & ((1ULL << 48) - 1)};
            std::string n;
            ASSERT_TRUE(generate(c, g, n, 0, 0, 60)) << "seed " << seed;
            ASSERT_GE(n.size(), 2u);
            EXPECT_TRUE(n[0] >= 'A' && n[0] <= 'Z') << n;
            EXPECT_LE(n.size(), 20u) << n;
            EXPECT_FALSE(c.forbidden.count(ncNameHash(n))) << n;
            names.insert(n);
        }
        // Of 300 seeds more than half must lead to different names.
        EXPECT_GT(names.size(), 150u) << "names vary";
    }
}

TEST(Media, NameChainSourceFaultsAreReported) {
    std::vector<uint8_t> out;
    std::string error;
    // error is the expected beginning of the message, the number of the faulty line. The text
    // without an end syllable has no single line at fault and is reported as 0.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"start ab 1\nend cd\n", "2: "},
        {"start ab 1\nfinish cd 1\n", "2: "},
        {"start ab 0\nend cd 1\n", "1: "},
        {"start ab 1\nend cd 1 extra\n", "2: "},
        {"start ab 1\n", "0: "},
        {"start ab 1\nend cd 1\nforbid\n", "3: "},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ncBuild(c.text, out, error)) << c.text;
        // rfind with position 0 only matches at the beginning, so the wording after the line
        // number is free to change.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
    ASSERT_TRUE(ncBuild("start ber- 1\nend lin 1\nforbid Ber-Lan\n", out, error)) << error;
    Chain c;
    ASSERT_TRUE(chainRead(std::string(out.begin(), out.end()), c, error)) << error;
    Rng48 g{1};
    std::string n;
    ASSERT_TRUE(generate(c, g, n, 0, 0, 5));
    // With a single start and a single end the result doesn't depend on the random numbers. It
    // shows the capital at the beginning and after the hyphen.
    EXPECT_EQ(n, "Ber-Lin");
}

// ---- [SECTION] music ----

TEST(Media, MidiPiecesAreStandardMidiFiles) {
    for (const char* piece : musPieces) {
        SCOPED_TRACE(piece);
        std::string m = slurp(appDir() + "/music/" + piece);
        // 14 bytes of file header and 8 of track header.
        ASSERT_GE(m.size(), 22u);
        // The lengths are given explicitly because a string built from the bare literal would end
        // at its first zero byte.
        EXPECT_EQ(m.substr(0, 8), std::string("MThd\0\0\0\6", 8));
        EXPECT_EQ(m[9], 0) << "format 0";
        EXPECT_EQ(m.substr(10, 2), std::string("\0\1", 2));
        EXPECT_EQ(m.substr(14, 4), "MTrk");
        // MIDI numbers are big-endian, so le32 can't be used. The single track must fill the rest
        // of the file.
        uint32_t len = (uint8_t)m[18] << 24 | (uint8_t)m[19] << 16 | (uint8_t)m[20] << 8 | (uint8_t)m[21];
        ASSERT_EQ(22 + len, m.size());
        EXPECT_EQ(m.substr(m.size() - 3), std::string("\xFF\x2F\x00", 3));
        // Walk the events: delta times, running status not used, notes balanced.
        size_t at = 22;
        int on = 0, off = 0;
        uint64_t ticks = 0;
        while (at < m.size()) {
            uint32_t d = 0;
            // A delta time has seven bits in each byte, and a set high bit means another byte
            // follows: 83 60 is 3 * 128 + 96 = 480.
            do d = d << 7 | ((uint8_t)m[at] & 0x7F);
            while ((uint8_t)m[at++] & 0x80);
            ticks += d;
            uint8_t st = (uint8_t)m[at++];
            ASSERT_TRUE(st & 0x80) << "status byte at " << at;
            if (st == 0xFF) {
                // Steps over the type, then over the length byte and as many data bytes as it
                // says. This reads lengths of one byte, up to 127.
                at++;
                at += 1 + (uint8_t)m[at];
            } else {
                uint8_t kind = st & 0xF0;
                if (kind == 0x90) on++;
                if (kind == 0x80) off++;
                // Program change and channel pressure carry one data byte, the other channel
                // messages two. A wrong step would land on a data byte and fail the status check
                // on the next pass.
                at += (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            }
        }
        EXPECT_EQ(at, m.size());
        EXPECT_EQ(on, off);
        EXPECT_GT(on, 50);
        EXPECT_GT(ticks, 16u * 4 * 480);
    }
}

TEST(Media, PlaylistsNameTheirPiecesWithVolumes) {
    for (const char* list : {"syncOff", "syncOn"}) {
        SCOPED_TRACE(list);
        std::istringstream in(slurp(appDir() + "/music/" + std::string(list) + ".m3u8"));
        int entries = 0;
        float volume = 1.0f;
        for (std::string l; std::getline(in, l);) {
            // Tested before the general case, because a volume line also starts with '#'; other
            // lines starting with '#' are skipped.
            if (l.rfind("#EXTVOL:", 0) == 0) {
                volume = std::stof(l.substr(8));
                EXPECT_GT(volume, 0.0f);
                EXPECT_LE(volume, 1.0f);
            } else if (l.empty() || l[0] != '#') {
                EXPECT_TRUE(fs::is_regular_file(appDir() + "/music/" + l)) << l;
                EXPECT_EQ(l.substr(l.rfind('.')), ".mid");
                entries++;
            }
        }
        EXPECT_EQ(entries, 4);
    }
}
