// The network window (F4 in a game): host or leave a session, the player
// colour, the announcement initials, the latency, the game's passcode, and
// the player list with each player's connection quality. Everything shown
// is read from the session every frame.
#pragma once

#include <stdint.h>

struct KVRNet;
struct Window;

// The window, opened into *ref (cleared when it is disposed).
void netWindowOpen(Window** ref);

// What the window shows, as functions of the session (tests read them).
const char* netModeText(uint32_t mode);
const char* netStatusText(const KVRNet* net);
// Black on a light colour, white on a dark one.
uint32_t netTextColourOn(uint32_t argb);

enum : uint8_t {
    NET_QUALITY_UNKNOWN = 0,
    NET_QUALITY_OK = 1,
    NET_QUALITY_SLOW = 2,
    NET_QUALITY_BAD = 3,
};
enum : uint32_t { NET_QUALITY_HOLD_FRAMES = 90 };

// The quality of a player's connection now: bad when silent for more than
// 90 frames, else OK while its commands reach past the current tick.
uint8_t netQualityMeasure(KVRNet* net, uint8_t slot, uint64_t frame);
// A row's shown quality after a measurement: worse (or the same) at once,
// better only after more than 90 frames since the last change.
void netQualityApply(uint8_t* quality, uint64_t* changed, uint8_t measured, uint64_t frame);
// The latency slider: shown value, and a value set (the host also tells
// every machine, unless the left button is held: the drag is not over).
int32_t netLatencyGet(void);
void netLatencySet(int32_t value, bool buttonHeld);
