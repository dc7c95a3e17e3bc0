/*
 * Builds and paints the tile for one contract as a vertical bar of labels. contractComponentNewL
 * stores the contract and layout, then buildL initialises the bar and adds title, status row,
 * description or gap, and lower part from top to bottom, stopping after the title in the smallest
 * layout. The labels hold getters or pointers into the ContractInstance, so they follow its state
 * without a rebuild, and the tile must not outlive it. ccUpdate keeps the hover and press state in
 * the component, and ccBackground reads it when painting.
 */
#include "contracts/Contract.h"

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "Memory.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "math/Color.h"
#include "tk/Input.h"

namespace {

// WIDTH is WRAP plus an INSET on both sides: 192 + 2 x 8 = 208. HEIGHTS is indexed by the layout
// constant, so its order must match theirs.
constexpr int32_t INSET = 8, WIDTH = 208, WRAP = 192, ICON_CELL = 16;
constexpr int32_t HEIGHTS[CONTRACT_LAYOUT_COUNT] = {107, 62, 30};

// The cast needs the Component at offset zero: bar is the first field of ContractComponent, and
// Bar must in turn begin with its component.
ContractComponent* of(Component* c) { return reinterpret_cast<ContractComponent*>(c); }

// Red, green and blue scaled, each kept within a byte; alpha kept.
uint32_t scaled(uint32_t argb, float f) {
    uint32_t out = argb & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        // Adding 0.5 before the truncating cast rounds to the nearest value: 153 x 1.25 + 0.5 =
        // 191.75 gives 191. The cap at 255 keeps a bright channel from carrying into its
        // neighbour: 255 x 1.25 would give 319, which needs nine bits.
        const float v = (float)((argb >> shift) & 0xFF) * f + 0.5f;
        out |= (uint32_t)(v > 255.0f ? 255.0f : v) << shift;
    }
    return out;
}

// ---- [SECTION] props ----

uint64_t titleText(const Prop* p, const void*) {
    const ContractInstance* c = static_cast<const ContractInstance*>(p->data);
    return (uintptr_t)(c->kind && c->kind->title ? c->kind->title : "");
}

// The text leaves as an integer holding its address, so whatever describe returns must stay valid
// after the call.
uint64_t describeText(const Prop* p, const void*) {
    ContractInstance* c = static_cast<ContractInstance*>(p->data);
    return (uintptr_t)(c->describe ? c->describe(c) : "");
}

// An out-of-range status counts as in progress, which keeps the index into the icon and text
// tables within bounds.
uint32_t statusOf(const ContractInstance* c) {
    return c->status < CONTRACT_STATUS_COUNT ? c->status : CONTRACT_STATUS_IN_PROGRESS;
}

uint64_t statusIcon(const Prop* p, const void*) {
    return (uintptr_t)&spr.icons.status[statusOf(static_cast<const ContractInstance*>(p->data))];
}

uint64_t statusText(const Prop* p, const void*) {
    return (uintptr_t)CONTRACT_STATUS_TEXT[statusOf(static_cast<const ContractInstance*>(p->data))];
}

// ---- [SECTION] labels ----

Label* iconLabelL(Component* row, const Sprite* icon, const char* tooltip) {
    // The new label has no parent until barAdd succeeds, so the guard disposes it if something
    // throws first. After that the row owns it, and the caller may still set fields on the
    // returned pointer.
    Label* l = labelNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &l->component.disposable);
        l->leftIcon = ptrProp(icon);
        l->component.tooltip = ptrProp(tooltip);
        barAdd(reinterpret_cast<Bar*>(row), &l->component, 0.0);
    } END_TRY
    return l;
}

IntLabel* numberLabelL(Component* row, const char* prefix, Prop value, Prop icon, Prop tooltip) {
    IntLabel* l = intLabelNewLExt(LOC, prefix, "");
    TRY {
        FINALLY(EXC_ANY, disposeV, &l->label.component.disposable);
        l->value = value;
        l->label.leftIcon = icon;
        l->label.leftIconGap = 2;
        l->label.component.tooltip = tooltip;
        barAdd(reinterpret_cast<Bar*>(row), &l->label.component, 0.0);
    } END_TRY
    return l;
}

