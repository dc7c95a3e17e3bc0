// The sections of this file:
// [SECTION] colours
// [SECTION] lifecycle
// [SECTION] lockstep
// [SECTION] receiving
// [SECTION] session commands
// [SECTION] commands

#include "KVRNet.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "ErrorMessage.h"
#include "Exception.h"
#include "KVRIO.h"
#include "Memory.h"
#include "Options.h"
#include "Scene.h"
#include "Struts.h"
#include "math/Color.h"
#include "net/KVRNetSync.h"
#include "net/KVRNetTransport.h"

KVRNetContext kvrNetContext = {&scene.net, &scene.frames};

void kvrNetSetCurrent(KVRNet* net) { kvrNetContext.current = net ? net : &scene.net; }

namespace {

// The slot whose command is being run, for the handlers that act on their
// own slot (NetDrop).
uint8_t runningSlot = KVR_NET_NO_SLOT;
KVRNetMessage* runningMessage = nullptr;

uint64_t frameNow() { return kvrNetContext.frames ? *kvrNetContext.frames : 0; }

// Runs with net as the current session, the previous one back afterwards.
struct CurrentSession {
    KVRNet* previous;
    explicit CurrentSession(KVRNet* net) : previous(kvrNetContext.current) { kvrNetContext.current = net; }
    ~CurrentSession() { kvrNetContext.current = previous; }
};

KVRNetMessage* at(const AList* q, size_t k) { return static_cast<KVRNetMessage*>(q->slots[k].v); }

bool isKind(const KVRNetMessage* m, const ZefRecord* d) { return m->declaration == d; }

void assertIntegrity(KVRNet* net, uint8_t slot) {
    const AList* q = kvrNetSlotQueue(net, slot);
    const uint32_t base = *kvrNetSlotBase(net, slot);
    for (size_t k = 0; k < q->count; k++) {
        const KVRNetMessage* m = at(q, k);
        if (!m) continue;
        const uint32_t seq = m->sequenceWord & KVR_NET_SEQUENCE_MASK;
        if (seq != ((base + k) & KVR_NET_SEQUENCE_MASK))
            THROW(KVR_NET_EXC_LOCKSTEP, "Sequence number corruption for %s at %i: %u != ((%u+%zu) & 0xFFFFFF)",
                  m->declaration->head.name, (int)slot, seq, base, k);
    }
}

bool connectionsReady(const KVRNet* net) { return net->connections.buckets != nullptr; }

// Every connection of the session, oldest first.
template <class F>
void eachConnection(KVRNet* net, F f) {
    if (!connectionsReady(net)) return;
    for (LHMapEntry* e = net->connections.oldest; e; e = e->newer) f(static_cast<KVRNetConnection*>(e->value.v));
}

// A connection that has not joined (heard from, or made by a host that
// has not heard back) gets no commands: a joiner receives those not yet
// run with the game state.
void sendToConnections(KVRNet* net, KVRNetMessage* m, bool dropped, const KVRNetConnection* except) {
    eachConnection(net, [&](KVRNetConnection* c) {
        const bool joined = c->state >= KVR_NET_CONN_JOINING || c == net->serverConnection;
        if (c != except && joined && (dropped || !c->dropped)) kvrNetConnectionQueue(c, m);
    });
}

void queueClear(AList* q) {
    if (!q->slots) return;
    kvrNetMessageListClear(q);
}

// Removes the front entry of a slot's queue and advances its base.
void popFront(AList* q, uint32_t* base) {
    KVRNetMessage* m = at(q, 0);
    aListRemove(q, 0);
    if (m) kvrNetMessageUnref(m);
    *base = (*base + 1) & KVR_NET_SEQUENCE_MASK;
}

void runFromSlot(KVRNet* net, KVRNetMessage* m, uint8_t slot) {
    runningSlot = slot;
    runningMessage = m;
    TRY {
        FINALLY(0, [](void*) {
            runningSlot = KVR_NET_NO_SLOT;
            runningMessage = nullptr;
        }, nullptr);
        kvrNetActionRunAs(m, slot == net->localSlot);
    } END_TRY
}

// Takes a player out of its slot on this machine (a drop running, or a
// peer whose stream broke the lockstep's rules).
void removePlayer(KVRNet* net, uint8_t slot) {
    KVRNetSlot* s = &net->slots[slot];
    KVRNetPlayer* p = kvrNetSlotPlayer(net, slot);
    const ptrdiff_t i = aListIndexOfI(&net->activeSlots, slot);
    if (i >= 0) aListRemove(&net->activeSlots, (size_t)i);
    s->player = nullptr;
    if (!p) return;
    if (p->connection && p->connection->slot == slot) {
        p->connection->slot = KVR_NET_NO_SLOT;
        p->connection->dropped = 1;
    }
    if (p == &net->localPlayer) {
        // This machine's player is out: the transport ends the session.
        net->localPlayer.slot = KVR_NET_NO_SLOT;
        net->localSlot = KVR_NET_NO_SLOT;
        if (!net->shutdownLevel) net->shutdownLevel = 1;
        return;
    }
    ofree(LOC, p);
    if (slot == 0) {
        lfprintln(LOC, stdout, "Network shutting down: %s", zefStr_KVRNetDropReason(KVR_NET_DROP_REASON_NO_HOST));
        if (!net->shutdownLevel) kvrNetLocalDropped(net, KVR_NET_DROP_REASON_NO_HOST);
    }
}

// A peer's command stream broke the lockstep (a command out of sequence or
// due before the tick it reached): every machine holds the same stream of
// that slot and meets the fault at the same tick, so each takes the player
// out there. The local slot's own queue breaking is this machine's fault.
void protocolFault(KVRNet* net, uint8_t slot, const char* what) {
    if (slot == net->localSlot) THROW(KVR_NET_EXC_LOCKSTEP, "%s", what);
    fprintf(stderr, "%s\nDropping player %u for a broken command stream\n", what, (unsigned)slot);
    AList* q = kvrNetSlotQueue(net, slot);
    uint32_t* base = kvrNetSlotBase(net, slot);
    *base = (*base + (uint32_t)q->count) & KVR_NET_SEQUENCE_MASK;
    queueClear(q);
    removePlayer(net, slot);
}

const char* connectionText(const KVRNetConnection* c) {
    static char text[40];
    snprintf(text, sizeof text, "%s:%i", kvrNetAddrText(&c->address), (int)kvrNetAddrPort(&c->address));
    return text;
}

// A peer's refused message: the first few of each connection are logged
// with where they came from, the rest counted.
void refuse(KVRNetConnection* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
void refuse(KVRNetConnection* c, const char* format, ...) {
    if (!kvrNetConnectionRefusal(c, frameNow())) return;
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "%s from %s\n", line, connectionText(c));
}

// Two messages with the same encoding, byte for byte.
bool sameEncoding(const KVRNetMessage* a, const KVRNetMessage* b) {
    if (a->declaration != b->declaration) return false;
    MemoryBuffer ba = {0, nullptr}, bb = {0, nullptr};
    bool same = false;
    TRY {
        FINALLY(0, [](void* p) { ofree(LOC, static_cast<MemoryBuffer*>(p)->data); }, &ba);
        FINALLY(0, [](void* p) { ofree(LOC, static_cast<MemoryBuffer*>(p)->data); }, &bb);
        OutputStream oa = memoryOutputStream(&ba), ob = memoryOutputStream(&bb);
        kvrNetMessageWrite(a, &oa);
        kvrNetMessageWrite(b, &ob);
        same = oa.written == ob.written && !memcmp(ba.data, bb.data, oa.written);
    } END_TRY
    return same;
}

KVRNetCursorEntry localCursor(KVRNet* net) {
    KVRNetCursorEntry e{};
    e.cursorWord = (net->controlSequence & KVR_NET_SEQUENCE_MASK) | (uint32_t)(net->localSlot | 0x80) << KVR_NET_SLOT_SHIFT;
    net->controlSequence++;
    e.colour = net->localPlayer.colour;
    e.x = (int16_t)(net->cursorWord & 0xFFFF);
    e.y = (int16_t)(net->cursorWord >> 16);
    e.depotSlot = net->buildRow;
    return e;
}

}  // namespace

