// The game's command-line words, as a table of command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Main.h"

namespace {

// Runs command lines through kvrParseCommandLine and compares each parsed field with its table
// row, then checks kvrUseVertexBuffers on its own. A row's words become an argv in parse, and the
// words stay in the caller's storage because the user name comes back as an index into it. The vbo
// value links the two tests: -1 means no choice was given.
struct Case {
    std::vector<std::string> words;  // after the program name
    const char* user;                // selected user name, or NULL
    int vbo;
    bool server, nodpi, nosteam, nolog;
};

// The program name takes slot 0, so a userIndex of 0 can mean no user. Pointers are taken only
// after the insert, which may move the strings.
KVRCommandLine parse(const std::vector<std::string>& words, std::vector<std::string>& storage) {
    storage = words;
    storage.insert(storage.begin(), "kelvarin");
    std::vector<char*> argv;
    for (std::string& w : storage) argv.push_back(w.data());
    argv.push_back(nullptr);
    KVRCommandLine cl;
    kvrParseCommandLine((int)storage.size(), argv.data(), &cl);
    return cl;
}

TEST(CommandLine, Words) {
    // Repeated words: the last wins, so "user bob user ann" gives index 4, "ann". The server word
    // counts when first but not after "nolog".
    const Case cases[] = {
        {{}, nullptr, -1, false, false, false, false},
        {{"user", "bob", "user", "ann"}, "ann", -1, false, false, false, false},
        {{"user"}, nullptr, -1, false, false, false, false},
        {{"nolog", "user"}, nullptr, -1, false, false, false, true},
        {{"USER", "Bob"}, "Bob", -1, false, false, false, false},
        {{"VBO=0"}, nullptr, 0, false, false, false, false},
        {{"vbo=1"}, nullptr, 1, false, false, false, false},
        {{"vbo=x"}, nullptr, 0, false, false, false, false},
        {{"vbo"}, nullptr, -1, false, false, false, false},
        {{"vbo=10"}, nullptr, -1, false, false, false, false},
        {{"vbo=1", "vbo=0"}, nullptr, 0, false, false, false, false},
        {{"nolog", "NoSteam", "NODPI"}, nullptr, -1, false, true, true, true},
        {{"server"}, nullptr, -1, true, false, false, false},
        {{"SeRvEr", "port", "=", "1500"}, nullptr, -1, true, false, false, false},
        {{"nolog", "server"}, nullptr, -1, false, false, false, true},
        {{"user", "nolog"}, "nolog", -1, false, false, false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage;
        KVRCommandLine cl = parse(c.words, storage);
        std::string line;
        for (const std::string& w : c.words) line += w + " ";
        if (c.user) {
            // Stops here on failure, since the index is used on the next line.
            ASSERT_GT(cl.userIndex, 0) << line;
            EXPECT_EQ(storage[cl.userIndex], c.user) << line;
        } else {
            EXPECT_EQ(cl.userIndex, 0) << line;
        }
        EXPECT_EQ(cl.vbo, c.vbo) << line;
        EXPECT_EQ(cl.server != 0, c.server) << line;
        EXPECT_EQ(cl.nodpi != 0, c.nodpi) << line;
        EXPECT_EQ(cl.nosteam != 0, c.nosteam) << line;
        EXPECT_EQ(cl.nolog != 0, c.nolog) << line;
    }
}

// A setting of 0 or 1 overrides the vendor string; -1 lets the vendor decide.
TEST(CommandLine, VertexBufferChoice) {
    EXPECT_TRUE(kvrUseVertexBuffers(1, "AMD"));
    EXPECT_FALSE(kvrUseVertexBuffers(0, "Mesa"));
    EXPECT_FALSE(kvrUseVertexBuffers(-1, "ATI Technologies Inc."));
    EXPECT_FALSE(kvrUseVertexBuffers(-1, "AMD"));
    EXPECT_TRUE(kvrUseVertexBuffers(-1, "Mesa"));
}

}  // namespace
