// The structure record: bounds, gaps, visibility, names, and the life cycle
// that ties structures, industries, the map grid and the scene together.
#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "IndustryFixture.h"
#include "NameGen.h"
#include "Particles.h"
#include "gui/Component.h"
#include "structures/CementPlant.h"
#include "structures/Factory.h"
#include "structures/Port.h"

using namespace industrytest;
using worldfixture::buildFromCard;

namespace {

TEST_F(IndustryGame, BoundsCheckRefusesOffMapAndOccupiedRectangles) {
    startWorld();
    struct Case {
        int32_t x, y, w, h;
        const char* message;  // null: accepted
    } cases[] = {
        {28, 0, 4, 4, nullptr},                                   // x + w equal to the map width
        {29, 0, 4, 4, "Bad structure bounds 29 0 4 4 / 32 32"},   // one column more
        {0, 28, 4, 5, "Bad structure bounds 0 28 4 5 / 32 32"},
        {-1, 20, 4, 4, "Bad structure bounds -1 20 4 4 / 32 32"},
        {5, 12, 5, 2, nullptr},                                   // ends beside the mill at x 10
        {6, 12, 6, 2, "Position 10 12 already occupied: "},       // first occupied tile, row by row
    };
    for (const Case& c : cases) {
        Thrown t = captureThrow([&] { kvrStructureBoundsCheck(c.x, c.y, c.w, c.h); });
        if (!c.message) {
            EXPECT_FALSE(t.thrown) << c.x << "," << c.y << ": " << t.message;
            continue;
        }
        EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT) << c.x;
        EXPECT_EQ(t.message.rfind(c.message, 0), 0u) << t.message;
    }
    Thrown t = captureThrow([] { kvrStructureBoundsCheck(10, 10, 1, 1); });
    EXPECT_EQ(t.message, std::string("Position 10 10 already occupied: ") + world.steelMill->disposable.name);
}

TEST(Rectangles, SquaredGapAndRange) {
    struct Case {
        KVRRect a, b;
        uint32_t gap;
    } cases[] = {
        {{0, 0, 4, 4}, {4, 0, 4, 4}, 0},   // sharing an edge
        {{0, 0, 4, 4}, {2, 2, 4, 4}, 0},   // overlapping
        {{0, 0, 4, 4}, {6, 0, 4, 4}, 4},   // 2 apart
        {{0, 0, 4, 4}, {7, 8, 1, 1}, 25},  // 3 and 4 apart
        {{7, 8, 1, 1}, {0, 0, 4, 4}, 25},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvrRectGapSquared(c.a, c.b), c.gap) << c.b.x << "," << c.b.y;
        EXPECT_EQ(kvrRectInRange(c.a, c.b, 0), false);
        EXPECT_EQ(kvrRectInRange(c.a, c.b, 1), c.gap == 0);
        EXPECT_EQ(kvrRectInRange(c.a, c.b, 6), c.gap < 36);
    }
}

TEST_F(IndustryGame, VisibilityFollowsTheView) {
    startWorld();
    KVRView* v = &scene.camera.view;
    v->component.w = 800;
    v->component.h = 600;
    v->target.value = V3{12, 12, 5};
    v->zoom.value = 8;
    kvrViewUpdateMatrices(v);
    EXPECT_TRUE(kvrRectIsVisibleInView(v, KVRRect{10, 10, 4, 4}, 20, 1.0f));
    EXPECT_FALSE(kvrRectIsVisibleInView(v, KVRRect{300, 300, 4, 4}, 20, 1.0f));
    EXPECT_FALSE(kvrRectIsVisibleInView(v, KVRRect{-200, 12, 4, 4}, 20, 1.0f));
}

TEST_F(IndustryGame, TheSameSeedAndPositionGiveTheSameName) {
    startWorld();
    const std::string first = world.steelMill->disposable.name;
    EXPECT_TRUE(world.steelMill->disposable.nameOwned);
    // One of the five words ends the name.
    bool word = false;
    for (const char* w : {" Steel Mill", " Steelworks", " Ironworks", " Foundry", " Blast Furnace"})
        word |= first.size() > strlen(w) && first.compare(first.size() - strlen(w), strlen(w), w) == 0;
    EXPECT_TRUE(word) << first;
    dispose(&scene.disposable);
    startWorld();
    EXPECT_EQ(first, world.steelMill->disposable.name);
    // Elsewhere the name differs.
    KVRStructure* other = buildFromCard(&cementPlantCard, 20, 4);
    EXPECT_NE(first, other->disposable.name);
}

