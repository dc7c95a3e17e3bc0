// Particles: short-lived things drawn over the world (smoke, the explosion of
// a tile, the blinking line of a station plugged into an industry, the ring
// of a blast). Each is a record that joins the scene's lists when it is
// made, runs by itself every tick and disposes itself when it is done; all
// are bound to the scene, so they go with the game. Spawners make one and
// set its fields right away; nothing holds it afterwards.
//
// List places: every kind ticks at 8.0; billboards draw in the render list
// at 65536 - x + y + z (nearer ones later, over farther ones), blast rings at
// 65536.0, connectors in the paint list at 1.0.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "math/Vector.h"

struct Sprite;

// An animated, textured billboard in the world.
struct KVRParticle {
    Disposable disposable;
    V4 position;      // world; z in world units
    V4 velocity;      // added to position each tick
    V4 acceleration;  // added to velocity each tick
    V4 damping;       // multiplies velocity each tick
    float angle;      // degrees about the billboard's normal, [0, 360)
    float spin;       // degrees a tick
    const Sprite* frames;
    float frame;  // the frame shown is its integer part
    float frameSpeed;
    float frameCount;
    uint8_t loop;    // 1 wraps; 0 ends the particle when frame leaves [0, frameCount)
    uint8_t resort;  // 1: the render place follows the position every tick
    uint8_t fadeInTicks;
    uint8_t age;      // counted up to fadeInTicks only
    uint32_t colour;  // ARGB tint; its alpha byte is not used
    float alpha;
    float alphaStep;
    float scale;  // width in world units
    float scaleMul;
    float heightFactor;  // height relative to width
    float scaleAdd;      // after the multiplication
    uint32_t renderSeq;
    double renderPriority;
};

// A connection line between two world points over the view.
struct KVRConnectorParticle {
    Disposable disposable;
    V4 from, to;
    uint16_t age;
    uint16_t life;
    int32_t period;  // blink period in ticks; 0 shrinks towards `to`, negative grows towards it
    uint32_t colour;  // ARGB
};

// An expanding ring on a horizontal plane.
struct KVRBlastParticle {
    Disposable disposable;
    V3 centre;
    float radius;  // outer radius
    uint16_t age;
    uint16_t life;
    uint32_t colour;  // ARGB of the inner edge
};

// ---- [SECTION] making ----
// Each Init registers the record in the scene's lists and binds it to the
// scene; the NewL forms allocate it, free the block when Init throws, and
// free it on dispose.

void kvrParticleInit(KVRParticle* p, const V3* position, const Sprite* frames);
void kvrConnectorParticleInit(KVRConnectorParticle* c, const V3* from, const V3* to);
void kvrBlastParticleInit(KVRBlastParticle* b, const V3* centre, float radius);
KVRParticle* kvrParticleNewL(Location loc, V3 position, const Sprite* frames);
KVRConnectorParticle* kvrConnectorParticleNewL(Location loc, V3 from, V3 to);
KVRBlastParticle* kvrBlastParticleNewL(Location loc, V3 centre, float radius);

// ---- [SECTION] list actions ----

void particleTick(void* particle);
void particleRender(void* particle);
void connectorParticleTick(void* particle);
void connectorParticlePaint(void* particle);
void blastParticleTick(void* particle);
void blastParticleRender(void* particle);

// ---- [SECTION] what the actions draw ----

// The render place of a billboard at that position (single precision).
double kvrParticlePriority(V4 position);
// The index of the sprite the billboard shows (always below frameCount).
uint32_t kvrParticleFrameIndex(const KVRParticle* p);
// The opacity byte it draws with: rising over the fade-in, then alpha.
uint8_t kvrParticleOpacity(const KVRParticle* p);
// The segment a connector draws this frame; false while it blinks off.
bool kvrConnectorSegment(const KVRConnectorParticle* c, V4* first, V4* second);
// The ring's inner radius at its age.
double kvrBlastInnerRadius(const KVRBlastParticle* b);
