// Contents:
//   [SECTION] kinds                      the deposit cards, the table of every kind
//   [SECTION] the hand and the bonus cards
//   [SECTION] the bonus draw
//   [SECTION] the sale
//   [SECTION] saves                      the "CARD" section
// The faces, buttons, fan, windows and toolbar are cards/CardViews.cpp.
#include "cards/Cards.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "cards/CardKinds.h"
#include "cards/CardShop.h"
#include "cards/CardViews.h"
#include "DeclarationLookup.h"
#include "EventLog.h"
#include "KVRIO.h"
#include "KVR_ID.h"
#include "KVRNet.h"
#include "Scene.h"
#include "structures/Geothermal.h"
#include "structures/IronOreMine.h"
#include "structures/OilDerricks.h"
#include "structures/StripMine.h"
#include "structures/Structure.h"

// ---- [SECTION] kinds ----

const Card* kvrDepositCard(uint32_t depositType) {
    // The index is the deposit type's numeric value, so the order of the entries matters. A new
    // deposit type needs both an entry here and a higher bound in the test below; a value of 4 or
    // more gives null.
    static const Card* const BY_TYPE[] = {&ironOreMineCard, &stripMineCard, &oilDerricksCard, &geothermalCard};
    return depositType < 4 ? BY_TYPE[depositType] : nullptr;
}

AllCards allCards;

namespace {

// Frees the per-type arrays before the table that points to them. The null test covers disposal
// before the buckets exist, since allCardsInit binds the object first and fills it later. The Card
// constants themselves are static and are not freed.
void acDispose(Disposable* d) {
    AllCards* a = reinterpret_cast<AllCards*>(d);
    if (a->listPerType)
        for (uint64_t t = 0; t < a->typeCount; t++) ofree(LOC, a->listPerType[t]);
    ofree(LOC, a->listPerType);
    ofree(LOC, a->countPerType);
    ofree(LOC, a->all);
    a->listPerType = nullptr;
    a->countPerType = nullptr;
    a->all = nullptr;
    a->cardCount = 0;
}

}  // namespace

void allCardsInit(Disposable* mainDisp) {
    AllCards* a = &allCards;
    memset(a, 0, sizeof *a);
    disposableInitL(LOC, &a->disposable, acDispose);
    a->disposable.name = "AllCards";
    bindDisposal(mainDisp, &a->disposable);
    a->typeCount = CARD_TYPE_COUNT;
    // The declaration table supplies the kinds, so a new Card constant is picked up without being
    // listed here. The call also writes cardCount, which the type check below relies on.
    a->all = reinterpret_cast<const Card**>(kvrDeclaredConstantsL(LOC, "Card", &a->cardCount));
    // A kind of no known type would index past the lists.
    for (uint64_t i = 0; i < a->cardCount; i++)
        if (a->all[i]->type >= CARD_TYPE_COUNT)
            THROW(EXC_ARGUMENT, "Card %s has bad type %u", a->all[i]->title, a->all[i]->type);
    // Groups the kinds by type into one count and one list per type. pickBonusKind indexes these
    // lists directly, so a count and its list must agree.
    kvrBucketsL(LOC, a->all, a->cardCount, a->typeCount, [](const Card* c) { return (uint64_t)c->type; },
                &a->countPerType, &a->listPerType);
}

// ---- [SECTION] the hand and the bonus cards ----

AList* cardsListOf(bool bonus) { return bonus ? &scene.cards.bonus : &scene.cards.hand; }

