/*
 * Swaps a wildcard card for a concrete one picked in a window. The window sorts the indices of one
 * card list into columns, and each choice button packs the list number and index into its data
 * word. A click turns that word into a NetMetaAny record, and the handler checks both numbers
 * against allCards before it replaces the card. Since an index travels instead of a card, the
 * lists must have the same order on each machine. The information windows reuse the column builder
 * with plain labels, and the pictures draw one model twice under a scrolling texture.
 */
#include "cards/MetaCards.h"

#include <stdio.h>
#include <stdlib.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "EventLog.h"
#include "KVRNet.h"
#include "Scene.h"
#include "StrAllocPrint.h"
#include "cards/CardKinds.h"
#include "cards/CardViews.h"
#include "cards/EventCards.h"
#include "contracts/ImportContracts.h"
#include "gui/Bar.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "structures/Factory.h"

bool metaCardIs(const Card* kind) {
    return kind == &resourceMetaAny || kind == &powerMetaAny || kind == &industryMetaAny;
}

// The stage is bits 4 to 7 of the card code, so a code ending in hex 23 goes to column 2. The
// result is the highest stage found plus one, not the number of filled columns: stages 0 and 3
// alone give 4, with counts 1 and 2 left at zero. An unknown type or a missing catalogue gives 0.
uint32_t metaCardColumns(uint32_t type, uint32_t columns[16][64], uint32_t counts[16]) {
    for (uint32_t c = 0; c < 16; c++) counts[c] = 0;
    if (type >= CARD_TYPE_COUNT || !allCards.countPerType) return 0;
    const uint64_t n = allCards.countPerType[type];
    const Card* const* list = allCards.listPerType[type];
    uint32_t columnCount = 0;
    // The index has to fit the one-byte field of NetMetaAny, so entries from 256 on are not
    // offered.
    for (uint64_t i = 0; i < n && i < 256; i++) {
        const uint32_t tier = (list[i]->code >> 4) & 15;
        // A stage holds 64 indices; further kinds of that stage are dropped rather than written
        // past the column.
        if (counts[tier] < 64) columns[tier][counts[tier]++] = (uint32_t)i;
        if (tier + 1 > columnCount) columnCount = tier + 1;
    }
    // Equal codes keep list order (a stable insertion sort).
    for (uint32_t c = 0; c < columnCount; c++)
        for (uint32_t i = 1; i < counts[c]; i++)
            for (uint32_t j = i; j > 0 && list[columns[c][j - 1]]->code > list[columns[c][j]]->code; j--) {
                const uint32_t t = columns[c][j];
                columns[c][j] = columns[c][j - 1];
                columns[c][j - 1] = t;
            }
    return columnCount;
}

// The remainder is taken on the integer, so a long game loses no float precision. Frame 128 gives
// 0.25, frame 511 about 0.998 and frame 512 starts again at 0.
float metaCardScroll(void) { return (float)(scene.frames % 512) / 512.0f; }

// ---- [SECTION] the windows ----

