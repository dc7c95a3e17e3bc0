/*
 * Fetches a game list over a connected UDP socket in small steps. After kvrNetLobbyInit,
 * kvrNetLobbyRefresh opens the socket and sends the request; kvrNetLobbyStep, called again and
 * again, repeats it, times it out or takes the answer. An answer lands in the receive buffer and
 * is copied to the answer buffer only after its checks, so the two reading functions keep serving
 * the previous list through a failure.
 */
#include "net/KVRNetLobby.h"

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "Exception.h"
#include "Memory.h"
#include "Zef.h"

namespace {

// "GetList" and keep-alive bytes to a whole datagram: the server answers at
// most four times what asked, so the whole list needs a full request.
struct Request {
    uint8_t bytes[KVR_NET_DATAGRAM_SIZE];
    // The 7 is the length of the name after it, the form in which the server reads an entry; the
    // bytes not listed are zero.
    constexpr Request() : bytes{7, 'G', 'e', 't', 'L', 'i', 's', 't'} {}
};
constexpr Request REQUEST_DATAGRAM;
constexpr const uint8_t (&REQUEST)[KVR_NET_DATAGRAM_SIZE] = REQUEST_DATAGRAM.bytes;

void closeSocket(KVRNetLobby* l) {
    if (l->socket != KVR_NET_NO_SOCKET) kvrSocketClose(l->socket);
    l->socket = KVR_NET_NO_SOCKET;
}

void fail(KVRNetLobby* l, uint32_t status) {
    l->status = status;
    fprintf(stderr, "Lobby refresh failed: %s\n", zefStr_KVRNetLobbyErr((int32_t)status));
}

// Sends the request; a failure ends the exchange.
void sendRequest(KVRNetLobby* l) {
    const ssize_t sent = send((int)l->socket, REQUEST, sizeof REQUEST, 0);
    // A short count is a failure too.
    if (sent == (ssize_t)sizeof REQUEST) {
        l->status = KVR_NET_LOBBY_ERR_OK;
        return;
    }
    fail(l, KVR_NET_LOBBY_ERR_SEND_FAILED);
    l->framesLeft = 0;
    closeSocket(l);
}

// One step of making the socket; false (the status set, the socket closed) on failure.
bool openStep(KVRNetLobby* l, uint32_t status, void (*step)(KVRNetLobby*)) {
    bool ok = true;
    TRY {
        step(l);
    } CATCH(EXC_IO) {
        // With the socket gone, the next refresh runs every step again; a half-prepared socket
        // would be taken for a ready one.
        closeSocket(l);
        l->status = status;
        ok = false;
    } END_TRY
    return ok;
}

}  // namespace

void kvrNetLobbyInit(KVRNetLobby* l) {
    memset(l, 0, sizeof *l);
    l->socket = KVR_NET_NO_SOCKET;
    l->status = KVR_NET_LOBBY_ERR_OK;
    // If the second allocation throws, this first buffer is freed before the exception goes on.
    l->answer = static_cast<uint8_t*>(omallocL(LOC, KVR_NET_LOBBY_BUFFER));
    TRY {
        FINALLY(EXC_ANY, deferredDel, l->answer);
        l->receive = static_cast<uint8_t*>(omallocL(LOC, KVR_NET_LOBBY_BUFFER));
    } END_TRY
}

void kvrNetLobbyDispose(KVRNetLobby* l) {
    closeSocket(l);
    ofree(LOC, l->answer);
    ofree(LOC, l->receive);
    l->answer = l->receive = nullptr;
    l->framesLeft = 0;
}