namespace {

// The disposal hook of a hand card: this is how using, selling or discarding a card takes it out
// of the hand. The card is found by address, so a card missing from a standing list means the
// bookkeeping is broken, and that throws.
void cardRemoved(Disposable* d) {
    CardInstance* c = reinterpret_cast<CardInstance*>(d);
    AList* hand = &scene.cards.hand;
    if (!hand->slots) return;  // the cards object went first
    const ptrdiff_t i = aListIndexOfV(hand, c);
    if (i < 0) THROW(EXC_MISUSE, "Removed card %s not in hand", c->card->title);
    aListRemove(hand, (size_t)i);
}

void bonusCardRemoved(Disposable*) {
    AList* bonus = &scene.cards.bonus;
    if (!bonus->slots) return;
    // The list empties first, so the others' disposal finds nothing to do.
    const size_t n = bonus->count;
    // The copy also holds the card whose disposal is running, hence the liveness test before each
    // dispose below. With cards A, B and C, disposing A empties the list and then disposes B and
    // C, whose own hooks see a count of 0 and copy nothing.
    CardInstance* others[64];
    size_t kept = 0;
    for (size_t i = 0; i < n && kept < 64; i++) others[kept++] = static_cast<CardInstance*>(bonus->slots[i].v);
    aListClear(bonus);
    for (size_t i = 0; i < kept; i++)
        if (disposableIsLive(&others[i]->disposable)) dispose(&others[i]->disposable);
    if (Component* w = kvrCardsBonusWindow()) dispose(&w->disposable);
}

// Both loops end because the disposal hooks take cards out of scene.cards, so the object given
// here must be that one. A hand card's disposal shortens its list by one; a bonus card's empties
// the whole bonus list.
void cardsDispose(Disposable* d) {
    KVRCards* cards = reinterpret_cast<KVRCards*>(d);
    // Cards still held go first, while their lists stand.
    while (cards->hand.count) dispose(static_cast<Disposable*>(cards->hand.slots[cards->hand.count - 1].v));
    while (cards->bonus.count) dispose(static_cast<Disposable*>(cards->bonus.slots[cards->bonus.count - 1].v));
    aListUninit(&cards->hand);
    aListUninit(&cards->bonus);
}

}  // namespace

void cardsInit(KVRCards* cards) {
    memset(cards, 0, sizeof *cards);
    disposableInitL(LOC, &cards->disposable, cardsDispose);
    cards->disposable.name = "Cards";
    aListInit(&cards->hand, 6);
    aListInit(&cards->bonus, 6);
    // A starting seed that stands until cardsBegin or cardsLoad replaces it. A stub save returns
    // from cardsLoad early and so keeps it.
    kvrRand48Seed(&cards->rand, 0);
    instanceListAdd(&scene.tickList, &cards->disposable, cardsTick, 13.0, INSTANCE_SEQUENCE_AUTO);
}

void cardsBegin(KVRCards* cards, uint64_t seed) { kvrRand48Seed(&cards->rand, seed); }

// Builds the card, registers and lists it, then adds its view. The list decides the disposal hook
// and the location, and both must match the list the card is inserted into, or its removal would
// search the wrong one.
CardInstance* cardInsertImpl(const Card* kind, size_t position, bool bonus) {
    AList* list = cardsListOf(bonus);
    // A position past the end becomes an append: position 9 in a list of 3 becomes 3. The clamped
    // value also goes to cardToHand, so view and list stay in the same order.
    if (position > list->count) position = list->count;
    CardInstance* c = zefNewL<CardInstance>(LOC, [&](CardInstance* x) {
        disposableInitL(LOC, &x->disposable, bonus ? bonusCardRemoved : cardRemoved);
        x->disposable.name = kind->title;
        x->card = kind;
        x->location = bonus ? CARD_LOC_BONUS : CARD_LOC_HAND;
    });
    // If registering, binding or inserting throws, the half-made card is disposed. The view is
    // added after the block, when the card already has its identifier and its place in the list.
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->id = sceneRegisterID(&scene.cardIDs, &c->disposable);
        bindDisposal(&scene.disposable, &c->disposable);
        aListInsert(list, position, ASlot{c});
    } END_TRY
    cardToHand(bonus, c, position);
    return c;
}

CardInstance* kvrCardAdd(const Card* kind, bool bonus) {
    return cardInsertImpl(kind, cardsListOf(bonus)->count, bonus);
}

// The registry holds the address of the card's disposable. The cast back works because disposable
// is the first member of CardInstance and must stay there.
CardInstance* kvrCardInstanceByID(uint32_t id) { return reinterpret_cast<CardInstance*>(kvrCardByID(id)); }

