// Contents:
//   [SECTION] styles                     one per card type, and the hand window's grey
//   [SECTION] the use window
//   [SECTION] the extra-information button
//   [SECTION] the card face
//   [SECTION] the card button
//   [SECTION] the sale confirmation
//   [SECTION] the fan
//   [SECTION] card windows
//   [SECTION] toolbar
//   [SECTION] card pictures
// The cards themselves (hand, draw, sale, saves) are cards/Cards.cpp.
#include "cards/CardViews.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include <algorithm>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "cards/Cards.h"
#include "math/Color.h"
#include "DesktopMemory.h"
#include "ErrorMessage.h"
#include "GL/Texture.h"
#include "KVRKeys.h"
#include "KVR_ID.h"
#include "KVRNet.h"
#include "Scene.h"
#include "StrAllocPrint.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/PaintUtil.h"
#include "gui/Scroll.h"
#include "gui/Window.h"
#include "tool/Tools.h"

// ---- [SECTION] styles ----


namespace {

// By type: title/frame, title text, face, face on, face off, button text,
// label background, label text.
GuiStyle TYPE_STYLES[CARD_TYPE_COUNT] = {
    {{0xFFC0A080, 0xFFFFFFFF, 0xFFC0A080, 0xFFFFD8CC, 0xFFCCBBAA, 0xFF000000, 0xFFDDCCBB, 0xFF000000}},
    {{0xFFC0A080, 0xFFFFFFFF, 0xFFC0A080, 0xFFFFD8CC, 0xFFCCBBAA, 0xFF000000, 0xFFDDCCBB, 0xFF000000}},
    {{0xFF80C0A0, 0xFFFFFFFF, 0xFF80C0A0, 0xFFCCFFD8, 0xFFAACCBB, 0xFF000000, 0xFFBBDDCC, 0xFF000000}},
    {{0xFF80C0A0, 0xFFFFFFFF, 0xFF80C0A0, 0xFFCCFFD8, 0xFFAACCBB, 0xFF000000, 0xFFBBDDCC, 0xFF000000}},
    {{0xFFC0C080, 0xFFFFFFFF, 0xFFC0C080, 0xFFFFFFCC, 0xFFCCCCAA, 0xFF000000, 0xFFCCCCBB, 0xFF000000}},
    {{0xFFC0C080, 0xFFFFFFFF, 0xFFC0C080, 0xFFFFFFCC, 0xFFCCCCAA, 0xFF000000, 0xFFCCCCBB, 0xFF000000}},
    {{0xFFB2A2A2, 0xFFFFEEEE, 0xFFB2A2A2, 0xFFF6E6E6, 0xFFC3B3B3, 0xFF110000, 0xFFD4C4C4, 0xFF110000}},
    {{0xFFAA99BB, 0xFFDDBBFF, 0xFFAA99BB, 0xFFEEDDFF, 0xFFBBAACC, 0xFF200840, 0xFFC0BBC8, 0xFF200840}},
    {{0xFF80A0C0, 0xFFFFFFFF, 0xFF80A0C0, 0xFFCCD8FF, 0xFFAABBCC, 0xFF000000, 0xFFBBCCDD, 0xFF000000}},
    {{0xFFCC99CC, 0xFFFFAAFF, 0xFFBB88BB, 0xFFFFEEFF, 0xFFCCAACC, 0xFF400040, 0xFFCCBBCC, 0xFF400040}},
};

// The hand window's.
GuiStyle GREY_STYLE = {{0xFFAAAAAA, 0xFFFFFFFF, 0xFFAAAAAA, 0xFFEEEEEE, 0xFFBBBBBB, 0xFF000000, 0xFFCCCCCC, 0xFF000000}};

}  // namespace

// A type at or past CARD_TYPE_COUNT falls back to the hand window's grey, so the result is never
// null. The pointer is to static storage and stays valid for the whole run.
const GuiStyle* cardTypeStyle(uint32_t type) { return type < CARD_TYPE_COUNT ? &TYPE_STYLES[type] : &GREY_STYLE; }

// ---- [SECTION] the use window ----

namespace {

// The card in use and its window are one piece of state: both are set together at the end of
// kvrCardWindowSet and cleared together, so either both are null or neither is.
CardInstance* inUse;
Component* useWindow;

// Runs however the use window goes, so the pair never keeps a pointer to a disposed window. It
// clears without looking at which window went; that is right because kvrCardWindowSet disposes the
// old window before it stores the new one.
void useWindowGone(Listener*, void*, int) {
    inUse = nullptr;
    useWindow = nullptr;
}

}  // namespace

// At most one use window is open at a time: the previous one is disposed before the new one is
// recorded, whichever card it belonged to. A null window therefore just closes the current one,
// and then card is not read. The window passed must not be the one already recorded, since that
// one is disposed first.
void kvrCardWindowSet(CardInstance* card, Component* window) {
    if (useWindow) dispose(&useWindow->disposable);
    inUse = nullptr;
    useWindow = nullptr;
    if (!window) return;
    // Only a window without a name of its own takes the card's title; a maker that named its
    // window, as the sale confirmation does, keeps that name.
    if (window->disposable.name == DISPOSABLE_DEFAULT_NAME || !window->disposable.name)
        window->disposable.name = card->card->title;
    // Ties the window's life to the card's, so a card that is sold or used up does not leave its
    // window open behind it.
    bindDisposal(&card->disposable, &window->disposable);
    listenerAdd(&window->disposable.listeners, nullptr, useWindowGone, nullptr, nullptr, 0, 0);
    inUse = card;
    useWindow = window;
}

// The dispose already clears both pointers through useWindowGone. With no window open this changes
// nothing, so callers need not check first.
void kvrCardWindowClose(void) {
    if (useWindow) dispose(&useWindow->disposable);
    inUse = nullptr;
    useWindow = nullptr;
}

// The null check matters: while nothing is in use inUse is null too, and a bare comparison would
// report a null card as in use.
bool kvrCardInUse(const CardInstance* card) { return card && inUse == card; }
Component* kvrCardUseWindow(void) { return useWindow; }

// ---- [SECTION] card windows (records) ----

