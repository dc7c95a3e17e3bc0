/*
 * Runs a 3 x 3 camp that turns the largest tree in reach into Logs. Each tick lcStep either waits,
 * gathers progress faster with Food and Fuel, or searches the map and cuts; progress and wait live
 * in the camp, the resources in its industry. Its window doesn't change the camp directly: the
 * slider and the button send commands, and netLCTreeSz and netLoggingCampDismantle check and carry
 * them out. The chosen tree size then steers the next search, and saves keep it together with
 * progress and wait.
 */
#include "structures/LoggingCamp.h"

#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "KVRIO.h"
#include "KVRNet.h"
#include "KVRPaint.h"
#include "Memory.h"
#include "NameGen.h"
#include "Scene.h"
#include "Views.h"
#include "cards/CardViews.h"
#include "gui/Button.h"
#include "gui/Component.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/PaintUtil.h"
#include "gui/Scroll.h"
#include "gui/Window.h"
#include "math/Math.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "structures/TrainCore.h"

extern "C" const ZefVariable ZEF_DECL_loggingCampCard;

namespace {

// The 1.5f offsets in lcRender and the 3.0f in lcCardPaint are this size written out, and have to
// change with it.
constexpr int32_t SIZE = 3;
constexpr uint32_t TILE_WORD = 0x15C00000;
constexpr uint32_t LOGS = 4, FOOD = 7, FUEL = 9;  // ordinals
constexpr uint32_t LOCK_DISMANTLE = 0x800;

void lcRender(void* self);
void lcCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* lcBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, loggingCampNewL); }
const char* lcMoveWarning(KVRIndustry*) { return "It is usually better to dismantle the logging camp from its own window."; }

const KVRStructureKind KIND = {
    .width = SIZE,
    .height = SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[LOGS],
    .build = lcBuild,
    .read = loggingCampRead,
    .hint = "Deliver Food for 10x speed,\nFuel for about 5x speed and +10 range.\nSpeed effects are multiplicative.",
    .placingRender = [](void* tool) { structureBuildRangeRender(tool, KVR_CAMP_RANGE, KVR_CAMP_FUEL_RANGE); },
};

}  // namespace

const Card loggingCampCard = {
    .declaration = &ZEF_DECL_loggingCampCard.head,
    .title = "Logging Camp",
    .description = "Cuts nearby trees into Logs. Cutting speed increases with Food and/or Fuel. Can be dismantled.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 1,
    .cost = 10,
    .paint = lcCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

// ---- [SECTION] life cycle and records ----

void loggingCampInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* ind) {
    // The cast between structure and camp works only while base is the first member of
    // KVRLoggingCamp. The same holds for the other casts between the two, including the void
    // pointer that lcSelect hands to campRows.
    KVRLoggingCamp* c = reinterpret_cast<KVRLoggingCamp*>(s);
    memset(c, 0, sizeof *c);
    // Checked before anything is bound or listed, so the throw leaves no half-made camp in the
    // scene.
    if (!ind) THROW(EXC_ARGUMENT, "Logging Camp requires an industry");
    const KVRRect rect{x, y, SIZE, SIZE};
    kvrStructureInit(s, rect, kvrStructureTileTop(x, y), kvrStructureReaderDecl("loggingCampRead"), loggingCampWrite);
    static const char* const WORDS[] = {"Logging Camp", "Woods", "Forestry", "Tree Felling", "Logging"};
    kvrStructureNameGenN(s, &nameGenBritish, 5, WORDS);
    kvrIndustryCardAttach(ind, &loggingCampCard, true);
    ind->moveWarning = lcMoveWarning;
    s->select = lcSelect;
    kvrIndustryAdopt(ind, s);
    // Added to what is there, since storage units can share the industry and bring capacity of
    // their own.
    ind->capacity.amount[LOGS] += 1000000;
    ind->capacity.amount[FOOD] += 16000;
    ind->capacity.amount[FUEL] += 50000;
    ind->accept |= RES_FOOD | RES_FUEL;
    ind->provide |= RES_LOGS;
    // A new camp idles for one full wait before it starts to gather progress. loggingCampRead
    // replaces this with the saved value.
    c->cutWait = KVR_CAMP_WAIT;
    s->flags = KVR_FLAGS_INDUSTRY;
    // The same default that loggingCampRead uses for records of version 0, which carry no size.
    c->preserveSize = 100;
    kvrMapSetArea(&scene.map, rect, TILE_WORD, s);
    instanceListAdd(&scene.tickList, &s->disposable, lcStep, 2.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, lcRender, -19.0, INSTANCE_SEQUENCE_AUTO);
    // Without audio the catalogue sound has no clip: the camp cuts in silence.
    if (sounds.woodCut.data)
        for (Sound& voice : c->sounds) {
            soundInit2(&voice, &sounds.woodCut);
            // Ties each voice to the camp, so that dismantling the camp disposes its sounds too.
            bindDisposal(&s->disposable, &voice.disp);
        }
}

