/*
 * Animates and draws three kinds of scene effect: textured billboards, lines between two points,
 * and blast rings. An init function fills the record, then registerL makes it disposable, binds it
 * to the scene and enters it in the tick list and in a draw list. From then on the tick callback
 * advances the record and disposes it when it expires, while the draw callback only reads it. Only
 * billboards keep their draw key and sequence, because they can be re-sorted as they move.
 */
#include "Particles.h"

#include <GL/gl.h>
#include <math.h>

#include "GL/Texture.h"
#include "KVRPaint.h"
#include "Scene.h"
#include "res/ResourceLoader.h"

namespace {

constexpr double PARTICLE_TICK = 8.0;
// Equals the constant term of kvrParticlePriority, so a ring gets the same key as a billboard at
// the map origin, wherever the ring lies.
constexpr double BLAST_RENDER = 65536.0;
constexpr double CONNECTOR_PAINT = 1.0;

// A record that is already live and bound when a later step throws is
// disposed again, so that no list keeps an entry for a block about to be freed.
template <class T>
void registerL(T* p, void (*tick)(void*), InstanceList* drawList, InstanceAction draw, double drawTime,
               uint32_t* drawSeq) {
    // The lists receive only the disposable's address, yet the callbacks cast what they get to the
    // whole record, so disposable must stay at the start of every T.
    disposableInitL(LOC, &p->disposable, nullptr);
    TRY {
        FINALLY(EXC_ANY, disposeV, p);
        bindDisposal(&scene.disposable, &p->disposable);
        instanceListAdd(&scene.tickList, &p->disposable, tick, PARTICLE_TICK, INSTANCE_SEQUENCE_AUTO);
        uint32_t seq = instanceListAdd(drawList, &p->disposable, draw, drawTime, INSTANCE_SEQUENCE_AUTO);
        if (drawSeq) *drawSeq = seq;
    } END_TRY
}

// Takes 0xAARRGGBB and passes the channels on unscaled: 0x80FF0000 becomes red 255, alpha 128.
void colourBytes(uint32_t argb) {
    glColor4ub((GLubyte)(argb >> 16), (GLubyte)(argb >> 8), (GLubyte)argb, (GLubyte)(argb >> 24));
}

}  // namespace

// ---- [SECTION] making ----

double kvrParticlePriority(V4 position) { return (double)(65536.0f - position.x + position.y + position.z); }

// The defaults describe a still, opaque, single-frame billboard that its own tick never ends; the
// caller sets speeds, steps or fades afterwards. The frames pointer is kept, not copied, so the
// sprites must outlive the particle.
void kvrParticleInit(KVRParticle* p, const V3* position, const Sprite* frames) {
    p->position = V4{position->x, position->y, position->z, 1};
    p->velocity = V4{0, 0, 0, 0};
    p->acceleration = V4{0, 0, 0, 0};
    p->damping = V4{1, 1, 1, 1};
    p->angle = 0;
    p->spin = 0;
    p->frames = frames;
    p->frame = 0;
    p->frameSpeed = 0;
    p->frameCount = 1;
    p->loop = 0;
    p->resort = 0;
    p->fadeInTicks = 0;
    p->age = 0;
    p->colour = 0xFFFFFFFFu;
    p->alpha = 1;
    p->alphaStep = 0;
    p->scale = 1;
    p->scaleMul = 1;
    p->heightFactor = 1;
    p->scaleAdd = 0;
    p->renderPriority = kvrParticlePriority(p->position);
    registerL(p, particleTick, &scene.renderList, particleRender, p->renderPriority, &p->renderSeq);
}

void kvrConnectorParticleInit(KVRConnectorParticle* c, const V3* from, const V3* to) {
    c->from = V4{from->x, from->y, from->z, 1};
    c->to = V4{to->x, to->y, to->z, 1};
    c->age = 0;
    c->life = 15;
    c->period = 4;
    c->colour = 0xFFFFFFFFu;
    registerL(c, connectorParticleTick, &scene.paintList, connectorParticlePaint, CONNECTOR_PAINT, nullptr);
}

void kvrBlastParticleInit(KVRBlastParticle* b, const V3* centre, float radius) {
    b->centre = *centre;
    b->radius = radius;
    b->age = 0;
    b->life = 16;
    b->colour = 0xFFFFFFFFu;
    registerL(b, blastParticleTick, &scene.renderList, blastParticleRender, BLAST_RENDER, nullptr);
}

KVRParticle* kvrParticleNewL(Location loc, V3 position, const Sprite* frames) {
    return zefNewL<KVRParticle>(loc, [&](KVRParticle* p) { kvrParticleInit(p, &position, frames); });
}

