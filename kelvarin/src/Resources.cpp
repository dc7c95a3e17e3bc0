/*
 * Does the arithmetic on resource stashes, turns amounts, wattages and energy into numbers and
 * text, and runs three widgets: the icon strip, the price tag and the mini label. Amounts are held
 * in thousandths, and the formatters pick fewer decimals as values grow. Each widget has one
 * placement function that its paint code follows; the strip and the price tag also share theirs,
 * or the slots beneath it, with the tooltips. Their update functions must have stored the mouse
 * position before a tooltip query can find the right icon.
 */
#include "Resources.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <bit>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "GL/Texture.h"
#include "KVRIO.h"
#include "KVRPaint.h"
#include "Struts.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/PaintUtil.h"
#include "tk/Input.h"

const KVRResourceInfo* kvrResourceByIndex(uint32_t ordinal) {
    // The ordinal is the resource's position in the table, not its bit value, and is not checked,
    // so it must be below KVR_RESOURCE_COUNT.
    return (const KVRResourceInfo*)ZEF_TYPE_KVRResource.values[ordinal];
}

// ---- [SECTION] stashes ----

bool kvrStashHas(const Stash* a, const Stash* b) {
    // Equal amounts pass, and a single short resource fails the whole stash.
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (a->amount[i] < b->amount[i]) return false;
    return true;
}

// Wraps as the stored i32 would, without signed overflow.
void kvrStashSub(Stash* a, const Stash* b) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        a->amount[i] = (int32_t)((uint32_t)a->amount[i] - (uint32_t)b->amount[i]);
}

// Differences in 64 bits: two i32 amounts may differ by more than an i32.
void kvrStashSubClamp(Stash* a, const Stash* cap, const Stash* b) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        int64_t d = (int64_t)a->amount[i] - b->amount[i];
        // The floor comes before the cap. With a cap of 3000, 500 - 800 becomes 0 and 5000 - 1000
        // becomes 3000. A negative amount in b adds to a.
        if (d < 0) d = 0;
        if (d > cap->amount[i]) d = cap->amount[i];
        a->amount[i] = (int32_t)d;
    }
}

// Tests a - b without changing either stash: 0 when each result lies in 0..cap, 1 when one would
// fall below zero, 2 when one would exceed its cap. The first failing resource in table order
// decides which code is returned.
int kvrStashCheck(const Stash* a, const Stash* cap, const Stash* b) {
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        int64_t d = (int64_t)a->amount[i] - b->amount[i];
        if (d < 0) return 1;
        if (d > cap->amount[i]) return 2;
    }
    return 0;
}

void kvrStashWrite(const Stash* stash, OutputStream* out) {
    // Bit i stands for resource i, and only positive amounts are written after the mask. Zero and
    // negative amounts are left out and so read back as 0.
    uint32_t mask = 0;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (stash->amount[i] > 0) mask |= 1u << i;
    kvrIOWriteU(out, mask);
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (mask & 1u << i) kvrIOWriteI(out, stash->amount[i]);
}

void kvrStashRead(Stash* stash, InputStream* in) {
    uint32_t mask = kvrIOReadU(in);
    // Clears the old contents first, because the stream carries nothing for resources whose bit is
    // unset.
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) stash->amount[i] = 0;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if (mask & 1u << i) stash->amount[i] = kvrIOReadI(in);
}

// ---- [SECTION] amount texts ----

int kvrAmountDecimals(int32_t amount) {
    // Keeps about four digits: 9999 shows as 9.999, 10000 as 10.00, 100000 as 100.0 and 1000000 as
    // 1000. Negative amounts of any size fall under the third test and get three decimals.
    if (amount > 999999) return 0;
    if (amount > 99999) return 1;
    if (amount < 10000) return 3;
    return 2;
}

