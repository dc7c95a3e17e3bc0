/*
 * Puts a 2 x 2 crude-oil mine on the map and runs it on grid power. The card's KIND leads a build
 * to odBuild and a saved record to oilDerricksRead; both come to oilDerricksNewL and so to
 * oilDerricksInit, which sets up the industry, the map tiles and the tick and render entries. On a
 * tick odStep turns the industry's limits into a draw and the scene's power level into oil, and
 * moves pumpPhase. Rendering takes that phase and poses the one armature twice, once for each
 * pumpjack, drawing right after each pose.
 */
#include "structures/OilDerricks.h"

#include <math.h>
#include <string.h>

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Exception.h"
#include "KVRIO.h"
#include "NameGen.h"
#include "Scene.h"
#include "cards/CardViews.h"
#include "gui/Component.h"
#include "structures/Factory.h"
#include "structures/Industry.h"
#include "tool/StructureBuild.h"

extern "C" const ZefVariable ZEF_DECL_oilDerricksCard;

namespace {

constexpr int32_t SIZE = 2;
constexpr uint32_t VERSION = 1;
constexpr uint32_t TILE_WORD = 0x05C00000;
constexpr uint32_t OIL = 8;  // Crude Oil's ordinal

void derRender(void* self);
void odCardPaint(const Card* card, Component* picture, const float* tilt);
KVRStructure* odBuild(int32_t x, int32_t y) { return kvrFactoryBuild(x, y, oilDerricksNewL); }

const KVRStructureKind KIND = {
    .width = SIZE,
    .height = SIZE,
    .placement = SBT_NORMAL,
    .icon = &spr.icons.resources[OIL],
    .requirement = "Must be placed on a Crude Oil deposit.",
    .depositIcon = &spr.icons.resources[OIL],
    .terrainCheck = structureBuildDepositTest,
    .depositType = 2,
    .build = odBuild,
    .read = oilDerricksRead,
    .hint = "Consumes 50KW of power.",
};

// Null when the armature has no bone of that name; drawUnder then draws the part without a bone
// transform. The pointer goes into pose.bones, so it lasts no longer than the pose.
PoseBone* boneNamed(KVROilDerricks* d, const char* name) {
    const Bone* b = static_cast<const Bone*>(lhMapGet(&d->pose.rest->boneMap, name).v);
    return b ? &d->pose.bones[b->index] : nullptr;
}

}  // namespace

const Card oilDerricksCard = {
    .declaration = &ZEF_DECL_oilDerricksCard.head,
    .title = "Oil Derricks",
    .description = "Extracts Crude Oil using Power. Must be placed on a Crude Oil deposit.",
    .type = CT_INDUSTRY_BUILD,
    .flags = CARD_STRUCTURE,
    .code = 0x20,
    .cost = 10,
    .paint = odCardPaint,
    .activate = structureBuildCardActivate,
    .parameter = &KIND,
    .extraInfo = structureBuildRestrictionWindowNew,
};

// s must be the base of a whole KVROilDerricks: the cast back relies on base lying at its start,
// and the memset clears the full size, not just the base.
void oilDerricksInit(KVRStructure* s, int32_t x, int32_t y, KVRIndustry* ind) {
    KVROilDerricks* d = reinterpret_cast<KVROilDerricks*>(s);
    memset(d, 0, sizeof *d);
    // odStep follows the industry without a null test, so a mine without one is refused before
    // anything is registered.
    if (!ind) THROW(EXC_ARGUMENT, "Oil Derricks require an industry");
    const KVRRect rect{x, y, SIZE, SIZE};
    kvrMineInit(&d->mine, rect, kvrStructureTileTop(x, y), kvrStructureReaderDecl("oilDerricksRead"),
                oilDerricksWrite, &kvrOilDerricksLayers);
    static const char* const WORDS[] = {"Oil Wells", "Oil Derricks", "Oil Rig", "Petroleum", "Crude Oil"};
    kvrStructureNameGenN(s, &nameGenBritish, 5, WORDS);
    kvrIndustryCardAttach(ind, &oilDerricksCard, true);
    s->select = kvrMineSelect;
    // The pose needs the armature; without the assets the derricks pump unseen.
    if (bvhs.oilDerrick.frameCount && bvhs.oilDerrick.bones.count) {
        poseArmatureInit(&d->pose, &bvhs.oilDerrick);
        bindDisposal(&s->disposable, &d->pose.disposable);
        d->front = boneNamed(d, "Front");
        d->pump = boneNamed(d, "Pump");
        d->backConnector = boneNamed(d, "BackConnector");
        d->rotator = boneNamed(d, "Rotator");
    }
    kvrIndustryAdopt(ind, s);
    ind->maxDemand = KVR_DERRICKS_WATTS;
    ind->capacity.amount[OIL] += 1000000;
    ind->powered = 1;
    ind->limitable = 1;
    ind->provide |= RES_OIL;
    s->flags = KVR_FLAGS_INDUSTRY;
    kvrMapSetArea(&scene.map, rect, TILE_WORD, s);
    instanceListAdd(&scene.tickList, &s->disposable, odStep, 2.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.renderList, &s->disposable, derRender, -20.0, INSTANCE_SEQUENCE_AUTO);
}