namespace {

const Sprite* resourceIcon(const Card* k) {
    const ImportParams* p = importParamsOfCard(k);
    return p ? &spr.icons.resources[importOrdinal(p)] : nullptr;
}
// Null for a card without a structure; fillColumns then leaves the icon out.
const Sprite* structureIcon(const Card* k) {
    const KVRStructureKind* s = cardStructureKind(k);
    return s ? s->icon : nullptr;
}

// One block per window for the information buttons: the same slot number selects a button's state
// and the kind it explains. The block must start at a multiple of 64, because infoKind rebuilds
// its address from the upper bits of the data word.
struct MetaInfo {
    CardExtraInfo states[64];
    const Card* kinds[64];
};

// The low six bits are the slot and the rest is the address of the MetaInfo: a word of hex 1045
// means block 1040, slot 5.
const Card* infoKind(Button* b) {
    const MetaInfo* s = reinterpret_cast<const MetaInfo*>((uintptr_t)(b->data & ~(uint64_t)63));
    return s->kinds[b->data & 63];
}

void press(Button* b) {
    CardInstance* card = cardOfUseWindow(&b->label.component);
    if (!card) return;
    // The record is filled before the window is disposed, since the button and its data word
    // belong to that window. A word of hex 205 splits into type 2 and index 5.
    const NetMetaAny record{card->id, (uint8_t)(b->data >> 8), (uint8_t)b->data};
    dispose(&componentWindow(&b->label.component)->disposable);
    kvrNetAction(&ZEF_TYPE_NetMetaAny, record);
    soundPlay(&sounds.bleep);
}

// The columns of list type into parent: buttons (with a card) or labels.
void fillColumns(Component* window, Bar* parent, uint32_t type, const Sprite* (*icon)(const Card*), int32_t width,
                 bool buttons) {
    // Scratch tables of about 4 KiB kept off the stack. Each call overwrites them, so nothing that
    // outlives the call may point into them.
    static uint32_t columns[16][64], counts[16];
    const uint32_t n = metaCardColumns(type, columns, counts);
    // The 64 spare bytes leave room for rounding the start up: a block at hex 1010 is used from
    // 1040. The unrounded pointer must be kept, because it is the one the allocator knows.
    MetaInfo* info = static_cast<MetaInfo*>(ocallocL(LOC, sizeof(MetaInfo) + 64));
    // 64-aligned, so the low bits of a button's word carry its slot.
    MetaInfo* aligned = reinterpret_cast<MetaInfo*>(((uintptr_t)info + 63) & ~(uintptr_t)63);
    cardExtraInfoStatesDelOnDispose(&window->disposable, info, aligned->states, 64);
    uint32_t slot = 0;
    for (uint32_t c = 0; c < n; c++) {
        Bar* column = barNewLV(LOC);
        column->spacing = 8;
        barAdd(parent, &column->component, 0);
        for (uint32_t i = 0; i < counts[c]; i++) {
            // This is the position in the card list, not in the column; it is what the button
            // sends and what the handler looks up.
            const uint32_t index = columns[c][i];
            const Card* k = allCards.listPerType[type][index];
            Bar* cell = barNewLH(LOC);
            cell->component.userData = const_cast<Card*>(k);
            cell->component.disposable.name = k->title;  // a run picks the choice by its title
            barAdd(column, &cell->component, 0);
            Label* l;
            if (buttons) {
                ActionButton* b = actionButtonNewL(LOC, press);
                b->button.label.component.disposable.name = "MetaChoice";
                b->button.data = (uint64_t)type << 8 | index;
                l = &b->button.label;
                l->component.sizeHint.value = propPackSize(width, 20);
            } else {
                l = labelNewL(LOC);
                l->background = solidBackground(guiRoot.style->colors[GUI_STYLE_BUTTON]);
                l->component.sizeHint.value = propPackSize(width, 16);
            }
            l->text = ptrProp(k->title);
            l->component.tooltip = ptrProp(k->description);
            if (const Sprite* s = icon(k)) l->leftIcon = ptrProp(s);
            barAdd(cell, &l->component, 1);
            // Six bits can name 64 slots. Cards beyond that still get their choice button or
            // label, but no information button.
            if (slot < 64) {
                aligned->kinds[slot] = k;
                ToggleButton* infoButton =
                    cardExtraInfoButton(&aligned->states[slot], infoKind, (uint64_t)(uintptr_t)aligned | slot);
                barAdd(cell, &infoButton->button.label.component, 0);
                slot++;
            }
        }
    }
}

void anyCardActivate(void* instance, Component* source, uint32_t type, const Sprite* (*icon)(const Card*),
                     int32_t width) {
    CardInstance* card = static_cast<CardInstance*>(instance);
    // The scope lasts to the end of the function, so the window and the colours read from
    // guiRoot.style below follow the target type, not the meta card.
    GuiStyleScope style(cardTypeStyle(type));
    Window* w = cardUseWindowNewL(LOC, "Select a card");
    // The guard covers only the filling. cardUseWindowOpen disposes of the window itself when it
    // fails, so including it here would dispose twice.
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        Bar* bar = barNewLH(LOC);
        bar->component.disposable.name = "ChoiceColumns";
        bar->spacing = 3;
        bar->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
        barAdd(&w->frame, &bar->component, 1);
        fillColumns(&w->component, bar, type, icon, width, true);
    } END_TRY
    cardUseWindowOpen(card, w, source);
}

// Builds the window but does not open it; the caller receives it. The formatted title is
// allocated, so it is tied to the window's disposal.
Component* anyCardExtraInfo(const Card* kind, uint32_t type, int32_t width) {
    GuiStyleScope style(cardTypeStyle(type));
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "CardInformation";
        char* title = strAllocPrint("%s information", kind->title);
        if (!title) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
        delOnDispose(&w->component.disposable, title);
        windowSetTitle(w, title);
        Label* l = labelNewL(LOC);
        l->text = ptrProp("Converts to one of your choice:");
        barAdd(&w->frame, &l->component, 0);
        Bar* bar = barNewLH(LOC);
        bar->spacing = 4;
        barAdd(&w->frame, &bar->component, 1);
        fillColumns(&w->component, bar, type, structureIcon, width, false);
    } END_TRY
    return &w->component;
}

}  // namespace

