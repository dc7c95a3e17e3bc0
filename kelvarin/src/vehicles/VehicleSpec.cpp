/*
 * Builds the GUI parts that present a rail vehicle type, and draws its model with the chosen
 * cargo. The data sheet and the type rows both hold a pointer to the caller's VehicleSelection and
 * look it up again at each read, so a new selection shows without rebuilding anything. Their props
 * and callbacks reach shared state through raw pointers, which stay good because that state is
 * freed with the grid or bar that owns it. A click on a cargo icon writes the cargo back through
 * the selection, and the selected row's preview then draws the model with it.
 */
#include "vehicles/VehicleSpec.h"

#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "GL/Mtllib.h"
#include "Resources.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/ModelPreview.h"
#include "res/Models.h"
#include "structures/Industry.h"

namespace {

// Falls back to the default style while the GUI root has none. Rows take their colours from it
// once, when built, so a later style change does not reach existing rows.
const GuiStyle* currentStyle() { return guiRoot.style ? guiRoot.style : &guiDefaultStyle; }

// ---- [SECTION] data sheet ----

enum SpecRow : uint32_t { ROW_WEIGHT, ROW_SAFE, ROW_TOP, ROW_MOTOR, ROW_RUNNING, ROW_TRACTION, ROW_CARGO, ROW_COUNT };

// One sheet's texts, rewritten at each read; freed with the sheet.
struct SpecSheet {
    // Borrowed from the caller: it must outlive the sheet, because the props read through it for
    // as long as the labels exist.
    const VehicleSelection* selection;
    // One buffer per row, so that all the labels can hold their text at once; reading a row again
    // overwrites only that row's text.
    char text[ROW_COUNT][48];
    char tip[ROW_COUNT][256];
};

// What a value label or the icons read: their sheet and their row.
struct SpecCell {
    // A Prop carries a single data pointer, so sheet and row are bundled here to let one callback
    // serve all rows.
    SpecSheet* sheet;
    uint32_t row;
};

// The scene's cycle length, or the default while it is still 0, which would otherwise turn every
// running cost per cycle into 0.
uint32_t cycleTicks() { return scene.cycle.cycleLength ? scene.cycle.cycleLength : SCENE_CYCLE_LENGTH; }

// Takes a resource ordinal, the form a type's fuel has, and not the resource value that
// zefAttr_KVRResource looks up for cargo.
const char* resourceName(uint32_t ordinal) {
    return ordinal < KVR_RESOURCE_COUNT ? kvrResourceByIndex(ordinal)->displayName : "";
}

// The result is either a literal or the row's own buffer, so callers must neither free nor change
// it. Null while no vehicle is selected.
const char* specText(SpecSheet* s, uint32_t row) {
    const RailVehicleTypeInfo* t = vehicleSelected(s->selection);
    if (!t) return nullptr;
    char* out = s->text[row];
    const size_t n = sizeof s->text[row];
    switch (row) {
    case ROW_WEIGHT:
        // The integer division drops the remainder: a tare of 12900 shows as "12t".
        snprintf(out, n, "%ut", t->tare / 1000);
        break;
    case ROW_SAFE:
        // Any negative value means there is no limit; 0 is a real speed and prints as "0m/s".
        if (t->safeSpeed < 0) return "No limit";
        snprintf(out, n, "%i%s", t->safeSpeed, "m/s");
        break;
    case ROW_TOP:
        if (t->topSpeed < 0) return "None";
        snprintf(out, n, "%i%s", t->topSpeed, "m/s");
        break;
    case ROW_MOTOR:
        return t->motor == RVT_COMBUSTION ? "Combustion" : t->motor == RVT_ELECTRIC ? "Electric" : "None";
    case ROW_RUNNING:
        // Electric consumption is shown as a rate, so it goes in as it is; the other motor types
        // show the total for a cycle. With a consumption of 2 and a cycle of 600 ticks, the amount
        // passed on is 1200.
        if (t->motor == RVT_ELECTRIC) return kvrPowerText(out, n, "", t->consumption, "");
        return kvrAmountText(out, n, "", (int32_t)(t->consumption * cycleTicks()), "");
    case ROW_TRACTION:
        snprintf(out, n, "%u%s", t->traction, "kN");
        break;
    case ROW_CARGO:
        return kvrAmountText(out, n, "", (int32_t)t->capacity, " ");
    default:
        return nullptr;
    }
    return out;
}

// Follows the same buffer rule as specText. The cargo row has no case here: its tips come from
// cargoTip, which uses that row's otherwise idle buffer.
const char* specTip(SpecSheet* s, uint32_t row) {
    const RailVehicleTypeInfo* t = vehicleSelected(s->selection);
    if (!t) return nullptr;
    char* out = s->tip[row];
    const size_t n = sizeof s->tip[row];
    switch (row) {
    case ROW_WEIGHT:
        return "The weight of this vehicle without any cargo.";
    case ROW_SAFE:
        return "The limit of how fast a train containing this vehicle can move.\nNon-high-speed rails limit this to "
               "40m/s.";
    case ROW_TOP:
        return "How fast this vehicle can move under its own power.\nHigh-speed rails give +5m/s if the resulting "
               "speed is safe.";
    case ROW_MOTOR:
        if (t->motor == RVT_COMBUSTION) {
            snprintf(out, n, "Requires %s to move", resourceName(t->fuel));
            return out;
        }
        if (t->motor == RVT_ELECTRIC) return "Requires Electrified Rail and Energy to move";
        return "Requires a locomotive to move";
    case ROW_RUNNING:
        if (t->motor == RVT_COMBUSTION) {
            snprintf(out, n,
                     "%s needed for the engine to run for 1 cycle.\nReduced by 50%% when running at or above the "
                     "engine top speed.",
                     resourceName(t->fuel));
            return out;
        }
        if (t->motor == RVT_ELECTRIC) {
            // The cast widens before the multiplication, so a large product is not cut to 32 bits:
            // 5000000 x 3600 is 18000000000, well past 4294967295.
            const uint64_t wh = kvrEnergyFromTicks((uint64_t)t->consumption * cycleTicks());
            // Decimals, divisor and unit name are all picked from the same value, so the number
            // and its unit agree; the "h" after the unit makes it an energy.
            snprintf(out, n,
                     "Power needed for the engine to run (%.*f%sh per cycle).\nReduced by 50%% when running at or "
                     "above the engine top speed.",
                     kvrPowerUnitDecimals(wh), (double)wh / kvrPowerUnitDivisor(wh), kvrPowerUnitName(wh));
            return out;
        }
        return "No running cost";
    case ROW_TRACTION:
        return "The amount of force exerted by this vehicle.\nTrains need more traction if they are heavy or traverse "
               "uneven terrain.";
    default:
        return nullptr;
    }
}

uint64_t specTextProp(const Prop* p, const void*) {
    const SpecCell* c = static_cast<const SpecCell*>(p->data);
    return (uint64_t)(uintptr_t)specText(c->sheet, c->row);
}
uint64_t specTipProp(const Prop* p, const void*) {
    const SpecCell* c = static_cast<const SpecCell*>(p->data);
    return (uint64_t)(uintptr_t)specTip(c->sheet, c->row);
}
uint64_t specIconProp(const Prop* p, const void*) {
    const SpecCell* c = static_cast<const SpecCell*>(p->data);
    const RailVehicleTypeInfo* t = vehicleSelected(c->sheet->selection);
    return (uint64_t)(uintptr_t)(t ? vehicleMotorIcon(t) : nullptr);
}

// The cargo icons: the type's cargo mask, the selection's cargo underlined.
uint64_t cargoMaskProp(const Prop* p, const void*) {
    const RailVehicleTypeInfo* t = vehicleSelected(static_cast<const SpecSheet*>(p->data)->selection);
    return t ? t->cargoMask : 0;
}
// A missing cargo pointer and a cargo of 0 both give -1. The cast through uint32_t keeps the upper
// half clear, so the prop holds 0xFFFFFFFF and not 64 set bits.
uint64_t cargoChosenProp(const Prop* p, const void*) {
    const VehicleSelection* s = static_cast<const SpecSheet*>(p->data)->selection;
    const uint32_t cargo = s->cargo ? *s->cargo : 0;
    return (uint64_t)(uint32_t)(cargo ? (int32_t)cargo : -1);
}
// Writes through the selection's cargo pointer, so the underline and the selected row's preview
// follow at their next read. With a null pointer the icons only display.
void cargoSelect(KVRResourceIcons* strip, int32_t button, int32_t resource) {
    const VehicleSelection* s = static_cast<const SpecSheet*>(strip->component.userData)->selection;
    if (button == 0 && s->cargo && resource != (int32_t)RES_NONE) *s->cargo = (uint32_t)resource;
}
const char* cargoTip(KVRResourceIcons* strip, int32_t resource) {
    SpecSheet* s = static_cast<SpecSheet*>(strip->component.userData);
    const KVRResourceInfo* info = resource == (int32_t)RES_NONE ? nullptr : zefAttr_KVRResource(resource);
    if (!info) return "This vehicle cannot carry resources";
    snprintf(s->tip[ROW_CARGO], sizeof s->tip[ROW_CARGO], "This vehicle can carry %s (click for preview)",
             info->displayName);
    return s->tip[ROW_CARGO];
}

// The cargo row keeps its own width and takes the caption's height.
uint64_t cargoRowSize(const Prop* p, const void* context) {
    // This prop's data is the caption, while barPreferredSize looks for the bar in its prop's
    // data; a second prop is therefore made with the context, the bar being measured, as data.
    const Component* caption = static_cast<const Component*>(p->data);
    Prop own{0, const_cast<void*>(context), barPreferredSize};
    const uint64_t size = barPreferredSize(&own, nullptr);
    // A bar that prefers 90 x 24 beside a caption 14 high reports 90 x 14, so the icons do not
    // make this row taller than its caption.
    return propPackSize(propSizeW(size), componentSizeHint(const_cast<Component*>(caption)).y);
}

Label* captionNewL(const char* text) {
    Label* l = labelNewL(LOC);
    l->text = ptrProp(text);
    l->alignX = 1.0f;
    l->alignY = 0.5f;
    return l;
}

// The grid owns the cell, not the label that reads it, so the text, tooltip and icon props of one
// row can share it until the sheet goes.
SpecCell* cellNewL(LinearGrid* grid, SpecSheet* sheet, uint32_t row) {
    SpecCell* c = static_cast<SpecCell*>(ocallocL(LOC, sizeof(SpecCell)));
    delOnDispose(&grid->component.disposable, c);
    c->sheet = sheet;
    c->row = row;
    return c;
}

}  // namespace

