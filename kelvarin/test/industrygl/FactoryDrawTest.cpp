// The factories drawn by the scene's own frame in the drawing mode
// KVR_TEST_VBO names (ctest runs both), read back before the swap, saved
// beside the test program and checked by their pixels; and one card picture
// drawn in its frame.
#include <lodepng.h>

#include <string>
#include <vector>

#include "DrawModes.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "SceneFixture.h"
#include "Views.h"
#include "WindowShot.h"
#include "WorldFixture.h"
#include "res/ModelLoad.h"
#include "gui/Component.h"
#include "structures/CementPlant.h"
#include "structures/ExplosivesFactory.h"
#include "structures/FoodFactory.h"
#include "structures/GoodsFactory.h"
#include "structures/PlasticsPlant.h"
#include "structures/Sawmill.h"
#include "structures/SemiconductorFactory.h"
#include "structures/SteelMill.h"
#include "structures/House.h"
#include "structures/Port.h"
#include "structures/TownHall.h"

using namespace scenetest;

namespace {

std::vector<uint8_t> painted;
void capture() { readBackFrame(painted); }

struct RGB {
    double r, g, b;
};

class FactoryDraw : public SceneGame {
protected:
    worldfixture::World world;
    static void SetUpTestSuite() {
        static bool once;
        if (!once && testdir::vboMode()) glVBOExtInit();
        once = true;
        glFrontFace(GL_CW);  // as start-up leaves it
        // The models, made in the drawing mode of this run.
        testdir::DriverBlocks driverBlocks;
        kvrUseApplicationDir();
        modelLoad();
        kvrUseUserDir();
    }
    static void TearDownTestSuite() { dispose(&modelOwner); }
    void present() {
        rateLimiter.next = NAN;
        sceneFramePainted = capture;
        frame();
        sceneFramePainted = nullptr;
    }
    GuiPoint at(float x, float y, float z) {
        KVRView* v = &scene.camera.view;
        V4 s = kvrViewToScreen(v, V4{x, y, z, 1});
        GuiPoint o = componentToGUI(&v->component, GuiPoint{0, 0});
        return GuiPoint{o.x + (int32_t)s.x, o.y + (int32_t)s.y};
    }
    RGB sample(GuiPoint p) {
        RGB c{0, 0, 0};
        for (int dy = -3; dy <= 3; dy++)
            for (int dx = -3; dx <= 3; dx++) {
                const uint8_t* q = &painted[((size_t)(p.y + dy) * W + p.x + dx) * 4];
                c.r += q[0] / 49.0;
                c.g += q[1] / 49.0;
                c.b += q[2] / 49.0;
            }
        return c;
    }
    void save(const char* name) {
        std::string path = selfDir() + "/" + name + (glVBOEnabled ? "-vbo.png" : "-dl.png");
        EXPECT_EQ(lodepng_encode32_file(path.c_str(), painted.data(), W, H), 0u) << path;
    }
};

double distance(RGB a, RGB b) { return fabs(a.r - b.r) + fabs(a.g - b.g) + fabs(a.b - b.b); }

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
    scene.camera.view.target.value = V3{16, 16, 5};
    scene.camera.view.zoom.value = 14;
    frame();
    while (glGetError() != GL_NO_ERROR) {
    }
    present();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("factories");
    // Bare ground: a tile far from every structure.
    const RGB ground = sample(at(27.5f, 9.5f, 5.0f));
    for (KVRStructure* s : placed) {
        const RGB c = sample(at(s->rect.x + 2.0f, s->rect.y + 2.0f, s->z * 0.25f + 0.3f));
        EXPECT_GT(distance(c, ground), 30) << s->disposable.name;
    }
}

TEST_F(FactoryDraw, ACardPictureDrawsInItsFrame) {
    testdir::DriverBlocks driverBlocks;
    startGame(false);
    Component picture{};
    picture.w = 128;
    picture.h = 96;
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, H, 0, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    while (glGetError() != GL_NO_ERROR) {
    }
    const float tilt[2] = {0, 0};
    steelMillCard.paint(&steelMillCard, &picture, tilt);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    capture();
    save("card-steel-mill");
    // Something is drawn in the middle of the picture and nothing outside it.
    const RGB middle = sample(GuiPoint{64, 48});
    EXPECT_GT(middle.r + middle.g + middle.b, 30);
    const RGB outside = sample(GuiPoint{600, 400});
    EXPECT_LT(outside.r + outside.g + outside.b, 3);
}

// The town hall and a row of houses: their models up close, their
// billboards from afar with the camera at rest, in every colour scheme.
TEST_F(FactoryDraw, HousesDrawAsModelsCloseAndAsBillboardsFromAfar) {
    testdir::DriverBlocks driverBlocks;
    static bool coloured;
    if (!coloured) houseColorInit(&mainDisp);
    coloured = true;
    sceneInit0("town");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    worldfixture::worldBuild(&world);
    KVRIndustry* town = scene.townHall->industry;
    std::vector<KVRHouse*> houses;
    for (uint32_t t = 0; t < KVR_HOUSE_TYPE_COUNT; t++)
        houses.push_back(houseNewL(LOC, 5 + (int32_t)(t % 7) * 3, 24 + (int32_t)(t / 7) * 4, t, t % 4, t % 4, town));
    sceneStart();
    struct Look {
        const char* name;
        float zoom;
        double angle;
    } looks[] = {{"town-close", 8, 0}, {"town-far", 30, 0}, {"town-far-turned", 30, 10}};
    for (const Look& l : looks) {
        SCOPED_TRACE(l.name);
        scene.camera.view.target.value = V3{16, 26, 5};
        scene.camera.view.zoom.value = l.zoom;
        scene.camera.view.angle.value = l.angle;
        frame();
        while (glGetError() != GL_NO_ERROR) {
        }
        present();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        save(l.name);
        const RGB ground = sample(at(27.5f, 18.5f, 5.0f));
        for (size_t i = 0; i < houses.size(); i += 3) {
            const KVRStructure* s = &houses[i]->base;
            const RGB c = sample(at(s->rect.x + 0.5f, s->rect.y + 0.5f, s->z * 0.25f + 0.5f));
            EXPECT_GT(distance(c, ground), 20) << i;
        }
        const KVRStructure* hall = scene.townHall;
        EXPECT_GT(distance(sample(at(hall->rect.x + 1.0f, hall->rect.y + 1.0f, hall->z * 0.25f + 0.5f)), ground), 20);
    }
}

constexpr float LAND_Z = worldfixture::LAND * 0.25f;

// The docks with their models, and the export dock's freighter crossing the
// map edge (the clip plane and the depth-only pass), with no GL error; the
// ship shows where it sails and not once it is hidden.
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
        uint32_t cycle;
        uint8_t state;
    } looks[] = {{"dock-freighter", 2, FREIGHTER_CROSSING}, {"dock-no-freighter", 1, FREIGHTER_HIDDEN}};
    RGB ship[2];
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(looks[i].name);
        scene.cycle.cycleNumber = looks[i].cycle;
        scene.cycle.cycleTicks = 300;
        portFreighters(dock);
        ASSERT_EQ(dock->departing.state, looks[i].state);
        frame();
        while (glGetError() != GL_NO_ERROR) {
        }
        scene.cycle.cycleTicks = 300;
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
        // Facing west: the ship sails towards column 0 from the dock's centre.
        ship[i] = sample(at((float)dock->base.rect.x + 2.0f - 2.0f, (float)dock->base.rect.y + 2.0f, 2.2f));
    }
    EXPECT_GT(distance(ship[0], ship[1]), 20);
}

}  // namespace