KVRNetMessage* kvrNetRunningMessage(uint8_t* slot) {
    if (slot) *slot = runningSlot;
    return runningMessage;
}

// ---- [SECTION] colours ----

uint32_t kvrNetColorTable[KVR_NET_COLOURS];

void kvrNetColorTableInit(Disposable*) {
    float h = 0.68f;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 6; k++) {
                const float lightness = fmodf(0.4f + 0.175f * (float)i, 0.8f) + 0.1f;
                const float saturation = 1.0f - 0.25f * (float)j;
                const float hue = h < 0.5f ? 0.33f * powf(2.0f * h, 1.22f) : 0.33f + 0.67f * powf(2.0f * (h - 0.5f), 0.8f);
                const float hsl[3] = {hue, saturation, lightness};
                float rgb[3];
                hsl2rgb(rgb, hsl);
                kvrNetColorTable[24 * i + 6 * j + k] = rgbf(rgb[0], rgb[1], rgb[2]);
                h = fmodf(h + 0.63f, 1.0f);
            }
    for (int k = 0; k <= 6; k++) kvrNetColorTable[120 + k] = argbL((float)k / 6.0f);
}

// ---- [SECTION] lifecycle ----

void kvrNetPlayerInit(KVRNetPlayer* p, uint64_t baseTick) {
    memset(p, 0, sizeof *p);
    p->slot = KVR_NET_NO_SLOT;
    p->colour = KVR_NET_NO_SLOT;
    p->depotSlot = 0xFFFF;
    p->cursorX = p->cursorY = -32768;
    p->baseTick = baseTick;
}

void kvrNetInit(KVRNet* net) {
    memset(net, 0, sizeof *net);
    net->cursorWord = KVR_NET_NO_CURSOR;
    net->localSlot = KVR_NET_NO_SLOT;
    net->socket = KVR_NET_NO_SOCKET;
    kvrNetPlayerInit(&net->localPlayer, 0);
    if (kvrOptions.preferredColor <= 126) net->localPlayer.colour = (uint8_t)kvrOptions.preferredColor;
    net->passcode = kvrOptions.hostPasscode;
    aListInit(&net->queue, 16);
    aListInit(&net->syncChecks, 4);
    aListInit(&net->activeSlots, 4);
    aListInit(&net->syncMessages, 4);
}

