/*
 * Opens the UDP socket of a session as host or guest and installs the step function that then
 * drives it frame by frame. A step drains the socket into the datagram reader, judges who has been
 * silent too long, sends what is queued, and only then lets the lockstep run, unless a join or a
 * shutdown holds the game. Both steps share the session's connection map, its player slots and its
 * shutdown level. Players refer to connections by plain pointers, so a connection has to be taken
 * out of the map and out of the slots before it is freed.
 */
#include "net/KVRNetTransport.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "EventLog.h"
#include "Exception.h"
#include "KVRNet.h"
#include "Memory.h"
#include "Scene.h"
#include "Struts.h"

namespace {

// Without a frame counter the time stays 0, and then none of the unsigned "last + limit < now"
// tests can come true: nobody times out.
uint64_t frameNow() { return kvrNetContext.frames ? *kvrNetContext.frames : 0; }

// Runs with net as the current session, the previous one back afterwards.
struct CurrentSession {
    KVRNet* previous;
    explicit CurrentSession(KVRNet* net) : previous(kvrNetContext.current) { kvrNetContext.current = net; }
    ~CurrentSession() { kvrNetContext.current = previous; }
};

// The map has no buckets until it is set up, and walks are skipped until then.
bool connectionsReady(const KVRNet* net) { return net->connections.buckets != nullptr; }

template <class F>
void eachConnection(KVRNet* net, F f) {
    if (!connectionsReady(net)) return;
    for (LHMapEntry* e = net->connections.oldest; e;) {
        // The successor is read before the call, so f may free the connection it was given, but
        // not the one after it.
        LHMapEntry* next = e->newer;  // f may destroy the connection
        f(static_cast<KVRNetConnection*>(e->value.v));
        e = next;
    }
}

void disconnectLog(const char* text) {
    printf("%s\n", text);
    // The text goes through "%s" so that a percent sign in it is not taken for a format. The event
    // log is written only while it is live; standard output gets the line regardless.
    if (disposableIsLive(&scene.eventLog.disposable)) kvrEventLogF(&scene.eventLog, KVREVQ_DISCONNECT, "%s", text);
}

// Frees c, so callers must not touch it afterwards. The format has to take a string and an int,
// for address and port. The map's key is c's own address, which is why the log lines and the
// removal come before the uninit and the free.
void destroyConnection(KVRNet* net, KVRNetConnection* c, const char* format) {
    printf(format, kvrNetAddrText(&c->address), (int)kvrNetAddrPort(&c->address));
    if (c->suppressed)
        fprintf(stderr, "%u more refusals from %s:%i were not shown\n", c->suppressed, kvrNetAddrText(&c->address),
                (int)kvrNetAddrPort(&c->address));
    if (!lhMapRemove(&net->connections, &c->address)) THROW(KVR_NET_EXC_LOCKSTEP, "Unregistered connection");
    // Players that still name it keep no dangling pointer.
    for (KVRNetSlot& s : net->slots)
        if (s.player && s.player->connection == c) s.player->connection = nullptr;
    if (net->serverConnection == c) net->serverConnection = nullptr;
    kvrNetConnectionUninit(c);
    ofree(LOC, c);
}

bool dropQueued(KVRNet* net) {
    bool any = false;
    eachConnection(net, [&](KVRNetConnection* c) {
        // eachConnection cannot be left early; once a drop is found, the condition on any makes
        // the remaining loops end at once.
        for (size_t i = 0; i < c->messages.count && !any; i++)
            any = static_cast<const KVRNetMessage*>(c->messages.slots[i].v)->declaration == &ZEF_TYPE_NetDrop;
    });
    return any;
}

// Shutdown under way: true while the drops are still being delivered.
bool shutdownWaits(KVRNet* net) {
    // Counts the calls as frames. Starting from 0, at most 90 calls look for queued drops, and
    // call 91 goes on to kvrNetWaitForShutdown even if a peer has acknowledged nothing. With no
    // drop queued that happens on the first call.
    if (net->shutdownWait < KVR_NET_DROP_WAIT) {
        net->shutdownWait++;
        if (dropQueued(net)) return true;
    }
    kvrNetWaitForShutdown();
}

bool anyJoining(KVRNet* net) {
    bool any = false;
    eachConnection(net, [&](KVRNetConnection* c) { any = any || c->state == KVR_NET_CONN_JOINING; });
    return any;
}

void openSocket(KVRNet* net) {
    net->socket = kvrSocketCreate();
}

// Takes a void pointer because it is registered as a cleanup. Resetting the handle makes a second
// call harmless.
void closeSocket(void* p) {
    KVRNet* net = static_cast<KVRNet*>(p);
    if (net->socket != KVR_NET_NO_SOCKET) kvrSocketClose(net->socket);
    net->socket = KVR_NET_NO_SOCKET;
}

}  // namespace

