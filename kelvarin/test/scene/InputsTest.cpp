// The menus' text and hexadecimal inputs, driven through the window layer
// (characters and keys fed as the window system sends them, the frames of
// the input state swapped as the main loop does): the character rule and
// the capacity, the repeat cadence of held keys, the caret, editing and
// paste, the one keyboard focus and its release; the hexadecimal input's
// typing, Backspace, Delete, keypad and paste.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneFixture.h"
#include "glfw2_bridge.h"
#include "menus/TextInput.h"
#include "menus/TextInputLabel.h"
#include "menus/Uint64Input.h"
#include "tk/Clipboard.h"

namespace scenetest {
namespace {

constexpr int G3_RELEASE = 0, G3_PRESS = 1, G3_REPEAT = 2;
constexpr int G3_KEY_V = 86, G3_KEY_RIGHT = 262, G3_KEY_LEFT = 263, G3_KEY_BACKSPACE = 259, G3_KEY_DELETE = 261,
              G3_KEY_LEFT_CONTROL = 341, G3_MOD_CONTROL = 2;

// What the clipboard holds for the pastes, or an error code.
std::string clipboardText;
int clipboardResult = CLIPBOARD_OK;

int fakeClipboard(char** text, unsigned maxLength) {
    if (clipboardResult != CLIPBOARD_OK) return clipboardResult;
    if (clipboardText.size() > maxLength) return CLIPBOARD_TOO_LONG;
    *text = strClnL(LOC, clipboardText.c_str());
    return CLIPBOARD_OK;
}

class Inputs : public SceneGame {
protected:
    int (*savedClipboard)(char**, unsigned) = nullptr;
    // What the test made and has not disposed itself (each slot cleared on its disposal).
    Component* made[16] = {};
    size_t madeCount = 0;
    void keep(Component* c) {
        ASSERT_LT(madeCount, 16u);
        made[madeCount] = c;
        clearOnDispose(nullptr, &c->disposable, &made[madeCount], sizeof made[madeCount]);
        madeCount++;
    }
    void SetUp() override {
        SceneGame::SetUp();
        savedClipboard = textInputClipboardGet;
        textInputClipboardGet = fakeClipboard;
        clipboardText.clear();
        clipboardResult = CLIPBOARD_OK;
        glfwSetKeyCallback(inputVKCallback);
        glfwPollEvents();
    }
    void TearDown() override {
        for (Component* c : made)
            if (c) dispose(&c->disposable);
        textInputClipboardGet = savedClipboard;
        keyboardFocus = nullptr;
        glfwSetCharCallback(nullptr);
        glfwSetKeyCallback(nullptr);
        SceneGame::TearDown();
    }
    TextInputLabel* input(char* buffer, uint64_t capacity, bool fileName = false) {
        TextInputLabel* t = textInputLabelNewL(LOC, capacity, buffer);
        t->fileName = fileName;
        keep(&t->label.component);
        return t;
    }
    Uint64Input* hex(uint8_t digits, uint64_t* value) {
        Uint64Input* u = uint64InputNewL(LOC, digits, value);
        keep(&u->bar.component);
        return u;
    }
    // Characters as the window system types them, delivered by the poll.
    void type(const std::string& text) {
        for (unsigned char c : text) glfw2FeedChar(c);
        glfwPollEvents();
    }
    // One frame of the main loop: the state swapped, what was fed polled in,
    // then the input's update.
    void frame(Component* c) {
        inputSwap();
        c->update(c, GuiPoint{0, 0});
    }
};

// ---- text input ----

TEST_F(Inputs, TypingKeepsToTheCharacterRuleAndTheCapacity) {
    struct Case {
        const char* typed;
        bool fileName;
        const char* shown;
    } cases[] = {
        {"abc", false, "abc"},
        {"a\tb\r", false, "ab"},       // control characters never
        {"host/x\\y", false, "host/"},  // a server name may hold a slash; the capacity stops it
        {"my/sa\\ve", true, "mysav"},   // a file name never holds a path
        {".hidden", true, "hidde"},     // nor begins with a dot
        {"a.b", true, "a.b"},
    };
    for (const Case& c : cases) {
        char buffer[6] = "";
        TextInputLabel* t = input(buffer, 5, c.fileName);
        textInputLabelFocus(t);
        type(c.typed);
        // A code point beyond 7 bits is dropped too.
        glfw2FeedChar(0xE9);
        glfwPollEvents();
        EXPECT_STREQ(buffer, c.shown) << c.typed;
        dispose(&t->label.component.disposable);
    }
    // A full input still pastes with Ctrl+V, which the layer sends as a character.
    char buffer[6] = "abcde";
    TextInputLabel* t = input(buffer, 5);
    textInputLabelFocus(t);
    clipboardText = "xy";
    glfw2FeedKey(G3_KEY_LEFT_CONTROL, 0, G3_PRESS, G3_MOD_CONTROL);
    glfw2FeedKey(G3_KEY_V, 0, G3_PRESS, G3_MOD_CONTROL);
    inputSwap();
    EXPECT_STREQ(buffer, "xy");
    EXPECT_EQ(t->cursor, 2u);
}

// Holding Left moves the cursor on the first frame, the 30th and every 5th
// after, whatever repeats the window system sends between them.
TEST_F(Inputs, AHeldKeyRepeatsOnTheFirstFrameThe30thAndEveryFifth) {
    char buffer[64];
    memset(buffer, 'x', 60);
    buffer[60] = 0;
    TextInputLabel* t = input(buffer, 63);
    textInputLabelFocus(t);
    Component* c = &t->label.component;
    std::vector<int> moves;
    glfw2FeedKey(G3_KEY_LEFT, 0, G3_PRESS, 0);
    for (int f = 1; f <= 45; f++) {
        const uint64_t before = t->cursor;
        // The window system repeats the key on its own schedule.
        if (f > 10 && f % 2 == 0) glfw2FeedKey(G3_KEY_LEFT, 0, G3_REPEAT, 0);
        frame(c);
        if (t->cursor != before) moves.push_back(f);
    }
    EXPECT_EQ(moves, (std::vector<int>{1, 30, 35, 40, 45}));
    // Right pressed as well: the arrows cancel, nothing moves.
    glfw2FeedKey(G3_KEY_RIGHT, 0, G3_PRESS, 0);
    const uint64_t at = t->cursor;
    for (int f = 0; f < 40; f++) frame(c);
    EXPECT_EQ(t->cursor, at);
    glfw2FeedKey(G3_KEY_LEFT, 0, G3_RELEASE, 0);
    glfw2FeedKey(G3_KEY_RIGHT, 0, G3_RELEASE, 0);
    frame(c);
    // Without the focus the keys do nothing.
    textInputLabelUnfocus(t);
    glfw2FeedKey(G3_KEY_LEFT, 0, G3_PRESS, 0);
    frame(c);
    EXPECT_EQ(t->cursor, at);
}

TEST_F(Inputs, EditingKeysInsertDeleteAndBackspaceAtTheStartDoesNothing) {
    char buffer[16] = "abcd";
    TextInputLabel* t = input(buffer, 15);
    textInputLabelFocus(t);
    Component* c = &t->label.component;
    EXPECT_EQ(t->cursor, 4u);  // a new input's cursor is at the end
    auto tap = [&](int key) {
        glfw2FeedKey(key, 0, G3_PRESS, 0);
        frame(c);
        glfw2FeedKey(key, 0, G3_RELEASE, 0);
        frame(c);
    };
    tap(G3_KEY_LEFT);
    tap(G3_KEY_LEFT);
    type("X");
    EXPECT_STREQ(buffer, "abXcd");
    EXPECT_EQ(t->cursor, 3u);
    tap(G3_KEY_DELETE);
    EXPECT_STREQ(buffer, "abXd");
    tap(G3_KEY_BACKSPACE);
    EXPECT_STREQ(buffer, "abd");
    EXPECT_EQ(t->cursor, 2u);
    for (int i = 0; i < 3; i++) tap(G3_KEY_LEFT);
    EXPECT_EQ(t->cursor, 0u);
    tap(G3_KEY_BACKSPACE);
    EXPECT_STREQ(buffer, "abd") << "Backspace at the start";
    EXPECT_EQ(t->cursor, 0u);
    for (int i = 0; i < 5; i++) tap(G3_KEY_RIGHT);
    EXPECT_EQ(t->cursor, 3u);  // no further than the end
    tap(G3_KEY_DELETE);
    EXPECT_STREQ(buffer, "abd");  // nothing after the end
}

// Quick taps: a press and its release between two frames, in frames one
// after another (no frame without the key between them) or two in one
// frame. Each acts once, in the text and in the hexadecimal input.
TEST_F(Inputs, TapsInFramesOneAfterAnotherEachAct) {
    const struct {
        const char* what;
        bool hex;
        int key;
        std::vector<int> taps;  // per frame
        const char* shown;      // text, or hexadecimal digits
        uint64_t cursor;
    } CASES[] = {
        {"Backspace in three frames", false, G3_KEY_BACKSPACE, {1, 1, 1}, "abc", 3},
        {"Backspace twice in a frame", false, G3_KEY_BACKSPACE, {2}, "abcd", 4},
        {"Backspace twice, then once", false, G3_KEY_BACKSPACE, {2, 1}, "abc", 3},
        {"Left in four frames", false, G3_KEY_LEFT, {1, 1, 1, 1}, "abcdef", 2},
        {"Left, a frame without, Left", false, G3_KEY_LEFT, {1, 0, 1}, "abcdef", 4},
        {"Backspace past the start", false, G3_KEY_BACKSPACE, {3, 3, 3}, "", 0},
        {"hex Backspace in two frames", true, G3_KEY_BACKSPACE, {1, 1}, "12345600", 6},
        {"hex Left twice in a frame", true, G3_KEY_LEFT, {2}, "12345678", 6},
        {"hex Right in three frames", true, G3_KEY_RIGHT, {1, 1, 1}, "12345678", 3},
    };
    for (const auto& c : CASES) {
        char buffer[16] = "abcdef";
        uint64_t value = 0x12345678;
        Component* k;
        TextInputLabel* t = nullptr;
        Uint64Input* u = nullptr;
        if (c.hex) {
            u = hex(8, &value);
            uint64InputFocus(u);
            u->cursor = 0;
            k = &u->bar.component;
        } else {
            t = input(buffer, 15);
            textInputLabelFocus(t);
            k = &t->label.component;
        }
        for (int n : c.taps) {
            for (int i = 0; i < n; i++) {
                glfw2FeedKey(c.key, 0, G3_PRESS, 0);
                glfw2FeedKey(c.key, 0, G3_RELEASE, 0);
            }
            frame(k);
        }
        if (c.hex) {
            EXPECT_EQ(std::string(propReadPtr<const char>(&u->display.text, &u->display)), c.shown) << c.what;
            EXPECT_EQ(u->cursor, c.cursor) << c.what;
            dispose(&u->bar.component.disposable);
        } else {
            EXPECT_STREQ(buffer, c.shown) << c.what;
            EXPECT_EQ(t->cursor, c.cursor) << c.what;
            dispose(&t->label.component.disposable);
        }
        inputSwap();  // the last releases gone before the next case
    }
}

TEST_F(Inputs, APasteReplacesTheTextFilteredAndRefusesWhatIsTooLong) {
    struct Case {
        const char* clip;
        int result;
        bool fileName;
        const char* shown;
        const char* error;
    } cases[] = {
        {"one\ntwo\r", CLIPBOARD_OK, false, "one two ", ""},
        {"../saves/x\\y", CLIPBOARD_OK, true, "savesxy", ""},
        {"caf\xc3\xa9", CLIPBOARD_OK, false, "caf", ""},
        {"0123456789abcdefg", CLIPBOARD_OK, false, "old", "Paste error: Clipboard content is too long\n"},
        {"x", CLIPBOARD_NO_DATA, false, "old", "Paste error: No clipboard data\n"},
    };
    for (const Case& c : cases) {
        char buffer[16] = "old";
        TextInputLabel* t = input(buffer, 15, c.fileName);
        clipboardText = c.clip;
        clipboardResult = c.result;
        testing::internal::CaptureStderr();
        textInputLabelPaste(t);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error) << c.clip;
        EXPECT_STREQ(buffer, c.shown) << c.clip;
        EXPECT_EQ(t->cursor, strlen(c.shown)) << c.clip;
        dispose(&t->label.component.disposable);
    }
}

// The caret shows only on the focused input, in the first half of the
// 60-frame blink.
TEST_F(Inputs, TheCaretBlinksOnTheFocusedInputOnly) {
    char a[8] = "", b[8] = "";
    TextInputLabel* ta = input(a, 7);
    TextInputLabel* tb = input(b, 7);
    for (TextInputLabel* t : {ta, tb}) {
        t->label.component.w = 80;
        t->label.component.h = 24;
    }
    textInputLabelFocus(ta);
    auto caretPixels = [&](TextInputLabel* t, bool blinkOff) {
        guiResize(nullptr, W, H);
        guiRoot.caretOn = blinkOff;
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, W, H, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        t->label.component.paint(&t->label.component);
        std::vector<uint8_t> pixels;
        readBackFrame(pixels);
        size_t n = 0;
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 80; x++) n += pixels[((size_t)y * W + x) * 4] == 0x80;
        return n;
    };
    EXPECT_GE(caretPixels(ta, false), 7u * 20);
    EXPECT_EQ(caretPixels(ta, true), 0u);
    EXPECT_EQ(caretPixels(tb, false), 0u);
}

