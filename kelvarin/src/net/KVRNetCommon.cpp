/*
 * Wraps the system's UDP socket calls and keeps the per-peer queues that make messages over them
 * reliable. Work for a peer collects in its KVRNetConnection: sequence words to acknowledge,
 * cursor reports and messages. kvrNetConnectionTransmit, called again and again, packs what is due
 * into datagrams and passes each to kvrNetConnectionTransmitBuffer, which feeds the sink or the
 * socket. A message stays queued and is sent again until kvrNetConnectionReadAck meets its
 * sequence word or the connection is torn down. Failing socket calls record their code in a
 * per-thread variable that kvrSocketCheckError reads after a receive loop.
 */
#include "net/KVRNetCommon.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Exception.h"
#include "KVRIO.h"

namespace {

// Written on failure and set back to 0 by a successful receive; a successful bind, connect or send
// leaves the old value standing. After a failed name lookup it holds a getaddrinfo code, which is
// not an errno value.
thread_local int lastError = 0;

// KVR_NET_NO_SOCKET turns into -1 here, which the system calls refuse as a bad descriptor.
int fd(uint32_t socket) { return (int)socket; }

// Port and address are kept in network byte order already, so they are copied without htons or
// htonl; swapping here would reverse them on a little-endian machine.
sockaddr_in toSockaddr(const KVRNetAddr* a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = a->port;
    s.sin_addr.s_addr = a->address;
    return s;
}

// Built by shifts, so the result is the same on a host of either byte order: the bytes 01 02 00 00
// give 0x201, or 513.
uint32_t readU32(InputStream* in) {
    uint8_t b[4];
    inputStreamReadFullyL(in, LOC, 4, b);
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// Sends what out has gathered in buffer. Setting the count to 0 is what lets the next entry start
// a new datagram at the front of the same buffer.
void sendNow(KVRNetConnection* c, uint32_t socket, bool connected, uint8_t* buffer, OutputStream* out) {
    kvrNetConnectionTransmitBuffer(socket, connected, c, out->written, buffer);
    out->written = 0;
}

// The countdown a message gets when it goes out: the join's state records
// wait longest, other sync messages twice the base, commands the base.
uint16_t resendCountdown(const KVRNetMessage* m, uint32_t resendDelay) {
    // The comparison is with the declaration's whole name, "struct " included, so renaming one of
    // these three structs quietly moves it to the shorter sync countdown.
    const char* name = m->declaration->head.name;
    // The sum is made in 64 bits so that the largest delay does not wrap to 0. A countdown of n
    // means one sending every n transmit calls: with a delay of 9 a command goes out every 10
    // calls, a sync message every 20 and a state record every 200.
    uint64_t n = (uint64_t)resendDelay + 1;
    if (!strcmp(name, "struct NetSynN") || !strcmp(name, "struct NetSynG") || !strcmp(name, "struct NetSynP"))
        n *= 20;
    else if (m->sequenceWord & KVR_NET_SYNC_BIT)
        n *= 2;
    // The countdown has 16 bits, so a larger one is held at the maximum instead of wrapping to a
    // short wait: a delay of 4000 gives a state record 4001 * 20 = 80020, stored as 65535.
    return (uint16_t)(n > 0xFFFF ? 0xFFFF : n);
}

}  // namespace

// ---- [SECTION] sockets ----

int kvrSocketLastError(void) { return lastError; }

uint32_t kvrSocketCreate(void) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        // errno is copied before the throw, since any library call made on the way may overwrite
        // it.
        lastError = errno;
        THROW(EXC_IO, "Failed to create socket: 0x%X", (unsigned)lastError);
    }
    return (uint32_t)s;
}

void kvrSocketSetNonBlocking(uint32_t socket) {
    // The present flags are read first because F_SETFL replaces the whole set; setting O_NONBLOCK
    // alone would clear the others.
    const int flags = fcntl(fd(socket), F_GETFL, 0);
    if (flags < 0 || fcntl(fd(socket), F_SETFL, flags | O_NONBLOCK) < 0) {
        lastError = errno;
        THROW(EXC_IO, "Failed to set socket flags: 0x%X", (unsigned)lastError);
    }
}