void kvrAmountScale(KVRAmountScale* out, int32_t amount) {
    // Indexed by the number of decimals. In each row step times divisor is 1000, which turns
    // thousandths into whole units.
    static constexpr KVRAmountScale SCALES[4] = {{0, 1000, 1.0}, {1, 100, 10.0}, {2, 10, 100.0}, {3, 1, 1000.0}};
    *out = SCALES[kvrAmountDecimals(amount)];
}

double kvrAmountShown(int32_t amount) {
    KVRAmountScale s;
    kvrAmountScale(&s, amount);
    // The integer division cuts off the digits that are not shown, so a text never claims more
    // than there is: 99999 / 10 = 9999, shown as 99.99 and not 100.00.
    return (double)(amount / (int32_t)s.step) / s.divisor;
}

char* kvrAmountText(char* buffer, size_t size, const char* prefix, int32_t amount, const char* suffix) {
    // With size 0 nothing is written. Otherwise snprintf cuts a long text to fit and terminates
    // it.
    if (size == 0) return buffer;
    snprintf(buffer, size, "%s%.*f%s", prefix ? prefix : "", kvrAmountDecimals(amount), kvrAmountShown(amount),
             suffix ? suffix : "");
    return buffer;
}

char* kvrAmountUnitsText(char* buffer, size_t size, const char* prefix, uint64_t value, const char* suffix) {
    if (size == 0) return buffer;
    // Whole units only, rounded down: 1999 gives 1.
    snprintf(buffer, size, "%s%llu%s", prefix ? prefix : "", (unsigned long long)(value / 1000),
             suffix ? suffix : "");
    return buffer;
}

// ---- [SECTION] power and energy texts ----

namespace {

// One row per unit, in rising order, since powerUnit stops at the first row whose bound lies above
// the value.
struct PowerUnit {
    uint64_t below;  // the band holds wattages below this
    double divisor;
    const char* name;
};

constexpr PowerUnit POWER_UNITS[] = {
    {UINT64_C(1000), 1.0, "W"},
    {UINT64_C(1000000), 1e3, "kW"},
    {UINT64_C(1000000000), 1e6, "MW"},
    {UINT64_C(1000000000000), 1e9, "GW"},
    {UINT64_MAX, 1e12, "TW"},
};

const PowerUnit& powerUnit(uint64_t watts) {
    // The bound is exclusive, so 1000 W is already kW. The index test stops at the last row, so
    // even the largest value gets a unit.
    size_t i = 0;
    while (i + 1 < sizeof POWER_UNITS / sizeof POWER_UNITS[0] && watts >= POWER_UNITS[i].below) i++;
    return POWER_UNITS[i];
}

}  // namespace

double kvrPowerUnitDivisor(uint64_t watts) { return powerUnit(watts).divisor; }

const char* kvrPowerUnitName(uint64_t watts) { return powerUnit(watts).name; }

int kvrPowerUnitDecimals(uint64_t watts) {
    if (watts < 1000) return 0;
    // Compared on the wattage itself against 10 and 100 of the unit.
    uint64_t unit = (uint64_t)powerUnit(watts).divisor;
    // Gives three significant digits: 1500 W shows as 1.50kW, 15000 W as 15.0kW and 150000 W as
    // 150kW.
    if (watts < unit * 10) return 2;
    if (watts < unit * 100) return 1;
    return 0;
}

char* kvrPowerText64(char* buffer, size_t size, const char* prefix, uint64_t watts, const char* suffix) {
    if (size == 0) return buffer;
    snprintf(buffer, size, "%s%.*f%s%s", prefix ? prefix : "", kvrPowerUnitDecimals(watts),
             (double)watts / kvrPowerUnitDivisor(watts), kvrPowerUnitName(watts), suffix ? suffix : "");
    return buffer;
}

// Every u32 wattage lies below ten GW, where the u64 rules give the same
// unit and decimals as the u32 label's own table.
char* kvrPowerText(char* buffer, size_t size, const char* prefix, uint32_t watts, const char* suffix) {
    return kvrPowerText64(buffer, size, prefix, watts, suffix);
}

