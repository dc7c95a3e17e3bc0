// The network session record of a game and the one road of every player
// command.
//
// Commands. Code that reacts to the player fills a Net* record and hands it
// to kvrNetActionImpl; alone (latency 0), the record's handler has run when
// the call returns. In a session the command is stamped with the local
// slot, the slot's next sequence number and a delay, queued in the local
// slot and sent to every peer; every machine runs it at the same tick.
// kvrNetActionRun calls the handler with kvrNetLocalIssuer telling whether
// this machine's player issued it: only then may a handler play sounds,
// show refusals or touch windows. A handler that meets a vanished object
// (code 0x400 alone, the identifier as the extra value) is reported, not
// fatal; a refusal of the whole format class (0xF00) shows its text to the
// issuer; 0x1, 0x100, 0x200 and 0x800 are only printed.
//
// Lockstep. Each player has a slot (0-126) with a queue of its commands by
// sequence number; a command runs at (its player's base tick + its delay),
// the base tick being the tick of the slot's previous command. The run step
// runs every slot's due commands in ascending slot order and completes the
// tick, or holds the game while some slot's next command has not arrived.
// An idle player's schedule is kept moving by NetStp commands from the send
// step. Every completed tick runs the sync check (net/KVRNetSync.h).
//
// Whose command it is comes from where it arrived: a command read from a
// connection belongs to that connection's player whatever slot bits it
// carries (a host refuses one that claims another slot), and the run step
// sets the issuer flag from the slot it runs, never from message bits.
//
// The context (kvrNetContext) names the session the command road uses and
// the frame counter, so that tests run several sessions in one process.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "KVRNetMessage.h"
#include "ds/AList.h"
#include "ds/LHMap.h"
#include "net/KVRNetCommon.h"
#include "net/KVRNetJoin.h"

enum : uint32_t {
    KVR_NET_JOIN_REFUSALS = 8,
    KVR_NET_SLOTS = 127,
    KVR_NET_COLOURS = 127,
    KVR_NET_QUEUE_AHEAD = 4096,  // sequence numbers a slot's queue holds beyond its base
    KVR_NET_NO_CURSOR = 0x80008000u,
    KVR_NET_MODE_NONE = 0,
    KVR_NET_MODE_HOST = 1,
    KVR_NET_MODE_GUEST = 2,
};

// Lockstep state found corrupt (a queue out of order, a command due before
// the tick it arrives at): the class of corrupted state (0x20000, as the
// route search's), whose bits never meet the session's end (code 2).
enum : uint32_t { KVR_NET_EXC_LOCKSTEP = 0x20000 };

// ---- [SECTION] session outcomes and the records of the internet server ----

// The join results, drop reasons, NetJoin and NetJoinErr are the joining
// code's (net/KVRNetJoin.h); the lobby's own records follow.

// A host announces its game to the internet server.
ZEF_RECORD ZEF_ATTR(sync) struct NetAnnounce {
    uint16_t netVersion;
    uint32_t randomID;
    uint32_t initialHostSeqNo;
    uint8_t initialResendDelay;
    uint8_t userCharacters[2];
    bool hasPasscode;
};
ZEF_RECORD_INFO(NetAnnounce);
// The host turns the passcode requirement of its announced game on or off.
ZEF_RECORD ZEF_ATTR(sync) struct NetPasscodeChange {
    uint32_t randomID;
    bool hasPasscode;
};
ZEF_RECORD_INFO(NetPasscodeChange);
// The server's answer to an announcement: the game's ID (bit 31 passcode).
// Its handler is the host's (net/KVRNetRelay.h).
void netAnnounceOK(KVRNet* net, KVRNetConnection* from, void* payload);
ZEF_RECORD ZEF_ATTR(sync, netAnnounceOK) struct NetAnnounceOK {
    uint32_t randomID;
    uint32_t gameID;
};
ZEF_RECORD_INFO(NetAnnounceOK);
// The server tells the host that a joining guest acknowledged state; the
// delay byte carries the guest's slot.
ZEF_RECORD ZEF_ATTR(sync) struct NetJack {
};
ZEF_RECORD_INFO(NetJack);
// Messages packed for a joining guest: entries as in a datagram.
ZEF_RECORD ZEF_ATTR(sync) struct NetUPM {
    uint32_t joinerID;
    uint16_t dataSz;
    uint8_t data[493];
};
ZEF_RECORD_INFO(NetUPM);