KVRStructure* oilDerricksNewL(Location loc, int32_t x, int32_t y, KVRIndustry* industry) {
    KVROilDerricks* d =
        kvrStructureNewL<KVROilDerricks>(loc, [&](KVROilDerricks* b) { oilDerricksInit(&b->mine.base, x, y, industry); });
    return &d->mine.base;
}

namespace {

// What each version of the record brought.
enum : uint32_t {
    DERRICKS_SPARE_WORDS = 0,    // two words after the position, read and dropped
    DERRICKS_POSITION_ONLY = 1,  // the position alone
};
static_assert(VERSION == (uint32_t)DERRICKS_POSITION_ONLY);

}  // namespace

KVRStructure* oilDerricksRead(InputStream* in, KVRIndustry* industry) {
    const uint32_t version = kvrIOReadU(in);
    if (version > VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    int32_t xy[2];
    xy[0] = kvrIOReadI(in);
    xy[1] = kvrIOReadI(in);
    // The two old words must still be consumed, or whatever is read next from the stream would
    // start two words early.
    if (version == DERRICKS_SPARE_WORDS) {
        kvrIOReadU(in);
        kvrIOReadU(in);
    }
    if (!industry) THROW(EXC_FORMAT, "Oil Derricks require an industry");
    kvrStructureBoundsCheck(xy[0], xy[1], SIZE, SIZE);
    return oilDerricksNewL(LOC, xy[0], xy[1], industry);
}

void oilDerricksWrite(KVRStructure* s, OutputStream* out) { kvrMineWritePosition(s, out, VERSION); }

namespace {

// Moves rate by at most step and stops at target, never past it: 0.995 towards 1 by 1/60 gives
// exactly 1.
double towards(double rate, double target, double step) {
    return rate > target ? fmax(rate - step, target) : fmin(rate + step, target);
}

}  // namespace

// Three caps bound the tick's units: free stock room, oil left in the deposit, and the power
// limit's share (of 255) of the speed. The draw follows from the units wanted; the output is then
// the power level's share of the speed, held to those units. With speed 100, powerLimit 128 and
// ample room and oil, 128 x 100 / 255 gives 50 units and a draw of 50 x 50000 / 100 = 25000 W; at
// level 51 only 20 units come out.
void odStep(void* self) {
    KVROilDerricks* d = static_cast<KVROilDerricks*>(self);
    KVRMine* m = &d->mine;
    KVRIndustry* ind = m->base.industry;
    const uint32_t s = m->speed;
    if (s != 0) {
        // The signed 64-bit difference lets a stock above capacity count as no room instead of
        // wrapping to a huge unsigned figure.
        const int64_t space = (int64_t)ind->capacity.amount[OIL] - ind->stock.amount[OIL];
        uint64_t units = space > 0 ? (uint64_t)space : 0;
        if (m->remaining < units) units = m->remaining;
        const uint64_t allowed = (uint64_t)ind->powerLimit * s / 255;
        if (allowed < units) units = allowed;
        ind->drawn = (uint32_t)(units * KVR_DERRICKS_WATTS / s);
        scene.power.demand += ind->drawn;
        scene.power.kindDemand[8 + OIL] += ind->drawn;
        uint64_t produced = (uint64_t)scene.power.level * s / 255;
        if (units < produced) produced = units;
        if (produced > 0) {
            scene.ss.petroleumProduced += produced;
            ind->stock.amount[OIL] += (int32_t)produced;
            kvrMineExtract(m, (uint32_t)produced);
            d->pumpRate = towards(d->pumpRate, 1.0, 1.0 / 60);
        } else {
            d->pumpRate = towards(d->pumpRate, 0.0, 1.0 / 120);
        }
    } else {
        d->pumpRate = towards(d->pumpRate, 0.0, 1.0 / 120);
        ind->drawn = 0;
    }
    d->pumpPhase = fmod(d->pumpPhase + d->pumpRate, 180.0);
}

// Blends two neighbouring frames, starting one frame on from the phase and wrapping at the end.
// With 180 frames, phase 179.25 gives p = 180.25: frame 0 blended a quarter towards frame 1.
// Without a loaded armature rest is still null from the init's memset, and the bones are left
// alone.
void odPose(KVROilDerricks* d, double phase) {
    const RestArmature* rest = d->pose.rest;
    if (!rest || !rest->frameCount) return;
    const double p = phase + 1;
    const uint32_t frame = (uint32_t)p % rest->frameCount;
    const uint32_t next = (frame + 1) % rest->frameCount;
    // Parents first: the bones are kept depth first.
    for (size_t i = 0; i < rest->bones.count; i++)
        poseBoneTransformExt(&d->pose.bones[i], frame, false, next, false, p - floor(p));
}

namespace {

void drawUnder(const PoseBone* bone, const Model* model) {
    if (!model->mesh) return;
    glPushMatrix();
    if (bone) glMultMatrixf(reinterpret_cast<const float*>(bone->matrix));
    kvrModelDrawLists(model, nullptr, nullptr);
    glPopMatrix();
}

void derRenderImpl(const KVROilDerricks* d) {
    const auto& parts = models.structures.oilDerrick;
    if (parts.body.mesh) kvrModelDrawLists(&parts.body, nullptr, nullptr);
    drawUnder(d->front, &parts.arm);
    drawUnder(d->backConnector, &parts.hinge);
    drawUnder(d->pump, &parts.pump);
    drawUnder(d->rotator, &parts.rotator);
}

void derRender(void* self) {
    KVROilDerricks* d = static_cast<KVROilDerricks*>(self);
    const KVRStructure* s = &d->mine.base;
    if (!kvrRectIsVisible(s->rect, s->z, 1.0f)) return;
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glTranslatef(s->rect.x + 1.0f, s->rect.y + 1.0f, s->z * 0.25f);
    if (models.structures.oilDerrick.frame.mesh) kvrModelDrawLists(&models.structures.oilDerrick.frame, nullptr, nullptr);
    odPose(d, d->pumpPhase);
    derRenderImpl(d);
    glTranslatef(-0.75f, 0, 0);
    // Both pumpjacks share one pose, so the second may be posed only after the first is drawn. It
    // runs 60 of 180 units, a third of a cycle, ahead: phase 150 gives 30.
    odPose(d, fmod(d->pumpPhase + 60, 180.0));
    derRenderImpl(d);
    glPopMatrix();
}

void odCardPaint(const Card*, Component* picture, const float* tilt) {
    const auto& parts = models.structures.oilDerrick;
    cardModelBegin(picture->w, picture->h, 2.0f, 1.0f, tilt);
    glColor4f(1, 1, 1, 1);
    for (const Model* m : {&parts.frame, &parts.body, &parts.arm, &parts.hinge, &parts.pump, &parts.rotator})
        if (m->mesh) kvrModelDrawLists(m, nullptr, nullptr);
    glTranslatef(-0.75f, 0, 0);
    // The frame is left out this time, since one frame serves both pumpjacks.
    for (const Model* m : {&parts.body, &parts.arm, &parts.hinge, &parts.pump, &parts.rotator})
        if (m->mesh) kvrModelDrawLists(m, nullptr, nullptr);
    cardGroundRender(0xFF455941, 2.0f);
    cardModelEnd();
}

}  // namespace
