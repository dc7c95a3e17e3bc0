/*
 * Shows the scene's event log as a list of rows and keeps that list in step with the log while the
 * window is open. The window, its list, its pane and the highlighted entry are file-wide state,
 * set on opening and cleared by a dispose listener, so a null pointer means closed. Rows reach the
 * list in two ways: all at once on opening, and later from the list's own update, which compares
 * its child count with the log. Each row keeps a pointer to its entry, which the highlight, the
 * click and the cause buttons read back.
 */
#include "tool/EventLogTools.h"

#include "AssetCatalogues.h"
#include "tool/Tools.h"
#include "DesktopMemory.h"
#include "ErrorMessage.h"
#include "EventLog.h"
#include "KVRKeys.h"
#include "Scene.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/Scroll.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "structures/Structure.h"
#include "vehicles/TrainUI.h"

namespace {

// All four are cleared together when the window goes.
Window* window;
// Only compared with the rows' userData in this file, never read through; null means no row is
// highlighted.
KVREventLogEntry* highlighted;
Bar* list;
ScrollPane* pane;

constexpr uint32_t HIGHLIGHT = 0xFFEEEEEE;

// Runs for every way the window can go, so the toolbar button and kvrEventLogAdd can rely on the
// null pointers alone.
void evlWindowDisposed(Listener*, void*, int) {
    window = nullptr;
    highlighted = nullptr;
    list = nullptr;
    pane = nullptr;
}

KVREventLogEntry* entryAt(size_t i) { return static_cast<KVREventLogEntry*>(scene.eventLog.entries.slots[i].v); }

// 1 + the index of the last slot holding e, or the entry count when it is not there.
uint32_t rowsThrough(const KVREventLogEntry* e) {
    const AList* entries = &scene.eventLog.entries;
    // Testing before decrementing keeps the unsigned index from wrapping, and an empty log skips
    // the loop and gives 0.
    for (size_t i = entries->count; i-- > 0;)
        if (entries->slots[i].v == e) return (uint32_t)(i + 1);
    // A null entry normally ends here too, which is how the toolbar button opens the window at the
    // last row.
    return (uint32_t)entries->count;
}

void evlRowHighlight(Component* c, uint64_t) {
    // The first test matters: without it a component with no entry would match a null highlight
    // and be painted.
    if (c->userData && c->userData == highlighted) paintSolid(c->w, c->h, HIGHLIGHT);
}

// Rows carry their entry in userData; the filler below them has none, so a
// click there clears the highlight.
void evlRowClick(Component* c, GuiPoint) {
    if (guiMouseState(c, 0) == MOUSE_RELEASE) highlighted = static_cast<KVREventLogEntry*>(c->userData);
}

void evlOpenCauseAction(Button* b) { evlOpenCause(reinterpret_cast<const KVREventLogEntry*>(b->data)); }
void evlGoToAction(Button* b) { kvrEventLogGoTo(reinterpret_cast<const KVREventLogEntry*>(b->data)); }

// The entry's address travels in the button's data and comes back in the action, so an entry must
// outlive its row.
Button* rowButton(Bar* row, const Sprite* icon, const char* tooltip, ButtonAction action, KVREventLogEntry* e) {
    Button* b = buttonNewL(LOC);
    barAdd(row, &b->label.component, 0.0);
    b->label.background = Background{};
    b->label.leftIcon = ptrProp(icon);
    b->label.component.tooltip = ptrProp(tooltip);
    b->action = action;
    b->data = (uint64_t)(uintptr_t)e;
    return b;
}

// Keeps the newest row in view when the view showed the end before new
// entries came.
void evlListUpdate(Component* c, GuiPoint p) {
    Bar* bar = reinterpret_cast<Bar*>(c);
    const size_t count = scene.eventLog.entries.count;
    // Every entry adds two children, its row and its separator, so 6 children mean 3 rows. Adding
    // another child per entry in kvrEventLogAdd would break this count.
    size_t rows = barCount(bar) / 2;
    if (rows < count && pane) {
        Component* content = pane->view.content;
        const int32_t viewH = pane->view.component.h;
        // The old height must be measured before rows are added, or the test for the end would
        // already include the new ones.
        const GuiPoint before = componentSizeHint(content);
        const int32_t oldH = before.y > viewH ? before.y : viewH;
        // The offset turns negative as the view scrolls down. With 20 rows of 22 units the list is
        // 440 high, so in a 240 view the end is at 240 - 440 = -200. A list shorter than the view
        // counts as just as high as the view, which puts its end at 0.
        const bool atEnd = content->y <= 0 && content->y <= viewH - oldH;
        while (rows < count) kvrEventLogAdd(entryAt(rows++));
        if (atEnd) {
            // Measured again with the new rows in: one more row makes 462, and the offset moves
            // from -200 to -222.
            const GuiPoint after = componentSizeHint(content);
            const int32_t newH = after.y > viewH ? after.y : viewH;
            content->y = viewH - newH;
        }
    }
    // This function replaces the bar's own update, so it has to call it; doing so last lets the
    // new rows be laid out in the same pass.
    barUpdate(c, p);
}

void evlToolbarAction(Button*) {
    // Disposing triggers evlWindowDisposed, so the next click finds no window and opens a new one.
    if (window) dispose(&window->component.disposable);
    else kvrEventLogShow(nullptr);
}

// The window with its empty list, on the desktop.
void buildWindow(void) {
    // The dispose listener is attached before pane and list are stored, so a disposal at any later
    // step still clears them. The list must be set before kvrEventLogAdd is called, because that
    // function does nothing without it.
    Window* w = windowNewL(LOC);
    Component* c = &w->component;
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = "EventLogWindow";
        windowSetTitle(w, "Event Log");
        listenerAdd(&c->disposable.listeners, nullptr, evlWindowDisposed, nullptr, nullptr, 0, 0);
        Bar* column = barNewLV(LOC);
        TRY {
            FINALLY(EXC_ANY, disposeV, &column->component.disposable);
            column->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
            ScrollPane* p = scrollPaneNewL(LOC, &column->component, SCROLL_PANE_VERTICAL | SCROLL_PANE_HORIZONTAL);
            barAdd(&w->frame, &p->component, 1.0);
            p->component.disposable.name = "EventLogPane";
            scrollPaneSetCorner(p, &windowResizerNewL(LOC)->label.component);
            pane = p;
        } END_TRY
        Bar* l = barNewLV(LOC);
        barAdd(column, &l->component, 0.0);
        l->component.disposable.name = "EventLogList";
        l->component.update = evlListUpdate;
        list = l;
        Filler* rest = fillerNewL(LOC);
        barAdd(column, &rest->component, 1.0);
        rest->component.update = evlRowClick;
    } END_TRY
    window = w;
    desktopAddMem(scene.desktop, w, DESKTOP_MEM_POSITION | DESKTOP_MEM_SIZE, DESKTOP_PLACE_CASCADE);
}

}  // namespace

