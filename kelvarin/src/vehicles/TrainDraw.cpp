// Trains on the screen and in the ear: the vehicles along the path, the
// sweat drop over a train held back by a hairpin, the dashed reserved route,
// the engine, rolling, brake and steam sounds placed by the screen position
// of the nearest vehicle that makes them, explosion bursts and steam puffs.
//
// Nothing here changes what the simulation decides: drawing only reads the
// train, and the sound step keeps to the train's sound fields and to
// particles, which are cosmetic.
#include <GL/gl.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "AssetCatalogues.h"
#include "Audio.h"
#include "GL/Texture.h"
#include "Particles.h"
#include "Paths.h"
#include "Scene.h"
#include "Struts.h"
#include "Views.h"
#include "math/Math.h"
#include "structures/PlantShared.h"
#include "vehicles/Train.h"
#include "vehicles/VehicleSpec.h"

namespace {

// ---- [SECTION] the body along the path ----

const RailVehicleTypeInfo* tdType(const TrainVehicle* v) { return zefAttr_RailVehicleType((int32_t)v->type); }

// Where one vehicle lies, in distances along the path.
struct TdPlace {
    uint64_t front, rear, centre;
    bool flip;  // facing against the path (its old place while turning)
};

// A drawn vehicle: centre point, heading in degrees, pitch and height.
struct TdPose {
    float x, y, z;
    float yaw;  // degrees about (0, 0, -1)
    float pitch;
};

bool tdPose(const Train* t, const TdPlace& p, float lengthWorld, TdPose* out) {
    float hf, hb;
    if (!trainHeightAt(t, p.front, &hf) || !trainHeightAt(t, p.rear, &hb)) return false;
    float c[3];
    const uint32_t heading = trainPoseAt(t, p.centre, c, nullptr);
    if (heading == 0xFFFFFFFFu) return false;
    if (p.flip) std::swap(hf, hb);
    out->x = c[0];
    out->y = c[1];
    out->z = std::max((hf + hb) * 0.5f, c[2]);
    out->yaw = (float)((heading + (p.flip ? 4 : 0)) % 8) * 45.0f + 90.0f;
    out->pitch = (float)(atan2(-(double)(hf - hb), (double)lengthWorld) * 180.0 / M_PI);
    return true;
}

bool tdOnScreen(const KVRView* view, const TdPose& p, float margin) {
    const V4 s = kvrViewToScreen(view, V4{p.x, p.y, p.z, 1});
    const float w = (float)view->component.w, h = (float)view->component.h;
    return s.x >= -margin && s.y >= -margin && s.x <= w + margin && s.y <= h + margin;
}

void tdDrawVehicle(const TrainVehicle* v, const TdPose& p, float squeeze) {
    glPushMatrix();
    glTranslatef(p.x, p.y, p.z);
    glRotatef(p.yaw, 0, 0, -1);
    glRotatef(p.pitch, 1, 0, 0);
    glScalef(0.25f, 0.25f * squeeze, 0.215f);
    vehicleDrawModel(tdType(v)->model, v->cargo);
    glPopMatrix();
    glCheckError(LOC, "glPopMatrix()");
}

// The sweat drop: a camera-facing quad over the vehicle, a quarter tile to the side.
void tdSweatDrop(const KVRView* view, const TdPose& p) {
    const float* mi = view->modelViewInverse.m;
    const float rx = mi[0], ry = mi[1], rz = mi[2], ux = mi[4], uy = mi[5], uz = mi[6];
    const float cx = p.x + rx * 0.25f, cy = p.y + ry * 0.25f, cz = p.z + 0.33f + rz * 0.25f;
    const float s = 0.2f;
    const Sprite* sp = &spr.icons.sweatdrop[(scene.cycle.ticks % 20) / 5];
    glEnable(GL_TEXTURE_2D);
    texBind(sp->tex);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLE_STRIP);
    glNormal3f(0, 0, 1);
    glTexCoord2f(sp->u, sp->v + sp->dv);
    glVertex3f(cx - (rx + ux) * s, cy - (ry + uy) * s, cz - (rz + uz) * s);
    glTexCoord2f(sp->u + sp->du, sp->v + sp->dv);
    glVertex3f(cx + (rx - ux) * s, cy + (ry - uy) * s, cz + (rz - uz) * s);
    glTexCoord2f(sp->u, sp->v);
    glVertex3f(cx - (rx - ux) * s, cy - (ry - uy) * s, cz - (rz - uz) * s);
    glTexCoord2f(sp->u + sp->du, sp->v);
    glVertex3f(cx + (rx + ux) * s, cy + (ry + uy) * s, cz + (rz + uz) * s);
    glEnd();
    glDisable(GL_ALPHA_TEST);
    glCheckError(LOC, "sweat drop");
}