namespace {

// What is known of one open list window. window is null while it is closed. content is the scroll
// pane when compact is set and the fan otherwise, so compact must be read before content is cast
// to either; content is also null for the moment between disposing one view and building the
// other.
struct CardWindow {
    Window* window;
    Component* content;
    uint8_t compact;
};
CardWindow handWindow, bonusWindow;

// The two records are static, which lets windowGone tell the lists apart by address alone.
CardWindow* windowOf(bool bonus) { return bonus ? &bonusWindow : &handWindow; }

}  // namespace

// ---- [SECTION] the extra-information button ----

namespace {

// toggle has to stay the first member: the press handler receives a Button pointer and casts it
// straight back to this record.
struct ExtraInfoButton {
    ToggleButton toggle;
    CardExtraInfo* state;
    const Card* (*getter)(Button* button);
    CardInstance* card;  // the card whose view holds the button, or null
};

// Once both fields are null, extraInfoOn reports the button as off again without any call to the
// button itself.
void extraInfoGone(Listener* key, void*, int) {
    CardExtraInfo* s = static_cast<CardExtraInfo*>(key->data);
    s->window = nullptr;
    s->kind = nullptr;
}

// Several buttons may share one state. Comparing the kind as well as the window lights only the
// button whose getter gives the kind now shown.
uint64_t extraInfoOn(const Prop* p, const void*) {
    ExtraInfoButton* b = static_cast<ExtraInfoButton*>(p->data);
    return b->state->window && b->state->kind == b->getter(&b->toggle.button);
}

// Asks the getter each time rather than storing a kind, so the text follows a button whose kind
// changes. A null kind counts as having no information.
uint64_t extraInfoTooltip(const Prop* p, const void*) {
    ExtraInfoButton* b = static_cast<ExtraInfoButton*>(p->data);
    const Card* k = b->getter(&b->toggle.button);
    return (uintptr_t)(k && k->extraInfo ? "Show extra information for this card"
                                         : "No extra information is available for this card");
}

// Closes whatever window the state holds, then opens one for this button's kind unless that was
// the very window just closed. A press on the lit button thus only closes, while a press on
// another button of the same state swaps the window.
void extraInfoPress(Button* button) {
    ExtraInfoButton* b = reinterpret_cast<ExtraInfoButton*>(button);
    CardExtraInfo* s = b->state;
    const Card* kind = b->getter(button);
    // Has to be worked out before the dispose below: extraInfoGone sets s->kind to null, after
    // which the comparison could no longer tell a second press from a first.
    const bool wasThis = s->window && s->kind == kind;
    if (s->window) dispose(&s->window->disposable);
    if (wasThis || !kind || !kind->extraInfo) return;
    Component* w;
    {
        // The scope covers only the maker's call, so the window is built in the colours of the
        // card's type and the style in force before returns straight after.
        GuiStyleScope style(cardTypeStyle(kind->type));
        w = kind->extraInfo(kind);
    }
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->disposable);
        s->window = w;
        s->kind = kind;
        listenerAdd(&w->disposable.listeners, nullptr, extraInfoGone, s, nullptr, 0, 0);
        bindDisposal(&button->label.component.disposable, &w->disposable);
        if (scene.desktop && (w->flags & COMPONENT_WINDOW)) {
            // The cast to Window holds only for components flagged COMPONENT_WINDOW, hence the
            // test above. Any other component stays off the desktop but is still recorded in the
            // state and bound to the button.
            desktopAdd(scene.desktop, reinterpret_cast<Window*>(w));
            windowSetAnchor(reinterpret_cast<Window*>(w), &button->label.component);
        }
        // On a card's own view the window is that card's use window; the
        // other makers keep their own words in the button's data.
        if (b->card) kvrCardWindowSet(b->card, w);
    } END_TRY
}

// Valid only for buttons made by cardViewInfoButton, whose data holds a CardInstance pointer;
// other makers put other things there.
const Card* kindOfCardView(Button* b) { return reinterpret_cast<CardInstance*>((uintptr_t)b->data)->card; }

// The "?" of a card's own view (the face or the compact button).
ToggleButton* cardViewInfoButton(CardExtraInfo* state, CardInstance* card) {
    // The card is passed twice on purpose: as data it tells the getter the kind, and in the card
    // field it makes a press record the information window as the card's use window. A button made
    // by cardExtraInfoButton alone does only the first.
    ToggleButton* t = cardExtraInfoButton(state, kindOfCardView, (uint64_t)(uintptr_t)card);
    reinterpret_cast<ExtraInfoButton*>(t)->card = card;
    return t;
}

// Closes the open information windows of the states, whose block is about
// to be freed: their close handlers write into it.
void extraInfoStatesClose(Listener* key, void*, int) {
    CardExtraInfo* states = static_cast<CardExtraInfo*>(key->data);
    // extra1 carries the number of states given at registration. Each dispose runs extraInfoGone,
    // which writes into the state, so the array must still be allocated here.
    for (uintptr_t i = 0; i < key->extra1; i++)
        if (states[i].window) dispose(&states[i].window->disposable);
}

}  // namespace

// Lets several states share one allocation: block is what gets freed, states is where the array
// starts and count is how many entries are looked through for open windows.
void cardExtraInfoStatesDelOnDispose(Disposable* owner, void* block, CardExtraInfo* states, size_t count) {
    delOnDispose(owner, block);
    // Listeners fire newest first: the windows close before the block goes.
    listenerAdd(&owner->listeners, nullptr, extraInfoStatesClose, states, nullptr, count, 0);
}

// Makes a button that keeps only a pointer to state, so state must outlive both the button and the
// window it opens. The getter is called again for the lit look, the tooltip and each press, and
// may return null.
ToggleButton* cardExtraInfoButton(CardExtraInfo* state, const Card* (*getter)(Button*), uint64_t data) {
    ExtraInfoButton* b = zefNewL<ExtraInfoButton>(LOC, [](ExtraInfoButton* x) { toggleButtonInit(&x->toggle); });
    // With no card, a press leaves the use window alone; cardViewInfoButton fills the field in
    // afterwards.
    b->card = nullptr;
    Component* c = &b->toggle.button.label.component;
    c->disposable.name = "CardInfoButton";
    b->state = state;
    b->getter = getter;
    b->toggle.button.data = data;
    b->toggle.button.label.text = ptrProp("?");
    b->toggle.button.label.insetLeft = b->toggle.button.label.insetRight = 6;
    b->toggle.button.label.insetTop = b->toggle.button.label.insetBottom = 6;
    b->toggle.on = Prop{0, b, extraInfoOn};
    b->toggle.toggle = extraInfoPress;
    c->tooltip = Prop{0, b, extraInfoTooltip};
    return &b->toggle;
}

