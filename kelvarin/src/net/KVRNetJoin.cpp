/*
 * Carries a network session's join from both sides, plus the reading of sync messages that drives
 * it. At the host a request passes the passcode check and, unless it came through the server, a
 * random-number answer that must be acknowledged; then a slot is taken and parameters, player
 * records, save chunks and pending commands are queued. At the joiner the pieces may arrive in any
 * order: they are held by index in syncMessages until none is missing, then checked as a whole and
 * loaded. Failures there set joinFailed, which makes later pieces of the same join count for
 * nothing.
 */
#include "net/KVRNetJoin.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "Exception.h"
#include "KVRNet.h"
#include "Memory.h"
#include "Scene.h"
#include "SceneSave.h"
#include "Struts.h"
#include "net/KVRNetRelay.h"
#include "net/KVRNetTransport.h"

namespace {

// Times in this code are frame numbers, so they stand still when the game does; without a counter
// the time is 0.
uint64_t frameNow() { return kvrNetContext.frames ? *kvrNetContext.frames : 0; }

// May be null: in syncMessages a null entry is a piece that has not arrived yet.
KVRNetMessage* entry(const AList* l, size_t i) { return static_cast<KVRNetMessage*>(l->slots[i].v); }

void defaultSave(OutputStream* out) { sceneSaveInMemory(out); }

// The session lives in the scene: it is carried across the load, which
// builds a fresh scene (and a fresh session record) around the game.
bool defaultLoad(KVRNet* net, InputStream* in) {
    // A session outside the scene is not touched by the load, so it needs no carrying over.
    if (net != &scene.net) return sceneLoadStream(in, nullptr);
    KVRNet* kept = static_cast<KVRNet*>(omallocL(LOC, sizeof *kept));
    // A plain byte copy: whatever the record points to now belongs to the copy, which is why the
    // original must be made blank before the load disposes it.
    memcpy(kept, net, sizeof *kept);
    kvrNetInit(net);  // what the old game's disposal disposes
    bool ok = false;
    // Whether the load returns true or false, the session goes back into scene.net. The record
    // found there is disposed first, or what it holds would leak under the memcpy. Freeing the
    // copy releases just its block, since its pointers live on in scene.net.
    TRY {
        FINALLY(0, [](void* p) { ofree(LOC, p); }, kept);
        ok = sceneLoadStream(in, nullptr);
        kvrNetDispose(&scene.net);
        memcpy(&scene.net, kept, sizeof *kept);
    } END_TRY
    return ok;
}

// The message around a handler's payload.
KVRNetMessage* holding(const void* payload) {
    // Works because the payload lies directly behind its message header. A record that is not part
    // of a message, such as a local variable, must not be passed to a handler that calls this.
    return const_cast<KVRNetMessage*>(static_cast<const KVRNetMessage*>(payload) - 1);
}

// The slot is used as an index unchecked, so the caller must have compared it with KVR_NET_SLOTS.
bool takenSlot(const KVRNet* net, uint8_t slot) { return net->slots[slot].player != nullptr; }

}  // namespace

void (*kvrNetJoinSaveGame)(OutputStream* out) = defaultSave;
bool (*kvrNetJoinLoadGame)(KVRNet* net, InputStream* in) = defaultLoad;

const char* kvrNetDropReasonText(uint32_t reason) {
    // Clamped before the lookup, so the table is asked for 1 to 5 alone: both 0 and 9 become 5.
    if (reason == 0 || reason > KVR_NET_DROP_REASON_INVALID) reason = KVR_NET_DROP_REASON_INVALID;
    return zefAttr_KVRNetDropReason((int32_t)reason)->text;
}

// Records the failure and returns normally, so a caller must return by itself afterwards. The text
// is cut to the size of joinError. Dropping the collected pieces here gives up their references at
// once, and joinFailed keeps acceptSync from starting a new collection.
void kvrNetJoinFail(KVRNet* net, uint32_t result, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(net->joinError, sizeof net->joinError, format, args);
    va_end(args);
    fprintf(stderr, "Join failed: %s\n", net->joinError);
    net->result = result;
    net->joinFailed = 1;
    kvrNetMessageListClear(&net->syncMessages);
}

// ---- [SECTION] reader ----