KVRConnectorParticle* kvrConnectorParticleNewL(Location loc, V3 from, V3 to) {
    return zefNewL<KVRConnectorParticle>(loc, [&](KVRConnectorParticle* c) { kvrConnectorParticleInit(c, &from, &to); });
}

KVRBlastParticle* kvrBlastParticleNewL(Location loc, V3 centre, float radius) {
    return zefNewL<KVRBlastParticle>(loc, [&](KVRBlastParticle* b) { kvrBlastParticleInit(b, &centre, radius); });
}

// ---- [SECTION] billboards ----

void particleTick(void* o) {
    KVRParticle* p = (KVRParticle*)o;
    // Velocity is updated first and the new value moves the particle: velocity 1, damping 0.5 and
    // acceleration 0.25 give a move of 0.75 in this tick.
    p->velocity.x = p->velocity.x * p->damping.x + p->acceleration.x;
    p->velocity.y = p->velocity.y * p->damping.y + p->acceleration.y;
    p->velocity.z = p->velocity.z * p->damping.z + p->acceleration.z;
    p->velocity.w = p->velocity.w * p->damping.w + p->acceleration.w;
    p->position.x += p->velocity.x;
    p->position.y += p->velocity.y;
    p->position.z += p->velocity.z;
    p->position.w += p->velocity.w;
    // The second fmod handles negative angles: -30 becomes 330, and 370 becomes 10.
    p->angle = (float)fmod(fmod((double)p->angle + p->spin, 360.0) + 360.0, 360.0);
    p->frame += p->frameSpeed;
    // Without loop, running off either end of the animation ends the particle. Each dispose here
    // is followed by a return, so the resort below cannot put a disposed particle back in the
    // render list.
    if (p->frame < 0 || p->frame >= p->frameCount) {
        if (!p->loop) {
            dispose(&p->disposable);
            return;
        }
        double n = p->frameCount;
        float f = (float)fmod(fmod((double)p->frame, n) + n, n);
        // A frame a hair below zero wraps to a hair below the count, which
        // rounds up to the count itself in single precision: that would
        // index one past the last sprite.
        if (!(f < p->frameCount)) f = nextafterf(p->frameCount, 0);
        p->frame = f;
    }
    // Exactly 0 survives: with a step of -0.25 from 1, the fifth tick disposes. The upper clamp
    // keeps the opacity within a byte.
    p->alpha += p->alphaStep;
    if (p->alpha < 0) {
        dispose(&p->disposable);
        return;
    }
    if (p->alpha > 1) p->alpha = 1;
    // Age measures only the fade-in and stops at fadeInTicks; it is not the particle's lifetime.
    if (p->age < p->fadeInTicks) p->age++;
    p->scale = p->scale * p->scaleMul + p->scaleAdd;
    if (p->scale < 0) {
        dispose(&p->disposable);
        return;
    }
    if (p->resort) {
        // Removal needs the key the entry was added with, so it must come before renderPriority is
        // overwritten. Passing renderSeq back keeps the particle's sequence number.
        instanceListRemove(&scene.renderList, &p->disposable, particleRender, p->renderPriority, p->renderSeq);
        p->renderPriority = kvrParticlePriority(p->position);
        instanceListAdd(&scene.renderList, &p->disposable, particleRender, p->renderPriority, p->renderSeq);
    }
}

uint32_t kvrParticleFrameIndex(const KVRParticle* p) { return (uint32_t)p->frame; }

// During the fade-in alpha is scaled by age: age 5 of 10 at alpha 1 gives 127. A fadeInTicks of 0
// skips this branch and its division.
uint8_t kvrParticleOpacity(const KVRParticle* p) {
    if (p->age < p->fadeInTicks) {
        float t = (float)p->age * p->alpha / (float)p->fadeInTicks;
        return (uint8_t)(int32_t)(t * 255.0);
    }
    return (uint8_t)(int32_t)(p->alpha * 255.0f);
}

