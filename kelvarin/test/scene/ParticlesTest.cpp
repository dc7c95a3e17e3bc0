// Particles in a fixture game: their ticks through the scene's tick list,
// what they would draw (frame, opacity, segment, ring), their places in the
// render list, and their end with the scene.
#include <math.h>

#include <algorithm>

#include "Particles.h"
#include "SceneFixture.h"
#include "math/Math.h"
#include "res/ResourceLoader.h"

using namespace scenetest;

namespace {

// Zeroed when the particle is disposed (the block is freed then); a
// particle still live when the watch ends is disposed with it, so that
// nothing writes into the watch afterwards.
template <class T>
struct Watched {
    T* p = nullptr;
    // The base fixture may dispose the scene later, when this object's stack storage is gone. A
    // particle still live here is therefore disposed first, and that disposal zeroes p through the
    // hook set in watch().
    ~Watched() {
        if (p) dispose(&p->disposable);
    }
    // The hook holds the address of p itself, so a Watched must stay where it is while it watches.
    // Watch one particle per object: the end of an earlier particle would zero p even if it
    // already pointed at a later one.
    void watch(T* particle) {
        p = particle;
        clearOnDispose(nullptr, &particle->disposable, &p, sizeof p);
    }
    bool live() const { return p != nullptr; }
};

// The particle's entry in a list, or null.
const InstanceEntry* entryOf(InstanceList* list, void* object, InstanceAction action) {
    for (uint32_t i = 0; i < list->entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&list->entries, i);
        if (e->object == object && e->action == action) return e;
    }
    return nullptr;
}

class Particles : public SceneGame {
protected:
    void SetUp() override {
        SceneGame::SetUp();
        startGame(false);
    }
    // One walk of the tick list, as the frame makes it.
    void tick() { instanceListWalk(&scene.tickList); }
};

TEST_F(SceneGame, AnExplodingTileSpawnsItsFireballOverTheTile) {
    sceneInit0("fixture");
    // A map of 16 by 16 tiles has 17 by 17 corners. Heights depend on x alone and run from 12 to
    // 28, so the expected height at any point can be worked out by hand.
    std::vector<uint8_t> corners(17 * 17);
    for (uint32_t y = 0; y <= 16; y++)
        for (uint32_t x = 0; x <= 16; x++) corners[y * 17 + x] = (uint8_t)(12 + x);  // a slope
    kvrMapInitHeights(&scene.map, &scene.disposable, 17, 17, corners.data(), 3);
    const uint32_t before = scene.renderList.entries.count;
    kvrMapExplodeTile(&scene.map, 5, 9);
    ASSERT_EQ(scene.renderList.entries.count, before + 1);
    KVRParticle* p = nullptr;
    // The render list also holds entries of other kinds, so the fireball is picked out by its
    // render action. The count above has already shown that exactly one entry was added.
    for (uint32_t i = 0; i < scene.renderList.entries.count; i++) {
        const InstanceEntry* e = pListAt<InstanceEntry>(&scene.renderList.entries, i);
        if (e->action == particleRender) p = (KVRParticle*)e->object;
    }
    ASSERT_TRUE(p);
    EXPECT_EQ(p->position.x, 5.5f);
    EXPECT_EQ(p->position.y, 9.5f);
    EXPECT_FLOAT_EQ(p->position.z, kvrMapHeightAt(&scene.map, V2{5.5f, 9.5f}) + 0.5f);
    // The second check does not rely on kvrMapHeightAt. Halfway across tile 5 the slope is 12 +
    // 5.5 = 17.5 steps of 0.25, which is 4.375, and the fireball floats 0.5 above that at 4.875.
    EXPECT_FLOAT_EQ(p->position.z, (12 + 5.5f) * 0.25f + 0.5f);
    EXPECT_EQ(p->frames, spr.particles.explosion1);
    EXPECT_EQ(p->loop, 0);
    EXPECT_EQ(p->scale, 0.5f);
    EXPECT_EQ(p->frameSpeed, 0.2f);
    EXPECT_EQ(p->frameCount, 9.0f);
    EXPECT_EQ(p->alpha, 1.0f);
    EXPECT_EQ(p->colour, 0xFFFFFFFFu);
}