void kvrNetReadSync(KVRNet* net, KVRNetConnection* from, KVRNetMessage* m) {
    const char* name = m->declaration->head.name + KVR_NET_PREFIX_LENGTH;
    TRY {
        const ZefAttribute* a = zefGetAttribute(&m->declaration->head, "sync");
        if (!a) THROW(0x200, "Message %s was marked as sync but isn't", name);
        if (net->mode == KVR_NET_MODE_HOST && m->declaration != &ZEF_TYPE_NetJoin && from->state == KVR_NET_CONN_HEARD)
            THROW(0x200, "Illegal message before NetJoin: %s", name);
        if (m->declaration == &ZEF_TYPE_NetJack) {
            // Its delay byte names a player, not a target to route to.
            kvrNetJackReceived(net, from, m);
            // Leaves before the routing test below, which would take the delay byte for a slot to
            // forward to.
            return;
        }
        if (a->count == 0 || !a->value) THROW(0x200, "Client cannot process %s", name);
        const KVRNetSyncHandler handler =
            reinterpret_cast<KVRNetSyncHandler>(const_cast<void*>(static_cast<const void* const*>(a->value)[0]));
        if (net->mode == KVR_NET_MODE_HOST && m->delay != 0 && m->declaration != &ZEF_TYPE_NetJoin) {
            // Addressed to a joiner behind the internet server: passed on, not handled.
            if (from != net->serverConnection) THROW(0x10, "Host can only route sync messages from the server");
            KVRNetPlayer* target = kvrNetSlotPlayer(net, m->delay);
            if (m->delay >= KVR_NET_SLOTS || !target || !target->connection) return;
            // A player who joined through the server has the server's connection as its own
            // (joinAccept sets it), so passing the message on would return it to where it came
            // from.
            if (target->connection == from) THROW(0x10, "Host cannot route sync messages back to the server");
            kvrNetConnectionQueue(target->connection, m);
            return;
        }
        handler(net, from, kvrNetPayload(m));
    } CATCH(0xFF0) {
        // Decides about the printing alone. The message is dropped either way and the exception
        // goes no further, so one bad message does not stop the caller's reading.
        if (kvrNetConnectionRefusal(from, frameNow())) {
            fprintf(stderr, "Failed to read net message from %s:%i\n", kvrNetAddrText(&from->address),
                    (int)kvrNetAddrPort(&from->address));
            exceptionFilePrint(stderr);
        }
    } END_TRY
}

// ---- [SECTION] host ----

namespace {

// A place counts while its time is set and the cooldown is running. A refusal in frame 100 is
// stored as 101, so the address is turned away up to frame 160 and compared again from 161.
bool recentlyRefused(KVRNet* net, uint32_t address) {
    for (size_t i = 0; i < KVR_NET_JOIN_REFUSALS; i++)
        if (net->refusedAddress[i] == address && net->refusedAt[i] && frameNow() < net->refusedAt[i] + KVR_NET_JOIN_COOLDOWN)
            return true;
    return false;
}

// An address already listed gets its own place back, so it never fills two. Otherwise the smallest
// time loses its place; unused places hold 0 and are therefore taken before any real entry is
// overwritten.
void noteRefusal(KVRNet* net, uint32_t address) {
    size_t oldest = 0;
    for (size_t i = 0; i < KVR_NET_JOIN_REFUSALS; i++) {
        if (net->refusedAddress[i] == address) {
            oldest = i;
            break;
        }
        if (net->refusedAt[i] < net->refusedAt[oldest]) oldest = i;
    }
    net->refusedAddress[oldest] = address;
    // Setting the lowest bit moves an even frame up by one, 100 to 101, and leaves an odd one
    // alone; frame 0 becomes 1 and stays distinct from an unused place.
    net->refusedAt[oldest] = frameNow() | 1;  // 0 marks an unused place
}

// Every bit compared whatever the first difference: the time taken tells nothing.
bool passcodeMatches(uint32_t a, uint32_t b) {
    // Volatile, so the compiler has to carry out each read and write and cannot turn the loop into
    // one that stops at the first differing byte.
    volatile uint32_t diff = 0;
    for (int i = 0; i < 32; i += 8) diff = diff | (((a >> i) ^ (b >> i)) & 0xFF);
    return diff == 0;
}

// Takes the next control number, so each call uses one up even if the message is sent once and
// forgotten. The target is the joiner's slot, which acceptSync reads back from the delay byte.
KVRNetMessage* syncMessage(KVRNet* net, const ZefRecord* d, uint8_t target) {
    return kvrNetMessageNew(d, net->controlSequence++, 0, true, target);
}

// The refusal of a join: through the server it is queued (the server is
// reliable and forwards it), replacing one still queued there; straight to
// a stranger it goes once and the connection keeps nothing.
void refuseJoin(KVRNet* net, KVRNetConnection* from, uint32_t joinerID, uint8_t target, uint32_t result) {
    KVRNetMessage* e = syncMessage(net, &ZEF_TYPE_NetJoinErr, target);
    NetJoinErr* err = static_cast<NetJoinErr*>(kvrNetPayload(e));
    err->joinerID = joinerID;
    err->resultCode = (uint8_t)result;
    if (from == net->serverConnection) {
        AList* q = &from->messages;
        for (size_t i = 0; i < q->count;) {
            KVRNetMessage* old = entry(q, i);
            if (old->declaration != &ZEF_TYPE_NetJoinErr) {
                i++;
                continue;
            }
            // The index stays where it is, because the removal puts another entry in this place.
            // The message is unreferenced after it has left the list, so the queue never holds a
            // freed one.
            aListRemove(q, i);
            kvrNetMessageUnref(old);
        }
        kvrNetConnectionQueue(from, e);
        return;
    }
    // No queue holds this message, so the reference taken here is the one that the FINALLY gives
    // up after the send, even when sending throws.
    e->refCount = 1;
    TRY {
        FINALLY(0, [](void* p) { kvrNetMessageUnref(static_cast<KVRNetMessage*>(p)); }, e);
        kvrNetConnectionSendOnce(from, net->socket, false, e);
    } END_TRY
    from->challenge = 0;
    pListClear(&from->acks);
}

void joinAccept(KVRNet* net, KVRNetConnection* from, uint32_t joinerID);

}  // namespace