// ---- [SECTION] the card face ----

namespace {

// A nine-slice frame with corners of b units from the texture rectangle
// (u0, v0)-(u1, v1) of one 128 x 176 cell; the centre is left undrawn.
void nineSlice(int32_t w, int32_t h, int32_t b, float u0, float v0, float u1, float v1) {
    // The corner's share of the texture is fixed at 16/128 of the width and 16/176 of the height,
    // whatever b is. For u0 = 0.0078125 and u1 = 0.4921875 that makes cu = 0.484375 / 8, about
    // 0.0605.
    const float cu = (u1 - u0) * 16.0f / 128.0f, cv = (v1 - v0) * 16.0f / 176.0f;
    // Four grid lines each way bound the nine cells. With w = 200 and b = 16 they lie at 0, 16,
    // 184 and 200: the corners keep their size and only the edges stretch. w and h must be at
    // least 2 * b, or the inner lines cross.
    const int32_t xs[4] = {0, b, w - b, w}, ys[4] = {0, b, h - b, h};
    const float us[4] = {u0, u0 + cu, u1 - cu, u1}, vs[4] = {v0, v0 + cv, v1 - cv, v1};
    glBegin(GL_QUADS);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) {
            if (i == 1 && j == 1) continue;
            glTexCoord2f(us[i], vs[j]);
            glVertex2i(xs[i], ys[j]);
            glTexCoord2f(us[i + 1], vs[j]);
            glVertex2i(xs[i + 1], ys[j]);
            glTexCoord2f(us[i + 1], vs[j + 1]);
            glVertex2i(xs[i + 1], ys[j + 1]);
            glTexCoord2f(us[i], vs[j + 1]);
            glVertex2i(xs[i], ys[j + 1]);
        }
    glEnd();
}

// A band over the rectangle: transparent at both ends, the colour in the middle.
void paintBand(const Component* child, uint32_t colour) {
    // The child's position is used as it stands, so this must run in the coordinates of the
    // child's parent, as it does from the card's background. The middle is shared by both quads: a
    // width of 101 splits into 50 and 51 with no gap.
    const int32_t x = child->x, y = child->y, w = child->w, h = child->h, m = x + w / 2;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    for (int half = 0; half < 2; half++) {
        const int32_t a = half ? m : x, b = half ? x + w : m;
        const bool outerLeft = half == 0;
        for (int v = 0; v < 4; v++) {
            // The corners run top left, top right, bottom right, bottom left, so corners 0 and 3
            // are the left ones. The solid side is the right one in the first half and the left
            // one in the second, which puts both at the middle.
            const bool left = v == 0 || v == 3;
            const bool solid = outerLeft ? !left : left;
            paintColor(solid ? colour : 0);
            glVertex2i(left ? a : b, v < 2 ? y : y + h);
        }
    }
    glEnd();
}

// Paints from back to front: flat fill, bands behind title and description, shadow, then the
// frame. A card that cannot be used is grey even when it is in use, because that test comes first;
// a usable card in use turns white with a black frame.
void ccBackground(Component* c, uint64_t data) {
    CardComponent* cc = reinterpret_cast<CardComponent*>((uintptr_t)data);
    const uint32_t* st = cardTypeStyle(cc->card->card->type)->colors;
    const bool usable = kvrCardUsable(cc->card);
    uint32_t fill = st[GUI_STYLE_BUTTON];
    float factor = 1.0f;
    if (!usable) fill = 0xFF808080, factor = 0.5f;
    else if (kvrCardInUse(cc->card)) fill = 0xFFFFFFFF, factor = 0.0f;
    paintSolid(c->w, c->h, fill);
    const bool captured = guiRoot.captured == c;
    uint32_t band = usable ? st[GUI_STYLE_LABEL_BG] : 0xFFC0C0C0;
    if (captured) band = argbMix(band, st[GUI_STYLE_BUTTON], 0.5f);
    paintBand(&cc->titleRow->component, band);
    paintBand(&cc->description->component, band);
    // paintBand leaves texturing off, so it has to be switched on again before the frame is drawn,
    // and off once more at the end for whatever is painted next.
    texBind(&tex.cardFrame);
    glEnable(GL_TEXTURE_2D);
    const float shadow = captured && usable ? 0.75f : 0.5f;
    glColor4f(0, 0, 0, shadow);
    // The shadow comes from the left half of the texture and the frame from the right half. Both
    // rectangles stop 1/128 short of the middle and of the outer edge, which keeps the two halves
    // from running into each other.
    nineSlice(c->w, c->h, 16, 1.0f / 128, 1.0f / 64, 0.4921875f, 0.984375f);
    const float a = guiRoot.hovered == c && usable ? 0.75f : 0.5f;
    // The colour is already multiplied by its opacity, and factor darkens it without changing the
    // opacity. A hovered usable card gets 0.75 in all four channels, an unusable one 0.25 with
    // opacity 0.5, and one in use 0 with opacity 0.5 or 0.75.
    glColor4f(factor * a, factor * a, factor * a, a);
    nineSlice(c->w, c->h, 16, 0.5078125f, 1.0f / 64, 0.9921875f, 0.984375f);
    glDisable(GL_TEXTURE_2D);
}

void ccPicturePaint(Component* c) {
    const CardComponent* cc = static_cast<const CardComponent*>(c->userData);
    const Card* k = cc->card->card;
    // A kind without a painter leaves the area empty. The tilt is the card view's own, so two
    // views of the same kind lean independently.
    if (k->paint) k->paint(k, c, cc->tilt);
}

// Apart from the information button, every point within the card answers with the card itself, not
// with its title, picture or description. cardComponentUpdate relies on this: it compares
// guiRoot.hovered with the card, which would fail over a label. The right and bottom edges are
// outside.
Component* ccChildAt(Component* c, GuiPoint p) {
    if (p.x < 0 || p.y < 0 || p.x >= c->w || p.y >= c->h) return nullptr;
    CardComponent* cc = reinterpret_cast<CardComponent*>(c);
    if (cc->info) {
        Component* r = barChildAt(c, p);
        if (r && componentIsAncestor(&cc->info->button.label.component, r)) return r;
    }
    return c;
}

