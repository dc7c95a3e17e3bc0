/*
 * Holds what event cards share and the full behaviour of the simpler ones, which change a single
 * scene value. An activate function builds a window, cardUseWindowOpen ties it to its card, and a
 * press goes through cardUseSend, which stamps the card's id into the record, closes the window
 * and sends it. The net function then disposes the card and changes scene.ss. Availability tests
 * count cards already held as if they had been played, and button texts are made from the current
 * state when they are read.
 */
#include "cards/EventCards.h"

#include <stdio.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "EventLog.h"
#include "KVRNet.h"
#include "Scene.h"
#include "cards/CardKinds.h"
#include "cards/CardShop.h"
#include "cards/CardViews.h"
#include "gui/Bar.h"
#include "gui/Desktop.h"
#include "gui/Window.h"
#include "structures/Factory.h"

// ---- [SECTION] the shape every event card shares ----

namespace {

const GuiStyle GREY = {{0xFFAAAAAA, 0xFFFFFFFF, 0xFFAAAAAA, 0xFFEEEEEE, 0xFFBBBBBB, 0xFF000000, 0xFFCCCCCC, 0xFF000000}};

}  // namespace

// Points to a constant that lasts for the whole program, so callers may keep the pointer.
const GuiStyle* eventCardGreyStyle(void) { return &GREY; }

// The caller owns the window, and has to dispose it on failure, until it passes it to
// cardUseWindowOpen.
Window* cardUseWindowNewL(Location loc, const char* title) {
    Window* w = windowNewL(loc);
    windowSetTitle(w, title);
    return w;
}

// Takes the window over: if a step throws, it is disposed here, so callers make this call outside
// their own guard. The user data set here is what cardOfUseWindow finds later, and without it a
// press would send nothing. The desktop and the source may be null.
void cardUseWindowOpen(CardInstance* card, Window* w, Component* source) {
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.userData = card;
        if (scene.desktop) desktopAdd(scene.desktop, w);
        if (source) windowSetAnchor(w, source);
        kvrCardWindowSet(card, &w->component);
    } END_TRY
}

// The choice is kept in the button's data, where the press action reads it. A window with a single
// button passes 0.
ActionButton* cardChoiceButtonNewL(Location loc, const char* name, Prop text, ButtonAction action, uint64_t choice) {
    ActionButton* b = actionButtonNewL(loc, action);
    b->button.label.component.disposable.name = name;
    b->button.label.text = text;
    b->button.label.component.sizeHint.value = propPackSize(0, 24);
    b->button.data = choice;
    return b;
}

// Gives null for a widget outside a window, which cardUseSend takes as a reason to do nothing.
CardInstance* cardOfUseWindow(Component* inside) {
    Component* w = componentWindow(inside);
    return w ? static_cast<CardInstance*>(w->userData) : nullptr;
}

// cardID must point into the record, as the id is filled in here just before sending. Disposing
// the window destroys the button too, so b must not be used after that, and the record must not
// lie in memory the window owns. The press functions meet this by copying the data into a record
// of their own first.
void cardUseSend(Button* b, const ZefRecord* declaration, void* record, uint32_t* cardID) {
    CardInstance* card = cardOfUseWindow(&b->label.component);
    if (!card) return;
    *cardID = card->id;
    dispose(&componentWindow(&b->label.component)->disposable);
    kvrNetActionImpl(declaration, record);
    soundPlay(&sounds.bleep);
}

// A card that is not in the hand gives the hand's length, one past the last position, so the
// result is not always an index that can be read.
size_t cardHandPosition(const CardInstance* card) {
    const AList* hand = &scene.cards.hand;
    for (size_t i = 0; i < hand->count; i++)
        if (hand->slots[i].v == card) return i;
    return hand->count;
}

size_t cardHeld(const Card* kind) { return kvrCardCountAll(kind); }

// ---- [SECTION] availability ----

bool addCardSlotAvailable(const Card* kind) { return scene.ss.cardSlots + cardHeld(kind) <= 8; }
// Each held card counts as the 500 it will add once played. At a speed of 4000 with one card held,
// 4500 passes and another may be offered; with two held, 5000 fails. The 500 must match
// netIncreaseTrainLoadingSpeed.
bool itlsAvailable(const Card* kind) { return cardHeld(kind) * 500 + scene.ss.trainLoadingSpeed <= 4999; }
// A range of 3 with one card held gives 4 and passes, so range cards can bring the value up to 5.
bool itsrAvailable(const Card* kind) { return cardHeld(kind) + scene.ss.trainStationRange <= 4; }
// Signed arithmetic lets the difference go below zero: distance 2 with three cards held is -1,
// where unsigned numbers would wrap to a huge value and pass.
bool ridAvailable(const Card* kind) { return (int64_t)scene.ss.industryDistance - (int64_t)cardHeld(kind) > 5; }

