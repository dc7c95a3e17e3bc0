/*
 * Five card kinds share one window, one command and one picture painter, and differ only in the
 * parameter record that lists their vehicle types. The window keeps its state in a record hung on
 * its userData; the rows change the selected type there, and the title, price, description and
 * specification sheet follow it. Confirming copies the card id and type into a network record and
 * closes the window. The command checks both again, spends the card, builds a train at the Train
 * Core and unlocks blueprints. Window and command take the number of units from the same function,
 * so the promise and the delivery agree.
 */
#include "cards/VehicleCards.h"

#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "EventLog.h"
#include "KVRNet.h"
#include "Resources.h"
#include "Scene.h"
#include "StrAllocPrint.h"
#include "cards/CardKinds.h"
#include "cards/CardViews.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/PaintUtil.h"
#include "gui/Window.h"
#include "structures/TrainCore.h"
#include "vehicles/VehicleSpec.h"

// The kinds at the end of the file point to the heads of these variables, which are defined
// elsewhere with C linkage.
extern "C" const ZefVariable ZEF_DECL_combustionVehicleCard;
extern "C" const ZefVariable ZEF_DECL_electricVehicleCard;
extern "C" const ZefVariable ZEF_DECL_carriageVehicleCard;
extern "C" const ZefVariable ZEF_DECL_woodenCarriageCard;
extern "C" const ZefVariable ZEF_DECL_experimentalVehicleCard;

namespace {

// The order in these lists matters: the first type is selected when the window opens, and the rows
// and the card picture follow the list from front to back.
constexpr RailVehicleType COMBUSTION[] = {RVT_MAMUT, RVT_SKUGG, RVT_DODO, RVT_SPINGARU, RVT_KOBOLD};
constexpr RailVehicleType ELECTRIC[] = {RVT_HERMES, RVT_CORNELIUS, RVT_NAISERU, RVT_EMILIA, RVT_ZLOTNIK};
constexpr RailVehicleType COMPOSITE[] = {RVT_FLATCAR_COMPOSITE, RVT_HOPPER_COMPOSITE, RVT_TANKER_COMPOSITE,
                                         RVT_BOXCAR_COMPOSITE, RVT_REEFER_COMPOSITE};
constexpr RailVehicleType WOODEN[] = {RVT_FLATCAR_WOODEN, RVT_HOPPER_WOODEN, RVT_TANKER_WOODEN, RVT_BOXCAR_WOODEN,
                                      RVT_REEFER_WOODEN};
constexpr RailVehicleType EXPERIMENTAL[] = {RVT_TRUKE, RVT_GARBODANT, RVT_JOTUN, RVT_DRAUGR};

// The number must equal the length of the list beside it, as every loop over the types trusts it.
// Window and picture show at most five types, so a longer list needs changes there too. The last
// value is allBlueprints.
const VehicleCardParams COMBUSTION_PARAMS = {&spr.icons.miniMamut[0], 5, COMBUSTION, 0};
const VehicleCardParams ELECTRIC_PARAMS = {&spr.icons.miniHermes[0], 5, ELECTRIC, 0};
const VehicleCardParams COMPOSITE_PARAMS = {&spr.icons.minicar[0], 5, COMPOSITE, 1};
const VehicleCardParams WOODEN_PARAMS = {&spr.icons.minicar[0], 5, WOODEN, 1};
const VehicleCardParams EXPERIMENTAL_PARAMS = {&spr.icons.miniloco[0], 4, EXPERIMENTAL, 0};

bool lists(const VehicleCardParams* p, int32_t type) {
    for (uint64_t i = 0; i < p->count; i++)
        if ((int32_t)p->types[i] == type) return true;
    return false;
}

// The map serves as a set: the type number itself is the key and the value stays null. An entry
// already present is left as it is.
void unlock(uint32_t type) {
    const void* key = (const void*)(uintptr_t)type;
    if (!lhMapContains(&scene.map.unlockedTypes, key)) lhMapPut(&scene.map.unlockedTypes, key, ASlot{nullptr});
}

}  // namespace

const VehicleCardParams* vehicleCardParams(const Card* kind) {
    // A vehicle card is recognised by its activate callback, and only then is the parameter read
    // as VehicleCardParams. A new vehicle kind that uses another callback would be refused by
    // netUseVehicleCard.
    if (!kind || kind->activate != vehicleCardActivate) return nullptr;
    return static_cast<const VehicleCardParams*>(kind->parameter);
}

