#include "KVRKeys.h"

#include <stdio.h>
#include <string.h>

#include "DeclarationLookup.h"
#include "Exception.h"
#include "Format.h"
#include "Memory.h"
#include "UserFile.h"
#include "ds/PList.h"
#include "format/TextFile.h"
#include "gui/Button.h"
#include "gui/GUI.h"

const KVRKeys kvrKeysDefault = {
    {VK_W, VK_UP},  // Camera_Up
    {VK_A, VK_LEFT},  // Camera_Left
    {VK_S, VK_DOWN},  // Camera_Down
    {VK_D, VK_RIGHT},  // Camera_Right
    {VK_TAB, VK(0)},  // Camera_Go_To_Last_Event
    {VK_F5, VK(0)},  // Quick_Save
    {VK(0), VK(0)},  // Quick_Load
    {VK_ESC, VK(0)},  // Tool_Cancel
    {VK_F1, VK(0)},  // Close_All_Windows
    {VK(0), VK(0)},  // Return_To_Main_Menu
    {VK_SPACE, VK_PAUSE},  // Pause_Toggle
    {VK_F2, VK(0)},  // Save_Load_Window_Toggle
    {VK_F3, VK(0)},  // Options_Window_Toggle
    {VK_F4, VK(0)},  // Network_Window_Toggle
    {VK_F9, VK(0)},  // Event_Log_Window_Toggle
    {VK_F10, VK(0)},  // Show_Signal_Arrows_Toggle
    {VK_F11, VK(0)},  // Show_Deposits_Toggle
    {VK(0), VK(0)},  // Tile_Information_Tool_Toggle
    {VK_P, VK(0)},  // Storage_Window_Toggle
    {VK_Q, VK(0)},  // Train_Core_Window_Toggle
    {VK(0), VK(0)},  // Train_Core_Build
    {VK(0), VK(0)},  // Train_Core_Clone
    {VK_1, VK(0)},  // Your_Trains_Window_Toggle
    {VK_2, VK(0)},  // Power_Monitor_Window_Toggle
    {VK_3, VK(0)},  // Export_Dock_Window_Toggle
    {VK_4, VK(0)},  // Import_Dock_Window_Toggle
    {VK_5, VK(0)},  // Town_Window_Toggle
    {VK_E, VK(0)},  // Rail_Build
    {VK_R, VK(0)},  // Rail_Build_Vertical
    {VK_T, VK(0)},  // Rail_Build_Right
    {VK_Y, VK(0)},  // Rail_Build_Horizontal
    {VK_U, VK(0)},  // Rail_Build_Left
    {VK_F, VK(0)},  // Rail_Destroy
    {VK_G, VK(0)},  // Rail_Toggle_Electrified
    {VK_H, VK(0)},  // Rail_Toggle_High_Speed
    {VK_J, VK(0)},  // Rail_Toggle_Upgrade
    {VK_V, VK(0)},  // Rail_Build_Bridge
    {VK_B, VK(0)},  // Rail_Build_Tunnel
    {VK_N, VK(0)},  // Rail_Build_Station_Left
    {VK_M, VK(0)},  // Rail_Build_Station_Right
    {VK_I, VK(0)},  // Rail_Build_Turntable_Up_Left
    {VK_O, VK(0)},  // Rail_Build_Turntable_Up_Right
    {VK_K, VK(0)},  // Rail_Build_Turntable_Down_Left
    {VK_L, VK(0)},  // Rail_Build_Turntable_Down_Right
    {VK_COMMA, VK(0)},  // Rail_Build_Signal_One_Way
    {VK_PERIOD, VK(0)},  // Rail_Build_Signal_Back_Traversable
    {VK_SLASH, VK(0)},  // Rail_Build_Signal_Pathfinding
    {VK_Z, VK(0)},  // Landscaping_Raise
    {VK_X, VK(0)},  // Landscaping_Lower
    {VK_C, VK(0)},  // Landscaping_Flatten
    {VK_6, VK(0)},  // Cards_Window_Toggle
    {VK_7, VK(0)},  // Bonus_Cards_Window_Toggle
    {VK_8, VK(0)},  // Card_Shop_Window_Toggle
    {VK_9, VK(0)},  // Contracts_Window_Toggle
    {VK_0, VK(0)},  // Victory_Conditions_Window_Toggle
    {VK(0), VK(0)},  // Tilt_Shift_Screenshot
    {VK(0), VK(0)},  // Debug_Log_FPS
    {VK(0), VK(0)},  // Debug_Texture_Reload
};

