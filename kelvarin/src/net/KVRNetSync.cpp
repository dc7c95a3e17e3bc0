/*
 * Turns one slice of the game state per tick into a 64-bit hash, sends it as a lockstep command
 * and looks for machines whose hash disagrees. The tick number alone selects the slice, so all
 * machines pick the same one without agreeing on it first. The command, when it runs, only
 * collects its message in the session's syncChecks list; the comparison takes a majority vote over
 * that list, reports the deviating players and empties it. It must therefore run after the tick's
 * commands and before those of the next tick, or checks of different slices would meet in one
 * list.
 */
#include "net/KVRNetSync.h"

#include <string.h>

#include "EventLog.h"
#include "KVRNet.h"
#include "Map.h"
#include "Paths.h"
#include "Scene.h"
#include "cards/Cards.h"
#include "contracts/Contracts.h"
#include "structures/Industry.h"
#include "structures/Structure.h"
#include "vehicles/Train.h"

// Indexed by the category number, so the order has to follow the KVR_SYNC_ enum: entry 13 is the
// map chunk. A category added to the enum without a name here would leave a null pointer that the
// reports print as text.
const char* const KVR_SYNC_NAMES[KVR_SYNC_CATEGORIES] = {
    "Game status",      "Cards",           "Bonus cards",     "Next contracts",    "Active contracts",
    "Contract status",  "Industry storage", "Industry capacity", "Train vehicles", "Train orders",
    "Train paths",      "Train cargo",     "Train status",    "Map chunk",
};

namespace {

constexpr uint64_t DJB2_START = 5381;

// One step of the xor form of djb2, in 64 bits where overflow simply wraps. x may be a whole
// packed word as well as a byte. From 5381 the byte 0x41 gives 177573 ^ 0x41 = 177636. The result
// depends on the order of the steps, so all machines have to walk their data in the same order.
uint64_t mix(uint64_t h, uint64_t x) { return (h * 33) ^ x; }

uint64_t djb2(const void* bytes, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    uint64_t h = DJB2_START;
    for (size_t i = 0; i < n; i++) h = mix(h, b[i]);
    return h;
}

uint64_t djb2Text(const char* s) { return djb2(s, strlen(s)); }

// Hashes the names of the kinds, because pointers to cards and contracts differ from machine to
// machine. The cards flag tells which type the untyped slots hold, and a wrong flag would cast
// them to the wrong struct. An item without a declaration still takes a step, so the length of the
// list counts.
uint64_t kindNames(const AList* list, bool cards) {
    uint64_t h = DJB2_START;
    for (size_t i = 0; i < list->count; i++) {
        const ZefType* d = cards ? static_cast<const CardInstance*>(list->slots[i].v)->card->declaration
                                 : static_cast<const ContractInstance*>(list->slots[i].v)->kind->declaration;
        h = mix(h, djb2Text(d ? d->name : ""));
    }
    return h;
}

const Train* trainAt(size_t i) { return static_cast<const Train*>(scene.map.trains.slots[i].v); }

// Walks the trains in list order and folds the one aspect that category names into a single hash.
// Categories without a case of their own, the train status among them, end in the default branch.
uint64_t trains(uint8_t category) {
    uint64_t h = DJB2_START;
    for (size_t i = 0; i < scene.map.trains.count; i++) {
        const Train* t = trainAt(i);
        const TrainVehicle* v = static_cast<const TrainVehicle*>(t->vehicles.data);
        switch (category) {
            case KVR_SYNC_TRAIN_VEHICLES:
                for (size_t k = 0; k < t->vehicles.count; k++) h = mix(h, v[k].type);
                break;
            case KVR_SYNC_TRAIN_ORDERS:
                for (size_t k = 0; k < t->orders.count; k++) {
                    const TrainOrder* o = pListAt<TrainOrder>(&t->orders, k);
                    // The target goes in by its id, since its address means nothing on another
                    // machine; 0 stands for no target.
                    const uint64_t target = o->target ? o->target->id : 0;
                    // Two words per order. The first holds the resource mask in the low 32 bits
                    // and the target id above: mask 5 and target 7 give 0x700000005. The cast
                    // through uint32_t keeps a negative mask from spreading its sign into the id's
                    // bits.
                    h = mix(mix(h, (uint64_t)(uint32_t)o->resourceMask | target << 32),
                            (uint64_t)o->loadingMode | (uint64_t)o->waiting << 8 | (uint64_t)o->loadAmount << 16 |
                                (uint64_t)o->selfDestruct << 24 | (uint64_t)o->autoStop << 32 |
                                (uint64_t)o->waitForAnyAmount << 40);
                }
                break;
            case KVR_SYNC_TRAIN_PATHS:
                // A train without a path adds nothing to the hash.
                if (t->path)
                    for (size_t k = 0; k < t->path->nodes.count; k++)
                        h = mix(h, djb2(pListAt<KVRPathNode>(&t->path->nodes, k), sizeof(KVRPathNode)));
                break;
            case KVR_SYNC_TRAIN_CARGO:
                for (size_t k = 0; k < t->vehicles.count; k++) h = mix(h, (uint64_t)v[k].cargo << 16 | v[k].amount);
                break;
            // Flags are reduced to 0 or 1 before packing, so two machines that hold different
            // non-zero values for the same truth still agree. The position gets its own step, as
            // it does not fit beside the rest.
            default: {
                // "Blocked" is the train's failed search for a route.
                const uint64_t flags = (uint64_t)(t->go != 0) | (uint64_t)(t->turnRequested != 0) << 1 |
                                       (uint64_t)(t->repathFailed != 0) << 2 | (uint64_t)(t->cargoMoved != 0) << 3 |
                                       (uint64_t)t->mode << 8 | (uint64_t)t->state << 16 | (uint64_t)t->status << 24 |
                                       (uint64_t)t->orderIndex << 32;
                h = mix(mix(h, t->position), flags);
            }
        }
    }
    return h;
}

template <class F>
void eachIndustry(F f) {
    // Follows the map's links from oldest to newest instead of its buckets. The hashes built on
    // this walk match only if the industries were registered in the same order on all machines.
    for (const LHMapEntry* e = scene.industryIDs.objects.oldest; e; e = e->newer) f(static_cast<const KVRIndustry*>(e->value.v));
}

// Packs the chunk's place into the value beside its hash: a 32-bit hash on top, then the row from
// bit 16 and the column in the low bits. With 4 chunk columns, chunk 6 is column 2, row 1, and the
// low half reads 0x00010002. kvrNetSyncCompareTick takes the place back out of these bits, so both
// have to change together.
uint64_t chunkHash(uint32_t chunk) {
    const KVRMap* m = &scene.map;
    if (!m->chunkCols || !m->tiles) return 0;
    const uint32_t col = chunk % m->chunkCols, row = chunk / m->chunkCols;
    uint32_t g = 0;
    // Chunks at the right and lower edge are cut off at the map's size, so a map need not be a
    // multiple of the chunk size.
    for (uint32_t y = row * MAP_CHUNK; y < (row + 1) * MAP_CHUNK && y < m->height; y++)
        for (uint32_t x = col * MAP_CHUNK; x < (col + 1) * MAP_CHUNK && x < m->width; x++)
            g = ((g * 33) ^ m->tiles[y][x]) ^ ((uint32_t)m->heights[y][x] << 24);
    return (uint64_t)g << 32 | (uint64_t)row << 16 | col;
}

}  // namespace

