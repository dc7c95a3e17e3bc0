// Camera views without a display: matrices, projections, chunk visibility,
// the mouse and keyboard controls, the CAM0 section and picking.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <thread>

#include "CaptureSupport.h"
#include "KVRKeys.h"
#include "MapSupport.h"
#include "gui/GUI.h"
#include "tk/Input.h"

namespace {

// Buttons, keys, the wheel and the GUI pointers are globals that outlive a test, so they are
// cleared before and after each one. reset and frame are static because the CAM0 test calls them
// without the fixture.
struct Controls : ::testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        guiResetMouse();
        guiRoot.hovered = guiRoot.captured = nullptr;
        guiRoot.captureMask = 0;
        memset(vkState, 0, sizeof vkState);
        memset(mbState, 0, sizeof mbState);
        mouseWheel = 0;
        kvrKeys = kvrKeysDefault;
    }
    // One frame of the camera with the mouse at (x, y).
    static void frame(KVRCamera* c, int32_t x, int32_t y) {
        guiRoot.hovered = &c->view.component;
        kvrCamUpdate(&c->view.component, GuiPoint{x, y});
        // Press and release flags last one frame, while a held button stays held. HELD | PRESSED
        // set once therefore starts a drag that later frames continue, and RELEASED falls to 0
        // after its frame.
        for (uint8_t& b : mbState) b &= INPUT_HELD;
        for (uint8_t& k : vkState) k &= INPUT_HELD;
        mouseWheel = 0;
    }
};

// ---- matrices ----

TEST(CameraMatrices, ProjectionAndModelView) {
    TestMap t(64, 48, 20);
    TestCamera c(10, 20);
    c.cam.view.target.value.z = 5;
    kvrViewUpdateMatrices(c.view());
    const float* p = c.view()->projection.m;
    EXPECT_FLOAT_EQ(p[0], 0.375f);  // 2 / (2 x 320 x 2 / 240)
    EXPECT_FLOAT_EQ(p[5], 0.5f);
    EXPECT_FLOAT_EQ(p[10], -1.0f / 256);
    EXPECT_FLOAT_EQ(p[12], 0);
    EXPECT_FLOAT_EQ(p[13], 0);
    EXPECT_FLOAT_EQ(p[15], 1);
    // The fixed turn, then the target on the axis at d = 10 + 3 + 2 x 1.5.
    const float turn[12] = {0.70710677f, 0.35355338f, -0.61237246f, 0, 0.70710677f, -0.35355338f,
                            0.61237246f, 0, 0, 0.8660254f, 0.5f, 0};
    // The matrix is stored column by column: world +x goes right and up, +y right and down, +z up.
    // The translation is left out here and checked through the eye point below.
    for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ(c.view()->modelView.m[i], turn[i]) << i;
    V3 eye = m4MulPos(&c.view()->modelView, V3{10, 20, 5});
    EXPECT_NEAR(eye.x, 0, 1e-4);
    EXPECT_NEAR(eye.y, 0, 1e-4);
    EXPECT_NEAR(eye.z, -16, 1e-4);
    V3 back = m4MulPos(&c.view()->modelViewInverse, eye);
    EXPECT_NEAR(back.x, 10, 1e-4);
    EXPECT_NEAR(back.y, 20, 1e-4);
}