// Counting rows through the wanted one, k = 20 gives 240 - 440 = -200. Small counts give a
// positive offset: k = 3 gives 174, so three rows sit at the bottom of the view.
int32_t evlEntryOffset(uint32_t k) { return EVL_VIEW_HEIGHT - (EVL_ROW_HEIGHT + EVL_SEPARATOR_HEIGHT) * (int32_t)k; }

void kvrEventLogShow(KVREventLogEntry* entry) {
    if (!scene.desktop) return;
    uint32_t k = 0;
    {
        const GuiStyleScope scope(&guiStyleGrey);
        if (window) {
            // The position is counted in the log, not in the rows on screen, so it also holds for
            // entries whose rows the next list update has yet to append.
            k = rowsThrough(entry);
            desktopRaise(scene.desktop, window);
        } else {
            buildWindow();
            const AList* entries = &scene.eventLog.entries;
            // A new window is filled at once; a window that was already open is left to
            // evlListUpdate, which appends what is missing.
            for (size_t i = 0; i < entries->count; i++) kvrEventLogAdd(entryAt(i));
            k = rowsThrough(entry);
        }
    }
    highlighted = entry;
    // evlEntryOffset works with a view 240 high, so the pane is asked for that same height.
    pane->view.component.sizeHint = valueProp(propPackSize(EVL_VIEW_WIDTH, EVL_VIEW_HEIGHT));
    pane->view.content->x = 0;
    pane->view.content->y = evlEntryOffset(k);
}