TEST_F(Inputs, OneInputHoldsTheFocusAndDisposingItLetsGo) {
    char a[8] = "", b[8] = "";
    TextInputLabel* ta = input(a, 7);
    TextInputLabel* tb = input(b, 7);
    textInputLabelFocus(ta);
    type("1");
    textInputLabelFocus(tb);
    EXPECT_EQ(keyboardFocus, &tb->label.component);
    type("2");
    // An input that does not hold the focus cannot give it up.
    textInputLabelUnfocus(ta);
    EXPECT_EQ(keyboardFocus, &tb->label.component);
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "2");
    // The hexadecimal input shares the one focus.
    uint64_t value = 0;
    Uint64Input* u = hex(4, &value);
    uint64InputFocus(u);
    type("9");
    EXPECT_STREQ(b, "2");
    EXPECT_EQ(value, 0x9000u);
    textInputLabelFocus(tb);
    dispose(&tb->label.component.disposable);
    EXPECT_EQ(keyboardFocus, nullptr);
    type("3");  // reaches nobody
    EXPECT_STREQ(a, "1");
    // The focus turns the window system's key repeat on, and giving it up
    // turns it off: a held key's repeated character arrives only meanwhile.
    textInputLabelFocus(ta);
    glfw2FeedKey(65, 0, G3_REPEAT, 0);
    glfw2FeedChar('y');
    glfwPollEvents();
    EXPECT_STREQ(a, "1y");
    textInputLabelUnfocus(ta);
    keyboardFocus = &ta->label.component;
    glfwSetCharCallback(textInputChar);
    glfw2FeedKey(65, 0, G3_REPEAT, 0);
    glfw2FeedChar('z');
    glfwPollEvents();
    EXPECT_STREQ(a, "1y");
}

