/*
 * Shows the Build Trains window, with the chosen vehicle type's details beside a filtered list of
 * types, and the small chooser for the default temperament. The choice is kept in the Train Core's
 * buildType, not in the window; tbSelected turns it into a type record, and the widgets ask for it
 * again through callbacks, so a click on a row needs no explicit refresh. tbBuild checks the
 * request here to answer at once, then sends NetTrainBuild, whose handler repeats the checks and
 * does the building. The window pointers in tb are cleared on disposal, so a non-null one means
 * that window is open.
 */
#include "vehicles/TrainBuild.h"

#include <stdio.h>

#include "AssetCatalogues.h"
#include "DesktopMemory.h"
#include "ErrorMessage.h"
#include "Faves.h"
#include "KVRNet.h"
#include "Options.h"
#include "Resources.h"
#include "Scene.h"
#include "glfw2.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/ModelPreview.h"
#include "gui/Scroll.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "res/Fonts.h"
#include "structures/Industry.h"
#include "structures/TrainCore.h"
#include "vehicles/TrainActions.h"

namespace {

// One copy per machine.
struct TrainBuildState {
    // Null while the window is closed; tbWindowGone clears it, so it also serves as the open flag.
    Window* window;
    // Null while the chooser is closed, cleared by the chooser's own disposal.
    Window* chooser;
    VehicleSelection* selection;  // allocated with the window
    // The row type of the latest press, forgotten once the mouse leaves that row. Compared by
    // address to recognise a double click.
    const RailVehicleTypeInfo* lastClicked;
    double clickTime;  // seconds of the GLFW clock
    // The record last found for cachedValue. tbSelected looks it up again when the core's
    // buildType no longer matches.
    const RailVehicleTypeInfo* cached;
    uint32_t cachedValue;
    // The window's selection holds a pointer to this field, so it must outlive the window, as
    // static storage does.
    uint32_t cargo;  // shown in the previews, a resource bit
};
TrainBuildState tb;

// Tooltips are formatted here each time they are asked for.
char tbTip[128];

// Null without a Train Core, so callers test the result before using it.
KVRTrainCore* tbCore() { return reinterpret_cast<KVRTrainCore*>(scene.trainCore); }

// Falls back to the default style while the GUI root has none, so the builders can read colours
// without a null test.
const GuiStyle* tbStyle() { return guiRoot.style ? guiRoot.style : &guiDefaultStyle; }

// There is one choice per machine, so the argument is ignored; it is there to fit the callback
// that VehicleSelection holds.
const RailVehicleTypeInfo* tbSelected(const VehicleSelection*) {
    KVRTrainCore* core = tbCore();
    if (!core) return nullptr;
    // Other code may change buildType, so the cached value is compared on each call. A type
    // without a record leaves cached null and is looked up again next time.
    if (!tb.cached || tb.cachedValue != core->buildType) {
        tb.cachedValue = core->buildType;
        tb.cached = zefAttr_RailVehicleType((int32_t)core->buildType);
    }
    return tb.cached;
}

// Converts the price the same way as netTrainBuild, so the window and the command test the same
// amounts.
Stash tbCost(const RailVehicleTypeInfo* t) {
    Stash cost{};
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) cost.amount[i] = (int32_t)t->buildCost.amounts[i];
    return cost;
}

bool tbUnlocked(const RailVehicleTypeInfo* t) {
    // Keyed by the type number itself, as in the command's own test, so a type listed here is not
    // refused there for lack of a blueprint.
    return lhMapContains(&scene.map.unlockedTypes, (const void*)(uintptr_t)(uint32_t)t->value);
}

bool tbFavourite(const RailVehicleTypeInfo* t) {
    // The set grows only as far as a favourite has needed, so the bound comes first. With two
    // words, type 70 lies past bit 63 and counts as no favourite without being read.
    return (size_t)t->value < favouriteVehicleTypes.wordCount * 32 && bitSetGet(&favouriteVehicleTypes, (size_t)t->value);
}

// ---- [SECTION] details ----