// Nine frames at 0.2 a tick take about 45 steps, and the particle goes on the tick after them.
// Float sums of 0.2 are not exact, so a change in how the frame is added up or compared can shift
// this count by one.
TEST_F(Particles, TheExplosionPlaysOnceAndEndsOnTheFortySixthTick) {
    Watched<KVRParticle> w;
    w.watch(kvrParticleNewL(LOC, V3{3.5f, 4.5f, 1}, spr.particles.explosion1));
    w.p->loop = 0;
    w.p->scale = 0.5f;
    w.p->frameSpeed = 0.2f;
    w.p->frameCount = 9;
    uint32_t highest = 0;
    int ticks = 0;
    // The frame index is read before each tick because the tick may free the particle. The limit
    // of 100 stops the loop if the particle never ends. The highest index must be 8, the last of
    // nine frames.
    while (w.live() && ticks < 100) {
        highest = std::max(highest, kvrParticleFrameIndex(w.p));
        tick();
        ticks++;
    }
    EXPECT_EQ(ticks, 46);
    EXPECT_EQ(highest, 8u);
}

TEST_F(Particles, LoopingFramesWrapAndStayInsideTheArray) {
    // Each row gives a start frame, one step and the index expected afterwards. For example, 0 -
    // 0.5 wraps to 8.5 and shows frame 8, while 8.9 + 0.2 = 9.1 wraps to about 0.1 and shows frame
    // 0.
    struct Case {
        float frame, speed;
        uint32_t index;
    } cases[] = {
        {0, -0.5f, 8},     // backwards from the first frame: the last
        {-1e-9f, 0, 8},    // a hair below zero: would round to 9 itself
        {8.9f, 0.2f, 0},   // forwards past the end: the first
        {4.0f, 0.25f, 4},  // inside: no wrap
    };
    for (const Case& c : cases) {
        Watched<KVRParticle> w;
        w.watch(kvrParticleNewL(LOC, V3{1, 1, 1}, spr.particles.explosion1));
        w.p->loop = 1;
        w.p->frameCount = 9;
        w.p->frame = c.frame;
        w.p->frameSpeed = c.speed;
        tick();
        ASSERT_TRUE(w.live()) << c.frame;
        EXPECT_GE(w.p->frame, 0) << c.frame;
        // The bound is strict because the frame becomes an array index. Adding 9 to -1e-9 in float
        // gives exactly 9, one past the last frame, so wrapping by addition alone is not enough.
        EXPECT_LT(w.p->frame, 9) << c.frame;
        EXPECT_EQ(kvrParticleFrameIndex(w.p), c.index) << c.frame;
        // Disposal zeroes w.p, which leaves the destructor of w nothing to do at the end of this
        // pass.
        dispose(&w.p->disposable);
    }
}

TEST_F(Particles, FadeInRisesFromTransparentThenFollowsAlpha) {
    Watched<KVRParticle> w;
    w.watch(kvrParticleNewL(LOC, V3{1, 1, 1}, spr.particles.smoke));
    w.p->fadeInTicks = 60;
    // The opacity is 255 * age / 60 with the fraction cut off: age 1 gives 4.25 and so 4, age 30
    // gives 127.5 and so 127, age 59 gives 250.75 and so 250. Rows add up, so the ages seen are 0,
    // 1, 30, 59, 60 and 70 ticks after the start.
    struct Step {
        int ticks;  // ticks since the last row
        uint8_t opacity;
    } steps[] = {{0, 0}, {1, 4}, {29, 127}, {29, 250}, {1, 255}, {10, 255}};
    for (const Step& s : steps) {
        for (int i = 0; i < s.ticks; i++) tick();
        EXPECT_EQ(kvrParticleOpacity(w.p), s.opacity) << "age " << (int)w.p->age;
    }
    // Seventy ticks have passed, yet the age stops at fadeInTicks, so it cannot run on and wrap
    // during a long life.
    EXPECT_EQ(w.p->age, 60);
    // Afterwards the opacity is alpha's.
    w.p->alpha = 0.5f;
    EXPECT_EQ(kvrParticleOpacity(w.p), 127);
}