void kvrSocketBindPortFromIPv4(uint32_t socket, uint32_t start) {
    // Any start is accepted and brought into range. A start of 16383 tries port 65535 first and
    // then wraps to 49152.
    start %= KVR_NET_PORT_COUNT;
    for (uint32_t tries = 0; tries < KVR_NET_PORT_COUNT; tries++) {
        const KVRNetAddr a = kvrNetAddrIPv4(INADDR_ANY, (uint16_t)(KVR_NET_PORT_FIRST + start));
        const sockaddr_in s = toSockaddr(&a);
        if (bind(fd(socket), reinterpret_cast<const sockaddr*>(&s), sizeof s) == 0) return;
        lastError = errno;
        // Only a port in use is worth another try. Any other error, such as a bad descriptor, ends
        // the search at once with its own code.
        if (lastError != EADDRINUSE) THROW(EXC_IO, "Socket bind error %i", lastError);
        start = (start + 1) % KVR_NET_PORT_COUNT;
    }
    THROW(EXC_IO, "Failed to find an available port");
}

// rand() is never negative, so the cast keeps its value: 40000 becomes offset 7232 and the search
// starts at port 56384.
void kvrSocketBindRandomPortIPv4(uint32_t socket) { kvrSocketBindPortFromIPv4(socket, (uint32_t)rand() % KVR_NET_PORT_COUNT); }

// Unlike the searching binds this tries one port, and a port in use throws. With port 0 the system
// picks a free one, which kvrSocketLocalPort then reports.
void kvrSocketBindIPv4(uint32_t socket, uint32_t addressHostOrder, uint16_t port) {
    const KVRNetAddr a = kvrNetAddrIPv4(addressHostOrder, port);
    const sockaddr_in s = toSockaddr(&a);
    if (bind(fd(socket), reinterpret_cast<const sockaddr*>(&s), sizeof s) != 0) {
        lastError = errno;
        THROW(EXC_IO, "Socket bind error %i", lastError);
    }
}

// The searching binds do not return the port they settled on; this asks the system for it.
uint16_t kvrSocketLocalPort(uint32_t socket) {
    sockaddr_in s{};
    socklen_t n = sizeof s;
    if (getsockname(fd(socket), reinterpret_cast<sockaddr*>(&s), &n) != 0) {
        lastError = errno;
        THROW(EXC_IO, "Failed to read the socket's address: 0x%X", (unsigned)lastError);
    }
    return ntohs(s.sin_port);
}

// Connecting a UDP socket sends nothing. It fixes the peer, so that plain send works and datagrams
// from other addresses are no longer delivered to this socket.
void kvrSocketConnect(uint32_t socket, const KVRNetAddr* address) {
    const sockaddr_in s = toSockaddr(address);
    if (connect(fd(socket), reinterpret_cast<const sockaddr*>(&s), sizeof s) != 0) {
        lastError = errno;
        THROW(EXC_IO, "Failed to connect socket: 0x%X", (unsigned)lastError);
    }
}

// The test is against KVR_NET_NO_SOCKET and not 0, because 0 is a usable descriptor. The handle
// comes by value, so the caller's own copy still holds the closed number and must be replaced
// before it is used again.
void kvrSocketClose(uint32_t socket) {
    if (socket != KVR_NET_NO_SOCKET) close(fd(socket));
}

bool kvrSocketCheckError(void) {
    // EAGAIN and EWOULDBLOCK are how a non-blocking receive says that its queue is empty, the
    // normal end of a receive loop. The stored code is not cleared by this check.
    if (lastError == 0 || lastError == EAGAIN || lastError == EWOULDBLOCK) return false;
    fprintf(stderr, "Socket error 0x%X\n", (unsigned)lastError);
    return true;
}

// A result of 0 is an empty datagram, not an end of stream as with TCP. A datagram longer than
// size is cut and its remainder lost. On -1 the sender in from is left untouched, and
// kvrSocketLastError tells an empty queue from a failure.
long kvrSocketReceive(uint32_t socket, uint8_t* buffer, size_t size, KVRNetAddr* from) {
    sockaddr_in s{};
    socklen_t n = sizeof s;
    const ssize_t got = recvfrom(fd(socket), buffer, size, 0, reinterpret_cast<sockaddr*>(&s), &n);
    if (got < 0) {
        lastError = errno;
        return -1;
    }
    lastError = 0;
    if (from) {
        // The unused tail is zeroed too, since kvrNetConnectionInit copies the whole address
        // record.
        memset(from, 0, sizeof *from);
        from->family = AF_INET;
        from->port = s.sin_port;
        from->address = s.sin_addr.s_addr;
    }
    return (long)got;
}

