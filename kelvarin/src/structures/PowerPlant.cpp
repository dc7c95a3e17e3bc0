/*
 * Runs, saves and shows a plant that burns fuel from its industry's stock whenever power supply
 * falls short of demand. powerPlantInit ties the plant to its industry, claims its square of the
 * map and registers a step and a renderer. Each step works out the greatest output from the stock,
 * burns what the shortfall needs, and adds to the running totals in scene.power. The window reads
 * the figures left by the latest step. Building, saving and loading go through the factory
 * helpers.
 */
#include "structures/PowerPlant.h"

#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "NameGen.h"
#include "Scene.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "structures/PlantShared.h"
#include "structures/Nuclear.h"

extern "C" const ZefVariable ZEF_DECL_powerPlantCard;

namespace {

// Indices into the amounts of a Stash, to be kept in line with the RES_FUEL and RES_FOOD flags
// that the industry accepts.
constexpr uint32_t FUEL = 9, FOOD = 7;
constexpr KVRTileWord TILE_WORD = 0x45D00000, CHIMNEY_WORD = 0x45D00100;

void ppStep(void* plant) { ppStepTimer(static_cast<KVRPowerPlant*>(plant)); }
void ppRender(void* plant);
void ppCardPaint(const Card* card, Component* picture, const float* tilt);

const KVRStructureKind KIND = {
    .width = PP_SIZE,
    .height = PP_SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[FUEL],
    .requirement = "Must be placed just above sea level.",
    .terrainCheck = kvrSeaLevelCheck,
    .build = powerPlantBuild,
    .read = powerPlantRead,
    .hint = "Consumes Fuel to generate Power.\nStore more Fuel and deliver Food to increase maximum output.",
};

const char* const WORDS[] = {"Steam Power Plant", "Power Plant", "Combustion", "Power", "Boiler"};

}  // namespace

const Card powerPlantCard = {
    .declaration = &ZEF_DECL_powerPlantCard.head,
    .title = "Steam Power Plant",
    .description = "Generates power from Fuel. Must be placed just above sea level.",
    .type = CT_POWER_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0,
    .cost = 15,
    .paint = ppCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

// ---- [SECTION] life cycle ----

namespace {

// Takes back exactly what powerPlantInit added, so both must use the same constant.
void ppDisposed(Listener*, void*, int) { scene.power.installedMax -= PP_INSTALLED; }

}  // namespace

void powerPlantInit(KVRPowerPlant* p, int32_t x, int32_t y, KVRIndustry* ind) {
    memset(p, 0, sizeof *p);
    // This and the bounds test throw before anything is registered, so a refused plant leaves no
    // trace in the map, the industry or the power totals.
    if (!ind) THROW(EXC_ARGUMENT, "Steam Power Plant requires an industry");
    KVRStructure* s = &p->base;
    KVRMap* map = &scene.map;
    // Two opposite corners are enough for a square. The loop below writes the grid without testing
    // each tile.
    if (!kvrMapContains(map, x, y) || !kvrMapContains(map, x + PP_SIZE - 1, y + PP_SIZE - 1))
        THROW(EXC_ARGUMENT, "Steam Power Plant outside the map at %i %i", x, y);
    kvrStructureInit(s, KVRRect{x, y, PP_SIZE, PP_SIZE}, map->seaLevel, kvrStructureReaderDecl("powerPlantRead"),
                     powerPlantWrite);
    // The listener goes in next to the addition it reverses, so disposal keeps installedMax
    // balanced.
    listenerAdd(&s->disposable.listeners, nullptr, ppDisposed, nullptr, nullptr, 0, 0);
    scene.power.installedMax += PP_INSTALLED;
    kvrStructureNameGenN(s, &nameGenBritish, sizeof WORDS / sizeof WORDS[0], WORDS);
    kvrIndustryCardAttach(ind, &powerPlantCard, true);
    s->select = ppSelect;
    s->tileLayers = kvrPlantConcreteTileLayers;
    // Added to what the industry already holds room for. The fuel capacity is also the divisor in
    // ppMaxUnits, so enlarging the store lowers the output that a given stock allows.
    ind->capacity.amount[FUEL] += PP_FUEL_CAPACITY;
    ind->capacity.amount[FOOD] += 16000;
    ind->accept |= RES_FUEL | RES_FOOD;
    s->industry = ind;
    ind->primary = s;
    bindDisposal(&ind->disposable, &s->disposable);
    s->flags = KVR_FLAGS_INDUSTRY;
    for (int32_t dy = 0; dy < (int32_t)PP_SIZE; dy++)
        for (int32_t dx = 0; dx < (int32_t)PP_SIZE; dx++) {
            // Every tile of the square points back to the plant; the tile at offset (1, 1) alone
            // gets the chimney word.
            map->structureGrid[y + dy][x + dx] = s;
            kvrMapSetTile(map, x + dx, y + dy, dx == 1 && dy == 1 ? CHIMNEY_WORD : TILE_WORD, true);
        }
    instanceListAdd(&scene.tickList, &s->disposable, ppStep, 12.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, ppRender, 1.0, INSTANCE_SEQUENCE_AUTO);
}

KVRPowerPlant* powerPlantNewL(Location loc, int32_t x, int32_t y, KVRIndustry* ind) {
    return kvrStructureNewL<KVRPowerPlant>(loc, [&](KVRPowerPlant* p) { powerPlantInit(p, x, y, ind); });
}

namespace {

KVRStructure* ppNewL(Location loc, int32_t x, int32_t y, KVRIndustry* ind) {
    return &powerPlantNewL(loc, x, y, ind)->base;
}

// The record is the factories' one: version 0 and the position of a 4 x 4 footprint.
const KVRFactoryKind RECORD = {.title = "Steam Power Plant"};
static_assert((uint32_t)PP_SIZE == (uint32_t)KVR_FACTORY_SIZE);

}  // namespace

KVRStructure* powerPlantBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, ppNewL); }