uint64_t tbTitle(const Prop*, const void*) {
    const RailVehicleTypeInfo* t = tbSelected(nullptr);
    // A property is 64 bits wide, so text is handed over as its address. The string has to outlive
    // this call, which a literal and the record's own text do.
    return (uint64_t)(uintptr_t)(t ? t->title : "");
}
uint64_t tbDescription(const Prop*, const void*) {
    const RailVehicleTypeInfo* t = tbSelected(nullptr);
    return (uint64_t)(uintptr_t)(t ? t->description : "");
}
const Stash* tbPrice(KVRPriceTag*) {
    // Static because its address is returned; the next call overwrites it.
    static Stash price;
    const RailVehicleTypeInfo* t = tbSelected(nullptr);
    if (!t) return nullptr;
    price = tbCost(t);
    return &price;
}
void tbPreviewDraw(ModelPreview*) {
    const RailVehicleTypeInfo* t = tbSelected(nullptr);
    if (t) vehicleDrawModel(t->model, tb.cargo);
}

uint64_t tbBuildTip(const Prop*, const void*) {
    const RailVehicleTypeInfo* t = tbSelected(nullptr);
    const Stash cost = t ? tbCost(t) : Stash{};
    // Without a chosen type or a core industry the tip below is used too, since nothing could be
    // paid.
    if (t && scene.coreIndustry && kvrStashHas(&scene.coreIndustry->stock, &cost))
        return (uint64_t)(uintptr_t) "Build this vehicle for the cost listed at the top.\nYou can also build vehicles by "
                                     "double-clicking them in the list.";
    return (uint64_t)(uintptr_t) "You do not have the resources needed to build this.";
}
void tbBuildAction(Button*) { tbBuild(); }

const ZefEnumValue_TrainTemperament* tbTemperament() {
    const ZefEnumValue_TrainTemperament* t = zefAttr_TrainTemperament(scene.ss.defaultTemperament);
    // A stored value without a record falls back to balanced, so the letter and the tooltip have
    // something to read.
    return t ? t : zefAttr_TrainTemperament(TEMPERAMENT_BALANCED);
}
uint64_t tbTemperamentLetter(const Prop*, const void*) { return (uint64_t)(uintptr_t)tbTemperament()->letter; }
uint64_t tbTemperamentTip(const Prop*, const void*) {
    const ZefEnumValue_TrainTemperament* t = tbTemperament();
    // The tooltips here share one buffer, so the text holds only until the next one is formatted.
    // Longer text is cut to 127 characters and a terminator.
    snprintf(tbTip, sizeof tbTip, "Temperament: %s\nNew trains will %s if the path is blocked", t->label, t->sentence);
    return (uint64_t)(uintptr_t)tbTip;
}
uint64_t tbTemperamentEnabled(const Prop*, const void*) { return !(scene.ss.controlLocks & TB_LOCK_TEMPERAMENT); }
uint64_t tbChooserOpen(const Prop*, const void*) { return tb.chooser != nullptr; }

uint64_t tbChoiceTip(const Prop* p, const void*) {
    // temperamentToggle stored the temperament's number in the property's data pointer; it is a
    // number, not an address.
    const ZefEnumValue_TrainTemperament* t = zefAttr_TrainTemperament((int32_t)(intptr_t)p->data);
    snprintf(tbTip, sizeof tbTip, "New trains will %s if the path is blocked", t ? t->sentence : "");
    return (uint64_t)(uintptr_t)tbTip;
}
void tbChoose(Button* b) {
    // Copied out before anything else, because the button belongs to the chooser that is disposed
    // at the end.
    const uint8_t value = (uint8_t)b->data;
    kvrOptions.defaultTemperament = (TrainTemperament)value;
    // The option above is this machine's own, while the scene's default has to change everywhere,
    // so it goes out as a command with train 0.
    kvrNetAction(&ZEF_TYPE_NetTrainTemp, NetTrainTemp{0, value});
    // Must come last: it takes the pressed button down with the window.
    if (tb.chooser) dispose(&tb.chooser->component.disposable);
}

uint64_t tbFaveIcon(const Prop*, const void*) {
    const RailVehicleTypeInfo* t = tbSelected(nullptr);
    return (uint64_t)(uintptr_t)&spr.icons.fave[t && tbFavourite(t) ? 1 : 0];
}
uint64_t tbFaveOn(const Prop*, const void*) {
    const RailVehicleTypeInfo* t = tbSelected(nullptr);
    return t && tbFavourite(t);
}
void tbFaveFlip(Button*) {
    const RailVehicleTypeInfo* t = tbSelected(nullptr);
    if (!t) return;
    const size_t bit = (size_t)t->value;
    // Grown before the bit is read or written. Type 70 needs word 2, so 70 / 32 + 1 makes three
    // words, or bits 0 to 95.
    if (favouriteVehicleTypes.wordCount * 32 <= bit) bitSetResize(&favouriteVehicleTypes, bit / 32 + 1);
    bitSetSet(&favouriteVehicleTypes, bit, !bitSetGet(&favouriteVehicleTypes, bit));
}

