#include "tool/ScenarioTools.h"

#include "AssetCatalogues.h"
#include "DesktopMemory.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/Scroll.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "scenario/ScenarioState.h"

namespace {

// All three are cleared together when the window goes.
Window* window;
Bar* list;
ScrollPane* pane;
// Where the last update put the list to show its end: a row that grows
// afterwards (a tick in place of the indent wraps it onto one more row)
// leaves the list short of its end but still following it, until the
// player scrolls it elsewhere.
int32_t followY = INT32_MIN;

// The hint row's userData; a line's row carries its key in its props instead
// of the line itself, so that a row outliving its line (removed by the
// script before the next update) reads nothing freed.
char hintTag;

constexpr int32_t INSET = 3, ICON_GAP = 3, ICON_WIDTH = 8, WIDTH_BEFORE_LAYOUT = 391;
constexpr uint32_t RED = 0xFFFF0000, WHITE = 0xFFFFFFFF;

void scnWindowDisposed(Listener*, void*, int) {
    window = nullptr;
    list = nullptr;
    pane = nullptr;
    followY = INT32_MIN;
}

bool isHintRow(const Component* c) { return c->userData == &hintTag; }
uint64_t rowKey(const Component* c) {
    return (uint64_t)(uintptr_t) reinterpret_cast<const Label*>(c)->text.data;
}
const ScenarioMessage* lineOf(const Prop* p) { return scnMessageFind((uint64_t)(uintptr_t)p->data); }
bool hintProp(const Prop* p) { return p->value == 1; }

uint64_t scnMsgText(const Prop* p, const void*) {
    if (hintProp(p)) return (uintptr_t)scene.scenario.hint;
    const ScenarioMessage* m = lineOf(p);
    return (uintptr_t)(m ? scnMessageText(m) : "");
}

uint64_t scnMsgIcon(const Prop* p, const void*) {
    if (hintProp(p)) return 0;
    const ScenarioMessage* m = lineOf(p);
    if (!m) return 0;
    switch (m->status) {
        case SCN_OPEN: return 0;
        case SCN_DONE: return (uintptr_t)&spr.icons.check[0];
        case SCN_FAILED: return (uintptr_t)&spr.icons.status[5];
        case SCN_TIP: return (uintptr_t)&spr.icons.info12[1];
        case SCN_GOAL: return (uintptr_t)&spr.icons.reputation[0];
        case SCN_WARNING: return (uintptr_t)&spr.icons.info12[2];
        default: return (uintptr_t)&spr.icons.info12[0];
    }
}

uint64_t scnMsgIconColour(const Prop* p, const void*) {
    if (hintProp(p)) return 0;
    const ScenarioMessage* m = lineOf(p);
    if (m && m->status == SCN_DONE) return guiRoot.style->colors[GUI_STYLE_LABEL_TEXT];
    return WHITE;
}

uint64_t scnMsgTextColour(const Prop* p, const void*) {
    if (hintProp(p)) return RED;
    const ScenarioMessage* m = lineOf(p);
    if (m && m->status == SCN_FAILED) return RED;
    return guiRoot.style->colors[GUI_STYLE_LABEL_TEXT];
}

// Every prop of a row carries the line's key in data; value 1 marks the hint row.
Prop rowProp(const ScenarioMessage* m, PropGetter getter) {
    return Prop{m ? 0u : 1u, m ? (void*)(uintptr_t)m->key : nullptr, getter};
}

void setWrap(Component* row, int32_t listWidth) {
    Label* l = reinterpret_cast<Label*>(row);
    const int32_t icon = isHintRow(row) ? 0 : ICON_WIDTH;
    l->wrapWidth = listWidth > 0 ? listWidth - 2 * INSET - ICON_GAP - icon : WIDTH_BEFORE_LAYOUT - icon;
}

}  // namespace

Window* kvrScenarioToolsWindow(void) { return window; }