void kvrNetDispose(KVRNet* net) {
    net->step = nullptr;
    if (net->socket != KVR_NET_NO_SOCKET) kvrSocketClose(net->socket);
    net->socket = KVR_NET_NO_SOCKET;
    for (KVRNetSlot& s : net->slots) {
        if (s.player && s.player != &net->localPlayer) ofree(LOC, s.player);
        s.player = nullptr;
        if (s.queue.slots) {
            queueClear(&s.queue);
            aListUninit(&s.queue);
        }
    }
    if (connectionsReady(net)) {
        for (LHMapEntry* e = net->connections.oldest; e; e = e->newer) {
            KVRNetConnection* c = static_cast<KVRNetConnection*>(e->value.v);
            printf("Destroying connection %s:%i\n", kvrNetAddrText(&c->address), (int)kvrNetAddrPort(&c->address));
            kvrNetConnectionUninit(c);
            ofree(LOC, c);
        }
        lhMapUninit(&net->connections);
        memset(&net->connections, 0, sizeof net->connections);
    }
    net->serverConnection = nullptr;
    // Repeats and late copies are the normal cost of resending: counted, not logged one by one.
    if (net->duplicates || net->outdated)
        printf("Discarded %llu repeated and %llu outdated messages\n", (unsigned long long)net->duplicates,
               (unsigned long long)net->outdated);
    for (AList* l : {&net->queue, &net->syncChecks, &net->syncMessages})
        if (l->slots) {
            queueClear(l);
            aListUninit(l);
        }
    if (net->activeSlots.slots) aListUninit(&net->activeSlots);
}

void kvrNetShutdown(KVRNet* net, uint32_t level, uint32_t reason) {
    lfprintln(LOC, stdout, "Network shutting down: %s", zefStr_KVRNetDropReason((int32_t)reason));
    // A second call only raises the level: the drop went out with the first.
    if (net->shutdownLevel == 0 && net->localSlot < KVR_NET_SLOTS && net->slots[net->localSlot].player == &net->localPlayer)
        kvrNetPlayerDrop(net, &net->localPlayer, reason);
    if (level > net->shutdownLevel) net->shutdownLevel = level;
    if (!net->shutdownLevel) net->shutdownLevel = 1;
    net->endState = net->shutdownLevel;
    // The transport's steps wait for the drop to be delivered; any other
    // step (or none) has nothing to wait for.
    if (net->step != kvrNetHostIPv4Step && net->step != kvrNetGuestIPv4Step) net->shutdown = 1;
}

void kvrNetResetToLocal(KVRNet* net) {
    // The local player's commands not yet run are not lost.
    {
        CurrentSession current(net);
        AList* q = &net->queue;
        for (size_t k = 0; k < q->count; k++) {
            KVRNetMessage* m = at(q, k);
            if (!m || isKind(m, &ZEF_TYPE_NetAddGuest) || isKind(m, &ZEF_TYPE_NetDrop)) continue;
            kvrNetActionRunAs(m, true);
        }
    }
    kvrNetDispose(net);
    kvrNetInit(net);
}

void kvrNetSessionBegin(KVRNet* net, uint8_t mode, uint32_t latency, uint32_t interval, uint32_t resendDelay) {
    if (latency < 1 || latency > 255) THROW(EXC_ARGUMENT, "Latency out of range: %u", latency);
    net->mode = mode;
    net->latency = latency;
    net->interval = interval;
    net->resendDelay = resendDelay;
    net->lastScheduled = net->timer;
    net->nextSyncCheck = net->timer;
    if (!connectionsReady(net)) lhMapInit(&net->connections, 31, &KVR_NET_ADDR_KEY, &LH_MAP_VAL_REF);
    if (mode == KVR_NET_MODE_HOST) {
        net->localPlayer.baseTick = net->timer;
        kvrNetPlayerIdentify(&net->localPlayer, net, 0);
    }
}

// ---- [SECTION] lockstep ----

AList* kvrNetSlotQueue(KVRNet* net, uint8_t slot) {
    if (slot == net->localSlot || slot >= KVR_NET_SLOTS) return &net->queue;
    AList* q = &net->slots[slot].queue;
    if (!q->slots) aListInit(q, 1);
    return q;
}

uint32_t* kvrNetSlotBase(KVRNet* net, uint8_t slot) {
    if (slot == net->localSlot || slot >= KVR_NET_SLOTS) return &net->baseSeqNo;
    return &net->slots[slot].base;
}

KVRNetPlayer* kvrNetSlotPlayer(KVRNet* net, uint8_t slot) { return slot < KVR_NET_SLOTS ? net->slots[slot].player : nullptr; }

bool kvrNetRunStep(KVRNet* net) {
    CurrentSession current(net);
    for (size_t i = 0; i < net->activeSlots.count;) {
        const uint8_t s = (uint8_t)net->activeSlots.slots[i].i;
        AList* q = kvrNetSlotQueue(net, s);
        KVRNetPlayer* player = kvrNetSlotPlayer(net, s);
        for (;;) {
            if (q->count == 0 || !at(q, 0)) return false;
            KVRNetMessage* m = at(q, 0);
            const uint64_t due = player->baseTick + m->delay;
            if (net->timer < due) {
                i++;
                break;
            }
            const uint32_t base = *kvrNetSlotBase(net, s);
            char what[EXCEPTION_MESSAGE_SIZE];
            if ((m->sequenceWord & KVR_NET_SEQUENCE_MASK) != base) {
                snprintf(what, sizeof what, "Bad sequence number for message %s from %u: %u / %u", m->declaration->head.name,
                         (unsigned)s, m->sequenceWord & KVR_NET_SEQUENCE_MASK, base);
                protocolFault(net, s, what);
                break;  // the slot has gone: the same index names the next one
            }
            if (due < net->timer) {
                snprintf(what, sizeof what, "Stray past message %s from %u: %llu / %llu", m->declaration->head.name,
                         (unsigned)s, (unsigned long long)due, (unsigned long long)net->timer);
                protocolFault(net, s, what);
                break;
            }
            if (isKind(m, &ZEF_TYPE_NetDrop)) {
                // The queue and base are taken first: dropping the local
                // player moves the local slot.
                uint32_t* db = kvrNetSlotBase(net, s);
                uint32_t n = (static_cast<const NetDrop*>(kvrNetPayload(m))->nextSeqNo - base) & KVR_NET_SEQUENCE_MASK;
                m->refCount++;  // held while its handler runs
                TRY {
                    FINALLY(0, [](void* p) { kvrNetMessageUnref(static_cast<KVRNetMessage*>(p)); }, m);
                    runFromSlot(net, m, s);
                    for (; n > 0; n--) {
                        if (q->count == 0) {
                            *db = (*db + n) & KVR_NET_SEQUENCE_MASK;
                            break;
                        }
                        popFront(q, db);
                    }
                } END_TRY
                break;  // continue with the same index
            }
            runFromSlot(net, m, s);
            popFront(q, kvrNetSlotBase(net, s));
            player->baseTick = due;
            assertIntegrity(net, s);
        }
    }
    kvrNetSyncCompareTick(net);
    if (net->nextSyncCheck < net->timer + net->latency && kvrNetSyncCheckDue(net)) {
        kvrNetSyncCheck(net, net->timer);
        net->nextSyncCheck = net->timer + net->latency;
    }
    net->timer++;
    return true;
}

