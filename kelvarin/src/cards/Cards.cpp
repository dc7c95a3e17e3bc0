#include "cards/Cards.h"

#include <math.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "GL/Texture.h"
#include "Scene.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "structures/Geothermal.h"
#include "structures/IronOreMine.h"
#include "structures/OilDerricks.h"
#include "structures/StripMine.h"
#include "structures/Structure.h"

// ---- [SECTION] the deposit kinds' cards ----

const Card* kvrDepositCard(uint32_t depositType) {
    static const Card* const BY_TYPE[] = {&ironOreMineCard, &stripMineCard, &oilDerricksCard, &geothermalCard};
    return depositType < 4 ? BY_TYPE[depositType] : nullptr;
}

// ---- [SECTION] cards and shop ----

namespace {
void cardsDispose(Disposable* d) { aListUninit(&reinterpret_cast<KVRCards*>(d)->hand); }
}  // namespace

void cardsInit(KVRCards* cards) {
    memset(cards, 0, sizeof *cards);
    disposableInitL(LOC, &cards->disposable, cardsDispose);
    cards->disposable.name = "Cards";
    aListInit(&cards->hand, 8);
    instanceListAdd(&scene.tickList, &cards->disposable, cardsTick, 13.0, INSTANCE_SEQUENCE_AUTO);
}

void cardsTick(void*) {}

bool kvrCardAdd(const Card* card) {
    KVRCards* cards = &scene.cards;
    if (cards->hand.count >= scene.ss.cardSlots) return false;
    aListAdd(&cards->hand, ASlot{const_cast<Card*>(card)});
    return true;
}

void cardShopInit(KVRCardShop* shop) {
    memset(shop, 0, sizeof *shop);
    disposableInitL(LOC, &shop->disposable, nullptr);
    shop->disposable.name = "CardShop";
    instanceListAdd(&scene.cycleList, &shop->disposable, cardShopCycle, 1.0, INSTANCE_SEQUENCE_AUTO);
}

void cardShopCycle(void*) {}

// ---- [SECTION] structure cards (stand-in) ----

void structureBuildCardActivate(void*, Component*) {}

Component* structureBuildRestrictionWindowNew(const Card* card) {
    const KVRStructureKind* kind = cardStructureKind(card);
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->title.text.value = (uint64_t)(uintptr_t)card->title;
        w->component.disposable.name = "StructureRestrictions";
        for (const char* text : {kind ? kvrPlacementName(kind->placement) : nullptr, kind ? kind->requirement : nullptr,
                                 kind ? kind->hint : nullptr}) {
            if (!text) continue;
            Label* l = labelNewL(LOC);
            l->text.value = (uint64_t)(uintptr_t)text;
            barAdd(&w->frame, &l->component, 0);
        }
    } END_TRY
    return &w->component;
}

// ---- [SECTION] card pictures ----

void cardModelBegin(int32_t width, int32_t height, float w, float h, const float* tilt) {
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glPushMatrix();
    glTranslatef(width * 0.5f, (float)(height / 2), 0);
    const float scale = (float)height / (w * 0.7071067811865475f + h * 0.8660254037844386f);
    glScalef(scale, scale, scale);
    glRotatef(60 + (tilt ? tilt[1] : 0), 1, 0, 0);
    glRotatef(45 + (tilt ? tilt[0] : 0), 0, 0, -1);
    glTranslatef(0, 0, -h * 0.5f);
}

void cardModelEnd(void) {
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

void cardGroundRender(uint32_t colour, float r) {
    texBind(&tex.cardTile);
    glEnable(GL_TEXTURE_2D);
    constexpr float PI = 3.14159265358979f, OFF = 1.0f / 32;
    for (int pass = 0; pass < 2; pass++) {
        glBegin(GL_TRIANGLE_FAN);
        glColor4ub((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, colour >> 24);
        glTexCoord2f(0.5f * r + OFF, 0.5f * r + OFF);
        glVertex3f(0, 0, 0);
        glColor4ub(0, 0, 0, 0);
        for (int i = 0; i <= 10; i++) {
            const float a = i * 36 * PI / 180, c = cosf(a), s = sinf(a);
            glTexCoord2f((c + 0.5f) * r + OFF, (s + 0.5f) * r + OFF);
            glVertex3f(r * c, r * s, 0);
        }
        glEnd();
    }
}
