// The kinds that work the land drawn by the scene's own frame (DrawFixture.h):
// the mines, the derricks, the logging camp and the
// farm on their footprints, their card pictures, and the derricks' pumpjacks
// moving between two frames while they pump.
#include "DrawFixture.h"
#include "structures/Farm.h"
#include "structures/IronOreMine.h"
#include "structures/LoggingCamp.h"
#include "structures/OilDerricks.h"
#include "structures/StripMine.h"

using namespace industrydraw;

namespace {

class LandDraw : public FactoryDraw {
protected:
    // The world with a Mineral Mine, the derricks, a camp and a farm.
    std::vector<KVRStructure*> buildLand() {
        sceneInit0("land");
        scene.coreIndustry = kvrIndustryNewL(LOC);
        worldfixture::worldBuild(&world);
        for (const KVRDeposit d : {KVRDeposit{15, 17, DEPOSIT_TYPE_MINERAL, 0}, KVRDeposit{27, 3, DEPOSIT_TYPE_OIL, 0}})
            pListAddV(&scene.map.depositList, 1, &d);
        std::vector<KVRStructure*> placed = {world.oreMine};
        placed.push_back(worldfixture::buildFromCard(&stripMineCard, 14, 16));
        placed.push_back(worldfixture::buildFromCard(&oilDerricksCard, 27, 3));
        placed.push_back(worldfixture::buildFromCard(&loggingCampCard, 4, 24));
        placed.push_back(worldfixture::buildFromCard(&farmCard, 24, 20));
        placed[3]->industry->stock.amount[4] = 1000000;  // every log pile
        placed[4]->industry->stock.amount[6] = 1000000;  // every Produce pile
        KVRFarm* farm = reinterpret_cast<KVRFarm*>(placed[4]);
        for (uint32_t i = 0; i < 30; i++) fFieldVisit(farm, i, 112, 5);
        return placed;
    }
};

TEST_F(LandDraw, EveryKindDrawsOnItsFootprint) {
    testdir::DriverBlocks driverBlocks;
    std::vector<KVRStructure*> placed = buildLand();
    sceneStart();
    scene.camera.view.target.value = V3{16, 16, 5};
    scene.camera.view.zoom.value = 14;
    frame();
    while (glGetError() != GL_NO_ERROR) {
    }
    present();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("land");
    const RGB ground = sample(at(29.5f, 27.5f, 5.0f));
    for (KVRStructure* s : placed) {
        const float cx = s->rect.x + s->rect.w * 0.5f, cy = s->rect.y + s->rect.h * 0.5f;
        const RGB c = sample(at(cx, cy, s->z * 0.25f + 0.3f));
        EXPECT_GT(distance(c, ground), 30) << s->disposable.name;
    }
}

TEST_F(LandDraw, ThePumpjacksMoveWhileTheDerricksPump) {
    testdir::DriverBlocks driverBlocks;
    std::vector<KVRStructure*> placed = buildLand();
    KVROilDerricks* d = reinterpret_cast<KVROilDerricks*>(placed[2]);
    ASSERT_NE(d->front, nullptr);
    ASSERT_NE(d->pump, nullptr);
    ASSERT_NE(d->backConnector, nullptr);
    ASSERT_NE(d->rotator, nullptr);
    sceneStart();
    scene.camera.view.target.value = V3{28, 4, 5.5f};
    scene.camera.view.zoom.value = 2;
    frame();
    while (glGetError() != GL_NO_ERROR) {
    }
    present();
    const std::vector<uint8_t> first = painted;
    save("derricks-a");
    for (int i = 0; i < 90; i++) sceneTick();
    EXPECT_GT(d->pumpRate, 0.5);
    EXPECT_GT(d->mine.base.industry->stock.amount[8], 0);
    present();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("derricks-b");
    size_t changed = 0;
    for (size_t i = 0; i < painted.size(); i += 4)
        changed += abs((int)painted[i] - first[i]) + abs((int)painted[i + 1] - first[i + 1]) > 40;
    EXPECT_GT(changed, 200u);
}

// The Mineral Mine on ground that rises by two units behind its low-y edge:
// the pit's rim follows the corners, so its earth wall closes the pit up to
// the ground beyond instead of leaving a gap under the slope, as the mesh of
// the model itself (drawn flat) would.
TEST_F(LandDraw, TheMineralMinePitIsFittedToTheGround) {
    testdir::DriverBlocks driverBlocks;
    sceneInit0("land");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    worldfixture::worldBuild(&world);
    const KVRDeposit deposit{15, 17, DEPOSIT_TYPE_MINERAL, 0};
    pListAddV(&scene.map.depositList, 1, &deposit);
    const int32_t x = 14, y = 16;
    const uint8_t base = kvrMapGetHeight(&scene.map, x, y);
    for (int32_t cx = x; cx <= x + 6; cx++)
        for (int32_t cy = y - 2; cy <= y; cy++) scene.map.heights[cy][cx] = (uint8_t)(base + 8);
    kvrMapRebuild(&scene.map);
    KVRStripMine* mine = reinterpret_cast<KVRStripMine*>(worldfixture::buildFromCard(&stripMineCard, x, y));
    ASSERT_NE(mine->fitted.attributes, nullptr);
    ASSERT_EQ(mine->mine.base.z, base);
    // Every rim vertex of that edge stands on the raised corners.
    const OVO* pit = models.structures.stripMine.mesh;
    uint32_t pos = 0;
    while (pos < pit->meshes[0].attributeCount && pit->meshes[0].attributes[pos].attribute != VA_POSITION) pos++;
    ASSERT_LT(pos, mine->fitted.attributeCount);
    const float* own = static_cast<const float*>(pit->meshes[0].attributes[pos].pointer);
    const float* fit = static_cast<const float*>(mine->fitted.attributes[pos].pointer);
    size_t raised = 0;
    for (size_t v = 0; v < pit->vertexCount; v++) {
        const float* m = own + v * pit->vertexSize;
        if (fabsf(m[2]) > 0.01f || m[1] > -2.99f) continue;
        EXPECT_FLOAT_EQ(fit[v * pit->vertexSize + 2], 2.0f) << m[0];
        raised++;
    }
    EXPECT_GT(raised, 2u);
    sceneStart();
    scene.camera.view.target.value = V3{17, 19, base * 0.25f + 1};
    scene.camera.view.zoom.value = 5;
    auto shot = [&](const char* name) {
        frame();
        while (glGetError() != GL_NO_ERROR) {
        }
        present();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        save(name);
        return painted;
    };
    shot("mine-fitted");
    // Half way up the pit's first slope, which runs from the rim 0.195 inwards.
    const GuiPoint wall = at(17, 16.09f, base * 0.25f + 1.0f);
    const RGB onWall = sample(wall);
    // The same frame with the model's own first mesh in place of the copy.
    const Mesh kept = mine->fitted;
    mine->fitted = pit->meshes[0];
    shot("mine-unfitted");
    const RGB gap = sample(wall);
    mine->fitted = kept;
    EXPECT_GT(distance(onWall, gap), 60);
    // Earth on the wall (warm), the grey underside of the raised ground in the gap.
    EXPECT_GT(onWall.r, onWall.b + 40) << onWall.r << " " << onWall.g << " " << onWall.b;
    EXPECT_LT(fabs(gap.r - gap.b), 20) << gap.r << " " << gap.g << " " << gap.b;
}

TEST_F(LandDraw, TheCardPicturesDrawInTheirFrames) {
    testdir::DriverBlocks driverBlocks;
    startGame(false);
    for (const Card* card : {&ironOreMineCard, &stripMineCard, &oilDerricksCard, &loggingCampCard, &farmCard}) {
        EXPECT_EQ(scenedraw::paintCardPicture(card), (GLenum)GL_NO_ERROR) << card->title;
        capture();
        const RGB middle = sample(GuiPoint{64, 48});
        EXPECT_GT(middle.r + middle.g + middle.b, 30) << card->title;
        const RGB outside = sample(GuiPoint{600, 400});
        EXPECT_LT(outside.r + outside.g + outside.b, 3) << card->title;
    }
    capture();
    save("card-farm");
}

}  // namespace