void kvrEventLogAdd(KVREventLogEntry* entry) {
    // With the window closed there is nothing to add to; the log itself keeps the entry and the
    // next opening reads it from there.
    if (!list) return;
    {
        const GuiStyleScope scope(&guiStyleGrey);
        Bar* row = barNewLH(LOC);
        barAdd(list, &row->component, 0.0);
        // Exactly one row high, whatever its buttons would ask.
        row->component.sizeHint = valueProp(propPackSize(1, EVL_ROW_HEIGHT));
        row->fill = 1;
        Label* text = labelNewL(LOC);
        barAdd(row, &text->component, 1.0);
        text->text = ptrProp(entry->text);
        text->alignX = 0.0f;
        text->insetLeft = 3;
        text->leftIconGap = 3;
        if (const KVREventQualityLook* look = kvrEventQualityLook(entry->quality)) text->leftIcon = ptrProp(look->icon);
        // Both the highlight painter and the click handler find the entry here, so it goes on the
        // label, the component they are called with.
        text->component.userData = entry;
        text->background = Background{0, evlRowHighlight};
        text->component.update = evlRowClick;
        if (entry->subjectKind == KVR_EVENT_SUBJECT_TRAIN)
            rowButton(row, &spr.icons.miniloco[0], "Open the window for the train that caused this event",
                      evlOpenCauseAction, entry);
        else if (entry->subjectKind == KVR_EVENT_SUBJECT_BUILDING)
            rowButton(row, &spr.icons.miniStructure[0], "Open the window for the building that caused this event",
                      evlOpenCauseAction, entry);
        // Events with a subject get the location button whatever its kind; the button that opens a
        // window exists for trains and buildings only.
        if (entry->subjectKind != KVR_EVENT_SUBJECT_NONE) {
            Button* go = rowButton(row, &spr.icons.location[0], "Go to the location of the cause of this event",
                                   evlGoToAction, entry);
            go->label.insetLeft += 1;
            go->label.insetRight += 1;
        }
        // The second of the two children that evlListUpdate counts per entry; its height is the 2
        // in the 22 units per row.
        Separator* s = separatorNewLH(LOC, guiRoot.style->colors[GUI_STYLE_WINDOW]);
        barAdd(list, &s->component, 0.0);
        s->component.sizeHint = valueProp(propPackSize(0, EVL_SEPARATOR_HEIGHT));
    }
}

void evlOpenCause(const KVREventLogEntry* entry) {
    // Null stands for a subject that is gone, and both kinds answer it with a message instead of
    // opening anything.
    Disposable* subject = entry->subject.object;
    if (entry->subjectKind == KVR_EVENT_SUBJECT_TRAIN) {
        if (!subject) errorMessageShow("The train that caused this event no longer exists");
        else kvrTrainUIShow(subject);
    } else if (entry->subjectKind == KVR_EVENT_SUBJECT_BUILDING) {
        // This cast needs the Disposable to be the first member of KVRStructure.
        KVRStructure* s = reinterpret_cast<KVRStructure*>(subject);
        // Selection goes through the structure's own callback, called with the corner tile of its
        // rectangle; a structure without one gets the message below.
        if (!s) errorMessageShow("The building that caused this event no longer exists");
        else if (s->select) s->select(s, (uintptr_t)s->rect.x, (uintptr_t)s->rect.y);
        else errorMessageShow("The building that caused this event is not selectable");
    }
}

void kvrEventLogBuildToolbar(Component* bar) {
    // The pressed look reads the window pointer itself, so it stays right when the window was
    // opened by a click on an entry or closed from its own frame.
    kvrToolbarToggle(bar, "EventLogToggle", ptrProp(&spr.icons.eventLog[0]), "Event Log", evlToolbarAction, nonNullPtrProp(reinterpret_cast<void**>(&window)), kvrKeys.Event_Log_Window_Toggle, &guiStyleGrey);
}

Window* kvrEventLogWindow(void) { return window; }
KVREventLogEntry* kvrEventLogHighlighted(void) { return highlighted; }
Bar* kvrEventLogList(void) { return list; }
ScrollPane* kvrEventLogPane(void) { return pane; }
