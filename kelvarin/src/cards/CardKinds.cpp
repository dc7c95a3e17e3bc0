#include "cards/CardKinds.h"

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "Scene.h"
#include "gui/Desktop.h"
#include "gui/Label.h"
#include "gui/Window.h"
#include "structures/Factory.h"

extern "C" const ZefVariable ZEF_DECL_addCardSlot;
extern "C" const ZefVariable ZEF_DECL_resourceAid;
extern "C" const ZefVariable ZEF_DECL_reputationUp;
extern "C" const ZefVariable ZEF_DECL_reputationMultiplier;
extern "C" const ZefVariable ZEF_DECL_removeStigma;
extern "C" const ZefVariable ZEF_DECL_findDeposits;
extern "C" const ZefVariable ZEF_DECL_industrialAid;
extern "C" const ZefVariable ZEF_DECL_reduceIndustryDistance;
extern "C" const ZefVariable ZEF_DECL_increaseTrainStationRange;
extern "C" const ZefVariable ZEF_DECL_increaseTrainLoadingSpeed;
extern "C" const ZefVariable ZEF_DECL_moveIndustry;
extern "C" const ZefVariable ZEF_DECL_anyExport;
extern "C" const ZefVariable ZEF_DECL_industryMetaAny;
extern "C" const ZefVariable ZEF_DECL_powerMetaAny;
extern "C" const ZefVariable ZEF_DECL_resourceMetaAny;
extern "C" const ZefVariable ZEF_DECL_importOre;
extern "C" const ZefVariable ZEF_DECL_importMetal;
extern "C" const ZefVariable ZEF_DECL_importMinerals;
extern "C" const ZefVariable ZEF_DECL_importGlass;
extern "C" const ZefVariable ZEF_DECL_importLogs;
extern "C" const ZefVariable ZEF_DECL_importLumber;
extern "C" const ZefVariable ZEF_DECL_importProduce;
extern "C" const ZefVariable ZEF_DECL_importFood;
extern "C" const ZefVariable ZEF_DECL_importOil;
extern "C" const ZefVariable ZEF_DECL_importFuel;
extern "C" const ZefVariable ZEF_DECL_importSemiconductors;
extern "C" const ZefVariable ZEF_DECL_importCement;
extern "C" const ZefVariable ZEF_DECL_importExplosives;
extern "C" const ZefVariable ZEF_DECL_importGoods;
extern "C" const ZefVariable ZEF_DECL_importWaste;
extern "C" const ZefVariable ZEF_DECL_importPlastics;

namespace {

// The picture: a catalogue model on the ground plate.
void paintModel(const Model* model, Component* picture, const float* tilt) {
    cardModelBegin(picture->w, picture->h, 4.0f, 2.0f, tilt);
    if (model->mesh) {
        glColor4f(1, 1, 1, 1);
        kvrModelDrawLists(model, nullptr, nullptr);
    }
    cardGroundRender(0xFF808080, 4.0f);
    cardModelEnd();
}

bool availableStandIn(const Card*) { return true; }

Component* extraInfoStandIn(const Card* card) {
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        w->component.disposable.name = "CardInformation";
        windowSetTitle(w, card->title);
        Label* l = labelNewL(LOC);
        l->text = ptrProp(card->description);
        l->wrapWidth = 240;
        barAdd(&w->frame, &l->component, 0);
    } END_TRY
    return &w->component;
}