// The dearer a vehicle is to build, the fewer arrive. A cost of 50000 metal and 5000 plastics
// weighs 500000 + 300000 = 800000, and 5000000 / 800000 is cut to 6 units. An unknown type, or one
// that costs none of the three resources, gives 0 instead of a division by zero.
uint32_t vehicleCardUnits(int32_t type) {
    const RailVehicleTypeInfo* t = zefAttr_RailVehicleType(type);
    if (!t) return 0;
    const uint32_t* a = t->buildCost.amounts;
    const uint64_t weight = (uint64_t)a[rvtOrd(RES_PLASTICS)] * 60 + (uint64_t)a[rvtOrd(RES_METAL)] * 10 +
                            (uint64_t)a[rvtOrd(RES_LUMBER)] * 8;
    return weight ? (uint32_t)(5000000 / weight) : 0;
}

// ---- [SECTION] the command ----

void netUseVehicleCard(void* payload) {
    const NetUseVehicleCard* r = static_cast<const NetUseVehicleCard*>(payload);
    kvrCheckCorePlaced();
    // Any kind of card is accepted by this lookup; the next test narrows it to vehicle cards.
    CardInstance* c = kvrCardForCommand(r->cardID, nullptr);
    const VehicleCardParams* p = vehicleCardParams(c->card);
    if (!p) THROW(EXC_FORMAT, "The card %s is not a vehicle card.", c->card->title);
    const RailVehicleTypeInfo* t = zefAttr_RailVehicleType(r->vehicleType);
    if (!t) THROW(EXC_LINK, "No such rail vehicle type: %i", r->vehicleType);
    // The type comes from the record, so it must be in this card's own list. All these refusals
    // stand before the dispose, so a refused command leaves the card in the hand.
    if (!lists(p, r->vehicleType)) THROW(EXC_FORMAT, "The card %s does not deliver %s.", c->card->title, t->title);
    const uint32_t n = vehicleCardUnits(r->vehicleType);
    // The kind is kept because its title is needed for the log after the card instance has gone.
    const Card* kind = c->card;
    dispose(&c->disposable);
    Train* train = trainNewL(LOC, scene.trainCore, 1);
    for (uint32_t i = 0; i < n; i++) trainAddVehicle(train, (RailVehicleType)r->vehicleType);
    // With allBlueprints set, each listed type that has the blueprint flag is unlocked, whichever
    // one was chosen. Otherwise only the delivered type can be unlocked.
    if (p->allBlueprints) {
        for (uint64_t i = 0; i < p->count; i++) {
            const RailVehicleTypeInfo* listed = zefAttr_RailVehicleType(p->types[i]);
            if (listed && (listed->flags & RVT_BLUEPRINT)) unlock((uint32_t)p->types[i]);
        }
    } else if (t->flags & RVT_BLUEPRINT) {
        unlock((uint32_t)r->vehicleType);
    }
    kvrEventLogF(&scene.eventLog, KVREVQ_GOOD, "%s delivered %ux %s to the Train Core", kind->title, n, t->title);
}

// ---- [SECTION] the window ----

namespace {

// One record per window, allocated in vehicleCardWindow and freed when the window is disposed. The
// props, the price tag and the selection point into it, so none of them may outlive the window.
struct VehicleWindow {
    // Handed by address to the specification sheet and the row labels, which ask it for the
    // current type through selectedOf.
    VehicleSelection selection;
    const RailVehicleTypeInfo* selected;
    const Card* kind;
    uint32_t cardID;  // 0 for the information window
    uint32_t cargo;
    // The row labels point straight at these texts instead of copying them. Five rows match the
    // limit of the loop that fills them.
    char rows[5][64];
};

// Gives null for a component that is not inside a window. The cast holds only in windows built by
// vehicleCardWindow.
VehicleWindow* recordOf(Component* c) {
    Component* w = componentWindow(c);
    return w ? static_cast<VehicleWindow*>(w->userData) : nullptr;
}

const RailVehicleTypeInfo* selectedOf(const VehicleSelection* s) {
    return static_cast<const VehicleWindow*>(s->data)->selected;
}

uint64_t typeTitle(const Prop* p, const void*) {
    const VehicleWindow* v = static_cast<const VehicleWindow*>(p->data);
    return (uintptr_t)(v->selected ? v->selected->title : "");
}
uint64_t typeDescription(const Prop* p, const void*) {
    const VehicleWindow* v = static_cast<const VehicleWindow*>(p->data);
    return (uintptr_t)(v->selected ? v->selected->description : "");
}

// The tag must stay the first member, because vehiclePrice casts the tag pointer back to this
// struct.
struct VehiclePriceTag {
    KVRPriceTag tag;
    VehicleWindow* window;
    Stash price;
};
// The price is rebuilt from the selected type on each call, into storage inside the tag itself.
// The returned pointer lasts as long as the tag, but its content changes with the selection.
// Without a selection there is no price and the result is null.
const Stash* vehiclePrice(KVRPriceTag* tag) {
    VehiclePriceTag* t = reinterpret_cast<VehiclePriceTag*>(tag);
    const RailVehicleTypeInfo* s = t->window->selected;
    if (!s) return nullptr;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) t->price.amount[i] = (int32_t)s->buildCost.amounts[i];
    return &t->price;
}

