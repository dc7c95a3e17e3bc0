// Every committed seed and every kept finding of the fuzz targets, fed
// through the same target body as in the fuzz build: one test per file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "FuzzTarget.h"

namespace {

#define KVR_FUZZ_ENTRY(name) &fuzzTarget_##name,
const FuzzTarget* const TARGETS[] = {KVR_FUZZ_TARGETS(KVR_FUZZ_ENTRY)};
#undef KVR_FUZZ_ENTRY

struct Input {
    const FuzzTarget* target;
    std::string path;  // below KVR_FUZZ_DATA
};

void PrintTo(const Input& input, std::ostream* out) { *out << input.path; }

std::vector<std::string> listFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<Input> allInputs() {
    std::vector<Input> inputs;
    for (const FuzzTarget* t : TARGETS)
        for (const char* kind : {"corpus", "regressions"})
            for (const std::string& name : listFiles(std::string(KVR_FUZZ_DATA) + "/" + kind + "/" + t->name))
                inputs.push_back({t, std::string(kind) + "/" + t->name + "/" + name});
    return inputs;
}

bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    fclose(f);
    return true;
}

class FuzzInput : public ::testing::TestWithParam<Input> {};

// Each target finds its state as a fuzz program would: set up once in the
// process, before its first input; the body aborts on any failure but a
// refusal of the file.
TEST_P(FuzzInput, IsReadOrRefused) {
    const Input& input = GetParam();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readFile(std::string(KVR_FUZZ_DATA) + "/" + input.path, &bytes)) << input.path;
    static std::set<const FuzzTarget*> setUp;
    if (input.target->setUp && setUp.insert(input.target).second) input.target->setUp();
    fuzzRun(input.target, bytes.data(), bytes.size());
}

std::string testName(const ::testing::TestParamInfo<Input>& info) {
    std::string name;
    for (char c : info.param.path) name += isalnum((unsigned char)c) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzInput, ::testing::ValuesIn(allInputs()), testName);

// The seeds are committed: a target without any would fuzz from nothing.
TEST(FuzzCorpus, EveryTargetHasSeeds) {
    for (const FuzzTarget* t : TARGETS)
        EXPECT_FALSE(listFiles(std::string(KVR_FUZZ_DATA) + "/corpus/" + t->name).empty()) << t->name;
}

}  // namespace
