/*
 * Keeps an industry: the stocks, capacities, recipes, counters and power account that one or more
 * structures share. Structures call kvrIndustryProcess from their steps, which settles how many
 * units the stocks, the power limit and the delivered power allow and then moves the goods in one
 * go. The ID registry and the scene hold the industry, and it disposes its structures and its
 * window with it. Save and load cover the changing state only, so card, recipes and capacities
 * have to be set up again by whoever creates it.
 */
#include "structures/Industry.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "Exception.h"
#include "KVRIO.h"
#include "Memory.h"
#include "Scene.h"
#include "cards/Cards.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "structures/Nuclear.h"
#include "structures/Structure.h"

// ---- [SECTION] life cycle ----

void kvrIndustryDispose(Disposable* d) {
    KVRIndustry* ind = reinterpret_cast<KVRIndustry*>(d);
    // Tests for life first, as the player may have closed the window already.
    if (ind->window && disposableIsLive(&ind->window->disposable)) dispose(&ind->window->disposable);
    ind->window = nullptr;
    lhMapUninit(&ind->counters);
    lhMapUninit(&ind->savedCounters);
    pListUninit(&ind->recipes);
}

void kvrIndustryInit(KVRIndustry* ind) {
    memset(ind, 0, sizeof *ind);
    disposableInitL(LOC, &ind->disposable, kvrIndustryDispose);
    ind->disposable.name = "KVRIndustry";
    // Until the maps and the list exist, the dispose callback must not run.
    ind->disposable.disposeCallback = nullptr;
    TRY {
        FINALLY(EXC_ANY, disposeV, &ind->disposable);
        lhMapInit(&ind->counters, 3, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_REF);
        FINALLY(EXC_ANY, [](void* m) { lhMapUninit(static_cast<LHMap*>(m)); }, &ind->counters);
        lhMapInit(&ind->savedCounters, 3, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_REF);
        FINALLY(EXC_ANY, [](void* m) { lhMapUninit(static_cast<LHMap*>(m)); }, &ind->savedCounters);
        pListInit(&ind->recipes, 1, sizeof(KVRRecipe));
    } END_TRY
    ind->disposable.disposeCallback = kvrIndustryDispose;
    // The limit is a share of 255, so a new industry starts with full power.
    ind->powerLimit = 255;
    // Done last, because from here on other code can reach the industry by its ID.
    ind->id = sceneRegisterID(&scene.industryIDs, &ind->disposable);
    bindDisposal(&scene.disposable, &ind->disposable);
}

KVRIndustry* kvrIndustryNewL(Location loc) {
    // The callback pointer tells how far kvrIndustryInit got. While it is null, init has cleaned
    // up after itself; once it is kvrIndustryDispose, the maps exist and a full disposal is
    // needed.
    return zefNewL<KVRIndustry>(loc, [](KVRIndustry* i) {
        TRY {
            kvrIndustryInit(i);
        } CATCH(EXC_ANY) {
            // Registered or bound already: its disposal removes it from both.
            if (i->disposable.disposeCallback == kvrIndustryDispose && disposableIsLive(&i->disposable))
                dispose(&i->disposable);
            RETHROW();
        } END_TRY
    });
}

// Makes s the primary structure, which netPowerLimit inspects, and ties its lifetime to the
// industry. Houses do not come this way: houseInit sets their industry and leaves primary alone.
void kvrIndustryAdopt(KVRIndustry* ind, KVRStructure* s) {
    s->industry = ind;
    ind->primary = s;
    bindDisposal(&ind->disposable, &s->disposable);
}

// Recipes are appended, so attaching the same card twice lists them twice. The hint is kept as a
// bare pointer and its text has to outlive the industry.
void kvrIndustryCardAttach(KVRIndustry* ind, const Card* card, bool setCard) {
    const KVRStructureKind* kind = cardStructureKind(card);
    if (kind) {
        ind->hint.value = (uint64_t)(uintptr_t)kind->hint;
        for (uint32_t i = 0; i < kind->recipeCount; i++) pListAddV(&ind->recipes, 1, &kind->recipes[i]);
    }
    if (setCard) ind->card = card;
}

// ---- [SECTION] production ----

namespace {

// Turns a RES_ bit into its index in a Stash. With several bits set the lowest counts; 0 is not
// allowed, as __builtin_ctz is undefined for it.
uint32_t ordinalOf(int32_t bit) { return (uint32_t)__builtin_ctz((uint32_t)bit); }

}  // namespace

