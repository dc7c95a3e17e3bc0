/*
 * Builds toolbar toggles, both through a general maker used by other tools and for the town and
 * the two docks, and reports whether Shift or Ctrl is held. The town and dock buttons light up
 * from the state of the window they control, not from their clicks. Both docks share one action
 * and one getter, which tell them apart by the number in the button's data.
 */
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

bool kvrShiftHeld(void) { return vkState[VK_LSHIFT] || vkState[VK_RSHIFT]; }
bool kvrCtrlHeld(void) { return vkState[VK_LCTRL] || vkState[VK_RCTRL]; }

// A null style keeps the current one and null keys give no hotkey. A getter that comes without
// data receives the new button itself, which the caller could not supply as it did not exist yet;
// dockOn depends on this.
ToggleButton* kvrToolbarToggle(Component* bar, const char* name, Prop face, const char* tooltip,
                               ButtonAction toggle, Prop on, const VK* keys, GuiStyle* style) {
    ToggleButton* b = nullptr;
    {
        const GuiStyleScope scope(style ? style : guiRoot.style);
        b = toggleButtonNewL(LOC);
        Component* c = &b->button.label.component;
        TRY {
            FINALLY(EXC_ANY, disposeV, &c->disposable);
            c->disposable.name = name;
            b->button.label.leftIcon = face;
            c->tooltip = ptrProp(tooltip);
            b->toggle = toggle;
            if (on.getter && !on.data) on.data = b;
            b->on = on;
            if (keys) kvrKey2Button(&b->button, keys);
        } END_TRY
    }
    barAdd(reinterpret_cast<Bar*>(bar), &b->button.label.component, 0.0);
    return b;
}

namespace {


// A window pointer can be set while its window is no longer live, so both are tested.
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
    // The property's data is the button and the button's data is the kind, which picks the dock to
    // ask about.
    const KVRPort* dock = b->button.data ? kvrImportDock() : kvrExportDock();
    return dock && windowShown(dock->base.industry);
}

}  // namespace

void kvrPortBuildToolbar(Component* container) {
    // The order matters: the index becomes the button's data and picks the icon, so export must
    // stay 0 and import 1.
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
        ToggleButton* b = kvrToolbarToggle(container, DOCKS[i].name, ptrProp(&spr.icons.port[i]), DOCKS[i].tooltip,
                                           dockToggle, Prop{0, nullptr, dockOn}, DOCKS[i].keys);
        // Without this the import button would keep acting on the export dock.
        b->button.data = i;
        // Mixed with the current style's colours, which is why the style's table is read before
        // the loop.
        b->faceNormal = argbMix(style[GUI_STYLE_BUTTON], DOCKS[i].normal, 0.75f);
        b->faceOn = argbMix(style[GUI_STYLE_BUTTON_ON], DOCKS[i].on, 0.75f);
    }
}

void kvrTownBuildToolbar(Component* container) {
    kvrToolbarToggle(container, "TownToggleButton", ptrProp(&spr.icons.town[0]), "Town\n(Ctrl-click for location)",
                     townToggle, Prop{0, nullptr, townOn}, kvrKeys.Town_Window_Toggle);
}
