// The names and window rectangles of a screen's named components, for the
// programs that play the game by its input: with the environment variable
// KVR_GUI_NAMES set to a file, the screens write one line per named
// component ("name x y w h", window pixels, top left origin) whenever the
// list changes. The file is written whole (a new file renamed over it). The
// game screen writes a second file beside it, the same name with ".tiles"
// appended: its state and the window pixel of each map tile in view
// (kvrObsTilesWrite in Observation.h).
#pragma once

#include <stdio.h>

#include "gui/Component.h"

// Prints the lines for root's tree, in the tree's search order.
void guiNamesPrint(FILE* out, Component* root);
// Writes the list to the file that KVR_GUI_NAMES names, if any and changed;
// more, when given, prints lines of the same form after the components'
// (the game screen's world: the tile under the pointer, the structures).
void guiNamesWrite(Component* root, void (*more)(FILE* out) = nullptr);
// Writes text (size bytes, malloc'd, taken) whole to the file KVR_GUI_NAMES
// names with suffix appended, if the variable is set and text differs from
// *last (what the file holds, malloc'd, kept there). False when nothing was
// written because the variable is unset or the write failed.
bool guiNamesWriteText(const char* suffix, char* text, size_t size, char** last);