uint64_t ccTooltip(const Prop* p, const void*) {
    const CardComponent* cc = static_cast<const CardComponent*>(p->data);
    return (uintptr_t)kvrCardRefusalText(cc->card);
}

// Using the card already in use closes its window instead of activating it again. activate is
// called without a null check, so callers test it first, and it may dispose source, so they check
// that their component is live afterwards.
void cardUse(CardInstance* card, Component* source) {
    if (kvrCardInUse(card)) {
        kvrCardWindowClose();
        return;
    }
    card->card->activate(card, source);
    soundPlay(&sounds.click);
}

// Runs the children first, then the clicks, then the tilt. Each of the first two can end with this
// view disposed, for example when the card leaves the hand, so liveness is tested again before
// anything more is read.
void cardComponentUpdate(Component* c, GuiPoint p) {
    CardComponent* cc = reinterpret_cast<CardComponent*>(c);
    barUpdate(c, p);
    if (!disposableIsLive(&c->disposable)) return;
    CardInstance* card = cc->card;
    const bool held = card->location == CARD_LOC_HAND || card->location == CARD_LOC_BONUS;
    const bool hovered = guiRoot.hovered == c;
    // Acts on release, and only with the pointer still over the card, so dragging off before
    // letting go cancels the click. Cards outside the hand and the bonus list do not react here.
    if (held && guiMouseState(c, 0) == MOUSE_RELEASE && hovered && card->card->activate) {
        bool use = true;
        // A hand card needs a Train Core and an open hand lock; a bonus card depends on its own
        // lock alone.
        if (card->location == CARD_LOC_HAND) use = scene.trainCore && !(scene.ss.controlLocks & CARD_LOCK_HAND);
        else use = !(scene.ss.controlLocks & CARD_LOCK_BONUS);
        if (use) {
            cardUse(card, c);
            if (!disposableIsLive(&c->disposable)) return;
        }
    }
    // Button 1 opens the sale confirmation, for hand cards only; bonus cards have no sale.
    if (card->location == CARD_LOC_HAND && scene.trainCore && guiMouseState(c, 1) == MOUSE_RELEASE && hovered) {
        cardSaleOpen(cc);
        if (!disposableIsLive(&c->disposable)) return;
    }
    const bool has = guiHasMouse(c);
    // The pointer as a fraction of the card's size. A card not laid out yet has size 0 and counts
    // as pointed at in the middle, which avoids a division by zero.
    const float u = c->w > 0 ? (float)p.x / (float)c->w : 0.5f, v = c->h > 0 ? (float)p.y / (float)c->h : 0.5f;
    cardTiltStep(cc->tilt, has, u, v);
}

}  // namespace

// Moves the tilt an eighth of the way to its goal at each call, so its speed follows the rate of
// calls. Left alone, a tilt of 8 falls to 7, then 6.125. With the pointer at the right edge (u =
// 1) the goal for tilt[0] is -10, reached from 0 as -1.25, -2.34 and so on.
void cardTiltStep(float* tilt, bool hovered, float u, float v) {
    if (!hovered) {
        tilt[0] *= 0.875f;
        tilt[1] *= 0.875f;
        return;
    }
    // Without the clamp, a pointer outside the card would push the goal beyond 10 degrees either
    // way.
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    tilt[0] += ((u - 0.5f) * -20.0f - tilt[0]) * 0.125f;
    tilt[1] += ((v - 0.5f) * 20.0f - tilt[1]) * 0.125f;
}

// Builds the full view from top to bottom: title row, picture, description. The view is bound to
// the card at the end, so it goes when the card does; if a step throws before that, the half-built
// view is disposed. The caller still has to put it in a container.
CardComponent* cardComponentNewL(Location loc, CardInstance* card) {
    const Card* k = card->card;
    GuiStyleScope style(cardTypeStyle(k->type));
    CardComponent* cc = zefNewL<CardComponent>(loc, [](CardComponent* x) { barInit(&x->bar, 1); });
    Component* c = &cc->bar.component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = "CardComponent";
        cc->card = card;
        c->sizeHint.value = propPackSize(CARD_WIDTH, CARD_HEIGHT);
        cc->bar.insets = GuiInsets{16, 16, 16, 16};
        cc->bar.fill = 1;
        cc->bar.background = Background{(uint64_t)(uintptr_t)cc, ccBackground};
        c->update = cardComponentUpdate;
        c->childAt = ccChildAt;
        c->tooltip = Prop{0, cc, ccTooltip};
        cc->titleRow = barNewLH(LOC);
        barAdd(&cc->bar, &cc->titleRow->component, 0);
        cc->title = labelNewL(LOC);
        cc->title->component.disposable.name = "CardTitle";
        cc->title->font = guiRoot.titleFont ? guiRoot.titleFont : guiRoot.font;
        cc->title->text = ptrProp(k->title);
        barAdd(cc->titleRow, &cc->title->component, 1);
        int32_t room = 160;
        if (k->extraInfo) {
            // The state lives inside the card view itself, so each view opens and closes its own
            // information window.
            cc->info = cardViewInfoButton(&cc->extraInfo, card);
            barAdd(cc->titleRow, &cc->info->button.label.component, 0);
            // The title wraps in what the button leaves free: a button 24 wide brings the room
            // from 160 down to 136. The width must therefore be known before wrapWidth is set.
            room -= componentSizeHint(&cc->info->button.label.component).x;
        }
        cc->title->wrapWidth = room;
        cc->picture = zefNewL<Component>(LOC, [](Component* x) {
            // The picture never claims the pointer for itself and has no update; the card above it
            // handles both.
            componentInit(x, nullptr, componentNoneAt, componentNoUpdate, ccPicturePaint);
        });
        cc->picture->disposable.name = "CardPicture";
        cc->picture->userData = cc;
        cc->picture->sizeHint = valueProp(propPackSize(128, 96));
        barAdd(&cc->bar, cc->picture, 0);
        cc->description = labelNewL(LOC);
        cc->description->component.disposable.name = "CardDescription";
        cc->description->text = ptrProp(k->description);
        cc->description->wrapWidth = 160;
        cc->description->alignY = 0.0f;
        barAdd(&cc->bar, &cc->description->component, 1);
        bindDisposal(&card->disposable, &c->disposable);
    } END_TRY
    return cc;
}