// ---- [SECTION] saves ----

void powerPlantWrite(KVRStructure* s, OutputStream* out) { kvrFactoryWrite(s, out); }

KVRStructure* powerPlantRead(InputStream* in, KVRIndustry* ind) { return kvrFactoryRead(in, ind, &RECORD, ppNewL); }

// ---- [SECTION] the step ----

uint32_t ppMaxUnits(bool fed, int32_t fuel, int32_t capacity) {
    // A store a file emptied of capacity, or a negative stock, gives nothing
    // rather than a division by zero or a wrapped product.
    if (capacity <= 0 || fuel <= 0) return 0;
    // Food raises the rate, and the filling of the fuel store scales it, so a full store gives the
    // whole rate and a half-full one half of it.
    const uint64_t rate = fed ? PP_FED_RATE : PP_UNFED_RATE;
    // Rounds up, as does the next line, so with a positive rate even one unit of fuel yields at
    // least one unit of output. With a rate of 1000, fuel 1 and capacity 3, the result is (1000 +
    // 2) / 3 = 334 watts.
    const uint64_t watts = (rate * (uint64_t)fuel + (uint64_t)capacity - 1) / (uint64_t)capacity;
    const uint64_t units = (watts + PP_UNIT_WATTS - 1) / PP_UNIT_WATTS;
    return units > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)units;
}

uint32_t ppStepTimer(KVRPowerPlant* p) {
    KVRStructure* s = &p->base;
    KVRIndustry* ind = s->industry;
    int32_t* st = ind->stock.amount;
    KVRPower* power = &scene.power;
    // Only a look at the Food: eating it comes with a shortfall.
    const bool fed = ind->foodTimer != 0 || st[FOOD] != 0;
    // Taken from the stock before this step burns any, and kept for the window.
    p->maxUnits = ppMaxUnits(fed, st[FUEL], ind->capacity.amount[FUEL]);
    // The test also keeps the unsigned subtraction below from wrapping.
    if (power->supply < power->demand) {
        kvrIndustryFood(ind);
        // Rounded up to whole units: a shortfall of a single watt asks for one unit, and supply
        // may end up above demand by less than a unit.
        const uint64_t need64 = (power->demand - power->supply + PP_UNIT_WATTS - 1) / PP_UNIT_WATTS;
        const uint32_t need = (uint32_t)need64;
        uint32_t u = p->maxUnits < need ? p->maxUnits : need;
        const uint32_t fuel = st[FUEL] > 0 ? (uint32_t)st[FUEL] : 0;
        // One unit of output burns one unit of fuel, so the stock caps it and cannot fall below
        // zero here. A need of 5 with maxUnits 8 and 3 fuel burns 3.
        if (fuel < u) u = fuel;
        st[FUEL] -= (int32_t)u;
        // Smoke shows only while fuel is burnt. The timer is set to 40 and counted down in the
        // same step, so puffs come at least 40 steps apart, alternating between the two chimneys.
        if (p->smokeTimer == 0 && u != 0 && kvrPlantSmokeShown(s)) {
            const float cy = p->chimney == 0 ? 3.0f : 1.0f;
            kvrPlantSmokePuff(V3{s->rect.x + 3.0f, s->rect.y + cy, s->z * 0.25f + 1.5f});
            p->chimney ^= 1;
            p->smokeTimer = 40;
        }
        const uint64_t made = (uint64_t)u * PP_UNIT_WATTS;
        // Raising the shared supply at once means that a plant of this kind stepped later sees a
        // smaller shortfall.
        power->supply += made;
        power->kindSupply[4] += made;
        p->units = u;
    } else {
        p->units = 0;
    }
    // Read again because burning has changed it. Capacity counts what the remaining fuel could
    // still give, needed or not: maxUnits 8 and 10 fuel less 5 burnt leave 5 units.
    const uint32_t fuel = st[FUEL] > 0 ? (uint32_t)st[FUEL] : 0;
    const uint64_t available = (uint64_t)(p->maxUnits < fuel ? p->maxUnits : fuel) * PP_UNIT_WATTS;
    power->capacity += available;
    power->kindCapacity[4] += available;
    if (p->smokeTimer) p->smokeTimer--;
    return p->smokeTimer;
}

