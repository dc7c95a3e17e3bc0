// The sections of this file:
// [SECTION] what the buttons say
// [SECTION] commands
// [SECTION] saves
// [SECTION] window
// [SECTION] toolbar

#include "cards/CardShop.h"

#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include <algorithm>
#include <vector>

#include "Achievements.h"
#include "AssetCatalogues.h"
#include "DesktopMemory.h"
#include "ErrorMessage.h"
#include "EventLog.h"
#include "KVRIO.h"
#include "KVRKeys.h"
#include "KVRNet.h"
#include "Scene.h"
#include "cards/CardKinds.h"
#include "cards/CardViews.h"
#include "gui/CardStack.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/Label.h"
#include "gui/PaintUtil.h"
#include "gui/Window.h"
#include "math/Color.h"
#include "structures/TrainCore.h"
#include "tool/Tools.h"

namespace {

// Keeps the shop's two card lists, projects and deals, and the window that shows them. A card
// enters a list through shopCardCreate and leaves by being disposed, when shopCardRemoved takes it
// out, so both ends keep the list and the index of the kept deal in step. The window changes no
// shop state itself: its buttons issue actions through kvrNetAction, and netBuyCard, netKeepCard
// and netShopReroll test the request again and then change scene.cardShop. Labels and buttons read
// that state back through Prop callbacks. cardShopInit has to run first; cardShopBegin then stocks
// a new game, or cardShopLoad restores a saved one.
constexpr uint32_t TAG_SHOP = KVR_TAG('S', 'H', 'O', 'P');

// Any value other than SHOP_LIST_PROJECTS selects the deals.
AList* listOf(KVRCardShop* shop, uint32_t list) { return list == SHOP_LIST_PROJECTS ? &shop->projects : &shop->deals; }

// The window's side of a new or departing card.
void windowCardAdded(CardInstance* card, size_t position);

// The dispose callback given to each shop card. The cast needs the disposable to be the first
// member of CardInstance.
void shopCardRemoved(Disposable* d) {
    CardInstance* c = reinterpret_cast<CardInstance*>(d);
    KVRCardShop* shop = &scene.cardShop;
    // The card's location is passed as a list number, so CARD_LOC_PROJECT has to keep the same
    // value as SHOP_LIST_PROJECTS.
    AList* list = listOf(shop, c->location);
    if (!list->slots) return;  // the shop went first
    const ptrdiff_t i = aListIndexOfV(list, c);
    if (i < 0) THROW(EXC_MISUSE, "Removed shop card %s not in list", c->card->title);
    aListRemove(list, (size_t)i);
    // kept is an index into the deals, so taking out an earlier deal moves it down. With kept at
    // 3, removing deal 1 makes it 2, removing deal 3 clears the mark, and removing deal 4 leaves
    // it alone.
    if (c->location != CARD_LOC_DEAL || shop->kept == SHOP_KEPT_NONE) return;
    if (shop->kept == (uint32_t)i) shop->kept = SHOP_KEPT_NONE;
    else if (shop->kept > (uint32_t)i) shop->kept--;
}

void shopDispose(Disposable* d) {
    KVRCardShop* shop = reinterpret_cast<KVRCardShop*>(d);
    // The cards bound to the shop have gone with its listeners; what is
    // left (none in a working game) goes while the lists stand.
    for (AList* l : {&shop->projects, &shop->deals})
        while (l->count) dispose(static_cast<Disposable*>(l->slots[l->count - 1].v));
    aListUninit(&shop->projects);
    aListUninit(&shop->deals);
}

// One pick of the deal draw: ordinary kinds weigh 5, rare kinds 1.
const Card* pickDealKind(uint32_t r) {
    if (!allCards.countPerType) return nullptr;  // before the autoload pass (programs without one)
    const uint32_t N = (uint32_t)allCards.cardCount, R = (uint32_t)allCards.countPerType[CT_RARE];
    const uint32_t span = 5 * N + R;  // a 32-bit sum, as the draw has always taken it
    // With no kinds at all the modulo below would divide by zero.
    if (span == 0) return nullptr;
    // With N = 40 and R = 6 the span is 206. Values 0 to 199 run through the full list five times,
    // so k = 85 gives entry 5, and values 200 to 205 give rare entries 0 to 5.
    const uint32_t k = r % span;
    const Card* kind = k < 5 * N ? allCards.all[k % N] : allCards.listPerType[CT_RARE][k - 5 * N];
    // The full list can hold rare and exclusive-event kinds too. They are refused when met in the
    // weight-5 range, so a rare kind can come only from the tail and an exclusive event from
    // neither. The null counts as one failed attempt in shopDrawDeal.
    if (k < 5 * N && (kind->type == CT_EXCLUSIVE_EVENT || kind->type == CT_RARE)) return nullptr;
    return kind;
}

}  // namespace

// Leaves an enabled shop with empty lists, and registers shopCycle on the scene's cycle list.
// Stocking waits for cardShopBegin or cardShopLoad.
void cardShopInit(KVRCardShop* shop) {
    memset(shop, 0, sizeof *shop);
    disposableInitL(LOC, &shop->disposable, shopDispose);
    shop->disposable.name = "CardShop";
    aListInit(&shop->projects, 2);
    aListInit(&shop->deals, 5);
    // The memset left 0 here, which would mean that the first deal is kept.
    shop->kept = SHOP_KEPT_NONE;
    shop->rerollCost = SHOP_REROLL_COST;
    shop->enabled = 1;
    // A placeholder state: cardShopBegin seeds the generator again, and cardShopLoad replaces it
    // with the saved one.
    kvrRand48Seed(&shop->rand, 0);
    instanceListAdd(&scene.cycleList, &shop->disposable, shopCycle, 1.0, INSTANCE_SEQUENCE_AUTO);
}