void rowUpdate(Component* c, GuiPoint p) {
    barUpdate(c, p);
    // The choice is made on release, and only if the mouse is still over this row; dragging off it
    // before letting go changes nothing.
    if (guiMouseState(c, 0) != MOUSE_RELEASE || guiRoot.hovered != c) return;
    if (VehicleWindow* v = recordOf(c)) v->selected = static_cast<const RailVehicleTypeInfo*>(c->userData);
}

// The data pointer carries the colour as a number and is not to be dereferenced.
void separatorPaint(Filler* f, void* data) {
    paintSeparatorV(f->component.w, f->component.h, (uint32_t)(uintptr_t)data, false);
}

// Without a Train Core the button is closed; the command makes its own check through
// kvrCheckCorePlaced.
uint64_t confirmEnabled(const Prop*, const void*) { return scene.trainCore != nullptr; }

void confirmPress(Button* b) {
    Component* w = componentWindow(&b->label.component);
    VehicleWindow* v = w ? static_cast<VehicleWindow*>(w->userData) : nullptr;
    if (!v || !v->selected) return;
    // Both values are copied out first, since disposing the window frees v.
    const NetUseVehicleCard record{v->cardID, v->selected->value};
    dispose(&w->disposable);
    kvrNetAction(&ZEF_TYPE_NetUseVehicleCard, record);
    soundPlay(&sounds.bleep);
}

}  // namespace

