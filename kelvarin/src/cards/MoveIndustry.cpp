/*
 * Runs a map tool that turns an industry back into its build card. Activating the card creates the
 * tool, which follows the mouse and, on release, checks the clicked square. If something would be
 * lost, a confirmation box comes first; otherwise the command goes out at once. The handler then
 * removes both the industry and the used card and inserts the industry's card in the same hand
 * position. Tool and box refer to each other, so each one's disposal has to clear or close the
 * other.
 */
#include "cards/MoveIndustry.h"

#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "ErrorMessage.h"
#include "EventLog.h"
#include "KVRNet.h"
#include "KVRPaint.h"
#include "Scene.h"
#include "Views.h"
#include "cards/CardKinds.h"
#include "cards/CardViews.h"
#include "cards/EventCards.h"
#include "gui/MessageBox.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "structures/TrainCore.h"

namespace {

// Set once activation has succeeded and cleared when that same tool is disposed; null while no
// such tool is active.
MoveIndustryTool* current;

// The confirmation box's record: the tool, the industry (cleared when it
// goes first) and the message.
struct Confirmation {
    MoveIndustryTool* tool;
    KVRIndustry* industry;
    char message[320];
};

// Closing the box along with the tool keeps Confirmation::tool valid for as long as a box is open.
// The comparison protects current if it already names another tool.
void toolDispose(Disposable* d) {
    MoveIndustryTool* t = reinterpret_cast<MoveIndustryTool*>(d);
    if (t->confirmation) dispose(&t->confirmation->component.disposable);
    t->confirmation = nullptr;
    if (current == t) current = nullptr;
}

// Hover lasts one step: unless mvtMouse sets it again, preview draws nothing, so no square stays
// behind when the mouse leaves.
void toolStep(Disposable* d) { reinterpret_cast<MoveIndustryTool*>(d)->hover = 0; }

void mvtMouse(void* p) {
    MoveIndustryTool* tool = static_cast<MoveIndustryTool*>(p);
    const KVRView* view = static_cast<const KVRView*>(scene.currentView);
    if (!view || view->leftState == MOUSE_NONE) return;
    tool->hover = 1;
    tool->cursor[0] = view->cursor.x;
    tool->cursor[1] = view->cursor.y;
    // Packs both fractions of the cursor into one word, x in the low half and y in the high half:
    // 3 and 2 give hex 00020003.
    tool->cursor[2] = (int32_t)((uint32_t)view->cursor.fracX | (uint32_t)view->cursor.fracY << 16);
    // While the button state is anything but a release, only the preview moves; the release counts
    // as the click.
    if (view->leftState != MOUSE_RELEASE) return;
    moveIndustryClick(tool, tool->cursor[0], tool->cursor[1]);
}

void preview(void* p) {
    const MoveIndustryTool* tool = static_cast<const MoveIndustryTool*>(p);
    if (tool->hover) kvrPaintPreviewSquare(tool->cursor[0], tool->cursor[1], 0xFFFF0000);
}

// A card in the hand gives up its own slot to the new card, so it works even with a full hand. A
// card held elsewhere needs a spare one: with 5 of 5 slots taken it is refused.
bool freeSlot(const CardInstance* card) {
    return card->location == CARD_LOC_HAND || scene.cards.hand.count < scene.ss.cardSlots;
}

// Sends identifiers rather than pointers, because the handler looks both objects up again when the
// command is carried out.
void send(MoveIndustryTool* tool, KVRIndustry* industry) {
    kvrNetAction(&ZEF_TYPE_NetMoveIndustry, NetMoveIndustry{tool->card->id, industry->id});
    soundPlay(&sounds.structureRemove0);
}

Confirmation* confirmationOf(Component* inside) {
    Component* w = componentWindow(inside);
    return w ? static_cast<Confirmation*>(w->userData) : nullptr;
}

void doItAnyway(Button* b) {
    Confirmation* c = confirmationOf(&b->label.component);
    if (!c) return;
    // Both pointers are copied out first, because disposing of the window also frees the
    // Confirmation.
    MoveIndustryTool* tool = c->tool;
    KVRIndustry* industry = c->industry;
    dispose(&componentWindow(&b->label.component)->disposable);
    if (!industry) {
        errorMessageShow("The industry no longer exists");
        return;
    }
    // Checked again although the click already did so: the hand may have filled up while the box
    // was open.
    if (!tool || !freeSlot(tool->card)) {
        errorMessageShow("You have no free card slots");
        return;
    }
    send(tool, industry);
}

// Clears the tool's pointer only if it still names this window, so the closing of an old box
// cannot wipe out a newer one.
void confirmationGone(Listener*, void* source, int) {
    Window* w = static_cast<Window*>(source);
    Confirmation* c = static_cast<Confirmation*>(w->component.userData);
    if (c && c->tool && c->tool->confirmation == w) c->tool->confirmation = nullptr;
}

}  // namespace

MoveIndustryTool* moveIndustryTool(void) { return current; }

// Writes an empty string when nothing would be lost, which the caller takes as leave to skip the
// confirmation. A resource counts as stored from an amount of 1 upwards. With both warnings
// present, each gets its own line with a leading dash; a single one stands without it. Text beyond
// the buffer is cut off.
const char* moveIndustryWarning(KVRIndustry* ind, char* buffer, size_t size) {
    bool stored = false;
    for (uint32_t i = 0; i < KVR_RESOURCE_COUNT; i++) stored |= ind->stock.amount[i] >= 1;
    const char* warning = ind->moveWarning ? ind->moveWarning(ind) : nullptr;
    static const char* const LOST = "The resources stored in the industry will be lost.";
    if (stored && warning) snprintf(buffer, size, "%s%s%s%s", "-", LOST, "\n-", warning);
    else if (stored) snprintf(buffer, size, "%s%s%s%s", "", LOST, "", "");
    else if (warning) snprintf(buffer, size, "%s%s%s%s", "", "", "", warning);
    else if (size) buffer[0] = 0;
    return buffer;
}

void moveIndustryClick(MoveIndustryTool* tool, int32_t x, int32_t y) {
    // Any new click closes the previous box, even if the click then fails, so a tool has at most
    // one box.
    if (tool->confirmation) dispose(&tool->confirmation->component.disposable);
    tool->confirmation = nullptr;
    const KVRMap* map = &scene.map;
    // x against the width and y against the height.
    if (!map->heights || x < 0 || y < 0 || x >= (int32_t)map->width || y >= (int32_t)map->height) {
        errorMessageShowAt(x, y, "There are no industries to move outside the map");
        return;
    }
    // The grid is indexed row first, and only after the bounds test above.
    KVRStructure* s = map->structureGrid[y][x];
    if (!s) {
        errorMessageShowAt(x, y, "There is no building at this location");
        return;
    }
    KVRIndustry* ind = s->industry;
    if (!ind) {
        errorMessageShowAt(x, y, "This building is not an industry");
        return;
    }
    if (!ind->card) {
        errorMessageShowAt(x, y, "This industry cannot be dismantled to create a card");
        return;
    }
    if (!freeSlot(tool->card)) {
        errorMessageShow("You have no free card slots");
        return;
    }
    // Allocated before it is known whether a box is needed, because the warning is written
    // straight into its message field.
    Confirmation* c = static_cast<Confirmation*>(ocallocL(LOC, sizeof(Confirmation)));
    bool sendNow = false;
    TRY {
        FINALLY(EXC_ANY, [](void* p) { ofree(LOC, p); }, c);
        moveIndustryWarning(ind, c->message, sizeof c->message);
        sendNow = !c->message[0];
    } END_TRY
    if (sendNow) {
        send(tool, ind);
        return;
    }
    // Without a desktop there is nowhere to ask, so an industry with a warning stays where it is.
    if (!scene.desktop) {
        ofree(LOC, c);
        return;
    }
    c->tool = tool;
    c->industry = ind;
    MessageBox box{};
    {
        GuiStyleScope style(cardTypeStyle(CT_EVENT));
        TRY {
            FINALLY(EXC_ANY, [](void* p) { ofree(LOC, p); }, c);
            box = messageBox(scene.desktop, "Confirm use of Move Industry", c->message, "Do it anyway", doItAnyway,
                             "Cancel", messageBoxClose);
        } END_TRY
    }
    Window* w = box.window;
    w->component.disposable.name = "MoveIndustryConfirm";
    // From here the window owns the record, and doItAnyway and confirmationGone reach it through
    // userData.
    w->component.userData = c;
    delOnDispose(&w->component.disposable, c);
    // The industry can vanish while the box is open. Its pointer is then cleared, and doItAnyway
    // reports that instead of using a dead object.
    clearOnDispose(&w->component.disposable, &ind->disposable, &c->industry, sizeof c->industry);
    listenerAdd(&w->component.disposable.listeners, nullptr, confirmationGone, nullptr, nullptr, 0, 0);
    box.first->label.component.disposable.name = "DoItAnywayButton";
    box.second->label.component.disposable.name = "CancelButton";
    tool->confirmation = w;
}

void miActivate(void* instance, Component*) {
    CardInstance* card = static_cast<CardInstance*>(instance);
    MoveIndustryTool* tool = static_cast<MoveIndustryTool*>(ocallocL(LOC, sizeof(MoveIndustryTool)));
    // Until the disposable is set up, a failure can only free the raw memory; after that, disposal
    // takes over, with selfBlock naming the block to release.
    TRY {
        FINALLY(EXC_ANY, [](void* p) { ofree(LOC, p); }, tool);
        disposableInitL(LOC, &tool->disposable, toolDispose);
    } END_TRY
    tool->disposable.selfBlock = tool;
    tool->disposable.name = "Move Industry";
    tool->card = card;
    // Both list entries are registered under the tool's disposable, so a failure halfway is undone
    // by disposing of the tool. current is assigned after this block and so never names a
    // half-built tool.
    TRY {
        FINALLY(EXC_ANY, disposeV, &tool->disposable);
        instanceListAdd(&scene.viewInputList, &tool->disposable, mvtMouse, 0.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &tool->disposable, preview, 1000.0, INSTANCE_SEQUENCE_AUTO);
        // The tool stands for the card's use window: using any card, or the
        // card's going, ends it.
        kvrCardWindowSet(card, reinterpret_cast<Component*>(&tool->disposable));
        sceneSetTool(&tool->disposable);
    } END_TRY
    current = tool;
    sceneSetToolStep(toolStep);
    sceneSetToolCursor(1);
}

void netMoveIndustry(void* payload) {
    const NetMoveIndustry* r = static_cast<const NetMoveIndustry*>(payload);
    kvrCheckCorePlaced();
    KVRIndustry* ind = kvrIndustryByID(r->industry);
    // An industry without a card has nothing to turn into, so the command ends before the player's
    // card is touched.
    if (!ind->card) {
        const char* name = ind->primary ? ind->primary->disposable.name : ind->disposable.name;
        fprintf(stderr, "Cannot move industry %s\n", name ? name : "");
        return;
    }
    CardInstance* card = kvrCardForCommand(r->cardID, &moveIndustry);
    // The kind and the hand position are read while the industry and the card still exist. The
    // used card is disposed before the insertion, so its slot is free for the new one.
    const Card* kind = ind->card;
    const size_t position = cardHandPosition(card);
    dispose(&ind->disposable);
    dispose(&card->disposable);
    cardInsertImpl(kind, position, false);
    // Only the machine that issued the command plays this sound, while the log entry is written
    // wherever the handler runs.
    if (kvrNetLocalIssuer) soundPlay(&sounds.structureRemove1);
    kvrEventLogF(&scene.eventLog, KVREVQ_NEUTRAL, "%s was dismantled", kind->title);
}

// Draws bright lines first and then darker solid faces, moved a little so that the two do not
// coincide. The texture is bound once and serves both passes.
void miPaint(const Card*, Component* p, const float* t) {
    const Model* model = &models.structures.anyIndustry;
    cardModelBegin(p->w, p->h, 2, 1, t);
    texBind(&tex.qcros);
    if (model->mesh) {
        glColor4f(0.8f, 0.2f, 0.2f, 1);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        kvrModelDrawLists(model, nullptr, nullptr);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glPushMatrix();
        glTranslatef(0.025f, -0.025f, -0.02f);
        glColor4f(0.4f, 0.1f, 0.1f, 1);
        kvrModelDrawLists(model, nullptr, nullptr);
        glPopMatrix();
    }
    cardGroundRender(0xFF808080, 2.0f);
    cardModelEnd();
}
