// The structure record: bounds, gaps, visibility, names, and the life cycle
// that ties structures, industries, the map grid and the scene together.
#include <algorithm>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "GL/Mesh.h"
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

// A model vertex on the footprint's border at ground level takes the height
// of the nearest corner under it (halves rounded away from zero), turned
// with the model; the normal tilts outwards, and upright for a vertex a
// quarter of a unit up. Vertices inside or above ground keep their place.
TEST_F(IndustryGame, FittedMeshFollowsTheCornersUnderTheFootprint) {
    startWorld();
    const KVRRect rect{8, 20, 6, 4};  // not square: a swapped width or height shows
    const uint8_t base = kvrMapGetHeight(&scene.map, 8, 20);
    ASSERT_GE(base, 2);
    scene.map.heights[20][8] = (uint8_t)(base + 4);   // corner (0, 0): 1.0 up
    scene.map.heights[22][14] = (uint8_t)(base + 1);  // corner (6, 2): 0.25 up
    scene.map.heights[24][11] = (uint8_t)(base + 8);  // corner (3, 4): 2.0 up
    scene.map.heights[20][14] = (uint8_t)(base - 2);  // corner (6, 0): 0.5 down
    struct Case {
        int32_t orientation;
        float vx, vy, vz;
        float z, nx, ny;  // expected; nx = 9: the vertex is left alone
    } cases[] = {
        {0, -3, -2, 0, 1.0f, -0.25f, -0.25f},      // corner (0, 0)
        {0, 3, 0, 0.005f, 0.25f, 0, 0},            // (6, 2), a quarter up: normal upright
        {0, 0, 2, 0, 2.0f, 0, 0.25f},              // (3, 4) on the far edge
        {0, -0.5f, 2, 0, 2.0f, 0, 0.25f},          // X 2.5 rounds away from zero to 3
        {0, 3, -2, -0.008f, -0.5f, 0.25f, -0.25f}, // (6, 0), below the base
        {0, -2.5f, 2, 0, 0, 0, 0.25f},             // X 0.5 -> corner (1, 4): flat ground
        {0, 0.5f, 0.5f, 0, 0, 9, 9},               // inside the footprint
        {0, -3, -2, 0.5f, 0.5f, 9, 9},             // above ground
        {0, -3, -2, 0.02f, 0.02f, 9, 9},           // just beyond the 0.01 band
        {1, 2, -3, 0, 1.0f, -0.25f, -0.25f},       // turned: (vy + W/2, H/2 - vx) = (0, 0)
        {2, 3, 2, 0, 1.0f, -0.25f, -0.25f},        // (W/2 - vx, H/2 - vy) = (0, 0)
        {3, -2, 3, 0, 1.0f, -0.25f, -0.25f},       // (W/2 - vy, vx + H/2) = (0, 0)
        {1, -2, 0, 0, 2.0f, 0, 0.25f},             // turned: (0 + 3, 2 + 2) = (3, 4)
    };
    for (const Case& c : cases) {
        // position then normal, one vertex, and one index to carry along
        const float source[6] = {c.vx, c.vy, c.vz, 0, 0, -1};
        const uint32_t index = 0;
        const MeshAttribute attributes[2] = {{VA_POSITION, 3, DT_FLOAT, 24, &source[0]},
                                             {VA_NORMAL, 3, DT_FLOAT, 24, &source[3]}};
        Mesh model;
        meshInitN(&model, MeshDraw{PT_TRIANGLES, DT_UNSIGNED_INT, 1, &index}, 2, attributes);
        Mesh fitted;
        kvrStructureAdjustMeshToGround(&fitted, &model, source, rect, base, c.orientation, true);
        SCOPED_TRACE(std::to_string(c.orientation) + ": " + std::to_string(c.vx) + ", " + std::to_string(c.vy));
        ASSERT_EQ(fitted.attributeCount, 2u);
        const float* p = static_cast<const float*>(fitted.attributes[0].pointer);
        const float* n = static_cast<const float*>(fitted.attributes[1].pointer);
        EXPECT_NE(p, &source[0]);  // drawn from its own copy
        EXPECT_EQ(n, p + 3);
        EXPECT_EQ(fitted.indices, &index);
        EXPECT_EQ(fitted.count, 1u);
        EXPECT_FLOAT_EQ(source[2], c.vz);  // the model is untouched
        EXPECT_FLOAT_EQ(p[0], c.vx);
        EXPECT_FLOAT_EQ(p[1], c.vy);
        EXPECT_FLOAT_EQ(p[2], c.z);
        if (c.nx == 9) {
            EXPECT_FLOAT_EQ(n[2], -1);
        } else {
            EXPECT_FLOAT_EQ(n[0], c.nx);
            EXPECT_FLOAT_EQ(n[1], c.ny);
            EXPECT_FLOAT_EQ(n[2], 1);
        }
        dispose(&fitted.disposable);
        dispose(&model.disposable);
    }
}

// A mesh whose attributes are buffer offsets rather than client memory
// cannot be copied: refused, nothing made.
TEST_F(IndustryGame, FittingRefusesAttributesOutsideTheVertexData) {
    startWorld();
    const float source[6] = {};
    const MeshAttribute attributes[2] = {{VA_POSITION, 3, DT_FLOAT, 24, (const void*)0},
                                         {VA_NORMAL, 3, DT_FLOAT, 24, (const void*)12}};
    Mesh model;
    meshInitN(&model, MeshDraw{PT_TRIANGLES, 0, 1, nullptr}, 2, attributes);
    Mesh fitted{};
    Thrown t = captureThrow([&] {
        kvrStructureAdjustMeshToGround(&fitted, &model, source, KVRRect{8, 20, 6, 4}, 0, 0, true);
    });
    EXPECT_EQ(t.code, (uint32_t)EXC_MISUSE) << t.message;
    EXPECT_EQ(fitted.attributes, nullptr);
    dispose(&model.disposable);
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
