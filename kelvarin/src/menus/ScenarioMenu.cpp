/*
 * Fills a list page with a button for each KVRScenario value that has an info record, and starts
 * the one that is pressed. A button carries the menu in data and the info record in data2, and
 * scenarioStartAction works from these two alone. The menu outlives the attempt, so a failed start
 * can still return to it.
 */
#include "menus/ScenarioMenu.h"

#include <stdio.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "RunHandler.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "menus/TrainMenu.h"

KVRScenarioBegin (*scenarioMenuBeginOf)(uint32_t value) = kvrScenarioBeginOf;

void scenarioStartAction(Button* button) {
    trainMenuClick();
    TrainMenu* menu = reinterpret_cast<TrainMenu*>(button->data);
    const KVRScenarioInfo* info = reinterpret_cast<const KVRScenarioInfo*>(button->data2);
    GuiStyle* style = guiRoot.style;
    // Set after the begin function has returned, so the menu is disposed only for a tutorial that
    // runs; the error path still needs it.
    bool started = false;
    TRY {
        const KVRScenarioBegin begin = info ? scenarioMenuBeginOf((uint32_t)info->value) : nullptr;
        if (!begin) THROW(EXC_ARGUMENT, "No such tutorial");
        begin((uint32_t)info->value, false);
        started = true;
    } CATCH(EXC_ANY) {
        // A tutorial that cannot begin leaves the player on this page, told
        // why; whatever it built of its game goes, and the menu runs again.
        if (disposableIsLive(&scene.disposable)) dispose(&scene.disposable);
        if (runHandler.context != menu) setRunHandler(&menu->disposable, trainMenuRun, nullptr, menu);
        // Put back before the error box is built, since the failed begin may have made another
        // style current.
        guiRoot.style = style;
        fprintf(stderr, "Could not start the tutorial\n");
        exceptionPrint();
        trainMenuErrorBox(menu);
    } END_TRY
    if (started) dispose(&menu->disposable);
}

void scenarioMenuInit(TrainMenu* menu) {
    guiRoot.style = &guiStyleViolet;
    Bar* inner = trainMenuListPage(menu, "scenarioMenu", "smBack");
    const ZefEnum& e = ZEF_TYPE_KVRScenario;
    for (uint32_t i = 0; i < e.valueCount; i++) {
        const int32_t value = (int32_t)e.values[i]->value;
        const KVRScenarioInfo* info = zefAttr_KVRScenario(value);
        // A value without an info record gets no button, so data2 is not null on the buttons made
        // here.
        if (!info) continue;
        const bool done = kvrScenarioCompleted((uint32_t)value);
        Button* b = trainMenuButton(scenarioStartAction, ptrProp(&spr.icons.bigCheck[done ? 1 : 0]));
        barAdd(inner, &b->label.component, 0.0);
        b->label.component.disposable.name = e.values[i]->name;
        b->label.text = ptrProp(info->title);
        b->label.rightIcon = ptrProp(nullptr);
        b->label.leftIconColour = valueProp(guiRoot.style->colors[GUI_STYLE_BUTTON_TEXT]);
        b->data = (uint64_t)(uintptr_t)menu;
        b->data2 = (uint64_t)(uintptr_t)info;
    }
}
