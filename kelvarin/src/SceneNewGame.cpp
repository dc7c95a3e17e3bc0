// A new game from its setup record: heights, the scene, the weather, the map with its
// forest, the docks and the town hall, the deposits, and the camera over the
// middle of the map. Any failure disposes the half-built scene.
//
// The starting cards are dealt and the commitments set up.
#include <stdio.h>
#include <string.h>

#include "Map.h"
#include "MapGen.h"
#include "Memory.h"
#include "Scene.h"
#include "Struts.h"
#include "cards/CardKinds.h"
#include "cards/CardShop.h"
#include "cards/CardViews.h"
#include "contracts/ContractTools.h"
#include "contracts/SpecialContracts.h"
#include "structures/Port.h"
#include "structures/Structure.h"
#include "structures/TownHall.h"

// Turns a setup record into a running world. sceneInit fills a height bitmap from the record and
// hands it to sceneInitExt0, which fills the global scene step by step, leaving the buildings and
// the commitments to their own functions; sceneStart then takes over. A failure of code 1 gains a
// more general message at each level on its way out, while other codes pass on unchanged.
// sceneWorldDigest boils the finished scene down to one number, so that two runs of the same setup
// can be compared by their logs.
void sceneInitStartingBuildings(const KVRGameConf* conf, int32_t portBonus) {
    if (!conf->fixedStart) {
        portSpawn(conf->seed + 6, portBonus);
        // The town hall gets seed + 7 here and on the fixed path below, whichever way its place is
        // chosen.
        scene.townHall = townHallSpawn(conf->seed + 7);
        return;
    }
    // Only code 1 is caught and given the coordinates. The new failure has code 1 again, by which
    // sceneInitExt0 knows it further out.
    TRY {
        scene.exportDock = &portSpawnFixed(conf->exportDockX, conf->exportDockY, conf->exportDockDir, false)->base;
    } CATCH(1) {
        THROW_CAUSED(1, "Failed to spawn export dock at %i, %i, %i", conf->exportDockX, conf->exportDockY,
                     conf->exportDockDir);
    } END_TRY
    TRY {
        scene.importDock = &portSpawnFixed(conf->importDockX, conf->importDockY, conf->importDockDir, true)->base;
    } CATCH(1) {
        THROW_CAUSED(1, "Failed to spawn import dock at %i, %i, %i", conf->importDockX, conf->importDockY,
                     conf->importDockDir);
    } END_TRY
    TRY {
        scene.townHall = townHallSpawnFixed(conf->townHallX, conf->townHallY, conf->seed + 7);
    } CATCH(1) {
        THROW_CAUSED(1, "Failed to spawn town hall at %i, %i", conf->townHallX, conf->townHallY);
    } END_TRY
}

namespace {

// A commitment of the setup, active from the start.
ContractInstance* commit(const Contract* kind, uint32_t start) {
    // Until kvrContractAddActive succeeds nothing else holds the contract, so the finalizer
    // disposes it when adding throws. On success it stays alive and is returned.
    ContractInstance* c = kvrContractNew(kind, start, 0);
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->base);
        kvrContractAddActive(c, false);
    } END_TRY
    return c;
}

}  // namespace

void sceneInitCommitments(const KVRGameConf* conf) {
    if (conf->limitedTerm) commit(&timeLimitContract, conf->endCycle);
    if (conf->housingTarget) {
        // Not made through commit, because the target and the increment have to be in the record
        // before the contract becomes active.
        ContractInstance* c = kvrContractNew(&houseBuildingContract, conf->housingFromCycle, 0);
        HousingContract* h = reinterpret_cast<HousingContract*>(c);
        h->target = conf->housingFirstTarget;
        h->increment = conf->housingIncrement;
        TRY {
            FINALLY(EXC_ANY, disposeV, &c->base);
            kvrContractAddActive(c, false);
        } END_TRY
    }
    // The pledge keeps the setup's limit in its start word, so that a
    // loaded game has it again.
    if (conf->netZeroPledge) commit(&petroleumLimitContract, conf->netZeroLimit);
    // Only the value 1 turns this on. sceneInitExt0 makes the same test when it sets
    // ss.deathStigma, and the two must agree, or the contract and its limit come apart.
    if (conf->gameOverOnMaxStigma == 1) commit(&deathStigmaContract, 0);
}

