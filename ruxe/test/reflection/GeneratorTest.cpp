// The generator as a program: its errors, its determinism and its speed.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "TestPaths.h"

namespace fs = std::filesystem;

namespace {

// The result of one generator run, where output holds standard output and standard error in the
// order they arrived.
struct GenRun {
    int status;
    std::string output;
};

// Runs the generator through the shell and waits for it to end. Each path stands in single quotes,
// so spaces in it reach the generator unchanged. The status is the raw value from pclose, not an
// exit code: on Linux an exit code of 1 arrives as 256, so callers compare it with 0 only.
GenRun runGenerator(const fs::path& root, const fs::path& out, const std::vector<std::string>& headers) {
    std::string cmd = std::string(RUXE_PYTHON) + " -S " + RUXE_ZEFGEN + " --root '" + root.string() + "' --out '" +
                      out.string() + "' --ids T_ID --lookup tGetIdentifier --table tDeclarations";
    for (const std::string& h : headers) cmd += " '" + h + "'";
    cmd += " 2>&1";
    GenRun r{0, ""};
    FILE* p = popen(cmd.c_str(), "r");
    // A line longer than 511 characters comes in several pieces, which the appending joins again.
    char buf[512];
    while (fgets(buf, sizeof buf, p)) r.output += buf;
    // pclose waits for the child, and only a child that has been waited for counts in
    // childSeconds.
    r.status = pclose(p);
    return r;
}

// Paths come back relative to root, in whatever order the file system lists them.
std::vector<std::string> headersBelow(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".h") out.push_back(fs::relative(e.path(), root).string());
    return out;
}

// Maps each file's relative path to its bytes, so two output directories with different names
// still compare equal.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        out[fs::relative(e.path(), root).string()] = s.str();
    }
    return out;
}

// User plus system time of the children already waited for. The figure grows over the life of the
// process, so a caller takes the difference of two readings.
double childSeconds() {
    struct rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process id keeps test programs that run side by side apart. Asking twice for one name wipes
// the first directory, so directories needed together need different names.
fs::path scratch(const char* name) {
    fs::path p = fs::temp_directory_path() / (std::string("zefgen-test-") + std::to_string(getpid()) + "-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// The message is looked for as a substring, so a case may give only the start of it, as the one
// for sizeof does.
TEST(Generator, StopsWithFileLineAndWhatItExpected) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"#pragma once\nZEF_RECORD struct A {\n    int x\n};\n", "bad.h:4: expected ';' after a member, got '}'"},
        {"ZEF_ENUM enum class E { A };\n", "bad.h:1: expected a plain enum (reflected enums have numbers), got 'class'"},
        {"ZEF_ENUM enum E : int { A = 1 };\n", "bad.h:2: expected ZEF_ENUM_INFO(E...) after the enum, got 'end of file'"},
        {"ZEF_ENUM typedef enum { A ZEF_VALUES(1) } E;\nZEF_ENUM_INFO(E);\n", "bad.h:1: expected 0 ZEF_VALUES for A, got 1"},
        {"ZEF_ENUM enum E { A = sizeof(int) };\nZEF_ENUM_INFO(E);\n", "bad.h:1: expected an integer expression"},
        {"ZEF_RECORD struct A {\n  int f(int);\n};\n", "bad.h:2: expected ';' (member functions are not reflected), got '('"},
        {"ZEF_RECORD struct A { int m[2][3]; };\n", "bad.h:1: expected ';' (arrays of arrays are not reflected), got '['"},
        {"ZEF_RECORD struct A { int a; int a; };\n", "bad.h:1: expected a new member name, got 'a' twice"},
        {"/* ZEF_VAR */\nZEF_ENUM_INFO(E);\n", "bad.h:2: expected ZEF_ENUM, ZEF_RECORD, ZEF_FUNC or ZEF_VAR before ZEF_ENUM_INFO"},
        {"ZEF_FUNC void f(int a = 3);\n", "bad.h:1: expected ',' or ')', got '='"},
        {"ZEF_VAR ZEF_ATTR(x, 1, p) extern int v;\n", "bad.h:1: expected values of one kind in attribute x"},
    };
    for (const Case& c : cases) {
        fs::path dir = scratch("bad");
        // The unnamed stream is destroyed at the end of this statement, which writes out and
        // closes the file before the generator reads it.
        std::ofstream(dir / "bad.h") << c.text;
        GenRun r = runGenerator(dir, dir / "out", {"bad.h"});
        EXPECT_NE(r.status, 0) << c.text;
        EXPECT_NE(r.output.find(std::string("zefgen: ") + c.message), std::string::npos) << r.output;
        // A failed run must not even create the output directory.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.text;
        fs::remove_all(dir);
    }
}

// A header generated elsewhere is given by its absolute path and known by its name.
TEST(Generator, HeadersOutsideTheRoot) {
    fs::path root = scratch("root"), gen = scratch("gen");
    std::ofstream(root / "A.h") << "ZEF_RECORD struct A { int x; };\n";
    std::ofstream(gen / "Cat.h") << "ZEF_RECORD struct Cat { struct { int y; } fonts; };\n";
    GenRun r = runGenerator(root, root / "out", {"A.h", (gen / "Cat.h").string()});
    ASSERT_EQ(r.status, 0) << r.output;
    auto files = filesBelow(root / "out");
    // This has to stop the test, because the [] below would quietly add an empty entry for a
    // missing file.
    ASSERT_TRUE(files.count("Cat.zef.cpp"));
    EXPECT_NE(files["Cat.zef.cpp"].find("#include \"Cat.h\""), std::string::npos);
    const std::string& table = files["T_ID.zef.cpp"];
    // Sorting the paths as given would put Cat first, since "/" comes before "A" in byte order.
    EXPECT_LT(table.find("&ZEF_TYPE_A.head"), table.find("&ZEF_TYPE_Cat.head"));
    // The member names sort as fonts, x, y, and 0 is the placeholder, so fonts gets 1.
    EXPECT_NE(files["T_ID.h"].find("T_ID_fonts = 1,"), std::string::npos);
    fs::remove_all(root);
    fs::remove_all(gen);
}

// Same input, same bytes; the whole engine and game trees well under a second.
TEST(Generator, DeterministicAndFastOverTheTrees) {
    for (const char* tree : {"ruxe/src", "kelvarin/src"}) {
        fs::path root = fs::path(RUXE_SOURCE_TREE) / tree;
        std::vector<std::string> headers = headersBelow(root);
        fs::path a = scratch("a"), b = scratch("b");
        // Processor time, so that a busy machine does not fail the test.
        double before = childSeconds();
        GenRun ra = runGenerator(root, a, headers);
        double seconds = childSeconds() - before;
        // The second run gets the headers backwards, so the output may not depend on the order of
        // the command line.
        std::reverse(headers.begin(), headers.end());
        GenRun rb = runGenerator(root, b, headers);
        ASSERT_EQ(ra.status, 0) << ra.output;
        ASSERT_EQ(rb.status, 0) << rb.output;
        EXPECT_LT(seconds, 1.0) << tree;
        auto fa = filesBelow(a), fb = filesBelow(b);
        // One .zef.cpp for each header, plus T_ID.h and T_ID.zef.cpp.
        EXPECT_EQ(fa.size(), headers.size() + 2);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both trees in full on a
        // difference.
        EXPECT_TRUE(fa == fb) << tree;
        fs::remove_all(a);
        fs::remove_all(b);
    }
}

}  // namespace