// ---- [SECTION] filters ----

uint64_t tbFilterChosen(const Prop*, const void*) {
    // Only a single resource is underlined; mode 4 with a wider mask marks none.
    const uint32_t m = trainBuildCargoMask & KVR_RESOURCE_MASK_ALL;
    // m & (m - 1) clears the lowest set bit, so it is zero only for a single resource: 8 & 7 is 0,
    // while 12 & 11 is 8 and yields -1 for none.
    return (uint64_t)(uint32_t)(trainBuildFilter == 4 && m && !(m & (m - 1)) ? (int32_t)m : -1);
}
void tbFilterSelect(KVRResourceIcons*, int32_t button, int32_t resource) {
    // Only mouse button 0 filters, and a click on no resource keeps the present filter.
    if (button != 0 || resource == (int32_t)RES_NONE) return;
    trainBuildFilter = 4;
    // The resource arrives as a bit, so it serves as the mask unchanged. Filter mode 4 reads this
    // mask, so the two are set together.
    trainBuildCargoMask = (uint32_t)resource;
}
const char* tbFilterTip(KVRResourceIcons*, int32_t resource) {
    const KVRResourceInfo* info = resource == (int32_t)RES_NONE ? nullptr : zefAttr_KVRResource(resource);
    if (!info) return nullptr;
    snprintf(tbTip, sizeof tbTip, "Show what can carry: %s", info->displayName);
    return tbTip;
}

// ---- [SECTION] list ----

void tbRowUpdate(Component* c, GuiPoint p) {
    barUpdate(c, p);
    // The row may have been disposed during barUpdate, so this test has to come before its other
    // fields are read.
    if (!disposableIsLive(&c->disposable)) return;
    const RailVehicleTypeInfo* t = static_cast<const RailVehicleTypeInfo*>(c->userData);
    if (guiMouseState(c, 0) == MOUSE_PRESS) {
        const double now = glfwGetTime();
        // With a double-click time of 0.3 s, presses at 10.0 and 10.2 build one vehicle. The first
        // press already chose the type, so tbBuild finds it. The time restarts at each press, so a
        // third quick one builds again.
        if (tb.lastClicked == t && now < tb.clickTime + guiRoot.doubleClickTime) tbBuild();
        tb.lastClicked = t;
        // Fills the cache together with its key, so tbSelected needs no lookup once buildType is
        // set below.
        tb.cached = t;
        tb.cachedValue = (uint32_t)t->value;
        tb.clickTime = now;
        // The cargo shown so far was picked for the earlier choice, so the new type starts without
        // any.
        tb.cargo = 0;
        if (KVRTrainCore* core = tbCore()) core->buildType = (uint32_t)t->value;
    }
    // A double click needs both presses on the same row without leaving it.
    if (!guiHasMouse(c) && tb.lastClicked == t) tb.lastClicked = nullptr;
}

Bar* tbRowNewL(const RailVehicleTypeInfo* t) {
    Bar* row = vehicleTypeLabel(LOC, tb.selection, t, ptrProp(t->title), true);
    // The row takes the mouse as one: its preview does not turn.
    row->component.childAt = componentSelfAt;
    // Takes the place of the bar's own update, which tbRowUpdate therefore calls itself. It
    // expects the row's userData to be the type record.
    row->component.update = tbRowUpdate;
    return row;
}

