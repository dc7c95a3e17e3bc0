/*
 * Implements clickable labels and four variants bound to a bool, an int, an on/off Prop or a
 * callback. A click comes in through buttonUpdate and goes to the variant's action, which tests
 * enabled before it changes anything. Painting asks the face Prop and the pressed predicate
 * afresh, so a target changed elsewhere shows without any notification. Setup runs from the Label
 * outwards: each layer clears its own bytes first, so a variant's fields can only be set after
 * variantInit.
 */
#include "gui/Button.h"

#include <string.h>

#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "math/Color.h"

// ---- [SECTION] Button ----

namespace {

// Falls back to opaque grey while no style is set. The on, normal and off faces are copies of the
// result, so a later style change does not reach them.
uint32_t styleColour(uint32_t slot) { return guiRoot.style ? guiRoot.style->colors[slot] : 0xFF808080u; }

}  // namespace

void buttonInit(Button* button) {
    labelInit(&button->label);
    // Clears only what follows the Label, which labelInit has just filled.
    memset(reinterpret_cast<char*>(button) + sizeof(Label), 0, sizeof *button - sizeof(Label));
    Label* l = &button->label;
    l->component.update = buttonUpdate;
    l->component.flags |= COMPONENT_BUTTON;
    l->textColour = valueProp(styleColour(GUI_STYLE_BUTTON_TEXT));
    l->insetLeft = l->insetTop = l->insetRight = l->insetBottom = 4;
    l->background = Background{1, buttonBackground};
    button->faceColour = valueProp(styleColour(GUI_STYLE_BUTTON));
    // buttonBackground calls pressed without a null check, so it needs a default.
    button->pressed = buttonHeld;
}

void buttonUpdate(Component* c, GuiPoint) {
    Button* b = reinterpret_cast<Button*>(c);
    // A release away from the button does nothing, so dragging off cancels the click.
    if (guiMouseState(c, 0) == MOUSE_RELEASE && guiRoot.hovered == c && b->action) b->action(b);
}

bool buttonHeld(Button* button) { return guiRoot.captured == &button->label.component; }

void buttonBackground(Component* c, uint64_t data) {
    Button* b = reinterpret_cast<Button*>(c);
    paintBorder(c->w, c->h, propReadColour(&b->faceColour, b), (int32_t)data, b->pressed(b), true);
}

// ---- [SECTION] variants ----

namespace {

template <class T>
T* variantOf(const void* p) {
    return static_cast<T*>(const_cast<void*>(p));
}

template <class T>
bool enabledOf(T* b) {
    return propRead(&b->enabled, b) != 0;
}

// The shared part of the variants' init: the face, the action, the
// predicate and the three colours that dim while disabled.
template <class T>
void variantInit(T* b, PropGetter face, ButtonAction action, ButtonPredicate pressed, PropGetter colour) {
    buttonInit(&b->button);
    memset(reinterpret_cast<char*>(b) + sizeof(Button), 0, sizeof *b - sizeof(Button));
    Button* k = &b->button;
    // The Props hold the variant's own address for their getters, so the variant must not be moved
    // or copied bytewise after init.
    k->faceColour = Prop{0, b, face};
    k->action = action;
    k->pressed = pressed;
    k->label.textColour = Prop{styleColour(GUI_STYLE_BUTTON_TEXT), b, colour};
    k->label.leftIconColour = Prop{0xFFFFFFFF, b, colour};
    k->label.rightIconColour = Prop{0xFFFFFFFF, b, colour};
    b->enabled = valueProp(1);
}

template <class T>
uint64_t dimmed(const Prop* p) {
    T* b = variantOf<T>(p->data);
    const uint32_t c = (uint32_t)p->value;
    // p->value keeps the full colour and is not overwritten here, so enabling the button again
    // restores it.
    return enabledOf(b) ? c : argbModLA(c, 0.5f, 0.5f);
}

// The faces of the variants that show an on state, from the style.
template <class T>
void onOffFacesInit(T* b) {
    b->faceOn = styleColour(GUI_STYLE_BUTTON_ON);
    b->faceNormal = styleColour(GUI_STYLE_BUTTON);
    b->faceOff = styleColour(GUI_STYLE_BUTTON_OFF);
}

// The variants that are on while *target holds their value.
template <class T, class V>
void choiceInit(T* b, V* target, int32_t mode, V value) {
    onOffFacesInit(b);
    // Only the pointer is kept. Faces, predicates and actions dereference it without a check, so
    // the target must not be null and must outlive the button's use.
    b->target = target;
    b->mode = mode;
    b->value = value;
}

}  // namespace

