/*
 * Keeps the town's houses: their type table, their effect on the town's industry, their drawing
 * and their save record. New and loaded houses alike pass through houseInit, which raises the
 * industry's draw, capacities and counters and registers houseDisposed to take the same amounts
 * back. Demolition and explosion meet in lose, which angers the town and disposes the house.
 * Drawing replays two display lists per house, while the texture is bound outside them from colour
 * variants that houseColorInit creates at start-up and houseColorPaint fills later.
 */
#include "structures/House.h"

#include <string.h>

#include <GL/gl.h>

#include "Achievements.h"
#include "AssetCatalogues.h"
#include "Colorize.h"
#include "EventLog.h"
#include "Exception.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "KVRIO.h"
#include "Main.h"
#include "Scene.h"
#include "Views.h"
#include "structures/TownHall.h"

namespace {

// Positions in Stash.amount, not the RES_ bits that kvrIndustryProcess takes.
constexpr uint32_t ORD_METAL = 1, ORD_GLASS = 3, ORD_LUMBER = 5, ORD_FOOD = 7, ORD_CEMENT = 11, ORD_GOODS = 13,
                   ORD_WASTE = 14;

// Glass, Cement, Metal, Lumber in thousandths.
constexpr Stash cost(int32_t glass, int32_t cement, int32_t metal, int32_t lumber) {
    Stash s = {};
    s.amount[ORD_GLASS] = glass;
    s.amount[ORD_CEMENT] = cement;
    s.amount[ORD_METAL] = metal;
    s.amount[ORD_LUMBER] = lumber;
    return s;
}

// Has to run after a type counter has changed, since it reads all of them back from the industry.
void recountDiversity(KVRIndustry* ind) {
    uint64_t counts[KVR_HOUSE_TYPE_COUNT];
    for (uint32_t t = 0; t < KVR_HOUSE_TYPE_COUNT; t++) counts[t] = kvrTownCounter(ind, kvrHouseTypes[t].name);
    kvrTownCounterSet(ind, KVR_HOUSE_DIVERSITY, kvrHouseDiversity(counts));
}

// Called with 1 when a house is made and -1 when it goes, so the two must use equal amounts. The
// draw is unsigned: for -1 the cast wraps, and adding it modulo 2^32 takes 30000 W off again.
void addCapacities(KVRIndustry* ind, int32_t sign) {
    ind->drawn += (uint32_t)(sign * (int32_t)KVR_HOUSE_WATTS);
    ind->capacity.amount[ORD_FOOD] += sign * 1000;
    ind->capacity.amount[ORD_GOODS] += sign * 3333;
    ind->capacity.amount[ORD_WASTE] += sign * 1000;
}

// Mirrors the bookkeeping of houseInit; whatever is added there per house has to be taken back
// here.
void houseDisposed(Listener*, void* source, int) {
    KVRHouse* h = static_cast<KVRHouse*>(source);
    // The lists are released before the early return below, so they go even when the industry is
    // already gone.
    if (h->displayLists) glDeleteLists(h->displayLists, 2);
    h->displayLists = 0;
    KVRIndustry* ind = h->base.industry;
    // The tallies belong to the industry, so there is nothing left to correct once it is no longer
    // live.
    if (!ind || !disposableIsLive(&ind->disposable)) return;
    addCapacities(ind, -1);
    kvrTownCounterSet(ind, KVR_HOUSE_COUNT, kvrTownCounter(ind, KVR_HOUSE_COUNT) - 1);
    const char* name = kvrHouseTypes[h->type].name;
    kvrTownCounterSet(ind, name, kvrTownCounter(ind, name) - 1);
    recountDiversity(ind);
}

// The two lists of a house: its model placed and turned on the tile, and its
// billboard standing diagonally across the tile. Compiled once; a house made
// without a context (no lists to be had) compiles when it is first drawn.
// GL errors are left to the frame: building a house is part of the
// simulation and must not depend on the driver.
void compileLists(KVRHouse* h) {
    // Position, height, type and rotation are fixed in the lists at this point; a house that
    // changed one of them would need new lists. The colour is not in them, because houseRender
    // binds the texture before calling a list.
    h->displayLists = glGenLists(2);
    // The zero stays in displayLists, which makes houseRender try again.
    if (!h->displayLists) return;
    const KVRStructure* s = &h->base;
    const KVRHouseType* type = &kvrHouseTypes[h->type];
    const float cx = s->rect.x + 0.5f, cy = s->rect.y + 0.5f, z0 = s->z * 0.25f;
    glNewList(h->displayLists, GL_COMPILE);
    glPushMatrix();
    glTranslatef(cx, cy, z0);
    // OpenGL applies the last transform first: the model turns about its own origin by a quarter
    // turn per rotation step and is then moved to the tile's centre.
    glRotatef(-90.0f * (float)h->rotation, 0, 0, 1);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    // The model's own lists, without its materials: the house binds the
    // texture of its colour scheme.
    if (const OVO* mesh = type->model->mesh)
        for (uint32_t i = 0; i < mesh->primitiveListCount; i++) glCallList(type->model->listBase + i);
    // The alpha test is on only inside the list, so it does not leak into whatever is drawn next.
    glDisable(GL_ALPHA_TEST);
    glPopMatrix();
    glEndList();
    const Sprite* r = &type->billboard[h->rotation];
    glNewList(h->displayLists + 1, GL_COMPILE);
    glNormal3f(0, 0, 1);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    // The strip runs bottom, top, bottom, top. For tile (10, 20) the centre is (10.5, 20.5) and
    // the picture spans from (9.437, 20.5) to (10.5, 21.563), about 1.5 wide and 1.73 high. v + dv
    // lies on the ground and v at the top.
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(r->u + r->du, r->v + r->dv);
    glVertex3f(cx - 1.063f, cy, z0);
    glTexCoord2f(r->u + r->du, r->v);
    glVertex3f(cx - 1.063f, cy, z0 + 1.73f);
    glTexCoord2f(r->u, r->v + r->dv);
    glVertex3f(cx, cy + 1.063f, z0);
    glTexCoord2f(r->u, r->v);
    glVertex3f(cx, cy + 1.063f, z0 + 1.73f);
    glEnd();
    glDisable(GL_ALPHA_TEST);
    glEndList();
}

// The anger of a lost house, the disposal and the message once per cooldown.
void lose(KVRHouse* h) {
    KVRTownHall* hall = kvrTownHall();
    if (hall) kvrTownAngerHouseLost(hall);
    // Triggers houseDisposed, which takes the house out of the counters; h is not used after this.
    dispose(&h->base.disposable);
    // Only the message waits for the cooldown. Ten houses lost at once add their anger ten times
    // but log one line.
    if (hall && hall->angerCooldown == 0) {
        kvrTownLogF(hall, KVREVQ_ANGRY, "Citizens are angered by the destruction of houses");
        hall->angerCooldown = KVR_TOWN_ANGER_COOLDOWN;
    }
}

}  // namespace