// The checks run in a fixed order: passcode, then repeated request, then the way it came. A
// relayed request is accepted right here; a direct one merely gets a NetJack, and the join goes on
// in kvrNetJoinAnswered.
void netJoin(KVRNet* net, KVRNetConnection* from, void* payload) {
    const NetJoin* r = static_cast<const NetJoin*>(payload);
    const KVRNetMessage* request = holding(payload);
    if (net->mode != KVR_NET_MODE_HOST) THROW(0x10, "Can only handle NetJoin in host mode");
    const bool relayed = from == net->serverConnection;
    if (net->passcode != 0) {
        // A refused address waits before its next guess is even compared.
        const bool cooling = recentlyRefused(net, from->address.address);
        if (cooling || !passcodeMatches(net->passcode, r->passcode)) {
            if (kvrNetConnectionRefusal(from, frameNow()))
                fprintf(stderr, "Attempt to join with incorrect passcode %u from %s:%i\n", r->passcode,
                        kvrNetAddrText(&from->address), (int)kvrNetAddrPort(&from->address));
            // Just a wrong guess made outside the cooldown starts one. Requests during it do not
            // extend it, so a sender that keeps repeating still gets its next comparison.
            if (!cooling) noteRefusal(net, from->address.address);
            refuseJoin(net, from, r->joinerID, kvrNetMessageSlot(request), KVR_NET_RESULT_WRONG_PASSCODE);
            return;
        }
    }
    // Direct joins alone set the slot of their connection. A repeated relayed request is
    // recognised in joinAccept instead, by its joiner ID.
    if (from->slot != KVR_NET_NO_SLOT) {
        // A repeated request: acknowledged, so that it stops.
        if (!relayed) pListAddV(&from->acks, 1, &request->sequenceWord);
        return;
    }
    if (relayed) {
        joinAccept(net, from, r->joinerID);
        return;
    }
    // A stranger: one small answer per request until it acknowledges one.
    if (!from->challenge) {
        // The number part lies between 1 and KVR_NET_SEQUENCE_MASK - 1. With the sync bit added
        // the challenge is never 0, which is the mark for none pending. It is kept over repeated
        // requests, so an acknowledgement of an earlier NetJack still fits.
        from->challenge = KVR_NET_SYNC_BIT | ((kvrNetSystemRandom() % (KVR_NET_SEQUENCE_MASK - 1)) + 1);
        from->challengedAt = frameNow();
    }
    // Kept for kvrNetJoinAnswered, which runs without the request at hand and needs its number to
    // acknowledge it and its joiner ID to accept it.
    from->joinWord = request->sequenceWord;
    from->joinerID = r->joinerID;
    KVRNetMessage* jack = kvrNetMessageNew(&ZEF_TYPE_NetJack, from->challenge, 0, true, KVR_NET_NO_SLOT);
    jack->refCount = 1;
    TRY {
        FINALLY(0, [](void* p) { kvrNetMessageUnref(static_cast<KVRNetMessage*>(p)); }, jack);
        kvrNetConnectionSendOnce(from, net->socket, false, jack);
    } END_TRY
}

