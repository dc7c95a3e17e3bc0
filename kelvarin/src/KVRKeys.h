// Hotkeys: every shortcut is one field of a reflected record, an action with
// two keys either of which triggers it, read from "keys.txt" in the user
// directory at start-up and written back at exit; the key tests that the
// game asks each frame; the tooltip text that names an action's keys.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Disposable.h"
#include "Zef.h"
#include "format/ConfigFile.h"
#include "tk/Input.h"

// ---- [SECTION] reflected record ----

// The field order is the order of the file's lines. 0 = no key.
ZEF_RECORD struct KVRKeys {
    VK Camera_Up[2];
    VK Camera_Left[2];
    VK Camera_Down[2];
    VK Camera_Right[2];
    VK Camera_Go_To_Last_Event[2];
    VK Quick_Save[2];
    VK Quick_Load[2];
    VK Tool_Cancel[2];
    VK Close_All_Windows[2];
    VK Return_To_Main_Menu[2];
    VK Pause_Toggle[2];
    VK Save_Load_Window_Toggle[2];
    VK Options_Window_Toggle[2];
    VK Network_Window_Toggle[2];
    VK Event_Log_Window_Toggle[2];
    VK Show_Signal_Arrows_Toggle[2];
    VK Show_Deposits_Toggle[2];
    VK Tile_Information_Tool_Toggle[2];
    VK Storage_Window_Toggle[2];
    VK Train_Core_Window_Toggle[2];
    VK Train_Core_Build[2];
    VK Train_Core_Clone[2];
    VK Your_Trains_Window_Toggle[2];
    VK Power_Monitor_Window_Toggle[2];
    VK Export_Dock_Window_Toggle[2];
    VK Import_Dock_Window_Toggle[2];
    VK Town_Window_Toggle[2];
    VK Rail_Build[2];
    VK Rail_Build_Vertical[2];
    VK Rail_Build_Right[2];
    VK Rail_Build_Horizontal[2];
    VK Rail_Build_Left[2];
    VK Rail_Destroy[2];
    VK Rail_Toggle_Electrified[2];
    VK Rail_Toggle_High_Speed[2];
    VK Rail_Toggle_Upgrade[2];
    VK Rail_Build_Bridge[2];
    VK Rail_Build_Tunnel[2];
    VK Rail_Build_Station_Left[2];
    VK Rail_Build_Station_Right[2];
    VK Rail_Build_Turntable_Up_Left[2];
    VK Rail_Build_Turntable_Up_Right[2];
    VK Rail_Build_Turntable_Down_Left[2];
    VK Rail_Build_Turntable_Down_Right[2];
    VK Rail_Build_Signal_One_Way[2];
    VK Rail_Build_Signal_Back_Traversable[2];
    VK Rail_Build_Signal_Pathfinding[2];
    VK Landscaping_Raise[2];
    VK Landscaping_Lower[2];
    VK Landscaping_Flatten[2];
    VK Cards_Window_Toggle[2];
    VK Bonus_Cards_Window_Toggle[2];
    VK Card_Shop_Window_Toggle[2];
    VK Contracts_Window_Toggle[2];
    VK Victory_Conditions_Window_Toggle[2];
    VK Tilt_Shift_Screenshot[2];
    VK Debug_Log_FPS[2];
    VK Debug_Texture_Reload[2];
};
ZEF_RECORD_INFO(KVRKeys);

// ---- [SECTION] keys file ----

ZEF_VAR extern const KVRKeys kvrKeysDefault;
ZEF_VAR extern KVRKeys kvrKeys;

// kvrKeys = the defaults, then what "keys.txt" in the working directory
// says; a missing file is silent, a bad line is reported on standard error
// and the actions read before it keep their values.
void kvrKeysRead(void);
// Writes "keys.txt"; a failure is reported on standard error and false
// comes back (the old file is kept whole).
bool kvrKeysWrite(void);

// The keys descriptor's field reader and writer, for the options screen's
// own use and the tests.
bool kvrKeysReadField(const ConfigFileDesc* desc, const char* value, size_t length, void* record,
                      const ZefNode* member);
bool kvrKeysWriteField(const ConfigFileDesc* desc, PList* out, void* record, const ZefNode* member);

// ---- [SECTION] key tests ----

// What the tests need of the game scene, as slots that it fills in (each
// NULL slot reads as false): the score screen shows; the game is paused; the
// pause mode is "Allow actions while paused". A text input with the keyboard
// is the GUI's keyboardFocus.
struct KVRKeyGate {
    bool (*scoreScreenShowing)(void);
    bool (*paused)(void);
    bool (*actionsWhilePaused)(void);
};
extern KVRKeyGate kvrKeyGate;

// An in-game action was triggered this frame (false on the score screen and
// while paused, unless the pause mode allows actions).
bool kvrKeyPressedInGame(const VK* keys);
// An in-game action's key is down this frame (camera movement).
bool kvrKeyHeldInGame(const VK* keys);
// An action that also works while paused was triggered this frame.
bool kvrKeyPressed(const VK* keys);

// ---- [SECTION] key names ----

// The key's enumerator name without "VK_" ("F5", "SPACE"), or "Invalid VK".
const char* kvrKeyName(int32_t key);
enum { KVR_KEY_SUFFIX_SIZE = 48 };
// The tooltip suffix naming the pair: "\n(Hotkey: F2)", "\n(Hotkey: W or UP)",
// or "" without keys; cut to fit. Returns its length.
size_t kvrKeyTooltipSuffix(const VK* keys, char out[KVR_KEY_SUFFIX_SIZE]);

// ---- [SECTION] keys on components ----

struct Component;
struct Button;

// Adds the names of the pair's keys to the component's tooltip. The pair
// is read when the tooltip is asked for, so rebinding shows at once. A
// component may take several pairs, each adding its names; the tooltip Prop
// stays the owner's to set at any time.
void kvrKey2Component(Component* c, const VK* keys);
// The same, and the button's action runs in a frame in which the pair is
// pressed (the rules of kvrKeyPressedInGame): once a frame, whichever of its
// pairs are pressed, in place of that frame's update.
void kvrKey2Button(Button* button, const VK* keys);
// Runs the action of the descendant button (COMPONENT_BUTTON) named name
// (exact); nothing when there is none, other components of that name
// included.
void kvrKeyTriggerNamed(Component* root, const char* name);
// The disposal listener that frees a binding.
void kvrKey2ComponentDispose(Listener* key, void* source, int argument);
