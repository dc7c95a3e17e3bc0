// Markov name chains: file reading and its faults, generation, the name hash,
// and the four generated chain files.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KVRIO.h"
#include "Markov.h"
#include "Memory.h"
#include "NameGen.h"
#include "UserFolder.h"

namespace {

// A chain file from a table: syllable texts, continuations {index, weight}
// per syllable, forbidden names (hashed here).
struct ChainSpec {
    std::vector<std::string> syllables;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> continuations;
    std::vector<std::string> forbidden;
};

std::vector<uint8_t> chainBytes(const ChainSpec& spec, uint32_t forbTag = MARKOV_TAG_FORB) {
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    kvrIOWriteU(&out, MARKOV_TAG_SYLL);
    kvrIOWriteU(&out, (uint32_t)spec.syllables.size());
    for (const std::string& s : spec.syllables) kvrIOWriteStr(&out, s.c_str());
    kvrIOWriteU(&out, MARKOV_TAG_CONT);
    for (const auto& list : spec.continuations) {
        kvrIOWriteU(&out, (uint32_t)list.size());
        for (auto [index, weight] : list) {
            kvrIOWriteU(&out, index);
            kvrIOWriteU(&out, weight);
        }
    }
    kvrIOWriteU(&out, forbTag);
    kvrIOWriteU(&out, (uint32_t)spec.forbidden.size());
    for (const std::string& f : spec.forbidden) kvrIOWriteI(&out, (int32_t)markovNameHash(f.data(), f.size()));
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer.data), static_cast<uint8_t*>(buffer.data) + out.written);
    out.close(&out);
    ofree(LOC, buffer.data);
    return bytes;
}

// Reads bytes into chain; returns "" or the failure's code and message.
std::string readChain(MarkovChain* chain, const std::vector<uint8_t>& bytes) {
    std::string error;
    TRY {
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        markovChainInit(chain, &in);
    } CATCH(EXC_ANY) {
        char text[200];
        snprintf(text, sizeof text, "%#x %s", exceptionCurrent()->code, exceptionCurrent()->message);
        error = text;
    } END_TRY
    return error;
}

struct Generated {
    bool ok;
    std::string name;
};

Generated generate(MarkovChain* chain, uint64_t seed, uint32_t depth, const std::string& prefix = "") {
    MarkovRandom g = {seed, 0x5DEECE66DULL, 0xB};
    PList list;
    pListInit(&list, 16, 1);
    pListAddV(&list, prefix.size(), prefix.data());
    bool ok = markovChainGenerate(chain, &g, &list, prefix.size(), &chain->syllables[0], depth);
    Generated out = {ok, std::string(static_cast<char*>(list.data), list.count)};
    pListUninit(&list);
    return out;
}

// start -> ber- -> lin -> end
const ChainSpec BERLIN = {{"", "ber-", "lin", ""}, {{{1, 1}}, {{2, 1}}, {{3, 1}}, {}}, {}};

}  // namespace

TEST(Markov, NameHashIgnoresAsciiCase) {
    EXPECT_EQ(markovNameHash("Ab", 2), 9832);
    EXPECT_EQ(markovNameHash("aB", 2), 9832);
    EXPECT_EQ(markovNameHash("", 0), 7);
    // Wraps as a signed 32-bit value and is sign-extended.
    const char* longName = "Zzzzzzzzzzzzzzzzzzzz";
    int64_t h = markovNameHash(longName, strlen(longName));
    EXPECT_EQ(h, (int64_t)(int32_t)h);
}

TEST(Markov, ChainGeneratesCapitalisedSyllablesAndRoundTrips) {
    MarkovChain chain;
    ASSERT_EQ(readChain(&chain, chainBytes(BERLIN)), "");
    ASSERT_EQ(chain.syllableCount, 4u);
    EXPECT_EQ(chain.syllables[1].totalWeight, 1u);
    Generated g = generate(&chain, 42, 8);
    EXPECT_TRUE(g.ok);
    EXPECT_EQ(g.name, "Ber-Lin");
    // The hash covers only the name after start.
    g = generate(&chain, 42, 8, "Old ");
    EXPECT_TRUE(g.ok);
    EXPECT_EQ(g.name, "Old Ber-Lin");

    // Written again, the chain reads back byte for byte.
    MemoryBuffer buffer = {0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    markovChainWrite(&chain, &out);
    std::vector<uint8_t> again(static_cast<uint8_t*>(buffer.data), static_cast<uint8_t*>(buffer.data) + out.written);
    out.close(&out);
    ofree(LOC, buffer.data);
    EXPECT_EQ(again, chainBytes(BERLIN));
    dispose(&chain.disposable);
}

TEST(Markov, ForbiddenNamesAndDepthLimit) {
    // start -> {a-, b-} ; a- -> {x, y}; b- -> {x}; x, y -> end
    ChainSpec spec = {{"", "a-", "b-", "x", "y", ""},
                      {{{1, 5}, {2, 5}}, {{3, 1}, {4, 1}}, {{3, 1}}, {{5, 1}}, {{5, 1}}, {}},
                      {"A-X", "b-x"}};
    MarkovChain chain;
    ASSERT_EQ(readChain(&chain, chainBytes(spec)), "");
    for (uint64_t seed = 0; seed < 50; seed++) {
        Generated g = generate(&chain, seed * 7919, 8);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.name, "A-Y") << seed;
    }
    // Three syllables are needed: depth 2 fails and leaves the list as it was.
    Generated g = generate(&chain, 1, 2, "keep");
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.name, "keep");
    dispose(&chain.disposable);

    // Every path forbidden: false, list unchanged.
    spec.forbidden.push_back("a-y");
    ASSERT_EQ(readChain(&chain, chainBytes(spec)), "");
    g = generate(&chain, 3, 8, "x");
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.name, "x");
    dispose(&chain.disposable);

    // Each level of the walk takes one of depth, the start included: depth 1
    // makes nothing, depth 2 only one syllable straight to the end.
    ChainSpec single = {{"", "solo", "duo", ""}, {{{1, 1}, {2, 1}}, {{3, 1}}, {{1, 1}}, {}}, {}};
    ASSERT_EQ(readChain(&chain, chainBytes(single)), "");
    EXPECT_FALSE(generate(&chain, 5, 1).ok);
    for (uint64_t seed = 0; seed < 20; seed++) {
        g = generate(&chain, seed * 104729, 2);
        EXPECT_TRUE(g.ok);
        EXPECT_EQ(g.name, "Solo");
    }
    dispose(&chain.disposable);
}