void kvrNetEnqueue(KVRNet* net, KVRNetMessage* m) {
    kvrNetMessageListPush(&net->queue, m);
    assertIntegrity(net, net->localSlot);
    sendToConnections(net, m, false, nullptr);
}

void kvrNetSendStep(KVRNet* net) {
    if (net->sendCountdown > 0) {
        net->sendCountdown--;
        return;
    }
    net->sendCountdown = net->interval;
    const bool connections = connectionsReady(net) && net->connections.count > 0;
    if (!net->guestReceivingState && !net->shutdownLevel) {
        if (connections) {
            const KVRNetCursorEntry cursor = localCursor(net);
            eachConnection(net, [&](KVRNetConnection* c) { kvrNetConnectionPutCursor(c, &cursor); });
        }
        if (!net->hostSendingState) {
            const uint64_t target = net->timer + net->latency;
            if (net->lastScheduled + net->interval < target) {
                uint64_t delay = target - net->lastScheduled;
                if (delay > 255) delay = 255;
                const uint32_t seq = (net->baseSeqNo + (uint32_t)net->queue.count) & KVR_NET_SEQUENCE_MASK;
                KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetStp, seq, net->localSlot, false, (uint8_t)delay);
                net->lastScheduled += delay;
                kvrNetEnqueue(net, m);
            }
        }
    }
    if (!connections) return;
    eachConnection(net, [&](KVRNetConnection* c) {
        TRY {
            MemoryBuffer mb{KVR_NET_DATAGRAM_SIZE, net->buffer};
            OutputStream out = fixedMemoryOutputStream(&mb);
            kvrNetConnectionTransmit(c, net->socket, net->mode == KVR_NET_MODE_GUEST, false, net->resendDelay, net->buffer, &out);
        } CATCH(EXC_IO) {
            fprintf(stderr, "Failed to send messages to %s:%i\n", kvrNetAddrText(&c->address), (int)kvrNetAddrPort(&c->address));
            exceptionFilePrint(stderr);
        } END_TRY
    });
}

void kvrNetPlayerIdentify(KVRNetPlayer* p, KVRNet* net, uint8_t slot) {
    if (p->slot != KVR_NET_NO_SLOT) THROW(EXC_ARGUMENT, "Duplicate player identification %u -> %u", (unsigned)p->slot, (unsigned)slot);
    if (slot >= KVR_NET_SLOTS) THROW(EXC_ARGUMENT, "Bad slot index %i", (int)slot);
    if (net->slots[slot].player) THROW(EXC_ARGUMENT, "Slot %i already occupied!", (int)slot);
    p->slot = slot;
    if (p->colour == KVR_NET_NO_SLOT) p->colour = slot;
    if (p == &net->localPlayer) {
        // The local queue is the record's own: it keeps its base across the move.
        if (net->slots[slot].queue.slots && net->slots[slot].queue.count)
            THROW(KVR_NET_EXC_LOCKSTEP, "Slot %i holds commands of another player", (int)slot);
        net->localSlot = slot;
    }
    net->slots[slot].player = p;
    size_t i = 0;
    while (i < net->activeSlots.count && net->activeSlots.slots[i].i < slot) i++;
    aListInsert(&net->activeSlots, i, ASlot{.i = slot});
}