// Kinds are compared by address, as each kind is one constant; the comparison adds 1 for a match
// and 0 otherwise.
size_t kvrCardCountHand(const Card* kind) {
    size_t n = 0;
    for (size_t i = 0; i < scene.cards.hand.count; i++) n += kvrCardHandAt(i)->card == kind;
    return n;
}

size_t kvrCardCountAll(const Card* kind) {
    size_t n = kvrCardCountHand(kind);
    for (size_t i = 0; i < scene.cards.bonus.count; i++) n += kvrCardBonusAt(i)->card == kind;
    return n + cardShopCountDeals(&scene.cardShop, kind);
}

CardInstance* kvrCardHandAt(size_t i) {
    return i < scene.cards.hand.count ? static_cast<CardInstance*>(scene.cards.hand.slots[i].v) : nullptr;
}
CardInstance* kvrCardBonusAt(size_t i) {
    return i < scene.cards.bonus.count ? static_cast<CardInstance*>(scene.cards.bonus.slots[i].v) : nullptr;
}

// Must stay in step with kvrCardRefusalText: true here is exactly when that function returns null.
// The Train Core is required for hand cards but not for bonus cards.
bool kvrCardUsable(const CardInstance* c) {
    if (c->location == CARD_LOC_HAND) return scene.trainCore && !(scene.ss.controlLocks & CARD_LOCK_HAND);
    if (c->location == CARD_LOC_BONUS) return !(scene.ss.controlLocks & CARD_LOCK_BONUS);
    return false;
}

// When the Train Core is missing and hand cards are locked as well, the Train Core text wins. Shop
// cards fall to the default and get a text, never null.
const char* kvrCardRefusalText(const CardInstance* c) {
    switch (c->location) {
    case CARD_LOC_HAND:
        if (!scene.trainCore) return "You must place the Train Core first";
        if (scene.ss.controlLocks & CARD_LOCK_HAND) return "Using cards is currently disabled";
        return nullptr;
    case CARD_LOC_BONUS:
        return scene.ss.controlLocks & CARD_LOCK_BONUS ? "Using bonus cards is currently disabled" : nullptr;
    default:
        return "Preview";
    }
}

// ---- [SECTION] the bonus draw ----

namespace {

// One pick: every event, exclusive event and vehicle kind weighs 5, every rare kind 1.
const Card* pickBonusKind(uint64_t r) {
    // Worked example: E = 4, X = 2, V = 4 and R = 3 give N = 10 and 53 possible values of k. k =
    // 37 gives j = 7, which is past the events and the exclusive events, so vehicle 7 - 4 - 2 = 1
    // is picked. k = 51 picks rare kind 1.
    const uint64_t E = allCards.countPerType[CT_EVENT], X = allCards.countPerType[CT_EXCLUSIVE_EVENT],
                   V = allCards.countPerType[CT_VEHICLE], R = allCards.countPerType[CT_RARE];
    const uint64_t N = E + X + V;
    // With no kinds at all the modulo below would divide by zero. With rare kinds alone N is 0,
    // but then k < 5 * N is false and k % N is not reached.
    if (5 * N + R == 0) return nullptr;
    const uint64_t k = r % (5 * N + R);
    if (k < 5 * N) {
        // Five values of k lead to each j, which gives the weight of 5: with N = 10, j = 7 comes
        // from 7, 17, 27, 37 and 47.
        const uint64_t j = k % N;
        if (j < E) return allCards.listPerType[CT_EVENT][j];
        if (j - E < X) return allCards.listPerType[CT_EXCLUSIVE_EVENT][j - E];
        return allCards.listPerType[CT_VEHICLE][j - E - X];
    }
    return allCards.listPerType[CT_RARE][k - 5 * N];
}

}  // namespace

