// The thermal plants drawn by the scene's own frame in the drawing mode
// KVR_TEST_VBO names (ctest runs both), read back before the swap, saved
// beside the test program and checked by their pixels; their card pictures;
// and their smoke, which rises only while a plant is in view or its window
// is open.
#include <lodepng.h>

#include <string>
#include <vector>

#include "DrawModes.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "Particles.h"
#include "SceneDraw.h"
#include "ThermalFixture.h"
#include "Views.h"
#include "gui/Component.h"
#include "gui/Label.h"
#include "gui/Scroll.h"
#include "res/ModelLoad.h"
#include "structures/ElectrofuelPlant.h"
#include "structures/Nuclear.h"
#include "structures/PowerPlant.h"

using namespace thermaltest;
using scenetest::H;
using scenetest::W;

namespace {

std::vector<uint8_t> painted;
void capture() { scenetest::readBackFrame(painted); }

constexpr uint32_t FUEL = 9, FOOD = 7, ORE = 0, MINERALS = 2;
constexpr float SEA_Z = (float)MAP_GEN_SEA_LEVEL * 0.25f;

class ThermalDraw : public ThermalGame {
protected:
    static void SetUpTestSuite() {
        static bool once;
        if (!once && testdir::vboMode()) glVBOExtInit();
        once = true;
        glFrontFace(GL_CW);  // as start-up leaves it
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
    // The mean colour of the 7 x 7 square round p, summed over the channels.
    double brightness(GuiPoint p) {
        double sum = 0;
        for (int dy = -3; dy <= 3; dy++)
            for (int dx = -3; dx <= 3; dx++) {
                const uint8_t* q = &painted[((size_t)(p.y + dy) * W + p.x + dx) * 4];
                sum += (q[0] + q[1] + q[2]) / 49.0;
            }
        return sum;
    }
    std::vector<double> colour(GuiPoint p) {
        std::vector<double> c(3, 0.0);
        for (int dy = -3; dy <= 3; dy++)
            for (int dx = -3; dx <= 3; dx++)
                for (int k = 0; k < 3; k++) c[k] += painted[((size_t)(p.y + dy) * W + p.x + dx) * 4 + k] / 49.0;
        return c;
    }
    void save(const char* name) {
        std::string path = testdir::selfDir() + "/" + name + (glVBOEnabled ? "-vbo.png" : "-dl.png");
        EXPECT_EQ(lodepng_encode32_file(path.c_str(), painted.data(), W, H), 0u) << path;
    }
    void look(float x, float y, float zoom) {
        scene.camera.view.target.value = V3{x, y, SEA_Z};
        scene.camera.view.zoom.value = zoom;
    }
};

// The particles alive, each with its position.
std::vector<V4> particles() {
    std::vector<V4> out;
    for (uint32_t i = 0; i < scene.tickList.entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&scene.tickList.entries, i);
        if (e->action == particleTick) out.push_back(reinterpret_cast<const KVRParticle*>(e->object)->position);
    }
    return out;
}

// Every particle goes, so that the next count starts at zero.
void clearParticles() {
    std::vector<Disposable*> found;
    for (uint32_t i = 0; i < scene.tickList.entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&scene.tickList.entries, i);
        if (e->action == particleTick) found.push_back(static_cast<Disposable*>(e->object));
    }
    for (Disposable* d : found) dispose(d);
}

double difference(const std::vector<double>& a, const std::vector<double>& b) {
    return fabs(a[0] - b[0]) + fabs(a[1] - b[1]) + fabs(a[2] - b[2]);
}

TEST_F(ThermalDraw, EveryThermalPlantDrawsOnItsFootprintWithoutAGLError) {
    testdir::DriverBlocks driverBlocks;
    startPlain(32, MAP_GEN_SEA_LEVEL);
    KVRStructure* plants[] = {powerPlantBuild(8, 12), efpBuild(14, 12), nuclearPlantBuild(19, 12)};
    look(16, 14, 14);
    frame();
    while (glGetError() != GL_NO_ERROR) {
    }
    present();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save("thermal-plants");
    const std::vector<double> ground = colour(at(16.0f, 22.5f, SEA_Z));
    for (KVRStructure* s : plants) {
        const float cx = s->rect.x + s->rect.w * 0.5f, cy = s->rect.y + s->rect.h * 0.5f;
        EXPECT_GT(difference(colour(at(cx, cy, s->z * 0.25f + 0.4f)), ground), 30) << s->disposable.name;
    }
}