void kvrNetPlayerDrop(KVRNet* net, KVRNetPlayer* p, uint32_t reason) {
    const uint8_t s = p->slot;
    if (s >= KVR_NET_SLOTS) THROW(0x200, "Bad dropped player id: %i", (int)s);
    AList* q = kvrNetSlotQueue(net, s);
    const uint32_t base = *kvrNetSlotBase(net, s);
    size_t lead = 0;
    while (lead < q->count && at(q, lead)) lead++;
    const uint32_t c = (base + (uint32_t)lead) & KVR_NET_SEQUENCE_MASK;
    const uint32_t offset = (c - base) & KVR_NET_SEQUENCE_MASK;
    if (offset > KVR_NET_QUEUE_AHEAD) THROW(KVR_NET_EXC_LOCKSTEP, "Drop offset too high: %u (%u - %u)", offset, c, base);
    KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetDrop, c, s, false, 0);
    NetDrop* d = static_cast<NetDrop*>(kvrNetPayload(m));
    d->reason = (uint8_t)reason;
    d->nextSeqNo = (base + (uint32_t)q->count + 1) & KVR_NET_SEQUENCE_MASK;
    KVRNetConnection* conn = p->connection;
    if (conn && conn != net->serverConnection) {
        kvrNetMessageListClear(&conn->messages);
        if (conn->state == KVR_NET_CONN_JOINING) conn->state = KVR_NET_CONN_ACTIVE;
        conn->slot = KVR_NET_NO_SLOT;
        conn->dropped = 1;
    }
    p->connection = nullptr;
    if (offset == q->count) {
        kvrNetMessageListPush(q, m);
    } else {
        // Over the first missing entry: nothing after it will run any more.
        q->slots[offset].v = m;
        m->refCount++;
    }
    assertIntegrity(net, s);
    sendToConnections(net, m, true, nullptr);
}

void kvrNetPlayerKick(KVRNet* net, KVRNetPlayer* p, uint32_t reason) {
    if (net->mode != KVR_NET_MODE_HOST) THROW(0x10, "Only host can kick other players");
    if (!p->connection || p->connection->dropped) return;
    if (p->connection != net->serverConnection) {
        kvrNetPlayerDrop(net, p, reason);
        return;
    }
    KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetKick, net->controlSequence++, 0, true, 127);
    NetKick* k = static_cast<NetKick*>(kvrNetPayload(m));
    k->joinerID = p->joinerID;
    k->kickedPlayerID = p->slot;
    k->reason = (uint8_t)reason;
    kvrNetConnectionQueue(net->serverConnection, m);
}

void kvrNetWaitForShutdown(void) { THROW(2, "Shutdown"); }

// ---- [SECTION] receiving ----

KVRNetConnection* kvrNetConnectionFor(KVRNet* net, const KVRNetAddr* address) {
    if (!connectionsReady(net)) lhMapInit(&net->connections, 31, &KVR_NET_ADDR_KEY, &LH_MAP_VAL_REF);
    if (LHMapEntry* e = lhMapGetEntry(&net->connections, address)) return static_cast<KVRNetConnection*>(e->value.v);
    KVRNetConnection* c = static_cast<KVRNetConnection*>(ocallocL(LOC, sizeof *c));
    TRY {
        FINALLY(EXC_ANY, [](void* p) { ofree(LOC, p); }, c);
        kvrNetConnectionInit(c, address);
        TRY {
            FINALLY(EXC_ANY, [](void* p) { kvrNetConnectionUninit(static_cast<KVRNetConnection*>(p)); }, c);
            lhMapPut(&net->connections, &c->address, ASlot{c});
        } END_TRY
    } END_TRY
    return c;
}

bool kvrNetReceiveCommand(KVRNet* net, KVRNetConnection* from, KVRNetMessage* m) {
    const uint8_t claimed = kvrNetMessageSlot(m);
    const uint32_t seq = m->sequenceWord & KVR_NET_SEQUENCE_MASK;
    uint8_t s;
    if (from == net->serverConnection) {
        // The host (or the relay) forwards every player's commands; none is this machine's own.
        s = claimed;
        if (s == net->localSlot && isKind(m, &ZEF_TYPE_NetDrop) && net->mode == KVR_NET_MODE_GUEST) {
            // The host dropped this machine's player (a kick, a time-out).
            kvrNetLocalDropped(net, static_cast<const NetDrop*>(kvrNetPayload(m))->reason);
            return true;
        }
        if (s == net->localSlot) {
            refuse(from, "Refused %s claiming this machine's slot %u", m->declaration->head.name, (unsigned)s);
            return false;
        }
    } else {
        s = from->slot;
        if (s == KVR_NET_NO_SLOT || claimed != s) {
            refuse(from, "Illegal message from player %u (connection slot %u)", (unsigned)claimed, (unsigned)s);
            return false;
        }
    }
    KVRNetPlayer* player = kvrNetSlotPlayer(net, s);
    if (s >= KVR_NET_SLOTS || !player) {
        refuse(from, "Bad %s player id %u", m->declaration->head.name, (unsigned)s);
        return false;
    }
    // A player this machine hears directly does not speak through the relay;
    // a host takes from its server only the players the server relays, so a
    // member there cannot speak for a slot that is not its own.
    const bool notRelayed = net->mode == KVR_NET_MODE_HOST ? player->connection != from
                                                           : player->connection && player->connection != from;
    if (from == net->serverConnection && notRelayed && !(isKind(m, &ZEF_TYPE_NetDrop) && !player->connection)) {
        refuse(from, "Refused %s for slot %u through the server", m->declaration->head.name, (unsigned)s);
        return false;
    }
    player->lastHeard = frameNow();
    const bool drop = isKind(m, &ZEF_TYPE_NetDrop);
    if (drop && from != net->serverConnection) {
        // A peer announces its own leaving.
        if (player->connection == from) kvrNetPlayerDrop(net, player, static_cast<const NetDrop*>(kvrNetPayload(m))->reason);
        return true;
    }
    AList* q = kvrNetSlotQueue(net, s);
    const uint32_t base = *kvrNetSlotBase(net, s);
    const uint32_t offset = (seq - base) & KVR_NET_SEQUENCE_MASK;
    if (offset >= KVR_NET_QUEUE_AHEAD + (drop ? 1u : 0u)) {
        net->outdated++;
        // Behind the base: run already, its acknowledgement was lost; acknowledged so it stops coming.
        return offset >= 0x800000;
    }
    while (q->count <= offset) aListAdd(q, ASlot{nullptr});
    if (KVRNetMessage* old = at(q, offset)) {
        if (!drop) {
            // A repeat is kept once; one with other contents is its sender's
            // fault (two commands under one number), never run or passed on.
            net->duplicates++;
            if (!sameEncoding(old, m))
                refuse(from, "Fault of player %u: %s %u repeated with other contents", (unsigned)s,
                       m->declaration->head.name, seq);
            return true;
        }
        q->slots[offset].v = nullptr;
        kvrNetMessageUnref(old);
    }
    q->slots[offset].v = m;
    m->refCount++;
    assertIntegrity(net, s);
    if (net->mode == KVR_NET_MODE_HOST) sendToConnections(net, m, false, from);
    return true;
}

namespace {

enum : uint8_t { ENTRY_KEEP_ALIVE, ENTRY_ACK, ENTRY_CURSOR, ENTRY_COMMAND };

struct ParsedEntry {
    uint8_t kind;
    uint16_t at;  // an "Ack" body's offset in the datagram
    KVRNetCursorEntry cursor;
    KVRNetMessage* message;  // one reference held by the parse
};

struct ParsedDatagram {
    ParsedEntry entries[KVR_NET_DATAGRAM_SIZE];
    size_t count;
};

void parsedFree(void* p) {
    ParsedDatagram* d = static_cast<ParsedDatagram*>(p);
    for (size_t i = 0; i < d->count; i++)
        if (d->entries[i].message) kvrNetMessageUnref(d->entries[i].message);
    d->count = 0;
}

// Reads every entry; throws on the first that is not whole or not known.
void parseDatagram(ParsedDatagram* d, const uint8_t* bytes, size_t length) {
    InputStream in = memoryInputStream(length, bytes);
    while (in.remaining > 0) {
        ParsedEntry e{};
        const uint8_t n = kvrIOReadU8(&in);
        char name[256];
        inputStreamReadFullyL(&in, LOC, n, name);
        name[n] = 0;
        if (n == 0) {
            e.kind = ENTRY_KEEP_ALIVE;
        } else if (!strcmp(name, "Ack")) {
            e.kind = ENTRY_ACK;
            e.at = (uint16_t)(length - in.remaining);
            const uint8_t k = kvrIOReadU8(&in);
            uint8_t words[255 * 4];
            inputStreamReadFullyL(&in, LOC, 4u * k, words);
        } else if (!strcmp(name, "Cur")) {
            e.kind = ENTRY_CURSOR;
            e.cursor = kvrNetReadCur(&in);
        } else {
            e.kind = ENTRY_COMMAND;
            if (strlen(name) != n) THROW(EXC_FORMAT, "Entry name with a zero byte");
            e.message = kvrNetMessageRead(&in, name);
            e.message->refCount = 1;
        }
        d->entries[d->count++] = e;
    }
}

// While the game state arrives only this machine's own drop counts: the
// host gave up on the join.
void receivedBeforeSync(KVRNet* net, const KVRNetMessage* m) {
    if (isKind(m, &ZEF_TYPE_NetDrop) && net->syncTarget && kvrNetMessageSlot(m) == net->syncTarget) {
        const uint32_t reason = static_cast<const NetDrop*>(kvrNetPayload(m))->reason;
        net->dropReason = reason == 0 || reason > KVR_NET_DROP_REASON_INVALID ? (uint32_t)KVR_NET_DROP_REASON_INVALID : reason;
        lfprintln(LOC, stdout, "Dropped during receive sync: %s", zefStr_KVRNetDropReason((int32_t)net->dropReason));
        return;
    }
    fprintf(stderr, "Received %s before sync\n", m->declaration->head.name);
}

void readCursor(KVRNet* net, KVRNetConnection* from, const KVRNetCursorEntry* e) {
    const uint8_t slot = (e->cursorWord >> KVR_NET_SLOT_SHIFT) & 0x7F;
    if (from->state == KVR_NET_CONN_NEW) THROW(0x200, "Cannot process cursor info before Join");
    if (from != net->serverConnection && from->slot != slot)
        THROW(0x10, "Illegal cursor for player %u from connection %u", (unsigned)slot, (unsigned)from->slot);
    if (slot == KVR_NET_NO_SLOT) THROW(0x200, "Bad cursor player id %u", (unsigned)slot);
    KVRNetPlayer* p = kvrNetSlotPlayer(net, slot);
    if (!p || p == &net->localPlayer) THROW(0x200, "Cursor for nonexistent player %u", (unsigned)slot);
    // The host's server relays only its own members' cursors.
    if (from == net->serverConnection && net->mode == KVR_NET_MODE_HOST && p->connection != from)
        THROW(0x10, "Illegal cursor for player %u through the server", (unsigned)slot);
    if (e->colour > 126) THROW(0x200, "Bad color index %u", (unsigned)e->colour);
    p->colour = e->colour;
    p->cursorX = e->x;
    p->cursorY = e->y;
    p->depotSlot = e->depotSlot;
    p->lastHeard = frameNow();
    eachConnection(net, [&](KVRNetConnection* c) {
        if (c != from) kvrNetConnectionPutCursor(c, e);
    });
}

}  // namespace

