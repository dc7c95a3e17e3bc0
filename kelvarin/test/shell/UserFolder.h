// A fresh temporary folder as the working directory of one test, removed
// with everything in it afterwards; and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Exception.h"
#include "TestPaths.h"

// Each test's relative paths resolve inside its own new directory, because SetUp changes into it
// and TearDown returns to the saved one before deleting. The working directory belongs to the
// whole process, so tests sharing a process must not overlap.
class UserFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        // A writable array, since mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/kvr_user_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    void TearDown() override {
        // Leave the folder before deleting it; if this fails, ASSERT returns and the folder stays.
        ASSERT_EQ(chdir(previous.c_str()), 0);
        // FTW_DEPTH visits contents before their directory, so remove finds it empty; FTW_PHYS
        // keeps the walk from following symbolic links out.
        nftw(folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    static int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

    std::string previous;
    std::string folder;
};

inline std::vector<uint8_t> readBytes(const char* path) {
    std::vector<uint8_t> out;
    FILE* f = fopen(path, "rb");
    // A file that can't be opened reads the same as an empty one.
    if (!f) return out;
    // An int keeps EOF distinct from the byte 0xFF.
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back((uint8_t)c);
    fclose(f);
    return out;
}

// A file of the regression inputs kept beside these tests.
inline std::vector<uint8_t> regressionBytes(const char* name) {
    std::vector<uint8_t> b = readBytes((std::string(KVR_SHELL_REGRESSIONS) + "/" + name).c_str());
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

inline std::string readText(const char* path) {
    std::vector<uint8_t> b = readBytes(path);
    return std::string(b.begin(), b.end());
}

inline void writeBytes(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path, "wb");
    // A failure ends only this helper; the calling test runs on.
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

inline void writeText(const char* path, const std::string& text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Little-endian building of expected file bytes.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u32(uint32_t v) {
        // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Bytes& i32(int32_t v) { return u32((uint32_t)v); }
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& str(const std::string& s) {
        // Length prefix, no terminator: "ab" gives 02 00 00 00 61 62.
        u32((uint32_t)s.size());
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

// The message of what f throws, "" when it returns.
template <typename F>
std::string messageOf(F&& f, uint32_t* code = nullptr) {
    std::string out;
    TRY {
        f();
    } CATCH(EXC_ANY) {
        out = exceptionCurrent()->message;
        // Written only on a throw; otherwise the caller's value stays.
        if (code) *code = exceptionCurrent()->code;
    } END_TRY
    return out;
}
