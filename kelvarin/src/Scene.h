// The game scene: the root of one running game. One static record, `scene`,
// zeroed and built again for every new, loaded or joined game; every
// per-game object is bound to it, so disposing it ends the game and frees
// all of it. It carries the ordered callback lists through which the
// objects of every subsystem take part in the frame, the five identifier
// registries through which commands and saves name objects, the cycle
// counters, the 64-byte state that saves store raw, and the current tool.
//
// Replacing the running game copies the whole record aside byte for byte
// and back, so it stays standard layout and trivially copyable: nothing in
// it may point into itself except through the disposable tree that the copy
// moves with it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "Disposable.h"
#include "ErrorMessage.h"
#include "EventLog.h"
#include "KVRNet.h"
#include "Map.h"
#include "Sea.h"
#include "Power.h"
#include "cards/Cards.h"
#include "contracts/Contracts.h"
#include "ds/BitSet.h"
#include "ds/InstanceList.h"
#include "ds/LHMap.h"
#include "gui/GUI.h"
#include "res/Playlist.h"
#include "scenario/ScenarioState.h"
#include "tk/RateLimiter.h"
#include "tool/RailConstruction.h"
#include "Views.h"

struct Bar;
struct CardStack;
struct Component;
struct Desktop;
struct Label;
struct LinearGrid;
struct Sprite;
struct KVRIndustry;
struct KVRStructure;

// ---- [SECTION] records ----

// Stored raw in saves; field names are those of the sync-check dump.
struct KVRSceneState {
    uint32_t reputation;
    uint32_t stigma;
    uint8_t cardSlots;
    uint8_t combustionUsed;
    uint8_t trainStationRange;
    uint8_t electricUsed;
    uint8_t industryDistance;
    uint8_t cyclesDisabled;
    uint16_t trainLoadingSpeed;
    uint64_t petroleumProduced;
    uint32_t controlLocks;
    uint8_t gameOver;  // 0 running, 1 victory contract, 2 scenario completed, 3 lost, 4 limited term
    uint8_t deathStigma;
    uint8_t gameMode;  // 0 challenge, 1 normal, 2 custom, 3 scenario, 4 post-game
    uint8_t victoryOrScenario;
    uint32_t gainedStigma;
    uint32_t gainedReputation;
    uint32_t landscapingCount;
    uint32_t treesCut;
    uint64_t highestDeliveredAmount;
    uint8_t paused;
    uint8_t scoreScreenShowing;
    uint8_t pauseMode;  // 0 no actions while paused, 1 allow actions, 2 pause with cooldown
    uint8_t defaultTemperament;
    uint8_t reserved[4];
};
static_assert(sizeof(KVRSceneState) == 64);
static_assert(offsetof(KVRSceneState, trainLoadingSpeed) == 14 && offsetof(KVRSceneState, petroleumProduced) == 16);
static_assert(offsetof(KVRSceneState, controlLocks) == 24 && offsetof(KVRSceneState, gameOver) == 28);
static_assert(offsetof(KVRSceneState, gainedStigma) == 32 && offsetof(KVRSceneState, highestDeliveredAmount) == 48);
static_assert(offsetof(KVRSceneState, paused) == 56 && offsetof(KVRSceneState, defaultTemperament) == 59);

// Stored raw in saves.
struct KVRCycleCounters {
    uint64_t ticks;  // counted while cycles run
    uint32_t cycleTicks;
    uint32_t cycleLength;
    uint32_t cycleNumber;
    uint32_t nextCycleLength;
};
static_assert(sizeof(KVRCycleCounters) == 24);

// Identifiers 1 .. 0xFFFFFFFE, then 1 again; never 0 or 0xFFFFFFFF.
struct KVRIDRegistry {
    uint32_t nextID;
    LHMap objects;  // 64-bit ID key -> Disposable*
};

typedef void (*KVRTrainClick)(void* train);
typedef void (*KVRToolStep)(Disposable* tool);

enum : uint32_t {
    SCENE_CYCLE_LENGTH = 36000,
    SCENE_EXPORTS_TOO_MANY = 28,
    SCENE_EXPORTS_CYCLE = 14,
    SCENE_LOG_FRAMES = 600,  // the frame logs "Game running: N frames" every this many
};

