/*
 * Builds the network window and translates between the current KVRNet session, the saved options
 * and the widgets. Most widgets hold Props whose callbacks read the session when asked, so text,
 * colours and button states follow it without being pushed. Button actions go the other way: they
 * change options, start or end a session, or send a record. The player list is the exception to
 * this pull model, since netPlayerListUpdate adds and removes rows to match the occupied slots.
 * Window state and row state belong to the components that show them and are released with those.
 */
#include "tool/NetworkTools.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "DesktopMemory.h"
#include "ErrorMessage.h"
#include "Exception.h"
#include "KVRNet.h"
#include "Memory.h"
#include "Options.h"
#include "Scene.h"
#include "Struts.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/Desktop.h"
#include "gui/Filler.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Scroll.h"
#include "gui/Separator.h"
#include "gui/Window.h"
#include "menus/TextInput.h"
#include "menus/Uint64Input.h"
#include "net/KVRNetRelay.h"
#include "net/KVRNetTransport.h"
#include "tk/Input.h"

// ---- [SECTION] what the window shows ----

const char* netModeText(uint32_t mode) {
    switch (mode) {
        case 0: return "Single Player";
        case 1: return "Host Mode";
        case 2: return "Guest Mode";
        default: return "Unknown";
    }
}

// The order of the tests is the priority: a drop reason hides all else, then a result, then the
// waiting states, which are reached only while result is still 0. "ID:" is the caption for the
// name netGameIDText puts beside it.
const char* netStatusText(const KVRNet* net) {
    if (net->dropReason) return kvrNetDropReasonText(net->dropReason);
    if (net->result == KVR_NET_RESULT_OK) return net->gameID ? "ID:" : "Connected";
    if (net->result) {
        const ZefEnumValue_KVRNetResult* r = zefAttr_KVRNetResult((int32_t)net->result);
        // A result without an enum entry still gets a text.
        return r ? r->text : "Unknown";
    }
    if (net->mode == KVR_NET_MODE_HOST && net->serverConnection) return "Waiting for server";
    if (net->guestReceivingState || net->hostSendingState) return "Waiting for sync";
    return "Local";
}

uint32_t netTextColourOn(uint32_t argb) {
    // Integer weights of 0.35 red and 0.48 green: the same answer on every build.
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF;
    // The threshold is 40 * 255 = 10200. Pure red scores 8925 and gets white text, pure green
    // scores 12240 and gets black, and white scores 21165 and gets black. Blue and alpha do not
    // count.
    return 35 * r + 48 * g >= 40 * 255 ? 0xFF000000u : 0xFFFFFFFFu;
}

// Asks how far ahead the player's queued messages reach. Silence beyond the hold time is bad at
// once; otherwise the delays are added to baseTick until the sum passes the session timer. With
// baseTick 100, timer 104 and delays 3 and 3 the sums are 103 and 106, so the quality is OK; with
// just the first message it is slow.
uint8_t netQualityMeasure(KVRNet* net, uint8_t slot, uint64_t frame) {
    KVRNetPlayer* p = kvrNetSlotPlayer(net, slot);
    if (!p) return NET_QUALITY_UNKNOWN;
    if (p->lastHeard + NET_QUALITY_HOLD_FRAMES < frame) return NET_QUALITY_BAD;
    uint64_t known = p->baseTick;
    if (net->timer < known) return NET_QUALITY_OK;
    const AList* q = kvrNetSlotQueue(net, slot);
    for (size_t k = 0; k < q->count; k++) {
        const KVRNetMessage* m = static_cast<const KVRNetMessage*>(q->slots[k].v);
        // A gap ends the sum, because the missing message's delay is not known and later ones
        // cannot be placed in time.
        if (!m) break;
        known += m->delay;
        if (net->timer < known) return NET_QUALITY_OK;
    }
    return NET_QUALITY_SLOW;
}

// Stops the indicator from flickering: a worse value is taken at once, a better one only when more
// than NET_QUALITY_HOLD_FRAMES have passed since the last change. This relies on the quality
// values rising from unknown through OK and slow to bad. Going back to unknown counts as better
// and waits too.
void netQualityApply(uint8_t* quality, uint64_t* changed, uint8_t measured, uint64_t frame) {
    if (measured == *quality) return;
    const bool worse = *quality == NET_QUALITY_UNKNOWN || measured > *quality;
    if (!worse && frame <= *changed + NET_QUALITY_HOLD_FRAMES) return;
    *quality = measured;
    *changed = frame;
}

// A guest sees the latency of the session it joined, others their own setting, which may run ahead
// of the session's while the slider is dragged.
int32_t netLatencyGet(void) {
    const KVRNet* net = kvrNetContext.current;
    return net->mode == KVR_NET_MODE_GUEST ? (int32_t)net->latency : (int32_t)kvrOptions.hostLatency;
}

void netLatencySet(int32_t value, bool buttonHeld) {
    KVRNet* net = kvrNetContext.current;
    // The host decides the latency, so a guest's slider changes neither the session nor the saved
    // option.
    if (net->mode == KVR_NET_MODE_GUEST) return;
    if (value < 5) value = 5;
    if (value > 90) value = 90;
    kvrOptions.hostLatency = (uint32_t)value;
    // Dragging updates the option at once but sends no record while the button is held, which
    // spares the session a change for each step of the slider. The second number is a whole
    // division: 44 gives 2, and values below 15 give 0.
    if (net->mode == KVR_NET_MODE_HOST && !buttonHeld && (uint32_t)value != net->latency)
        kvrNetAction(&ZEF_TYPE_NetLatencyChange, NetLatencyChange{(uint8_t)value, (uint8_t)(value / 15)});
}

// ---- [SECTION] the window ----

namespace {

// One player's row: a vertical bar of the row itself and the separator under it.
struct NetPlayerRow {
    // Bound to the life of this bar: disposing of it also frees the row.
    Bar* outer;
    uint8_t slot;
    uint8_t connectionQuality;
    // The frame in which the shown quality last changed, from which netQualityApply counts its
    // hold time.
    uint64_t qualityChanged;
    uint64_t measuredAt;  // the frame of the last measurement, +1 (0 none)
};

struct NetWindowState {
    Bar* list;
    // The first count entries are in use, in rising slot order and in the same order as the bars
    // in list; netPlayerListUpdate depends on both.
    NetPlayerRow* rows[KVR_NET_SLOTS];
    size_t count;
    Uint64Input* passcode;
};

// The passcode the input edits: it lives for the whole run and starts from
// the saved option, so opening the window never clears a game's passcode.
uint64_t passcodeValue;
bool passcodeLoaded;

KVRNet* session() { return kvrNetContext.current; }
// Falls back to 0 when the context has no frame counter, in which case the qualities are measured
// once and then kept.
uint64_t frameNow() { return kvrNetContext.frames ? *kvrNetContext.frames : 0; }

// A Prop's value is a 64-bit integer, so texts and sprites are handed over as pointers cast to it.
// What they point to has to outlive the call.
uint64_t modeText(const Prop*, const void*) { return (uint64_t)(uintptr_t)netModeText(session()->mode); }
uint64_t statusText(const Prop*, const void*) { return (uint64_t)(uintptr_t)netStatusText(session()); }
uint64_t netGameIDText(const Prop*, const void*) {
    const KVRNet* n = session();
    // The same condition under which netStatusText answers "ID:", so caption and name appear
    // together.
    const bool shown = !n->dropReason && n->result == KVR_NET_RESULT_OK && n->gameID;
    return (uint64_t)(uintptr_t)(shown ? kvrNetGameIDName(n->gameID) : "");
}

Label* textLabel(const char* text) {
    Label* l = labelNewL(LOC);
    l->text = ptrProp(text);
    l->insetLeft = l->insetRight = 4;
    l->insetTop = l->insetBottom = 2;
    return l;
}

// -- colours

uint64_t colourOn(const Prop* p, const void*) {
    // The callback finds its button in the Prop's data, which toggle fills in, and the button's
    // own data holds the colour's index.
    return kvrOptions.preferredColor == static_cast<const ToggleButton*>(p->data)->button.data;
}
uint64_t colourIcon(const Prop* p, const void*) {
    const ToggleButton* b = static_cast<const ToggleButton*>(p->data);
    return kvrOptions.preferredColor == b->button.data ? (uint64_t)(uintptr_t)&spr.icons.o[0] : 0;
}
uint64_t colourIconTint(const Prop* p, const void*) {
    return netTextColourOn(kvrNetColorTable[static_cast<const ToggleButton*>(p->data)->button.data]);
}
// Writes the choice to the saved option and to the local player. The index comes from the loop in
// buildWindow, so it lies inside the colour table.
void colourPick(Button* b) {
    kvrOptions.preferredColor = (uint32_t)b->data;
    session()->localPlayer.colour = (uint8_t)b->data;
}

// -- initials

uint64_t initialOn(const Prop* p, const void*) {
    const ToggleButton* b = static_cast<const ToggleButton*>(p->data);
    // data2 tells the two letter grids apart: 0 edits the first initial, 1 the second. initialPick
    // uses the same rule.
    const char c = b->button.data2 ? kvrOptions.serverInitial1 : kvrOptions.serverInitial0;
    // Going through uint8_t keeps a negative char from being sign-extended, which would make it
    // unlike the stored letter.
    return (uint64_t)(uint8_t)c == b->button.data;
}
void initialPick(Button* b) { (b->data2 ? kvrOptions.serverInitial1 : kvrOptions.serverInitial0) = (char)b->data; }

// -- announce, host

uint64_t announceOn(const Prop*, const void*) { return kvrOptions.hostAnnounce; }
uint64_t announceIcon(const Prop*, const void*) {
    return kvrOptions.hostAnnounce ? (uint64_t)(uintptr_t)&spr.icons.check[0] : 0;
}
void announce(KVRNet* net) {
    kvrNetAnnounceIPv4(net, kvrOptions.internetServer ? kvrOptions.internetServer : KVR_DEFAULT_LOBBY_HOST,
                       (int)kvrOptions.serverPort, kvrNetAnnounceLetter(kvrOptions.serverInitial0),
                       kvrNetAnnounceLetter(kvrOptions.serverInitial1));
}
// What a press means depends on the session. With none running it flips the wish that
// netHostAction reads later. For a host without a server connection it either withdraws the wish
// or announces the running game. For a guest, or a host already connected to the server, it does
// nothing.
void netAnnounceAction(Button*) {
    KVRNet* net = session();
    if (net->mode == KVR_NET_MODE_NONE) {
        kvrOptions.hostAnnounce = !kvrOptions.hostAnnounce;
        return;
    }
    // A game hosted without the server may still be announced; once
    // announced, it stays so until the session ends.
    if (net->mode != KVR_NET_MODE_HOST || net->serverConnection) return;
    if (kvrOptions.hostAnnounce) {
        kvrOptions.hostAnnounce = false;
        return;
    }
    // Set before the attempt and left on when that fails, so the next press without a server
    // connection switches it off again, and the one after tries once more.
    kvrOptions.hostAnnounce = true;
    TRY {
        announce(net);
    } CATCH(0xFF1) {
        fputs("Failed to announce game\n", stderr);
        exceptionFilePrint(stderr);
        errorMessageShow("%s", exceptionCurrent()->message);
    } END_TRY
}

uint64_t sessionOn(const Prop*, const void*) { return session()->mode != KVR_NET_MODE_NONE; }
uint64_t netHostButtonText(const Prop*, const void*) {
    return (uint64_t)(uintptr_t)(session()->mode != KVR_NET_MODE_NONE ? "Disconnect" : "Host Game");
}
// One button serves both directions, chosen by the session's mode as its caption is.
void netHostAction(Button*) {
    KVRNet* net = session();
    TRY {
        if (net->mode != KVR_NET_MODE_NONE) {
            kvrNetShutdown(net, 1, KVR_NET_DROP_REASON_LEAVING);
        } else {
            // A saved latency of 0 means unset and becomes 15, which gives 1 for the last
            // argument; a latency of 30 gives 2.
            const uint32_t latency = kvrOptions.hostLatency ? kvrOptions.hostLatency : 15;
            kvrNetHostIPv4(net, kvrOptions.hostPort, latency, 2, latency / 15);
            // Inside the same TRY as the hosting, so a failed announcement also ends in
            // kvrNetResetToLocal. From netAnnounceAction the same failure leaves the game running.
            if (kvrOptions.hostAnnounce) announce(net);
        }
    } CATCH(0xFF1) {
        fputs("Failed to host game\n", stderr);
        exceptionFilePrint(stderr);
        errorMessageShow("%s", exceptionCurrent()->message);
        kvrNetResetToLocal(net);
    } END_TRY
}

// -- latency

uint64_t latencyValue(const Prop*, const void*) { return (uint64_t)(uint32_t)netLatencyGet(); }
// Tells netLatencySet whether the drag is still going on, with the press itself counted as part of
// it.
void latencySlide(Scroller*, int32_t value) { netLatencySet(value, (mbState[0] & (INPUT_HELD | INPUT_PRESSED)) != 0); }

// -- passcode

// A press on the input (its digits, keypad or extra keys) gives it the
// keyboard focus, a press elsewhere takes it away; only while it has the
// focus does its value become the game's passcode, so the editing keys that
// act whenever it is on screen never change the passcode behind the player.
void netPasscodeUpdate(Component* c, GuiPoint p) {
    Uint64Input* in = reinterpret_cast<Uint64Input*>(c);
    KVRNet* net = session();
    const bool guest = net->mode == KVR_NET_MODE_GUEST;
    // The focus is settled before the input's own update, so the press that gives focus already
    // finds the input focused.
    if (!guest && (mbState[MB_LEFT] & INPUT_PRESSED)) {
        if (guiPointerIn(c)) uint64InputFocus(in);
        else uint64InputUnfocus(in);
    }
    // Has to run before the value is read below, as this is where typing and the key buttons can
    // change passcodeValue.
    uint64InputUpdate(c, p);
    if (guest || !textInputHasFocus(c)) return;
    // The game's passcode has 32 bits, so the upper half of the edited value is dropped.
    const uint32_t code = (uint32_t)passcodeValue;
    // Without the comparison the passcode would be set again on each update while the input has
    // the focus.
    if (code != net->passcode) {
        kvrNetPasscodeSet(net, code);
        kvrOptions.hostPasscode = code;
    }
}
// The numbers match the order of the faces in buildWindow. The actions change just the edited
// value; netPasscodeUpdate passes it on to the game.
void netPasscodeKey(Button* b) {
    Uint64Input* in = static_cast<Uint64Input*>(b->label.component.userData);
    switch (b->data) {
        case 0: uint64InputMoveCursor(in, -1); break;
        case 1: uint64InputMoveCursor(in, 1); break;
        case 2: passcodeValue = kvrNetSystemRandom(); break;  // not guessable from the start time
        case 3: uint64InputPaste(in); break;
    }
}

// -- player rows

NetPlayerRow* rowOf(const void* context) {
    return static_cast<NetPlayerRow*>(static_cast<const Component*>(context)->userData);
}

uint64_t kickEnabled(const Prop* p, const void*) {
    const NetPlayerRow* r = static_cast<const NetPlayerRow*>(p->data);
    // Slot 0 is the host's own, and kicking is the host's right alone.
    return r->slot != 0 && session()->mode == KVR_NET_MODE_HOST;
}
void kickAction(Button* b) {
    const NetPlayerRow* r = static_cast<const NetPlayerRow*>(b->label.component.userData);
    KVRNet* net = session();
    KVRNetPlayer* p = kvrNetSlotPlayer(net, r->slot);
    // The player is looked up again at the press, since the slot may have emptied since the row
    // was drawn. One without a connection is already leaving and is not kicked again.
    if (p && p->connection && net->mode == KVR_NET_MODE_HOST) kvrNetPlayerKick(net, p, KVR_NET_DROP_REASON_KICK);
}

uint64_t slotValue(const Prop* p, const void*) { return static_cast<const NetPlayerRow*>(p->data)->slot; }
uint64_t slotTextColour(const Prop* p, const void*) {
    const KVRNetPlayer* pl = kvrNetSlotPlayer(session(), static_cast<const NetPlayerRow*>(p->data)->slot);
    // A colour number from another player may lie outside the table and then falls back to entry
    // 0. An empty slot gets grey.
    return pl ? netTextColourOn(kvrNetColorTable[pl->colour < KVR_NET_COLOURS ? pl->colour : 0]) : 0xFF404040u;
}
// The player's colour is painted first and the label's number over it, in the contrasting colour
// from slotTextColour.
void slotPaint(Component* c) {
    const NetPlayerRow* r = static_cast<const NetPlayerRow*>(c->userData);
    const KVRNetPlayer* pl = kvrNetSlotPlayer(session(), r->slot);
    if (pl) paintSolid(c->w, c->h, kvrNetColorTable[pl->colour < KVR_NET_COLOURS ? pl->colour : 0]);
    labelPaint(c);
}

// Only the host knows the connections, so a guest gets plain roles: seen from slot 2, slot 0 is
// "Host", slot 2 "You (Guest)" and slot 3 "Guest". The host tells its guests apart by whether they
// share the server connection, have one of their own or have lost it.
uint64_t netPlayerRole(const Prop* p, const void*) {
    const NetPlayerRow* r = static_cast<const NetPlayerRow*>(p->data);
    KVRNet* net = session();
    const char* t;
    if (r->slot == 0 || net->mode != KVR_NET_MODE_HOST) {
        if (r->slot == 0) t = net->localSlot == 0 ? "You (Host)" : "Host";
        else t = r->slot == net->localSlot ? "You (Guest)" : "Guest";
    } else {
        const KVRNetPlayer* pl = kvrNetSlotPlayer(net, r->slot);
        if (!pl) t = "";
        else if (!pl->connection) t = "Disconnecting";
        else if (pl->connection == net->serverConnection) t = "Server Guest";
        else t = "Local Guest";
    }
    return (uint64_t)(uintptr_t)t;
}

// On an announcing host the own row has no remote player to judge, so its tooltip speaks of the
// server instead.
bool serverRow(const NetPlayerRow* r) {
    const KVRNet* net = session();
    return r->slot == 0 && net->localSlot == 0 && net->serverConnection;
}

// The painting and the tooltip both ask, perhaps in the same frame; the frame stamp makes sure one
// measurement serves both. The +1 keeps frame 0 distinct from "not measured yet".
uint8_t rowQuality(NetPlayerRow* r) {
    const uint64_t f = frameNow();
    if (r->measuredAt != f + 1) {
        r->measuredAt = f + 1;
        netQualityApply(&r->connectionQuality, &r->qualityChanged, netQualityMeasure(session(), r->slot, f), f);
    }
    return r->connectionQuality;
}

void qualityPaint(Filler* f, void*) {
    NetPlayerRow* r = static_cast<NetPlayerRow*>(f->component.userData);
    static const uint32_t COLOURS[4] = {0, 0xFF00FF00u, 0xFFFFFF00u, 0xFFFF0000u};
    const uint8_t q = rowQuality(r);
    // Unknown quality paints nothing, and its tooltip text is null as well.
    if (q) paintSolid(f->component.w, f->component.h, COLOURS[q]);
}
uint64_t netQualityTooltip(const Prop*, const void* context) {
    static const char* const PLAYER[4] = {
        nullptr, "The connection to this player is OK.",
        "The connection to this player might be too slow.\nIncrease the latency setting if this persists.",
        "The connection to this player is bad."};
    static const char* const SERVER[4] = {
        nullptr, "The connection to the server is OK.",
        "The connection to the server might be too slow.\nIncrease the latency setting if this persists.",
        "The connection to the server is bad."};
    NetPlayerRow* r = rowOf(context);
    const uint8_t q = rowQuality(r);
    return (uint64_t)(uintptr_t)(serverRow(r) ? SERVER : PLAYER)[q];
}

// Builds the bar for one slot and inserts it in the list at index. The caller must make the same
// insertion in st->rows, or bars and rows fall out of step.
NetPlayerRow* insertNetPlayerBar(NetWindowState* st, size_t index, uint8_t slot) {
    NetPlayerRow* r = static_cast<NetPlayerRow*>(ocallocL(LOC, sizeof *r));
    r->slot = slot;
    Bar* outer = barNewLV(LOC);
    // The callbacks below keep plain pointers to r. They stay good because their widgets are
    // children of this bar, with which r is freed.
    delOnDispose(&outer->component.disposable, r);
    r->outer = outer;
    TRY {
        FINALLY(EXC_ANY, disposeV, &outer->component.disposable);
        outer->component.disposable.name = "NetPlayerRow";
        Bar* row = barNewLH(LOC);
        barAdd(outer, &row->component, 0.0);
        ActionButton* kick = actionButtonNewL(LOC, kickAction);
        kick->button.label.component.disposable.name = "NetPlayerKick";
        kick->button.label.component.userData = r;
        kick->button.label.leftIcon = ptrProp(&spr.icons.unavailable[0]);
        kick->enabled = Prop{0, r, kickEnabled};
        barAdd(row, &kick->button.label.component, 0.0);
        IntLabel* n = intLabelNewL(LOC, "");
        n->label.component.disposable.name = "NetPlayerSlot";
        n->label.component.userData = r;
        n->value = Prop{0, r, slotValue};
        n->label.textColour = Prop{0, r, slotTextColour};
        n->label.component.sizeHint.value = propPackSize(40, 0);
        n->label.alignX = 0.5f;
        n->label.component.paint = slotPaint;
        barAdd(row, &n->label.component, 0.0);
        Label* role = labelNewL(LOC);
        role->component.disposable.name = "NetPlayerRole";
        role->text = Prop{0, r, netPlayerRole};
        role->insetLeft = 4;
        role->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
        barAdd(row, &role->component, 1.0);
        Filler* q = fillerNewL(LOC);
        q->component.disposable.name = "NetPlayerQuality";
        q->component.userData = r;
        q->component.sizeHint.value = propPackSize(16, 16);
        q->paintCallback = qualityPaint;
        q->component.tooltip = Prop{0, nullptr, netQualityTooltip};
        barAdd(row, &q->component, 0.0);
        barAdd(outer, &separatorNewLH(LOC, guiRoot.style->colors[GUI_STYLE_LABEL_BG])->component, 0.0);
        barInsert(st->list, index, &outer->component, 0.0);
    } END_TRY
    return r;
}

// One row per occupied slot in slot order; a row keeps its state while its slot stays.
void netPlayerListUpdate(Component* c, GuiPoint p) {
    // Two passes: first drop the rows of emptied slots and close the gaps, then walk the slots and
    // insert what is lacking. With rows 0, 2, 3, when slot 2 leaves and slot 1 joins, the first
    // pass leaves 0, 3 and the second inserts 1 between them.
    NetWindowState* st = static_cast<NetWindowState*>(c->userData);
    KVRNet* net = session();
    size_t kept = 0;
    for (size_t i = 0; i < st->count; i++) {
        NetPlayerRow* r = st->rows[i];
        // The dispose also frees the row, so its slot has to be read before and r not used
        // afterwards.
        if (kvrNetSlotPlayer(net, r->slot)) st->rows[kept++] = r;
        else dispose(&r->outer->component.disposable);
    }
    st->count = kept;
    size_t at = 0;
    for (uint8_t s = 0; s < KVR_NET_SLOTS; s++) {
        if (!kvrNetSlotPlayer(net, s)) continue;
        if (at < st->count && st->rows[at]->slot == s) {
            at++;
            continue;
        }
        // The bar is built before the array is shifted, so a failure while building leaves rows
        // and count as they were.
        NetPlayerRow* r = insertNetPlayerBar(st, at, s);
        // There is room for the shift, as rows has an entry for each slot and no slot gets two
        // rows.
        memmove(&st->rows[at + 1], &st->rows[at], (st->count - at) * sizeof st->rows[0]);
        st->rows[at] = r;
        st->count++;
        at++;
    }
    // Comes last so that it works on the list as it now stands, without disposed rows and with the
    // new ones.
    barUpdate(c, p);
}

void netToolWindowDisposed(Listener*, void*, int) { lfprintln(LOC, stdout, "Net Tool Window disposed"); }

ToggleButton* toggle(const char* name, ButtonAction action, uint64_t data, Prop on) {
    ToggleButton* b = toggleButtonNewL(LOC);
    b->button.label.component.disposable.name = name;
    b->button.data = data;
    b->on = on;
    // Callers pass a Prop without data, because the button it must point to does not exist until
    // this function has made it.
    b->on.data = b;
    b->toggle = action;
    return b;
}

// Builds from top to bottom: status row, settings beside the passcode, then the player list. The
// caller must have attached st to the window already, since callbacks set up here keep using it.
void buildWindow(Window* w, NetWindowState* st) {
    w->component.disposable.name = "NetworkWindow";
    windowSetTitle(w, "Network");
    const uint32_t labelBg = guiRoot.style->colors[GUI_STYLE_LABEL_BG];
    // Status row.
    Bar* status = barNewLH(LOC);
    status->background = solidBackground(labelBg);
    barAdd(&w->frame, &status->component, 0.0);
    // Starts without text; the Prop two lines on supplies it from the session.
    Label* mode = textLabel(nullptr);
    mode->component.disposable.name = "NetModeText";
    mode->text = Prop{0, nullptr, modeText};
    mode->font = &fonts.ubuntu16;
    mode->component.sizeHint.value = propPackSize(0, 32);
    barAdd(status, &mode->component, 0.0);
    Label* st2 = textLabel(nullptr);
    st2->component.disposable.name = "NetStatusText";
    st2->text = Prop{0, nullptr, statusText};
    st2->font = &fonts.ubuntu12;
    st2->alignX = 1.0f;
    barAdd(status, &st2->component, 1.0);
    Label* id = textLabel(nullptr);
    id->component.disposable.name = "NetGameIDText";
    id->text = Prop{0, nullptr, netGameIDText};
    id->font = &fonts.ubuntu16;
    barAdd(status, &id->component, 0.0);
    barAdd(&w->frame, &separatorNewLH(LOC, labelBg)->component, 0.0);

    Bar* middle = barNewLH(LOC);
    barAdd(&w->frame, &middle->component, 0.0);
    Bar* settings = barNewLV(LOC);
    settings->background = solidBackground(labelBg);
    barAdd(middle, &settings->component, 1.0);
    barAdd(middle, &separatorNewLV(LOC, labelBg)->component, 0.0);

    barAdd(settings, &textLabel("Your Colour:")->component, 0.0);
    LinearGrid* colours = linearGridNewL(LOC, 22, 0);
    colours->component.disposable.name = "NetColourGrid";
    barAdd(settings, &colours->component, 0.0);
    for (uint32_t i = 0; i < KVR_NET_COLOURS; i++) {
        ToggleButton* b = toggle("NetColour", colourPick, i, Prop{0, nullptr, colourOn});
        // The face shows the colour itself, so the check mark needs colourIconTint to stay visible
        // on light and dark ones alike.
        b->button.faceColour = valueProp(kvrNetColorTable[i]);
        b->button.label.leftIcon = Prop{0, b, colourIcon};
        b->button.label.leftIconColour = Prop{0, b, colourIconTint};
        b->button.label.component.sizeHint.value = propPackSize(10, 10);
        b->button.label.insetLeft = b->button.label.insetRight = b->button.label.insetTop = b->button.label.insetBottom = 1;
        linearGridAdd(colours, &b->button.label.component);
    }
    ToggleButton* announce = toggle("NetAnnounce", netAnnounceAction, 0, Prop{0, nullptr, announceOn});
    announce->button.label.text = ptrProp("Announce on Internet Server");
    announce->button.label.leftIcon = Prop{0, nullptr, announceIcon};
    barAdd(settings, &announce->button.label.component, 0.0);
    barAdd(settings, &textLabel("Announcement Initials:")->component, 0.0);
    Bar* initials = barNewLH(LOC);
    barAdd(settings, &initials->component, 0.0);
    for (int g = 0; g < 2; g++) {
        LinearGrid* grid = linearGridNewL(LOC, 9, 0);
        barAdd(initials, &grid->component, 1.0);
        for (char c = 'A'; c <= 'Z'; c++) {
            // The labels keep pointers to these strings, so they are static and not built in the
            // loop.
            static const char* const LETTERS[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                                    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
            ToggleButton* b = toggle(g ? "NetInitial1" : "NetInitial0", initialPick, (uint64_t)c, Prop{0, nullptr, initialOn});
            b->button.data2 = (uint64_t)g;
            b->button.label.text = ptrProp(LETTERS[c - 'A']);
            linearGridAdd(grid, &b->button.label.component);
        }
    }
    IntLabel* latency = intLabelNewLExt(LOC, "Latency setting: ", " frames");
    latency->label.component.disposable.name = "NetLatencyText";
    latency->value = Prop{0, nullptr, latencyValue};
    barAdd(settings, &latency->label.component, 0.0);
    Scroller* slider = scrollerNewLH(LOC);
    slider->component.disposable.name = "NetLatencySlider";
    slider->trackColour = valueProp(0xFF808080u);
    // The same limits as the clamp in netLatencySet.
    slider->min = intProp(5);
    slider->max = intProp(90);
    // Read back from the setting and not kept in the slider, so a guest's drag, which
    // netLatencySet ignores, does not stick.
    slider->position = Prop{0, nullptr, latencyValue};
    slider->setPosition = latencySlide;
    barAdd(settings, &slider->component, 0.0);
    Filler* spare = fillerNewL(LOC);
    spare->component.paint = [](Component* c) { paintTiled(c->w, c->h, &tex.netFiller, 0xFFFFFFFFu); };
    // The weight of 1.0 makes this filler take the spare height, which pushes the host button to
    // the bottom of the settings.
    barAdd(settings, &spare->component, 1.0);
    ToggleButton* hostB = toggle("NetHostButton", netHostAction, 0, Prop{0, nullptr, sessionOn});
    hostB->button.label.text = Prop{0, nullptr, netHostButtonText};
    hostB->button.label.font = &fonts.ubuntu16;
    hostB->button.label.alignX = 0.5f;
    barAdd(settings, &hostB->button.label.component, 0.0);

    // The passcode.
    if (!passcodeLoaded) passcodeValue = kvrOptions.hostPasscode;
    // From here on a reopened window shows the value last edited and does not reload the option.
    passcodeLoaded = true;
    Bar* passBar = barNewLV(LOC);
    passBar->background = solidBackground(labelBg);
    barAdd(middle, &passBar->component, 0.0);
    barAdd(passBar, &textLabel("Your game's passcode:")->component, 0.0);
    // The input edits passcodeValue in place through this pointer, so the variable has to outlive
    // the window.
    Uint64Input* pass = uint64InputNewL(LOC, 8, &passcodeValue);
    pass->bar.component.disposable.name = "NetPasscodeInput";
    pass->bar.component.update = netPasscodeUpdate;
    barAdd(passBar, &pass->bar.component, 0.0);
    st->passcode = pass;
    // In the order of the cases in netPasscodeKey: cursor left, cursor right, random, paste.
    const Sprite* faces[4] = {&spr.icons.scrollArrows[0], &spr.icons.scrollArrows[1], &spr.icons.die[0],
                              &spr.icons.copypaste[1]};
    for (uint64_t k = 0; k < 4; k++) {
        ActionButton* b = actionButtonNewL(LOC, netPasscodeKey);
        b->button.label.component.disposable.name = "NetPasscodeKey";
        b->button.label.component.userData = pass;
        b->button.data = k;
        b->button.label.leftIcon = ptrProp(faces[k]);
        b->button.label.leftIconColour.value = guiRoot.style->colors[GUI_STYLE_BUTTON_TEXT];
        // Placed in the input's own keypad, so a press on one of these keys also counts as a press
        // on the input and gives it the focus.
        linearGridAdd(&pass->keypad, &b->button.label.component);
    }

    Label* listTitle = textLabel("Player List:");
    listTitle->background = solidBackground(labelBg);
    barAdd(&w->frame, &listTitle->component, 0.0);
    barAdd(&w->frame, &separatorNewLH(LOC, labelBg)->component, 0.0);
    Bar* list = barNewLV(LOC);
    list->component.disposable.name = "NetPlayerList";
    // netPlayerListUpdate finds the rows through this.
    list->component.userData = st;
    list->component.update = netPlayerListUpdate;
    list->background = tiledBackground(&tex.npBack);
    st->list = list;
    ScrollPane* pane = scrollPaneNewL(LOC, &list->component, SCROLL_PANE_VERTICAL);
    pane->component.sizeHint.value = propPackSize(0, 120);
    pane->cornerColour = labelBg;
    // The list takes the window's remaining height; its rows scroll when they need more.
    barAdd(&w->frame, &pane->component, 1.0);
}

}  // namespace

void netWindowOpen(Window** ref) {
    Window* w = nullptr;
    {
        // The builders read their colours from the current style, so the grey one has to be in
        // force while the window is built. The scope ends before the window goes to the desktop.
        const GuiStyleScope scope(&guiStyleGrey);
        w = windowNewL(LOC);
        // Zeroed, so the list starts with no rows and its first update creates them. Attached to
        // the window before building, so it is released with it if the building fails.
        NetWindowState* st = static_cast<NetWindowState*>(ocallocL(LOC, sizeof(NetWindowState)));
        delOnDispose(&w->component.disposable, st);
        TRY {
            FINALLY(EXC_ANY, disposeV, &w->component.disposable);
            buildWindow(w, st);
            listenerAdd(&w->component.disposable.listeners, nullptr, netToolWindowDisposed, nullptr, nullptr, 0, 0);
        } END_TRY
    }
    *ref = w;
    // Resets the caller's pointer when the window goes, so ref must point to something that lives
    // at least as long as the window.
    clearOnDispose(nullptr, &w->component.disposable, ref, sizeof *ref);
    desktopAddMem(scene.desktop, w, 3, DESKTOP_PLACE_CASCADE);
}
