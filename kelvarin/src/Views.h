// Views of the 3D world. A view is a GUI component with an orthographic
// projection and a model-view matrix looking along +x and -y from 30° above
// the ground; every frame it picks the tile under the mouse, reports clicks
// and hands the mouse to the scene's view-input list. The camera is the main
// view: it pans, zooms and turns (temporarily) by mouse, wheel and hotkeys,
// and is saved as the CAM0 section.
#pragma once

#include <stdint.h>

#include "Map.h"
#include "Stream.h"
#include "gui/Component.h"
#include "gui/TextState.h"
#include "math/Matrix.h"

// A V3 with an optional getter (the Prop of a point).
struct V3Prop {
    V3 value;
    void* data;
    void (*get)(V3* out, const V3Prop* prop);
};

inline V3 v3PropRead(const V3Prop* p) {
    if (!p->get) return p->value;
    V3 v;
    p->get(&v, p);
    return v;
}

struct KVRView {
    Component component;
    V3Prop target;
    F64Prop zoom;  // half the view's height in world units
    F64Prop angle;  // degrees about the vertical axis
    V3Prop pivot;
    M4 projection, projectionInverse, modelView, modelViewInverse;
    KVRCursor cursor;
    TextState label;
    int32_t desktopRect[4];
    int32_t viewRect[4];
    float projectedZoom;
    uint32_t clearMask;
    uint32_t leftState;
};

struct KVRCamera {
    KVRView view;
    int32_t pressX, pressY;
    V3 pressTarget;
    int32_t dragMode;  // -1 none, 1 Shift + right, 2 middle
    uint8_t rotating;
    int32_t rotateStartX;
    double rotateStartAngle;
    V3 pivotFrom, pivotTo;
    float pivotBlend;
    int32_t rightDrag;  // 0 none, 1 pan, 2 zoom drag
    double zoomDragStart;
    int32_t zoomDragY;
};

// What the views need of the running game; the scene fills it.
struct KVRViewWorld {
    KVRMap* map;
    Component* desktop;     // the scene desktop: projection clip and depth mask
    KVRView* currentView;   // set while a view updates or paints
    uint8_t toolOwnsCursor;
    uint8_t hasTrainCore;
    uint32_t overlay;       // bit 0 deposit markers, bit 1 signal arrows
    uint32_t cursorWord;    // the shared network cursor, (y << 16) | x
    uint32_t rain, sun;     // weather levels 0..1000
    uint32_t wind;          // 0..1000: the trees sway above 333
    uint64_t frames;        // the scene's frame counter
    void (*render)(KVRView* view);  // walks the render list
    void (*paint)(KVRView* view);   // walks the paint list
    void (*maskWindows)(void);      // one quad per desktop window
    // Whether the rectangle (the camera's own units) lies inside one of the
    // quads maskWindows draws.
    bool (*insideMask)(float x0, float y0, float x1, float y1);
    uint8_t windowsMasked;          // while a view paints over that mask
    GuiPoint mouse;                 // the mouse point of the view-input walk
    void (*input)(KVRView* view);   // tile clicks and the view-input list
    void (*cursors)(void);          // the other players' tile cursors, in their colours
};
extern KVRViewWorld kvrViewWorld;
// The world's drawing leaves out what the player cannot see (sea patches
// and rows of them under the land, terrain chunks under a window); off, it
// draws everything in view. The picture is the same either way (tests
// compare them, and with pictures drawn before the cuts).
extern bool kvrViewDrawCuts;
// Whether the view draws nothing of a box of the world (x, y in tiles, z
// in height units): seen wholly inside a window's depth mask, nothing
// drawn in it can pass the depth test.
bool kvrViewBoxMasked(const KVRView* view, V3 lo, V3 hi);

// Points the views at the running game (its map, desktop, lists, tool and
// weather); the scene calls it every frame before the GUI.
void kvrViewWorldFromScene(void);

KVRView* kvrViewNewL(Location loc, V3Prop target, F64Prop zoom);
void kvrViewInit(KVRView* view, V3Prop target, F64Prop zoom);
void kvrViewDispose(Disposable* d);
void kvrCamInit(KVRCamera* camera, float x, float y);
void kvrCamPivotGet(V3* out, const V3Prop* pivot);

void kvrViewUpdate(Component* view, GuiPoint mouse);
void kvrCamUpdate(Component* camera, GuiPoint mouse);
void kvrViewPaint(Component* view);
void kvrCamPaint(Component* camera);

// The model-view part of kvrViewUpdate: matrices for the current target,
// zoom and angle, then the projection.
void kvrViewUpdateMatrices(KVRView* view);
void kvrViewUpdateProjection(KVRView* view);
V3 kvrViewProjectPoint(KVRView* view, V3* p);
V4 kvrViewToScreen(const KVRView* view, V4 p);
bool kvrViewChunkVisible(const KVRView* view, uint32_t column, uint32_t row);
// The i-th of n chunk columns (x) or rows (y) in a walk that meets the
// nearer first, so that the depth test spares what they hide; in index
// order while kvrViewNearFirst is off. The picture is the same either way.
uint32_t kvrViewNearFirstColumn(const KVRView* view, uint32_t i, uint32_t n);
uint32_t kvrViewNearFirstRow(const KVRView* view, uint32_t i, uint32_t n);
extern bool kvrViewNearFirst;

void kvrCamBeginRotate(KVRCamera* camera, GuiPoint mouse, int32_t mode);
// The zoom steps: 1 below 1, else the integer part of min(v, 32).
double kvrCamClampZoom(double v);

// Positional sound: the gain and pan a sound at a world position gets in
// the view (or, without one, the plain volume); false when it stays silent.
bool kvrViewSoundPlacement(const KVRView* view, V4 position, float volume, float* gain, float* pan);
struct Sound;
bool kvrViewPlaceSound(const KVRView* view, Sound* sound, V4 position, float volume);
void kvrViewPlaySound(const KVRView* view, Sound* sound, V4 position, float volume, float frequency);

// Moves the main camera's target to the structure's centre, 0.666 above its
// base: (x + w / 2, y + h / 2, z * 0.25 + 0.666). Nothing for null.
struct KVRStructure;
void kvrCamGoToStructure(const KVRStructure* structure);

void kvrCamSave(const KVRCamera* camera, OutputStream* out);
// Refuses non-finite values (0xF00); clamps the zoom into 1..32 and the
// angle into ±45.
void kvrCamLoad(KVRCamera* camera, InputStream* in);