// The index is the type number that houses hold and saves store, so rows may be added at the end
// but not reordered. Costs are in thousandths: cost(1000, 10000, 0, 0) is 1 Glass and 10 Cement.
// The two empty braces are the colour variants, which stay zero until houseColorInit fills them,
// so the table cannot be const.
KVRHouseType kvrHouseTypes[KVR_HOUSE_TYPE_COUNT] = {
    {0, "HOUSE_TYPE_GC0", cost(1000, 10000, 0, 0), &models.structures.house.houseGC0,
     &tex.structures.house.houseGC0, spr.house.gc0, &images.structures.house.houseGC0, &images.house.gc0, {}, {}},
    {1, "HOUSE_TYPE_GC1", cost(1000, 10000, 0, 0), &models.structures.house.houseGC1,
     &tex.structures.house.houseGC1, spr.house.gc1, &images.structures.house.houseGC1, &images.house.gc1, {}, {}},
    {2, "HOUSE_TYPE_GM0", cost(1000, 0, 10000, 0), &models.structures.house.houseGM0,
     &tex.structures.house.houseGM0, spr.house.gm0, &images.structures.house.houseGM0, &images.house.gm0, {}, {}},
    {3, "HOUSE_TYPE_GM1", cost(1000, 0, 10000, 0), &models.structures.house.houseGM1,
     &tex.structures.house.houseGM1, spr.house.gm1, &images.structures.house.houseGM1, &images.house.gm1, {}, {}},
    {4, "HOUSE_TYPE_GW0", cost(1000, 0, 0, 20000), &models.structures.house.houseGW0,
     &tex.structures.house.houseGW0, spr.house.gw0, &images.structures.house.houseGW0, &images.house.gw0, {}, {}},
    {5, "HOUSE_TYPE_GW1", cost(1000, 0, 0, 20000), &models.structures.house.houseGW1,
     &tex.structures.house.houseGW1, spr.house.gw1, &images.structures.house.houseGW1, &images.house.gw1, {}, {}},
    {6, "HOUSE_TYPE_GCW0", cost(1000, 2500, 0, 15000), &models.structures.house.houseGCW0,
     &tex.structures.house.houseGCW0, spr.house.gcw0, &images.structures.house.houseGCW0, &images.house.gcw0, {},
     {}},
    {7, "HOUSE_TYPE_GCW1", cost(1000, 2500, 0, 15000), &models.structures.house.houseGCW1,
     &tex.structures.house.houseGCW1, spr.house.gcw1, &images.structures.house.houseGCW1, &images.house.gcw1, {},
     {}},
    {8, "HOUSE_TYPE_GCM0", cost(1000, 5000, 5000, 0), &models.structures.house.houseGCM0,
     &tex.structures.house.houseGCM0, spr.house.gcm0, &images.structures.house.houseGCM0, &images.house.gcm0, {},
     {}},
    {9, "HOUSE_TYPE_GCM1", cost(1000, 5000, 5000, 0), &models.structures.house.houseGCM1,
     &tex.structures.house.houseGCM1, spr.house.gcm1, &images.structures.house.houseGCM1, &images.house.gcm1, {},
     {}},
    {10, "HOUSE_TYPE_GMW0", cost(1000, 0, 2500, 15000), &models.structures.house.houseGMW0,
     &tex.structures.house.houseGMW0, spr.house.gmw0, &images.structures.house.houseGMW0, &images.house.gmw0, {},
     {}},
    {11, "HOUSE_TYPE_GMW1", cost(1000, 0, 2500, 15000), &models.structures.house.houseGMW1,
     &tex.structures.house.houseGMW1, spr.house.gmw1, &images.structures.house.houseGMW1, &images.house.gmw1, {},
     {}},
    {12, "HOUSE_TYPE_GCMW0", cost(1000, 2500, 2500, 10000), &models.structures.house.houseGCMW0,
     &tex.structures.house.houseGCMW0, spr.house.gcmw0, &images.structures.house.houseGCMW0, &images.house.gcmw0,
     {}, {}},
    {13, "HOUSE_TYPE_GCMW1", cost(1000, 2500, 2500, 10000), &models.structures.house.houseGCMW1,
     &tex.structures.house.houseGCMW1, spr.house.gcmw1, &images.structures.house.houseGCMW1, &images.house.gcmw1,
     {}, {}},
};