uint64_t kvrEnergyFromTicks(uint64_t x) {
    // Multiplies before dividing to keep precision, and in 128 bits because x * 4383 can pass 64.
    // The result is rounded down: 100 ticks give 438300 / 216000 = 2.
    return (uint64_t)((unsigned __int128)x * 4383u / 216000u);
}

// ---- [SECTION] label texts ----

namespace {

// Returns the text to use when no number should be formatted: the label's own zero text, or an
// empty string when it has no buffer. nullptr tells the caller to format the value.
template <class L>
const char* labelZeroText(const L* label, bool zero) {
    if (zero && label->zeroText) return label->zeroText;
    return label->bufferSize == 0 ? "" : nullptr;
}

}  // namespace

// The prop's data is the label itself, and the returned integer is a pointer to the text. A
// formatted text lives in the label's buffer, so the next evaluation overwrites it.
uint64_t kvrAmountLabelText(const Prop* p, const void*) {
    IntLabel* l = static_cast<IntLabel*>(p->data);
    const int32_t v = propReadInt32(&l->value, l);
    if (const char* t = labelZeroText(l, v == 0)) return (uintptr_t)t;
    return (uintptr_t)kvrAmountText(l->buffer, l->bufferSize, l->prefix, v, l->suffix);
}

uint64_t kvrAmountUnitsLabelText(const Prop* p, const void*) {
    IntLabel64* l = static_cast<IntLabel64*>(p->data);
    const uint64_t v = propRead(&l->value, l);
    if (const char* t = labelZeroText(l, v == 0)) return (uintptr_t)t;
    return (uintptr_t)kvrAmountUnitsText(l->buffer, l->bufferSize, l->prefix, v, l->suffix);
}

uint64_t kvrPowerLabelText(const Prop* p, const void*) {
    IntLabel* l = static_cast<IntLabel*>(p->data);
    // Taken as unsigned, so wattages from 2^31 up stay large instead of turning negative.
    const uint32_t v = (uint32_t)propRead(&l->value, l);
    if (const char* t = labelZeroText(l, v == 0)) return (uintptr_t)t;
    return (uintptr_t)kvrPowerText(l->buffer, l->bufferSize, l->prefix, v, l->suffix);
}

uint64_t kvrPowerLabelText64(const Prop* p, const void*) {
    IntLabel64* l = static_cast<IntLabel64*>(p->data);
    const uint64_t v = propRead(&l->value, l);
    if (const char* t = labelZeroText(l, v == 0)) return (uintptr_t)t;
    return (uintptr_t)kvrPowerText64(l->buffer, l->bufferSize, l->prefix, v, l->suffix);
}

// ---- [SECTION] widget helpers ----

namespace {

constexpr int32_t ICON = 12;
constexpr uint32_t WHITE = 0xFFFFFFFF, DIMMED = 0x80808080, BLACK = 0xFF000000;

// Leaves texturing switched off; spriteQuad switches it on again for itself.
void solidQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
    glDisable(GL_TEXTURE_2D);
    paintColor(colour);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2i(x0, y1);
    glVertex2i(x0, y0);
    glVertex2i(x1, y1);
    glVertex2i(x1, y0);
    glEnd();
    glCheckError(LOC, "glEnd()");
}

// The sprite's cell stretched over (x0, y0)-(x1, y1); the caller sets the colour.
void spriteQuad(const Sprite* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // A sprite without a texture draws nothing.
    if (!s->tex) return;
    glEnable(GL_TEXTURE_2D);
    texBind(s->tex);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(s->u, s->v + s->dv);
    glVertex2i(x0, y1);
    glTexCoord2f(s->u, s->v);
    glVertex2i(x0, y0);
    glTexCoord2f(s->u + s->du, s->v + s->dv);
    glVertex2i(x1, y1);
    glTexCoord2f(s->u + s->du, s->v);
    glVertex2i(x1, y0);
    glEnd();
    glCheckError(LOC, "glEnd()");
}