// Makes a card of the kind, registers its identifier, binds its life to the shop's and inserts it
// in the list. The price starts as the kind's cost; callers that want another one change it on the
// returned card. An insertion at or before the kept deal moves kept up by one, so with kept at 2
// an insertion at 1 makes it 3.
CardInstance* shopCardCreate(KVRCardShop* shop, uint32_t list, size_t position, const Card* kind) {
    AList* l = listOf(shop, list);
    // A position past the end means append.
    if (position > l->count) position = l->count;
    CardInstance* c = zefNewL<CardInstance>(LOC, [&](CardInstance* x) {
        disposableInitL(LOC, &x->disposable, shopCardRemoved);
        x->disposable.name = kind->title;
        x->card = kind;
        x->location = list == SHOP_LIST_PROJECTS ? CARD_LOC_PROJECT : CARD_LOC_DEAL;
        x->price = kind->cost;
    });
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->id = sceneRegisterID(&scene.cardIDs, &c->disposable);
        bindDisposal(&shop->disposable, &c->disposable);
        aListInsert(l, position, ASlot{c});
    } END_TRY
    if (list == SHOP_LIST_DEALS && shop->kept != SHOP_KEPT_NONE && shop->kept >= position) shop->kept++;
    // The window hears of the card last, once it has its identifier and its place in the list,
    // because the row's buttons look up both.
    windowCardAdded(c, position);
    return c;
}

// Adds exactly one deal, whatever the draw brings. If every attempt fails it falls back on
// reputationUp without testing it for availability or duplicates, so the filling loop in
// cardShopRestock gains a card on each call.
CardInstance* shopDrawDeal(KVRCardShop* shop, size_t position) {
    const Card* chosen = nullptr;
    for (uint32_t attempt = 0; attempt < CARD_DRAW_ATTEMPTS && !chosen; attempt++) {
        const Card* k = pickDealKind(kvrRand48Next(&shop->rand));
        // A kind without an available callback has no condition to meet. A kind already among the
        // deals is passed over. Each attempt moves the generator on, and its state is saved, so
        // changing the number or order of draws changes the deals that follow.
        if (!k || (k->available && !k->available(k)) || cardShopCountDeals(shop, k)) continue;
        chosen = k;
    }
    return shopCardCreate(shop, SHOP_LIST_DEALS, position, chosen ? chosen : &reputationUp);
}

// Replaces every deal except the kept one, then fills the places that purchases left empty, up to
// SHOP_DEALS if the shop is enabled.
void cardShopRestock(KVRCardShop* shop) {
    // Deals are exchanged one at a time, so the duplicate test in shopDrawDeal sees both the new
    // deals and the old ones still waiting. The kind just removed may come straight back.
    for (size_t i = shop->deals.count; i-- > 0;) {
        // The comparison stays right during the loop because each exchange restores kept. With
        // kept at 3 and i at 1, the disposal lowers it to 2 and the insertion at 1 raises it to 3
        // again.
        if (i == shop->kept) continue;
        dispose(static_cast<Disposable*>(shop->deals.slots[i].v));
        shopDrawDeal(shop, i);
    }
    if (shop->enabled)
        while (shop->deals.count < SHOP_DEALS) shopDrawDeal(shop, shop->deals.count);
}

void shopCycle(void* self) {
    KVRCardShop* shop = static_cast<KVRCardShop*>(self);
    // Cycles 0 and 1 keep the stock that cardShopBegin laid out; from cycle 2 on each call
    // restocks.
    if (scene.cycle.cycleNumber > 1) cardShopRestock(shop);
    // This ends the doubling done by netShopReroll, so rerolls start from the base price again.
    shop->rerollCost = SHOP_REROLL_COST;
}

// Sets up a new game's shop and expects both lists to be empty. The generator is seeded before the
// first draw, so the opening deals follow from the seed.
void cardShopBegin(KVRCardShop* shop, uint64_t seed, bool enabled) {
    kvrRand48Seed(&shop->rand, seed);
    shop->enabled = enabled ? 1 : 0;
    // A disabled shop gets no projects. cardShopLoad depends on this, as it takes an empty project
    // list to mean that the shop is disabled.
    if (!enabled) return;
    const Card* const projects[3] = {&industryMetaAny, &powerMetaAny, &resourceMetaAny};
    const uint32_t factor[3] = {2, 2, 3};
    // Projects cost a multiple of their kind's price: kinds costing 10 would be offered at 20, 20
    // and 30. The change is made on the instance, so the shared kind keeps its cost.
    for (size_t i = 0; i < 3; i++) shopCardCreate(shop, SHOP_LIST_PROJECTS, i, projects[i])->price *= factor[i];
    cardShopRestock(shop);
}

// An index past the end gives null, as it does for cardShopDealAt.
CardInstance* cardShopProjectAt(const KVRCardShop* shop, size_t i) {
    return i < shop->projects.count ? static_cast<CardInstance*>(shop->projects.slots[i].v) : nullptr;
}
CardInstance* cardShopDealAt(const KVRCardShop* shop, size_t i) {
    return i < shop->deals.count ? static_cast<CardInstance*>(shop->deals.slots[i].v) : nullptr;
}

// Kinds are compared by address, which works because each kind is one shared constant.
size_t cardShopCountDeals(const KVRCardShop* shop, const Card* kind) {
    size_t n = 0;
    for (size_t i = 0; i < shop->deals.count; i++) n += cardShopDealAt(shop, i)->card == kind;
    return n;
}

// ---- [SECTION] what the buttons say ----

namespace {

bool handFull(void) { return scene.cards.hand.count >= scene.ss.cardSlots; }

}  // namespace

