// Brindle Audio: the plain function interface of libbrindle_audio.
// Every exported function is declared once here with its contract.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define BA_EXTERN extern "C"
#else
#define BA_EXTERN extern
#endif
#define BA_API BA_EXTERN __attribute__((visibility("default")))
