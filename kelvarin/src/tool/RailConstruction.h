// Rail construction: the Rail Builder tool, its "Railroad Construction"
// window with the mode buttons and toggles, the per-mode options windows,
// the rail hotkeys and tutorial locks, the settings that the game scene
// keeps and saves, and the two commands that lay and remove lines of track
// and signals (NetRBDrawLine, NetRBPlaceSignal) with the tile walk that
// both the preview and the handlers run.
//
// The tool never changes the game: it previews its line every frame into
// its own tile layers and, on release, issues a command through
// kvrNetActionImpl. The handlers check every tile, pay each tile's price
// from the Train Core's stash (refunds are credited) and write the tile
// words through the map, which marks chunks dirty and tells trains whose
// routes cross the tile to plan again.
//
// The structure modes issue their own commands: NetRBBridge, NetRBTunnel,
// NetRBTurntable, NetRBTrainStation, NetRBTrunc (shorten or remove a
// station) and NetRBConvert (upgrade or convert existing track). Their
// checks (rbBridgeCheck, rbTunnelCheck, rbTurntableCheck, rbStationCheck,
// rbConvertScan) are what both the preview and the handler run, so both
// refuse for the same reasons and the price previewed is the price paid;
// removals credit what their preview shows. Turntables, bridges and
// tunnels are removed through NetSBDestroy (tool/StructureBuild).
//
// The demolition mode previews and issues NetDestroy through the
// demolition scan (tool/Destruction).
//
// The settings, locks, prices, tile walk and command handlers are built in
// tool/RailCommands.cpp; the tool, its windows and the hotkeys in
// tool/RailConstruction.cpp.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "KVRNetMessage.h"
#include "Map.h"
#include "Resources.h"
#include "Stream.h"
#include "Zef.h"
#include "format/BMFont.h"
#include "tiles/TileLayers.h"
#include "structures/Portal.h"
#include "tool/Destruction.h"

struct Button;
struct Component;
struct KVRView;
struct Window;

// ---- [SECTION] modes and settings ----

ZEF_ENUM typedef enum : uint32_t {
    RCM_NONE = 0 ZEF_VALUES(""),
    RCM_MULTI = 1 ZEF_VALUES("Build tracks in any direction"),
    RCM_VERT = 2 ZEF_VALUES("Build tracks in the illustrated direction"),
    RCM_DIAGR = 3 ZEF_VALUES("Build tracks in the illustrated direction"),
    RCM_HOR = 4 ZEF_VALUES("Build tracks in the illustrated direction"),
    RCM_DIAGL = 5 ZEF_VALUES("Build tracks in the illustrated direction"),
    RCM_TURNTABLE = 6 ZEF_VALUES("Build train turntables"),
    RCM_SIGNAL = 7 ZEF_VALUES("Add signals to tracks"),
    RCM_STATION = 8 ZEF_VALUES("Build train stations"),
    RCM_BRIDGE = 9 ZEF_VALUES("Build railway bridges"),
    RCM_TUNNEL = 10 ZEF_VALUES("Build railway tunnels"),
    RCM_CONVERT = 11 ZEF_VALUES("Upgrade existing railroads"),
    RCM_DESTROY = 12 ZEF_VALUES("Destroy things"),
} RailConstructionMode;
ZEF_ENUM_INFO(RailConstructionMode, const char* tooltip;);

// Line mode bit: signals follow the track.
inline constexpr uint32_t RCM_FOLLOW = 0x80;
enum : uint32_t {
    RCS_SPACING_MIN = 1,
    RCS_SPACING_MAX = 10,
};

// Seven little-endian words, written into saves as they are in memory.
struct RailConstructionSettings {
    uint32_t mode;  // the active mode; 0 while no rail builder is current
    uint8_t removeMode;
    uint8_t highSpeed;
    uint8_t electrified;
    uint8_t signal2;        // 0 one-way signals, 1 back-traversable
    uint32_t signalSpacing;  // tiles between dragged signals, 1..10
    uint32_t turntableDir;   // 0..3
    uint32_t autoConnect;    // bool in the low byte
    uint32_t yAligned;       // bool in the low byte
    uint32_t length;         // station length in tiles, at least 1
};
static_assert(sizeof(RailConstructionSettings) == 28, "the saved record is seven words");

enum : uint32_t { RCS_VERSION = 0 };