void kvrNetHostIPv4(KVRNet* net, int port, uint32_t latency, uint32_t interval, uint32_t resendDelay) {
    if (net->mode != KVR_NET_MODE_NONE || net->latency) kvrNetResetToLocal(net);
    // Latency 0 is the mark of a game without a session, so a host cannot run with it.
    if (latency == 0) THROW(0x200, "Latency cannot be 0");
    net->randomID = kvrNetSystemRandom();
    net->result = KVR_NET_RESULT_NONE;
    net->dropReason = KVR_NET_DROP_REASON_NONE;
    openSocket(net);
    // The session begins only after the port is bound and the socket no longer blocks, so a failed
    // bind leaves no half-started session. The step is installed last. A blocking socket would
    // stop the game in the step's receive loop.
    TRY {
        FINALLY(EXC_ANY, closeSocket, net);
        TRY {
            kvrSocketBindIPv4(net->socket, 0, (uint16_t)port);
        } CATCH(EXC_IO) {
            THROW(EXC_IO, "Failed to bind host socket on port %i: 0x%X", port, (unsigned)kvrSocketLastError());
        } END_TRY
        // Port 0 lets the system choose a free one: the line tells which.
        lfprintln(LOC, stdout, "Hosting on port %u", (unsigned)kvrSocketLocalPort(net->socket));
        fflush(stdout);
        kvrSocketSetNonBlocking(net->socket);
        kvrNetSessionBegin(net, KVR_NET_MODE_HOST, latency, interval, resendDelay);
        net->step = kvrNetHostIPv4Step;
    } END_TRY
}

void kvrNetJoinIPv4(KVRNet* net, int port, const char* hostName, uint32_t gameID, uint32_t passcode) {
    // Unlike hosting, joining does not reset a running session but refuses.
    if (net->mode != KVR_NET_MODE_NONE || net->latency) THROW(EXC_ARGUMENT, "Guest mode can only be set for a blank game state");
    KVRNetAddr address;
    memset(&address, 0, sizeof address);
    openSocket(net);
    // The session starts with latency 1 because 0 would mean no session. The host's connection
    // gets the current frame as lastHeard, so the 900 frames of silence count from the request and
    // not from some earlier frame. The join request carries no slot, as the guest has none yet,
    // and guestReceivingState makes the step hold the game from the first frame on.
    TRY {
        FINALLY(EXC_ANY, closeSocket, net);
        kvrNetGetAddrInfoIPv4(&address, hostName, port & 0xFFFF);
        kvrSocketBindRandomPortIPv4(net->socket);
        kvrSocketSetNonBlocking(net->socket);
        TRY {
            kvrSocketConnect(net->socket, &address);
        } CATCH(EXC_IO) {
            THROW(EXC_IO, "Failed to connect guest socket");
        } END_TRY
        // The session's parameters come with the host's answer; until then
        // the game holds and nothing runs.
        kvrNetSessionBegin(net, KVR_NET_MODE_GUEST, 1, 0, 0);
        net->gameID = gameID;
        net->passcode = passcode;
        net->result = KVR_NET_RESULT_NONE;
        net->dropReason = KVR_NET_DROP_REASON_NONE;
        printf("Sending join request to %s:%i\n", kvrNetAddrText(&address), (int)kvrNetAddrPort(&address));
        KVRNetConnection* c = kvrNetConnectionFor(net, &address);
        c->lastHeard = frameNow();
        net->serverConnection = c;
        KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetJoin, net->controlSequence++, KVR_NET_NO_SLOT, true, 0);
        NetJoin* j = static_cast<NetJoin*>(kvrNetPayload(m));
        j->joinerID = 0;
        j->gameID = gameID;
        j->passcode = passcode;
        kvrNetConnectionQueue(c, m);
        net->step = kvrNetGuestIPv4Step;
        net->guestReceivingState = 1;
    } END_TRY
}

