// The relay server under load on loopback, run by hand (not by the tests):
//   build/kelvarin/test/kvr_server_bench [seconds=60] [games=200] [guests=2]
// starts `kelvarin server` as its own process, announces the games from
// hosts spread over a few loopback addresses, joins two guests to each and
// has every guest send two commands a frame (60 frames a second) for the
// time given; every member acknowledges what it hears. It prints the
// server's passes per second, the datagrams it took in and the messages it
// relayed, its resident memory at the end, and the commands that did not
// reach a member that should have had them (after two seconds to settle).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Disposable.h"
#include "Exception.h"
#include "KVRIO.h"
#include "KVRNet.h"
#include "Memory.h"
#include "SelfDir.h"
#include "net/KVRNetCommon.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

std::string readFile(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

template <class T>
Bytes encode(const ZefRecord* d, const T* record, uint32_t seq, uint8_t slot, bool sync, uint8_t delay) {
    KVRNetMessage* m = kvrNetMessageNew(d, seq, slot, sync, delay);
    if (record) memcpy(kvrNetPayload(m), record, sizeof *record);
    uint8_t b[KVR_NET_DATAGRAM_SIZE];
    MemoryBuffer mb{sizeof b, b};
    OutputStream out = fixedMemoryOutputStream(&mb);
    kvrNetMessageWrite(m, &out);
    kvrNetMessageFree(m);
    return Bytes(b, b + out.written);
}

struct Member {
    uint32_t socket = KVR_NET_NO_SOCKET;
    uint32_t game = 0;      // index
    uint8_t slot = 127;     // 0 host, 1.. guests
    uint32_t gameID = 0;    // host: from the server
    uint32_t joinerID = 0;  // guest: from its state message
    bool ready = false;     // host: announced; guest: synced
    uint32_t nextSeq = 0;   // guest: its next command
    std::vector<std::vector<bool>> heard;  // by slot: command sequence numbers heard
    std::vector<bool> acked;               // guest: its commands the server acknowledged
    uint32_t lowUnacked = 0;
    uint64_t duplicates = 0;
};

KVRNetAddr serverAddr;

void sendTo(Member& m, const Bytes& d) {
    KVRNetConnection c{};
    c.address = serverAddr;
    TRY {
        kvrNetConnectionTransmitBuffer(m.socket, false, &c, d.size(), d.data());
    } CATCH(EXC_IO) {
    } END_TRY
}

// Reads what waits for the member: acknowledges every message, and reports
// the kinds that move the set-up on.
template <class F>
void drain(Member& m, F onMessage) {
    uint8_t b[2048];
    for (long n; (n = kvrSocketReceive(m.socket, b, sizeof b, nullptr)) >= 0;) {
        std::vector<uint32_t> acks;
        InputStream in = memoryInputStream((size_t)n, b);
        TRY {
            while (in.remaining > 0) {
                const uint8_t k = kvrIOReadU8(&in);
                if (k == 0) continue;
                char name[256];
                kvrIOReadStrN(&in, k, name);
                if (!strcmp(name, "Ack")) {
                    const uint8_t words = kvrIOReadU8(&in);
                    for (uint8_t i = 0; i < words; i++) {
                        const uint32_t w = kvrIOReadU(&in);
                        const uint32_t seq = w & KVR_NET_SEQUENCE_MASK;
                        if (!(w & KVR_NET_SYNC_BIT) && ((w >> 24) & 0x7F) == m.slot && seq < m.acked.size())
                            m.acked[seq] = true;
                    }
                    continue;
                }
                if (!strcmp(name, "Cur")) {
                    kvrNetReadCur(&in);
                    continue;
                }
                KVRNetMessage* msg = kvrNetMessageRead(&in, name);
                acks.push_back(msg->sequenceWord);
                onMessage(m, msg, name);
                kvrNetMessageFree(msg);
            }
        } CATCH(EXC_IO_OR_FORMAT) {
        } END_TRY
        for (size_t i = 0; i < acks.size(); i += KVR_NET_ACK_ROOM) {
            const size_t k = std::min<size_t>(KVR_NET_ACK_ROOM, acks.size() - i);
            Bytes a{3, 'A', 'c', 'k', (uint8_t)k};
            for (size_t j = 0; j < k; j++)
                for (int s = 0; s < 4; s++) a.push_back((uint8_t)(acks[i + j] >> (8 * s)));
            sendTo(m, a);
        }
    }
}

long rssKiB(pid_t pid) {
    std::istringstream s(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(s, line))
        if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
    return -1;
}

long argOf(int argc, char** argv, const char* key, long fallback) {
    const size_t n = strlen(key);
    for (int i = 1; i < argc; i++)
        if (!strncmp(argv[i], key, n) && argv[i][n] == '=') return atol(argv[i] + n + 1);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    exceptionInit();
    const long seconds = argOf(argc, argv, "seconds", 60), games = argOf(argc, argv, "games", 200),
               guests = argOf(argc, argv, "guests", 2);
    static Disposable root;
    disposableInitL(LOC, &root, nullptr);
    kvrNetMessageTablesInit(&root);

    // A free port, then the server on it.
    const uint32_t probe = kvrSocketCreate();
    kvrSocketBindIPv4(probe, 0x7F000001, 0);
    const uint16_t port = kvrSocketLocalPort(probe);
    kvrSocketClose(probe);
    const std::string log = testdir::selfDir() + "/server-bench.log";
    const std::string exe = testdir::appFolder() + "/kelvarin";
    const std::string portWord = "port=" + std::to_string(port);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        unsetenv("DISPLAY");
        execl(exe.c_str(), "kelvarin", "server", portWord.c_str(), (char*)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 200 && readFile(log).find("Server Port") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    serverAddr = kvrNetAddrIPv4(0x7F000001, port);

    // Hosts on 127.0.1.x, guests on 127.0.2.x: the server caps games and
    // pending joins per address.
    std::vector<Member> members;
    members.reserve((size_t)(games * (guests + 1)));
    for (long g = 0; g < games; g++)
        for (long k = 0; k <= guests; k++) {
            Member m;
            m.socket = kvrSocketCreate();
            kvrSocketSetNonBlocking(m.socket);
            const uint32_t address = k == 0 ? 0x7F000101 + (uint32_t)(g / 10) : 0x7F000201 + (uint32_t)((g * guests + k) / 20);
            kvrSocketBindIPv4(m.socket, address, 0);
            m.game = (uint32_t)g;
            m.slot = (uint8_t)k;
            m.heard.assign((size_t)guests + 1, {});
            members.push_back(m);
        }
    auto hostOf = [&](const Member& m) -> Member& { return members[m.game * (guests + 1)]; };
    uint32_t control = 1;
    auto setUp = [&](Member& m, KVRNetMessage* msg, const char* name) {
        const void* p = kvrNetPayload(msg);
        if (!strcmp(name, "AnnounceOK")) {
            m.gameID = static_cast<const NetAnnounceOK*>(p)->gameID;
            m.ready = true;
        } else if (!strcmp(name, "Join")) {
            const auto* j = static_cast<const NetJoin*>(p);
            for (const Member& o : members)
                if (o.game == m.game && o.joinerID == j->joinerID) return;  // a repeat
            // The guest's slot follows from the order of the members: its
            // joiner ID tells which one asked.
            for (Member& o : members)
                if (o.game == m.game && o.slot > 0 && o.joinerID == 0 && !o.ready) {
                    NetSynN n{};
                    n.joinerID = j->joinerID;
                    n.count = 1;
                    n.version = KVR_NET_VERSION;
                    n.latency = 4;
                    o.joinerID = j->joinerID;
                    sendTo(m, encode(&ZEF_TYPE_NetSynN, &n, control++, 0, true, o.slot));
                    break;
                }
        } else if (!strcmp(name, "SynN")) {
            m.ready = true;
        } else if (!strcmp(name, "Stp")) {
            const uint8_t slot = kvrNetMessageSlot(msg);
            const uint32_t seq = msg->sequenceWord & KVR_NET_SEQUENCE_MASK;
            if (slot < m.heard.size()) {
                std::vector<bool>& h = m.heard[slot];
                if (h.size() <= seq) h.resize(seq + 1);
                if (h[seq]) m.duplicates++;
                h[seq] = true;
            }
        }
    };

    const auto t0 = Clock::now();
    // Announce, then join one guest of each game at a time (the host names
    // the slots in the order the requests come).
    for (int round = 0; round < 400; round++) {
        bool all = true;
        for (Member& m : members) {
            if (m.slot != 0 || m.ready) continue;
            all = false;
            if (round % 10 == 0) {
                NetAnnounce a{};
                a.netVersion = KVR_NET_VERSION;
                a.randomID = 1000 + m.game;
                a.initialResendDelay = 4;
                a.userCharacters[0] = (uint8_t)('A' + m.game % 26);
                a.userCharacters[1] = (uint8_t)('A' + (m.game / 26) % 26);
                sendTo(m, encode(&ZEF_TYPE_NetAnnounce, &a, control++, 0, true, 127));
            }
        }
        for (Member& m : members) drain(m, setUp);
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    for (long k = 1; k <= guests; k++) {
        for (int round = 0; round < 400; round++) {
            bool all = true;
            // Unanswered requests are repeated, as a guest's are.
            for (Member& m : members) {
                if (m.slot != k || m.ready || round % 30 != 0) continue;
                const NetJoin j{0, hostOf(m).gameID, 0};
                sendTo(m, encode(&ZEF_TYPE_NetJoin, &j, 1, 127, true, 0));
            }
            for (Member& m : members) drain(m, setUp);
            for (Member& m : members) all = all && (m.slot != k || m.ready);
            if (all) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    size_t ready = 0;
    for (const Member& m : members) ready += m.ready;
    printf("set up %zu of %zu members in %.1f s\n", ready, members.size(),
           std::chrono::duration<double>(Clock::now() - t0).count());

    // The load: two commands a frame from every guest; what the server has
    // not acknowledged after a sixth of a second goes again, as a peer's does.
    uint64_t sent = 0, resent = 0;
    auto resend = [&](Member& m, uint32_t upTo) {
        while (m.lowUnacked < upTo && m.acked[m.lowUnacked]) m.lowUnacked++;
        for (uint32_t q = m.lowUnacked, n = 0; q < upTo && n < 64; q++)
            if (!m.acked[q]) {
                sendTo(m, encode<NetStp>(&ZEF_TYPE_NetStp, nullptr, q, m.slot, false, 1));
                resent++, n++;
            }
    };
    for (Member& m : members) m.acked.assign((size_t)(seconds * 60 * 2 + 2), false);
    const auto start = Clock::now();
    auto next = start;
    for (long frame = 0; frame < seconds * 60; frame++) {
        for (Member& m : members) {
            if (m.slot == 0 || !m.ready) continue;
            for (int i = 0; i < 2; i++) {
                sendTo(m, encode<NetStp>(&ZEF_TYPE_NetStp, nullptr, m.nextSeq++, m.slot, false, 1));
                sent++;
            }
        }
        for (Member& m : members) drain(m, setUp);
        if (frame % 10 == 9)
            for (Member& m : members)
                if (m.slot && m.ready && m.nextSeq > 20) resend(m, m.nextSeq - 20);
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Two seconds for resends to fill the gaps.
    for (int i = 0; i < 120; i++) {
        for (Member& m : members) drain(m, setUp);
        if (i % 10 == 9)
            for (Member& m : members)
                if (m.slot && m.ready) resend(m, m.nextSeq);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }

    uint64_t expected = 0, heard = 0, duplicates = 0;
    for (const Member& m : members) {
        duplicates += m.duplicates;
        for (const Member& o : members) {
            if (o.game != m.game || o.slot == m.slot || o.slot == 0 || !o.ready || !m.ready) continue;
            expected += o.nextSeq;
            const std::vector<bool>& h = m.heard[o.slot];
            for (size_t s = 0; s < h.size() && s < o.nextSeq; s++) heard += h[s];
        }
    }
    const long rss = rssKiB(pid);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string summary;
    {
        std::istringstream s(readFile(log));
        std::string line;
        while (std::getline(s, line))
            if (line.rfind("Passes ", 0) == 0) summary = line;
    }
    printf("load %.1f s: %llu commands sent by %ld guests (%llu sent again), %llu of %llu deliveries heard "
           "(%llu missing), %llu heard twice\n",
           loadSeconds, (unsigned long long)sent, games * guests, (unsigned long long)resent, (unsigned long long)heard,
           (unsigned long long)expected, (unsigned long long)(expected - heard), (unsigned long long)duplicates);
    unsigned long long passes = 0;
    double serverSeconds = 0;
    sscanf(summary.c_str(), "Passes %llu in %lf", &passes, &serverSeconds);
    printf("server: %s\n", summary.c_str());
    printf("server: %.1f passes a second, resident memory at the end %ld KiB, exit %d\n",
           serverSeconds > 0 ? passes / serverSeconds : 0.0, rss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    for (Member& m : members) kvrSocketClose(m.socket);
    return 0;
}
