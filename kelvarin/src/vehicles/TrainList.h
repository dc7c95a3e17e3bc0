// The depot train list: a GUI component that shows trains one a row, each
// row the train's vehicles side by side behind a go/stop button, a shift
// button (depots only), a selection marker (the Train Core's build row) and
// the train's three icon glyphs. In a depot's list the player drags
// vehicles between trains, splits and joins trains and moves trains to the
// top or the bottom; every such change is a command (NetTrainRearrange,
// NetTrainDepotShift, NetTrainGo). The list holds no trains of its own: its
// getters are asked again every frame.
//
// Row layout, x from the left edge: 0..11 go/stop; 12..23 shift (with a
// depot); then 12 for the marker (with a selection getter); then 36 for the
// icon glyphs; then the vehicles at 64 pixels per tile. Rows are 18 apart.
#pragma once

#include <stdint.h>

#include "Memory.h"
#include "ds/AList.h"
#include "gui/Component.h"
#include "gui/TextState.h"

struct KVRStructure;
struct Train;
struct TrainList;

// The rows (Train*, an entry may be null: an empty row), or null when there
// is nothing to show.
typedef const AList* (*TrainListRows)(TrainList* list);
typedef void (*TrainListClick)(TrainList* list, Train* train);
// The selected row (-1 none), or null.
typedef int32_t* (*TrainListSelection)(TrainList* list);
// The depot whose rows these are, or null.
typedef KVRStructure* (*TrainListDepot)(TrainList* list);

// Columns the pointer can be over besides a vehicle index (0 or more).
enum : int32_t {
    TL_COLUMN_ICONS = -4,
    TL_COLUMN_GO = -3,
    TL_COLUMN_SHIFT = -2,
    TL_COLUMN_SELECT = -1,
};

enum : int32_t {
    TL_ROW_HEIGHT = 18,
    TL_BUTTON_WIDTH = 12,
    TL_ICONS_WIDTH = 36,
};

enum : uint32_t {
    TL_LOCK_REARRANGE = 0x200,  // controlLocks: no vehicle or train moves
    TL_LOCK_GO = 0x1000,        // controlLocks: the go/stop buttons are locked
};

struct TrainList {
    Component component;  // "TrainList"
    TrainListRows rows;
    int32_t hoverColumn, hoverRow;
    int32_t pressColumn, pressRow;
    Train* dragged;  // the train under the press while a drag is under way; compared, never followed
    uint8_t hovering;
    uint8_t multi;         // the drag takes the pressed vehicle and every one behind it
    uint8_t multiDefault;  // what multi is without Ctrl
    TrainListClick click;  // null: the current tool's train-click handler, else the train window
    TrainListSelection selection;
    TrainListDepot depot;
    void* data;  // the getters' own
    TextState lengthText;
    char tip[128];
};

// A new list on the heap, freed with its disposal; the owner sets the depot
// and selection getters and the click handler it needs.
TrainList* trainListNewL(Location loc, TrainListRows rows);

// The x where the icon glyphs begin (12, plus 12 with a depot, plus 12 with
// a selection getter); the vehicles begin 36 further.
int32_t trainListIconsX(const TrainList* list);
// A vehicle's width in the list: twice its type's length at 64 pixels a tile.
int32_t trainListVehicleWidth(uint32_t type);
// The train's models seen from the side in a 16-pixel row at (x, y), one
// after another from the left at the list's widths; with loadedCargoOnly a
// vehicle shows its cargo only while it carries some.
void trainListDrawVehicles(const Train* train, int32_t x, int32_t y, bool loadedCargoOnly);
// Whether presses on vehicles start moves: a depot, and controlLocks lack 0x200.
bool trainListDragAllowed(TrainList* list);
// The default click: the current tool's train-click handler when it has
// one, else the train window.
void trainListDefaultClick(TrainList* list, Train* train);
