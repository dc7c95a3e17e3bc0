// The information panel of the train window: the figures grid, the model
// strip and the cargo strip, all read from the train each frame.
#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Resources.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/ModelPreview.h"
#include "gui/Scroll.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "vehicles/Train.h"
#include "vehicles/TrainUI.h"
#include "vehicles/TrainUIShared.h"
#include "vehicles/VehicleSpec.h"

// The index advances once every 60 frames and wraps at count: with count 3, frame 250 gives 250 /
// 60 = 4, then 4 % 3 = 1. The zero test comes first because a modulo by zero is undefined.
uint32_t ibMainResource(uint64_t frames, uint32_t count) {
    return count == 0 ? 0 : (uint32_t)((frames / 60) % count);
}

namespace {

// The n-th set bit of mask, in resource order, as an ordinal.
uint32_t nthResource(uint32_t mask, uint32_t n) {
    // n is counted down at each set bit, so with bits 1, 2 and 4 set and n = 1 the loop passes bit
    // 1 and returns 2.
    for (uint32_t r = 0; r < KVR_RESOURCE_COUNT; r++)
        if (mask & (1u << r)) {
            if (n == 0) return r;
            n--;
        }
    // Reached when mask has too few set bits for n. Since 0 is also a valid ordinal, callers can't
    // tell this from a hit, so they reduce n modulo the bit count first.
    return 0;
}

}  // namespace

// Picks which of the train's fuels to show right now, switching every 60 frames. With two fuels,
// frame 130 gives 130 / 60 = 2, then 2 % 2 = 0, the lower bit again. A train without fuel still
// gets an ordinal, because the result is used directly as an array index by the text and icon
// getters.
uint32_t ibShownFuel(uint32_t fuelMask, uint64_t frames) {
    // Only the low 16 bits are counted. nthResource walks up from bit 0, so an index below f falls
    // on one of the counted bits.
    const uint32_t f = (uint32_t)__builtin_popcount(fuelMask & 0xFFFFu);
    if (f == 0) return rvtOrd(RES_FUEL);
    return nthResource(fuelMask, (uint32_t)((frames / 60) % f));
}

// Traction is in kN and mass in kg (the panel prints mass / 1000 as tonnes), so the factor 1000
// yields m/s². For example, 300 kN + 200 kN at 250000 kg gives 2.0. A massless train reports 0
// instead of dividing by zero.
double ibAcceleration(const Train* t) {
    if (t->mass == 0) return 0.0;
    return ((double)t->combustionTraction + (double)t->electricTraction) * 1000.0 / (double)t->mass;
}