// Runs up to maxUnits of a recipe and returns the number run, which can be zero or negative. pairs
// holds count times a resource bit and its change per unit. Each pair is bounded on its own, so a
// resource should appear only once. With a count of 0 it just buys power and moves no stock.
int kvrIndustryProcessA(uint32_t count, KVRIndustry* ind, uint32_t wattsPerUnit, int32_t maxUnits,
                        const int32_t* pairs) {
    if (wattsPerUnit != 0 && ind->powerLimit == 0) {
        ind->drawn = 0;
        return 0;
    }
    int32_t units = maxUnits;
    uint32_t category = 7;
    if (count == 0) {
        if (maxUnits < 1 || wattsPerUnit == 0) {
            ind->drawn = 0;
            return maxUnits;
        }
    } else {
        for (uint32_t p = 0; p < count; p++) {
            const uint32_t i = ordinalOf(pairs[2 * p]);
            const int32_t delta = pairs[2 * p + 1];
            int64_t bound;
            if (delta > 0) {
                // Room for output: 600000 of capacity, 599995 in stock and 3 a unit leave room for
                // 5 / 3 = 1 unit. A stock well above its capacity gives a negative bound, which
                // callers see as the result.
                bound = ((int64_t)ind->capacity.amount[i] - ind->stock.amount[i]) / delta;
            } else if (delta < 0) {
                // Stock for input: 14 in stock at 5 a unit allow 2 units.
                bound = (int64_t)ind->stock.amount[i] / -(int64_t)delta;
            } else {
                THROW(EXC_ARGUMENT, "Production cannot be zero");
            }
            if (bound < units) units = (int32_t)bound;
        }
        if (units < 1) {
            ind->drawn = 0;
            return units;
        }
        if (wattsPerUnit == 0) {
            ind->drawn = 0;
            goto apply;
        }
        category = 8 + ordinalOf(pairs[0]);
    }
    {
        // The limit scales whole units: 20 possible units at limit 128 give 20 * 128 / 255 = 10.
        const uint32_t allowed = (ind->maxDemand / wattsPerUnit) * ind->powerLimit / 255u;
        if ((uint32_t)units > allowed) units = (int32_t)allowed;
        // The full request is booked as demand before the delivery is known, so a poorly supplied
        // industry still shows all it wants.
        ind->drawn = wattsPerUnit * (uint32_t)units;
        KVRPower* power = &scene.power;
        power->demand += ind->drawn;
        if (category < KVR_POWER_DEMAND_KINDS) power->kindDemand[category] += ind->drawn;
        // The product in 64 bits: satisfaction x drawn passes 2^32 from
        // 16843010 W on, and a large consumer must get what it paid for.
        const uint64_t delivered = ((uint64_t)power->level * ind->drawn + 254) / 255 + ind->carry;
        // Ten units at 250000 W and level 100 receive 980393 W: 3 units run and 230393 W are
        // carried over. The next tick then has 1210786 W, enough for 4 units.
        const uint64_t possible = delivered / wattsPerUnit;
        if (possible < (uint64_t)units) units = (int32_t)possible;
        ind->carry = (uint32_t)(delivered - (uint64_t)wattsPerUnit * (uint32_t)units);
        if (count == 0) return units;
    }
apply:
    // Inputs are taken only for units that were also powered, and the bounds above keep each stock
    // from going below zero or past its capacity.
    for (uint32_t p = 0; p < count; p++)
        ind->stock.amount[ordinalOf(pairs[2 * p])] += units * pairs[2 * p + 1];
    return units;
}

// count is the number of pairs, not of values. Each argument is read as an int, so passing fewer
// or wider ones is undefined behaviour.
int kvrIndustryProcess(uint32_t count, KVRIndustry* ind, uint32_t wattsPerUnit, int32_t maxUnits, ...) {
    int32_t pairs[2 * KVR_RESOURCE_COUNT];
    if (count > KVR_RESOURCE_COUNT) THROW(EXC_ARGUMENT, "Too many recipe pairs: %u", count);
    va_list args;
    va_start(args, maxUnits);
    for (uint32_t i = 0; i < 2 * count; i++) pairs[i] = va_arg(args, int);
    va_end(args);
    return kvrIndustryProcessA(count, ind, wattsPerUnit, maxUnits, pairs);
}

