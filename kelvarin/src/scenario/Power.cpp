// The Electric power tutorial: the Train Core's solar power, the sun and
// wind meters, the power balance and a shortage, an industry's power
// slider, a wind farm and a dam from cards, electrified rail, and the power
// monitor. It starts paused with three trains already about; it ends when
// the Plastics Plant's slider is back at full. The script runs once per
// frame, paused or not.
#include "scenario/Power.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "Exception.h"
#include "Map.h"
#include "MapGen.h"
#include "Memory.h"
#include "Paths.h"
#include "Scene.h"
#include "cards/Cards.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/TutorialShared.h"
#include "structures/Dam.h"
#include "structures/Industry.h"
#include "structures/PlasticsPlant.h"
#include "structures/Structure.h"
#include "structures/TownHall.h"
#include "structures/TrainCore.h"
#include "structures/TrainStation.h"
#include "structures/Turntable.h"
#include "structures/WindFarm.h"
#include "tool/CoreTools.h"
#include "tool/PowerTools.h"
#include "tool/RailConstruction.h"
#include "tool/ScenarioTools.h"
#include "tool/StructureBuild.h"
#include "vehicles/Train.h"

namespace {

constexpr int32_t SIZE = TUT_MAP_SIZE;
constexpr uint8_t GROUND = 11, RIDGE = 25, VALLEY = 0;
constexpr int32_t CORE_X = 31, CORE_Y = 31;
constexpr uint8_t LIMIT_FULL = 255;
constexpr uint8_t WAIT_FOREVER = 255;
constexpr const char* WIND_STATION = "Wind Station";

// The stages that pause or run the game, in the order the script meets
// them; `step` holds the last one done, so that each acts once (and a
// loaded game does not act again).
enum : uint32_t {
    PAUSE_STEP_START = 0,
    PAUSE_STEP_RUN = 1,      // after the sun meter
    PAUSE_STEP_HALT = 2,     // for the power slider
    PAUSE_STEP_RESUME = 3,   // the slider is down
};

// What the script works with, looked up by the resume branch and checked
// again on every call by identifier: the player may demolish any of it.
struct PowerRefs {
    uint32_t supply, electric, town;  // trains
    uint32_t plasticsStation, townStation;
    uint32_t plant;  // the Plastics Station's industry
};
PowerRefs refs;

template <typename T>
T* byID(const KVRIDRegistry& r, uint32_t id) {
    const uint64_t key = id;
    const LHMapEntry* e = id ? lhMapGetEntry(&r.objects, &key) : nullptr;
    return e ? static_cast<T*>(e->value.v) : nullptr;
}

const ZefFunction* stationReader() { return kvrStructureReaderDecl("kvrTrainStationRead"); }
bool isStation(const KVRStructure* s) { return s && s->reader == stationReader(); }

// The last train station with the name in structure order, or null.
KVRTrainStation* stationNamed(const char* name) {
    KVRTrainStation* found = nullptr;
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        KVRStructure* s = static_cast<KVRStructure*>(e->value.v);
        if (isStation(s) && s->disposable.name && strcmp(s->disposable.name, name) == 0)
            found = reinterpret_cast<KVRTrainStation*>(s);
    }
    return found;
}

KVRIndustry* plant() {
    KVRIndustry* i = byID<KVRIndustry>(scene.industryIDs, refs.plant);
    return i && i->primary ? i : nullptr;
}
Train* electricTrain() { return byID<Train>(scene.trainIDs, refs.electric); }

// The primary structure of the first industry built from the card, or null.
KVRStructure* builtFrom(const Card* card) {
    const KVRIndustry* i = scnFindIndustryByCard(card);
    return i ? i->primary : nullptr;
}

// ---- [SECTION] stage helpers ----

bool hovering(const char* name) { return guiPointerIn(scnFindChild(reinterpret_cast<Component*>(scene.gui), name)); }

// Pausing as the pause command does, without its lock (the script holds
// the pause control locked while it decides).
void setPaused(bool paused) {
    if ((scene.ss.paused != 0) == paused) return;
    scene.ss.paused = paused;
    sceneSetRunning(paused ? 0 : 1);
    if (scene.ss.pauseMode != 1) sceneShowPausePane(paused);
}

