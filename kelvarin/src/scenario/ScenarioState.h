// The tutorial state of a game, kept in the scene: the running tutorial, its
// script's step and hold counter, the keyed objective lines of the
// objectives window, the hint line and the highlights of the current frame.
// The step scripts are straight sequences of stages re-evaluated from the
// top on every call; what they keep between calls lives here (and in the
// game), so that a save resumes them.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "Disposable.h"
#include "Stream.h"
#include "ds/LHMap.h"
#include "ds/PList.h"

struct Component;
struct KVRGameConf;
struct KVRIndustry;
struct KVRStructure;
struct KVRTrainStation;
struct Card;
struct Train;
struct KVRScenarioState;
typedef void (*KVRScenarioStep)(KVRScenarioState* state);

// The icon and colour the objectives window gives each line.
enum : uint32_t {
    SCN_OPEN = 0,     // still to do
    SCN_DONE = 1,     // done
    SCN_INFO = 2,     // information
    SCN_FAILED = 3,   // failed, to be redone (red)
    SCN_TIP = 4,      // tip
    SCN_GOAL = 5,     // goal reached
    SCN_WARNING = 6,  // warning
    SCN_STATUS_COUNT = 7,
};

// Message keys: up to four characters, the first the most significant byte
// ("OBJ0" is 0x4F424A30). The save keeps 32 bits of a key, so a longer key
// would resume as another line: a key is made at compile time, and one of
// more than four characters does not compile.
enum : uint32_t { SCN_KEY_CHARS = 4 };
struct ScnKey {
    uint64_t value;
    consteval ScnKey(const char* s) : value(0) {
        uint32_t n = 0;
        for (; s[n]; n++) value = value << 8 | (uint8_t)s[n];
        if (n > SCN_KEY_CHARS) throw "a message key has at most four characters";
    }
};
consteval uint64_t scnKey(const char* s) { return ScnKey(s).value; }
constexpr uint64_t scnKey(ScnKey k) { return k.value; }

// One objective line, header and text in one engine block.
struct ScenarioMessage {
    uint64_t key;
    uint32_t status;    // SCN_*
    uint32_t ticks;     // the script's own counter; 0 at creation
    uint64_t capacity;  // text bytes, terminator included
};
inline char* scnMessageText(ScenarioMessage* m) { return reinterpret_cast<char*>(m + 1); }
inline const char* scnMessageText(const ScenarioMessage* m) { return reinterpret_cast<const char*>(m + 1); }

// In map tiles (world highlights) or in GUI units of the root (GUI ones).
struct ScenarioRect {
    int32_t x, y, w, h;
};

struct KVRScenarioState {
    Disposable disposable;  // scenarioStateDispose; owns the step's tick entry and the objectives window
    uint32_t scenario;      // KVRScenario value, 0 = no tutorial
    uint32_t step;          // the script's stage, shared with scnHold
    uint32_t hold;          // calls held at the current step
    LHMap messages;         // u64 key -> ScenarioMessage*, oldest first
    const char* hint;       // the red last line, set again each frame while it applies; or null
    PList worldHighlights;  // ScenarioRect, this frame's
    PList guiHighlights;    // ScenarioRect, this frame's
    KVRScenarioStep frameCallback;  // called once per frame when set (paused or not)
    KVRScenarioStep tickStep;       // the script, run by its tick entry (kvrScenarioAttachStep)
};

enum : uint32_t {
    SCN_SAVE_VERSION = 1,
    SCN_TEXT_CAPACITY_MAX = 1024,  // a saved line's buffer, terminator included
};

// The step script's place in the tick list.
constexpr double SCN_STEP_PRIORITY = 13.0;

// The scene state's controlLocks word: one bit per family of player controls,
// a set bit disables it. The step scripts write the whole word each time they
// run; outside tutorials it is 0. Each control tests its own module's name
// for its bit (checked against this table where the state is built).
enum : uint32_t {
    KVR_LOCK_TRACK = 0x1,            // track and rail structures
    KVR_LOCK_ONE_WAY = 0x2,          // one-way signals
    KVR_LOCK_TWO_WAY = 0x4,          // back-traversable signals
    KVR_LOCK_DESTROY = 0x8,          // demolition, removing storage
    KVR_LOCK_LANDSCAPE = 0x10,       // the Landscaper
    KVR_LOCK_STORAGE = 0x20,         // storage
    KVR_LOCK_CORE_PLACEMENT = 0x80,  // placing the Train Core
    KVR_LOCK_TRAINS = 0x100,         // building, cloning and dismantling vehicles
    KVR_LOCK_REARRANGE = 0x200,      // dragging vehicles in a depot's list
    KVR_LOCK_CONNECTIONS = 0x400,    // a station's Disconnect and Reconnect
    KVR_LOCK_DISMANTLE = 0x800,      // the logging camp's Dismantle
    KVR_LOCK_GO = 0x1000,            // the go buttons
    KVR_LOCK_ORDERS = 0x2000,        // the orders button and stop after current
    KVR_LOCK_TURN = 0x4000,
    KVR_LOCK_SHUNT = 0x8000,
    KVR_LOCK_RETURN = 0x10000,       // return to core
    KVR_LOCK_CARDS = 0x20000,
    KVR_LOCK_BONUS_CARDS = 0x40000,
    KVR_LOCK_PAUSING = 0x80000,
    KVR_LOCK_TEMPERAMENT = 0x100000,
    KVR_LOCK_UPGRADES = 0x200000,    // the rail tool's electrified and high-speed toggles
};