// The turning vehicle's extra turn at phase t (0..29), in degrees.
float tdTurnAngle(uint32_t t) {
    const double a = M_PI * t / 30.0;
    double turn = round((90.0 + 90.0 * sin((1.0 - cos(a)) * M_PI / 2.0)) / 45.0) * 45.0;
    if (t < 10) turn += 45.0 * t;
    return (float)turn;
}

// The midpoint of the node's entry side, just over the track: high enough
// that the 16-bit depth buffer keeps it over the rails, which the map draws
// after the trains with a polygon offset toward the eye.
constexpr float TD_ROUTE_LIFT = 0.05f;
void tdNodePoint(const KVRPathNode* n, float out[3]) {
    static const float SX[4] = {1.0f, 0.5f, 0.0f, 0.5f}, SY[4] = {0.5f, 0.0f, 0.5f, 1.0f};
    out[0] = (float)n->col + SX[n->fromEdge & 3];
    out[1] = (float)n->row + SY[n->fromEdge & 3];
    out[2] = (float)n->height * 0.25f + TD_ROUTE_LIFT;
}

void tdReservedRoute(const Train* t) {
    const KVRPath* path = t->path;
    const uint32_t count = kvrPathCount(path);
    if (count == 0) return;
    int64_t to = path->reservedTo;
    if (to > (int64_t)count - 1) {
        lfprintln(LOC, stdout, "reservedTo %i/%zu too high for %p", (int)path->reservedTo, (size_t)count,
                  (const void*)t);
        to = (int64_t)count - 1;
    }
    const uint32_t pattern = (0xF0F0F0F0u >> ((scene.cycle.ticks >> 2) & 7)) & 0xFFFFu;
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, (GLushort)pattern);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.1f, 0.2f, 0.3f, 0.5f);
    glBegin(GL_LINE_STRIP);
    for (int64_t i = to; i >= (int64_t)path->reservedFrom; i--) {
        float p[3];
        tdNodePoint(kvrPathNode(path, (uint32_t)i), p);
        glVertex3f(p[0], p[1], p[2]);
    }
    glEnd();
    glDisable(GL_LINE_STIPPLE);
    glCheckError(LOC, "reserved route");
}

// ---- [SECTION] sounds ----

enum : uint32_t { TS_LOOP_STEAM = 0, TS_LOOP_ROLLING = 1, TS_LOOP_RUNNING = 2 };
constexpr double TS_OUT = 2.25;  // squared normalised distance: out of hearing
constexpr double TS_UNIT = 1048576.0;

float tsFactor(double d2) { return (float)std::min(1.0, 1.5 - sqrt(d2)); }
float tsRandFrequency() { return 0.95f + (float)ruxeRand() / 32767.0f * 0.1f; }

void tsPlace(Sound* s, float gain, float pan, float frequency) {
    soundVolume(s, gain);
    soundPan(s, pan);
    soundFrequency(s, frequency);
}

void tsOnce(Sound* s, float gain, float pan, float frequency) {
    if (!s->data) return;
    tsPlace(s, gain, pan, frequency);
    soundPlay(s);
}

void tsLoop(Sound* s, uint8_t* looping, float gain, float pan, float frequency) {
    if (s->data) tsPlace(s, gain, pan, frequency);
    if (*looping) return;
    *looping = 1;
    if (s->data) soundLoop(s);
}

void tsStop(Sound* s, uint8_t* looping) {
    if (!*looping) return;
    *looping = 0;
    if (s->data) soundStop(s);
}

Sound* tsLoopSound(TrainSounds& s, uint32_t i) {
    if (i == TS_LOOP_STEAM) return &s.steamPressure;
    if (i == TS_LOOP_ROLLING) return &s.rolling;
    return &s.running[i - TS_LOOP_RUNNING];
}

float tsToward(float value, float target, float step) {
    if (value < target) return std::min(target, value + step);
    return std::max(target, value - step);
}

// Whether the train runs on high-speed track this tick, without leaving the
// traction block changed when it was not yet made this tick.
bool tsHighSpeed(Train* t) {
    const TrainTraction kept = t->traction;
    trainTractionFresh(t);
    const bool high = t->traction.highSpeed != 0;
    t->traction = kept;
    return high;
}