Label* kvrScenarioMessageAdd(ScenarioMessage* message, size_t index) {
    if (!list) return nullptr;
    Label* l = labelNewL(LOC);
    barInsert(list, index, &l->component, 0.0);
    l->insetLeft = l->insetRight = INSET;
    l->leftIconGap = ICON_GAP;
    l->alignX = 0.0f;
    l->text = rowProp(message, scnMsgText);
    l->leftIcon = rowProp(message, scnMsgIcon);
    l->leftIconColour = rowProp(message, scnMsgIconColour);
    l->textColour = rowProp(message, scnMsgTextColour);
    l->component.userData = message ? nullptr : &hintTag;
    setWrap(&l->component, list->component.w);
    Separator* s = separatorNewLH(LOC, guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
    barInsert(list, index + 1, &s->component, 0.0);
    return l;
}

void scnListUpdate(Component* c, GuiPoint p) {
    Bar* bar = reinterpret_cast<Bar*>(c);
    KVRScenarioState* s = static_cast<KVRScenarioState*>(c->userData);
    if (pane) c->w = pane->view.component.w;
    const int32_t viewH = pane ? pane->view.component.h : 0;
    // The pane scrolls the column that holds the list above its filler.
    Component* content = pane ? pane->view.content : c;
    auto height = [&]() {
        const int32_t h = componentSizeHint(content).y;
        return h > viewH ? h : viewH;
    };
    const bool atEnd = content->y <= viewH - height() || content->y == followY;
    {
        const GuiStyleScope scope(&guiStyleGrey);
        size_t at = 0;
        // The row at position at shows the line (null: the hint), or is replaced.
        auto reconcile = [&](ScenarioMessage* m) {
            Component* row = at < barCount(bar) ? barGet(bar, at) : nullptr;
            const bool same = row && (m ? !isHintRow(row) && rowKey(row) == m->key : isHintRow(row));
            if (row && !same) {
                dispose(&row->disposable);
                // Its separator goes with it: the next pair moves up.
                if (at < barCount(bar)) dispose(&barGet(bar, at)->disposable);
                row = nullptr;
            }
            if (!row) row = &kvrScenarioMessageAdd(m, at)->component;
            setWrap(row, c->w);
            at += 2;
        };
        for (LHMapEntry* e = s->messages.oldest; e; e = e->newer) reconcile(static_cast<ScenarioMessage*>(e->value.v));
        if (s->hint) reconcile(nullptr);
        while (barCount(bar) > at) dispose(&barGet(bar, barCount(bar) - 1)->disposable);
    }
    if (atEnd && pane) followY = content->y = viewH - height();
    else followY = INT32_MIN;
    barUpdate(c, p);
}

Window* kvrScenarioToolsShowWindow(void) {
    if (!scene.desktop) return nullptr;
    {
        const GuiStyleScope scope(&guiStyleGrey);
        if (window) {
            desktopRaise(scene.desktop, window);
        } else {
            Window* w = windowNewL(LOC);
            Component* wc = &w->component;
            TRY {
                FINALLY(EXC_ANY, disposeV, &wc->disposable);
                wc->disposable.name = "ScenarioObjectivesWindow";
                windowSetTitle(w, "Scenario Objectives");
                listenerAdd(&wc->disposable.listeners, nullptr, scnWindowDisposed, nullptr, nullptr, 0, 0);
                bindDisposal(&scene.scenario.disposable, &wc->disposable);
                Bar* column = barNewLV(LOC);
                TRY {
                    FINALLY(EXC_ANY, disposeV, &column->component.disposable);
                    column->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
                    ScrollPane* sp = scrollPaneNewL(LOC, &column->component, SCROLL_PANE_VERTICAL);
                    barAdd(&w->frame, &sp->component, 1.0);
                    sp->component.disposable.name = "ScenarioObjectivesPane";
                    WindowResizer* r = windowResizerNewL(LOC);
                    r->label.component.disposable.name = "WindowResizer";
                    scrollPaneSetCorner(sp, &r->label.component);
                    pane = sp;
                } END_TRY
                // The rows stay at the top of a view longer than they are.
                Bar* l = barNewLV(LOC);
                barAdd(column, &l->component, 0.0);
                l->component.disposable.name = "ScenarioObjectivesList";
                l->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
                l->component.update = scnListUpdate;
                l->component.userData = &scene.scenario;
                barAdd(column, &fillerNewL(LOC)->component, 1.0);
                list = l;
                window = w;
                size_t k = 0;
                for (LHMapEntry* e = scene.scenario.messages.oldest; e; e = e->newer, k += 2)
                    kvrScenarioMessageAdd(static_cast<ScenarioMessage*>(e->value.v), k);
                if (scene.scenario.hint) kvrScenarioMessageAdd(nullptr, k);
            } END_TRY
            desktopAddMem(scene.desktop, window, DESKTOP_MEM_POSITION | DESKTOP_MEM_SIZE, DESKTOP_PLACE_CASCADE);
        }
    }
    pane->view.component.sizeHint = valueProp(propPackSize(400, 240));
    // The next update takes the list to its end.
    pane->view.content->y = INT32_MIN / 2;
    return window;
}

void kvrScenarioToolsToggleWindow(void) {
    if (window) dispose(&window->component.disposable);
    else kvrScenarioToolsShowWindow();
}