TEST(CameraMatrices, ScreenPointsAndProjectedPoints) {
    TestMap t(64, 48, 20);
    TestCamera c(10, 20);
    V4 s = kvrViewToScreen(c.view(), V4{10, 20, 0, 1});
    EXPECT_NEAR(s.x, 320, 1e-3);
    EXPECT_NEAR(s.y, 240, 1e-3);
    // Depth is the distance along the view axis over 256. The target stands 16 units away, which
    // gives 0.0625.
    EXPECT_NEAR(s.z, 16.0 / 256, 1e-5);
    EXPECT_EQ(s.w, 1);
    // One tile along +x: right by 0.7071 x 0.375 x 320 and up by 0.3536 x 0.5 x 240.
    V4 e = kvrViewToScreen(c.view(), V4{11, 20, 0, 1});
    EXPECT_NEAR(e.x - s.x, 84.8528, 1e-2);
    EXPECT_NEAR(e.y - s.y, -42.4264, 1e-2);
    // Up one unit: up by 0.866 x 0.5 x 240.
    V4 u = kvrViewToScreen(c.view(), V4{10, 20, 1, 1});
    EXPECT_NEAR(u.y - s.y, -103.923, 1e-2);
    V3 p{11, 20, 0};
    // The z of the point passed in is replaced by the depth, so a caller that still needs the
    // world height must keep a copy.
    V3 r = kvrViewProjectPoint(c.view(), &p);
    EXPECT_NEAR(r.x, e.x, 1e-3);
    EXPECT_NEAR(r.y, e.y, 1e-3);
    EXPECT_NEAR(p.z, e.z, 1e-6);  // written back
}

TEST(CameraMatrices, APartlyClippedViewKeepsItsScale) {
    TestMap t(64, 48, 20);
    TestCamera c(10, 20, 200, 100);
    Component desktop;
    componentInit(&desktop, nullptr, componentSelfAt, componentNoUpdate, componentNoPaint);
    desktop.w = 150;  // the view sticks out 50 units on the right
    desktop.h = 100;
    // The desktop is a local, so the global pointer is set just for the update and cleared before
    // the component goes away.
    kvrViewWorld.desktop = &desktop;
    kvrViewUpdateMatrices(c.view());
    kvrViewWorld.desktop = nullptr;
    // l = -100 x 2 / 50 = -4, r = 50 x 2 / 50 = 2.
    EXPECT_FLOAT_EQ(c.view()->projection.m[0], 2.0f / 6);
    // The clipped window is no longer symmetric, so its centre shifts by 1/3. Pixels per unit stay
    // the same: 2/6 over a half width of 75 pixels gives 25, as 2/8 over 100 would for the whole
    // view.
    EXPECT_FLOAT_EQ(c.view()->projection.m[12], -(2.0f + -4.0f) / 6);
    EXPECT_EQ(c.view()->desktopRect[2], 150);
    dispose(&desktop.disposable);
}

TEST(CameraMatrices, ChunkVisibilityAlsoRotated) {
    TestMap t(128, 128, 20);
    TestCamera c(40, 40);
    struct Case {
        uint32_t col, row;
        bool visible;
    } cases[] = {{2, 2, true}, {1, 2, true}, {0, 0, false}, {7, 7, false}, {2, 6, false}, {5, 0, false}};
    for (const Case& k : cases) EXPECT_EQ(kvrViewChunkVisible(c.view(), k.col, k.row), k.visible) << k.col << "," << k.row;
    c.cam.view.angle.value = 30;
    c.cam.pivotBlend = 1;
    // With both ends equal and the blend at 1, the pivot is exactly this point at the target's x
    // and y, so the turn keeps chunk (2, 2) in view.
    c.cam.pivotFrom = c.cam.pivotTo = V3{40, 40, 5};
    kvrViewUpdateMatrices(c.view());
    EXPECT_TRUE(kvrViewChunkVisible(c.view(), 2, 2));
    EXPECT_FALSE(kvrViewChunkVisible(c.view(), 7, 7));
}

// ---- mouse and keys ----