// ---- [SECTION] the card button ----

namespace {

uint64_t cbOn(const Prop* p, const void*) { return kvrCardInUse(static_cast<const CardButton*>(p->data)->card); }
uint64_t cbEnabled(const Prop* p, const void*) { return kvrCardUsable(static_cast<const CardButton*>(p->data)->card); }
// A compact button has no description label, so when there is no refusal to show the tooltip gives
// the description instead. The full view's tooltip shows the refusal alone.
uint64_t cbTooltip(const Prop* p, const void*) {
    const CardButton* cb = static_cast<const CardButton*>(p->data);
    const char* refusal = kvrCardRefusalText(cb->card);
    return (uintptr_t)(refusal ? refusal : cb->card->card->description);
}

void cardButtonPress(Button* b) {
    // The toggle is a separate component, not embedded in the CardButton, so the record comes from
    // data rather than from a cast of b.
    CardButton* cb = reinterpret_cast<CardButton*>((uintptr_t)b->data);
    if (cb->card->card->activate) cardUse(cb->card, &b->label.component);
}

}  // namespace

// The one-line counterpart of cardComponentNewL, with the same binding to the card and the same
// clean-up if a step throws. Its on and enabled states are read from the card through props, so
// nothing has to notify the button when they change.
CardButton* cardButtonNewL(Location loc, CardInstance* card) {
    const Card* k = card->card;
    GuiStyleScope style(cardTypeStyle(k->type));
    CardButton* cb = zefNewL<CardButton>(loc, [](CardButton* x) { barInit(&x->bar, 0); });
    Component* c = &cb->bar.component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = "CardButton";
        cb->card = card;
        c->sizeHint.value = propPackSize(CARD_WIDTH, 32);
        cb->bar.fill = 1;
        cb->button = toggleButtonNewL(LOC);
        Label* l = &cb->button->button.label;
        l->component.disposable.name = "CardButtonToggle";
        l->font = guiRoot.titleFont ? guiRoot.titleFont : guiRoot.font;
        l->text = ptrProp(k->title);
        cb->button->button.data = (uint64_t)(uintptr_t)cb;
        cb->button->on = Prop{0, cb, cbOn};
        cb->button->enabled = Prop{0, cb, cbEnabled};
        cb->button->toggle = cardButtonPress;
        l->component.tooltip = Prop{0, cb, cbTooltip};
        barAdd(&cb->bar, &l->component, 1);
        int32_t room = 160;
        if (k->extraInfo) {
            // As in the full view, the state belongs to this button and the title gives up the
            // width the "?" takes.
            cb->info = cardViewInfoButton(&cb->extraInfo, card);
            barAdd(&cb->bar, &cb->info->button.label.component, 0);
            room -= componentSizeHint(&cb->info->button.label.component).x;
        }
        l->wrapWidth = room;
        bindDisposal(&card->disposable, &c->disposable);
    } END_TRY
    return cb;
}

// ---- [SECTION] the sale confirmation ----

namespace {

void cardSellConfirm(Button* b) {
    // The button sits inside the window disposed below, so its identifier is copied out first. The
    // action carries the identifier rather than a pointer, since the card may be gone by the time
    // it runs.
    const uint32_t id = (uint32_t)b->data;
    Component* w = componentWindow(&b->label.component);
    if (w) dispose(&w->disposable);
    kvrNetAction(&ZEF_TYPE_NetSellCard, NetSellCard{id});
}

}  // namespace

// Opens the confirmation as the card's use window, which closes any other use window and ties this
// one to the card. The price shown is half the cost rounded up: a cost of 5 gives 3, a cost of 4
// gives 2. The text is freed with the window, which must outlive the label pointing at it.
void cardSaleOpen(CardComponent* cc) {
    CardInstance* card = cc->card;
    GuiStyleScope style(cardTypeStyle(CT_RESOURCE));
    Window* w = windowNewL(LOC);
    Component* wc = &w->component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &wc->disposable);
        wc->disposable.name = "Confirm sale of card";
        windowSetTitle(w, "Confirm sale of card");
        char* text = strAllocPrint("+%u Sell card: %s", (card->card->cost + 1) / 2, card->card->title);
        if (!text) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
        delOnDispose(&wc->disposable, text);
        ActionButton* sell = actionButtonNewL(LOC, cardSellConfirm);
        sell->button.label.component.disposable.name = "SellCardButton";
        sell->button.label.text = ptrProp(text);
        sell->button.label.leftIcon = ptrProp(&spr.icons.reputation[0]);
        sell->button.label.component.sizeHint.value = propPackSize(0, 24);
        sell->button.data = card->id;
        barAdd(&w->frame, &sell->button.label.component, 0);
        if (scene.desktop) desktopAdd(scene.desktop, w);
        windowSetAnchor(w, &cc->bar.component);
        kvrCardWindowSet(card, wc);
    } END_TRY
}

// ---- [SECTION] the fan ----

void cardFanSpans(int32_t width, size_t n, int32_t focus, int32_t* xs, int32_t* rights) {
    // Up to three cards stand side by side and neither width nor focus counts. Returning here also
    // covers n = 0 and n = 1, for which the division by n - 1 below would not work.
    if (n <= 3) {
        for (size_t i = 0; i < n; i++) {
            if (xs) xs[i] = (int32_t)(CARD_WIDTH * i);
            if (rights) rights[i] = (int32_t)(CARD_WIDTH * (i + 1));
        }
        return;
    }
    // With four or more cards the right edges are spread evenly from CARD_WIDTH to width, and a
    // card starts where its neighbour's edge lies unless the focus slides it left. For cards 200
    // wide, width 600 and n = 5, the edges are 200, 300, 400, 500, 600. The sums use 64 bits so
    // that the products cannot overflow.
    int64_t left = 0;
    for (size_t i = 0; i < n; i++) {
        const int64_t right = ((int64_t)width - CARD_WIDTH) * (int64_t)i / (int64_t)(n - 1) + CARD_WIDTH;
        int64_t x = left;
        // A container of one card's width or less leaves no step between
        // right edges: nothing slides then.
        if (left < focus && right > left) {
            // o is how much of the card does not fit in its step, e how far the focus has pulled
            // it so far; the smaller wins. In the example above with focus 400, the third card
            // (step 300 to 400) has o = 100 and e = 100 and moves to 200, so it ends at 400, just
            // where the fourth begins, and is fully visible. With focus 350, e is 50 and it stands
            // at 250.
            const int64_t o = CARD_WIDTH - (right - left), e = ((int64_t)focus - left) * o / (right - left);
            x -= o < e ? o : e;
        }
        if (xs) xs[i] = (int32_t)x;
        if (rights) rights[i] = (int32_t)right;
        left = right;
    }
}