int32_t houseTypeValidate(uint32_t value) { return value < KVR_HOUSE_TYPE_COUNT ? (int32_t)value : -1; }

const char* houseTypeToString(uint32_t value) {
    return value < KVR_HOUSE_TYPE_COUNT ? kvrHouseTypes[value].name : "Invalid HouseType";
}

uint32_t houseTypeFromString(const char* name) {
    for (uint32_t t = 0; t < KVR_HOUSE_TYPE_COUNT; t++)
        if (!strcmp(kvrHouseTypes[t].name, name)) return t;
    // 0 is also the value of HOUSE_TYPE_GC0, so a caller cannot tell an unknown name from that
    // type.
    return 0;
}

// Grows with the number of types present and with how evenly they are spread. Ten houses of each
// of the 14 types give 2 * 140 * 14 / (14 * 10) = 28, the highest result; a single type gives 2 /
// 14, which rounds down to 0.
uint64_t kvrHouseDiversity(const uint64_t counts[KVR_HOUSE_TYPE_COUNT]) {
    uint64_t sum = 0, present = 0, maxCount = 0;
    for (uint32_t t = 0; t < KVR_HOUSE_TYPE_COUNT; t++) {
        sum += counts[t];
        present += counts[t] != 0;
        if (counts[t] > maxCount) maxCount = counts[t];
    }
    // Multiplies everything before the one division so that rounding happens once; the test on
    // maxCount avoids dividing by zero in a town without houses.
    return maxCount ? (2 * sum * present) / (14 * maxCount) : 0;
}

// ---- [SECTION] life cycle ----