TEST_F(Controls, WheelZoomsInAroundTheMouseAndOutInSteps) {
    TestMap t(64, 48, 20);
    TestCamera c(32, 24);
    // Gives the ground position in tiles, the fraction being in 65536ths. The pick reads the
    // matrices, so they are refreshed after each change of the camera.
    auto ground = [&](int32_t x, int32_t y) {
        KVRCursor k;
        kvrViewUpdateMatrices(c.view());
        EXPECT_EQ(kvrMapPick(&t.map, &k, c.view(), x, y), 1);
        return std::pair<double, double>{k.x + k.fracX / 65536.0, k.y + k.fracY / 65536.0};
    };
    // At the centre of the view the ground would stay put by itself; at (450, 300) it stays only
    // if zooming also shifts the target.
    auto before = ground(450, 300);
    mouseWheel = 1;
    frame(&c.cam, 450, 300);
    EXPECT_EQ(c.cam.view.zoom.value, 1);
    auto after = ground(450, 300);
    EXPECT_NEAR(after.first, before.first, 2e-3);
    EXPECT_NEAR(after.second, before.second, 2e-3);
    mouseWheel = 1;
    frame(&c.cam, 450, 300);
    EXPECT_EQ(c.cam.view.zoom.value, 1);
    mouseWheel = -1;
    frame(&c.cam, 450, 300);
    EXPECT_EQ(c.cam.view.zoom.value, 2);
    mouseWheel = -1;
    frame(&c.cam, 450, 300);
    EXPECT_EQ(c.cam.view.zoom.value, 4);
    // Each notch out doubles the zoom, so nine notches from 4 would reach 2048; the result stops
    // at the upper limit, 32.
    mouseWheel = -9;
    frame(&c.cam, 450, 300);
    EXPECT_EQ(c.cam.view.zoom.value, 32);
    EXPECT_EQ(kvrCamClampZoom(0.3), 1);
    // Ordered comparisons with NaN are false, so it needs a defined result, 1. Values in range
    // lose their fraction: 5.9 becomes 5.
    EXPECT_EQ(kvrCamClampZoom(NAN), 1);
    EXPECT_EQ(kvrCamClampZoom(5.9), 5);
}

TEST_F(Controls, WheelInOffTheMapDoesNothing) {
    TestMap t(64, 48, 20);
    TestCamera c(32, 24);
    // Nothing under the mouse: zooming in does nothing, zooming out still works.
    kvrViewWorld.map = nullptr;
    mouseWheel = 1;
    frame(&c.cam, 320, 240);
    // Zooming in holds the ground under the mouse, which needs a hit from the pick. Without a map
    // there is none, so the zoom stays at 2.
    EXPECT_EQ(c.cam.view.zoom.value, 2);
    mouseWheel = -1;
    frame(&c.cam, 320, 240);
    EXPECT_EQ(c.cam.view.zoom.value, 4);
    kvrViewWorld.map = &t.map;
}

TEST_F(Controls, KeyboardPanSpeeds) {
    TestMap t(64, 48, 20);
    TestCamera c(32, 24);
    // Expected movement of the target in one frame at zoom 2. A single key moves both axes by 2 /
    // 24 = 0.0833, a distance of 0.1179. Left and Up together move y alone by the same 0.1179, so
    // two keys pan no faster than one. Opposite keys cancel.
    struct Case {
        const VK* keys[2];
        float dx, dy;
    } cases[] = {
        {{kvrKeys.Camera_Left, kvrKeys.Camera_Up}, 0, -2 * 0.029462783f * 2},
        {{kvrKeys.Camera_Right, nullptr}, 2.0f / 24, 2.0f / 24},
        {{kvrKeys.Camera_Down, nullptr}, -2.0f / 24, 2.0f / 24},
        {{kvrKeys.Camera_Left, kvrKeys.Camera_Right}, 0, 0},
    };
    for (const Case& k : cases) {
        c.cam.view.target.value = V3{32, 24, 0};
        for (const VK* key : k.keys)
            if (key) vkState[key[0]] = INPUT_HELD;
        frame(&c.cam, 320, 240);
        memset(vkState, 0, sizeof vkState);
        EXPECT_NEAR(c.cam.view.target.value.x - 32, k.dx, 1e-5);
        EXPECT_NEAR(c.cam.view.target.value.y - 24, k.dy, 1e-5);
    }
}

