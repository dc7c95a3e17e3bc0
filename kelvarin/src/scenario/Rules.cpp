// The second tutorial: cycles, the docks, contracts, bonus cards and the
// card shop, placing the Train Core, then a first game within a limited
// term: an import chain into the core and a Produce export chain from a
// Farm. It ends when the Produce Export contract and an import contract
// have both been completed.
#include <string.h>

#include <vector>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "Exception.h"
#include "Map.h"
#include "MapGen.h"
#include "Memory.h"
#include "Paths.h"
#include "Scene.h"
#include "cards/CardShop.h"
#include "cards/CardViews.h"
#include "cards/Cards.h"
#include "contracts/Contract.h"
#include "contracts/ContractTools.h"
#include "contracts/Contracts.h"
#include "contracts/ImportContracts.h"
#include "contracts/ResourceContracts.h"
#include "gui/Bar.h"
#include "gui/GUI.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioState.h"
#include "scenario/TutorialShared.h"
#include "structures/Farm.h"
#include "structures/Industry.h"
#include "structures/Structure.h"
#include "structures/TrainCore.h"
#include "tool/CoreTools.h"
#include "tool/ScenarioTools.h"
#include "vehicles/Train.h"

namespace {

constexpr uint8_t PLAIN = 11;
// Written to endCycle alongside limitedTerm in rulesSetup, so it takes effect in new games and not
// in a resumed one.
constexpr uint16_t END_CYCLE = 3;
// Everything but pausing, until the windows have been shown.
constexpr uint32_t LOCKS_WINDOWS = 0xfff7ffffu;
// Replaces the whole lock word once the opening lines are through, so every bit of LOCKS_WINDOWS
// outside KVR_LOCK_CARDS is released in one assignment.
constexpr uint32_t LOCKS_GAME = KVR_LOCK_CARDS;     // from the Train Core on
constexpr uint32_t LOCKS_EXPORT = KVR_LOCK_UPGRADES;  // from the Farm on
// Only the third offer (the Produce Export contract) chosen.
constexpr uint32_t PRODUCE_OFFER_MASK = 4;

// ---- [SECTION] lookups ----

const ZefFunction* stationReader() { return kvrStructureReaderDecl("kvrTrainStationRead"); }
// A station is recognised by the identity of its reader declaration, so another kind of structure
// does not match even if it belongs to the same industry.
bool isStation(const KVRStructure* s) { return s && s->reader == stationReader(); }

KVRIndustry* industryOf(const KVRStructure* s) { return s ? s->industry : nullptr; }

// The first train station of the industry, in structure order.
const KVRStructure* stationOf(const KVRIndustry* industry) {
    // Needed because a station whose own industry is null would otherwise compare equal to a null
    // argument and be returned as a match.
    if (!industry) return nullptr;
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        if (isStation(s) && s->industry == industry) return s;
    }
    return nullptr;
}

// Gathers the train pointers from oldest to newest. The vector owns nothing, and null entries are
// passed through for bestTrain to skip.
std::vector<Train*> allTrains() {
    std::vector<Train*> v;
    for (const LHMapEntry* e = scene.trainIDs.objects.oldest; e; e = e->newer) v.push_back(static_cast<Train*>(e->value.v));
    return v;
}

// Walks the live list and reads its count again on every turn, so f must not add or remove active
// contracts.
template <class F>
void eachActive(F f) {
    const AList& a = scene.contracts.active;
    for (size_t i = 0; i < a.count; i++) f(static_cast<ContractInstance*>(a.slots[i].v));
}

// Accepts null. Callers that cast to ImportContract must make this test first, because the cast
// itself checks nothing.
bool isImport(const ContractInstance* c) { return c && c->kind && c->kind->category == CONTRACT_CATEGORY_IMPORT; }

// The resources of the active import contracts. Once they have all ended,
// those of every import contract taken this game, so that an import chain
// finished late (or rebuilt) can still be recognised.
uint32_t importResources() {
    // One bit per resource: params already hold a mask bit, while the statistics are indexed by
    // number. Resources 2 and 5 give 4 | 32 = 36.
    uint32_t mask = 0;
    eachActive([&](ContractInstance* c) {
        if (!isImport(c)) return;
        if (const ImportParams* p = importParamsOfContract(c->kind)) mask |= p->resource;
    });
    // The statistics are consulted only when no active import contributed a bit. Merging the two
    // would let a carriage for an earlier import satisfy the chain while a different resource is
    // being imported.
    if (mask) return mask;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (scene.contracts.stats.imports[i].accepted) mask |= 1u << i;
    return mask;
}