// Lays text out into t (cleared first) and draws it translated to (x, y).
void drawText(BmfText* t, const char* text, int32_t lineHeight, int32_t wrap, float alignY, int32_t x, int32_t y) {
    bmfTextClear(t);
    bmfTextBuild(t, text, lineHeight, wrap, 0.0f, alignY);
    // The matrix is saved and restored so the offset does not carry over to whatever is drawn
    // next.
    glPushMatrix();
    glTranslatef((float)x, (float)y, 0);
    bmfTextRender(t);
    glPopMatrix();
    glCheckError(LOC, "glPopMatrix()");
}

void disposeText(Listener* key, void*, int) { dispose(&static_cast<BmfText*>(key->data)->disposable); }

// The text of a widget, disposed with it; on failure the half-built widget
// is disposed before the error travels on. One plain listener on the widget
// owns the text, so a failed binding leaves nothing behind.
BmfText* widgetText(Component* c) {
    // Two guards are nested here. The outer one disposes the widget on any failure; the inner one
    // disposes the text if the listener cannot be added, since nothing owns it yet.
    BmfText* t = nullptr;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        t = bmfTextNewL(LOC, &fonts.ubuntu12M);
        TRY {
            FINALLY(EXC_ANY, disposeV, &t->disposable);
            listenerAdd(&c->disposable.listeners, nullptr, disposeText, t, nullptr, 0, 0);
        } END_TRY
    } END_TRY
    return t;
}

const char* displayName(uint32_t ordinal) { return kvrResourceByIndex(ordinal)->displayName; }

}  // namespace

// ---- [SECTION] resource icons ----

namespace {

// The icon slots of a strip: mask (0 for the unavailable icon alone), their
// number g and the width span they are spread over; ok false for -1.
struct IconSlots {
    bool ok;
    uint32_t mask;
    int32_t g, span;
};

// Counts the icons from both masks together and gives them 12 pixels each, or less when the strip
// is too narrow: five icons in 40 pixels share a span of 40 instead of 60.
IconSlots iconSlots(KVRResourceIcons* s) {
    const int32_t m = propReadInt32(&s->selectable, s) | propReadInt32(&s->shown, s);
    // Tested before masking, which would turn -1 into all resources. One prop at -1 is enough,
    // since OR with -1 stays -1.
    if (m == -1) return IconSlots{false, 0, 0, 0};
    // Bits above the sixteen resources name nothing: they have no icon.
    const uint32_t mask = (uint32_t)m & KVR_RESOURCE_MASK_ALL;
    // An empty mask still counts as one slot, for the unavailable icon, which also keeps g from
    // being a zero divisor.
    const int32_t g = mask ? std::popcount(mask) : 1;
    return IconSlots{true, mask, g, std::min(s->component.w, ICON * g)};
}

// The slot under the mouse, or -1.
int32_t slotAt(const IconSlots& k, int32_t mx) {
    if (!k.ok || k.span <= 0 || mx >= k.span) return -1;
    // Cuts the span into g equal parts: with g 5 and span 40, mx 20 gives slot 2. A negative mx is
    // clamped to slot 0, so callers that care must test it themselves, as riUpdate does.
    const int64_t slot = (int64_t)k.g * mx / k.span;
    return (int32_t)std::clamp<int64_t>(slot, 0, k.g - 1);
}

// The value of the n-th set bit of mask.
int32_t nthResource(uint32_t mask, int32_t n) {
    // n counts down only on set bits, because && skips the decrement for the others. For mask
    // 0b10110 and n 1 the result is 4, the bit value and not the index.
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++)
        if ((mask & 1u << i) && n-- == 0) return (int32_t)(1u << i);
    return -1;
}

}  // namespace