KVRKeys kvrKeys = kvrKeysDefault;

KVRKeyGate kvrKeyGate;

namespace {

constexpr const char KEYS_FILE[] = "keys.txt";
enum { KEY_TEXT_MAX = 24 };

const ConfigFileDesc KEYS_DESC = {
    &ZEF_TYPE_KVRKeys.head, kvrDeclarationLookup, "#Kelvarin Hotkeys\n", kvrKeysWriteField, kvrKeysReadField,
};

// A member of type VK[2].
bool isKeyPair(const ZefNode* member) {
    const ZefNode* t = member->child;
    return t && t->kind == ZEF_NODE_ARRAY && t->count == 2 && t->child && t->child->kind == ZEF_NODE_NAMED &&
           strcmp(t->child->name, "VK") == 0;
}

VK* keyPairOf(const ConfigFileDesc* desc, void* record, const ZefNode* member) {
    return (VK*)zefGetPtr(desc->type, record, (int32_t)member->identifier, (int32_t)-1);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

VK parseKey(const char* text, size_t length) {
    if (length < 1 || length > KEY_TEXT_MAX) THROW(EXC_FORMAT, "Bad value length %zu", length);
    char name[KEY_TEXT_MAX + 1];
    memcpy(name, text, length);
    name[length] = 0;
    int32_t key = zefOrd_VK(name);
    if (key == 0) key = parseInt(10, text, length);
    return (VK)key;
}

void freeText(void* text) {
    char** p = (char**)text;
    if (*p) ofree(LOC, *p);
}

// Keys that still work while a text input has the keyboard.
bool worksInTextInput(int32_t key) {
    return key == VK_ESC || (key >= VK_F1 && key <= VK_F25) || key == VK_PAUSE || key == VK_MENU;
}

bool gate(bool (*slot)(void)) { return slot && slot(); }

bool qualifies(int32_t key) {
    if (keyboardFocus) return worksInTextInput(key);
    return key >= 1 && key < INPUT_KEY_COUNT;
}

bool anyKey(const VK* keys, uint8_t bits) {
    for (int i = 0; i < 2; i++)
        if (qualifies(keys[i]) && (vkState[keys[i]] & bits)) return true;
    return false;
}

bool inGameBlocked(void) {
    if (gate(kvrKeyGate.scoreScreenShowing)) return true;
    return gate(kvrKeyGate.paused) && !gate(kvrKeyGate.actionsWhilePaused);
}

// A bad line is skipped, not the rest of the file: what follows still counts
// and is written back as read.
void reportBadLine(void*) {
    fprintf(stderr, "Skipped a bad line of %s\n", KEYS_FILE);
    exceptionPrint();
    fflush(stderr);
}

}  // namespace

// ---- [SECTION] keys file ----

bool kvrKeysReadField(const ConfigFileDesc* desc, const char* value, size_t length, void* record,
                      const ZefNode* member) {
    if (!isKeyPair(member)) return false;
    const char* comma = (const char*)memchr(value, ',', length);
    if (!comma) THROW(EXC_FORMAT, "Missing comma separator");
    size_t firstLength = (size_t)(comma - value);
    while (firstLength > 0 && isBlank(value[firstLength - 1])) firstLength--;
    const char* second = comma + 1;
    const char* end = value + length;
    while (second < end && isBlank(*second)) second++;
    VK first = parseKey(value, firstLength);
    VK alternate = parseKey(second, (size_t)(end - second));
    VK* pair = keyPairOf(desc, record, member);
    pair[0] = first;
    pair[1] = alternate;
    return true;
}

bool kvrKeysWriteField(const ConfigFileDesc* desc, PList* out, void* record, const ZefNode* member) {
    if (!isKeyPair(member)) return false;
    const VK* pair = keyPairOf(desc, record, member);
    size_t nameLength = strlen(member->name);
    size_t room = nameLength + 64;
    char* line = (char*)pListTail(out, room);  // room for the line and snprintf's terminator
    const char* a = zefIndex_VK(pair[0]) >= 0 ? zefStr_VK(pair[0]) : nullptr;
    const char* b = zefIndex_VK(pair[1]) >= 0 ? zefStr_VK(pair[1]) : nullptr;
    int n;
    if (a && b) n = snprintf(line, room, "%s = %s, %s\n", member->name, a, b);
    else if (a) n = snprintf(line, room, "%s = %s, %i\n", member->name, a, (int)pair[1]);
    else if (b) n = snprintf(line, room, "%s = %i, %s\n", member->name, (int)pair[0], b);
    else n = snprintf(line, room, "%s = %i, %i\n", member->name, (int)pair[0], (int)pair[1]);
    size_t written = n < 0 ? 0 : (size_t)n < room ? (size_t)n : room - 1;
    pListAdded(out, written);
    return true;
}

void kvrKeysRead(void) {
    kvrKeys = kvrKeysDefault;
    char* text = nullptr;
    TRY {
        FINALLY(0, freeText, &text);
        text = txtRead(KEYS_FILE);
        configFileReadEach(&KEYS_DESC, text, &kvrKeys, reportBadLine, nullptr);
    } CATCH(EXC_IO_OR_FORMAT) {
        // Exactly "no such file" is silent: other input errors share the 0x40 bit.
        if (exceptionCurrent()->code != EXC_NOT_FOUND) {
            fprintf(stderr, "Failed to read keys\n");
            exceptionPrint();
            fflush(stderr);
        }
    } END_TRY
}

bool kvrKeysWrite(void) { return userFileSaveConfig(KEYS_FILE, 0644, &KEYS_DESC, &kvrKeys, "Failed to write keys\n"); }

// ---- [SECTION] key tests ----

bool kvrKeyPressedInGame(const VK* keys) { return !inGameBlocked() && anyKey(keys, INPUT_PRESSED); }

bool kvrKeyHeldInGame(const VK* keys) { return !inGameBlocked() && anyKey(keys, INPUT_HELD | INPUT_PRESSED); }

bool kvrKeyPressed(const VK* keys) {
    return !gate(kvrKeyGate.scoreScreenShowing) && anyKey(keys, INPUT_PRESSED);
}

// ---- [SECTION] key names ----

const char* kvrKeyName(int32_t key) {
    if (zefIndex_VK(key) < 0) return "Invalid VK";
    const char* name = zefStr_VK(key);
    return strncmp(name, "VK_", 3) == 0 ? name + 3 : name;
}

size_t kvrKeyTooltipSuffix(const VK* keys, char out[KVR_KEY_SUFFIX_SIZE]) {
    int n = 0;
    if (keys[0] && keys[1])
        n = snprintf(out, KVR_KEY_SUFFIX_SIZE, "\n(Hotkey: %s or %s)", kvrKeyName(keys[0]), kvrKeyName(keys[1]));
    else if (keys[0] || keys[1])
        n = snprintf(out, KVR_KEY_SUFFIX_SIZE, "\n(Hotkey: %s)", kvrKeyName(keys[0] ? keys[0] : keys[1]));
    else
        out[0] = 0;
    if (n < 0) n = 0;
    return (size_t)n < KVR_KEY_SUFFIX_SIZE ? (size_t)n : KVR_KEY_SUFFIX_SIZE - 1;
}

// ---- [SECTION] keys on components ----

namespace {

// One per bound component, owned by it through its disposal listener, where
// the slots find it: the component's own slots and Props stay the owner's,
// so a tooltip set after the binding keeps it. Each further pair bound to
// the component joins the same record, and the saved slots run once a frame.
struct HotkeyPair {
    const VK* keys;
    uint8_t triggers;  // bound with kvrKey2Button: a press runs the action
};

struct HotkeyBinding {
    void (*savedQuery)(TooltipQuery* out, Component* c);
    void (*savedUpdate)(Component* c, GuiPoint p);  // null until a pair triggers
    PList pairs;  // of HotkeyPair, in binding order
    PList text;   // of char: the last tooltip built
};

HotkeyBinding* bindingOf(Component* c) {
    for (ListenerEntry* e = c->disposable.listeners.oldest; e; e = e->newer)
        if (e->key.callback == kvrKey2ComponentDispose) return static_cast<HotkeyBinding*>(e->key.data);
    return nullptr;
}

void hotkeyTooltipQuery(TooltipQuery* out, Component* c) {
    HotkeyBinding* b = bindingOf(c);
    b->savedQuery(out, c);
    pListClear(&b->text);
    if (out->text) pListAddV(&b->text, strlen(out->text), out->text);
    for (size_t i = 0; i < b->pairs.count; i++) {
        char suffix[KVR_KEY_SUFFIX_SIZE];
        const size_t n = kvrKeyTooltipSuffix(pListAt<HotkeyPair>(&b->pairs, i)->keys, suffix);
        pListAddV(&b->text, n, suffix);
    }
    pListAddV(&b->text, 1, "");
    out->text = static_cast<const char*>(b->text.data);
}

void hotkeyButtonUpdate(Component* c, GuiPoint p) {
    HotkeyBinding* b = bindingOf(c);
    Button* button = reinterpret_cast<Button*>(c);
    for (size_t i = 0; i < b->pairs.count; i++) {
        const HotkeyPair* pair = pListAt<HotkeyPair>(&b->pairs, i);
        if (pair->triggers && kvrKeyPressedInGame(pair->keys)) {
            if (button->action) button->action(button);
            return;
        }
    }
    b->savedUpdate(c, p);
}

void bindL(Location loc, Component* c, const VK* keys, bool triggers) {
    HotkeyBinding* b = bindingOf(c);
    if (!b) {
        b = static_cast<HotkeyBinding*>(ocallocL(loc, sizeof(HotkeyBinding)));
        TRY {
            FINALLY(EXC_ANY, deferredDel, b);
            listenerAdd(&c->disposable.listeners, nullptr, kvrKey2ComponentDispose, b, nullptr, 0, 0);
        } END_TRY
        // The lists start zeroed, so the listener frees them whatever fails here.
        pListInit(&b->pairs, 2, sizeof(HotkeyPair));
        pListInit(&b->text, 64, 1);
    }
    const HotkeyPair pair{keys, (uint8_t)triggers};
    pListAddV(&b->pairs, 1, &pair);
    // Slots replaced since an earlier binding are wrapped afresh.
    if (c->tooltipQuery != hotkeyTooltipQuery) {
        b->savedQuery = c->tooltipQuery;
        c->tooltipQuery = hotkeyTooltipQuery;
    }
    if (triggers && c->update != hotkeyButtonUpdate) {
        b->savedUpdate = c->update;
        c->update = hotkeyButtonUpdate;
    }
}

}  // namespace

void kvrKey2Component(Component* c, const VK* keys) { bindL(LOC, c, keys, false); }

void kvrKey2Button(Button* button, const VK* keys) { bindL(LOC, &button->label.component, keys, true); }

void kvrKey2ComponentDispose(Listener* key, void*, int) {
    auto* b = static_cast<HotkeyBinding*>(key->data);
    pListUninit(&b->pairs);
    pListUninit(&b->text);
    ofree(LOC, b);
}

namespace {

bool buttonNamed(Component* c, const void* name) { return (c->flags & COMPONENT_BUTTON) && componentNameIs(c, name); }

}  // namespace

void kvrKeyTriggerNamed(Component* root, const char* name) {
    Component* c = root->find(root, buttonNamed, name);
    if (!c) return;
    Button* button = reinterpret_cast<Button*>(c);
    if (button->action) button->action(button);
}