void kvrNetLobbyRefresh(KVRNetLobby* l, const char* hostName, int port) {
    KVRNetAddr address{};
    bool resolved = true;
    TRY {
        kvrNetGetAddrInfoIPv4(&address, hostName, port);
    } CATCH(EXC_IO) {
        resolved = false;
    } END_TRY
    if (!resolved) {
        // A failed lookup changes only the status: an exchange under way keeps its socket and its
        // frames.
        l->status = KVR_NET_LOBBY_ERR_HOST_NAME_LOOKUP;
        return;
    }
    l->serverAddress = address;
    if (l->socket == KVR_NET_NO_SOCKET) {
        TRY {
            l->socket = kvrSocketCreate();
        } CATCH(EXC_IO) {
            l->socket = KVR_NET_NO_SOCKET;
            l->status = KVR_NET_LOBBY_ERR_SOCKET_CREATION_FAILED;
        } END_TRY
        if (l->socket == KVR_NET_NO_SOCKET) return;
        if (!openStep(l, KVR_NET_LOBBY_ERR_SOCKET_BIND_FAILED, [](KVRNetLobby* x) { kvrSocketBindRandomPortIPv4(x->socket); }))
            return;
        if (!openStep(l, KVR_NET_LOBBY_ERR_SOCKET_CONFIG_FAILED, [](KVRNetLobby* x) { kvrSocketSetNonBlocking(x->socket); }))
            return;
        if (!openStep(l, KVR_NET_LOBBY_ERR_SOCKET_CONNECT_FAILED,
                      [](KVRNetLobby* x) { kvrSocketConnect(x->socket, &x->serverAddress); }))
            return;
    }
    l->framesLeft = KVR_NET_LOBBY_FRAMES;
    sendRequest(l);
}

void kvrNetLobbyStep(KVRNetLobby* l) {
    if (l->framesLeft > 0) {
        l->framesLeft--;
        // Tested before the repeat, since 0 is a multiple of 60 as well. From 600, repeats go out
        // at 540, 480 and so on down to 60, and the 600th call gives up.
        if (l->framesLeft == 0) {
            l->status = KVR_NET_LOBBY_ERR_TIMED_OUT;
            closeSocket(l);
            return;
        }
        if (l->framesLeft % KVR_NET_LOBBY_RESEND == 0) {
            sendRequest(l);
            if (l->socket == KVR_NET_NO_SOCKET) return;
        }
    }
    if (l->socket == KVR_NET_NO_SOCKET) return;
    const long n = kvrSocketReceive(l->socket, l->receive, KVR_NET_LOBBY_BUFFER, nullptr);
    if (n < 0) return;
    // Bytes 2C 01 give 300, which needs at least 8 + 4 * 300 = 1208 bytes. The largest count,
    // 15998, fills the 64000-byte buffer exactly.
    const uint32_t count = n >= 8 ? (uint32_t)(l->receive[6] | l->receive[7] << 8) : 0;
    // The count must name no more IDs than the bytes hold.
    const bool good = n > 7 && l->receive[0] == 5 && !memcmp(l->receive + 1, "Games", 5) &&
                      count <= KVR_NET_LOBBY_MAX_GAMES && (size_t)n >= 8 + 4 * (size_t)count;
    if (good) {
        memcpy(l->answer, l->receive, (size_t)n);
        l->answerLength = (uint32_t)n;
        l->status = KVR_NET_LOBBY_ERR_OK;
    } else {
        // A bad answer ends the exchange as well, but the list accepted earlier stays readable.
        fail(l, KVR_NET_LOBBY_ERR_INVALID_RESPONSE);
    }
    l->framesLeft = 0;
    closeSocket(l);
}

uint32_t kvrNetLobbyCount(const KVRNetLobby* l) {
    if (l->answerLength < 8) return 0;
    return (uint32_t)(l->answer[6] | l->answer[7] << 8);
}

uint32_t kvrNetLobbyGame(const KVRNetLobby* l, uint32_t i) {
    if (i >= kvrNetLobbyCount(l)) return 0;
    // ID 2, for example, starts at byte 8 + 4 * 2 = 16.
    const uint8_t* p = l->answer + 8 + 4 * (size_t)i;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