// The goals also count a contract met earlier: the game's statistics keep
// it after the contract has ended, so a chain undone and rebuilt (its
// lines rewound) does not ask for a completion that can no longer happen.
bool importCompleted() {
    // One completion of any import is enough, whether it shows as the status of a contract still
    // active or as a tally in the statistics.
    bool any = false;
    eachActive([&](ContractInstance* c) { any = any || (isImport(c) && c->status == CONTRACT_STATUS_COMPLETED); });
    for (const ContractTally& t : scene.contracts.stats.imports) any = any || t.completions;
    return any;
}

// Looks at active contracts alone, with isImport tested before the cast. One contract set to renew
// satisfies the line that asks for it.
bool importRenewed() {
    bool any = false;
    eachActive([&](ContractInstance* c) {
        any = any || (isImport(c) && reinterpret_cast<const ImportContract*>(c)->renew);
    });
    return any;
}

// RES_PRODUCE is a mask bit, as its use in bestTrain shows, so rvtOrd turns it into the index of
// its tally. Among active contracts only the kind exportProduce counts, not other exports.
bool produceExportCompleted() {
    bool done = scene.contracts.stats.exports[rvtOrd(RES_PRODUCE)].completions != 0;
    eachActive([&](ContractInstance* c) {
        done = done || (c->kind == &exportProduce && c->status == CONTRACT_STATUS_COMPLETED);
    });
    return done;
}

Component* gui() { return reinterpret_cast<Component*>(scene.gui); }


// ---- [SECTION] stage helpers ----

void setDone(ScenarioMessage* m, bool yes) {
    // Writes the status in both directions and leaves later lines alone, so one item of a train's
    // list can reopen while the rest stay on show.
    m->status = yes ? SCN_DONE : SCN_OPEN;
}

// ---- [SECTION] paths ----

constexpr int32_t DX[4] = {1, 0, -1, 0}, DY[4] = {0, -1, 0, 1};

// The larger corner height of side `side` of tile (col, row).
uint8_t sideHeight(int32_t col, int32_t row, uint8_t side) {
    // Corner offsets (x, y) for the sides in the same order as DX and DY. Side 0 faces +x and uses
    // corners (col + 1, row) and (col + 1, row + 1), so the two tables must be changed together.
    static constexpr int32_t C[4][2][2] = {{{1, 0}, {1, 1}}, {{0, 0}, {1, 0}}, {{0, 0}, {0, 1}}, {{0, 1}, {1, 1}}};
    const uint8_t a = kvrMapGetHeight(&scene.map, col + C[side][0][0], row + C[side][0][1]);
    const uint8_t b = kvrMapGetHeight(&scene.map, col + C[side][1][0], row + C[side][1][1]);
    return a > b ? a : b;
}

// The single form of failure for the path functions below. The other fields are zero and carry no
// position, so callers must test the code before using col, row or slot.
KVRPathResult failed() {
    KVRPathResult r{};
    r.code = PATH_NONE;
    return r;
}

// From the depot's entrances to a structure of the industry.
KVRPathResult rulesPathToIndustry(KVRStructure* depot, KVRIndustry* industry) {
    // The industry's primary structure is what pathGoalSameOwner compares against, so without one
    // there is no goal to search for.
    if (!depot || !industry || !industry->primary) return failed();
    KVRPathNode gates[CORE_GATES];
    // The return value says how many entries of gates were filled; only those are handed to the
    // search as starting points.
    const uint32_t n = coreGates(depot, gates);
    if (!n) return failed();
    KVRPathResult r{};
    kvrPathSearch(&r, &scene.map.paths, nullptr, (uint8_t)n, gates, false, -1, pathGoalSameOwner, industry->primary,
                  ~0ull, PATH_MODE_NORMAL);
    // Any code other than PATH_FOUND becomes PATH_NONE here, which is why pathStage can treat
    // everything that is not PATH_NONE as a usable path.
    return r.code == PATH_FOUND ? r : failed();
}