// Returns null when the card can be bought, otherwise the text to show. The row button, the large
// button, their tooltips and netBuyCard all use it, so the rule and its wording stay the same
// everywhere. A disabled shop is reported before anything else.
const char* cardShopBuyRefusal(const CardInstance* card) {
    if (!scene.cardShop.enabled) return "The shop is disabled.";
    // Having exactly the price is enough.
    const bool poor = scene.ss.reputation < card->price;
    if (poor)
        return handFull() ? "You do not have enough reputation points to buy this card, and you also have too many "
                            "cards already."
                          : "You do not have enough reputation points to buy this card.";
    if (handFull()) return "You have too many cards already.";
    return nullptr;
}

const char* cardShopBuyTooltip(const CardInstance* card) {
    const char* refusal = cardShopBuyRefusal(card);
    return refusal ? refusal : "Buy this card.";
}

// Guards both the button and netShopReroll. The reputation test also keeps the subtraction there
// from wrapping below zero.
bool cardShopRerollEnabled(void) {
    const KVRCardShop& s = scene.cardShop;
    return s.enabled && scene.cycle.cycleNumber != 0 && scene.ss.reputation >= s.rerollCost;
}

// The first condition that fails supplies the text, which netShopReroll also shows as its error
// message.
const char* cardShopRerollTooltip(void) {
    const KVRCardShop& s = scene.cardShop;
    if (!s.enabled) return "The shop is disabled.";
    if (!scene.trainCore) return "You must place the train core first.";
    if (scene.ss.reputation < s.rerollCost)
        return "You do not have the reputation required to clear and restock the deals.";
    return "Spend reputation to clear and restock the deals immediately.";
}

// ---- [SECTION] commands ----

void netBuyCard(void* payload) {
    const NetBuyCard* r = static_cast<const NetBuyCard*>(payload);
    kvrCheckCorePlaced();
    CardInstance* c = kvrCardInstanceByID(r->card);
    // Cards outside the shop have identifiers in the same registry, so finding an instance does
    // not yet prove that it is for sale.
    if (c->location != CARD_LOC_PROJECT && c->location != CARD_LOC_DEAL)
        THROW(EXC_FORMAT, "Cannot buy card not in shop: %s", c->card->title);
    KVRCardShop* shop = &scene.cardShop;
    // The test is made again when the command runs, since the state the button saw may have
    // changed by then. A refusal is an ordinary outcome, not an error, and the message is shown
    // just where the command was issued.
    if (const char* refusal = cardShopBuyRefusal(c)) {
        if (kvrNetLocalIssuer) errorMessageShow("%s", refusal);
        return;
    }
    // This cannot wrap, because the refusal test has shown that the reputation is at least the
    // price.
    scene.ss.reputation -= c->price;
    kvrEventLogF(&scene.eventLog, KVREVQ_REPUTATION, "Bought %s for %u reputation", c->card->title, c->price);
    // The kind is passed on, not the shop's instance, which stays in its list.
    kvrCardAdd(c->card);
    shop->purchases++;
    if (shop->purchases >= SHOP_SHOPPER_PURCHASES) sceneEarnAchievement(KVR_ACHIEVEMENT_SHOPPER);
    // A bought deal leaves its place empty until the next restock, while a project stays and can
    // be bought again. The disposal comes last because the card is read up to here, and it runs
    // shopCardRemoved, which also corrects kept.
    if (c->location == CARD_LOC_DEAL) dispose(&c->disposable);
}

void netKeepCard(void* payload) {
    const NetKeepCard* r = static_cast<const NetKeepCard*>(payload);
    // A made-up record's bool may hold any byte.
    const uint8_t keep = *reinterpret_cast<const uint8_t*>(&r->keep);
    CardInstance* c = kvrCardInstanceByID(r->card);
    if (keep > 1) THROW(EXC_FORMAT, "Bad keep flag %u", keep);
    KVRCardShop* shop = &scene.cardShop;
    // A card that is not a deal gets -1 without a search, so projects and hand cards are rejected
    // by the same test as a deal missing from the list.
    const ptrdiff_t i = c->location == CARD_LOC_DEAL ? aListIndexOfV(&shop->deals, c) : -1;
    if (i < 0) THROW(EXC_FORMAT, "Cannot toggle keep for card not in shop: %s", c->card->title);
    // There is one kept place, so marking a deal takes the mark from the earlier one. Clearing
    // works only for the deal that holds the mark, so a late request to release one card cannot
    // release another.
    if (keep) shop->kept = (uint32_t)i;
    else if (shop->kept == (uint32_t)i) shop->kept = SHOP_KEPT_NONE;
}

void netShopReroll(void*) {
    KVRCardShop* shop = &scene.cardShop;
    if (!cardShopRerollEnabled()) {
        if (kvrNetLocalIssuer) errorMessageShow("%s", cardShopRerollTooltip());
        return;
    }
    shop->rerolls++;
    // The current cost is charged before it is doubled below, so a first reroll at 10 takes 10 and
    // the next one in that cycle takes 20.
    scene.ss.reputation -= shop->rerollCost;
    cardShopRestock(shop);
    // The cost stops at the largest 32-bit value instead of wrapping round to a cheap one:
    // 0x40000000 becomes 0x80000000, and that becomes 0xFFFFFFFF.
    shop->rerollCost = shop->rerollCost > 0x7FFFFFFFu ? 0xFFFFFFFFu : shop->rerollCost << 1;
}

// ---- [SECTION] saves ----