// With a card this is the choice window with a Confirm button; with null it is the information
// window with a note in its place. The window is returned without being put on the desktop, which
// is left to the caller. The kind must be a vehicle card, as its parameter is read unchecked.
Window* vehicleCardWindow(const Card* kind, CardInstance* card) {
    const VehicleCardParams* params = static_cast<const VehicleCardParams*>(kind->parameter);
    Window* w = windowNewL(LOC);
    Component* wc = &w->component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &wc->disposable);
        wc->disposable.name = "VehicleCardWindow";
        if (card) {
            windowSetTitle(w, kind->title);
        } else {
            // This title is allocated, so it is tied to the window at once and freed with it. The
            // plain title of the other branch belongs to the kind and must not be freed.
            char* title = strAllocPrint("%s information", kind->title);
            if (!title) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
            delOnDispose(&wc->disposable, title);
            windowSetTitle(w, title);
        }
        VehicleWindow* v = static_cast<VehicleWindow*>(ocallocL(LOC, sizeof(VehicleWindow)));
        delOnDispose(&wc->disposable, v);
        v->selection = VehicleSelection{selectedOf, v, &v->cargo};
        v->kind = kind;
        v->cardID = card ? card->id : 0;
        v->selected = params->count ? zefAttr_RailVehicleType(params->types[0]) : nullptr;
        wc->userData = v;

        Bar* content = barNewLH(LOC);
        content->component.disposable.name = "VehicleCardContent";
        content->fill = 1;
        content->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
        barAdd(&w->frame, &content->component, 1);

        Bar* details = barNewLV(LOC);
        details->fill = 1;
        barAdd(content, &details->component, 1);
        Label* title = labelNewL(LOC);
        title->component.disposable.name = "VehicleTypeTitle";
        title->font = guiRoot.titleFont ? guiRoot.titleFont : guiRoot.font;
        title->text = Prop{0, v, typeTitle};
        barAdd(details, &title->component, 0);
        VehiclePriceTag* price = zefNewL<VehiclePriceTag>(LOC, [](VehiclePriceTag* x) { priceTagInit(&x->tag, vehiclePrice); });
        price->window = v;
        barAdd(details, &price->tag.component, 0);
        Label* description = labelNewL(LOC);
        description->component.disposable.name = "VehicleTypeDescription";
        description->text = Prop{0, v, typeDescription};
        description->wrapWidth = 192;
        description->alignY = 0.0f;
        description->component.sizeHint.value = propPackSize(200, 58);
        barAdd(details, &description->component, 1);
        barAdd(details, &vehicleSpecSheet(LOC, &v->selection)->component, 0);

        Filler* line = fillerNewL(LOC);
        line->component.sizeHint = valueProp(propPackSize(2, 2));
        line->paintCallback = separatorPaint;
        line->data = (void*)(uintptr_t)guiRoot.style->colors[GUI_STYLE_WINDOW];
        barAdd(content, &line->component, 0);

        Bar* list = barNewLV(LOC);
        list->component.disposable.name = "VehicleCardTypes";
        list->fill = 1;
        list->component.sizeHint.value = propPackSize(200, 0);
        barAdd(content, &list->component, 0);
        for (uint64_t i = 0; i < params->count && i < 5; i++) {
            const RailVehicleTypeInfo* t = zefAttr_RailVehicleType(params->types[i]);
            // A type without information gets no row, but the others keep their own text slot
            // because i still counts it.
            if (!t) continue;
            snprintf(v->rows[i], sizeof v->rows[i], "%ux %s", vehicleCardUnits(t->value), t->title);
            Bar* row = vehicleTypeLabel(LOC, &v->selection, t, ptrProp(v->rows[i]), false);
            // The row reports itself as the component under the mouse instead of one of its
            // children; otherwise the hovered test in rowUpdate would fail over the icon or text.
            row->component.childAt = componentSelfAt;
            row->component.update = rowUpdate;
            barAdd(list, &row->component, 0);
        }
        Filler* rest = fillerNewL(LOC);
        barAdd(list, &rest->component, 1);
        if (card) {
            // The button exists only when there is a card, so the id 0 of an information window is
            // not sent by confirmPress.
            ActionButton* confirm = actionButtonNewL(LOC, confirmPress);
            Label* cl = &confirm->button.label;
            cl->component.disposable.name = "VehicleCardConfirm";
            cl->text = ptrProp("Confirm");
            cl->leftIcon = ptrProp(params->icon);
            cl->component.sizeHint.value = propPackSize(0, 24);
            confirm->enabled = Prop{0, nullptr, confirmEnabled};
            barAdd(list, &cl->component, 0);
        } else {
            Label* note = labelNewL(LOC);
            note->component.disposable.name = "VehicleCardNote";
            note->text = ptrProp(
                "Using this card will immediately deliver the specified number of the vehicle type you choose to the "
                "Train Core.");
            note->wrapWidth = 192;
            note->alignX = 0.5f;
            note->insetLeft = note->insetRight = note->insetTop = note->insetBottom = 4;
            note->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
            barAdd(list, &note->component, 0);
        }
    } END_TRY
    return w;
}

// Null for no window, for a window without a record and when nothing is selected. The window must
// come from vehicleCardWindow.
const RailVehicleTypeInfo* vehicleCardWindowSelected(Window* w) {
    const VehicleWindow* v = w ? static_cast<const VehicleWindow*>(w->component.userData) : nullptr;
    return v ? v->selected : nullptr;
}

// Selects a type without a click. A type that the window's kind does not list returns false and
// leaves the selection alone, the same rule the command applies.
bool vehicleCardWindowSelect(Window* w, int32_t type) {
    VehicleWindow* v = w ? static_cast<VehicleWindow*>(w->component.userData) : nullptr;
    const VehicleCardParams* p = v ? static_cast<const VehicleCardParams*>(v->kind->parameter) : nullptr;
    if (!p || !lists(p, type)) return false;
    v->selected = zefAttr_RailVehicleType(type);
    return true;
}

// Opening the window does not spend the card; that happens in netUseVehicleCard after Confirm. A
// throw on the way disposes the half-placed window.
void vehicleCardActivate(void* instance, Component* source) {
    CardInstance* card = static_cast<CardInstance*>(instance);
    Window* w = vehicleCardWindow(card->card, card);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        if (scene.desktop) desktopAdd(scene.desktop, w);
        if (source) windowSetAnchor(w, source);
        kvrCardWindowSet(card, &w->component);
    } END_TRY
}

// No card instance is passed, so this gives the information window. The caller receives a new
// window each time and has to place or dispose it.
Component* vehicleCardExtraInfo(const Card* kind) { return &vehicleCardWindow(kind, nullptr)->component; }

