// Several machines of one session in one process, without sockets: each a
// KVRNet record of its own, the host in slot 0 holding a connection to every
// guest, each guest one connection to the host. Datagrams go through the
// codec's sink into a list and reach the other machine's reader when the
// test delivers them, so a test decides what arrives and when. The session
// starts as if every guest had joined at tick 0 (the join itself is not
// built here): every machine knows every player, with base tick 0.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Directories.h"
#include "KVRNet.h"
#include "Main.h"
#include "net/KVRNetCommon.h"

namespace netmachines {

// Every load starts the music, which builds a synthesizer from the whole
// sound font; runs that load many games run with an application folder
// whose playlists are empty (the game's other files are read before).
struct QuietApplicationDir {
    char* saved;
    QuietApplicationDir() : saved(appDir) {
        const std::string dir = std::string(userDir) + "/quiet-app";
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/music").c_str(), 0755);
        for (const char* list : {"/music/syncOn.m3u8", "/music/syncOff.m3u8"}) fclose(fopen((dir + list).c_str(), "w"));
        appDir = strdup(dir.c_str());
    }
    ~QuietApplicationDir() {
        free(appDir);
        appDir = saved;
    }
};

// What start-up's autoload pass fills: the message tables and the colour table, once per program.
inline void netTables() {
    static bool done = false;
    if (!done) {
        kvrNetMessageTablesInit(&mainDisp);
        kvrNetColorTableInit(&mainDisp);
    }
    done = true;
}

struct Datagram {
    KVRNetAddr from, to;
    std::vector<uint8_t> bytes;
};

struct Machine {
    KVRNet net;
    KVRNetAddr address;
    uint8_t slot;
};

class Machines {
public:
    std::vector<std::unique_ptr<Machine>> machines;
    std::deque<Datagram> wire;
    // Set: a datagram the filter refuses is lost.
    std::function<bool(const Datagram&)> filter;

    // One machine per slot, the first the host.
    Machines(std::vector<uint8_t> slots, uint32_t latency, uint32_t interval, uint32_t resendDelay) {
        netTables();
        active() = this;
        kvrNetDatagramSink = sink;
        for (uint8_t s : slots) {
            auto m = std::make_unique<Machine>();
            kvrNetInit(&m->net);
            m->slot = s;
            m->address = kvrNetAddrIPv4(0x7F000001, (uint16_t)(20000 + s));
            machines.push_back(std::move(m));
        }
        for (size_t i = 0; i < machines.size(); i++) {
            KVRNet* net = &machines[i]->net;
            kvrNetSessionBegin(net, i == 0 ? KVR_NET_MODE_HOST : KVR_NET_MODE_GUEST, latency, interval, resendDelay);
            if (i != 0) {
                kvrNetPlayerIdentify(&net->localPlayer, net, machines[i]->slot);
                net->result = KVR_NET_RESULT_OK;
                net->serverConnection = kvrNetConnectionFor(net, &machines[0]->address);
                net->serverConnection->state = KVR_NET_CONN_ACTIVE;
            }
            for (size_t j = 0; j < machines.size(); j++) {
                if (j == i) continue;
                KVRNetPlayer* p = static_cast<KVRNetPlayer*>(ocallocL(LOC, sizeof(KVRNetPlayer)));
                kvrNetPlayerInit(p, 0);
                kvrNetPlayerIdentify(p, net, machines[j]->slot);
                if (i == 0) {
                    KVRNetConnection* c = kvrNetConnectionFor(net, &machines[j]->address);
                    c->state = KVR_NET_CONN_ACTIVE;
                    c->slot = machines[j]->slot;
                    p->connection = c;
                } else if (j == 0) {
                    p->connection = net->serverConnection;
                }
            }
        }
    }
    ~Machines() {
        for (auto& m : machines) kvrNetDispose(&m->net);
        kvrNetDatagramSink = nullptr;
        kvrNetSetCurrent(nullptr);
        active() = nullptr;
    }

    KVRNet* net(size_t i) { return &machines[i]->net; }
    Machine* bySlot(uint8_t slot) {
        for (auto& m : machines)
            if (m->slot == slot) return m.get();
        return nullptr;
    }
    // The connection of machine i to machine j (the host's to a guest, a guest's to the host).
    KVRNetConnection* connection(size_t i, size_t j) {
        return kvrNetConnectionFor(net(i), &machines[j]->address);
    }
    // Issues a command as machine i's player.
    template <class T>
    void issue(size_t i, const ZefRecord* d, const T& record) {
        kvrNetSetCurrent(net(i));
        kvrNetActionImpl(d, &record);
        kvrNetSetCurrent(nullptr);
    }
    // Every datagram on the wire reaches its machine (those sent meanwhile too).
    void deliver() {
        while (!wire.empty()) {
            Datagram d = std::move(wire.front());
            wire.pop_front();
            if (filter && !filter(d)) continue;
            for (auto& m : machines)
                if (kvrNetAddrEquals(&m->address, &d.to)) {
                    KVRNetConnection* c = kvrNetConnectionFor(&m->net, &d.from);
                    kvrNetReadDatagram(&m->net, c, d.bytes.data(), d.bytes.size());
                }
        }
    }
    // One frame of machine i as the transport runs it: send, then run.
    bool frame(size_t i) {
        kvrNetSendStep(net(i));
        return kvrNetRunStep(net(i));
    }
    // One frame of every machine, then the wire delivered.
    void frameAll() {
        for (size_t i = 0; i < machines.size(); i++) frame(i);
        deliver();
    }

private:
    static Machines*& active() {
        static Machines* m = nullptr;
        return m;
    }
    static void sink(const KVRNetConnection* to, const uint8_t* bytes, size_t length) {
        Machines* self = active();
        for (auto& m : self->machines) {
            if (!lhMapContainsConnection(&m->net, to)) continue;
            self->wire.push_back(Datagram{m->address, to->address, std::vector<uint8_t>(bytes, bytes + length)});
            return;
        }
    }
    static bool lhMapContainsConnection(KVRNet* net, const KVRNetConnection* c) {
        if (!net->connections.buckets) return false;
        for (LHMapEntry* e = net->connections.oldest; e; e = e->newer)
            if (e->value.v == c) return true;
        return false;
    }
};

}  // namespace netmachines