TEST_F(ThermalDraw, TheCardPicturesDrawInTheirFrames) {
    testdir::DriverBlocks driverBlocks;
    startPlain(16);
    for (const Card* card : {&powerPlantCard, &electrofuelPlantCard, &nuclearPlantCard}) {
        EXPECT_EQ(scenedraw::paintCardPicture(card), (GLenum)GL_NO_ERROR) << card->title;
        capture();
        EXPECT_GT(brightness(GuiPoint{64, 48}), 30) << card->title;
        EXPECT_LT(brightness(GuiPoint{600, 400}), 3) << card->title;
    }
}


// The nuclear plant's window as a player sees it: the plant in its camera
// view under the location button, the resource grid with Food red while
// the plant is asked to produce without any, and the target set by
// dragging the slider, which the plant takes up through the command.
TEST_F(ThermalDraw, TheNuclearWindowsSliderSetsTheTargetAndMissingFoodShowsRed) {
    testdir::DriverBlocks driverBlocks;
    startPlain(32, MAP_GEN_SEA_LEVEL);
    KVRStructure* s = nuclearPlantBuild(19, 12);
    KVRIndustry* ind = s->industry;
    ind->stock.amount[ORE] = ind->stock.amount[MINERALS] = 300000;
    look(8, 8, 14);
    s->select(s, 0, 0);
    Component* w = ind->window;
    ASSERT_NE(w, nullptr);
    for (const char* name : {"IndustryGoTo", "IndustryView", "ResourceGrid", "PowerLimitSlider", "Integrity"})
        EXPECT_NE(w->find(w, componentNameIs, name), nullptr) << name;
    present();
    present();
    // Idle at target 0: nothing is red.
    auto reds = [&](Component* c) {
        const GuiPoint o = componentToGUI(c, GuiPoint{0, 0});
        int n = 0;
        for (int y = std::max(0, o.y); y < std::min(H, o.y + c->h); y++)
            for (int x = std::max(0, o.x); x < std::min(W, o.x + c->w); x++) {
                const uint8_t* q = &painted[((size_t)y * W + x) * 4];
                n += q[0] > 200 && q[1] < 60 && q[2] < 60;
            }
        return n;
    };
    Component* grid = w->find(w, componentNameIs, "ResourceGrid");
    EXPECT_EQ(reds(grid), 0);
    // The pointer pressed at the slider's left end, dragged three quarters along, let go.
    Scroller* slider = reinterpret_cast<Scroller*>(w->find(w, componentNameIs, "PowerLimitSlider"));
    const GuiPoint o = componentToGUI(&slider->component, GuiPoint{0, slider->component.h / 2});
    const double k = guiRoot.uiScale;
    auto mouse = [&](int x, uint8_t state) {
        glfwSetMousePos((int)((o.x + x) * k), (int)(o.y * k));
        mbState[0] = state;
        present();
    };
    mouse(1, 0);
    mouse(1, INPUT_PRESSED | INPUT_HELD);
    mouse(slider->component.w / 2, INPUT_HELD);
    mouse(slider->component.w * 3 / 4, INPUT_HELD);
    mouse(slider->component.w * 3 / 4, INPUT_RELEASED);
    mbState[0] = 0;
    present();
    EXPECT_GT(ind->powerLimit, 160);
    EXPECT_LT(ind->powerLimit, 230);
    Label* target = reinterpret_cast<Label*>(w->find(w, componentNameIs, "PowerLimitWatts"));
    char expected[16];
    const uint64_t watts = (uint64_t)ind->powerLimit * NP_FULL_OUTPUT / 255;
    snprintf(expected, sizeof expected, "%.*f%s", kvrPowerUnitDecimals(watts),
             (double)watts / kvrPowerUnitDivisor(watts), kvrPowerUnitName(watts));
    EXPECT_STREQ(propReadPtr<const char>(&target->text, target), expected);
    // Targeted with no Food: the Food row is red, and only while targeted.
    present();
    save("nuclear-window");
    EXPECT_GT(reds(grid), 20);
    ind->powerLimit = 0;
    present();
    EXPECT_EQ(reds(grid), 0);
    // Every figure explains itself; the target's row in each of its parts.
    for (const char* name : {"PowerLimitSlider", "PowerLimitWatts", "Integrity"}) {
        Component* c = w->find(w, componentNameIs, name);
        const char* tip = propReadPtr<const char>(&c->tooltip, c);
        EXPECT_TRUE(tip && *tip) << name;
    }
    // A click on the location button takes the camera to the plant.
    Component* go = w->find(w, componentNameIs, "IndustryGoTo");
    const GuiPoint g = componentToGUI(go, GuiPoint{go->w / 2, go->h / 2});
    glfwSetMousePos((int)(g.x * k), (int)(g.y * k));
    present();
    mbState[0] = INPUT_PRESSED | INPUT_HELD;
    present();
    mbState[0] = INPUT_RELEASED;
    present();
    mbState[0] = 0;
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.x, s->rect.x + 2.0f);
    EXPECT_FLOAT_EQ(scene.camera.view.target.value.y, s->rect.y + 2.0f);
    glfwSetMousePos(0, 0);
}