TEST_F(Controls, MiddleDragTurnsCapsAndSpringsBack) {
    TestMap t(64, 48, 20);
    TestCamera c(32, 24);
    mbState[2] = INPUT_HELD | INPUT_PRESSED;
    frame(&c.cam, 300, 200);
    // dragMode holds the index of the dragging button, 2 for the middle and 1 for the right one,
    // or -1 when there is no drag.
    EXPECT_EQ(c.cam.dragMode, 2);
    EXPECT_EQ(c.cam.rotating, 1);
    EXPECT_EQ(c.cam.pivotBlend, 1.0f);  // first turn: the pivot jumps to the picked corner
    frame(&c.cam, 200, 200);
    // The turn is 0.25° per pixel from the start of the drag, so 100 pixels give 25°. The next
    // position, 181 pixels away, would give 45.25° and is capped at 45°.
    EXPECT_DOUBLE_EQ(c.cam.view.angle.value, 25);
    frame(&c.cam, 119, 200);
    EXPECT_DOUBLE_EQ(c.cam.view.angle.value, 45);
    frame(&c.cam, -500, 200);
    EXPECT_DOUBLE_EQ(c.cam.view.angle.value, 45);
    mbState[2] = INPUT_RELEASED;
    frame(&c.cam, -500, 200);
    EXPECT_EQ(c.cam.dragMode, -1);
    // The angle returns by 3° a frame, beginning with the release frame itself: 42 here, 3 after
    // thirteen more frames, then 0.
    EXPECT_DOUBLE_EQ(c.cam.view.angle.value, 42);
    for (int i = 0; i < 13; i++) frame(&c.cam, -500, 200);
    EXPECT_DOUBLE_EQ(c.cam.view.angle.value, 3);
    frame(&c.cam, -500, 200);
    EXPECT_DOUBLE_EQ(c.cam.view.angle.value, 0);
}

TEST_F(Controls, RotatingOverNoTileKeepsThePivot) {
    TestMap t(64, 48, 20);
    TestCamera c(32, 24);
    c.cam.pivotFrom = c.cam.pivotTo = V3{5, 6, 7};
    c.cam.pivotBlend = 1;
    kvrViewWorld.map = nullptr;  // nothing under the mouse
    kvrCamBeginRotate(&c.cam, GuiPoint{10, 10}, 2);
    kvrViewWorld.map = &t.map;
    V3 p = v3PropRead(&c.cam.view.pivot);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    EXPECT_EQ(p.z, 7);
    EXPECT_EQ(c.cam.rotating, 1);
    EXPECT_EQ(c.cam.dragMode, 2);
}

TEST_F(Controls, ShiftRightDeadZoneAndZoomDoubling) {
    TestMap t(64, 48, 20);
    TestCamera c(32, 24);
    vkState[VK_LSHIFT] = INPUT_HELD;
    mbState[1] = INPUT_HELD | INPUT_PRESSED;
    frame(&c.cam, 300, 200);
    EXPECT_EQ(c.cam.dragMode, 1);
    EXPECT_EQ(c.cam.rightDrag, 2);
    // Offsets count from the start at (300, 200). Sideways, the first 64 pixels do nothing and
    // each one beyond turns by 1/8°: 100 pixels give (100 - 64) / 8 = 4.5°. Vertically, each full
    // 64 pixels down doubles the starting zoom of 2 and each full 64 up halves it, so 63 up leave
    // 2 and 64 give 1. Nothing builds up between steps: back at the starting height the zoom is 2
    // again.
    struct Step {
        int32_t x, y;
        double angle, zoom;
    } steps[] = {{250, 200, 0, 2}, {236, 200, 0, 2}, {200, 264, 4.5, 4}, {200, 137, 4.5, 2}, {200, 136, 4.5, 1},
                 {364, 200, 0, 2}, {400, 328, -4.5, 8}};
    for (const Step& s : steps) {
        frame(&c.cam, s.x, s.y);
        EXPECT_DOUBLE_EQ(c.cam.view.angle.value, s.angle) << s.x << "," << s.y;
        EXPECT_DOUBLE_EQ(c.cam.view.zoom.value, s.zoom) << s.x << "," << s.y;
    }
    mbState[1] = INPUT_RELEASED;
    frame(&c.cam, 400, 328);
    EXPECT_EQ(c.cam.dragMode, -1);
    EXPECT_EQ(c.cam.rightDrag, 0);
    EXPECT_DOUBLE_EQ(c.cam.view.angle.value, -1.5);
}