KVRStructure* loggingCampNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVRLoggingCamp* c =
        kvrStructureNewL<KVRLoggingCamp>(loc, [&](KVRLoggingCamp* b) { loggingCampInit(&b->base, x, y, industry); });
    return &c->base;
}

namespace {

// What each version of the record brought.
enum : uint32_t {
    CAMP_PRESERVE_SIZE = 1,  // the forest size the camp leaves standing
};
// Stops the build when KVR_CAMP_VERSION is raised without a matching entry above. On such a
// change, point this at the newest entry.
static_assert((uint32_t)KVR_CAMP_VERSION == (uint32_t)CAMP_PRESERVE_SIZE);

}  // namespace

KVRStructure* loggingCampRead(InputStream* in, KVRIndustry* industry) {
    const uint32_t version = kvrIOReadU(in);
    if (version > KVR_CAMP_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    const int32_t x = kvrIOReadI(in), y = kvrIOReadI(in);
    const uint32_t progress = kvrIOReadU(in);
    // Read before anything is built: a record cut short builds nothing.
    const int32_t preserve = version >= CAMP_PRESERVE_SIZE ? kvrIOReadI(in) : 100;
    if (!industry) THROW(EXC_FORMAT, "Logging Camp requires an industry");
    // Comes before the camp is made, because building it writes to the map's tiles.
    kvrStructureBoundsCheck(x, y, SIZE, SIZE);
    KVRStructure* s = loggingCampNewL(LOC, x, y, industry);
    KVRLoggingCamp* c = reinterpret_cast<KVRLoggingCamp*>(s);
    // One u32 holds both counters, progress in the low half and wait in the high half. A progress
    // of 300 with a wait of 20 is stored as 20 * 65536 + 300 = 1311020 and splits back into the
    // same two numbers.
    c->cutProgress = (uint16_t)(progress & 0xFFFF);
    c->cutWait = (uint16_t)(progress >> 16);
    c->preserveSize = preserve;
    return s;
}

void loggingCampWrite(KVRStructure* s, OutputStream* out) {
    const KVRLoggingCamp* c = reinterpret_cast<const KVRLoggingCamp*>(s);
    kvrIOWriteU(out, KVR_CAMP_VERSION);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    // The cast to uint32_t comes before the shift; a uint16_t would otherwise be promoted to int,
    // and a large wait would shift into the sign bit.
    kvrIOWriteU(out, (uint32_t)c->cutProgress | (uint32_t)c->cutWait << 16);
    kvrIOWriteI(out, c->preserveSize);
}

// ---- [SECTION] cutting ----

namespace {

void playCut(KVRLoggingCamp* c, int32_t col, int32_t row) {
    Sound* voice = &c->sounds[c->soundIndex];
    // The height lookup below needs the map's heights, so nothing is played without them.
    if (voice->data && scene.map.heights) {
        const bool windowOpen = c->base.industry->window != nullptr;
        const float x = col + 0.5f, y = row + 0.5f;
        // Cosmetic: the process-wide source, not the game's generator.
        const float r = (float)ruxeRand() / (float)RUXE_RAND_MAX;
        kvrViewPlaySound(windowOpen ? nullptr : &scene.camera.view, voice,
                         V4{x, y, kvrMapHeightAt(&scene.map, V2{x, y}), 1}, 0.3f, 0.95f + 0.1f * r);
    }
    // Switches between voices 0 and 1, so a cut that follows quickly uses the other voice instead
    // of the one that may still be sounding.
    c->soundIndex ^= 1;
}

}  // namespace

// Works on the industry's stock directly and not through kvrIndustryProcess, because the yield
// depends on the tree that is found. At most one of its three phases runs per tick: a wait, a gain
// of progress, or a search that may cut one tree.
void lcStep(void* self) {
    KVRLoggingCamp* c = static_cast<KVRLoggingCamp*>(self);
    KVRIndustry* ind = c->base.industry;
    int32_t* stock = ind->stock.amount;
    // Neither Food nor Fuel is used while waiting, so a camp without suitable trees doesn't eat up
    // its stock.
    if (c->cutWait > 0) {
        c->cutWait--;
        return;
    }
    if (c->cutProgress < KVR_CAMP_CUT) {
        bool fed = false;
        if (ind->foodTimer > 0) {
            ind->foodTimer--;
            fed = true;
        } else if (stock[FOOD] > 0) {
            stock[FOOD]--;
            // One unit of Food feeds five steps: this one and the four that the timer counts down.
            ind->foodTimer = 4;
            fed = true;
        }
        if (fed) {
            c->cutProgress += 10;
            // Fed, the camp burns up to 4 Fuel a step, each worth 10 progress: no Fuel gives 10, 2
            // Fuel give 30, 4 or more give 50. A stock at or below zero counts as none and is left
            // alone.
            const int32_t f = stock[FUEL] < 4 ? (stock[FUEL] > 0 ? stock[FUEL] : 0) : 4;
            stock[FUEL] -= f;
            c->cutProgress = (uint16_t)(c->cutProgress + 10 * f);
        } else {
            // Unfed, a step brings 1, or 6 with one unit of Fuel, so the camp still works with
            // nothing delivered.
            c->cutProgress += 1;
            if (stock[FUEL] > 0) {
                stock[FUEL]--;
                c->cutProgress += 5;
            }
        }
        return;
    }
    const KVRMap* map = &scene.map;
    // Decided at the moment of the search: a camp that burnt its last Fuel while gathering
    // progress searches the short range only.
    const int32_t range = stock[FUEL] != 0 ? KVR_CAMP_FUEL_RANGE : KVR_CAMP_RANGE;
    const int32_t x = c->base.rect.x, y = c->base.rect.y;
    // The searched area is the camp's square widened by the range and clipped to the map, with the
    // upper bounds left out. With x = 30 and a range of 10 the columns run from 20 to 42; with x =
    // 5 they start at 0, not -5.
    const int32_t r0 = y - range > 0 ? y - range : 0, c0 = x - range > 0 ? x - range : 0;
    const int32_t r1 = y + SIZE + range < (int32_t)map->height ? y + SIZE + range : (int32_t)map->height;
    const int32_t c1 = x + SIZE + range < (int32_t)map->width ? x + SIZE + range : (int32_t)map->width;
    uint32_t best = 0;
    int32_t bestCol = 0, bestRow = 0;
    for (int32_t row = r0; row < r1; row++)
        for (int32_t col = c0; col < c1; col++) {
            const KVRTileWord w = map->tiles[row][col];
            // The low byte of a tree's word is its size. Only a strictly larger tree replaces the
            // best, so among equals the first in row order wins, and a tree of size 0 is never
            // picked. A fixed choice like this keeps the result the same wherever the same map is
            // stepped.
            if (kvrTileContent(w) != TILE_TREE || (w & 0xFF) <= best) continue;
            best = w & 0xFF;
            bestCol = col;
            bestRow = row;
        }
    // A tree exactly as large as preserveSize is cut: with 100, size 100 falls and 99 stays.
    // Progress is kept through the wait, so the search runs again as soon as the wait is over,
    // without more Food or Fuel.
    if (best == 0 || (int32_t)best < c->preserveSize) {
        c->cutWait = KVR_CAMP_WAIT;
        return;
    }
    const int32_t logs = (int32_t)best * KVR_CAMP_LOGS_PER_STAGE;
    // No room: the search runs again next tick.
    if ((int64_t)stock[LOGS] + logs > ind->capacity.amount[LOGS]) return;
    scene.ss.treesCut++;
    stock[LOGS] += logs;
    kvrMapSetTile(&scene.map, bestCol, bestRow, 0, true);
    // Subtracts instead of clearing, so progress beyond the threshold counts towards the next
    // tree. A fed step of 50 taken one short of the threshold carries 49 over.
    c->cutProgress -= KVR_CAMP_CUT;
    playCut(c, bestCol, bestRow);
}

// ---- [SECTION] commands ----

namespace {

// The camp a command names, or null for another kind of structure; 0x400
// when it is gone.
KVRLoggingCamp* campOf(uint32_t id) {
    KVRStructure* s = kvrStructureByID(id);
    const KVRIndustry* ind = s->industry;
    // Structures that share the camp's industry see the same card, so the card alone doesn't prove
    // a camp. Only the primary structure is one, and only then is the cast below valid.
    if (!ind || ind->card != &loggingCampCard || ind->primary != s) return nullptr;
    return reinterpret_cast<KVRLoggingCamp*>(s);
}

bool handFull() { return scene.cards.hand.count >= scene.ss.cardSlots; }

}  // namespace

void netLCTreeSz(void* payload) {
    const NetLCTreeSz* r = static_cast<const NetLCTreeSz*>(payload);
    KVRLoggingCamp* c = campOf(r->loggingCampID);
    if (!c) return;
    // The window's slider offers no other sizes.
    if (r->minimumTreeSize < KVR_CAMP_PRESERVE_MIN || r->minimumTreeSize > KVR_CAMP_PRESERVE_MAX) {
        fprintf(stderr, "Bad logging camp preserve size %u\n", (unsigned)r->minimumTreeSize);
        return;
    }
    c->preserveSize = r->minimumTreeSize;
}

void netLoggingCampDismantle(void* payload) {
    const NetLoggingCampDismantle* r = static_cast<const NetLoggingCampDismantle*>(payload);
    kvrCheckCorePlaced();
    // Only the camp itself: a storage unit leaning on a camp belongs to the
    // camp's industry but is no camp, and dismantling it must not turn the
    // unit into a card.
    KVRLoggingCamp* c = campOf(r->loggingCamp);
    if (!c) {
        fprintf(stderr, "Logging camp dismantle for wrong structure type: %s\n",
                kvrStructureByID(r->loggingCamp)->disposable.name);
        return;
    }
    // The button makes the same test, but the command may run some ticks after the click, when the
    // hand may have filled up or the lock been set.
    if (handFull() || (scene.ss.controlLocks & LOCK_DISMANTLE)) return;
    // The card comes first: should adding it throw, the camp is still standing. Disposing the
    // primary structure takes the industry with it, stock and attached units included, and c must
    // not be used after that.
    kvrCardAdd(&loggingCampCard);
    dispose(&c->base.disposable);
}

// ---- [SECTION] window ----

namespace {

const char* const PRESERVE_TIP =
    "Low values increase output but cause deforestation.\nHigh values are more sustainable but reduce output.";

// The slider's own state: what the player set last and until when it shows
// that instead of the camp's value (the command's way round the road).
struct LCSlider {
    KVRLoggingCamp* camp;
    int32_t chosen;
    uint64_t holdUntil;
};

uint64_t sliderPosition(const Prop* p, const void*) {
    const LCSlider* s = static_cast<const LCSlider*>(p->data);
    // Until the hold runs out the slider shows the player's choice, afterwards the camp's real
    // value. A command that was refused therefore shows up as the slider going back.
    return (uint32_t)(scene.net.timer < s->holdUntil ? s->chosen : s->camp->preserveSize);
}

void sliderSet(Scroller* sc, int32_t value) {
    LCSlider* s = static_cast<LCSlider*>(sc->component.userData);
    s->chosen = value;
    // Covers the delay of the command plus two ticks. With the timer at 100 and a delay of 5 the
    // choice shows up to tick 106, and from 107 the camp's own value does. Without it the slider
    // would jump back until the command had run.
    s->holdUntil = scene.net.timer + scene.net.commandDelay + 2;
    // In a session one command goes when the button is let go.
    if (scene.net.mode != 0 && guiMouseState(&sc->component, 0) == MOUSE_HELD) return;
    kvrNetAction(&ZEF_TYPE_NetLCTreeSz, NetLCTreeSz{s->camp->base.id, (uint8_t)value});
}

bool dismantleAllowed() { return !handFull() && !(scene.ss.controlLocks & LOCK_DISMANTLE); }

uint64_t dismantleEnabled(const Prop*, const void*) { return dismantleAllowed(); }

uint64_t dismantleTip(const Prop*, const void*) {
    return (uintptr_t)(handFull() ? "Destroy the Logging Camp and create its card.\n(You have no free card slots.)"
                                  : "Destroy the Logging Camp and create its card.\nThis will annihilate all resources "
                                    "in the Logging Camp and all attached storage units.");
}

void dismantleClick(Button* b) {
    const KVRLoggingCamp* c = static_cast<const KVRLoggingCamp*>(b->label.component.userData);
    kvrNetAction(&ZEF_TYPE_NetLoggingCampDismantle, NetLoggingCampDismantle{c->base.id});
}

}  // namespace

namespace {

void campRows(Bar* frame, void* context) {
    KVRLoggingCamp* c = static_cast<KVRLoggingCamp*>(context);
    const uint32_t bg = guiRoot.style ? guiRoot.style->colors[GUI_STYLE_LABEL_BG] : 0xFF000000u;
    IntLabel* label = intLabelNewLExt(LOC, "Preserve trees under size: ", "");
    // Reads the camp's own field, so during a drag the label can still show the old size while the
    // slider already shows the new one.
    label->value = intPtrProp(&c->preserveSize);
    label->label.component.disposable.name = "PreserveSize";
    label->label.component.tooltip.value = (uint64_t)(uintptr_t)PRESERVE_TIP;
    label->label.background = solidBackground(bg);
    // The rows go in at index 2, or at the end of a shorter frame. The index is taken before the
    // first insertion, so the slider lands right below its label: with five parts in the frame
    // they become 2 and 3.
    const size_t at = barCount(frame) < 2 ? barCount(frame) : 2;
    barInsert(frame, at, &label->label.component, 0);
    Scroller* sc = scrollerNewLH(LOC);
    LCSlider* state = static_cast<LCSlider*>(ocallocL(LOC, sizeof(LCSlider)));
    // The slider's state is freed with the scroller, whose callbacks are what use it.
    delOnDispose(&sc->component.disposable, state);
    state->camp = c;
    sc->component.disposable.name = "PreserveSlider";
    sc->component.userData = state;
    sc->component.tooltip.value = (uint64_t)(uintptr_t)PRESERVE_TIP;
    sc->min = intProp(KVR_CAMP_PRESERVE_MIN);
    sc->max = intProp(KVR_CAMP_PRESERVE_MAX);
    sc->position = Prop{0, state, sliderPosition};
    sc->setPosition = sliderSet;
    barInsert(frame, at + 1, &sc->component, 0);
    ActionButton* b = actionButtonNewL(LOC, dismantleClick);
    b->button.label.text.value = (uint64_t)(uintptr_t)"Dismantle";
    b->button.label.component.disposable.name = "Dismantle";
    b->button.label.component.userData = c;
    b->button.label.component.tooltip = Prop{0, nullptr, dismantleTip};
    b->enabled = Prop{0, nullptr, dismantleEnabled};
    barAdd(frame, &b->button.label.component, 0);
}

}  // namespace

void lcSelect(KVRStructure* s, uintptr_t, uintptr_t) {
    // Raising an open window comes first, so that a second click doesn't make another window for
    // the same industry.
    if (!s->industry || kvrIndustryWindowRaise(s->industry)) return;
    kvrIndustryWindowOpenWith(s->industry, campRows, s);
}

// ---- [SECTION] drawing ----

uint32_t lcPileCount(int32_t logs) {
    if (logs <= 0) return 0;
    // Rounds up, so a single unit already shows a pile: 250000 gives 1, 250001 gives 2, and
    // anything above 750000 gives 4. The sum is made in 64 bits because adding to a very large
    // stock could overflow 32.
    const int64_t piles = ((int64_t)logs + 249999) / 250000;
    return piles > 4 ? 4 : (uint32_t)piles;
}

namespace {

bool lcShown(uint32_t list, const void* context) {
    // Lists 0 and 1 are always drawn, lists 2 to 5 are the piles of logs, and higher ones stay
    // hidden. A stock of 300000 makes two piles, so lists 0 to 3 show.
    return list < 2 || (list < 6 && list - 2 < lcPileCount(*static_cast<const int32_t*>(context)));
}

bool hoveredOver(const KVRStructure* s) {
    const KVRView* v = &scene.camera.view;
    // The cursor counts only while the mouse is over the map view itself, so a camp behind a
    // window doesn't light up.
    if (guiRoot.hovered != &v->component) return false;
    const KVRCursor& k = v->cursor;
    return k.x >= s->rect.x && k.x < s->rect.x + s->rect.w && k.y >= s->rect.y && k.y < s->rect.y + s->rect.h;
}

void lcRender(void* self) {
    const KVRLoggingCamp* c = static_cast<const KVRLoggingCamp*>(self);
    const KVRStructure* s = &c->base;
    if (!kvrRectIsVisible(s->rect, s->z, 0.66f)) return;
    const Model* model = &models.structures.loggingCamp;
    if (model->mesh) {
        glColor4f(1, 1, 1, 1);
        glPushMatrix();
        glTranslatef(s->rect.x + 1.5f, s->rect.y + 1.5f, s->z * 0.25f);
        kvrModelDrawLists(model, lcShown, &s->industry->stock.amount[LOGS]);
        glPopMatrix();
    }
    if (hoveredOver(s)) {
        // Texturing has to be off here, or the plain grey lines would be tinted by whatever
        // texture was bound last.
        glDisable(GL_TEXTURE_2D);
        glColor4f(0.75f, 0.75f, 0.75f, 1);
        // Uses the same Fuel test as the search in lcStep, so the outline matches the area a
        // search would cover with the present stock. Change both together.
        kvrPaintLineBoundary(&s->rect, s->industry->stock.amount[FUEL] ? KVR_CAMP_FUEL_RANGE : KVR_CAMP_RANGE);
    }
}

void lcCardPaint(const Card*, Component* picture, const float* tilt) {
    const Model* model = &models.structures.loggingCamp;
    if (!model->mesh) return;
    cardModelBegin(picture->w, picture->h, 3.0f, 1.0f, tilt);
    glColor4f(1, 1, 1, 1);
    kvrModelDrawLists(model, nullptr, nullptr);
    cardGroundRender(0xFF455941, 3.0f);
    cardModelEnd();
}

}  // namespace