void rcsInit(RailConstructionSettings* settings);
// A u32 version 0, then the 28 bytes.
void rcsSave(const RailConstructionSettings* settings, OutputStream* out);
// Version other than 0: 0xF00 "Unsupported version %u". The loaded record
// has mode 0 (no rail tool is current after a load), its flags as 0 or 1,
// its numbers masked to their ranges, the spacing then held within 1..10
// (every line divides by it) and a station length of 0 read as 1.
void rcsLoad(RailConstructionSettings* settings, InputStream* in);

// Rail bits of controlLocks (KVRSceneState).
enum : uint32_t {
    RC_LOCK_TRACK = 0x1,      // track and every mode but signals and demolition
    RC_LOCK_ONE_WAY = 0x2,    // one-way signals
    RC_LOCK_TWO_WAY = 0x4,    // back-traversable signals
    RC_LOCK_DESTROY = 0x8,    // demolition
    RC_LOCK_UPGRADES = 0x200000,  // the high-speed and electrified toggles
};

// Whether the buttons of a lock class (0..7) are usable under these locks
// while the mode word reads mode.
bool rcLockClassOpen(uint32_t lockClass, uint32_t controlLocks, uint32_t mode);
// The same for the running game: its locks and its mode word.
bool rcButtonEnabled(uint32_t lockClass);
// The lock class of a mode's button (RCM_NONE and out of range: 0).
uint32_t rcModeLockClass(uint32_t mode);
// Whether the locks forbid the mode as it stands: signals by the lock of the
// current signal kind, demolition by its bit, every other mode by bit 0.
bool rcModeLocked(uint32_t mode, uint32_t controlLocks, uint8_t signal2);

// ---- [SECTION] rail prices ----
// Amounts in thousandths of a unit; n is 1000 for one tile of straight track.

struct Stash;

// New track: Metal n; Cement 2n when high-speed, else Lumber 3n; Metal n
// more when electrified.
void kvrRailCostAdd(Stash* cost, int32_t n, uint8_t highSpeed, uint8_t electrified);
// Removed track (word: the tile word): Metal back n, 2n when electrified (0x80).
void kvrRailCostRemove(Stash* cost, uint32_t word, int32_t n);
// Track of the word turned into the bits asked for: Cement 2n to become
// high-speed, Lumber 3n to stop being it, Metal n to electrify, Metal n back
// to stop. Returns electrified.
uint8_t kvrRailCostConvert(Stash* cost, uint32_t word, int32_t n, uint8_t highSpeed, uint8_t electrified);

// ---- [SECTION] commands ----

void netRBDrawLine(void* payload);
void netRBPlaceSignal(void* payload);

// A dragged line of track or signals.
ZEF_RECORD ZEF_ATTR(netAction, netRBDrawLine) struct NetRBDrawLine {
    KVRCursor start;
    KVRCursor cur;
    uint8_t mode;  // RailConstructionMode in bits 0-6; RCM_FOLLOW: signals follow the track
    uint8_t signalSpacing;
    bool removeMode;
    bool highSpeed;
    bool electrified;
    bool signal2;
};
ZEF_RECORD_INFO(NetRBDrawLine);

// One signal clicked onto a track tile; fractions 0xFFFF, 0xFFFF: none given.
ZEF_RECORD ZEF_ATTR(netAction, netRBPlaceSignal) struct NetRBPlaceSignal {
    KVRCursor cur;
    bool removeMode;
    bool signal2;
};
ZEF_RECORD_INFO(NetRBPlaceSignal);

// Refusal codes of the line and signal routines (0 done).
enum : int {
    RB_ALREADY = 1,       // piece already there; no signal to remove; a signal tile skipped by spacing
    RB_SPACED = 2,        // a new signal skipped by spacing
    RB_OUTSIDE = 3,       // start or cur outside the map
    RB_LACKING = 4,       // the Train Core's stash lacks the cost
    RB_NO_TRACK = 5,      // no track (or not this piece) on the tile
    RB_INTERSECTION = 6,  // an intersection, or no track in that direction
    RB_SLOPED = 7,        // a sloped straight cannot take a second piece
    RB_NOT_LEVEL = 8,     // the end of a corner piece would not be at ground level
    RB_TRAIN = 9,         // a train is on the tile
    RB_BUILDING = 10,     // a building is in the way
    RB_LOCKED_TILE = 11,  // a tile that track may not cross
    RB_WATER = 12,        // under the water
    RB_NO_ROUTE = 13,     // no route along the track between the points
};