// ---- [SECTION] the state ----

// Everything empty; the render action of the world highlights joins the
// scene's render list at 1000.0.
void kvrScenarioStateInit(KVRScenarioState* state);
void scenarioStateDispose(Disposable* state);
// The tick list calls the script once per tick after the other 13.0 actions.
void kvrScenarioAttachStep(KVRScenarioState* state, KVRScenarioStep step);
// Empties both highlight lists and clears the hint (the scene, every frame).
void kvrScenarioHighlightsClear(void);
void scenarioStateRender(void* state);
// The GUI highlights, drawn after the GUI.
void kvrScenarioStateOverlay(void);

// The texture piece of tile (x, y) of a highlighted rectangle: 1 first
// column, 2 last column, 4 first row, 8 last row; 0 for an interior tile.
uint32_t scnHighlightTileCode(const ScenarioRect& r, int32_t x, int32_t y);
// u west, u east, v north, v south of each code, in 128ths of the texture.
extern const uint8_t SCN_HIGHLIGHT_UV[16][4];

// ---- [SECTION] save section ----

// Version 1, the tutorial's identifier (empty for none), then step, hold and
// the lines oldest first.
void kvrScenarioStateSave(const KVRScenarioState* state, OutputStream* out);
// Into a freshly initialised state. Accepts versions 0 and 1; an unknown
// tutorial, a status beyond 6, a buffer above 1024 bytes or a text that does
// not fit its buffer throws 0xF00. A key met twice keeps the later line.
void kvrScenarioStateLoad(KVRScenarioState* state, InputStream* in);
// The section of scene saves before it had its own form: a u32 that was
// always 0 there. Anything else throws 0xF00.
void kvrScenarioStateLoadOld(KVRScenarioState* state, InputStream* in);

// ---- [SECTION] messages (of the current scene's state) ----

// The line with the key, created with the formatted text when missing (an
// existing line keeps its text, status and ticks).
ScenarioMessage* scnMessage(uint64_t key, const char* format, ...);
ScenarioMessage* scnMessageVA(uint64_t key, const char* format, va_list args);
// Created with an empty text and room for length characters.
ScenarioMessage* scnMessage0(uint64_t key, uint32_t length);
void scnUnmessage(uint64_t key);
// Removes lines newest first until message is the newest (all of them when
// it is not there); the newest that remains, or null.
ScenarioMessage* scnRewind(ScenarioMessage* message);
// The line with the key, or null.
ScenarioMessage* scnMessageFind(uint64_t key);

// The step gate: true while the script is to wait n calls at step s the
// first time it arrives there; false once past it.
bool scnHold(uint32_t s, uint32_t n);

// ---- [SECTION] highlights (of the current frame) ----

void scnHighlightTiles(ScenarioRect r);
bool scnHighlightStructure(const KVRStructure* structure);
bool scnHighlightComponent(Component* component);
bool scnHighlightChild(Component* container, const char* name);
bool scnHighlightGUI(const char* name);
// Every row of a train list (its list component) that shows the train,
// clipped to the list's scroll view.
void scnHighlightTrainRow(Component* list, const Train* train);
// The train's body on the map, its depot (or its row there) and its row in
// Your Trains (or that window's toolbar button).
bool scnHighlightTrain(const Train* train);
// The component with the name under container, or null.
Component* scnFindChild(Component* container, const char* name);

// ---- [SECTION] finders and setup ----

// The first train station in structure order with the name; code 1
// "No such train station: %s" without one.
KVRTrainStation* scnFindStation(const char* name);
// The first industry whose card is card, or null.
KVRIndustry* scnFindIndustryByCard(const Card* card);
// The tutorial game setup: the map size, tutorial mode, no cycles, the fixed
// docks and town hall and the starting stash.
void scnGameConf(KVRGameConf* conf, uint16_t width, uint16_t height);
