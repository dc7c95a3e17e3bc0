#include "net/KVRNetRelay.h"

#include <stdio.h>
#include <string.h>

#include "Exception.h"
#include "KVRNet.h"
#include "Memory.h"
#include "net/KVRNetTransport.h"

namespace {

uint64_t frameNow() { return kvrNetContext.frames ? *kvrNetContext.frames : 0; }

// A message of this host to the server: numbered by the control sequence, slot 0.
KVRNetMessage* serverMessage(KVRNet* net, const ZefRecord* d, uint8_t delay) {
    return kvrNetMessageNew(d, net->controlSequence++, 0, true, delay);
}

void freeUnheld(void* p) {
    KVRNetMessage** m = static_cast<KVRNetMessage**>(p);
    if (*m) kvrNetMessageFree(*m);
    *m = nullptr;
}

}  // namespace

char kvrNetAnnounceLetter(char c) { return c < 'A' ? 'A' : c > 'Z' ? 'Z' : c; }

void kvrNetAnnounceIPv4(KVRNet* net, const char* serverName, int port, char letter0, char letter1) {
    if (net->mode != KVR_NET_MODE_HOST) THROW(EXC_ARGUMENT, "Can only announce in host mode");
    if (KVRNetConnection* old = net->serverConnection) {
        printf("Destroying old server connection %s:%i\n", kvrNetAddrText(&old->address), (int)kvrNetAddrPort(&old->address));
        kvrNetHostDisconnectFromServer(net);
        if (net->mode != KVR_NET_MODE_HOST) return;
    }
    if (!serverName) return;
    KVRNetAddr address;
    memset(&address, 0, sizeof address);
    kvrNetGetAddrInfoIPv4(&address, serverName, port & 0xFFFF);
    // The server is a peer of its own: a player's address cannot be it too.
    if (net->connections.buckets && lhMapGetEntry(&net->connections, &address))
        THROW(EXC_IO, "The server %s:%i is a peer of this game", kvrNetAddrText(&address), (int)kvrNetAddrPort(&address));
    printf("Sending announcement to server at %s:%i\n", kvrNetAddrText(&address), (int)kvrNetAddrPort(&address));
    KVRNetConnection* c = kvrNetConnectionFor(net, &address);
    c->slot = KVR_NET_NO_SLOT;
    c->dropped = 0;
    c->lastHeard = frameNow();
    net->serverConnection = c;
    net->gameID = 0;
    net->result = KVR_NET_RESULT_NONE;
    KVRNetMessage* m = serverMessage(net, &ZEF_TYPE_NetAnnounce, KVR_NET_NO_SLOT);
    NetAnnounce* a = static_cast<NetAnnounce*>(kvrNetPayload(m));
    memset(a, 0, sizeof *a);
    a->netVersion = KVR_NET_VERSION;
    a->randomID = net->randomID;
    // The server counts the host's commands from here: those queued before
    // never reach it (the connection did not exist), so its count starts
    // after them, at the next number this host issues.
    a->initialHostSeqNo = (net->baseSeqNo + (uint32_t)net->queue.count) & KVR_NET_SEQUENCE_MASK;
    a->initialResendDelay = (uint8_t)net->resendDelay;
    a->userCharacters[0] = (uint8_t)letter0;
    a->userCharacters[1] = (uint8_t)letter1;
    a->hasPasscode = net->passcode != 0;
    kvrNetConnectionQueue(c, m);
}

void netAnnounceOK(KVRNet* net, KVRNetConnection* from, void* payload) {
    const NetAnnounceOK* r = static_cast<const NetAnnounceOK*>(payload);
    // Only the answer to this host's own announcement counts.
    if (net->mode != KVR_NET_MODE_HOST || from != net->serverConnection || net->result != KVR_NET_RESULT_NONE ||
        r->randomID != net->randomID)
        return;
    net->gameID = r->gameID;
    printf("Game was successfully announced to the server\n");
    net->result = KVR_NET_RESULT_OK;
    from->lastHeard = frameNow();
}

void kvrNetPasscodeSet(KVRNet* net, uint32_t passcode) {
    const uint32_t old = net->passcode;
    net->passcode = passcode;
    if ((old == 0) == (passcode == 0) || net->mode != KVR_NET_MODE_HOST || !net->serverConnection) return;
    KVRNetMessage* m = serverMessage(net, &ZEF_TYPE_NetPasscodeChange, KVR_NET_NO_SLOT);
    NetPasscodeChange* p = static_cast<NetPasscodeChange*>(kvrNetPayload(m));
    memset(p, 0, sizeof *p);
    p->randomID = net->randomID;
    p->hasPasscode = passcode != 0;
    kvrNetConnectionQueue(net->serverConnection, m);
}

void kvrNetJackReceived(KVRNet* net, KVRNetConnection* from, const KVRNetMessage* m) {
    // Only the server speaks for the players it relays, and only for those.
    if (from != net->serverConnection || m->delay >= KVR_NET_SLOTS) return;
    KVRNetPlayer* p = kvrNetSlotPlayer(net, m->delay);
    if (p && p != &net->localPlayer && p->connection == from) p->lastHeard = frameNow();
}

size_t kvrNetPackCommands(KVRNet* net, KVRNetConnection* to, uint32_t joinerID, uint8_t target) {
    KVRNetMessage* upm = nullptr;
    size_t used = 0, made = 0;
    auto flush = [&] {
        if (!upm) return;
        static_cast<NetUPM*>(kvrNetPayload(upm))->dataSz = (uint16_t)used;
        KVRNetMessage* m = upm;
        upm = nullptr;
        kvrNetConnectionQueue(to, m);
        used = 0;
        made++;
    };
    TRY {
        FINALLY(EXC_ANY, freeUnheld, &upm);
        for (size_t i = 0; i < net->activeSlots.count; i++) {
            const AList* q = kvrNetSlotQueue(net, (uint8_t)net->activeSlots.slots[i].i);
            for (size_t k = 0; k < q->count; k++) {
                KVRNetMessage* m = static_cast<KVRNetMessage*>(q->slots[k].v);
                if (!m) continue;
                // The fit is judged by the reported size, four bytes more than
                // the encoding: never a command cut at the end of a message.
                const size_t size = kvrNetMessageWrite(m, nullptr);
                if (size > KVR_NET_UPM_DATA) THROW(EXC_ARGUMENT, "%s does not fit a NetUPM", m->declaration->head.name);
                if (upm && used + size > KVR_NET_UPM_DATA) flush();
                if (!upm) {
                    upm = serverMessage(net, &ZEF_TYPE_NetUPM, target);
                    NetUPM* u = static_cast<NetUPM*>(kvrNetPayload(upm));
                    memset(u, 0, sizeof *u);
                    u->joinerID = joinerID;
                }
                NetUPM* u = static_cast<NetUPM*>(kvrNetPayload(upm));
                MemoryBuffer mb{KVR_NET_UPM_DATA - used, u->data + used};
                OutputStream out = fixedMemoryOutputStream(&mb);
                kvrNetMessageWrite(m, &out);
                used += out.written;
            }
        }
        flush();
    } END_TRY
    return made;
}