// From the tile beyond the far end of the station that `from` entered,
// onwards in its direction of travel, to a structure of the industry. A
// walk that would leave the map fails.
KVRPathResult rulesPathFromStationEnd(const KVRPathResult& from, KVRIndustry* industry) {
    // A failed earlier path is passed on as a failure, so the searches can be chained from the
    // core to the Farm, on to the Export Dock and back.
    if (from.code == PATH_NONE || !industry || !industry->primary) return failed();
    const KVRMap* map = &scene.map;
    // Must come before the grid lookup below, which indexes structureGrid directly by row and
    // column.
    if (!kvrMapContains(map, from.col, from.row)) return failed();
    // The low two bits of slot are the edge by which the path entered the tile, and travel is the
    // opposite one. Entering by edge 2 gives (2 + 2) & 3 = 0, so DX moves the walk towards +x.
    const uint8_t travel = (uint8_t)(((from.slot & 3) + 2) & 3);
    const KVRStructure* station = map->structureGrid[from.row][from.col];
    int32_t col = from.col, row = from.row;
    // Steps on while the tile holds the same structure pointer, so a station of any length is
    // crossed. Entered at column 10 travelling +x and covering 10 to 12, it leaves col at 13. The
    // bounds test has to stay first, as it guards the grid index.
    while (kvrMapContains(map, col, row) && map->structureGrid[row][col] == station) {
        col += DX[travel];
        row += DY[travel];
    }
    if (!kvrMapContains(map, col, row)) return failed();
    // The edge of the new tile that faces the station: travel 0 gives edge 2. Starting there makes
    // the search carry on away from the station instead of back through it, at the height of that
    // edge.
    const uint8_t fromEdge = (uint8_t)((travel + 2) & 3);
    const KVRPathNode start{(int16_t)col, (int16_t)row, sideHeight(col, row, fromEdge), 0, fromEdge, 0};
    KVRPathResult r{};
    kvrPathSearch(&r, &scene.map.paths, nullptr, 1, &start, false, -1, pathGoalSameOwner, industry->primary, ~0ull,
                  PATH_MODE_NORMAL);
    return r.code == PATH_FOUND ? r : failed();
}

// A path stage: done while the path exists, else open with every later line gone.
bool pathStage(ScenarioMessage* m, const KVRPathResult& r) {
    // The result also steers the script: on false rulesMission returns at once, so no later stage
    // is judged on a route that is broken.
    if (r.code != PATH_NONE) {
        tutSetDone(m);
        return true;
    }
    tutReopen(m);
    return false;
}

// ---- [SECTION] the train checks ----

bool fuelEngine(uint32_t type) {
    // Here fuel is a resource number, not a mask, hence rvtOrd. An engine of another motor type or
    // burning another resource does not count, and an unknown type gives false.
    const RailVehicleTypeInfo* t = zefAttr_RailVehicleType(type);
    return t && t->motor == RVT_COMBUSTION && t->fuel == rvtOrd(RES_FUEL);
}
// One shared bit is enough: a mask of 36 accepts a carriage whose cargoMask is 32. With a mask of
// 0 no vehicle qualifies, so the train line stays open.
bool carries(uint32_t type, uint32_t mask) {
    const RailVehicleTypeInfo* t = zefAttr_RailVehicleType(type);
    return t && (t->cargoMask & mask);
}

bool hasOrder(const Train* t, uint16_t mode, const KVRIndustry* industry) {
    // Stops a missing industry from matching an order whose target has no industry either.
    if (!industry) return false;
    // The order may stand anywhere in the list; neither its position nor the stops around it
    // matter. The target may be any structure of the industry, not just its first station.
    for (size_t i = 0; i < t->orders.count; i++) {
        const TrainOrder* o = pListAt<TrainOrder>(&t->orders, i);
        if (o->loadingMode == mode && o->target && o->target->industry == industry) return true;
    }
    return false;
}

// What one train satisfies of a chain: a Fuel engine and a carriage for the
// cargo, a load order at the source, then an unload order at the sink,
// then the go flag.
struct TrainCheck {
    Train* train;
    bool built, load, unload, go;
    // Each flag adds 0 or 1, so the score runs from 0 to 4. A train with both orders and the go
    // flag but no suitable carriage scores 3, because built does not depend on the others.
    uint32_t count() const { return built + load + unload + go; }
    bool complete() const { return built && load && unload && go; }
};