namespace {

// What each version of the section brought.
enum : uint32_t {
    SHOP_STUB = 0,              // the first builds' tag and zero (or the generator alone)
    SHOP_KEPT_DEAL = 1,         // the kept deal
    SHOP_REROLL_COST_WORD = 2,  // the reroll cost
    SHOP_COUNTS = 3,            // the rerolls and purchases made
    SHOP_CARD_IDS = 4,          // each card's identifier
};
// Raising SHOP_VERSION without adding an entry above stops the build here, as a reminder to teach
// cardShopLoad the new field.
static_assert((uint32_t)SHOP_VERSION == (uint32_t)SHOP_CARD_IDS);

// Writes identifier, declaration name and price in the order cardShopReadList expects. The price
// is saved because a project's differs from its kind's cost.
void writeList(const AList* list, OutputStream* out) {
    kvrIOWriteU(out, (uint32_t)list->count);
    for (size_t i = 0; i < list->count; i++) {
        const CardInstance* c = static_cast<const CardInstance*>(list->slots[i].v);
        kvrIOWriteU(out, c->id);
        kvrIOWriteStr(out, c->card->declaration->name);
        kvrIOWriteU(out, c->price);
    }
}

// Holds an entry as plain values until the whole section has passed its checks. An id of 0 means
// that the save had none.
struct SavedShopCard {
    uint32_t id;
    const Card* kind;
    uint32_t price;
};

// One list read and checked into out; each entry is at least its
// identifier, the name's length word and the price.
void cardShopReadList(InputStream* in, uint32_t version, std::vector<SavedShopCard>* out, const char* what) {
    // The smallest entry is three 4-byte words, or two in versions without identifiers.
    const uint32_t n = kvrIOReadCount(in, what, version >= SHOP_CARD_IDS ? 12 : 8);
    out->reserve(n);
    for (uint32_t i = 0; i < n; i++) {
        SavedShopCard s{};
        if (version >= SHOP_CARD_IDS) {
            s.id = kvrIOReadU(in);
            // Zero is refused because cardShopLoad reads it as "no saved identifier".
            if (s.id == 0 || s.id == 0xFFFFFFFFu) THROW(EXC_FORMAT, "Bad card identifier %#x", s.id);
        }
        char* name = kvrIOReadStr(in);
        const char* why;
        s.kind = cardKindNamed(name, &why);
        char quoted[96];
        // The name is copied, cut to 95 characters if need be, so that the original can be freed
        // before the throw below and still be quoted in the message.
        snprintf(quoted, sizeof quoted, "%s", name);
        ofree(LOC, name);
        if (!s.kind) THROW(EXC_FORMAT, why, quoted);
        s.price = kvrIOReadU(in);
        out->push_back(s);
    }
}

}  // namespace

// Writes the newest layout whatever version was loaded. The order of the fields has to match the
// reads in cardShopLoad.
void cardShopSave(KVRCardShop* shop, OutputStream* out) {
    kvrIOWriteU(out, TAG_SHOP);
    kvrIOWriteU(out, SHOP_VERSION);
    const uint64_t rand[3] = {shop->rand.state, shop->rand.multiplier, shop->rand.addend};
    out->write(out, sizeof rand, rand);
    kvrIOWriteU(out, shop->kept);
    kvrIOWriteU(out, shop->rerollCost);
    kvrIOWriteU(out, shop->rerolls);
    kvrIOWriteU(out, shop->purchases);
    writeList(&shop->projects, out);
    writeList(&shop->deals, out);
}

// Restores a shop whose lists are still empty: cards are appended, and the kept index counts from
// the start of the saved deals. The result is the number of bytes put in back, which were read too
// far and belong to the next section; it is 0 when the section was complete.
size_t cardShopLoad(KVRCardShop* shop, InputStream* in, uint8_t back[24]) {
    kvrIOExpectU(in, "Shop", TAG_SHOP);
    const uint32_t version = kvrIOReadU(in);
    if (version > SHOP_VERSION) THROW(EXC_FORMAT, "Unsupported shop version %u", version);
    uint64_t rand[3] = {};
    const size_t got = in->read(in, sizeof rand, rand);
    // The multiplier is a fixed constant, so it tells a real generator state from the bytes of
    // whatever section follows a stub. The length is tested first, as a short read leaves part of
    // the array at zero.
    if (got < sizeof rand || rand[1] != KVR_RAND48_MULTIPLIER) {
        // The first builds of this game wrote the tag and a version word 0
        // alone: what followed belongs to the next section.
        if (version != SHOP_STUB) THROW(EXC_IO, "Unexpected end of stream");
        memcpy(back, rand, got);
        // The shop keeps the state it had before the call. If 10 bytes were left in the stream,
        // those 10 are handed back.
        return got;
    }
    // These defaults stand for the fields an older version did not write.
    uint32_t kept = SHOP_KEPT_NONE, rerollCost = SHOP_REROLL_COST, rerolls = 0, purchases = 0;
    if (version >= SHOP_KEPT_DEAL) kept = kvrIOReadU(in);
    if (version >= SHOP_REROLL_COST_WORD) rerollCost = kvrIOReadU(in);
    if (version >= SHOP_COUNTS) {
        rerolls = kvrIOReadU(in);
        purchases = kvrIOReadU(in);
    }
    // Everything is read and checked before a card is made.
    std::vector<SavedShopCard> lists[2];
    cardShopReadList(in, version, &lists[0], "shop projects");
    cardShopReadList(in, version, &lists[1], "shop deals");
    // kept has to name one of the saved deals: with five of them, 4 passes and 5 is refused.
    if (kept != SHOP_KEPT_NONE && kept >= lists[1].size()) THROW(EXC_FORMAT, "Bad kept deal %u", kept);
    if (version >= SHOP_CARD_IDS) {
        std::vector<uint32_t> ids;
        for (const auto& l : lists)
            for (const SavedShopCard& s : l) ids.push_back(s.id);
        // Sorting brings equal identifiers together, so comparing neighbours finds them even when
        // one is a project and the other a deal: 7, 3, 7 becomes 3, 7, 7.
        std::sort(ids.begin(), ids.end());
        for (size_t i = 1; i < ids.size(); i++)
            if (ids[i] == ids[i - 1]) THROW(EXC_FORMAT, "Card identifier %#x saved twice", ids[i]);
        // The hand and bonus cards stand already.
        for (uint32_t id : ids) {
            // The lookup takes the key by address, so the 32-bit identifier is widened into a
            // variable of its own first.
            const uint64_t key = id;
            if (lhMapContains(&scene.cardIDs.objects, &key)) THROW(EXC_FORMAT, "Card identifier %#x is taken", id);
        }
    }
    // The shop's fields change from here on; a section rejected above has left them as they were.
    shop->rand = KVRRand48{rand[0], rand[1], rand[2]};
    shop->rerollCost = rerollCost;
    shop->rerolls = rerolls;
    shop->purchases = purchases;
    // The loop number serves as the index into lists and as the list number for shopCardCreate, so
    // the two have to agree: projects 0, deals 1.
    for (uint32_t list = 0; list < 2; list++)
        for (const SavedShopCard& s : lists[list]) {
            // sceneRegisterID, called while the card is made, then gives it its saved identifier.
            // Cards from older saves take the next one in turn.
            if (s.id) scene.cardIDs.nextID = s.id;
            // Inserting at the current count keeps the saved order. The saved price replaces the
            // kind's cost.
            shopCardCreate(shop, list, listOf(shop, list)->count, s.kind)->price = s.price;
        }
    // Set last: creating the deals would move it.
    shop->kept = kept;
    // The standard projects are made only for a game set up with the shop,
    // and a purchase leaves them: they tell whether it was.
    shop->enabled = lists[SHOP_LIST_PROJECTS].empty() ? 0 : 1;
    return 0;
}

