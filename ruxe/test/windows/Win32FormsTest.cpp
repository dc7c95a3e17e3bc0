// The Windows forms of the engine functions, cross-built and run under wine
// (tools/wine-test.sh). The process has no window until the DPI test makes
// one, so that test comes first.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "Disposable.h"
#include "DynamicLibraryLoader.h"
#include "Exception.h"
#include "Struts.h"
#include "tk/Clipboard.h"
#include "tk/DPI.h"

namespace {

// ---- [SECTION] helpers ----

std::string ownFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    std::string s(path, n);
    // The + 1 keeps the trailing separator, so a file name can be appended directly. Without a
    // separator, npos + 1 wraps to 0 and the result is empty.
    return s.substr(0, s.find_last_of("\\/") + 1);
}

// A full path, so that loading does not depend on the current folder.
std::string testLibraryPath() { return ownFolder() + RUXE_WIN32_TEST_LIBRARY; }

// GetModuleHandleA does not raise the library's reference count, so asking does not keep it
// loaded.
bool testLibraryLoaded() { return GetModuleHandleA(RUXE_WIN32_TEST_LIBRARY) != NULL; }

// Runs this program again with one word; its exit status and what it wrote
// to standard error.
struct ChildRun {
    // ~0u when the child could not be started; err then says which step failed.
    DWORD status;
    std::string err;
};

// Starts the program with its standard output and error on one pipe, reads the pipe to its end,
// then collects the exit status. Both outputs therefore land in err. There is no time limit, so a
// word that leaves the child running blocks the test.
ChildRun runSelf(const char* word) {
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    std::string command = std::string("\"") + exe + "\" " + word;
    // The TRUE makes both pipe ends inheritable, which the child needs to write to its end.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {~0u, "no pipe"};
    // The read end stays with the parent. A child holding a copy would keep the pipe readable even
    // after the parent had closed its own.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    PROCESS_INFORMATION child = {};
    // CreateProcessA takes a non-const command line, so it gets a writable, terminated copy.
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    BOOL started = CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &start, &child);
    // The parent's copy of the write end has to go before the reading starts. While it is open the
    // pipe has a writer left, and ReadFile would wait forever after the child had ended.
    CloseHandle(writeEnd);
    ChildRun run = {~0u, ""};
    if (!started) {
        CloseHandle(readEnd);
        run.err = "not started";
        return run;
    }
    // The pipe is emptied before the wait for the process. The other way round, a child that
    // filled the pipe would block in its write while the parent waited for it to exit.
    char buffer[256];
    DWORD got;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, NULL) && got > 0) run.err.append(buffer, got);
    CloseHandle(readEnd);
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &run.status);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return run;
}

// Runs f on a new thread and waits for it; the result is 0, or the error of CreateThread, in which
// case f did not run. Pass a temporary such as a lambda written in the call: for a named object F
// would be a reference type, and F* would not compile.
template <class F>
DWORD onThread(F&& f) {
    struct Call {
        static DWORD WINAPI run(void* p) {
            (*(F*)p)();
            return 0;
        }
    };
    HANDLE t = CreateThread(NULL, 0, Call::run, &f, 0, NULL);
    if (!t) return GetLastError();
    // The thread works on f through its address, so this function must not return before the
    // thread is done.
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return 0;
}

// ---- [SECTION] DPI ----

