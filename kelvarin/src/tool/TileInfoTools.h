// The tile information tool: a map tool with its own window that shows, for
// the tile the player presses on, its position, elevation, content class,
// tree size and deposit. Closing the window ends the tool and ending the
// tool closes the window.
#pragma once

#include <stdint.h>

#include "Map.h"

struct Component;
struct Window;

struct TileInfoTool {
    Disposable disposable;
    KVRCursor cursor;  // both KVR_CURSOR_NONE until the mouse was over the map
    uint8_t active;
    Window* window;
};
// The current tool, or null.
extern TileInfoTool* tileInfoTool;

// Ends the tool when it exists, else starts it with its window.
void tileInfoWindowToggle(void);
// The text of a tile word's content class (byte 2).
const char* titContentName(KVRTileWord word);
// Rebuilds the window's grid for the tool's cursor tile.
void titMouse(TileInfoTool* tool);
// The tool's view input (the scene's current view) and render.
void titViewInput(void* tool);
void titRender(void* tool);
// The toolbar toggle "TileInfoToggle".
void kvrTileInfoBuildToolbar(Component* bar);
