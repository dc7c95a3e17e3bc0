// The factories drawn by the scene's own frame (DrawFixture.h) and checked
// by their pixels; and one card picture drawn in its frame.
#include <iterator>
#include <utility>

#include "DrawFixture.h"
#include "structures/CementPlant.h"
#include "structures/ExplosivesFactory.h"
#include "structures/FoodFactory.h"
#include "structures/FuelRefinery.h"
#include "structures/Glassworks.h"
#include "structures/GoodsFactory.h"
#include "structures/PlasticsPlant.h"
#include "structures/Sawmill.h"
#include "structures/SemiconductorFactory.h"
#include "structures/SteelMill.h"
#include "structures/House.h"
#include "structures/Port.h"
#include "structures/TownHall.h"

using namespace industrydraw;

namespace {

constexpr float LAND_Z = worldfixture::LAND * 0.25f;

TEST_F(FactoryDraw, EveryFactoryDrawsOnItsFootprint) {
    testdir::DriverBlocks driverBlocks;
    sceneInit0("factories");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    worldfixture::worldBuild(&world);
    const Card* cards[] = {&cementPlantCard, &explosivesFactoryCard, &foodFactoryCard, &goodsFactoryCard,
                           &plasticsPlantCard, &sawmillCard, &semiconductorFactoryCard};
    std::vector<KVRStructure*> placed = {world.steelMill};
    for (int i = 0; i < 7; i++) placed.push_back(worldfixture::buildFromCard(cards[i], 4 + (i % 4) * 6, i < 4 ? 16 : 22));
    // The Sawmill with every pile.
    placed[6]->industry->stock.amount[4] = 800000;
    placed[6]->industry->stock.amount[5] = 600000;
    sceneStart();
    scene.camera.view.target.value = V3{16, 16, LAND_Z};
    scene.camera.view.zoom.value = 14;
    frame();
    while (glGetError() != GL_NO_ERROR) {
    }
    present();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("factories");
    // Bare ground: a tile far from every structure.
    const RGB ground = sample(at(27.5f, 9.5f, LAND_Z));
    for (KVRStructure* s : placed) {
        const RGB c = sample(at(s->rect.x + 2.0f, s->rect.y + 2.0f, s->z * 0.25f + 0.3f));
        EXPECT_GT(distance(c, ground), 30) << s->disposable.name;
    }
}

TEST_F(FactoryDraw, ACardPictureDrawsInItsFrame) {
    testdir::DriverBlocks driverBlocks;
    startGame(false);
    const struct {
        const Card* card;
        const char* file;
    } cards[] = {{&steelMillCard, "card-steel-mill"},
                 {&fuelRefineryCard, "card-fuel-refinery"},
                 {&glassworksCard, "card-glassworks"}};
    for (const auto& c : cards) {
        EXPECT_EQ(scenedraw::paintCardPicture(c.card), (GLenum)GL_NO_ERROR) << c.file;
        capture();
        save(c.file);
        // Something is drawn in the middle of the picture and nothing outside it.
        const RGB middle = sample(GuiPoint{64, 48});
        EXPECT_GT(middle.r + middle.g + middle.b, 30) << c.file;
        const RGB outside = sample(GuiPoint{600, 400});
        EXPECT_LT(outside.r + outside.g + outside.b, 3) << c.file;
    }
}

// The town hall and rows of houses: their models up close and with the
// camera turned, their billboards from afar with the camera at rest (the
// billboard reaches 1.73 tiles up, the models not half as far), each in its
// colour scheme.
TEST_F(FactoryDraw, HousesDrawAsModelsCloseAndAsBillboardsFromAfar) {
    testdir::DriverBlocks driverBlocks;
    static bool coloured;
    if (!coloured) houseColorInit(&mainDisp);
    coloured = true;
    sceneInit0("town");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    worldfixture::worldBuild(&world);
    KVRIndustry* town = scene.townHall->industry;
    sceneStart();
    struct Look {
        const char* name;
        float zoom;
        double angle;
        bool billboards;
    } looks[] = {{"town-close", 8, 0, false}, {"town-far", 30, 0, true}, {"town-far-turned", 30, 10, false}};
    auto show = [&](const Look& l) {
        scene.camera.view.target.value = V3{16, 26, LAND_Z};
        scene.camera.view.zoom.value = l.zoom;
        scene.camera.view.angle.value = l.angle;
        frame();
        while (glGetError() != GL_NO_ERROR) {
        }
        present();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    };
    // Each look without houses, to tell what the houses add.
    std::vector<std::vector<uint8_t>> bare;
    for (const Look& l : looks) {
        show(l);
        bare.push_back(painted);
    }
    std::vector<KVRHouse*> houses;
    for (uint32_t t = 0; t < KVR_HOUSE_TYPE_COUNT; t++)
        houses.push_back(houseNewL(LOC, 4 + (int32_t)(t % 7) * 2, 24 + (int32_t)(t / 7) * 6, t, t % 4, t % 4, town));
    // One type in its four colour schemes, turned alike.
    KVRHouse* schemes[4];
    for (uint32_t k = 0; k < 4; k++) schemes[k] = houseNewL(LOC, 8 + 2 * (int32_t)k, 21, HOUSE_TYPE_GM0, k, 0, town);
    auto topOf = [&](const KVRHouse* h) {
        const KVRStructure* s = &h->base;
        // The middle of the billboard's upper part, which stands diagonally across the tile.
        return at(s->rect.x + 0.5f - 0.53f, s->rect.y + 0.5f + 0.53f, s->z * 0.25f + 1.45f);
    };
    for (size_t li = 0; li < std::size(looks); li++) {
        const Look& l = looks[li];
        SCOPED_TRACE(l.name);
        show(l);
        save(l.name);
        const RGB ground = sample(at(27.5f, 18.5f, LAND_Z));
        for (size_t i = 0; i < houses.size(); i += 3) {
            const KVRStructure* s = &houses[i]->base;
            const RGB c = sample(at(s->rect.x + 0.5f, s->rect.y + 0.5f, s->z * 0.25f + 0.5f));
            EXPECT_GT(distance(c, ground), 20) << i;
        }
        const KVRStructure* hall = scene.townHall;
        EXPECT_GT(distance(sample(at(hall->rect.x + 1.0f, hall->rect.y + 1.0f, hall->z * 0.25f + 0.5f)), ground), 20);
        // The four schemes of one type show four colours.
        if (l.angle == 0) {
            RGB c[4];
            for (int k = 0; k < 4; k++) {
                const KVRStructure* s = &schemes[k]->base;
                c[k] = sample(l.billboards ? topOf(schemes[k]) : at(s->rect.x + 0.5f, s->rect.y + 0.5f, s->z * 0.25f + 0.15f));
            }
            for (int a = 0; a < 4; a++)
                for (int b = a + 1; b < 4; b++) EXPECT_GT(distance(c[a], c[b]), 15) << a << " " << b;
        }
        // High over each house, from afar: the billboard, or with the camera
        // turned what was there without the house. (Up close the point lies
        // over the houses behind.)
        if (l.zoom < 24) continue;
        std::vector<RGB> tops;
        for (const KVRHouse* h : houses) tops.push_back(sample(topOf(h)));
        std::swap(painted, bare[li]);
        for (size_t i = 0; i < houses.size(); i++) {
            const double d = distance(tops[i], sample(topOf(houses[i])));
            if (l.billboards) EXPECT_GT(d, 20) << i;
            else EXPECT_LT(d, 12) << i;
        }
        std::swap(painted, bare[li]);
    }
}

// The docks with their models, and the export dock's freighter crossing the
// map edge (the clip plane and the depth-only pass), with no GL error; the
// ship shows where it sails inside the map and not once it is hidden, and
// beyond the edge it only hides what lies behind it (the map's side), which
// leaves the empty backdrop there.
TEST_F(FactoryDraw, DocksAndAFreighterCrossingTheEdgeDraw) {
    testdir::DriverBlocks driverBlocks;
    sceneInit0("port");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    worldfixture::worldBuild(&world);
    sceneStart();
    KVRPort* dock = kvrExportDock();
    scene.camera.view.target.value = V3{4, 16, 3};
    scene.camera.view.zoom.value = 12;
    scene.cycle.cycleLength = scene.cycle.nextCycleLength = SCENE_CYCLE_LENGTH;
    struct Look {
        const char* name;
        uint32_t cycle, ticks;
        uint8_t state;
    } looks[] = {{"dock-no-freighter", 1, 300, FREIGHTER_HIDDEN},
                 {"dock-freighter", 2, 300, FREIGHTER_CROSSING},
                 {"dock-freighter-beyond", 2, 900, FREIGHTER_CROSSING}};
    std::vector<uint8_t> hidden;
    RGB ship[3], without[3], backdrop{};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(looks[i].name);
        scene.cycle.cycleNumber = looks[i].cycle;
        scene.cycle.cycleTicks = looks[i].ticks;
        portFreighters(dock);
        ASSERT_EQ(dock->departing.state, looks[i].state);
        frame();
        while (glGetError() != GL_NO_ERROR) {
        }
        scene.cycle.cycleTicks = looks[i].ticks;
        portFreighters(dock);
        present();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        save(looks[i].name);
        const RGB ground = sample(at(27.5f, 9.5f, LAND_Z));
        for (const KVRPort* d : {dock, kvrImportDock()}) {
            const KVRStructure* s = &d->base;
            EXPECT_GT(distance(sample(at(s->rect.x + 2.0f, s->rect.y + 2.0f, s->z * 0.25f + 0.3f)), ground), 20)
                << s->disposable.name;
        }
        // Facing west: the ship sails from the dock's centre towards column 0
        // and beyond; at 900 ticks it lies a tile past the edge, turned across.
        const KVRFreighter* f = &dock->departing;
        const GuiPoint p = at((float)dock->base.rect.x + 2.0f - (i ? f->position : 2.0f),
                              (float)dock->base.rect.y + 2.0f - (i ? f->lateral : 0.0f),
                              i == 2 ? dock->base.z * 0.25f - 0.3f : 2.2f);
        ship[i] = sample(p);
        if (i == 2) backdrop = sample(GuiPoint{40, 600});
        if (i == 0) hidden = painted;
        std::swap(painted, hidden);
        without[i] = sample(p);
        std::swap(painted, hidden);
    }
    EXPECT_GT(distance(ship[1], without[1]), 20);
    EXPECT_GT(distance(without[2], backdrop), 20);
    EXPECT_LT(distance(ship[2], backdrop), 8);
}

}  // namespace