// Two kinds of member share the record, each marked (their order stays as
// it is: tests copy and compare the record byte for byte):
//   [sim]   what the lockstep simulates: every machine of a session holds the
//           same, the save keeps it and the sync checks hash it. Only the
//           ticks (the tick and cycle lists) and the command handlers reached
//           through kvrNetActionImpl change it, so that every peer changes it
//           alike; a window or tool reads it and issues a command instead.
//   [local] this machine's own: the screen, windows, tools, camera, music,
//           meters, the session's connection. A command handler must not
//           read it into a [sim] member (peers differ in it); some of it is
//           saved with the game (the camera, the music track, the overlay,
//           the rail tool's settings) without being part of the world.
//   [both]  the root that binds the parts of either kind.
struct Scene {
    Disposable disposable;  // [both] "Scene", sceneDispose: every part of the game is bound to it
    RateMeasurement spsMeter, fpsMeter;  // [local]
    // [sim] tickList, the per-tick callbacks (the world's, and the sea's
    // waves, which nothing reads back); [local] the view's input, render and
    // paint lists.
    InstanceList tickList, viewInputList, renderList, paintList;
    // [local] The game screen (built by sceneInit0).
    CardStack* gui;
    Bar* mainBar;
    Bar* toolbar;
    LinearGrid* resourceGrid;
    Bar* toolButtons;
    CardStack* mainStack;
    Bar* statusBar;
    CardStack* statusStack;
    Label* pausePane;
    Component* view;  // the camera view's place: an empty component until the camera exists
    Desktop* desktop;
    // [local] The current tool and the view being updated or painted.
    Disposable* tool;
    KVRToolStep toolStep;
    void* currentView;
    // [sim] The hand, shop, contracts, power grid, tutorial state and the
    // game's achievements.
    KVRCardShop cardShop;
    KVRCards cards;
    Contracts contracts;
    KVRPower power;
    KVREventLog eventLog;  // [local] what happened, as this screen shows it: not saved
    ErrorMessageManager errors;  // [local] the error messages shown on this screen
    KVRScenarioState scenario;
    BitSet achievements;
    RailConstructionSettings railSettings;  // [local] the rail tool's settings, saved with the game
    LHMap railScratch;  // [sim] a rail command's working set, empty between commands
    KVRPlaylist playlist;  // [local]
    KVRCycleCounters cycle;  // [sim] stored raw
    InstanceList cycleList;  // [sim] the callbacks of every new cycle
    Listeners* runStateListeners;  // [local] told when the game pauses or runs on this screen
    KVRSceneState ss;  // [sim] stored raw, hashed whole
    // [local] The music, the pause button's cooldown and the autosave's
    // frame count.
    uint32_t musicTrack;
    uint8_t cardCounterA, cardCounterB;  // unused, zero
    uint16_t cardCounterC;
    uint32_t pauseCooldown;
    uint32_t autosaveFrames;
    // [sim] The identifier registries commands and saves name objects by.
    KVRIDRegistry trainIDs, industryIDs, structureIDs, cardIDs, contractIDs;
    // [local] Frames run, the save's name, the map overlays, the frame's
    // flags and the tool's hint and train click.
    uint64_t frames;
    char* saveName;
    uint32_t toolOverlay, playerOverlay, overlay;
    uint8_t toolOwnsCursor;
    uint8_t quit;
    uint8_t skipTick;
    uint8_t fullscreen;  // the option, copied once
    KVRTrainClick trainClick;
    const Sprite* toolIcon;
    // [sim] The world's fixed buildings and the effects of active cards.
    KVRIndustry* coreIndustry;
    KVRStructure* trainCore;
    KVRStructure *exportDock, *importDock, *townHall;
    uint8_t stigmaExponent;  // stigma is multiplied by 2^stigmaExponent
    uint8_t reputationExponent;  // reputation gains are multiplied by 2^reputationExponent
    uint16_t limitedTermEndCycle;  // no offers are drawn for this cycle; 0 none
    KVRNet net;        // [local] the session: this machine's connection, peers and lockstep timer
    KVRMap map;        // [sim] zero until a game makes or loads its map
    KVRSea sea;        // [local] the animated water, built by sceneStart once the map exists
    KVRCamera camera;  // [local] the main view, the first page of mainStack; saved with the game
};
static_assert(std::is_standard_layout_v<Scene> && std::is_trivially_copyable_v<Scene>,
              "the load protocol copies the scene byte for byte");

extern Scene scene;

// ---- [SECTION] lifecycle ----