// The running gain (before the distance factor and g) and frequency of class c.
void tsRunning(Train* t, uint32_t c, float* gain, float* frequency) {
    TrainSounds& s = t->sounds;
    const double v = t->speed;
    const double top = t->topSpeedByClass[c];
    switch (c) {
    case 0:
    case 4: {
        float& sm = c == 0 ? s.gain0 : s.gain4;
        float& pm = c == 0 ? s.pitch0 : s.pitch4;
        const double limit = top + (tsHighSpeed(t) ? (double)TRAIN_HIGH_SPEED_BONUS : 0.0);
        if (v > limit) {
            sm = tsToward(sm, 0.5f, 1.0f / 180.0f);
            pm = tsToward(pm, 0.75f, 1.0f / 180.0f);
        } else {
            const double k = c == 0 ? 16.0 : 24.0;
            sm = (float)cbrt(std::min(1.0, k * v / TS_UNIT));
            const double ref = c == 0 ? (double)t->topSpeedByClass[0] : (double)t->topSpeedByClass[4];
            pm = ref > 0 ? (float)(c == 0 ? v * 1.5 / ref + 0.5 : v * 0.3 / ref + 0.85) : (c == 0 ? 0.5f : 0.85f);
        }
        *gain = 0.1f * sm;
        *frequency = pm;
        return;
    }
    case 1:
        *gain = 0.2f * (float)std::min(1.0, 64 * v / TS_UNIT);
        *frequency = (float)(24 * v / TS_UNIT + 0.5);
        return;
    case 2:
        *gain = 0.2f * (float)std::min(1.0, 64 * v / TS_UNIT);
        *frequency = (float)(24 * v / TS_UNIT + 0.1);
        return;
    case 3:
        *gain = (float)std::min(1.0, 48 * v / TS_UNIT);
        *frequency = top > 0 ? (float)(v / top) : 0.0f;
        return;
    default:
        *gain = 0.43f * (float)std::min(1.0, 64 * v / TS_UNIT);
        *frequency = (float)(12 * v / TS_UNIT + 0.5);
        return;
    }
}

const float TS_START_GAIN[TRAIN_ENGINE_CLASSES] = {0.33f, 0.1f, 0.2f, 0.75f, 0.33f, 0.25f};

double tsScale(const Train* t) { return t->fullLength ? (double)t->bodyLength / (double)t->fullLength : 1.0; }

// A steam puff, smaller and shorter-lived than a plant's; cosmetic, from the
// process-wide source like every puff.
void tsPuff(const float at[3]) {
    KVRParticle* p = kvrPlantSmokePuff(V3{at[0], at[1], at[2] + 0.25f});
    p->fadeInTicks = 10;
    p->alphaStep = -1.0f / 90.0f;
    p->scale = 0.3f;
    p->scaleAdd = 1.0f / 120.0f;
}

// An explosion burst beside an explosive-fuelled engine as it starts.
void tsBurst(const float at[3]) {
    KVRParticle* p = kvrParticleNewL(LOC, V3{at[0] - 0.2f, at[1] + 0.2f, at[2] + 0.25f}, spr.particles.explosion1);
    p->loop = 0;
    p->scale = 0.4f;
    p->frameSpeed = 0.3f;
    p->frameCount = 9;
}