// A chain whose only path loops without an end: two continuations at every
// level would be 2^63 walks at depth 64. The search stops after a bounded
// number of syllables with an error, and the list is as it was.
TEST(Markov, ChainWithoutAReachableEndGivesUp) {
    const std::vector<uint8_t> bytes = regressionBytes("markov-no-end.bin");
    MarkovChain chain;
    ASSERT_EQ(readChain(&chain, bytes), "");
    ASSERT_EQ(chain.syllableCount, 2u);
    MarkovRandom g = {1, 0x5DEECE66DULL, 0xB};
    PList list;
    pListInit(&list, 16, 1);
    pListAddV(&list, 4, "keep");
    uint32_t code = 0;
    std::string message = messageOf([&] { markovChainGenerate(&chain, &g, &list, 4, &chain.syllables[0], 64); }, &code);
    EXPECT_EQ(code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(message, "No name within 1048576 syllables");
    EXPECT_EQ(std::string(static_cast<char*>(list.data), list.count), "keep");
    pListUninit(&list);
    dispose(&chain.disposable);
}

TEST(Markov, ZeroWeightsFail) {
    ChainSpec spec = {{"", "a", ""}, {{{1, 0}}, {{2, 1}}, {}}, {}};
    MarkovChain chain;
    ASSERT_EQ(readChain(&chain, chainBytes(spec)), "");
    Generated g = generate(&chain, 5, 4);
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.name, "");
    dispose(&chain.disposable);
}

TEST(Markov, FileFaults) {
    std::vector<uint8_t> good = chainBytes(BERLIN);
    std::vector<uint8_t> badFirst = good;
    badFirst[0] = 'X';
    // Truncated inside the third syllable text (header 8, "" 4, "ber-" 8, then 4 of "lin").
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 8 + 4 + 8 + 5);
    ChainSpec outOfBounds = BERLIN;
    outOfBounds.continuations[1] = {{9, 1}};
    std::vector<uint8_t> hugeCount = {'S', 'Y', 'L', 'L', 0xFF, 0xFF, 0xFF, 0x7F};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"first tag", badFirst, "0xf00 Expected 0x4c4c5953, got 0x4c4c5958"},
        {"third tag", chainBytes(BERLIN, 0x12345678), "0xf00 Expected 0x42524f46, got 0x12345678"},
        {"truncated syllable", truncated, "0xf0 End of stream reading syllable 2/4"},
        {"index out of bounds", chainBytes(outOfBounds),
         "0xf00 Continuation syllable index for \"ber-\" out of bounds (9 / 4)"},
    };
    for (const Case& c : cases) {
        MarkovChain chain;
        EXPECT_EQ(readChain(&chain, c.bytes), c.error) << c.name;
        // The half-built chain was disposed: nothing left to free.
        EXPECT_EQ(chain.syllables, nullptr) << c.name;
        EXPECT_EQ(chain.disposable.state, DISPOSABLE_DISPOSED) << c.name;
    }
    MarkovChain chain;
    std::string error = readChain(&chain, hugeCount);
    EXPECT_EQ(error.rfind("0xf00 Count", 0), 0u) << error;
}

TEST(NameGen, LoadsTheFourGeneratedFiles) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string app = std::string(exe);
    app = app.substr(0, app.rfind('/')) + "/../../app";
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(app.c_str()), 0) << app;
    std::string error;
    TRY {
        nameGenLoad();
    } CATCH(EXC_ANY) {
        error = exceptionCurrent()->message;
    } END_TRY
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(error, "");
    EXPECT_STREQ(nameGenOwner.name, "nameGen");
    MarkovChain* chains[] = {&nameGenBritish, &nameGenStellar, &nameGenStorage, &nameGenNameys};
    for (MarkovChain* chain : chains) {
        ASSERT_GT(chain->syllableCount, 1u);
        int made = 0;
        for (uint64_t seed = 1; seed <= 20; seed++) {
            Generated g = generate(chain, seed * 0x9E3779B9ULL, 12);
            if (!g.ok) continue;
            made++;
            ASSERT_FALSE(g.name.empty());
            EXPECT_TRUE(g.name[0] >= 'A' && g.name[0] <= 'Z') << g.name;
            int64_t key = markovNameHash(g.name.data(), g.name.size());
            EXPECT_FALSE(lhMapContains(&chain->forbidden, &key)) << g.name;
        }
        EXPECT_GE(made, 15);
    }
    dispose(&nameGenOwner);
    EXPECT_EQ(nameGenBritish.syllables, nullptr);
}
