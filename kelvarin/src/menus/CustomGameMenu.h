// The custom game page: every value of the game setup record that a custom
// game starts from, edited in one process-wide record (the menu setup) that
// outlives the page; seven preset rows (the setup last started, the two
// built-in setups, four user slots) that load into it or store it; a live
// top view of the terrain the settings make; Start and Back.
//
// What the page promises about files and the setup:
// - a preset is read into a copy and checked (kvrGameConfValidate) before it
//   replaces the menu setup, so a refused file leaves the page as it was;
//   a pause mode beyond the three known ones is taken as the last of them;
//   every load leaves the game mode "Custom Game";
// - Save and Start check the setup before anything is written (Start also
//   refuses a map larger than the sliders make), and every
//   preset file is replaced whole or not at all (kvrGameConfSave), so a
//   refused setup never replaces "conf/lastUsed.dat" or a user preset;
// - the preview is made only for maps within the page's own slider range
//   (CGM_PREVIEW_MAX points a side): a preset file may hold a map of up to
//   16384 x 16384, whose heights alone would take a quarter of a gigabyte.
#pragma once

#include <stdint.h>

#include "MapGen.h"
#include "gui/Button.h"
#include "gui/Component.h"

struct Tex;
struct TrainMenu;
struct Uint64Input;

// ---- [SECTION] the page ----

enum : uint32_t {
    CGM_PRESET_LAST_USED = 0,
    CGM_PRESET_NORMAL = 1,
    CGM_PRESET_CHALLENGE = 2,
    CGM_PRESET_USER_A = 3,  // to CGM_PRESET_USER_A + 3 (User D)
    CGM_PRESET_COUNT = 7,
};

// The largest map side the page's sliders make (sixteen steps of 32 points):
// Start refuses a larger one (a preset file may hold one) before anything
// is allocated for it.
constexpr uint32_t CGM_MAP_STEP = 32;
constexpr uint32_t CGM_MAP_MAX = 16 * CGM_MAP_STEP;
// The largest map side the preview draws: the sliders' range.
constexpr uint32_t CGM_PREVIEW_MAX = CGM_MAP_MAX;
// Frames between two looks at the settings for a new preview.
constexpr uint32_t CGM_PREVIEW_FRAMES = 60;

// One per page, freed with the page (cgmDisposed).
struct CustomGameMenuState {
    TrainMenu* menu;          // the menu screen that shows the page
    Uint64Input* seedInput;   // the open seed window's input, or null
    uint64_t previewSeed;     // the seed of the current preview
    uint64_t previewSize;     // the setup's bytes 8..15 (width, height, biome size) at the last preview
    uint64_t previewTerrain;  // the setup's bytes 16..23 at the last preview
    uint32_t previewList;     // the display list of the preview's quad
    Tex* previewTexture;      // the preview's colours, a texel a map point (owned)
    uint32_t previewCountdown;  // frames until the next look
    uint8_t presetExists[CGM_PRESET_COUNT];  // the row's Load is enabled
    uint8_t previewShown;     // the list holds the terrain (else the note says why not)
    char seedText[16];        // the seed button's text
    uint32_t previewBuilds;   // how many times the preview was made
};

// The menu setup the page edits; lives for the whole run.
KVRGameConf* cgmSetup(void);

// Builds the page in guiStyleGreen into the menu screen and makes it the
// current page: the "Last Used" preset is loaded (or "Normal" when it cannot
// be), then the first preview is made.
void customGameMenuInit(TrainMenu* menu);

// The state of the page the menu shows, or null when it shows another page.
CustomGameMenuState* cgmStateOf(TrainMenu* menu);

// ---- [SECTION] the settings ----

// The starting stash sliders: 38 positions over 0..10000 displayed units,
// in thousandths. An amount between two steps gives the lower step.
int32_t cgmAmountOfPosition(int32_t position);
int32_t cgmPositionOfAmount(int32_t amount);

// The pause mode button's text ("No actions while paused", ...); a mode
// beyond the three known ones reads as the last.
uint64_t cgmPauseModeText(const Prop* p, const void* context);
void cgmPauseModeCycle(Button* button);
// Opens the seed window (a 12-digit hexadecimal input over the seed, the
// cursor keys, a random seed and OK) or closes it when it is open.
void seedInputToggle(Button* button);

// ---- [SECTION] presets and start ----

// The row's setup into the menu setup: a built-in table with a fresh seed,
// or a file read into a copy, checked and only then taken. Throws what the
// reader or the check throws (codes in 0xFF0), the menu setup untouched.
void presetLoad(CustomGameMenuState* state, uint32_t slot);
// A built-in setup ("Normal" or "Challenge") with the given seed.
KVRGameConf cgmBuiltIn(uint32_t slot, uint64_t seed);
// The preset file of a file row ("conf/lastUsed.dat", "conf/user0.dat", ...).
const char* cgmPresetPath(uint32_t slot);
// The row buttons: data = the row, user data = the state. A failure shows
// the red error box and keeps the setup (Load) or the file (Save).
void presetLoadAction(Button* button);
void presetSaveAction(Button* button);
// Start (data = the state): checks the setup, stores it as the last used
// one, and starts the game from it; a refused setup or a failed start keeps
// the player on the page with the error box.
void cgmStart(Button* button);

// ---- [SECTION] the preview ----

// The preview's colour of a height: water (0, 0.5, 1); land from black at
// sea level through white (52) and magenta (136) to red (255).
void cgmPreviewColour(uint8_t height, float rgb[3]);
// Makes the preview of the menu setup into the state's list and records
// what it was made from.
void genPreview(CustomGameMenuState* state);
// The preview component's slots (user data = the state).
void previewUpdate(Component* c, GuiPoint p);
void previewPaint(Component* c);
uint64_t previewSizeHint(const Prop* p, const void* context);
// The page's disposal: the list goes and the state is freed.
void cgmDisposed(Listener* key, void* source, int argument);