// A byte field shown as a number: the label reads a word, so a copy.
uint64_t byteValue(const Prop* p, const void*) { return *static_cast<const uint8_t*>(p->data); }

void statusRowL(ContractComponent* cc, bool active) {
    ContractInstance* c = cc->contract;
    // The row joins the tile before its labels are made. If a later label throws, the row already
    // belongs to the tile and goes when contractComponentNewL disposes the half-built one.
    Bar* row = barNewLH(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &row->component.disposable);
        row->spacing = 8;
        row->fill = 0;
        row->alignX = 0.5f;
        barAdd(&cc->bar, &row->component, 0.0);
    } END_TRY
    Component* r = &row->component;
    // An offer that is still in progress has no status worth showing, so the status label appears
    // for running contracts and for offers whose status has moved on.
    if (active || c->status != CONTRACT_STATUS_IN_PROGRESS) {
        IntLabel* l = numberLabelL(r, "", uintPtrProp(&c->timesSatisfied), Prop{0, c, statusIcon}, Prop{0, c, statusText});
        l->zeroText = "";
    }
    if (c->flags & CONTRACT_FLAG_DEADLY) iconLabelL(r, &spr.icons.death[0], "Failing this contract ends the game");
    if (c->flags & CONTRACT_FLAG_REPEATABLE)
        iconLabelL(r, &spr.icons.repeat[0],
                   c->reputation ? "Meet the conditions of this contract multiple times to get more reputation"
                                 : "This contract can take effect multiple times");
    if (c->reputation) {
        numberLabelL(r, "+", Prop{0, &c->reputation, byteValue}, ptrProp(&spr.icons.reputation[0]),
                     ptrProp("Reputation Points awarded for meeting the conditions of this contract"));
    }
    if (c->stigma) {
        numberLabelL(r, "+", Prop{0, &c->stigma, byteValue}, ptrProp(&spr.icons.reputation[1]),
                     ptrProp(active ? "Stigma penalty for failing to meet the conditions of this contract"
                                    : "Stigma penalty for accepting this contract and then failing to meet its "
                                      "conditions"));
    }
    if (c->flags & CONTRACT_FLAG_SHOW_END)
        numberLabelL(r, "", uintPtrProp(&c->endCycle), ptrProp(&spr.icons.calendar[0]),
                     ptrProp("The contract ends at the start of this cycle"));
}

// Serves both the upper and the lower title. componentNoneAt takes the label out of hit testing,
// so the pointer finds the tile itself.
Label* titleLabelL(ContractComponent* cc) {
    Label* l = labelNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &l->component.disposable);
        l->text = Prop{0, cc->contract, titleText};
        l->component.childAt = componentNoneAt;
        barAdd(&cc->bar, &l->component, 0.0);
    } END_TRY
    return l;
}

// The ordinary label paint turned half round about the label's centre.
void ccLowerLabelPaint(Component* c) {
    // OpenGL applies these to a vertex in reverse order: move the centre to the origin, turn, move
    // back. The corner (0, 0) thus lands on (w, h). The push and pop keep the turn from reaching
    // whatever is painted next.
    glPushMatrix();
    glTranslatef((float)c->w * 0.5f, (float)c->h * 0.5f, 0);
    glRotatef(180.0f, 0, 0, 1);
    glTranslatef(-(float)c->w * 0.5f, -(float)c->h * 0.5f, 0);
    labelPaint(c);
    glPopMatrix();
}

// ---- [SECTION] mouse and paint ----

void ccUpdate(Component* c, GuiPoint p) {
    ContractComponent* cc = of(c);
    // Only where nothing lies over it: a click on a window or message box
    // over the contract (a victory condition's confirmation) is not its own.
    const bool inside = p.x >= 0 && p.y >= 0 && p.x < c->w && p.y < c->h && guiPointerIn(c);
    cc->hovered = inside;
    const uint8_t left = mbState[MB_LEFT];
    // A click needs both halves on this tile: pressed is set when the button goes down inside, and
    // the handler runs when it is released inside. Dragging in from elsewhere, or out before
    // release, does nothing.
    if (inside && (left & INPUT_PRESSED)) cc->pressed = true;
    if (cc->pressed && (left & INPUT_RELEASED)) {
        cc->pressed = false;
        if (inside && cc->click) {
            // The children are updated before the handler runs and nothing touches the tile after
            // it, because the handler may change the window and dispose this component.
            barUpdate(c, p);
            cc->click(cc);
            return;
        }
    }
    // Drops a press whose release went unseen, for example while this tile was not being updated.
    if (!(left & (INPUT_HELD | INPUT_PRESSED))) cc->pressed = false;
    barUpdate(c, p);
}

