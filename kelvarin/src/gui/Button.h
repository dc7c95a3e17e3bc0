// Buttons: Labels that react to a click of the left mouse button and draw a
// bevelled face, sunken while the mouse holds them. A click is a press over
// the button and the release in a frame in which the mouse is over it again.
//
// The variants need no callbacks of the owner's: a BoolButton sets or flips
// a bool, an IntButton changes an int by one of six rules (radio groups,
// counters with limits, cyclic choices), a ToggleButton flips an on/off
// Prop and an ActionButton calls a function. Each has an enabled Prop: a
// disabled button ignores clicks, shows its faceOff colour and draws its
// text and icons at half brightness and half opacity. Everything shown is
// read at paint time, so IntButtons bound to one variable form a radio group.
#pragma once

#include <stdint.h>

#include "Zef.h"
#include "gui/Label.h"

struct Button;
typedef void (*ButtonAction)(Button* button);
typedef bool (*ButtonPredicate)(Button* button);

ZEF_NEWL struct Button {
    Label label;       // update buttonUpdate, background buttonBackground (data: border width),
                       // flags COMPONENT_BUTTON
    Prop faceColour;   // ARGB
    ButtonAction action;  // called on a click, or null
    uint64_t data;        // free for the action
    ButtonPredicate pressed;  // the face is drawn sunken
    uint64_t data2;
};

ZEF_NEWL struct BoolButton {
    Button button;
    uint32_t faceOn, faceNormal, faceOff;
    Prop enabled;  // bool
    bool* target;
    int32_t mode;  // 0 sets value, any other flips the target
    uint8_t value;
};

enum : int32_t {
    INT_BUTTON_SET = 0,
    INT_BUTTON_TOGGLE = 1,     // value, or 0 when it already holds value
    INT_BUTTON_ADD = 2,        // up to max (inclusive)
    INT_BUTTON_SUBTRACT = 3,   // down to min (inclusive)
    INT_BUTTON_CYCLE_UP = 4,   // within [min, max)
    INT_BUTTON_CYCLE_DOWN = 5,
};

ZEF_NEWL struct IntButton {
    Button button;
    uint32_t faceOn, faceNormal, faceOff;
    Prop enabled;
    int32_t* target;
    int32_t mode;  // INT_BUTTON_...; any other acts as INT_BUTTON_SET
    int32_t value;
    Prop min, max;  // int32
};

ZEF_NEWL struct ToggleButton {
    Button button;
    uint32_t faceOn, faceNormal, faceOff;
    Prop enabled;
    Prop on;  // bool
    ButtonAction toggle;  // flips what on reads; toggleButtonFlip by default
    uint8_t showOnWhenDisabled;
};

ZEF_NEWL struct ActionButton {
    Button button;
    uint32_t faceNormal, faceOff;
    Prop enabled;
    ButtonAction callback;
};

// ---- [SECTION] construction ----

void buttonInit(Button* button);
void boolButtonInit(BoolButton* button, bool* target, int32_t mode, bool value);
void intButtonInit(IntButton* button, int32_t* target, int32_t mode, int32_t value);
void toggleButtonInit(ToggleButton* button);
void actionButtonInit(ActionButton* button, ButtonAction callback);

RUXE_API Button* buttonNewL(Location loc);
RUXE_API BoolButton* boolButtonNewL(Location loc, bool* target, int32_t mode, bool value);
RUXE_API IntButton* intButtonNewL(Location loc, int32_t* target, int32_t mode, int32_t value);
RUXE_API ToggleButton* toggleButtonNewL(Location loc);
RUXE_API ActionButton* actionButtonNewL(Location loc, ButtonAction callback);

// ---- [SECTION] slots ----

// Calls the action on a release while the button is hovered.
void buttonUpdate(Component* c, GuiPoint p);
// The button holds the mouse capture.
bool buttonHeld(Button* button);
void buttonBackground(Component* c, uint64_t data);

uint64_t boolButtonFace(const Prop* p, const void* context);
uint64_t intButtonFace(const Prop* p, const void* context);
uint64_t toggleButtonFace(const Prop* p, const void* context);
uint64_t actionButtonFace(const Prop* p, const void* context);
uint64_t boolButtonColour(const Prop* p, const void* context);
uint64_t intButtonColour(const Prop* p, const void* context);
uint64_t toggleButtonColour(const Prop* p, const void* context);
uint64_t actionButtonColour(const Prop* p, const void* context);

void boolButtonAction(Button* button);
void intButtonAction(Button* button);
void toggleButtonAction(Button* button);
void actionButtonAction(Button* button);
void toggleButtonFlip(Button* button);

bool boolButtonPressed(Button* button);
bool intButtonPressed(Button* button);
bool toggleButtonPressed(Button* button);
bool actionButtonPressed(Button* button);

// The IntButton rule: the target's next value after a click in mode with
// value v and limits lo, hi. Worked in 64 bits; a clamping mode whose
// negative step passes the 32-bit range stops at its end; a cycle mode with
// hi <= lo leaves t as it is.
int32_t intButtonNext(int32_t mode, int32_t t, int32_t v, int32_t lo, int32_t hi);