// The steps that are handed a seed take separate offsets from the setup's, so no two start from
// the same number: seed 100 gives the card shop 102, the power 103, the cards 104, the map 105,
// the docks 106 and the town hall 107. Changing an offset changes the world that a known seed
// makes.
void sceneInitExt0(const KVRGameConf* conf, const uint8_t* heights) {
    // Stands before the TRY: the handler below disposes the scene, which presumes that this call
    // has finished.
    sceneInit0(nullptr);
    TRY {
        scene.coreIndustry = kvrIndustryNewL(LOC);
        scene.coreIndustry->stock = conf->startingStash;
        int32_t portBonus, depositBonus;
        sceneStartBonuses(conf, heights, &portBonus, &depositBonus);
        scene.ss.cyclesDisabled = conf->cycleTimerDisabled;
        scene.ss.pauseMode = conf->pauseMode;
        kvrPowerSeed(&scene.power, conf->seed + 3);
        kvrMapInitHeights(&scene.map, &scene.disposable, conf->width, conf->height, heights, conf->seed + 5);
        sceneInitStartingBuildings(conf, portBonus);
        contractsBegin(&scene.contracts, conf);
        scene.ss.reputation = scene.ss.gainedReputation = conf->reputation;
        scene.ss.deathStigma = conf->gameOverOnMaxStigma == 1 ? conf->maxStigma : 0;
        scene.ss.gameMode = conf->gameMode;
        sceneInitCommitments(conf);
        if (conf->contractOffers && scene.desktop) kvrContractsShow();
        sceneDepositsPlace(&scene.map, conf, depositBonus);
        cardsBegin(&scene.cards, conf->seed + 4);
        scene.cards.bonusDraws = conf->cardDraws ? 1 : 0;
        cardShopBegin(&scene.cardShop, conf->seed + 2, conf->cardShop != 0);
        if (conf->startingCards == 1)
            for (int i = 0; i < 3; i++) kvrCardAdd(&industryMetaAny);
        if (conf->startingBonus == 1) {
            kvrCardAdd(&resourceAid, true);
            // A quiet start still gets the card; only the window stays closed.
            if (conf->quietStart != 1) kvrCardsWindowShow(&scene.cards);
        }
        float cx = (float)scene.map.width * 0.5f, cy = (float)scene.map.height * 0.5f;
        scene.camera.view.target.value = V3{cx, cy, kvrMapHeightAt(&scene.map, V2{cx, cy})};
    } CATCH(EXC_ANY) {
        // Whatever failed, nothing of the half-built scene may outlive it.
        uint32_t code = exceptionCurrent()->code;
        // The code was copied before this call, so the choice below does not depend on what
        // disposal does to the current exception.
        dispose(&scene.disposable);
        if (code == 1) THROW_CAUSED(1, "Could not start game with these settings");
        RETHROW();
    } END_TRY
}

namespace {
void freeHeights(void* p) { ofree(LOC, p); }

// 64-bit FNV-1a: xor the byte in, then multiply. The state carries over between calls, so adding
// two pieces equals adding their bytes joined.
struct Fnv {
    uint64_t h = 0xcbf29ce484222325ull;
    void add(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001b3ull;
    }
};
}  // namespace

uint64_t sceneWorldDigest(void) {
    Fnv d;
    const KVRMap* m = &scene.map;
    d.add(&m->width, sizeof m->width);
    d.add(&m->height, sizeof m->height);
    // Heights belong to tile corners, one more than the tiles each way: a map of 4 by 3 adds 4
    // rows of 5 here and 3 rows of 4 tiles below.
    if (m->heights)
        for (uint32_t y = 0; y <= m->height; y++) d.add(m->heights[y], m->width + 1);
    if (m->tiles)
        for (uint32_t y = 0; y < m->height; y++) d.add(m->tiles[y], sizeof(KVRTileWord) * m->width);
    // Walks from the oldest entry to the newest, so the order in which structures were registered
    // counts too.
    for (const LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        d.add(&s->id, sizeof s->id);
        // The terminating zero goes in as well and marks where the name ends and the rectangle
        // begins.
        if (s->disposable.name) d.add(s->disposable.name, strlen(s->disposable.name) + 1);
        d.add(&s->rect, sizeof s->rect);
    }
    d.add(m->depositList.data, m->depositList.count * sizeof(KVRDeposit));
    if (scene.coreIndustry) d.add(&scene.coreIndustry->stock, sizeof scene.coreIndustry->stock);
    return d.h;
}

void sceneInit(const KVRGameConf* conf) {
    // The seed in the log lets a reported world be made again.
    lfprintln(LOC, stdout, "New game: seed %llu, %u x %u, game mode %u", (unsigned long long)conf->seed,
               (unsigned)conf->width, (unsigned)conf->height, (unsigned)conf->gameMode);
    // Flushed before generation starts, so the seed is in the log even if the process dies while
    // making the world.
    fflush(stdout);
    TRY {
        uint8_t* heights = (uint8_t*)omallocL(LOC, (size_t)conf->width * conf->height);
        FINALLY(0, freeHeights, heights);
        mapGenBitmap(heights, conf);
        mapGenSeaShelf(heights, conf->width, conf->height);
        sceneInitExt0(conf, heights);
        sceneStart();
    } CATCH(EXC_ANY) {
        RETHROW();
    } END_TRY
    lfprintln(LOC, stdout, "New world: digest %016llx", (unsigned long long)sceneWorldDigest());
    fflush(stdout);
}
