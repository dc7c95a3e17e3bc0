// What a host sends a joining player: datagrams (each a u16 length and its
// bytes, at most 508) read by a guest that waits for the game state. The
// state the chunks carry is loaded through the game's own loader over the
// save targets' small running game, as a save is: an accepted one runs a few
// hundred ticks, saves and reloads its own save. Whatever arrives, a failed
// join holds no message, and a completed one named the guest's slot.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "FuzzTarget.h"
#include "KVRIO.h"
#include "KVRNet.h"
#include "Memory.h"

namespace {

bool loadState(KVRNet*, InputStream* in) {
    if (in->remaining == 0) abort();  // a join always carries a chunk
    std::vector<uint8_t> bytes(in->remaining);
    inputStreamReadFullyL(in, LOC, bytes.size(), bytes.data());
    return fuzzGameLoad(bytes.data(), bytes.size());
}

void setUp(void) {
    fuzzNetTables();
    fuzzGameSetUp();
    kvrNetJoinLoadGame = loadState;
}

void body(const uint8_t* data, size_t size) {
    static uint64_t frames = 0;
    kvrNetContext.frames = &frames;
    KVRNet* net = static_cast<KVRNet*>(malloc(sizeof(KVRNet)));
    kvrNetInit(net);
    kvrNetSessionBegin(net, KVR_NET_MODE_GUEST, 1, 0, 0);
    net->guestReceivingState = 1;
    const KVRNetAddr host = kvrNetAddrIPv4(0x7F000001, 1495);
    net->serverConnection = kvrNetConnectionFor(net, &host);
    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = data[at] | (size_t)data[at + 1] << 8;
        at += 2;
        if (n > size - at) n = size - at;
        if (n > KVR_NET_DATAGRAM_SIZE) n = KVR_NET_DATAGRAM_SIZE;
        kvrNetReadDatagram(net, net->serverConnection, data + at, n);
        at += n;
        frames++;
    }
    if (net->joinFailed && net->syncMessages.count != 0) abort();
    if (!net->guestReceivingState && !net->joinFailed && (net->localSlot == KVR_NET_NO_SLOT || !net->slots[0].player))
        abort();
    kvrNetDispose(net);
    free(net);
}

}  // namespace

extern const FuzzTarget fuzzTarget_join = {"join", setUp, body, 0};
