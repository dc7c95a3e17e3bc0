// The sixteen cargo resources, the Stash (one signed amount per resource,
// in thousandths of a shown unit: 300000 shows as "300"), the compact form
// in which every file stores a stash, and the short texts of amounts,
// electric power and energy that labels show.
//
// The resource widgets (icon strip, price tag, mini label) join this module
// with the GUI toolkit; the label text getters put the texts into number
// labels.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Stream.h"
#include "Zef.h"
#include "format/BMFont.h"
#include "gui/Component.h"

// ---- [SECTION] reflected enum ----

// One bit per resource; a set of resources is a mask of them. The ordinal
// (the bit number, 16 for RES_NONE) indexes every per-resource array. Per
// value: the standard shipment (thousandths) and the display name. No
// zefErrVal attribute: zefOrd_KVRResource gives RES_NONE for an unknown name.
ZEF_ENUM typedef enum : uint32_t {
    RES_ORE = 0x1 ZEF_VALUES(300000, "Ore"),
    RES_METAL = 0x2 ZEF_VALUES(50000, "Metal"),
    RES_MINERALS = 0x4 ZEF_VALUES(300000, "Minerals"),
    RES_GLASS = 0x8 ZEF_VALUES(20000, "Glass"),
    RES_LOGS = 0x10 ZEF_VALUES(90000, "Logs"),
    RES_LUMBER = 0x20 ZEF_VALUES(60000, "Lumber"),
    RES_PRODUCE = 0x40 ZEF_VALUES(55000, "Produce"),
    RES_FOOD = 0x80 ZEF_VALUES(40000, "Food"),
    RES_OIL = 0x100 ZEF_VALUES(150000, "Crude Oil"),
    RES_FUEL = 0x200 ZEF_VALUES(60000, "Fuel"),
    RES_SEMICONDUCTORS = 0x400 ZEF_VALUES(3000, "Semiconductors"),
    RES_CEMENT = 0x800 ZEF_VALUES(30000, "Cement"),
    RES_EXPLOSIVES = 0x1000 ZEF_VALUES(10000, "Explosives"),
    RES_GOODS = 0x2000 ZEF_VALUES(20000, "Goods"),
    RES_WASTE = 0x4000 ZEF_VALUES(90000, "Waste"),
    RES_PLASTICS = 0x8000 ZEF_VALUES(10000, "Plastics"),
    RES_NONE = 0x0 ZEF_VALUES(0, "None"),
} KVRResource;
// The row of zefAttr_KVRResource: value, name (the identifier, "RES_ORE"),
// shipment, displayName ("Ore").
ZEF_ENUM_INFO(KVRResource, uint32_t shipment; const char* displayName;);
typedef ZefEnumValue_KVRResource KVRResourceInfo;

enum : uint32_t {
    KVR_RESOURCE_COUNT = 16,
    KVR_RESOURCE_MASK_ALL = 0xFFFF,
};

// The row at ordinal 0..16; the argument is not checked.
const KVRResourceInfo* kvrResourceByIndex(uint32_t ordinal);

// ---- [SECTION] stashes ----

// Amounts in thousandths by ordinal; signed: only the operations that say so
// keep them at or above zero.
struct Stash {
    int32_t amount[KVR_RESOURCE_COUNT];
};
static_assert(sizeof(Stash) == 64, "a stash is sixteen i32");

// True when a[i] >= b[i] for every resource (signed).
bool kvrStashHas(const Stash* a, const Stash* b);
// a[i] -= b[i]; no clamping; a may be b. Wraps like the stored i32 would.
void kvrStashSub(Stash* a, const Stash* b);
// a[i] = min(cap[i], max(0, a[i] - b[i])); a may be cap or b.
void kvrStashSubClamp(Stash* a, const Stash* cap, const Stash* b);
// The first resource (ordinal order) with d = a[i] - b[i] decides: d < 0
// gives 1 (short), d > cap[i] gives 2 (over capacity); 0 when none fails.
int kvrStashCheck(const Stash* a, const Stash* cap, const Stash* b);

// The stored form: a u32 mask of the resources whose amount is above zero
// (bits 16..31 clear), then each such amount as an i32 in ordinal order.
void kvrStashWrite(const Stash* stash, OutputStream* out);
// Reads the stored form; amounts whose bit is clear become 0 and bits 16..31
// are ignored. A short stream throws 0x20 with the stash partly filled.
void kvrStashRead(Stash* stash, InputStream* in);