void paint_addCardSlot(const Card*, Component* p, const float* t) { paintModel(&models.cardSlot, p, t); }
void paint_resourceAid(const Card*, Component* p, const float* t) { paintModel(&models.resources.any, p, t); }
void paint_reputationUp(const Card*, Component* p, const float* t) { paintModel(&models.stars, p, t); }
void paint_reputationMultiplier(const Card*, Component* p, const float* t) { paintModel(&models.star, p, t); }
void paint_removeStigma(const Card*, Component* p, const float* t) { paintModel(&models.stigma, p, t); }
void paint_findDeposits(const Card*, Component* p, const float* t) { paintModel(&models.depositMarker, p, t); }
void paint_industrialAid(const Card*, Component* p, const float* t) { paintModel(&models.structures.anyIndustry, p, t); }
void paint_reduceIndustryDistance(const Card*, Component* p, const float* t) { paintModel(&models.structures.anyIndustry, p, t); }
void paint_increaseTrainStationRange(const Card*, Component* p, const float* t) { paintModel(&models.freight, p, t); }
void paint_increaseTrainLoadingSpeed(const Card*, Component* p, const float* t) { paintModel(&models.freight, p, t); }
void paint_moveIndustry(const Card*, Component* p, const float* t) { paintModel(&models.structures.anyIndustry, p, t); }
void paint_anyExport(const Card*, Component* p, const float* t) { paintModel(&models.anyExport, p, t); }
void paint_industryMetaAny(const Card*, Component* p, const float* t) { paintModel(&models.structures.anyIndustry, p, t); }
void paint_powerMetaAny(const Card*, Component* p, const float* t) { paintModel(&models.structures.anyPower, p, t); }
void paint_resourceMetaAny(const Card*, Component* p, const float* t) { paintModel(&models.resources.any, p, t); }
void paint_importOre(const Card*, Component* p, const float* t) { paintModel(&models.resources.ore, p, t); }
void paint_importMetal(const Card*, Component* p, const float* t) { paintModel(&models.resources.metal, p, t); }
void paint_importMinerals(const Card*, Component* p, const float* t) { paintModel(&models.resources.minerals, p, t); }
void paint_importGlass(const Card*, Component* p, const float* t) { paintModel(&models.resources.glass, p, t); }
void paint_importLogs(const Card*, Component* p, const float* t) { paintModel(&models.resources.logs, p, t); }
void paint_importLumber(const Card*, Component* p, const float* t) { paintModel(&models.resources.lumber, p, t); }
void paint_importProduce(const Card*, Component* p, const float* t) { paintModel(&models.resources.produce, p, t); }
void paint_importFood(const Card*, Component* p, const float* t) { paintModel(&models.resources.food, p, t); }
void paint_importOil(const Card*, Component* p, const float* t) { paintModel(&models.resources.oil, p, t); }
void paint_importFuel(const Card*, Component* p, const float* t) { paintModel(&models.resources.fuel, p, t); }
void paint_importSemiconductors(const Card*, Component* p, const float* t) { paintModel(&models.resources.semiconductors, p, t); }
void paint_importCement(const Card*, Component* p, const float* t) { paintModel(&models.resources.cement, p, t); }
void paint_importExplosives(const Card*, Component* p, const float* t) { paintModel(&models.resources.explosives, p, t); }
void paint_importGoods(const Card*, Component* p, const float* t) { paintModel(&models.resources.goods, p, t); }
void paint_importWaste(const Card*, Component* p, const float* t) { paintModel(&models.resources.waste, p, t); }
void paint_importPlastics(const Card*, Component* p, const float* t) { paintModel(&models.resources.plastics, p, t); }

}  // namespace

void cardStandInActivate(void* instance, Component* source) {
    CardInstance* card = static_cast<CardInstance*>(instance);
    Window* w = windowNewL(LOC);
    TRY {
        FINALLY(EXC_ANY, disposeV, &w->component.disposable);
        windowSetTitle(w, card->card->title);
        Label* l = labelNewL(LOC);
        l->text = ptrProp(card->card->description);
        l->wrapWidth = 240;
        barAdd(&w->frame, &l->component, 0);
        Label* note = labelNewL(LOC);
        note->component.disposable.name = "CardNotYet";
        note->text = ptrProp("This card cannot be played yet.");
        barAdd(&w->frame, &note->component, 0);
        if (scene.desktop) desktopAdd(scene.desktop, w);
        if (source) windowSetAnchor(w, source);
        kvrCardWindowSet(card, &w->component);
    } END_TRY
}

