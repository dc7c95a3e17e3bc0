// Card views: the two ways a card is shown (the 192 x 224 card face and
// the compact button) with their "?" information button, the one card in
// use with its use window, the sale confirmation, the two card windows
// (the hand's fan and the bonus cards) with their toolbar buttons, and the
// helpers every card picture draws with. The cards they show are
// cards/Cards.
//
// Every view and use window is bound to the card it shows and goes with
// it; the model only tells the views when a card joins a list.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Disposable.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "gui/Label.h"

struct Card;
struct CardInstance;
struct Component;
struct KVRCards;

// The style a card of the type is built with (the grey of the hand window
// for a type out of range).
const GuiStyle* cardTypeStyle(uint32_t type);

// ---- [SECTION] the card in use ----

// Makes window the card's use window: the previous one closes, a window
// with the default name takes the card's title, and the window goes with
// the card.
void kvrCardWindowSet(CardInstance* card, Component* window);
// Closes the use window (or only forgets the card in use).
void kvrCardWindowClose(void);
bool kvrCardInUse(const CardInstance* card);
Component* kvrCardUseWindow(void);

// ---- [SECTION] windows ----

// A view of the card joins the list's open window at position (bonus
// false: the hand's); nothing when the window is closed.
void cardToHand(bool bonus, CardInstance* card, size_t position);

// The hand and bonus toggles ("CardsToggleButton", "BonusCardToggleButton").
void kvrCardsBuildToolbar(Component* container);
// Opens the hand window ("CardsWindow") if it is closed, closes it if open.
void cardsToggle(void);
// The same for the bonus window ("EventCardsWindow").
void bonusCardsToggle(void);
// Opens the bonus window if it is closed, anchors and raises it.
Component* kvrCardsWindowShow(KVRCards* cards);
Component* kvrCardsHandWindow(void);
Component* kvrCardsBonusWindow(void);
// The window's compact choice; flips it and builds the content again.
void cardsCompactToggle(bool bonus);

// The fan of the normal view: with n cards in a container W wide and the
// focus F, writes each card's x and right edge (either may be null). Cards
// left of the focus slide left over the card before them. A container of
// CARD_WIDTH or less puts every card at 0.
void cardFanSpans(int32_t width, size_t n, int32_t focus, int32_t* xs, int32_t* rights);
// One step of the fan's focus towards its target: an eighth of the way, at
// least one unit, never past the target.
int32_t cardFanStep(int32_t focus, int32_t target);
// One empty card slot, 192 x 224 at (x, y), as the hand's background draws
// three of them.
void cardEmptySlotPaint(int32_t x, int32_t y);

// ---- [SECTION] card component and card button ----

struct CardExtraInfo {
    Component* window;
    const Card* kind;
};

// The card face: a vertical Bar 192 x 224 with the title row, the picture
// and the description.
struct CardComponent {
    Bar bar;
    Bar* titleRow;
    Label* title;
    ToggleButton* info;  // the "?" button, or null
    CardExtraInfo extraInfo;
    Component* picture;  // 128 x 96
    Label* description;
    float tilt[2];
    CardInstance* card;
};

// The compact view: a row 192 x 32 with a toggle button and the "?" button.
struct CardButton {
    Bar bar;
    ToggleButton* button;
    ToggleButton* info;
    CardExtraInfo extraInfo;
    CardInstance* card;
};

CardComponent* cardComponentNewL(Location loc, CardInstance* card);
CardButton* cardButtonNewL(Location loc, CardInstance* card);
// The "?" toggle: shows the kind getter(button) names in state's window.
// The data word is the getter's; the window shown is no card's use window.
ToggleButton* cardExtraInfoButton(CardExtraInfo* state, const Card* (*getter)(Button* button), uint64_t data);
// Frees block when owner is disposed, after closing the information windows
// open in its count states (their close handlers write into the states).
void cardExtraInfoStatesDelOnDispose(Disposable* owner, void* block, CardExtraInfo* states, size_t count);
// The tilt step of a frame: towards the mouse at (u, v) (fractions of the
// face) while hovered, else decaying.
void cardTiltStep(float* tilt, bool hovered, float u, float v);
// Opens the sale confirmation of a hand card ("Confirm sale of card").
void cardSaleOpen(CardComponent* component);

// ---- [SECTION] card pictures ----

// Bracket every card picture: a model w wide and h high fits an area of
// width x height pixels, seen from 60 + tilt[1] degrees above and turned by
// 45 + tilt[0] degrees.
void cardModelBegin(int32_t width, int32_t height, float w, float h, const float* tilt);
void cardModelEnd(void);
// A round plate of the given ARGB colour and radius in the ground plane.
void cardGroundRender(uint32_t colour, float radius);
