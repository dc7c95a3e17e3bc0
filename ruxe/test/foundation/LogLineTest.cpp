/*
 * Checks three parts of the foundation interface by their visible results: the text and byte count
 * of a log line, the message returned for an error number, and the symbol names of the shared
 * library. The log line goes to a temporary file and is read back, the messages are compared with
 * a table, and the names are looked up in the library already loaded in the process. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdio.h>

#include <string>

#include "Struts.h"

namespace {

TEST(LogLine, PrefixesTheCallersLocationAndCountsWhatItWrote) {
    FILE* f = tmpfile();
    int x;
    // Only the address of x is used, as a pointer value to print, so x can stay uninitialised.
    int n = lfprintln(Location{"main", "src/Main.c", 12}, f, "%p", (void*)&x);
    rewind(f);
    char buf[128] = {};
    size_t got = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    char expected[128];
    snprintf(expected, sizeof expected, "main(src/Main.c:12): %p\n", (void*)&x);
    EXPECT_EQ(std::string(buf, got), expected);
    EXPECT_EQ((size_t)n, got);
}

TEST(ErrnoText, FixedTableAndNumbersOutsideIt) {
    // Numbers without a text come back as decimal digits: 34 still has a message here, while 35, 0
    // and -4 do not.
    const std::pair<int, const char*> cases[] = {
        {1, "Operation not permitted"}, {2, "No such file or directory"}, {13, "Permission denied"},
        {28, "No space left on device"}, {34, "Math result not representable"},
        {35, "35"}, {0, "0"}, {-4, "-4"},
    };
    for (const auto& [number, text] : cases) EXPECT_STREQ(errnoStr(number), text) << number;
}

// The engine's interface is reachable by plain (unmangled) names.
TEST(Exports, FoundationInterfaceHasPlainNames) {
    const char* names[] = {
        "exceptionInit", "exceptionStackGet", "exceptionBeginTry", "exceptionCheckTypes", "exceptionExitTry",
        "exceptionLeaveTry", "exceptionAddFinalizer", "exceptionThrow", "exceptionRethrow", "exceptionPrintEx",
        "exceptionFilePrintEx", "exceptionStrPrintEx", "exceptionFilePrint", "exceptionPrint", "exceptionStrPrint",
        "omalloc", "ocalloc", "orealloc", "ofree", "memoryAllocationTable", "memoryAllocationTableSize",
        "memoryAllocationMutex", "initMemoryAllocationRecorder", "printMemoryAllocationRecords", "deferredDel",
        "disposableInitL", "dispose", "disposeV", "bindDisposal", "clearOnDispose", "delOnDispose", "listenerAdd",
        "listenerRemove", "listenerRemoveIndex", "listenersInit", "listenersNew", "DISPOSABLE_DEFAULT_NAME",
        "instanceListInit", "instanceListAdd", "instanceListRemove", "lfprintln", "errnoStr",
        "aListInit", "aListUninit", "aListNew", "aListDel", "aListClear", "aListSetCapacity", "aListEnsureCapacity",
        "aListAdd", "aListInsert", "aListRemove", "aListIndexOfV", "aListIndexOfI", "aListIndexOfF",
        "pListInit", "pListUninit", "pListNew", "pListDel", "pListUninitAndGet", "pListDelAndGet", "pListClear",
        "pListSetCapacity", "pListEnsureCapacity", "pListTail", "pListAdded", "pListInsertV", "pListAddV",
        "pListDuplicate", "pListRemove", "pListRemoveN", "pListNullify", "pListIndexOf",
    };
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the lookup
    // can't load a different copy. The handle still takes a reference, which dlclose gives back.
    void* self = dlopen("libruxe.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr);
    for (const char* name : names) EXPECT_NE(dlsym(self, name), nullptr) << name;
    dlclose(self);
}

}  // namespace