uint8_t kvrNetSyncCategory(uint64_t timer, uint32_t* chunk) {
    const uint64_t chunks = scene.map.chunkCount;
    // With 4 chunks the cycle is 17 ticks long: tick 30 gives 13, which is chunk 0, and tick 33
    // gives 16, which is chunk 3. Without chunks the modulus is still 13, so there is no division
    // by zero and no map check.
    const uint64_t r = timer % (KVR_SYNC_MAP_CHUNK + chunks);
    *chunk = r < KVR_SYNC_MAP_CHUNK ? 0 : (uint32_t)(r - KVR_SYNC_MAP_CHUNK);
    return r < KVR_SYNC_MAP_CHUNK ? (uint8_t)r : (uint8_t)KVR_SYNC_MAP_CHUNK;
}

uint64_t kvrNetSyncValue(uint8_t category, uint32_t chunk) {
    switch (category) {
        case KVR_SYNC_GAME_STATUS: return djb2(&scene.ss, sizeof scene.ss);
        case KVR_SYNC_CARDS: return kindNames(&scene.cards.hand, true);
        case KVR_SYNC_BONUS_CARDS: return kindNames(&scene.cards.bonus, true);
        case KVR_SYNC_NEXT_CONTRACTS: return kindNames(&scene.contracts.next, false);
        case KVR_SYNC_ACTIVE_CONTRACTS: return kindNames(&scene.contracts.active, false);
        case KVR_SYNC_CONTRACT_STATUS: {
            uint64_t h = DJB2_START;
            for (size_t i = 0; i < scene.contracts.active.count; i++) {
                const ContractInstance* c = static_cast<const ContractInstance*>(scene.contracts.active.slots[i].v);
                // The fields are hashed one by one, which leaves the rest of the instance, such as
                // its pointer to the contract kind, out of the comparison.
                for (uint32_t v : {c->startCycle, c->endCycle, c->flags, c->status, c->timesSatisfied}) h = mix(h, v);
            }
            return h;
        }
        case KVR_SYNC_INDUSTRY_STORAGE:
        case KVR_SYNC_INDUSTRY_CAPACITY: {
            uint64_t h = DJB2_START;
            eachIndustry([&](const KVRIndustry* i) {
                // Stock and capacity have the same type, so one walk serves both categories.
                const Stash* s = category == KVR_SYNC_INDUSTRY_STORAGE ? &i->stock : &i->capacity;
                h = mix(h, djb2(s->amount, sizeof s->amount));
            });
            return h;
        }
        case KVR_SYNC_MAP_CHUNK: return chunkHash(chunk);
        default: return trains(category);
    }
}

