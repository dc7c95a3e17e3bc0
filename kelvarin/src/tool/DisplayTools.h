// The player's two map overlays, "Show Signal Arrows" and "Show Deposits":
// toggles of the scene's display flags, saved with the game. A tool that
// forces an overlay shows its button pressed and disabled, and leaves the
// player's own choice as it was when it ends.
#pragma once

#include <stdint.h>

struct Component;

enum : uint32_t {
    DISPLAY_DEPOSITS = 1,
    DISPLAY_SIGNAL_ARROWS = 2,
};

// Flips the bit in the player's display toggles and recomputes the flags
// the map reads: the tool's, the player's, and deposits while no Train Core
// stands (its placement needs them).
void dispToggle(uint32_t bit);
// The button of a bit shows pressed / can be pressed.
bool dispToggleIsOn(uint32_t bit);
bool dispToggleIsEnabled(uint32_t bit);
// Appends "ShowSignalArrowsToggleButton" and "ShowDepositsToggleButton".
void makeDisplayButton(Component* bar);
