// The UDP side of a session: hosting on a port, joining a host by address,
// and the per-frame steps of host and guest that drain the socket, read
// every datagram, watch the silences, send and run the lockstep. Waiting is
// counted in the context's frames (60 a second).
//
// A step returns false when the game holds this frame (a join in progress,
// a shutdown under way, a gap in the lockstep) and throws code 2 when the
// session has ended: the scene then goes on alone, quits or returns to the
// menu by the shutdown level.
#pragma once

#include <stdint.h>

struct KVRNet;

enum : uint32_t {
    KVR_NET_SILENCE_FRAMES = 900,  // a peer silent this long is gone
    KVR_NET_LINGER_FRAMES = 90,    // a dropped player's connection lingers at most this long
    KVR_NET_DROP_WAIT = 90,        // frames a shutdown waits for its drops to be acknowledged
    KVR_NET_ANSWER_FRAMES = 180,   // a stranger or joiner that acknowledges nothing this long is gone
};

// Makes this game the host of a session on the UDP port (0x200 for latency 0,
// 0xF0 when the port cannot be bound); a session running is first reset.
void kvrNetHostIPv4(KVRNet* net, int port, uint32_t latency, uint32_t interval, uint32_t resendDelay);
// Turns a blank game into a guest and sends the join request to the host
// (0x1 while a session exists). The game holds until the state has arrived.
void kvrNetJoinIPv4(KVRNet* net, int port, const char* hostName, uint32_t gameID, uint32_t passcode);
bool kvrNetHostIPv4Step(KVRNet* net);
bool kvrNetGuestIPv4Step(KVRNet* net);
// Drops the host's connection to the internet server and the players reached through it.
void kvrNetHostDisconnectFromServer(KVRNet* net);
// This machine's player was dropped by its host (kicked, timed out, the
// host gone): the reason is kept and logged, and the session ends.
void kvrNetLocalDropped(KVRNet* net, uint32_t reason);