// Smoke is for the eye only: a producing plant puffs while the main view is
// near and shows it, or while its window is open; never otherwise.
TEST_F(ThermalDraw, SmokeRisesOnlyWhileAPlantIsSeen) {
    testdir::DriverBlocks driverBlocks;
    startPlain(48, MAP_GEN_SEA_LEVEL);
    KVRPowerPlant* steam = reinterpret_cast<KVRPowerPlant*>(powerPlantBuild(8, 8));
    KVRNuclearPlant* nuclear = reinterpret_cast<KVRNuclearPlant*>(nuclearPlantBuild(20, 8));
    KVRIndustry* n = nuclear->base.industry;
    n->powerLimit = 255;
    known.demand = 200000000;  // more than both plants give: the steam plant burns
    struct Case {
        const char* what;
        float x, y, zoom;
        bool windows;
        size_t puffs;  // over 80 ticks, both plants
    } cases[] = {
        {"both in view", 16, 10, 14, false, 4},
        {"both in view but too far", 16, 10, 30, false, 0},
        {"looking elsewhere", 40, 40, 14, false, 0},
        {"looking elsewhere, windows open", 40, 40, 14, true, 4},
    };
    for (const Case& c : cases) {
        std::vector<float> chimneys;  // the rows of the steam plant's puffs, in order
        look(c.x, c.y, c.zoom);
        frame();
        if (c.windows) {
            steam->base.select(&steam->base, 0, 0);
            nuclear->base.select(&nuclear->base, 0, 0);
        } else {
            for (KVRStructure* s : {&steam->base, &nuclear->base})
                if (s->industry->window) dispose(&s->industry->window->disposable);
        }
        steam->smokeTimer = nuclear->smokeTimer = 0;
        size_t made = 0;
        for (int t = 0; t < 80; t++) {
            steam->base.industry->stock.amount[FUEL] = 1000000;
            steam->base.industry->stock.amount[FOOD] = 100;
            n->stock.amount[ORE] = n->stock.amount[MINERALS] = 300000;
            n->stock.amount[FOOD] = 100;
            n->stock.amount[1] = 0;
            nuclear->output = 100000000;
            clearParticles();
            tick();
            for (const V4& p : particles()) {
                made++;
                if (fabsf(p.x - 11.0f) < 0.01f) chimneys.push_back(p.y);
            }
        }
        EXPECT_EQ(made, c.puffs) << c.what;
        // The steam plant's puffs alternate between its two chimneys.
        ASSERT_EQ(chimneys.size(), c.puffs / 2) << c.what;
        if (chimneys.size() == 2) {
            EXPECT_NEAR(fabsf(chimneys[0] - chimneys[1]), 2.0f, 0.01f) << c.what;
            EXPECT_NEAR(fminf(chimneys[0], chimneys[1]), 9.0f, 0.01f) << c.what;
        }
        EXPECT_GT(steam->units, 0u) << c.what;
    }
    frame();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