const Card addCardSlot = {
    .declaration = &ZEF_DECL_addCardSlot.head,
    .title = "Powerful Official",
    .description = "Prove that you can be trusted to wield more power. Gain +1 card slot and +1 bonus card draw.",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 25,
    .paint = paint_addCardSlot,
    .activate = cardStandInActivate,
    .available = availableStandIn,
};
const Card resourceAid = {
    .declaration = &ZEF_DECL_resourceAid.head,
    .title = "Resource Aid",
    .description = "Request resources to build infrastructure, quickly. Choose 2 resource import contracts to activate next cycle.",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 25,
    .paint = paint_resourceAid,
    .activate = cardStandInActivate,
    .available = availableStandIn,
};
const Card reputationUp = {
    .declaration = &ZEF_DECL_reputationUp.head,
    .title = "Public Address",
    .description = "Deliver a speech that inspires trust in your abilities. Gain 30 reputation now or 60 next cycle.",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 50,
    .paint = paint_reputationUp,
    .activate = cardStandInActivate,
};
const Card reputationMultiplier = {
    .declaration = &ZEF_DECL_reputationMultiplier.head,
    .title = "Campaign Promises",
    .description = "Draw attention to your goals. Multiply reputation effects for a limited time.",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 25,
    .paint = paint_reputationMultiplier,
    .activate = cardStandInActivate,
};
const Card removeStigma = {
    .declaration = &ZEF_DECL_removeStigma.head,
    .title = "PR Campaign",
    .description = "Convince the public your achievements outweigh your failures. Can remove stigma.",
    .type = CT_EVENT,
    .code = 0x00,
    .cost = 25,
    .paint = paint_removeStigma,
    .activate = cardStandInActivate,
};
const Card findDeposits = {
    .declaration = &ZEF_DECL_findDeposits.head,
    .title = "Mining Survey",
    .description = "Organise a search for new resources. Discover up to 3 new deposits.",
    .type = CT_EVENT,
    .code = 0x00,
    .cost = 10,
    .paint = paint_findDeposits,
    .activate = cardStandInActivate,
};
const Card industrialAid = {
    .declaration = &ZEF_DECL_industrialAid.head,
    .title = "Industrial Aid",
    .description = "Request aid to develop your manufacturing base. Gain an industry card that fills a gap in your production chains.",
    .type = CT_EVENT,
    .code = 0x00,
    .cost = 10,
    .paint = paint_industrialAid,
    .activate = cardStandInActivate,
    .extraInfo = extraInfoStandIn,
};
const Card reduceIndustryDistance = {
    .declaration = &ZEF_DECL_reduceIndustryDistance.head,
    .title = "Relaxed Zoning",
    .description = "Convince lawmakers to reduce the minimum distance between industries.",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 15,
    .paint = paint_reduceIndustryDistance,
    .activate = cardStandInActivate,
    .available = availableStandIn,
};
const Card increaseTrainStationRange = {
    .declaration = &ZEF_DECL_increaseTrainStationRange.head,
    .title = "Short-Range Logistics",
    .description = "Increase the resource pick-up and drop-off range of train stations",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 20,
    .paint = paint_increaseTrainStationRange,
    .activate = cardStandInActivate,
    .available = availableStandIn,
};
const Card increaseTrainLoadingSpeed = {
    .declaration = &ZEF_DECL_increaseTrainLoadingSpeed.head,
    .title = "Freight Loading Optimisation",
    .description = "Increase the loading and unloading speed of trains",
    .type = CT_EXCLUSIVE_EVENT,
    .code = 0x00,
    .cost = 25,
    .paint = paint_increaseTrainLoadingSpeed,
    .activate = cardStandInActivate,
    .available = availableStandIn,
};
const Card moveIndustry = {
    .declaration = &ZEF_DECL_moveIndustry.head,
    .title = "Move Industry",
    .description = "Select one ordinary industry or power plant to dismantle, and create its card",
    .type = CT_EVENT,
    .code = 0x00,
    .cost = 10,
    .paint = paint_moveIndustry,
    .activate = cardStandInActivate,
};
const Card anyExport = {
    .declaration = &ZEF_DECL_anyExport.head,
    .title = "Export Negotiation",
    .description = "Replaces the upcoming contract(s) with 1 export contract of your choice.",
    .type = CT_EVENT,
    .code = 0x00,
    .cost = 10,
    .paint = paint_anyExport,
    .activate = cardStandInActivate,
    .available = availableStandIn,
    .extraInfo = extraInfoStandIn,
};
const Card industryMetaAny = {
    .declaration = &ZEF_DECL_industryMetaAny.head,
    .title = "Any Industry",
    .description = "Use to create any ordinary industry build card of your choice.",
    .type = CT_INDUSTRY_META,
    .code = 0x00,
    .cost = 20,
    .paint = paint_industryMetaAny,
    .activate = cardStandInActivate,
    .extraInfo = extraInfoStandIn,
};
const Card powerMetaAny = {
    .declaration = &ZEF_DECL_powerMetaAny.head,
    .title = "Any Power Plant",
    .description = "Use to create any ordinary power plant build card of your choice.",
    .type = CT_POWER_META,
    .code = 0x00,
    .cost = 25,
    .paint = paint_powerMetaAny,
    .activate = cardStandInActivate,
    .extraInfo = extraInfoStandIn,
};
const Card resourceMetaAny = {
    .declaration = &ZEF_DECL_resourceMetaAny.head,
    .title = "Any Resource",
    .description = "Use to create any ordinary resource import card of your choice.",
    .type = CT_RESOURCE_META,
    .code = 0x00,
    .cost = 10,
    .paint = paint_resourceMetaAny,
    .activate = cardStandInActivate,
};
const Card importOre = {
    .declaration = &ZEF_DECL_importOre.head,
    .title = "Import Ore",
    .description = "Choose to receive either:\n900 at the Train Core now\nor:\n2700 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x00,
    .cost = 5,
    .paint = paint_importOre,
    .activate = cardStandInActivate,
};
const Card importMetal = {
    .declaration = &ZEF_DECL_importMetal.head,
    .title = "Import Metal",
    .description = "Choose to receive either:\n150 at the Train Core now\nor:\n450 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x10,
    .cost = 5,
    .paint = paint_importMetal,
    .activate = cardStandInActivate,
};
const Card importMinerals = {
    .declaration = &ZEF_DECL_importMinerals.head,
    .title = "Import Minerals",
    .description = "Choose to receive either:\n900 at the Train Core now\nor:\n2700 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x02,
    .cost = 5,
    .paint = paint_importMinerals,
    .activate = cardStandInActivate,
};
const Card importGlass = {
    .declaration = &ZEF_DECL_importGlass.head,
    .title = "Import Glass",
    .description = "Choose to receive either:\n60 at the Train Core now\nor:\n180 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x12,
    .cost = 5,
    .paint = paint_importGlass,
    .activate = cardStandInActivate,
};
const Card importLogs = {
    .declaration = &ZEF_DECL_importLogs.head,
    .title = "Import Logs",
    .description = "Choose to receive either:\n270 at the Train Core now\nor:\n770 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x01,
    .cost = 5,
    .paint = paint_importLogs,
    .activate = cardStandInActivate,
};
const Card importLumber = {
    .declaration = &ZEF_DECL_importLumber.head,
    .title = "Import Lumber",
    .description = "Choose to receive either:\n180 at the Train Core now\nor:\n540 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x11,
    .cost = 5,
    .paint = paint_importLumber,
    .activate = cardStandInActivate,
};
const Card importProduce = {
    .declaration = &ZEF_DECL_importProduce.head,
    .title = "Import Produce",
    .description = "Choose to receive either:\n165 at the Train Core now\nor:\n495 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x03,
    .cost = 5,
    .paint = paint_importProduce,
    .activate = cardStandInActivate,
};
const Card importFood = {
    .declaration = &ZEF_DECL_importFood.head,
    .title = "Import Food",
    .description = "Choose to receive either:\n120 at the Train Core now\nor:\n360 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x13,
    .cost = 5,
    .paint = paint_importFood,
    .activate = cardStandInActivate,
};
const Card importOil = {
    .declaration = &ZEF_DECL_importOil.head,
    .title = "Import Oil",
    .description = "Choose to receive either:\n450 at the Train Core now\nor:\n1350 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x20,
    .cost = 5,
    .paint = paint_importOil,
    .activate = cardStandInActivate,
};
const Card importFuel = {
    .declaration = &ZEF_DECL_importFuel.head,
    .title = "Import Fuel",
    .description = "Choose to receive either:\n180 at the Train Core now\nor:\n540 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x30,
    .cost = 5,
    .paint = paint_importFuel,
    .activate = cardStandInActivate,
};
const Card importSemiconductors = {
    .declaration = &ZEF_DECL_importSemiconductors.head,
    .title = "Import Semiconductors",
    .description = "Choose to receive either:\n9 at the Train Core now\nor:\n27 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x21,
    .cost = 5,
    .paint = paint_importSemiconductors,
    .activate = cardStandInActivate,
};
const Card importCement = {
    .declaration = &ZEF_DECL_importCement.head,
    .title = "Import Cement",
    .description = "Choose to receive either:\n90 at the Train Core now\nor:\n270 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x31,
    .cost = 5,
    .paint = paint_importCement,
    .activate = cardStandInActivate,
};
const Card importExplosives = {
    .declaration = &ZEF_DECL_importExplosives.head,
    .title = "Import Explosives",
    .description = "Choose to receive either:\n30 at the Train Core now\nor:\n90 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x22,
    .cost = 5,
    .paint = paint_importExplosives,
    .activate = cardStandInActivate,
};
const Card importGoods = {
    .declaration = &ZEF_DECL_importGoods.head,
    .title = "Import Goods",
    .description = "Choose to receive either:\n60 at the Train Core now\nor:\n180 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x32,
    .cost = 5,
    .paint = paint_importGoods,
    .activate = cardStandInActivate,
};
const Card importWaste = {
    .declaration = &ZEF_DECL_importWaste.head,
    .title = "Import Waste",
    .description = "Choose to receive either:\n270 at the Train Core now\nor:\n770 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x33,
    .cost = 5,
    .paint = paint_importWaste,
    .activate = cardStandInActivate,
};
const Card importPlastics = {
    .declaration = &ZEF_DECL_importPlastics.head,
    .title = "Import Plastics",
    .description = "Choose to receive either:\n30 at the Train Core now\nor:\n90 at the Import Dock after the next cycle",
    .type = CT_RESOURCE,
    .code = 0x23,
    .cost = 5,
    .paint = paint_importPlastics,
    .activate = cardStandInActivate,
};
