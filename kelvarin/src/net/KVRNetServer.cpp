// The sections of this file:
// [SECTION] sequence counting
// [SECTION] handlers
// [SECTION] dispatch
// [SECTION] records
// [SECTION] server

#include "net/KVRNetServer.h"

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>

#include "Disposable.h"
#include "Exception.h"
#include "KVRIO.h"
#include "Memory.h"
#include "Zef.h"
#include "net/KVRNetSync.h"

namespace {

// Classes of a peer's bad entry: printed, the entry abandoned, the connection kept.
constexpr uint32_t EXC_PEER = 0xFF0;
// Lies within the bits of EXC_PEER, so a message in the wrong state costs the peer that entry and
// not its connection.
constexpr uint32_t EXC_STATE = 0x10;  // a message not allowed in the sender's state

// Written by the signal handler and read by the main loop, hence the one integer type the language
// lets a handler write, and volatile so that each test reads it anew.
volatile sig_atomic_t running = 0;

void onSignal(int) { running = 0; }

void serverLog(KVRNetServer* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 511 characters is cut. The line goes to the caller's log function when there is one,
// else to stdout, flushed at once so that a redirected log keeps up.
void serverLog(KVRNetServer* s, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (s->log) {
        s->log(s->logUser, line);
    } else {
        printf("%s\n", line);
        fflush(stdout);
    }
}

// The current exception, with its cause chain, as log lines; bytes a peer
// sent (a name) are escaped.
void logException(KVRNetServer* s) {
    // The text is split at line breaks before escaping, so the breaks of the cause chain survive.
    // The output buffer leaves four characters for each byte of the text, and the result is passed
    // as an argument, not as the format, so a percent sign in it does nothing.
    char text[1024];
    exceptionStrPrint(text, sizeof text);
    for (char* line = strtok(text, "\n"); line; line = strtok(nullptr, "\n")) {
        char shown[4 * sizeof text];
        kvrNetPrintable(shown, sizeof shown, line, strlen(line));
        serverLog(s, "%s", shown);
    }
}

// A slot's held list is made by the first countSequence on that slot; until then its slots pointer
// is null and there is nothing to clear.
void heldClear(AList* held) {
    if (held->slots) kvrNetMessageListClear(held);
}

const char* addrText(const KVRNetServerConnection* c) { return kvrNetAddrText(&c->common.address); }
int addrPort(const KVRNetServerConnection* c) { return kvrNetAddrPort(&c->common.address); }

// Works for a connection in no game too, which is simply not a host.
bool isHost(const KVRNetServerConnection* c) {
    return c->game && c->slot == 0 && c->game->slots[0].connection == c;
}

// Null once the host has left while other members still keep the game alive; callers have to test
// it.
KVRNetServerConnection* hostOf(const KVRNetServerGame* g) { return g->slots[0].connection; }

const char* recordName(const KVRNetMessage* m) { return m->declaration->head.name; }

// Records the sequence word as it stands now. A handler that renumbers the message must therefore
// come after this, or the sender would be told of a number it never used.
void ack(KVRNetServerConnection* c, const KVRNetMessage* m) { pListAddV(&c->common.acks, 1, &m->sequenceWord); }

void queueOn(KVRNetServerConnection* c, KVRNetMessage* m) { kvrNetConnectionQueue(&c->common, m); }

// Every member of the game but one.
template <class F>
void eachMember(KVRNetServerGame* g, const KVRNetServerConnection* except, F f) {
    // The next entry is read before the callback runs, so the callback may take the current member
    // out of the map.
    for (LHMapEntry* e = g->members.oldest; e;) {
        LHMapEntry* next = e->newer;
        auto* c = static_cast<KVRNetServerConnection*>(e->value.v);
        if (c != except) f(c);
        e = next;
    }
}

// The maps with 64-bit keys read the key through a pointer, so a 32-bit ID must be widened into a
// variable of its own before its address is passed.
uint64_t key64(uint32_t v) { return v; }

// A server message numbered by the control sequence.
KVRNetMessage* controlMessage(KVRNetServer* s, const ZefRecord* d, uint8_t delay) {
    // The sync bit is set and no slot is named in the sequence word; where a slot matters, as in
    // NetJack, it travels in the delay byte.
    KVRNetMessage* m = kvrNetMessageNew(d, s->controlSequence, KVR_NET_NO_SLOT, true, delay);
    s->controlSequence++;
    return m;
}

// Out of the game, the connection itself kept.
void leaveGame(KVRNetServerConnection* c) {
    // Tells nobody: a caller that wants the others informed queues a NetDrop first, while the
    // connection is still a member. The map entry and the slot are cleared only if they still
    // point to this connection, and a joiner that has no slot yet skips the second part. The
    // joiner ID is reset last because it is the key for the lookup.
    KVRNetServerGame* g = c->game;
    if (!g) return;
    const uint64_t k = key64(c->joinerID);
    LHMapEntry* e = lhMapGetEntry(&g->members, &k);
    if (e && e->value.v == c) lhMapRemoveEntry(&g->members, e);
    if (c->slot < KVR_NET_SLOTS && g->slots[c->slot].connection == c) g->slots[c->slot].connection = nullptr;
    c->slot = KVR_NET_NO_SLOT;
    c->joinerID = 0;
    c->game = nullptr;
}

// Numbers a NetDrop at its slot's base and moves the base past every
// command received ahead, so that the others resume the slot after them.
void slotClose(KVRNetServerSlot* slot, KVRNetMessage* drop) {
    // With base 100 and flags covering 100 to 102, the drop becomes number 100 and nextSeqNo 104;
    // with no flags it would be 101. The mask lets the numbers wrap, and the bits above it, which
    // hold the slot, are kept. The held copies go as well, since they belong to the numbers being
    // skipped.
    const uint32_t base = slot->base;
    const uint32_t next = (uint32_t)(base + slot->flags.count + 1) & KVR_NET_SEQUENCE_MASK;
    drop->sequenceWord = (drop->sequenceWord & ~KVR_NET_SEQUENCE_MASK) | base;
    static_cast<NetDrop*>(kvrNetPayload(drop))->nextSeqNo = next;
    pListClear(&slot->flags);
    heldClear(&slot->held);
    slot->base = next;
}

// The server's own NetDrop for a slot.
KVRNetMessage* slotDrop(KVRNetServerSlot* slot, uint8_t slotNumber, uint32_t reason) {
    // Closes the slot as a side effect, so it must be called once per departure. The message comes
    // back unqueued, and the caller has to pass it to queueOnOthers.
    KVRNetMessage* m = kvrNetMessageNew(&ZEF_TYPE_NetDrop, slot->base, slotNumber, false, 0);
    static_cast<NetDrop*>(kvrNetPayload(m))->reason = (uint8_t)reason;
    slotClose(slot, m);
    return m;
}

// Queues a new message on every member but one and lets go of the maker's hold.
void queueOnOthers(KVRNetServer* s, KVRNetServerGame* g, const KVRNetServerConnection* except, KVRNetMessage* m) {
    // The extra hold keeps the message alive while it is queued, and its release frees a message
    // that nobody took, as in a game with a single member. The relayed count subtracts one for the
    // exception, so that connection must still be in the game: queue first, then call leaveGame.
    m->refCount++;
    TRY {
        FINALLY(0, [](void* p) { kvrNetMessageUnref(static_cast<KVRNetMessage*>(p)); }, m);
        eachMember(g, except, [m](KVRNetServerConnection* c) { queueOn(c, m); });
        s->relayed += g->members.count - (except ? 1 : 0);
    } END_TRY
}

uint32_t ipv4Of(const KVRNetServerConnection* c) { return c->common.address.address; }

// Connections of the same IPv4 address that host a game, or wait in a join.
uint32_t countFromAddress(KVRNetServer* s, uint32_t ip, bool hosts) {
    // Ports are ignored, so several peers behind one IPv4 address share the limit. A joiner counts
    // only while its state is JOINING; once its sync is complete it no longer takes up a place.
    uint32_t n = 0;
    for (LHMapEntry* e = s->connections.oldest; e; e = e->newer) {
        const auto* c = static_cast<const KVRNetServerConnection*>(e->value.v);
        if (ipv4Of(c) != ip) continue;
        if (hosts ? isHost(c) : (c->game && c->common.state == KVR_NET_CONN_JOINING)) n++;
    }
    return n;
}

const char* gameWords(uint32_t id) {
    // One static buffer: the next call overwrites the words, so a log line can use the result only
    // once.
    static char words[64];
    kvrNetServerGameWords(id, words, sizeof words);
    return words;
}

// ---- [SECTION] sequence counting ----

// Two messages with the same encoding, byte for byte.
bool sameEncoding(const KVRNetMessage* a, const KVRNetMessage* b) {
    // Unequal records are told apart without encoding. Otherwise both messages are written out in
    // full and compared by length and then by content, so two copies count as equal exactly when
    // they would look the same on the wire.
    if (a->declaration != b->declaration) return false;
    uint8_t x[2 * KVR_NET_DATAGRAM_SIZE], y[2 * KVR_NET_DATAGRAM_SIZE];
    MemoryBuffer bx{sizeof x, x}, by{sizeof y, y};
    OutputStream ox = fixedMemoryOutputStream(&bx), oy = fixedMemoryOutputStream(&by);
    kvrNetMessageWrite(a, &ox);
    kvrNetMessageWrite(b, &oy);
    return ox.written == oy.written && !memcmp(x, y, ox.written);
}

// A repeat of a number already received ahead is passed on only when it is
// byte for byte the first copy: a member that sends two commands under one
// number would otherwise let each machine's losses choose which one it runs.
// False for a number behind the base (a late resend) or impossibly far
// ahead: not relayed, counted as normal traffic.
bool countSequence(KVRNetServerSlot* slot, KVRNetMessage* m) {
    // The distance is taken modulo the sequence range. With base 100, number 102 gives 2, while
    // the late 99 wraps to the largest possible distance and is turned away by the limit below.
    const uint32_t seq = m->sequenceWord & KVR_NET_SEQUENCE_MASK;
    const uint32_t d = (seq - slot->base) & KVR_NET_SEQUENCE_MASK;
    if (d >= KVR_NET_SERVER_AHEAD) return false;
    if (!slot->held.slots) aListInit(&slot->held, 8);
    // Grows flags up to this number, with zeros for those still missing; held grows alongside, so
    // that one index names the same number in both lists. At base 100, the arrival of 102 makes
    // three entries, of which only the last gets set.
    while (slot->flags.count <= d) {
        const uint8_t zero = 0;
        pListAddV(&slot->flags, 1, &zero);
    }
    while (slot->held.count < slot->flags.count) aListAdd(&slot->held, ASlot{nullptr});
    // Fetched after the growth above, which may have moved the data.
    uint8_t* flags = static_cast<uint8_t*>(slot->flags.data);
    if (flags[d]) {
        const KVRNetMessage* first = static_cast<const KVRNetMessage*>(slot->held.slots[d].v);
        if (first && !sameEncoding(first, m))
            THROW(EXC_TEXT, "Not relaying %s %u of slot %u: a repeat with other contents", recordName(m), seq,
                  (unsigned)kvrNetMessageSlot(m));
        // An equal repeat is relayed again but changes nothing in the count.
        return true;
    }
    // The first copy is held until the base passes it, so that a later repeat has something to be
    // compared with.
    flags[d] = 1;
    slot->held.slots[d].v = m;
    m->refCount++;
    // Every run of arrived numbers at the base moves the base, so that the
    // base is always the first number still missing.
    size_t run = 0;
    while (run < slot->flags.count && flags[run]) run++;
    // Continuing from base 100 with 102 already here: number 100 moves the base to 101, then 101
    // makes a run of two and moves it to 103. A gap at the base gives a run of 0 and nothing
    // moves.
    if (run) {
        pListRemoveN(&slot->flags, 0, run);
        for (size_t k = 0; k < run; k++) {
            // Index 0 each time, because every removal shifts the rest down.
            KVRNetMessage* h = static_cast<KVRNetMessage*>(slot->held.slots[0].v);
            aListRemove(&slot->held, 0);
            if (h) kvrNetMessageUnref(h);
        }
        slot->base = (uint32_t)(slot->base + run) & KVR_NET_SEQUENCE_MASK;
    }
    return true;
}

// ---- [SECTION] handlers ----

// Answers and deletes the asking connection.
void kvrNetServerHandleGetList(KVRNetServer* s, KVRNetServerConnection* c) {
    // The count sent is the smallest of three: the games there are, the fixed list maximum, and
    // what the size of the request allows. The connection is freed at the end, so the caller must
    // not touch it afterwards; kvrNetServerReadMessage returns false for that reason.
    const uint32_t total = (uint32_t)s->games.count;
    uint32_t n = total < KVR_NET_SERVER_LIST_MAX ? total : KVR_NET_SERVER_LIST_MAX;
    // No bigger than a few times what asked: a forged sender reflects nothing.
    const size_t asked = s->datagramLength > 8 ? s->datagramLength : 8;
    // With a gain of four, a bare 8-byte request gets (32 - 8) / 4 = 6 IDs. The minimum of 8 for
    // asked keeps the subtraction from going below zero.
    const size_t room = (KVR_NET_SERVER_LIST_GAIN * asked - 8) / 4;
    if (n > room) n = (uint32_t)room;
    uint8_t answer[8 + 4 * KVR_NET_SERVER_LIST_MAX];
    answer[0] = 5;
    memcpy(answer + 1, "Games", 5);
    answer[6] = (uint8_t)n;
    answer[7] = (uint8_t)(n >> 8);
    uint32_t i = 0;
    // Oldest games first, so when the room is short it is the newest that are left out.
    for (LHMapEntry* e = s->games.oldest; e && i < n; e = e->newer, i++) {
        const uint32_t id = static_cast<const KVRNetServerGame*>(e->value.v)->gameID;
        for (int b = 0; b < 4; b++) answer[8 + 4 * i + b] = (uint8_t)(id >> (8 * b));
    }
    TRY {
        kvrNetConnectionTransmitBuffer(s->socket, false, &c->common, 8 + 4 * (size_t)n, answer);
    } CATCH(EXC_IO) {
        // A failed send is only logged; the connection is deleted all the same, and the client has
        // to ask again.
        logException(s);
    } END_TRY
    kvrNetServerConnDel(s, c);
}

void handleCursor(KVRNetServer* s, KVRNetServerConnection* c, InputStream* in) {
    // Read in full before any check, so that a refused report leaves the stream at the next entry
    // of the datagram.
    const KVRNetCursorEntry entry = kvrNetReadCur(in);
    if (!c->game) THROW(EXC_STATE, "Cannot receive cursor info before Join");
    const uint32_t slot = (entry.cursorWord >> KVR_NET_SLOT_SHIFT) & 0x7F;
    // A report speaks for the sender's own player, or from the host for one
    // that reaches the game through the host.
    const bool own = slot == c->slot && c->slot < KVR_NET_SLOTS;
    // A slot above 0 without a connection of its own belongs to a player the server cannot see,
    // for whom only the host may speak.
    const bool relayed = isHost(c) && slot > 0 && slot < KVR_NET_SLOTS && !c->game->slots[slot].connection;
    if (!own && !relayed) THROW(EXC_TEXT, "Cursor of slot %u from slot %u", slot, (unsigned)c->slot);
    (void)s;
    // The cursor goes to everyone in the game but the sender.
    eachMember(c->game, c, [&entry](KVRNetServerConnection* o) { kvrNetConnectionPutCursor(&o->common, &entry); });
}

void kvrNetServerHandleAnnounce(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m) {
    // Checks the announcement, finds a free game ID, takes the connection out of whatever it was
    // in, and only then builds the game around it as host. The refusals before the reset leave an
    // existing game of this connection untouched, except for a wrong version, where
    // kvrNetServerSendJoinErr resets it.
    const auto* a = static_cast<const NetAnnounce*>(kvrNetPayload(m));
    if (a->netVersion < KVR_NET_SERVER_VERSION_MIN || a->netVersion > KVR_NET_SERVER_VERSION_MAX) {
        serverLog(s, "%s:%i: Rejecting announcement with incompatible version %u (min=%u, max=%u)", addrText(c),
                  addrPort(c), (unsigned)a->netVersion, (unsigned)KVR_NET_SERVER_VERSION_MIN,
                  (unsigned)KVR_NET_SERVER_VERSION_MAX);
        kvrNetServerSendJoinErr(s, c, a->randomID, 0, KVR_NET_RESULT_INCOMPATIBLE);
        return;
    }
    // Unsigned on purpose: 'A' gives 0 and 'Z' 25, while a character below 'A' wraps to a huge
    // value, so one comparison catches both sides.
    const uint32_t g1 = (uint32_t)a->userCharacters[0] - 'A', g2 = (uint32_t)a->userCharacters[1] - 'A';
    if (g1 > 25 || g2 > 25)
        THROW(EXC_TEXT, "Ignoring announcement with bad user character tuple (%u, %u)", (unsigned)a->userCharacters[0],
              (unsigned)a->userCharacters[1]);
    ack(c, m);
    // The random ID tells a repeated announcement from a new game by the same host. The repeat is
    // acknowledged above and makes no second game.
    if (isHost(c) && c->game->randomID == a->randomID) {
        serverLog(s, "%s:%i: Duplicate game announcement", addrText(c), addrPort(c));
        return;
    }
    // A connection that already hosts is exempt, since its old game is given up for the new one
    // and the total does not grow.
    if (!isHost(c) && countFromAddress(s, ipv4Of(c), true) >= s->gamesPerAddress)
        THROW(EXC_STATE, "Too many games from %s", addrText(c));
    // The first free ID: the starting word indices, then every index pair
    // of the same groups, then the next number.
    uint32_t w1 = (uint32_t)(rand() >> 16) % 13, w2 = (uint32_t)(rand() >> 16) % 8, number = 0;
    // Bits 0 to 4 hold the first letter, 5 to 8 the first word, 9 to 13 the second letter, 14 to
    // 16 the second word and 17 to 30 the number, which leaves bit 31 for the passcode. Letters B
    // and C with word indices 3 and 2 and number 0 give 1 + 96 + 1024 + 32768 = 33889.
    auto idOf = [&] { return g1 | w1 << 5 | g2 << 9 | w2 << 14 | number << 17; };
    auto taken = [&] { return kvrNetServerGameFind(s, idOf()) != nullptr; };
    bool found = !taken();
    // Thirteen steps bring w1 back to where it began, then w2 moves on, and after its eight values
    // the number does. Each break leaves the three values at the free combination, since idOf
    // reads them again below. Only when all 13 * 8 * 16384 IDs of the letter pair are taken does
    // the search fail.
    for (uint32_t k = 0; k < 16384 && !found; k++) {
        for (int j = 0; j < 8 && !found; j++) {
            for (int i = 0; i < 13 && !found; i++) {
                w1 = (w1 + 1) % 13;
                found = !taken();
            }
            if (found) break;
            w2 = (w2 + 1) % 8;
            found = !taken();
        }
        if (found) break;
        number = (number + 1) % 16384;
        found = !taken();
    }
    if (!found)
        THROW(EXC_ARGUMENT, "Server failed to allocate Game ID for user character tuple (%c, %c)",
              a->userCharacters[0], a->userCharacters[1]);
    const uint32_t id = idOf();
    serverLog(s, "%s:%i: New game announcement: %s", addrText(c), addrPort(c), gameWords(id));
    // Before the new game exists: members of an earlier game get their NetDrop, and the connection
    // starts with empty lists.
    kvrNetServerConnReset(s, c, KVR_NET_DROP_REASON_LEAVING);
    // The reset has set this to 0, which the silence check at the end of the pass would take for a
    // long absence.
    c->common.lastHeard = s->passCounter;

    auto* g = static_cast<KVRNetServerGame*>(ocallocL(LOC, sizeof(KVRNetServerGame)));
    // The passcode flag is part of the stored ID but not of the map key, so it can change later
    // without moving the game in the map.
    g->gameID = id | (a->hasPasscode ? KVR_NET_SYNC_BIT : 0u);
    g->randomID = a->randomID;
    g->resendDelay = a->initialResendDelay;
    lhMapInit(&g->members, 7, &LH_MAP_KEY_64, &LH_MAP_VAL_REF);
    for (uint32_t i = 0; i < KVR_NET_SLOTS; i++) pListInit(&g->slots[i].flags, 8, 1);
    const uint64_t gameKey = id;
    lhMapPut(&s->games, &gameKey, ASlot{g});
    // Key 0 is reserved for the host; joiner IDs start at 1.
    const uint64_t hostKey = 0;
    lhMapPut(&g->members, &hostKey, ASlot{c});
    g->slots[0].connection = c;
    // The first number expected of the host is the one it announced. Starting anywhere else,
    // countSequence would wait for numbers that never come or turn away good ones.
    g->slots[0].base = a->initialHostSeqNo & KVR_NET_SEQUENCE_MASK;
    c->slot = 0;
    // The host owns the state and receives none, yet handleCommand refuses commands from anyone
    // not synced.
    c->synced = 1;
    c->game = g;
    c->joinerID = 0;

    KVRNetMessage* ok = controlMessage(s, &ZEF_TYPE_NetAnnounceOK, 0);
    auto* answer = static_cast<NetAnnounceOK*>(kvrNetPayload(ok));
    answer->randomID = a->randomID;
    answer->gameID = g->gameID;
    queueOn(c, ok);
    c->common.state = KVR_NET_CONN_ACTIVE;
}

void kvrNetServerHandleJoin(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m) {
    // The server only introduces the joiner: it gives it an ID, makes it a member without a slot
    // and passes the request to the host. The slot comes with the first NetSyn the host sends
    // back.
    auto* j = static_cast<NetJoin*>(kvrNetPayload(m));
    serverLog(s, "%s:%i: Request to join (%p)", addrText(c), addrPort(c), (void*)c);
    ack(c, m);
    KVRNetServerGame* g = kvrNetServerGameFind(s, j->gameID);
    if (!g) {
        kvrNetServerSendJoinErr(s, c, j->joinerID, KVR_NET_NO_SLOT, KVR_NET_RESULT_GAME_DOES_NOT_EXIST);
        return;
    }
    // A joiner that repeats its request is already a member and just gets the acknowledgement; a
    // host asking for its own game gets an error, and that path resets the connection and so ends
    // its hosting.
    if (c->game == g) {
        if (isHost(c)) {
            serverLog(s, "%s:%i: Invalid join request from host: %s", addrText(c), addrPort(c), gameWords(g->gameID));
            kvrNetServerSendJoinErr(s, c, j->joinerID, KVR_NET_NO_SLOT, KVR_NET_RESULT_CANNOT_JOIN_YOUR_OWN_GAME);
        } else {
            serverLog(s, "%s:%i: Duplicate join request", addrText(c), addrPort(c));
        }
        return;
    }
    KVRNetServerConnection* host = hostOf(g);
    if (!host) {
        serverLog(s, "%s:%i: Join request for game without host: %s", addrText(c), addrPort(c), gameWords(g->gameID));
        kvrNetServerSendJoinErr(s, c, j->joinerID, KVR_NET_NO_SLOT, KVR_NET_RESULT_GAME_HAS_NO_HOST);
        return;
    }
    // Counted before this connection's state changes to JOINING, so the limit is the number of
    // joins that may be pending at once.
    if (countFromAddress(s, ipv4Of(c), false) >= s->joinersPerAddress)
        THROW(EXC_STATE, "Too many joins pending from %s", addrText(c));
    serverLog(s, "%s:%i: Join request: %s", addrText(c), addrPort(c), gameWords(g->gameID));
    kvrNetServerConnReset(s, c, KVR_NET_DROP_REASON_LEAVING);
    c->common.lastHeard = s->passCounter;
    // Goes from 1 to 0xFFFFFFFE and back to 1, so it never gives 0, the key of the host.
    s->lastJoinerID = s->lastJoinerID >= 0xFFFFFFFEu ? 1 : s->lastJoinerID + 1;
    c->joinerID = s->lastJoinerID;
    const uint64_t k = c->joinerID;
    lhMapPut(&g->members, &k, ASlot{c});
    c->common.state = KVR_NET_CONN_JOINING;
    c->game = g;
    // Overwrites whatever the joiner sent. The host addresses its answers by this ID, and joinerOf
    // finds the connection by it.
    j->joinerID = c->joinerID;
    queueOn(host, m);
    // The commands still in flight to the host reach the joiner too.
    for (size_t i = 0; i < host->common.messages.count; i++) {
        auto* q = static_cast<KVRNetMessage*>(host->common.messages.slots[i].v);
        // Commands only: the sync messages in that queue are meant for the host alone. The same
        // message object is put on both queues.
        if (!(q->sequenceWord & KVR_NET_SYNC_BIT)) queueOn(c, q);
    }
}

// The joiner a host's message is meant for, or null.
KVRNetServerConnection* joinerOf(KVRNetServerGame* g, uint32_t joinerID) {
    if (!joinerID) return nullptr;  // the host's own key
    const uint64_t k = joinerID;
    LHMapEntry* e = lhMapGetEntry(&g->members, &k);
    // Null when the joiner has left in the meantime, which callers treat as nothing to do.
    return e ? static_cast<KVRNetServerConnection*>(e->value.v) : nullptr;
}

void kvrNetServerHandleSynGeneric(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m, uint32_t joinerID,
                                  uint32_t index, uint32_t count) {
    // Shared path of the NetSyn kinds: the host's state goes to one joiner, with the slot chosen
    // for it in the delay byte. The first message to arrive claims that slot; each one marks its
    // index, and when all are marked the joiner counts as synced.
    if (!isHost(c)) THROW(EXC_STATE, "Only host can send NetSyn");
    if (m->delay > 126) THROW(EXC_TEXT, "NetSyn must be targeted to a joining player");
    if (count == 0 || index >= count) THROW(EXC_TEXT, "State message %u of %u", index, count);
    // Before the lookup, so that the host stops repeating state for a joiner that is gone.
    ack(c, m);
    KVRNetServerConnection* j = joinerOf(c->game, joinerID);
    if (!j) return;
    // Later messages skip this, so the slot cannot change during the transfer. A slot held by
    // another connection refuses the message before the joiner is altered.
    if (j->slot == KVR_NET_NO_SLOT) {
        KVRNetServerSlot* slot = &c->game->slots[m->delay];
        if (slot->connection && slot->connection != j)
            THROW(EXC_TEXT, "Slot %u is taken", (unsigned)m->delay);
        j->slot = m->delay;
        slot->connection = j;
    }
    // A repeat from the host: the first copy is already on the joiner's queue.
    if (bitSetGet(&j->chunks, index)) return;
    bitSetSet(&j->chunks, index, true);
    // The countdown rises by one every seven indices: 0 to 6 start at 1, 7 to 13 at 2, and 20 at
    // 3.
    m->resendCountdown = (uint16_t)(index / 7 + 1);
    queueOn(j, m);
    // Means that everything has been queued, not that it has arrived. The change to ACTIVE waits
    // in kvrNetServerReadMessage until the joiner has acknowledged it.
    if (bitSetPopCount(&j->chunks, 0, count) == count && !j->synced) {
        serverLog(s, "%s:%i: Syncs sent to joining player", addrText(j), addrPort(j));
        j->synced = 1;
    }
}

void kvrNetServerHandleUPM(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m) {
    (void)s;
    // Unpacks the host's bundle of pending commands and queues each one on the joiner as a message
    // of its own. If a bad command turns up halfway, those before it stay queued and the rest of
    // the bundle is dropped.
    if (!isHost(c)) THROW(EXC_STATE, "Only host can send NetUPM");
    if (m->delay > 126) THROW(EXC_TEXT, "NetUPM must be targeted to a joining player");
    ack(c, m);
    const auto* u = static_cast<const NetUPM*>(kvrNetPayload(m));
    // Checked before the stream is made, which would otherwise run past the data array.
    if (u->dataSz > sizeof u->data) THROW(EXC_TEXT, "NetUPM holds %u bytes of %zu", (unsigned)u->dataSz, sizeof u->data);
    KVRNetServerConnection* j = joinerOf(c->game, u->joinerID);
    if (!j) return;
    // Only whole commands inside the bytes the host filled reach the joiner:
    // a sync message packed here would pass for the server's own.
    InputStream in = memoryInputStream(u->dataSz, u->data);
    while (in.remaining > 0) {
        const uint8_t n = kvrIOReadU8(&in);
        if (n == 0) break;
        // The length is one byte, so 255 characters at most.
        char name[256];
        kvrIOReadStrN(&in, n, name);
        KVRNetMessage* inner = kvrNetMessageRead(&in, name);
        // Three conditions for a player's command: no sync bit, a record marked netAction, and a
        // real slot. The message is on no queue yet, so it is freed here by hand before the throw.
        if ((inner->sequenceWord & KVR_NET_SYNC_BIT) || !zefGetAttribute(&inner->declaration->head, "netAction") ||
            kvrNetMessageSlot(inner) == KVR_NET_NO_SLOT) {
            kvrNetMessageFree(inner);
            THROW(EXC_TEXT, "NetUPM may carry only players' commands: %s", name);
        }
        // The joiner may already have the command, copied from the host's queue when it joined or
        // relayed since. The whole sequence word is compared, so number and slot both have to
        // match.
        bool queued = false;
        for (size_t i = 0; i < j->common.messages.count && !queued; i++)
            queued = static_cast<KVRNetMessage*>(j->common.messages.slots[i].v)->sequenceWord == inner->sequenceWord;
        if (queued)
            kvrNetMessageFree(inner);
        else
            queueOn(j, inner);
    }
}

void kvrNetServerHandleKick(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m) {
    // The server writes the NetDrop in the player's place, as the kicked player will not send one.
    if (!isHost(c)) THROW(EXC_STATE, "Only host can send NetKick");
    const auto* k = static_cast<const NetKick*>(kvrNetPayload(m));
    if (k->kickedPlayerID > 126) THROW(EXC_TEXT, "Bad kicked player id: %i", (int)k->kickedPlayerID);
    ack(c, m);
    KVRNetServerGame* g = c->game;
    KVRNetServerSlot* slot = &g->slots[k->kickedPlayerID];
    KVRNetServerConnection* kicked = slot->connection;
    // The slot alone is not enough: a repeated kick may arrive after the slot has gone to someone
    // else, whose joiner ID differs.
    if (!kicked || kicked->joinerID != k->joinerID) return;
    // Kept for the log, because closing the slot moves the base.
    const uint32_t base = slot->base;
    KVRNetMessage* drop = slotDrop(slot, k->kickedPlayerID, k->reason);
    serverLog(s, "%s:%i: Kicked by the host (s=%u, n=%u)", addrText(kicked), addrPort(kicked), base,
              static_cast<NetDrop*>(kvrNetPayload(drop))->nextSeqNo);
    // No exception here, so the kicked player hears of it too. This has to come before leaveGame,
    // which takes it off the member list.
    queueOnOthers(s, g, nullptr, drop);
    leaveGame(kicked);
    // Out of the game but still connected; the main pass concludes the connection once its queue
    // and acknowledgements are empty.
    kicked->common.state = KVR_NET_CONN_ACTIVE;
}

void kvrNetServerHandleJoinErr(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m) {
    (void)s;
    if (!isHost(c)) THROW(EXC_STATE, "Only host can send NetJoinErr");
    ack(c, m);
    KVRNetServerConnection* j = joinerOf(c->game, static_cast<const NetJoinErr*>(kvrNetPayload(m))->joinerID);
    if (!j) return;
    // The joiner loses its membership and any slot, but the connection stays to carry the host's
    // refusal to it.
    leaveGame(j);
    queueOn(j, m);
}

void kvrNetServerHandlePasscodeChange(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m) {
    (void)s;
    if (!isHost(c)) THROW(EXC_STATE, "Only host can send NetPasswordChange");
    // Acknowledged, so that the host stops repeating it.
    ack(c, m);
    const auto* p = static_cast<const NetPasscodeChange*>(kvrNetPayload(m));
    KVRNetServerGame* g = c->game;
    const uint32_t seq = m->sequenceWord & KVR_NET_SEQUENCE_MASK;
    // Takes only changes at most 4095 ahead of the last one applied. After number 12, a late 11
    // gives a distance that wraps to the top of the range and is ignored, so an old flag cannot
    // replace a newer one.
    if (p->randomID != g->randomID || ((seq - g->passcodeChangeSequence) & KVR_NET_SEQUENCE_MASK) >= 4096) return;
    g->gameID = (g->gameID & ~KVR_NET_SYNC_BIT) | (p->hasPasscode ? KVR_NET_SYNC_BIT : 0u);
    g->passcodeChangeSequence = seq;
}

// One body for the three NetSyn records, which differ here only in whether they have an index
// field; that is decided at compile time.
template <class Syn>
void handleSyn(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m) {
    const auto* n = static_cast<const Syn*>(kvrNetPayload(m));
    uint32_t index = 0;  // a NetSynN announces the transfer: no index of its own
    if constexpr (requires { n->index; }) index = n->index;
    kvrNetServerHandleSynGeneric(s, c, m, n->joinerID, index, n->count);
}

// A player's NetDrop: its own slot is closed and the player leaves; the
// host's drop of a player that reaches the game through it is passed on.
bool commandDrop(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m) {
    // Returns false on both paths, so handleCommand neither counts the message nor relays it a
    // second time.
    KVRNetServerGame* g = c->game;
    const uint8_t slot = kvrNetMessageSlot(m);
    if (slot == KVR_NET_NO_SLOT) THROW(EXC_TEXT, "Bad dropped player id %i", (int)slot);
    KVRNetServerSlot* sl = &g->slots[slot];
    if (sl->connection) {
        if (sl->connection != c) THROW(EXC_STATE, "Host or server player can only be dropped by themselves");
        // The player's own drop is rewritten in place and takes the first missing number of its
        // slot, so the others need not wait for commands that were lost before it.
        m->delay = 0;
        slotClose(sl, m);
        serverLog(s, "%s:%i: Broadcast %s", addrText(c), addrPort(c), recordName(m));
        // While the leaving player is still a member, as the count in queueOnOthers expects.
        queueOnOthers(s, g, c, m);
        leaveGame(c);
        return false;
    }
    if (!isHost(c)) THROW(EXC_STATE, "Request to drop p2p player must come from the host");
    serverLog(s, "%s:%i: Broadcast %s", addrText(c), addrPort(c), recordName(m));
    // This slot has no connection and the server keeps no count for it, so the host's own
    // numbering goes out unchanged.
    queueOnOthers(s, g, c, m);
    return false;
}

// The game's resend delay follows the host's newest latency change.
bool commandLatencyChange(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m) {
    (void)s;
    if (!isHost(c)) THROW(EXC_STATE, "Only host can send NetLatencyChange");
    KVRNetServerGame* g = c->game;
    const uint32_t seq = m->sequenceWord & KVR_NET_SEQUENCE_MASK;
    // The same window as for passcode changes: a late, older change does not undo a newer delay.
    // Either way the command goes on to be counted and relayed.
    if (((seq - g->latencyChangeSequence) & KVR_NET_SEQUENCE_MASK) < 4096) {
        g->latencyChangeSequence = seq;
        g->resendDelay = static_cast<const NetLatencyChange*>(kvrNetPayload(m))->resendDelay;
    }
    return true;
}

// ---- [SECTION] dispatch ----

// The server's part in a sync message, by its record.
struct SyncArm {
    const ZefRecord* declaration;
    void (*handle)(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m);
};

// A sync message whose record is not in this table is refused in handleMessage; supporting a new
// one takes a handler and a row here.
const SyncArm SYNC_ARMS[] = {
    {&ZEF_TYPE_NetAnnounce, kvrNetServerHandleAnnounce},
    {&ZEF_TYPE_NetJoin, kvrNetServerHandleJoin},
    {&ZEF_TYPE_NetSynN, handleSyn<NetSynN>},
    {&ZEF_TYPE_NetSynP, handleSyn<NetSynP>},
    {&ZEF_TYPE_NetSynG, handleSyn<NetSynG>},
    {&ZEF_TYPE_NetUPM, kvrNetServerHandleUPM},
    {&ZEF_TYPE_NetKick, kvrNetServerHandleKick},
    {&ZEF_TYPE_NetJoinErr, kvrNetServerHandleJoinErr},
    {&ZEF_TYPE_NetPasscodeChange, kvrNetServerHandlePasscodeChange},
};

// What a command takes beyond the relay every command gets: a step before
// its sequence is counted (false: the step has dealt with it), and quiet
// for the steady ones whose relay is not logged.
struct CommandArm {
    const ZefRecord* declaration;
    // Null when the command needs nothing beyond the relay.
    bool (*step)(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m);
    bool quiet;
};

// Commands not listed here are still relayed, and logged. The last two rows exist only to keep
// their relay out of the log.
const CommandArm COMMAND_ARMS[] = {
    {&ZEF_TYPE_NetDrop, commandDrop, false},
    {&ZEF_TYPE_NetLatencyChange, commandLatencyChange, false},
    {&ZEF_TYPE_NetStp, nullptr, true},
    {&ZEF_TYPE_NetSynChk, nullptr, true},
};

// The arm for the message's record, or null; declarations are unique, so
// the pointer says which record it is.
template <class Arm, size_t N>
const Arm* armOf(const Arm (&arms)[N], const KVRNetMessage* m) {
    for (const Arm& a : arms)
        if (a.declaration == m->declaration) return &a;
    return nullptr;
}

void handleCommand(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m) {
    // A command must come from a synced member and be for its own slot, or from the host for a
    // player without a connection. It is acknowledged, given to its arm's step, counted and then
    // relayed, in that order.
    if (c->common.state == KVR_NET_CONN_HEARD)
        THROW(EXC_STATE, "Illegal message %s before joining a game", recordName(m));
    if (!c->synced) THROW(EXC_STATE, "Illegal message %s for unsynced player", recordName(m));
    if (!c->game) THROW(EXC_STATE, "Illegal message %s for player not in a game", recordName(m));
    KVRNetServerGame* g = c->game;
    const uint8_t slot = kvrNetMessageSlot(m);
    const bool own = slot == c->slot;
    // The host speaks for the players that reach the game through it.
    const bool throughHost = isHost(c) && slot > 0 && slot < KVR_NET_SLOTS && !g->slots[slot].connection;
    if (!own && !throughHost) {
        // Acknowledged although refused, or the sender would go on repeating a command that can
        // never pass.
        ack(c, m);
        THROW(EXC_TEXT, "Dropping %s under slot %u from slot %u", recordName(m), (unsigned)slot, (unsigned)c->slot);
    }
    // Ahead of the step, because commandDrop may rewrite the sequence word.
    ack(c, m);
    const CommandArm* arm = armOf(COMMAND_ARMS, m);
    if (arm && arm->step && !arm->step(s, c, m)) return;
    // Only a sender's own slot is counted; commands the host passes on for others are relayed as
    // they come. A number outside the window ends here and shows up only in the statistics.
    if (own && !countSequence(&g->slots[slot], m)) {
        s->outdated++;
        return;
    }
    if (!(arm && arm->quiet)) serverLog(s, "%s:%i: Broadcast %s", addrText(c), addrPort(c), recordName(m));
    queueOnOthers(s, g, c, m);
}

void handleMessage(KVRNetServer* s, KVRNetServerConnection* c, KVRNetMessage* m, const char* name) {
    // The record's attribute and the bit on the wire must agree, otherwise a command could take
    // the path of a sync message, or the reverse.
    const bool sync = zefGetAttribute(&m->declaration->head, "sync") != nullptr;
    if (sync != ((m->sequenceWord & KVR_NET_SYNC_BIT) != 0)) THROW(EXC_TEXT, "Message %s has incorrect sync bit", name);
    if (!sync) {
        handleCommand(s, c, m);
        return;
    }
    const SyncArm* arm = armOf(SYNC_ARMS, m);
    if (!arm) THROW(EXC_STATE, "Server does not handle %s", recordName(m));
    arm->handle(s, c, m);
}

KVRNetServerConnection* kvrNetServerConnNew(KVRNetServer* s, const KVRNetAddr* from) {
    // Each cleanup covers the steps after it: if the map insertion throws, the lists are released
    // and then the memory. A new connection has no slot and no game, and its state is HEARD, in
    // which handleCommand refuses commands.
    auto* c = static_cast<KVRNetServerConnection*>(ocallocL(LOC, sizeof(KVRNetServerConnection)));
    TRY {
        FINALLY(EXC_ANY, deferredDel, c);
        kvrNetConnectionInit(&c->common, from);
        TRY {
            FINALLY(EXC_ANY, [](void* p) { kvrNetConnectionUninit(static_cast<KVRNetConnection*>(p)); }, &c->common);
            bitSetInit(&c->chunks, 8);
            c->slot = KVR_NET_NO_SLOT;
            c->common.state = KVR_NET_CONN_HEARD;
            lhMapPut(&s->connections, &c->common.address, ASlot{c});
        } END_TRY
    } END_TRY
    return c;
}

void gameFree(KVRNetServerGame* g) {
    // Releases the member map but not the connections in it; kvrNetServerGameDel frees those
    // beforehand.
    lhMapUninit(&g->members);
    for (uint32_t i = 0; i < KVR_NET_SLOTS; i++) {
        pListUninit(&g->slots[i].flags);
        if (g->slots[i].held.slots) {
            heldClear(&g->slots[i].held);
            aListUninit(&g->slots[i].held);
        }
    }
    ofree(LOC, g);
}

// Forgets a connection that is in no game and frees it.
void connFree(KVRNetServer* s, KVRNetServerConnection* c) {
    // First, because the key is the address stored inside the connection, which is freed below.
    lhMapRemove(&s->connections, &c->common.address);
    kvrNetConnectionUninit(&c->common);
    bitSetUninit(&c->chunks);
    ofree(LOC, c);
}

bool gameEmpty(const KVRNetServerGame* g) {
    // Only slots count. A joiner that has not been given one does not keep a game alive, and is
    // freed together with it.
    for (uint32_t i = 0; i < KVR_NET_SLOTS; i++)
        if (g->slots[i].connection) return false;
    return true;
}

}  // namespace

// ---- [SECTION] records ----

void kvrNetServerGameWords(uint32_t id, char* out, size_t size) {
    // The display name without its number, first letter lower case as stored.
    char name[64];
    // The low 17 bits hold the letters and word indices. The name is copied because its first
    // letter may be changed below.
    snprintf(name, sizeof name, "%s", kvrNetGameIDName(id & 0x1FFFF));
    char* space = strchr(name, ' ');
    if (name[0] >= 'A' && name[0] <= 'Z' && !(space && space - name == 7 && !strncmp(name, "Invalid", 7)))
        name[0] = (char)(name[0] - 'A' + 'a');
    // The number is shown from 1, so a stored 0 prints as 1. The 14-bit mask also drops the
    // passcode bit, which makes the words the same for open and closed games.
    snprintf(out, size, "%s %u", name, ((id >> 17) & 0x3FFF) + 1);
}

KVRNetServerConnection* kvrNetServerConnFind(KVRNetServer* s, const KVRNetAddr* address) {
    LHMapEntry* e = lhMapGetEntry(&s->connections, address);
    return e ? static_cast<KVRNetServerConnection*>(e->value.v) : nullptr;
}

KVRNetServerGame* kvrNetServerGameFind(KVRNetServer* s, uint32_t gameID) {
    // Finds the game whether or not the caller's ID carries the passcode flag.
    const uint64_t k = gameID & ~KVR_NET_SYNC_BIT;
    LHMapEntry* e = lhMapGetEntry(&s->games, &k);
    return e ? static_cast<KVRNetServerGame*>(e->value.v) : nullptr;
}

void kvrNetServerConnDel(KVRNetServer* s, KVRNetServerConnection* c) {
    if (c->common.suppressed)
        serverLog(s, "%s:%i: %u more refusals were not shown", addrText(c), addrPort(c), c->common.suppressed);
    // The other members get no NetDrop from here. To have them told, call kvrNetServerConnReset
    // first, as the silence check does.
    leaveGame(c);
    connFree(s, c);
}

void kvrNetServerConnReset(KVRNetServer* s, KVRNetServerConnection* c, uint32_t reason) {
    (void)s;
    KVRNetServerGame* g = c->game;
    // Only a connection that holds a slot is announced as gone; a joiner without one leaves
    // quietly.
    if (g && c->slot < KVR_NET_SLOTS && g->slots[c->slot].connection == c) {
        KVRNetMessage* drop = slotDrop(&g->slots[c->slot], c->slot, reason);
        queueOnOthers(s, g, c, drop);
    }
    leaveGame(c);
    c->synced = 0;
    bitSetClear(&c->chunks);
    c->common.state = KVR_NET_CONN_HEARD;
    c->common.failures = 0;
    pListClear(&c->common.acks);
    pListClear(&c->common.cursors);
    // Drops everything still waiting to be sent, so whatever has to reach the peer must be
    // transmitted before the reset or queued after it.
    kvrNetMessageListClear(&c->common.messages);
    // A caller that goes on using the connection for a game has to set this to the current pass
    // again.
    c->common.lastHeard = 0;
}

void kvrNetServerSendJoinErr(KVRNetServer* s, KVRNetServerConnection* c, uint32_t joinerID, uint8_t delay,
                             uint32_t result) {
    KVRNetMessage* m = controlMessage(s, &ZEF_TYPE_NetJoinErr, delay);
    auto* e = static_cast<NetJoinErr*>(kvrNetPayload(m));
    e->joinerID = joinerID;
    e->resultCode = (uint8_t)result;
    // The error is to go out alone, with nothing queued earlier beside it.
    kvrNetMessageListClear(&c->common.messages);
    queueOn(c, m);
    // Transmitted at once, because the reset below empties the queue. The error is therefore sent
    // a single time; a peer that misses it gets another when it repeats its request.
    TRY {
        MemoryBuffer mb{KVR_NET_DATAGRAM_SIZE, s->buffer};
        OutputStream out = fixedMemoryOutputStream(&mb);
        kvrNetConnectionTransmit(&c->common, s->socket, false, false, KVR_NET_SERVER_RESEND_DELAY, s->buffer, &out);
    } CATCH(EXC_IO) {
        logException(s);
    } END_TRY
    kvrNetServerConnReset(s, c, KVR_NET_DROP_REASON_INVALID);
}

void kvrNetServerGameDel(KVRNetServer* s, KVRNetServerGame* g) {
    // The map key has no passcode bit.
    const uint64_t k = g->gameID & ~KVR_NET_SYNC_BIT;
    lhMapRemove(&s->games, &k);
    // connFree removes the connection from the server's map, not from this one, so the entry stays
    // valid for the step to the next.
    for (LHMapEntry* e = g->members.oldest; e; e = e->newer) {
        auto* c = static_cast<KVRNetServerConnection*>(e->value.v);
        serverLog(s, "%s:%i: Disposing connection due to game dispose", addrText(c), addrPort(c));
        // Out of the game without touching its members, which are walked here.
        c->game = nullptr;
        c->slot = KVR_NET_NO_SLOT;
        connFree(s, c);
    }
    gameFree(g);
}

// ---- [SECTION] server ----

void kvrNetServerInitIPv4(KVRNetServer* s, int port, uint32_t sendInterval) {
    // The log function is set by the caller before the call and has to survive the clearing.
    KVRNetServerLog log = s->log;
    void* user = s->logUser;
    memset(s, 0, sizeof *s);
    s->log = log;
    s->logUser = user;
    s->socket = kvrSocketCreate();
    TRY {
        FINALLY(EXC_ANY, [](void* p) { kvrSocketClose(*static_cast<uint32_t*>(p)); }, &s->socket);
        TRY {
            kvrSocketBindIPv4(s->socket, 0, (uint16_t)port);
        } CATCH(EXC_IO) {
            THROW_CAUSED(EXC_IO, "Failed to bind server socket");
        } END_TRY
        kvrSocketSetNonBlocking(s->socket);
        // Room for the bursts of many peers between two passes; the system's
        // limit may keep it smaller, which only costs resends.
        const int room = 1 << 20;
        setsockopt((int)s->socket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        lhMapInit(&s->connections, 1021, &KVR_NET_ADDR_KEY, &LH_MAP_VAL_REF);
        lhMapInit(&s->games, 509, &LH_MAP_KEY_64, &LH_MAP_VAL_REF);
    } END_TRY
    s->sendInterval = sendInterval;
    s->gamesPerAddress = KVR_NET_SERVER_GAMES_PER_ADDRESS;
    s->joinersPerAddress = KVR_NET_SERVER_JOINERS_PER_ADDRESS;
}

void kvrNetServerUninit(KVRNetServer* s) {
    if (s->socket != KVR_NET_NO_SOCKET) kvrSocketClose(s->socket);
    // Games go first, since deleting one also frees the connections in it; what is left afterwards
    // are connections without a game.
    s->socket = KVR_NET_NO_SOCKET;
    while (s->games.oldest) kvrNetServerGameDel(s, static_cast<KVRNetServerGame*>(s->games.oldest->value.v));
    while (s->connections.oldest)
        kvrNetServerConnDel(s, static_cast<KVRNetServerConnection*>(s->connections.oldest->value.v));
    lhMapUninit(&s->connections);
    lhMapUninit(&s->games);
}

bool kvrNetServerReadMessage(KVRNetServer* s, KVRNetServerConnection* c, InputStream* in) {
    const uint8_t n = kvrIOReadU8(in);
    // A zero byte is an empty entry, so padding is skipped one byte at a time. The result is false
    // only when the connection has been deleted and the datagram must be abandoned.
    if (n == 0) return true;
    char name[256];
    kvrIOReadStrN(in, n, name);
    if (!strcmp(name, "GetList")) {
        kvrNetServerHandleGetList(s, c);
        return false;
    }
    if (!strcmp(name, "Ack")) {
        // Acknowledgements drive the end of a join: once all the state has been queued and
        // delivered the joiner becomes ACTIVE. Until then a joiner with a slot has a NetJack sent
        // to the host, which cannot hear it directly and would otherwise see only silence.
        if (kvrNetConnectionReadAck(&c->common, in) && c->common.state == KVR_NET_CONN_JOINING && c->game) {
            if (c->synced && kvrNetConnectionSyncDelivered(&c->common)) {
                serverLog(s, "%s:%i: Sync complete", addrText(c), addrPort(c));
                c->common.state = KVR_NET_CONN_ACTIVE;
            } else if (c->slot < KVR_NET_SLOTS && hostOf(c->game)) {
                KVRNetMessage* jack = controlMessage(s, &ZEF_TYPE_NetJack, c->slot);
                queueOn(hostOf(c->game), jack);
            }
        }
        return true;
    }
    if (!strcmp(name, "Cur")) {
        handleCursor(s, c, in);
        return true;
    }
    KVRNetMessage* m = kvrNetMessageRead(in, name);
    // This function's own hold for the time of the handling. Each queue that takes the message
    // adds another, so it is freed at the end only if no queue or held list kept it, also when a
    // handler throws.
    m->refCount = 1;
    TRY {
        FINALLY(0, [](void* p) { kvrNetMessageUnref(static_cast<KVRNetMessage*>(p)); }, m);
        handleMessage(s, c, m, name);
    } END_TRY
    return true;
}

void kvrNetServerDatagram(KVRNetServer* s, const KVRNetAddr* from, const uint8_t* bytes, size_t length) {
    KVRNetServerConnection* c = kvrNetServerConnFind(s, from);
    if (!c) c = kvrNetServerConnNew(s, from);
    // Set before anything is parsed, so that even a datagram full of refused entries counts as a
    // sign of life.
    c->common.lastHeard = s->passCounter;
    // Kept for the GetList handler, which limits its answer by the size of the request.
    s->datagramLength = length;
    InputStream in = memoryInputStream(length, bytes);
    bool alive = true;
    // One datagram may hold many entries, and a refused one does not end the loop. Once alive is
    // false the connection has been freed, so the test comes before any further use.
    while (alive && in.remaining > 0) {
        TRY {
            alive = kvrNetServerReadMessage(s, c, &in);
        } CATCH(EXC_PEER) {
            // Repeated refusals are held back; how many were not shown is logged when the
            // connection is deleted.
            if (kvrNetConnectionRefusal(&c->common, s->passCounter)) logException(s);
        } END_TRY
    }
}

void kvrNetServerSendMessages(KVRNetServer* s) {
    // An interval of 2 sends on every third pass: two passes count down and the next one sends.
    if (s->sendCountdown > 0) {
        s->sendCountdown--;
        return;
    }
    s->sendCountdown = s->sendInterval;
    // Counted in sending rounds, not in passes, as the countdown moves only at the end of this
    // function.
    const bool keepAlive = s->keepAliveCountdown == 0;
    for (LHMapEntry* e = s->connections.oldest; e; e = e->newer) {
        auto* c = static_cast<KVRNetServerConnection*>(e->value.v);
        TRY {
            MemoryBuffer mb{KVR_NET_DATAGRAM_SIZE, s->buffer};
            OutputStream out = fixedMemoryOutputStream(&mb);
            const uint32_t delay = c->game ? c->game->resendDelay : KVR_NET_SERVER_RESEND_DELAY;
            kvrNetConnectionTransmit(&c->common, s->socket, false, keepAlive && c->common.state == KVR_NET_CONN_ACTIVE,
                                     delay, s->buffer, &out);
        } CATCH(EXC_IO) {
            // A failure concerns this one connection; the remaining ones still get their messages.
            serverLog(s, "%s:%i: Failed to send messages", addrText(c), addrPort(c));
            logException(s);
        } END_TRY
    }
    s->keepAliveCountdown = keepAlive ? KVR_NET_SERVER_KEEP_ALIVE_CYCLES : s->keepAliveCountdown - 1;
}

void kvrNetServerRunIPv4(KVRNetServer* s) {
    uint8_t datagram[KVR_NET_DATAGRAM_SIZE];
    // Bounded, so that a steady stream of datagrams cannot keep the pass from sending and cleaning
    // up. The remainder waits in the socket for the next pass.
    for (uint32_t i = 0; i < KVR_NET_SERVER_RECEIVE_MAX; i++) {
        KVRNetAddr from{};
        const long n = kvrSocketReceive(s->socket, datagram, sizeof datagram, &from);
        if (n < 0) break;
        s->datagramsIn++;
        kvrNetServerDatagram(s, &from, datagram, (size_t)n);
    }
    kvrSocketCheckError();
    // Ahead of the cleanup, so that answers made in this pass can go out before idle connections
    // are judged.
    kvrNetServerSendMessages(s);

    for (LHMapEntry* e = s->connections.oldest; e;) {
        // Read now, because the entry may be deleted below.
        LHMapEntry* next = e->newer;
        auto* c = static_cast<KVRNetServerConnection*>(e->value.v);
        // Outside a game, a connection lives only as long as it has something queued or to
        // acknowledge.
        const bool busy = c->game || c->common.messages.count || c->common.acks.count;
        if (busy) {
            // Measured in passes, with a limit of its own for those that hold a slot. Last heard
            // in pass 1000 with a limit of 300, a connection goes in pass 1301.
            const uint32_t limit = c->slot < KVR_NET_SLOTS ? KVR_NET_SERVER_SLOT_SILENCE : KVR_NET_SERVER_OTHER_SILENCE;
            if (c->common.lastHeard + limit < s->passCounter) {
                serverLog(s, "%s:%i: Disconnected: %llu > %llu + %u", addrText(c), addrPort(c),
                          (unsigned long long)s->passCounter, (unsigned long long)c->common.lastHeard, limit);
                // The reset tells the other members with a NetDrop; the deletion by itself would
                // leave them waiting for the slot.
                kvrNetServerConnReset(s, c, KVR_NET_DROP_REASON_DISCONNECT);
                kvrNetServerConnDel(s, c);
            }
        } else {
            serverLog(s, "%s:%i: Concluding connection", addrText(c), addrPort(c));
            kvrNetServerConnDel(s, c);
        }
        e = next;
    }
    for (LHMapEntry* e = s->games.oldest; e;) {
        LHMapEntry* next = e->newer;
        auto* g = static_cast<KVRNetServerGame*>(e->value.v);
        // After the connections, so a game whose last player was just removed goes in the same
        // pass.
        if (gameEmpty(g)) {
            serverLog(s, "Disposing empty game %s", gameWords(g->gameID));
            kvrNetServerGameDel(s, g);
        }
        e = next;
    }
    // The server's clock: lastHeard and the silence limits are all in these units, about 60 to the
    // second.
    s->passCounter++;
}

int kvrNetServerPortArg(KVRNetServer* s, int argc, char** argv) {
    int port = KVR_NET_SERVER_PORT;
    for (int i = 2; i < argc; i++) {
        const char* w = argv[i];
        // At least one character must follow "port=", and the case of the word does not matter. If
        // several are given, the last valid one wins.
        if (strlen(w) <= 5 || strncasecmp(w, "port", 4) != 0 || w[4] != '=') continue;
        const char* text = w + 5;
        char* end = nullptr;
        errno = 0;
        const unsigned long v = strtoul(text, &end, 10);
        // The first character must be a digit because strtoul also accepts blanks and signs and
        // would turn "-1" into a large number. "port=7000" is taken; "port=70000" and "port=70x"
        // are logged and leave the port as it was.
        if (errno || *end || text[0] < '0' || text[0] > '9' || v < 1 || v > 65535) {
            serverLog(s, "Not a port number: %s", text);
            continue;
        }
        port = (int)v;
    }
    return port;
}

int kvrNetServerMain(int argc, char** argv) {
    exceptionInit();
    // Paced by the monotonic clock: no window system, so no display is needed.
    printf("KVRNet Server %u - %u\n", (unsigned)KVR_NET_SERVER_VERSION_MIN, (unsigned)KVR_NET_SERVER_VERSION_MAX);
    running = 1;
    // No restart flag is set, and the sleep below returns on a signal in any case, so the loop
    // sees the cleared flag without waiting out its time.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    static KVRNetServer server;
    // Set before the arguments are read, since a bad port is already logged through the server.
    server.log = nullptr;
    const int port = kvrNetServerPortArg(&server, argc, argv);
    printf("Server Port %i\n", port);
    fflush(stdout);
    srand((unsigned)time(nullptr));
    int status = 0;
    static Disposable root;
    TRY {
        disposableInitL(LOC, &root, nullptr);
        FINALLY(0, [](void* p) { dispose(static_cast<Disposable*>(p)); }, &root);
        kvrNetMessageTablesInit(&root);
        kvrNetServerInitIPv4(&server, port, KVR_NET_SERVER_SEND_INTERVAL);
        FINALLY(0, [](void* p) { kvrNetServerUninit(static_cast<KVRNetServer*>(p)); }, &server);
        timespec next, start;
        clock_gettime(CLOCK_MONOTONIC, &next);
        start = next;
        while (running) {
            kvrNetServerRunIPv4(&server);
            // The deadline advances by a fixed 16666666 ns from the previous one, not from now, so
            // the time a pass takes does not add up to a drift.
            next.tv_nsec += 1000000000L / 60;
            if (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                next.tv_sec++;
            }
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Behind by more than a pass: start the schedule again from now.
            if (now.tv_sec > next.tv_sec + 1) next = now;
            // The deadline is absolute: one already past returns at once, which lets short delays
            // be caught up by passes run back to back. After an interruption the same deadline is
            // waited for again, unless the signal has ended the run.
            while (running && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
        }
        timespec end;
        clock_gettime(CLOCK_MONOTONIC, &end);
        const double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
        printf("Passes %llu in %.1f s, datagrams received %llu, messages relayed %llu, outdated %llu, games %zu, "
               "connections %zu\n",
               (unsigned long long)server.passCounter, seconds, (unsigned long long)server.datagramsIn,
               (unsigned long long)server.relayed, (unsigned long long)server.outdated, server.games.count,
               server.connections.count);
    } CATCH(EXC_ANY) {
        // Whatever was not dealt with further down ends the server here, with its cause printed
        // and exit status 1.
        exceptionFilePrint(stderr);
        status = 1;
    } END_TRY
    if (status == 0) printf("END\n");
    fflush(stdout);
    fflush(stderr);
    return status;
}