bool kvrNetReadDatagram(KVRNet* net, KVRNetConnection* from, const uint8_t* bytes, size_t length) {
    if (length > KVR_NET_DATAGRAM_SIZE) {
        fprintf(stderr, "Dropping a datagram of %zu bytes from %s:%i\n", length, kvrNetAddrText(&from->address),
                (int)kvrNetAddrPort(&from->address));
        return false;
    }
    ParsedDatagram* d = static_cast<ParsedDatagram*>(omallocL(LOC, sizeof(ParsedDatagram)));
    d->count = 0;
    bool ok = true;
    TRY {
        FINALLY(0, [](void* p) { ofree(LOC, p); }, d);
        FINALLY(0, parsedFree, d);
        TRY {
            parseDatagram(d, bytes, length);
        } CATCH(EXC_LOW) {
            if (kvrNetConnectionRefusal(from, frameNow())) {
                char text[2 * EXCEPTION_MESSAGE_SIZE];
                const char* msg = exceptionCurrent()->message;
                kvrNetPrintable(text, sizeof text, msg, strlen(msg));
                fprintf(stderr, "Dropping a malformed datagram from %s: %s\n", connectionText(from), text);
            }
            ok = false;
        } END_TRY
        if (ok) {
            if (from->state == KVR_NET_CONN_NEW) from->state = KVR_NET_CONN_HEARD;
            from->lastHeard = frameNow();
            if (KVRNetPlayer* p = kvrNetSlotPlayer(net, from->slot)) p->lastHeard = frameNow();
            for (size_t i = 0; i < d->count; i++) {
                ParsedEntry& e = d->entries[i];
                TRY {
                    if (e.kind == ENTRY_ACK) {
                        InputStream in = memoryInputStream(length - e.at, bytes + e.at);
                        if (from->challenge && kvrNetAckHolds(bytes + e.at, length - e.at, from->challenge))
                            kvrNetJoinAnswered(net, from);
                        if (kvrNetConnectionReadAck(from, &in)) from->lastAcked = frameNow();
                        if (from->state == KVR_NET_CONN_JOINING && kvrNetConnectionSyncDelivered(from))
                            from->state = KVR_NET_CONN_ACTIVE;
                    } else if (e.kind == ENTRY_CURSOR) {
                        readCursor(net, from, &e.cursor);
                    } else if (e.kind == ENTRY_COMMAND) {
                        KVRNetMessage* m = e.message;
                        const bool host = net->mode == KVR_NET_MODE_HOST && from != net->serverConnection;
                        if ((m->sequenceWord & KVR_NET_SYNC_BIT) && host && from->state == KVR_NET_CONN_HEARD &&
                            m->declaration != &ZEF_TYPE_NetJoin) {
                            // Refused before anything is acknowledged: a stranger's
                            // message leaves nothing behind on the host.
                            refuse(from, "Illegal message before NetJoin: %s",
                                   m->declaration->head.name + KVR_NET_PREFIX_LENGTH);
                        } else if (m->sequenceWord & KVR_NET_SYNC_BIT) {
                            // Session control: acknowledged whatever comes of it, so a
                            // repeat stops; its handler refuses what it must. A join
                            // request straight to the host is acknowledged by netJoin.
                            if (!(host && m->declaration == &ZEF_TYPE_NetJoin)) pListAddV(&from->acks, 1, &m->sequenceWord);
                            kvrNetReadSync(net, from, m);
                        } else if (!zefGetAttribute(&m->declaration->head, "netAction")) {
                            refuse(from, "Refused %s without the sync bit", m->declaration->head.name);
                        } else if (net->guestReceivingState) {
                            // Not acknowledged: the host sends it again once the game is here.
                            receivedBeforeSync(net, m);
                        } else if (kvrNetReceiveCommand(net, from, m)) {
                            pListAddV(&from->acks, 1, &m->sequenceWord);
                        }
                    }
                } CATCH(0x210) {
                    // A refused entry of a whole datagram: the others still count.
                    if (kvrNetConnectionRefusal(from, frameNow())) exceptionFilePrint(stderr);
                } END_TRY
            }
        }
    } END_TRY
    return ok;
}

void kvrNetReceive(KVRNet* net) {
    if (net->socket == KVR_NET_NO_SOCKET) return;
    uint8_t bytes[2048];
    for (;;) {
        KVRNetAddr from;
        const long n = kvrSocketReceive(net->socket, bytes, sizeof bytes, &from);
        if (n < 0) break;
        KVRNetConnection* c = nullptr;
        if (connectionsReady(net)) {
            if (LHMapEntry* e = lhMapGetEntry(&net->connections, &from)) c = static_cast<KVRNetConnection*>(e->value.v);
        }
        if (!c) {
            // A guest hears only its peer; a host meets newcomers.
            if (net->mode != KVR_NET_MODE_HOST) continue;
            c = kvrNetConnectionFor(net, &from);
        }
        kvrNetReadDatagram(net, c, bytes, (size_t)n);
    }
    kvrSocketCheckError();
}

// ---- [SECTION] session commands ----

void netDrop(void* payload) {
    KVRNet* net = kvrNetContext.current;
    const uint8_t slot = runningSlot;
    if (slot >= KVR_NET_SLOTS) THROW(0x200, "Bad dropped player id: %i", (int)slot);
    if (!net->slots[slot].player) THROW(0x200, "Dropped player does not exist: %i", (int)slot);
    if (aListIndexOfI(&net->activeSlots, slot) < 0) THROW(KVR_NET_EXC_LOCKSTEP, "Removed player %i is not active", (int)slot);
    const uint32_t reason = static_cast<const NetDrop*>(payload)->reason;
    if (slot == net->localSlot) kvrNetLocalDropped(net, reason);
    else
        lfprintln(LOC, stdout, "Player %u %s", (unsigned)slot,
                  zefAttr_KVRNetDropReason((int32_t)(reason >= 1 && reason <= 5 ? reason : 5))->about);
    removePlayer(net, slot);
}

