// A train's sounds as a function of the train and the main view, on the
// dummy audio back end: what plays and loops, with the gains and rates the
// samplers were given (read back once the audio side has taken them) and
// the pans of their channel matrices; the pause listener stopping and
// restarting the loops.
#include <math.h>

#include "Audio.h"
#include "TrainGame.h"
#include "WaitSupport.h"
#include "ba_sampler.h"
#include "brindle_audio.h"

using namespace traingl;
using namespace std::chrono_literals;

namespace {

BaMachine* sampler(const Sound& s) { return s.data->sampler; }
bool playing(const Sound& s) { return baGetState(sampler(s)) == BA_SAMPLER_PLAYING; }
bool looping(const Sound& s) { return playing(s) && baGetLooping(sampler(s)) == 1; }

// The gain the audio side ramps the sound to, once it has it.
float gainOf(const Sound& s, float expected) {
    BaMachine* m = sampler(s);
    waitUntil([&] { return fabsf(m->gainTarget - expected) < 1e-5f; }, 2s);
    return m->gainTarget;
}
double rateOf(const Sound& s, double expected) {
    BaMachine* m = sampler(s);
    waitUntil([&] { return fabs(m->frequencyTarget - expected) < 1e-5; }, 2s);
    return m->frequencyTarget;
}
// The pan whose matrix the sampler holds, by its left and right weights.
float panOf(const Sound& s) {
    const BaSampler* b = reinterpret_cast<const BaSampler*>(sampler(s));
    if (!b->hostMatrix) return 0;
    const float* m = b->hostMatrix->target;
    const float left = m[0], right = b->hostMatrix->rows == 1 ? m[1] : m[3];
    return left < 1 ? 1 - left : right - 1;
}

class TrainSound : public TrainGame {
protected:
    Train* t = nullptr;
    Disposable window{};
    void SetUp() override {
        TrainGame::SetUp();
        startPaused();
        t = trains.loop;
        ASSERT_NE(t->sounds.rolling.data, nullptr) << "the catalogue's sounds were not loaded";
        // Vehicle 0 (the Mamut, class 0) near the middle of the view.
        const uint64_t c = t->position - centreBehind(t, 0);
        float p[3];
        trainPositionAt(p, t, c);
        look(p[0], p[1], 8);
        present();  // the view's matrices for that camera
    }
    void TearDown() override {
        t->window = nullptr;
        TrainGame::TearDown();
    }
    // Cube root of the class 0 engine's smoothing below its top speed.
    double s0() const { return cbrt(std::min(1.0, 16.0 * t->speed / 1048576.0)); }
};

}  // namespace

TEST_F(TrainSound, AMovingTrainInViewLoopsItsEngineAndRollingSounds) {
    t->speed = 5000;
    t->sounds.lastMotion = 1;
    trainSound(t);
    EXPECT_TRUE(looping(t->sounds.running[0]));
    EXPECT_TRUE(looping(t->sounds.rolling));
    // Near the middle the distance factor is 1: the gain is 0.1 x s0 / zoom.
    EXPECT_NEAR(gainOf(t->sounds.running[0], (float)(0.1 * s0() / 8)), 0.1 * s0() / 8, 1e-5);
    const double p0 = 5000 * 1.5 / t->topSpeedByClass[0] + 0.5;
    EXPECT_NEAR(rateOf(t->sounds.running[0], p0), p0, 1e-5);
    const double rolling = 5000 * 361.45122 / 15 / 1048576.0;
    EXPECT_NEAR(rateOf(t->sounds.rolling, rolling), rolling, 1e-5);
    EXPECT_LT(fabsf(panOf(t->sounds.running[0])), 0.34f);
    // The train has no electric or steam engine: those stay silent.
    for (int c : {1, 2, 3, 5}) EXPECT_FALSE(playing(t->sounds.running[c])) << c;
    EXPECT_FALSE(playing(t->sounds.steamPressure));
    // A view to the right of the train pans it left.
    look(20, 2.5f, 8);
    present();
    trainSound(t);
    ASSERT_TRUE(looping(t->sounds.running[0]));
    EXPECT_LT(panOf(t->sounds.running[0]), -0.3f);
}