TrainCheck checkTrain(Train* t, uint32_t cargo, const KVRIndustry* source, const KVRIndustry* sink) {
    TrainCheck c{t, false, false, false, false};
    bool engine = false, wagon = false;
    // Engine and carriage may be found in different vehicles and in any order, so the whole train
    // is scanned before built is decided.
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
        const uint32_t type = trainVehicleAt(t, i)->type;
        engine = engine || fuelEngine(type);
        wagon = wagon || carries(type, cargo);
    }
    c.built = engine && wagon;
    // Loading mode 1 is the load order and 2 the unload order. Load, unload and go each require
    // the one before, so the lines tick off in sequence: an unload order alone leaves unload false
    // until the load order exists.
    c.load = hasOrder(t, 1, source);
    c.unload = c.load && hasOrder(t, 2, sink);
    c.go = c.unload && t->go;
    return c;
}

// The train with the most items of the chain (the first of equals), or the
// first complete one; except is left out.
TrainCheck bestTrain(uint32_t cargo, const KVRIndustry* source, const KVRIndustry* sink, const Train* except) {
    // Stays zeroed when there are no trains: train is null, the count is 0 and complete() is
    // false, so the lines are shown as open.
    TrainCheck best{};
    for (Train* t : allTrains()) {
        if (!t || t == except) continue;
        const TrainCheck c = checkTrain(t, cargo, source, sink);
        // The first train is taken even with a count of 0; after that only a higher count replaces
        // it. Counts of 2, 3 and 3 select the second train.
        if (!best.train || c.count() > best.count()) best = c;
        // Nothing can beat a count of 4, and an earlier complete train would already have ended
        // the loop, so best is this train by now.
        if (c.complete()) break;
    }
    return best;
}

// One line of a train's checklist. The position in the table matters: rulesMission pairs entry i
// with state[i], so a line added or moved needs the same change there.
struct ChainLines {
    ScnKey key;
    const char* text;
    uint32_t hold;  // the step of the pause after the line's first appearance; 0 none
};

// ---- [SECTION] the script ----

Component* contractsWindow() { return contractWindows.contracts ? &contractWindows.contracts->component : nullptr; }

void highlightDock(KVRStructure* dock, const char* toggle) {
    scnHighlightStructure(dock);
    scnHighlightGUI(toggle);
}

