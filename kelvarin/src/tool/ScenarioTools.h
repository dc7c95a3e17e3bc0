// The "Scenario Objectives" window: the running tutorial's lines oldest at
// the top, each with the icon and colour of its status, and the script's
// hint as a red last line. The rows follow the state's lines every frame;
// the window belongs to the tutorial state and goes with it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gui/Component.h"

struct Label;
struct ScenarioMessage;
struct Window;

// Opens the window or raises the open one, scrolled to its end.
Window* kvrScenarioToolsShowWindow(void);
// Closes the open window, else opens it.
void kvrScenarioToolsToggleWindow(void);
// The open window, or null.
Window* kvrScenarioToolsWindow(void);
// The row of a line (null: the hint row) at index of the list, its
// separator after it.
Label* kvrScenarioMessageAdd(ScenarioMessage* message, size_t index);
// The list's per-frame update: rows in line with the state's lines.
void scnListUpdate(Component* list, GuiPoint mouse);