TEST_F(TrainSound, OutOfViewWithItsWindowClosedATrainIsSilent) {
    look(28, 20, 2);
    present();
    t->speed = 5000;
    t->sounds.lastMotion = 0;  // it would start now
    trainSound(t);
    for (const Sound* s : {&t->sounds.rolling, &t->sounds.running[0], &t->sounds.start[0], &t->sounds.brake})
        EXPECT_FALSE(playing(*s));
    for (uint8_t f : t->sounds.looping) EXPECT_EQ(f, 0);
    // A train standing in a depot has no path and no sound either.
    Train* inDepot = trains.shunter;
    ASSERT_EQ(inDepot->path, nullptr);
    inDepot->speed = 3000;
    trainSound(inDepot);
    EXPECT_FALSE(playing(inDepot->sounds.rolling));
    EXPECT_FALSE(playing(inDepot->sounds.running[1]));
}

TEST_F(TrainSound, TheOpenWindowMakesTheEnginesAudibleAtHalfGainAnywhere) {
    look(28, 20, 2);
    present();
    t->window = &window;
    t->speed = 5000;
    t->sounds.lastMotion = 1;
    trainSound(t);
    ASSERT_TRUE(looping(t->sounds.running[0]));
    EXPECT_NEAR(gainOf(t->sounds.running[0], (float)(0.5 * 0.1 * s0())), 0.5 * 0.1 * s0(), 1e-5);
    EXPECT_NEAR(panOf(t->sounds.running[0]), 0.0f, 1e-6);
    EXPECT_TRUE(looping(t->sounds.rolling));
    EXPECT_FALSE(playing(t->sounds.running[5]));  // no class 5 engine
}

TEST_F(TrainSound, SoundsFadeInOverTheFirstTwoTilesOutOfADepot) {
    t->sounds.lastMotion = 1;
    t->speed = 5000;
    const double full = 0.1 * s0() / 8;
    // The body is longer than two tiles: the fade spans 0x200000.
    ASSERT_GT(t->bodyLength, 0x200000u);
    struct {
        uint64_t position;
        double share;
    } cases[] = {{0x80000 + 0x40000, 0.375}, {0x100000, 0.5}, {0x180000, 0.75}, {0x200000, 1.0}, {0x280000, 1.0}};
    for (auto& c : cases) {
        t->position = c.position;
        // The view follows the head's vehicle, so only the fade changes.
        float p[3];
        trainPositionAt(p, t, c.position - centreBehind(t, 0));
        look(p[0], p[1], 8);
        present();
        trainSound(t);
        ASSERT_TRUE(looping(t->sounds.running[0])) << c.position;
        EXPECT_NEAR(gainOf(t->sounds.running[0], (float)(full * c.share)), full * c.share, 1e-5) << c.position;
    }
    // Still wholly inside: nothing to hear, every loop stops.
    t->position = 0;
    trainSound(t);
    EXPECT_FALSE(playing(t->sounds.running[0]));
    EXPECT_FALSE(playing(t->sounds.rolling));
}

TEST_F(TrainSound, BrakesStartAndEngineStopSoundOnceAtTheirChange) {
    t->speed = 5000;
    t->brakeStep = 300;
    // Leaving a standstill: the start sound, once.
    t->sounds.lastMotion = 0;
    trainSound(t);
    EXPECT_TRUE(playing(t->sounds.start[0]));
    soundStop(&t->sounds.start[0]);
    trainSound(t);
    EXPECT_FALSE(playing(t->sounds.start[0]));
    EXPECT_EQ(t->sounds.lastMotion, 1);
    // Braking begins: the squeal, once, at brakeStep x 45 / v.
    t->state = TRAIN_STATE_BRAKING;
    trainSound(t);
    EXPECT_TRUE(playing(t->sounds.brake));
    EXPECT_NEAR(rateOf(t->sounds.brake, 300.0 * 45 / 5000), 300.0 * 45 / 5000, 1e-5);
    EXPECT_EQ(t->sounds.lastMotion, 2);
    soundStop(&t->sounds.brake);
    trainSound(t);
    t->state = TRAIN_STATE_STOPPING;
    trainSound(t);
    EXPECT_FALSE(playing(t->sounds.brake));
    // Halting: the engine-stop sound, once; the loops end.
    t->speed = 0;
    trainSound(t);
    EXPECT_TRUE(playing(t->sounds.engineStop));
    EXPECT_FALSE(playing(t->sounds.running[0]));
    EXPECT_FALSE(playing(t->sounds.rolling));
    EXPECT_EQ(t->sounds.lastMotion, 0);
    soundStop(&t->sounds.engineStop);
    trainSound(t);
    EXPECT_FALSE(playing(t->sounds.engineStop));
}