void vehicleCardRender(const Card* kind, Component* picture, const float* tilt) {
    const VehicleCardParams* p = static_cast<const VehicleCardParams*>(kind->parameter);
    // Each pair is a step from the vehicle before, not a position, because the translations add
    // up. The five vehicles end up at (0, 0), (0, 2.5), (-2, 0), (2, 0) and (4, 0).
    static const float STEPS[5][2] = {{0, 0}, {0, 2.5f}, {-2, -2.5f}, {4, 0}, {2, 0}};
    cardModelBegin(picture->w, picture->h, 5.0f, 1.0f, tilt);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    for (uint64_t i = 0; i < p->count && i < 5; i++) {
        glTranslatef(STEPS[i][0], STEPS[i][1], 0);
        const RailVehicleTypeInfo* t = zefAttr_RailVehicleType(p->types[i]);
        // A type without a loaded model is left out, but its step has been taken, so the later
        // vehicles keep their places.
        if (t && t->model && t->model->mesh) vehicleDrawModel(t->model, 0);
    }
    // Restoring the matrix undoes the summed steps, so the ground is drawn around the origin and
    // not under the last vehicle.
    glPopMatrix();
    cardGroundRender(cardTypeStyle(kind->type)->colors[GUI_STYLE_BUTTON], 2.0f);
    cardModelEnd();
}

// ---- [SECTION] the kinds ----

const Card combustionVehicleCard = {
    .declaration = &ZEF_DECL_combustionVehicleCard.head,
    .title = "Combustion Engine Shipment",
    .description = "Immediately receive several units of a combustion engine type of your choice at the Train Core.",
    .type = CT_VEHICLE,
    .code = 0x00,
    .cost = 10,
    .paint = vehicleCardRender,
    .activate = vehicleCardActivate,
    .parameter = &COMBUSTION_PARAMS,
    .extraInfo = vehicleCardExtraInfo,
};
// The activate callback doubles as the mark by which vehicleCardParams knows the kind, and the
// parameter must point to a VehicleCardParams.
const Card electricVehicleCard = {
    .declaration = &ZEF_DECL_electricVehicleCard.head,
    .title = "Electric Engine Shipment",
    .description = "Immediately receive several units of an electric engine type of your choice at the Train Core.",
    .type = CT_VEHICLE,
    .code = 0x00,
    .cost = 10,
    .paint = vehicleCardRender,
    .activate = vehicleCardActivate,
    .parameter = &ELECTRIC_PARAMS,
    .extraInfo = vehicleCardExtraInfo,
};
// The promise of all composite blueprints is kept by the 1 at the end of COMPOSITE_PARAMS, not by
// anything in this record.
const Card carriageVehicleCard = {
    .declaration = &ZEF_DECL_carriageVehicleCard.head,
    .title = "Composite Carriage Shipment",
    .description = "Immediately get blueprints for all composite carriage types, and several units of one type of your choice.",
    .type = CT_VEHICLE,
    .code = 0x00,
    .cost = 10,
    .paint = vehicleCardRender,
    .activate = vehicleCardActivate,
    .parameter = &COMPOSITE_PARAMS,
    .extraInfo = vehicleCardExtraInfo,
};
const Card woodenCarriageCard = {
    .declaration = &ZEF_DECL_woodenCarriageCard.head,
    .title = "Wooden Carriage Shipment",
    .description = "Immediately get blueprints for all wooden carriage types, and several units of one type of your choice.",
    .type = CT_VEHICLE,
    .code = 0x00,
    .cost = 10,
    .paint = vehicleCardRender,
    .activate = vehicleCardActivate,
    .parameter = &WOODEN_PARAMS,
    .extraInfo = vehicleCardExtraInfo,
};
// Typed as rare rather than as a vehicle card, which also changes the ground colour in
// vehicleCardRender. Its parameters leave allBlueprints at 0, so just the chosen type's blueprint
// is unlocked, if it has one.
const Card experimentalVehicleCard = {
    .declaration = &ZEF_DECL_experimentalVehicleCard.head,
    .title = "Experimental Vehicle Shipment",
    .description = "Immediately get blueprints for and several units of an experimental vehicle type at the Train Core.",
    .type = CT_RARE,
    .code = 0x00,
    .cost = 10,
    .paint = vehicleCardRender,
    .activate = vehicleCardActivate,
    .parameter = &EXPERIMENTAL_PARAMS,
    .extraInfo = vehicleCardExtraInfo,
};