// Transparent at both ends, the colour in the middle.
void band(int32_t y, int32_t w, int32_t h, uint32_t colour) {
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUAD_STRIP);
    // Three columns, at 0, 104 and 208 for a 208 wide tile. Colour 0 has zero alpha, so OpenGL
    // blends from clear to the colour and back.
    const int32_t xs[3] = {0, w / 2, w};
    for (int i = 0; i < 3; i++) {
        paintColor(i == 1 ? colour : 0);
        glVertex2i(xs[i], y);
        glVertex2i(xs[i], y + h);
    }
    glEnd();
}

void cornerIcons(const ContractInstance* c, int32_t x, int32_t y) {
    // Both sprites are centred in the same cell, the resource icon over the kind's icon. A 12 wide
    // sprite is shifted by 2, and a 20 wide one by -2, so it overhangs evenly.
    for (const Sprite* s : {c->kind ? c->kind->icon : nullptr, c->kind ? c->kind->resourceIcon : nullptr})
        if (s) paintIcon(s, 0xFFFFFFFF, x + (ICON_CELL - s->width) / 2, y + (ICON_CELL - s->height) / 2);
}

void ccBackground(Component* comp, uint64_t) {
    ContractComponent* cc = of(comp);
    const int32_t w = comp->w, h = comp->h;
    const uint32_t bg = contractComponentColor(cc);
    // Pressing darkens the centre while the rim keeps its colour: a channel of 160 gives a rim of
    // 200 and a centre of 160, or 140 when pressed.
    const uint32_t centre = cc->pressed ? scaled(bg, 0.875f) : bg;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_FAN);
    paintColor(centre);
    glVertex2i(w / 2, h / 2);
    paintColor(scaled(bg, 1.25f));
    // The first corner is repeated at the end, since a triangle fan does not close itself.
    const int32_t rim[5][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
    for (const auto& v : rim) glVertex2i(v[0], v[1]);
    glEnd();
    // The bands go over the fan and under the frame and icons. They take their place from the
    // labels' laid-out y and height, so they stay behind the titles.
    const uint32_t category = contractCategoryColor(cc->contract->kind ? cc->contract->kind->category : 0);
    if (cc->title) band(cc->title->component.y, w, cc->title->component.h, category);
    if (cc->lowerTitle) band(cc->lowerTitle->component.y, w, cc->lowerTitle->component.h, category);
    if (tex.contractFrame.glName) {
        texBind(&tex.contractFrame);
        glEnable(GL_TEXTURE_2D);
        paintColor(cc->hovered ? 0x40000000u : 0x80000000u);
        paintSymmetricBorder(w, h, INSET, INSET, 0.0f, 0.0f, 1.0f / 16, 1.0f / 16);
        glDisable(GL_TEXTURE_2D);
    }
    const ContractInstance* c = cc->contract;
    const int32_t left = INSET, right = w - INSET - ICON_CELL;
    cornerIcons(c, left, INSET);
    cornerIcons(c, right, INSET);
    // Without a lower title the foot belongs to the panel of the contract's kind, so no corner
    // icons are drawn there.
    if (cc->lowerTitle) {
        cornerIcons(c, left, h - INSET - ICON_CELL);
        cornerIcons(c, right, h - INSET - ICON_CELL);
    }
}