TEST(Win32Dpi, NoWindowGives96ThenTheWindowsOwnValue) {
    dpiInit();
    ASSERT_NE(dpi.user32, nullptr);
    ASSERT_NE(dpi.shcore, nullptr);
    EXPECT_NE(dpi.SetProcessDpiAwareness, nullptr);
    ASSERT_NE(dpi.SetProcessDPIAware, nullptr);
    ASSERT_NE(dpi.GetDpiForWindow, nullptr);

    // The fallback is told by its message as well as by its value, since 96 could also be a real
    // window's DPI.
    testing::internal::CaptureStderr();
    int none = dpiGet();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to find GLFW Window\n");
    EXPECT_EQ(none, 96);

    // The prefix of tools/wine-test.sh is set to this DPI, so that a value
    // read from the window cannot be mistaken for the fallback.
    const char* set = getenv("RUXE_TEST_DPI");
    // Without the variable this is 96 and the next check fails on purpose, because the window's
    // value and the fallback would then look the same.
    int expected = set ? atoi(set) : 96;
    EXPECT_NE(expected, 96) << "run under tools/wine-test.sh";
    // Comes before the window is made: Windows reports 96 to a process that is not DPI aware,
    // whatever the real setting. The entry is kept as an untyped pointer, hence the cast.
    reinterpret_cast<BOOL(WINAPI*)(void)>(dpi.SetProcessDPIAware)();
    HWND window = CreateWindowExA(0, "STATIC", "Kelvarin", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, NULL, NULL,
                                  GetModuleHandleA(NULL), NULL);
    ASSERT_NE(window, nullptr) << "wine needs a display for windows: " << GetLastError();

    testing::internal::CaptureStderr();
    EXPECT_EQ(dpiGet(), expected) << "GetDpiForWindow";
    EXPECT_EQ(dpi.window, (void*)window);
    // A system without GetDpiForWindow: the window's device context tells.
    void* getDpiForWindow = dpi.GetDpiForWindow;
    // Clearing the entry forces the other route on a system that does have the function. It is put
    // back afterwards, so the shared dpi state is whole again for dpiTerminate.
    dpi.GetDpiForWindow = nullptr;
    EXPECT_EQ(dpiGet(), expected) << "LOGPIXELSY";
    dpi.GetDpiForWindow = getDpiForWindow;
    // Nothing on standard error means that neither of the two calls went through the no-window
    // fallback.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    dpiTerminate();
    EXPECT_EQ(dpi.window, nullptr);
    EXPECT_EQ(dpi.user32, nullptr);
    DestroyWindow(window);
}

// ---- [SECTION] exception state ----

TEST(Win32ExceptionStack, EachThreadHasItsOwnZeroedStack) {
    ExceptionStack* main = exceptionStackGet();
    EXPECT_EQ(exceptionStackGet(), main) << "kept between calls";
    Thrown here = captureThrow([] { THROW(EXC_NOT_FOUND, "main thread"); });
    ASSERT_TRUE(here.thrown);
    // Taken after this thread's own throw, so that any later change of the index could only come
    // from the other thread.
    uint32_t mainIndex = main->index;

    ExceptionStack* other = nullptr;
    bool zeroed = false;
    Thrown there;
    ASSERT_EQ(onThread([&] {
        other = exceptionStackGet();
        // Has to be read on the new thread before its first throw, which fills in a record and
        // would hide whether the stack began as zeros.
        zeroed = other->index == 0 && other->nextChainId == 0 && other->innermost == nullptr &&
                 other->ring[0].code == 0;
        there = captureThrow([] { THROW(EXC_FORMAT, "other thread"); });
    }), 0u);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, main);
    EXPECT_TRUE(zeroed);
    EXPECT_EQ(there.code, (uint32_t)EXC_FORMAT);
    EXPECT_EQ(there.message, "other thread");
    EXPECT_EQ(other->ring[other->index].code, (uint32_t)EXC_FORMAT);
    // The other thread's throw left this thread's ring as it was.
    EXPECT_EQ(main->index, mainIndex);
    EXPECT_STREQ(main->ring[main->index].message, "main thread");
}

TEST(Win32ExceptionStack, KeepsTheCallersLastError) {
    // A throw often stands between a failed call and the reading of its error.
    SetLastError(ERROR_MOD_NOT_FOUND);
    exceptionStackGet();
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    // The new thread covers a first call, where the stack has yet to be set up. The value is read
    // inside the thread because Windows keeps the last error per thread.
    DWORD onFirstUse = 0;
    onThread([&] {
        SetLastError(ERROR_PROC_NOT_FOUND);
        exceptionStackGet();
        onFirstUse = GetLastError();
    });
    EXPECT_EQ(onFirstUse, (DWORD)ERROR_PROC_NOT_FOUND);
}

