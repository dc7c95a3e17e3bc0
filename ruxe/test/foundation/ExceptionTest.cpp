/*
 * Checks TRY statements with masked clauses and finalizers, built on a stack of frames and a small
 * ring of exception records. A throw reaches the innermost frame, whose matching finalizers run
 * newest first before a clause is chosen; if none accepts the code, the next frame outwards gets
 * it. Marks write their names to a trace shared through gTrace, which shows that order. Further
 * tests cover cause chains, finalizers that fail themselves, leaving a statement by return, break
 * or continue, std::bad_alloc turned into an out-of-memory code, and the printed reports.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "Exception.h"

namespace {

// Finalizers record their runs into a trace.
std::vector<std::string>* gTrace;

// Argument of a finalizer; it is used when the frame is left, so it must outlive the TRY
// statement.
struct Mark {
    const char* name;
    uint32_t throwCode;  // 0: returns normally
};

void runMark(void* p) {
    auto* m = static_cast<Mark*>(p);
    // Logged before the throw, so that a failing finalizer shows up in the trace too.
    gTrace->push_back(m->name);
    if (m->throwCode) THROW(m->throwCode, "finalizer %s failed", m->name);
}

class ExceptionTest : public ::testing::Test {
protected:
    std::vector<std::string> trace;
    void SetUp() override { gTrace = &trace; }
    void TearDown() override {
        gTrace = nullptr;
        // A frame still linked here would be taken as the innermost one by the next test's throws.
        EXPECT_EQ(exceptionStackGet()->innermost, nullptr) << "a frame was left linked";
    }
};

// Prints the exception being handled, so it belongs inside a CATCH clause.
std::string currentText() {
    char buf[4096];
    exceptionStrPrint(buf, sizeof buf);
    return buf;
}

size_t countOf(const std::string& s, const std::string& what) {
    size_t n = 0;
    // Moves on by one character, so overlapping matches would count separately.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

TEST_F(ExceptionTest, CompletedBodyRunsOnlyMaskZeroFinalizersNewestFirst) {
    // Mask 0 runs on every way out, while another mask needs an exception code that shares a bit
    // with it; "b" is therefore dropped at a normal end.
    Mark a{"a", 0}, b{"b", 0}, c{"c", 0};
    // An exception takes a record from the ring, so an unchanged index shows that none was thrown.
    uint32_t indexBefore = exceptionStackGet()->index;
    TRY {
        FINALLY(0, runMark, &a);
        FINALLY(0xFFFFFFFF, runMark, &b);
        FINALLY(0, runMark, &c);
    } CATCH(0xFFFFFFFF) {
        trace.push_back("handler");
    } END_TRY
    EXPECT_EQ(trace, (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(exceptionStackGet()->index, indexBefore);
}

// Which finalizers run when a code reaches the frame, and in what order
// relative to the clause that accepts it.
struct MaskCase {
    uint32_t code;
    std::vector<std::string> expected;
};

TEST_F(ExceptionTest, FinalizersRunByMaskBeforeTheAcceptingClause) {
    // Masks are tested by AND. 0x40 misses 0xF00 but meets 0xF0, so "format" is dropped and the
    // first clause accepts. 0x100 meets 0xF00, so "format" runs first, being newest, and the
    // second clause accepts. 0x80000000 meets neither and falls to the last clause.
    const MaskCase cases[] = {
        {0x40, {"any", "zero", "F0 handler"}},         // 0xF00 finalizer dropped
        {0x100, {"format", "any", "zero", "F00 handler"}},
        {0x80000000u, {"any", "zero", "fallback"}},
    };
    for (const MaskCase& c : cases) {
        trace.clear();
        Mark zero{"zero", 0}, any{"any", 0}, format{"format", 0};
        TRY {
            FINALLY(0, runMark, &zero);
            FINALLY(0xFFFFFFFF, runMark, &any);
            FINALLY(0xF00, runMark, &format);
            THROW(c.code, "code %x", c.code);
        } CATCH(0xF0) {
            trace.push_back("F0 handler");
        } CATCH(0xF00) {
            trace.push_back("F00 handler");
        } CATCH(0xFFFFFFFF) {
            trace.push_back("fallback");
        } END_TRY
        EXPECT_EQ(trace, c.expected) << "code " << std::hex << c.code;
    }
}

TEST_F(ExceptionTest, FinalizerFailuresAreAbsorbedOrReplaceThePassingException) {
    // A low-16 failure does not stop the finalizers after it; the passing
    // exception still reaches the clause.
    Mark first{"first", 0}, failing{"failing", 0x40}, last{"last", 0};
    uint32_t seen = 0;
    TRY {
        FINALLY(0, runMark, &first);
        FINALLY(0, runMark, &failing);
        FINALLY(0, runMark, &last);
        THROW(0x200, "passing");
    } CATCH(0xFFFFFFFF) {
        // The current record must again be the passing one, not the 0x40 failure thrown after it.
        seen = exceptionCurrent()->code;
        EXPECT_STREQ(exceptionCurrent()->message, "passing");
    } END_TRY
    EXPECT_EQ(trace, (std::vector<std::string>{"last", "failing", "first"}));
    EXPECT_EQ(seen, 0x200u);

    // A failure outside the low 16 bits replaces it; each finalizer runs once.
    trace.clear();
    // The new code 0x80000000 no longer meets the 0x200 clause, and "after" still has to run under
    // it.
    Mark oom{"oom", 0x80000000u}, after{"after", 0};
    TRY {
        FINALLY(0, runMark, &after);
        FINALLY(0, runMark, &oom);
        THROW(0x200, "passing");
    } CATCH(0x200) {
        trace.push_back("wrong handler");
    } CATCH(0x80000000u) {
        trace.push_back("oom handler");
        EXPECT_STREQ(exceptionCurrent()->message, "finalizer oom failed");
    } END_TRY
    EXPECT_EQ(trace, (std::vector<std::string>{"oom", "after", "oom handler"}));
}

// With no exception passing, the finalizer's failure has nothing to give way to, so it becomes the
// exception that this frame's own clauses can accept.
TEST_F(ExceptionTest, AbsorbedFailureAtNormalEndEntersTheFrameWithThatFailure) {
    Mark failing{"failing", 0x40};
    uint32_t seen = 0;
    TRY {
        FINALLY(0, runMark, &failing);
    } CATCH(0xF0) {
        seen = exceptionCurrent()->code;
        EXPECT_STREQ(exceptionCurrent()->message, "finalizer failing failed");
    } END_TRY
    EXPECT_EQ(seen, 0x40u);
}

TEST_F(ExceptionTest, UnacceptedExceptionGoesToTheOuterFrameThroughItsFinalizers) {
    // Code 0x40 misses the inner clause 0xF00 yet meets the outer finalizer's mask 0xF0, so the
    // inner finalizer runs, then the outer one, then the outer clause.
    Mark inner{"inner", 0}, outer{"outer", 0};
    TRY {
        FINALLY(0xF0, runMark, &outer);
        TRY {
            FINALLY(0, runMark, &inner);
            THROW(0x40, "missing");
        } CATCH(0xF00) {
            trace.push_back("inner handler");
        } END_TRY
        trace.push_back("not reached");
    } CATCH(0x40) {
        trace.push_back("outer handler");
    } END_TRY
    EXPECT_EQ(trace, (std::vector<std::string>{"inner", "outer", "outer handler"}));
}

TEST_F(ExceptionTest, ThrowFromHandlerReachesOuterFrameWithItsCause) {
    std::string text;
    TRY {
        TRY {
            THROW(0x40, "file gone");
        } CATCH(0xF0) {
            // Links the new record to the one being handled, which the report then prints as its
            // cause.
            THROW_CAUSED(0xF00, "could not load");
        } END_TRY
    } CATCH(0xF00) {
        text = currentText();
    } END_TRY
    EXPECT_NE(text.find("Exception: 0x0f00 could not load\nat "), std::string::npos) << text;
    EXPECT_NE(text.find("Caused by: 0x0040 file gone\nat "), std::string::npos) << text;
    EXPECT_EQ(text.find("Causes lost."), std::string::npos) << text;
}

TEST_F(ExceptionTest, HandlerInsideHandlerDoesNotReenterTheOuterHandler) {
    // "third" is thrown while both inner statements are already in their handlers, so neither may
    // take it again and it must arrive at the outermost clause.
    int outerHandlerRuns = 0;
    bool reachedOutermost = false;
    TRY {
        TRY {
            THROW(0x1, "first");
        } CATCH(0x1) {
            outerHandlerRuns++;
            TRY {
                THROW(0x2, "second");
            } CATCH(0x2) {
                THROW(0x4, "third");
            } END_TRY
        } END_TRY
    } CATCH(0x4) {
        reachedOutermost = true;
    } END_TRY
    EXPECT_EQ(outerHandlerRuns, 1);
    EXPECT_TRUE(reachedOutermost);
}

void throwChain(int depth) {
    // The recursion ends at 1, so depth must be at least 1. Each level above catches the link
    // below and throws its own with that as cause.
    if (depth == 1) THROW(0x1, "link 1");
    TRY {
        throwChain(depth - 1);
    } CATCH(0xFFFFFFFF) {
        THROW_CAUSED(0x1, "link %d", depth);
    } END_TRY
}

TEST_F(ExceptionTest, SeventeenChainedExceptionsPrintFifteenCausesAndCausesLost) {
    std::string text;
    TRY {
        throwChain(17);
    } CATCH(0xFFFFFFFF) {
        text = currentText();
    } END_TRY
    EXPECT_NE(text.find("Exception: 0x0001 link 17\n"), std::string::npos);
    // The ring holds 16 records: link 17 and its causes 16 down to 2. The seventeenth throw reused
    // the slot of link 1.
    EXPECT_EQ(countOf(text, "Caused by: "), 15u) << text;
    EXPECT_NE(text.find("Caused by: 0x0001 link 2\n"), std::string::npos);
    // The line break in the pattern keeps links 10 to 17 from matching.
    EXPECT_EQ(text.find("link 1\n"), std::string::npos);
    // 13 is the length of the closing line with its line break.
    EXPECT_EQ(text.substr(text.size() - 13), "Causes lost.\n");
}

// Fifteen exceptions thrown and caught inside a finalizer overwrite the ring
// around the record that passes through, its cause included.
void churnRing(void*) {
    // Fifteen is exact for 16 slots: "original" and "follow-up" take two neighbouring slots, churn
    // 0 to 13 fill the other fourteen, and churn 14 lands on "original". One more would overwrite
    // the record that is passing through.
    for (int i = 0; i < 15; i++) {
        TRY {
            THROW(0x1, "churn %d", i);
        } CATCH(0x1) {
        } END_TRY
    }
}

TEST_F(ExceptionTest, CauseWhoseSlotWasReusedEndsTheChain) {
    std::string text;
    TRY {
        FINALLY(0xF00, churnRing, nullptr);
        TRY {
            TRY {
                THROW(0x40, "original");
            } CATCH(0xF0) {
                THROW_CAUSED(0xF00, "follow-up");
            } END_TRY
        } CATCH(0x1) {
        } END_TRY
    } CATCH(0xF00) {
        text = currentText();
    } END_TRY
    EXPECT_EQ(text.find("Exception: 0x0f00 follow-up\n"), 0u) << text;
    // The old slot now holds a churn record, which must not be passed off as the cause.
    EXPECT_EQ(countOf(text, "Caused by: "), 0u) << text;
    EXPECT_NE(text.find("Causes lost.\n"), std::string::npos) << text;
}

TEST_F(ExceptionTest, MisuseIsReportedAtTheCallersLocation) {
    struct MisuseCase {
        const char* what;
        // A plain function pointer, so the lambdas below can capture nothing.
        void (*run)();
        const char* message;
    };
    const MisuseCase cases[] = {
        {"rethrow outside a handler", [] { RETHROW(); }, "Can only rethrow from a catch block!"},
        {"rethrow in a body",
         [] {
             // Has no clause, so the misuse error travels on to the test's own frame.
             TRY {
                 RETHROW();
             } END_TRY
         },
         "Can only rethrow from a catch block!"},
        {"finalizer added in a handler",
         [] {
             TRY {
                 THROW(0x1, "x");
             } CATCH(0x1) {
                 // The null argument is never read, because the call throws instead of registering
                 // runMark.
                 FINALLY(0, runMark, nullptr);
             } END_TRY
         },
         "Finalizers can only be added in the try block"},
        {"NULL finalizer",
         [] {
             TRY {
                 FINALLY(0, nullptr, nullptr);
             } END_TRY
         },
         "Finalizer function cannot be NULL"},
    };
    for (const MisuseCase& c : cases) {
        uint32_t code = 0;
        std::string message, function;
        TRY {
            c.run();
        } CATCH(0xFFFFFFFF) {
            code = exceptionCurrent()->code;
            message = exceptionCurrent()->message;
            function = exceptionCurrent()->location.function;
        } END_TRY
        EXPECT_EQ(code, 0x10000u) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        // The location names the lambda that made the mistake, not a function inside the exception
        // code.
        EXPECT_EQ(function, "operator()") << c.what;
    }
}

// The return has to run the finalizer and unlink the frame on its way out.
int returnFromBody(Mark* m) {
    TRY {
        FINALLY(0, runMark, m);
        return 7;
    } END_TRY
    return 0;
}

int returnFromHandler(Mark* m) {
    TRY {
        FINALLY(0, runMark, m);
        THROW(0x1, "x");
    } CATCH(0x1) {
        // The finalizer already ran before this clause was entered, so returning must not run it
        // again.
        return 8;
    } END_TRY
    return 0;
}

TEST_F(ExceptionTest, ReturnBreakAndContinueLeaveTheStatementCleanly) {
    Mark m{"fin", 0};
    EXPECT_EQ(returnFromBody(&m), 7);
    EXPECT_EQ(trace, (std::vector<std::string>{"fin"}));
    EXPECT_EQ(exceptionStackGet()->innermost, nullptr);

    trace.clear();
    EXPECT_EQ(returnFromHandler(&m), 8);
    EXPECT_EQ(trace, (std::vector<std::string>{"fin"}));
    EXPECT_EQ(exceptionStackGet()->innermost, nullptr);

    // i = 0 and 3 add 1 and 10 each. i = 1, 2 and 4 skip the final addition, since continue and
    // break act on the for loop and are not swallowed by the TRY statement.
    int visited = 0, handled = 0;
    for (int i = 0; i < 5; i++) {
        TRY {
            if (i == 1) continue;
            if (i == 2) THROW(0x1, "skip");
            if (i == 4) break;
            visited++;
        } CATCH(0x1) {
            handled++;
            continue;
        } END_TRY
        visited += 10;
    }
    EXPECT_EQ(visited, 22);  // i = 0 and 3 complete
    EXPECT_EQ(handled, 1);
}

// A finalizer failure outside the low 16 bits would replace a passing
// exception; on an early leave there is none to replace, so it is printed.
int leaveEarly(Mark* m, int how) {
    // A single pass gives break and continue something to leave: both then end in 3, whereas 2
    // would mean the jump stopped at the TRY statement.
    for (int i = 0; i < 1; i++) {
        TRY {
            FINALLY(0, runMark, m);
            if (how == 0) return 1;
            if (how == 1) break;
            if (how == 2) continue;
        } END_TRY
        return 2;
    }
    return 3;
}

TEST_F(ExceptionTest, FinalizerFailureDroppedOnAnEarlyLeaveIsPrinted) {
    struct Case {
        int how;
        int result;
        const char* leave;
    };
    const Case leaves[] = {{0, 1, "return"}, {1, 3, "break"}, {2, 3, "continue"}};
    // Stops before the line number, which shifts whenever this file is edited.
    const std::string at = "at runMark(test/foundation/ExceptionTest.cpp:";
    for (const Case& c : leaves) {
        Mark big{"fin", EXC_OUT_OF_MEMORY};
        testing::internal::CaptureStderr();
        int result = leaveEarly(&big, c.how);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.leave;
        // rfind() from position 0 can match just at the start, so this tests for a prefix.
        EXPECT_EQ(printed.rfind("Dropped: 0x80000000 finalizer fin failed\n" + at, 0), 0u) << c.leave << printed;
        EXPECT_EQ(printed.back(), '\n') << c.leave;
        // One record prints as two lines, so two line breaks mean that nothing else was reported.
        EXPECT_EQ(countOf(printed, "\n"), 2u) << c.leave << printed;

        // A low-16 failure is absorbed as at the normal end, without a word.
        Mark low{"fin", EXC_FORMAT};
        testing::internal::CaptureStderr();
        EXPECT_EQ(leaveEarly(&low, c.how), c.result) << c.leave;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.leave;
    }
    // Three ways of leaving with two marks each: every finalizer ran exactly once.
    EXPECT_EQ(trace.size(), 6u);
}

TEST_F(ExceptionTest, DroppedFinalizerFailurePrintsItsCauses) {
    // A finalizer that fails with a chained exception. It captures nothing, so the unary plus
    // below can turn it into a plain function pointer.
    auto wrapped = [](void*) {
        TRY {
            THROW(EXC_NOT_FOUND, "options.txt gone");
        } CATCH(EXC_NOT_FOUND) {
            THROW_CAUSED(EXC_MISSING, "Missing options");
        } END_TRY
    };
    testing::internal::CaptureStderr();
    // The lambda gives the early return something to leave other than the test itself.
    [&] {
        TRY {
            FINALLY(0, +wrapped, nullptr);
            return;
        } END_TRY
    }();
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("Dropped: 0x400000 Missing options\nat ", 0), 0u) << printed;
    EXPECT_NE(printed.find("\nCaused by: 0x0040 options.txt gone\nat "), std::string::npos) << printed;
}

// Standard-library scratch that cannot get memory.
template <class T>
struct FailingAllocator {
    using value_type = T;
    // Containers may rebind an allocator to another element type, which takes the converting
    // constructor; with no state held, any two compare equal.
    FailingAllocator() = default;
    template <class U>
    FailingAllocator(const FailingAllocator<U>&) {}
    T* allocate(size_t) { throw std::bad_alloc(); }
    void deallocate(T*, size_t) {}
    friend bool operator==(const FailingAllocator&, const FailingAllocator&) { return true; }
};

using FailingString = std::basic_string<char, std::char_traits<char>, FailingAllocator<char>>;

void growScratch() {
    std::vector<int, FailingAllocator<int>> v;
    // The vector is empty, so this first element has to allocate and raises std::bad_alloc.
    v.push_back(1);
}

// Holds copies as strings, so the values stay valid after the handler ends and the record's slot
// is reused.
struct Received {
    uint32_t code = 0;
    std::string message, function;
};

Received receivedAt() {
    const ExceptionRecord* r = exceptionCurrent();
    return Received{r->code, r->message, r->location.function};
}

// The innermost frame receives it: its clauses, then the frames outside.
Received innerFrame(Mark* any, Mark* low) {
    // Code 0x80000000 meets EXC_ANY but neither EXC_LOW nor EXC_IO, so one finalizer runs, the
    // clause is passed over and the caller's frame receives the exception.
    Received got;
    TRY {
        FINALLY(EXC_ANY, runMark, any);
        FINALLY(EXC_LOW, runMark, low);
        growScratch();
    } CATCH(EXC_IO) {
        got.message = "wrong clause";
    } END_TRY
    return got;
}

TEST_F(ExceptionTest, BadAllocBecomesOutOfMemoryAtTheInnermostFrame) {
    Received direct;
    TRY {
        FailingString s(100, 'x');
    } CATCH(EXC_OUT_OF_MEMORY) {
        direct = receivedAt();
    } END_TRY
    EXPECT_EQ(direct.code, 0x80000000u);
    EXPECT_EQ(direct.message, "Out of memory");
    // std::bad_alloc carries no location, so the function holding the TRY statement is reported;
    // TestBody is the method GoogleTest generates for a test.
    EXPECT_EQ(direct.function, "TestBody");

    Mark any{"any", 0}, low{"low", 0};
    Received outer;
    TRY {
        innerFrame(&any, &low);
    } CATCH(EXC_OUT_OF_MEMORY) {
        outer = receivedAt();
    } END_TRY
    EXPECT_EQ(outer.code, 0x80000000u);
    EXPECT_EQ(outer.function, "innerFrame");  // thrown where the inner statement caught it
    EXPECT_EQ(trace, (std::vector<std::string>{"any"}));  // low-16 clean-ups stay out of memory failures
}

TEST_F(ExceptionTest, BadAllocInAHandlerGoesToTheOuterFrame) {
    Received outer;
    int innerHandlers = 0;
    TRY {
        TRY {
            THROW(EXC_FORMAT, "bad line");
        } CATCH(EXC_ANY) {
            // EXC_ANY would accept the new code too, but this statement is already in its handler,
            // so the count must stay at 1.
            innerHandlers++;
            growScratch();
        } END_TRY
    } CATCH(EXC_ANY) {
        outer = receivedAt();
    } END_TRY
    EXPECT_EQ(innerHandlers, 1);
    EXPECT_EQ(outer.code, 0x80000000u);
    EXPECT_EQ(outer.message, "Out of memory");
}

TEST_F(ExceptionTest, StrPrintNeverWritesPastItsSizeAndCountsTheWholeText) {
    // Room for the nine letters of "Exception" and the terminator, so the text has to be cut right
    // there.
    char small[10];
    memset(small, 'x', sizeof small);
    char large[512];
    int full = 0, fullLarge = 0;
    TRY {
        THROW(0x20, "Unexpected end of stream");
    } CATCH(0x20) {
        full = exceptionStrPrint(small, sizeof small);
        fullLarge = exceptionStrPrint(large, sizeof large);
    } END_TRY
    EXPECT_EQ(std::string(small), "Exception");
    // As with snprintf, the result is the length of the whole text without its terminator,
    // whatever the buffer holds.
    EXPECT_EQ(full, fullLarge);
    EXPECT_EQ((size_t)full, strlen(large));
    // 46 characters cover the text up to "at ", leaving the location out of the comparison.
    EXPECT_EQ(strncmp(large, "Exception: 0x0020 Unexpected end of stream\nat ", 46), 0) << large;
}

TEST_F(ExceptionTest, RecordFormatAndMessageTruncation) {
    std::string longText(300, 'm');
    char buf[512];
    TRY {
        exceptionThrow(Location{"caller", "src/Thing.cpp", 42}, 0, 0x400000, 7, "%s", longText.c_str());
    } CATCH(0x400000) {
        const ExceptionRecord* r = exceptionCurrent();
        // The 300 characters are cut to 127, which leaves one byte of a 128-byte buffer for the
        // terminator.
        EXPECT_EQ(strlen(r->message), 127u);
        EXPECT_EQ(r->extra, 7u);
        exceptionStrPrintEx(buf, sizeof buf, r);
    } END_TRY
    EXPECT_EQ(std::string(buf), "0x400000 " + std::string(127, 'm') + "\nat caller(src/Thing.cpp:42))\n");
}

void throwUncaught() {
    TRY {
        THROW(0x40, "file gone");
    } CATCH(0x40) {
        // Thrown from a handler with no frame outside it, so nothing can receive it and the
        // process reports and aborts. The argument after the location is 1 here, tying "file gone"
        // to the new record as its cause.
        exceptionThrow(Location{"loader", "src/Loader.cpp", 9}, 1, 0x400000, 0, "Missing %s: %s", "Tex", "grass");
    } END_TRY
}

TEST(ExceptionDeathTest, UncaughtReportsRecordAndCausesThenAborts) {
    // This style runs the test binary afresh for the dying child instead of carrying on from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression: the parentheses are escaped, and the throw's own
    // line number is matched as any digits.
    EXPECT_DEATH(throwUncaught(),
                 "Uncaught: 0x400000 Missing Tex: grass\nat loader\\(src/Loader.cpp:9\\)\\)\n"
                 "Caused by: 0x0040 file gone\nat throwUncaught\\(test/foundation/ExceptionTest.cpp:[0-9]+\\)\\)\n");
}

}  // namespace
