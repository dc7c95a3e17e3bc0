/*
 * Builds the map's overlay flags from three sources: what the running tool forces, what the player
 * chose, and deposits while there is no Train Core. A click changes only the player's part and
 * then rebuilds the sum in scene.overlay. The buttons hold no state of their own: each carries its
 * bit in button.data, and its callbacks look up the pressed and enabled state from the scene
 * whenever they are asked.
 */
#include "tool/DisplayTools.h"

#include "AssetCatalogues.h"
#include "KVRKeys.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/GUI.h"

namespace {

uint32_t bitOf(const void* button) { return (uint32_t) static_cast<const ToggleButton*>(button)->button.data; }

uint64_t dispToggleOn(const Prop* p, const void*) { return dispToggleIsOn(bitOf(p->data)); }
uint64_t dispToggleEnabled(const Prop* p, const void*) { return dispToggleIsEnabled(bitOf(p->data)); }
void dispToggleAction(Button* b) { dispToggle((uint32_t)b->data); }

}  // namespace

void dispToggle(uint32_t bit) {
    // Only the player's bits flip here; a tool's bits stay apart, so ending the tool cannot lose
    // the player's choice.
    scene.playerOverlay ^= bit;
    // The sum is stored, so a change to toolOverlay or trainCore has no effect on the map until it
    // is rebuilt. With no tool bits, player bits 2 and no Train Core the result is 2 | 1 = 3.
    scene.overlay = scene.toolOverlay | scene.playerOverlay | (scene.trainCore ? 0u : (uint32_t)DISPLAY_DEPOSITS);
}

bool dispToggleIsOn(uint32_t bit) { return (scene.overlay & bit) != 0; }

bool dispToggleIsEnabled(uint32_t bit) {
    // While a tool forces the bit, flipping the player's copy would change nothing visible, so the
    // button is locked.
    if (scene.toolOverlay & bit) return false;
    return bit != DISPLAY_DEPOSITS || scene.trainCore != nullptr;
}

void makeDisplayButton(Component* bar) {
    static const struct {
        const char* name;
        const char* tooltip;
        const Sprite* icon;
        uint32_t bit;
        const VK* keys;
    } BUTTONS[2] = {
        {"ShowSignalArrowsToggleButton", "Show Signal Arrows", &spr.icons.displaySignalArrows[0],
         DISPLAY_SIGNAL_ARROWS, kvrKeys.Show_Signal_Arrows_Toggle},
        {"ShowDepositsToggleButton", "Show Deposits", &spr.icons.displayDeposits[0], DISPLAY_DEPOSITS,
         kvrKeys.Show_Deposits_Toggle},
    };
    {
        const GuiStyleScope scope(&guiStyleGrey);
        for (const auto& d : BUTTONS) {
            ToggleButton* b = toggleButtonNewL(LOC);
            Component* c = &b->button.label.component;
            TRY {
                FINALLY(EXC_ANY, disposeV, &c->disposable);
                c->disposable.name = d.name;
                b->button.label.leftIcon = ptrProp(d.icon);
                c->tooltip = ptrProp(d.tooltip);
                b->button.data = d.bit;
                b->on = Prop{0, b, dispToggleOn};
                b->enabled = Prop{0, b, dispToggleEnabled};
                b->showOnWhenDisabled = 1;
                b->toggle = dispToggleAction;
                kvrKey2Button(&b->button, d.keys);
            } END_TRY
            barAdd(reinterpret_cast<Bar*>(bar), c, 0.0);
        }
    }
}
