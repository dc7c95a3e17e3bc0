// What is drawn over the world in a fixture game on a generated map, in the
// drawing mode KVR_TEST_VBO names: an exploding tile, smoke, a connector, a
// blast ring, a cost tag at the mouse and a model preview in a window, each
// found by its pixels in the frame read back before the swap (and saved
// beside the test program); then the screenshot key, whose picture holds
// the world but not the window.
#include <lodepng.h>
#include <math.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../world/WorldConfs.h"
#include "KVRPaint.h"
#include "Particles.h"
#include "tool/SystemTools.h"
#include "SceneShot.h"
#include "Stream.h"
#include "Views.h"
#include "gui/Desktop.h"
#include "gui/ModelPreview.h"
#include "gui/Window.h"
#include "res/ResourceLoader.h"
#include "WindowShot.h"

using namespace scenetest;

namespace {

bool magenta(const uint8_t* p) { return p[0] > 150 && p[2] > 150 && p[1] < 70; }

// The cost tag drawn at the mouse by a paint-list entry, as a tool does.
struct CostTool {
    Disposable d;
    BmfText text;
    int32_t cost[16];
    int32_t rect[4];
};
void costToolPaint(void* o) {
    CostTool* t = (CostTool*)o;
    kvrPaintToolCost(t->rect, &t->text, t->cost, false);
}

// A box of 2 x 2 x 2 model units in plain magenta.
void boxDraw(ModelPreview*) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glColor3ub(255, 0, 255);
    glBegin(GL_QUADS);
    const float s[6][4][3] = {
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
    };
    for (auto& face : s)
        for (auto& v : face) glVertex3fv(v);
    glEnd();
}

class OverlayScene : public ShotGame {
protected:
    static void SetUpTestSuite() { useDrawingMode(); }
    void start() {
        KVRGameConf conf = worldStartGameConf(2024);
        testing::internal::CaptureStdout();
        sceneInit(&conf);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(disposableIsLive(&scene.disposable));
        // The contracts window a new game opens would hide part of the map.
        closeAllWindowsAction(nullptr);
        scene.camera.view.zoom.value = 8;
    }
    // The window point of a world point.
    GuiPoint at(V3 p) {
        KVRView* v = &scene.camera.view;
        V4 s = kvrViewToScreen(v, V4{p.x, p.y, p.z, 1});
        GuiPoint o = componentToGUI(&v->component, GuiPoint{0, 0});
        return GuiPoint{o.x + (int32_t)lroundf(s.x), o.y + (int32_t)lroundf(s.y)};
    }
    V3 ground(float x, float y) { return V3{x, y, kvrMapHeightAt(&scene.map, V2{x, y})}; }
    // Pixels within r of the point that differ from the plain frame and pass the test.
    template <class F>
    int count(const std::vector<uint8_t>& plain, GuiPoint c, int r, F&& test) {
        int n = 0;
        for (int y = std::max(0, c.y - r); y < std::min(H, c.y + r + 1); y++)
            for (int x = std::max(0, c.x - r); x < std::min(W, c.x + r + 1); x++) {
                const uint8_t *p = paintedAt(x, y), *q = &plain[((size_t)y * W + x) * 4];
                if (memcmp(p, q, 3) && test(p)) n++;
            }
        return n;
    }
};

