// The power plants drawn by the scene's own frame in the drawing mode
// KVR_TEST_VBO names (ctest runs both): every plant on its footprint with no
// GL error, the dam's water moving with the tick, the dam's preview and the
// wind farm's efficiency label while placing, and the geothermal steam only
// while someone looks.
#include <math.h>
#include <stdlib.h>

#include <string>

#include "cards/Cards.h"
#include "DrawFixture.h"
#include "FrameShot.h"
#include "Particles.h"
#include "PowerFixture.h"
#include "structures/Dam.h"
#include "structures/Geothermal.h"
#include "structures/SolarFarm.h"
#include "structures/WindFarm.h"
#include "gui/Button.h"
#include "gui/Component.h"
#include "gui/Prop.h"

using namespace powertest;
using scenetest::paintedFrame;

namespace {

// Pixels that differ between two shots inside a box around p.
int changedAround(const windowtest::Shot& a, const windowtest::Shot& b, GuiPoint p, int r) {
    int n = 0;
    for (int y = std::max(0, p.y - r); y < std::min(a.height, p.y + r + 1); y++)
        for (int x = std::max(0, p.x - r); x < std::min(a.width, p.x + r + 1); x++) {
            const windowtest::Pixel u = a.at(x, y), v = b.at(x, y);
            n += u.r != v.r || u.g != v.g || u.b != v.b;
        }
    return n;
}

std::string shotName(const char* name) { return std::string(name) + (glVBOEnabled ? "-vbo.png" : "-dl.png"); }

class PlantDraw : public PowerGame {
protected:
    static void SetUpTestSuite() { industrydraw::drawModelsLoad(); }
    static void TearDownTestSuite() { industrydraw::drawModelsUnload(); }
    static GuiPoint at(float x, float y, float z) { return industrydraw::screenAt(x, y, z); }
    static void look(float x, float y, double zoom) {
        scene.camera.view.target.value = V3{x, y, 5};
        scene.camera.view.zoom.value = zoom;
    }
    static uint32_t particles() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < scene.renderList.entries.count; i++)
            n += pListAt<InstanceEntry>(&scene.renderList.entries, i)->action == particleRender;
        return n;
    }
};

// The dam's ends reach down the slope it is built on: each ground vertex at
// a short end takes the corner under it (column x + vx + 3, rounded), here
// on the seaward fall of one step a column from the shoulder at 15.
TEST_F(PlantDraw, TheDamEndsStandOnTheSlopeUnderThem) {
    startPower("dam-fit");
    KVRDam* dam = damNewL(LOC, DAM_X, DAM_Y, kvrIndustryNewL(LOC), 1);
    ASSERT_EQ(dam->orientation, 0);
    ASSERT_NE(dam->fittedMesh.attributes, nullptr);
    const OVO* model = models.structures.dam.dam.mesh;
    uint32_t pos = 0;
    while (pos < model->meshes[0].attributeCount && model->meshes[0].attributes[pos].attribute != VA_POSITION) pos++;
    ASSERT_LT(pos, dam->fittedMesh.attributeCount);
    const float* own = static_cast<const float*>(model->meshes[0].attributes[pos].pointer);
    const float* fit = static_cast<const float*>(dam->fittedMesh.attributes[pos].pointer);
    const float base = (float)dam->base.z;
    const struct {
        float vx, vy, z;
    } ends[] = {
        {-0.5f, -3, (12 - base) * 0.25f},  // X 2.5 -> column 39
        {0.9f, -3, (11 - base) * 0.25f},   // X 3.9 -> column 40
        {-0.5f, 3, (12 - base) * 0.25f},
        {0.9f, 3, (11 - base) * 0.25f},
    };
    for (const auto& e : ends) {
        int found = 0;
        for (size_t v = 0; v < model->vertexCount; v++) {
            const float* m = own + v * model->vertexSize;
            if (fabsf(m[0] - e.vx) > 1e-4f || fabsf(m[1] - e.vy) > 1e-4f || fabsf(m[2]) > 0.01f) continue;
            EXPECT_FLOAT_EQ(fit[v * model->vertexSize + 2], e.z) << e.vx << ", " << e.vy;
            found++;
        }
        EXPECT_GT(found, 0) << e.vx << ", " << e.vy;
    }
    dispose(&dam->base.disposable);
}