void boolButtonInit(BoolButton* b, bool* target, int32_t mode, bool value) {
    variantInit(b, boolButtonFace, boolButtonAction, boolButtonPressed, boolButtonColour);
    choiceInit(b, target, mode, value);
}

void intButtonInit(IntButton* b, int32_t* target, int32_t mode, int32_t value) {
    variantInit(b, intButtonFace, intButtonAction, intButtonPressed, intButtonColour);
    choiceInit(b, target, mode, value);
    b->min = intProp(INT32_MIN);
    b->max = intProp(INT32_MAX);
}

void toggleButtonInit(ToggleButton* b) {
    variantInit(b, toggleButtonFace, toggleButtonAction, toggleButtonPressed, toggleButtonColour);
    onOffFacesInit(b);
    b->on = valueProp(0);
    b->toggle = toggleButtonFlip;
}

void actionButtonInit(ActionButton* b, ButtonAction callback) {
    variantInit(b, actionButtonFace, actionButtonAction, actionButtonPressed, actionButtonColour);
    b->faceNormal = styleColour(GUI_STYLE_BUTTON);
    b->faceOff = styleColour(GUI_STYLE_BUTTON_OFF);
    b->callback = callback;
}

uint64_t boolButtonFace(const Prop* p, const void*) {
    BoolButton* b = variantOf<BoolButton>(p->data);
    if (!enabledOf(b)) return b->faceOff;
    // With value 0 the button is lit while the target is false.
    return *b->target == (b->value != 0) ? b->faceOn : b->faceNormal;
}

namespace {

// True for SET and TOGGLE; the stepping modes never show the on face. The unsigned compare also
// rules out negative modes, as -1 becomes 4294967295.
bool intButtonSelects(IntButton* b) { return (uint32_t)b->mode <= (uint32_t)INT_BUTTON_TOGGLE; }

}  // namespace

uint64_t intButtonFace(const Prop* p, const void*) {
    IntButton* b = variantOf<IntButton>(p->data);
    if (!enabledOf(b)) return b->faceOff;
    return intButtonSelects(b) && *b->target == b->value ? b->faceOn : b->faceNormal;
}

uint64_t toggleButtonFace(const Prop* p, const void*) {
    ToggleButton* b = variantOf<ToggleButton>(p->data);
    if (!enabledOf(b)) return b->faceOff;
    return propRead(&b->on, b) ? b->faceOn : b->faceNormal;
}

uint64_t actionButtonFace(const Prop* p, const void*) {
    ActionButton* b = variantOf<ActionButton>(p->data);
    return enabledOf(b) ? b->faceNormal : b->faceOff;
}

uint64_t boolButtonColour(const Prop* p, const void*) { return dimmed<BoolButton>(p); }
uint64_t intButtonColour(const Prop* p, const void*) { return dimmed<IntButton>(p); }
uint64_t toggleButtonColour(const Prop* p, const void*) { return dimmed<ToggleButton>(p); }
uint64_t actionButtonColour(const Prop* p, const void*) { return dimmed<ActionButton>(p); }

void boolButtonAction(Button* button) {
    BoolButton* b = reinterpret_cast<BoolButton*>(button);
    // buttonUpdate does not look at enabled, so the action has to.
    if (!enabledOf(b)) return;
    *b->target = b->mode != 0 ? !*b->target : b->value != 0;
}