// The call ends the whole process, so it runs in a child. A rfind from position 0 that gives 0
// means the text starts with the message; "reached" would show that the call had returned.
TEST(Win32ExceptionStack, UseBeforeInitEndsTheProcessWithStatus1) {
    ChildRun run = runSelf("--stack-before-init");
    EXPECT_EQ(run.status, 1u) << run.err;
    EXPECT_EQ(run.err.rfind("Failed to get Exception Stack: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("reached"), std::string::npos) << run.err;
}

// ---- [SECTION] paths and system error texts ----

TEST(Win32Paths, BothSlashesSeparate) {
    struct Case {
        int c;
        bool separator;
    };
    // The last entry, 0, is the string terminator: it must not count as a separator, or a scan for
    // separators could take the end of a string for one.
    const Case cases[] = {{'/', true}, {'\\', true}, {':', false}, {'a', false}, {'.', false}, {0, false}};
    for (const Case& k : cases) {
        EXPECT_EQ(charIsFileSeparator(k.c), k.separator) << (char)k.c;
        EXPECT_EQ((charGetType(k.c) & CHAR_TYPE_SEPARATOR) != 0, k.separator) << (char)k.c;
    }
    // The path helpers over them take the backslash too.
    EXPECT_STREQ(pathFileName("music\\menu\\theme.ogg"), "theme.ogg");
    EXPECT_STREQ(pathFileName("C:\\games/kelvarin\\options.txt"), "options.txt");
}

// Being a separator and rooting a path are different questions here: "/saves" is relative although
// charIsFileSeparator accepts the slash. Code that needs one answer must not derive it from the
// other.
TEST(Win32Paths, RelativeIsTheSystemsTest) {
    struct Case {
        const char* path;
        bool relative;
    };
    const Case cases[] = {
        {"C:\\x", false},
        {"music/soundfont.sf2", true},
        {"music\\soundfont.sf2", true},
        {"\\\\server\\share\\saves", false},
        {"\\saves", false},
        // The system's test roots a path at a backslash or a drive only.
        {"/saves", true},
        {"saves", true},
    };
    for (const Case& k : cases) EXPECT_EQ(pathIsRelative(k.path), k.relative) << k.path;
}

TEST(Win32SystemError, EnglishTextWithoutItsLineBreakOrTheCode) {
    std::string missing = systemErrorStr(ERROR_MOD_NOT_FOUND);
    // Leaves out the first letter so that both "Module" and "module" match.
    EXPECT_NE(missing.find("odule"), std::string::npos) << missing;
    EXPECT_NE(missing.find("not"), std::string::npos) << missing;
    EXPECT_NE(missing.back(), '\n');
    EXPECT_NE(missing.back(), '\r');
    // A code the system has no text for comes back as its decimal digits.
    EXPECT_STREQ(systemErrorStr(987654321), "987654321");
}

// ---- [SECTION] library loader ----

// Hand-made reflection of the two records the loader fills, in the shape the
// generator writes: a body of fields, each naming its type.
struct TestLibrary {
    // Adding a member for the loader to fill means changing four places together: this struct, the
    // ids, libraryFields with the count in libraryBody, and accessLibrary.
    Disposable disposable;
    Library library;
    int (*testLibAdd)(int a, int b);
    const char* (*testLibName)(void);
};

// Names one function the test library has and one it lacks, so loading fails at a symbol after the
// library itself was found. It also has no member for the library handle.
struct TestLibraryMissing {
    Disposable disposable;
    int (*testLibAdd)(int a, int b);
    int (*testLibAbsent)(void);
};

// The field tables and the access functions agree only through these ids, and both records share
// them. They start at 1, so 0 matches no member and gives a null address.
enum : int32_t { ID_disposable = 1, ID_library, ID_testLibAdd, ID_testLibName, ID_testLibAbsent };

const ZefNode disposableType = {ZEF_NODE_NAMED, 0, {.name = "Disposable"}, {.identifier = 0}, {.attributes = nullptr}, 0, nullptr};
const ZefNode libraryType = {ZEF_NODE_NAMED, 0, {.name = "Library"}, {.identifier = 0}, {.attributes = nullptr}, 0, nullptr};
// One node serves every function member: it says only that the member is a pointer, not what
// signature it has.
const ZefNode functionType = {ZEF_NODE_POINTER, 0, {.count = 0}, {.identifier = 0}, {.attributes = nullptr}, 0, nullptr};

// The id stored here must be the one the record's access function switches on for the same member.
// The designated initializers pick which union member holds the name and the id.
constexpr ZefNode field(const char* name, int32_t id, const ZefNode* type) {
    return {ZEF_NODE_FIELD, 0, {.name = name}, {.identifier = (uintptr_t)id}, {.attributes = nullptr}, 0, type};
}

const ZefNode libraryFields[] = {
    field("disposable", ID_disposable, &disposableType),
    field("library", ID_library, &libraryType),
    field("testLibAdd", ID_testLibAdd, &functionType),
    field("testLibName", ID_testLibName, &functionType),
};
// The count is written by hand and has to match the length of libraryFields: 4 here, 3 for
// missingFields.
const ZefNode libraryBody = {ZEF_NODE_BODY, 0, {.count = 4}, {.list = libraryFields}, {.attributes = nullptr}, 0, nullptr};

// Turns the id that next gives into the address of that member inside base. For a function member
// this is the address of the pointer, not the function it points to, so the entry can be written
// through it. An unknown id gives null.
void* accessLibrary(void* base, int32_t (*next)(void*), void* user) {
    TestLibrary* b = (TestLibrary*)base;
    switch (next(user)) {
        case ID_disposable: return &b->disposable;
        case ID_library: return &b->library;
        case ID_testLibAdd: return (void*)&b->testLibAdd;
        case ID_testLibName: return (void*)&b->testLibName;
        default: return nullptr;
    }
}
// The head comes first and is what the tests hand to dynamicLibraryLoad; the size is that of the
// struct the access function casts base to, so the two must name the same type.
const ZefRecord libraryRecord = {{ZEF_KIND_RECORD, 0, nullptr, "struct TestLibrary"}, &libraryBody, accessLibrary,
                                 sizeof(TestLibrary)};

const ZefNode missingFields[] = {
    field("disposable", ID_disposable, &disposableType),
    field("testLibAdd", ID_testLibAdd, &functionType),
    field("testLibAbsent", ID_testLibAbsent, &functionType),
};
const ZefNode missingBody = {ZEF_NODE_BODY, 0, {.count = 3}, {.list = missingFields}, {.attributes = nullptr}, 0, nullptr};

// Differs from accessLibrary in the struct it casts to: the same id can stand at another offset
// here, so the two functions cannot be exchanged.
void* accessMissing(void* base, int32_t (*next)(void*), void* user) {
    TestLibraryMissing* b = (TestLibraryMissing*)base;
    switch (next(user)) {
        case ID_disposable: return &b->disposable;
        case ID_testLibAdd: return (void*)&b->testLibAdd;
        case ID_testLibAbsent: return (void*)&b->testLibAbsent;
        default: return nullptr;
    }
}
const ZefRecord missingRecord = {{ZEF_KIND_RECORD, 0, nullptr, "struct TestLibraryMissing"}, &missingBody,
                                 accessMissing, sizeof(TestLibraryMissing)};

// Returns the size needed with the terminator and writes only when given a buffer, so a caller can
// ask for the size first. For testLibAdd this is 9 + 10 + 1 = 20 bytes.
size_t prefixed(const ZefNode* member, char* buffer) {
    std::string name = std::string("prefixed_") + member->name;
    if (buffer) memcpy(buffer, name.c_str(), name.size() + 1);
    return name.size() + 1;
}

TEST(Win32Loader, FillsHandleAndEntryPointsAndFreesOnDisposal) {
    // Checked first because a library left loaded by an earlier test would make the later checks
    // pass or fail for the wrong reason.
    ASSERT_FALSE(testLibraryLoaded());
    TestLibrary lib;
    memset(&lib, 0, sizeof lib);
    dynamicLibraryLoad(&libraryRecord.head, &lib, testLibraryPath().c_str(), NULL);
    ASSERT_TRUE(testLibraryLoaded());
    EXPECT_EQ((HMODULE)lib.library, GetModuleHandleA(RUXE_WIN32_TEST_LIBRARY));
    ASSERT_NE(lib.testLibAdd, nullptr);
    EXPECT_EQ(lib.testLibAdd(2, 3), 5);
    EXPECT_STREQ(lib.testLibName(), "test library");
    EXPECT_STREQ(lib.disposable.name, "anonymous");
    dispose(&lib.disposable);
    // Windows counts loads, so the library is gone after one disposal only if the loader kept a
    // single reference.
    EXPECT_FALSE(testLibraryLoaded()) << "freed once, by the disposal";
}

TEST(Win32Loader, SymbolNameFunctionChoosesTheNames) {
    TestLibrary lib;
    memset(&lib, 0, sizeof lib);
    dynamicLibraryLoad(&libraryRecord.head, &lib, testLibraryPath().c_str(), prefixed);
    // The same arguments give 5 through the plain name and 6 through the prefixed one, so the
    // result tells which symbol was looked up.
    EXPECT_EQ(lib.testLibAdd(2, 3), 6);
    EXPECT_STREQ(lib.testLibName(), "prefixed");
    dispose(&lib.disposable);
    EXPECT_FALSE(testLibraryLoaded());
}

TEST(Win32Loader, AMissingSymbolFreesTheLibraryAndDisposesTheRecord) {
    TestLibraryMissing lib;
    memset(&lib, 0, sizeof lib);
    Thrown f = captureThrow([&] { dynamicLibraryLoad(&missingRecord.head, &lib, testLibraryPath().c_str(), NULL); });
    EXPECT_EQ(f.code, (uint32_t)EXC_IO);
    // The text has to be that of the failed lookup itself, not of a later call made while cleaning
    // up.
    EXPECT_EQ(f.message, std::string("Failed to get symbol \"testLibAbsent\": ") + systemErrorStr(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(lib.disposable.state, DISPOSABLE_DISPOSED);
    EXPECT_FALSE(testLibraryLoaded());
}

TEST(Win32Loader, AMissingLibraryLeavesTheRecordUntouched) {
    TestLibrary lib;
    // A nonzero pattern shows every kind of write to the record, even one that stores zeros, which
    // cleared memory would hide.
    memset(&lib, 0xAB, sizeof lib);
    TestLibrary before = lib;
    const char* path = "C:\\nowhere\\missing.dll";
    Thrown f = captureThrow([&] { dynamicLibraryLoad(&libraryRecord.head, &lib, path, NULL); });
    EXPECT_EQ(f.code, (uint32_t)EXC_IO);
    std::string text = systemErrorStr(ERROR_MOD_NOT_FOUND);
    // systemErrorStr falls back to the digits when it finds no text, and the message check below
    // would pass with those too.
    EXPECT_NE(text, "126") << "the system's text, not the code";
    EXPECT_EQ(f.message, std::string("Failed to load library \"") + path + "\": " + text);
    EXPECT_EQ(memcmp(&lib, &before, sizeof lib), 0);
}

// ---- [SECTION] clipboard ----

// Puts the text on the clipboard as Unicode, without its terminator when told.
bool clipboardSet(const std::wstring& text, bool terminated = true) {
    if (!OpenClipboard(NULL)) return false;
    EmptyClipboard();
    // wchar_t has 2 bytes on Windows: "ab" takes 6 with its terminator and 4 without.
    size_t bytes = (text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t);
    // The clipboard takes only movable global memory, which is why the block is locked for the
    // copy.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool ok = block != NULL;
    if (ok) {
        memcpy(GlobalLock(block), text.c_str(), bytes);
        GlobalUnlock(block);
        ok = SetClipboardData(CF_UNICODETEXT, block) != NULL;
        // After a successful SetClipboardData the system owns the block and it must not be freed
        // here; after a failed one it is still ours.
        if (!ok) GlobalFree(block);
    }
    CloseClipboard();
    return ok;
}

// Empties the clipboard and tells whether that worked; it does not ask whether the clipboard was
// empty.
bool clipboardEmpty() {
    if (!OpenClipboard(NULL)) return false;
    BOOL ok = EmptyClipboard();
    CloseClipboard();
    return ok;
}

// Another thread that opens the clipboard for a window of its own (one for
// messages only, which no window search finds) and holds it until released.
// The system refuses it while any other window, or none, holds it open.
struct ClipboardHolder {
    // The two events order the threads: held is written before opened is set, so read it only
    // after waiting for opened. The thread keeps the clipboard until release is set.
    HANDLE thread, opened, release;
    BOOL held;

    static DWORD WINAPI run(void* p) {
        ClipboardHolder* h = (ClipboardHolder*)p;
        HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
        h->held = window && OpenClipboard(window);
        // Set even when the clipboard could not be opened, since holderStart waits for it without
        // a limit; held carries the outcome.
        SetEvent(h->opened);
        WaitForSingleObject(h->release, INFINITE);
        // Closing and destroying happen on this thread because a window can be destroyed only by
        // the thread that made it.
        if (h->held) CloseClipboard();
        if (window) DestroyWindow(window);
        return 0;
    }
};

// Returns once the attempt to open has been made, successful or not, so check held afterwards. The
// thread uses h until holderEnd, so the struct must stay in place, and each start needs its
// holderEnd.
void holderStart(ClipboardHolder* h) {
    h->opened = CreateEventA(NULL, TRUE, FALSE, NULL);
    h->release = CreateEventA(NULL, TRUE, FALSE, NULL);
    h->held = FALSE;
    h->thread = CreateThread(NULL, 0, ClipboardHolder::run, h, 0, NULL);
    WaitForSingleObject(h->opened, INFINITE);
}

void holderEnd(ClipboardHolder* h) {
    SetEvent(h->release);
    // The handles are closed after the thread has ended, as it may still be waiting on release
    // until then.
    WaitForSingleObject(h->thread, INFINITE);
    CloseHandle(h->thread);
    CloseHandle(h->opened);
    CloseHandle(h->release);
}

// Whether the clipboard was closed again: another window can open it.
bool clipboardClosed() {
    // A holder on another thread stands in for any other program: it gets the clipboard only when
    // nobody has it open. The probe closes it again before this returns, so it can be repeated.
    ClipboardHolder h;
    holderStart(&h);
    BOOL held = h.held;
    holderEnd(&h);
    return held;
}

// Tests the check itself. If clipboardClosed were true in any case, the other clipboard tests
// could not notice a call that forgot to close.
TEST(Win32Clipboard, TheClosedCheckSeesAClipboardLeftOpen) {
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_FALSE(clipboardClosed());
    CloseClipboard();
    EXPECT_TRUE(clipboardClosed());
}

TEST(Win32Clipboard, UnicodeTextBecomesUtf8WithinTheMaximum) {
    // The size compared with the maximum counts the terminator.
    struct Case {
        const wchar_t* text;
        unsigned maximum;
        int code;
        const char* utf8;
    };
    // A null utf8 marks a case that must fail. The euro sign takes 3 bytes, so its text needs 3 +
    // 1 + 1 + 1 = 6 and a terminator, 7 in all. A maximum of 5 would do for its 4 characters and a
    // terminator, so that refusal shows bytes are counted.
    const Case cases[] = {
        {L"0123456789", 10, CLIPBOARD_TOO_LONG, nullptr},
        {L"0123456789", 11, CLIPBOARD_OK, "0123456789"},
        {L"\u20ac ab", 5, CLIPBOARD_TOO_LONG, nullptr},  // 4 characters, 6 bytes with the terminator
        {L"\u20ac ab", 7, CLIPBOARD_OK, "\xe2\x82\xac ab"},
        {L"line\r\nbreak", 100, CLIPBOARD_OK, "line\r\nbreak"},
        {L"", 1, CLIPBOARD_OK, ""},
        {L"x", 0, CLIPBOARD_TOO_LONG, nullptr},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(clipboardSet(k.text));
        // An address that is neither null nor from the allocator: it shows both that a failure
        // leaves the pointer alone and that a success replaces it.
        char sentinel = 0;
        char* text = &sentinel;
        EXPECT_EQ(ruxeClipboardTextGet(&text, k.maximum), k.code) << k.maximum;
        if (k.utf8) {
            ASSERT_NE(text, &sentinel);
            EXPECT_STREQ(text, k.utf8);
            // On success the text belongs to the caller and goes back through the engine's own
            // allocator.
            ofree(LOC, text);
        } else {
            EXPECT_EQ(text, &sentinel) << "left alone on failure";
        }
        EXPECT_TRUE(clipboardClosed()) << k.maximum;
    }
}

TEST(Win32Clipboard, EmptyOrHeldElsewhere) {
    ASSERT_TRUE(clipboardEmpty());
    char* text = nullptr;
    // An empty clipboard that opens and one that cannot be opened give different codes, and
    // neither touches the pointer.
    EXPECT_EQ(ruxeClipboardTextGet(&text, 100), CLIPBOARD_NO_DATA);
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(clipboardClosed());

    // Another window holds it open.
    ClipboardHolder holder;
    holderStart(&holder);
    EXPECT_TRUE(holder.held);
    EXPECT_EQ(ruxeClipboardTextGet(&text, 100), CLIPBOARD_NO_CONNECTION);
    holderEnd(&holder);
    EXPECT_EQ(text, nullptr);
    EXPECT_STREQ(ruxeClipboardErrorString(CLIPBOARD_NO_CONNECTION), "Error opening clipboard");
}

}  // namespace

int main(int argc, char** argv) {
    // A thread that asks for its stack before the slot exists.
    if (argc > 1 && strcmp(argv[1], "--stack-before-init") == 0) {
        // This branch has to stay ahead of exceptionInit, or the case it exists for could not
        // arise. The line after it and the status 0 are what the parent would see if the call came
        // back.
        exceptionStackGet();
        fputs("reached\n", stderr);
        return 0;
    }
    exceptionInit();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