// Keeps a row for every listed type, in value order, inserting and removing
// rows where the listing changed and keeping the rows that stay.
void tbListUpdate(Component* c, GuiPoint p) {
    Bar* list = reinterpret_cast<Bar*>(c);
    // Index of the row that the next listed type should occupy; rows before it are settled.
    size_t at = 0;
    for (uint32_t i = 0; i < ZEF_TYPE_RailVehicleType.valueCount; i++) {
        // Vehicle types are numbered from 1, so i + 1 is the value. Numbers without a record are
        // skipped.
        const RailVehicleTypeInfo* t = zefAttr_RailVehicleType((int32_t)(i + 1));
        if (!t) continue;
        // The list's last child is the filler, so at + 1 keeps it from being taken for a row. Rows
        // are recognised by their type record.
        const bool own = at + 1 < barCount(list) && barGet(list, at)->userData == t;
        if (tbListed(t)) {
            // With rows 1 and 3, a newly listed type 2 finds row 3 at index 1 and goes in before
            // it; type 3 is then met at index 2 and kept.
            if (!own) barInsert(list, at, &tbRowNewL(t)->component, 0);
            at++;
        } else if (own) {
            // The index stays put, because the following row moves into the freed place.
            dispose(&barGet(list, at)->disposable);
        }
    }
    // Runs after the rows are settled, so those just added are updated in the same pass.
    barUpdate(c, p);
}

void tbListEndPaint(Filler* f, void* data) {
    // The pointer carries a colour value, not an address.
    paintSolid(f->component.w, f->component.h, (uint32_t)(uintptr_t)data);
}
void tbSeparatorPaint(Filler* f, void* data) {
    paintSeparatorV(f->component.w, f->component.h, (uint32_t)(uintptr_t)data, false);
}

// One entry of the filter row. The value is a trainBuildFilter mode, as tbListed switches on it.
struct FilterButton {
    const char* name;
    int32_t value;
    const Sprite* icon;
    const char* tooltip;
};

IntButton* tbFilterButtonNewL(const FilterButton& f, uint32_t highlight) {
    // Bound to the address of trainBuildFilter, so the buttons share one mode and need no
    // callback: the list follows on its next update.
    IntButton* b = intButtonNewL(LOC, &trainBuildFilter, INT_BUTTON_SET, f.value);
    b->button.label.component.disposable.name = f.name;
    b->button.label.leftIcon = ptrProp(f.icon);
    b->button.label.component.tooltip = ptrProp(f.tooltip);
    // The highlight colour travels with the background and reaches filterButtonBackground as its
    // second argument.
    b->button.label.background = Background{highlight, filterButtonBackground};
    return b;
}

// Needs tb.selection to be set already, because the spec sheet takes it. Texts, price and preview
// are callbacks, so the panel is built once and follows the choice.
Bar* tbDetailsNewL() {
    const GuiStyle* style = tbStyle();
    Bar* details = barNewLV(LOC);
    details->spacing = 2;
    details->fill = 1;
    details->background = solidBackground(style->colors[GUI_STYLE_LABEL_BG]);
    Label* name = labelNewL(LOC);
    barAdd(details, &name->component, 0);
    name->component.disposable.name = "TypeName";
    name->text = Prop{0, nullptr, tbTitle};
    barAdd(details, &priceTagNewL(LOC, tbPrice)->component, 0);
    ModelPreview* preview = modelPreviewNewL(LOC, tbPreviewDraw);
    barAdd(details, &preview->component, 1.0);
    preview->component.disposable.name = "TypePreview";
    preview->component.sizeHint = valueProp(propPackSize(200, 60));
    preview->yaw = 45.0f;
    preview->pitch = 30.0f;
    preview->offset = V3{0, 0, -0.5f};
    preview->aspect = 4.0f / 3.0f;
    // A vehicle is about one unit long: twice the fit fills the panel's width.
    preview->scale = F64Prop{2.0, nullptr, nullptr};
    preview->rotatable = 1;
    Label* description = labelNewL(LOC);
    barAdd(details, &description->component, 0);
    description->component.disposable.name = "TypeDescription";
    description->text = Prop{0, nullptr, tbDescription};
    // The hint is fixed so the panel's size does not depend on the text. Wrapping at 192 leaves 8
    // of the 200 units free.
    description->component.sizeHint.value = propPackSize(200, 58);
    description->wrapWidth = 192;
    description->alignX = 0.0f;
    description->alignY = 0.0f;
    barAdd(details, &separatorNewLH(LOC, style->colors[GUI_STYLE_WINDOW])->component, 0);
    barAdd(details, &vehicleSpecSheet(LOC, tb.selection)->component, 0);
    Bar* buttons = barNewLH(LOC);
    barAdd(details, &buttons->component, 0);
    ActionButton* build = actionButtonNewL(LOC, tbBuildAction);
    barAdd(buttons, &build->button.label.component, 1.0);
    build->button.label.component.disposable.name = "BuildButton";
    build->button.label.text = ptrProp("Build");
    build->button.label.insetLeft = build->button.label.insetTop = 2;
    build->button.label.insetRight = build->button.label.insetBottom = 2;
    build->button.label.component.tooltip = Prop{0, nullptr, tbBuildTip};
    ToggleButton* temper = toggleButtonNewL(LOC);
    barAdd(buttons, &temper->button.label.component, 0);
    temper->button.label.component.disposable.name = "TemperamentButton";
    temper->button.label.text = Prop{0, nullptr, tbTemperamentLetter};
    temper->button.label.font = &fonts.ubuntu12M;
    temper->button.label.component.tooltip = Prop{0, nullptr, tbTemperamentTip};
    // Read from the chooser's pointer rather than kept in the button, so it is right however the
    // chooser was closed.
    temper->on = Prop{0, nullptr, tbChooserOpen};
    temper->enabled = Prop{0, nullptr, tbTemperamentEnabled};
    temper->toggle = temperamentToggle;
    ToggleButton* fave = toggleButtonNewL(LOC);
    barAdd(buttons, &fave->button.label.component, 0);
    fave->button.label.component.disposable.name = "FaveButton";
    fave->button.label.leftIcon = Prop{0, nullptr, tbFaveIcon};
    fave->button.label.component.tooltip = ptrProp("Toggle whether this vehicle is a favourite");
    fave->on = Prop{0, nullptr, tbFaveOn};
    fave->toggle = tbFaveFlip;
    return details;
}