namespace {

// Each value serves both as the index of a buffer in InfoPanel::text and as the template argument
// of figureProp. IB_TEXTS has to stay last, since it sizes that array.
enum : uint32_t {
    IB_SPEED,
    IB_SAFE,
    IB_LOAD,
    IB_CAPACITY,
    IB_TOP,
    IB_UPHILL,
    IB_MARGIN_TITLE,
    IB_MARGIN,
    IB_LENGTH,
    IB_ACCEL,
    IB_WEIGHT,
    IB_MAX,
    IB_TARE,
    IB_COMBUSTION,
    IB_ELECTRIC,
    IB_FUEL_COST,
    IB_POWER_COST,
    IB_FUEL_USED,
    IB_ENERGY_USED,
    IB_DELIVERED,
    IB_TITLE,
    IB_FUEL_TIP,
    IB_FUEL_USED_TIP,
    IB_TEXTS,
};

// State shared by the getters and painters of one panel window. It is tied to the window's life,
// and the labels hold pointers into text, so it must not go before them. A buffer per figure keeps
// one label's string from overwriting another's.
struct InfoPanel {
    Train* train;
    char text[IB_TEXTS][192];
    // One text state serves all columns of the cargo strip in turn: cargoInfoPaint validates it
    // for a vehicle and renders it before moving to the next. infoGone releases it.
    TextState cargoText;
};

// Valid only for a Prop whose data is the InfoPanel, which is how ibToggle builds them.
InfoPanel* infoOf(const Prop* p) { return static_cast<InfoPanel*>(p->data); }

// Formats one figure from the train's present state into its own buffer. The returned string holds
// until the same figure is asked for again; some cases return a literal or a helper's result
// instead of b.
const char* figure(InfoPanel* ip, uint32_t which) {
    const Train* t = ip->train;
    char* b = ip->text[which];
    const size_t n = sizeof ip->text[which];
    // Chosen afresh on each call from the frame counter. Cost, consumption and tooltips therefore
    // change fuel on the same frame as the icon from fuelIcon.
    const uint32_t fuel = ibShownFuel(t->fuelMask, scene.frames);
    // The catalogue is keyed by the resource's bit, not its ordinal, hence the shift. The null
    // test keeps a missing entry from reaching %s.
    const ZefEnumValue_KVRResource* fuelInfo = zefAttr_KVRResource((int32_t)(1u << fuel));
    const char* fuelName = fuelInfo ? fuelInfo->displayName : "";
    // kvrAmountText takes 32 bits while the callers compute in 64, so the value is clamped first.
    // Without that, a large running cost would wrap and could show as negative.
    auto amount = [&](int64_t v, const char* suffix) {
        if (v > INT32_MAX) v = INT32_MAX;
        if (v < INT32_MIN) v = INT32_MIN;
        return kvrAmountText(b, n, nullptr, (int32_t)v, suffix);
    };
    switch (which) {
        // The factor 900.0 is a double, so the product is not cut to an integer: a speed of 46603
        // shows as 40.00 m/s.
        case IB_SPEED: snprintf(b, n, "%.2f m/s", t->speed * 900.0 / 1048576.0); break;
        case IB_SAFE: snprintf(b, n, "%um/s", t->safeSpeed); break;
        // Widening before the subtraction lets a mass below the tare come out negative instead of
        // wrapping around as unsigned.
        case IB_LOAD: return amount((int64_t)t->mass - t->tareMass, nullptr);
        case IB_CAPACITY: return amount((int64_t)t->fullMass - t->tareMass, nullptr);
        case IB_TOP: snprintf(b, n, "%um/s", t->topSpeed); break;
        case IB_UPHILL: snprintf(b, n, "%.2f m/s", trainClimbSpeed(t)); break;
        // The title carries the sign of the margin, because IB_MARGIN below prints only its
        // absolute value. A spare mass of exactly 0 counts as headroom.
        case IB_MARGIN_TITLE: return trainSpareMass(t) > 0 ? "Uphill overload:" : "Uphill headroom:";
        case IB_MARGIN: return amount((int64_t)fabs(trainSpareMass(t)), "t");
        case IB_LENGTH: {
            // Rounds up to a tenth of a tile, where a tile is 2^20 units. For 1100000 units,
            // 11000000 + 1048575 shifted right by 20 is 11, shown as 1.1 although the exact length
            // is about 1.05. The 64-bit cast leaves room for the multiplication by ten.
            const uint64_t tenths = ((uint64_t)t->fullLength * 10 + (1u << 20) - 1) >> 20;
            snprintf(b, n, "%.1f tiles", (double)tenths / 10.0);
            break;
        }
        case IB_ACCEL: snprintf(b, n, "%.2f m/s\xC2\xB2", ibAcceleration(t)); break;
        // Integer division drops the remainder, so 80900 shows as 80t. The two weights below are
        // cut the same way.
        case IB_WEIGHT: snprintf(b, n, "%ut", t->mass / 1000); break;
        case IB_MAX: snprintf(b, n, "%ut", t->fullMass / 1000); break;
        case IB_TARE: snprintf(b, n, "%ut", t->tareMass / 1000); break;
        case IB_COMBUSTION: snprintf(b, n, "%ukN", t->combustionTraction); break;
        case IB_ELECTRIC: snprintf(b, n, "+%ukN", t->electricTraction); break;
        // The cast makes the product 64 bits wide before amount clamps it; a 32-bit product could
        // already have wrapped.
        case IB_FUEL_COST: return amount((int64_t)t->fuelNeed[fuel] * scene.cycle.nextCycleLength, nullptr);
        case IB_POWER_COST: return kvrPowerText(b, n, nullptr, t->electricNeed, nullptr);
        case IB_FUEL_USED: snprintf(b, n, "%llu", (unsigned long long)(t->fuelUsed[fuel] / 1000)); break;
        case IB_ENERGY_USED: {
            // Decimals, divisor and unit name are all asked for with the same e, so that number
            // and unit agree. The trailing h turns the power unit into an energy unit.
            const uint64_t e = kvrEnergyFromTicks(t->electricityUsed);
            snprintf(b, n, "%.*f%sh", kvrPowerUnitDecimals(e), (double)e / kvrPowerUnitDivisor(e), kvrPowerUnitName(e));
            break;
        }
        case IB_DELIVERED: snprintf(b, n, "%llu", (unsigned long long)(t->delivered / 1000)); break;
        case IB_TITLE: {
            // Loaded counts vehicles that hold something, carriages those whose known type can
            // take cargo. One engine and three wagons, two of them filled, give "2/3 carriages
            // loaded".
            uint32_t loaded = 0, carriages = 0;
            for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
                const TrainVehicle* v = trainVehicleAt(t, i);
                const RailVehicleTypeInfo* ty = zefAttr_RailVehicleType((int32_t)v->type);
                loaded += v->amount != 0;
                carriages += ty && ty->cargoMask != 0;
            }
            snprintf(b, n, "%u/%u %s loaded", loaded, carriages, carriages == 1 ? "carriage" : "carriages");
            break;
        }
        case IB_FUEL_TIP:
            // The doubled percent signs are needed because this text goes through snprintf; the
            // same sentence in the row table is a plain string and has a single one.
            snprintf(b, n,
                     "The %s needed for the train's combustion engines to run for 1 cycle.\nThe cost is reduced to "
                     "50%% for engines running at or above their top speed.",
                     fuelName);
            break;
        case IB_FUEL_USED_TIP: snprintf(b, n, "The total amount of %s used by this train.", fuelName); break;
        default: b[0] = 0; break;
    }
    return b;
}