namespace {

// A 64-bit result kept inside the target's range: a negative step (ADD
// below INT32_MIN, SUBTRACT above INT32_MAX) stops at the end, never wraps.
int32_t saturated(int64_t v) { return (int32_t)(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

}  // namespace

int32_t intButtonNext(int32_t mode, int32_t t, int32_t v, int32_t lo, int32_t hi) {
    const int64_t t64 = t, v64 = v, lo64 = lo, hi64 = hi;
    switch ((uint32_t)mode) {
    case INT_BUTTON_TOGGLE: return t == v ? 0 : v;
    // Adding 5 to 8 with a limit of 10 gives 10. A target already above the limit, say 12, is also
    // brought back to 10.
    case INT_BUTTON_ADD: return saturated(t64 + v64 < hi64 ? t64 + v64 : hi64);
    case INT_BUTTON_SUBTRACT: return saturated(t64 - v64 > lo64 ? t64 - v64 : lo64);
    case INT_BUTTON_CYCLE_UP:
    case INT_BUTTON_CYCLE_DOWN: {
        const int64_t r = hi64 - lo64;
        // An empty range would make the modulo below divide by zero.
        if (r <= 0) return t;
        const int64_t moved = mode == INT_BUTTON_CYCLE_UP ? t64 + v64 : t64 - v64;
        // A C++ remainder keeps the sign of the dividend, so r is added before the second modulo.
        // Cycling down by 1 from 1 with limits 1 and 5, moved is 0, -1 % 4 is -1, adding 4 gives
        // 3, and 1 + 3 is 4, the last value in the range.
        return (int32_t)(lo64 + ((moved - lo64) % r + r) % r);
    }
    default: return v;
    }
}

void intButtonAction(Button* button) {
    IntButton* b = reinterpret_cast<IntButton*>(button);
    if (!enabledOf(b)) return;
    *b->target = intButtonNext(b->mode, *b->target, b->value, propReadInt32(&b->min, b), propReadInt32(&b->max, b));
}

void toggleButtonAction(Button* button) {
    ToggleButton* b = reinterpret_cast<ToggleButton*>(button);
    // toggle is called unchecked and must not be null, unlike the callback of an ActionButton.
    if (enabledOf(b)) b->toggle(button);
}

void actionButtonAction(Button* button) {
    ActionButton* b = reinterpret_cast<ActionButton*>(button);
    if (enabledOf(b) && b->callback) b->callback(button);
}

void toggleButtonFlip(Button* button) {
    ToggleButton* b = reinterpret_cast<ToggleButton*>(button);
    // Changes only the stored value. If on has a getter that ignores it, the owner must supply
    // another toggle.
    b->on.value = !b->on.value;
}

bool boolButtonPressed(Button* button) {
    BoolButton* b = reinterpret_cast<BoolButton*>(button);
    if (!enabledOf(b)) return false;
    // Holding the mouse inverts the look: an off button sinks and an on button rises, so the press
    // is visible in both states.
    return (*b->target == (b->value != 0)) != buttonHeld(button);
}

bool intButtonPressed(Button* button) {
    IntButton* b = reinterpret_cast<IntButton*>(button);
    if (!enabledOf(b)) return false;
    if (intButtonSelects(b)) return (*b->target == b->value) != buttonHeld(button);
    return buttonHeld(button);
}

bool toggleButtonPressed(Button* button) {
    ToggleButton* b = reinterpret_cast<ToggleButton*>(button);
    // Read before the enabled test because a disabled button can still look sunken when
    // showOnWhenDisabled is set; variantInit leaves that at 0.
    const bool on = propRead(&b->on, b) != 0;
    if (enabledOf(b)) return on != buttonHeld(button);
    return b->showOnWhenDisabled && on;
}

bool actionButtonPressed(Button* button) {
    ActionButton* b = reinterpret_cast<ActionButton*>(button);
    return enabledOf(b) && buttonHeld(button);
}
