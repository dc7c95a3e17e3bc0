#include "tool/Tools.h"

#include "AssetCatalogues.h"
#include "KVRKeys.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "math/Color.h"
#include "structures/Port.h"
#include "structures/Structure.h"
#include "structures/TownHall.h"

void kvrStorageBuildToolbar(Component*) {}
void kvrCoreToolsBuildToolbar(Component*) {}
void kvrAllTrainsBuildToolbar(Component*) {}
void kvrPowerBuildToolbar(Component*) {}
namespace {

// A tool-bar toggle with its icon, tooltip and hotkey, added with weight 0.
ToggleButton* toolToggle(Component* container, const char* name, const Sprite* icon, const char* tooltip,
                         ButtonAction toggle, PropGetter on, const VK* keys) {
    ToggleButton* b = toggleButtonNewL(LOC);
    Component* c = &b->button.label.component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = name;
        b->button.label.leftIcon = ptrProp(icon);
        c->tooltip = ptrProp(tooltip);
        b->toggle = toggle;
        b->on = Prop{0, b, on};
        kvrKey2Button(&b->button, keys);
    } END_TRY
    barAdd(reinterpret_cast<Bar*>(container), c, 0.0);
    return b;
}

bool windowShown(const KVRIndustry* ind) { return ind && ind->window && disposableIsLive(&ind->window->disposable); }

void townToggle(Button*) { kvrTownToggle(); }
uint64_t townOn(const Prop*, const void*) {
    KVRTownHall* hall = kvrTownHall();
    return hall && windowShown(hall->base.industry);
}

// The dock buttons carry their dock's kind in data (1 import).
void dockToggle(Button* b) { kvrPortToggle(b->data != 0); }
uint64_t dockOn(const Prop* p, const void*) {
    const ToggleButton* b = static_cast<const ToggleButton*>(p->data);
    const KVRPort* dock = b->button.data ? kvrImportDock() : kvrExportDock();
    return dock && windowShown(dock->base.industry);
}

}  // namespace

void kvrPortBuildToolbar(Component* container) {
    static const struct {
        const char* name;
        const char* tooltip;
        uint32_t normal, on;
        const VK* keys;
    } DOCKS[2] = {
        {"ExportDockToggleButton", "Export Dock\n(Ctrl-click for location)", 0xFFCCFFCC, 0xFF80C080,
         kvrKeys.Export_Dock_Window_Toggle},
        {"ImportDockToggleButton", "Import Dock\n(Ctrl-click for location)", 0xFFFFCCCC, 0xFFC08080,
         kvrKeys.Import_Dock_Window_Toggle},
    };
    const uint32_t* style = guiRoot.style->colors;
    for (uint32_t i = 0; i < 2; i++) {
        ToggleButton* b = toolToggle(container, DOCKS[i].name, &spr.icons.port[i], DOCKS[i].tooltip, dockToggle,
                                     dockOn, DOCKS[i].keys);
        b->button.data = i;
        b->faceNormal = argbMix(style[GUI_STYLE_BUTTON], DOCKS[i].normal, 0.75f);
        b->faceOn = argbMix(style[GUI_STYLE_BUTTON_ON], DOCKS[i].on, 0.75f);
    }
}

void kvrTownBuildToolbar(Component* container) {
    toolToggle(container, "TownToggleButton", &spr.icons.town[0], "Town\n(Ctrl-click for location)", townToggle,
               townOn, kvrKeys.Town_Window_Toggle);
}
void kvrRailConstructionBuildToolbar(Component*) {}
void kvrLandscapingBuildToolbar(Component*) {}
void kvrCardsBuildToolbar(Component*) {}
void kvrCardShopBuildToolbar(Component*) {}
void kvrEventLogBuildToolbar(Component*) {}
void kvrTileInfoBuildToolbar(Component*) {}

void kvrEventLogShow(KVREventLogEntry*) {}

KVRBuildGround kvrBuildGround;

namespace {

bool overlapsStructure(KVRRect r) {
    for (LHMapEntry* e = scene.structureIDs.objects.oldest; e; e = e->newer) {
        const KVRStructure* s = static_cast<const KVRStructure*>(e->value.v);
        if (s->rect.x < r.x + r.w && r.x < s->rect.x + s->rect.w && s->rect.y < r.y + r.h && r.y < s->rect.y + s->rect.h)
            return true;
    }
    return false;
}

// The irregular kinds on the game's map: 6 occupancy only, 7 every corner at
// or above the sea, 8 also the highest corner of every tile in band 2 or above.
int scanIrregular(KVRRect r, uint32_t placement) {
    const KVRMap* map = &scene.map;
    if (r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x > (int32_t)map->width - r.w ||
        r.y > (int32_t)map->height - r.h)
        return 1;
    if (placement >= KVR_PLACE_IRREGULAR_FARM)
        for (int32_t y = r.y; y <= r.y + r.h; y++)
            for (int32_t x = r.x; x <= r.x + r.w; x++)
                if (map->heights[y][x] < map->seaLevel) return 1;
    if (placement == KVR_PLACE_MOUNTAINTOP)
        for (int32_t y = r.y; y < r.y + r.h; y++)
            for (int32_t x = r.x; x < r.x + r.w; x++)
                if (kvrMapHeightBand(map, kvrStructureTileTop(x, y)) < 2) return 1;
    return overlapsStructure(r) ? 1 : 0;
}

}  // namespace

KVRRect structureBuildRectAt(KVRCursor cursor, int32_t width, int32_t height, uint32_t orientation) {
    if (orientation & 1) {
        const int32_t t = width;
        width = height;
        height = t;
    }
    if (cursor.x == KVR_CURSOR_NONE) return KVRRect{KVR_CURSOR_NONE, 0, width, height};
    // An even side takes the half of the tile the cursor is in.
    const int32_t x = cursor.x - width / 2 + (width % 2 == 0 && cursor.fracX >= 0x8000 ? 1 : 0);
    const int32_t y = cursor.y - height / 2 + (height % 2 == 0 && cursor.fracY >= 0x8000 ? 1 : 0);
    return KVRRect{x, y, width, height};
}

int structureBuildScan(KVRRect r, int, uint32_t placement, const void*, int) {
    if (scene.map.heights && placement >= KVR_PLACE_IRREGULAR && placement <= KVR_PLACE_MOUNTAINTOP)
        return scanIrregular(r, placement);
    // The game's map once it has one, else the stand-in ground.
    KVRBuildGround g = kvrBuildGround;
    if (scene.map.heights) {
        g.width = (int32_t)scene.map.width;
        g.height = (int32_t)scene.map.height;
        g.corners = scene.map.heights[0];
        g.seaLevel = scene.map.seaLevel;
    }
    if (!g.corners || r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x > g.width - r.w || r.y > g.height - r.h)
        return 1;
    int lo = 255, hi = 0;
    for (int32_t y = r.y; y <= r.y + r.h; y++)
        for (int32_t x = r.x; x <= r.x + r.w; x++) {
            const int h = g.corners[(size_t)y * (size_t)(g.width + 1) + (size_t)x];
            if (h <= g.seaLevel) return 1;
            lo = h < lo ? h : lo;
            hi = h > hi ? h : hi;
        }
    if (hi - lo > 1) return 1;
    return overlapsStructure(r) ? 1 : 0;
}