TEST_F(Controls, RightDragPansAndTheTargetIsClamped) {
    TestMap t(64, 48, 20);
    TestCamera c(32, 24);
    mbState[1] = INPUT_HELD | INPUT_PRESSED;
    frame(&c.cam, 300, 200);
    EXPECT_EQ(c.cam.rightDrag, 1);
    frame(&c.cam, 348, 224);
    // a and b are the mouse offsets over the view height, times zoom 2: 0.2 and 0.1. The ground
    // follows the mouse, so the target moves the other way. Ground distances up the screen show at
    // half the scale of those across it, hence b counts twice. Here the x parts cancel and y
    // changes by about -0.57.
    double a = 48 * 2 / 480.0, b = 24 * 2 / 480.0, r = 0.7071067811865475;
    EXPECT_NEAR(c.cam.view.target.value.x, 32 + 2 * (-r * a + 2 * r * b), 1e-5);
    EXPECT_NEAR(c.cam.view.target.value.y, 24 + 2 * (-r * a - 2 * r * b), 1e-5);
    // Huge drags reach the limits: the target may leave the map by 45 tiles on each side, so x
    // runs from -45 to 109 and y from -45 to 93.
    frame(&c.cam, 300 + 100000, 200);
    EXPECT_EQ(c.cam.view.target.value.x, -45);
    EXPECT_EQ(c.cam.view.target.value.y, -45);
    frame(&c.cam, 300, 200 + 100000);
    EXPECT_EQ(c.cam.view.target.value.x, 64 + 45);
    EXPECT_EQ(c.cam.view.target.value.y, -45);
    frame(&c.cam, 300 - 100000, 200);
    EXPECT_EQ(c.cam.view.target.value.y, 48 + 45);
}

TEST(CameraSound, GainAndPanByPlaceInTheView) {
    TestMap t(64, 48, 20);
    TestCamera c(32, 24);
    c.cam.view.zoom.value = 4;
    kvrViewUpdateMatrices(c.view());
    float gain, pan;
    ASSERT_TRUE(kvrViewSoundPlacement(c.view(), V4{32, 24, 0, 1}, 0.8f, &gain, &pan));
    EXPECT_FLOAT_EQ(gain, 0.2f);  // volume / zoom at the centre
    EXPECT_NEAR(pan, 0, 1e-6);
    // Along the screen's x axis: world (1, 1) runs right. Half the view's
    // half-width (0.5 in view units) still plays at full gain.
    double unit = 0.70710677 * 2 * c.view()->projection.m[0];  // view units per tile of (1, 1)
    // Turns an offset from the centre, where 1 is half the view's width, into a world point k
    // tiles along both axes.
    auto at = [&](double viewUnits) {
        float k = (float)(viewUnits / unit);
        return V4{32 + k, 24 + k, 0, 1};
    };
    ASSERT_TRUE(kvrViewSoundPlacement(c.view(), at(0.5), 0.8f, &gain, &pan));
    EXPECT_NEAR(gain, 0.2f, 1e-5);
    // Pan is the offset over 1.5, the distance at which sound ends.
    EXPECT_NEAR(pan, 0.5 / 1.5, 1e-5);
    ASSERT_TRUE(kvrViewSoundPlacement(c.view(), at(1.0), 0.8f, &gain, &pan));
    // Gain drops between 0.5 and 1.5: halfway, at 1.0, half of 0.2 remains.
    EXPECT_NEAR(gain, 0.1f, 1e-5);
    EXPECT_FALSE(kvrViewSoundPlacement(c.view(), at(1.5001), 0.8f, &gain, &pan));
    EXPECT_FALSE(kvrViewSoundPlacement(c.view(), at(0), 0, &gain, &pan));
    // Without a view the place has no effect: the volume passes unchanged and the pan is centred.
    // Zero volume is still refused.
    ASSERT_TRUE(kvrViewSoundPlacement(nullptr, at(9), 0.3f, &gain, &pan));
    EXPECT_EQ(gain, 0.3f);
    EXPECT_EQ(pan, 0);
    EXPECT_FALSE(kvrViewSoundPlacement(nullptr, at(0), 0, &gain, &pan));
}