TEST_F(PlantDraw, EveryPlantDrawsOnItsFootprintWithNoGLError) {
    testdir::DriverBlocks driverBlocks;
    startPower("plants");
    KVRDam* dam = damNewL(LOC, DAM_X, DAM_Y, kvrIndustryNewL(LOC), 1);
    dam->stored = DAM_CAPACITY / 2;
    KVRSolarFarm* solar = solarFarmNewL(LOC, 12, 2, kvrIndustryNewL(LOC), 49);
    KVRWindFarm* wind = windFarmNewL(LOC, 24, 14, kvrIndustryNewL(LOC), 30);
    KVRGeothermal* geo = geothermalNewL(LOC, 31, 22, kvrIndustryNewL(LOC));
    kvrMapSetColors(&scene.map, 1);
    weather(0, 800, 1000);
    look(26, 10, 14);
    paintedFrame();
    while (glGetError() != GL_NO_ERROR) {
    }
    // Bare ground first, from the same view without the plants.
    const windowtest::Shot with = paintedFrame();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    windowtest::saveShot(with, shotName("power-plants").c_str());
    const struct {
        const char* what;
        GuiPoint p;
    } spots[] = {
        {"dam", at(DAM_X + 3.0f, DAM_Y + 3.0f, dam->base.z * 0.25f + 0.5f)},
        {"solar farm", at(15.5f, 5.5f, LAND * 0.25f + 0.1f)},
        {"wind farm", at(27.0f, 17.0f, 15 * 0.25f + 1.5f)},
        {"geothermal plant", at(33.0f, 24.0f, 15 * 0.25f + 0.3f)},
    };
    for (KVRStructure* s : {&dam->base, &solar->base, &wind->base, &geo->base}) dispose(&s->disposable);
    const windowtest::Shot without = paintedFrame();
    for (const auto& s : spots) EXPECT_GT(changedAround(with, without, s.p, 4), 10) << s.what;
}

TEST_F(PlantDraw, TheDamWaterFrameFollowsTheTick) {
    const struct {
        uint64_t ticks;
        uint32_t frame;
    } rows[] = {{0, 0}, {2, 0}, {3, 1}, {268, 89}, {269, 89}, {270, 0}, {271, 0}, {273, 1}};
    for (const auto& r : rows) EXPECT_EQ(damWaterFrame(r.ticks), r.frame) << r.ticks;
    testdir::DriverBlocks driverBlocks;
    startPower("water");
    kvrMapSetColors(&scene.map, 1);
    KVRDam* dam = damNewL(LOC, DAM_X, DAM_Y, kvrIndustryNewL(LOC), 1);
    dam->stored = DAM_CAPACITY;
    look(DAM_X + 3.0f, DAM_Y + 3.0f, 5);
    paintedFrame();
    // Each frame is a mesh of its own, drawn for three ticks.
    EXPECT_EQ(damWaterModel(0), &models.structures.dam.water_0000);
    EXPECT_EQ(damWaterModel(135), &models.structures.dam.water_0045);
    EXPECT_NE(damWaterModel(135)->mesh, damWaterModel(0)->mesh);
    scene.cycle.ticks = 0;
    const windowtest::Shot full = paintedFrame();
    scene.cycle.ticks = 135;
    paintedFrame();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // The surface lies 0.8 lower in an empty reservoir.
    dam->stored = 0;
    const windowtest::Shot empty = paintedFrame();
    windowtest::saveShot(full, shotName("power-dam").c_str());
    EXPECT_GT(changedAround(full, empty, at(DAM_X + 3.0f, DAM_Y + 3.0f, dam->base.z * 0.25f + 1.0f), 80), 50)
        << scenetest::shotDifference(full, empty);
}