// Zeroes and builds the scene for a game; name is the save name, or null
// for a generated one. A failure disposes what was built (the record reads
// as disposed) and passes on.
void sceneInit0(const char* name);
// Binds a part of the scene to it; a part that cannot be bound is disposed
// before the failure passes on.
void sceneBindPart(Disposable* part);
void sceneDispose(Disposable* d);
// Brings a built or loaded scene to life: the run handler, music, pause.
// A tutorial's resume may refuse the game; when the game is one a player was
// already playing (brought back after a refused load), the refusal is
// printed and the game runs on with its script finding nothing to act on.
void sceneStart(bool played = false);
int sceneClose(void* context);
void sceneSetRunning(int running);
// The generated save name: the first of up to 64 names from the chain that
// no save in "saves" has, else "" (or the name when generation fails).
struct MarkovChain;
char* sceneGenerateSaveName(MarkovChain* chain);
// Whether "saves" holds name followed by four characters with the extension "sav".
bool saveFileAlreadyExists(const char* name);

// ---- [SECTION] new game ----

struct KVRGameConf;
// A new game from a validated setup: heights, sceneInitExt0, sceneStart.
void sceneInit(const KVRGameConf* conf);
// The scene and its world from the setup and its corner heights (width x
// height). Any failure disposes the scene; code 1 becomes "Could not start
// game with these settings" caused by it, other codes pass on unchanged.
void sceneInitExt0(const KVRGameConf* conf, const uint8_t* heights);
// FNV-1a over what a new world is made of (its size, corner heights, tile
// words, structures with their names and places, deposits and the starting
// stash), so that two worlds from one setup can be compared from the log.
uint64_t sceneWorldDigest(void);
// The export and import docks and the town hall, fixed or random.
void sceneInitStartingBuildings(const KVRGameConf* conf, int32_t portBonus);
// The setup's commitments, active from the start: Limited Term, Housing
// Target, Net Zero Pledge and Accountability, each when chosen.
void sceneInitCommitments(const KVRGameConf* conf);

// ---- [SECTION] registries ----

// Hands out the next free identifier (skipping ones a reader stored) and
// drops it again when the object is disposed.
uint32_t sceneRegisterID(KVRIDRegistry* registry, Disposable* object);
// Moves the object from identifier id to the next free one, which it
// returns (a save reader frees an identifier a record stores); id must be
// the object's, else EXC_MISUSE.
uint32_t sceneRenewID(KVRIDRegistry* registry, Disposable* object, uint32_t id);
// Puts an object under a stored identifier (save readers); the same removal
// listener as sceneRegisterID.
void sceneRegisterStoredID(KVRIDRegistry* registry, Disposable* object, uint32_t id);
// The object under id, or 0x400 "The <kind> no longer exists."
Disposable* kvrTrainByID(uint32_t id);
KVRIndustry* kvrIndustryByID(uint32_t id);
KVRStructure* kvrStructureByID(uint32_t id);
Disposable* kvrCardByID(uint32_t id);
ContractInstance* kvrContractByID(uint32_t id);

// ---- [SECTION] frame ----

void sceneRun(void* context);
// Called when a frame has drawn the screen, before the buffers swap: the
// back buffer then holds what the player is about to see. Null normally;
// screenshots and the drawing tests read the picture here.
extern void (*sceneFramePainted)(void);
void sceneRunNetStep(void);
// What the runs by input read of the frame (the names list's world lines,
// the tiles, frame and digest files): Observation.h.

// The tick list and the cycle bookkeeping of one frame.
void sceneTick(void);

// ---- [SECTION] tools and end of game ----

void sceneSetTool(Disposable* tool);
void sceneSetToolExt(Disposable* tool, uint32_t overlayBits, const Sprite* icon, KVRTrainClick trainClick,
                     KVRToolStep step, uint8_t ownsCursor);
void sceneSetOverlay(uint32_t bits);
void sceneSetToolCursor(uint8_t flag);
void sceneSetToolHint(const Sprite* icon);
void sceneSetTrainClick(KVRTrainClick handler);
void sceneSetToolStep(KVRToolStep step);
void sceneToolGone(Listener* key, void* source, int argument);
void sceneScenarioCompleted(void);
// Sets the achievement in the game's set and earns it for the player (in
// challenge mode when the game is one); a new one is logged with its title.
void sceneEarnAchievement(uint32_t achievement);
void sceneVictoryContract(uint32_t achievement);
void sceneSetGameOver(uint8_t value);
void sceneKeepPlaying(void);
void sceneRequestQuit(void);
bool sceneIsQuitting(void);

// ---- [SECTION] game screen ----

void kvrBuildGameScreen(void);
void sceneShowPausePane(bool shown);
void toolbarBG(Component* c, uint64_t data);
void pausePanePaint(Component* c, uint64_t data);
const char* powerStateText(void);
uint32_t powerStateColour(uint32_t defaultColour);
const char* cycleTimerTooltip(void);
// The game style of slots 0..7 while a game screen exists.
extern GuiStyle sceneGameStyle;
