// The input state and the window layer's event path: GLFW 3 events fed in
// as GLFW 3 delivers them, queued, and dispatched by inputSwap's poll.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "Exception.h"
#include "WindowFixture.h"
#include "glfw2_bridge.h"
#include "tk/Input.h"

namespace {

// GLFW 3's numbers, which are what the feed takes.
constexpr int G3_RELEASE = 0, G3_PRESS = 1, G3_REPEAT = 2;
constexpr int G3_KEY_A = 65, G3_KEY_V = 86, G3_KEY_ESCAPE = 256, G3_KEY_LEFT_CONTROL = 341, G3_KEY_UNKNOWN = -1;
// These are bit flags, so control and shift together are fed as 3.
constexpr int G3_MOD_SHIFT = 1, G3_MOD_CONTROL = 2;

// The key and button tables outlive a single test, so each test starts with them cleared and with
// the input callbacks registered again. Derived tests can then compare whole bytes instead of
// masking out leftovers.
class InputTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        memset(vkState, 0, sizeof vkState);
        memset(mbState, 0, sizeof mbState);
        mouseWheel = 0;
        inputRegister();
        inputSwap();  // drop whatever the new window sent
        // The swap may itself have turned leftover events into state bits, so the key table is
        // cleared a second time.
        memset(vkState, 0, sizeof vkState);
    }
};

// The held bit lasts from press to release, while the pressed and released bits each live for one
// swap. Events are only queued by the feed, so the table stays at 0 until inputSwap polls.
TEST_F(InputTest, KeyBitsOverPressHoldAndRelease) {
    glfw2FeedKey(G3_KEY_A, 0, G3_PRESS, 0);
    EXPECT_EQ(vkState['A'], 0) << "nothing before the poll";
    inputSwap();
    EXPECT_EQ(vkState['A'], INPUT_HELD | INPUT_PRESSED);
    inputSwap();
    EXPECT_EQ(vkState['A'], INPUT_HELD);
    glfw2FeedKey(G3_KEY_A, 0, G3_RELEASE, 0);
    inputSwap();
    EXPECT_EQ(vkState['A'], INPUT_RELEASED);
    inputSwap();
    EXPECT_EQ(vkState['A'], 0);
}

// Both events fall between two swaps, so the key is already up when the state is read. The pressed
// bit must survive the release, or a quick tap would be lost.
TEST_F(InputTest, TapWithinOnePollShowsPressedAndReleasedOnce) {
    glfw2FeedKey(G3_KEY_ESCAPE, 0, G3_PRESS, 0);
    glfw2FeedKey(G3_KEY_ESCAPE, 0, G3_RELEASE, 0);
    inputSwap();
    EXPECT_EQ(vkState[VK_ESC], INPUT_PRESSED | INPUT_RELEASED);
    inputSwap();
    EXPECT_EQ(vkState[VK_ESC], 0);
}

// Each new press counts, held repeats do not, and the next poll starts at 0.
TEST_F(InputTest, TapsCountNewPressesOfOnePollNotRepeats) {
    // The rows build on each other and must keep their order: "a press held" leaves A down for the
    // repeats, and the row after those begins with its release.
    const struct {
        const char* what;
        std::vector<int> actions;  // fed before one poll
        uint8_t taps;
    } CASES[] = {
        {"one tap", {G3_PRESS, G3_RELEASE}, 1},
        {"two taps", {G3_PRESS, G3_RELEASE, G3_PRESS, G3_RELEASE}, 2},
        {"a press held", {G3_PRESS}, 1},
        {"repeats of the held key", {G3_REPEAT, G3_REPEAT}, 0},
        {"its release and a new press", {G3_RELEASE, G3_PRESS, G3_RELEASE}, 1},
        {"a release alone", {G3_RELEASE}, 0},
    };
    for (const auto& c : CASES) {
        // With repeat off, the repeat events would be dropped before the input code, and a count
        // of 0 would prove nothing about it.
        glfwEnable(GLFW_KEY_REPEAT);
        for (int a : c.actions) glfw2FeedKey(G3_KEY_A, 0, a, 0);
        inputSwap();
        EXPECT_EQ(vkTaps['A'], c.taps) << c.what;
    }
    inputSwap();
    EXPECT_EQ(vkTaps['A'], 0);
    // Even steps press and odd steps release, so 300 calls make 150 presses. No swap runs between
    // the two loops, so the count would go on to 300, but stops at 255, the largest uint8_t.
    for (int i = 0; i < 300; i++) inputVKCallback(VK_B, i % 2 ? 0 : 1);
    EXPECT_EQ(vkTaps[VK_B], 150);
    for (int i = 0; i < 300; i++) inputVKCallback(VK_B, i % 2 ? 0 : 1);
    EXPECT_EQ(vkTaps[VK_B], 255) << "saturates";
    glfwDisable(GLFW_KEY_REPEAT);
}