// ---- hexadecimal input ----

TEST_F(Inputs, HexTypingWrapsAndTheEditingKeysClearDigits) {
    uint64_t value = 0xAB;
    Uint64Input* u = hex(8, &value);
    const auto shown = [&] { return std::string(propReadPtr<const char>(&u->display.text, &u->display)); };
    EXPECT_EQ(shown(), "000000AB");
    uint64InputFocus(u);
    u->cursor = 7;
    type("1");
    EXPECT_EQ(shown(), "000000A1");
    EXPECT_EQ(u->cursor, 0u);
    type("fZ9");  // Z is no digit
    EXPECT_EQ(shown(), "F90000A1");
    EXPECT_EQ(u->cursor, 2u);
    Component* c = &u->bar.component;
    auto tap = [&](int key) {
        glfw2FeedKey(key, 0, G3_PRESS, 0);
        frame(c);
        glfw2FeedKey(key, 0, G3_RELEASE, 0);
        frame(c);
    };
    // Backspace from digit 0 wraps to the last digit and clears it.
    u->cursor = 0;
    tap(G3_KEY_BACKSPACE);
    EXPECT_EQ(u->cursor, 7u);
    EXPECT_EQ(shown(), "F90000A0");
    // Delete clears the digit under the cursor and stays; holding it does no more.
    u->cursor = 6;
    glfw2FeedKey(G3_KEY_DELETE, 0, G3_PRESS, 0);
    for (int f = 0; f < 40; f++) frame(c);
    glfw2FeedKey(G3_KEY_DELETE, 0, G3_RELEASE, 0);
    frame(c);
    EXPECT_EQ(u->cursor, 6u);
    EXPECT_EQ(shown(), "F9000000");
    // The editing keys work without the focus; typed characters do not.
    uint64InputUnfocus(u);
    tap(G3_KEY_RIGHT);
    EXPECT_EQ(u->cursor, 7u);
    tap(G3_KEY_RIGHT);
    EXPECT_EQ(u->cursor, 0u);
    type("7");
    EXPECT_EQ(shown(), "F9000000");
}