void resourceIconsInit(KVRResourceIcons* strip) {
    componentInit(&strip->component, nullptr, componentSelfAt, riUpdate, riPaint);
    strip->component.disposable.name = "ResourceIcons";
    strip->component.sizeHint = valueProp(propPackSize(64, 12));
    strip->component.tooltipQuery = riTooltipQuery;
    strip->selectable = intProp(0);
    strip->shown = intProp(0);
    // -1 underlines nothing; 0 would underline the unavailable icon of an empty strip.
    strip->highlighted = intProp(-1);
    const GuiStyle* style = guiRoot.style ? guiRoot.style : &guiDefaultStyle;
    strip->underlineColour = valueProp(style->colors[GUI_STYLE_BUTTON_TEXT]);
    strip->select = nullptr;
    strip->name = riResourceName;
    strip->enabled = valueProp(1);
    strip->mouseX = 0;
}

// Gives -1 when no slot is hit, RES_NONE when the strip shows only the unavailable icon, and
// otherwise the bit value of the resource.
int32_t riIconAt(KVRResourceIcons* strip) {
    const IconSlots k = iconSlots(strip);
    const int32_t slot = slotAt(k, strip->mouseX);
    if (slot < 0) return -1;
    return k.mask ? nthResource(k.mask, slot) : (int32_t)RES_NONE;
}

void riPlace(KVRResourceIcons* strip, KVRResourceIconsPlacement* out) {
    const Component& c = strip->component;
    const int32_t selectable = propReadInt32(&strip->selectable, strip);
    const int32_t highlighted = propReadInt32(&strip->highlighted, strip);
    const bool enabled = propRead(&strip->enabled, strip) != 0;
    out->count = 0;
    out->y = (c.h - ICON) / 2;
    // Stays -1 when no placed icon matches highlighted, and riPaint then draws no underline.
    out->underlineX = -1;
    out->underlineColour = propReadColour(&strip->underlineColour, strip);
    const IconSlots k = iconSlots(strip);
    if (!k.ok) return;
    if (!k.mask) {
        out->icons[out->count++] = {(int32_t)RES_NONE, 0, enabled ? WHITE : DIMMED};
        if (highlighted == 0) out->underlineX = 0;
        return;
    }
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        const uint32_t bit = 1u << i;
        if (!(k.mask & bit)) continue;
        const int32_t j = (int32_t)out->count;
        // Spreads the icons so that the last one ends at the span: with span 40 and five icons the
        // positions are 0, 7, 14, 21 and 28, and 28 + 12 = 40. A single icon is handled apart, as
        // g - 1 would be a zero divisor.
        const int32_t x = k.g > 1 ? (int32_t)((int64_t)(k.span - ICON) * j / (k.g - 1)) : 0;
        // Icons that are only shown, not selectable, are dimmed even while the strip is enabled.
        const bool bright = enabled && ((uint32_t)selectable & bit);
        out->icons[out->count++] = {(int32_t)bit, x, bright ? WHITE : DIMMED};
        if (highlighted == (int32_t)bit) out->underlineX = x;
    }
}

void riUpdate(Component* c, GuiPoint p) {
    KVRResourceIcons* strip = reinterpret_cast<KVRResourceIcons*>(c);
    // Stored before the early returns, because the tooltip query needs it even on a strip without
    // a select callback.
    strip->mouseX = p.x;
    if (!strip->select) return;
    const bool enabled = propRead(&strip->enabled, strip) != 0;
    // The hovered test ignores clicks that belong to another component lying over the strip.
    if (p.x < 0 || p.y < 0 || p.x >= c->w || p.y >= c->h || !enabled || guiRoot.hovered != c) return;
    int32_t button;
    // If both buttons go down together, the left one wins.
    if (mbState[MB_LEFT] & INPUT_PRESSED)
        button = 0;
    else if (mbState[MB_RIGHT] & INPUT_PRESSED)
        button = 1;
    else
        return;
    const int32_t r = riIconAt(strip);
    if (r != -1) strip->select(strip, button, r);
}