// The walk of a line: with apply 0 it previews into the layer sets (either
// may be null) and accumulates the price in cost; with apply 1 it builds,
// paying each tile as it goes. Returns 0 when any tile succeeded, else the
// highest refusal code, with *refusal (column, row) at its first tile.
// firstRefused, when given, gets the first refused tile's column, row and
// code (code 0: no tile was refused).
int rbLineApply(const NetRBDrawLine* record, KVRTileLayers* accepted, KVRTileLayers* refused, Stash* cost,
                int32_t refusal[2], int apply, int32_t* firstRefused = nullptr);
// One tile (info carries its column and row) and one piece; 0 or a code.
int kvrRailBuilderDrawPixel(const NetRBDrawLine* record, KVRTileLayers* accepted, KVRTileLayers* refused,
                            Stash* cost, KVRTileInfo* info, uint32_t piece, uint32_t facing, uint32_t index,
                            int apply);
// The check (apply 0) or placement (apply 1) of one signal; 0 or a code.
int rcPlaceSignals(const NetRBPlaceSignal* record, int apply);
// The side (0 east, 1 north, 2 west, 3 south) of the cursor's track tile that
// it points at, or -1 off the map or off track.
int rbSignalDirection(KVRCursor cursor);
// The piece that a click inside one tile lays in a line mode.
uint32_t rbSingleTilePiece(uint32_t mode, uint16_t fracX, uint16_t fracY);
// The text of a refusal code (the signal texts for RCM_SIGNAL, the track
// texts for any other mode).
const char* rcRefusalText(uint32_t mode, bool remove, int code);
// Shows it to the local player at the tile; code 4 of adding track names
// what the stash lacks of the current Rail Builder's previewed price (or,
// with no Rail Builder current, of the tile's own price).
void rcRefusalShow(int32_t x, int32_t y, uint32_t mode, bool remove, int code);

// ---- [SECTION] structure commands ----

struct KVRTrainStation;

void netRBBridge(void* payload);
void netRBTunnel(void* payload);
void netRBTurntable(void* payload);
void netRBTrainStation(void* payload);
void netRBTrunc(void* payload);
void netRBConvert(void* payload);

// A bridge dragged from start; it runs along the axis of the larger
// displacement and ends in start's row or column.
ZEF_RECORD ZEF_ATTR(netAction, netRBBridge) struct NetRBBridge {
    KVRCursor start;
    KVRCursor cur;
    bool highSpeed;
    bool electrified;
};
ZEF_RECORD_INFO(NetRBBridge);

// A tunnel into the hill from the sloped tile cur.
ZEF_RECORD ZEF_ATTR(netAction, netRBTunnel) struct NetRBTunnel {
    Point cur;
    bool highSpeed;
    bool electrified;
};
ZEF_RECORD_INFO(NetRBTunnel);

// A turntable on tile cur opening to side dir (0 east, 1 north, 2 west, 3 south).
ZEF_RECORD ZEF_ATTR(netAction, netRBTurntable) struct NetRBTurntable {
    Point cur;
    uint8_t dir;
    bool autoConnect;  // join the track on the entrance tile
};
ZEF_RECORD_INFO(NetRBTurntable);

// A station of length tiles at the footprint under start; connectionID
// names the station it extends or the building it serves (0 none).
ZEF_RECORD ZEF_ATTR(netAction, netRBTrainStation) struct NetRBTrainStation {
    KVRCursor start;
    uint32_t connectionID;
    uint8_t length;
    bool yAligned;
    bool highSpeed;
    bool electrified;
};
ZEF_RECORD_INFO(NetRBTrainStation);

// The part of a station under rem (tiles) removed, up to the end the biases
// point away from.
ZEF_RECORD ZEF_ATTR(netAction, netRBTrunc) struct NetRBTrunc {
    uint32_t trainStationID;
    Rectangle rem;
    bool biasX;
    bool biasY;
};
ZEF_RECORD_INFO(NetRBTrunc);

// The track of the rectangle between start and cur given the upgrades
// asked for; without canDowngrade an upgrade is never taken away.
ZEF_RECORD ZEF_ATTR(netAction, netRBConvert) struct NetRBConvert {
    Point start;
    Point cur;
    bool canDowngrade;
    bool highSpeed;
    bool electrified;
};
ZEF_RECORD_INFO(NetRBConvert);

