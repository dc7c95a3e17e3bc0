// Export marker of the engine's interface: every name declared with RUXE_API is
// exported from libruxe by its plain name (C linkage); the rest stays hidden.
// On Windows the engine is built into the executable: plain C linkage only.
#pragma once

#ifdef _WIN32
#define RUXE_API extern "C"
// The C++ runtime there prints through its own (C99) printf.
#define RUXE_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define RUXE_API extern "C" __attribute__((visibility("default")))
// printf-style argument checking for the engine's formatting calls.
#define RUXE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif
