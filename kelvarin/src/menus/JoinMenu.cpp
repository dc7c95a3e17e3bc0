/*
 * Builds the pages that lead into another player's game and drives the join from the page's
 * per-frame update. Both join pages share one JoinMenu record, freed by the page's disposal
 * listener. Join opens the passcode prompt, its OK button calls joinStart, which sets up the
 * global scene and sends the request, and joinMenuUpdate then steps scene.net until the scene
 * takes over runHandler. In between, the page owns the half-built scene, so cancelling, failing or
 * leaving the page must dispose it. Labels and faces read the record through Prop getters, so
 * changing a field is enough to change what is shown.
 */
#include "menus/JoinMenu.h"

#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "KVRNet.h"
#include "Memory.h"
#include "Options.h"
#include "RunHandler.h"
#include "Scene.h"
#include "StrAllocPrint.h"
#include "Struts.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/MessageBox.h"
#include "gui/PaintUtil.h"
#include "gui/Scroll.h"
#include "gui/Window.h"
#include "math/Color.h"
#include "menus/MainMenu.h"
#include "net/KVRNetTransport.h"

namespace {

// Bytes in the direct IP address buffer: the input label is told 23, which leaves one for the
// terminator.
constexpr size_t HOST_SIZE = 24;

// Valid only for buttons whose data holds the JoinMenu; the select page's buttons carry the
// TrainMenu instead.
JoinMenu* joinOf(const Button* b) { return reinterpret_cast<JoinMenu*>(b->data); }

void closeDialog(TrainMenu* menu) {
    if (menu->dialog) dispose(&menu->dialog->disposable);
}

// Does nothing on the internet page, where addressInput stays null.
void focusAddress(JoinMenu* j) {
    if (j->addressInput) textInputLabelFocus(j->addressInput);
}

// ---- [SECTION] the Join button's look ----

bool looksEnabled(const JoinMenu* j) { return !j->joinLooksEnabled || j->joinLooksEnabled(j); }

uint64_t joinFace(const Prop* p, const void*) {
    const ActionButton* b = static_cast<const ActionButton*>(p->data);
    return looksEnabled(joinOf(&b->button)) ? b->faceNormal : b->faceOff;
}

// The getter leaves the normal colour in p->value and derives the shown one from it on every read,
// so the dimming never accumulates.
uint64_t joinColour(const Prop* p, const void*) {
    const ActionButton* b = static_cast<const ActionButton*>(p->data);
    const uint32_t c = (uint32_t)p->value;
    return looksEnabled(joinOf(&b->button)) ? c : argbModLA(c, 0.5f, 0.5f);
}

uint64_t joinTextProp(const Prop* p, const void*) {
    return (uint64_t)(uintptr_t)joinButtonText(static_cast<JoinMenu*>(p->data));
}

// Affects the look only: joinAction does not ask it, so a press with an empty address still opens
// the prompt.
bool joinIPJoinEnabled(const JoinMenu* j) { return j->host[0] != 0 && !j->passcodeInput; }
bool joinServerJoinEnabled(const JoinMenu* j) { return j->game != 0 && !j->passcodeInput; }

// ---- [SECTION] the passcode prompt ----

void passcodeInputDisposed(Listener* key, void*, int) {
    auto* j = static_cast<JoinMenu*>(key->data);
    j->passcodeInput = nullptr;
    // Closing the prompt while idle gives the keyboard back to the address. After joinStart the
    // state is already JOIN_WAITING when the prompt goes, so the focus is left alone.
    if (j->state == JOIN_IDLE) focusAddress(j);
}

// data2 selects the key: 0 and 1 move the cursor left and right, 2 pastes, and 3 (OK) falls to the
// default and starts the join.
void passcodeButtonAction(Button* b) {
    JoinMenu* j = joinOf(b);
    Uint64Input* in = j->passcodeInput;
    switch (b->data2) {
    case 0:
        if (in) uint64InputMoveCursor(in, -1);
        break;
    case 1:
        if (in) uint64InputMoveCursor(in, 1);
        break;
    case 2:
        if (in) uint64InputPaste(in);
        break;
    default:
        joinStart(j);
        break;
    }
}

void passcodeOkUpdate(Component* c, GuiPoint p) { enterButtonUpdate(c, p); }

ActionButton* keypadButton(JoinMenu* j, Uint64Input* input, uint64_t mode, const char* name) {
    ActionButton* b = actionButtonNewL(LOC, passcodeButtonAction);
    linearGridAdd(&input->keypad, &b->button.label.component);
    b->button.label.component.disposable.name = name;
    b->button.data = (uint64_t)(uintptr_t)j;
    b->button.data2 = mode;
    return b;
}

// The tint is read from guiRoot.style once, when the key is built, so the caller's style must be
// in force by then. Without tint the icon keeps its colour setting.
void iconKey(ActionButton* b, const Sprite* icon, bool tint) {
    Label* l = &b->button.label;
    l->leftIcon = ptrProp(icon);
    if (tint) l->leftIconColour.value = guiRoot.style->colors[GUI_STYLE_BUTTON_TEXT];
    l->insetLeft = l->insetRight = 12;
    l->insetTop = l->insetBottom = 9;
}

// The input is given the address of j->passcode, so the digits live in the page record and outlast
// the prompt. While the prompt is open j->passcodeInput is set, which is how joinAction tells
// opening from closing; passcodeInputDisposed resets it however the window goes.
void openPasscodePrompt(JoinMenu* j) {
    TrainMenu* menu = j->menu;
    const GuiStyleScope scope(&guiStyleGrey);
    trainMenuClick();
    Window* w = windowNewL(LOC);
    // Until the window is handed to the menu, a failure while filling it has to dispose it here,
    // together with what was already added.
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "jmPasscodeWindow";
        windowSetTitle(w, "Enter Passcode");
        Uint64Input* input = uint64InputNewL(LOC, 8, &j->passcode);
        barAdd(&w->frame, &input->bar.component, 0.0);
        input->bar.component.disposable.name = "jmPasscode";
        uint64InputFocus(input);
        j->passcodeInput = input;
        listenerAdd(&input->bar.component.disposable.listeners, nullptr, passcodeInputDisposed, j, nullptr, 0, 0);
        iconKey(keypadButton(j, input, 0, "jmPasscodeLeft"), &spr.icons.scrollArrows[0], true);
        iconKey(keypadButton(j, input, 1, "jmPasscodeRight"), &spr.icons.scrollArrows[1], true);
        iconKey(keypadButton(j, input, 2, "jmPasscodePaste"), &spr.icons.copypaste[1], false);
        ActionButton* ok = keypadButton(j, input, 3, "jmPasscodeOK");
        ok->button.label.text = ptrProp("OK");
        ok->button.label.font = &fonts.ubuntu16;
        ok->button.label.insetTop = ok->button.label.insetBottom = 9;
        ok->button.label.component.update = passcodeOkUpdate;
        desktopAdd(&menu->dialogs, w);
        desktopCenter(&menu->dialogs, w);
    } END_TRY
    trainMenuSetDialog(menu, &w->component);
}

// ---- [SECTION] the game list ----

uint64_t gameButtonText(const Prop* p, const void*) {
    return (uint64_t)(uintptr_t)kvrNetGameIDName((uint32_t)reinterpret_cast<const Button*>(p->data)->data2);
}

// Selection is a comparison with j->game rather than a flag on the button, so choosing one entry
// deselects the others by itself. Two equal entries would both show as selected.
uint64_t gameButtonSelected(const Prop* p, const void*) {
    const Button* b = static_cast<const Button*>(p->data);
    return joinOf(b)->game == (uint32_t)b->data2;
}

void gameButtonSelect(Button* b) { joinOf(b)->game = (uint32_t)b->data2; }

void gameButtonPaint(Component* c, uint64_t) {
    const Button* b = reinterpret_cast<const Button*>(c);
    solidBackgroundPaint(c, gameButtonColour(guiRoot.captured == c, guiRoot.hovered == c,
                                             joinOf(b)->game == (uint32_t)b->data2));
}

// Adds two cells for a game, the button and its passcode note, to match the grid's two columns.
// The whole entry, its top bit included, is kept in data2 and becomes j->game when chosen.
void addGameButton(JoinMenu* j, uint32_t entry, uint32_t index) {
    ToggleButton* t = toggleButtonNewL(LOC);
    Button* b = &t->button;
    Component* c = &b->label.component;
    b->data = (uint64_t)(uintptr_t)j;
    b->data2 = entry;
    b->label.text = Prop{0, b, gameButtonText};
    b->label.textColour = valueProp(0xFFC0C0C0);
    b->label.alignX = 0;
    b->label.background = Background{0, gameButtonPaint};
    t->on = Prop{0, b, gameButtonSelected};
    t->toggle = gameButtonSelect;
    // The button has no parent yet, so a failure to allocate its name must dispose it here.
    // nameOwned marks the name as allocated, unlike the literal names used elsewhere.
    TRY {
        FINALLY(EXC_ANY, disposeV, &c->disposable);
        c->disposable.name = strAllocPrint("jmGame%u", index);
        c->disposable.nameOwned = 1;
    } END_TRY
    linearGridAdd(j->gameList, c);
    // The entry's top bit tells whether a passcode is set: 0x80000005 gives "Passcode required",
    // 0x00000005 gives "No passcode set".
    Label* note = labelNewL(LOC);
    linearGridAdd(j->gameList, &note->component);
    note->text = ptrProp(entry & 0x80000000u ? "Passcode required" : "No passcode set");
    note->textColour = valueProp(0xFFC0C0C0);
}

// Called every frame, but builds rows only once per answer: it waits for the reply, needs an OK
// status, and stops as soon as the grid has children. An empty list adds nothing and is simply
// looked at again next frame.
void fillGameList(JoinMenu* j) {
    KVRNetLobby* l = j->lobby;
    if (kvrNetLobbyWaiting(l) || l->status != KVR_NET_LOBBY_ERR_OK || j->gameList->children.count) return;
    const uint32_t n = kvrNetLobbyCount(l);
    for (uint32_t i = 0; i < n; i++) addGameButton(j, kvrNetLobbyGame(l, i), i);
}

void updateListAction(Button* b) {
    JoinMenu* j = joinOf(b);
    if (kvrNetLobbyWaiting(j->lobby)) return;
    // The grid must be emptied here, because fillGameList takes a grid with children as already
    // filled and would ignore the new answer. j->game is not touched, so the chosen game stays
    // chosen across a refresh.
    linearGridClear(j->gameList);
    kvrNetLobbyRefresh(j->lobby, j->host, (int)j->port);
}

uint64_t lobbyStatusProp(const Prop* p, const void*) {
    return (uint64_t)(uintptr_t)lobbyStatusText(static_cast<const KVRNetLobby*>(p->data));
}

uint64_t selectedGameText(const Prop* p, const void*) {
    const JoinMenu* j = static_cast<const JoinMenu*>(p->data);
    return (uint64_t)(uintptr_t)(j->game ? kvrNetGameIDName(j->game) : "No game selected");
}

// ---- [SECTION] the pages ----

void joinIPMenuDisposed(Listener* key, void*, int) {
    auto* j = static_cast<JoinMenu*>(key->data);
    // Only an unfinished join still belongs to the page. In JOIN_JOINED the scene is the running
    // game and must survive the menu, and in JOIN_IDLE there is no session to drop.
    if (j->state == JOIN_WAITING || j->state == JOIN_SYNCHRONISING) dispose(&scene.disposable);
    if (j->lobby) {
        kvrNetLobbyDispose(j->lobby);
        ofree(LOC, j->lobby);
    }
    // Both pages allocate host for themselves, the internet page by cloning the option or the
    // default, so it can be freed here without asking which page this was.
    ofree(LOC, j->host);
    ofree(LOC, j);
}

void joinIPPaste(Button* b) {
    JoinMenu* j = joinOf(b);
    if (j->addressInput) textInputLabelPaste(j->addressInput);
}

uint64_t joinIdle(const Prop* p, const void*) { return static_cast<const JoinMenu*>(p->data)->state == JOIN_IDLE; }

void joinBack(Button* b) {
    trainMenuClick();
    joinSelectMenuInit(joinOf(b)->menu);
}

// On the select page data is the TrainMenu itself, as no JoinMenu record exists there; joinOf must
// not be used on these buttons.
void internetServerAction(Button* b) {
    trainMenuClick();
    joinServerMenuInit(reinterpret_cast<TrainMenu*>(b->data));
}

void directIPAction(Button* b) {
    trainMenuClick();
    joinIPMenuInit(reinterpret_cast<TrainMenu*>(b->data));
}

// Sets the blue style before creating anything and leaves it in force, so the widgets the caller
// adds afterwards are built with it too. The background is the label colour mixed halfway to fully
// transparent black.
Bar* pageBar(TrainMenu* menu, const char* name, uint8_t fill) {
    guiRoot.style = &guiStyleBlue;
    Bar* page = barNewLV(LOC);
    trainMenuSetPage(menu, &page->component, fill);
    page->component.disposable.name = name;
    page->background = solidBackground(argbMix(guiRoot.style->colors[GUI_STYLE_LABEL_BG], 0x00000000, 0.5f));
    page->insets = GuiInsets{8, 8, 8, 8};
    page->spacing = 8;
    return page;
}

Button* menuButton(Bar* bar, const char* name, const char* text, const Sprite* icon, ButtonAction action,
                   uint64_t data) {
    Button* b = trainMenuButton(action, ptrProp(icon));
    barAdd(bar, &b->label.component, 0.0);
    b->label.component.disposable.name = name;
    b->label.text = ptrProp(text);
    b->data = data;
    return b;
}

// The page record, freed with the page.
JoinMenu* joinNew(TrainMenu* menu, Bar* page) {
    // Zeroed memory is a valid start: state is JOIN_IDLE, no game is chosen and the pointers are
    // null. The listener is attached before host and lobby are allocated, so whatever the init
    // functions store later goes with the page.
    auto* j = static_cast<JoinMenu*>(ocallocL(LOC, sizeof(JoinMenu)));
    j->menu = menu;
    page->component.userData = j;
    page->component.update = joinMenuUpdate;
    listenerAdd(&page->component.disposable.listeners, nullptr, joinIPMenuDisposed, j, nullptr, 0, 0);
    return j;
}

void addJoinAndBack(Bar* page, JoinMenu* j, JoinLook look) {
    j->joinLooksEnabled = look;
    Button* join = menuButton(page, "jmJoin", nullptr, &spr.icons.menuC[0], joinAction, (uint64_t)(uintptr_t)j);
    auto* ab = reinterpret_cast<ActionButton*>(join);
    join->label.text = Prop{0, j, joinTextProp};
    // Always acts; the face only looks disabled.
    join->faceColour = Prop{0, ab, joinFace};
    // Only data and getter are replaced. The colour already stored in value stays, since
    // joinColour computes from it; assigning a whole Prop, as done for the text, would lose it.
    join->label.textColour.data = ab;
    join->label.textColour.getter = joinColour;
    join->label.leftIconColour.data = ab;
    join->label.leftIconColour.getter = joinColour;
    join->label.rightIconColour.data = ab;
    join->label.rightIconColour.getter = joinColour;
    join->label.component.update = enterButtonUpdate;
    Button* back = menuButton(page, "jmBack", "Back", &spr.icons.backArrow[0], joinBack, (uint64_t)(uintptr_t)j);
    back->label.component.update = escapeButtonUpdate;
}

}  // namespace

// Pressed wins over hovered and hovered over selected. A button held down with the pointer moved
// off it gives 0xFF111111, and a selected one under the pointer gives 0xFF333333, not 0xFF222222.
uint32_t gameButtonColour(bool pressed, bool hovered, bool selected) {
    if (pressed) return hovered ? 0xFF444444 : 0xFF111111;
    if (hovered) return 0xFF333333;
    return selected ? 0xFF222222 : 0xFF000000;
}

// While a request is out the status is not looked at; a status without an entry or text reads
// "Unknown".
const char* lobbyStatusText(const KVRNetLobby* l) {
    if (kvrNetLobbyWaiting(l)) return "Waiting for response from server";
    const ZefEnumValue_KVRNetLobbyErr* e = zefAttr_KVRNetLobbyErr((int32_t)l->status);
    return e && e->text ? e->text : "Unknown";
}

const char* joinButtonText(JoinMenu* j) {
    switch (j->state) {
    case JOIN_IDLE:
        return "Join";
    case JOIN_WAITING:
        return "Cancel (Waiting for reply)";
    case JOIN_SYNCHRONISING: {
        uint32_t received = 0, count = 0;
        kvrNetJoinProgress(&scene.net, &received, &count);
        // The text is written into the record, so the returned pointer is good until the next call
        // or the page's end. With 3 of 40 pieces it reads "Cancel (Synchronising 3/40)"; the 40
        // bytes hold up to 15 digits for both numbers together, and snprintf cuts anything longer.
        snprintf(j->buttonText, sizeof j->buttonText, "Cancel (Synchronising %u/%u)", received, count);
        return j->buttonText;
    }
    default:
        return "Done";
    }
}

void joinSelectMenuInit(TrainMenu* menu) {
    Bar* page = pageBar(menu, "joinSelectMenu", 0);
    menuButton(page, "jsInternet", "Internet Server", &spr.icons.network[0], internetServerAction,
               (uint64_t)(uintptr_t)menu);
    menuButton(page, "jsDirect", "Direct IP", &spr.icons.network[1], directIPAction, (uint64_t)(uintptr_t)menu);
    Button* back = menuButton(page, "jsBack", "Back", &spr.icons.backArrow[0], trainMenuBack, (uint64_t)(uintptr_t)menu);
    back->label.component.update = escapeButtonUpdate;
}

// The direct page has no lobby and leaves game at 0, which is what joinStart then sends.
void joinIPMenuInit(TrainMenu* menu) {
    Bar* page = pageBar(menu, "joinIPMenu", 0);
    JoinMenu* j = joinNew(menu, page);
    j->host = static_cast<char*>(ocallocL(LOC, HOST_SIZE));
    snprintf(j->host, HOST_SIZE, "%s", "127.0.0.1");
    j->port = (uint32_t)kvrOptions.hostPort;

    Label* title = labelNewL(LOC);
    barAdd(page, &title->component, 0.0);
    title->text = ptrProp("IP Address:");
    title->font = &fonts.ubuntu16;

    Bar* row = barNewLH(LOC);
    barAdd(page, &row->component, 0.0);
    row->spacing = 8;
    // The label gets the j->host buffer itself, the same one that joinIPJoinEnabled tests and
    // joinStart passes on, so no copying back is needed.
    TextInputLabel* input = textInputLabelNewL(LOC, HOST_SIZE - 1, j->host);
    barAdd(row, &input->label.component, 1.0);
    input->label.component.disposable.name = "jmAddress";
    j->addressInput = input;
    // focusAddress and joinIPPaste test this pointer, so it has to become null when the input is
    // disposed before the record.
    clearOnDispose(&page->component.disposable, &input->label.component.disposable, &j->addressInput,
                   sizeof j->addressInput);
    textInputLabelFocus(input);
    ActionButton* paste = actionButtonNewL(LOC, joinIPPaste);
    barAdd(row, &paste->button.label.component, 0.0);
    paste->button.label.component.disposable.name = "jmPaste";
    paste->button.label.text = ptrProp("Paste");
    paste->button.label.leftIcon = ptrProp(&spr.icons.copypaste[1]);
    paste->button.label.leftIconGap = 3;
    paste->button.data = (uint64_t)(uintptr_t)j;
    paste->enabled = Prop{0, j, joinIdle};

    addJoinAndBack(page, j, joinIPJoinEnabled);
}

void joinServerMenuInit(TrainMenu* menu) {
    Bar* page = pageBar(menu, "joinServerMenu", 1);
    JoinMenu* j = joinNew(menu, page);
    // An unset option and an empty one both fall back to the default host. The clone gives the
    // page its own copy to free.
    j->host = strClnL(LOC, kvrOptions.internetServer && kvrOptions.internetServer[0] ? kvrOptions.internetServer
                                                                                      : KVR_DEFAULT_LOBBY_HOST);
    j->port = (uint32_t)kvrOptions.serverPort;
    j->lobby = static_cast<KVRNetLobby*>(ocallocL(LOC, sizeof(KVRNetLobby)));
    // Set before kvrNetLobbyInit because the page's listener already owns the lobby: if a later
    // step fails, kvrNetLobbyDispose finds the no-socket marker and not a zero from the
    // allocation.
    j->lobby->socket = KVR_NET_NO_SOCKET;
    kvrNetLobbyInit(j->lobby);
    kvrNetLobbyRefresh(j->lobby, j->host, (int)j->port);

    Bar* row = barNewLH(LOC);
    barAdd(page, &row->component, 0.0);
    row->spacing = 8;
    Label* title = labelNewL(LOC);
    barAdd(row, &title->component, 1.0);
    title->text = ptrProp("Internet Games");
    title->font = &fonts.ubuntu16;
    ActionButton* update = actionButtonNewL(LOC, updateListAction);
    barAdd(row, &update->button.label.component, 1.0);
    update->button.label.component.disposable.name = "jmUpdate";
    update->button.label.text = ptrProp("Update List");
    update->button.label.leftIcon = ptrProp(&spr.icons.repeat[0]);
    update->button.label.leftIconGap = 3;
    update->button.data = (uint64_t)(uintptr_t)j;

    Label* status = labelNewL(LOC);
    barAdd(page, &status->component, 0.0);
    status->component.disposable.name = "jmStatus";
    status->text = Prop{0, j->lobby, lobbyStatusProp};

    LinearGrid* grid = linearGridNewL(LOC, 2, 0);
    j->gameList = grid;
    grid->component.disposable.name = "jmList";
    grid->background = solidBackground(0xFF000000);
    grid->insets = GuiInsets{4, 4, 4, 4};
    grid->vgap = 4;
    grid->alignY = 0;
    // The grid has no owner until the scroll pane takes it, so a failure here must dispose it. The
    // weight goes to column 0, the game buttons.
    TRY {
        FINALLY(EXC_ANY, disposeV, &grid->component.disposable);
        linearGridSetWeight(grid, 0, 1.0);
    } END_TRY
    ScrollPane* pane = scrollPaneNewL(LOC, &grid->component, SCROLL_PANE_VERTICAL);
    barAdd(page, &pane->component, 1.0);

    Label* selected = labelNewL(LOC);
    barAdd(page, &selected->component, 0.0);
    selected->component.disposable.name = "jmSelected";
    selected->text = Prop{0, j, selectedGameText};

    addJoinAndBack(page, j, joinServerJoinEnabled);
}

// In JOIN_IDLE the open prompt decides between closing and opening. The default case covers
// JOIN_WAITING and JOIN_SYNCHRONISING; once joined, a press does nothing.
void joinAction(Button* b) {
    JoinMenu* j = joinOf(b);
    TrainMenu* menu = j->menu;
    switch (j->state) {
    case JOIN_IDLE:
        if (j->passcodeInput) {
            trainMenuPlay(&sounds.click);
            closeDialog(menu);
        } else {
            openPasscodePrompt(j);
        }
        break;
    case JOIN_JOINED:
        break;
    default:
        // Cancel: the half-built session goes with the scene.
        trainMenuPlay(&sounds.click);
        dispose(&scene.disposable);
        // Back to idle only after the scene is gone, so that the page's disposal does not dispose
        // it a second time and a new join can start.
        j->state = JOIN_IDLE;
        focusAddress(j);
        break;
    }
}

void joinStart(JoinMenu* j) {
    // The state changes between the two calls on purpose. If sceneInit0 throws, it is still
    // JOIN_IDLE and joinIPMenuError leaves the scene alone; if the request throws, it is
    // JOIN_WAITING and the scene is disposed. It also precedes closeDialog, whose listener would
    // otherwise refocus the address.
    TRY {
        sceneInit0(nullptr);
        j->state = JOIN_WAITING;
        kvrNetJoinIPv4(&scene.net, (int)j->port, j->host, j->game, (uint32_t)j->passcode);
        closeDialog(j->menu);
    } CATCH(0xFF3) {
        joinIPMenuError(j);
    } END_TRY
}

void joinIPMenuError(JoinMenu* j) {
    // Copied first, because the box shows the text long after the exception has been handled;
    // delOnDispose below ties the copy to the window.
    char* text = strClnL(LOC, exceptionCurrent()->message);
    // Any unfinished session goes before the state returns to idle, then the menu is made the run
    // handler again. The box is built in red and the page's blue is restored right after, since
    // guiRoot.style is global.
    TRY {
        FINALLY(EXC_ANY, deferredDel, text);
        if (j->state != JOIN_IDLE) dispose(&scene.disposable);
        j->state = JOIN_IDLE;
        TrainMenu* menu = j->menu;
        setRunHandler(&menu->disposable, trainMenuRun, nullptr, menu);
        guiRoot.style = &guiStyleRed;
        MessageBox box = messageBox(&menu->dialogs, "Error", text, "OK", messageBoxClose, nullptr, nullptr);
        guiRoot.style = &guiStyleBlue;
        delOnDispose(&box.window->component.disposable, text);
        box.window->component.disposable.name = "jmError";
        box.message->component.disposable.name = "jmErrorText";
        box.first->label.component.disposable.name = "jmErrorOK";
        trainMenuSetDialog(menu, &box.window->component);
    } END_TRY
    focusAddress(j);
}

void joinMenuUpdate(Component* page, GuiPoint p) {
    JoinMenu* j = static_cast<JoinMenu*>(page->userData);
    // The lobby is stepped before the list is filled, so an answer that arrives in this frame
    // shows in this frame.
    if (j->lobby) {
        kvrNetLobbyStep(j->lobby);
        fillGameList(j);
    }
    if (j->state == JOIN_WAITING || j->state == JOIN_SYNCHRONISING) {
        bool joined = false;
        // Errors thrown by the session's step and those raised here from its result or drop reason
        // take the same way out through joinIPMenuError. The result is checked first, so it is the
        // one reported when both are set.
        TRY {
            KVRNet* net = &scene.net;
            if (net->step) net->step(net);
            if (net->result > KVR_NET_RESULT_OK) {
                const ZefEnumValue_KVRNetResult* r = zefAttr_KVRNetResult((int32_t)net->result);
                THROW(EXC_IO, "Sync failed: %s", r ? r->text : "Unknown");
            }
            if (net->dropReason) {
                const ZefEnumValue_KVRNetDropReason* r = zefAttr_KVRNetDropReason((int32_t)net->dropReason);
                THROW(EXC_IO, "Failed to join: %s.", r ? r->text : "Unknown");
            }
            if (runHandler.context == &scene) {
                // The session is complete when the scene has become the run handler's context.
                // JOIN_JOINED must be set before the menu is disposed, or joinIPMenuDisposed would
                // dispose the new game's scene.
                j->state = JOIN_JOINED;
                joined = true;
            } else {
                uint32_t received = 0, count = 0;
                kvrNetJoinProgress(net, &received, &count);
                // A count of 0 means no pieces are announced yet, so the button keeps saying it
                // waits for a reply.
                if (count) j->state = JOIN_SYNCHRONISING;
            }
        } CATCH(0xFF3) {
            joinIPMenuError(j);
        } END_TRY
        if (joined) {
            // This takes the page with it, and the page's listener frees j, so neither may be
            // touched afterwards; hence the return before barUpdate.
            dispose(&j->menu->disposable);
            return;
        }
    }
    barUpdate(page, p);
}
