/*
 * Builds the use windows, command handlers and pictures of four event cards that let the player
 * choose something. An activate function fills a window whose buttons keep their choice in the
 * data field; a press copies that choice and the card's id into a net record, closes the window
 * and sends the record. The matching net function checks the index, looks the card up, disposes it
 * and then creates the contracts, deposits or new card. Window code and handlers share the same
 * index spaces and availability tests, so a change to one side needs the same change on the other.
 */
#include "cards/ChoiceCards.h"

#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "EventLog.h"
#include "KVRNet.h"
#include "MapGen.h"
#include "Resources.h"
#include "Scene.h"
#include "StrAllocPrint.h"
#include "cards/CardKinds.h"
#include "cards/CardViews.h"
#include "cards/EventCards.h"
#include "contracts/ImportContracts.h"
#include "contracts/ResourceContracts.h"
#include "gui/Bar.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "structures/Factory.h"
#include "structures/Industry.h"

namespace {

// The position in this table is the resource ordinal that travels in NetAnyExport. exportGrid
// labels button i with kvrResourceByIndex(i), so the order here has to match the resource order,
// or a button would name one resource and start the contract of another.
const Contract* const EXPORTS[16] = {
    &exportOre,  &exportMetal, &exportMinerals,       &exportGlass,  &exportLogs,       &exportLumber,
    &exportProduce, &exportFood, &exportOil,         &exportFuel,   &exportSemiconductors, &exportCement,
    &exportExplosives, &exportGoods, &exportWaste,   &exportPlastics,
};

// A wrap of 0 is passed where the text carries its own newline, as in industrialAidExtraInfo; the
// other callers pass 536.
Label* wrappedLabelNewL(Location loc, const char* text, int32_t wrap) {
    Label* l = labelNewL(loc);
    l->text = ptrProp(text);
    l->wrapWidth = wrap;
    return l;
}

// Per window: one extra-information state per shown kind.
struct InfoStates {
    // Sixteen entries is the limit, because infoButton packs the index into the four low bits of
    // this struct's address. The struct therefore has to sit on a 16-byte boundary.
    CardExtraInfo states[16];
    const Card* kinds[16];
};

// Undoes the packing of infoButton: the low four bits are the index, the rest is the address of
// the InfoStates. With a block at 0x5000 and index 1 the data is 0x5001, which gives kinds[1] of
// the block at 0x5000. An address part of zero yields null.
const Card* infoKind(Button* b) {
    const InfoStates* s = reinterpret_cast<const InfoStates*>((uintptr_t)(b->data & ~(uint64_t)15));
    return s ? s->kinds[b->data & 15] : nullptr;
}


// Records the kind under the index that infoKind will later read back from the button. The index
// must be below 16, since a larger one would spill into the address bits.
ToggleButton* infoButton(InfoStates* s, size_t i, const Card* kind) {
    s->kinds[i] = kind;
    return cardExtraInfoButton(&s->states[i], infoKind, (uint64_t)(uintptr_t)s | i);
}

}  // namespace

// An ordinal of 16 or more gives null instead of reading past the table.
const Contract* exportContractOfOrdinal(uint32_t ordinal) { return ordinal < 16 ? EXPORTS[ordinal] : nullptr; }

// ---- [SECTION] availability ----

bool anyExportAvailable(const Card*) { return scene.contracts.exportsEnabled && scene.contracts.next.count != 0; }

bool resourceAidAvailable(const Card*) {
    // An end cycle of 0 means there is no limit. Otherwise the next cycle must lie before the end:
    // in cycle 9 an end of 11 passes (10 < 11), while an end of 10 does not. The sum is made in 64
    // bits so that it does not wrap at the top of the 32-bit range.
    const uint32_t L = scene.limitedTermEndCycle;
    return !L || (uint64_t)scene.cycle.cycleNumber + 1 < L;
}

// ---- [SECTION] Export Negotiation ----