// ---- [SECTION] window ----

namespace {

// The state of the one shop window. It is all zero while the window is closed, and a null window
// pointer is the test for that used throughout.
struct ShopWindow {
    Window* window;
    CardStack* preview;
    Component* previewed;  // the card face in the preview
    CardInstance* previewedCard;
    CardExtraInfo extraInfo;  // shared by every "?" of the shop
    Bar* projects;
    Bar* deals;
    uint8_t compact;
    // The text callbacks return pointers into these buffers, so the storage has to outlive the
    // call.
    char rerollText[32];
    char buyText[32];
};
ShopWindow shopWindow;

// One row per shop card.
struct ShopRow {
    // rowOf gets back to the row through the address stored in each button's data.
    Bar bar;
    CardInstance* card;
    // One buffer per row, because several prices are on show at once. The longest text,
    // "-4294967295", takes 12 bytes with its terminator.
    char price[16];
};

GuiStyle* shopStyle(void) { return const_cast<GuiStyle*>(cardTypeStyle(CT_RESOURCE)); }

// Headings, and the name buttons in the compact view: a solid face with a
// darker line along the top.
void headingPaint(Component* c, uint64_t data) {
    const uint32_t face = (uint32_t)data;
    paintSolid(c->w, c->h, face);
    // With texturing left on, the line would take its colour from whichever texture was last
    // bound.
    glDisable(GL_TEXTURE_2D);
    paintColor(argbMix(face, 0xFF000000, 0.25f));
    glBegin(GL_QUADS);
    glVertex2i(0, 0);
    glVertex2i(c->w, 0);
    glVertex2i(c->w, 1);
    glVertex2i(0, 1);
    glEnd();
}

Label* headingL(const char* text, const char* name) {
    Label* l = labelNewL(LOC);
    l->component.disposable.name = name;
    l->text = ptrProp(text);
    l->insetLeft = l->insetRight = 4;
    l->insetTop = l->insetBottom = 3;
    l->alignX = 0.0f;
    l->background = Background{guiRoot.style->colors[GUI_STYLE_BUTTON], headingPaint};
    return l;
}

// ---- rows ----

ShopRow* rowOf(Button* b) { return reinterpret_cast<ShopRow*>((uintptr_t)b->data); }

// Works out the state from the card's current place, so it stays right when kept or the card
// moves. The test for i >= 0 keeps a card missing from the deals from being compared as index
// 0xFFFFFFFF.
uint64_t keepOn(const Prop* p, const void*) {
    const ShopRow* r = static_cast<const ShopRow*>(p->data);
    const ptrdiff_t i = aListIndexOfV(&scene.cardShop.deals, r->card);
    return i >= 0 && (uint32_t)i == scene.cardShop.kept;
}
uint64_t keepIcon(const Prop* p, const void* c) { return (uintptr_t)&spr.icons.discard[keepOn(p, c) ? 0 : 1]; }
uint64_t keepTooltip(const Prop* p, const void* c) {
    return (uintptr_t)(keepOn(p, c) ? "This card will stay in the shop even if you do not buy it"
                                    : "This card will be discarded when the deals are rerolled if you do not buy it");
}
void keepPress(Button* b) {
    ShopRow* r = rowOf(b);
    const ptrdiff_t i = aListIndexOfV(&scene.cardShop.deals, r->card);
    // Sends the wanted state rather than a request to flip it, so running the same command twice
    // has the same effect as once. The button changes its look only after netKeepCard has changed
    // kept.
    kvrNetAction(&ZEF_TYPE_NetKeepCard, NetKeepCard{r->card->id, i < 0 || (uint32_t)i != scene.cardShop.kept});
}

uint64_t nameOn(const Prop* p, const void*) {
    return shopWindow.previewedCard == static_cast<const ShopRow*>(p->data)->card;
}
uint64_t nameTooltip(const Prop* p, const void*) {
    return (uintptr_t) static_cast<const ShopRow*>(p->data)->card->card->description;
}
void namePress(Button* b) {
    // The compact view gives the preview no room, so a name there acts as a plain heading.
    if (shopWindow.compact) return;
    kvrCardShopPreviewToggle(rowOf(b)->card);
}

uint64_t buyEnabled(const Prop* p, const void*) {
    return cardShopBuyRefusal(static_cast<const ShopRow*>(p->data)->card) == nullptr;
}
uint64_t buyTooltip(const Prop* p, const void*) {
    return (uintptr_t)cardShopBuyTooltip(static_cast<const ShopRow*>(p->data)->card);
}
uint64_t buyText(const Prop* p, const void*) {
    ShopRow* r = static_cast<ShopRow*>(p->data);
    // Written again at each evaluation, so a price changed after the row was built still shows.
    // shopCardCreate's callers do change it that late.
    snprintf(r->price, sizeof r->price, "-%u", r->card->price);
    return (uintptr_t)r->price;
}
void buyPress(Button* b) { kvrNetAction(&ZEF_TYPE_NetBuyCard, NetBuyCard{rowOf(b)->card->id}); }

const Card* kindOfRow(Button* b) { return reinterpret_cast<ShopRow*>((uintptr_t)b->data)->card->card; }

// Builds the row for one card: a keep toggle for deals, the name, an information button for kinds
// that have extra information, and the buy button. The row is bound to the card's disposal, so a
// sold or discarded card takes its row with it and the row's card pointer does not outlive the
// card.
ShopRow* shopCardButtons(CardInstance* card) {
    // Colours are read from guiRoot.style while the row is built, so the scope has to be open
    // before the first widget is made.
    GuiStyleScope style(cardTypeStyle(card->card->type));
    ShopRow* r = zefNewL<ShopRow>(LOC, [](ShopRow* x) { barInit(&x->bar, 0); });
    Component* c = &r->bar.component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = "ShopCardRow";
        r->card = card;
        r->bar.fill = 1;
        int32_t nameWidth = 206;
        if (card->location == CARD_LOC_DEAL) {
            ToggleButton* keep = toggleButtonNewL(LOC);
            keep->button.label.component.disposable.name = "ShopKeepToggle";
            keep->button.data = (uint64_t)(uintptr_t)r;
            keep->button.label.leftIcon = Prop{0, r, keepIcon};
            keep->button.label.insetLeft = keep->button.label.insetRight = 3;
            keep->on = Prop{0, r, keepOn};
            keep->toggle = keepPress;
            keep->button.label.component.tooltip = Prop{0, r, keepTooltip};
            barAdd(&r->bar, &keep->button.label.component, 0);
            // The name gives up the width of the keep toggle, so names in deals and projects end
            // at the same place. A toggle 26 wide would leave the name 180 of the 206.
            nameWidth -= componentSizeHint(&keep->button.label.component).x;
        }
        ToggleButton* name = toggleButtonNewL(LOC);
        Label* nl = &name->button.label;
        nl->component.disposable.name = "ShopCardName";
        nl->text = ptrProp(card->card->title);
        nl->alignX = 0.0f;
        nl->insetLeft = 6;
        nl->component.sizeHint.value = propPackSize(nameWidth, 24);
        nl->component.tooltip = Prop{0, r, nameTooltip};
        name->button.data = (uint64_t)(uintptr_t)r;
        name->on = Prop{0, r, nameOn};
        name->toggle = namePress;
        if (shopWindow.compact) nl->background = Background{guiRoot.style->colors[GUI_STYLE_BUTTON], headingPaint};
        barAdd(&r->bar, &nl->component, 1);
        if (card->card->extraInfo) {
            ToggleButton* info = cardExtraInfoButton(&shopWindow.extraInfo, kindOfRow, (uint64_t)(uintptr_t)r);
            barAdd(&r->bar, &info->button.label.component, 0);
        }
        ActionButton* buy = actionButtonNewL(LOC, buyPress);
        Label* bl = &buy->button.label;
        bl->component.disposable.name = "ShopBuyButton";
        bl->text = Prop{0, r, buyText};
        bl->leftIcon = ptrProp(&spr.icons.reputation[0]);
        bl->component.sizeHint.value = propPackSize(48, 24);
        bl->component.tooltip = Prop{0, r, buyTooltip};
        buy->button.data = (uint64_t)(uintptr_t)r;
        buy->enabled = Prop{0, r, buyEnabled};
        barAdd(&r->bar, &bl->component, 0);
        bindDisposal(&card->disposable, &c->disposable);
    } END_TRY
    return r;
}