// The old cards must go before the first new one is inserted, because disposing an old one later
// would sweep the new ones away too. That disposal also closes the bonus window, so it is shown
// again at the end.
void cardsDrawBonus(KVRCards* cards) {
    // Disposing one bonus card disposes them all.
    if (cards->bonus.count) dispose(static_cast<Disposable*>(cards->bonus.slots[0].v));
    aListClear(&cards->bonus);
    for (uint32_t i = 0; i < scene.ss.cardSlots; i++) {
        const Card* chosen = nullptr;
        for (uint32_t attempt = 0; attempt < CARD_DRAW_ATTEMPTS && !chosen; attempt++) {
            // Each attempt advances the generator, rejected ones included, and its state is saved.
            // Changing the checks below therefore changes the draws that follow from a given seed.
            const Card* k = pickBonusKind(kvrRand48Next(&cards->rand));
            if (!k) break;
            bool taken = false;
            for (size_t j = 0; j < cards->bonus.count; j++) taken |= kvrCardBonusAt(j)->card == k;
            if (taken || (k->available && !k->available(k))) continue;
            chosen = k;
        }
        // When no kind exists or all attempts are rejected, the slot gets reputationUp without the
        // duplicate and availability checks. The draw thus fills cardSlots slots, and this card
        // can appear more than once.
        cardInsertImpl(chosen ? chosen : &reputationUp, i, true);
    }
    kvrCardsWindowShow(cards);
}

void cardsTick(void* self) {
    KVRCards* cards = static_cast<KVRCards*>(self);
    const KVRCycleCounters& c = scene.cycle;
    // The draw needs exact equality, not merely the second half of the cycle: with a cycleLength
    // of 3600 it happens when cycleTicks is 1800. Cycle 0 is skipped.
    if (!cards->bonusDraws || c.cycleNumber == 0 || c.cycleTicks != c.cycleLength / 2) return;
    cardsDrawBonus(cards);
}

// ---- [SECTION] the sale ----

CardInstance* kvrCardForCommand(uint32_t id, const Card* kind) {
    CardInstance* c = kvrCardInstanceByID(id);
    if (kind && c->card != kind) THROW(EXC_FORMAT, "The card %s is not a %s card.", c->card->title, kind->title);
    // A known identifier is not enough: instances at CARD_LOC_PROJECT or CARD_LOC_DEAL are refused
    // here, so a command cannot act on a card still in the shop.
    if (c->location != CARD_LOC_HAND && c->location != CARD_LOC_BONUS)
        THROW(EXC_FORMAT, "The card %s is not in your cards.", c->card->title);
    return c;
}

void netSellCard(void* payload) {
    const NetSellCard* r = static_cast<const NetSellCard*>(payload);
    CardInstance* c = kvrCardForCommand(r->card, nullptr);
    // Printed on every machine, shown to the issuer; nothing changes.
    if (c->location != CARD_LOC_HAND) THROW(EXC_FORMAT, "Cannot sell card not in hand: %s", c->card->title);
    // Adding 1 before halving rounds up, and the shift comes after the rounding: a cost of 7 with
    // exponent 2 gives 4 << 2 = 16. A cost of 0 gives 0.
    const uint32_t value = ((c->card->cost + 1) / 2) << scene.reputationExponent;
    scene.ss.reputation += value;
    scene.ss.gainedReputation += value;
    kvrEventLogF(&scene.eventLog, KVREVQ_NEUTRAL, "%s was sold for %u reputation", c->card->title, value);
    // Comes last because the value and the log line read the card. The disposal runs cardRemoved,
    // which takes the card out of the hand.
    dispose(&c->disposable);
}

// ---- [SECTION] saves ----