// Bridge and tunnel codes (0 buildable); rbPortalText gives their texts.
enum : int {
    RBP_END_OBSTRUCTED = 1,
    RBP_END_SLOPE = 2,
    RBP_END_OUTSIDE = 3,
    RBP_START_OUTSIDE = 4,
    RBP_START_OBSTRUCTED = 5,
    RBP_START_SLOPE = 6,
    RBP_WATER = 7,
    RBP_CROSSES = 8,
    RBP_HEIGHTS = 9,
    RBP_SAME_TILE = 10,
    RBP_BUILDING = 11,
    RBP_TILE = 12,
    RBP_TERRAIN = 13,
    RBP_SHIPPING_LANE = 14,
    RBP_NO_DRAG = 15,  // the tool's mark before a drag begins
};

// The bridge's code, its span (the ends, deck height and cardinal) and its
// price added to cost.
int rbBridgeCheck(const NetRBBridge* record, KVRPortalInfo* span, Stash* cost);
// The tunnel's code, span and price, from the entrance tile cur.
int rbTunnelCheck(const NetRBTunnel* record, KVRPortalInfo* span, Stash* cost);
// 8 when a tile of the span lies on an existing portal's line where its
// intersection answer, masked, is non-zero; else 0.
int rbPortalCrosses(const KVRPortalInfo* span, uint32_t mask);
// The refusal text of a bridge (tunnel false) or tunnel code.
const char* rbPortalText(bool tunnel, int code);
// The placement code of a turntable (structureBuildScan's), its entrance
// tile, the pieces autoconnect adds there (0 none) and the price added to cost.
int rbTurntableCheck(const NetRBTurntable* record, int32_t entrance[2], uint32_t* pieces, Stash* cost);
// The placement code of a station, the footprint's origin and the price
// added to cost; target: the structure from connectionID (or null), a
// train station being extended or a building to serve.
int rbStationCheck(const NetRBTrainStation* record, int32_t origin[2], Stash* cost, const KVRStructure* target);
// The footprint of a station of the record's length under start.
KVRRect rbStationRect(KVRCursor start, uint32_t length, bool yAligned);
// With cost: adds the price of the conversion; without: carries it out.
// Each structure on the rectangle converts once.
void rbConvertScan(const NetRBConvert* record, Stash* cost);

// ---- [SECTION] the tool ----

struct RailBuilder {
    Disposable disposable;  // "Rail Builder"
    KVRView* view;          // the view of the last hover or press
    KVRCursor cur;
    KVRCursor start;
    uint8_t active;     // the view reported a mouse state this frame
    uint8_t ctrlLatch;  // a Ctrl key was held in an earlier frame
    KVRTileLayers accepted, refused;
    int32_t refusal[2];
    BmfText costText;
    Stash cost;
    uint8_t valid;
    int32_t spanResult;  // the last bridge or tunnel code; RBP_NO_DRAG before a drag
    KVRPortalInfo span;  // the previewed bridge or tunnel ends
    int32_t previewCode;      // the refusal a drag shows, 0 none
    const char* previewText;  // its text, shown at previewAt while dragging
    int32_t previewAt[2];
    BmfText refusalText;
    KVRDemolitionArea demolition;
    Window* options;  // the per-mode options window, or null
};

// The current Rail Builder, or null.
RailBuilder* rbCurrent(void);
// Disposes the current tool (the scene takes its settings back).
void rbCancel(void);
// Selects a mode (replacing any current tool), or cancels the tool when the
// mode is already active.
void rbModeSelect(uint32_t mode);
// The tool's view input, render (1000.0), paint (0.0) and step.
void rbMouse(void* tool);
void kvrRailBuilderRender(void* tool);
void rbPaint(void* tool);
void rbStep(Disposable* tool);
// Whether the command removes: the remove toggle or a Ctrl key, except in
// the upgrade mode (Ctrl alone) and demolition (never).
bool rbRemoving(void);
// The structure a station drag would extend or serve: a train station of
// the same axis beyond either end of the footprint or under it, else the
// primary structure of the nearest industry in station range; null when a
// cursor is off the map.
KVRStructure* rbStationTarget(const RailBuilder* tool);

// ---- [SECTION] window and toolbar ----

// The open "Railroad Construction" window, or null.
extern Window* rcWindow;
// Opens it, anchored to the toolbar button.
void rcwOpen(Component* anchor);
// The toolbar toggle "RailConstructionToggleButton".
void kvrRailConstructionBuildToolbar(Component* container);
// The module's hotkeys, in their order; true when one acted.
bool rcHotkeys(void);
// Selects a mode by triggering its window button, unless the core is
// missing or the lock bit is set; leaves it when already active.
void rcHotkeySelect(uint32_t mode, uint32_t lockBit);
void rcModeButtonAction(Button* button);