TEST_F(Particles, EndingsByAlphaAndScale) {
    // A particle ends when alpha or scale falls below 0, not when it reaches 0. Alpha 0.5 with a
    // step of -0.25 goes to 0.25, then 0, and ends on the third tick, so it survives two. Scale
    // 0.25 with -0.125 follows the same course.
    struct Case {
        const char* name;
        float alpha, alphaStep, scale, scaleMul, scaleAdd;
        int lives;  // ticks survived; -1: lives on
    } cases[] = {
        {"alpha reaching exactly 0 keeps it", 0.5f, -0.25f, 1, 1, 0, 2},
        {"alpha capped at 1", 0.9f, 0.5f, 1, 1, 0, -1},
        {"scale below 0 ends it", 1, 0, 0.25f, 1, -0.125f, 2},
        {"nothing changing lives on", 1, 0, 1, 1, 0, -1},
    };
    for (const Case& c : cases) {
        Watched<KVRParticle> w;
        w.watch(kvrParticleNewL(LOC, V3{1, 1, 1}, spr.particles.smoke));
        w.p->alpha = c.alpha;
        w.p->alphaStep = c.alphaStep;
        w.p->scale = c.scale;
        w.p->scaleMul = c.scaleMul;
        w.p->scaleAdd = c.scaleAdd;
        int ticks = 0;
        while (w.live() && ticks < 50) {
            tick();
            // The tick on which the particle ends is not counted, unlike in the explosion test, so
            // lives is the number of ticks survived.
            if (w.live()) {
                EXPECT_LE(w.p->alpha, 1) << c.name;
                ticks++;
            }
        }
        EXPECT_EQ(ticks, c.lives < 0 ? 50 : c.lives) << c.name;
        if (w.live()) dispose(&w.p->disposable);
    }
}

TEST_F(Particles, MotionSpinAndTheSpawnersSettings) {
    // The smoke of the power plants, trains and demolition: each rises,
    // fades and ends by itself within its alpha's life.
    struct Spawner {
        const char* name;
        uint8_t fadeIn;
        float alphaStep;
        uint32_t colour;
        float spin, scale, scaleMul, scaleAdd, rise;
        V4 damping;
    } spawners[] = {
        {"geothermal", 60, -1.0f / 120, 0x00FFFFFF, 0.125f, 0.1f, 0.9825f, 0.015f, 0.005f, {1, 1, 1, 1}},
        {"power plant", 60, -1.0f / 120, 0x00FFFFFF, -0.125f, 1.0f, 0.9825f, 0.033333f, 0.01f, {1, 1, 1, 1}},
        {"train", 15, -1.0f / 90, 0x00FFFFFF, 0.125f, 0.075f, 0.985f, 0.01f, 0.0025f, {1, 1, 1, 1}},
        {"demolition", 0, -0.01f, 0x00404040, -0.5f, 1.0f, 0.95f, 0.1f, 0.05f, {0, 0, 0.925f, 0}},
    };
    for (const Spawner& s : spawners) {
        Watched<KVRParticle> w;
        w.watch(kvrParticleNewL(LOC, V3{10, 10, 2}, &spr.particles.smoke[ruxeRand() % 4]));
        w.p->fadeInTicks = s.fadeIn;
        w.p->alphaStep = s.alphaStep;
        w.p->colour = s.colour;
        w.p->angle = (float)(ruxeRand() / 32767.0 * 360);
        w.p->spin = s.spin;
        w.p->resort = 1;
        w.p->scale = s.scale;
        w.p->scaleMul = s.scaleMul;
        w.p->scaleAdd = s.scaleAdd;
        w.p->velocity = V4{0, 0, s.rise, 0};
        w.p->damping = s.damping;
        // Alpha starts at 1, so the life is 1 divided by the fall per tick: 120, 120, 90 and 100
        // ticks for the four rows. Rounding is needed because the float quotient may land just
        // below the whole number.
        const int life = (int)lroundf(-1 / s.alphaStep);
        int ticks = 0;
        float lastZ = w.p->position.z;
        while (w.live() && ticks < 1000) {
            tick();
            ticks++;
            if (!w.live()) break;
            // The height must grow on every tick, even for the demolition smoke, whose rise
            // shrinks by the factor 0.925 each time but never reaches 0 within its life.
            EXPECT_GT(w.p->position.z, lastZ) << s.name;
            EXPECT_GE(w.p->angle, 0) << s.name;
            EXPECT_LT(w.p->angle, 360) << s.name;
            lastZ = w.p->position.z;
        }
        // The fade-in does not lengthen the life, as alpha falls from the first tick. The margin
        // of 2 covers the extra tick needed to get below 0 and the rounding of the repeated float
        // steps.
        EXPECT_NEAR(ticks, life, 2) << s.name;
    }
    // Spin keeps the angle in [0, 360) both ways.
    Watched<KVRParticle> w;
    w.watch(kvrParticleNewL(LOC, V3{1, 1, 1}, spr.particles.smoke));
    // 359.5 + 1 = 360.5 wraps to 0.5, and one step back gives -0.5, which wraps to 359.5.
    w.p->angle = 359.5f;
    w.p->spin = 1;
    tick();
    EXPECT_FLOAT_EQ(w.p->angle, 0.5f);
    w.p->spin = -1;
    tick();
    EXPECT_FLOAT_EQ(w.p->angle, 359.5f);
}

