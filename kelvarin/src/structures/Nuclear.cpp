/*
 * Runs a reactor that turns Ore and Minerals into Metal and grid power, wears down when it is
 * starved and levels its surroundings when its integrity runs out. Built or loaded, a plant passes
 * through nuclearPlantInit, and from then on npStep drives it: stocks and the power limit set the
 * output, the output draws on the stocks, and a shortfall becomes damage. Fatal damage leads
 * through catastrophicFailure to nuclearPlantDetonate, which frees the plant, so nothing may touch
 * it afterwards. The window reads the same fields and stocks live.
 */
#include "structures/Nuclear.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "EventLog.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "NameGen.h"
#include "Particles.h"
#include "Paths.h"
#include "Scene.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "math/Math.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "tiles/TileLayers.h"
#include "tool/IndustryView.h"
#include "vehicles/Train.h"

extern "C" const ZefVariable ZEF_DECL_nuclearPlantCard;

namespace {

// Indices into the industry's stock and capacity arrays, not the RES_ bits that accept and provide
// take.
constexpr uint32_t ORE = 0, METAL = 1, MINERALS = 2, FOOD = 7;
constexpr KVRTileWord TILE_WORD = 0x45D00000, CENTRE_WORD = 0x45D00100;
constexpr KVRTileWord TRACK_BIT = 1u << 21, STRUCTURE_BIT = 1u << 22, SHIPPING_BIT = 1u << 29;

void npRender(void* plant);
void npCardPaint(const Card* card, Component* picture, const float* tilt);

const KVRStructureKind KIND = {
    .width = NP_SIZE,
    .height = NP_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.nuclear[0],
    .requirement = "Must be placed just above sea level.",
    .terrainCheck = kvrSeaLevelCheck,
    .build = nuclearPlantBuild,
    .read = nuclearPlantRead,
    .hint = "Requires Ore, Minerals, and Food.\nConsumes Power (10MW) to produce Power (320MW) and Metal.\n"
            "Catastrophic failure may occur if needs are not met while producing.\nCannot be dismantled.",
};

const char* const WORDS[] = {"Nuclear Power Plant", "Generating Station", "Nuclear", "Atomic", "Energy"};

}  // namespace