void netAddGuest(void* payload) {
    const NetAddGuest* r = static_cast<const NetAddGuest*>(payload);
    KVRNet* net = kvrNetContext.current;
    // The host added the player at the request; the joiner is the player; alone there is no session.
    if (net->mode != KVR_NET_MODE_GUEST || r->newPlayerID == net->localSlot) return;
    if (r->newPlayerID >= KVR_NET_SLOTS) THROW(EXC_ARGUMENT, "Bad slot index %i", (int)r->newPlayerID);
    if (net->slots[r->newPlayerID].player) THROW(EXC_ARGUMENT, "Slot %i already occupied", (int)r->newPlayerID);
    const uint32_t base = *kvrNetSlotBase(net, r->newPlayerID);
    if (base != (r->baseSeqNo & KVR_NET_SEQUENCE_MASK))
        THROW(EXC_ARGUMENT, "Incorrect guest sequence number for slot %i: %u != %u", (int)r->newPlayerID, r->baseSeqNo, base);
    KVRNetPlayer* p = static_cast<KVRNetPlayer*>(ocallocL(LOC, sizeof *p));
    kvrNetPlayerInit(p, r->baseTime);
    TRY {
        FINALLY(EXC_ANY, [](void* q) { ofree(LOC, q); }, p);
        kvrNetPlayerIdentify(p, net, r->newPlayerID);
    } END_TRY
}

void netLatencyChange(void* payload) {
    const NetLatencyChange* r = static_cast<const NetLatencyChange*>(payload);
    KVRNet* net = kvrNetContext.current;
    // Latency 0 would stop the lockstep in the middle of a session; alone
    // there is none to change; only the host sets the session's pace.
    uint8_t slot = 0;
    const bool fromPeer = kvrNetRunningMessage(&slot) != nullptr;
    if (r->latency == 0 || net->mode == KVR_NET_MODE_NONE || (fromPeer && slot != 0)) {
        fprintf(stderr, "Latency change to %u refused\n", (unsigned)r->latency);
        return;
    }
    net->latency = r->latency;
    net->resendDelay = r->resendDelay;
}

// ---- [SECTION] commands ----

bool kvrNetLocalIssuer = false;

void kvrNetActionImpl(const ZefRecord* d, const void* record) {
    KVRNet* net = kvrNetContext.current;
    KVRNetMessage* m = kvrNetMessageNew(d, 0, net->localSlot, false, 0);
    memcpy(kvrNetPayload(m), record, d->size);
    if (net->latency == 0) {
        TRY {
            // Alone the command has no holder: it goes when its handler returns.
            FINALLY(0, [](void* p) { kvrNetMessageFree(static_cast<KVRNetMessage*>(p)); }, m);
            kvrNetActionRun(m);
        } END_TRY
        return;
    }
    TRY {
        FINALLY(EXC_ANY, [](void* p) { kvrNetMessageFree(static_cast<KVRNetMessage*>(p)); }, m);
        const uint32_t sequence = (net->baseSeqNo + (uint32_t)net->queue.count) & KVR_NET_SEQUENCE_MASK;
        m->sequenceWord = (m->sequenceWord & ~KVR_NET_SEQUENCE_MASK) | sequence;
        const uint64_t target = net->timer + net->latency;
        if (net->lastScheduled < target) {
            // The delay byte holds at most 255 ticks: a longer gap is closed in steps.
            uint64_t delay = target - net->lastScheduled;
            if (delay > 255) delay = 255;
            m->delay = (uint8_t)delay;
            net->lastScheduled += delay;
        } else {
            m->delay = 0;  // runs at the same tick as this slot's previous command
        }
        kvrNetEnqueue(net, m);
    } END_TRY
}

void kvrNetActionRun(KVRNetMessage* m) {
    const KVRNet* net = kvrNetContext.current;
    kvrNetActionRunAs(m, net->mode == 0 || kvrNetMessageSlot(m) == net->localSlot);
}

void kvrNetActionRunAs(KVRNetMessage* m, bool issuer) {
    kvrNetLocalIssuer = issuer;
    const ZefAttribute* a = zefGetAttribute(&m->declaration->head, "netAction");
    if (!a) THROW(EXC_ARGUMENT, "Not a netAction: %s", m->declaration->head.name);
    if (a->count == 0 || !a->value) return;
    const KVRNetHandler handler = reinterpret_cast<KVRNetHandler>(const_cast<void*>(static_cast<const void* const*>(a->value)[0]));
    TRY {
        handler(kvrNetPayload(m));
    } CATCH(EXC_FORMAT | EXC_ARGUMENT) {
        // 0x400 is one bit of the format class: only that bit without the
        // class's others is a vanished object. A refusal of the whole class
        // (the card commands') is what it is, its text for the issuer;
        // 0x1, 0x100, 0x200 and 0x800 alone are only printed.
        const ExceptionRecord* r = exceptionCurrent();
        const uint32_t format = r->code & EXC_FORMAT;
        if (format == EXC_LINK) {
            fprintf(stderr, "Nonexistent object ID %u\n", (uint32_t)r->extra);
            if (kvrNetLocalIssuer) errorMessageShow("%s", r->message);
        } else if ((format & EXC_LINK) && kvrNetLocalIssuer) {
            errorMessageShow("%s", r->message);
        }
        exceptionFilePrint(stderr);
    } END_TRY
}