// ---- [SECTION] amount texts ----

// How an amount is shown: integer division by step first (towards zero),
// then division by divisor in double, printed with decimals ("%.*f"), so the
// shown value is truncated.
struct KVRAmountScale {
    uint16_t decimals;
    uint16_t step;
    double divisor;
};

// 0 above 999999, 1 above 99999, 3 below 10000, else 2 (negatives: 3).
int kvrAmountDecimals(int32_t amount);
void kvrAmountScale(KVRAmountScale* out, int32_t amount);
// The shown value of an amount under its scale.
double kvrAmountShown(int32_t amount);
// "%s%.*f%s": prefix, the truncated amount, suffix (either may be NULL),
// cut to size bytes with the terminator. Returns buffer.
char* kvrAmountText(char* buffer, size_t size, const char* prefix, int32_t amount, const char* suffix);
// "%s%llu%s" with the whole units (value / 1000, truncated).
char* kvrAmountUnitsText(char* buffer, size_t size, const char* prefix, uint64_t value, const char* suffix);

// ---- [SECTION] power and energy texts ----

// 1 below 1000 W, 1e3 below 1e6, 1e6 below 1e9, 1e9 below 1e12, else 1e12.
double kvrPowerUnitDivisor(uint64_t watts);
// "W", "kW", "MW", "GW", "TW" by the same bands.
const char* kvrPowerUnitName(uint64_t watts);
// 0 below 1000 W; otherwise 2 below ten of its unit, 1 below a hundred, else 0.
int kvrPowerUnitDecimals(uint64_t watts);
// "%s%.*f%s%s" of a u32 wattage: prefix, number, unit, suffix. Above 1e9 it
// stays in "GW" with 2 decimals (a u32 cannot reach a TW).
char* kvrPowerText(char* buffer, size_t size, const char* prefix, uint32_t watts, const char* suffix);
// The same for a u64 wattage, with the three unit functions above ("TW" too).
char* kvrPowerText64(char* buffer, size_t size, const char* prefix, uint64_t watts, const char* suffix);
// Watt-ticks to watt-hours: x * 4383 / 216000 (216000 ticks in an hour at 60
// a second), the product taken in 128 bits so that large totals stay right.
uint64_t kvrEnergyFromTicks(uint64_t x);

// ---- [SECTION] label texts ----
// Text getters of number labels (the Prop's data is the label): the zero
// text when the value is 0 and the label has one, else the label's prefix,
// the text of the value and its suffix, cut to the label's buffer.

// IntLabel, i32 amount in thousandths, truncated to its scale.
uint64_t kvrAmountLabelText(const Prop* p, const void* context);
// IntLabel64, u64 amount in whole units.
uint64_t kvrAmountUnitsLabelText(const Prop* p, const void* context);
// IntLabel, u32 watts.
uint64_t kvrPowerLabelText(const Prop* p, const void* context);
// IntLabel64, u64 watts.
uint64_t kvrPowerLabelText64(const Prop* p, const void* context);

// ---- [SECTION] resource widgets ----
// Leaf components; their Props are read with the widget as context. Icons
// are 12 x 12 units.

struct KVRResourceIcons;
// button 0 left, 1 right; resource is a value (RES_NONE for the unavailable
// icon of an empty strip).
typedef void (*ResourceIconsSelect)(KVRResourceIcons* strip, int32_t button, int32_t resource);
typedef const char* (*ResourceIconsName)(KVRResourceIcons* strip, int32_t resource);

// A row of resource icons, spread over the strip's width (at most 12 apart),
// the selectable ones bright and clickable, one of them underlined. A strip
// with nothing to show shows the unavailable icon.
ZEF_NEWL struct KVRResourceIcons {
    Component component;  // size hint 64 x 12
    Prop selectable;       // resource mask, 0
    Prop shown;            // resource mask, 0; the strip shows selectable | shown
    Prop highlighted;      // resource value underlined, -1 for none
    Prop underlineColour;  // ARGB, the style's button text colour
    ResourceIconsSelect select;  // null: the strip ignores clicks
    ResourceIconsName name;      // tooltip text, riResourceName
    Prop enabled;                // bool, true
    int32_t mouseX;              // as the update pass last saw it
};