// Rows are made with tb.selection, so that has to be set before this is called.
Bar* tbListColumnNewL() {
    const GuiStyle* style = tbStyle();
    Bar* column = barNewLV(LOC);
    column->fill = 1;
    Bar* filters = barNewLH(LOC);
    barAdd(column, &filters->component, 0);
    filters->background = solidBackground(style->colors[GUI_STYLE_LABEL_BG]);
    filters->alignY = 0.5f;
    KVRResourceIcons* icons = resourceIconsNewL(LOC);
    barAdd(filters, &icons->component, 1.0);
    icons->component.disposable.name = "ResourceFilters";
    icons->selectable = intProp((int32_t)KVR_RESOURCE_MASK_ALL);
    icons->highlighted = Prop{0, nullptr, tbFilterChosen};
    icons->select = tbFilterSelect;
    icons->name = tbFilterTip;
    // A local array is enough: the buttons take the pointers to literals and sprites, not the
    // address of an entry.
    const FilterButton FILTERS[] = {
        {"CombustionFilterButton", 2, &spr.icons.miniMamut[0], "Show combustion engines"},
        {"ElectricFilterButton", 3, &spr.icons.miniHermes[0], "Show electric engines"},
        {"FavesFilterButton", 1, &spr.icons.fave[1], "Show your favourites"},
        {"NoFilterButton", 0, &spr.icons.wildcard[0], "Show all vehicles"},
    };
    for (const FilterButton& f : FILTERS)
        barAdd(filters, &tbFilterButtonNewL(f, style->colors[GUI_STYLE_BUTTON_ON])->button.label.component, 0);
    barAdd(column, &separatorNewLH(LOC, style->colors[GUI_STYLE_WINDOW])->component, 0);
    Bar* list = barNewLV(LOC);
    list->component.disposable.name = "VehicleList";
    list->fill = 1;
    list->component.sizeHint.value = propPackSize(216, 0);
    // Replaces the bar's own update, which tbListUpdate calls at its end.
    list->component.update = tbListUpdate;
    Filler* end = fillerNewL(LOC);
    // Has to remain the last child: rows are inserted before it, and tbListUpdate leaves one child
    // out of its matching for it.
    barAdd(list, &end->component, 1.0);
    end->paintCallback = tbListEndPaint;
    end->data = (void*)(uintptr_t)style->colors[GUI_STYLE_LABEL_BG];
    ScrollPane* pane = scrollPaneNewL(LOC, &list->component, SCROLL_PANE_VERTICAL);
    barAdd(column, &pane->component, 1.0);
    pane->component.disposable.name = "VehicleListPane";
    // Wide enough for the list's 216 units beside the scroll bar.
    pane->component.sizeHint.value =
        propPackSize(216 + componentSizeHint(&pane->verticalBar.bar.component).x, 120);
    scrollPaneSetCorner(pane, &windowResizerNewL(LOC)->label.component);
    // The first pass fills the list, so the window's first layout has its rows.
    tbListUpdate(&list->component, GuiPoint{-1, -1});
    return column;
}