TEST_F(TrainSound, SteamPressureMovesByOneHundredTwentiethATick) {
    // A steam engine of its own on the loop train's path.
    TrainVehicle* v = trainVehicleAt(t, 0);
    v->type = RVT_GARBODANT;
    trainUpdateStats(t);
    ASSERT_GT(t->tractionByClass[3], 0u);
    t->position = 0x280000;
    t->speed = 1000;
    t->sounds.lastMotion = 1;
    const float target = 1.0f - 32.0f * 1000 / 1048576.0f;
    for (int tick = 1; tick <= 12; tick++) {
        trainSound(t);
        EXPECT_NEAR(t->sounds.steamPressureLevel, tick / 120.0f, 1e-5f) << tick;
    }
    ASSERT_TRUE(looping(t->sounds.steamPressure));
    const float level = t->sounds.steamPressureLevel;
    EXPECT_NEAR(rateOf(t->sounds.steamPressure, 0.1 * level + 0.9), 0.1 * level + 0.9, 1e-5);
    // It never passes its target.
    t->sounds.steamPressureLevel = target - 0.001f;
    trainSound(t);
    EXPECT_FLOAT_EQ(t->sounds.steamPressureLevel, target);
    // Standing, it falls toward 0 and the hiss stops there.
    t->speed = 0;
    t->sounds.steamPressureLevel = 1.5f / 120.0f;
    trainSound(t);
    EXPECT_NEAR(t->sounds.steamPressureLevel, 0.5f / 120.0f, 1e-6f);
    EXPECT_TRUE(looping(t->sounds.steamPressure));
    trainSound(t);
    EXPECT_EQ(t->sounds.steamPressureLevel, 0.0f);
    EXPECT_FALSE(playing(t->sounds.steamPressure));
}

TEST_F(TrainSound, PauseStopsEveryLoopAndResumeRestartsExactlyThose) {
    t->speed = 5000;
    t->sounds.lastMotion = 1;
    trainSound(t);
    ASSERT_TRUE(looping(t->sounds.running[0]));
    ASSERT_TRUE(looping(t->sounds.rolling));
    const std::vector<uint8_t> flags(t->sounds.looping, t->sounds.looping + 8);
    scene.ss.paused = 0;  // as the game pauses and resumes
    sceneSetRunning(0);
    for (const Sound* s : {&t->sounds.running[0], &t->sounds.rolling, &t->sounds.steamPressure})
        EXPECT_FALSE(playing(*s));
    EXPECT_EQ(std::vector<uint8_t>(t->sounds.looping, t->sounds.looping + 8), flags);
    sceneSetRunning(1);
    EXPECT_TRUE(looping(t->sounds.running[0]));
    EXPECT_TRUE(looping(t->sounds.rolling));
    EXPECT_FALSE(playing(t->sounds.steamPressure));
    for (int c = 1; c < 6; c++) EXPECT_FALSE(playing(t->sounds.running[c])) << c;
}

// The sound step may leave out a train whose body is wholly out of hearing,
// never one a vehicle of which is within it: with the camera moved about
// the train across the edge of hearing, the rolling loop runs exactly when
// some vehicle's centre, placed on the screen as the view does, lies within
// 1.5 of the view's middle (in halves of the view's width and height).
TEST_F(TrainSound, ATrainIsHeardExactlyWhenAVehicleIsWithinHearing) {
    constexpr uint32_t ROLLING_LOOP = 1;  // the loop flags: steam pressure, rolling, then the engines
    KVRView* view = &scene.camera.view;
    const double w = view->component.w, h = view->component.h;
    ASSERT_GT(w, 0);
    const uint64_t pathLength = kvrPathLength(t->path);
    float head[3];
    trainPositionAt(head, t, t->position);
    t->speed = 5000;
    int heard = 0, unheard = 0;
    for (float dy = -36; dy <= 36; dy += 1.25f)
        for (float dx = -36; dx <= 36; dx += 1.25f) {
            look(head[0] + dx, head[1] + dy, 8);
            kvrViewUpdateMatrices(view);
            bool within = false;
            for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
                const uint64_t sh = centreBehind(t, i);
                if (t->position < sh || t->position - sh > pathLength) continue;
                float p[4];
                trainPointAt(p, t, t->position - sh);
                const V4 sp = kvrViewToScreen(view, V4{p[0], p[1], p[2], p[3]});
                const double x = 2.0 / w * (sp.x - w / 2), y = 2.0 / h * (sp.y - h / 2);
                within |= x * x + y * y < 2.25;
            }
            t->sounds.lastMotion = 1;
            trainSound(t);
            EXPECT_EQ(t->sounds.looping[ROLLING_LOOP] != 0, within) << dx << " " << dy;
            (within ? heard : unheard)++;
        }
    // The sweep crosses the edge.
    EXPECT_GT(heard, 20);
    EXPECT_GT(unheard, 20);
}
