// GLFW 3 key codes as the window layer hands them on in GLFW 2 numbers.
// Only GLFW 3's names are visible here; the GLFW 2 numbers are written out.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "glfw2_bridge.h"

namespace {

// The same key in both numberings, with the expected GLFW 2 number as a literal.
struct KeyCase {
    int glfw3;
    int glfw2;
};

TEST(KeyTable, EverySpecialKeyHasItsGlfw2Number) {
    // The numbers missing between 257 and 325, namely 258 to 282 and 302 to 311, are the function
    // keys and keypad digits, which the loops below cover.
    const KeyCase cases[] = {
        {GLFW_KEY_ESCAPE, 257},       {GLFW_KEY_UP, 283},          {GLFW_KEY_DOWN, 284},
        {GLFW_KEY_LEFT, 285},         {GLFW_KEY_RIGHT, 286},       {GLFW_KEY_LEFT_SHIFT, 287},
        {GLFW_KEY_RIGHT_SHIFT, 288},  {GLFW_KEY_LEFT_CONTROL, 289}, {GLFW_KEY_RIGHT_CONTROL, 290},
        {GLFW_KEY_LEFT_ALT, 291},     {GLFW_KEY_RIGHT_ALT, 292},   {GLFW_KEY_TAB, 293},
        {GLFW_KEY_ENTER, 294},        {GLFW_KEY_BACKSPACE, 295},   {GLFW_KEY_INSERT, 296},
        {GLFW_KEY_DELETE, 297},       {GLFW_KEY_PAGE_UP, 298},     {GLFW_KEY_PAGE_DOWN, 299},
        {GLFW_KEY_HOME, 300},         {GLFW_KEY_END, 301},         {GLFW_KEY_KP_DIVIDE, 312},
        {GLFW_KEY_KP_MULTIPLY, 313},  {GLFW_KEY_KP_SUBTRACT, 314}, {GLFW_KEY_KP_ADD, 315},
        {GLFW_KEY_KP_DECIMAL, 316},   {GLFW_KEY_KP_EQUAL, 317},    {GLFW_KEY_KP_ENTER, 318},
        {GLFW_KEY_NUM_LOCK, 319},     {GLFW_KEY_CAPS_LOCK, 320},   {GLFW_KEY_SCROLL_LOCK, 321},
        {GLFW_KEY_PAUSE, 322},        {GLFW_KEY_LEFT_SUPER, 323},  {GLFW_KEY_RIGHT_SUPER, 324},
        {GLFW_KEY_MENU, 325},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(glfw2KeyFromGlfw3(c.glfw3), c.glfw2) << "GLFW 3 key " << c.glfw3;
    // GLFW 3 numbers F1 to F25 without gaps, so an offset from F1 reaches each of them.
    for (int i = 0; i < 25; i++) EXPECT_EQ(glfw2KeyFromGlfw3(GLFW_KEY_F1 + i), 258 + i) << "F" << i + 1;
    for (int i = 0; i < 10; i++) EXPECT_EQ(glfw2KeyFromGlfw3(GLFW_KEY_KP_0 + i), 302 + i) << "KP_" << i;
}

TEST(KeyTable, PrintableKeysKeepTheirCharacterAndOthersAreDropped) {
    for (int k = GLFW_KEY_SPACE; k <= GLFW_KEY_GRAVE_ACCENT; k++) {
        // GLFW 3 leaves holes in this range. Only codes that name a key are checked: space,
        // apostrophe, comma to 9, semicolon, equal, A to right bracket, and grave accent.
        bool defined = k == 32 || k == 39 || (k >= 44 && k <= 57) || k == 59 || k == 61 || (k >= 65 && k <= 93) ||
                       k == 96;
        if (defined) {
            EXPECT_EQ(glfw2KeyFromGlfw3(k), k);
        }
    }
    EXPECT_EQ(glfw2KeyFromGlfw3(GLFW_KEY_A), 'A');
    EXPECT_EQ(glfw2KeyFromGlfw3(GLFW_KEY_UNKNOWN), -1);
    EXPECT_EQ(glfw2KeyFromGlfw3(GLFW_KEY_WORLD_1), -1);
    // Print screen is 283 in GLFW 3, which means cursor up in GLFW 2, so passing it through
    // unchanged would report the wrong key.
    EXPECT_EQ(glfw2KeyFromGlfw3(GLFW_KEY_PRINT_SCREEN), -1);
    // A code far beyond GLFW 3's last key must be refused, not used as an index.
    EXPECT_EQ(glfw2KeyFromGlfw3(100000), -1);
}

}  // namespace
