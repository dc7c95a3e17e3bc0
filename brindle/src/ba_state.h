// Library state shared by every module: the hooks and the result codes,
// all of them published in brindle_audio.h.
#pragma once

#include "brindle_audio.h"