bool kvrNetSyncCheckDue(const KVRNet* net) {
    // A latency of 0 means that there is no session. A guest that is still receiving the state
    // holds an incomplete game, and its hashes would differ without any divergence.
    return net->latency > 0 && net->activeSlots.count >= 2 && !net->guestReceivingState;
}

void kvrNetSyncCheck(KVRNet* net, uint64_t timer) {
    if (net->latency == 0) return;
    uint32_t chunk;
    const uint8_t category = kvrNetSyncCategory(timer, &chunk);
    // The command is issued with net as the current session, and the cleanup puts the previous one
    // back. The hash itself reads the global scene, whatever net is passed.
    KVRNet* previous = kvrNetContext.current;
    kvrNetContext.current = net;
    TRY {
        FINALLY(0, [](void* p) { kvrNetContext.current = static_cast<KVRNet*>(p); }, previous);
        kvrNetAction(&ZEF_TYPE_NetSynChk, NetSynChk{category, kvrNetSyncValue(category, chunk)});
    } END_TRY
}

void netSynChk(void*) {
    uint8_t slot;
    KVRNetMessage* m = kvrNetRunningMessage(&slot);
    if (!m) return;  // outside the lockstep there is nothing to compare with
    // The whole message is kept, not just the payload, because the report later reads the player's
    // slot from it.
    kvrNetMessageListPush(&kvrNetContext.current->syncChecks, m);
}

bool kvrNetSyncReport(KVRNet* net, const KVRNetMessage* check, const KVRNetMessage* reference, const char* name) {
    const NetSynChk* c = static_cast<const NetSynChk*>(kvrNetPayload(check));
    const NetSynChk* r = static_cast<const NetSynChk*>(kvrNetPayload(reference));
    const uint8_t slot = kvrNetMessageSlot(check);
    fprintf(stderr, "Player %u out of sync (%i: %llu) != (%i: %llu), net.timer=%llu: %s\n", (unsigned)slot,
            (int)c->syncType, (unsigned long long)c->value, (int)r->syncType, (unsigned long long)r->value,
            (unsigned long long)net->timer, name);
    KVRNetPlayer* p = kvrNetSlotPlayer(net, slot);
    // The line on standard error above is written for each mismatch, the event log entry once per
    // player. The false returned for a known or unknown player also spares the caller another
    // dump.
    if (slot == KVR_NET_NO_SLOT || !p || p->outOfSync) return false;
    kvrEventLogF(&scene.eventLog, KVREVQ_CATASTROPHIC, "Player %u out of sync: %s", (unsigned)slot, name);
    p->outOfSync = 1;
    return true;
}