TEST_F(Particles, ConnectorsBlinkAndSweep) {
    Watched<KVRConnectorParticle> w;
    w.watch(kvrConnectorParticleNewL(LOC, V3{0, 0, 0}, V3{16, 8, 4}));
    EXPECT_EQ(w.p->life, 15);
    EXPECT_EQ(w.p->period, 4);
    std::vector<int> hidden;
    int ticks = 0;
    while (w.live()) {
        V4 a, b;
        // The segment is asked for before the tick, so ages 0 to 14 are seen. With period 4 it is
        // hidden whenever the age is a multiple of 4, starting with the very first age.
        if (!kvrConnectorSegment(w.p, &a, &b)) hidden.push_back(w.p->age);
        tick();
        ticks++;
    }
    EXPECT_EQ(hidden, (std::vector<int>{0, 4, 8, 12}));
    EXPECT_EQ(ticks, 15);

    // Period 0 shrinks towards `to`, period -1 grows towards it: at every
    // age the two segments meet at the same point and together cover it all.
    KVRConnectorParticle* shrink = kvrConnectorParticleNewL(LOC, V3{0, 0, 0}, V3{16, 8, 4});
    KVRConnectorParticle* grow = kvrConnectorParticleNewL(LOC, V3{0, 0, 0}, V3{16, 8, 4});
    shrink->period = 0;
    grow->period = -1;
    // Ages are set by hand and no tick runs, so neither connector expires and both must be
    // disposed below. At age 5 of 15, t is 1/3: the shrinking one starts at x = 5.33 and the
    // growing one ends there.
    for (uint16_t age : {0, 5, 10, 14}) {
        shrink->age = grow->age = age;
        V4 s0, s1, g0, g1;
        ASSERT_TRUE(kvrConnectorSegment(shrink, &s0, &s1));
        ASSERT_TRUE(kvrConnectorSegment(grow, &g0, &g1));
        const float t = age / 15.0f;
        EXPECT_FLOAT_EQ(s0.x, 16 * t) << age;
        EXPECT_FLOAT_EQ(s0.z, 4 * t) << age;
        EXPECT_EQ(s1.x, 16);
        EXPECT_EQ(g0.x, 0);
        // This compares exactly, not within a tolerance: both forms must work out the meeting
        // point the same way, or a gap could show between them.
        EXPECT_EQ(g1.x, s0.x) << age;
        EXPECT_EQ(g1.y, s0.y) << age;
        EXPECT_EQ(g1.w, 1);
    }
    dispose(&shrink->disposable);
    dispose(&grow->disposable);
}

TEST_F(Particles, BlastRingsInnerRadiusAndLife) {
    Watched<KVRBlastParticle> w;
    w.watch(kvrBlastParticleNewL(LOC, V3{5, 5, 1}, 17));
    EXPECT_EQ(kvrBlastInnerRadius(w.p), 0);
    w.p->age = 15;
    // The inner radius is (1 - (1 - age/16)^3) times the outer one, so the ring thins quickly at
    // first and slowly later. At age 8 the cube of 1/2 leaves 0.875 of 17.
    EXPECT_DOUBLE_EQ(kvrBlastInnerRadius(w.p), (1 - pow(1.0 / 16, 3)) * 17);
    w.p->age = 8;
    EXPECT_DOUBLE_EQ(kvrBlastInnerRadius(w.p), 0.875 * 17);
    // The age was moved by hand above and must go back to 0, or the count of 16 ticks would come
    // out short.
    w.p->age = 0;
    int ticks = 0;
    while (w.live()) {
        tick();
        ticks++;
    }
    EXPECT_EQ(ticks, 16);
}