namespace {

// Hooked up as the getter of the buttons' enabled property, so it tests the contract state when
// the property is read and not when the window is built.
uint64_t anyExportOpen(const Prop*, const void*) { return anyExportAvailable(&anyExport); }
// The card id of 0 is a placeholder; cardUseSend writes the id of the window's card over it. The
// data is the ordinal 0 to 15 set by exportGrid, so the narrowing to 8 bits loses nothing.
void anyExportPress(Button* b) { cardUseSend(b, &ZEF_TYPE_NetAnyExport, NetAnyExport{0, (uint8_t)b->data}); }

// The grid of the sixteen resources, buttons or labels.
LinearGrid* exportGrid(Component* window, bool buttons) {
    LinearGrid* g = linearGridNewL(LOC, 4, 1);
    g->component.disposable.name = "ChoiceColumns";
    g->hgap = g->vgap = 8;
    g->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
    // One block of 768 bytes holds the sixteen texts, 48 bytes each. The labels are given pointers
    // into it, so it is tied to the window's disposal and not freed here.
    char (*texts)[48] = static_cast<char (*)[48]>(ocallocL(LOC, 16 * 48));
    delOnDispose(&window->disposable, texts);
    for (uint32_t i = 0; i < 16; i++) {
        const KVRResourceInfo* r = kvrResourceByIndex(i);
        // Integer division drops the remainder, so a shipment of 20500 shows as 20. A name too
        // long for the 48 bytes is cut short and still terminated.
        snprintf(texts[i], 48, "%u %s", r->shipment / 1000, r->displayName);
        Label* l;
        if (buttons) {
            // The loop index becomes the button's data and, after a press, the resourceIndex that
            // netAnyExport looks up in EXPORTS.
            ActionButton* b = cardChoiceButtonNewL(LOC, "ExportChoice", ptrProp(texts[i]), anyExportPress, i);
            b->enabled = Prop{0, nullptr, anyExportOpen};
            // Both branches end with a Label, so the icon, the size and the grid cell are set up
            // once below for buttons and plain labels alike.
            l = &b->button.label;
        } else {
            l = labelNewL(LOC);
            l->background = solidBackground(guiRoot.style->colors[GUI_STYLE_BUTTON]);
        }
        l->leftIcon = ptrProp(&spr.icons.resources[i]);
        l->component.sizeHint.value = propPackSize(128, 24);
        linearGridAdd(g, &l->component);
    }
    return g;
}

}  // namespace

void anyExportActivate(void* instance, Component* source) {
    // exportGrid takes its colours from guiRoot.style while it builds, so the style scope has to
    // be open before the widgets are created.
    GuiStyleScope style(cardTypeStyle(CT_EVENT));
    Window* w = cardUseWindowNewL(LOC, "Export Negotiation");
    // Until cardUseWindowOpen takes the window over, nobody else owns it. The guard disposes it if
    // building the content throws; on the normal path it stays alive and is used after the block.
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        barAdd(&w->frame, &wrappedLabelNewL(LOC, "Choose which export contract will replace the upcoming contract(s):", 536)->component, 0);
        barAdd(&w->frame, &exportGrid(&w->component, true)->component, 1);
    } END_TRY
    cardUseWindowOpen(static_cast<CardInstance*>(instance), w, source);
}

// Shows the same grid as the use window but with labels in place of buttons, so nothing here can
// send a command. The window is returned to the caller, who owns it from then on.
Component* anyExportExtraInfo(const Card*) {
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "CardInformation";
        windowSetTitle(w, "Export Negotiation information");
        barAdd(&w->frame, &wrappedLabelNewL(LOC,
            "Lets you specify which resource export contract you want to activate next cycle. The one you choose "
            "replaces the upcoming contract(s) at the bottom of the Contracts window.", 536)->component, 0);
        LinearGrid* g = exportGrid(&w->component, false);
        g->insets.left = g->insets.right = 4;
        barAdd(&w->frame, &g->component, 1);
        barAdd(&w->frame, &wrappedLabelNewL(LOC,
            "Note: Using this in a way that would create two concurrently active export contracts of the same type "
            "will result in the existing contract being extended instead.", 536)->component, 0);
    } END_TRY
    return &w->component;
}