TEST_F(InputTest, ReleaseWithoutPressAndOutOfRangeCodes) {
    inputVKCallback(VK_LSHIFT, 0);
    EXPECT_EQ(vkState[VK_LSHIFT], INPUT_RELEASED);
    // Codes without a name have bytes like any other.
    inputVKCallback(5, 1);
    inputVKCallback(200, 1);
    // 3 is held plus pressed, the same value a press through the event queue gives.
    EXPECT_EQ(vkState[5], 3);
    EXPECT_EQ(vkState[200], 3);
    // The whole table is compared, so a bad code that wrote to some other key's byte would show up
    // too.
    uint8_t before[INPUT_KEY_COUNT];
    memcpy(before, vkState, sizeof before);
    inputVKCallback(-1, 1);
    // 326 is one past 325, the menu key and the highest number in the key table test.
    inputVKCallback(326, 1);
    inputVKCallback('A', 7);  // neither press nor release
    EXPECT_EQ(memcmp(before, vkState, sizeof before), 0);
    uint8_t buttons[INPUT_BUTTON_COUNT];
    memcpy(buttons, mbState, sizeof buttons);
    inputMBCallback(8, 1);
    inputMBCallback(-1, 1);
    EXPECT_EQ(memcmp(buttons, mbState, sizeof buttons), 0);
    // GLFW 3's unknown key never reaches the table.
    glfw2FeedKey(G3_KEY_UNKNOWN, 0, G3_PRESS, 0);
    // This swap also ages the earlier bits: the released bit of the left shift goes, and the two
    // presses become plain holds. A third nonzero byte could then only come from a stray write.
    inputSwap();
    int set = 0;
    for (uint8_t b : vkState) set += b != 0;
    EXPECT_EQ(set, 2) << "only the two held keys remain";
    EXPECT_EQ(vkState[5], INPUT_HELD);
    EXPECT_EQ(vkState[200], INPUT_HELD);
    EXPECT_EQ(vkState[VK_LSHIFT], 0);
}

TEST_F(InputTest, MouseButtonsAndWheel) {
    glfw2FeedMouseButton(1, G3_PRESS, 0);
    glfw2FeedScroll(0, 1);
    glfw2FeedScroll(0, 2);
    inputSwap();
    EXPECT_EQ(mbState[MB_RIGHT], INPUT_HELD | INPUT_PRESSED);
    EXPECT_EQ(mouseWheel, 3) << "the last position of the poll: the sum of the frame's steps";
    // Without the reset to 0 the position would go on from 3, and this step would read 2 instead
    // of -1.
    glfw2FeedScroll(0, -1);
    glfw2FeedMouseButton(1, G3_RELEASE, 0);
    inputSwap();
    EXPECT_EQ(mouseWheel, -1) << "the position was set back to 0 by the swap";
    EXPECT_EQ(mbState[MB_RIGHT], INPUT_RELEASED);
    inputSwap();
    EXPECT_EQ(mouseWheel, 0);
    EXPECT_EQ(glfwGetMouseWheel(), 0);
}

TEST_F(InputTest, KeyRepeatOnlyWhileEnabled) {
    glfw2FeedKey(G3_KEY_A, 0, G3_PRESS, 0);
    inputSwap();
    // The second swap takes the pressed bit away, so a pressed bit seen later can only come from a
    // repeat.
    inputSwap();
    glfw2FeedKey(G3_KEY_A, 0, G3_REPEAT, 0);
    inputSwap();
    EXPECT_EQ(vkState['A'], INPUT_HELD) << "repeat is off by default";
    glfwEnable(GLFW_KEY_REPEAT);
    glfw2FeedKey(G3_KEY_A, 0, G3_REPEAT, 0);
    inputSwap();
    EXPECT_EQ(vkState['A'], INPUT_HELD | INPUT_PRESSED);
    glfwDisable(GLFW_KEY_REPEAT);
}