// The order matters: reading comes first so that fresh datagrams count before silences are judged,
// and sending comes before the early return, so that acknowledgements, drops and the state for a
// joiner still go out while the game is held.
bool kvrNetHostIPv4Step(KVRNet* net) {
    CurrentSession current(net);
    for (;;) {
        KVRNetAddr from;
        memset(&from, 0, sizeof from);
        const long n = kvrSocketReceive(net->socket, net->buffer, sizeof net->buffer, &from);
        // Only a negative result ends the loop; an empty datagram has length 0 and is read like
        // the others. kvrSocketCheckError after the loop deals with the reason for the end.
        if (n < 0) break;
        KVRNetConnection* c = nullptr;
        if (LHMapEntry* e = lhMapGetEntry(&net->connections, &from)) {
            c = static_cast<KVRNetConnection*>(e->value.v);
            // The internet server counts as active as soon as it is heard, whereas other senders
            // become HEARD and fall under the rules for strangers below.
            if (c == net->serverConnection) c->state = KVR_NET_CONN_ACTIVE;
            else if (c->state == KVR_NET_CONN_NEW) c->state = KVR_NET_CONN_HEARD;
        } else {
            printf("New connection from %s:%i\n", kvrNetAddrText(&from), (int)kvrNetAddrPort(&from));
            c = kvrNetConnectionFor(net, &from);
            c->state = KVR_NET_CONN_HEARD;
        }
        kvrNetReadDatagram(net, c, net->buffer, (size_t)n);
        // A datagram that led nowhere: no trace of the sender is kept.
        if (c->state == KVR_NET_CONN_HEARD && c->acks.count == 0 && c->messages.count == 0 && !c->challenge &&
            c != net->serverConnection)
            destroyConnection(net, c, "Destroying failed connection %s:%i\n");
    }
    kvrSocketCheckError();
    const uint64_t now = frameNow();
    // Strangers: one that fell silent, or did not acknowledge the answer to
    // its join request, leaves; a joiner that acknowledges none of the game
    // sent to it is dropped and the game runs on.
    eachConnection(net, [&](KVRNetConnection* c) {
        if (c == net->serverConnection) return;
        // A stranger with a challenge has 180 frames from challengedAt, one without has 90 from
        // lastHeard. Challenged at frame 1000, it is still kept at 1180 and destroyed at 1181.
        if (c->state == KVR_NET_CONN_HEARD) {
            if (c->challenge ? c->challengedAt + KVR_NET_ANSWER_FRAMES < now : c->lastHeard + KVR_NET_LINGER_FRAMES < now)
                destroyConnection(net, c, "Destroying unanswered connection %s:%i\n");
        } else if (c->state == KVR_NET_CONN_JOINING && c->lastAcked + KVR_NET_ANSWER_FRAMES < now) {
            // Looks up the player that uses this connection. The loop is left right after the
            // drop, so the slot list is not read again once the drop has worked on it.
            for (size_t i = 0; i < net->activeSlots.count; i++) {
                KVRNetPlayer* p = kvrNetSlotPlayer(net, (uint8_t)net->activeSlots.slots[i].i);
                if (!p || p == &net->localPlayer || p->connection != c) continue;
                lfprintln(LOC, stdout, "Dropping joiner %u: nothing acknowledged for %u frames", (unsigned)p->slot,
                          (unsigned)KVR_NET_ANSWER_FRAMES);
                kvrNetPlayerDrop(net, p, KVR_NET_DROP_REASON_DISCONNECT);
                break;
            }
            // A joiner without a player (gone already) holds nothing either.
            if (c->state == KVR_NET_CONN_JOINING) c->state = KVR_NET_CONN_ACTIVE;
        }
    });
    if (net->shutdownLevel) {
        shutdownWaits(net);
    } else {
        // Cleared before the hold test below, so the game can run again in the same frame in which
        // the last joiner finished.
        if (net->hostSendingState && !anyJoining(net)) net->hostSendingState = 0;
        if (net->serverConnection) {
            // With an internet server, the host's own player is only as fresh as the server's last
            // sign of life.
            net->localPlayer.lastHeard = net->serverConnection->lastHeard;
            if (net->serverConnection->lastHeard + KVR_NET_SILENCE_FRAMES < now) {
                disconnectLog("The internet server is not responding.");
                // Losing the server does not end the host's session: the players reached through
                // it are dropped and the others play on.
                kvrNetHostDisconnectFromServer(net);
            }
        } else {
            net->localPlayer.lastHeard = now;
        }
        for (size_t i = 0; i < net->activeSlots.count; i++) {
            const uint8_t s = (uint8_t)net->activeSlots.slots[i].i;
            KVRNetPlayer* p = kvrNetSlotPlayer(net, s);
            // Skips this machine's own slot and players without a connection. Last heard at frame
            // 100, a player stays through frame 1000 and is dropped at 1001.
            if (s == net->localSlot || !p || !p->connection || p->lastHeard + KVR_NET_SILENCE_FRAMES >= now) continue;
            lfprintln(LOC, stdout, "Kicking p2p player %u for disconnecting", (unsigned)s);
            kvrNetPlayerDrop(net, p, KVR_NET_DROP_REASON_DISCONNECT);
        }
    }
    kvrNetSendStep(net);
    if (net->guestReceivingState || net->hostSendingState || net->shutdownLevel) return false;
    // A dropped player's connection stays until its queued messages and acknowledgements are gone,
    // or until it has been silent for more than 90 frames. This runs after the send step, so what
    // was still pending had a chance to leave.
    eachConnection(net, [&](KVRNetConnection* c) {
        if (c->dropped && ((c->messages.count == 0 && c->acks.count == 0) || c->lastHeard + KVR_NET_LINGER_FRAMES < now))
            destroyConnection(net, c, "Destroying dropped p2p connection %s:%i\n");
    });
    return kvrNetRunStep(net);
}