void riPaint(Component* c) {
    KVRResourceIcons* strip = reinterpret_cast<KVRResourceIcons*>(c);
    KVRResourceIconsPlacement at;
    riPlace(strip, &at);
    for (uint32_t j = 0; j < at.count; j++) {
        const int32_t r = at.icons[j].resource;
        // The placement carries bit values, so the resource is converted to its index before it
        // picks a sprite.
        const Sprite* s = r == (int32_t)RES_NONE ? &spr.icons.unavailable[0]
                                                 : &spr.icons.resources[zefIndex_KVRResource(r)];
        paintIcon(s, at.icons[j].tint, at.icons[j].x, at.y);
    }
    if (at.underlineX >= 0) solidQuad(at.underlineX, c->h - 2, at.underlineX + ICON, c->h, at.underlineColour);
}

void riTooltipQuery(TooltipQuery* out, Component* c) {
    KVRResourceIcons* strip = reinterpret_cast<KVRResourceIcons*>(c);
    *out = TooltipQuery{nullptr, GuiPoint{0, 0}, 0.5f, 0.0f};
    const int32_t r = riIconAt(strip);
    if (r == -1 || !strip->name) return;
    const IconSlots k = iconSlots(strip);
    // riIconAt has already succeeded, so slot and k.g are valid here. With span 60, five icons and
    // slot 2 the anchor is 24 + 6 = 30.
    const int32_t slot = slotAt(k, strip->mouseX);
    out->text = strip->name(strip, r);
    // Centred above the icon under the mouse.
    out->anchor = GuiPoint{k.span * slot / k.g + k.span / (2 * k.g), 0};
    out->alignY = 1.0f;
}

const char* riResourceName(KVRResourceIcons*, int32_t resource) {
    const KVRResourceInfo* info = zefAttr_KVRResource(resource);
    return info ? info->displayName : nullptr;
}

// ---- [SECTION] price tag ----

void priceTagInit(KVRPriceTag* tag, PriceTagStash stash) {
    componentInit(&tag->component, nullptr, componentSelfAt, ptUpdate, ptRender);
    tag->component.disposable.name = "PriceTag";
    tag->component.sizeHint = valueProp(propPackSize(128, 16));
    tag->component.tooltipQuery = ptTooltipQuery;
    tag->stash = stash;
    tag->buffer[0] = 0;
    memset(tag->slots, 0, sizeof tag->slots);
    tag->mouseX = -1;
    // Set to null first and filled last: when widgetText fails it disposes the component, which
    // must be fully set up by then.
    tag->text = nullptr;
    tag->text = widgetText(&tag->component);
}

// Rounds where kvrAmountShown cuts off: 12348 gives 12.35 here and 12.34 there. Each call
// overwrites the tag's one buffer, so the text must be used before the next call.
const char* ptAmountText(KVRPriceTag* tag, int32_t amount) {
    snprintf(tag->buffer, sizeof tag->buffer, "%.*f", kvrAmountDecimals(amount), amount / 1000.0);
    return tag->buffer;
}

// Gives each nonzero amount a slot and centres the row. The 15 added to a text is a gap of 3 plus
// the icon's 12, and total starts at 3 for the right margin. One text of 20 pixels in a tag 128
// wide makes total 38 and end 45, so the slot runs from 48 to 80.
uint32_t ptLayout(KVRPriceTag* tag, const Stash* stash) {
    int32_t width[KVR_RESOURCE_COUNT];
    uint32_t n = 0;
    int32_t total = 3;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) {
        if (stash->amount[i] == 0) continue;
        width[n] = bmfWidth(tag->text->font, ptAmountText(tag, stash->amount[i]), 0) + 15;
        total += width[n];
        tag->slots[n++].ordinal = i;
    }
    int32_t end = (tag->component.w - total) / 2;
    for (uint32_t j = 0; j < n; j++) {
        tag->slots[j].x0 = end + 3;
        tag->slots[j].x1 = end + width[j];
        end = tag->slots[j].x1;
    }
    return n;
}

void ptUpdate(Component* c, GuiPoint p) { reinterpret_cast<KVRPriceTag*>(c)->mouseX = p.x; }

