// The storage building and its units, the Fuel Refinery and the Glassworks
// drawn by the scene's own frame (DrawFixture.h): each on its footprint, a
// unit's fill showing its industry's stock, the refinery's flame only while
// it works.
#include "DrawFixture.h"
#include "structures/FuelRefinery.h"
#include "structures/Glassworks.h"
#include "structures/Storage.h"

using namespace industrydraw;

namespace {

constexpr int ORE = 0, OIL = 8;

TEST_F(FactoryDraw, StorageRefineryAndGlassworksDraw) {
    testdir::DriverBlocks driverBlocks;
    sceneInit0("storage");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    worldfixture::worldBuild(&world);
    KVRStructure* refinery = worldfixture::buildFromCard(&fuelRefineryCard, 4, 16);
    KVRStructure* glass = worldfixture::buildFromCard(&glassworksCard, 10, 16);
    KVRStructure* storage = kvrStorageBuild(20, 16);
    KVRIndustry* st = storage->industry;
    std::vector<KVRStructure*> units;
    const struct {
        int32_t x, y;
        uint32_t orientation, resource;
    } placed[] = {{21, 16, 0, RES_ORE},  {20, 15, 1, RES_FOOD}, {19, 16, 2, RES_OIL},
                  {20, 17, 3, RES_LOGS}, {8, 17, 0, RES_GOODS}};
    for (const auto& p : placed)
        units.push_back(kvrStorageUnitNewL(LOC, p.x, p.y, p.orientation, p.resource,
                                           p.x == 8 ? refinery->industry : st));
    refinery->industry->stock.amount[OIL] = 100000;
    sceneStart();
    scene.camera.view.target.value = V3{13, 17, 5};
    scene.camera.view.zoom.value = 5;
    frame();
    while (glGetError() != GL_NO_ERROR) {
    }
    struct Shot {
        std::vector<uint8_t> pixels;
        RGB flame, ore;
    };
    const KVRStructure* ore = units[0];
    const V4 flameAt{refinery->rect.x + 0.5f, refinery->rect.y + 3.4f, refinery->z * 0.25f + 3.1f, 1};
    auto shot = [&](const char* name) {
        present();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << name;
        save(name);
        return Shot{painted, sample(at(flameAt.x, flameAt.y, flameAt.z)),
                    sample(at(ore->rect.x + 0.5f, ore->rect.y + 0.5f, ore->z * 0.25f + 0.1f))};
    };
    // Working, the Ore unit empty.
    const Shot working = shot("storage-working");
    const RGB ground = sample(at(27.5f, 9.5f, 5.0f));
    for (const KVRStructure* s : {refinery, glass}) {
        const RGB c = sample(at(s->rect.x + 2.0f, s->rect.y + 2.0f, s->z * 0.25f + 0.3f));
        EXPECT_GT(distance(c, ground), 30) << s->disposable.name;
    }
    for (const KVRStructure* s : std::vector<const KVRStructure*>{storage, units[0], units[1], units[2], units[3],
                                                                   units[4]}) {
        const RGB c = sample(at(s->rect.x + 0.5f, s->rect.y + 0.5f, s->z * 0.25f + 0.1f));
        EXPECT_GT(distance(c, ground), 15) << s->disposable.name;
    }
    // Idle, the Ore unit full: the flame goes and the bunker fills.
    refinery->industry->stock.amount[OIL] = 0;
    st->stock.amount[ORE] = st->capacity.amount[ORE];
    const Shot idle = shot("storage-idle");
    EXPECT_GT(distance(working.flame, idle.flame), 30);
    EXPECT_GT(distance(working.ore, idle.ore), 20);
}

}  // namespace