const Card nuclearPlantCard = {
    .declaration = &ZEF_DECL_nuclearPlantCard.head,
    .title = "Nuclear Power Plant",
    .description = "Consumes Ore, Minerals, Food and Power to produce Power and Metal. Hazardous if mismanaged.",
    .type = CT_RARE,
    .flags = CARD_STRUCTURE,
    .code = 0,
    .cost = 40,
    .paint = npCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

// ---- [SECTION] life cycle ----

namespace {

// Takes back what nuclearPlantInit added to installedMax; the two must stay paired, or the total
// drifts with each plant that goes.
void npDisposed(Listener*, void*, int) { scene.power.installedMax -= NP_INSTALLED; }

}  // namespace

void nuclearPlantInit(KVRNuclearPlant* p, int32_t x, int32_t y, KVRIndustry* ind) {
    memset(p, 0, sizeof *p);
    // This throw and the bounds check below come before anything is registered, so a refused plant
    // leaves the map and the power totals untouched. Two opposite corners are enough to place the
    // whole square on the map.
    if (!ind) THROW(EXC_ARGUMENT, "Nuclear Power Plant requires an industry");
    KVRStructure* s = &p->base;
    KVRMap* map = &scene.map;
    const KVRRect rect{x, y, NP_SIZE, NP_SIZE};
    if (!kvrMapContains(map, x, y) || !kvrMapContains(map, x + NP_SIZE - 1, y + NP_SIZE - 1))
        THROW(EXC_ARGUMENT, "Nuclear Power Plant outside the map at %i %i", x, y);
    kvrStructureInit(s, rect, map->seaLevel, kvrStructureReaderDecl("nuclearPlantRead"), nuclearPlantWrite);
    // Calling the destroy slot sets off the blast, so a plant caught in another plant's blast
    // starts one of its own.
    s->destroy = nuclearPlantDetonate;
    listenerAdd(&s->disposable.listeners, nullptr, npDisposed, nullptr, nullptr, 0, 0);
    scene.power.installedMax += NP_INSTALLED;
    kvrStructureNameGenN(s, &nameGenBritish, sizeof WORDS / sizeof WORDS[0], WORDS);
    kvrIndustryCardAttach(ind, &nuclearPlantCard, false);
    s->select = npSelect;
    s->tileLayers = kvrPlantConcreteTileLayers;
    ind->capacity.amount[ORE] += 300000;
    ind->capacity.amount[METAL] += 100000;
    ind->capacity.amount[MINERALS] += 300000;
    ind->capacity.amount[FOOD] += 16000;
    ind->accept |= RES_ORE | RES_MINERALS | RES_FOOD;
    ind->provide |= RES_METAL;
    ind->maxDemand = NP_FULL_OUTPUT;
    s->industry = ind;
    p->integrity = NP_FULL_INTEGRITY;
    ind->primary = s;
    bindDisposal(&ind->disposable, &s->disposable);
    s->flags = KVR_FLAGS_INDUSTRY;
    // Each cell of the footprint points back at the plant, which is how the blast loop finds
    // structures; the tile at offset 2, 2 gets a word of its own.
    for (int32_t dy = 0; dy < (int32_t)NP_SIZE; dy++)
        for (int32_t dx = 0; dx < (int32_t)NP_SIZE; dx++) {
            map->structureGrid[y + dy][x + dx] = s;
            kvrMapSetTile(map, x + dx, y + dy, dx == 2 && dy == 2 ? CENTRE_WORD : TILE_WORD, true);
        }
    instanceListAdd(&scene.tickList, &s->disposable, npStep, 9.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, npRender, 1.0, INSTANCE_SEQUENCE_AUTO);
}

KVRNuclearPlant* nuclearPlantNewL(Location loc, int32_t x, int32_t y, KVRIndustry* ind) {
    return kvrStructureNewL<KVRNuclearPlant>(loc, [&](KVRNuclearPlant* p) { nuclearPlantInit(p, x, y, ind); });
}

KVRStructure* nuclearPlantBuild(int32_t x, int32_t y) {
    // The industry exists before the plant, so a throw on the way has to dispose it or it would be
    // left without a structure. Its power limit of 0 makes the target in npStep 0, so a fresh
    // plant stays idle until the limit is raised.
    KVRIndustry* ind = kvrIndustryNewL(LOC);
    KVRStructure* s = nullptr;
    TRY {
        FINALLY(EXC_ANY, disposeV, &ind->disposable);
        ind->powerLimit = 0;
        s = &nuclearPlantNewL(LOC, x, y, ind)->base;
    } END_TRY
    return s;
}

// ---- [SECTION] saves ----

void nuclearPlantWrite(KVRStructure* s, OutputStream* out) {
    // The order of these writes is the record's format, and nuclearPlantRead must follow it.
    // smokeTimer is left out and starts from 0 after loading.
    const KVRNuclearPlant* p = reinterpret_cast<const KVRNuclearPlant*>(s);
    kvrIOWriteU(out, NP_VERSION);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    kvrIOWriteU(out, p->output);
    kvrIOWriteU(out, p->integrity);
    kvrIOWriteU(out, p->warningTimer);
}

namespace {

// What each version of the record brought.
enum : uint32_t {
    NUCLEAR_WARNING_TIMER = 1,  // the warning timer
};
// Raising NP_VERSION fails to compile until this check, and with it the enum above, is brought up
// to date.
static_assert((uint32_t)NP_VERSION == (uint32_t)NUCLEAR_WARNING_TIMER);

}  // namespace

KVRStructure* nuclearPlantRead(InputStream* in, KVRIndustry* ind) {
    const uint32_t version = kvrIOReadU(in);
    if (version > NP_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t xy[2];
    inputStreamReadFullyL(in, LOC, sizeof xy, xy);
    const uint32_t output = kvrIOReadU(in), integrity = kvrIOReadU(in);
    // Version 0 records end before the timer; reading it regardless would swallow bytes of
    // whatever follows.
    const uint32_t warning = version >= NUCLEAR_WARNING_TIMER ? kvrIOReadU(in) : 0;
    // Figures no plant reaches would show as more than full or never warn again.
    if (output > NP_FULL_OUTPUT) THROW(EXC_FORMAT, "Bad nuclear output %u", output);
    if (integrity > NP_FULL_INTEGRITY) THROW(EXC_FORMAT, "Bad nuclear integrity %u", integrity);
    if (warning > 0xFFFF) THROW(EXC_FORMAT, "Bad nuclear warning timer %u", warning);
    if (!ind) THROW(EXC_FORMAT, "Nuclear Power Plant requires an industry");
    kvrStructureBoundsCheck(xy[0], xy[1], NP_SIZE, NP_SIZE);
    // Built after every check on the record, because construction already registers the plant in
    // the map and the lists.
    KVRNuclearPlant* p = nuclearPlantNewL(LOC, xy[0], xy[1], ind);
    p->output = output;
    p->integrity = integrity;
    p->warningTimer = (uint16_t)warning;
    return &p->base;
}

// ---- [SECTION] the step ----

namespace {

void logEvent(uint32_t quality, uint32_t kind, const KVREventSubject* subject, const char* format, ...) {
    va_list args;
    va_start(args, format);
    kvrEventLogVA(&scene.eventLog, quality, kind, subject, format, args);
    va_end(args);
}

// A rectangle holds no pointer to the structure, so the event stays valid once the structure is
// destroyed. The integrity warning in npStep points at the plant itself, which is still standing
// then.
KVREventSubject rectSubject(KVRRect r) {
    KVREventSubject subject{};
    subject.rect = {r.x, r.y, r.w, r.h};
    return subject;
}

void catastrophicFailure(KVRNuclearPlant* p) {
    KVRStructure* s = &p->base;
    const uint32_t gain = (uint32_t)NP_STIGMA << scene.stigmaExponent;
    scene.ss.stigma += gain;
    scene.ss.gainedStigma += gain;
    // A deathStigma of 0 switches this ending off, and a game that is already over is not ended
    // again.
    if (scene.ss.deathStigma != 0 && scene.ss.stigma >= scene.ss.deathStigma && !scene.ss.gameOver)
        sceneSetGameOver(3);
    const KVREventSubject subject = rectSubject(s->rect);
    logEvent(KVREVQ_CATASTROPHIC, KVR_EVENT_SUBJECT_RECT, &subject, "%s has suffered a catastrophic failure",
             s->disposable.name);
    if (sounds.explosion.data) soundPlay(&sounds.explosion);
    // Comes last because it frees the plant; the log line above still needs its name.
    nuclearPlantDetonate(s);
}

}  // namespace

void npStep(void* self) {
    KVRNuclearPlant* p = static_cast<KVRNuclearPlant*>(self);
    KVRIndustry* ind = p->base.industry;
    int32_t* st = ind->stock.amount;
    const int32_t* cap = ind->capacity.amount;
    const uint64_t P = NP_FULL_OUTPUT;
    // e becomes the number of units this tick can really make: the least of a third of the Ore, a
    // third of the Minerals, the free space for Metal and NP_UNITS_MAX. With 90 Ore, 60 Minerals
    // and room for 50 Metal it is 20, if the cap allows that. A Metal stock above its capacity
    // makes the room negative, hence the clamp at 0.
    int64_t e = st[ORE] / 3;
    const int64_t room = (int64_t)cap[METAL] - st[METAL];
    if (room < e) e = room;
    if (NP_UNITS_MAX < e) e = NP_UNITS_MAX;
    if (st[MINERALS] / 3 < e) e = st[MINERALS] / 3;
    if (e < 0) e = 0;
    // Sixty units correspond to full output, so e = 30 supports half of it.
    const uint64_t maxIn = (uint64_t)e * P / 60;
    // A limit of 255 asks for full output, 51 for a fifth of it.
    const uint64_t target = (uint64_t)ind->powerLimit * P / 255;
    if (maxIn != 0 && target != 0 && kvrIndustryFood(ind)) {
        const uint64_t goal = maxIn < target ? maxIn : target;
        const double up = (double)p->output + NP_RAMP;
        if (p->output < goal) p->output = (uint32_t)(up < (double)goal ? up : (double)goal);
        else if ((double)p->output > (double)goal + NP_RAMP) p->output = (uint32_t)((double)p->output - NP_RAMP);
        else p->output = (uint32_t)goal;
    } else if (p->output <= 2222) {
        // From 2222 down the rundown ends in one step, and reaching exactly 0 is what puts the
        // plant on the idle path below.
        p->output = 0;
    } else {
        p->output = (uint32_t)((double)p->output - NP_RAMP);
    }
    // An idle plant neither draws from the grid nor supplies it, and it takes no damage. It
    // regains NP_RECOVERY a step up to full integrity while its timers run down.
    if (p->output == 0) {
        if (p->integrity <= NP_FULL_INTEGRITY - 1) {
            const uint32_t up = p->integrity + NP_RECOVERY;
            p->integrity = up < NP_FULL_INTEGRITY ? up : NP_FULL_INTEGRITY;
        }
        if (p->warningTimer) p->warningTimer--;
        if (p->smokeTimer) p->smokeTimer--;
        return;
    }
    KVRPower* power = &scene.power;
    power->demand += NP_GRID_DRAW;
    power->kindDemand[4] += NP_GRID_DRAW;
    power->supply += p->output;
    power->capacity += p->output;
    power->kindSupply[5] += p->output;
    power->kindCapacity[5] += p->output;
    // The grid level sets the base damage before any shortfall is added: level 255 gives -55,
    // which heals, 200 gives 0, and 100 costs 100 integrity this step.
    int64_t damage = 200 - (int64_t)power->level;
    // Output too small for a whole unit waits in carry, so a slow plant still consumes in
    // proportion. If P were 6000 and carry 0, an output of 250 would give 15000 / 6000 = 2 units
    // and leave 3000 / 60 = 50.
    const uint64_t energy = (uint64_t)p->output + ind->carry;
    const uint64_t units = energy * 60 / P;
    if (units == 0) {
        ind->carry = (uint32_t)energy;
    } else {
        // energy - units x P / 60, exactly: the difference is never negative.
        ind->carry = (uint32_t)((energy * 60 - units * P) / 60);
        // units is what the output calls for, e what the stocks allow. They part when supplies
        // fail faster than the output can ramp down: with 10 called for and 7 possible, the plant
        // uses 21 Ore and 21 Minerals, makes 7 Metal and takes 300 extra damage.
        const int64_t made = (int64_t)units < e ? (int64_t)units : e;
        st[ORE] -= (int32_t)(3 * made);
        st[MINERALS] -= (int32_t)(3 * made);
        st[METAL] += (int32_t)made;
        damage += ((int64_t)units - made) * 100;
    }
    KVRStructure* s = &p->base;
    if (p->smokeTimer == 0 && kvrPlantSmokeShown(s)) {
        kvrPlantSmokePuff(V3{s->rect.x + 2.241667f, s->rect.y + 1.01f, s->z * 0.25f + 1.75f});
        p->smokeTimer = NP_SMOKE_PERIOD;
    }
    if (damage < 0) {
        // Well supplied: integrity only recovers; there is nothing to fail or warn about.
        const uint64_t up = (uint64_t)p->integrity - damage;
        // damage is negative here, so up lies above the old integrity: 1000 with a damage of -55
        // gives 1055.
        p->integrity = up < NP_FULL_INTEGRITY ? (uint32_t)up : (uint32_t)NP_FULL_INTEGRITY;
        if (p->warningTimer) p->warningTimer--;
    } else if ((uint64_t)damage >= p->integrity) {
        // Damage equal to what is left already counts as failure, so the subtraction in the last
        // branch cannot reach 0 or wrap below it.
        catastrophicFailure(p);
        return;  // the plant is gone
    } else {
        p->integrity -= (uint32_t)damage;
        if (p->warningTimer == 0) {
            KVREventSubject subject{};
            subject.object = &s->disposable;
            logEvent(KVREVQ_ANGRY, KVR_EVENT_SUBJECT_BUILDING, &subject, "Integrity is dropping at %s!",
                     s->disposable.name);
            p->warningTimer = NP_WARNING_PERIOD;
        } else {
            p->warningTimer--;
        }
    }
    if (p->smokeTimer) p->smokeTimer--;
}

// ---- [SECTION] the blast ----

namespace {

bool blastTrain(void* train, void*) {
    trainBlastDestroy(static_cast<Train*>(train));
    return false;
}

}  // namespace

void nuclearPlantDetonate(KVRStructure* s) {
    // The explosion frees the plant: what the blast reaches is measured from a copy.
    const KVRRect r = s->rect;
    const uint8_t z = s->z;
    kvrBlastParticleNewL(LOC, V3{r.x + r.w / 2.0f, r.y + r.h / 2.0f, (z + 1) * 0.25f}, 17.0f);
    kvrStructureExplode(s);
    KVRMap* map = &scene.map;
    const int64_t reach = NP_BLAST_REACH;
    const int64_t x0 = r.x - reach > 0 ? r.x - reach : 0, y0 = r.y - reach > 0 ? r.y - reach : 0;
    int64_t x1 = (int64_t)r.x + r.w + reach, y1 = (int64_t)r.y + r.h + reach;
    if (x1 > map->width) x1 = map->width;
    if (y1 > map->height) y1 = map->height;
    if (x0 >= x1 || y0 >= y1) return;
    // Trains go first, while the tiles still carry their track bits; the second pass turns such
    // tiles into debris. This pass covers the whole clipped square, not just the circle.
    for (int64_t row = y0; row < y1; row++)
        for (int64_t col = x0; col < x1; col++)
            if (kvrMapTile(map, (int32_t)col, (int32_t)row) & TRACK_BIT)
                kvrPathsForTrainsAt(&map->paths, (int32_t)col, (int32_t)row, blastTrain, nullptr);
    for (int64_t row = y0; row < y1; row++)
        for (int64_t col = x0; col < x1; col++) {
            // Offsets are doubled so that the middle of an odd footprint stays a whole number: ten
            // rows past r.y with a height of 5 gives 20 - 5 = 15, meaning 7.5 tiles.
            // NP_BLAST_RADIUS2 is therefore compared with four times the squared distance.
            const int64_t dy = 2 * row - 2 * (int64_t)r.y - r.h, dx = 2 * col - 2 * (int64_t)r.x - r.w;
            if (dy * dy + dx * dx > NP_BLAST_RADIUS2) continue;
            KVRStructure* hit = map->structureGrid[row][col];
            if (hit && hit->destroy) {
                if (!(hit->flags & 0x61Cu)) {
                    const KVREventSubject subject = rectSubject(hit->rect);
                    logEvent(KVREVQ_FAIL, KVR_EVENT_SUBJECT_RECT, &subject, "%s was destroyed in the blast",
                             hit->disposable.name);
                }
                hit->destroy(hit);
            }
            // Read after the destroy call, so it shows the tile as the removal left it. Shipping
            // tiles and tiles that still carry a structure keep their word.
            const KVRTileWord word = kvrMapTile(map, (int32_t)col, (int32_t)row);
            if (word & (SHIPPING_BIT | STRUCTURE_BIT)) continue;
            // The variant, 0 to 3, comes from the tile's index in the map, so it does not depend
            // on the order in which things were hit.
            const uint32_t v = ((uint32_t)iNoiseI((int32_t)(col + row * map->width)) >> 16) & 3u;
            kvrMapSetTile(map, (int32_t)col, (int32_t)row, NP_DEBRIS + v, true);
        }
}

// ---- [SECTION] drawing ----

namespace {

void npRender(void* self) {
    kvrFactoryRender(static_cast<const KVRStructure*>(self), &models.structures.nuclear, 2.0f);
}

void npCardPaint(const Card*, Component* picture, const float* tilt) {
    kvrPlantCardPaint(&models.structures.nuclear, picture, tilt);
}

}  // namespace

// ---- [SECTION] the window ----

uint32_t npIntegrityPercent(uint32_t integrity) {
    // Rounds to the nearest percent, with 1 << 26 as 100: adding half the divisor makes 1 << 25
    // show 50 and anything under about half a percent show 0. The product needs 64 bits, since 100
    // << 26 does not fit in 32.
    return (uint32_t)(((uint64_t)integrity * 100 + (1u << 25)) >> 26);
}

const char* npIntegrityText(char* buffer, size_t size, uint32_t integrity) {
    snprintf(buffer, size, "Integrity: %u%%", npIntegrityPercent(integrity));
    return buffer;
}

namespace {

uint64_t integrityLabelText(const Prop* p, const void*) {
    IntLabel* l = static_cast<IntLabel*>(p->data);
    return (uintptr_t)npIntegrityText(l->buffer, l->bufferSize, (uint32_t)propRead(&l->value, l));
}

constexpr uint32_t RED = 0xFFFF0000u;

// What a red row reads: the plant, the resource (or the input power row)
// and the colour of the style it was built in.
struct Warning {
    const KVRNuclearPlant* plant;
    uint32_t resource;
    uint32_t normal;
};
// Lies outside the resource indices, so warns must deal with it before it indexes the stock array.
constexpr uint32_t INPUT_POWER = ~0u;

bool warns(const KVRNuclearPlant* p, uint32_t resource) {
    const KVRIndustry* ind = p->base.industry;
    // A target alone is enough for a row to warn, which shows the player what keeps an idle plant
    // from starting.
    const bool producing = p->output != 0, targeted = ind->powerLimit != 0;
    if (resource == INPUT_POWER) {
        const KVRPower* power = &scene.power;
        // While producing, a grid level short of 255 warns. With a target set, the row also warns
        // when the last recorded capacity would not carry the plant's draw on top of the last
        // demand.
        return (producing && power->level != 255) ||
               (targeted && power->lastDemand + NP_GRID_DRAW > power->lastCapacity);
    }
    if (!producing && !targeted) return false;
    const int32_t amount = ind->stock.amount[resource];
    switch (resource) {
        case ORE:
        case MINERALS: return amount <= 2;  // not a unit of output
        case FOOD: return amount == 0;
        default: return amount >= ind->capacity.amount[resource];
    }
}

uint64_t warningColour(const Prop* p, const void*) {
    const Warning* w = static_cast<const Warning*>(p->data);
    return warns(w->plant, w->resource) ? RED : w->normal;
}

}  // namespace

namespace {

// A throw while the rows are being added disposes the half-built window. The warning records
// belong to the window and go with it, because the rows' colour properties keep their addresses.
Component* npWindowNewL(KVRStructure* s) {
    KVRNuclearPlant* p = reinterpret_cast<KVRNuclearPlant*>(s);
    KVRIndustry* ind = s->industry;
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->title.text.value = (uint64_t)(uintptr_t)s->disposable.name;
        kvrIndustryWindowViewAdd(w, ind);
        const uint32_t normal = guiRoot.style ? guiRoot.style->colors[GUI_STYLE_LABEL_TEXT] : 0xFF000000u;
        const uint32_t panel = guiRoot.style ? guiRoot.style->colors[GUI_STYLE_LABEL_BG] : 0;
        Label* d = kvrPlantTextLabelNewL(
            "Requires Ore, Minerals, Food, and sufficient Power to increase output. Takes damage if there is "
            "insufficient Ore, Minerals or Power while producing, or if Metal is full.",
            0, "Description");
        d->wrapWidth = 248;
        d->background = solidBackground(panel);
        barAdd(&w->frame, &d->component, 0);
        Warning* warnings = static_cast<Warning*>(ocallocL(LOC, 5 * sizeof(Warning)));
        delOnDispose(&w->component.disposable, warnings);
        LinearGrid* resources = linearGridNewL(LOC, 3, 0);
        resources->component.disposable.name = "ResourceGrid";
        resources->background = solidBackground(panel);
        barAdd(&w->frame, &resources->component, 0);
        linearGridSetWeight(resources, 0, 1);
        const uint32_t order[4] = {ORE, MINERALS, FOOD, METAL};
        for (int i = 0; i < 4; i++) {
            warnings[i] = Warning{p, order[i], normal};
            const Prop colour{0, &warnings[i], warningColour};
            kvrResourceRowAdd(resources, ind, order[i], &colour);
        }
        warnings[4] = Warning{p, INPUT_POWER, normal};
        LinearGrid* grid = linearGridNewL(LOC, 2, 0);
        barAdd(&w->frame, &grid->component, 0);
        linearGridSetWeight(grid, 0, 1);
        const struct {
            const char* text;
            const char* tooltip;
            // Holds either a constant or a pointer to the plant's output, so the third row follows
            // the plant while the first two stand still.
            Prop watts;
            const char* name;
        } rows[] = {
            {"Input power",
             "The power consumed by this power plant while producing.\nNet power production will be negative until "
             "the output exceeds this value.",
             intProp((int32_t)NP_GRID_DRAW), "InputPower"},
            {"Maximum output", "The peak power production that can be achieved by this power plant.",
             intProp((int32_t)NP_FULL_OUTPUT), "MaximumOutput"},
            {"Current output",
             "The current power production of the power plant.\nConsumption/production of Ore, Minerals and Metal "
             "are proportional to this.",
             uintPtrProp(&p->output), "CurrentOutput"},
        };
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
            const auto& r = rows[i];
            Label* l = kvrPlantTextLabelNewL(r.text);
            l->component.tooltip = ptrProp(r.tooltip);
            linearGridAdd(grid, &l->component);
            Label* v = reinterpret_cast<Label*>(kvrPlantPowerLabelNewL(r.watts, r.name));
            linearGridAdd(grid, &v->component);
            if (i == 0) l->textColour = v->textColour = Prop{0, &warnings[4], warningColour};
        }
        Component* limit = kvrIndustryPowerStateBarNew(ind);
        barAdd(&w->frame, limit, 0);
        Bar* limitBar = reinterpret_cast<Bar*>(limit);
        for (size_t i = 0; i < barCount(limitBar); i++)
            barGet(limitBar, i)->tooltip = ptrProp(
                "The target output power of the power plant.\nThe current value will adjust to this over time.");
        reinterpret_cast<Label*>(barGet(limitBar, 0))->text = ptrProp("Target");
        ProgressLabel* bar = progressLabelNewL0(LOC, 24);
        bar->intLabel.value = uintPtrProp(&p->integrity);
        bar->intLabel.label.text = Prop{0, &bar->intLabel, integrityLabelText};
        bar->max = intProp((int32_t)NP_FULL_INTEGRITY);
        bar->fillColour = valueProp(0xFF008000);
        bar->emptyColour = valueProp(0xFFFF0000);
        bar->intLabel.label.leftIcon = ptrProp(&spr.icons.cross[0]);
        bar->intLabel.label.component.disposable.name = "Integrity";
        bar->intLabel.label.component.tooltip = ptrProp(
            "Catastrophic failure results if the integrity reaches 0.\nDrops if not all requirements are met while "
            "producing.\nRecovers slowly otherwise.");
        barAdd(&w->frame, &bar->intLabel.label.component, 0);
    } END_TRY
    return &w->component;
}

}  // namespace

void npSelect(KVRStructure* s, uintptr_t, uintptr_t) {
    KVRIndustry* ind = s->industry;
    if (!ind || kvrIndustryWindowRaise(ind)) return;
    Component* w = nullptr;
    {
        // The style applies only while the window is built; npWindowNewL copies the colours it
        // needs, such as the normal one in Warning, before the scope ends.
        const GuiStyleScope style(&kvrPowerStyle);
        w = npWindowNewL(s);
    }
    kvrIndustryWindowShow(ind, w);
}