void kvrNetGetAddrInfoIPv4(KVRNetAddr* address, const char* hostName, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the resolver from listing each address once for every type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    const int err = getaddrinfo(hostName, nullptr, &hints, &result);
    if (err != 0 || !result) {
        // These are the resolver's EAI codes, not errno values, so strerror would give the wrong
        // text for them.
        lastError = err;
        THROW(EXC_IO, "Failed to get host by name for %s: 0x%X", hostName, (unsigned)err);
    }
    // The lookup asks for both families, so IPv6 entries may come first; the list is walked to the
    // first IPv4 one.
    const addrinfo* ipv4 = nullptr;
    for (const addrinfo* r = result; r && !ipv4; r = r->ai_next)
        if (r->ai_family == AF_INET) ipv4 = r;
    if (!ipv4) {
        // The list is freed before the throw because control does not come back to the
        // freeaddrinfo at the end.
        freeaddrinfo(result);
        THROW(EXC_IO, "Failed to obtain IPv4 address for %s", hostName);
    }
    address->family = AF_INET;
    address->address = reinterpret_cast<const sockaddr_in*>(ipv4->ai_addr)->sin_addr.s_addr;
    address->port = htons((uint16_t)port);
    freeaddrinfo(result);
}

// Both numbers are turned to network order here: 0x7F000001 is stored as the bytes 7F 00 00 01,
// and port 1495 (0x05D7) as 05 D7.
KVRNetAddr kvrNetAddrIPv4(uint32_t addressHostOrder, uint16_t port) {
    KVRNetAddr a{};
    a.family = AF_INET;
    a.port = htons(port);
    a.address = htonl(addressHostOrder);
    return a;
}

const char* kvrNetAddrText(const KVRNetAddr* address) {
    static char text[INET_ADDRSTRLEN];
    in_addr in{};
    in.s_addr = address->address;
    if (!inet_ntop(AF_INET, &in, text, sizeof text)) strcpy(text, "?");
    return text;
}

uint16_t kvrNetAddrPort(const KVRNetAddr* address) { return ntohs(address->port); }

// Uses the same two fields as kvrNetAddrEquals. Equal keys must hash alike, so a field added to
// one function has to be added to the other. The port goes in as stored, in network order.
uint64_t kvrNetAddrHash(const void* key) {
    const KVRNetAddr* a = static_cast<const KVRNetAddr*>(key);
    uint64_t h = 5381;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&a->address);
    for (int i = 0; i < 4; i++) h = (h * 33) ^ b[i];
    return h + a->port;
}

// Family and padding are not compared, so an address that differs only there still finds the same
// connection.
bool kvrNetAddrEquals(const void* stored, const void* probe) {
    const KVRNetAddr* a = static_cast<const KVRNetAddr*>(stored);
    const KVRNetAddr* b = static_cast<const KVRNetAddr*>(probe);
    return a->address == b->address && a->port == b->port;
}

const LHMapKeyKind KVR_NET_ADDR_KEY = {kvrNetAddrHash, kvrNetAddrEquals, nullptr, nullptr};

// ---- [SECTION] connections ----

void kvrNetConnectionInit(KVRNetConnection* c, const KVRNetAddr* address) {
    // Clearing everything first gives state KVR_NET_CONN_NEW, zero counters and a null
    // messages.slots, which kvrNetConnectionUninit tests.
    memset(c, 0, sizeof *c);
    memcpy(&c->address, address, sizeof c->address);
    // The cleared value 0 would name a slot, so "none" has to be stored explicitly.
    c->slot = KVR_NET_NO_SLOT;
    pListInit(&c->acks, 256, sizeof(uint32_t));
    // Three lists are made in turn. When making a later one throws, the handlers release those
    // already made, innermost first, so a failed init leaves nothing to free.
    TRY {
        FINALLY(EXC_ANY, [](void* p) { pListUninit(static_cast<PList*>(p)); }, &c->acks);
        aListInit(&c->messages, 256);
        TRY {
            FINALLY(EXC_ANY, [](void* p) { aListUninit(static_cast<AList*>(p)); }, &c->messages);
            pListInit(&c->cursors, 4, sizeof(KVRNetCursorEntry));
        } END_TRY
    } END_TRY
}

void kvrNetConnectionUninit(KVRNetConnection* c) {
    pListUninit(&c->acks);
    // A null slots array means that the message list was never made. Otherwise the references are
    // dropped first, while the array that holds the pointers still exists.
    if (c->messages.slots) {
        kvrNetMessageListClear(&c->messages);
        aListUninit(&c->messages);
    }
    pListUninit(&c->cursors);
}

// The message leaves with the next transmit that finds its countdown at 0 or 1 and the
// connection's state allowing it.
void kvrNetConnectionQueue(KVRNetConnection* c, KVRNetMessage* m) { kvrNetMessageListPush(&c->messages, m); }