// Getters receive just the Prop and a context, so the figure's number is baked in as a template
// argument. Each instance is a plain function that fits PropGetter, and the string pointer travels
// as an integer.
template <uint32_t W>
uint64_t figureProp(const Prop* p, const void*) {
    return (uintptr_t)figure(infoOf(p), W);
}

// Uses the same mask and frame counter as figure, so the icon matches the number beside it.
uint64_t fuelIcon(const Prop* p, const void*) {
    return (uintptr_t)&spr.icons.resources[ibShownFuel(infoOf(p)->train->fuelMask, scene.frames)];
}
// Red marks a train that has combustion engines but no fuel for them. trainTractionFresh has to
// come before t->traction is read. With zero combustion traction the normal colour stays, as there
// is nothing to warn about.
uint64_t combustionColour(const Prop* p, const void*) {
    Train* t = infoOf(p)->train;
    trainTractionFresh(t);
    return t->combustionTraction != 0 && !t->traction.anyFuel ? 0xFFFF0000u : tuiStyleColour(GUI_STYLE_LABEL_TEXT);
}
// The electric counterpart: red only if there is electric traction and the electrified flag is
// off.
uint64_t electricColour(const Prop* p, const void*) {
    Train* t = infoOf(p)->train;
    trainTractionFresh(t);
    return t->electricTraction != 0 && !t->traction.electrified ? 0xFFFF0000u : tuiStyleColour(GUI_STYLE_LABEL_TEXT);
}

// ---- [SECTION] strips ----

uint64_t stripSize(const Prop* p, const void*) {
    // The Prop's value carries the height, 16 for the models and 32 for the cargo, while the width
    // follows the train: five vehicles give 260. Both strips share this getter, which keeps their
    // columns lined up.
    const InfoPanel* ip = infoOf(p);
    return propPackSize(52 * (int32_t)trainVehicleCount(ip->train), (int32_t)(intptr_t)p->value);
}

// One 52-unit column per vehicle, as in the cargo strip below: the models
// stand centred in their columns, the first on the left.
void ibRender(ModelPreview* preview) {
    const Train* t = static_cast<const InfoPanel*>(preview->drawData)->train;
    const uint32_t n = trainVehicleCount(t);
    const double fit = modelPreviewFit(preview);
    // fit is the divisor below, so a preview with no usable scale draws nothing.
    if (fit <= 0) return;
    // Converts the 52-unit column width into model units.
    const float step = (float)(52.0 / fit);
    for (uint32_t i = 0; i < n; i++) {
        const TrainVehicle* v = trainVehicleAt(t, i);
        const RailVehicleTypeInfo* ty = zefAttr_RailVehicleType((int32_t)v->type);
        // A vehicle of unknown type leaves its column empty. The others keep their places because
        // each offset depends on i alone.
        if (!ty) continue;
        glPushMatrix();
        // Offsets are measured from the middle of the strip. With three vehicles they are +1, 0
        // and -1 steps, and the positive end appears on the left under the preview's yaw. The push
        // and pop around it stop the offsets from adding up.
        glTranslatef(0, (float)n * step / 2 - step * ((float)i + 0.5f), 0);
        vehicleDrawModel(ty->model, v->amount != 0 ? v->cargo : 0);
        glPopMatrix();
    }
}

