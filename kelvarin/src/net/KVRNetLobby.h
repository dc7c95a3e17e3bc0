// The lobby client: fetches the list of announced games from the internet
// server for the join menu's internet page. One small UDP request
// ("GetList"), polled for its answer once per menu frame, repeated every
// 60 frames while nothing comes, given up after 600; the last accepted
// answer is kept for the menu. Its own socket, made for each exchange and
// closed when the exchange ends; nothing shared with a running game.
//
// Answer: 5, "Games", u16 count, then count u32 game IDs (bit 31: a passcode
// is required), little-endian. An answer is accepted only when its bytes
// hold every ID its count names.
#pragma once

#include <stdint.h>

#include "net/KVRNetCommon.h"

enum : uint32_t {
    KVR_NET_LOBBY_BUFFER = 64000,
    KVR_NET_LOBBY_MAX_GAMES = 15998,
    KVR_NET_LOBBY_FRAMES = 600,  // frames before a request is given up
    KVR_NET_LOBBY_RESEND = 60,   // frames between repeats
};

struct KVRNetLobby {
    KVRNetAddr serverAddress;
    uint32_t socket;      // KVR_NET_NO_SOCKET when none
    uint32_t framesLeft;  // 0: no request pending
    uint32_t status;      // KVRNetLobbyErr of the last refresh or step
    uint32_t answerLength;  // 0 until an answer was accepted
    uint8_t* answer;        // the last accepted answer, as received
    uint8_t* receive;
};

// Clears the fields and allocates both buffers (0x80000000 "Out of memory").
void kvrNetLobbyInit(KVRNetLobby* lobby);
void kvrNetLobbyDispose(KVRNetLobby* lobby);
// Starts an exchange with the server: resolves the name, opens the socket
// if there is none, sends the request. Failures become the status.
void kvrNetLobbyRefresh(KVRNetLobby* lobby, const char* hostName, int port);
// Advances the exchange by one frame.
void kvrNetLobbyStep(KVRNetLobby* lobby);
// True while a request waits for its answer.
inline bool kvrNetLobbyWaiting(const KVRNetLobby* lobby) { return lobby->framesLeft > 0; }
// The games of the last accepted answer.
uint32_t kvrNetLobbyCount(const KVRNetLobby* lobby);
uint32_t kvrNetLobbyGame(const KVRNetLobby* lobby, uint32_t index);
