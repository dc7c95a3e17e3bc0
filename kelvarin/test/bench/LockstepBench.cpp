// Lockstep benchmark, run by hand:
//     build/kelvarin/test/kvr_lockstep_bench [frames]
// Eight machines of one session in one process (the host and seven guests,
// latency 8, resend delay 0), each player issuing two commands a frame
// besides the sync check, with the send step every frame and every third
// frame (the interval a host sets). Datagrams go straight to the other
// machine's reader. The figures: the mean and the median cost of one
// machine's frame (reading the datagrams that reached it, its send step
// and its run step), for the host and for a guest, and the bytes a second
// (60 frames) sent over each peer link, resends included.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <vector>

#include "Disposable.h"
#include "KVRNet.h"
#include "Main.h"
#include "NetMachines.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
    std::vector<double> us;
    void add(Clock::duration d) { us.push_back(std::chrono::duration<double, std::micro>(d).count()); }
    double mean() const {
        double s = 0;
        for (double v : us) s += v;
        return us.empty() ? 0 : s / (double)us.size();
    }
    double median() {
        std::sort(us.begin(), us.end());
        return us.empty() ? 0 : us[us.size() / 2];
    }
};

// One machine's datagrams waiting on the wire reach it (counted), the rest stay.
void deliverTo(netmachines::Machines& m, size_t i, size_t* bytes, size_t* datagrams) {
    std::deque<netmachines::Datagram> rest;
    KVRNet* net = m.net(i);
    while (!m.wire.empty()) {
        netmachines::Datagram d = std::move(m.wire.front());
        m.wire.pop_front();
        if (!kvrNetAddrEquals(&m.machines[i]->address, &d.to)) {
            rest.push_back(std::move(d));
            continue;
        }
        *bytes += d.bytes.size();
        (*datagrams)++;
        kvrNetReadDatagram(net, kvrNetConnectionFor(net, &d.from), d.bytes.data(), d.bytes.size());
    }
    m.wire = std::move(rest);
}

void run(int frames, uint32_t interval, const char* what) {
    size_t bytes = 0, datagrams = 0;
    Timing host, guest;
    netmachines::Machines m({0, 1, 2, 3, 4, 5, 6, 7}, 8, interval, 0);
    for (int f = 0; f < frames; f++) {
        for (size_t i = 0; i < m.machines.size(); i++) {
            const auto start = Clock::now();
            deliverTo(m, i, &bytes, &datagrams);
            m.issue(i, &ZEF_TYPE_NetBeacon, NetBeacon{(int16_t)f, (int16_t)i, 1});
            m.issue(i, &ZEF_TYPE_NetAux4, NetAux4{});
            m.frame(i);
            (i == 0 ? host : guest).add(Clock::now() - start);
        }
    }
    printf("%s: %d frames of 8 machines, latency 8, timer %llu\n", what, frames, (unsigned long long)m.net(0)->timer);
    // Each guest has one peer, the host seven: 14 directed links.
    const double seconds = frames / 60.0;
    const double links = 2.0 * 7.0;
    printf("  frame of the host:  mean %.1f us, median %.1f us\n", host.mean(), host.median());
    printf("  frame of a guest:   mean %.1f us, median %.1f us\n", guest.mean(), guest.median());
    printf("  sent per peer link: %.0f bytes/s in %.1f datagrams/s\n", (double)bytes / seconds / links,
           (double)datagrams / seconds / links);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 6000;
    exceptionInit();
    // The machines fill the message and colour tables into the program's disposable.
    disposableInitL(LOC, &mainDisp, nullptr);
    run(frames, 0, "send step every frame");
    run(frames, 2, "send step every third frame (a host's interval 2)");
    dispose(&mainDisp);
    return 0;
}