struct KVRNet;
struct KVRNet;

struct KVRNetPlayer {
    KVRNetConnection* connection;  // where its commands arrive directly; null for the local player and relayed ones
    uint8_t slot;                  // 127 until identified
    uint8_t colour;                // 127 none yet
    uint16_t depotSlot;            // the selected row of the train core window, 0xFFFF none
    int16_t cursorX, cursorY;      // -32768 each when none
    uint8_t outOfSync;             // named by an out-of-sync report
    uint32_t joinerID;
    uint64_t lastHeard;  // frame counter when last heard from
    uint64_t baseTick;   // the tick at which the slot's latest command ran
};

struct KVRNetSlot {
    KVRNetPlayer* player;  // null: free
    uint32_t base;         // sequence number of the slot's next command to run
    AList queue;           // entry k: the message with sequence base + k, null while missing
};

struct KVRNet;
// false: the lockstep waits and this frame runs no tick.
typedef bool (*KVRNetStep)(KVRNet* net);

struct KVRNet {
    KVRNetStep step;     // null: no session step
    uint32_t latency;    // 0: no session (commands run at once); else 1-255
    uint32_t endState;   // 0 running, 2 close the program, 3 back to the menu, else go on alone
    uint32_t cursorWord;  // (y << 16) | (x & 0xFFFF) of the hovered tile, KVR_NET_NO_CURSOR when none
    uint16_t buildRow;   // selected row of the train core window, capped at 65535
    uint8_t localSlot;   // the local player's slot, 127 until identified
    uint8_t shutdown;    // set by kvrNetShutdown: the next step throws code 2
    uint32_t dropReason;
    uint8_t mode;            // 0 none (alone), 1 host, 2 guest
    uint8_t commandDelay;    // extra ticks a command waits; 0
    uint64_t timer;          // the tick the next completed run step completes
    uint64_t lastScheduled;  // the tick of the local slot's latest command or NetStp
    // The local slot's base and queue live here rather than in slots[], so
    // that commands queue before the local player has a slot.
    uint32_t baseSeqNo;
    AList queue;
    uint32_t socket;  // KVR_NET_NO_SOCKET when none
    uint32_t randomID;
    uint32_t interval;       // the send step works every interval + 1 calls
    uint32_t sendCountdown;  // send step calls left to skip
    uint32_t resendDelay;
    KVRNetSlot slots[KVR_NET_SLOTS];
    uint64_t nextSyncCheck;  // the tick targeted by the latest local sync check
    KVRNetPlayer localPlayer;
    AList syncChecks;   // NetSynChk messages run in the current tick
    AList activeSlots;  // occupied slot numbers (.i), ascending
    LHMap connections;  // KVRNetAddr* -> KVRNetConnection*
    KVRNetConnection* serverConnection;
    uint32_t gameID;
    uint32_t passcode;
    uint32_t controlSequence;  // numbers sync messages and cursor reports (low 24 bits sent)
    uint8_t hostSendingState;
    uint8_t guestReceivingState;
    uint32_t shutdownLevel;
    uint32_t result;  // KVR_NET_RESULT_OK once the session is established
    uint8_t buffer[KVR_NET_DATAGRAM_SIZE];
    // Joining (net/KVRNetJoin.h) and the transport's end (net/KVRNetTransport.h).
    AList syncMessages;     // the joiner's sync messages by index, null while missing
    uint32_t syncCount;     // the join's message count, 0 until the first arrived
    uint32_t syncJoinerID;
    uint8_t syncTarget;     // the joiner's new slot, as the host named it
    uint8_t joinFailed;     // the join cannot go on: the guest step ends the session
    uint8_t shutdownWait;   // frames waited for drops to be delivered, 0-90
    char joinError[160];
    uint32_t refusedAddress[KVR_NET_JOIN_REFUSALS];  // addresses refused a passcode lately
    uint64_t refusedAt[KVR_NET_JOIN_REFUSALS];       // frame of the refusal | 1; 0 unused
    uint64_t duplicates;  // commands received again, kept once
    uint64_t outdated;    // commands from behind the base (run already) or impossibly far ahead
};