void buildL(ContractComponent* cc, bool active) {
    ContractInstance* c = cc->contract;
    Bar* bar = &cc->bar;
    barInitV(bar);
    Component* comp = &bar->component;
    comp->disposable.name = "ContractComponent";
    comp->update = ccUpdate;
    bar->insets = GuiInsets{INSET, INSET, INSET, INSET};
    bar->opaque = 1;
    bar->background = Background{0, ccBackground};
    comp->sizeHint = valueProp(contractComponentSize(cc->layout));
    // The component goes with its contract.
    bindDisposal(&c->base, &comp->disposable);
    cc->title = titleLabelL(cc);
    // The title layout ends here with lowerTitle unset, which also tells ccBackground to leave out
    // the foot.
    if (cc->layout == CONTRACT_LAYOUT_TITLE) {
        comp->tooltip = Prop{0, c, describeText};
        return;
    }
    statusRowL(cc, active);
    // The description takes weight 1.0 and so absorbs the spare height, pushing the lower part to
    // the foot. In the compact layout an empty label does the same job.
    if (cc->layout == CONTRACT_LAYOUT_FULL) {
        Label* d = labelNewL(LOC);
        TRY {
            FINALLY(EXC_ANY, disposeV, &d->component.disposable);
            d->text = Prop{0, c, describeText};
            d->wrapWidth = WRAP;
            d->component.childAt = componentNoneAt;
            barAdd(bar, &d->component, 1.0);
        } END_TRY
    } else {
        comp->tooltip = Prop{0, c, describeText};
        Label* gap = labelNewL(LOC);
        TRY {
            FINALLY(EXC_ANY, disposeV, &gap->component.disposable);
            gap->component.childAt = componentNoneAt;
            barAdd(bar, &gap->component, 1.0);
        } END_TRY
    }
    // A slot function fills the lower part by itself, and lowerTitle then stays null. With a null
    // slot the turned title takes that place.
    void (*ui)(ContractInstance*, ContractComponent*) = active ? c->activeUI : c->nextUI;
    if (ui) {
        ui(c, cc);
        return;
    }
    Label* lower = titleLabelL(cc);
    lower->component.paint = ccLowerLabelPaint;
    cc->lowerTitle = lower;
}

}  // namespace

// An unknown layout gets entry 0, the full height, matching the fallback in contractComponentNewL.
uint64_t contractComponentSize(uint8_t layout) {
    return propPackSize(WIDTH, HEIGHTS[layout < CONTRACT_LAYOUT_COUNT ? layout : 0]);
}

ContractComponent* contractComponentNewL(Location loc, ContractInstance* contract, bool active, uint8_t layout) {
    ContractComponent* cc = static_cast<ContractComponent*>(ocallocL(loc, sizeof *cc));
    cc->contract = contract;
    cc->layout = layout < CONTRACT_LAYOUT_COUNT ? layout : (uint8_t)CONTRACT_LAYOUT_FULL;
    TRY {
        FINALLY(EXC_ANY, [](void* p) {
            // Half built: what stands is disposed, the block freed.
            ContractComponent* half = static_cast<ContractComponent*>(p);
            // The callback is tested because the exception may have come before barInitV set it.
            if (half->bar.component.disposable.disposeCallback) dispose(&half->bar.component.disposable);
            // selfBlock is still unset here, so dispose leaves the block alone and it must be
            // freed by hand. Setting selfBlock before buildL has succeeded would free it twice.
            ofree(LOC, half);
        }, cc);
        buildL(cc, active);
    } END_TRY
    cc->bar.component.disposable.selfBlock = cc;
    return cc;
}

uint32_t contractComponentColor(ContractComponent* cc) {
    // The component's own function comes first so that a window can colour its offers by selection
    // instead of by status.
    if (cc->color) return cc->color(cc);
    ContractInstance* c = cc->contract;
    if (c->color) return c->color(c);
    return contractDefaultColor(c);
}

uint32_t contractCategoryColor(uint32_t category) {
    switch (category) {
        case CONTRACT_CATEGORY_NORMAL: return 0xFF99BB99;
        case CONTRACT_CATEGORY_IMPORT: return 0xFFBB9999;
        case CONTRACT_CATEGORY_VICTORY: return 0xFFFFCC33;
        // Special contracts and unknown categories take the button colour of the current style, or
        // of the default style while none is set.
        default: return (guiRoot.style ? guiRoot.style : &guiDefaultStyle)->colors[GUI_STYLE_BUTTON];
    }
}
