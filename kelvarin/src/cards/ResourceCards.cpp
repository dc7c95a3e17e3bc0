/*
 * An import card's window offers an air drop or a dock contract, and its button texts and enabled
 * states are worked out from the scene whenever their props are evaluated. Pressing a button
 * closes the window and sends the card's id with the choice. The command looks the card up again,
 * recomputes the amount and either fills the core's stock or starts a contract two cycles ahead,
 * and then disposes the card. A separate command sets the renew flag of a running import contract.
 */
#include "cards/ResourceCards.h"

#include <stdio.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "KVRNet.h"
#include "Resources.h"
#include "Scene.h"
#include "cards/CardViews.h"
#include "cards/EventCards.h"
#include "contracts/ImportContracts.h"
#include "gui/Bar.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "structures/Factory.h"
#include "structures/Industry.h"

// ---- [SECTION] the window ----

int32_t importAirDropAmount(const ImportParams* p) {
    const KVRIndustry* core = scene.coreIndustry;
    // Without a core nothing can be delivered, so the air drop button is closed.
    if (!core) return 0;
    const uint32_t o = importOrdinal(p);
    // With a capacity of 50000 and a stock of 48000 the room is 2000, so a drop of 5000 is cut to
    // 2000. Stock above capacity gives a negative room, which the last line turns into 0.
    const int64_t room = (int64_t)core->capacity.amount[o] - core->stock.amount[o];
    const int64_t a = room < (int64_t)p->airAmount ? room : (int64_t)p->airAmount;
    return a > 0 ? (int32_t)a : 0;
}

const char* importAirDropText(const ImportParams* p) {
    static char text[128];
    const int32_t a = importAirDropAmount(p);
    if (a <= 0) return "Cannot deliver resources immediately; Train Core storage is full";
    // Amounts are stored in thousandths, so 2500 is shown as 2.5. The static buffer is overwritten
    // by the next call.
    snprintf(text, sizeof text, "%.*f delivered into the Train Core immediately", kvrAmountDecimals(a), a / 1000.0);
    return text;
}

bool importDockOpen(void) {
    const uint32_t L = scene.limitedTermEndCycle;
    // In cycle 10 the delivery cycle is 12: a term ending in 12 closes the choice, one ending in
    // 13 leaves it open. An end cycle of 0 means no limit.
    return !L || (uint64_t)scene.cycle.cycleNumber + 2 < L;
}

const char* importDockText(const ImportParams* p) {
    static char text[128];
    // The offset of 2 is also used in importDockOpen and netImport; change all three together, or
    // the text will name the wrong cycle.
    const unsigned when = scene.cycle.cycleNumber + 2;
    if (!importDockOpen())
        snprintf(text, sizeof text, "Cannot deliver resources during cycle %u due to Limited Term", when);
    else
        snprintf(text, sizeof text, "%.*f delivered to the Import Dock during cycle %u",
                 kvrAmountDecimals((int32_t)p->dockAmount), p->dockAmount / 1000.0, when);
    return text;
}

namespace {


uint64_t airText(const Prop* p, const void*) { return (uintptr_t)importAirDropText(static_cast<const ImportParams*>(p->data)); }
uint64_t dockText(const Prop* p, const void*) { return (uintptr_t)importDockText(static_cast<const ImportParams*>(p->data)); }
uint64_t airOpen(const Prop* p, const void*) { return importAirDropAmount(static_cast<const ImportParams*>(p->data)) > 0; }
uint64_t dockOpen(const Prop*, const void*) { return importDockOpen(); }

// Button data 0 stands for the air drop and 1 for the contract. The record is filled before the
// window is disposed, because the button belongs to that window.
void press(Button* b) {
    CardInstance* card = cardOfUseWindow(&b->label.component);
    if (!card) return;
    const NetImport record{card->id, b->data != 0};
    dispose(&componentWindow(&b->label.component)->disposable);
    kvrNetAction(&ZEF_TYPE_NetImport, record);
    soundPlay(&sounds.bleep);
}

}  // namespace

