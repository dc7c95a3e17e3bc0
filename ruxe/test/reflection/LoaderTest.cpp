/*
 * Loads a small shared library through dynamicLibraryLoad and checks the record it fills, the
 * symbol names it asks for and what a failure leaves behind. The record's descriptor tells the
 * loader which members to fill. Whether the library is loaded is state of the whole process, so a
 * test that loads it must also see it closed, or the next test starts wrong.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include <string>

#include "DynamicLibraryLoader.h"
#include "Reflected.h"
#include "CaptureSupport.h"
#include "TestPaths.h"

namespace {

// RTLD_NOLOAD gives a handle only if the library is already loaded, but that handle counts as a
// reference. Without the dlclose the probe itself would keep the library open.
bool libraryLoaded() {
    void* h = dlopen(RUXE_TEST_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// Returns the size with the terminator and writes only if there is a buffer, so a caller can ask
// for the size first: testLibAdd needs 9 + 10 + 1 = 20 bytes.
size_t prefixed(const ZefNode* member, char* buffer) {
    std::string name = std::string("prefixed_") + member->name;
    if (buffer) memcpy(buffer, name.c_str(), name.size() + 1);
    return name.size() + 1;
}

TEST(Loader, FillsHandleAndEntryPointsAndClosesOnDisposal) {
    ASSERT_FALSE(libraryLoaded());
    TestLibrary lib;
    memset(&lib, 0, sizeof lib);
    dynamicLibraryLoad(&ZEF_TYPE_TestLibrary.head, &lib, RUXE_TEST_LIBRARY, NULL);
    EXPECT_TRUE(libraryLoaded());
    ASSERT_NE(lib.library, nullptr);
    EXPECT_EQ(lib.library, dlopen(RUXE_TEST_LIBRARY, RTLD_LAZY | RTLD_NOLOAD));
    dlclose(lib.library);  // the probe's own reference
    ASSERT_NE(lib.testLibAdd, nullptr);
    EXPECT_EQ(lib.testLibAdd(2, 3), 5);
    EXPECT_STREQ(lib.testLibName(), "test library");
    EXPECT_STREQ(lib.disposable.name, "anonymous");
    EXPECT_EQ(lib.disposable.disposeCallback, nullptr);
    dispose(&lib.disposable);
    EXPECT_FALSE(libraryLoaded());
}

TEST(Loader, SymbolNameFunctionChoosesTheNames) {
    TestLibrary lib;
    memset(&lib, 0, sizeof lib);
    dynamicLibraryLoad(&ZEF_TYPE_TestLibrary.head, &lib, RUXE_TEST_LIBRARY, prefixed);
    EXPECT_EQ(lib.testLibAdd(2, 3), 6);
    EXPECT_STREQ(lib.testLibName(), "prefixed");
    dispose(&lib.disposable);
    EXPECT_FALSE(libraryLoaded());
}

// This record has no Library member, so the library must be closed although the record holds no
// handle to it.
TEST(Loader, AMissingSymbolClosesTheLibraryAndDisposesTheRecord) {
    TestLibraryMissing lib;
    memset(&lib, 0, sizeof lib);
    Thrown f = captureThrow([&] {
        dynamicLibraryLoad(&ZEF_TYPE_TestLibraryMissing.head, &lib, RUXE_TEST_LIBRARY, NULL);
    });
    EXPECT_EQ(f.code, (uint32_t)EXC_IO);
    EXPECT_EQ(f.message.rfind("Failed to get symbol \"testLibAbsent\": ", 0), 0u) << f.message;
    EXPECT_EQ(lib.disposable.state, DISPOSABLE_DISPOSED);
    EXPECT_FALSE(libraryLoaded());
}

TEST(Loader, AMissingLibraryLeavesTheRecordUntouched) {
    TestLibrary lib;
    // A pattern other than zero, so that even a member cleared to zero shows in the memcmp below.
    memset(&lib, 0xAB, sizeof lib);
    TestLibrary before = lib;
    const char* path = "/nonexistent/libnothing.so";
    Thrown f = captureThrow([&] { dynamicLibraryLoad(&ZEF_TYPE_TestLibrary.head, &lib, path, NULL); });
    EXPECT_EQ(f.code, (uint32_t)EXC_IO);
    std::string expected = std::string("Failed to load library \"") + path + "\": ";
    EXPECT_EQ(f.message.rfind(expected, 0), 0u) << f.message;
    EXPECT_GT(f.message.size(), expected.size());
    EXPECT_EQ(memcmp(&lib, &before, sizeof lib), 0);
}

}  // namespace