// Clears the challenge before anything else. A connection that already has a slot, or is the
// server's, goes no further, so a second acknowledgement cannot start a second join.
void kvrNetJoinAnswered(KVRNet* net, KVRNetConnection* from) {
    from->challenge = 0;
    if (net->mode != KVR_NET_MODE_HOST || from->slot != KVR_NET_NO_SLOT || from == net->serverConnection) return;
    // Acknowledged before the accept is tried, so the request is answered even when joinAccept
    // throws, for example because all slots are taken.
    pListAddV(&from->acks, 1, &from->joinWord);
    from->lastAcked = frameNow();
    TRY {
        joinAccept(net, from, from->joinerID);
    } CATCH(0xFF0) {
        fprintf(stderr, "Failed to accept the join of %s:%i\n", kvrNetAddrText(&from->address),
                (int)kvrNetAddrPort(&from->address));
        exceptionFilePrint(stderr);
    } END_TRY
}

namespace {

// Turns a request into a player: finds a slot, saves the game, registers the player, issues
// NetAddGuest, then queues the session record, players, chunks and pending commands in that order.
// It throws when no slot is free or the save is too large, so callers must be ready for that.
void joinAccept(KVRNet* net, KVRNetConnection* from, uint32_t joinerID) {
    const bool relayed = from == net->serverConnection;
    uint8_t slot = KVR_NET_NO_SLOT;
    // A direct join stops at the first free slot. A relayed one looks at all slots, as its player
    // may sit behind a gap: with slot 1 free and the same joiner ID in slot 2, it returns without
    // taking slot 1.
    for (uint8_t s = 0; s < KVR_NET_SLOTS; s++) {
        KVRNetPlayer* p = net->slots[s].player;
        if (relayed && p && p != &net->localPlayer && p->joinerID == joinerID) return;  // already in
        if (!p && slot == KVR_NET_NO_SLOT) {
            slot = s;
            if (!relayed) break;
        }
    }
    lfprintln(LOC, stdout, "Processing request to join: %u -> %u", joinerID, (unsigned)slot);
    if (slot == KVR_NET_NO_SLOT) THROW(0x10, "No free player slots");

    // Saved first: the game is frozen from here until the joiner has it, and
    // a game too large for one join is refused before anything changes.
    MemoryBuffer save = {0, nullptr};
    // Decides the number of pieces, rounded up: 1000 bytes make (1000 + 489) / 490 = 3 chunks.
    // With 2 active players the count is 2 + 3 + 1 = 6: index 0 the session, 1 and 2 the players,
    // 3 to 5 the chunks. The size limit leaves room for 127 players and the session record, so the
    // count fits its 16 bits.
    size_t saveSize = 0;
    TRY {
        FINALLY(0, [](void* p) { ofree(LOC, static_cast<MemoryBuffer*>(p)->data); }, &save);
        {
            OutputStream out = memoryOutputStream(&save);
            kvrNetJoinSaveGame(&out);
            saveSize = out.written;
        }
        if (saveSize > KVR_NET_JOIN_SAVE_MAX) THROW(0x10, "The saved game is too large to send: %zu bytes", saveSize);

        if (!relayed) {
            // Set for a direct connection alone, since the server's connection can stand for
            // several joiners at once.
            from->slot = slot;
            from->dropped = 0;
        }
        KVRNetPlayer* p = static_cast<KVRNetPlayer*>(ocallocL(LOC, sizeof *p));
        kvrNetPlayerInit(p, net->timer);
        p->colour = slot;
        p->connection = from;
        p->joinerID = joinerID;
        p->lastHeard = frameNow();
        TRY {
            FINALLY(EXC_ANY, [](void* q) { ofree(LOC, q); }, p);
            kvrNetPlayerIdentify(p, net, slot);
        } END_TRY

        {
            KVRNet* previous = kvrNetContext.current;
            kvrNetContext.current = net;
            TRY {
                FINALLY(0, [](void* q) { kvrNetContext.current = static_cast<KVRNet*>(q); }, previous);
                kvrNetAction(&ZEF_TYPE_NetAddGuest, NetAddGuest{slot, *kvrNetSlotBase(net, slot), net->timer});
            } END_TRY
        }

        const uint32_t chunks = (uint32_t)((saveSize + KVR_NET_CHUNK - 1) / KVR_NET_CHUNK);
        const uint32_t players = (uint32_t)net->activeSlots.count;
        const uint16_t count = (uint16_t)(players + chunks + 1);

        KVRNetMessage* n = syncMessage(net, &ZEF_TYPE_NetSynN, slot);
        NetSynN* sn = static_cast<NetSynN*>(kvrNetPayload(n));
        sn->joinerID = joinerID;
        sn->count = count;
        sn->version = KVR_NET_VERSION;
        sn->latency = (uint8_t)net->latency;
        sn->interval = (uint8_t)net->interval;
        sn->resendDelay = (uint8_t)net->resendDelay;
        for (uint8_t s = 0; s < KVR_NET_SLOTS; s++) {
            // The low 24 bits are sent, lowest byte first: 0x012345 goes out as 45 23 01, and
            // netSynN puts it together in the same order.
            const uint32_t b = *kvrNetSlotBase(net, s);
            for (int k = 0; k < 3; k++) sn->baseSeqNos[3 * s + k] = (uint8_t)(b >> (8 * k));
        }
        n->resendCountdown = 1;
        kvrNetConnectionQueue(from, n);

        uint16_t index = 1;
        for (size_t i = 0; i < net->activeSlots.count; i++, index++) {
            // The newcomer's own slot has to be among these records, because the joiner refuses a
            // join that does not name it.
            const uint8_t s = (uint8_t)net->activeSlots.slots[i].i;
            KVRNetMessage* m = syncMessage(net, &ZEF_TYPE_NetSynP, slot);
            NetSynP* sp = static_cast<NetSynP*>(kvrNetPayload(m));
            sp->joinerID = joinerID;
            sp->index = index;
            sp->count = count;
            sp->id = s;
            sp->baseTime = kvrNetSlotPlayer(net, s)->baseTick;
            // Seven neighbouring messages share a countdown: indices 1 to 6 get 1, 7 to 13 get 2.
            // The pieces of a long join thus do not all start from the same value. The largest
            // index, 65534, gives 9363 and fits the field.
            m->resendCountdown = (uint16_t)(index / 7 + 1);
            kvrNetConnectionQueue(from, m);
        }
        for (uint32_t c = 0; c < chunks; c++, index++) {
            KVRNetMessage* m = syncMessage(net, &ZEF_TYPE_NetSynG, slot);
            NetSynG* sg = static_cast<NetSynG*>(kvrNetPayload(m));
            sg->joinerID = joinerID;
            sg->index = index;
            sg->count = count;
            // For a save of 1000 bytes the last chunk starts at 980 and copies 20 bytes. The size
            // is cut to what is left, or the copy would read past the end of the save.
            const size_t at = (size_t)c * KVR_NET_CHUNK;
            const size_t n2 = saveSize - at < (size_t)KVR_NET_CHUNK ? saveSize - at : (size_t)KVR_NET_CHUNK;
            memcpy(sg->data, static_cast<const uint8_t*>(save.data) + at, n2);  // the tail stays zero
            m->resendCountdown = (uint16_t)(index / 7 + 1);
            kvrNetConnectionQueue(from, m);
        }
    } END_TRY

    // The commands not yet run here, the new NetAddGuest among them; the
    // joiner's own slot holds none. Through the server they go packed: the
    // server hands them to the joiner one by one.
    if (relayed) kvrNetPackCommands(net, from, joinerID, slot);
    if (!relayed) {
        for (size_t i = 0; i < net->activeSlots.count; i++) {
            const uint8_t s = (uint8_t)net->activeSlots.slots[i].i;
            AList* q = kvrNetSlotQueue(net, s);
            for (size_t k = 0; k < q->count; k++)
                if (KVRNetMessage* m = entry(q, k)) {
                    // Commands are already queued on every connection as they
                    // are issued or relayed: only those from before the join.
                    bool queued = false;
                    // Compared by pointer, as queues share one message object rather than hold
                    // copies of it. Without the search a command issued during the join,
                    // NetAddGuest for one, could be queued twice.
                    for (size_t j = 0; j < from->messages.count && !queued; j++) queued = from->messages.slots[j].v == m;
                    if (!queued) kvrNetConnectionQueue(from, m);
                }
        }
    }
    // Reached once everything is queued; an exception further up leaves both states as they were.
    net->hostSendingState = 1;
    from->state = KVR_NET_CONN_JOINING;
}

}  // namespace

