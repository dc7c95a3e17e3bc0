#include "NameChains.h"

#include <cstdlib>
#include <sstream>

const char* const nameChains[4] = {"british", "stellar", "storage", "nameys"};

int32_t ncNameHash(std::string_view name) {
    uint32_t h = 7; // wrapping arithmetic of a signed 32-bit value
    for (char ch : name) {
        int c = (signed char)ch;
        if (c >= 'A' && c <= 'Z') c += 32;
        h = h * 31u + (uint32_t)c;
    }
    return (int32_t)h;
}

namespace {

struct NcSyllable {
    std::string text;
    int kind; // 0 start, 1 middle, 2 end, 3 solo
    uint32_t weight;
};

void put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; i++) o.push_back((uint8_t)(v >> (8 * i)));
}
// Byte by byte: g++ 12 misreads a range insert into an empty vector as an
// overflow (-Wstringop-overflow).
void putTag(std::vector<uint8_t>& o, const char* tag) {
    for (int i = 0; i < 4; i++) o.push_back((uint8_t)tag[i]);
}

} // namespace

// Syllable 0 starts every name and syllable 1 ends it (both empty); the listed
// syllables follow in file order. Start continues to every start and solo
// syllable, a start syllable to every middle and end, a middle to every end,
// and ends and solos to the end syllable.
bool ncBuild(std::string_view source, std::vector<uint8_t>& out, std::string& error) {
    std::vector<NcSyllable> syl = {{"", -1, 0}, {"", -1, 0}};
    std::vector<int32_t> forbidden;
    std::istringstream in{std::string(source)};
    std::string line;
    int lineNo = 0;
    static const char* const kinds[4] = {"start", "middle", "end", "solo"};
    while (std::getline(in, line)) {
        lineNo++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string kind, text, weight, extra;
        words >> kind >> text;
        if (kind == "forbid") {
            size_t at = line.find("forbid") + 7;
            std::string name = at < line.size() ? line.substr(at) : "";
            if (name.empty()) {
                error = std::to_string(lineNo) + ": forbid without a name";
                return false;
            }
            forbidden.push_back(ncNameHash(name));
            continue;
        }
        words >> weight;
        int k = -1;
        for (int i = 0; i < 4; i++)
            if (kind == kinds[i]) k = i;
        char* end = nullptr;
        unsigned long w = std::strtoul(weight.c_str(), &end, 10);
        if (k < 0 || text.empty() || weight.empty() || *end || w == 0 || w > 1000 || (words >> extra)) {
            error = std::to_string(lineNo) + ": expected KIND TEXT WEIGHT (kinds start, middle, end, solo; weight 1 .. 1000)";
            return false;
        }
        syl.push_back({text, k, (uint32_t)w});
    }
    int counts[4] = {0, 0, 0, 0};
    for (size_t i = 2; i < syl.size(); i++) counts[syl[i].kind]++;
    if (!counts[0] || !counts[2]) {
        error = "0: a chain needs start and end syllables";
        return false;
    }

    out.clear();
    putTag(out, "SYLL");
    put32(out, (uint32_t)syl.size());
    for (const NcSyllable& s : syl) {
        put32(out, (uint32_t)s.text.size());
        out.insert(out.end(), s.text.begin(), s.text.end());
    }
    putTag(out, "CONT");
    for (size_t i = 0; i < syl.size(); i++) {
        std::vector<std::pair<uint32_t, uint32_t>> next;
        int from = i == 0 ? -2 : i == 1 ? -3 : syl[i].kind;
        for (size_t j = 2; j < syl.size(); j++) {
            int to = syl[j].kind;
            bool ok = (from == -2 && (to == 0 || to == 3)) || (from == 0 && (to == 1 || to == 2)) || (from == 1 && to == 2);
            // Names of a start and an end are more common than three-part ones.
            if (ok) next.push_back({(uint32_t)j, syl[j].weight * (to == 1 ? 1u : 3u)});
        }
        if (from == 2 || from == 3) next.push_back({1, 1});
        put32(out, (uint32_t)next.size());
        for (auto& [index, weight] : next) {
            put32(out, index);
            put32(out, weight);
        }
    }
    putTag(out, "FORB");
    put32(out, (uint32_t)forbidden.size());
    for (int32_t h : forbidden) put32(out, (uint32_t)h);
    return true;
}

bool genNameChains(const GenContext& ctx, std::string& error) {
    if (!genResetDir(genOutPath(ctx, "nameGen"), error)) return false;
    for (const char* name : nameChains) {
        std::string src = ctx.assetsDir + "/names/" + name + ".txt", text;
        if (!genReadFile(src, text, error)) return false;
        std::vector<uint8_t> bin;
        if (!ncBuild(text, bin, error)) {
            error = src + ":" + error;
            return false;
        }
        if (!genWriteFile(genOutPath(ctx, std::string("nameGen/") + name + ".bin"), bin.data(), bin.size(), error))
            return false;
    }
    return true;
}
