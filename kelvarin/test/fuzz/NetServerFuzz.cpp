// The relay server's datagram reader: the input is a run of datagrams, each
// a u8 sender (one of eight peer addresses; bit 7 set: a pass of the server
// follows), a u16 length and the bytes, read by one server from start to
// end. Whatever the peers send, the server must neither throw nor break
// its records; what it would send is built and dropped.
#include <stdlib.h>
#include <string.h>

#include "FuzzTarget.h"
#include "KVRIO.h"
#include "net/KVRNetServer.h"

namespace {

void setUp(void) { fuzzNetTables(); }

void discard(const KVRNetConnection*, const uint8_t*, size_t) {}
void quiet(void*, const char*) {}

void body(const uint8_t* data, size_t size) {
    static KVRNetServer server;
    server.log = quiet;
    srand(1);  // the same game IDs for the same input
    kvrNetDatagramSink = discard;
    kvrNetServerInitIPv4(&server, 0, KVR_NET_SERVER_SEND_INTERVAL);
    TRY {
        FINALLY(0, [](void*) {
            kvrNetServerUninit(&server);
            kvrNetDatagramSink = nullptr;
        }, nullptr);
        server.gamesPerAddress = 4;
        server.joinersPerAddress = 8;
        size_t at = 0;
        while (at + 3 <= size) {
            const uint8_t who = data[at];
            size_t length = (size_t)data[at + 1] | (size_t)data[at + 2] << 8;
            at += 3;
            if (length > size - at) length = size - at;
            if (length > KVR_NET_DATAGRAM_SIZE) length = KVR_NET_DATAGRAM_SIZE;
            const KVRNetAddr from = kvrNetAddrIPv4(0x7F000001, (uint16_t)(30000 + (who & 7)));
            kvrNetServerDatagram(&server, &from, data + at, length);
            at += length;
            if (who & 0x80) kvrNetServerRunIPv4(&server);
        }
        // Long enough for every sweep: silent peers go, empty games are disposed.
        for (int i = 0; i < 8; i++) kvrNetServerRunIPv4(&server);
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_netServer = {"netServer", setUp, body, 0};