void resourceMetaActivate(void* i, Component* s) { anyCardActivate(i, s, CT_RESOURCE, resourceIcon, 156); }
void powerMetaActivate(void* i, Component* s) { anyCardActivate(i, s, CT_POWER_BUILD, structureIcon, 152); }
void industryMetaActivate(void* i, Component* s) { anyCardActivate(i, s, CT_INDUSTRY_BUILD, structureIcon, 152); }
Component* powerMetaExtraInfo(const Card* k) { return anyCardExtraInfo(k, CT_POWER_BUILD, 100); }
Component* industryMetaExtraInfo(const Card* k) { return anyCardExtraInfo(k, CT_INDUSTRY_BUILD, 156); }

// ---- [SECTION] the command ----

void netMetaAny(void* payload) {
    const NetMetaAny* r = static_cast<const NetMetaAny*>(payload);
    // Three kinds share this command, so no single kind can be demanded here; metaCardIs makes
    // that check instead.
    CardInstance* card = kvrCardForCommand(r->cardID, nullptr);
    if (!metaCardIs(card->card)) THROW(EXC_FORMAT, "The card %s is not a meta card.", card->card->title);
    // The type must be checked before it is used as an index into countPerType and listPerType.
    if (r->type != CT_INDUSTRY_BUILD && r->type != CT_RESOURCE && r->type != CT_POWER_BUILD) {
        fprintf(stderr, "Meta card cannot produce card of type %u\n", (unsigned)r->type);
        return;
    }
    // Without a catalogue the count is 0, so the next test turns away any index. With 12 kinds, 11
    // is the last index accepted.
    const size_t n = allCards.countPerType ? (size_t)allCards.countPerType[r->type] : 0;
    if (r->index >= n) {
        fprintf(stderr, "Meta card index out of bounds %u / %zu for type %u\n", (unsigned)r->index, n, (unsigned)r->type);
        return;
    }
    const Card* kind = allCards.listPerType[r->type][r->index];
    // The position and the log line both need the old card, so they come before its disposal.
    // Removing it first also frees its place: from position 2 in a hand of five, four cards remain
    // and the new one goes in at 2.
    const size_t position = cardHandPosition(card);
    kvrEventLogF(&scene.eventLog, KVREVQ_NEUTRAL, "%s created card: %s", card->card->title, kind->title);
    dispose(&card->disposable);
    cardInsertImpl(kind, position, false);
}

// ---- [SECTION] pictures ----

namespace {

// Draws the model as lines and then as slightly shifted solid faces. The texture matrix is changed
// for both passes, so it is pushed first and popped at the end, even when the mesh is absent.
void maPaintImpl(const Model* model, Component* p, const float* t, float h, uint32_t ground) {
    cardModelBegin(p->w, p->h, 2, h, t);
    glColor4f(1, 1, 1, 1);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glTranslatef(metaCardScroll(), 0, 0);
    glMatrixMode(GL_MODELVIEW);
    if (model->mesh) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        kvrModelDrawLists(model, nullptr, nullptr);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glPushMatrix();
        // The shift keeps the faces from coinciding with the lines already drawn.
        glTranslatef(0.025f, -0.025f, -0.02f);
        glMatrixMode(GL_TEXTURE);
        // Added after the scroll, this maps a texture coordinate s to scroll minus s, so the
        // faces' texture runs against that of the lines. At scroll 0.25, s = 0.1 gives 0.35 for
        // the lines and 0.15 for the faces. The inner pop restores only the model matrix; the
        // outer one undoes this.
        glScalef(-1, 1, 1);
        glMatrixMode(GL_MODELVIEW);
        kvrModelDrawLists(model, nullptr, nullptr);
        glPopMatrix();
    }
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // A ground of 0 means none, as the resource picture asks.
    if (ground) cardGroundRender(ground, 2.0f);
    cardModelEnd();
}

}  // namespace

void resourceMetaPaint(const Card*, Component* p, const float* t) { maPaintImpl(&models.resources.any, p, t, 0, 0); }
void powerMetaPaint(const Card*, Component* p, const float* t) {
    maPaintImpl(&models.structures.anyPower, p, t, 1.5f, 0xFF808080);
}
void industryMetaPaint(const Card*, Component* p, const float* t) {
    maPaintImpl(&models.structures.anyIndustry, p, t, 1, 0xFF455941);
}