// ---- [SECTION] texts ----

const char* addCardSlotText(void) {
    // A static buffer, rewritten at each call. The pointer stays valid, but the text changes with
    // the next call.
    static char text[96];
    snprintf(text, sizeof text, "Increase Card Slots and Bonus Card draws from %u to %u", (unsigned)scene.ss.cardSlots,
             (unsigned)scene.ss.cardSlots + 1);
    return text;
}

const char* itlsText(void) {
    static char text[96];
    // The speed is stored in tenths of a percent: 1000 shows as 100%, and the card's 500 as the 50
    // added below.
    const unsigned s = scene.ss.trainLoadingSpeed / 10;
    snprintf(text, sizeof text, "Increase peak train loading speed from %u%% to %u%%", s, s + 50);
    return text;
}

const char* itsrText(void) {
    static char text[96];
    snprintf(text, sizeof text, "Increase train station range from %u to %u", (unsigned)scene.ss.trainStationRange,
             (unsigned)scene.ss.trainStationRange + 1);
    return text;
}

const char* ridText(void) {
    static char text[96];
    const unsigned d = scene.ss.industryDistance;
    // Returned early because d - 1 would wrap around for 0.
    if (!d) return "Minimum industry distance already at 0";
    snprintf(text, sizeof text, "Reduce minimum industry distance from %u to %u", d, d - 1);
    return text;
}

// A negative level, the reputation gain, is open at any time. Level 0 needs at least 1 stigma and
// no reputation; level 1 needs 50 reputation and at least 2 stigma, since 1 < stigma must hold.
bool removeStigmaChoiceOpen(int8_t level) {
    if (level < 0) return true;
    return scene.ss.reputation >= 50u * (uint32_t)level && (uint32_t)level < scene.ss.stigma;
}

// ---- [SECTION] use windows ----

namespace {

// The property's data is a function, called at each read, so the text follows the scene while the
// window is open.
uint64_t textOf(const Prop* p, const void*) { return (uintptr_t)reinterpret_cast<const char* (*)(void)>(p->data)(); }
Prop textProp(const char* (*f)(void)) { return Prop{0, reinterpret_cast<void*>(f), textOf}; }

// A null icon or a null enabled getter leaves the button as cardChoiceButtonNewL made it. The text
// is passed as a function so that textOf can ask for it again later.
void confirmWindow(CardInstance* card, Component* source, const Sprite* icon, const char* (*text)(void),
                   ButtonAction action, PropGetter enabled) {
    GuiStyleScope style(&GREY);
    Window* w = cardUseWindowNewL(LOC, "Confirm");
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        ActionButton* b = cardChoiceButtonNewL(LOC, "ConfirmButton", textProp(text), action, 0);
        if (icon) b->button.label.leftIcon = ptrProp(icon);
        if (enabled) b->enabled = Prop{0, nullptr, enabled};
        barAdd(&w->frame, &b->button.label.component, 1);
    } END_TRY
    cardUseWindowOpen(card, w, source);
}

// The record starts without a card id; cardUseSend fills it in.
void addCardSlotPress(Button* b) { cardUseSend(b, &ZEF_TYPE_NetAddCardSlot, NetAddCardSlot{}); }
void itlsPress(Button* b) { cardUseSend(b, &ZEF_TYPE_NetIncreaseTrainLoadingSpeed, NetIncreaseTrainLoadingSpeed{}); }
void itsrPress(Button* b) { cardUseSend(b, &ZEF_TYPE_NetIncreaseTrainStationRange, NetIncreaseTrainStationRange{}); }
void ridPress(Button* b) { cardUseSend(b, &ZEF_TYPE_NetReduceIndustryDistance, NetReduceIndustryDistance{}); }
// Closes the button at distance 0, the same case in which ridText gives its other message.
uint64_t ridEnabled(const Prop*, const void*) { return scene.ss.industryDistance != 0; }

void removeStigmaPress(Button* b) {
    // The level was widened with its sign, so -1 is stored with all bits set; cutting it back to 8
    // bits gives -1 again.
    cardUseSend(b, &ZEF_TYPE_NetRemoveStigma, NetRemoveStigma{0, (int8_t)(int64_t)b->data});
}
uint64_t removeStigmaEnabled(const Prop* p, const void*) {
    return removeStigmaChoiceOpen((int8_t)(intptr_t)p->data);
}

}  // namespace