// Covers an eighth of the distance plus one unit, never passing the target: from 600 towards 400
// the average is 575 and the result 574. The extra unit is what lets it arrive; from 401 the
// average rounds back to 401, and only the step down reaches 400.
int32_t cardFanStep(int32_t focus, int32_t target) {
    const double m = round((7.0 * focus + target) / 8.0);  // halves away from zero
    const int32_t mi = (int32_t)m;
    if (target < mi) return std::max(target, mi - 1);
    return std::min(target, mi + 1);
}

namespace {

// lc has to stay first, since layout and update receive a pointer to it and cast it to the fan.
// focus is where the fan is opened now and target where it is heading, both as x positions in the
// container.
struct CardFan {
    ListContainer lc;
    int32_t focus, target;
};

void fanLayout(ListContainer* lc) {
    CardFan* f = reinterpret_cast<CardFan*>(lc);
    const size_t n = lc->children.count;
    LayoutScratch<int32_t, 16> xs(n);
    // The cards' right edges are only needed for finding the pointer's card in fanUpdate, so null
    // is passed for them here.
    cardFanSpans(lc->component.w, n, f->focus, &xs[0], nullptr);
    for (size_t i = 0; i < n; i++) {
        Component* c = static_cast<Component*>(lc->children.slots[i].v);
        c->x = xs[i];
        c->y = 0;
        c->w = CARD_WIDTH;
        c->h = CARD_HEIGHT;
    }
}

// Opens the fan at the card under the pointer by aiming the focus at its right edge, then moves
// one step towards it. Once the pointer leaves, the last target stays, so the fan does not spring
// back. Below four cards the focus has no effect and the search is skipped.
void fanUpdate(Component* c, GuiPoint p) {
    CardFan* f = reinterpret_cast<CardFan*>(c);
    const size_t n = f->lc.children.count;
    // A captured component comes before the hovered one, so a press that began elsewhere does not
    // move the fan while the pointer is dragged across it.
    Component* m = guiRoot.captured ? guiRoot.captured : guiRoot.hovered;
    if (n >= 4 && m && componentIsAncestor(c, m)) {
        LayoutScratch<int32_t, 16> xs(n), rights(n);
        // The spans are computed with the current focus, so the pointer is tested against the
        // cards as they lie now. Where spans overlap the last match wins, which favours the later
        // card. The container's own update comes last, because it may run code that disposes
        // cards.
        cardFanSpans(c->w, n, f->focus, &xs[0], &rights[0]);
        for (size_t i = 0; i < n; i++)
            if (p.x >= xs[i] && p.x < rights[i]) f->target = rights[i];
    }
    f->focus = cardFanStep(f->focus, f->target);
    listContainerUpdate(c, p);
}

void cardsBackgroundPaint(Component*, uint64_t) {
    // Three slots fill the width the fan asks for, 3 * CARD_WIDTH, and show through wherever the
    // hand has fewer cards.
    for (int s = 0; s < 3; s++) cardEmptySlotPaint((int32_t)CARD_WIDTH * s, 0);
}

}  // namespace

void cardEmptySlotPaint(int32_t x, int32_t y) {
    const float x0 = (float)x, x1 = x0 + (float)CARD_WIDTH, y0 = (float)y, h = (float)CARD_HEIGHT, cx = (x0 + x1) / 2;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_FAN);
    glColor4f(0.2f, 0.2f, 0.2f, 1);
    glVertex2f(cx, y0 + h / 2);
    // The centre is darkest (0.2), the middles of the sides 0.25 and the corners 0.3. The first
    // corner is repeated as the seventh point, since a triangle fan does not close by itself.
    const float pts[7][3] = {{x0, 0, 0.3f},  {x1, 0, 0.3f}, {x1, h / 2, 0.25f}, {x1, h, 0.3f},
                             {x0, h, 0.3f}, {x0, h / 2, 0.25f}, {x0, 0, 0.3f}};
    for (const auto& q : pts) {
        glColor4f(q[2], q[2], q[2], 1);
        glVertex2f(q[0], y0 + q[1]);
    }
    glEnd();
    texBind(&tex.cardFrame);
    glEnable(GL_TEXTURE_2D);
    glColor4f(0.5f, 0.5f, 0.5f, 1);
    // nineSlice draws from the origin, so the offset has to go through the matrix; the push and
    // pop keep it from reaching later painting.
    glPushMatrix();
    glTranslatef(x0, y0, 0);
    nineSlice(CARD_WIDTH, CARD_HEIGHT, 16, 0.515625f, 0.03125f, 0.984375f, 0.96875f);
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
}


// ---- [SECTION] card windows ----

namespace {

Component* viewOf(bool compact, CardInstance* card) {
    // The view returned is bound to the card but has no parent yet: the caller must add it to a
    // container or dispose it.
    return compact ? &cardButtonNewL(LOC, card)->bar.component : &cardComponentNewL(LOC, card)->bar.component;
}

// The row of a compact view: the pane's content.
Bar* compactRow(CardWindow* w) {
    // Holds only while w->compact is set, when populateCardsWindow has made content a scroll pane
    // around a Bar. In the full view content is a fan and these casts would be wrong.
    return reinterpret_cast<Bar*>(reinterpret_cast<ScrollPane*>(w->content)->view.content);
}

}  // namespace

