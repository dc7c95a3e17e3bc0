// Export marker of the engine's interface: every name declared with RUXE_API is
// exported from libruxe by its plain name (C linkage); the rest stays hidden.
#pragma once

#define RUXE_API extern "C" __attribute__((visibility("default")))

// printf-style argument checking for the engine's formatting calls.
#define RUXE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