// The opening: the windows and what they show, up to the Train Core.
// True when the script is to wait.
bool rulesWindows(KVRScenarioState* st) {
    // Looked up afresh on each pass; null when the dock has no industry, which the stages below
    // test before touching its window.
    KVRIndustry* exportIndustry = industryOf(scene.exportDock);
    KVRIndustry* importIndustry = industryOf(scene.importDock);

    // The whole script is run again from the top on each step. scnMessage hands back the line kept
    // under the key with its status and ticks, so finished lines fall through and the first
    // unfinished one holds the pass.
    ScenarioMessage* m = scnMessage(scnKey("CYC0"),
                                    "This game runs in cycles lasting exactly 10 minutes. The current cycle number "
                                    "and the time until the next cycle is displayed in the lower right corner. Hold "
                                    "the mouse cursor over the cycle timer for 1 second.");
    if (m->status != SCN_DONE) {
        Component* counter = scnFindChild(gui(), "CycleCounter");
        Component* timer = scnFindChild(gui(), "CycleTimer");
        // Counts unbroken passes with the pointer on either component; leaving both sets it back
        // to 0. The line is done on the 61st pass in a row, as 60 still waits.
        if (guiPointerIn(counter) || guiPointerIn(timer)) m->ticks++;
        else m->ticks = 0;
        if (m->ticks <= 60) {
            scnHighlightComponent(counter);
            scnHighlightComponent(timer);
            return true;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("CYC1"), "Cycle 0 is used for surveying the map and making preparations.");
    m->status = SCN_INFO;
    // The first test stops the counter once it has reached 120. The first 119 passes wait and the
    // 120th goes on, without needing a done status.
    if (m->ticks < 120 && ++m->ticks < 120) return true;

    m = scnMessage(scnKey("EXD0"),
                   "Resources can be exported to the outside world at the Export Dock. Click on the Export Dock.");
    // The window needs to have been open once. After the line is done its state is not looked at
    // again, so the player may close it without being sent back.
    if (m->status != SCN_DONE) {
        if (!exportIndustry || !exportIndustry->window) {
            highlightDock(scene.exportDock, "ExportDockToggleButton");
            return true;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("EXD1"),
                   "Most resources can be exported by simply delivering them here: When the storage space for any "
                   "resource type is half full, those resources are exported for one reputation point.");
    // While the line is being shown, the panel in the open window is highlighted if it can be;
    // otherwise the dock and its button point the way back to it.
    if (tutInfoWait(m, 239)) {
        if (!exportIndustry || !scnHighlightChild(exportIndustry->window, "ResourcePanel"))
            highlightDock(scene.exportDock, "ExportDockToggleButton");
        return true;
    }

    m = scnMessage(scnKey("CTR0"), "Open the Contracts window.");
    if (m->status != SCN_DONE) {
        if (!contractsWindow()) {
            scnHighlightGUI("ContractsToggleButton");
            return true;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("CTR1"),
                   "The upper part of the window shows your current contracts. The Limited Term contract is already "
                   "in effect, and requires you to complete this scenario within a time limit.");
    if (tutInfoWait(m, 239)) {
        if (!scnHighlightChild(contractsWindow(), "ActiveScrollPane")) scnHighlightGUI("ContractsToggleButton");
        return true;
    }

    m = scnMessage(scnKey("CTR2"), "The lower part of the window shows contracts you can select for activation next cycle.");
    if (tutInfoWait(m, 239)) {
        if (!contractsWindow() || !scnHighlightComponent(reinterpret_cast<Component*>(contractWindows.nextArea)))
            scnHighlightGUI("ContractsToggleButton");
        return true;
    }

    m = scnMessage(scnKey("CTR3"),
                   "Select the Produce Export contract, and not the others. This will require you to deliver the "
                   "specified amount of Produce to the Export Dock within the time limit, awarding one reputation "
                   "point. This can be repeated an unlimited number of times within the time limit.");
    // The selection must equal the mask exactly: the third offer is bit 2, so choosing the first
    // as well gives 5 and keeps the line open. Past step 15 the test is skipped, so a selection
    // that changes later cannot pull the script back here.
    if (st->step <= 15 && scene.contracts.nextSelection != PRODUCE_OFFER_MASK) {
        tutReopen(m);
        Bar* offers = contractsWindow() ? contractWindows.nextArea : nullptr;
        // Index 2 is the same third offer as in the mask. The count is checked first because the
        // bar may hold fewer entries, and then the window's button is highlighted instead.
        if (!offers || barCount(offers) < 3 || !scnHighlightComponent(barGet(offers, 2)))
            scnHighlightGUI("ContractsToggleButton");
        return true;
    }
    tutSetDone(m);

    m = scnMessage(scnKey("CTR4"),
                   "Export contracts give more reputation than contractless exports, but failing the contract gives "
                   "you Stigma: Only accept export contracts you are confident you will be able to complete.");
    if (tutInfoWait(m, 239, SCN_TIP)) return true;

    m = scnMessage(scnKey("IMP0"),
                   "Resources can be imported from the outside world at the Import Dock. Click on the Import Dock.");
    if (m->status != SCN_DONE) {
        if (!importIndustry || !importIndustry->window) {
            highlightDock(scene.importDock, "ImportDockToggleButton");
            return true;
        }
        tutSetDone(m);
    }

    // Bonus cards may be used from here on.
    scene.ss.controlLocks &= ~(uint32_t)KVR_LOCK_BONUS_CARDS;

    m = scnMessage(scnKey("IMP1"),
                   "To activate an import, you need to use a card. Click on the Resource Aid card in the Bonus Cards "
                   "window.");
    if (m->status != SCN_DONE) {
        Component* w = kvrCardsBonusWindow();
        // Both are required: the bonus window open and the first bonus card in use. Closing the
        // window before that brings back the highlight on its button.
        if (!w || !kvrCardInUse(kvrCardBonusAt(0))) {
            if (!w) scnHighlightGUI("BonusCardToggleButton");
            else if (!scnHighlightChild(w, "CardComponent")) scnHighlightChild(w, "CardButton");
            return true;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("IMP2"),
                   "The Resource Aid card lets you activate two import contracts next cycle. The defaults (Metal and "
                   "Lumber) are usually good choices at the start of the game. Click Confirm.");
    if (m->status != SCN_DONE) {
        // Confirming is recognised by its effect: the line waits until no bonus card is left.
        if (scene.cards.bonus.count) return true;
        tutSetDone(m);
    }

    m = scnMessage(scnKey("IMP3"),
                   "The resources from import contracts will be lost if they are not collected by your trains at the "
                   "Import Dock during the specified cycle. However, you can choose to renew import contracts when "
                   "they expire, for a cost. Enable renewal for at least one of your import contracts.");
    if (m->status != SCN_DONE) {
        if (!importRenewed()) {
            if (!contractsWindow() || !contractWindows.active) {
                scnHighlightGUI("ContractsToggleButton");
            } else {
                const AList& cells = contractWindows.active->children;
                // Every import that is not yet renewing gets its button highlighted, not just the
                // first, since any one of them will do.
                for (size_t i = 0; i < cells.count; i++) {
                    ContractComponent* cc = static_cast<ContractComponent*>(cells.slots[i].v);
                    if (!cc || !isImport(cc->contract) || reinterpret_cast<const ImportContract*>(cc->contract)->renew)
                        continue;
                    scnHighlightChild(&cc->bar.component, "RenewToggleButton");
                }
            }
            return true;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("IMP4"), "Keep in mind exporting resources that you get from imports is always a net loss.");
    if (tutInfoWait(m, 119, SCN_TIP)) return true;

    m = scnMessage(scnKey("SHP0"),
                   "Cards are primarily acquired from the Card Shop. You cannot buy cards on Cycle 0, but it is wise "
                   "to inspect the available cards. Open the Card Shop window.");
    if (m->status != SCN_DONE) {
        if (!kvrCardShopWindow()) {
            scnHighlightGUI("CardShopToggleButton");
            return true;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("SHP1"),
                   "The Standard Projects are always available, and let you reliably obtain specific cards for a high "
                   "cost.");
    if (tutInfoWait(m, 239)) {
        scnHighlightChild(kvrCardShopWindow(), "ShopProjects");
        return true;
    }

    m = scnMessage(scnKey("SHP2"), "The Deals change every cycle, and let you obtain random cards for a low cost.");
    if (tutInfoWait(m, 239)) {
        scnHighlightChild(kvrCardShopWindow(), "ShopDeals");
        return true;
    }

    m = scnMessage(scnKey("CAR0"), "Open the Cards window.");
    if (m->status != SCN_DONE) {
        if (!kvrCardsHandWindow()) {
            scnHighlightGUI("CardsToggleButton");
            return true;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("CAR1"),
                   "An Any Industry card can be converted to a specific industry card, which is then used to build "
                   "the industry.");
    // Holds the script for 240 passes, ticks 0 to 239. The hand window is highlighted meanwhile,
    // but closing it does not restart the count.
    if (m->ticks <= 239) {
        m->ticks++;
        scnHighlightComponent(kvrCardsHandWindow());
        return true;
    }

    // Reached again on each later pass, after rulesStep has put LOCKS_WINDOWS back, so the locks
    // in force depend on how far the current pass gets.
    scene.ss.controlLocks = LOCKS_GAME;

    m = scnMessage(scnKey("STRT"), "Place the Train Core on the map. This will start Cycle 1.");
    if (m->status != SCN_DONE) {
        if (!scene.trainCore) {
            if (Window* w = ctWindow()) {
                // Once the tool is in either placing mode the build button is no longer
                // highlighted, as the player's next action is on the map.
                const int32_t mode = ctMode();
                if (mode != CT_MODE_PLACE_X && mode != CT_MODE_PLACE_Y)
                    scnHighlightChild(&w->component, "CoreBuildToggleButton");
            } else {
                scnHighlightGUI("TrainCoreToggleButton");
            }
            return true;
        }
        tutSetDone(m);
    }

    m = scnMessage(scnKey("MISN"), "Complete the following steps:");
    m->status = SCN_INFO;
    // False lets rulesStep go on to the mission; every waiting branch above returned true.
    return false;
}

// The second entry is a tip with no condition of its own. Its hold still counts, and the last
// entry has none, so the pass runs straight on to the check of the complete train.
constexpr ChainLines IMPORT_LINES[5] = {
    {"IPC3", "Build a Train with a combustion engine and carriages suitable for the resources you are importing.", 17},
    {"IPCI",
     "When deciding how many carriages to build, pay attention to the amount of resources you need to transport, "
     "and the capacity of the carriages.",
     18},
    {"IPC4", "Give this Train an order to load resources at the Import Dock.", 19},
    {"IPC5", "Give this Train an order to unload resources at the Train Core.", 20},
    {"IPC6", "Make this Train go. (Click the wide button at the bottom of the train's window.)", 0},
};

// The holds continue from the import table, 21 after 20, so that every pause keeps a step number
// of its own.
constexpr ChainLines PRODUCE_LINES[4] = {
    {"PRD7", "Build another Train with a combustion engine and carriages suitable for Produce.", 21},
    {"PRD8", "Give this Train an order to load resources at the Farm.", 22},
    {"PRD9", "Give this Train an order to unload resources at the Export Dock.", 23},
    {"PRDA", "Make this Train go.", 0},
};

// Silent when the sound has no data, so a goal is still met without it.
void fanfare() {
    if (sounds.smallestFanfare.data) soundPlay(&sounds.smallestFanfare);
}

// Stages 25 to 48: one pass that stops at the first stage that does not hold.
void rulesMission(KVRScenarioState*) {
    KVRIndustry* exportIndustry = industryOf(scene.exportDock);
    KVRIndustry* importIndustry = industryOf(scene.importDock);
    KVRStructure* core = scene.trainCore;

    ScenarioMessage* m = scnMessage(scnKey("IPC0"), "Build a Train Station connected to the Import Dock.");
    // Checked against the map on every pass, not remembered: if the station is demolished the line
    // reopens and the lines after it go.
    if (!stationOf(importIndustry)) {
        tutReopen(m);
        return;
    }
    tutSetDone(m);

    m = scnMessage(scnKey("IPC1"), "Build a railroad connecting the Train Core to the Import Dock.");
    // Kept in a variable because the next stage starts from where this path ended and needs its
    // tile and entry edge.
    const KVRPathResult toImport = rulesPathToIndustry(core, importIndustry);
    if (!pathStage(m, toImport)) return;

    m = scnMessage(scnKey("IPC2"),
                   "Build a railroad or Turntable for returning to the Train Core from the Import Dock. (Trains "
                   "cannot automatically turn around, so they need a loop or a turntable at the end of the track.)");
    if (!pathStage(m, rulesPathFromStationEnd(toImport, importIndustry))) return;

    // The import train: the one that does most of its chain.
    const TrainCheck imports = bestTrain(importResources(), importIndustry, scene.coreIndustry, nullptr);
    {
        // The false in second place is only a filler for the tip, which keeps the indices in step
        // with IMPORT_LINES.
        const bool state[5] = {imports.built, false, imports.load, imports.unload, imports.go};
        for (int i = 0; i < 5; i++) {
            m = scnMessage(scnKey(IMPORT_LINES[i].key), "%s", IMPORT_LINES[i].text);
            if (i == 1) m->status = SCN_TIP;
            else setDone(m, state[i]);
            // Returning during the pause keeps the following lines from appearing yet, so the list
            // unfolds one line at a time.
            if (IMPORT_LINES[i].hold && scnHold(IMPORT_LINES[i].hold, 5)) return;
        }
        // m is still the last line of the list here, so the rewind starts from the go line and the
        // mission waits there until one train meets all four conditions.
        if (!imports.complete()) {
            scnRewind(m);
            return;
        }
    }

    ScenarioMessage* importGoal =
        scnMessage(scnKey("IPC7"), "Complete at least one of your active Import Contracts before it expires.");
    // Tested only while open, so the fanfare sounds once and the goal stays met after the contract
    // has ended. There is no return here: the player goes on to the Farm while the import is still
    // under way.
    if (importGoal->status == SCN_OPEN && importCompleted()) {
        importGoal->status = SCN_GOAL;
        fanfare();
    }

    scene.ss.controlLocks = LOCKS_EXPORT;

    KVRIndustry* farm = scnFindIndustryByCard(&farmCard);
    m = scnMessage(scnKey("PRD0"), "Use an Any Industry card to get a Farm card.");
    // Either the Farm or its card will do. Building uses the card up, and a test of the hand alone
    // would then reopen this line.
    if (!farm && !kvrCardCountHand(&farmCard)) {
        tutReopen(m);
        return;
    }
    tutSetDone(m);

    m = scnMessage(scnKey("PRD1"), "Use the card to build a Farm on the map.");
    if (!farm) {
        tutReopen(m);
        return;
    }
    tutSetDone(m);

    m = scnMessage(scnKey("PRD2"), "Build a Train Station connected to the Farm.");
    if (!stationOf(farm)) {
        tutReopen(m);
        return;
    }
    tutSetDone(m);

    m = scnMessage(scnKey("PRD3"), "Build a railroad connecting the Train Core to the Farm.");
    const KVRPathResult toFarm = rulesPathToIndustry(core, farm);
    if (!pathStage(m, toFarm)) return;

    m = scnMessage(scnKey("PRD4"), "Build a Train Station connected to the Export Dock.");
    if (!stationOf(exportIndustry)) {
        tutReopen(m);
        return;
    }
    tutSetDone(m);

    m = scnMessage(scnKey("PRD5"), "Build a railroad allowing the train to reach the Export Dock after going to the Farm.");
    // Starts where the path to the Farm ended, so the train must be able to run on from the far
    // end of the Farm's station. The next stage continues from this result in the same way.
    const KVRPathResult toExport = rulesPathFromStationEnd(toFarm, exportIndustry);
    if (!pathStage(m, toExport)) return;

    m = scnMessage(scnKey("PRD6"), "Build a railroad or Turntable for returning to the Farm from the Export Dock.");
    if (!pathStage(m, rulesPathFromStationEnd(toExport, farm))) return;

    // Leaving out the import train means a second train is needed, even if the first could carry
    // Produce and has the right orders.
    const TrainCheck produce = bestTrain(RES_PRODUCE, farm, exportIndustry, imports.train);
    {
        const bool state[4] = {produce.built, produce.load, produce.unload, produce.go};
        for (int i = 0; i < 4; i++) {
            m = scnMessage(scnKey(PRODUCE_LINES[i].key), "%s", PRODUCE_LINES[i].text);
            setDone(m, state[i]);
            if (PRODUCE_LINES[i].hold && scnHold(PRODUCE_LINES[i].hold, 5)) return;
        }
        if (!produce.complete()) {
            scnRewind(m);
            return;
        }
    }

    ScenarioMessage* exportGoal = scnMessage(scnKey("PRDB"), "Complete the Produce Export contract before it expires.");
    if (exportGoal->status == SCN_OPEN && produceExportCompleted()) {
        exportGoal->status = SCN_GOAL;
        fanfare();
    }
    // The export goal is tested first, so the reminder below appears only when the import goal is
    // the one still outstanding.
    if (exportGoal->status == SCN_OPEN) return;
    if (importGoal->status == SCN_OPEN) {
        scnMessage(scnKey("IDOT"), "Complete one of your import contracts to win.");
        return;
    }
    // Looks the reminder up without creating it: if the import was completed before the export,
    // the line was not shown and must not appear now.
    if (ScenarioMessage* last = scnMessageFind(scnKey("IDOT"))) tutSetDone(last);
    // Reached only when neither goal is open any longer and both chains still passed their checks
    // on this pass.
    sceneScenarioCompleted();
}

void rulesStep(KVRScenarioState* st) {
    // Must come first: each step starts from the strictest locks, and the later stages loosen them
    // again as the pass reaches them.
    scene.ss.controlLocks = LOCKS_WINDOWS;
    if (rulesWindows(st)) return;
    // Separates the opening from the mission: no mission line is created until this pause has
    // ended.
    if (scnHold(16, 5)) return;
    rulesMission(st);
}

// Handed to tutBeginNew to configure a new world. The script relies on these settings, for
// instance on the offers and the bonus card it asks the player to use.
void rulesSetup(KVRGameConf* conf) {
    conf->cycleTimerDisabled = 0;
    conf->limitedTerm = 1;
    conf->endCycle = END_CYCLE;
    conf->startingBonus = 1;
    conf->contractlessExports = 1;
    conf->startingCards = 1;
    conf->contractOffers = 1;
    conf->cardShop = 1;
    conf->quietStart = 1;
}

}  // namespace

// When resuming, value is not used and the existing world is kept; the script finds its place
// again from the messages and the state of the map.
void kvrScenarioBeginRules(uint32_t value, bool resume) {
    if (resume) {
        // The docks are built with the world and cannot be demolished: a
        // game without them is not this tutorial's.
        if (!scene.exportDock || !scene.exportDock->industry) THROW(EXC_ARGUMENT, "Missing Export Dock");
        // Both docks are checked before tutAttach, so a game that is turned down does not get the
        // script attached.
        if (!scene.importDock || !scene.importDock->industry) THROW(EXC_ARGUMENT, "Missing Import Dock");
        tutAttach(rulesStep);
        return;
    }
    tutBeginNew(value, TutWorld{PLAIN, rulesSetup, nullptr});
}