// One setting for the whole process: while it is set, every connection's datagrams go to it.
KVRNetDatagramSink kvrNetDatagramSink = nullptr;

void kvrNetConnectionTransmitBuffer(uint32_t socket, bool connected, KVRNetConnection* c, size_t length,
                                    const uint8_t* buffer) {
    if (kvrNetDatagramSink) {
        // The sink must copy any bytes it wants to keep, because the callers reuse the buffer for
        // the next datagram or hold it on their stack.
        kvrNetDatagramSink(c, buffer, length);
        c->failures = 0;
        return;
    }
    ssize_t sent;
    if (connected) {
        sent = send(fd(socket), buffer, length, 0);
    } else {
        const sockaddr_in s = toSockaddr(&c->address);
        sent = sendto(fd(socket), buffer, length, 0, reinterpret_cast<const sockaddr*>(&s), sizeof s);
    }
    if (sent == (ssize_t)length) {
        c->failures = 0;
        return;
    }
    // errno is meaningful only when the call returned -1; a short count is reported with code 0.
    lastError = sent < 0 ? errno : 0;
    // Counted before the throw, so a caller that catches the exception can judge the peer by its
    // run of failures. The next success starts again from 0.
    c->failures++;
    THROW(EXC_IO, "Transmission failed with %i != %zu: 0x%X", (int)sent, length, (unsigned)lastError);
}

// Entries pile up in buffer in the order acknowledgements, cursor reports, messages, and a
// datagram leaves only when the next entry would not fit or at the end. Small entries of different
// kinds therefore share one datagram.
void kvrNetConnectionTransmit(KVRNetConnection* c, uint32_t socket, bool connected, bool keepAlive,
                              uint32_t resendDelay, uint8_t* buffer, OutputStream* out) {
    // Acknowledgements: an "Ack" entry is split across datagrams rather than spilling.
    const uint32_t* acks = static_cast<const uint32_t*>(c->acks.data);
    for (size_t i = 0; i < c->acks.count;) {
        kvrIOWriteU8(out, 3);
        out->write(out, 3, "Ack");
        // written already counts the four bytes of name length and "Ack", and the 1 is for the
        // count byte. From an empty buffer that is (508 - 1 - 4) / 4 = 125 words, 505 bytes in
        // all.
        const size_t room = (KVR_NET_DATAGRAM_SIZE - 1 - out->written) / 4;
        const size_t k = room < (size_t)KVR_NET_ACK_ROOM ? room : (size_t)KVR_NET_ACK_ROOM;
        const size_t left = c->acks.count - i;
        const size_t n = left < k ? left : k;
        kvrIOWriteU8(out, (uint8_t)n);
        for (size_t j = 0; j < n; j++) kvrIOWriteU(out, acks[i + j]);
        i += n;
        // A full entry leaves at once; a shorter one stays for cursors and messages to join. 300
        // words go as 125 and 125 in two datagrams, and the last 50 stay in the buffer.
        if (n == k) sendNow(c, socket, connected, buffer, out);
    }
    // Cleared after the loop, so a send that throws inside it leaves the words queued. A word sent
    // twice does no harm, as the second finds no message to release.
    pListClear(&c->acks);
    // In any other state the reports stay queued, with at most one per slot, until the connection
    // becomes active.
    if (c->state == KVR_NET_CONN_ACTIVE) {
        for (size_t i = 0; i < c->cursors.count; i++) {
            // With nothing else in the buffer 33 reports fit in 495 bytes; a 34th would make 510
            // and so starts the next datagram.
            if (out->written + KVR_NET_CURSOR_ENTRY_SIZE > KVR_NET_DATAGRAM_SIZE) sendNow(c, socket, connected, buffer, out);
            kvrNetWriteCur(out, &static_cast<const KVRNetCursorEntry*>(c->cursors.data)[i]);
        }
        pListClear(&c->cursors);
    }
    for (size_t i = 0; i < c->messages.count; i++) {
        KVRNetMessage* m = static_cast<KVRNetMessage*>(c->messages.slots[i].v);
        // This skip comes before the countdown, so a held command does not age and keeps its place
        // in the queue until the join is over.
        if (c->state == KVR_NET_CONN_JOINING && !(m->sequenceWord & KVR_NET_SYNC_BIT)) continue;
        // A countdown of 0 or 1 is due now. One set to n is lowered in n - 1 calls and sent in the
        // nth.
        if (m->resendCountdown > 1) {
            m->resendCountdown--;
            continue;
        }
        m->resendCountdown = resendCountdown(m, resendDelay);
        // The reported size is four more than written: the fit check keeps that margin.
        const size_t size = kvrNetMessageWrite(m, nullptr);
        // Never an empty datagram: a message as large as a whole one goes alone.
        if (out->written > 0 && size + out->written > KVR_NET_DATAGRAM_SIZE) sendNow(c, socket, connected, buffer, out);
        kvrNetMessageWrite(m, out);
    }
    if (out->written > 0) {
        sendNow(c, socket, connected, buffer, out);
    } else if (keepAlive) {
        // A name length of 0 is the whole keep-alive. Queued messages that are not yet due do not
        // prevent it.
        kvrIOWriteU8(out, 0);
        sendNow(c, socket, connected, buffer, out);
    }
}