// Whether no vehicle of the train can be within hearing, asked before
// placing each vehicle on the screen. Every vehicle's point lies between two
// consecutive nodes from the tail's to the one after the head's, each node's
// point on its tile's edge at its height, so the box of those tiles bounds
// the body; on an affine view the box's corners bound it on the screen. The
// margin keeps rounding on the heard side.
bool tsOutOfHearing(const Train* t, const KVRView* view) {
    const KVRPath* path = t->path;
    const uint32_t count = kvrPathCount(path);
    if (count == 0) return false;
    const uint64_t reach = (uint64_t)t->bodyLength + TRAIN_ONE_TILE;
    const uint32_t first = t->position > reach ? kvrPathIndexAt(path, t->position - reach, 0) : 0;
    const uint32_t last = std::min(kvrPathIndexAt(path, t->position, 0) + 1, count - 1);
    const KVRPathNode* n = kvrPathNode(path, first);
    int32_t c0 = n->col, c1 = n->col, r0 = n->row, r1 = n->row, h0 = n->height, h1 = n->height;
    for (uint32_t i = first + 1; i <= last; i++) {
        n = kvrPathNode(path, i);
        c0 = std::min<int32_t>(c0, n->col), c1 = std::max<int32_t>(c1, n->col);
        r0 = std::min<int32_t>(r0, n->row), r1 = std::max<int32_t>(r1, n->row);
        h0 = std::min<int32_t>(h0, n->height), h1 = std::max<int32_t>(h1, n->height);
    }
    // The corners through the model-view and the projection, term by term
    // as m4MulVec sums them (so the same bits), each product that corners
    // share worked out once: this runs for every train in every tick.
    const float* a = view->modelView.m;
    const float* b = view->projection.m;
    const float xs[2] = {(float)c0, (float)(c1 + 1)}, ys[2] = {(float)r0, (float)(r1 + 1)};
    const float zs[2] = {h0 * 0.25f, h1 * 0.25f};
    float px[2][4], py[2][4], pz[2][4];
    for (int e = 0; e < 2; e++)
        for (int j = 0; j < 4; j++) {
            px[e][j] = xs[e] * a[j];
            py[e][j] = ys[e] * a[4 + j];
            pz[e][j] = zs[e] * a[8 + j];
        }
    float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (int k = 0; k < 8; k++) {
        const int ix = k & 1, iy = (k >> 1) & 1, iz = (k >> 2) & 1;
        float m[4];
        for (int j = 0; j < 4; j++) m[j] = px[ix][j] + py[iy][j] + pz[iz][j] + 1.0f * a[12 + j];
        const float cx = m[0] * b[0] + m[1] * b[4] + m[2] * b[8] + m[3] * b[12];
        const float cy = m[0] * b[1] + m[1] * b[5] + m[2] * b[9] + m[3] * b[13];
        const float cw = m[0] * b[3] + m[1] * b[7] + m[2] * b[11] + m[3] * b[15];
        if (!(fabsf(cw - 1.0f) < 1e-6f)) return false;  // not affine: no bound from the corners
        x0 = std::min(x0, cx), x1 = std::max(x1, cx);
        y0 = std::min(y0, cy), y1 = std::max(y1, cy);
    }
    const double qx = std::clamp(0.0, (double)x0, (double)x1), qy = std::clamp(0.0, (double)y0, (double)y1);
    return qx * qx + qy * qy > TS_OUT + 0.01;
}

}  // namespace

// ---- [SECTION] drawing ----

void trainRender(void* o) {
    const Train* t = static_cast<const Train*>(o);
    if (!t->path) return;
    const KVRView* view = &scene.camera.view;
    const double zoom = f64PropRead(&view->zoom);
    glColor4f(1, 1, 1, 1);
    const float margin = (float)(view->component.h * 0.15 / zoom);
    const double squeeze = tsScale(t);
    const uint32_t n = trainVehicleCount(t);
    const bool turning = t->state == TRAIN_STATE_TURNING;
    const uint64_t body = t->bodyLength;
    uint64_t a = 0;  // the vehicle's front behind the head, unscaled
    for (uint32_t i = 0; i < n; i++) {
        const TrainVehicle* v = trainVehicleAt(t, i);
        const uint32_t length = 2 * tdType(v)->length;
        const uint64_t sa = (uint64_t)((double)a * squeeze), sl = (uint64_t)((double)(a + length) * squeeze),
                       sh = (uint64_t)((double)(a + length / 2) * squeeze);
        a += length + 0x10000;
        const float lengthWorld = (float)(length * (1.0 / TS_UNIT) * squeeze);
        if (t->position < sl) break;  // it and those behind it are still in the depot
        const TdPlace fresh{t->position - sa, t->position - sl, t->position - sh, false};
        TdPose pose;
        if (!turning || i < t->vehicleCursor) {
            if (!tdPose(t, fresh, lengthWorld, &pose)) continue;
        } else {
            // Its old place: the same stretch of the body seen from the other end.
            if (t->position < body) continue;
            const uint64_t tail = t->position - body;
            const TdPlace old{tail + sa, tail + sl, tail + sh, true};
            if (!tdPose(t, old, lengthWorld, &pose)) continue;
            if (i == t->vehicleCursor) {
                TdPose to;
                if (!tdPose(t, fresh, lengthWorld, &to)) continue;
                const uint32_t phase = std::min<uint32_t>(t->transferPhase, 29);
                const float f = std::clamp((3.0f * phase - 30.0f) / 30.0f, 0.0f, 1.0f);
                pose.x += (to.x - pose.x) * f;
                pose.y += (to.y - pose.y) * f;
                pose.z += (to.z - pose.z) * f + 0.25f * sqrtf(sinf((float)M_PI * phase / 30.0f));
                pose.yaw = to.yaw - 90.0f + tdTurnAngle(phase);
                pose.pitch = to.pitch;
            }
        }
        if (!tdOnScreen(view, pose, margin)) continue;
        tdDrawVehicle(v, pose, (float)squeeze);
        if (i == 0 && zoom <= 8.0 && t->state == TRAIN_STATE_MOVING && t->traction.noHairpin == 0 &&
            t->speed > TRAIN_HAIRPIN_CAP - 1) {
            tdSweatDrop(view, pose);
            glColor4f(1, 1, 1, 1);
        }
    }
    tdReservedRoute(t);
    glColor4f(1, 1, 1, 1);
}