// ---- [SECTION] joiner ----

namespace {

// The first of a join's messages fixes its count, joiner ID and target; the
// others must agree. False when the join has failed.
bool acceptSync(KVRNet* net, KVRNetMessage* m, uint32_t joinerID, uint32_t count, uint32_t index, const char* kind) {
    // Pieces still under way when a join fails end here, so the first failure's text and result
    // are not overwritten by theirs.
    if (net->joinFailed) return false;
    if (count == 0) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "%s count cannot be 0", kind);
        return false;
    }
    // Slot 0 is the host's, so it cannot be the target of a joiner.
    if (m->delay >= KVR_NET_SLOTS || m->delay == 0) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "%s for bad player slot %u", kind, (unsigned)m->delay);
        return false;
    }
    // Whichever piece comes first, chunk or session record, sets these values. The list is then
    // filled with null entries up to the count, so that store can write at an index directly and a
    // missing piece shows as null.
    if (net->syncCount == 0) {
        net->syncCount = count;
        net->syncJoinerID = joinerID;
        net->syncTarget = m->delay;
        while (net->syncMessages.count < count) aListAdd(&net->syncMessages, ASlot{nullptr});
    } else if (count != net->syncCount || joinerID != net->syncJoinerID || m->delay != net->syncTarget) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "%s %u/%u does not belong to this join (%u messages)", kind, index,
                       count, net->syncCount);
        return false;
    }
    // Must hold before store is called, which writes at the index without a check of its own.
    if (index >= count) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "Busted %s index %u / %u", kind, index, count);
        return false;
    }
    return true;
}