TEST_F(PlantDraw, ThePreviewAndTheWindLabelDrawWhilePlacing) {
    testdir::DriverBlocks driverBlocks;
    startPower("placing");
    kvrMapSetColors(&scene.map, 1);
    scene.ss.industryDistance = 0;  // the plateau lies within the docks' buffer zone
    look(20, 14, 14);
    paintedFrame();
    // The mouse over the plateau, where a wind farm would stand at 132 %.
    const GuiPoint mouse = at(PLATEAU_X + 3.25f, PLATEAU_Y + 3.25f, PLATEAU * 0.25f);
    glfwSetMousePos(mouse.x, mouse.y);
    paintedFrame();
    const windowtest::Shot plain = paintedFrame();
    // One card's build tool at a time: the dam's preview, then the wind farm's label.
    damCard.activate(kvrCardAdd(&damCard), nullptr);
    paintedFrame();
    const windowtest::Shot damPlacing = paintedFrame();
    EXPECT_GT(changedAround(plain, damPlacing, at(DAM_X + 3.0f, DAM_Y + 3.0f, 15 * 0.25f), 20), 10);
    windFarmCard.activate(kvrCardAdd(&windFarmCard), nullptr);
    paintedFrame();
    const windowtest::Shot placing = paintedFrame();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    windowtest::saveShot(placing, shotName("power-placing").c_str());
    char label[24];
    ASSERT_TRUE(wfEfficiencyLabel(scene.camera.view.cursor, label, sizeof label));
    EXPECT_STREQ(label, "132% Efficiency");
    // The label left of the mouse.
    EXPECT_GT(changedAround(plain, placing, GuiPoint{mouse.x - 40, mouse.y + 6}, 30), 20);
    // Both go with the tool.
    sceneSetTool(nullptr);
    paintedFrame();
    const windowtest::Shot after = paintedFrame();
    EXPECT_EQ(changedAround(plain, after, GuiPoint{mouse.x - 40, mouse.y + 6}, 30), 0);
}

// The card's restriction window tests placement with the same preview of
// where a dam fits, and switching the test off takes it away.
TEST_F(PlantDraw, TheDamsTestPlacementDrawsItsPreview) {
    testdir::DriverBlocks driverBlocks;
    startPower("test-placing");
    kvrMapSetColors(&scene.map, 1);
    look(20, 14, 14);
    paintedFrame();
    const GuiPoint site = at(DAM_X + 3.0f, DAM_Y + 3.0f, 15 * 0.25f);
    // The pointer away from the site: the footprint is not what is seen there.
    glfwSetMousePos(site.x + 200, site.y + 150);
    paintedFrame();
    const windowtest::Shot plain = paintedFrame();
    Component* w = damCard.extraInfo(&damCard);
    bindDisposal(&scene.disposable, &w->disposable);
    ToggleButton* test = reinterpret_cast<ToggleButton*>(w->find(w, componentNameIs, "TestPlacement"));
    ASSERT_NE(test, nullptr);
    test->toggle(&test->button);
    ASSERT_TRUE(propRead(&test->on));
    paintedFrame();
    const windowtest::Shot testing = paintedFrame();
    windowtest::saveShot(testing, shotName("power-dam-test-placing").c_str());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_GT(changedAround(plain, testing, site, 20), 10);
    // Off again: the tool and its preview are gone.
    test->toggle(&test->button);
    ASSERT_FALSE(propRead(&test->on));
    paintedFrame();
    EXPECT_EQ(changedAround(plain, paintedFrame(), site, 20), 0);
    dispose(&w->disposable);
}

TEST_F(PlantDraw, SteamRisesOnlyWhileThePlantIsInViewOrItsWindowIsOpen) {
    testdir::DriverBlocks driverBlocks;
    startPower("steam");
    KVRGeothermal* geo = geothermalNewL(LOC, 14, 12, kvrIndustryNewL(LOC));
    const struct {
        const char* what;
        float x, y;
        double zoom;
        bool window, steam;
    } rows[] = {
        {"in view, close", 16, 14, 10, false, true},
        {"in view, zoomed out to 24", 16, 14, 24, false, false},
        {"out of view", 40, 28, 6, false, false},
        {"out of view, window open", 40, 28, 6, true, true},
        {"zoomed out, window open", 16, 14, 30, true, true},
    };
    for (const auto& r : rows) {
        if (r.window) {
            geo->base.select(&geo->base, 0, 0);
            ASSERT_NE(geo->base.industry->window, nullptr);
        } else if (geo->base.industry->window) {
            dispose(&geo->base.industry->window->disposable);
        }
        look(r.x, r.y, r.zoom);
        paintedFrame();  // the view's frustum for this camera
        const uint32_t before = particles();
        scene.cycle.ticks = 8 * 100;
        geoStep(geo);
        EXPECT_EQ(particles() - before, r.steam ? 1u : 0u) << r.what;
        scene.cycle.ticks = 8 * 100 + 3;
        geoStep(geo);
        EXPECT_EQ(particles() - before, r.steam ? 1u : 0u) << r.what << " (not an 8th tick)";
    }
}

}  // namespace
