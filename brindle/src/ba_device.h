// Back ends and devices: the library's side of libsoundio.
#pragma once

#include "brindle_audio.h"

#include <soundio/soundio.h>

// libsoundio's back end for a published number, or SoundIoBackendNone when
// this build of libsoundio has no such back end.
SoundIoBackend baToSoundioBackend(int published);
// The published number of a libsoundio back end.
int baFromSoundioBackend(SoundIoBackend backend);

// Dispatcher-side procedures (argument NULL).
int baInitializeImpl(void* argument);
int baUninitializeImpl(void* argument);
int baRefreshDeviceListImpl(void* argument);
// Opens the sink's stream: on the requested device, or on the fallback device
// after a failure. Dispatcher side.
int baOpenSinkImpl(void* sink);
