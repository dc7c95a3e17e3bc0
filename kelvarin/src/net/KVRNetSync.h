// The sync check: every tick of a session of two or more machines each
// player hashes one part of its game (one category a tick, the map one
// 16 x 16 chunk a tick) and sends the hash as a command (NetSynChk), which
// every machine runs at the same tick. After a tick's commands, the run
// step compares the tick's checks; a check that differs from what most
// players computed names its player on standard error and, once per
// player, as a catastrophe in the event log, with a text dump of the
// diverging state for the game status, the industry storage and a map
// chunk. The check only observes: a divergence is reported, never repaired.
//
// The schedule: r = tick modulo (13 + chunks); r 0-12 are the categories,
// 13 and up the chunks 0 to chunks - 1, so every chunk is checked.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "KVRNetMessage.h"

struct KVRNet;

enum : uint8_t {
    KVR_SYNC_GAME_STATUS = 0,
    KVR_SYNC_CARDS = 1,
    KVR_SYNC_BONUS_CARDS = 2,
    KVR_SYNC_NEXT_CONTRACTS = 3,
    KVR_SYNC_ACTIVE_CONTRACTS = 4,
    KVR_SYNC_CONTRACT_STATUS = 5,
    KVR_SYNC_INDUSTRY_STORAGE = 6,
    KVR_SYNC_INDUSTRY_CAPACITY = 7,
    KVR_SYNC_TRAIN_VEHICLES = 8,
    KVR_SYNC_TRAIN_ORDERS = 9,
    KVR_SYNC_TRAIN_PATHS = 10,
    KVR_SYNC_TRAIN_CARGO = 11,
    KVR_SYNC_TRAIN_STATUS = 12,
    KVR_SYNC_MAP_CHUNK = 13,
    KVR_SYNC_CATEGORIES = 14,
};

extern const char* const KVR_SYNC_NAMES[KVR_SYNC_CATEGORIES];

// The category (and for a chunk its number) the tick checks on this map.
uint8_t kvrNetSyncCategory(uint64_t timer, uint32_t* chunk);
// The hash of one category of the scene's game (chunk: for category 13).
uint64_t kvrNetSyncValue(uint8_t category, uint32_t chunk);
// Whether this session checks: two or more machines.
bool kvrNetSyncCheckDue(const KVRNet* net);
// Computes and issues this machine's check for the tick (nothing alone).
void kvrNetSyncCheck(KVRNet* net, uint64_t timer);
// Compares the checks run in the current tick and empties the list.
void kvrNetSyncCompareTick(KVRNet* net);
// Writes the report naming the player of check; true when it was the first
// report about that player.
bool kvrNetSyncReport(KVRNet* net, const KVRNetMessage* check, const KVRNetMessage* reference, const char* name);
// The text dumps of this machine's own state.
void kvrNetSyncDumpGameStatus(FILE* out);
void kvrNetSyncDumpIndustryStorage(FILE* out);
void kvrNetSyncDumpChunk(FILE* out, uint32_t column, uint32_t row, uint64_t timer);

// Collects a check run in lockstep for the tick's comparison.
void netSynChk(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netSynChk) struct NetSynChk {
    uint8_t syncType;
    uint64_t value;
};
ZEF_RECORD_INFO(NetSynChk);