namespace {

constexpr uint32_t TAG_CARD = KVR_TAG('C', 'A', 'R', 'D');
constexpr uint32_t TAG_BNUS = KVR_TAG('B', 'N', 'U', 'S');

// What each version of the section brought.
enum : uint32_t {
    CARDS_STUB = 0,        // the first builds wrote each list's tag and a zero alone
    CARDS_DRAWS = 2,       // the bonus draws flag
    CARDS_IDENTIFIERS = 3,  // the cards' identifiers
};
// Raising CARDS_VERSION in the header stops the build until the new version is named in this enum.
static_assert((uint32_t)CARDS_VERSION == (uint32_t)CARDS_IDENTIFIERS);

// Kinds are stored by declaration name, which cardKindNamed resolves on loading, so no address or
// table index enters the save. List order is kept. readCards must mirror any change to this
// layout.
void writeCards(const AList* list, OutputStream* out) {
    kvrIOWriteU(out, (uint32_t)list->count);
    for (size_t i = 0; i < list->count; i++) {
        const CardInstance* c = static_cast<const CardInstance*>(list->slots[i].v);
        kvrIOWriteU(out, c->id);
        kvrIOWriteStr(out, c->card->declaration->name);
    }
}

}  // namespace

const Card* cardKindNamed(const char* name, const char** why) {
    // The order of the tests matters: the kind is read after the null test, and the cast to
    // ZefVariable is reached once the declaration is known to be a Card variable.
    const ZefType* d = kvrDeclarationLookup(name);
    *why = !d                              ? "Card declaration %s does not exist"
           : d->kind != ZEF_KIND_VARIABLE ? "Card declaration %s is not a variable"
           : !kvrDeclaredConstant(d, "Card") ? "%s is not a card variable"
                                          : nullptr;
    return *why ? nullptr : static_cast<const Card*>(reinterpret_cast<const ZefVariable*>(d)->address);
}

namespace {

// A card as read from the save, before any instance exists. An id of 0 means the save's version
// stored no identifiers.
struct SavedCard {
    uint32_t id;
    const Card* kind;
};

// Reads one list into out; the count is bounded by what the stream holds
// (each entry is at least its identifier and the name's length word).
void readCards(InputStream* in, uint32_t version, AList* out, const char* what) {
    const uint32_t perCard = version >= CARDS_IDENTIFIERS ? 8 : 4;
    const uint32_t n = kvrIOReadCount(in, what, perCard);
    for (uint32_t i = 0; i < n; i++) {
        SavedCard* s = static_cast<SavedCard*>(omallocL(LOC, sizeof(SavedCard)));
        s->id = 0;
        s->kind = nullptr;
        // The entry joins the list before anything is read into it, so a throw from a later read
        // or check leaves it where freeSaved will find it.
        aListAdd(out, ASlot{s});
        if (version >= CARDS_IDENTIFIERS) {
            s->id = kvrIOReadU(in);
            // 0 must be refused because cardsLoad takes it to mean that no identifier was saved.
            if (s->id == 0 || s->id == 0xFFFFFFFFu) THROW(EXC_FORMAT, "Bad card identifier %#x", s->id);
        }
        // The name is freed before a refusal is thrown (a throw's finalizers
        // run before its message is made), so the message quotes a copy.
        char* name = kvrIOReadStr(in);
        const char* why;
        s->kind = cardKindNamed(name, &why);
        // A name longer than 95 characters is cut, which affects the message alone: the lookup
        // above has already used the full name.
        char quoted[96];
        snprintf(quoted, sizeof quoted, "%s", name);
        ofree(LOC, name);
        if (!s->kind) THROW(EXC_FORMAT, why, quoted);
    }
}

void freeSaved(void* p) {
    AList* l = static_cast<AList*>(p);
    for (size_t i = 0; i < l->count; i++) ofree(LOC, l->slots[i].v);
    aListUninit(l);
}

uint64_t readU64(InputStream* in) {
    // The low word is read in a statement of its own because the operands of | have no fixed
    // evaluation order. Low 2 followed by high 1 gives 0x100000002.
    const uint64_t low = kvrIOReadU(in);
    return low | (uint64_t)kvrIOReadU(in) << 32;
}

}  // namespace

void cardsSave(KVRCards* cards, OutputStream* out) {
    kvrIOWriteU(out, TAG_CARD);
    kvrIOWriteU(out, CARDS_VERSION);
    // Six words, low half before high half, in the order cardsLoad reads them back. Saving the
    // full generator state lets the bonus draws continue the same sequence after a load.
    for (uint64_t v : {cards->rand.state, cards->rand.multiplier, cards->rand.addend}) {
        kvrIOWriteU(out, (uint32_t)v);
        kvrIOWriteU(out, (uint32_t)(v >> 32));
    }
    kvrIOWriteU(out, cards->bonusDraws ? 1 : 0);
    writeCards(&cards->hand, out);
    kvrIOWriteU(out, TAG_BNUS);
    writeCards(&cards->bonus, out);
}

