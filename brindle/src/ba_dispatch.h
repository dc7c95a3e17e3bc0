// Dispatchers: where the library's host-side work runs and how it is serialised.
#pragma once

#include "brindle_audio.h"

// How often the thread-safe dispatcher wakes at the latest.
constexpr long BA_DISPATCH_WAKE_NS = 33000000L;
// The thread-safe kind with another period (nanoseconds).
int baNewThreadSafeDispatcherWaking(BaDispatcher** out, long wakeNs);
// The thread-unsafe dispatcher drains the Down rings on every this-many-plus-one unlock.
constexpr int BA_UNSAFE_FLUSH_EVERY = 32;
