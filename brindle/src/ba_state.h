// Library state shared by every module: the hooks, results and texts.
#pragma once

#include "brindle_audio.h"

// The library's own result codes.
enum : int {
    BA_OK = 0,
    BA_ERROR_NO_MEMORY = -1,
    BA_ERROR_ALREADY_INITIALIZED = -100,
    BA_ERROR_NOT_INITIALIZED = -99,
    BA_ERROR_BACKEND_NOT_TRIED = -98,
    BA_ERROR_THREAD = -97,
    BA_ERROR_MUTEX = -96,
    BA_ERROR_CONDITION = -95,
    BA_ERROR_INCONSISTENT = -94,
    BA_ERROR_NULL = -93,
    BA_ERROR_INDEX = -92,
    BA_ERROR_SAMPLE_FORMAT = -91,
    BA_ERROR_SPEAKER_LAYOUT = -90,
    BA_ERROR_SAMPLE_RATE = -89,
    BA_ERROR_NOT_SOURCE = -88,
    BA_ERROR_NOT_DESTINATION = -87,
    BA_ERROR_MACHINE_KIND = -86,
    BA_ERROR_NO_PULL = -85,
    BA_ERROR_FREQUENCY = -84,
    BA_ERROR_GAIN = -83,
    BA_ERROR_BUFFER_SIZE = -82,
    BA_ERROR_CHANNEL_VECTOR = -81,
    BA_ERROR_DSP_SIZE = -80,
};