// The fuel is checked against the resource count before it indexes the sprites; a combustion type
// with a fuel out of range ends at the same icon as a type without a motor.
const Sprite* vehicleMotorIcon(const RailVehicleTypeInfo* t) {
    if (t->motor == RVT_COMBUSTION && t->fuel < KVR_RESOURCE_COUNT) return &spr.icons.resources[t->fuel];
    if (t->motor == RVT_ELECTRIC) return &spr.icons.electricity[0];
    return &spr.icons.o[0];
}

// Fills two columns by adding a caption and then its value for each row, so that order must hold.
// If a step raises, the handler disposes the grid, and with it the sheet and whatever has been
// attached so far; that is why children are added soon after they are made.
LinearGrid* vehicleSpecSheet(Location loc, const VehicleSelection* selection) {
    LinearGrid* grid = linearGridNewL(loc, 2, 0);
    TRY {
        FINALLY(EXC_ANY, [](void* g) { dispose(&static_cast<LinearGrid*>(g)->component.disposable); }, grid);
        grid->component.disposable.name = "SpecSheet";
        grid->hgap = grid->vgap = 4;
        linearGridSetWeight(grid, 1, 1.0);
        SpecSheet* sheet = static_cast<SpecSheet*>(ocallocL(LOC, sizeof(SpecSheet)));
        delOnDispose(&grid->component.disposable, sheet);
        sheet->selection = selection;
        grid->component.userData = sheet;
        static constexpr const char* NAMES[ROW_COUNT] = {
            "Weight (tare):", "Max. safe speed:", "Engine top speed:", "Motor type:",
            "Running cost:",  "Traction:",        "Cargo cap.:",
        };
        for (uint32_t row = 0; row < ROW_COUNT; row++) {
            // NAMES and VEHICLE_SPEC_ROWS are both indexed by SpecRow; a row added or moved there
            // must change in both.
            Label* caption = captionNewL(NAMES[row]);
            linearGridAdd(grid, &caption->component);
            SpecCell* cell = cellNewL(grid, sheet, row);
            Label* value = labelNewL(LOC);
            value->alignX = 0.0f;
            value->text = Prop{0, cell, specTextProp};
            if (row == ROW_MOTOR || row == ROW_RUNNING) {
                value->leftIcon = Prop{0, cell, specIconProp};
                value->leftIconGap = 2;
            }
            // The cargo row goes on past this block because its value label belongs in a bar with
            // the icons, not directly in the grid.
            if (row != ROW_CARGO) {
                value->component.disposable.name = VEHICLE_SPEC_ROWS[row];
                value->component.tooltip = Prop{0, cell, specTipProp};
                linearGridAdd(grid, &value->component);
                continue;
            }
            // The capacity, then the icons of what the type can carry.
            Bar* cargo = barNewLH(LOC);
            linearGridAdd(grid, &cargo->component);
            cargo->component.disposable.name = VEHICLE_SPEC_ROWS[row];
            cargo->component.sizeHint = Prop{0, &caption->component, cargoRowSize};
            cargo->alignY = 0.5f;
            barAdd(cargo, &value->component, 0);
            KVRResourceIcons* icons = resourceIconsNewL(LOC);
            barAdd(cargo, &icons->component, 0);
            icons->component.disposable.name = "SpecCargoIcons";
            // cargoSelect and cargoTip cast this pointer back to SpecSheet, so nothing else may be
            // stored here.
            icons->component.userData = sheet;
            icons->selectable = Prop{0, sheet, cargoMaskProp};
            icons->highlighted = Prop{0, sheet, cargoChosenProp};
            icons->select = cargoSelect;
            icons->name = cargoTip;
        }
    } END_TRY
    return grid;
}