// Sorts out repeats before anything is validated, so a resent piece cannot fail a join. An index
// beyond the list counts as new here: the list may still be empty, and acceptSync judges the range
// afterwards.
bool receiving(KVRNet* net, const KVRNetMessage*, uint32_t index, const char*) {
    if (!net->guestReceivingState || (index < net->syncMessages.count && entry(&net->syncMessages, index))) {
        net->duplicates++;  // a resent piece: counted, not logged
        return false;
    }
    return true;
}

// Takes a reference of its own, so the message outlives the handler call that delivered it;
// clearing the list gives it back.
void store(KVRNet* net, uint32_t index, KVRNetMessage* m) {
    net->syncMessages.slots[index].v = m;
    m->refCount++;
}

}  // namespace

// The version is compared first, so a host with other network code is reported as incompatible and
// not as sending something invalid. Nothing of the session is changed until acceptSync has agreed.
void netSynN(KVRNet* net, KVRNetConnection*, void* payload) {
    const NetSynN* r = static_cast<const NetSynN*>(payload);
    KVRNetMessage* m = holding(payload);
    if (!receiving(net, m, 0, "NetSynN")) return;
    if (r->version != KVR_NET_VERSION) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INCOMPATIBLE,
                       "The host is running an incompatible network code version %i (yours is %i)", (int)r->version,
                       (int)KVR_NET_VERSION);
        return;
    }
    if (r->latency == 0) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "NetSynN latency cannot be 0");
        return;
    }
    if (!acceptSync(net, m, r->joinerID, r->count, 0, "NetSynN")) return;
    lfprintln(LOC, stdout, "NetSynN %u/%u", 0u, (unsigned)r->count);
    store(net, 0, m);
    net->latency = r->latency;
    net->interval = r->interval;
    net->resendDelay = r->resendDelay;
    for (uint8_t s = 0; s < KVR_NET_SLOTS; s++) {
        const uint32_t f = r->baseSeqNos[3 * s] | (uint32_t)r->baseSeqNos[3 * s + 1] << 8 | (uint32_t)r->baseSeqNos[3 * s + 2] << 16;
        uint32_t* base = &net->slots[s].base;
        // A falling number is reported but still taken over, since the host's value is the one
        // that counts.
        if (f < *base) fprintf(stderr, "Warning: BaseSeqNo decreases from %u to %u for slot %u\n", *base, f, (unsigned)s);
        else if (f != 0) printf("BaseSeqNo for slot %u initialized to: %u\n", (unsigned)s, f);
        *base = f;
    }
    // Called after each kind of piece, because any of them may be the last to arrive.
    kvrNetCheckReceiveSync(net);
}