void netAnyExport(void* payload) {
    const NetAnyExport* r = static_cast<const NetAnyExport*>(payload);
    // The index comes from a net record and is used to index EXPORTS, so it is checked first. A
    // bad one is reported and dropped before the card is touched, which leaves the card unspent.
    if (r->resourceIndex > 15) {
        fprintf(stderr, "Cannot create contract for invalid resource index %u / %u\n", (unsigned)r->resourceIndex, 16u);
        return;
    }
    CardInstance* card = kvrCardForCommand(r->cardID, &anyExport);
    const Contract* kind = EXPORTS[r->resourceIndex];
    // Logged before the dispose below, because the text reads the title through the card instance.
    kvrEventLogF(&scene.eventLog, KVREVQ_NEUTRAL, "%s replaced next contract(s) with: %s", card->card->title, kind->title);
    dispose(&card->disposable);
    // The loop takes the last entry again and again, so it ends only because disposing a contract
    // removes it from the next list. Going from the back also avoids skipping entries while the
    // list shrinks.
    Contracts* k = &scene.contracts;
    while (k->next.count) dispose(&static_cast<ContractInstance*>(k->next.slots[k->next.count - 1].v)->base);
    // The new contract is created for the coming cycle, in the place of the offers just removed.
    // If contractToNext throws, the guard disposes the contract, which no list owns yet.
    ContractInstance* c = kvrContractNew(kind, scene.cycle.cycleNumber + 1, 0);
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->base);
        contractToNext(c);
    } END_TRY
    k->nextSelection = 1;
}

// ---- [SECTION] Mining Survey ----

namespace {

// The data is the deposit type 0 to 3, given to the button in findDepositsActivate;
// netFindDeposits rejects anything larger.
void findDepositsPress(Button* b) { cardUseSend(b, &ZEF_TYPE_NetFindDeposits, NetFindDeposits{0, (uint8_t)b->data}); }

}  // namespace

// Offers one button for each of the deposit types 0 to 3. This range has to stay in step with the
// check in netFindDeposits. The window is guarded while its content is built, as in
// anyExportActivate.
void findDepositsActivate(void* instance, Component* source) {
    GuiStyleScope style(eventCardGreyStyle());
    Window* w = cardUseWindowNewL(LOC, "Choose a resource to prioritise");
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        Bar* bar = barNewLV(LOC);
        bar->component.disposable.name = "ChoiceColumns";
        bar->spacing = 8;
        bar->fill = 1;
        bar->background = solidBackground(eventCardGreyStyle()->colors[GUI_STYLE_LABEL_BG]);
        barAdd(&w->frame, &bar->component, 1);
        for (uint32_t t = 0; t < 4; t++)
            barAdd(bar, &cardChoiceButtonNewL(LOC, "DepositChoice", ptrProp(zefAttr_DepositType(t)->displayName),
                                              findDepositsPress, t)->button.label.component, 1);
    } END_TRY
    cardUseWindowOpen(static_cast<CardInstance*>(instance), w, source);
}

// Spends the card, then tries one or two deposits of the chosen type and sometimes an extra one of
// a random type. What was really placed is found by comparing the list length before and after, so
// failed placements need no handling of their own.
void netFindDeposits(void* payload) {
    const NetFindDeposits* r = static_cast<const NetFindDeposits*>(payload);
    if (r->type > 3) {
        fprintf(stderr, "Cannot find deposits for invalid type %u\n", (unsigned)r->type);
        return;
    }
    // The card is used up before the search, so it is gone even when the survey finds nothing.
    dispose(&kvrCardForCommand(r->cardID, &findDeposits)->disposable);
    KVRMap* map = &scene.map;
    PList* list = &map->depositList;
    // Remembers where the new deposits begin: entries from L onward are the ones this command
    // added. This relies on placement appending to the end of the list.
    const size_t L = list->count;
    // Every machine draws the same numbers from the same seed and tick.
    MapGenRandom rng = mapGenRandomSeeded(map->seed ^ scene.cycle.ticks);
    // The number and order of the draws are part of the result. An added, removed or moved draw
    // shifts the numbers that follow, so machines running different sequences would end up with
    // different maps.
    mapGenDraw(&rng);
    // Bit 16 of the state decides: 0 gives one attempt, 1 gives two.
    const uint32_t n = 1 + (uint32_t)((rng.state >> 16) & 1);
    for (uint32_t i = 0; i < n; i++)
        mapGenPlaceRandom(list, map->width, map->height, &rng, r->type, mapGenSiteSpaced, map);
    mapGenDraw(&rng);
    // The extra deposit is tried when the drawn state is at most 2 to the power of 47. Its type
    // comes from bits 16 and 17 of a further draw, which can give 0 to 3, so it may equal the
    // chosen type.
    if (rng.state <= 0x800000000000ull) {
        mapGenDraw(&rng);
        mapGenPlaceRandom(list, map->width, map->height, &rng, (uint32_t)((rng.state >> 16) & 3), mapGenSiteSpaced, map);
    }
    // An unchanged length means that none of the attempts found a site.
    if (list->count == L) {
        kvrEventLogF(&scene.eventLog, KVREVQ_NEUTRAL, "Mining Survey found nothing.");
        return;
    }
    // Reports each new deposit on its own, with a subject of one tile so that the log entry
    // carries its place on the map. The name comes from the deposit itself, since the extra one
    // may differ from the chosen type.
    for (size_t i = L; i < list->count; i++) {
        const KVRDeposit* d = pListAt<KVRDeposit>(list, i);
        KVREventSubject s = {};
        s.rect.x = d->x;
        s.rect.y = d->y;
        s.rect.width = s.rect.height = 1;
        kvrEventLogAt(&scene.eventLog, KVREVQ_GOOD, &s, "Mining Survey found %s!", zefAttr_DepositType(d->type)->displayName);
    }
}