TEST_F(IndustryGame, DisposingThePrimaryStructureEndsTheIndustryAndItsStructures) {
    startWorld();
    KVRIndustry* ind = world.steelMill->industry;
    // Another structure of the industry (a storage unit, later): it goes too.
    KVRStructure* extra = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 2, 20);
    extra->industry = ind;
    bindDisposal(&ind->disposable, &extra->disposable);
    const size_t s0 = structures(), i0 = industries();
    dispose(&world.steelMill->disposable);
    EXPECT_EQ(structures(), s0 - 2);
    EXPECT_EQ(industries(), i0 - 1);
    for (int32_t y = 10; y < 14; y++)
        for (int32_t x = 10; x < 14; x++) {
            EXPECT_EQ(scene.map.structureGrid[y][x], nullptr);
            EXPECT_EQ(scene.map.tiles[y][x], 0u);
        }
}

TEST_F(IndustryGame, DisposingTheIndustryDisposesItOnce) {
    startWorld();
    KVRIndustry* ind = world.steelMill->industry;
    const size_t s0 = structures(), i0 = industries();
    testing::internal::CaptureStderr();
    dispose(&ind->disposable);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("double dispose"), std::string::npos) << err;
    EXPECT_EQ(structures(), s0 - 1);
    EXPECT_EQ(industries(), i0 - 1);
    EXPECT_EQ(scene.map.structureGrid[11][11], nullptr);
}

TEST_F(IndustryGame, DisposalClearsOnlyTheCellsItHolds) {
    startWorld();
    // A structure on the mill's footprint that never took the grid (a refused
    // or half-built one) leaves the mill's tiles alone.
    KVRStructure* stray = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 11, 11);
    const KVRTileWord word = scene.map.tiles[11][11];
    dispose(&stray->disposable);
    EXPECT_EQ(scene.map.structureGrid[11][11], world.steelMill);
    EXPECT_EQ(scene.map.tiles[11][11], word);
    EXPECT_EQ(word, (KVRTileWord)KVR_FACTORY_TILE_WORD);
}