void addCardSlotActivate(void* instance, Component* source) {
    confirmWindow(static_cast<CardInstance*>(instance), source, &spr.icons.cardSlot[0], addCardSlotText,
                  addCardSlotPress, nullptr);
}
void itlsActivate(void* instance, Component* source) {
    confirmWindow(static_cast<CardInstance*>(instance), source, nullptr, itlsText, itlsPress, nullptr);
}
void itsrActivate(void* instance, Component* source) {
    confirmWindow(static_cast<CardInstance*>(instance), source, nullptr, itsrText, itsrPress, nullptr);
}
void ridActivate(void* instance, Component* source) {
    confirmWindow(static_cast<CardInstance*>(instance), source, nullptr, ridText, ridPress, ridEnabled);
}

void removeStigmaActivate(void* instance, Component* source) {
    GuiStyleScope style(&GREY);
    Window* w = cardUseWindowNewL(LOC, "Choose one");
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        Bar* bar = barNewLV(LOC);
        bar->spacing = 8;
        bar->fill = 1;
        bar->background = solidBackground(GREY.colors[GUI_STYLE_LABEL_BG]);
        barAdd(&w->frame, &bar->component, 1);
        static const struct {
            // Shared by the button, removeStigmaChoiceOpen and netRemoveStigma: -1 gains
            // reputation, 0 removes one stigma, 1 removes two for 50 reputation. The three places
            // must agree on these values.
            int8_t level;
            const char* text;
            const char* name;
        } CHOICES[] = {
            {-1, "Gain 25 reputation", "GainReputationButton"},
            {0, "Remove 1 stigma", "RemoveStigmaButton"},
            {1, "Remove 2 stigma at the cost of 50 reputation", "RemoveTwoStigmaButton"},
        };
        for (const auto& c : CHOICES) {
            ActionButton* b = cardChoiceButtonNewL(LOC, c.name, ptrProp(c.text), removeStigmaPress, (uint64_t)(int64_t)c.level);
            // The level itself is stored in the pointer field; no memory stands behind it.
            b->enabled = Prop{0, reinterpret_cast<void*>((intptr_t)c.level), removeStigmaEnabled};
            barAdd(bar, &b->button.label.component, 1);
        }
    } END_TRY
    cardUseWindowOpen(static_cast<CardInstance*>(instance), w, source);
}

// ---- [SECTION] commands ----

void netAddCardSlot(void* payload) {
    const NetAddCardSlot* r = static_cast<const NetAddCardSlot*>(payload);
    // The card is spent first, then the state changes, so the log line below shows the new value.
    // The other commands here follow the same order.
    dispose(&kvrCardForCommand(r->cardID, &addCardSlot)->disposable);
    scene.ss.cardSlots++;
    kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "Powerful Official increased number of card slots to %u",
                 (unsigned)scene.ss.cardSlots);
}

void netIncreaseTrainLoadingSpeed(void* payload) {
    const NetIncreaseTrainLoadingSpeed* r = static_cast<const NetIncreaseTrainLoadingSpeed*>(payload);
    dispose(&kvrCardForCommand(r->cardID, &increaseTrainLoadingSpeed)->disposable);
    // 500 is 50%, as the speed counts tenths of a percent.
    scene.ss.trainLoadingSpeed += 500;
    kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "Freight Loading Optimisation increased peak train loading speed to %u%%",
                 (unsigned)scene.ss.trainLoadingSpeed / 10);
}

void netIncreaseTrainStationRange(void* payload) {
    const NetIncreaseTrainStationRange* r = static_cast<const NetIncreaseTrainStationRange*>(payload);
    dispose(&kvrCardForCommand(r->cardID, &increaseTrainStationRange)->disposable);
    scene.ss.trainStationRange++;
    kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "Short-Range Logistics increased train station range to %u",
                 (unsigned)scene.ss.trainStationRange);
}

void netReduceIndustryDistance(void* payload) {
    const NetReduceIndustryDistance* r = static_cast<const NetReduceIndustryDistance*>(payload);
    dispose(&kvrCardForCommand(r->cardID, &reduceIndustryDistance)->disposable);
    // Two commands may race in a session: the second one finds it at 0.
    if (scene.ss.industryDistance) scene.ss.industryDistance--;
    kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "Relaxed Zoning reduced minimum industry distance to %u",
                 (unsigned)scene.ss.industryDistance);
}