// ---- [SECTION] sound ----

void trainSound(Train* t) {
    TrainSounds& s = t->sounds;
    const uint32_t v = t->speed;
    const KVRView* view = &scene.camera.view;
    const double zoom = f64PropRead(&view->zoom);
    double d[TRAIN_ENGINE_CLASSES];
    float px[TRAIN_ENGINE_CLASSES];
    for (uint32_t c = 0; c < TRAIN_ENGINE_CLASSES; c++) {
        d[c] = TS_OUT;
        px[c] = 0;
    }
    double nearest = TS_OUT;
    float nearestX = 0;
    double g = 0;
    const double squeeze = tsScale(t);
    const uint32_t n = trainVehicleCount(t);
    if (t->window) {
        for (uint32_t c = 0; c < TRAIN_ENGINE_CLASSES; c++)
            if (t->tractionByClass[c]) d[c] = 0;
        g = 0.5;
        nearest = 0;
    } else if (t->path) {
        const double w = view->component.w, h = view->component.h;
        uint64_t a = 0;
        const bool heard = w > 0 && h > 0 && !tsOutOfHearing(t, view);
        // Unheard, nothing below plays or uses the gain: the path's end is
        // not read (another cache line for each of thousands of trains).
        const uint64_t pathLength = heard ? kvrPathLength(t->path) : 0;
        for (uint32_t i = 0; i < n && heard; i++) {
            const TrainVehicle* veh = trainVehicleAt(t, i);
            const RailVehicleTypeInfo* T = tdType(veh);
            const uint32_t length = 2 * T->length;
            const uint64_t sh = (uint64_t)((double)(a + length / 2) * squeeze);
            a += length + 0x10000;
            if (t->position < sh || t->position - sh > pathLength) continue;
            float p[4];
            trainPointAt(p, t, t->position - sh);
            const V4 sp = kvrViewToScreen(view, V4{p[0], p[1], p[2], p[3]});
            const double x = 2.0 / w * (sp.x - w / 2), y = 2.0 / h * (sp.y - h / 2), dd = x * x + y * y;
            if (dd < nearest) {
                nearest = dd;
                nearestX = (float)x;
            }
            const uint32_t c = T->engineClass;
            if (c < TRAIN_ENGINE_CLASSES && dd < d[c]) {
                d[c] = dd;
                px[c] = (float)x;
            }
        }
        g = heard ? 1.0 / zoom : 0.0;
        const uint64_t e = heard ? std::min<uint64_t>(t->bodyLength, 0x200000) : 0;
        const uint64_t end = t->bodyLength + pathLength;
        if (e > 0) {
            if (t->position < e)
                g *= (double)t->position / (double)e;
            else if (t->position + e > end)
                g *= t->position >= end ? 0.0 : (double)(end - t->position) / (double)e;
        }
    }
    if (!(g > 0)) {
        // Out of hearing altogether: every loop stops below.
        for (uint32_t c = 0; c < TRAIN_ENGINE_CLASSES; c++) d[c] = TS_OUT;
        nearest = TS_OUT;
        g = 0;
    }
    const float gf = (float)g;
    const float rollPan = nearestX / 1.5f;
    const bool braking = t->state == TRAIN_STATE_BRAKING || t->state == TRAIN_STATE_STOPPING;

    // Brakes: once, as braking begins.
    if (v > 0 && nearest < TS_OUT && braking && s.lastMotion != 2)
        tsOnce(&s.brake, tsFactor(nearest) * 0.33f * gf, rollPan, (float)((double)t->brakeStep * 45.0 / v));

    // Rolling.
    if (v > 0 && nearest < TS_OUT) {
        const double ra = 10.0 * v / TS_UNIT, r = std::max(0.0, (1 - ra) * ra);
        tsLoop(&s.rolling, &s.looping[TS_LOOP_ROLLING], tsFactor(nearest) * 3.0f * gf * (float)(r * r), rollPan,
               (float)(v * 361.45122 / 15.0 / TS_UNIT));
    } else {
        tsStop(&s.rolling, &s.looping[TS_LOOP_ROLLING]);
    }

    // Engine stop: once, as the train comes to a halt.
    uint32_t closest = 0;
    for (uint32_t c = 1; c < TRAIN_ENGINE_CLASSES; c++)
        if (d[c] < d[closest]) closest = c;
    if (v == 0 && s.lastMotion != 0 && d[closest] < TS_OUT)
        tsOnce(&s.engineStop, tsFactor(d[closest]) * 0.3f * gf, px[closest] / 1.5f, tsRandFrequency());

    // Engines by class.
    for (uint32_t c = 0; c < TRAIN_ENGINE_CLASSES; c++) {
        uint8_t* looping = &s.looping[TS_LOOP_RUNNING + c];
        if (!(d[c] < TS_OUT) || v == 0) {
            tsStop(&s.running[c], looping);
            continue;
        }
        const float pan = px[c] / 1.5f, factor = tsFactor(d[c]);
        if (s.lastMotion == 0) {
            tsOnce(&s.start[c], factor * gf * TS_START_GAIN[c], pan, tsRandFrequency());
            if (c == 2 && t->path) {
                uint64_t a = 0;
                for (uint32_t i = 0; i < n; i++) {
                    const TrainVehicle* veh = trainVehicleAt(t, i);
                    const RailVehicleTypeInfo* T = tdType(veh);
                    const uint64_t sh = (uint64_t)((double)(a + T->length) * squeeze);
                    a += 2 * T->length + 0x10000;
                    if (T->engineClass != 2 || t->position < sh) continue;
                    float at[3];
                    trainPositionAt(at, t, t->position - sh);
                    tsBurst(at);
                }
            }
        }
        float gain, frequency;
        tsRunning(t, c, &gain, &frequency);
        tsLoop(&s.running[c], looping, factor * gf * gain, pan, frequency);
    }

    // Steam puffs every 15th tick.
    if (scene.cycle.ticks % 15 == 0 && t->path && t->tractionByClass[3]) {
        uint64_t behind = 0x16666;
        for (uint32_t i = 0; i < n; i++) {
            const TrainVehicle* veh = trainVehicleAt(t, i);
            const RailVehicleTypeInfo* T = tdType(veh);
            if (T->engineClass == 3 && t->position >= behind) {
                float at[3], visibility = 0;
                trainPoseAt(t, t->position - behind, at, &visibility);
                if (visibility != 0) tsPuff(at);
            }
            behind += (uint64_t)((double)(2 * T->length + 0x10000) * squeeze);
        }
    }

    // Steam pressure.
    const float target =
        t->tractionByClass[3] && v > 0 ? 1.0f - (float)std::min(1.0, 32.0 * v / TS_UNIT) : 0.0f;
    s.steamPressureLevel = tsToward(s.steamPressureLevel, target, 1.0f / 120.0f);
    if (d[3] < TS_OUT && s.steamPressureLevel > 0) {
        const float gp = t->window ? 0.5f : (float)(1.0 / zoom);
        const float level = s.steamPressureLevel;
        tsLoop(&s.steamPressure, &s.looping[TS_LOOP_STEAM], tsFactor(d[3]) * 0.15f * level * gp, px[3] / 1.5f,
               0.1f * level + 0.9f);
    } else {
        tsStop(&s.steamPressure, &s.looping[TS_LOOP_STEAM]);
    }

    s.lastMotion = v == 0 ? 0 : braking ? 2 : 1;
}

void trainPauseListener(Listener* key, void*, int running) {
    Train* t = static_cast<Train*>(key->data);
    TrainSounds& s = t->sounds;
    for (uint32_t i = 0; i < 8; i++) {
        if (!s.looping[i]) continue;
        Sound* sound = tsLoopSound(s, i);
        if (!sound->data) continue;
        if (running)
            soundLoop(sound);
        else
            soundStop(sound);
    }
}