void houseInit(KVRHouse* h, int32_t x, int32_t y, uint32_t type, uint32_t colour, uint32_t rotation,
               KVRIndustry* ind) {
    memset(h, 0, sizeof *h);
    if (!ind) THROW(EXC_ARGUMENT, "A house requires an industry");
    // All three index fixed tables later on, so they are checked before anything is registered.
    // They are unsigned, which makes the upper limit enough.
    if (type >= KVR_HOUSE_TYPE_COUNT || colour > 3 || rotation > 3)
        THROW(EXC_ARGUMENT, "Bad house %u/%u/%u", type, colour, rotation);
    KVRStructure* s = &h->base;
    const KVRRect rect{x, y, 1, 1};
    kvrStructureInit(s, rect, kvrStructureTileTop(x, y), kvrStructureReaderDecl("houseRead"), houseWrite);
    s->industry = ind;
    s->disposable.name = "House";
    s->flags = KVR_FLAGS_HOUSE;
    s->demolish = houseDemolish;
    s->destroy = houseExplode;
    s->select = kvrTownWindowSelect;
    h->type = type;
    h->colour = colour;
    h->rotation = rotation;
    // Ties the house to the industry's lifetime: it is disposed along with it.
    bindDisposal(&ind->disposable, &s->disposable);
    addCapacities(ind, 1);
    // The count without this house: 300 here means that the 301st is being made.
    const uint64_t before = kvrTownCounter(ind, KVR_HOUSE_COUNT);
    kvrTownCounterSet(ind, KVR_HOUSE_COUNT, before + 1);
    // Without a hall (a house read before it) there is no band or anger to judge by.
    const KVRTownHall* hall = kvrTownHall();
    if (hall) {
        if (before >= 300 && kvrMapHeightBand(&scene.map, hall->base.z) > 2) sceneEarnAchievement(KVR_ACHIEVEMENT_SNOW_TOWN);
        if (before >= 600 && hall->maxAngerPercent == 0) sceneEarnAchievement(KVR_ACHIEVEMENT_UTOPIA);
    }
    const char* name = kvrHouseTypes[type].name;
    kvrTownCounterSet(ind, name, kvrTownCounter(ind, name) + 1);
    recountDiversity(ind);
    // Registered once the counters are raised, so that a disposal takes back amounts that were
    // really added.
    listenerAdd(&s->disposable.listeners, nullptr, houseDisposed, nullptr, nullptr, 0, 0);
    kvrMapSetArea(&scene.map, rect, KVR_HOUSE_WORD, s);
    compileLists(h);
    // Each type gets a priority of its own between -11 and -12: type 0 has -11.0 and type 13 about
    // -11.051.
    instanceListAdd(&scene.renderList, &s->disposable, houseRender, -11.0 - type / 256.0, INSTANCE_SEQUENCE_AUTO);
}

KVRHouse* houseNewL(Location loc, int32_t x, int32_t y, uint32_t type, uint32_t colour, uint32_t rotation,
                    KVRIndustry* industry) {
    return kvrStructureNewL<KVRHouse>(loc,
                                      [&](KVRHouse* h) { houseInit(h, x, y, type, colour, rotation, industry); });
}

// With a quote the call only reports and the house stays. A HOUSE_TYPE_GM0 takes 10000 off the
// quote's Metal, while a type without Metal leaves it as it was. Without a quote the house is
// lost.
uint32_t houseDemolish(KVRStructure* s, Stash* quote) {
    KVRHouse* h = reinterpret_cast<KVRHouse*>(s);
    if (quote) {
        quote->amount[ORD_METAL] -= kvrHouseTypes[h->type].cost.amount[ORD_METAL];
        return 0;
    }
    lose(h);
    return 0;
}

void houseExplode(KVRStructure* s) {
    // The blast comes first because it needs the tile from the house, which lose disposes.
    kvrMapExplodeTile(&scene.map, s->rect.x, s->rect.y);
    lose(reinterpret_cast<KVRHouse*>(s));
}

// ---- [SECTION] drawing ----

void houseRender(void* self) {
    KVRHouse* h = static_cast<KVRHouse*>(self);
    const KVRStructure* s = &h->base;
    // Tested before the lists, so a house still without them is compiled only when it comes into
    // view.
    if (!kvrRectIsVisible(s->rect, s->z, 1.0f)) return;
    if (!h->displayLists) compileLists(h);
    if (!h->displayLists) return;
    KVRHouseType* type = &kvrHouseTypes[h->type];
    // The angle is compared exactly, so the slightest turn of the view brings back the models; a
    // zoom of just 24.0 still shows them too.
    const bool far = f64PropRead(&scene.camera.view.angle) == 0.0 && f64PropRead(&scene.camera.view.zoom) > 24.0;
    // The recoloured texture, or the plain one where the schemes were not made.
    if (far) {
        // A glName of 0 means that this variant was never created. The plain billboard's texture
        // comes from the sprite of the house's rotation.
        if (type->billboards[h->colour].glName) texBind(&type->billboards[h->colour]);
        else if (type->billboard[h->rotation].tex) texBind(type->billboard[h->rotation].tex);
        glCallList(h->displayLists + 1);
    } else {
        if (type->textures[h->colour].glName) texBind(&type->textures[h->colour]);
        else if (type->texture->glName) texBind(type->texture);
        glCallList(h->displayLists);
    }
}