// Part of a 12 x 12 icon: the triangle (a, b, c) in cell coordinates.
void iconTriangle(const Sprite* s, int32_t x, int32_t y, const float pts[6]) {
    // A sprite without a texture has nothing to sample, so the triangle is left out.
    if (!s || !s->tex) return;
    glEnable(GL_TEXTURE_2D);
    texBind(s->tex);
    paintColor(0xFFFFFFFFu);
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < 3; k++) {
        const float px = pts[2 * k], py = pts[2 * k + 1];
        // The same cell point gives both the texture and the screen position, so the triangle cuts
        // a piece out of the icon without shifting it. Point (6, 3) samples half of du and a
        // quarter of dv.
        glTexCoord2f(s->u + s->du * px / 12.0f, s->v + s->dv * py / 12.0f);
        glVertex2f((float)x + px, (float)y + py);
    }
    glEnd();
}

// Paints the grid lines first and then, per vehicle, the icons and the two-line text over them.
// The layout assumes the 52-unit columns of stripSize and rows of 16.
void cargoInfoPaint(Filler* f, void* data) {
    InfoPanel* ip = static_cast<InfoPanel*>(data);
    const Train* t = ip->train;
    const int32_t w = f->component.w, h = f->component.h;
    const uint32_t n = trainVehicleCount(t);
    for (uint32_t i = 0; i < n; i++) {
        const PaintState s = paintPush(52 * (int32_t)i, 0, 1, h);
        paintSolid(1, h, 0xFF808080u);
        paintPop(s);
    }
    // A line at the top of each 16-unit row; a height of 32 gives lines at 0 and 16.
    for (int32_t k = 0; 16 * k < h; k++) {
        const PaintState s = paintPush(0, 16 * k, w, 1);
        paintSolid(w, 1, 0xFF808080u);
        paintPop(s);
    }
    const uint32_t text = tuiStyleColour(GUI_STYLE_BUTTON_TEXT);
    for (uint32_t i = 0; i < n; i++) {
        const TrainVehicle* v = trainVehicleAt(t, i);
        const RailVehicleTypeInfo* ty = zefAttr_RailVehicleType((int32_t)v->type);
        if (!ty) continue;
        // Left edge of the text. Icons go at ox - 14, which is 2 units inside the column.
        const int32_t ox = 52 * (int32_t)i + 16;
        // The upper row shows what is on board. cargo is a resource bit, and __builtin_ctz is
        // undefined for 0, so it is tested along with the amount.
        if (v->amount != 0 && v->cargo) paintIcon(&spr.icons.resources[__builtin_ctz(v->cargo)], 0xFFFFFFFFu, ox - 14, 3);
        const uint32_t mask = ty->cargoMask & 0xFFFFu;
        if (mask) {
            // The lower row cycles through the resources this type can carry, one every 60 frames.
            const uint32_t u = (uint32_t)__builtin_popcount(mask);
            const uint32_t main = ibMainResource(scene.frames, u);
            // Adding u before subtracting 1 keeps the unsigned index from wrapping below zero:
            // with u = 3 and main = 0, prev is 2.
            const uint32_t prev = nthResource(mask, (main + u - 1) % u), next = nthResource(mask, (main + 1) % u);
            const float tt = (float)(scene.frames % 60) / 60.0f;
            paintIcon(&spr.icons.resources[nthResource(mask, main)], 0xFFFFFFFFu, ox - 14, 19);
            // With a single resource, prev and next are both the main one, so there is nothing to
            // blend.
            if (u > 1) {
                // The previous icon shrinks into the lower left corner while the next one grows
                // from the upper right. At tt = 0.25 their legs are 9 and 3. When tt wraps, the
                // grown half belongs to the new main icon and the old one covers the other half,
                // so the change of index causes no jump.
                const float a = 12.0f * (1.0f - tt), g = 12.0f * tt;
                const float lower[6] = {0, 12 - a, 0, 12, a, 12};
                const float upper[6] = {12 - g, 0, 12, 0, 12, g};
                iconTriangle(&spr.icons.resources[prev], ox - 14, 19, lower);
                iconTriangle(&spr.icons.resources[next], ox - 14, 19, upper);
            }
        } else {
            // Types that carry no cargo, such as pure engines, get the unavailable icon.
            paintIcon(&spr.icons.unavailable[0], 0xFFFFFFFFu, ox - 14, 19);
        }
        KVRAmountScale sc;
        kvrAmountScale(&sc, v->amount);
        char line[64];
        // One string holds both rows: the amount on board above, the type's capacity below. Each
        // has its own number of decimals.
        snprintf(line, sizeof line, "%.*f\n%.*f", (int)sc.decimals, kvrAmountShown(v->amount),
                 kvrAmountDecimals((int32_t)ty->capacity), ty->capacity / 1000.0);
        // Has to run for each vehicle before rendering, because cargoText still holds the previous
        // vehicle's line.
        textStateValidate(&ip->cargoText, &fonts.ubuntu12, line, 16, 0, 0, 0);
        glEnable(GL_TEXTURE_2D);
        paintColor(text);
        glPushMatrix();
        glTranslatef((float)ox, 1, 0);
        bmfTextRender(&ip->cargoText.layout);
        glPopMatrix();
    }
}