TEST_F(Inputs, TheKeypadHoldsTheSixteenDigitsAndWritesAtTheCursor) {
    uint64_t value = 0;
    Uint64Input* u = hex(4, &value);
    ASSERT_EQ(u->keypad.children.count, 16u);
    const char* digits = "0123456789ABCDEF";
    for (size_t i = 0; i < 16; i++) {
        auto* b = static_cast<ActionButton*>(u->keypad.children.slots[i].v);
        EXPECT_EQ(std::string(propReadPtr<const char>(&b->button.label.text)), std::string(1, digits[i]));
        EXPECT_EQ(b->button.data, i);
        // Dimmed without the focus.
        EXPECT_EQ(propRead(&b->enabled, b), 0u);
    }
    auto key = [&](size_t i) { return &static_cast<ActionButton*>(u->keypad.children.slots[i].v)->button; };
    // A click types the digit even without the focus.
    key(0xC)->action(key(0xC));
    key(3)->action(key(3));
    key(0xF)->action(key(0xF));
    EXPECT_EQ(value, 0xC3F0u);
    EXPECT_EQ(keypadPress(key(1)), 1);  // the fourth digit wraps the cursor
    EXPECT_EQ(value, 0xC3F1u);
    EXPECT_EQ(keypadPress(key(2)), 0);
    EXPECT_EQ(value, 0x23F1u);
    uint64InputFocus(u);
    EXPECT_EQ(propRead(&static_cast<ActionButton*>(u->keypad.children.slots[0].v)->enabled, nullptr), 1u);
}