// ---- CAM0 ----

struct Saved {
    uint8_t bytes[32];
};

Saved save(const KVRCamera* c) {
    Saved s{};
    MemoryBuffer buffer{sizeof s.bytes, s.bytes};
    OutputStream out = fixedMemoryOutputStream(&buffer);
    kvrCamSave(c, &out);
    return s;
}

TEST(CameraSave, RoundTripClampsAndRefusals) {
    TestMap t(64, 48, 20);
    TestCamera c(12.5f, 7.25f);
    c.cam.view.target.value.z = 3;
    c.cam.view.zoom.value = 8;
    c.cam.view.angle.value = 20;
    Saved s = save(&c.cam);
    EXPECT_EQ(0, memcmp(s.bytes, "CAM0", 4));
    TestCamera d(0, 0);
    InputStream in = memoryInputStream(sizeof s.bytes, s.bytes);
    kvrCamLoad(&d.cam, &in);
    EXPECT_EQ(d.cam.view.target.value.x, 12.5f);
    EXPECT_EQ(d.cam.view.target.value.y, 7.25f);
    EXPECT_EQ(d.cam.view.target.value.z, 3);
    EXPECT_EQ(d.cam.view.zoom.value, 8);
    EXPECT_EQ(d.cam.view.angle.value, 20);
    // Loaded with 20°, it springs back to 0.
    Controls::reset();
    // At 3° a frame the seventh step has only 2° left and must stop at 0, not run on to -1.
    for (int i = 0; i < 7; i++) Controls::frame(&d.cam, 10, 10);
    EXPECT_EQ(d.cam.view.angle.value, 0);
    Controls::reset();

    // Finite values outside the limits come back as zoom 1 to 32 and angle -45 to 45. Unlike
    // kvrCamClampZoom, this path keeps a fraction: 2.5 stays 2.5.
    struct Case {
        double zoom, angle, zoomLoaded, angleLoaded;
    } cases[] = {{0, 0, 1, 0}, {-4, 0, 1, 0}, {100, 90, 32, 45}, {2.5, -1000, 2.5, -45}};
    for (const Case& k : cases) {
        c.cam.view.zoom.value = k.zoom;
        c.cam.view.angle.value = k.angle;
        Saved b = save(&c.cam);
        InputStream i2 = memoryInputStream(sizeof b.bytes, b.bytes);
        kvrCamLoad(&d.cam, &i2);
        EXPECT_EQ(d.cam.view.zoom.value, k.zoomLoaded) << k.zoom;
        EXPECT_EQ(d.cam.view.angle.value, k.angleLoaded) << k.angle;
    }
    for (double bad : {(double)NAN, (double)INFINITY}) {
        c.cam.view.zoom.value = bad;
        Saved b = save(&c.cam);
        InputStream i3 = memoryInputStream(sizeof b.bytes, b.bytes);
        // A known value that the refused load must leave alone, so the zoom has to be checked
        // before it is stored.
        d.cam.view.zoom.value = 4;
        Thrown e = captureThrow([&] { kvrCamLoad(&d.cam, &i3); });
        EXPECT_TRUE(e.thrown);
        // The code may use only bits of 0xF00. Zero would pass this check too, so the next one
        // excludes it.
        EXPECT_EQ(e.code & 0xF00, e.code);
        EXPECT_NE(e.code, 0u);
        EXPECT_EQ(d.cam.view.zoom.value, 4);  // untouched
    }
    c.cam.view.zoom.value = 2;
    c.cam.view.target.value.y = NAN;
    Saved b = save(&c.cam);
    InputStream i4 = memoryInputStream(sizeof b.bytes, b.bytes);
    EXPECT_TRUE(captureThrow([&] { kvrCamLoad(&d.cam, &i4); }).thrown);
    b.bytes[0] = 'X';
    InputStream i5 = memoryInputStream(sizeof b.bytes, b.bytes);
    Thrown tag = captureThrow([&] { kvrCamLoad(&d.cam, &i5); });
    EXPECT_EQ(tag.code, 0xF00u);
    // The good section from the first save, cut to 20 of its 32 bytes: running out of data gives
    // 0x20, not the 0xF00 of a wrong tag.
    InputStream i6 = memoryInputStream(20, s.bytes);
    EXPECT_EQ(captureThrow([&] { kvrCamLoad(&d.cam, &i6); }).code, 0x20u);
}

