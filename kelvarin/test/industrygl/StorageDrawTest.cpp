// The storage building and its units, the Fuel Refinery and the Glassworks
// drawn by the scene's own frame (DrawFixture.h): each on its footprint, a
// unit's fill showing its industry's stock, the refinery's flame and its
// stack's glow only while it works.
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
                  {20, 17, 3, RES_LOGS}, {3, 17, 2, RES_GOODS}};
    for (const auto& p : placed)
        units.push_back(kvrStorageUnitNewL(LOC, p.x, p.y, p.orientation, p.resource,
                                           p.x == 3 ? refinery->industry : st));
    refinery->industry->stock.amount[OIL] = 100000;
    sceneStart();
    scene.camera.view.target.value = V3{13, 17, worldfixture::LAND * 0.25f};
    scene.camera.view.zoom.value = 5;
    frame();
    while (glGetError() != GL_NO_ERROR) {
    }
    struct Shot {
        std::vector<uint8_t> pixels;
        RGB flame, ore, stack;
    };
    const V4 oreAt{units[0]->rect.x + 0.5f, units[0]->rect.y + 0.5f, units[0]->z * 0.25f + 0.1f, 1};
    const V4 flameAt{refinery->rect.x + 0.5f, refinery->rect.y + 3.4f, refinery->z * 0.25f + 3.1f, 1};
    // The flare stack's upper part, below the flame.
    const V4 stackAt{refinery->rect.x + 0.5f, refinery->rect.y + 3.4f, refinery->z * 0.25f + 1.9f, 1};
    auto shot = [&](const char* name) {
        present();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << name;
        save(name);
        return Shot{painted, sample(at(flameAt.x, flameAt.y, flameAt.z)),
                    sample(at(oreAt.x, oreAt.y, oreAt.z)), sample(at(stackAt.x, stackAt.y, stackAt.z))};
    };
    // Working, the Ore unit empty.
    const Shot working = shot("storage-working");
    const RGB ground = sample(at(17.5f, 21.5f, worldfixture::LAND * 0.25f));  // bare ground in the frame
    // On the world's low land beside the docks the refinery's grey concrete
    // lies closer to the ground's grey than on high land.
    for (const KVRStructure* s : {refinery, glass}) {
        const RGB c = sample(at(s->rect.x + 2.0f, s->rect.y + 2.0f, s->z * 0.25f + 0.3f));
        EXPECT_GT(distance(c, ground), 20) << s->disposable.name;
    }
    // The one-tile kinds against the same tiles once they are gone.
    std::vector<const KVRStructure*> small = {storage};
    small.insert(small.end(), units.begin(), units.end());
    std::vector<GuiPoint> tops;
    std::vector<RGB> drawn;
    for (const KVRStructure* s : small) {
        tops.push_back(at(s->rect.x + 0.5f, s->rect.y + 0.5f, s->z * 0.25f + 0.1f));
        drawn.push_back(sample(tops.back()));
    }
    // Idle, the Ore unit full: the flame goes and the bunker fills.
    refinery->industry->stock.amount[OIL] = 0;
    st->stock.amount[ORE] = st->capacity.amount[ORE];
    const Shot idle = shot("storage-idle");
    EXPECT_GT(distance(working.flame, idle.flame), 15);
    // The lit stack glows orange, the cold one is grey metal.
    EXPECT_GT(working.stack.r - working.stack.b, 60) << working.stack.r << " " << working.stack.g << " " << working.stack.b;
    EXPECT_LT(fabs(idle.stack.r - idle.stack.b), 25) << idle.stack.r << " " << idle.stack.g << " " << idle.stack.b;
    EXPECT_GT(distance(working.stack, idle.stack), 40);
    EXPECT_GT(distance(working.ore, idle.ore), 20);
    std::vector<std::string> names;
    for (const KVRStructure* s : small) names.push_back(s->disposable.name);
    dispose(&units[4]->disposable);
    dispose(&st->disposable);
    shot("storage-gone");
    for (size_t i = 0; i < tops.size(); i++) EXPECT_GT(distance(drawn[i], sample(tops[i])), 8) << names[i];
}

}  // namespace
