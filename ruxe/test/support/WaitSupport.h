// Test helper: waiting for what another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

// Polls done() every `every` until it holds or `limit` has passed; the last
// look decides, so a zero limit looks once. Never a measure of time: the
// limit only keeps a broken test from hanging.
template <class P>
bool waitUntil(P&& done, std::chrono::duration<double> limit = std::chrono::seconds(5),
               std::chrono::duration<double> every = std::chrono::milliseconds(2)) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(every);
    }
    return done();
}