void netSynP(KVRNet* net, KVRNetConnection*, void* payload) {
    const NetSynP* r = static_cast<const NetSynP*>(payload);
    KVRNetMessage* m = holding(payload);
    if (!receiving(net, m, r->index, "NetSynP")) return;
    // Checked first, as the slot is used as an array index further down.
    if (r->id >= KVR_NET_SLOTS) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "NetSynP slot out of bounds: %i", (int)r->id);
        return;
    }
    if (!acceptSync(net, m, r->joinerID, r->count, r->index, "NetSynP")) return;
    if (r->index == 0) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "Busted NetSynP index %u / %u", (unsigned)r->index, (unsigned)r->count);
        return;
    }
    // A resent copy has the same index and was turned away by receiving, so a filled slot here
    // means that two different indices name one player.
    if (takenSlot(net, r->id)) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "NetSynP names slot %u twice", (unsigned)r->id);
        return;
    }
    lfprintln(LOC, stdout, "NetSynP %u/%u", (unsigned)r->index, (unsigned)r->count);
    store(net, r->index, m);
    if (r->id == net->syncTarget) {
        // This machine's own player: its commands start from the slot's base.
        net->localPlayer.joinerID = r->joinerID;
        // The timer, the last scheduled tick, the next sync check and the player's base all start
        // from the same tick sent by the host, so none of them refers to time before the join.
        net->timer = r->baseTime;
        net->lastScheduled = r->baseTime;
        net->nextSyncCheck = r->baseTime;
        net->localPlayer.baseTick = r->baseTime;
        // Commands gathered before the join belong to no tick of this session and are dropped
        // before the numbering starts from the new base.
        kvrNetMessageListClear(&net->queue);
        net->baseSeqNo = net->slots[r->id].base;
        kvrNetPlayerIdentify(&net->localPlayer, net, r->id);
    } else {
        KVRNetPlayer* p = static_cast<KVRNetPlayer*>(ocallocL(LOC, sizeof *p));
        kvrNetPlayerInit(p, r->baseTime);
        // Slot 0 is the host, which is reached over the server connection; the other players get
        // no connection of their own here.
        if (r->id == 0) p->connection = net->serverConnection;
        // Counted from now, so a new player does not look silent from the start. Should
        // registering it throw, the FINALLY frees the record; otherwise the session keeps it.
        p->lastHeard = frameNow();
        TRY {
            FINALLY(EXC_ANY, [](void* q) { ofree(LOC, q); }, p);
            kvrNetPlayerIdentify(p, net, r->id);
        } END_TRY
    }
    kvrNetCheckReceiveSync(net);
}

// Keeps the message and copies nothing out of it; the chunks are put together when the join is
// complete.
void netSynG(KVRNet* net, KVRNetConnection*, void* payload) {
    const NetSynG* r = static_cast<const NetSynG*>(payload);
    KVRNetMessage* m = holding(payload);
    if (!receiving(net, m, r->index, "NetSynG")) return;
    if (!acceptSync(net, m, r->joinerID, r->count, r->index, "NetSynG")) return;
    // Index 0 is reserved for the session record. A chunk stored there would shut out the real
    // NetSynN as a repeat.
    if (r->index == 0) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "Busted NetSynG index %u / %u", (unsigned)r->index, (unsigned)r->count);
        return;
    }
    lfprintln(LOC, stdout, "NetSynG %u/%u", (unsigned)r->index, (unsigned)r->count);
    store(net, r->index, m);
    kvrNetCheckReceiveSync(net);
}