// Finds the strip by the name vehicleSpecSheet gives it, so the two strings must match. The cast
// relies on component being the first member of KVRResourceIcons.
KVRResourceIcons* vehicleSpecCargoIcons(LinearGrid* sheet) {
    return reinterpret_cast<KVRResourceIcons*>(
        sheet->component.find(&sheet->component, componentNameIs, "SpecCargoIcons"));
}

// ---- [SECTION] type rows ----

namespace {

// One row's state, freed with the row.
struct TypeRow {
    const VehicleSelection* selection;
    const RailVehicleTypeInfo* type;
    // Colours are copied at build time; whether the row is selected or affordable is worked out at
    // each read instead.
    uint32_t textColour;
    uint32_t face, faceOn, line;
};

// Compares addresses, so the row's type must be the very object that vehicleSelected returns, not
// an equal copy.
bool rowSelected(const TypeRow* r) { return vehicleSelected(r->selection) == r->type; }

// Only the selected row shows the chosen cargo; the others pass 0, which hides their cargo parts.
void rowDraw(ModelPreview* preview) {
    const TypeRow* r = static_cast<const TypeRow*>(preview->drawData);
    const uint32_t cargo = rowSelected(r) && r->selection->cargo ? *r->selection->cargo : 0;
    vehicleDrawModel(r->type->model, cargo);
}

// Checked again at each read, so the text changes colour as the core industry's stock rises or
// falls.
uint64_t rowTextColour(const Prop* p, const void*) {
    const TypeRow* r = static_cast<const TypeRow*>(p->data);
    return vehicleAffordable(r->type) ? r->textColour : 0x80000000u;
}

}  // namespace