// Runs as a listener on the window; key->data is the panel that ibToggle passed to listenerAdd.
void infoGone(Listener* key, void*, int) { textStateDestroy(&static_cast<InfoPanel*>(key->data)->cargoText); }

// Adds a left-aligned label as the next grid cell. Cells have no explicit position, so the order
// of calls decides the layout.
Label* cell(LinearGrid* g, Prop text, const char* tooltip) {
    Label* l = labelNewL(LOC);
    l->text = text;
    l->alignX = 0;
    l->component.tooltip = ptrProp(tooltip);
    linearGridAdd(g, &l->component);
    return l;
}

}  // namespace

// Opens the panel, or closes it if it is already open. ui->info is the record of which case
// applies, so it must be null whenever no panel exists.
void ibToggle(Button* button) {
    TrainUI* ui = reinterpret_cast<TrainUI*>((uintptr_t)button->data);
    if (ui->info) {
        dispose(&ui->info->component.disposable);
        return;
    }
    // Tested before anything is closed or created, so without a desktop the other windows stay as
    // they are.
    if (!scene.desktop) return;
    tuiCloseOthers(ui, nullptr);
    Window* w = tuiSubWindowL(ui, &ui->info, "TrainInfoWindow");
    // Building the widgets can throw. The FINALLY guard then disposes of the half-built window
    // along with what is attached to it, and the window reaches the desktop only after END_TRY.
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        InfoPanel* ip = static_cast<InfoPanel*>(ocallocL(LOC, sizeof(InfoPanel)));
        delOnDispose(&w->component.disposable, ip);
        ip->train = ui->train;
        listenerAdd(&w->component.disposable.listeners, nullptr, infoGone, ip, nullptr, 0, 0);
        w->title.text = Prop{0, ip, figureProp<IB_TITLE>};
        w->title.leftIcon = ptrProp(&spr.icons.minicar[0]);
        w->title.leftIconGap = 3;

        LinearGrid* g = linearGridNewL(LOC, 4, 1);
        g->component.disposable.name = "TrainFigures";
        g->insets = GuiInsets{2, 2, 2, 2};
        g->hgap = 4;
        barAdd(&w->frame, &g->component, 0);
        struct Row {
            // Null when the title depends on the train; dynamicTitle then supplies it. Each row
            // sets one of the two.
            const char* title;
            PropGetter dynamicTitle;
            const char* tooltip;
            // Null marks a row whose value cell is a bar of several labels, assembled by hand in
            // the loop below.
            PropGetter value;
            const Sprite* icon;
            const char* name;
        };
        auto P = [&](PropGetter f) { return Prop{0, ip, f}; };
        const Row rows[16] = {
            {"Speed:", nullptr, "The current speed of the train.", figureProp<IB_SPEED>, nullptr, "SpeedValue"},
            {"Max. safe speed:", nullptr,
             "The speed limit of the train, determined by the vehicle with the lowest rating.\nNon-high-speed rails "
             "limit this to 40m/s.",
             figureProp<IB_SAFE>, nullptr, "SafeSpeedValue"},
            {"Current load:", nullptr, "The amount of resources currently in the train.", figureProp<IB_LOAD>,
             &spr.icons.crate[0], "LoadValue"},
            {"Capacity:", nullptr, "The maximum amount of resources the train can carry.", figureProp<IB_CAPACITY>,
             &spr.icons.crate[0], "CapacityValue"},
            {"Engine top speed:", nullptr,
             "The top speed the train can reach on ordinary flat rail.\nHigh-speed rails give +5m/s if the resulting "
             "speed is safe.",
             figureProp<IB_TOP>, nullptr, "TopSpeedValue"},
            {"Uphill battle:", nullptr, "Engine top speed when going up a steep slope at maximum weight.",
             figureProp<IB_UPHILL>, nullptr, "UphillValue"},
            {nullptr, figureProp<IB_MARGIN_TITLE>,
             "Difference between the current max weight and the max weight where the train can climb a steep slope "
             "without all engines gearing down.",
             figureProp<IB_MARGIN>, nullptr, "MarginValue"},
            {"Train length:", nullptr,
             "The length of the train in tiles. Optimal loading speed requires a station at least this long.",
             figureProp<IB_LENGTH>, nullptr, "LengthValue"},
            {"Accel.:", nullptr,
             "The ungeared acceleration of the train with its current load on flat land.\nThe actual value decreases "
             "going uphill, increases at low loads and low speeds.",
             figureProp<IB_ACCEL>, nullptr, "AccelValue"},
            {"Weight:", nullptr, "The current weight of the train.\nThis is the sum of the tare weight and the load.",
             figureProp<IB_WEIGHT>, nullptr, "WeightValue"},
            {"Max:", nullptr, "The weight that the train would have at maximum load.", figureProp<IB_MAX>, nullptr,
             "MaxValue"},
            {"Tare:", nullptr, "The weight that the train would have at zero load.", figureProp<IB_TARE>, nullptr,
             "TareValue"},
            {"Traction:", nullptr, "The tractive force of the train at full power.", nullptr, nullptr, nullptr},
            {"Running cost:", nullptr,
             "How much it would cost to run the train continuously.\nThe cost is reduced to 50% for engines running "
             "at or above their top speed.",
             nullptr, nullptr, nullptr},
            {"Consumed:", nullptr, "The amount of energy and resources this train has used.", nullptr, nullptr,
             nullptr},
            {"Delivered:", nullptr, "The total amount of resources that have been moved and delivered by this train.",
             figureProp<IB_DELIVERED>, &spr.icons.crate[0], "DeliveredValue"},
        };
        for (int col = 0; col < 4; col++) {
            // Cells are added in batches of four, each filling one grid column: separators,
            // titles, values. The first group has no separators, which gives 3 + 4 + 4 = 11
            // columns. A batch of any other size would shift all later cells.
            if (col > 0)
                for (int k = 0; k < 4; k++) linearGridAdd(g, &separatorNewLV(LOC, tuiStyleColour(GUI_STYLE_WINDOW))->component);
            for (int k = 0; k < 4; k++) {
                // The table is read group by group: col 1 and k 2 give rows[6], the uphill margin.
                const Row& r = rows[col * 4 + k];
                Label* title = cell(g, r.title ? ptrProp(r.title) : P(r.dynamicTitle), r.tooltip);
                // The margin's title changes with the train, so its component gets a fixed name
                // instead.
                title->component.disposable.name = r.title ? r.title : "MarginTitle";
            }
            for (int k = 0; k < 4; k++) {
                const Row& r = rows[col * 4 + k];
                if (r.value) {
                    Label* v = cell(g, P(r.value), r.tooltip);
                    v->component.disposable.name = r.name;
                    if (r.icon) {
                        v->leftIcon = ptrProp(r.icon);
                        v->font = &fonts.ubuntu12M;
                    }
                    // Only the current speed gets an explicit width hint of 64; its text can
                    // change from frame to frame.
                    if (col == 0 && k == 0) v->component.sizeHint.value = propPackSize(64, 0);
                    continue;
                }
                // The bar goes into the grid as one cell and its labels go into the bar, so the
                // batch still counts four cells.
                Bar* b = barNewLH(LOC);
                linearGridAdd(g, &b->component);
                // A null tooltip selects the fuel cost text, which must be a getter because it
                // names the fuel currently shown.
                auto piece = [&](const char* name, Prop text, const char* tooltip) {
                    Label* l = labelNewL(LOC);
                    l->component.disposable.name = name;
                    l->text = text;
                    l->alignX = 0;
                    l->component.tooltip = tooltip ? ptrProp(tooltip) : Prop{0, ip, figureProp<IB_FUEL_TIP>};
                    barAdd(b, &l->component, 0);
                    return l;
                };
                // k alone tells the composite rows apart, since they all sit in the last group: 0
                // is traction, 1 running cost, 2 consumption.
                if (k == 0) {
                    piece("CombustionTraction", P(figureProp<IB_COMBUSTION>),
                          "The total traction contribution from the train's combustion engines.")
                        ->textColour = P(combustionColour);
                    piece("ElectricTraction", P(figureProp<IB_ELECTRIC>),
                          "The total traction contribution from the train's electric engines.")
                        ->textColour = P(electricColour);
                } else if (k == 1) {
                    Label* fuel = piece("FuelCost", P(figureProp<IB_FUEL_COST>), nullptr);
                    fuel->leftIcon = P(fuelIcon);
                    // The spacer carries the row's own tooltip, so the gap between the two figures
                    // explains the row as a whole.
                    piece("Spacer", ptrProp(" "), r.tooltip);
                    piece("PowerCost", P(figureProp<IB_POWER_COST>),
                          "The power needed for the train's electric engines to run at full force.\nThe cost is "
                          "reduced to 50% for engines running at or above their top speed.")
                        ->leftIcon = ptrProp(&spr.icons.electricity[0]);
                } else {
                    Label* fuel = piece("FuelUsed", P(figureProp<IB_FUEL_USED>), nullptr);
                    fuel->leftIcon = P(fuelIcon);
                    // Replaces the fuel cost tooltip that piece set for the null argument.
                    fuel->component.tooltip = P(figureProp<IB_FUEL_USED_TIP>);
                    piece("Spacer", ptrProp(" "), r.tooltip);
                    piece("EnergyUsed", P(figureProp<IB_ENERGY_USED>), "The total amount of energy used by this train.")
                        ->leftIcon = ptrProp(&spr.icons.electricity[0]);
                }
            }
        }

        barAdd(&w->frame, &separatorNewLH(LOC, tuiStyleColour(GUI_STYLE_WINDOW))->component, 0);
        LinearGrid* strips = linearGridNewL(LOC, 2, 0);
        strips->insets = GuiInsets{2, 2, 2, 2};
        Label* vl = labelNewL(LOC);
        vl->text = ptrProp("Vehicle");
        linearGridAdd(strips, &vl->component);
        ModelPreview* models = modelPreviewNewL(LOC, ibRender);
        models->component.disposable.name = "VehicleStrip";
        models->drawData = ip;
        models->scale = F64Prop{3.0, nullptr, nullptr};
        models->pitch = 15.0f;
        models->yaw = 270.0f;  // the models' length across the strip
        models->offset = V3{0, 0, -0.5f};
        models->component.sizeHint = Prop{16, ip, stripSize};
        linearGridAdd(strips, &models->component);
        Label* cl = labelNewL(LOC);
        cl->text = ptrProp("Cargo\ncapacity");
        linearGridAdd(strips, &cl->component);
        Filler* cargo = fillerNewL(LOC);
        cargo->component.disposable.name = "CargoStrip";
        cargo->data = ip;
        cargo->paintCallback = cargoInfoPaint;
        cargo->component.sizeHint = Prop{32, ip, stripSize};
        linearGridAdd(strips, &cargo->component);
        ScrollPane* pane = scrollPaneNewL(LOC, &strips->component, SCROLL_PANE_HORIZONTAL);
        pane->component.disposable.name = "StripPane";
        const GuiPoint pref = componentSizeHint(&strips->component);
        pane->view.component.sizeHint = valueProp(propPackSize(432, pref.y));
        scrollPaneSetCorner(pane, &windowResizerNewL(LOC)->label.component);
        barAdd(&w->frame, &pane->component, 1);
    } END_TRY
    desktopAdd(scene.desktop, w);
}