// Works in a buffer of its own and leaves the message's countdown and the connection's queues
// alone.
void kvrNetConnectionSendOnce(KVRNetConnection* c, uint32_t socket, bool connected, const KVRNetMessage* m) {
    uint8_t buffer[KVR_NET_DATAGRAM_SIZE];
    MemoryBuffer mb{KVR_NET_DATAGRAM_SIZE, buffer};
    OutputStream out = fixedMemoryOutputStream(&mb);
    TRY {
        kvrNetMessageWrite(m, &out);
        kvrNetConnectionTransmitBuffer(socket, connected, c, out.written, buffer);
    } CATCH(EXC_IO) {
        // Only EXC_IO is caught; other exceptions reach the caller. The failure has still been
        // added to the connection's failures.
        fprintf(stderr, "Failed to send to %s:%i\n", kvrNetAddrText(&c->address), (int)kvrNetAddrPort(&c->address));
    } END_TRY
}

bool kvrNetAckHolds(const uint8_t* body, size_t length, uint32_t word) {
    if (length < 1) return false;
    const size_t k = body[0];
    // The count byte comes from the peer, so the length bounds the loop as well. With a count of 3
    // in a 10-byte body only two words are compared, as the third would end at byte 13.
    for (size_t i = 0; i < k && 1 + 4 * i + 4 <= length; i++) {
        const uint8_t* b = body + 1 + 4 * i;
        if (((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24) == word) return true;
    }
    return false;
}

bool kvrNetConnectionRefusal(KVRNetConnection* c, uint64_t now) {
    // A window opens with its first refusal, not at fixed frames. With one refusal per frame from
    // frame 100, frames 100 to 103 are logged, 104 to 159 only counted, and 160 opens a new
    // window.
    if (c->refusals == 0 || now >= c->refusalWindow + KVR_NET_REFUSAL_WINDOW) {
        c->refusalWindow = now;
        c->refusals = 0;
    }
    if (c->refusals < KVR_NET_REFUSAL_LINES) {
        c->refusals++;
        return true;
    }
    c->suppressed++;
    return false;
}

bool kvrNetConnectionReadAck(KVRNetConnection* c, InputStream* in) {
    // Expects the stream just behind the entry's name. If it ends inside the words the read
    // throws, and messages released by earlier words stay released.
    const uint8_t k = kvrIOReadU8(in);
    bool released = false;
    for (uint32_t w = 0; w < k; w++) {
        const uint32_t word = readU32(in);
        // After a removal i stays where it is, because that place now holds an entry not yet
        // compared. The search does not stop at the first match, and a word that matches nothing
        // is ignored.
        for (size_t i = 0; i < c->messages.count;) {
            KVRNetMessage* m = static_cast<KVRNetMessage*>(c->messages.slots[i].v);
            if (m->sequenceWord != word) {
                i++;
                continue;
            }
            // Taken out of the list before the reference is dropped: the drop may free the
            // message, and the list must not point to it then.
            aListRemove(&c->messages, i);
            kvrNetMessageUnref(m);
            released = true;
        }
    }
    return released;
}

bool kvrNetConnectionSyncDelivered(const KVRNetConnection* c) {
    // An empty queue counts as delivered, so sync messages must be queued before this is asked.
    for (size_t i = 0; i < c->messages.count; i++)
        if (static_cast<const KVRNetMessage*>(c->messages.slots[i].v)->sequenceWord & KVR_NET_SYNC_BIT) return false;
    return true;
}

void kvrNetConnectionPutCursor(KVRNetConnection* c, const KVRNetCursorEntry* entry) {
    KVRNetCursorEntry* entries = static_cast<KVRNetCursorEntry*>(c->cursors.data);
    // The word 0x85000012 has the top bit set, slot 5 and counter 0x12. The counter is left out of
    // the comparison, so the report put last wins.
    const uint32_t slot = (entry->cursorWord >> KVR_NET_SLOT_SHIFT) & 0x7F;
    for (size_t i = 0; i < c->cursors.count; i++)
        if (((entries[i].cursorWord >> KVR_NET_SLOT_SHIFT) & 0x7F) == slot) {
            entries[i] = *entry;
            return;
        }
    // Reached only for a slot not yet queued, which bounds the list at 128 entries. Adding may
    // move the array, so entries must not be used after this.
    pListAddV(&c->cursors, 1, entry);
}

// Reads the 11 bytes behind the name, which the caller has already taken from the stream.
KVRNetCursorEntry kvrNetReadCur(InputStream* in) {
    KVRNetCursorEntry e{};
    e.cursorWord = readU32(in);
    inputStreamReadFullyL(in, LOC, 1, &e.colour);
    uint8_t b[6];
    inputStreamReadFullyL(in, LOC, 6, b);
    // The cast to int16_t restores the sign: the bytes FE FF make 0xFFFE, which is -2.
    e.x = (int16_t)(b[0] | b[1] << 8);
    e.y = (int16_t)(b[2] | b[3] << 8);
    e.depotSlot = (uint16_t)(b[4] | b[5] << 8);
    return e;
}

// Field order and widths must match kvrNetReadCur, and the total must stay
// KVR_NET_CURSOR_ENTRY_SIZE (4 + 4 + 1 + 2 + 2 + 2 = 15), which the fit check in
// kvrNetConnectionTransmit relies on.
void kvrNetWriteCur(OutputStream* out, const KVRNetCursorEntry* e) {
    kvrIOWriteU8(out, 3);
    out->write(out, 3, "Cur");
    kvrIOWriteU(out, e->cursorWord);
    kvrIOWriteU8(out, e->colour);
    kvrIOWriteU16(out, (uint16_t)e->x);
    kvrIOWriteU16(out, (uint16_t)e->y);
    kvrIOWriteU16(out, e->depotSlot);
}

// ---- [SECTION] untrusted text and randomness ----

void kvrNetPrintable(char* out, size_t size, const void* bytes, size_t length) {
    // With no room even for the terminator nothing may be written.
    if (size == 0) return;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    size_t w = 0;
    for (size_t i = 0; i < length; i++) {
        char piece[5];
        // The backslash is escaped too, so that a peer sending the four characters \x0A cannot be
        // mistaken for one sending a newline.
        if (b[i] >= 0x20 && b[i] < 0x7F && b[i] != '\\') {
            piece[0] = (char)b[i];
            piece[1] = 0;
        } else {
            snprintf(piece, sizeof piece, "\\x%02X", (unsigned)b[i]);
        }
        const size_t n = strlen(piece);
        // A piece goes in whole or not at all, with one byte kept for the terminator. With size 6,
        // "ab" and a newline give just "ab", since 2 + 4 + 1 is more than 6.
        if (w + n + 1 > size) break;
        memcpy(out + w, piece, n);
        w += n;
    }
    out[w] = 0;
}

uint32_t kvrNetSystemRandom(void) {
    uint32_t v = 0;
    uint8_t* p = reinterpret_cast<uint8_t*>(&v);
    size_t got = 0;
    while (got < sizeof v) {
        // The call may deliver fewer bytes than asked or be interrupted by a signal; the loop then
        // asks for the remainder, so a value is never returned half filled.
        const ssize_t n = getrandom(p + got, sizeof v - got, 0);
        if (n > 0) got += (size_t)n;
        else if (n < 0 && errno != EINTR) THROW(EXC_IO, "No system random source: 0x%X", (unsigned)errno);
    }
    return v;
}

// ---- [SECTION] game names ----

namespace {

// 26 groups of 13, and an ID refers to a word by position alone. Reordering, inserting or removing
// a word changes the names of existing IDs, and programs with different tables show different
// names for one game. One word too few still compiles and leaves a null pointer at the end.
constexpr const char* FIRST_WORDS[26 * 13] = {
    "absolute", "acrobatic", "algebraic", "ambiguous", "ancestral", "anecdotal", "approximate", "architectural",
    "aromatic", "assertive", "astronomical", "atrocious", "axiomatic",
    "bacterial", "barbaric", "bearable", "bedazzled", "beneficial", "biochemical", "blasphemous", "blindfolded",
    "bluecollar", "bountiful", "brimstone", "brokenhearted", "bureaucratic",
    "calculable", "cathartic", "celestial", "chronological", "clandestine", "colossal", "commemorative", "brindle",
    "conceptual", "conspicuous", "controversial", "coordinated", "corroborated",
    "dangerous", "decadent", "decrepit", "definitive", "delicious", "democratic", "destructive", "diabolical",
    "disadvantaged", "divergent", "downtown", "dreaded", "dynamic",
    "eccentric", "ecological", "educational", "egomaniacal", "encrusted", "endangered", "enigmatic", "enthusiastic",
    "equidistant", "esoteric", "evaporated", "exaggerated", "extravagant",
    "favourable", "feathered", "fermented", "ferocious", "fictitious", "fidgety", "fireproof", "flamboyant",
    "forensic", "fragmented", "freelance", "frivolous", "fundamental",
    "gargantuan", "gaseous", "generative", "generous", "geographic", "geometric", "geriatric", "globular",
    "glorified", "grammatical", "gratuitous", "grizzly", "grotesque",
    "hallowed", "handsome", "haphazard", "harebrained", "harmless", "hazardous", "heartbroken", "historical",
    "homogeneous", "hotshot", "huggable", "hydraulic", "hypnotic",
    "idiosyncratic", "illustrious", "imminent", "impervious", "incongruous", "industrial", "inexplicable",
    "informal", "innocuous", "intermittent", "iridescent", "ironfisted", "isolated",
    "jaded", "jazzy", "jealous", "jittery", "jobless", "jocular", "journalistic", "joyless", "jubilant",
    "judgmental", "jumbled", "justifiable", "juvenile",
    "kaput", "keyless", "kickass", "kindhearted", "kinesthetic", "kissable", "kleptomaniac", "klutz", "knavish",
    "knightly", "knockout", "knotty", "knowledgeable",
    "laborious", "lackadaisical", "lamentable", "legitimate", "leisurely", "lethargic", "lithographic",
    "logarithmic", "lonely", "longwinded", "lopsided", "ludicrous", "luxurious",
    "maladjusted", "mandatory", "material", "mathematical", "melodramatic", "mercurial", "metallurgical",
    "miraculous", "monotonous", "motorised", "mountainous", "multipurpose", "mystified",
    "nameless", "nautical", "nebulous", "necessary", "nefarious", "negligible", "nocturnal", "noiseless",
    "nonchalant", "nostalgic", "notorious", "numberless", "nutritious",
    "obedient", "obnoxious", "obstructive", "occasional", "omniscient", "operational", "optimal", "original",
    "ornamental", "ostentatious", "outlandish", "overqualified", "overzealous",
    "paradoxical", "petrochemical", "plastic", "pneumatic", "polkadotted", "portable", "pragmatic", "prestigious",
    "preventable", "primordial", "proportional", "purified", "pyrotechnic",
    "quadratic", "quaint", "qualified", "quantitative", "quarrelsome", "querulous", "quilted", "questionable",
    "quickminded", "quiet", "quintessential", "quizzical", "quotable",
    "radioactive", "random", "ravenous", "reasonable", "recyclable", "repairable", "repugnant", "residual",
    "respectable", "retrospective", "revolutionary", "rhetorical", "rudimentary",
    "sacrificial", "satisfactory", "scandalous", "shortsighted", "significant", "slanderous", "social",
    "specialist", "spontaneous", "stereotypical", "subjective", "surrealistic", "symbiotic",
    "tactical", "tasteful", "technological", "telekinetic", "temperamental", "thankless", "theoretical",
    "thunderous", "tormented", "transient", "tropical", "turbulent", "tyrannical",
    "ubiquitous", "ultraviolet", "ubiquitous", "ultimate", "unanimous", "unceremonious", "uncomfortable",
    "understandable", "unilateral", "unintended", "united", "unprecedented", "utilitarian",
    "vacuous", "vagabond", "vaporous", "venerable", "veritable", "vigorous", "villainous", "vindictive",
    "virtuous", "vocational", "volatile", "voluptuous", "voracious",
    "wasteful", "waterlogged", "weightless", "wellspoken", "wholesome", "wicked", "wireless", "wizardly",
    "wonderful", "worrisome", "wrathful", "wretched", "wriggly",
    "x-linked", "x-rated", "xanthian", "xany", "xenogenic", "xenophobic", "xenial", "xerophilous", "xerotic",
    "xilinous", "xonked", "xyloid", "xylophagous",
    "yawning", "yearly", "yearnful", "yeastlike", "yellow", "yellowish", "yelping", "yielding", "young",
    "youthful", "yowling", "yucky", "yummy",
    "zapped", "zany", "zealous", "zen", "zestful", "zesty", "zigzag", "zillionth", "zippy", "zonked", "zoolike",
    "zoological", "zymoid",
};

// 26 groups of 8, with the same rule on order. The three bits that pick a word reach exactly 0 to
// 7, so only the group number needs a range check.
constexpr const char* SECOND_WORDS[26 * 8] = {
    "alliance", "arcade", "archive", "arena", "association", "asylum", "auditorium", "authority",
    "basement", "bastille", "bazaar", "boondocks", "boulevard", "brigade", "bunker", "burrow",
    "caboose", "capital", "catacomb", "coliseum", "commune", "congregation", "conspiracy", "cooperative",
    "democracy", "den", "department", "district", "doctrine", "domain", "dungeon", "dynasty",
    "elite", "empire", "enclave", "enterprise", "establishment", "exhibit", "expedition", "experiment",
    "faction", "factory", "faculty", "federation", "forest", "forge", "fortress", "foundation",
    "gallery", "gang", "garage", "garden", "grotto", "group", "guild", "gymnasium",
    "habitat", "hangout", "harbor", "haven", "headquarters", "hostel", "hotbed", "hotel",
    "imperative", "indoctrination", "industry", "institute", "inquisition", "investigation", "ironworks", "island",
    "jabberwocky", "joint", "journey", "junction", "jungle", "junkyard", "junta", "jurisdiction",
    "keg", "kennel", "keynote", "khalifate", "klin", "kingdom", "kitchen", "knothole",
    "laboratory", "land", "league", "legion", "library", "lobby", "locus", "lodge",
    "mafia", "mandate", "manifesto", "mansion", "mausoleum", "menagerie", "metropolis", "museum",
    "nation", "neighbourhood", "nest", "network", "niche", "nobility", "nomination", "nursery",
    "objective", "office", "oligarchy", "opposition", "optimacy", "oratory", "order", "organisation",
    "park", "partnership", "penitentiary", "place", "plateau", "preserve", "principality", "province",
    "quandary", "quagmire", "quadrant", "quarantine", "quartet", "quest", "quintet", "quota",
    "realm", "reformatory", "refuge", "regiment", "repository", "republic", "resort", "room",
    "saloon", "sanctuary", "scene", "scullery", "shelter", "situation", "society", "studio",
    "tavern", "temple", "terminal", "territory", "theater", "theorem", "troupe", "turf",
    "ultimatum", "umbrella", "underground", "union", "unit", "university", "urbanity", "utopia",
    "vault", "venue", "veranda", "viaduct", "village", "vineyard", "volcano", "voyage",
    "warehouse", "wasteland", "whereabouts", "wilderness", "winery", "woodland", "workroom", "workshop",
    "x-ray", "xenon", "xeriscape", "xerograph", "xi", "xylitol", "xylophone", "xanthan",
    "yahoo", "yelpers", "yard", "yearlings", "yellowjacket", "yesterday", "yoga", "yokefellows",
    "zenith", "zealots", "zeitgeist", "ziggurat", "zodiac", "zone", "zoo", "zombies",
};

}  // namespace

const char* kvrNetGameIDName(uint32_t id) {
    // The longest name, 14 letters, a space, 14 letters, a space and 5 digits, has 35 characters.
    // Check this size when adding longer words.
    static char name[40];
    // From the low end: 5 bits of group and 4 of word for the first word, 5 and 3 for the second,
    // then 14 bits of number; bit 31 is ignored. The ID 33 has g1 = 1 and w1 = 1, entry 14, and
    // reads "Barbaric alliance".
    const uint32_t g1 = id & 0x1F, w1 = (id >> 5) & 0xF, g2 = (id >> 9) & 0x1F, w2 = (id >> 14) & 0x7;
    const uint32_t number = (id >> 17) & 0x3FFF;
    // The bit fields reach 31 and 15 while the table ends at 25 and 12, so an arbitrary ID can
    // point outside it and has to be checked before indexing.
    const char* first = g1 <= 25 && w1 <= 12 ? FIRST_WORDS[13 * g1 + w1] : "Invalid";
    const char* second = g2 <= 25 ? SECOND_WORDS[8 * g2 + w2] : "Invalid";
    const char initial = first[0] >= 'a' && first[0] <= 'z' ? (char)(first[0] - 'a' + 'A') : first[0];
    // Number 0 shows no suffix and the others show one more than their value, so the second game
    // of a name ends in 2: the ID 0x20000 gives "Absolute alliance 2".
    if (number)
        snprintf(name, sizeof name, "%c%s %s %u", initial, first + 1, second, number + 1);
    else
        snprintf(name, sizeof name, "%c%s %s", initial, first + 1, second);
    return name;
}