TEST_F(Inputs, AHexPasteReadsTheLastDigitsOrRefusesABadOne) {
    struct Case {
        const char* clip;
        uint64_t value;
        const char* error;
    } cases[] = {
        {"  0x1f\t ", 0x1F, ""},
        {"123456789", 0x23456789, ""},
        {"12g4", 0xAB, "Paste error: Invalid hex digit g"},
        {"0XabCD", 0xABCD, ""},
        // Line breaks around the digits, as a copy from a terminal brings them, are blanks.
        {"0x00C0FFEE1234\n", 0xFFEE1234, ""},
        {"\r\n beef\r\n", 0xBEEF, ""},
        {"\n\n", 0, ""},
    };
    for (const Case& c : cases) {
        uint64_t value = 0xAB;
        Uint64Input* u = hex(8, &value);
        u->cursor = 3;
        clipboardText = c.clip;
        testing::internal::CaptureStderr();
        uint64InputPaste(u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error) << c.clip;
        EXPECT_EQ(value, c.value) << c.clip;
        EXPECT_EQ(u->cursor, 3u) << c.clip;
    }
    // Ctrl+V reaches the focused input as a character of the layer's.
    uint64_t value = 0;
    Uint64Input* u = hex(8, &value);
    uint64InputFocus(u);
    clipboardText = "beef";
    glfw2FeedKey(G3_KEY_LEFT_CONTROL, 0, G3_PRESS, G3_MOD_CONTROL);
    glfw2FeedKey(G3_KEY_V, 0, G3_PRESS, G3_MOD_CONTROL);
    inputSwap();
    EXPECT_EQ(value, 0xBEEFu);
    // Too long for the clipboard's limit of digits + 10.
    clipboardText = std::string(19, '1');
    testing::internal::CaptureStderr();
    uint64InputPaste(u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Paste error: Clipboard content is too long\n");
    EXPECT_EQ(value, 0xBEEFu);
}

}  // namespace
}  // namespace scenetest