// ---- picking ----

// Runs the pick on a thread and fails (ending the program) when it does not
// return in time: a hanging walk must not hang the suite.
int pickWithin(const KVRMap* map, KVRCursor* out, const KVRView* view, int32_t x, int32_t y) {
    std::packaged_task<int()> task([=] { return kvrMapPick(map, out, view, x, y); });
    // The future has to be taken before the task is moved into the thread, which leaves task
    // without state.
    std::future<int> result = task.get_future();
    std::thread worker(std::move(task));
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "kvrMapPick did not return";
        // A std::thread can't be stopped from outside, so the process has to end. _Exit skips
        // destructors, including that of the joinable worker, which would call terminate. It need
        // not flush streams either, so this keeps the failure text.
        fflush(nullptr);
        _Exit(1);
    }
    worker.join();
    return result.get();
}

TEST(CameraPick, ALevelRayMisses) {
    TestMap t(64, 48, 20);
    TestCamera c(32, 24);
    // m[10] is the height gained per unit along the view axis. At 0 the ray stays level and comes
    // no nearer to the flat ground, so the pick must give up.
    c.view()->modelViewInverse.m[10] = 0;
    KVRCursor k{1, 2, 3, 4};
    EXPECT_EQ(pickWithin(&t.map, &k, c.view(), 320, 240), 0);
    EXPECT_EQ(k.x, KVR_CURSOR_NONE);
    EXPECT_EQ(k.y, KVR_CURSOR_NONE);
    EXPECT_EQ(k.fracX, 0);
    c.view()->component.w = 0;
    EXPECT_EQ(pickWithin(&t.map, &k, c.view(), 320, 240), 0);
}

TEST(CameraPick, KnownTileAndFractionsOnASlope) {
    TestMap flat(64, 48, 20);
    TestCamera c(10.5f, 20.5f);
    c.cam.view.target.value.z = 5;
    kvrViewUpdateMatrices(c.view());
    KVRCursor k;
    ASSERT_EQ(pickWithin(&flat.map, &k, c.view(), 320, 240), 1);
    EXPECT_EQ(k.x, 10);
    EXPECT_EQ(k.y, 20);
    EXPECT_NEAR(k.fracX, 0x8000, 8);
    EXPECT_NEAR(k.fracY, 0x8000, 8);
    // Half a tile along +x on screen (to a whole pixel).
    ASSERT_EQ(pickWithin(&flat.map, &k, c.view(), 320 + 84.8528 / 4 * 2, 240 - 42.4264 / 4 * 2), 1);
    EXPECT_EQ(k.x, 11);
    // The pixel is cut to (362, 218), about 0.007 tile past the column's edge, or some 440 of
    // 65536. So the column is 11 and the fraction needs this wide tolerance.
    EXPECT_NEAR(k.fracX, 0, 700);
    EXPECT_EQ(k.y, 20);
}

TEST(CameraPick, FractionsOnASlope) {
    // Rising by one step a column: the ray meets the slope where it is.
    TestMap slope(64, 48, [](uint32_t x, uint32_t) { return (uint8_t)(10 + x); });
    TestCamera c(20.25f, 10.75f);
    // The target is put on the slope's own surface, so the ray through the centre pixel should
    // give back the target's fractions, 0.25 and 0.75.
    c.cam.view.target.value.z = kvrMapHeightAt(&slope.map, V2{20.25f, 10.75f});
    kvrViewUpdateMatrices(c.view());
    KVRCursor k;
    ASSERT_EQ(pickWithin(&slope.map, &k, c.view(), 320, 240), 1);
    EXPECT_EQ(k.x, 20);
    EXPECT_EQ(k.y, 10);
    EXPECT_NEAR(k.fracX / 65536.0, 0.25, 2e-3);
    EXPECT_NEAR(k.fracY / 65536.0, 0.75, 2e-3);
}

