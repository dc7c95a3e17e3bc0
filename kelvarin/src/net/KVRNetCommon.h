// What the host, the guest, the lobby client and the server share below the
// message level: non-blocking IPv4 UDP sockets (a thin layer over POSIX
// sockets), name resolution, the connection record of one peer with its
// acknowledgement and resend bookkeeping, the datagrams built for a peer
// (acknowledgements, cursor reports, due messages, keep-alives), and the
// display name of a game ID.
//
// Datagrams hold at most 508 bytes (every IPv4 path carries that without
// fragments) and are made of entries, each a u8 name length and the name:
// a keep-alive (length 0, nothing follows), "Ack" (u8 k, k u32 sequence
// words), "Cur" (a 12-byte cursor report) or a message (its short name and
// the rest of its encoding, KVRNetMessage.h). Everything is little-endian.
//
// Socket handles are POSIX descriptors held in u32 fields; 0 is a valid
// descriptor and KVR_NET_NO_SOCKET means none. Failures of the socket calls
// and of a send are code 0xF0, so a dead peer, a full port range and a bad
// name are handled alike by the callers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "KVRNetMessage.h"
#include "Stream.h"
#include "Zef.h"
#include "ds/AList.h"
#include "ds/LHMap.h"
#include "ds/PList.h"

enum : uint32_t {
    KVR_NET_NO_SOCKET = 0xFFFFFFFFu,
    KVR_NET_DATAGRAM_SIZE = 508,
    KVR_NET_CURSOR_ENTRY_SIZE = 15,  // u8 3, "Cur", 11 bytes of report
    KVR_NET_PORT_FIRST = 49152,
    KVR_NET_PORT_COUNT = 16384,
    KVR_NET_ACK_ROOM = 125,  // words of one full "Ack" entry
};

// A socket address with room for an IPv6 one; only the IPv4 form is used.
struct KVRNetAddr {
    uint16_t family;   // AF_INET
    uint16_t port;     // network byte order
    uint32_t address;  // network byte order
    uint8_t zero[20];
};
static_assert(sizeof(KVRNetAddr) == 28);

// A player's cursor report: bits 0-23 of the word a per-sender counter,
// 24-30 the player slot, 31 set.
struct KVRNetCursorEntry {
    uint32_t cursorWord;
    uint8_t colour;
    int16_t x, y;
    uint16_t depotSlot;
};

enum : uint32_t {
    KVR_NET_CONN_NEW = 0,      // made by this side, nothing heard yet
    KVR_NET_CONN_HEARD = 1,    // a datagram arrived, not (yet) a player
    KVR_NET_CONN_JOINING = 2,  // receives the game state: only sync messages go out
    KVR_NET_CONN_ACTIVE = 3,   // a player (or the internet server seen from the host)
};

// One UDP peer of a session.
struct KVRNetConnection {
    KVRNetAddr address;
    uint32_t state;
    uint32_t failures;  // consecutive failed sends
    PList acks;         // u32 sequence words received and not yet acknowledged
    AList messages;     // KVRNetMessage*, one reference each: sent and not yet acknowledged
    PList cursors;      // KVRNetCursorEntry, at most one per slot
    uint64_t lastHeard;
    uint8_t slot;     // the player reached through it; 127 none
    uint8_t dropped;  // its player was dropped; it lingers until its messages are acknowledged
    // A stranger asking to join first acknowledges one small answer sent
    // once, so that a forged source address gets nothing more: the answer's
    // sequence word (0 none), when it went, and the request it stands for.
    uint32_t challenge;
    uint64_t challengedAt;
    uint32_t joinWord;
    uint32_t joinerID;
    uint64_t lastAcked;   // frame of the latest acknowledgement that released a message
    uint64_t refusalWindow;  // frame (pass) at which the current window of refusal lines began
    uint32_t refusals;       // refusals logged in that window
    uint32_t suppressed;     // refusals counted without a line, in all
};

enum : uint32_t {
    KVR_NET_REFUSAL_LINES = 4,    // refusals logged per connection and window; the rest are counted
    KVR_NET_REFUSAL_WINDOW = 60,  // frames (passes) of one window
};

// ---- [SECTION] sockets ----

uint32_t kvrSocketCreate(void);
void kvrSocketSetNonBlocking(uint32_t socket);
// Binds to the any-address on a free port of 49152-65535, starting at a
// random one and moving on past ports in use (wrapping to 49152).
void kvrSocketBindRandomPortIPv4(uint32_t socket);
// The same from a given start (0-16383, the offset above 49152).
void kvrSocketBindPortFromIPv4(uint32_t socket, uint32_t start);
// Binds to the loopback or any-address on one port (the host's, the server's).
void kvrSocketBindIPv4(uint32_t socket, uint32_t addressHostOrder, uint16_t port);
// The port the socket is bound to, in host order.
uint16_t kvrSocketLocalPort(uint32_t socket);
void kvrSocketConnect(uint32_t socket, const KVRNetAddr* address);
void kvrSocketClose(uint32_t socket);
// The error of the last socket call of this thread.
int kvrSocketLastError(void);
// After a receive loop: true (and "Socket error 0x%X\n" on standard error)
// when the last error is a real one, neither 0 nor would-block.
bool kvrSocketCheckError(void);
// One datagram into buffer (at most size bytes); -1 when none is waiting.
// from, when given, gets the sender.
long kvrSocketReceive(uint32_t socket, uint8_t* buffer, size_t size, KVRNetAddr* from);
// The first IPv4 address of the name, with the port; the caller zero-fills address.
void kvrNetGetAddrInfoIPv4(KVRNetAddr* address, const char* hostName, int port);
// An IPv4 address of host-order parts, e.g. kvrNetAddrIPv4(0x7F000001, 1495).
KVRNetAddr kvrNetAddrIPv4(uint32_t addressHostOrder, uint16_t port);
// "a.b.c.d" into a static buffer, and the port in host order.
const char* kvrNetAddrText(const KVRNetAddr* address);
uint16_t kvrNetAddrPort(const KVRNetAddr* address);