// The pause change of a stage, the first time the script gets there.
void pauseStage(KVRScenarioState* st, uint32_t stage, bool paused) {
    if (st->step >= stage) return;
    st->step = stage;
    setPaused(paused);
}

Component* railChild(const char* name) { return rcWindow ? scnFindChild(&rcWindow->component, name) : nullptr; }

// The named control of the rail window, or the window's toolbar button while it is closed.
void highlightRailChild(const char* name) {
    if (rcWindow) scnHighlightComponent(railChild(name));
    else scnHighlightGUI("RailConstructionToggleButton");
}

// ---- [SECTION] the Wind Station ----

uint8_t cornerMax(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const uint8_t a = kvrMapGetHeight(&scene.map, x0, y0), b = kvrMapGetHeight(&scene.map, x1, y1);
    return a > b ? a : b;
}

}  // namespace

// Whether the station tile (col, row) and the turntable at (col, row +
// step) may go there: both on the map, the station's two ends level (the
// higher corner of its north side equals that of its south side), and both
// tiles free as the rail builder would find them: no structure, no train,
// no bridge or tunnel, no water.
bool powerWindSiteFree(int32_t col, int32_t row, int32_t step) {
    const KVRMap* map = &scene.map;
    const int32_t tableRow = row + step;
    if (!kvrMapContains(map, col, row) || !kvrMapContains(map, col, tableRow)) return false;
    if (cornerMax(col, row, col + 1, row) != cornerMax(col, row + 1, col + 1, row + 1)) return false;
    const KVRRect station{col, row, 1, 1}, table{col, tableRow, 1, 1};
    if (structureBuildScan(&station, 1, SBT_TRAIN_STATION, nullptr, false) != SBR_OK) return false;
    const int direction = step > 0 ? 1 : 3;
    if (structureBuildScan(&table, direction, SBT_TURNTABLE, nullptr, false) != SBR_OK) return false;
    return !tsTrainOn(station) && !tsTrainOn(table);
}

// The Wind Station's tile beside the farm at rect, and the way to its
// turntable (+1 south, -1 north). A farm in the south half searches from
// the row above it southwards, one in the north half from the row below it
// northwards, first in the column west of it and, when that lies off the
// map or has no free row, in the column east of it. False when no row of
// either will do.
bool powerWindSiteFind(KVRRect farm, int32_t* col, int32_t* row, int32_t* step) {
    const KVRMap* map = &scene.map;
    const int32_t height = (int32_t)map->height;
    const int32_t dir = farm.y > 31 ? 1 : -1;
    const int32_t from = dir > 0 ? farm.y - 1 : farm.y + farm.h;
    const int32_t stop = dir > 0 ? height - 1 : 0;  // the turntable stays on the map
    const int32_t columns[2] = {farm.x - 1, farm.x + farm.w};
    for (const int32_t c : columns) {
        if (c < 0 || c >= (int32_t)map->width) continue;
        for (int32_t r = from; dir > 0 ? r < stop : r > stop; r += dir) {
            if (r < 0 || r >= height) continue;
            if (!powerWindSiteFree(c, r, dir)) continue;
            *col = c;
            *row = r;
            *step = dir;
            return true;
        }
    }
    return false;
}

