// The network session record of a game and the one road of every player
// command. Stand-in: only the single-player session exists; the lockstep,
// the lobby and the peers come with the multiplayer code, which fills the
// step function, the player slots and the queues. The session fields the
// command road reads (mode, latency, timer, local slot, its base sequence
// number, queue and last scheduled tick) are here already, so a test can
// set them.
//
// Commands. Code that reacts to the player fills a Net* record and hands it
// to kvrNetActionImpl; alone, the record's handler has run when the call
// returns. kvrNetActionRun calls the handler with kvrNetLocalIssuer telling
// whether this machine's player issued it: only then may a handler play
// sounds, show refusals or touch windows. A handler that meets a vanished
// object (code 0x400 alone, the identifier as the extra value) is reported,
// not fatal; a refusal of the whole format class (0xF00) shows its text to
// the issuer; 0x1, 0x100, 0x200 and 0x800 are only printed.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "KVRNetMessage.h"
#include "ds/AList.h"

enum : uint32_t { KVR_NET_MAX_PLAYERS = 8, KVR_NET_COLOURS = 8, KVR_NET_NO_CURSOR = 0x80008000u };

struct KVRNetPlayer {
    uint8_t colourIndex;
    int16_t cursorX, cursorY;  // -32768 when none
};

struct KVRNet;
// false: the lockstep waits and this frame runs no tick.
typedef bool (*KVRNetStep)(KVRNet* net);

struct KVRNet {
    KVRNetStep step;     // null: no session step
    uint32_t latency;    // 0: no session
    uint32_t endState;   // 0 running, 2 close the program, 3 back to the menu, else go on alone
    uint32_t cursorWord;  // (y << 16) | (x & 0xFFFF) of the hovered tile, KVR_NET_NO_CURSOR when none
    uint16_t buildRow;   // selected row of the train core window, capped at 65535
    uint8_t running;
    uint8_t localSlot;
    uint8_t slotCount;
    uint8_t slots[KVR_NET_MAX_PLAYERS];
    KVRNetPlayer players[KVR_NET_MAX_PLAYERS];
    uint8_t shutdown;  // set by kvrNetShutdown: the next step throws code 2
    uint32_t dropReason;
    uint8_t mode;            // 0 none (alone), 1 host, 2 guest
    uint8_t commandDelay;    // extra ticks a command waits; 0
    uint64_t timer;          // the current tick of the session
    uint64_t lastScheduled;  // the last tick the local slot scheduled a command for
    uint32_t baseSeqNo;      // of the local slot's queue
    AList queue;             // the local slot's queued messages (stand-in for the slots' queues)
};

// One ARGB colour per player colour index, made by kvrNetColorTableInit.
extern uint32_t kvrNetColorTable[KVR_NET_COLOURS];
void kvrNetColorTableInit(void);

// Single-player defaults: no step, latency 0, end state 0, no cursor.
void kvrNetInit(KVRNet* net);
void kvrNetDispose(KVRNet* net);
// Ends the session: the next network step throws code 2 "Session ended".
void kvrNetShutdown(KVRNet* net, uint32_t dropReason, int flag);
// Back to single-player play after a session ended.
void kvrNetResetToLocal(KVRNet* net);

// ---- [SECTION] commands ----

// True while the command being run (or the last one) is this machine's.
extern bool kvrNetLocalIssuer;
// Issues a command: the record (of the declaration's size) is copied.
void kvrNetActionImpl(const ZefRecord* declaration, const void* record);
// Runs one command's handler (see above). A declaration without "netAction"
// throws 0x1 "Not a netAction: %s".
void kvrNetActionRun(KVRNetMessage* message);
// Stand-in for the session queues: the message goes into the local queue.
void kvrNetEnqueue(KVRNet* net, KVRNetMessage* message);

// A handler takes the payload.
typedef void (*KVRNetHandler)(void* payload);

// Issues a reflected command record: kvrNetAction(&ZEF_TYPE_NetPowerLimit, record).
template <class T>
inline void kvrNetAction(const ZefRecord* declaration, const T& record) {
    kvrNetActionImpl(declaration, &record);
}