// The session the command road and the handlers use, and the frame counter
// that times last-heard marks; the scene's by default.
struct KVRNetContext {
    KVRNet* current;
    const uint64_t* frames;
};
extern KVRNetContext kvrNetContext;
// Makes net the current session (null: the scene's again).
void kvrNetSetCurrent(KVRNet* net);

// One ARGB colour per player colour index, made by kvrNetColorTableInit.
extern uint32_t kvrNetColorTable[KVR_NET_COLOURS];
ZEF_FUNC ZEF_ATTR(autoload) void kvrNetColorTableInit(Disposable* mainDisp);

// A game alone: no step, latency 0, end state 0, no cursor, local slot 127.
void kvrNetInit(KVRNet* net);
void kvrNetDispose(KVRNet* net);
// Starts or raises an orderly end of the session (level 1 go on alone, 2
// quit the program, 3 back to the menu): the local player's NetDrop goes
// out once, and the step ends the session when every peer has it or 90
// frames have passed. With any other step the next network step ends it.
void kvrNetShutdown(KVRNet* net, uint32_t level, uint32_t reason);
// Ends a session and goes on alone: the local commands not yet run run now
// (NetAddGuest and NetDrop excepted), the others' are dropped.
void kvrNetResetToLocal(KVRNet* net);

// ---- [SECTION] lockstep ----

// The queue and base sequence number of a slot (the local one's are the record's own).
AList* kvrNetSlotQueue(KVRNet* net, uint8_t slot);
uint32_t* kvrNetSlotBase(KVRNet* net, uint8_t slot);
// The player of a slot (the local player for the local slot), or null.
KVRNetPlayer* kvrNetSlotPlayer(KVRNet* net, uint8_t slot);
// A new player record (slot 127, colour 127, no cursor) with its base tick.
void kvrNetPlayerInit(KVRNetPlayer* player, uint64_t baseTick);
// Starts a session from a game alone (latency 1-255, interval, resend
// delay): mode, a connection map, and for a host the local player in slot 0.
void kvrNetSessionBegin(KVRNet* net, uint8_t mode, uint32_t latency, uint32_t interval, uint32_t resendDelay);

// One frame of lockstep: true when a tick was completed.
bool kvrNetRunStep(KVRNet* net);
// The per-frame send work: cursor reports, the NetStp schedule, transmission.
void kvrNetSendStep(KVRNet* net);
// Schedules a locally issued, stamped command: the local queue and every
// connection not marked dropped.
void kvrNetEnqueue(KVRNet* net, KVRNetMessage* message);

// Gives a player its slot (0x1 when it has one or the slot is taken).
void kvrNetPlayerIdentify(KVRNetPlayer* player, KVRNet* net, uint8_t slot);
// Removes a player in lockstep: a NetDrop after the last command received from it.
void kvrNetPlayerDrop(KVRNet* net, KVRNetPlayer* player, uint32_t reason);
// The host removes a player (0x10 elsewhere).
void kvrNetPlayerKick(KVRNet* net, KVRNetPlayer* player, uint32_t reason);
// Code 2 "Shutdown": the session has ended.
[[noreturn]] void kvrNetWaitForShutdown(void);

// ---- [SECTION] receiving ----