void particleRender(void* o) {
    const KVRParticle* p = (const KVRParticle*)o;
    const double s = p->scale, sk = (double)p->scale * p->heightFactor;
    // Column-major: the first two columns have length 0.5 times their scale, so the quad from -1
    // to 1 is one unit wide at scale 1. All vertices have z 0, so the third column moves none of
    // them.
    const GLfloat m[16] = {
        (float)(0.35355339059327373 * s), (float)(0.35355339059327373 * s), 0, 0,
        (float)(-0.1767766952966369 * sk), (float)(0.1767766952966369 * sk), (float)(-0.4330127018922193 * sk), 0,
        0.577f, -0.577f, 0.577f, 0,
        p->position.x, p->position.y, p->position.z, p->position.w,
    };
    glPushMatrix();
    glMultMatrixf(m);
    // Multiplied in after the placement matrix, so the quad turns in its own plane before it is
    // stretched and tilted.
    if (p->angle != 0) glRotatef(p->angle, 0, 0, 1);
    glEnable(GL_TEXTURE_2D);
    const Sprite* sp = &p->frames[kvrParticleFrameIndex(p)];
    texBind(sp->tex);
    const uint32_t a = kvrParticleOpacity(p);
    // Colour is premultiplied by opacity, and the top byte of colour is ignored: 0xFF8040 at
    // opacity 128 gives 128, 64, 32.
    glColor4ub((GLubyte)(((p->colour >> 16) & 0xFF) * a / 255), (GLubyte)(((p->colour >> 8) & 0xFF) * a / 255),
               (GLubyte)((p->colour & 0xFF) * a / 255), (GLubyte)a);
    glBegin(GL_TRIANGLE_STRIP);
    glNormal3f(0, 0, 1);
    glTexCoord2f(sp->u, sp->v + sp->dv);
    glVertex2f(-1, 1);
    glTexCoord2f(sp->u, sp->v);
    glVertex2f(-1, -1);
    glTexCoord2f(sp->u + sp->du, sp->v + sp->dv);
    glVertex2f(1, 1);
    glTexCoord2f(sp->u + sp->du, sp->v);
    glVertex2f(1, -1);
    glEnd();
    glPopMatrix();
    glCheckError(LOC, "glPopMatrix()");
}

// ---- [SECTION] connectors ----

void connectorParticleTick(void* o) {
    KVRConnectorParticle* c = (KVRConnectorParticle*)o;
    c->age++;
    if (c->age >= c->life) dispose(&c->disposable);
}

// The sign of period picks the mode. Positive blinks the whole line, hidden for the first quarter
// of each period: with 4, at ages 0, 4, 8 and 12; below 4 it never hides. Zero shrinks the line
// towards its end, negative grows it from its start. On false the outputs are left unset.
bool kvrConnectorSegment(const KVRConnectorParticle* c, V4* first, V4* second) {
    if (c->period > 0) {
        if ((int32_t)c->age % c->period < c->period / 4) return false;
        *first = c->from;
        *second = c->to;
        return true;
    }
    const float t = (float)c->age / (float)c->life;
    const V4 p{c->from.x + (c->to.x - c->from.x) * t, c->from.y + (c->to.y - c->from.y) * t,
               c->from.z + (c->to.z - c->from.z) * t, c->from.w + (c->to.w - c->from.w) * t};
    if (c->period == 0) {
        *first = p;
        *second = c->to;
    } else {
        *first = c->from;
        *second = p;
    }
    return true;
}

void connectorParticlePaint(void* o) {
    V4 a, b;
    const KVRConnectorParticle* c = (const KVRConnectorParticle*)o;
    if (kvrConnectorSegment(c, &a, &b)) kvrPaintConnection4(a, b, c->colour);
}

// ---- [SECTION] blast rings ----

void blastParticleTick(void* o) {
    KVRBlastParticle* b = (KVRBlastParticle*)o;
    b->age++;
    if (b->age >= b->life) dispose(&b->disposable);
}

// Cubic ease-out, fast at first: radius 2 at age 8 of 16 gives 1.75.
double kvrBlastInnerRadius(const KVRBlastParticle* b) {
    const double k = 1.0 - (double)b->age / b->life;
    return (1.0 - k * k * k) * b->radius;
}

void blastParticleRender(void* o) {
    const KVRBlastParticle* b = (const KVRBlastParticle*)o;
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    const double c = kvrBlastInnerRadius(b), r = b->radius;
    glBegin(GL_TRIANGLE_STRIP);
    // Seventeen steps of 22.5 degrees, the last repeating the first angle to close the ring.
    // Colour fades from the inner edge to nothing at the fixed outer one.
    for (int i = 0; i <= 16; i++) {
        const double t = i * 360 * 0.0625 * M_PI / 180.0;
        const double ct = cos(t), st = sin(t);
        glColor4ub(0, 0, 0, 0);
        glVertex3f((float)(b->centre.x + r * ct), (float)(b->centre.y - r * st), b->centre.z);
        colourBytes(b->colour);
        glVertex3f((float)(b->centre.x + c * ct), (float)(b->centre.y - c * st), b->centre.z);
    }
    glEnd();
    // Lighting and depth testing are switched on whatever they were before; texturing stays off,
    // and particleRender enables it for itself.
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glCheckError(LOC, "glEnable(%d)", GL_DEPTH_TEST);
}