void tbWindowGone(Listener*, void*, int) {
    tb.window = nullptr;
    // The selection is freed with the window, so the pointer must not outlive it. The cached
    // record belongs to the catalogue and can stay.
    tb.selection = nullptr;
    tb.lastClicked = nullptr;
}

}  // namespace

// ---- [SECTION] interface ----

bool tbListed(const RailVehicleTypeInfo* t) {
    // Comes before the filters, so a locked blueprint type is hidden in every mode, favourites
    // included.
    if ((t->flags & RVT_BLUEPRINT) && !tbUnlocked(t)) return false;
    switch (trainBuildFilter) {
    case 0:
        return true;
    case 1:
        return tbFavourite(t);
    case 2:
        return t->motor == RVT_COMBUSTION;
    case 3:
        return t->motor == RVT_ELECTRIC;
    case 4:
        // One shared resource is enough: a mask of 12 lists a type whose cargo mask is 4.
        return (t->cargoMask & trainBuildCargoMask) != 0;
    default:
        return false;
    }
}

void tbBuild(void) {
    KVRTrainCore* core = tbCore();
    if (!core || !scene.coreIndustry) return;
    // The active tool is put away even if the build is then refused.
    if (scene.tool) sceneSetTool(nullptr);
    const RailVehicleTypeInfo* t = tbSelected(nullptr);
    if (!t) return;
    const Stash cost = tbCost(t);
    if (!kvrStashHas(&scene.coreIndustry->stock, &cost)) {
        errorMessageLacking(nullptr, "build this vehicle.", &cost);
        return;
    }
    const AList* rows = &core->depot.rows;
    // No selection, -1, becomes 0xFFFFFFFF and fails the bound below, so the train and length
    // checks are skipped. The handler receives the same number and reads it the same way.
    const uint32_t slot = (uint32_t)coreSelectedRow;
    const Train* build = slot < rows->count ? static_cast<const Train*>(rows->slots[slot].v) : nullptr;
    if (build && build->path) {
        errorMessageShow("The train in the build row is not fully inside the depot.");
        return;
    }
    if (build && trainVehicleCount(build) >= TRAIN_VEHICLES_MAX) {
        errorMessageShow("The train would become too long.");
        return;
    }
    // The checks above only give a quick answer here; netTrainBuild tests everything again when
    // the command runs, and takes the price there.
    kvrNetAction(&ZEF_TYPE_NetTrainBuild, NetTrainBuild{(int32_t)t->value, slot});
    // No row selected (-1) counts as beyond the rows: the build row is selected.
    if ((uint32_t)coreSelectedRow >= rows->count) coreSelectedRow = 0;
}

void temperamentToggle(Button* button) {
    if (tb.chooser) {
        // A second press closes the chooser. Its disposal resets tb.chooser, so the next press
        // opens a new one.
        dispose(&tb.chooser->component.disposable);
        return;
    }
    if (!scene.desktop) return;
    Window* w = windowNewL(LOC);
    // Until desktopAdd the new window has no owner, so an exception while it is filled disposes
    // it. Binding it to the button closes the chooser when the button goes, for instance with the
    // build window.
    TRY {
        FINALLY(EXC_ANY, [](void* x) { dispose(&static_cast<Window*>(x)->component.disposable); }, w);
        w->component.disposable.name = "TemperamentWindow";
        windowSetTitle(w, "Temperament");
        for (int32_t i = 0; i < (int32_t)ZEF_TYPE_TrainTemperament.valueCount; i++) {
            // Temperaments are numbered from 0, unlike the vehicle types in tbListUpdate.
            const ZefEnumValue_TrainTemperament* t = zefAttr_TrainTemperament(i);
            if (!t) continue;
            ActionButton* b = actionButtonNewL(LOC, tbChoose);
            barAdd(&w->frame, &b->button.label.component, 0);
            b->button.label.component.disposable.name = t->name;
            b->button.label.text = ptrProp(t->label);
            b->button.label.component.tooltip = Prop{0, (void*)(intptr_t)i, tbChoiceTip};
            // The number is stored twice: in the tooltip's property for tbChoiceTip, and here for
            // tbChoose.
            b->button.data = (uint64_t)i;
        }
        windowSetAnchor(w, &button->label.component);
        bindDisposal(&button->label.component.disposable, &w->component.disposable);
        clearOnDispose(nullptr, &w->component.disposable, &tb.chooser, sizeof tb.chooser);
    } END_TRY
    tb.chooser = w;
    // From here on the desktop shows the window.
    desktopAdd(scene.desktop, w);
}