void ptRender(Component* c) {
    KVRPriceTag* tag = reinterpret_cast<KVRPriceTag*>(c);
    // Both a missing callback and a null stash leave the tag empty.
    const Stash* stash = tag->stash ? tag->stash(tag) : nullptr;
    if (!stash) return;
    const uint32_t n = ptLayout(tag, stash);
    if (n == 0) return;
    const int32_t cy = c->h / 2;
    const KVRPriceTagSlot* slots = tag->slots;
    // Adds the margin of 3 on both sides, so the background covers exactly the total width that
    // ptLayout centred.
    kvrPaintPriceTagBG(slots[0].x0 - 3, cy - 8, slots[n - 1].x1 - slots[0].x0 + 6);
    paintColor(WHITE);
    for (uint32_t j = 0; j < n; j++)
        spriteQuad(&spr.icons.resources[slots[j].ordinal], slots[j].x0, cy - 6, slots[j].x0 + ICON, cy + 6);
    paintColor(BLACK);
    for (uint32_t j = 0; j < n; j++)
        drawText(tag->text, ptAmountText(tag, stash->amount[slots[j].ordinal]), 12, 0, 0.66f, slots[j].x0 + ICON, cy);
}

void ptTooltipQuery(TooltipQuery* out, Component* c) {
    KVRPriceTag* tag = reinterpret_cast<KVRPriceTag*>(c);
    *out = TooltipQuery{nullptr, GuiPoint{0, 0}, 0.5f, 1.0f};
    const Stash* stash = tag->stash ? tag->stash(tag) : nullptr;
    if (!stash) return;
    // Laid out afresh, so the test uses the slots of the current stash and not those of the last
    // paint.
    const uint32_t n = ptLayout(tag, stash);
    for (uint32_t j = 0; j < n; j++) {
        const KVRPriceTagSlot& s = tag->slots[j];
        // x1 is exclusive, and the gaps between slots show no tooltip. The height of the mouse is
        // not looked at.
        if (tag->mouseX < s.x0 || tag->mouseX >= s.x1) continue;
        out->text = displayName(s.ordinal);
        out->anchor = GuiPoint{(s.x0 + s.x1) / 2, 0};
        return;
    }
}

// ---- [SECTION] mini resource label ----

const uint32_t KVR_LEVEL_COLOURS[7] = {0xFF555555, 0xFFFF4040, 0xFFE0A040, 0xFFE0E040,
                                       0xFF40E040, 0xFF40A0E0, 0xFF8080FF};

void miniResourceLabelInit(KVRMiniResourceLabel* label, uint32_t resource, Prop amount) {
    // The number later indexes the icon and name tables, so a bad one is refused before anything
    // is set up.
    if (resource >= KVR_RESOURCE_COUNT) THROW(EXC_ARGUMENT, "Invalid resource");
    componentInit(&label->component, nullptr, componentSelfAt, componentNoUpdate, mrlPaint);
    label->component.disposable.name = "MiniResourceLabel";
    // The prop keeps the label's address, so the label must not be moved or copied after this
    // call.
    label->component.tooltip = Prop{0, label, mrlTooltipText};
    label->resource = resource;
    label->amount = amount;
    label->buffer[0] = 0;
    label->text = nullptr;
    label->text = widgetText(&label->component);
}

