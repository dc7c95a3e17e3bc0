// The network session record of a game. Stand-in: only the single-player
// session exists; the lockstep, the lobby and the peers come with the
// multiplayer code, which fills the step function and the player slots.
#pragma once

#include <stdint.h>

#include "Disposable.h"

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