void kvrNetCheckReceiveSync(KVRNet* net) {
    AList* l = &net->syncMessages;
    // An empty list means that no join is being collected, or that its pieces have already been
    // used.
    if (net->joinFailed || l->count == 0) return;
    for (size_t i = 0; i < l->count; i++)
        if (!entry(l, i)) return;
    // Entry 0 the session, then the players, then the chunks, none of them mixed.
    size_t players = 0;
    while (1 + players < l->count && entry(l, 1 + players)->declaration == &ZEF_TYPE_NetSynP) players++;
    // Whatever follows the unbroken run of player records has to be chunks: 6 entries with 2
    // players leave 6 - 1 - 2 = 3. A player record after the first chunk is not counted in the run
    // and fails the test below.
    const size_t chunks = l->count - 1 - players;
    for (size_t i = 1 + players; i < l->count; i++)
        if (entry(l, i)->declaration != &ZEF_TYPE_NetSynG) {
            kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "The join's message %zu is out of its place", i);
            return;
        }
    if (entry(l, 0)->declaration != &ZEF_TYPE_NetSynN || chunks == 0) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "The join holds no saved game");
        return;
    }
    // The local slot matches the target once netSynP has met this machine's own record, so this
    // also catches a join that left it out.
    if (!net->slots[0].player || net->localSlot != net->syncTarget) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "The join names no %s", net->slots[0].player ? "slot for this player" : "host");
        return;
    }
    // A whole number of chunks, since the real length is not sent: a save of 1000 bytes arrives as
    // 1470, the rest zeros. The loader has to find the end of the data by itself.
    const size_t size = chunks * KVR_NET_CHUNK;
    uint8_t* bytes = static_cast<uint8_t*>(omallocL(LOC, size));
    bool loaded = false;
    // The pieces are released once their bytes are copied and before the load runs, so they do not
    // take up memory beside the buffer. Their payloads must not be used after that.
    TRY {
        FINALLY(0, [](void* p) { ofree(LOC, p); }, bytes);
        for (size_t c = 0; c < chunks; c++)
            memcpy(bytes + c * KVR_NET_CHUNK, static_cast<const NetSynG*>(kvrNetPayload(entry(l, 1 + players + c)))->data,
                   KVR_NET_CHUNK);
        kvrNetMessageListClear(l);
        InputStream in = memoryInputStream(size, bytes);
        loaded = kvrNetJoinLoadGame(net, &in);
    } END_TRY
    if (!loaded) {
        kvrNetJoinFail(net, KVR_NET_RESULT_INVALID, "The host sent a saved game that cannot be read");
        return;
    }
    // The loaded game counts its frames afresh: nobody has fallen silent.
    if (net->serverConnection) {
        // The frame counter may have gone back with the load, and a time from the old count would
        // make the silence of a peer come out wrong.
        net->serverConnection->state = KVR_NET_CONN_ACTIVE;
        net->serverConnection->lastHeard = frameNow();
    }
    for (KVRNetSlot& s : net->slots)
        if (s.player) s.player->lastHeard = frameNow();
    net->result = KVR_NET_RESULT_OK;
    // From here receiving counts late copies as duplicates. Setting syncCount to 0 lets the first
    // piece of a later join fix its values anew.
    net->guestReceivingState = 0;
    net->syncCount = 0;
    lfprintln(LOC, stdout, "Sync complete");
}

// Serves two cases: a guest whose join was refused, and a host that is turned away by the server.
// The host checks that the message carries its own random ID before it leaves the server.
void netJoinErr(KVRNet* net, KVRNetConnection* from, void* payload) {
    const NetJoinErr* r = static_cast<const NetJoinErr*>(payload);
    if (from != net->serverConnection) THROW(0x10, "Only server or host can send NetJoinErr");
    if (net->mode == KVR_NET_MODE_HOST) {
        if (r->joinerID != net->randomID) THROW(0x200, "NetJoinErr for incorrect randomID %u / %u", net->randomID, r->joinerID);
        kvrNetHostDisconnectFromServer(net);
    }
    // Codes 0 and 1 mean no result and success, so neither may arrive as an error; they become
    // INVALID, as does 9 or more. A 7 stays a wrong passcode.
    const uint32_t result = r->resultCode < 2 || r->resultCode > 8 ? (uint32_t)KVR_NET_RESULT_INVALID : r->resultCode;
    net->result = result;
    net->dropReason = KVR_NET_DROP_REASON_NONE;
    // A host keeps just the result and goes on with its game; for a guest the join itself is over.
    if (net->mode == KVR_NET_MODE_GUEST)
        kvrNetJoinFail(net, result, "Failed to join: %s", zefAttr_KVRNetResult((int32_t)result)->text);
}

// Counts the entries that are filled, not the length of the list, which has its full size from the
// first piece on. After a completed join both numbers are 0 again.
void kvrNetJoinProgress(const KVRNet* net, uint32_t* received, uint32_t* count) {
    uint32_t n = 0;
    for (size_t i = 0; i < net->syncMessages.count; i++) n += net->syncMessages.slots[i].v != nullptr;
    *received = n;
    *count = net->syncCount;
}
