/*
 * Two event cards act through contracts here, and each card has a window side and a command side.
 * Pressing a choice button sends a small record; the matching net function disposes the card, then
 * changes the scene directly or starts a contract. The multiplier contract works by raising two
 * shared exponents in the scene on activation and taking the same shifts off on disposal. The
 * delayed speech contract counts down in the scene's tick list, pays once and disposes itself.
 * Saving and loading carry just the shifts or the countdown, in the order in which they are
 * written.
 */
#include "cards/ReputationCards.h"

#include <stdio.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "EventLog.h"
#include "KVRIO.h"
#include "KVRNet.h"
#include "Scene.h"
#include "cards/CardKinds.h"
#include "cards/EventCards.h"
#include "contracts/Contract.h"
#include "contracts/SpecialContracts.h"
#include "gui/Bar.h"
#include "gui/Label.h"
#include "gui/Window.h"

// The columns follow the struct's order, with the reputation shift last. Mode 1 therefore lasts
// two cycles, adds no stigma at once and doubles both gains, since a shift of 1 is a factor of 2.
const ReputationMultiplierMode REPUTATION_MULTIPLIER_MODES[3] = {{1, 0, 0, 1}, {2, 0, 1, 1}, {3, 1, 1, 1}};
// Each byte is used by modeOf as an index into the table above, so the two arrays must keep the
// same order.
const uint8_t REPUTATION_MODE_BYTES[3] = {0, 1, 2};

// ---- [SECTION] Campaign Promises contracts ----

namespace {

// These casts work because base is the first member. They suit only contracts made by the matching
// init below, which allocates the larger size.
ReputationMultiplierContract* rmc(ContractInstance* c) { return reinterpret_cast<ReputationMultiplierContract*>(c); }
ReputationUpContract* ruc(ContractInstance* c) { return reinterpret_cast<ReputationUpContract*>(c); }

// The shifts add to what is already in force, so two such contracts active together give 1 + 1 =
// 2, a factor of 4. The applied flag stops a second activation from raising the exponents again.
void rmcActivate(ContractInstance* c, bool) {
    ReputationMultiplierContract* m = rmc(c);
    if (m->applied) return;
    scene.reputationExponent += m->reputationShift;
    scene.stigmaExponent += m->stigmaShift;
    m->applied = 1;
}

// However the contract ends, what it raised goes down again.
void rmcDispose(Disposable* d) {
    ReputationMultiplierContract* m = reinterpret_cast<ReputationMultiplierContract*>(d);
    // A contract disposed before its activation has raised nothing, so subtracting here would push
    // the exponents too low.
    if (!m->applied) return;
    scene.reputationExponent -= m->reputationShift;
    scene.stigmaExponent -= m->stigmaShift;
    m->applied = 0;
}

// The text lives in one static buffer shared by all contracts of these kinds; the next call
// overwrites it, so a caller that keeps it must copy it.
const char* rmcDescribe(ContractInstance* c) {
    static char text[96];
    const ReputationMultiplierContract* m = rmc(c);
    if (m->stigmaShift)
        snprintf(text, sizeof text, "Gain %ux reputation and %ux stigma until cycle %u", 1u << m->reputationShift,
                 1u << m->stigmaShift, c->endCycle);
    else
        snprintf(text, sizeof text, "Gain %ux reputation until cycle %u", 1u << m->reputationShift, c->endCycle);
    return text;
}

// Reputation goes first and stigma second; rmcLoad reads them back in that order.
void rmcSave(ContractInstance* c, OutputStream* out) {
    kvrIOWriteU(out, rmc(c)->reputationShift);
    kvrIOWriteU(out, rmc(c)->stigmaShift);
}

// A kind without a parameter, or with a byte above 2, gets mode 2, so the table is never read out
// of bounds.
const ReputationMultiplierMode& modeOf(const Contract* kind) {
    const uint8_t* p = static_cast<const uint8_t*>(kind->parameter);
    return REPUTATION_MULTIPLIER_MODES[p && *p < 3 ? *p : 2];
}

void rmcLoad(ContractInstance* c, InputStream* in) {
    // Restored before the activation raises the exponents, which the
    // payments shift by: only the kind's own shifts.
    const uint32_t reputation = kvrIOReadU(in), stigma = kvrIOReadU(in);
    const ReputationMultiplierMode& m = modeOf(c->kind);
    // For a kind of mode 0 only the pair 1 and 0 passes. The equality also means the narrowing to
    // uint8_t below loses nothing.
    if (reputation != m.reputationShift || stigma != m.stigmaShift)
        THROW(EXC_FORMAT, "Bad Campaign Promises shifts %u and %u", reputation, stigma);
    rmc(c)->reputationShift = (uint8_t)reputation;
    rmc(c)->stigmaShift = (uint8_t)stigma;
}

// ---- [SECTION] Public Address contract ----

void rucTick(void* p) {
    ReputationUpContract* r = static_cast<ReputationUpContract*>(p);
    // A countdown of 2 falls to 1 and then to 0 in two calls, and the third call pays.
    if (r->countdown) {
        r->countdown--;
        return;
    }
    // The flat amount is added without the reputation exponent, as the note in the card's window
    // promises.
    scene.ss.reputation += REPUTATION_UP_LATER;
    scene.ss.gainedReputation += REPUTATION_UP_LATER;
    kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "Gained 60 reputation from Public Address");
    // This ends the contract after its one payment. It stays last because r must not be used once
    // it is disposed.
    dispose(&r->base.base);
}