// Does nothing while the window is closed or its section is not standing, since sectionL makes
// rows for the cards already listed when it runs. The position is limited to the rows present, and
// a row that cannot be inserted is disposed.
void windowCardAdded(CardInstance* card, size_t position) {
    Bar* section = card->location == CARD_LOC_PROJECT ? shopWindow.projects : shopWindow.deals;
    if (!shopWindow.window || !section) return;
    ShopRow* r = shopCardButtons(card);
    TRY {
        FINALLY(EXC_ANY, disposeV, &r->bar.component.disposable);
        barInsert(section, std::min(position, barCount(section)), &r->bar.component, 0);
    } END_TRY
}

// ---- the preview and the big buttons ----

void previewSlotPaint(Component* c, uint64_t) {
    // The compact view sizes the preview to nothing, and the slot would then be painted outside
    // it.
    if (c->w >= (int32_t)CARD_WIDTH && c->h >= (int32_t)CARD_HEIGHT) cardEmptySlotPaint(0, 0);
}

uint64_t previewSize(const Prop*, const void*) {
    return shopWindow.compact ? propPackSize(0, 0) : propPackSize(CARD_WIDTH, CARD_HEIGHT);
}

// Runs whichever way the card face goes, so neither pointer is left dangling.
// kvrCardShopPreviewToggle depends on this to empty the preview.
void previewGone(Listener*, void*, int) {
    shopWindow.previewed = nullptr;
    shopWindow.previewedCard = nullptr;
}