TEST_F(OverlayScene, ParticlesTagAndPreviewAreDrawnAndTheScreenshotLeavesTheWindowOut) {
    start();
    scene.trainCore = kvrStructureNewL(LOC, &CORE_KIND, 2, 2);
    kvrMapSetColors(&scene.map, 1);
    frame();  // lays the game screen out
    const Component& view = scene.camera.view.component;
    const GuiPoint vo = componentToGUI(&scene.camera.view.component, GuiPoint{0, 0});
    // The mouse near the view's right edge, where the tag goes left of it.
    const GuiPoint mouse{vo.x + view.w - 60, vo.y + view.h - 120};
    glfwSetMousePos(mouse.x, mouse.y);
    frame();
    present();
    const std::vector<uint8_t> plain = painted;

    // The world's overlays.
    const V3 centre = {scene.camera.view.target.value.x, scene.camera.view.target.value.y, 0};
    const int32_t tx = (int32_t)centre.x, ty = (int32_t)centre.y;
    kvrMapExplodeTile(&scene.map, tx, ty);
    const V3 boom = ground(tx + 0.5f, ty + 0.5f);
    // Into its fourth frame, the fireball at its widest.
    for (int i = 0; i < 17; i++) frame();
    // Demolition smoke, four tiles towards the viewer.
    const V3 smokeAt = ground(tx - 3.5f, ty + 4.5f);
    KVRParticle* smoke = kvrParticleNewL(LOC, V3{smokeAt.x, smokeAt.y, smokeAt.z + 0.5f}, &spr.particles.smoke[1]);
    smoke->alphaStep = -0.01f;
    smoke->colour = 0x00404040;
    smoke->angle = 30;
    smoke->spin = 0.5f;
    smoke->scale = 1.0f;
    smoke->scaleMul = 0.95f;
    smoke->scaleAdd = 0.1f;
    smoke->velocity = V4{0, 0, 0.05f, 0};
    smoke->damping = V4{0, 0, 0.925f, 0};
    // A station plugging into an industry, and a blast ring at its start.
    const V3 from = ground(tx + 4.5f, ty + 4.5f), to = ground(tx + 7.5f, ty + 1.5f);
    KVRConnectorParticle* link = kvrConnectorParticleNewL(LOC, from, to);
    link->life = 8;
    link->colour = 0xFFCCAA88;
    link->period = 4;
    const V3 ringAt = ground(tx - 4.5f, ty - 3.5f);
    KVRBlastParticle* ring = kvrBlastParticleNewL(LOC, ringAt, 1.5f);
    ring->colour = 0xFF0000FF;
    ring->life = 1000;  // the inner edge stays near the centre for the picture
    // The cost tag at the mouse: three explosives the core has.
    CostTool* tool = new CostTool{};
    disposableInitL(LOC, &tool->d, nullptr);
    bmfTextInit(&tool->text, &fonts.ubuntu12);
    bindDisposal(&tool->d, &tool->text.disposable);
    tool->cost[12] = 3000;
    scene.coreIndustry->stock.amount[12] = 100000;
    instanceListAdd(&scene.paintList, &tool->d, costToolPaint, 2.0, INSTANCE_SEQUENCE_AUTO);
    // A window with a turnable preview at the desktop's top left.
    Window* win = windowNewL(LOC);
    windowSetTitle(win, "Preview");
    ModelPreview* preview = modelPreviewNewL(LOC, boxDraw);
    preview->component.sizeHint.value = propPackSize(160, 120);
    preview->rotatable = 1;
    preview->yaw = 30;
    preview->pitch = 30;
    preview->scale.value = 0.5;
    barAdd(&win->frame, &preview->component, 1.0);
    desktopAdd(scene.desktop, win);
    win->component.x = 16;
    win->component.y = 16;

    present();
    save("overlay-scene");
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // Each overlay where it was put.
    const GuiPoint pb = at(V3{boom.x, boom.y, boom.z + 0.5f}), ps = at(V3{smokeAt.x, smokeAt.y, smokeAt.z + 0.55f}),
                   pr = at(ringAt);
    EXPECT_GT(count(plain, pb, 8, [](const uint8_t* p) { return p[0] > p[2] + 40; }), 40) << "explosion";
    EXPECT_GT(count(plain, ps, 12, [](const uint8_t*) { return true; }), 100) << "smoke";
    const GuiPoint pf = at(from), pt = at(to), mid{(pf.x + pt.x) / 2, (pf.y + pt.y) / 2};
    EXPECT_GT(count(plain, mid, 4, [](const uint8_t* p) { return windowtest::near({p[0], p[1], p[2], 255}, 0xCCAA88, 24); }), 6)
        << "connector";
    EXPECT_GT(count(plain, pr, 3, [](const uint8_t* p) { return p[2] > 200 && p[0] < 60 && p[1] < 60; }), 20)
        << "blast ring";
    // The tag: left of the mouse, its top at the mouse, black amounts on it.
    const int32_t* r = tool->rect;
    GuiPoint tagOrigin = componentToGUI(&scene.camera.view.component, GuiPoint{r[0], r[1]});
    ASSERT_EQ(tagOrigin.x + r[2], mouse.x - 8);  // the loops below read inside the tag
    ASSERT_EQ(tagOrigin.y, mouse.y);
    int black = 0, changed = 0;
    for (int y = tagOrigin.y; y < tagOrigin.y + 16; y++)
        for (int x = tagOrigin.x; x < tagOrigin.x + r[2]; x++) {
            const uint8_t* p = paintedAt(x, y);
            black += p[0] < 40 && p[1] < 40 && p[2] < 40;
            changed += memcmp(p, &plain[((size_t)y * W + x) * 4], 3) != 0;
        }
    EXPECT_GT(black, 15) << "amounts";
    EXPECT_GT(changed, r[2] * 16 * 3 / 4) << "background";
    // The model inside the preview's rectangle, and nowhere else.
    const GuiPoint po = componentToGUI(&preview->component, GuiPoint{0, 0});
    const int32_t pw = preview->component.w, ph = preview->component.h;
    ASSERT_GT(pw, 100);
    int inside = 0, outside = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (!magenta(paintedAt(x, y))) continue;
            (x >= po.x && x < po.x + pw && y >= po.y && y < po.y + ph ? inside : outside)++;
        }
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(outside, 0);

    // The screenshot key: the camera's picture, without the window. The
    // game writes it below the working folder, which the program's other
    // drawing mode, running beside this one, shares: a folder of this
    // mode's own for the step.
    char wasIn[PATH_MAX];
    ASSERT_NE(getcwd(wasIn, sizeof wasIn), nullptr);
    const std::string own = selfDir() + (glVBOEnabled ? "/overlay-shot-vbo" : "/overlay-shot-dl");
    mkdir(own.c_str(), 0755);
    ASSERT_EQ(chdir(own.c_str()), 0) << own;
    struct Back {
        const char* to;
        ~Back() {
            if (chdir(to) != 0) ADD_FAILURE() << "could not return to " << to;
        }
    } back{wasIn};
    if (system("rm -rf screenshots") != 0) ADD_FAILURE();
    kvrKeys.Tilt_Shift_Screenshot[0] = VK_F9;
    press(VK_F9);
    rateLimiter.next = NAN;
    frame();
    releaseAll();
    std::vector<unsigned char> file;
    ASSERT_EQ(lodepng::load_file(file, "screenshots/0000.png"), 0u);
    const std::string kept = selfDir() + (glVBOEnabled ? "/overlay-screenshot-vbo.png" : "/overlay-screenshot-dl.png");
    EXPECT_EQ(lodepng::save_file(file, kept), 0u) << kept;
    LodePNGState state;
    lodepng_state_init(&state);
    state.decoder.color_convert = 0;
    unsigned char* pixels = nullptr;
    unsigned sw = 0, sh = 0;
    ASSERT_EQ(lodepng_decode(&pixels, &sw, &sh, &state, file.data(), file.size()), 0u);
    EXPECT_EQ(state.info_png.color.colortype, LCT_RGB);
    EXPECT_EQ(state.info_png.color.bitdepth, 8u);
    EXPECT_EQ((int)sw, view.w);
    EXPECT_EQ((int)sh, view.h);
    int windowPixels = 0, blueRing = 0;
    for (unsigned y = 0; y < sh; y++)
        for (unsigned x = 0; x < sw; x++) {
            const uint8_t* p = pixels + ((size_t)y * sw + x) * 3;
            windowPixels += magenta(p);
            blueRing += p[2] > 150 && p[0] < 80 && p[1] < 80;
        }
    EXPECT_EQ(windowPixels, 0);
    EXPECT_GT(blueRing, 10) << "the world is in the picture";
    free(pixels);
    lodepng_state_cleanup(&state);
    EXPECT_FALSE(fileExists("screenshots/0001.png"));
    if (system("rm -rf screenshots") != 0) ADD_FAILURE();
    dispose(&tool->d);
    delete tool;
}

}  // namespace