// ---- [SECTION] Industrial Aid ----

size_t industrialAidChoices(uint32_t out[2]) {
    // Without the kind lists the count is 0, the loop does not run and the result is 0 choices.
    const uint64_t n = allCards.countPerType ? allCards.countPerType[CT_INDUSTRY_BUILD] : 0;
    const Card* const* list = allCards.listPerType[CT_INDUSTRY_BUILD];
    size_t found = 0;
    // Holds the presence belonging to out[0] and out[1], best first. The two arrays must be moved
    // together, or later comparisons would use the wrong count.
    uint64_t bestPresence[2] = {UINT64_MAX, UINT64_MAX};
    for (uint64_t i = 0; i < n; i++) {
        const Card* k = list[i];
        // Starts with the cards of this kind in hand; the walk below adds one for each industry
        // built from it. Two cards in hand and one industry make 3.
        uint64_t presence = kvrCardCountHand(k);
        for (LHMapEntry* e = scene.industryIDs.objects.oldest; e; e = e->newer) {
            const KVRIndustry* ind = static_cast<const KVRIndustry*>(e->value.v);
            if (ind && ind->card == k) presence++;
        }
        // Ordered by presence, then by code; equal pairs keep list order.
        auto before = [&](uint64_t p, uint32_t j) {
            // Reads out[j], so it may be called only for a slot that is already filled. The tests
            // on found below come first in their conditions for that reason.
            return p < bestPresence[j] || (p == bestPresence[j] && k->code < list[out[j]]->code);
        };
        // Keeps the best two in one pass. With presences 3, 1 and 2 for the entries 0, 1 and 2,
        // entry 0 takes slot 0; entry 1 beats it and pushes it to slot 1; entry 2 beats the 3 in
        // slot 1 but not the 1 in slot 0. The result is 1, 2.
        if (found < 2 || before(presence, 1)) {
            uint32_t slot = found < 2 ? (uint32_t)found : 1;
            if (slot == 1 && (found == 0 || before(presence, 0))) slot = 0;
            // A new best moves the former one down to second place, and a former second drops out.
            // This has to happen before slot 0 is overwritten.
            if (found >= 1 && slot == 0) {
                out[1] = out[0];
                bestPresence[1] = bestPresence[0];
            }
            out[slot] = (uint32_t)i;
            bestPresence[slot] = presence;
            if (found < 2) found++;
        }
    }
    // Less than 2 when the list has fewer than two kinds, so callers loop to this count and leave
    // the rest of out unread.
    return found;
}