// Output is tested first, so a plant that has just burnt its last fuel still reads as generating
// for that step.
const char* ppStatusText(uint32_t units, int32_t fuel) {
    if (units != 0) return "Generating power";
    return fuel > 0 ? "On standby" : "Out of fuel";
}

const char* ppStatusTooltip(uint32_t units, int32_t fuel) {
    if (units != 0) return "The power plant is generating power to meet demand";
    return fuel > 0 ? "The power plant is ready to begin generating power once there is demand"
                    : "The power plant cannot generate power because it has no fuel";
}

// ---- [SECTION] drawing ----

namespace {

void ppRender(void* self) {
    kvrFactoryRender(static_cast<const KVRStructure*>(self), &models.structures.powerPlant, 2.75f);
}

void ppCardPaint(const Card*, Component* picture, const float* tilt) {
    kvrPlantCardPaint(&models.structures.powerPlant, picture, tilt);
}

// ---- [SECTION] the window ----

const KVRPowerPlant* plantOf(const Prop* p) { return static_cast<const KVRPowerPlant*>(p->data); }
// Without an industry there is no stock, and the window shows the plant as out of fuel.
int32_t fuelOf(const KVRPowerPlant* p) { return p->base.industry ? p->base.industry->stock.amount[FUEL] : 0; }

// Widened to 64 bits before multiplying, so a large unit count does not overflow.
uint64_t maxWatts(const Prop* p, const void*) { return (uint64_t)plantOf(p)->maxUnits * PP_UNIT_WATTS; }
uint64_t unitWatts(const Prop* p, const void*) { return (uint64_t)plantOf(p)->units * PP_UNIT_WATTS; }
uint64_t statusText(const Prop* p, const void*) {
    // The text travels as an integer holding a pointer; this works because the strings are
    // literals that outlive any window.
    return (uintptr_t)ppStatusText(plantOf(p)->units, fuelOf(plantOf(p)));
}
uint64_t statusTooltip(const Prop* p, const void*) {
    return (uintptr_t)ppStatusTooltip(plantOf(p)->units, fuelOf(plantOf(p)));
}
}  // namespace

void ppSelect(KVRStructure* s, uintptr_t, uintptr_t) {
    kvrPlantWindowOpen(s, &kvrPowerStyle, [](Window* w, KVRStructure* p) {
        LinearGrid* grid = kvrPlantGridAdd(w);
        linearGridAdd(grid, &kvrPlantTextLabelNewL("Maximum output")->component);
        linearGridAdd(grid, kvrPlantPowerLabelNewL(Prop{0, p, maxWatts}, "MaximumOutput"));
        Label* status = kvrPlantTextLabelNewL(nullptr, 0, "Status");
        // Bound to functions rather than fixed strings, so text and tooltip come from the plant's
        // current units and fuel whenever they are evaluated.
        status->text = Prop{0, p, statusText};
        status->component.tooltip = Prop{0, p, statusTooltip};
        linearGridAdd(grid, &status->component);
        linearGridAdd(grid, kvrPlantPowerLabelNewL(Prop{0, p, unitWatts}, "Output"));
    });
}
