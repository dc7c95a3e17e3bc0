// The dedicated internet lobby and relay server: `kelvarin server port=N`
// runs it in place of the game, on the console, without a window.
//
// Hosts announce their games and get a game ID; lobby clients ask for the
// list of IDs ("GetList"); guests send their join request with an ID. From
// then on every datagram of an internet game passes through the server: it
// keeps, per game, which connection plays which slot and how far each
// slot's command sequence has come, relays commands and cursor reports to
// the other members, forwards the host's state transfer to a joining guest
// and drops silent members. One thread, one non-blocking UDP socket, passes
// paced at 60 a second; every time-out is a count of passes.
//
// Nothing a peer sends is trusted: a command or cursor report is relayed
// only under the sender's own slot (or, from the host, a slot of a player
// that reaches the game through the host), and a repeated sequence number
// is passed on only with the first copy's bytes; the game list answer fits
// one safe datagram and is at most four times the size of the datagram that
// asked (a client pads its request with keep-alive bytes to get the whole
// list), so a forged source gains nothing by asking; games and pending
// joiners are capped per address; a connection's refusals are logged a few
// at a time, and network bytes are escaped before they reach the log.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "KVRNet.h"
#include "Stream.h"
#include "ds/BitSet.h"
#include "ds/LHMap.h"
#include "ds/PList.h"
#include "net/KVRNetCommon.h"

enum : uint32_t {
    KVR_NET_SERVER_PORT = 1496,
    KVR_NET_SERVER_SEND_INTERVAL = 2,       // connections are served every third pass
    KVR_NET_SERVER_KEEP_ALIVE_CYCLES = 4,   // keep-alives every fifth send cycle
    KVR_NET_SERVER_RESEND_DELAY = 5,        // for connections without a game
    KVR_NET_SERVER_SLOT_SILENCE = 900,      // passes before a player is dropped
    KVR_NET_SERVER_OTHER_SILENCE = 90,      // passes before another busy connection is
    KVR_NET_SERVER_LIST_MAX = 125,          // game IDs in one answer: 8 + 4 x 125 = 508 bytes
    KVR_NET_SERVER_LIST_GAIN = 4,           // an answer is at most this many times its request's datagram
    KVR_NET_SERVER_GAMES_PER_ADDRESS = 16,  // games hosted from one IPv4 address
    KVR_NET_SERVER_JOINERS_PER_ADDRESS = 32,  // joins pending from one IPv4 address
    KVR_NET_SERVER_RECEIVE_MAX = 4096,      // datagrams read in one pass
    KVR_NET_SERVER_VERSION_MIN = KVR_NET_VERSION,
    KVR_NET_SERVER_VERSION_MAX = KVR_NET_VERSION,
    KVR_NET_SERVER_AHEAD = 4096,            // sequence numbers a slot may run ahead of its base
};

struct KVRNetServerGame;

// One peer address. Begins with the common connection record, on which
// every function of KVRNetCommon works.
struct KVRNetServerConnection {
    KVRNetConnection common;
    KVRNetServerGame* game;  // null when none
    uint8_t slot;            // 0 the host, 127 none
    uint8_t synced;          // the host, and a joiner once it has every piece of the state
    uint32_t joinerID;       // its key in the game's members; 0 for the host and outside a game
    BitSet chunks;           // state messages already forwarded to it, by index
};

struct KVRNetServerSlot {
    KVRNetServerConnection* connection;  // null: nobody through the server
    uint32_t base;                       // next sequence number expected (24 bits)
    PList flags;                         // u8: entry k set when base + k arrived ahead
    AList held;                          // entry k: the first copy of base + k (one reference), so a repeat is compared with it
};

struct KVRNetServerGame {
    uint32_t gameID;  // bit 31: a passcode is required
    uint32_t randomID;
    uint32_t resendDelay;
    uint32_t latencyChangeSequence;
    uint32_t passcodeChangeSequence;
    LHMap members;  // joiner ID (64-bit key) -> connection; the host under 0
    KVRNetServerSlot slots[KVR_NET_SLOTS];
};

// Where log lines go: each line without its newline.
typedef void (*KVRNetServerLog)(void* user, const char* line);

struct KVRNetServer {
    uint32_t socket;
    uint32_t sendInterval;
    uint32_t sendCountdown;
    uint32_t keepAliveCountdown;
    LHMap connections;  // KVRNetAddr* -> KVRNetServerConnection*
    LHMap games;        // game ID without bit 31 (64-bit key) -> KVRNetServerGame*
    uint32_t controlSequence;
    uint32_t lastJoinerID;
    uint64_t passCounter;
    uint64_t datagramsIn;  // received, for the closing summary
    uint64_t relayed;      // messages queued for another member
    uint64_t outdated;     // commands behind their slot's base (late resends), not relayed
    size_t datagramLength;  // of the datagram being read: the game list answers in proportion
    uint32_t gamesPerAddress;    // caps, KVR_NET_SERVER_* by default
    uint32_t joinersPerAddress;
    KVRNetServerLog log;  // null: standard output
    void* logUser;
    uint8_t buffer[KVR_NET_DATAGRAM_SIZE];
};

// The whole server process: the port from a word "port=N" (any case) after
// "server", passes until SIGINT, then "END"; 0 after an orderly stop.
int kvrNetServerMain(int argc, char** argv);
// The port the words select: 1496 unless a word from argv[2] on reads
// "port=N" with N in 1-65535; "Not a port number: %s" is logged for others.
int kvrNetServerPortArg(KVRNetServer* server, int argc, char** argv);

// Zero-fills the record, binds the socket to the any-address and the port
// (0xF0 "Failed to bind server socket"), makes both maps.
void kvrNetServerInitIPv4(KVRNetServer* server, int port, uint32_t sendInterval);
// Closes the socket, deletes every game and connection, frees the maps.
void kvrNetServerUninit(KVRNetServer* server);
// One pass: receive, send, sweep silent and finished connections and empty games.
void kvrNetServerRunIPv4(KVRNetServer* server);
// Handles one datagram from an address, as the pass does for each received.
void kvrNetServerDatagram(KVRNetServer* server, const KVRNetAddr* from, const uint8_t* bytes, size_t length);
// One step of the send schedule.
void kvrNetServerSendMessages(KVRNetServer* server);
// Reads and handles one entry of a datagram. False after a game list
// request: the list was answered, the asking connection is gone and the
// rest of its datagram is skipped.
bool kvrNetServerReadMessage(KVRNetServer* server, KVRNetServerConnection* connection, InputStream* in);

KVRNetServerConnection* kvrNetServerConnFind(KVRNetServer* server, const KVRNetAddr* address);
void kvrNetServerConnDel(KVRNetServer* server, KVRNetServerConnection* connection);
// Takes the connection out of its game (a NetDrop for its slot to the
// others) and resets it to a new peer's state.
void kvrNetServerConnReset(KVRNetServer* server, KVRNetServerConnection* connection, uint32_t reason);
// Refuses a request at once: the refusal is sent exactly once.
void kvrNetServerSendJoinErr(KVRNetServer* server, KVRNetServerConnection* connection, uint32_t joinerID,
                             uint8_t delay, uint32_t result);
KVRNetServerGame* kvrNetServerGameFind(KVRNetServer* server, uint32_t gameID);
void kvrNetServerGameDel(KVRNetServer* server, KVRNetServerGame* game);
// "absolute alliance 1": the two words as stored and the number + 1.
void kvrNetServerGameWords(uint32_t gameID, char* out, size_t size);