uint64_t bigBuyText(const Prop*, const void*) {
    if (!shopWindow.previewedCard) return (uintptr_t) "Buy";
    snprintf(shopWindow.buyText, sizeof shopWindow.buyText, "-%u Buy", shopWindow.previewedCard->price);
    return (uintptr_t)shopWindow.buyText;
}
uint64_t bigBuyIcon(const Prop*, const void*) {
    return (uintptr_t)(shopWindow.previewedCard ? &spr.icons.reputation[0] : nullptr);
}
uint64_t bigBuyEnabled(const Prop*, const void*) {
    // With nothing in the preview the first operand is null and the refusal test, which reads the
    // card, is skipped.
    return shopWindow.previewedCard && !cardShopBuyRefusal(shopWindow.previewedCard);
}
uint64_t bigBuyTooltip(const Prop*, const void*) {
    return (uintptr_t)(shopWindow.previewedCard ? cardShopBuyTooltip(shopWindow.previewedCard) : nullptr);
}
void bigBuyPress(Button*) {
    if (shopWindow.previewedCard)
        kvrNetAction(&ZEF_TYPE_NetBuyCard, NetBuyCard{shopWindow.previewedCard->id});
}

uint64_t rerollText(const Prop*, const void*) {
    snprintf(shopWindow.rerollText, sizeof shopWindow.rerollText, "-%u Reroll", scene.cardShop.rerollCost);
    return (uintptr_t)shopWindow.rerollText;
}
uint64_t rerollEnabled(const Prop*, const void*) { return cardShopRerollEnabled(); }
uint64_t rerollTooltip(const Prop*, const void*) { return (uintptr_t)cardShopRerollTooltip(); }
void rerollPress(Button*) { kvrNetAction(&ZEF_TYPE_NetShopReroll, NetShopReroll{}); }

uint64_t compactIcon(const Prop*, const void*) {
    return (uintptr_t)&spr.icons.scrollArrows[shopWindow.compact ? 2 : 3];
}
uint64_t compactOn(const Prop*, const void*) { return shopWindow.compact; }
void compactPress(Button*) { shopCompactToggle(); }

void fillerShopPaint(Filler* f, void*) { tiledBackgroundPaint(&f->component, (uint64_t)(uintptr_t)&tex.shopBG); }

// Clears the section pointer in shopWindow that was registered as the listener's data, so
// windowCardAdded stops adding rows to a bar that has gone.
void sectionGone(Listener* key, void*, int) { *static_cast<Bar**>(key->data) = nullptr; }

// Stores the new bar in slot and adds a row for every card already in the list; later cards arrive
// through windowCardAdded.
Bar* sectionL(Bar* column, const char* name, Bar** slot, const AList* cards) {
    Bar* s = barNewLV(LOC);
    s->component.disposable.name = name;
    s->fill = 1;
    barAdd(column, &s->component, 0);
    *slot = s;
    listenerAdd(&s->component.disposable.listeners, nullptr, sectionGone, slot, nullptr, 0, 0);
    for (size_t i = 0; i < cards->count; i++)
        barAdd(s, &shopCardButtons(static_cast<CardInstance*>(cards->slots[i].v))->bar.component, 0);
    return s;
}

// Builds everything below the first child of the frame: lists and reroll button on the left,
// preview and large buy button on the right. shopCompactToggle disposes all of that and calls this
// again, so anything that must survive a change of view cannot be made here.
void populate(Window* w) {
    Bar* content = barNewLH(LOC);
    content->component.disposable.name = "CardShopContent";
    content->fill = 1;
    content->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
    barAdd(&w->frame, &content->component, 1);

    Bar* left = barNewLV(LOC);
    left->fill = 1;
    barAdd(content, &left->component, 0);
    barAdd(left, &headingL("Standard Projects", "ShopProjectsHeading")->component, 0);
    sectionL(left, "ShopProjects", &shopWindow.projects, &scene.cardShop.projects);
    barAdd(left, &headingL("Deals", "ShopDealsHeading")->component, 0);
    sectionL(left, "ShopDeals", &shopWindow.deals, &scene.cardShop.deals);
    Filler* filler = fillerNewL(LOC);
    filler->component.disposable.name = "ShopFiller";
    filler->paintCallback = fillerShopPaint;
    barAdd(left, &filler->component, 1);
    ActionButton* reroll = actionButtonNewL(LOC, rerollPress);
    Label* rl = &reroll->button.label;
    rl->component.disposable.name = "ShopRerollButton";
    rl->text = Prop{0, nullptr, rerollText};
    rl->leftIcon = ptrProp(&spr.icons.reputation[0]);
    rl->component.sizeHint.value = propPackSize(0, 24);
    rl->component.tooltip = Prop{0, nullptr, rerollTooltip};
    reroll->enabled = Prop{0, nullptr, rerollEnabled};
    barAdd(left, &rl->component, 0);

    Bar* right = barNewLV(LOC);
    right->fill = 1;
    barAdd(content, &right->component, 1);
    CardStack* preview = cardStackNewL(LOC);
    preview->component.disposable.name = "ShopPreview";
    // The size is a callback because it depends on the view: a full card normally, nothing when
    // compact.
    preview->component.sizeHint = Prop{0, nullptr, previewSize};
    preview->background = Background{0, previewSlotPaint};
    barAdd(right, &preview->component, 1);
    shopWindow.preview = preview;
    // Once the preview has gone its pointer is null, and kvrCardShopPreviewToggle returns at once.
    clearOnDispose(nullptr, &preview->component.disposable, &shopWindow.preview, sizeof shopWindow.preview);
    ActionButton* buy = actionButtonNewL(LOC, bigBuyPress);
    Label* bl = &buy->button.label;
    bl->component.disposable.name = "ShopPreviewBuyButton";
    bl->text = Prop{0, nullptr, bigBuyText};
    bl->leftIcon = Prop{0, nullptr, bigBuyIcon};
    bl->component.sizeHint.value = propPackSize(0, 24);
    bl->component.tooltip = Prop{0, nullptr, bigBuyTooltip};
    buy->enabled = Prop{0, nullptr, bigBuyEnabled};
    barAdd(right, &bl->component, 0);
}