namespace {

// The choices are those at the time the window was built and are not refreshed while it is open.
// netIndustrialAid computes them anew when the command runs.
struct AidWindow {
    InfoStates info;
    uint32_t choices[2];
    size_t count;
};

// A card in hand gives up its own slot to the card it turns into, so it needs no room. From
// elsewhere a free slot is needed: with 5 slots and 5 cards in hand the test 5 < 5 fails and the
// button is closed.
uint64_t aidOpen(const Prop* p, const void*) {
    const CardInstance* card = static_cast<const CardInstance*>(p->data);
    return card->location == CARD_LOC_HAND || scene.cards.hand.count < scene.ss.cardSlots;
}
uint64_t aidTooltip(const Prop* p, const void*) {
    return aidOpen(p, nullptr) ? (uintptr_t)industrialAid.description : (uintptr_t)"You do not have a free card slot";
}
// The data is an index into the industry build list and travels in 8 bits, so that list must stay
// within 256 entries for the index to arrive intact.
void aidPress(Button* b) { cardUseSend(b, &ZEF_TYPE_NetIndustrialAid, NetIndustrialAid{0, (uint8_t)b->data}); }

// The two-column grid of the choices: a button (or a label) and the "?".
LinearGrid* aidGrid(Component* window, CardInstance* card) {
    // The info buttons keep pointers into this block, so it is handed to the window's disposal
    // together with the sixteen states inside it. A null card asks for the read-only form with
    // labels.
    AidWindow* a = static_cast<AidWindow*>(ocallocL(LOC, sizeof(AidWindow)));
    cardExtraInfoStatesDelOnDispose(&window->disposable, a, a->info.states, 16);
    a->count = industrialAidChoices(a->choices);
    LinearGrid* g = linearGridNewL(LOC, 2, 0);
    g->component.disposable.name = "ChoiceColumns";
    g->hgap = g->vgap = 8;
    g->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
    TRY {
        FINALLY(EXC_ANY, disposeV, &g->component.disposable);
        const Card* const* list = allCards.listPerType[CT_INDUSTRY_BUILD];
        for (size_t i = 0; i < a->count; i++) {
            const Card* k = list[a->choices[i]];
            const KVRStructureKind* sk = cardStructureKind(k);
            Label* l;
            if (card) {
                // The button's data is the index into the kind list, not the row number i, because
                // the handler looks the kind up in that list.
                ActionButton* b = cardChoiceButtonNewL(LOC, i ? "SecondChoice" : "FirstChoice", ptrProp(k->title), aidPress,
                                                       a->choices[i]);
                b->enabled = Prop{0, card, aidOpen};
                b->button.label.component.tooltip = Prop{0, card, aidTooltip};
                l = &b->button.label;
            } else {
                l = labelNewL(LOC);
                l->text = ptrProp(k->title);
                l->component.tooltip = ptrProp(k->description);
            }
            // Some kinds may have no structure or no icon; their row then shows just the title.
            if (sk && sk->icon) l->leftIcon = ptrProp(sk->icon);
            linearGridAdd(g, &l->component);
            // Cells are filled in order, two to a row, so the choice and its info button have to
            // be added as a pair.
            linearGridAdd(g, &infoButton(&a->info, i, k)->button.label.component);
        }
        linearGridSetWeight(g, 0, 1.0);
    } END_TRY
    return g;
}

}  // namespace

void industrialAidActivate(void* instance, Component* source) {
    GuiStyleScope style(eventCardGreyStyle());
    CardInstance* card = static_cast<CardInstance*>(instance);
    Window* w = cardUseWindowNewL(LOC, "Choose a card");
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        barAdd(&w->frame, &aidGrid(&w->component, card)->component, 1);
    } END_TRY
    cardUseWindowOpen(card, w, source);
}

// Runs the same selection as the use window on the current scene, but passes no card, so the grid
// consists of labels and cannot send anything.
Component* industrialAidExtraInfo(const Card*) {
    GuiStyleScope style(eventCardGreyStyle());
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "CardInformation";
        windowSetTitle(w, "Industrial Aid Information");
        barAdd(&w->frame, &wrappedLabelNewL(LOC,
            "With the current map and your current cards,\nIndustrial Aid would let you choose between:", 0)->component, 0);
        barAdd(&w->frame, &aidGrid(&w->component, nullptr)->component, 1);
    } END_TRY
    return &w->component;
}

