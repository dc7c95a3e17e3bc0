// Every committed seed and every kept finding of the fuzz targets, fed
// through the same target body as in the fuzz build: one test per file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "AudioFuzz.h"
#include "DeclarationLookup.h"
#include "FuzzTarget.h"
#include "KVR_ID.h"
#include "Scene.h"
#include "SceneSave.h"
#include "structures/Structure.h"
#include "vehicles/Train.h"
#include "TestPaths.h"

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

// The Ogg target's mutator mends page checksums. Mending a good file
// changes nothing; a page changed where the decoder does not look (the
// encoder's name in the comment header) is dropped by the page reader, and
// the file refused, until its checksum is mended.
TEST(FuzzOggPages, MendedChecksumsLetChangedPagesThrough) {
    std::vector<uint8_t> good;
    ASSERT_TRUE(readFile(std::string(KVR_FUZZ_DATA) + "/corpus/ogg/mono8k.ogg", &good));
    auto frames = [](std::vector<uint8_t> bytes) {  // -1: refused
        long n = -1;
        AudioFormat format;
        InputStream s{};  // outside the body: its finalizer runs after the body's end
        TRY {
            s = oggInputStream(&format, memoryInputStream(bytes.size(), bytes.data()));
            FINALLY(0, inputStreamCloseV, &s);
            std::vector<uint8_t> buffer(format.bytesPerFrame * 256);
            long total = 0;
            while (size_t got = s.read(&s, buffer.size(), buffer.data())) total += (long)(got / format.bytesPerFrame);
            n = total;
        } CATCH(EXC_IO | EXC_FORMAT) {
        } END_TRY
        return n;
    };
    std::vector<uint8_t> mended = good;
    EXPECT_EQ(fuzzOggMendPages(mended.data(), mended.size()), 3u);
    EXPECT_EQ(mended, good);
    const long all = frames(good);
    EXPECT_GT(all, 0);

    std::vector<uint8_t> changed = good;
    auto vendor = std::search(changed.begin(), changed.end(), std::begin("Xiph"), std::end("Xiph") - 1);
    ASSERT_NE(vendor, changed.end());
    *vendor = 'Y';
    EXPECT_EQ(frames(changed), -1);
    EXPECT_EQ(fuzzOggMendPages(changed.data(), changed.size()), 3u);
    EXPECT_EQ(frames(changed), all);
    // A page cut short, and bytes with no page, are left as they are.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    EXPECT_EQ(fuzzOggMendPages(cut.data(), cut.size()), 2u);
    std::vector<uint8_t> none(40, 'O');
    EXPECT_EQ(fuzzOggMendPages(none.data(), none.size()), 0u);
}

// The save seeds reach every structure reader there is (the records name
// their reader): a kind that no seed holds is never fuzzed.
TEST(FuzzCorpus, TheSaveSeedsHoldEveryStructureKind) {
    for (const char* target : {"sceneSave", "mapFile"}) {
        std::vector<uint8_t> all;
        const std::string folder = std::string(KVR_FUZZ_DATA) + "/corpus/" + target;
        for (const std::string& name : listFiles(folder)) ASSERT_TRUE(readFile(folder + "/" + name, &all));
        int readers = 0;
        for (size_t i = 0; i < kvrDeclarationsSize; i++) {
            const ZefType* d = kvrDeclarations[i];
            if (d->kind != ZEF_KIND_FUNCTION || !zefGetAttribute(d, "structure")) continue;
            readers++;
            const uint32_t length = (uint32_t)strlen(d->name);
            std::string key(reinterpret_cast<const char*>(&length), 4);
            key += d->name;
            EXPECT_NE(std::search(all.begin(), all.end(), key.begin(), key.end()), all.end()) << target << ": " << d->name;
        }
        EXPECT_GT(readers, 30);
    }
}

// The whole save among the seeds has trains at work: one runs, one loads,
// two shunt in a depot.
TEST(FuzzCorpus, TheSaveSeedsHoldTrainsMovingLoadingAndShunting) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readFile(std::string(KVR_FUZZ_DATA) + "/corpus/sceneSave/every.sav", &bytes));
    // The chains the structures are named from, as the target reads them.
    fuzzTarget_sceneSave.setUp();
    // A target of this process may have left its game running.
    if (scene.disposable.name && disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
    sceneInit0("seed");
    int moving = 0, loading = 0, shunting = 0;
    TRY {
        FINALLY(0, disposeV, &scene.disposable);
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        sceneLoad(&in);
        for (size_t i = 0; i < scene.map.trains.count; i++) {
            const Train* t = static_cast<const Train*>(scene.map.trains.slots[i].v);
            moving += t->state == TRAIN_STATE_MOVING && !t->depot;
            loading += t->state == TRAIN_STATE_LOADING;
            shunting += t->mode == TRAIN_MODE_SHUNT && t->shuntPartner;
        }
    } CATCH(EXC_ANY) {
        exceptionPrint();
        ADD_FAILURE() << "the seed does not load";
    } END_TRY
    EXPECT_GE(moving, 1);
    EXPECT_GE(loading, 1);
    EXPECT_GE(shunting, 2);
}

}  // namespace