// False until the scene has both a train core and a core industry. The build cost is copied into a
// Stash because kvrStashHas compares two of them.
bool vehicleAffordable(const RailVehicleTypeInfo* type) {
    if (!scene.trainCore || !scene.coreIndustry) return false;
    Stash cost{};
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) cost.amount[i] = (int32_t)type->buildCost.amounts[i];
    return kvrStashHas(&scene.coreIndustry->stock, &cost);
}

// Background, preview and label colour share one TypeRow that is freed with the bar. The
// affordable flag only binds the text colour; it does not stop the row from being used.
Bar* vehicleTypeLabel(Location loc, const VehicleSelection* selection, const RailVehicleTypeInfo* type, Prop text,
                      bool affordable) {
    Bar* bar = barNewLH(loc);
    TRY {
        FINALLY(EXC_ANY, [](void* b) { dispose(&static_cast<Bar*>(b)->component.disposable); }, bar);
        bar->component.disposable.name = type->name;
        bar->component.userData = const_cast<RailVehicleTypeInfo*>(type);
        bar->fill = 1;
        TypeRow* r = static_cast<TypeRow*>(ocallocL(LOC, sizeof(TypeRow)));
        delOnDispose(&bar->component.disposable, r);
        const GuiStyle* style = currentStyle();
        *r = TypeRow{selection, type, style->colors[GUI_STYLE_BUTTON_TEXT], style->colors[GUI_STYLE_BUTTON],
                     style->colors[GUI_STYLE_BUTTON_ON], style->colors[GUI_STYLE_LABEL_BG]};
        bar->background = Background{(uint64_t)(uintptr_t)r, vhPaintBackground};
        ModelPreview* preview = modelPreviewNewL(LOC, rowDraw);
        barAdd(bar, &preview->component, 0);
        preview->component.sizeHint = valueProp(propPackSize(48, 16));
        preview->drawData = r;
        // The models lie along x: the preview's yaw 0 shows them from the side.
        preview->yaw = 0.0f;
        preview->scale = F64Prop{2.0, nullptr, nullptr};
        preview->offset = V3{0, 0, -0.5f};
        Label* label = labelNewL(LOC);
        barAdd(bar, &label->component, 1.0);
        label->text = text;
        label->alignX = 0.0f;
        if (affordable) label->textColour = Prop{0, r, rowTextColour};
    } END_TRY
    return bar;
}

