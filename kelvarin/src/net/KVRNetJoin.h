// Joining a running session and leaving it: the host answers a NetJoin with
// the session's parameters (NetSynN), one record per player (NetSynP), the
// saved game in 490-byte chunks (NetSynG) and every command not yet run; the
// other machines learn of the newcomer through the lockstep's NetAddGuest.
// The messages that carry the sync bit are session control, read here
// (kvrNetReadSync) rather than queued for the lockstep.
//
// The joiner trusts nothing the host sends: every message of one join must
// carry the same count, joiner ID and target slot; the count is bounded by
// the largest save a join carries; each slot may be named once, the host's
// and the joiner's own must be among them; the indices must hold the
// session record, then the players, then the chunks. A join that breaks
// this ends with KVR_NET_RESULT_INVALID and its text (joinFailure), and the
// saved game is read by the same loader as a save file, so a bad one leaves
// the blank game as it was. The failure ends the session at the next guest
// step, never inside the reader.
#pragma once

#include <stdint.h>

#include "KVRNetMessage.h"
#include "Stream.h"
#include "Zef.h"

struct KVRNet;
struct KVRNetConnection;

enum : uint32_t {
    KVR_NET_VERSION = 117,
    KVR_NET_CHUNK = 490,       // save bytes of one NetSynG
    KVR_NET_UPM_DATA = 493,
    // A join carries at most this many messages (its count is 16 bits), so
    // at most this much saved game.
    KVR_NET_SYNC_MAX = 0xFFFF,
    KVR_NET_JOIN_SAVE_MAX = (KVR_NET_SYNC_MAX - 127 - 1) * KVR_NET_CHUNK,
    // Frames a refused address waits before its next passcode is compared.
    KVR_NET_JOIN_COOLDOWN = 60,
};

// The outcome of joining or announcing, with the text shown to the player.
ZEF_ENUM typedef enum : uint32_t {
    KVR_NET_RESULT_NONE = 0 ZEF_VALUES("No result"),
    KVR_NET_RESULT_OK = 1 ZEF_VALUES("OK"),
    KVR_NET_RESULT_INVALID = 2 ZEF_VALUES("The server or host sent an invalid response"),
    KVR_NET_RESULT_INCOMPATIBLE = 3 ZEF_VALUES("The server or host is running an incompatible version"),
    KVR_NET_RESULT_GAME_DOES_NOT_EXIST = 4 ZEF_VALUES("A game with that name does not exist"),
    KVR_NET_RESULT_CANNOT_JOIN_YOUR_OWN_GAME = 5 ZEF_VALUES("Cannot join a game where you are the host"),
    KVR_NET_RESULT_GAME_HAS_NO_HOST = 6 ZEF_VALUES("The host has disconnected from the game"),
    KVR_NET_RESULT_WRONG_PASSCODE = 7 ZEF_VALUES("The passcode you provided is incorrect"),
    KVR_NET_RESULT_BANNED = 8 ZEF_VALUES("You have been banned by the server or host"),
} KVRNetResult;
ZEF_ENUM_INFO(KVRNetResult, const char* text;);

// Why a player left: the text shown to the dropped player, and the one about it.
ZEF_ENUM typedef enum : uint32_t {
    KVR_NET_DROP_REASON_NONE = 0 ZEF_VALUES("None", "None"),
    KVR_NET_DROP_REASON_LEAVING = 1 ZEF_VALUES("You have left the network game", "has left"),
    KVR_NET_DROP_REASON_KICK = 2 ZEF_VALUES("You were kicked from the network game", "was kicked"),
    KVR_NET_DROP_REASON_DISCONNECT = 3 ZEF_VALUES("You have disconnected from the network game", "disconnected"),
    KVR_NET_DROP_REASON_NO_HOST = 4 ZEF_VALUES("The host left the network game", "was dropped because the host left the game"),
    KVR_NET_DROP_REASON_INVALID = 5 ZEF_VALUES("You were dropped for an unknown reason", "was dropped for an unknown reason"),
} KVRNetDropReason;
ZEF_ENUM_INFO(KVRNetDropReason, const char* text; const char* about;);

// The text for the dropped player of a reason (0 or out of range: the unknown reason's).
const char* kvrNetDropReasonText(uint32_t reason);

// A sync record's handler: the session, the connection it came from, the payload.
typedef void (*KVRNetSyncHandler)(KVRNet* net, KVRNetConnection* from, void* payload);

// Reads one message with the sync bit from a connection: routes it at the
// host, or runs its handler. Refusals are printed ("Failed to read net
// message") and the caller reads on; the message was acknowledged before
// (a join request straight to the host excepted: netJoin acknowledges it).
//
// A join request straight to the host takes nothing at first: the host
// sends one NetJack (a sync message without fields, numbered at random)
// once per request, and only when the sender acknowledges it is the slot
// taken, the request acknowledged and the game sent. A forged source thus
// gets one small datagram per request, and the game does not hold for it.
void kvrNetReadSync(KVRNet* net, KVRNetConnection* from, KVRNetMessage* message);
// The stranger on the connection acknowledged the host's answer to its
// join request: the join goes on (refusals printed).
void kvrNetJoinAnswered(KVRNet* net, KVRNetConnection* from);
// The join's messages of game state: received so far, and expected (0 until
// the first arrived).
void kvrNetJoinProgress(const KVRNet* net, uint32_t* received, uint32_t* count);
// Completes the join once every sync message has arrived.
void kvrNetCheckReceiveSync(KVRNet* net);
// Ends a join that cannot go on: result := INVALID (or the given one), the
// text kept for the guest step, which ends the session with it.
void kvrNetJoinFail(KVRNet* net, uint32_t result, const char* format, ...) RUXE_PRINTF(3, 4);

// How the host saves its game for a joiner and the joiner reads it; tests
// replace them. The load returns false when the saved game is refused
// (the running game then stays as it was).
extern void (*kvrNetJoinSaveGame)(OutputStream* out);
extern bool (*kvrNetJoinLoadGame)(KVRNet* net, InputStream* in);

void netJoin(KVRNet* net, KVRNetConnection* from, void* payload);
void netSynN(KVRNet* net, KVRNetConnection* from, void* payload);
void netSynP(KVRNet* net, KVRNetConnection* from, void* payload);
void netSynG(KVRNet* net, KVRNetConnection* from, void* payload);
void netJoinErr(KVRNet* net, KVRNetConnection* from, void* payload);

// A player asks to join (joinerID 0 straight from a guest; the relay fills its own).
ZEF_RECORD ZEF_ATTR(sync, netJoin) struct NetJoin {
    uint32_t joinerID;
    uint32_t gameID;
    uint32_t passcode;
};
ZEF_RECORD_INFO(NetJoin);

// A join refused, with a KVRNetResult.
ZEF_RECORD ZEF_ATTR(sync, netJoinErr) struct NetJoinErr {
    uint32_t joinerID;
    uint8_t resultCode;
};
ZEF_RECORD_INFO(NetJoinErr);