namespace {

// The pointer over a structure shows its name above it in the view's label;
// over bare ground nothing. Heavy rain lays its drops over the whole view.
TEST_F(FactoryDraw, TheHoveredStructureShowsItsNameAndRainFallsOverTheView) {
    testdir::DriverBlocks driverBlocks;
    sceneInit0("hover");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    worldfixture::worldBuild(&world);
    sceneStart();
    scene.camera.view.target.value = V3{16, 16, LAND_Z};
    scene.camera.view.zoom.value = 14;
    const KVRStructure* mill = world.steelMill;
    ASSERT_TRUE(mill->flags & KVR_STRUCT_NAME_LABEL);
    const V4 top = V4{(float)(mill->rect.x + mill->rect.w), (float)mill->rect.y, mill->z * 0.25f + 0.5f, 1};
    auto frameWithPointerAt = [&](GuiPoint p) {
        glfwSetMousePos(p.x, p.y);
        frame();
        frame();
        while (glGetError() != GL_NO_ERROR) {
        }
        present();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    };
    frame();  // the view's matrices, for the points below
    const GuiPoint over = at(mill->rect.x + 1.5f, mill->rect.y + 1.5f, mill->z * 0.25f);
    frameWithPointerAt(at(27.5f, 9.5f, LAND_Z));
    const GuiPoint anchor = at(top.x, top.y, top.z);
    const RGB before = sample(GuiPoint{anchor.x, anchor.y - 8});
    frameWithPointerAt(over);
    save("hover-steel-mill");
    const TextState& label = scene.camera.view.label;
    ASSERT_GT(label.width, 8);
    // The label's box left of its text: the box colour over the picture.
    const RGB box = sample(GuiPoint{anchor.x - label.width / 2 + 1, anchor.y - label.height / 2});
    EXPECT_GT(box.b, box.r + 20) << box.r << " " << box.g << " " << box.b;
    EXPECT_GT(distance(sample(GuiPoint{anchor.x, anchor.y - 8}), before), 20);

    // Rain: the same view, pointer away, at full rain.
    frameWithPointerAt(at(27.5f, 9.5f, LAND_Z));
    const std::vector<uint8_t> dry = painted;
    scene.power.rain.level = 1000;
    frameWithPointerAt(at(27.5f, 9.5f, LAND_Z));
    save("rain");
    // Beyond the map's edge, where only the clear colour was: the weather's
    // tint of the terrain does not reach there, the drops do.
    size_t changed = 0, n = 0;
    for (int y = 40; y < H / 6; y += 2)
        for (int x = 8; x < W / 5; x += 2, n++)
            changed += abs((int)painted[((size_t)y * W + x) * 4] - (int)dry[((size_t)y * W + x) * 4]) > 2;
    EXPECT_GT(changed, n / 100) << changed << " of " << n;
    glfwSetMousePos(0, 0);  // over the top bar, out of the next test's view
}

}  // namespace