// The connection map's key functions: DJB2 over the four address bytes plus
// the port word; equal when address and port are.
uint64_t kvrNetAddrHash(const void* address);
bool kvrNetAddrEquals(const void* stored, const void* probe);
extern const LHMapKeyKind KVR_NET_ADDR_KEY;

// ---- [SECTION] connections ----

// Copies the address; state 0, no failures, empty lists, slot 127.
void kvrNetConnectionInit(KVRNetConnection* connection, const KVRNetAddr* address);
// Frees the lists and drops every queued message's reference.
void kvrNetConnectionUninit(KVRNetConnection* connection);
// Queues a message for the peer (one reference).
void kvrNetConnectionQueue(KVRNetConnection* connection, KVRNetMessage* message);
// Sends everything due: acknowledgements, in state 3 the cursor reports,
// the messages whose resend countdown ran out (in state 2 only sync ones),
// and with keepAlive a one-byte datagram when nothing else went. out is a
// fixed stream over buffer (508 bytes) whose count is 0. A failed send
// throws 0xF0 and ends the call.
void kvrNetConnectionTransmit(KVRNetConnection* connection, uint32_t socket, bool connected, bool keepAlive,
                              uint32_t resendDelay, uint8_t* buffer, OutputStream* out);
// Where datagrams go instead of a socket when set: sessions of one
// process that talk to each other without sockets.
typedef void (*KVRNetDatagramSink)(const KVRNetConnection* to, const uint8_t* bytes, size_t length);
extern KVRNetDatagramSink kvrNetDatagramSink;
// One datagram: send on a connected socket, else sendto the connection's address.
void kvrNetConnectionTransmitBuffer(uint32_t socket, bool connected, KVRNetConnection* connection, size_t length,
                                    const uint8_t* buffer);
// One message alone in one datagram, sent now and never again (nothing is
// queued): a refusal, or a stranger's one small answer. A failed send is
// printed, not thrown.
void kvrNetConnectionSendOnce(KVRNetConnection* connection, uint32_t socket, bool connected, const KVRNetMessage* message);
// True when the body of an "Ack" entry (its u8 count and words) holds the word.
bool kvrNetAckHolds(const uint8_t* body, size_t length, uint32_t word);
// True when a refusal of the connection's messages may be logged at the
// frame (pass) now: a few a window, the others only counted in suppressed.
bool kvrNetConnectionRefusal(KVRNetConnection* connection, uint64_t now);
// The body of an "Ack" entry: every queued message whose whole sequence
// word matches a word loses its place and one reference. True when any did.
bool kvrNetConnectionReadAck(KVRNetConnection* connection, InputStream* in);
// True when no queued message has the sync bit.
bool kvrNetConnectionSyncDelivered(const KVRNetConnection* connection);
// Replaces a queued report of the same slot, else appends.
void kvrNetConnectionPutCursor(KVRNetConnection* connection, const KVRNetCursorEntry* entry);
// The body of a "Cur" entry; a stream that ends inside it throws 0x20.
KVRNetCursorEntry kvrNetReadCur(InputStream* in);
void kvrNetWriteCur(OutputStream* out, const KVRNetCursorEntry* entry);

// ---- [SECTION] untrusted text and randomness ----

// Bytes from the network as text for the log: printable ASCII kept, every
// other byte (and a backslash) as \xNN; cut to fit out, always terminated.
void kvrNetPrintable(char* out, size_t size, const void* bytes, size_t length);
// 32 bits from the system's random source (getrandom): for what a stranger
// must not guess (passcodes, a host's random ID); never for the simulation.
uint32_t kvrNetSystemRandom(void);

// ---- [SECTION] game names ----

// The display name of a game ID ("Absolute alliance 2"), in one static
// buffer that the next call overwrites; a word out of range is "Invalid".
const char* kvrNetGameIDName(uint32_t gameID);

// The lobby client's outcomes, with the text shown to the player.
ZEF_ENUM typedef enum : uint32_t {
    KVR_NET_LOBBY_ERR_OK = 0 ZEF_VALUES("Server status OK."),
    KVR_NET_LOBBY_ERR_HOST_NAME_LOOKUP = 1 ZEF_VALUES("Failed to resolve the server name."),
    KVR_NET_LOBBY_ERR_SOCKET_CREATION_FAILED = 2 ZEF_VALUES("Failed to create the socket."),
    KVR_NET_LOBBY_ERR_SOCKET_BIND_FAILED = 3 ZEF_VALUES("Failed to bind the socket."),
    KVR_NET_LOBBY_ERR_SOCKET_CONFIG_FAILED = 4 ZEF_VALUES("Failed to configure the socket."),
    KVR_NET_LOBBY_ERR_SEND_FAILED = 5 ZEF_VALUES("Failed to send request to the server."),
    KVR_NET_LOBBY_ERR_INVALID_RESPONSE = 6 ZEF_VALUES("The server sent an incorrect response."),
    KVR_NET_LOBBY_ERR_TIMED_OUT = 7 ZEF_VALUES("The server did not respond."),
    KVR_NET_LOBBY_ERR_SOCKET_CONNECT_FAILED = 8 ZEF_VALUES("Failed to connect to the server."),
} KVRNetLobbyErr;
ZEF_ENUM_INFO(KVRNetLobbyErr, const char* text;);