// A connection for an address, made and entered into the map when new.
KVRNetConnection* kvrNetConnectionFor(KVRNet* net, const KVRNetAddr* address);
// Stores a command read from a connection in its slot's queue; the slot is
// the connection's player's (a host refuses a command claiming another), or
// for the server connection (a guest's host) the message's own. Returns
// true when it is stored or was before (then it is acknowledged); a refused
// command is printed and given no acknowledgement.
bool kvrNetReceiveCommand(KVRNet* net, KVRNetConnection* from, KVRNetMessage* message);
// Reads one datagram from a connection: keep-alives, acknowledgements,
// cursor reports and commands. The whole datagram is parsed before anything
// changes; a malformed one is dropped with a line on standard error.
// Returns false when it was dropped.
bool kvrNetReadDatagram(KVRNet* net, KVRNetConnection* from, const uint8_t* bytes, size_t length);
// Drains the session's socket through kvrNetReadDatagram; new senders get connections.
void kvrNetReceive(KVRNet* net);

// ---- [SECTION] commands ----

// True while the command being run (or the last one) is this machine's.
extern bool kvrNetLocalIssuer;
// Issues a command: the record (of the declaration's size) is copied.
void kvrNetActionImpl(const ZefRecord* declaration, const void* record);
// Runs one command's handler (see above), the issuer told by its slot bits
// against the current session's local slot. A declaration without
// "netAction" throws 0x1 "Not a netAction: %s".
void kvrNetActionRun(KVRNetMessage* message);
// The same with the issuer given (the run step: the slot it runs).
void kvrNetActionRunAs(KVRNetMessage* message, bool issuer);
// The command the run step is running and the slot it runs it for (the
// slot comes from the queue, not from the message's bits); null between.
KVRNetMessage* kvrNetRunningMessage(uint8_t* slot);

// A handler takes the payload.
typedef void (*KVRNetHandler)(void* payload);

// Issues a reflected command record: kvrNetAction(&ZEF_TYPE_NetPowerLimit, record).
template <class T>
inline void kvrNetAction(const ZefRecord* declaration, const T& record) {
    kvrNetActionImpl(declaration, &record);
}

// ---- [SECTION] session commands ----

// A player leaves: run in lockstep on every machine, it frees the slot.
void netDrop(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netDrop) struct NetDrop {
    uint8_t reason;
    uint32_t nextSeqNo;  // the slot's base after the drop: later commands held are discarded
};
ZEF_RECORD_INFO(NetDrop);

// A player joins elsewhere (every machine but the host and the joiner adds it).
void netAddGuest(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netAddGuest) struct NetAddGuest {
    uint8_t newPlayerID;
    uint32_t baseSeqNo;
    uint64_t baseTime;
};
ZEF_RECORD_INFO(NetAddGuest);

// The host asks the internet server to remove a player it relays.
ZEF_RECORD ZEF_ATTR(sync) struct NetKick {
    uint32_t joinerID;
    uint8_t kickedPlayerID;
    uint8_t reason;
};
ZEF_RECORD_INFO(NetKick);

// The latency (1-255 ticks) and resend delay of the session; 0 is refused.
void netLatencyChange(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netLatencyChange) struct NetLatencyChange {
    uint8_t latency;
    uint8_t resendDelay;
};
ZEF_RECORD_INFO(NetLatencyChange);

// The join's state records, read by the joiner (net/KVRNetJoin.h).
ZEF_RECORD ZEF_ATTR(sync, netSynN) struct NetSynN {
    uint32_t joinerID;
    uint16_t count;
    uint16_t version;
    uint8_t latency;
    uint8_t interval;
    uint8_t resendDelay;
    uint8_t baseSeqNos[381];
};
ZEF_RECORD_INFO(NetSynN);
ZEF_RECORD ZEF_ATTR(sync, netSynP) struct NetSynP {
    uint32_t joinerID;
    uint16_t index;
    uint16_t count;
    uint8_t id;
    uint64_t baseTime;
};
ZEF_RECORD_INFO(NetSynP);
ZEF_RECORD ZEF_ATTR(sync, netSynG) struct NetSynG {
    uint32_t joinerID;
    uint16_t index;
    uint16_t count;
    uint8_t data[490];
};
ZEF_RECORD_INFO(NetSynG);