TEST(CameraPick, TurnedViewsEndTheWalk) {
    TestMap t(64, 48, 20);
    // Angles past 45° are more than dragging or loading allows, yet the walk has to end for them
    // too. A hit is required only up to 45°; beyond that, the cursor just has to hold a tile when
    // a hit is reported.
    for (double angle : {45.0, -45.0, 90.0, 180.0, 1e9}) {
        TestCamera c(32, 24);
        c.cam.view.angle.value = angle;
        c.cam.pivotFrom = c.cam.pivotTo = V3{32, 24, 5};
        c.cam.pivotBlend = 1;
        kvrViewUpdateMatrices(c.view());
        for (auto [x, y] : {std::pair{320, 240}, {0, 0}, {639, 479}, {0, 479}}) {
            KVRCursor k;
            int hit = pickWithin(&t.map, &k, c.view(), x, y);
            SCOPED_TRACE(testing::Message() << "angle " << angle << " at " << x << "," << y);
            if (fabs(angle) <= 45) {
                EXPECT_EQ(hit, 1);
            }
            if (hit) {
                EXPECT_NE(k.x, KVR_CURSOR_NONE);
            }
        }
    }
}

}  // namespace

#include "KVRPaint.h"

namespace {

TEST(CameraConnections, DotsAQuarterTileAcrossAndAStripASixteenthWide) {
    TestMap t(64, 48, 20);
    TestCamera c(32, 24, 640, 480);
    c.cam.view.zoom.value = 4;
    kvrViewUpdateMatrices(c.view());
    KVRConnectionQuads q;
    V4 a{32, 24, 0, 1}, b{33, 25, 0, 1};  // straight to the right on screen
    ASSERT_TRUE(kvrPaintConnectionQuads4(c.view(), a, b, &q));
    V4 sa = kvrViewToScreen(c.view(), a);
    // At zoom 4 one view unit is 240 / 4 = 60 pixels. A dot reaches u = 7.5 to each side, 15
    // across, and the strip d = 1.875 to each side, 3.75 across.
    float u = 480.0f / (16 * 4), d = 480.0f / (64 * 4);
    EXPECT_FLOAT_EQ(q.corners[0].x, roundf(sa.x) - u);
    EXPECT_FLOAT_EQ(q.corners[0].y, roundf(sa.y) + u);
    EXPECT_FLOAT_EQ(q.corners[2].x, roundf(sa.x) + u);
    EXPECT_FLOAT_EQ(q.corners[2].y, roundf(sa.y) - u);
    // Horizontal: the strip's corners sit d above and below each end.
    EXPECT_NEAR(q.corners[8].y - roundf(sa.y), d, 1e-4);
    EXPECT_NEAR(q.corners[9].y - roundf(sa.y), -d, 1e-4);
    EXPECT_NEAR(q.corners[8].x, roundf(sa.x), 1e-4);
    KVRConnectionQuads same;
    // Two equal points give the strip no direction, so this form refuses them.
    EXPECT_FALSE(kvrPaintConnectionQuads4(c.view(), a, a, &same));
    // The 3-vector form draws a degenerate strip for one point.
    ASSERT_TRUE(kvrPaintConnectionQuads3(c.view(), V3{32, 24, 0}, V3{32, 24, 0}, &same));
    EXPECT_EQ(same.corners[8].x, same.corners[9].x);
    EXPECT_EQ(same.corners[8].y, same.corners[9].y);
    // Zoomed far out the strip stays half a unit wide.
    c.cam.view.zoom.value = 32;
    kvrViewUpdateMatrices(c.view());
    kvrPaintConnectionQuads4(c.view(), a, b, &q);
    V4 s2 = kvrViewToScreen(c.view(), a);
    // 480 / (64 x 32) is only 0.23, so the offset from the centre line is held at 0.5.
    EXPECT_NEAR(q.corners[8].y - roundf(s2.y), 0.5, 1e-4);
}

}  // namespace