void netIndustrialAid(void* payload) {
    const NetIndustrialAid* r = static_cast<const NetIndustrialAid*>(payload);
    // Without the kind lists (a program that never ran the autoload) no
    // index is valid.
    const uint64_t n = allCards.countPerType ? allCards.countPerType[CT_INDUSTRY_BUILD] : 0;
    // An index outside the list is reported and ignored. Past this point the index can be used to
    // read a title or a kind.
    if (r->pickedCardIndex >= n) {
        fprintf(stderr, "Cannot create invalid industry build card index %u / %zu\n", (unsigned)r->pickedCardIndex,
                (size_t)n);
        return;
    }
    CardInstance* card = kvrCardForCommand(r->cardID, &industrialAid);
    // Only what the window offers: every machine computes the same two.
    uint32_t choices[2];
    // Computed before the card is disposed, on the hand as it still stands, which is also the
    // state the window works from.
    const size_t m = industrialAidChoices(choices);
    bool offered = false;
    for (size_t i = 0; i < m; i++) offered |= choices[i] == r->pickedCardIndex;
    // Can happen when the hand or the industries changed between opening the window and the
    // command. The throw comes before any change, so the card is kept.
    if (!offered)
        THROW(EXC_FORMAT, "Industrial Aid does not offer %s.", allCards.listPerType[CT_INDUSTRY_BUILD][r->pickedCardIndex]->title);
    const Card* kind = allCards.listPerType[CT_INDUSTRY_BUILD][r->pickedCardIndex];
    // Read while the card is still in the hand, since the search looks for the instance itself. A
    // card at position 2 is replaced at 2; one that is not in the hand gives the hand's length,
    // which is the end.
    const size_t position = cardHandPosition(card);
    kvrEventLogF(&scene.eventLog, KVREVQ_NEUTRAL, "%s created card: %s", card->card->title, kind->title);
    dispose(&card->disposable);
    cardInsertImpl(kind, position, false);
}

// ---- [SECTION] Resource Aid ----

const char* resourceAidNote(uint32_t first, uint32_t second, const Sprite** icon) {
    static const char* const BOTH = "Fuel and oil gained from this card count as imported petroleum";
    static const char* const OIL = "Oil gained from this card counts as imported petroleum";
    static const char* const FUEL = "Fuel gained from this card counts as imported petroleum";
    *icon = &spr.icons.petroleumLimit[0];
    // Comes before the look at the picks, so an unavailable import hides the petroleum notes
    // whatever was chosen.
    if (!resourceAidAvailable(&resourceAid)) {
        *icon = &spr.icons.unavailable[0];
        return "Cannot import resources next cycle due to Limited Term";
    }
    // Covers the pairs in either order. Oil and fuel give BOTH, oil with metal gives OIL, and fuel
    // picked twice gives FUEL.
    if (first == RES_OIL) return second == RES_FUEL ? BOTH : OIL;
    if (first == RES_FUEL) return second == RES_OIL ? BOTH : FUEL;
    if (second == RES_FUEL) return FUEL;
    if (second == RES_OIL) return OIL;
    *icon = nullptr;
    // Pairs without oil or fuel get a blank text and a null icon, so callers must accept a null
    // icon.
    return " ";
}

namespace {

// Each pick holds a single resource bit, and both may name the same resource. The struct's address
// must be even, because pickIcon stores the pick number in its lowest bit.
struct AidPicks {
    CardInstance* card;
    uint32_t picks[2];  // resource bits
};

// The cast from component to Window works only while the component is the first member of Window.
// The result is null when the widget is in no window.
AidPicks* picksOf(Component* inside) {
    Component* w = componentWindow(inside);
    return w ? static_cast<AidPicks*>(reinterpret_cast<Window*>(w)->title.component.userData) : nullptr;
}

// A radio button: data = pick index << 16 | resource ordinal.
uint64_t radioIcon(const Prop* p, const void*) {
    // For the second pick of ordinal 5 the data is 0x10005: the upper part selects picks[1], the
    // lower part the bit 1 << 5 = 32. The button shows as on when the two match.
    const Button* b = static_cast<const Button*>(p->data);
    const AidPicks* a = picksOf(const_cast<Component*>(&b->label.component));
    const bool on = a && a->picks[b->data >> 16] == (1u << (b->data & 0xFFFF));
    return (uintptr_t)&spr.icons.radioButton[on ? 1 : 0];
}
void radioPress(Button* b) {
    // Overwrites the whole pick, so the earlier choice in that column needs no clearing: its
    // radioIcon no longer matches at the next read.
    if (AidPicks* a = picksOf(&b->label.component)) a->picks[b->data >> 16] = 1u << (b->data & 0xFFFF);
}
uint64_t noteText(const Prop* p, const void*) {
    const AidPicks* a = static_cast<const AidPicks*>(p->data);
    const Sprite* icon;
    return (uintptr_t)resourceAidNote(a->picks[0], a->picks[1], &icon);
}
uint64_t noteIcon(const Prop* p, const void*) {
    const AidPicks* a = static_cast<const AidPicks*>(p->data);
    const Sprite* icon;
    resourceAidNote(a->picks[0], a->picks[1], &icon);
    return (uintptr_t)icon;
}
uint64_t pickIcon(const Prop* p, const void*) {
    const uintptr_t v = (uintptr_t)p->data;
    // The lowest bit of the data says which pick to show, the rest is the address of the AidPicks.
    const AidPicks* a = reinterpret_cast<const AidPicks*>(v & ~(uintptr_t)1);
    // __builtin_ctz is undefined for 0, so bit 16 is set as a stop. It does not disturb a real
    // pick: 32 still gives 5.
    return (uintptr_t)&spr.icons.resources[__builtin_ctz(a->picks[v & 1] | 0x10000)];
}
uint64_t confirmOpen(const Prop*, const void*) { return resourceAidAvailable(&resourceAid); }
void confirmPress(Button* b) {
    AidPicks* a = picksOf(&b->label.component);
    if (!a) return;
    // The record is filled before the window is disposed, because the picks are freed along with
    // it. An empty pick would become 16, which netResourceAid rejects.
    const NetResourceAid record{a->card->id,
                                {(uint8_t)__builtin_ctz(a->picks[0] | 0x10000), (uint8_t)__builtin_ctz(a->picks[1] | 0x10000)}};
    dispose(&componentWindow(&b->label.component)->disposable);
    kvrNetAction(&ZEF_TYPE_NetResourceAid, record);
    soundPlay(&sounds.bleep);
}

}  // namespace