// One Food feeds six ticks: the one that takes it and five from the timer. Each call uses up a
// tick, so a step should call it once.
bool kvrIndustryFood(KVRIndustry* ind) {
    if (ind->foodTimer) {
        ind->foodTimer--;
        return true;
    }
    int32_t& food = ind->stock.amount[ordinalOf(RES_FOOD)];
    if (food > 0) {
        food -= 1;
        ind->foodTimer = 5;
        return true;
    }
    return false;
}

// Rule 0 picks the largest stock and rule 1 the most free room. Rules 2 and 3 pick the lowest bit
// of the mask that is provided or accepted, through x & -x: Goods | Waste gives Goods. The result
// is a single RES_ bit, or 0 if nothing fits.
uint32_t kvrIndustryPickResource(const KVRIndustry* ind, uint32_t mask, uint32_t rule) {
    if (rule == 2) return mask & ind->provide ? (mask & ind->provide) & -(mask & ind->provide) : 0;
    if (rule == 3) return mask & ind->accept ? (mask & ind->accept) & -(mask & ind->accept) : 0;
    if (rule > 3) return 0;
    uint32_t best = 0;
    int64_t bestAmount = 0;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        if (!(mask & (1u << i))) continue;
        const int64_t amount = rule == 0 ? (int64_t)ind->stock.amount[i]
                                         : (int64_t)ind->capacity.amount[i] - ind->stock.amount[i];
        // Starts from 0, so empty stocks or full ones are not picked, and on a tie the lower
        // ordinal wins.
        if (amount > bestAmount) {
            bestAmount = amount;
            best = 1u << i;
        }
    }
    return best;
}

// Looks for connectable structures less than the station range away from a, and among these takes
// the one closest to b. On a tie the first in row order stays. If none is found it returns null
// and *out is 0xFFFFFFFF.
KVRIndustry* kvrIndustryNearest(KVRRect a, KVRRect b, uint32_t* out) {
    const KVRMap* map = &scene.map;
    const int32_t r = scene.ss.trainStationRange;
    const uint32_t r2 = (uint32_t)(r * r);
    int64_t x0 = (int64_t)a.x - r, y0 = (int64_t)a.y - r;
    int64_t x1 = (int64_t)a.x + a.w + r, y1 = (int64_t)a.y + a.h + r;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > map->width) x1 = map->width;
    if (y1 > map->height) y1 = map->height;
    uint32_t best = 0xFFFFFFFFu;
    KVRIndustry* found = nullptr;
    for (int64_t y = y0; y < y1; y++)
        for (int64_t x = x0; x < x1; x++) {
            const KVRStructure* s = map->structureGrid[y][x];
            // The search window is a rectangle, so its corners lie beyond the range; the squared
            // gap sorts those out.
            if (!s || !(s->flags & KVR_STRUCT_CONNECTABLE) || kvrRectGapSquared(s->rect, a) >= r2) continue;
            const uint32_t d = kvrRectGapSquared(s->rect, b);
            if (d < best) {
                best = d;
                found = s->industry;
            }
        }
    if (out) *out = best;
    return found;
}

// ---- [SECTION] saves ----

void kvrIndustrySave(const KVRIndustry* ind, OutputStream* out) {
    kvrIOWriteU(out, KVR_INDUSTRY_VERSION);
    kvrStashWrite(&ind->stock, out);
    kvrIOWriteU(out, ind->carry);
    kvrIOWriteU(out, ind->foodTimer);
    kvrIOWriteU(out, ind->powerLimit);
    kvrIOWriteU(out, (uint32_t)ind->savedCounters.count);
    // Goes from the oldest to the newest, so loading puts the counters back in the same order.
    // Only savedCounters are written, not counters.
    for (const LHMapEntry* e = ind->savedCounters.oldest; e; e = e->newer) {
        kvrIOWriteStr(out, static_cast<const char*>(e->key));
        kvrIOWriteU(out, (uint32_t)e->value.i);
    }
}

namespace {

// What each version of the record brought.
enum : uint32_t {
    INDUSTRY_FOOD_AND_POWER = 1,  // the food timer and the power limit
};
static_assert((uint32_t)KVR_INDUSTRY_VERSION == (uint32_t)INDUSTRY_FOOD_AND_POWER);

}  // namespace