void kvrNetSyncCompareTick(KVRNet* net) {
    AList* list = &net->syncChecks;
    // The reference is what most players computed (the lowest slot's on a
    // tie): every check that differs from it names its own player.
    size_t reference = 0, best = 0;
    for (size_t i = 0; i < list->count; i++) {
        const NetSynChk* a = static_cast<const NetSynChk*>(kvrNetPayload(static_cast<KVRNetMessage*>(list->slots[i].v)));
        size_t votes = 0;
        for (size_t j = 0; j < list->count; j++) {
            const NetSynChk* b = static_cast<const NetSynChk*>(kvrNetPayload(static_cast<KVRNetMessage*>(list->slots[j].v)));
            // A check votes for itself too, so the first one already has at least one vote. For
            // values A, B, B the votes are 1, 2, 2 and index 1 becomes the reference; for A, B
            // both have one vote, and the strict comparison below keeps index 0.
            if (a->syncType == b->syncType && a->value == b->value) votes++;
        }
        if (votes > best) {
            best = votes;
            reference = i;
        }
    }
    TRY {
        FINALLY(0, [](void* l) { kvrNetMessageListClear(static_cast<AList*>(l)); }, list);
        if (list->count < 2) return;
        const KVRNetMessage* ref = static_cast<KVRNetMessage*>(list->slots[reference].v);
        const NetSynChk* r = static_cast<const NetSynChk*>(kvrNetPayload(ref));
        for (size_t i = 0; i < list->count; i++) {
            const KVRNetMessage* m = static_cast<KVRNetMessage*>(list->slots[i].v);
            const NetSynChk* c = static_cast<const NetSynChk*>(kvrNetPayload(m));
            // syncType arrives over the network and indexes KVR_SYNC_NAMES below, so a number past
            // the table must not get through. If the reference itself is out of range, the whole
            // tick passes without a report.
            if (c->syncType >= KVR_SYNC_CATEGORIES || r->syncType >= KVR_SYNC_CATEGORIES) continue;
            if (c->syncType != r->syncType) {
                kvrNetSyncReport(net, m, ref, "Type mismatch");
                continue;
            }
            if (c->value == r->value) continue;
            if (!kvrNetSyncReport(net, m, ref, KVR_SYNC_NAMES[c->syncType])) continue;
            // The dumps show this machine's state, not that of the player named. Each machine
            // writes its own, and the texts can then be laid side by side.
            if (c->syncType == KVR_SYNC_GAME_STATUS) kvrNetSyncDumpGameStatus(stderr);
            if (c->syncType == KVR_SYNC_INDUSTRY_STORAGE) kvrNetSyncDumpIndustryStorage(stderr);
            // The low 16 bits of the check's value are the chunk column and the next 16 the row,
            // as chunkHash packed them: 0x00010002 dumps column 2, row 1.
            if (c->syncType == KVR_SYNC_MAP_CHUNK)
                kvrNetSyncDumpChunk(stderr, (uint32_t)(c->value & 0xFFFF), (uint32_t)((c->value >> 16) & 0xFFFF), net->timer);
        }
    } END_TRY
}

// The hash covers scene.ss by its size, but this text lists fields by hand. A field added to the
// state is compared at once and shows up here only after it gets a line of its own.
void kvrNetSyncDumpGameStatus(FILE* out) {
    const KVRSceneState& s = scene.ss;
    fprintf(out, "scene.ss:\n");
    fprintf(out, "reputation=%u\nstigma=%u\ncardSlots=%u\ncombustionUsed=%u\ntrainStationRange=%u\n", s.reputation,
            s.stigma, s.cardSlots, s.combustionUsed, s.trainStationRange);
    fprintf(out, "electricUsed=%u\nindustryDistance=%u\ncyclesDisabled=%u\ntrainLoadingSpeed=%u\n", s.electricUsed,
            s.industryDistance, s.cyclesDisabled, s.trainLoadingSpeed);
    fprintf(out, "petroleumProduced=%llu\ncontrolLocks=%u\ngameOver=%u\ndeathStigma=%u\ngameMode=%u\n",
            (unsigned long long)s.petroleumProduced, s.controlLocks, s.gameOver, s.deathStigma, s.gameMode);
    fprintf(out, "victoryOrScenario=%u\ngainedStigma=%u\ngainedReputation=%u\nlandscapingCount=%u\ntreesCut=%u\n",
            s.victoryOrScenario, s.gainedStigma, s.gainedReputation, s.landscapingCount, s.treesCut);
    fprintf(out, "highestDeliveredAmount=%llu\npaused=%u\nscoreScreenShowing=%u\npauseMode=%u\n",
            (unsigned long long)s.highestDeliveredAmount, s.paused, s.scoreScreenShowing, s.pauseMode);
}

void kvrNetSyncDumpIndustryStorage(FILE* out) {
    fprintf(out, "Industry Storage:\n");
    // Uses the same walk as the hash, so the lines appear in the order in which the industries
    // were hashed.
    eachIndustry([&](const KVRIndustry* i) {
        fprintf(out, "%s:", i->primary && i->primary->disposable.name ? i->primary->disposable.name : "None");
        for (int32_t a : i->stock.amount) fprintf(out, " %i", a);
        fprintf(out, "\n");
    });
}

void kvrNetSyncDumpChunk(FILE* out, uint32_t column, uint32_t row, uint64_t timer) {
    const KVRMap* m = &scene.map;
    fprintf(out, "Chunk (x=%u, y=%u, net.timer=%llu):\n", column, row, (unsigned long long)timer);
    if (!m->tiles) return;
    // The same bounds as in chunkHash, so the text shows exactly the tiles that were hashed.
    // Column and row count chunks, not tiles, and a chunk outside the map prints its heading
    // alone.
    for (uint32_t y = row * MAP_CHUNK; y < (row + 1) * MAP_CHUNK && y < m->height; y++) {
        for (uint32_t x = column * MAP_CHUNK; x < (column + 1) * MAP_CHUNK && x < m->width; x++)
            fprintf(out, "0x%02X 0x%08X ", (unsigned)m->heights[y][x], (unsigned)m->tiles[y][x]);
        fprintf(out, "\n");
    }
}