namespace {

// The recoloured pictures, which only a game draws.
void houseColorPaint(void) {
    const LodePNGImage* palette = &images.structures.house.palette;
    for (uint32_t t = 0; t < KVR_HOUSE_TYPE_COUNT; t++) {
        KVRHouseType* type = &kvrHouseTypes[t];
        for (uint32_t k = 0; k < 4; k++) {
            // Scheme k starts at byte 9 * k, so the last one reads bytes 27 to 35; that is why
            // houseColorInit asks for at least 36.
            const uint8_t* entry = palette->data + 9 * k;
            if (type->image->data) texImageColorize(&type->textures[k], type->image, entry);
            if (type->billboardImage->data) texImageColorize(&type->billboards[k], type->billboardImage, entry);
        }
    }
}

}  // namespace

void houseColorInit(Disposable* mainDisp) {
    // Static because the binding to mainDisp and the textures' bindings to it outlive this call;
    // disposing it releases all the variants together.
    static Disposable owner;
    disposableInitL(LOC, &owner, nullptr);
    owner.name = "houseColorOwner";
    bindDisposal(mainDisp, &owner);
    const LodePNGImage* palette = &images.structures.house.palette;
    // Without the decoded palette (no assets loaded) the houses keep the plain textures.
    if (!palette->data || palette->width * palette->height * 3 < 36) return;
    // Makes 14 * 4 * 2 = 112 textures. When the return above skips this, their glName stays 0 and
    // houseRender falls back to the plain ones.
    for (uint32_t t = 0; t < KVR_HOUSE_TYPE_COUNT; t++) {
        KVRHouseType* type = &kvrHouseTypes[t];
        for (uint32_t k = 0; k < 4; k++) {
            texInit(&type->textures[k], TT_TEXTURE_2D, TSA_REPEAT);
            bindDisposal(&owner, &type->textures[k].disposable);
            type->textures[k].disposable.name = "House Texture";
            texInit(&type->billboards[k], TT_TEXTURE_2D, TSA_LINEAR_REPEAT);
            bindDisposal(&owner, &type->billboards[k].disposable);
            type->billboards[k].disposable.name = "House Billboard";
        }
    }
    // Only the painting is put off; the texture objects exist from here on.
    kvrStartUpLater(houseColorPaint);
}

// ---- [SECTION] saves ----

void houseWrite(KVRStructure* s, OutputStream* out) {
    const KVRHouse* h = reinterpret_cast<const KVRHouse*>(s);
    // The order has to match houseRead. The height is not stored: houseInit takes it from the tile
    // again.
    kvrIOWriteU(out, KVR_HOUSE_VERSION);
    kvrIOWriteI(out, s->rect.x);
    kvrIOWriteI(out, s->rect.y);
    kvrIOWriteU(out, h->type);
    kvrIOWriteU(out, h->colour);
    kvrIOWriteU(out, h->rotation);
}

KVRStructure* houseRead(InputStream* in, KVRIndustry* ind) {
    const uint32_t version = kvrIOReadU(in);
    if (version != KVR_HOUSE_VERSION) THROW(EXC_FORMAT, "Unsupported version %u", version);
    const int32_t x = kvrIOReadI(in), y = kvrIOReadI(in);
    // Declarators are evaluated from left to right, so the fields are read in the order in which
    // houseWrite put them.
    const uint32_t type = kvrIOReadU(in), colour = kvrIOReadU(in), rotation = kvrIOReadU(in);
    // houseInit makes the same checks but throws EXC_ARGUMENT; a bad record has to surface as
    // EXC_FORMAT.
    if (type >= KVR_HOUSE_TYPE_COUNT) THROW(EXC_FORMAT, "Bad house type %u", type);
    if (colour > 3 || rotation > 3) THROW(EXC_FORMAT, "Bad house colour %u or rotation %u", colour, rotation);
    if (!ind) THROW(EXC_FORMAT, "A house requires an industry");
    // Has to come before houseNewL, as houseInit looks up the tile at (x, y).
    kvrStructureBoundsCheck(x, y, 1, 1);
    return &houseNewL(LOC, x, y, type, colour, rotation, ind)->base;
}