void kvrIndustryLoad(KVRIndustry* ind, InputStream* in) {
    const uint32_t version = kvrIOReadU(in);
    if (version > KVR_INDUSTRY_VERSION) THROW(EXC_FORMAT, "Unsupported industry version %u", version);
    kvrStashRead(&ind->stock, in);
    // The writer keeps only amounts above zero: a negative one would not come back from the next save.
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (ind->stock.amount[i] < 0)
            THROW(EXC_FORMAT, "Negative stock %i of %s", ind->stock.amount[i], kvrResourceByIndex(i)->displayName);
    ind->carry = kvrIOReadU(in);
    // A version 0 record lacks both fields; the industry then keeps what kvrIndustryInit set,
    // timer 0 and limit 255.
    if (version == INDUSTRY_FOOD_AND_POWER) {
        ind->foodTimer = kvrIOReadU(in);
        const uint32_t limit = kvrIOReadU(in);
        if (limit > 255) THROW(EXC_FORMAT, "Bad power limit %u", limit);
        ind->powerLimit = (uint8_t)limit;
    }
    // A counter is at least its key length and its value.
    const uint32_t count = kvrIOReadCount(in, "industry counters", 8);
    for (uint32_t i = 0; i < count; i++) {
        // The key is freed at the end of each round, so the map has to hold a copy of its own.
        char* key = kvrIOReadStr(in);
        TRY {
            FINALLY(0, [](void* k) { ofree(LOC, k); }, key);
            const uint64_t value = kvrIOReadU(in);
            lhMapPut(&ind->savedCounters, key, ASlot{.i = (int64_t)value});
        } END_TRY
    }
}

// ---- [SECTION] commands ----

void netPowerLimit(void* payload) {
    const NetPowerLimit* r = static_cast<const NetPowerLimit*>(payload);
    KVRIndustry* ind = kvrIndustryByID(r->industryID);
    // Only an industry whose window has the limit bar (the nuclear plant's
    // own window has one too): the town's or a mine's limit is no player's
    // to set, and no window could undo it.
    const bool nuclear = ind->primary && ind->primary->write == nuclearPlantWrite;
    if (!ind->limitable && !nuclear) {
        fprintf(stderr, "Power limit for an industry without one: %u\n", r->industryID);
        return;
    }
    // 0 stops the powered routes on their next run without touching the carry, and 255 lifts the
    // limit.
    ind->powerLimit = r->limit;
}

// ---- [SECTION] the window ----

bool kvrIndustryWindowRaise(KVRIndustry* ind) {
    // True means that a live window exists and the caller must not build another, even where there
    // is no desktop to raise it on.
    if (!ind->window || !disposableIsLive(&ind->window->disposable)) return false;
    if (scene.desktop) desktopRaise(scene.desktop, reinterpret_cast<Window*>(ind->window));
    return true;
}

void kvrIndustryWindowShow(KVRIndustry* ind, Component* w) {
    ind->window = w;
    // Sets ind->window back to null when the window is disposed, so that no stale pointer is left
    // for kvrIndustryWindowRaise.
    clearOnDispose(&ind->disposable, &w->disposable, &ind->window, sizeof ind->window);
    kvrIndustryWindowLiftKindRows(w);
    if (scene.desktop) {
        desktopAdd(scene.desktop, reinterpret_cast<Window*>(w));
        desktopPlaceAtMouse(scene.desktop, reinterpret_cast<Window*>(w));
    }
}

// Does not look for an open window; callers try kvrIndustryWindowRaise first. If fill throws, the
// window is disposed before the industry knows of it.
void kvrIndustryWindowOpenWith(KVRIndustry* ind, void (*fill)(Bar*, void*), void* context) {
    Component* w = kvrIndustryWindowCreate(ind);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->disposable);
        fill(&reinterpret_cast<Window*>(w)->frame, context);
    } END_TRY
    kvrIndustryWindowShow(ind, w);
}

void kvrIndustryWindowOpen(KVRStructure* s, uintptr_t, uintptr_t) {
    KVRIndustry* ind = s->industry;
    if (!ind || kvrIndustryWindowRaise(ind)) return;
    Component* w = nullptr;
    {
        // The style holds only while the window is being created; the inner block ends it before
        // the window is shown.
        const GuiStyleScope style(&guiStyleOrange);
        w = kvrIndustryWindowCreate(ind);
    }
    kvrIndustryWindowShow(ind, w);
}