// Lays out one row per import card, in one column per tier, with two radio buttons in each row.
// Both picks start on a valid resource, metal and lumber, so Confirm works without a click. The
// picks live as long as the window and are shared by the radio buttons, the note and the Confirm
// icons.
void resourceAidActivate(void* instance, Component* source) {
    CardInstance* card = static_cast<CardInstance*>(instance);
    GuiStyleScope style(cardTypeStyle(CT_RESOURCE));
    Window* w = cardUseWindowNewL(LOC, "Select 2 resources");
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        AidPicks* a = static_cast<AidPicks*>(ocallocL(LOC, sizeof(AidPicks)));
        delOnDispose(&w->component.disposable, a);
        a->card = card;
        a->picks[0] = RES_METAL;
        a->picks[1] = RES_LUMBER;
        // The window's user data is the card (cardUseWindowOpen); the picks
        // hang on the title label.
        w->title.component.userData = a;
        Bar* columns = barNewLH(LOC);
        columns->component.disposable.name = "ChoiceColumns";
        columns->spacing = 8;
        columns->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
        barAdd(&w->frame, &columns->component, 1);
        Bar* tiers[16] = {};
        for (uint64_t i = 0; i < allCards.countPerType[CT_RESOURCE]; i++) {
            const Card* k = allCards.listPerType[CT_RESOURCE][i];
            const ImportParams* p = importParamsOfCard(k);
            if (!p) continue;
            // The tier is the second hex digit of the code: 0x23 gives 2. It is at most 15 and so
            // fits the tiers array.
            const uint32_t tier = (k->code >> 4) & 15;
            for (uint32_t t = 0; t <= tier; t++)
                if (!tiers[t]) {
                    // Creates the lower columns too, so that they stand in tier order even if a
                    // card of tier 2 comes first in the list.
                    tiers[t] = barNewLV(LOC);
                    barAdd(columns, &tiers[t]->component, 0);
                }
            Bar* row = barNewLH(LOC);
            row->spacing = 2;
            barAdd(tiers[tier], &row->component, 0);
            const uint32_t o = importOrdinal(p);
            for (uint32_t pick = 0; pick < 2; pick++) {
                ActionButton* r = actionButtonNewL(LOC, radioPress);
                r->button.label.component.disposable.name = pick ? "SecondPick" : "FirstPick";
                // Packs what radioIcon and radioPress take apart again: the pick number above bit
                // 16, the ordinal below.
                r->button.data = (uint64_t)pick << 16 | o;
                r->button.label.leftIcon = Prop{0, &r->button, radioIcon};
                barAdd(row, &r->button.label.component, 0);
            }
            Label* l = labelNewL(LOC);
            l->leftIcon = ptrProp(&spr.icons.resources[o]);
            l->text = ptrProp(zefAttr_KVRResource(p->resource)->displayName);
            l->alignX = 0;
            l->component.sizeHint.value = propPackSize(112, 20);
            barAdd(row, &l->component, 1);
        }
        Label* note = labelNewL(LOC);
        note->component.disposable.name = "ResourceAidNote";
        note->text = Prop{0, a, noteText};
        note->leftIcon = Prop{0, a, noteIcon};
        barAdd(&w->frame, &note->component, 0);
        ActionButton* confirm = cardChoiceButtonNewL(LOC, "ConfirmButton", ptrProp("Confirm"), confirmPress, 0);
        confirm->enabled = Prop{0, nullptr, confirmOpen};
        confirm->button.label.leftIcon = Prop{0, a, pickIcon};
        confirm->button.label.rightIcon = Prop{0, (void*)((uintptr_t)a | 1), pickIcon};
        barAdd(&w->frame, &confirm->button.label.component, 0);
    } END_TRY
    cardUseWindowOpen(card, w, source);
}

