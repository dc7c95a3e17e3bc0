// Input state of the current frame (keys, mouse buttons, wheel) and the
// reflected key and button names.
#pragma once

#include <stdint.h>

#include "Zef.h"

// ---- [SECTION] reflected key and button codes (GLFW 2 numbers; tools/zefgen reads them) ----

// Printable keys carry their character's code (letters upper case); special keys follow from 257.
ZEF_ENUM typedef enum : int32_t {
    VK_SPACE = 32,
    VK_EXCLAMATION_MARK = 33,
    VK_QUOTEDBL = 34,
    VK_NUMBER_SIGN = 35,
    VK_DOLLAR = 36,
    VK_PERCENT = 37,
    VK_AMPERSAND = 38,
    VK_APOSTROPHE = 39,
    VK_LEFT_PARENTHESIS = 40,
    VK_RIGHT_PARENTHESIS = 41,
    VK_ASTERISK = 42,
    VK_PLUS = 43,
    VK_COMMA = 44,
    VK_MINUS = 45,
    VK_PERIOD = 46,
    VK_SLASH = 47,
    VK_0 = 48,
    VK_1 = 49,
    VK_2 = 50,
    VK_3 = 51,
    VK_4 = 52,
    VK_5 = 53,
    VK_6 = 54,
    VK_7 = 55,
    VK_8 = 56,
    VK_9 = 57,
    VK_COLON = 58,
    VK_SEMICOLON = 59,
    VK_LESS = 60,
    VK_EQUAL = 61,
    VK_GREATER = 62,
    VK_QUESTIONMARK = 63,
    VK_AT = 64,
    VK_A = 65,
    VK_B = 66,
    VK_C = 67,
    VK_D = 68,
    VK_E = 69,
    VK_F = 70,
    VK_G = 71,
    VK_H = 72,
    VK_I = 73,
    VK_J = 74,
    VK_K = 75,
    VK_L = 76,
    VK_M = 77,
    VK_N = 78,
    VK_O = 79,
    VK_P = 80,
    VK_Q = 81,
    VK_R = 82,
    VK_S = 83,
    VK_T = 84,
    VK_U = 85,
    VK_V = 86,
    VK_W = 87,
    VK_X = 88,
    VK_Y = 89,
    VK_Z = 90,
    VK_LEFT_BRACKET = 91,
    VK_BACKSLASH = 92,
    VK_RIGHT_BRACKET = 93,
    VK_CIRCUMFLEX = 94,
    VK_UNDERSCORE = 95,
    VK_GRAVE_ACCENT = 96,
    VK_LEFT_BRACE = 123,
    VK_PIPE = 124,
    VK_RIGHT_BRACE = 125,
    VK_TILDE = 126,
    VK_SEPARATOR = 127,
    VK_ESC = 257,
    VK_F1 = 258,
    VK_F2 = 259,
    VK_F3 = 260,
    VK_F4 = 261,
    VK_F5 = 262,
    VK_F6 = 263,
    VK_F7 = 264,
    VK_F8 = 265,
    VK_F9 = 266,
    VK_F10 = 267,
    VK_F11 = 268,
    VK_F12 = 269,
    VK_F13 = 270,
    VK_F14 = 271,
    VK_F15 = 272,
    VK_F16 = 273,
    VK_F17 = 274,
    VK_F18 = 275,
    VK_F19 = 276,
    VK_F20 = 277,
    VK_F21 = 278,
    VK_F22 = 279,
    VK_F23 = 280,
    VK_F24 = 281,
    VK_F25 = 282,
    VK_UP = 283,
    VK_DOWN = 284,
    VK_LEFT = 285,
    VK_RIGHT = 286,
    VK_LSHIFT = 287,
    VK_RSHIFT = 288,
    VK_LCTRL = 289,
    VK_RCTRL = 290,
    VK_LALT = 291,
    VK_RALT = 292,
    VK_TAB = 293,
    VK_ENTER = 294,
    VK_BACKSPACE = 295,
    VK_INSERT = 296,
    VK_DEL = 297,
    VK_PAGEUP = 298,
    VK_PAGEDOWN = 299,
    VK_HOME = 300,
    VK_END = 301,
    VK_KP_0 = 302,
    VK_KP_1 = 303,
    VK_KP_2 = 304,
    VK_KP_3 = 305,
    VK_KP_4 = 306,
    VK_KP_5 = 307,
    VK_KP_6 = 308,
    VK_KP_7 = 309,
    VK_KP_8 = 310,
    VK_KP_9 = 311,
    VK_KP_DIVIDE = 312,
    VK_KP_MULTIPLY = 313,
    VK_KP_SUBTRACT = 314,
    VK_KP_ADD = 315,
    VK_KP_DECIMAL = 316,
    VK_KP_EQUAL = 317,
    VK_KP_ENTER = 318,
    VK_KP_NUM_LOCK = 319,
    VK_CAPS_LOCK = 320,
    VK_SCROLL_LOCK = 321,
    VK_PAUSE = 322,
    VK_LSUPER = 323,
    VK_RSUPER = 324,
    VK_MENU = 325,
} VK;
ZEF_ENUM_INFO(VK);

ZEF_ENUM typedef enum : int32_t {
    MB_LEFT = 0,
    MB_RIGHT = 1,
    MB_MIDDLE = 2,
    MB_4 = 3,
    MB_5 = 4,
    MB_6 = 5,
    MB_7 = 6,
    MB_8 = 7,
} MB;
ZEF_ENUM_INFO(MB);

// ---- [SECTION] input state ----

enum { INPUT_KEY_COUNT = 326, INPUT_BUTTON_COUNT = 8 };

// Bits of a key's or button's byte.
enum : uint8_t {
    INPUT_HELD = 1,      // the last event was a press
    INPUT_PRESSED = 2,   // pressed during the last poll
    INPUT_RELEASED = 4,  // released during the last poll
};

// One byte per key code 0..325 and per mouse button 0..7, and the wheel
// movement of the last poll. Written by the callbacks below.
RUXE_API uint8_t vkState[INPUT_KEY_COUNT];
RUXE_API uint8_t mbState[INPUT_BUTTON_COUNT];
RUXE_API int32_t mouseWheel;
// New presses of each key during the last poll, at most 255: a key tapped
// twice between two frames counts 2 where its byte shows one press. The
// window system's repeats of a held key are no new presses.
RUXE_API uint8_t vkTaps[INPUT_KEY_COUNT];

// Installs the three callbacks and turns GLFW's automatic event polling off,
// so that events arrive only in inputSwap. Needs the window.
RUXE_API void inputRegister(void);
// Press (1) sets held and pressed; release (0) clears held and sets released.
// Codes outside the tables (GLFW's unknown key -1 among them) change nothing.
RUXE_API void inputVKCallback(int key, int action);
RUXE_API void inputMBCallback(int button, int action);
RUXE_API void inputMWCallback(int position);
// Ends an input frame: keeps only the held bits, clears the wheel and the taps, and polls
// the window system, whose callbacks fill the next frame's bits.
RUXE_API void inputSwap(void);