void windowGone(Listener*, void*, int) {
    // This also clears the compact flag, which makeShopWindow reads back from the window's stored
    // setting when it opens again.
    memset(&shopWindow, 0, sizeof shopWindow);
}

// Registers windowGone before filling the window, so a failure halfway disposes the window and
// leaves shopWindow cleared. The compact flag has to be read before populate, because the rows are
// built differently for each view.
Window* makeShopWindow(void) {
    GuiStyleScope style(shopStyle());
    Window* w = windowNewL(LOC);
    Component* c = &w->component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = "CardShopWindow";
        windowSetTitle(w, "Card Shop");
        shopWindow.window = w;
        listenerAdd(&c->disposable.listeners, nullptr, windowGone, nullptr, nullptr, 0, 0);
        shopWindow.compact = *validateWindowMem(w) ? 1 : 0;
        ToggleButton* t = toggleButtonNewL(LOC);
        t->button.label.component.disposable.name = "ShopCompactToggle";
        t->button.label.component.tooltip = ptrProp("Toggle compact view");
        t->button.label.leftIcon = Prop{0, nullptr, compactIcon};
        t->on = Prop{0, nullptr, compactOn};
        t->toggle = compactPress;
        const size_t n = barCount(&w->titleRow);
        barInsert(&w->titleRow, n ? n - 1 : 0, &t->button.label.component, 0);
        populate(w);
    } END_TRY
    return w;
}

}  // namespace

void shopToggleAction(void) {
    if (shopWindow.window) {
        // windowGone resets shopWindow during the disposal, so the next call opens a new window.
        dispose(&shopWindow.window->component.disposable);
        return;
    }
    Window* w = makeShopWindow();
    if (scene.desktop) desktopAdd(scene.desktop, w);
    if (scene.statusBar) windowSetAnchor(w, &scene.statusBar->component);
    w->anchorAlign = 1.0f;
}

Component* kvrCardShopWindow(void) { return shopWindow.window ? &shopWindow.window->component : nullptr; }
CardInstance* kvrCardShopPreviewed(void) { return shopWindow.previewedCard; }

// Shows the card, or empties the preview if that card is already in it or card is null. With A on
// show, passing A leaves the slot empty and passing B puts B there.
void kvrCardShopPreviewToggle(CardInstance* card) {
    if (!shopWindow.preview) return;
    // Taken before the disposal, since previewGone clears previewedCard and the comparison below
    // would then miss the second press.
    CardInstance* shown = shopWindow.previewedCard;
    if (shopWindow.previewed) dispose(&shopWindow.previewed->disposable);
    if (shown == card || !card) return;
    CardComponent* cc = cardComponentNewL(LOC, card);
    Component* c = &cc->bar.component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        listenerAdd(&c->disposable.listeners, nullptr, previewGone, nullptr, nullptr, 0, 0);
        cardStackAdd(shopWindow.preview, c);
    } END_TRY
    shopWindow.previewed = c;
    // Set once the face is in the stack, so a failure while adding it leaves the preview recorded
    // as empty.
    shopWindow.previewedCard = card;
}

// Switches the view, stores the choice with the window and rebuilds the contents. The card on show
// is dropped, so returning to the full view starts with an empty preview.
void shopCompactToggle(void) {
    Window* w = shopWindow.window;
    if (!w) return;
    shopWindow.compact = !shopWindow.compact;
    *validateWindowMem(w) = shopWindow.compact;
    if (shopWindow.previewed) dispose(&shopWindow.previewed->disposable);
    // The rows paint by the view they were made for: build them again.
    const int32_t oldW = w->component.w;
    while (barCount(&w->frame) > 1) dispose(&barGet(&w->frame, barCount(&w->frame) - 1)->disposable);
    {
        // The rebuild happens outside makeShopWindow's style scope, so the shop's colours have to
        // be put in force again before populate reads them.
        GuiStyleScope style(shopStyle());
        populate(w);
    }
    const GuiPoint size = componentSizeHint(&w->component);
    // Keeps the right edge in place while the width changes: a window at x = 500 that shrinks from
    // 460 to 280 moves to 680, and its right edge stays at 960.
    w->component.x += oldW - size.x;
    w->component.w = size.x;
    w->component.h = size.y;
}

// ---- [SECTION] toolbar ----

namespace {

void shopToggle(Button*) { shopToggleAction(); }
// Reads the window pointer itself, so the toolbar button also follows when the window is closed by
// other means.
uint64_t shopOn(const Prop*, const void*) { return shopWindow.window != nullptr; }

}  // namespace

void kvrCardShopBuildToolbar(Component* container) {
    kvrToolbarToggle(container, "CardShopToggleButton", ptrProp(&spr.icons.reputation2[0]), "Card Shop", shopToggle,
                     Prop{0, nullptr, shopOn}, kvrKeys.Card_Shop_Window_Toggle);
}