bool mrlPlace(KVRMiniResourceLabel* label, KVRMiniLabelPlacement* out) {
    const int32_t w = label->component.w, h = label->component.h;
    *out = KVRMiniLabelPlacement{-1, {}, {}, {}, false, {}};
    // One pixel on each side belongs to the bevel, so a narrower label has no room for a bar.
    if (w < 3) return false;
    // The decade bands; from the last bound up there is no bar.
    static constexpr int32_t BOUNDS[6] = {1000, 10000, 100000, 1000000, 10000000, 100000000};
    const int32_t v = propReadInt32(&label->amount, label);
    // 5000 passes one bound and lands in band 1. Amounts below 1000, negative ones included, stay
    // in band 0.
    int32_t band = 0;
    while (band < 6 && v >= BOUNDS[band]) band++;
    out->band = band < 6 ? band : -1;
    out->wide = w >= 52;
    // Products in 64 bits: a tall or wide bar times a band of 9e7 overflows an i32.
    const int64_t lo = band > 0 ? BOUNDS[band - 1] : 0, range = band < 6 ? BOUNDS[band] - lo : 1;
    if (!out->wide) {
        // A narrow label fills upwards from the bottom. At height 41, r is 40; an amount of 5500
        // in the band 1000..10000 is halfway, so t is 20 and the lower half is filled.
        const int64_t r = std::max(h - 1, 0);
        // Negative amounts lie below the band: the bar stays empty.
        const int32_t t = (int32_t)std::clamp<int64_t>(r - r * (v - lo) / range, 0, r);
        out->empty = GuiBox{1, 0, w - 1, t};
        out->filled = GuiBox{1, t, w - 1, (int32_t)r};
        out->icon = GuiPoint{(w - ICON) / 2, (h - ICON) / 2};
    } else {
        // A wide label fills from left to right below the text. At width 102, 5500 gives 100 *
        // 4500 / 9000 + 1 = 51. The lower limit of 1 keeps the bar empty for negative amounts.
        const int32_t d = (int32_t)std::max<int64_t>(1, (w - 2) * (v - lo) / range + 1);
        out->empty = GuiBox{d, 24, w - 1, h - 1};
        out->filled = GuiBox{1, 24, d, h - 1};
        // The icon ends at w / 2 - 14, where the text begins. At the smallest wide size, 52, it
        // starts at 0.
        out->icon = GuiPoint{w / 2 - 26, 6};
        out->text = GuiPoint{w / 2 - 14, 12};
    }
    return true;
}

void mrlPaint(Component* c) {
    KVRMiniResourceLabel* label = reinterpret_cast<KVRMiniResourceLabel*>(c);
    // A bevel: lit on the left, shaded on the right.
    solidQuad(0, 0, 1, c->h, 0xFFE0E0E0);
    solidQuad(c->w - 1, 0, c->w, c->h, 0xFF909090);
    KVRMiniLabelPlacement at;
    if (!mrlPlace(label, &at)) return;
    if (at.band >= 0) {
        // The filled part has the next band's colour. A full bar therefore looks like the empty
        // bar of the following band, and the colours pass over without a jump. Band 5 is the
        // highest drawn, so band + 1 stays within the seven colours.
        solidQuad(at.empty.x0, at.empty.y0, at.empty.x1, at.empty.y1, KVR_LEVEL_COLOURS[at.band]);
        solidQuad(at.filled.x0, at.filled.y0, at.filled.x1, at.filled.y1, KVR_LEVEL_COLOURS[at.band + 1]);
    }
    paintIcon(&spr.icons.resources[label->resource], WHITE, at.icon.x, at.icon.y);
    // A narrow label has no room for the number; there the tooltip alone gives it.
    if (!at.wide) return;
    const int32_t v = propReadInt32(&label->amount, label);
    paintColor(BLACK);
    drawText(label->text, kvrAmountText(label->buffer, sizeof label->buffer, nullptr, v, nullptr), -1, -1, 0.5f,
             at.text.x, at.text.y);
}

// Writes into the same buffer as mrlPaint, so the returned text holds only until the label is next
// painted or asked again.
uint64_t mrlTooltipText(const Prop* p, const void*) {
    KVRMiniResourceLabel* label = static_cast<KVRMiniResourceLabel*>(p->data);
    const int32_t v = propReadInt32(&label->amount, label);
    snprintf(label->buffer, sizeof label->buffer, "%s: %.*f", displayName(label->resource), kvrAmountDecimals(v),
             kvrAmountShown(v));
    return (uintptr_t)label->buffer;
}