void filterButtonBackground(Component* c, uint64_t colour) {
    buttonBackground(c, 1);
    // The cast requires the component to be the start of an IntButton, so this background suits no
    // other widget.
    const IntButton* b = reinterpret_cast<const IntButton*>(c);
    // Only the button whose value is the current one is underlined. The size tests keep the
    // strip's width above zero and its top edge from being negative.
    if (*b->target != b->value || c->w < 3 || c->h < 2) return;
    // On a button 20 wide and 18 high the strip is 18 by 2 at (1, 16), along the bottom edge and
    // one unit in from each side. The saved state is put back after painting.
    const PaintState saved = paintPush(1, c->h - 2, c->w - 2, 2);
    paintSolid(c->w - 2, 2, (uint32_t)colour);
    paintPop(saved);
}

Window* kvrTrainBuildWindowOpen(Component* anchor) {
    // The desktop owns the window: without one there is nowhere to show it.
    if (!scene.desktop) return nullptr;
    // One window per machine: an open one is raised and returned, and the new anchor is not used.
    if (tb.window) {
        desktopRaise(scene.desktop, tb.window);
        return tb.window;
    }
    Window* w = windowNewL(LOC);
    // The order matters. The selection is tied to the window's life and stored in tb before the
    // two columns are built, as both use it. The listener is added before tb.window is set, so if
    // a later step throws, disposing the window also clears tb.
    TRY {
        FINALLY(EXC_ANY, [](void* x) { dispose(&static_cast<Window*>(x)->component.disposable); }, w);
        w->component.disposable.name = "BuildTrainsWindow";
        windowSetTitle(w, "Build Trains");
        windowSetAnchor(w, anchor);
        VehicleSelection* selection = static_cast<VehicleSelection*>(ocallocL(LOC, sizeof(VehicleSelection)));
        delOnDispose(&w->component.disposable, selection);
        *selection = VehicleSelection{tbSelected, nullptr, &tb.cargo};
        tb.selection = selection;
        listenerAdd(&w->component.disposable.listeners, nullptr, tbWindowGone, nullptr, nullptr, 0, 0);
        tb.window = w;
        Bar* content = barNewLH(LOC);
        barAdd(&w->frame, &content->component, 1.0);
        content->fill = 1;
        barAdd(content, &tbDetailsNewL()->component, 0);
        Filler* line = fillerNewL(LOC);
        barAdd(content, &line->component, 0);
        line->component.sizeHint = valueProp(propPackSize(2, 2));
        line->paintCallback = tbSeparatorPaint;
        line->data = (void*)(uintptr_t)tbStyle()->colors[GUI_STYLE_WINDOW];
        barAdd(content, &tbListColumnNewL()->component, 1.0);
    } END_TRY
    tb.cargo = 0;
    desktopAddMem(scene.desktop, w, DESKTOP_MEM_SIZE, 0);
    return w;
}

void kvrTrainBuildWindowToggle(Component* button) {
    if (tb.window) {
        // The disposal listener clears tb.window, so the next press opens a fresh window.
        dispose(&tb.window->component.disposable);
        return;
    }
    Window* w = kvrTrainBuildWindowOpen(button);
    Component* owner = componentWindow(button);
    // Ties the window to the one holding the button, so both close together. Nothing is bound when
    // no window could be opened or the button is in none.
    if (w && owner) bindDisposal(&owner->disposable, &w->component.disposable);
}

Window* kvrTrainBuildWindow(void) { return tb.window; }
Window* kvrTrainBuildChooser(void) { return tb.chooser; }
// Null while the window is closed; the pointer is good only until the window is disposed.
const VehicleSelection* kvrTrainBuildSelection(void) { return tb.selection; }
