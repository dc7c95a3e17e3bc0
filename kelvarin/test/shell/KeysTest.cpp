// The keys file (round trip, the line forms and their errors), the three key
// tests with text focus, pause and score screen, and the tooltip suffix.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include "KVRKeys.h"
#include "gui/GUI.h"
#include "UserFolder.h"

namespace {

// Every test here starts from the default bindings, because kvrKeys is global and an earlier test
// may have left it changed.
class Keys : public UserFolder {
protected:
    void SetUp() override {
        UserFolder::SetUp();
        kvrKeys = kvrKeysDefault;
    }
};

// Returns whatever kvrKeysRead prints to stderr for a keys.txt holding this text. The bindings it
// read stay behind in kvrKeys, where the caller checks them.
std::string readWithErrors(const std::string& text) {
    writeText("keys.txt", text);
    ::testing::internal::CaptureStderr();
    kvrKeysRead();
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(Keys, DefaultsWriteInBothFormsAndReadBack) {
    kvrKeysWrite();
    std::string text = readText("keys.txt");
    // rfind with position 0 can only match at the very start, so this is a prefix test: the
    // heading and the first binding must open the file.
    EXPECT_EQ(text.rfind("#Kelvarin Hotkeys\nCamera_Up = VK_W, VK_UP\n", 0), 0u);
    EXPECT_NE(text.find("\nQuick_Load = 0, 0\n"), std::string::npos);
    EXPECT_NE(text.find("\nPause_Toggle = VK_SPACE, VK_PAUSE\n"), std::string::npos);
    EXPECT_NE(text.find("\nDebug_Texture_Reload = 0, 0\n"), std::string::npos);
    // The heading and 58 lines after it; a key that adds a line to the file changes this count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 59);

    kvrKeys.Quick_Load[0] = VK_F8;
    kvrKeys.Quick_Load[1] = (VK)19;   // no name: a number
    // An empty first slot has to be written as 0 to hold its place, or VK_E would come back in the
    // first slot.
    kvrKeys.Rail_Build[0] = (VK)0;
    kvrKeys.Rail_Build[1] = VK_E;
    KVRKeys changed = kvrKeys;
    kvrKeysWrite();
    text = readText("keys.txt");
    EXPECT_NE(text.find("\nQuick_Load = VK_F8, 19\n"), std::string::npos);
    EXPECT_NE(text.find("\nRail_Build = 0, VK_E\n"), std::string::npos);
    // Without this reset the comparison below would pass even if kvrKeysRead did nothing.
    kvrKeys = kvrKeysDefault;
    kvrKeysRead();
    EXPECT_EQ(memcmp(&kvrKeys, &changed, sizeof kvrKeys), 0);
}

TEST_F(Keys, LinesReadOrFailAsTheyShould) {
    struct Case {
        const char* line;
        const char* code;   // NULL: reads
        const char* error;  // the cause's text, or its start
        VK first, second;
    } cases[] = {
        {"Pause_Toggle = VK_SPACE, 19", nullptr, nullptr, VK_SPACE, (VK)19},
        {"Pause_Toggle =VK_F5\t,\tVK_ESC  ", nullptr, nullptr, VK_F5, VK_ESC},
        {"Pause_Toggle = 0, 0", nullptr, nullptr, (VK)0, (VK)0},
        {"Pause_Toggle = VK_ESC", "0x0f00", "Missing comma separator\n", VK_SPACE, VK_PAUSE},
        {"Pause_Toggle = 1234567890123456789012345, 0", "0x0f00", "Bad value length 25\n", VK_SPACE, VK_PAUSE},
        {"Pause_Toggle = , VK_A", "0x0f00", "Bad value length 0\n", VK_SPACE, VK_PAUSE},
        // Neither a name nor a number: the number parser's failure.
        {"Pause_Toggle = vk_space, 0", "0x0100", "Not a number: vk_space\n", VK_SPACE, VK_PAUSE},
    };
    // The cases share kvrKeys with no reset between them. The third leaves 0, 0, yet the fourth
    // expects VK_SPACE, VK_PAUSE, so each read must begin by restoring the defaults.
    for (const Case& c : cases) {
        std::string err = readWithErrors(std::string("#Kelvarin Hotkeys\n") + c.line + "\n");
        if (!c.code) {
            EXPECT_EQ(err, "") << c.line;
        } else {
            // The reader names the line; the cause carries the failure's own code.
            const std::string head = std::string("Skipped a bad line of keys.txt\nException: ") + c.code + " On line no. 2, " +
                                     c.line + "\n";
            EXPECT_EQ(err.rfind(head, 0), 0u) << c.line << ": " << err;
            EXPECT_NE(err.find(std::string("Caused by: ") + c.code + " " + c.error), std::string::npos)
                << c.line << ": " << err;
        }
        // A line counts as a whole or not at all: in ", VK_A" the second value is good, but both
        // slots still keep their defaults.
        EXPECT_EQ(kvrKeys.Pause_Toggle[0], c.first) << c.line;
        EXPECT_EQ(kvrKeys.Pause_Toggle[1], c.second) << c.line;
    }
}

TEST_F(Keys, ABadLineIsSkippedEveryLineAfterItCountsAndMissingFileIsSilent) {
    std::string err = readWithErrors("#Kelvarin Hotkeys\nQuick_Save = VK_F6, 0\nTool_Cancel = VK_ESC\n"
                                     "Rail_Build = VK_Q, 0\nnoSuchKey = VK_A, 0\nRail_Destroy = VK_Z, VK_X\n");
    EXPECT_NE(err.find("Skipped a bad line of keys.txt\nException: 0x0f00 On line no. 3, Tool_Cancel = VK_ESC"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("On line no. 5, noSuchKey = VK_A, 0"), std::string::npos) << err;
    EXPECT_EQ(kvrKeys.Quick_Save[0], VK_F6);
    EXPECT_EQ(kvrKeys.Tool_Cancel[0], VK_ESC);  // the bad line's own: the default
    EXPECT_EQ(kvrKeys.Rail_Build[0], VK_Q);
    EXPECT_EQ(kvrKeys.Rail_Destroy[0], VK_Z);
    EXPECT_EQ(kvrKeys.Rail_Destroy[1], VK_X);
    // Written back, the bindings after the bad line stay.
    ASSERT_TRUE(kvrKeysWrite());
    const std::string text = readText("keys.txt");
    EXPECT_NE(text.find("Rail_Build = VK_Q, 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Rail_Destroy = VK_Z, VK_X\n"), std::string::npos) << text;
    remove("keys.txt");
    ::testing::internal::CaptureStderr();
    kvrKeysRead();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Before this read kvrKeys still held VK_F6, VK_Q and the others from the file, so equality
    // shows that a missing file brings the defaults back.
    EXPECT_EQ(memcmp(&kvrKeys, &kvrKeysDefault, sizeof kvrKeys), 0);
}

// ---- key tests ----

struct GateState {
    // The answers the three gate functions below give. They are plain functions without arguments,
    // so a test steers them through this global.
    bool score, paused, allow;
} gateState;

// Any component stands for the text input that holds the keyboard.
Component focusHolder;

bool gScore(void) { return gateState.score; }
bool gPaused(void) { return gateState.paused; }
bool gAllow(void) { return gateState.allow; }

// The key tests read the globals keyboardFocus, kvrKeyGate and vkState. They are cleared before
// and after each test, so that neither a pressed key nor a pointer to focusHolder reaches the next
// one.
class KeyTests : public ::testing::Test {
protected:
    void SetUp() override {
        gateState = {};
        keyboardFocus = nullptr;
        // Filled by position: score, paused, allow.
        kvrKeyGate = {gScore, gPaused, gAllow};
        memset(vkState, 0, sizeof vkState);
    }
    void TearDown() override {
        kvrKeyGate = {};
        keyboardFocus = nullptr;
        memset(vkState, 0, sizeof vkState);
    }
};

TEST_F(KeyTests, TextFocusLetsOnlyEscapeFunctionPauseAndMenuKeysThrough) {
    const VK quickSave[2] = {VK_F5, (VK)0};
    const VK railBuild[2] = {VK_E, (VK)0};
    vkState[VK_F5] = INPUT_PRESSED | INPUT_HELD;
    vkState[VK_E] = INPUT_PRESSED | INPUT_HELD;
    EXPECT_TRUE(kvrKeyPressedInGame(quickSave));
    EXPECT_TRUE(kvrKeyPressedInGame(railBuild));
    keyboardFocus = &focusHolder;
    EXPECT_TRUE(kvrKeyPressedInGame(quickSave));
    EXPECT_FALSE(kvrKeyPressedInGame(railBuild));
    for (VK k : {VK_ESC, VK_F1, VK_F25, VK_PAUSE, VK_MENU}) {
        // The key sits in the second slot behind an empty first one, so the loop also shows that a
        // 0 does not end the search.
        const VK pair[2] = {(VK)0, k};
        vkState[k] = INPUT_PRESSED;
        EXPECT_TRUE(kvrKeyPressed(pair)) << k;
    }
    // The arrow types no character and is still held back: under focus a key passes by its kind,
    // not by whether it would produce text.
    const VK up[2] = {VK_UP, (VK)0};
    vkState[VK_UP] = INPUT_PRESSED;
    EXPECT_FALSE(kvrKeyPressed(up));
}

TEST_F(KeyTests, PauseAndScoreScreenGateTheInGameTests) {
    const VK camera[2] = {VK_W, VK_UP};
    const VK pause[2] = {VK_SPACE, VK_PAUSE};
    vkState[VK_UP] = INPUT_HELD;  // held since an earlier frame
    vkState[VK_SPACE] = INPUT_PRESSED | INPUT_HELD;
    // VK_UP is held but not newly pressed, so the held test accepts the pair through its second
    // slot while the pressed test refuses it.
    EXPECT_TRUE(kvrKeyHeldInGame(camera));
    EXPECT_FALSE(kvrKeyPressedInGame(camera));
    gateState.paused = true;  // "No actions while paused"
    EXPECT_FALSE(kvrKeyHeldInGame(camera));
    EXPECT_FALSE(kvrKeyPressedInGame(pause));
    // kvrKeyPressed does not ask about pause, so the same key that the in-game test has just
    // refused still gets through.
    EXPECT_TRUE(kvrKeyPressed(pause));
    gateState.allow = true;  // "Allow actions while paused"
    EXPECT_TRUE(kvrKeyHeldInGame(camera));
    EXPECT_TRUE(kvrKeyPressedInGame(pause));
    // allow is still true from above, so these checks show that the score screen outranks it, and
    // that it stops kvrKeyPressed too.
    gateState.score = true;
    EXPECT_FALSE(kvrKeyHeldInGame(camera));
    EXPECT_FALSE(kvrKeyPressedInGame(pause));
    EXPECT_FALSE(kvrKeyPressed(pause));
}

TEST_F(KeyTests, CodesOutsideTheTableNeverQualify) {
    const VK odd[2] = {(VK)-5, (VK)326};
    const VK none[2] = {(VK)0, (VK)0};
    // 0 marks an empty slot. If its entry counted, every binding with one free slot would fire
    // along with it.
    vkState[0] = INPUT_PRESSED;
    // -5 would index before the start of vkState, so a code has to be checked before it is looked
    // up.
    EXPECT_FALSE(kvrKeyPressed(odd));
    EXPECT_FALSE(kvrKeyPressed(none));
    EXPECT_FALSE(kvrKeyHeldInGame(odd));
}

// An empty slot is left out, "or" appears only between two bound keys, and a pair with none gives
// an empty string. Code 19, which the keys file writes as a number, reads "Invalid VK" here.
TEST(KeySuffix, NamesTheKeysWithoutTheirPrefix) {
    struct Case {
        VK a, b;
        const char* text;
    } cases[] = {
        {VK_F2, (VK)0, "\n(Hotkey: F2)"},
        {VK_W, VK_UP, "\n(Hotkey: W or UP)"},
        {(VK)0, VK_SPACE, "\n(Hotkey: SPACE)"},
        {(VK)0, (VK)0, ""},
        {(VK)19, (VK)0, "\n(Hotkey: Invalid VK)"},
    };
    for (const Case& c : cases) {
        const VK pair[2] = {c.a, c.b};
        char out[KVR_KEY_SUFFIX_SIZE];
        size_t n = kvrKeyTooltipSuffix(pair, out);
        EXPECT_STREQ(out, c.text);
        // The result is the length without the terminator, 13 for "\n(Hotkey: F2)" and 0 when
        // nothing is bound.
        EXPECT_EQ(n, strlen(c.text));
    }
}

}  // namespace