// Adds a view for one card to an open window. With the window closed there is nothing to do,
// because opening it builds views from the whole list. position must be the card's index in that
// list, so that views and cards keep the same order.
void cardToHand(bool bonus, CardInstance* card, size_t position) {
    CardWindow* w = windowOf(bonus);
    if (!w->window || !w->content) return;
    Component* v = viewOf(w->compact, card);
    TRY {
        FINALLY(EXC_ANY, disposeV, &v->disposable);
        if (w->compact) barInsert(compactRow(w), position, v, 0);
        else listContainerInsert(reinterpret_cast<ListContainer*>(w->content), position, v);
    } END_TRY
}

namespace {

// Keeps cardToHand from inserting into a disposed view. The listener is attached to one content
// only, and cardsCompactToggle disposes that before making the next, so it cannot clear the new
// pointer.
void contentGone(Listener* key, void*, int) { static_cast<CardWindow*>(key->data)->content = nullptr; }

// Fills an open window with the view that w->compact asks for. w->window must be set and the
// previous content gone, since the new content is added to the window's frame without removing
// anything.
void populateCardsWindow(CardWindow* w, bool bonus) {
    const AList* list = cardsListOf(bonus);
    if (w->compact) {
        Bar* row = barNewLH(LOC);
        row->background = solidBackground(0xFF404040);
        ScrollPane* pane = scrollPaneNewL(LOC, &row->component, SCROLL_PANE_HORIZONTAL);
        pane->component.disposable.name = "CardsCompact";
        pane->component.sizeHint = valueProp(propPackSize(3 * CARD_WIDTH, 32));
        barAdd(&w->window->frame, &pane->component, 1);
        w->content = &pane->component;
        for (size_t i = 0; i < list->count; i++)
            barAdd(row, viewOf(true, static_cast<CardInstance*>(list->slots[i].v)), 0);
    } else {
        CardFan* fan = zefNewL<CardFan>(LOC, [](CardFan* x) { listContainerInit(&x->lc); });
        Component* c = &fan->lc.component;
        c->disposable.name = "CardsFan";
        c->sizeHint = valueProp(propPackSize(3 * CARD_WIDTH, CARD_HEIGHT));
        c->update = fanUpdate;
        fan->lc.layout = fanLayout;
        fan->lc.background = Background{0, cardsBackgroundPaint};
        // Focus and target start at the full width asked for, so in a container of that width the
        // cards line up by their right edges and the last one is shown whole.
        fan->focus = fan->target = 3 * CARD_WIDTH;
        barAdd(&w->window->frame, c, 1);
        w->content = c;
        for (size_t i = 0; i < list->count; i++)
            listContainerAdd(&fan->lc, viewOf(false, static_cast<CardInstance*>(list->slots[i].v)));
    }
    listenerAdd(&w->content->disposable.listeners, nullptr, contentGone, w, nullptr, 0, 0);
}

// Forgets the window first and then closes the use window if its card is in this list. A use
// window belonging to the other list stays open.
void windowGone(Listener* key, void*, int) {
    CardWindow* w = static_cast<CardWindow*>(key->data);
    const bool bonus = w == &bonusWindow;
    w->window = nullptr;
    w->content = nullptr;
    // The card in use of this list loses its window with the list.
    if (inUse && (inUse->location == (bonus ? CARD_LOC_BONUS : CARD_LOC_HAND))) kvrCardWindowClose();
}

uint64_t compactIcon(const Prop* p, const void*) {
    const CardWindow* w = static_cast<const CardWindow*>(p->data);
    return (uintptr_t)&spr.icons.scrollArrows[w->compact ? 2 : 3];
}
uint64_t compactOn(const Prop* p, const void*) { return static_cast<const CardWindow*>(p->data)->compact; }
void compactPress(Button* b) { cardsCompactToggle(b->data != 0); }

// The title prop returns a pointer, so the text has to outlive the call. The buffer is shared and
// rewritten at each read; two ten-digit numbers still fit well within 64 bytes.
char titleBuffer[64];
uint64_t handTitle(const Prop*, const void*) {
    snprintf(titleBuffer, sizeof titleBuffer, "Cards (%u/%u)", (unsigned)scene.cards.hand.count,
             (unsigned)scene.ss.cardSlots);
    return (uintptr_t)titleBuffer;
}
uint64_t bonusTitle(const Prop*, const void*) {
    return (uintptr_t)(scene.cards.bonus.count ? "Use 1 Bonus Card" : "Bonus Card (not available)");
}

// Builds the window and its title-row toggle, then the cards. The record's window is set before
// populateCardsWindow, which adds to it, and windowGone is attached before it too, so a failure
// while making the cards disposes the window and resets the record. The toggle goes in front of
// the last item of the title row, or first if the row is empty.
Window* makeCardsWindow(bool bonus) {
    CardWindow* cw = windowOf(bonus);
    GuiStyleScope style(bonus ? cardTypeStyle(CT_RESOURCE) : &GREY_STYLE);
    Window* w = windowNewL(LOC);
    Component* c = &w->component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = bonus ? "EventCardsWindow" : "CardsWindow";
        w->title.text = Prop{0, nullptr, bonus ? bonusTitle : handTitle};
        cw->compact = *validateWindowMem(w) ? 1 : 0;
        ToggleButton* t = toggleButtonNewL(LOC);
        t->button.label.component.disposable.name = "CardsCompactToggle";
        t->button.label.component.tooltip = ptrProp("Toggle compact view");
        t->button.label.leftIcon = Prop{0, cw, compactIcon};
        t->button.data = bonus;
        t->on = Prop{0, cw, compactOn};
        t->toggle = compactPress;
        const size_t n = barCount(&w->titleRow);
        barInsert(&w->titleRow, n ? n - 1 : 0, &t->button.label.component, 0);
        cw->window = w;
        listenerAdd(&c->disposable.listeners, nullptr, windowGone, cw, nullptr, 0, 0);
        populateCardsWindow(cw, bonus);
    } END_TRY
    return w;
}

}  // namespace

// Swaps the view without closing the window and stores the choice in the window's memory, from
// which makeCardsWindow reads it at the next opening. Does nothing while the window is closed.
void cardsCompactToggle(bool bonus) {
    CardWindow* w = windowOf(bonus);
    if (!w->window) return;
    w->compact = !w->compact;
    *validateWindowMem(w->window) = w->compact;
    // The old content must go before the new is built: its handler clears w->content, and run
    // later it would wipe out the new pointer. Each card view goes with it, along with any
    // information window bound to its button.
    if (w->content) dispose(&w->content->disposable);
    // The style used when the window was made is no longer in force, so it has to be chosen again
    // for the new views to match.
    GuiStyleScope style(bonus ? cardTypeStyle(CT_RESOURCE) : &GREY_STYLE);
    populateCardsWindow(w, bonus);
}