void importCardActivate(void* instance, Component* source) {
    CardInstance* card = static_cast<CardInstance*>(instance);
    const ImportParams* p = importParamsOfCard(card->card);
    // A card that carries no import parameters opens no window.
    if (!p) return;
    GuiStyleScope style(cardTypeStyle(CT_RESOURCE));
    Window* w = cardUseWindowNewL(LOC, "Choose delivery");
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        Bar* bar = barNewLV(LOC);
        bar->spacing = 8;
        bar->fill = 1;
        barAdd(&w->frame, &bar->component, 1);
        const Sprite* icon = &spr.icons.resources[importOrdinal(p)];
        ActionButton* air = cardChoiceButtonNewL(LOC, "AirDropButton", Prop{0, (void*)p, airText}, press, 0);
        air->button.label.leftIcon = ptrProp(icon);
        air->enabled = Prop{0, (void*)p, airOpen};
        air->button.label.component.tooltip = ptrProp(
            "Air drops the resources into the Train Core immediately.\n(The remainder is discarded if the storage "
            "becomes full.)");
        barAdd(bar, &air->button.label.component, 1);
        ActionButton* dock = cardChoiceButtonNewL(LOC, "ImportDockButton", Prop{0, (void*)p, dockText}, press, 1);
        dock->button.label.leftIcon = ptrProp(icon);
        dock->enabled = Prop{0, nullptr, dockOpen};
        dock->button.label.component.tooltip = ptrProp(
            "Creates a contract for the resources to be received at the Import Dock during the cycle after the "
            "next.\n(To receive the full amount, you must retrieve it from the Import Dock by the end of the "
            "specified cycle.)\n(This contract begets no Stigma and no Reputation Points.)");
        barAdd(bar, &dock->button.label.component, 1);
        if (p->resource == RES_OIL || p->resource == RES_FUEL) {
            // Oil and fuel alone get this note; the same pair is tested in netImport.
            Label* note = labelNewL(LOC);
            note->leftIcon = ptrProp(&spr.icons.petroleumLimit[0]);
            note->text = ptrProp("Resources gained from this card count as imported petroleum.");
            note->insetLeft = note->insetTop = note->insetRight = note->insetBottom = 2;
            barAdd(&w->frame, &note->component, 0);
        }
    } END_TRY
    cardUseWindowOpen(card, w, source);
}

void importCardPaint(const Card* kind, Component* picture, const float* tilt) {
    // The parameter is read without a check of the kind, so this painter must be set only on
    // import cards. A missing model leaves the picture without one, but the begin and end calls
    // still pair up.
    const ImportParams* p = static_cast<const ImportParams*>(kind->parameter);
    cardModelBegin(picture->w, picture->h, 2.0f, 0.0f, tilt);
    glColor4f(1, 1, 1, 1);
    if (p && p->model && p->model->mesh) kvrModelDrawLists(p->model, nullptr, nullptr);
    cardModelEnd();
}

// ---- [SECTION] commands ----

void netImport(void* payload) {
    const NetImport* r = static_cast<const NetImport*>(payload);
    // No kind is demanded here because several import kinds share this command; importParamsOfCard
    // does the sorting out.
    CardInstance* card = kvrCardForCommand(r->cardID, nullptr);
    // Another kind's parameter is no ImportParams: reading it would crash.
    const ImportParams* p = importParamsOfCard(card->card);
    if (!p) THROW(EXC_FORMAT, "The card %s is not an import card.", card->card->title);
    const uint32_t o = importOrdinal(p);
    if (r->contract) {
        // The contract starts in the delivery cycle, not in the current one.
        ContractInstance* c = kvrContractNew(p->contract, scene.cycle.cycleNumber + 2, 0);
        TRY {
            FINALLY(EXC_ANY, disposeV, &c->base);
            kvrContractAddActive(c, false);
        } END_TRY
    } else {
        // The room is measured again now, since the stock may have changed after the button was
        // drawn. If nothing fits, a is 0 and the card is spent all the same.
        const int32_t a = importAirDropAmount(p);
        if (scene.coreIndustry) scene.coreIndustry->stock.amount[o] += a;
        if (uint64_t* totals = importDockTotals()) totals[o] += (uint64_t)a;
        if (p->resource == RES_OIL || p->resource == RES_FUEL) scene.ss.petroleumProduced += p->airAmount;
        scene.contracts.stats.imports[o].units++;
    }
    // The card goes last, so a throw while the contract is being made leaves it in the hand.
    dispose(&card->disposable);
}

void netImportRenew(void* payload) {
    const NetImportRenew* r = static_cast<const NetImportRenew*>(payload);
    ContractInstance* c = kvrContractByID(r->cardID);
    // The check must come before the cast below, since other contracts have no renew field. For
    // them a line is printed and nothing changes.
    if (!importContractIs(c)) {
        fprintf(stderr, "Cannot toggle renew for non-import contract %s\n", c->kind ? c->kind->title : "?");
        return;
    }
    reinterpret_cast<ImportContract*>(c)->renew = r->value;
}