// A blast: one fireball a tile of the footprint, row by row, then the
// structure is gone.
TEST_F(IndustryGame, AnExplodingStructureThrowsAFireballOverEachTile) {
    startWorld();
    KVRStructure* s = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 2, 20);
    const uint64_t key = s->id;
    auto fireballs = [] {
        std::vector<std::pair<float, float>> at;
        for (uint32_t i = 0; i < scene.renderList.entries.count; i++) {
            const InstanceEntry* e = pListAt<InstanceEntry>(&scene.renderList.entries, i);
            if (e->action == particleRender) {
                const KVRParticle* p = (const KVRParticle*)e->object;
                at.push_back({p->position.x, p->position.y});
            }
        }
        return at;
    };
    const size_t before = fireballs().size();
    s->destroy(s);
    const auto after = fireballs();
    ASSERT_EQ(after.size(), before + 9);
    std::vector<std::pair<float, float>> tiles(after.begin() + (long)before, after.end());
    std::sort(tiles.begin(), tiles.end(),
              [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    for (int i = 0; i < 9; i++) EXPECT_EQ(tiles[i], std::make_pair(2.5f + i % 3, 20.5f + i / 3)) << i;
    EXPECT_FALSE(lhMapContains(&scene.structureIDs.objects, &key));
}

TEST_F(IndustryGame, AStructureWithoutFootprintExplodesAndIsDisposed) {
    startWorld();
    KVRStructure* s = kvrStructureNewL(LOC, &scenetest::CORE_KIND, 2, 20);
    s->rect.w = 0;
    const uint32_t id = s->id;
    s->destroy(s);
    const uint64_t key = id;
    EXPECT_FALSE(lhMapContains(&scene.structureIDs.objects, &key));
}

// A kind whose init throws after the base init: the name generation fails.
TEST_F(IndustryGame, AFailingInitLeavesNothingBehind) {
    startWorld();
    KVRIndustry* own = kvrIndustryNewL(LOC);
    const Stash capacity = own->capacity;
    const size_t s0 = structures(), i0 = industries();
    const uint32_t ticks = scene.tickList.entries.count, renders = scene.renderList.entries.count;
    const size_t bound = scene.disposable.listeners.count, ownBound = own->disposable.listeners.count;
    const uint32_t saved = nameGenBritish.syllableCount;
    nameGenBritish.syllableCount = 0;
    Thrown built = captureThrow([] { buildFromCard(&cementPlantCard, 20, 4); });
    Thrown made = captureThrow([own] { cementPlantNewL(LOC, 20, 4, own); });
    nameGenBritish.syllableCount = saved;
    for (const Thrown& t : {built, made}) {
        EXPECT_EQ(t.code, (uint32_t)EXC_FORMAT);
        EXPECT_EQ(t.message, "Markov chain failed to generate anything");
    }
    EXPECT_EQ(structures(), s0);
    EXPECT_EQ(industries(), i0);  // the build's own industry went again
    EXPECT_EQ(scene.tickList.entries.count, ticks);
    EXPECT_EQ(scene.renderList.entries.count, renders);
    EXPECT_EQ(scene.disposable.listeners.count, bound);
    EXPECT_EQ(own->primary, nullptr);
    EXPECT_EQ(own->disposable.listeners.count, ownBound);
    EXPECT_EQ(memcmp(&own->capacity, &capacity, sizeof capacity), 0);
    for (int32_t y = 4; y < 8; y++)
        for (int32_t x = 20; x < 24; x++) EXPECT_EQ(scene.map.structureGrid[y][x], nullptr);
    // The place is free for a structure that succeeds.
    KVRStructure* ok = buildFromCard(&cementPlantCard, 20, 4);
    EXPECT_EQ(scene.map.structureGrid[4][20], ok);
}

// Every allocation of a build failing in turn: each failure leaves no block,
// no registry entry and no grid cell behind.
TEST_F(IndustryGame, EveryFailedAllocationOfABuildLeavesNoTrace) {
    startWorld();
    const size_t s0 = structures(), i0 = industries();
    const uint32_t ticks = scene.tickList.entries.count;
    bool built = false;
    for (long n = 1; n < 400 && !built; n++) {
        long live;
        Thrown t;
        {
            AllocSpy spy;
            spy.failAfter(n);
            t = captureThrow([] { buildFromCard(&cementPlantCard, 20, 4); });
            live = AllocSpy::live;
        }
        if (!t.thrown) {
            built = true;
            break;
        }
        EXPECT_EQ(t.code, (uint32_t)EXC_OUT_OF_MEMORY) << n << ": " << t.message;
        EXPECT_EQ(live, 0) << "allocation " << n << " at " << t.function << ":" << t.line;
        EXPECT_EQ(structures(), s0) << n;
        EXPECT_EQ(industries(), i0) << n;
        EXPECT_EQ(scene.tickList.entries.count, ticks) << n;
        EXPECT_EQ(scene.map.structureGrid[4][20], nullptr) << n;
    }
    EXPECT_TRUE(built);
    EXPECT_EQ(structures(), s0 + 1);
}

// The factories' select slot opens the industry window once and raises it after.
TEST_F(IndustryGame, SelectingAFactoryOpensItsIndustryWindow) {
    startWorld();
    KVRIndustry* ind = world.steelMill->industry;
    world.steelMill->select(world.steelMill, 0, 0);
    Component* w = ind->window;
    ASSERT_NE(w, nullptr);
    for (const char* child : {"Description", "ResourcePanel", "ProductionProcesses"})
        EXPECT_NE(w->find(w, componentNameIs, child), nullptr) << child;
    world.steelMill->select(world.steelMill, 0, 0);
    EXPECT_EQ(ind->window, w);
    dispose(&w->disposable);
    EXPECT_EQ(ind->window, nullptr);
}

TEST(Placement, NamesOfThePlacementKinds) {
    const char* names[] = {"Train Station", "Train Core", "Turntable", "Normal", "Flat", "Mine", "Irregular",
                           "Irregular", "Irregular (mountaintop)", "Unknown structure build type."};
    for (uint32_t i = 0; i < 10; i++) EXPECT_STREQ(kvrPlacementName(i), names[i]);
}

TEST(Readers, EveryStructureReaderIsFoundByName) {
    for (const char* name : {"cementPlantRead", "explosivesFactoryRead", "foodFactoryRead", "goodsFactoryRead",
                             "plasticsPlantRead", "sawmillRead", "semiconductorFactoryRead", "steelMillRead",
                             "portRead", "townHallRead", "houseRead", "kvrTrainCoreRead", "fuelRefineryRead",
                             "glassworksRead", "kvrStorageRead", "kvrStorageUnitRead", "damRead", "solarFarmRead",
                             "windFarmRead", "geothermalRead"}) {
        const ZefFunction* f = kvrStructureReaderDecl(name);
        ASSERT_NE(f, nullptr) << name;
        const ZefNode* sig = f->type;
        ASSERT_EQ(sig->count, 2u) << name;
        EXPECT_STREQ(sig->list[0].name, "stream");
        EXPECT_STREQ(sig->list[1].name, "industry");
    }
    EXPECT_EQ(kvrStructureReaderDecl("kvrMapTablesInit"), nullptr);  // a function, not a reader
    EXPECT_EQ(kvrStructureReaderDecl("kvrKeys"), nullptr);
}

}  // namespace