TEST_F(Particles, ListPlacesAndResorting) {
    KVRParticle* p = kvrParticleNewL(LOC, V3{10.25f, 3.5f, 1.75f}, spr.particles.smoke);
    KVRConnectorParticle* c = kvrConnectorParticleNewL(LOC, V3{0, 0, 0}, V3{1, 1, 1});
    KVRBlastParticle* b = kvrBlastParticleNewL(LOC, V3{0, 0, 0}, 3);
    for (void* o : {(void*)p, (void*)c, (void*)b}) {
        bool ticked = false;
        for (uint32_t i = 0; i < scene.tickList.entries.count; i++) {
            const InstanceEntry* e = pListAt<InstanceEntry>(&scene.tickList.entries, i);
            if (e->object == o) {
                EXPECT_EQ(e->time, 8.0);
                ticked = true;
            }
        }
        EXPECT_TRUE(ticked);
    }
    const InstanceEntry* e = entryOf(&scene.renderList, p, particleRender);
    ASSERT_TRUE(e);
    // The time is copied because the ticks below may move the entry; each later check looks the
    // entry up afresh.
    const double firstTime = e->time;
    // The place falls with x and rises with y and z: 65536 - 10.25 + 3.5 + 1.75 = 65531.
    EXPECT_EQ(firstTime, (double)(65536.0f - 10.25f + 3.5f + 1.75f));
    EXPECT_EQ(e->sequence, p->renderSeq);
    ASSERT_TRUE(entryOf(&scene.renderList, b, blastParticleRender));
    EXPECT_EQ(entryOf(&scene.renderList, b, blastParticleRender)->time, 65536.0);
    ASSERT_TRUE(entryOf(&scene.paintList, c, connectorParticlePaint));
    EXPECT_EQ(entryOf(&scene.paintList, c, connectorParticlePaint)->time, 1.0);

    // Without resort the place stays; with it, it follows and keeps its number.
    p->velocity = V4{-1, 0.5f, 0, 0};
    tick();
    EXPECT_EQ(entryOf(&scene.renderList, p, particleRender)->time, firstTime);
    const uint32_t seq = p->renderSeq;
    // Two ticks have moved x from 10.25 to 8.25 and y from 3.5 to 4.5 by the time of the checks,
    // so the new place is 65536 - 8.25 + 4.5 + 1.75 = 65534. The sequence number is kept, so ties
    // with other entries are still settled as before.
    p->resort = 1;
    tick();
    const InstanceEntry* moved = entryOf(&scene.renderList, p, particleRender);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->sequence, seq);
    EXPECT_EQ(p->renderSeq, seq);
    EXPECT_EQ(moved->time, kvrParticlePriority(p->position));
    EXPECT_EQ(moved->time, p->renderPriority);
    EXPECT_EQ(p->position.x, 8.25f);
    int entries = 0;
    for (uint32_t i = 0; i < scene.renderList.entries.count; i++)
        entries += pListAt<InstanceEntry>(&scene.renderList.entries, i)->object == &p->disposable;
    // Moving must take the old entry out, or the particle would be drawn twice.
    EXPECT_EQ(entries, 1);
}

TEST_F(Particles, EveryParticleGoesWithTheScene) {
    Watched<KVRParticle> p;
    Watched<KVRConnectorParticle> c;
    Watched<KVRBlastParticle> b;
    p.watch(kvrParticleNewL(LOC, V3{1, 1, 1}, spr.particles.smoke));
    c.watch(kvrConnectorParticleNewL(LOC, V3{0, 0, 0}, V3{1, 1, 1}));
    b.watch(kvrBlastParticleNewL(LOC, V3{0, 0, 0}, 3));
    // Caller storage too: bound to the scene, disposed with it.
    KVRParticle inPlace;
    V3 at{2, 2, 2};
    kvrParticleInit(&inPlace, &at, spr.particles.smoke);
    dispose(&scene.disposable);
    EXPECT_FALSE(p.live());
    EXPECT_FALSE(c.live());
    EXPECT_FALSE(b.live());
    EXPECT_FALSE(disposableIsLive(&inPlace.disposable));
}

}  // namespace