void cardsToggle(void) {
    if (handWindow.window) {
        // windowGone clears the record during this call, so the next toggle opens a new window.
        dispose(&handWindow.window->component.disposable);
        return;
    }
    Window* w = makeCardsWindow(false);
    if (scene.desktop) desktopAdd(scene.desktop, w);
    if (scene.statusBar) windowSetAnchor(w, &scene.statusBar->component);
    w->anchorAlign = 0.0f;
}

void bonusCardsToggle(void) {
    if (bonusWindow.window) {
        dispose(&bonusWindow.window->component.disposable);
        return;
    }
    Window* w = makeCardsWindow(true);
    if (scene.desktop) desktopAddMem(scene.desktop, w, DESKTOP_MEM_POSITION, DESKTOP_PLACE_CASCADE);
}

// Opens the bonus window if needed and brings it to the front; unlike the toggle it never closes
// it. An open window is moved back to the middle of the status bar, even if it stood elsewhere.
// The argument is not used.
Component* kvrCardsWindowShow(KVRCards*) {
    Window* w = bonusWindow.window;
    if (!w) {
        w = makeCardsWindow(true);
        if (scene.desktop) desktopAddMem(scene.desktop, w, 0, 0);
    }
    // The anchor bar of the card windows: the status bar along the bottom.
    if (scene.statusBar) windowSetAnchor(w, &scene.statusBar->component);
    w->anchorAlign = 0.5f;
    if (scene.desktop) desktopRaise(scene.desktop, w);
    return &w->component;
}

Component* kvrCardsHandWindow(void) { return handWindow.window ? &handWindow.window->component : nullptr; }
Component* kvrCardsBonusWindow(void) { return bonusWindow.window ? &bonusWindow.window->component : nullptr; }

// ---- [SECTION] toolbar ----

namespace {

void handToggle(Button*) { cardsToggle(); }
void bonusToggle(Button*) { bonusCardsToggle(); }
uint64_t handOn(const Prop*, const void*) { return handWindow.window != nullptr; }
uint64_t bonusOn(const Prop*, const void*) { return bonusWindow.window != nullptr; }
// Read as a prop so that the icon changes as soon as the bonus list gains its first card or loses
// its last.
uint64_t bonusIcon(const Prop*, const void*) { return (uintptr_t)&spr.icons.bonus[scene.cards.bonus.count ? 1 : 0]; }

}  // namespace

void kvrCardsBuildToolbar(Component* container) {
    kvrToolbarToggle(container, "CardsToggleButton", ptrProp(&spr.icons.cards[0]), "Cards", handToggle,
                     Prop{0, nullptr, handOn}, kvrKeys.Cards_Window_Toggle);
    kvrToolbarToggle(container, "BonusCardToggleButton", Prop{0, nullptr, bonusIcon}, "Bonus Card", bonusToggle,
                     Prop{0, nullptr, bonusOn}, kvrKeys.Bonus_Cards_Window_Toggle);
}

// ---- [SECTION] card pictures ----

void cardModelBegin(int32_t width, int32_t height, float w, float h, const float* tilt) {
    // Starts each picture with a clean depth buffer, so a model drawn earlier cannot hide parts of
    // this one. LEQUAL rather than LESS lets a surface be drawn again at the same depth, which the
    // two passes of cardGroundRender depend on.
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glPushMatrix();
    glTranslatef(width * 0.5f, (float)(height / 2), 0);
    // Fits a box w wide and h high into the picture's height. Turned by 45 degrees and seen at 60,
    // its base covers w * 1.414 * cos 60 = w * 0.707 and its height h * sin 60 = h * 0.866. With
    // height 96, w = 2 and h = 1 the scale is 96 / 2.28, about 42. w and h must not both be 0.
    const float scale = (float)height / (w * 0.7071067811865475f + h * 0.8660254037844386f);
    glScalef(scale, scale, scale);
    // Transforms apply to the model in reverse order: it is lowered by half its height so that it
    // turns about its middle, then turned, pitched, scaled and moved to the picture's centre.
    // tilt[1] changes the pitch and tilt[0] the turn; null means no lean.
    glRotatef(60 + (tilt ? tilt[1] : 0), 1, 0, 0);
    glRotatef(45 + (tilt ? tilt[0] : 0), 0, 0, -1);
    glTranslatef(0, 0, -h * 0.5f);
}

// Must follow every cardModelBegin, or the matrix stack grows and the flat painting afterwards is
// still depth tested and culled. The depth function stays at LEQUAL.
void cardModelEnd(void) {
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

void cardGroundRender(uint32_t colour, float r) {
    texBind(&tex.cardTile);
    glEnable(GL_TEXTURE_2D);
    constexpr float PI = 3.14159265358979f, OFF = 1.0f / 32;
    // The disc fades from the colour at its centre to nothing at its rim. Drawing it twice makes
    // it denser when blended: half coverage becomes three quarters.
    for (int pass = 0; pass < 2; pass++) {
        glBegin(GL_TRIANGLE_FAN);
        // The colour is 0xAARRGGBB while OpenGL takes red first: 0xFF408020 becomes 64, 128, 32
        // with opacity 255.
        glColor4ub((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, colour >> 24);
        glTexCoord2f(0.5f * r + OFF, 0.5f * r + OFF);
        glVertex3f(0, 0, 0);
        glColor4ub(0, 0, 0, 0);
        // Ten steps of 36 degrees need eleven points, the last falling on the first to close the
        // circle.
        for (int i = 0; i <= 10; i++) {
            const float a = i * 36 * PI / 180, c = cosf(a), s = sinf(a);
            // Texture and model coordinates grow at the same rate, both spanning 2 * r across the
            // disc, so a larger r shows more of the pattern instead of stretching it.
            glTexCoord2f((c + 0.5f) * r + OFF, (s + 0.5f) * r + OFF);
            glVertex3f(r * c, r * s, 0);
        }
        glEnd();
    }
}