void netResourceAid(void* payload) {
    const NetResourceAid* r = static_cast<const NetResourceAid*>(payload);
    // The indices are checked before they are used on the contract table; a bad pair leaves the
    // card unspent.
    if (r->resIndex[0] > 15 || r->resIndex[1] > 15) {
        fprintf(stderr, "Canno get resource aid for bad resource indices %u, %u\n", (unsigned)r->resIndex[0],
                (unsigned)r->resIndex[1]);
        return;
    }
    const Contract* kinds[2] = {importContractByOrdinal[r->resIndex[0]], importContractByOrdinal[r->resIndex[1]]};
    // Also decided before the card is disposed. If the first contract exists, the second must be
    // the missing one, and the message names that resource.
    if (!kinds[0] || !kinds[1]) THROW(EXC_FORMAT, "No import contract for resource %u", (unsigned)(kinds[0] ? r->resIndex[1] : r->resIndex[0]));
    dispose(&kvrCardForCommand(r->cardID, &resourceAid)->disposable);
    // Picking one resource twice creates two instances of the same contract. The guard covers one
    // contract at a time, so a failure on the second does not undo the first.
    for (const Contract* kind : kinds) {
        ContractInstance* c = kvrContractNew(kind, scene.cycle.cycleNumber + 1, 0);
        TRY {
            FINALLY(EXC_ANY, disposeV, &c->base);
            kvrContractAddActive(c, false);
        } END_TRY
    }
    kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "%s and %s are now active", kinds[0]->title, kinds[1]->title);
}

// ---- [SECTION] pictures ----

namespace {

// The meshes as lines in a light grey, then moved a little and filled in a
// darker one.
void wireAndShadow(const Model* model) {
    // Draws nothing when the model has no mesh.
    if (!model || !model->mesh) return;
    glColor4f(0.66f, 0.66f, 0.66f, 1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    kvrModelDrawLists(model, nullptr, nullptr);
    // Fill mode is restored before the shadow pass, which also leaves it set for whatever is drawn
    // next.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The offset is kept inside its own matrix, so callers that place several models are not
    // shifted by it. The colour, in contrast, stays at the darker grey afterwards.
    glPushMatrix();
    glTranslatef(0.025f, -0.025f, -0.02f);
    glColor4f(0.33f, 0.33f, 0.33f, 1);
    kvrModelDrawLists(model, nullptr, nullptr);
    glPopMatrix();
}

}  // namespace

void aexPaint(const Card*, Component* p, const float* t) { cardStandingModelPaint(&models.anyExport, p, t, 1, 1); }
void findDepositsPaint(const Card*, Component* p, const float* t) {
    cardStandingModelPaint(&models.depositMarker, p, t, 2, 1);
}

void industrialAidPaint(const Card*, Component* p, const float* t) {
    cardModelBegin(p->w, p->h, 2, 1, t);
    texBind(&tex.darkCenter);
    wireAndShadow(&models.structures.anyIndustry);
    cardGroundRender(0xFF808080, 2.0f);
    cardModelEnd();
}

void resourceAidPaint(const Card*, Component* p, const float* t) {
    cardModelBegin(p->w, p->h, 1, 1, t);
    texBind(&tex.darkCenter);
    glPushMatrix();
    // The moves add up: the first model stands at x = -0.5, and the step of 1 puts the second at
    // 0.5, both at y = 0.5.
    glTranslatef(-0.5f, 0.5f, 0);
    wireAndShadow(&models.resources.any);
    glTranslatef(1, 0, 0);
    wireAndShadow(&models.resources.any);
    glPopMatrix();
    cardModelEnd();
}