// The countdown is not set here: ticking goes on from whatever the init or rucLoad stored.
void rucActivate(ContractInstance* c, bool) {
    instanceListAdd(&scene.tickList, &c->base, rucTick, 4.0, INSTANCE_SEQUENCE_AUTO);
}

const char* rucDescribe(ContractInstance*) { return "Gain 60 reputation after:"; }

// The prop holds the contract itself, not a finished string, so each evaluation shows the
// countdown as it stands then.
uint64_t rucClockText(const Prop* p, const void*) {
    return (uintptr_t)reputationUpClock(static_cast<const ReputationUpContract*>(p->data)->countdown);
}

void rucUI(ContractInstance* c, ContractComponent* cc) {
    Label* l = labelNewL(LOC);
    l->component.disposable.name = "PublicAddressClock";
    l->leftIcon = ptrProp(&spr.icons.hourglass[0]);
    l->leftIconGap = 2;
    l->text = Prop{0, c, rucClockText};
    barAdd(&cc->bar, &l->component, 1.0);
}

void rucSave(ContractInstance* c, OutputStream* out) { kvrIOWriteU(out, ruc(c)->countdown); }
void rucLoad(ContractInstance* c, InputStream* in) { ruc(c)->countdown = kvrIOReadU(in); }

}  // namespace

// The end is counted from the start cycle: a mode 2 contract started in cycle 10 gets the end
// cycle 13. The shifts are copied into the contract, and rmcDispose later subtracts these copies.
ContractInstance* reputationMultiplierContractInit(const Contract* kind, uint32_t start, uint32_t) {
    const ReputationMultiplierMode& m = modeOf(kind);
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(ReputationMultiplierContract), kind, start);
    c->base.disposeCallback = rmcDispose;
    c->endCycle = start + m.cycles;
    c->flags = CONTRACT_FLAG_SHOW_END;
    c->status = CONTRACT_STATUS_IN_PROGRESS;
    c->describe = rmcDescribe;
    c->activate = rmcActivate;
    c->save = rmcSave;
    c->load = rmcLoad;
    rmc(c)->reputationShift = m.reputationShift;
    rmc(c)->stigmaShift = m.stigmaShift;
    return c;
}

ContractInstance* reputationUpContractInit(const Contract* kind, uint32_t start, uint32_t) {
    ContractInstance* c = contractInstanceNewL(LOC, sizeof(ReputationUpContract), kind, start);
    c->reputation = REPUTATION_UP_LATER;
    // No cycle number ends this contract; the countdown in rucTick does.
    c->endCycle = 0;
    c->status = CONTRACT_STATUS_DELAYED;
    c->describe = rucDescribe;
    c->activate = rucActivate;
    c->activeUI = rucUI;
    c->save = rucSave;
    c->load = rucLoad;
    // The length is taken once, at creation, so a later change of nextCycleLength does not move
    // the payment.
    ruc(c)->countdown = scene.cycle.nextCycleLength;
    return c;
}

