/*
 * Builds the achievements page by asking the menu for a list page and appending three headings to
 * it, each followed by a grid of badges. Every category walks the whole achievement enum and keeps
 * the entries of its own group, so the enum's order decides the order of the badges.
 */
#include "menus/AchievementsMenu.h"

#include <stdio.h>

#include "Achievements.h"
#include "AssetCatalogues.h"
#include "Memory.h"
#include "Struts.h"
#include "gui/Bar.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "menus/TrainMenu.h"
#include "res/Fonts.h"

void addCategory(Bar* bar, uint32_t key, const char* heading, const Sprite* icon) {
    Label* title = labelNewL(LOC);
    barAdd(bar, &title->component, 0.0);
    title->font = &fonts.ubuntu16;
    title->text = ptrProp(heading);
    title->leftIcon = ptrProp(icon);
    title->leftIconGap = 3;
    title->alignX = 0;
    LinearGrid* grid = linearGridNewL(LOC, 3, 0);
    barAdd(bar, &grid->component, 0.0);
    // The grid's name rides on it; three keys, three names.
    static const char* const names[] = {"amCategory0", "amCategory1", "amCategory2"};
    grid->component.disposable.name = key < 3 ? names[key] : "amCategory";
    grid->hgap = grid->vgap = 16;
    grid->alignX = 0;
    const ZefEnum& e = ZEF_TYPE_KVRAchievement;
    for (uint32_t i = 0; i < e.valueCount; i++) {
        const int32_t value = (int32_t)e.values[i]->value;
        const ZefEnumValue_KVRAchievement* a = zefAttr_KVRAchievement(value);
        // Values without attributes are passed over, as are those of other groups, so the groups
        // must match the keys passed in for a badge to appear.
        if (!a || a->group != key) continue;
        AchievementBadge* badge = achievementBadgeNewL(LOC, (uint32_t)value, 0);
        linearGridAdd(grid, &badge->component);
        // The badge borrows the enum's own name text, so nothing is allocated for it.
        badge->component.disposable.name = e.values[i]->name;
    }
}

void achievementsMenuInit(TrainMenu* menu) {
    guiRoot.style = &guiStyleTeal;
    Bar* inner = trainMenuListPage(menu, "achievementsMenu", "amBack");
    addCategory(inner, 0, "Victory Conditions", &spr.icons.victoryConditions[0]);
    addCategory(inner, 1, "Challenge Runs", &spr.icons.reputation2[0]);
    addCategory(inner, 2, "Miscellaneous", &spr.icons.eventLog[0]);
}