void netRemoveStigma(void* payload) {
    const NetRemoveStigma* r = static_cast<const NetRemoveStigma*>(payload);
    dispose(&kvrCardForCommand(r->cardID, &removeStigma)->disposable);
    KVRSceneState& s = scene.ss;
    if (r->level < 0) {
        // The gain doubles with each step of the exponent: 0 gives 25, 2 gives 100. The mask keeps
        // the shift below 32, beyond which it would be undefined.
        const uint32_t g = 25u << (scene.reputationExponent & 31);
        // A gain goes to both the balance and the running total; the cost in the next branch
        // lowers just the balance.
        s.reputation += g;
        s.gainedReputation += g;
        kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "Gained %u reputation from PR Campaign", g);
    } else if (r->level > 0) {
        // The state may have changed since the click: nothing wraps below 0.
        s.reputation = s.reputation > 50 ? s.reputation - 50 : 0;
        // 3 becomes 1, while 2 and 1 both become 0.
        s.stigma = s.stigma > 2 ? s.stigma - 2 : 0;
        kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "PR Campaign reduced stigma by %u at the cost of %u reputation", 2u,
                     50u);
    } else {
        // The stigma may already be 0 when the command arrives, and an unsigned value would wrap.
        if (s.stigma) s.stigma--;
        kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "PR Campaign reduced stigma by %u", 1u);
    }
}

// ---- [SECTION] pictures ----

void cardStandingModelPaint(const Model* model, Component* picture, const float* tilt, float w, float h) {
    // OpenGL applies the last transform to the model first: it is tipped upright by 90 degrees
    // about x, then turned about the vertical axis, then raised by 0.5. Reordering the calls would
    // tilt or misplace it. White is set so that an earlier colour does not tint the model.
    cardModelBegin(picture->w, picture->h, w, h, tilt);
    glPushMatrix();
    glTranslatef(0, 0, 0.5f);
    glRotatef(157.5f, 0, 0, -1);
    glRotatef(90, 1, 0, 0);
    glColor4f(1, 1, 1, 1);
    if (model && model->mesh) kvrModelDrawLists(model, nullptr, nullptr);
    glPopMatrix();
    cardModelEnd();
}

void addCardSlotPaint(const Card*, Component* p, const float* t) { cardStandingModelPaint(&models.cardSlot, p, t, 2, 1); }
void removeStigmaPaint(const Card*, Component* p, const float* t) { cardStandingModelPaint(&models.stigma, p, t, 2, 1); }

void itlsPaint(const Card*, Component* p, const float* t) {
    cardModelBegin(p->w, p->h, 2, 1, t);
    glColor4f(1, 1, 1, 1);
    // Without a mesh the picture shows just the ground.
    if (models.freight.mesh) kvrModelDrawLists(&models.freight, nullptr, nullptr);
    cardGroundRender(0xFFBBCCDD, 2.0f);
    cardModelEnd();
}

void itsrPaint(const Card*, Component* p, const float* t) {
    cardModelBegin(p->w, p->h, 2, 0.5f, t);
    glColor4f(0.5f, 0.5f, 0.5f, 1);
    if (models.structures.trainStation.mesh) kvrModelDrawLists(&models.structures.trainStation, nullptr, nullptr);
    cardGroundRender(0xFF455941, 2.0f);
    cardModelEnd();
}

void ridPaint(const Card*, Component* p, const float* t) {
    cardModelBegin(p->w, p->h, 4, 0, t);
    cardGroundRender(0xFF455941, 2.5f);
    // A ring of forbidden tiles around the empty centre, orange outside and
    // fading towards the centre.
    texBind(&tex.tileBan);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    for (int y = -1; y <= 1; y++)
        for (int x = -1; x <= 1; x++) {
            // The centre tile is left out, which leaves eight quads around it.
            if (!x && !y) continue;
            // Tiles are centred on whole numbers, so the ring spans -1.5 to 1.5 on both axes.
            const float x0 = x - 0.5f, y0 = y - 0.5f;
            const float corners[4][2] = {{x0, y0}, {x0 + 1, y0}, {x0 + 1, y0 + 1}, {x0, y0 + 1}};
            // The coordinates stay 1/32 inside the texture on each side, away from its outer edge.
            const float uv[4][2] = {{1 / 32.f, 1 / 32.f}, {31 / 32.f, 1 / 32.f}, {31 / 32.f, 31 / 32.f}, {1 / 32.f, 31 / 32.f}};
            for (int i = 0; i < 4; i++) {
                // For the tile at x = -1, y = 0 the corners at x = -1.5 are outer and those at x =
                // -0.5 are not, so the colour fades across the tile. Halves are exact in float,
                // which makes these comparisons reliable.
                const bool outer = corners[i][0] <= -1.5f || corners[i][0] >= 1.5f || corners[i][1] <= -1.5f ||
                                   corners[i][1] >= 1.5f;
                if (outer) glColor4f(1, 0.25f, 0, 1);
                else glColor4f(0, 0, 0, 0);
                glTexCoord2f(uv[i][0], uv[i][1]);
                glVertex3f(corners[i][0], corners[i][1], 0.1f);
            }
        }
    glEnd();
    cardModelEnd();
}