// There are 60 ticks to a second and 3600 to a minute: 5430 ticks give 1 minute and 90 % 60 = 30
// seconds, so "01:30". The static buffer is reused by the next call.
const char* reputationUpClock(uint32_t countdown) {
    static char text[16];
    snprintf(text, sizeof text, "%02u:%02u", countdown / 3600, (countdown / 60) % 60);
    return text;
}

// ---- [SECTION] windows ----

const char* reputationMultiplierText(uint32_t mode) {
    // One buffer for each mode lets the three button texts exist side by side; a second call for
    // the same mode overwrites only its own.
    static char text[3][128];
    if (mode > 2) mode = 2;
    const ReputationMultiplierMode& m = REPUTATION_MULTIPLIER_MODES[mode];
    // This matches the end cycle the contract gets if the card is used now, because the command
    // starts it in the current cycle.
    const unsigned n = scene.cycle.cycleNumber + m.cycles;
    if (m.stigmaNow)
        snprintf(text[mode], sizeof text[mode], "Increase stigma by %u, gain %ux reputation and %ux stigma until cycle %u",
                 (unsigned)m.stigmaNow, 1u << m.reputationShift, 1u << m.stigmaShift, n);
    else if (m.stigmaShift)
        snprintf(text[mode], sizeof text[mode], "Gain %ux reputation and %ux stigma until cycle %u",
                 1u << m.reputationShift, 1u << m.stigmaShift, n);
    else
        snprintf(text[mode], sizeof text[mode], "Gain %ux reputation until cycle %u", 1u << m.reputationShift, n);
    return text[mode];
}

bool reputationMultiplierOpen(uint32_t mode) {
    if (mode > 2) mode = 2;
    // A deathStigma of 0 means there is no maximum.
    if (!scene.ss.deathStigma) return true;
    // The stigma is raised by the exponent in force now. With mode 2 and an exponent of 1 it is 1
    // << 1 = 2: at a maximum of 100, a stigma of 97 leaves the mode open (99 < 100) and 98 closes
    // it. The 64-bit type and the mask keep the shift and the sum within range.
    const uint64_t now = (uint64_t)REPUTATION_MULTIPLIER_MODES[mode].stigmaNow << (scene.stigmaExponent & 31);
    return now + scene.ss.stigma < scene.ss.deathStigma;
}

namespace {

// The mode number itself travels in the data pointer, so mode 0 is a null pointer here and must
// not be treated as missing.
uint64_t rmText(const Prop* p, const void*) { return (uintptr_t)reputationMultiplierText((uint32_t)(uintptr_t)p->data); }
uint64_t rmEnabled(const Prop* p, const void*) { return reputationMultiplierOpen((uint32_t)(uintptr_t)p->data); }

void rmPress(Button* b) { cardUseSend(b, &ZEF_TYPE_NetReputationMultiplier, NetReputationMultiplier{0, (uint8_t)b->data}); }
void ruPress(Button* b) { cardUseSend(b, &ZEF_TYPE_NetReputationUp, NetReputationUp{0, (uint8_t)b->data}); }

Bar* choiceBar(Window* w) {
    Bar* bar = barNewLV(LOC);
    bar->spacing = 8;
    bar->fill = 1;
    bar->background = solidBackground(eventCardGreyStyle()->colors[GUI_STYLE_LABEL_BG]);
    barAdd(&w->frame, &bar->component, 1);
    return bar;
}

}  // namespace

// Nothing is spent by opening the window; the card goes when the command sent by rmPress runs. If
// building the window throws, it is disposed and not opened.
void reputationMultiplierActivate(void* instance, Component* source) {
    GuiStyleScope style(eventCardGreyStyle());
    Window* w = cardUseWindowNewL(LOC, "Choose the ferocity of your campaign goals");
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        Bar* bar = choiceBar(w);
        const Sprite* icons[3] = {&spr.icons.reputation[0], &spr.icons.reputationMultiplier[0], &spr.icons.reputation[1]};
        static const char* const NAMES[3] = {"CampaignMode0", "CampaignMode1", "CampaignMode2"};
        for (uint32_t mode = 0; mode < 3; mode++) {
            // The same mode goes to the text, to the press callback and, below, to the enabled
            // test, so the three always speak of one choice.
            ActionButton* b = cardChoiceButtonNewL(LOC, NAMES[mode], Prop{0, (void*)(uintptr_t)mode, rmText}, rmPress, mode);
            b->button.label.leftIcon = ptrProp(icons[mode]);
            b->enabled = Prop{0, (void*)(uintptr_t)mode, rmEnabled};
            barAdd(bar, &b->button.label.component, 1);
        }
    } END_TRY
    cardUseWindowOpen(static_cast<CardInstance*>(instance), w, source);
}