// What riPaint draws, in the strip's coordinates.
struct KVRResourceIconsPlacement {
    uint32_t count;
    struct {
        int32_t resource;  // value; RES_NONE for the unavailable icon
        int32_t x;
        uint32_t tint;  // ARGB
    } icons[KVR_RESOURCE_COUNT];
    int32_t y;           // top of the row
    int32_t underlineX;  // -1: no underline
    uint32_t underlineColour;
};

void resourceIconsInit(KVRResourceIcons* strip);
RUXE_API KVRResourceIcons* resourceIconsNewL(Location loc);
// The resource value under the stored mouse x, or -1.
int32_t riIconAt(KVRResourceIcons* strip);
void riPlace(KVRResourceIcons* strip, KVRResourceIconsPlacement* out);
void riUpdate(Component* c, GuiPoint p);
void riPaint(Component* c);
void riTooltipQuery(TooltipQuery* out, Component* c);
// The resource's display name; null for a value that is none.
const char* riResourceName(KVRResourceIcons* strip, int32_t resource);

struct KVRPriceTag;
// The amounts to show, or null for none.
typedef const Stash* (*PriceTagStash)(KVRPriceTag* tag);

// The horizontal extent of one shown amount: its icon at x0, its text after.
struct KVRPriceTagSlot {
    int32_t x0, x1;
    uint32_t ordinal;
};

// The non-zero amounts of a stash as icon and amount pairs, centred on a
// tag-shaped background.
ZEF_NEWL struct KVRPriceTag {
    Component component;  // size hint 128 x 16
    PriceTagStash stash;
    char buffer[12];  // one amount's text
    BmfText* text;    // in ubuntu12M, disposed with the tag
    KVRPriceTagSlot slots[KVR_RESOURCE_COUNT];
    int32_t mouseX;  // -1 until the first update
};

void priceTagInit(KVRPriceTag* tag, PriceTagStash stash);
RUXE_API KVRPriceTag* priceTagNewL(Location loc, PriceTagStash stash);
// The text of one amount into the tag's buffer ("%.*f" of amount / 1000,
// rounded, with kvrAmountDecimals places).
const char* ptAmountText(KVRPriceTag* tag, int32_t amount);
// Lays the non-zero amounts out into slots (ordinal order, centred in the
// tag's width); returns how many there are.
uint32_t ptLayout(KVRPriceTag* tag, const Stash* stash);
void ptUpdate(Component* c, GuiPoint p);
void ptRender(Component* c);
void ptTooltipQuery(TooltipQuery* out, Component* c);

// One resource with its amount and a level bar, coloured by the amount's
// decade: a narrow label (below 52 wide) fills upward behind its icon, a wide
// one fills rightward under the icon and the amount.
ZEF_NEWL struct KVRMiniResourceLabel {
    Component component;  // tooltip "Name: amount"
    uint32_t resource;    // ordinal 0..15
    Prop amount;          // i32, thousandths
    BmfText* text;        // in ubuntu12M, disposed with the label
    char buffer[32];
};

// The bar colours by decade band (ARGB): the filled part of band b has colour
// b + 1, the rest colour b.
extern const uint32_t KVR_LEVEL_COLOURS[7];

struct GuiBox {
    int32_t x0, y0, x1, y1;
};

// What mrlPaint draws, in the label's coordinates (past the bevel).
struct KVRMiniLabelPlacement {
    int32_t band;      // -1: no bar (an amount of 100000000 or more)
    GuiBox empty;      // in KVR_LEVEL_COLOURS[band]
    GuiBox filled;     // in KVR_LEVEL_COLOURS[band + 1]
    GuiPoint icon;     // top left corner
    bool wide;         // only a wide label shows the amount
    GuiPoint text;     // the amount's left end, vertically centred
};

// Code 1 "Invalid resource" for an ordinal above 15.
void miniResourceLabelInit(KVRMiniResourceLabel* label, uint32_t resource, Prop amount);
RUXE_API KVRMiniResourceLabel* miniResourceLabelNewL(Location loc, uint32_t resource, Prop amount);
// false when the label is under 3 wide (only the bevel shows).
bool mrlPlace(KVRMiniResourceLabel* label, KVRMiniLabelPlacement* out);
void mrlPaint(Component* c);
// Tooltip Prop getter: "%s: %.*f", the display name and the truncated amount.
uint64_t mrlTooltipText(const Prop* p, const void* context);
