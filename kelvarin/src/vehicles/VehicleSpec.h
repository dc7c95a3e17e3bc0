// How a rail vehicle type shows itself: the data sheet of its figures, the
// selectable row of a type list with its small preview, and the model
// drawer that every place drawing a vehicle uses (cargo parts of the model
// are named after the resource they show, "RES_FOOD").
#pragma once

#include <stdint.h>

#include "Memory.h"
#include "gui/Component.h"
#include "gui/Prop.h"
#include "vehicles/Train.h"

struct Bar;
struct KVRResourceIcons;
struct LinearGrid;
struct Model;

// What a window hands its sheets, rows and previews: the selected type
// (asked again at every paint, null for none) and the cargo the previews
// show (a resource bit, 0 for none). The window owns it.
struct VehicleSelection {
    const RailVehicleTypeInfo* (*get)(const VehicleSelection* selection);
    void* data;
    uint32_t* cargo;
};

inline const RailVehicleTypeInfo* vehicleSelected(const VehicleSelection* s) { return s->get ? s->get(s) : nullptr; }

// ---- [SECTION] data sheet ----

// The value widgets of the sheet, by component name, in row order.
inline constexpr const char* VEHICLE_SPEC_ROWS[] = {
    "SpecWeight", "SpecSafeSpeed", "SpecTopSpeed", "SpecMotor", "SpecRunningCost", "SpecTraction", "SpecCargo",
};

// A two-column grid of the selected type's figures, each value with its
// tooltip; the cargo row's icons choose the selection's cargo. Shows
// nothing while the selection has no type.
LinearGrid* vehicleSpecSheet(Location loc, const VehicleSelection* selection);
// The cargo row's icons (named "SpecCargoIcons") inside a sheet.
KVRResourceIcons* vehicleSpecCargoIcons(LinearGrid* sheet);
// The motor icon: the fuel's icon, electricity, or the no-engine mark (a ring).
const Sprite* vehicleMotorIcon(const RailVehicleTypeInfo* type);

// ---- [SECTION] type rows ----

// The Train Core's stock holds the type's whole build cost.
bool vehicleAffordable(const RailVehicleTypeInfo* type);

// One row of a type list, a horizontal Bar named after the type's
// identifier ("RVT_MAMUT") with user data the type's record: a small
// preview (with the selection's cargo while the type is the selected one)
// and a label showing text. With affordable set the label is drawn half
// transparent while the Train Core cannot pay for the type.
Bar* vehicleTypeLabel(Location loc, const VehicleSelection* selection, const RailVehicleTypeInfo* type, Prop text,
                      bool affordable);
// The row background: the button-face-on colour for the selected type,
// else the button face, over a two-unit line along the bottom.
void vhPaintBackground(Component* c, uint64_t data);

// ---- [SECTION] models ----

// The material name of a model part (primitive list), or "" without one.
const char* vehicleModelPartName(const Model* model, uint32_t part);
// Whether a part of that material shows with the cargo (a resource bit, 0
// none): parts named "RES_..." only for their own resource, the rest always.
bool vehicleModelPartShown(const char* material, uint32_t cargo);
// Draws the model with the current matrices, showing only the cargo's parts.
void vehicleDrawModel(const Model* model, uint32_t cargo);