// The data must be a TypeRow address. The face is painted first and the line over its last two
// pixels: in a row 20 high the strip starts at y 18. The push moves painting to that strip and
// needs its matching pop.
void vhPaintBackground(Component* c, uint64_t data) {
    const TypeRow* r = reinterpret_cast<const TypeRow*>((uintptr_t)data);
    paintSolid(c->w, c->h, rowSelected(r) ? r->faceOn : r->face);
    const PaintState saved = paintPush(0, c->h - 2, c->w, 2);
    paintSolid(c->w, 2, r->line);
    paintPop(saved);
}

// ---- [SECTION] models ----

const char* vehicleModelPartName(const Model* model, uint32_t part) {
    // Only a part's first membership names it. Both the part number and the group index it leads
    // to are checked before they are used.
    if (!model || !model->mesh || part >= model->mesh->primitiveListCount) return "";
    const OVOPrimitiveList* list = &model->mesh->primitiveLists[part];
    if (!list->membershipCount || list->memberships[0] >= model->mesh->primitiveGroupCount) return "";
    return model->mesh->primitiveGroups[list->memberships[0]];
}

// Names without the "RES_" prefix are always shown. With the cargo whose name is "RES_FUEL", the
// part "RES_FUEL" is shown and other "RES_" parts are hidden; the match is exact, including case.
bool vehicleModelPartShown(const char* material, uint32_t cargo) {
    if (strncmp(material, "RES_", 4) != 0) return true;
    // No resource has the identifier of none, so cargo 0 hides every cargo part.
    const KVRResourceInfo* info = zefAttr_KVRResource((int32_t)cargo);
    return info && cargo && strcmp(material, info->name) == 0;
}

// Begin and end bracket the part draws, and one MtlState runs through the whole loop so each
// material is applied with knowledge of the one before. A null model or one without a mesh draws
// nothing.
void vehicleDrawModel(const Model* model, uint32_t cargo) {
    if (!model || !model->mesh) return;
    const uint32_t n = model->mesh->primitiveListCount;
    modelVBOBegin(model);
    MtlState state = {};
    for (uint32_t i = 0; i < n; i++) {
        if (!vehicleModelPartShown(vehicleModelPartName(model, i), cargo)) continue;
        // Materials run parallel to the primitive lists, so both take the same index. A part
        // without one applies nothing and draws with the state left by the part before it.
        if (model->materials && model->materials[i]) mtlApply(model->materials[i], &state);
        modelVBODraw(model, i);
    }
    // Undoes what the last material set, so it does not carry over into whatever is drawn next.
    mtlReset(&state);
    modelVBOEnd(model);
}
