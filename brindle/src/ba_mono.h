// The mono sound model: one mix channel, copied into every device channel.
#pragma once

#include "brindle_audio.h"
