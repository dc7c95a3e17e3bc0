// The library's modules live beside this file, one file a module (ba_*.cpp).
#include "brindle_audio.h"

namespace {
[[maybe_unused]] const char baLibraryName[] = "Brindle Audio";
}