void cardsLoad(KVRCards* cards, InputStream* in) {
    kvrIOExpectU(in, "Cards", TAG_CARD);
    const uint32_t version = kvrIOReadU(in);
    if (version > CARDS_VERSION) THROW(EXC_FORMAT, "Unsupported cards format %u", version);
    uint64_t rand[3];
    // This word is read apart because it has two possible meanings. In a stub the zero after the
    // first tag was taken as version 0, so the bonus tag comes next; otherwise this is the low
    // half of the generator's state.
    const uint32_t low = kvrIOReadU(in);
    if (version == CARDS_STUB && low == TAG_BNUS) {
        // The first builds' section: no cards, the generator as it starts.
        kvrIOExpectU(in, "Bonus cards", 0);
        return;
    }
    rand[0] = low | (uint64_t)kvrIOReadU(in) << 32;
    for (int i = 1; i < 3; i++) rand[i] = readU64(in);
    uint32_t draws = 0;
    if (version >= CARDS_DRAWS) draws = kvrIOReadU(in) != 0;
    // Everything is read and checked before a card is made.
    AList lists[2] = {};
    // Each list gets its own block with its own finalizer, so a throw while the second list is set
    // up or read still frees the first.
    aListInit(&lists[0], 4);
    TRY {
        FINALLY(0, freeSaved, &lists[0]);
        aListInit(&lists[1], 4);
        TRY {
            FINALLY(0, freeSaved, &lists[1]);
            readCards(in, version, &lists[0], "cards");
            kvrIOExpectU(in, "Bonus cards", TAG_BNUS);
            readCards(in, version, &lists[1], "bonus cards");
            if (version >= CARDS_IDENTIFIERS) {
                // Both lists are checked together because hand and bonus cards share one registry.
                // Sorting puts equal identifiers side by side: 7, 3, 7 becomes 3, 7, 7, and the
                // neighbour test finds the pair.
                std::vector<uint32_t> ids;
                for (const AList& l : lists)
                    for (size_t i = 0; i < l.count; i++) ids.push_back(static_cast<SavedCard*>(l.slots[i].v)->id);
                std::sort(ids.begin(), ids.end());
                for (size_t i = 1; i < ids.size(); i++)
                    if (ids[i] == ids[i - 1]) THROW(EXC_FORMAT, "Card identifier %#x saved twice", ids[i]);
                // The scene's own identifiers stand already (none but cards use this registry).
                for (uint32_t id : ids) {
                    // The registry's map is keyed by 64-bit values and takes the key by address,
                    // so the 32-bit identifier is widened into a variable first.
                    const uint64_t key = id;
                    if (lhMapContains(&scene.cardIDs.objects, &key))
                        THROW(EXC_FORMAT, "Card identifier %#x is taken", id);
                }
            }
            cards->rand = KVRRand48{rand[0], rand[1], rand[2]};
            cards->bonusDraws = draws;
            for (int b = 0; b < 2; b++)
                for (size_t i = 0; i < lists[b].count; i++) {
                    const SavedCard* s = static_cast<SavedCard*>(lists[b].slots[i].v);
                    // Setting nextID just before the insert makes the registration inside
                    // cardInsertImpl hand out the saved identifier again, which is why duplicates
                    // and taken identifiers were refused above. Without a saved identifier the
                    // registry simply goes on counting.
                    if (s->id) scene.cardIDs.nextID = s->id;
                    // Appending in saved order restores the display order. The index b serves as
                    // the bonus flag: 0 is the hand, 1 the bonus cards.
                    cardInsertImpl(s->kind, cardsListOf(b)->count, b != 0);
                }
        } END_TRY
    } END_TRY
}