// The last argument of each button becomes the mode that netReputationUp reads: 0 pays now, 1
// starts the contract. The amounts in the texts are typed by hand and must follow
// REPUTATION_UP_NOW and REPUTATION_UP_LATER.
void reputationUpActivate(void* instance, Component* source) {
    GuiStyleScope style(eventCardGreyStyle());
    Window* w = cardUseWindowNewL(LOC, "Choose one");
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        Bar* bar = choiceBar(w);
        barAdd(bar, &cardChoiceButtonNewL(LOC, "SpeechNow", ptrProp("Spontaneous speech - Gain 30 reputation immediately"),
                                          ruPress, 0)->button.label.component, 1);
        barAdd(bar, &cardChoiceButtonNewL(LOC, "SpeechLater", ptrProp("Prepared speech - Gain 60 reputation in one cycle"),
                                          ruPress, 1)->button.label.component, 1);
        Label* note = labelNewL(LOC);
        note->text = ptrProp("The above amounts cannot be changed by reputation multipliers (Campaign Promises).");
        note->wrapWidth = 256;
        barAdd(&w->frame, &note->component, 0);
    } END_TRY
    cardUseWindowOpen(static_cast<CardInstance*>(instance), w, source);
}

void reputationMultiplierPaint(const Card*, Component* p, const float* t) {
    cardStandingModelPaint(&models.stars, p, t, 2, 1);
}
void reputationUpPaint(const Card*, Component* p, const float* t) { cardStandingModelPaint(&models.star, p, t, 2, 1); }

// ---- [SECTION] commands ----

void netReputationMultiplier(void* payload) {
    const NetReputationMultiplier* r = static_cast<const NetReputationMultiplier*>(payload);
    dispose(&kvrCardForCommand(r->cardID, &reputationMultiplier)->disposable);
    static const Contract* const KINDS[3] = {&reputationMultiplierContract0, &reputationMultiplierContract1,
                                             &reputationMultiplierContract2};
    // The mode comes from the record, so it is limited before it indexes either table.
    const uint32_t mode = r->mode < 2 ? r->mode : 2;
    if (const uint32_t now = REPUTATION_MULTIPLIER_MODES[mode].stigmaNow) {
        // The shift in force before this contract's own.
        const uint32_t s = kvrContractsAddStigma(now);
        // The log reports the amount returned by kvrContractsAddStigma, not the table's figure,
        // because an earlier contract's shift may have changed it.
        kvrEventLogF(&scene.eventLog, KVREVQ_STIGMA, "Gained %u stigma from excessive Campaign Goals", s);
    } else {
        kvrEventLogF(&scene.eventLog, KVREVQ_NEUTRAL, "Campaign Goals are now active");
    }
    // Until the contract is handed over, a throw disposes it; rmcDispose then lowers the exponents
    // only if the activation had already raised them.
    ContractInstance* c = kvrContractNew(KINDS[mode], scene.cycle.cycleNumber, 0);
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->base);
        kvrContractAddActive(c, false);
    } END_TRY
}

void netReputationUp(void* payload) {
    const NetReputationUp* r = static_cast<const NetReputationUp*>(payload);
    dispose(&kvrCardForCommand(r->cardID, &reputationUp)->disposable);
    if (r->mode == 0) {
        kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "Gained 30 reputation from Public Address");
        scene.ss.reputation += REPUTATION_UP_NOW;
        scene.ss.gainedReputation += REPUTATION_UP_NOW;
        return;
    }
    // No reputation is credited yet: rucTick adds it when the countdown has run out.
    ContractInstance* c = kvrContractNew(&reputationUpContract, scene.cycle.cycleNumber, 0);
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->base);
        kvrContractAddActive(c, false);
    } END_TRY
    kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "Preparing for Public Address in 1 cycle");
}