namespace {

// Stage 15: the station the electric train is to reach, on the farm's
// industry, with a turntable past its end. All or nothing.
void buildWindStation(KVRStructure* farm) {
    int32_t col = 0, row = 0, step = 0;
    if (!powerWindSiteFind(farm->rect, &col, &row, &step)) return;
    TRY {
        KVRTrainStation* station =
            kvrTrainStationNewL(LOC, col, row, 1, TS_VERTICAL | TS_ELECTRIFIED, farm->industry, WIND_STATION);
        TRY {
            FINALLY(EXC_ANY, disposeV, &station->base.disposable);
            kvrTurntableNewL(LOC, col, row + step, step > 0 ? 1 : 3);
        } END_TRY
        if (sounds.structureBuild1.data) soundPlay(&sounds.structureBuild1);
    } CATCH(EXC_ANY) {
        // The site was free a moment ago; the next frame looks again.
        fputs("Could not build the Wind Station", stderr);
        exceptionFilePrint(stderr);
    } END_TRY
}

bool goalStation(int32_t col, int32_t row, const KVRStructure* goal) {
    return kvrMapContains(&scene.map, col, row) && scene.map.structureGrid[row][col] == goal;
}

// ---- [SECTION] the script ----

void electricPowerStep(KVRScenarioState* st) {
    scene.ss.controlLocks = 0xFFFFFFFFu;
    KVRStructure* core = scene.trainCore;

    ScenarioMessage* m = scnMessage(scnKey("INF0"),
                                    "Electrical Power is used for industrial processes, electric locomotives, and "
                                    "houses in the Town.");
    m->status = SCN_INFO;

    m = scnMessage(scnKey("INF1"), "Click on the Train Core.");
    if (m->status != SCN_DONE) {
        if (!ctWindow()) {
            scnHighlightStructure(core);
            scnHighlightGUI("TrainCoreToggleButton");
            return;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("INF2"), "The Train Core produces a modest amount of solar power.");
    if (tutInfoWait(m, 239)) {
        if (Window* w = ctWindow()) scnHighlightChild(&w->component, "PowerLabel");
        return;
    }

    m = scnMessage(scnKey("INF3"),
                   "Solar power depends on the sun meter in the lower right. Hold the mouse cursor over the sun "
                   "meter for 1 second.");
    if (m->status != SCN_DONE) {
        if (hovering("Sun")) m->ticks++;
        else m->ticks = 0;
        if (m->ticks <= 60) {
            scnHighlightGUI("Sun");
            return;
        }
        tutSetDone(m);
    }

    pauseStage(st, PAUSE_STEP_RUN, false);

    m = scnMessage(scnKey("INF4"), "Your current power generation/power usage is displayed in the lower left.");
    if (tutInfoWait(m, 239)) {
        scnHighlightGUI("PowerState");
        return;
    }

    m = scnMessage(scnKey("INF5"),
                   "If there is a power shortage, industries and electric engines will operate at reduced "
                   "efficiency, and anger will grow in the town.");
    if (tutInfoWait(m, 239, SCN_WARNING)) {
        scnHighlightGUI("PowerState");
        return;
    }

    pauseStage(st, PAUSE_STEP_HALT, true);

    KVRIndustry* plastics = plant();
    if (!plastics) {
        // Nothing later can pass without it.
        st->hint = "The Plastics Plant is gone. Start the tutorial again to continue.";
        return;
    }
    m = scnMessage(scnKey("SLDR"),
                   "Reduce the power slider of the Plastics Plant to zero to alleviate the power shortage.");
    if (m->status != SCN_DONE) {
        if (plastics->powerLimit != 0) {
            if (!plastics->window || !scnHighlightChild(plastics->window, "PowerLimitSlider"))
                scnHighlightStructure(plastics->primary);
            return;
        }
        tutSetDone(m);
    }

    pauseStage(st, PAUSE_STEP_RESUME, false);
    scene.ss.controlLocks &= ~(KVR_LOCK_CARDS | KVR_LOCK_PAUSING);

    m = scnMessage(scnKey("WND0"), "Activate the Wind Farm card, and place it in a suitable location.");
    KVRStructure* farm = builtFrom(&windFarmCard);
    if (m->status != SCN_DONE) {
        if (!farm) return;
        tutSetDone(m);
    }

    m = scnMessage(scnKey("WND1"), "Wind power depends on the wind meter in the lower right.");
    if (tutInfoWait(m, 239)) {
        scnHighlightGUI("Wind");
        return;
    }

    m = scnMessage(scnKey("WND2"), "Click on the Wind Power Plant.");
    if (m->status != SCN_DONE) {
        if (!farm || !farm->industry->window) {
            scnHighlightStructure(farm);
            return;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("WND3"),
                   "You can increase the number of wind turbines by delivering Metal and Plastics, greatly "
                   "increasing its power generation.");
    if (tutInfoWait(m, 239)) return;

    KVRTrainStation* windStation = stationNamed(WIND_STATION);
    if (!windStation && farm) {
        buildWindStation(farm);
        windStation = stationNamed(WIND_STATION);
    }

    scene.ss.controlLocks &= ~(KVR_LOCK_TRACK | KVR_LOCK_DESTROY | KVR_LOCK_UPGRADES);
    m = scnMessage(scnKey("TRK0"), "Consider using electric locomotives once you have power. Enable electrified rail.");
    if (m->status != SCN_DONE) {
        if (!scene.railSettings.electrified) {
            highlightRailChild("ElectrifiedToggleButton");
            return;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("TRK1"), "Build an electrified track connecting the Train Core to the Wind Station.");
    if (m->status != SCN_DONE) {
        Train* electric = electricTrain();
        if (!electric) {
            st->hint = "The electric train is gone. Start the tutorial again to continue.";
            return;
        }
        KVRPathResult found{};
        if (core && windStation) {
            KVRPathNode gates[CORE_GATES];
            const uint32_t n = coreGates(core, gates);
            kvrPathSearch(&found, &scene.map.paths, electric, (uint8_t)n, gates, false, -1, goalStation,
                          &windStation->base, ~0ull, PATH_MODE_NORMAL);
        }
        if (found.code != PATH_FOUND) {
            tutReopen(m);
            scnHighlightStructure(core);
            if (windStation) scnHighlightStructure(&windStation->base);
            if (scene.railSettings.electrified && rcWindow) {
                scnHighlightComponent(railChild(zefStr_RailConstructionMode((int32_t)RCM_MULTI)));
            } else {
                highlightRailChild("ElectrifiedToggleButton");
            }
            return;
        }
        // The electric train can go: its unload order is for the new station.
        if (TrainOrder* o = trainOrderAt(electric, 2)) {
            trainUnwatchTarget(electric, o->target);
            o->target = &windStation->base;
            trainWatchTarget(electric, o->target);
        }
        electric->go = 1;
        tutSetDone(m);
    }

    m = scnMessage(scnKey("TRK2"),
                   "Note electrified stations and other structures cost semiconductors, and electrified rail costs "
                   "more metal.");
    if (tutInfoWait(m, 239)) return;

    m = scnMessage(scnKey("DAM0"), "Use the Dam card and place it in a suitable location.");
    KVRStructure* dam = builtFrom(&damCard);
    if (m->status != SCN_DONE) {
        if (!dam) return;
        tutSetDone(m);
    }

    m = scnMessage(scnKey("DAM1"), "Click on the Dam");
    if (m->status != SCN_DONE) {
        if (!dam || !dam->industry->window) {
            scnHighlightStructure(dam);
            return;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("DAM2"),
                   "Dams have a reservoir filled using rainfall or excess power from other power plants, acting as "
                   "a battery. In times of high demand, the reservoir is spent to produce power.");
    if (tutInfoWait(m, 299)) return;

    m = scnMessage(scnKey("EFUL"),
                   "Another way to spend excess power is using an Electrofuel Plant. Electrofuel production is "
                   "inefficient, but useful if you have a large amount of renewable power generation.");
    if (tutInfoWait(m, 299)) return;

    m = scnMessage(scnKey("PMON"),
                   "You can get a breakdown of power demand, generation and capacity in the Power Monitor. Open "
                   "the Power Monitor.");
    if (m->status != SCN_DONE) {
        if (!kvrPowerMonitorWindow()) {
            scnHighlightGUI("PowerMonitorToggle");
            return;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("RESC"),
                   "Consider the climate, resource availability, and terrain when deciding which power plants to "
                   "get.");
    if (tutInfoWait(m, 299)) return;

    m = scnMessage(scnKey("FINA"), "Increase the power slider of the Plastics Plant back to full to win.");
    if (plastics->powerLimit == LIMIT_FULL) {
        tutSetDone(m);
        sceneScenarioCompleted();
    }
}

// ---- [SECTION] the world ----

// Two valleys, north and south, each crossed by a ridge; slopes of at most
// one step between neighbouring points.
void powerTerrain(uint8_t* h) {
    auto at = [h](int32_t x, int32_t y) -> uint8_t& { return h[(size_t)y * SIZE + x]; };
    memset(h, GROUND, (size_t)SIZE * SIZE);
    for (int32_t x = 32; x <= 34; x++) at(x, 0) = RIDGE;
    for (int32_t x = 29; x <= 31; x++) at(x, SIZE - 1) = RIDGE;
    for (int32_t r = 1; r <= 5; r++) {
        for (int32_t x = 13; x <= 53; x++) at(x, r) = VALLEY;
        for (int32_t x = 10; x <= 50; x++) at(x, SIZE - 1 - r) = VALLEY;
        for (int32_t x = 32; x <= 34; x++) at(x, r) = RIDGE;
        for (int32_t x = 29; x <= 31; x++) at(x, SIZE - 1 - r) = RIDGE;
    }
    mapGenLimitSlopes(h, SIZE, SIZE);
}

void setAmount(Stash* s, uint32_t resource, int32_t amount) { s->amount[rvtOrd(resource)] = amount; }

KVRIndustry* newIndustry() { return kvrIndustryNewL(LOC); }

// One load or unload order, adjusted as the tutorial wants it.
void order(Train* t, KVRStructure* target, uint16_t mode, int32_t mask = -1, uint8_t waiting = 3,
           uint8_t loadAmount = 255) {
    const uint32_t i = (uint32_t)t->orders.count;
    trainOrderInsert(t, i, target, mode);
    TrainOrder* o = trainOrderAt(t, i);
    o->resourceMask = mask;
    o->waiting = waiting;
    o->loadAmount = loadAmount;
}

Train* newTrain(std::initializer_list<RailVehicleType> vehicles) {
    Train* t = trainNewL(LOC, scene.trainCore, 1);
    for (RailVehicleType v : vehicles)
        if (!trainAddVehicle(t, v)) THROW(EXC_ARGUMENT, "Could not add vehicle %u", (unsigned)v);
    return t;
}

void powerSetup(KVRGameConf* conf) {
    conf->pauseMode = 1;  // allow actions while paused
    conf->townHallX = 8;
    conf->townHallY = 16;
    Stash& stash = conf->startingStash;
    setAmount(&stash, RES_LOGS, 1500000);
    setAmount(&stash, RES_PRODUCE, 1500000);
    setAmount(&stash, RES_FOOD, 1000000);
    setAmount(&stash, RES_SEMICONDUCTORS, 100000);
    setAmount(&stash, RES_PLASTICS, 100000);
}

void buildWorld() {
    KVRMap* map = &scene.map;
    scene.ss.defaultTemperament = TEMPERAMENT_BALANCED;
    scene.ss.paused = 1;
    scene.power.sun = KVRAmbientRange{100, 215, 215, 100};

    KVRTownHall* hall = kvrTownHall();
    if (!hall || !hall->base.industry) THROW(EXC_ARGUMENT, "Missing town hall");
    Stash& town = hall->base.industry->stock;
    setAmount(&town, RES_METAL, 160000);
    setAmount(&town, RES_GLASS, 30000);
    setAmount(&town, RES_LUMBER, 320000);
    setAmount(&town, RES_FOOD, 50000);
    setAmount(&town, RES_CEMENT, 160000);

    kvrTrainCoreNewL(LOC, CORE_X, CORE_Y, 1, scene.coreIndustry);
    KVRStructure* core = scene.trainCore;

    kvrTrainStationNewL(LOC, 11, 17, 4, 0, hall->base.industry, "Town Station");
    kvrTurntableNewL(LOC, 10, 17, 0);

    KVRIndustry* industry = newIndustry();
    TRY {
        // An industry without its structure must not outlive a failure.
        FINALLY(EXC_ANY, disposeV, &industry->disposable);
        plasticsPlantNewL(LOC, 56, 42, industry);
    } END_TRY
    if (!industry->card) industry->card = &plasticsPlantCard;
    setAmount(&industry->stock, RES_LOGS, 50000);
    setAmount(&industry->stock, RES_PRODUCE, 50000);
    setAmount(&industry->stock, RES_FOOD, 8000);
    setAmount(&industry->stock, RES_FUEL, 100000);
    KVRTrainStation* plastics = kvrTrainStationNewL(LOC, 48, 42, 7, 0, industry, "Plastics Station");
    kvrTurntableNewL(LOC, 55, 42, 2);

    // Diagonals out of the core's north-west and south-east corners to the
    // two stations' lines.
    for (int32_t c = 31; c >= 18; c--) {
        kvrMapSetTile(map, c, c - 1, 0x200010, true);
        kvrMapSetTile(map, c - 1, c - 1, 0x200008, true);
    }
    for (int32_t c = 15; c <= 17; c++) kvrMapSetTile(map, c, 17, 0x200001, true);
    for (int32_t c = 34; c <= 41; c++) {
        kvrMapSetTile(map, c, c + 1, 0x200008, true);
        kvrMapSetTile(map, c + 1, c + 1, 0x200010, true);
    }
    for (int32_t c = 42; c <= 47; c++) kvrMapSetTile(map, c, 42, 0x200001, true);

    kvrCardAdd(&windFarmCard);
    kvrCardAdd(&damCard);

    Train* supply = newTrain({RVT_DODO, RVT_REEFER_TINY, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_REEFER_SMALL,
                              RVT_TANKER_SMALL, RVT_TANKER_SMALL, RVT_FLATCAR_SMALL});
    order(supply, core, 1, (int32_t)RES_FOOD, WAIT_FOREVER);
    order(supply, core, 1, (int32_t)RES_PRODUCE, WAIT_FOREVER);
    order(supply, core, 1, (int32_t)RES_FUEL, WAIT_FOREVER, 0);  // one tanker of Fuel
    order(supply, core, 1, (int32_t)RES_LOGS, WAIT_FOREVER);
    order(supply, &plastics->base, 2);
    order(supply, &plastics->base, 1);
    order(supply, core, 2);
    supply->go = 1;

    Train* electric = newTrain({RVT_HERMES, RVT_SKUGG, RVT_FLATCAR_COMPOSITE, RVT_FLATCAR_COMPOSITE, RVT_HOPPER_SMALL});
    order(electric, core, 1, (int32_t)RES_PLASTICS, WAIT_FOREVER);
    order(electric, core, 1, (int32_t)RES_METAL, WAIT_FOREVER);
    order(electric, nullptr, 2);

    Train* townTrain = newTrain({RVT_KOBOLD, RVT_REEFER, RVT_HOPPER_SMALL});
    order(townTrain, core, 1, (int32_t)RES_FOOD, WAIT_FOREVER);
    order(townTrain, &hall->base, 2, -1, 29);
    order(townTrain, &hall->base, 1);
    order(townTrain, core, 2, (int32_t)RES_WASTE);
    townTrain->go = 1;
}

// The resume lookups; code 1 naming what is missing.
void lookUp() {
    refs = PowerRefs{};
    uint32_t trains[3] = {};
    uint32_t n = 0;
    for (const LHMapEntry* e = scene.trainIDs.objects.oldest; e && n < 3; e = e->newer)
        trains[n++] = static_cast<Train*>(e->value.v)->id;
    if (n < 3) THROW(EXC_ARGUMENT, "Missing Town Train");
    const KVRTrainStation* plastics = stationNamed("Plastics Station");
    const KVRTrainStation* town = stationNamed("Town Station");
    if (!plastics || !plastics->base.industry || !plastics->base.industry->primary)
        THROW(EXC_ARGUMENT, "Missing or invalid Plastics Station");
    if (!town || !town->base.industry || !town->base.industry->primary)
        THROW(EXC_ARGUMENT, "Missing or invalid Town Station");
    refs = PowerRefs{trains[0], trains[1], trains[2], plastics->base.id, town->base.id, plastics->base.industry->id};
}

}  // namespace

void kvrScenarioBeginPower(uint32_t value, bool resume) {
    if (resume) {
        // Looked up first: a refused game gets no script that would need them.
        lookUp();
        tutAttach(electricPowerStep, true);
        return;
    }
    tutBeginNew(value, TutWorld{0, powerSetup, buildWorld, powerTerrain});
}