// The character callback takes no context argument, so what it hears is collected in a variable at
// namespace level.
std::vector<int> typed;
void recordChar(int c, int action) {
    if (action == GLFW_PRESS) typed.push_back(c);
}

// With repeat off the second 'a' is dropped. Control+V yields 'v' and control+shift+V yields 'V'
// although no character was fed for them, and the plain V adds nothing to the 'v' fed after it.
TEST_F(InputTest, CharactersAndControlV) {
    typed.clear();
    glfwSetCharCallback(recordChar);
    glfw2FeedKey(G3_KEY_A, 0, G3_PRESS, 0);
    glfw2FeedChar('a');
    glfw2FeedKey(G3_KEY_A, 0, G3_REPEAT, 0);
    glfw2FeedChar('a');  // dropped with its repeat
    glfw2FeedKey(G3_KEY_LEFT_CONTROL, 0, G3_PRESS, G3_MOD_CONTROL);
    glfw2FeedKey(G3_KEY_V, 0, G3_PRESS, G3_MOD_CONTROL);  // GLFW 3 sends no character here
    glfw2FeedKey(G3_KEY_V, 0, G3_PRESS, G3_MOD_CONTROL | G3_MOD_SHIFT);
    glfw2FeedKey(G3_KEY_V, 0, G3_PRESS, 0);
    glfw2FeedChar('v');
    inputSwap();
    EXPECT_EQ(typed, (std::vector<int>{'a', 'v', 'V', 'v'}));
    EXPECT_EQ(vkState[VK_LCTRL], INPUT_HELD | INPUT_PRESSED);
    glfwSetCharCallback(nullptr);
}

// The callback's answer decides the close: 0 keeps the window open, 1 lets it close.
int closeAnswer;
int closeAsked;
int closeCallback() {
    closeAsked++;
    return closeAnswer;
}

TEST_F(InputTest, CloseCallbackMayRefuse) {
    closeAsked = 0;
    glfwSetWindowCloseCallback(closeCallback);
    closeAnswer = 0;
    glfw2FeedClose();
    EXPECT_EQ(closeAsked, 0) << "asked after the poll, not inside GLFW";
    inputSwap();
    EXPECT_EQ(closeAsked, 1);
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 1);
    // The refusal left the window open, so a second close event can ask again.
    closeAnswer = 1;
    glfw2FeedClose();
    inputSwap();
    EXPECT_EQ(closeAsked, 2);
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 0);
}

void throwingKey(int, int) { THROW(EXC_ARGUMENT, "from a key callback"); }

// The feed only queues, so the throw comes out of glfwPollEvents. Unwinding through the poll must
// not lose the button event queued behind the key.
TEST_F(InputTest, ExceptionFromCallbackReachesTheCallerAndKeepsLaterEvents) {
    glfwSetKeyCallback(throwingKey);
    glfw2FeedKey(G3_KEY_A, 0, G3_PRESS, 0);
    glfw2FeedMouseButton(0, G3_PRESS, 0);
    std::string message;
    TRY {
        glfwPollEvents();
    } CATCH(EXC_ARGUMENT) {
        message = exceptionCurrent()->message;
    } END_TRY
    EXPECT_EQ(message, "from a key callback");
    // The throwing key callback has to be replaced before polling again; the swap then picks up
    // the button event still in the queue.
    inputRegister();
    inputSwap();
    EXPECT_EQ(mbState[MB_LEFT], INPUT_HELD | INPUT_PRESSED) << "the event after the throw is still delivered";
}

TEST_F(InputTest, EnumNames) {
    EXPECT_STREQ(zefStr_VK(VK_SPACE), "VK_SPACE");
    // An unnamed code gives a fixed text, and a name that does not match, here by case alone,
    // gives 0.
    EXPECT_STREQ(zefStr_VK(97), "Invalid VK");
    EXPECT_EQ(zefOrd_VK("VK_SPACE"), 32);
    EXPECT_EQ(zefOrd_VK("vk_space"), 0);
    EXPECT_STREQ(zefStr_MB(MB_MIDDLE), "MB_MIDDLE");
}

}  // namespace
