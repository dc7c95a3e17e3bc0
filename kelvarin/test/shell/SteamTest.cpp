// The Steam binding: without the library the game goes on without Steam;
// with the test tree's stand-in library the nine entry points bind, a failed
// start is logged, and a good one reads the user and shuts down first.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include "SteamAPI.h"
#include "UserFolder.h"
#include "TestPaths.h"

namespace {

class Steam : public UserFolder {
protected:
    void SetUp() override {
        UserFolder::SetUp();
        // Our own handle keeps the stand-in's state readable after the binding unloads it.
        fake = dlopen(KVR_FAKE_STEAM_LIBRARY, RTLD_NOW);
        ASSERT_NE(fake, nullptr) << dlerror();
        calls = (const char* (*)(void))dlsym(fake, "fakeSteamCalls");
        ASSERT_NE(calls, nullptr);
        disposableInitL(LOC, &root, nullptr);
        steamActive = false;
    }
    void TearDown() override {
        // Tests that dispose root themselves leave it no longer live; the check avoids disposing
        // it twice.
        if (disposableIsLive(&root)) dispose(&root);
        // Left set, the variable would still be there for a later test in the same process and
        // make its start fail.
        unsetenv("FAKE_STEAM_INIT_RESULT");
        dlclose(fake);
        UserFolder::TearDown();
    }
    // from must be a length of this same log taken earlier; substr throws when it lies past the
    // end.
    std::string callsSince(size_t from) { return std::string(calls()).substr(from); }
    void* fake = nullptr;
    const char* (*calls)(void) = nullptr;
    Disposable root;
};

TEST_F(Steam, MissingLibraryMeansNoSteam) {
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(steamAPIInit());
    std::string out = ::testing::internal::GetCapturedStdout();
    // One plain line, whole, with no exception report.
    EXPECT_EQ(out, std::string("Steam is not available (") + STEAM_API_LIBRARY +
                       " could not be loaded); the game runs without it.\n");
    EXPECT_FALSE(steamActive);
}

TEST_F(Steam, FailedInitIsLoggedAndNothingElseIsCalled) {
    setenv("FAKE_STEAM_INIT_RESULT", "1", 1);
    size_t before = strlen(calls());
    ASSERT_TRUE(steamAPIInitFrom(KVR_FAKE_STEAM_LIBRARY));
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(steamAPIStart(&root));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Steam API init failed: 1\nFake Steam refuses"), std::string::npos) << out;
    EXPECT_EQ(out.find("Steam API init OK"), std::string::npos);
    EXPECT_FALSE(steamActive);
    steamAPIRunCallbacks();
    dispose(&root);
    EXPECT_EQ(callsSince(before), "I");
    EXPECT_EQ(steamAPI.disp.state, DISPOSABLE_DISPOSED);
}

TEST_F(Steam, GoodStartReadsTheUserAndShutsDownBeforeUnloading) {
    size_t before = strlen(calls());
    ASSERT_TRUE(steamAPIInitFrom(KVR_FAKE_STEAM_LIBRARY));
    // The entry points differ in signature, so each is cast to void* to fit one list.
    for (void* entry : {(void*)steamAPI.InitFlat, (void*)steamAPI.Shutdown, (void*)steamAPI.RunCallbacks,
                        (void*)steamAPI.SteamUser_v023, (void*)steamAPI.SteamUserStats_v013,
                        (void*)steamAPI.ISteamUser_GetSteamID, (void*)steamAPI.ISteamUserStats_RequestUserStats,
                        (void*)steamAPI.ISteamUserStats_GetAchievement,
                        (void*)steamAPI.ISteamUserStats_SetAchievement})
        EXPECT_NE(entry, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(steamAPIStart(&root));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Steam API init OK"), std::string::npos);
    EXPECT_TRUE(steamActive);
    EXPECT_EQ(steamUserID, 76561197960287930ull);
    bool achieved = false;
    EXPECT_TRUE(steamAPI.ISteamUserStats_GetAchievement(steamAPI.SteamUserStats_v013(), "ACH_WON", &achieved));
    EXPECT_TRUE(achieved);
    steamAPIRunCallbacks();
    steamAPIRunCallbacks();
    dispose(&root);
    // The two R's are the two callback runs, and S comes last, from the dispose.
    EXPECT_EQ(callsSince(before), "IUGTQTRRS");
    EXPECT_FALSE(steamActive);
    EXPECT_EQ(steamAPI.disp.state, DISPOSABLE_DISPOSED);
}

TEST(SteamSymbols, NamesArePrefixedAndSized) {
    ZefNode member = {};
    member.kind = ZEF_NODE_FIELD;
    member.name = "ISteamUser_GetSteamID";
    // A null buffer only measures: 21 characters of name, 9 of prefix and the terminator make 31.
    EXPECT_EQ(steamAPISymbolName(&member, nullptr), strlen("ISteamUser_GetSteamID") + 10);
    char buffer[64];
    EXPECT_EQ(steamAPISymbolName(&member, buffer), strlen("SteamAPI_ISteamUser_GetSteamID") + 1);
    EXPECT_STREQ(buffer, "SteamAPI_ISteamUser_GetSteamID");
}

}  // namespace