bool kvrNetGuestIPv4Step(KVRNet* net) {
    CurrentSession current(net);
    for (;;) {
        // The guest's socket is connected to the host, so the sender's address is not asked for.
        const long n = kvrSocketReceive(net->socket, net->buffer, sizeof net->buffer, nullptr);
        if (n < 0) break;
        KVRNetConnection* c = net->serverConnection;
        // Goes on reading without a server connection, so that the socket is still emptied.
        if (!c) continue;
        if (c->state == KVR_NET_CONN_NEW) c->state = KVR_NET_CONN_HEARD;
        c->lastHeard = frameNow();
        kvrNetReadDatagram(net, c, net->buffer, (size_t)n);
        // Reads the pointer from the session again instead of using c, since handling the datagram
        // may have ended the connection.
        if (net->serverConnection) net->serverConnection->lastHeard = frameNow();
    }
    kvrSocketCheckError();
    const uint64_t now = frameNow();
    net->localPlayer.lastHeard = now;
    // Checked after the socket is drained, so a refusal read in this frame ends the join at once
    // with its own text.
    if (net->joinFailed) THROW(2, "%s", net->joinError);
    if (net->shutdownLevel) {
        shutdownWaits(net);
    } else {
        if (net->hostSendingState && !anyJoining(net)) net->hostSendingState = 0;
        // For a guest this connection is the whole session, so its silence throws, where the host
        // would merely drop a player. During a shutdown the test is skipped, and the wait for the
        // drops has its own limit.
        if (!net->serverConnection || net->serverConnection->lastHeard + KVR_NET_SILENCE_FRAMES < now) {
            disconnectLog("The host or internet server is not responding.");
            THROW(2, "This client was dropped: %s", zefStr_KVRNetDropReason((int32_t)net->dropReason));
        }
    }
    kvrNetSendStep(net);
    if (net->guestReceivingState || net->hostSendingState || net->shutdownLevel) return false;
    return kvrNetRunStep(net);
}

void kvrNetHostDisconnectFromServer(KVRNet* net) {
    KVRNetConnection* c = net->serverConnection;
    if (!c) return;
    // Removed while c is intact, because the key is c's own address.
    if (!lhMapRemove(&net->connections, &c->address))
        THROW(KVR_NET_EXC_LOCKSTEP, "Broken server connection %s:%i", kvrNetAddrText(&c->address), (int)kvrNetAddrPort(&c->address));
    net->serverConnection = nullptr;
    for (KVRNetSlot& s : net->slots) {
        KVRNetPlayer* p = s.player;
        if (!p || p == &net->localPlayer || p->connection != c) continue;
        // Cleared before the drop, so that the drop does not find a connection that is about to be
        // freed. c itself is released only after all slots have been visited.
        p->connection = nullptr;
        kvrNetPlayerDrop(net, p, KVR_NET_DROP_REASON_DISCONNECT);
    }
    kvrNetConnectionUninit(c);
    ofree(LOC, c);
    net->gameID = 0;
    net->result = KVR_NET_RESULT_NONE;
}

void kvrNetLocalDropped(KVRNet* net, uint32_t reason) {
    // Reasons outside the known range, 0 included, become INVALID, so the text lookup below gets a
    // number it can name.
    if (reason == 0 || reason > KVR_NET_DROP_REASON_INVALID) reason = KVR_NET_DROP_REASON_INVALID;
    net->dropReason = reason;
    net->result = KVR_NET_RESULT_NONE;
    if (net->shutdownLevel < 2) {
        char line[160];
        snprintf(line, sizeof line, "%s.", kvrNetDropReasonText(reason));
        disconnectLog(line);
    }
    // Only starts a shutdown and does not throw: the next step sees the level and takes its
    // shutdown branch. A level already set is kept, so a stronger request is not lowered to 1.
    if (!net->shutdownLevel) net->shutdownLevel = 1;
}
