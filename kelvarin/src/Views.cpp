/*
 * Turns a target, a zoom and an angle into the matrices of an isometric view, and updates, paints
 * and saves the camera built on it. An update moves the camera first, then rebuilds the matrices,
 * then picks the tile under the mouse; painting reuses that model-view matrix. kvrViewWorld
 * carries the map, the weather and the hooks, which kvrViewWorldFromScene fills from the scene, so
 * the view code calls the game through pointers. currentView is set during an update or paint and
 * put back afterwards.
 */
#include "Views.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include "Audio.h"
#include "KVRIO.h"
#include "KVRKeys.h"
#include "KVRPaint.h"
#include "Scene.h"
#include "Screenshot.h"
#include "gui/Desktop.h"
#include "gui/Window.h"
#include "structures/Industry.h"
#include "structures/Structure.h"
#include "vehicles/TrainUI.h"
#include "AssetCatalogues.h"
#include "GL/Texture.h"
#include "Memory.h"
#include "gui/GUI.h"
#include "tk/Input.h"

bool kvrViewDrawCuts = true;
KVRViewWorld kvrViewWorld;

// ---- [SECTION] construction ----

namespace {

// The zeroed rectangles and zoom make the comparison in kvrViewUpdateProjection fail at the first
// real zoom, so the identity projection does not survive the first update.
void clearView(KVRView* view) {
    m4LoadIdentity(&view->projection);
    m4LoadIdentity(&view->projectionInverse);
    m4LoadIdentity(&view->modelView);
    m4LoadIdentity(&view->modelViewInverse);
    view->cursor = KVRCursor{KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0};
    memset(&view->label, 0, sizeof view->label);
    memset(view->desktopRect, 0, sizeof view->desktopRect);
    memset(view->viewRect, 0, sizeof view->viewRect);
    view->projectedZoom = 0;
    view->leftState = 0;
}

void freeSelf(void* block) { ofree(LOC, block); }

}  // namespace

void kvrViewInit(KVRView* view, V3Prop target, F64Prop zoom) {
    componentInit(&view->component, kvrViewDispose, componentSelfAt, kvrViewUpdate, kvrViewPaint);
    view->target = target;
    view->zoom = zoom;
    view->pivot = target;
    view->angle = F64Prop{0, nullptr, nullptr};
    clearView(view);
    view->clearMask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
}

KVRView* kvrViewNewL(Location loc, V3Prop target, F64Prop zoom) {
    // Until the init has succeeded freeSelf owns the block; selfBlock is set only afterwards, so
    // the block has one owner at a time.
    KVRView* view = (KVRView*)ocallocL(loc, sizeof(KVRView));
    TRY {
        FINALLY(EXC_ANY, freeSelf, view);
        kvrViewInit(view, target, zoom);
    } END_TRY
    view->component.disposable.selfBlock = view;
    return view;
}

void kvrViewDispose(Disposable* d) {
    KVRView* view = (KVRView*)d;
    textStateDestroy(&view->label);
    // A view disposed during its own update or paint must not leave its address behind here.
    if (kvrViewWorld.currentView == view) kvrViewWorld.currentView = nullptr;
}

// Blends linearly: pivotBlend 0 gives pivotFrom, 1 gives pivotTo. The property's data must point
// to the camera, as kvrCamInit sets it.
void kvrCamPivotGet(V3* out, const V3Prop* pivot) {
    const KVRCamera* c = (const KVRCamera*)pivot->data;
    out->x = c->pivotFrom.x + (c->pivotTo.x - c->pivotFrom.x) * c->pivotBlend;
    out->y = c->pivotFrom.y + (c->pivotTo.y - c->pivotFrom.y) * c->pivotBlend;
    out->z = c->pivotFrom.z + (c->pivotTo.z - c->pivotFrom.z) * c->pivotBlend;
}

void kvrCamInit(KVRCamera* camera, float x, float y) {
    // Wipes the component too, so it has to come before componentInit.
    memset(camera, 0, sizeof *camera);
    KVRView* view = &camera->view;
    componentInit(&view->component, kvrViewDispose, componentSelfAt, kvrCamUpdate, kvrCamPaint);
    view->target = V3Prop{V3{x, y, 0}, nullptr, nullptr};
    view->zoom = F64Prop{2.0, nullptr, nullptr};
    view->angle = F64Prop{0, nullptr, nullptr};
    // The pivot keeps the camera's own address: a camera copied or moved elsewhere would still
    // read its pivot from the old place.
    view->pivot = V3Prop{V3{0, 0, 0}, camera, kvrCamPivotGet};
    clearView(view);
    // kvrCamPaint clears the depth itself and then draws the window mask into it; a clear in
    // kvrViewPaint would wipe that mask.
    view->clearMask = 0;
    // -1 is the idle state, 1 a rotation by the right button and 2 one by the middle button, so
    // the zero left by memset would not do.
    camera->dragMode = -1;
}

// ---- [SECTION] matrices ----

void kvrViewUpdateProjection(KVRView* view) {
    GuiPoint dp{0, 0};
    int32_t dw = guiRoot.width, dh = guiRoot.height;
    if (kvrViewWorld.desktop) {
        dp = componentToGUI(kvrViewWorld.desktop, GuiPoint{0, 0});
        dw = kvrViewWorld.desktop->w;
        dh = kvrViewWorld.desktop->h;
    }
    // Without a desktop or a known root size the view's own size stands in, so that the
    // intersection below is not empty.
    if (!kvrViewWorld.desktop && dw <= 0) {
        dw = view->component.w;
        dh = view->component.h;
    }
    GuiPoint vp = componentToGUI(&view->component, GuiPoint{0, 0});
    int32_t d[4] = {dp.x, dp.y, dw, dh};
    int32_t v[4] = {vp.x, vp.y, view->component.w, view->component.h};
    float z = (float)f64PropRead(&view->zoom);
    // The matrix depends only on these two rectangles and the zoom, so unchanged values keep the
    // old one.
    if (!memcmp(d, view->desktopRect, sizeof d) && !memcmp(v, view->viewRect, sizeof v) && z == view->projectedZoom)
        return;
    view->projectedZoom = z;
    memcpy(view->desktopRect, d, sizeof d);
    memcpy(view->viewRect, v, sizeof v);
    // Only the part of the view inside the desktop is projected, matching the clipped viewport
    // that kvrViewPaint sets; the centre still comes from the whole view, so clipping does not
    // shift the picture.
    float left = (float)(v[0] > d[0] ? v[0] : d[0]);
    float right = (float)(d[0] + d[2] < v[0] + v[2] ? d[0] + d[2] : v[0] + v[2]);
    float top = (float)(v[1] > d[1] ? v[1] : d[1]);
    float bottom = (float)(d[1] + d[3] < v[1] + v[3] ? d[1] + d[3] : v[1] + v[3]);
    float cx = v[0] + v[2] * 0.5f, cy = v[1] + v[3] * 0.5f, hh = v[3] * 0.5f;
    if (hh <= 0) hh = 1;
    // The zoom is half the visible height in world units, so a larger value shows more. An
    // unclipped 800 x 600 view at zoom 2 has hh = 300 and spans -2.67 to 2.67 across and -2 to 2
    // upwards.
    m4LoadOrtho(&view->projection, (left - cx) * z / hh, (right - cx) * z / hh, -(bottom - cy) * z / hh,
                -(top - cy) * z / hh, -256, 256);
    view->projectionInverse = view->projection;
    m4InvertAffine(&view->projectionInverse);
}

void kvrViewUpdateMatrices(KVRView* view) {
    uint8_t sea = kvrViewWorld.map ? kvrViewWorld.map->seaLevel : 0;
    // Distance from the eye to the target. The projection is orthographic, so it changes depth and
    // not size; sea level 10 and zoom 2 give 10 + 3 + 3 = 16.
    float d = (float)(sea + 3 + f64PropRead(&view->zoom) * 1.5);
    m4Load(&view->modelView, 0.70710677f, 0.35355338f, -0.61237246f, 0, 0.70710677f, -0.35355338f, 0.61237246f, 0, 0,
           0.8660254f, 0.5f, 0, 0, 0, 0, 1);
    V3 t = v3PropRead(&view->target);
    // The factors of d are the view direction in world axes: the target ends up in the middle of
    // the view, d units in front of the eye.
    m4Translate(&view->modelView, 0.61237246f * d - t.x, -0.61237246f * d - t.y, -0.5f * d - t.z);
    double angle = f64PropRead(&view->angle);
    if (angle != 0) {
        V3 p = v3PropRead(&view->pivot);
        // Moving to the pivot, turning and moving back keeps the pivot fixed on the screen;
        // turning alone would swing the world round its origin.
        m4Translate(&view->modelView, p.x, p.y, p.z);
        m4RotateZ(&view->modelView, angle);
        m4Translate(&view->modelView, -p.x, -p.y, -p.z);
    }
    view->modelViewInverse = view->modelView;
    m4InvertAffine(&view->modelViewInverse);
    kvrViewUpdateProjection(view);
}

// Overwrites *p with the result as well as returning it: x and y in the view's units with y
// growing downwards, z as projected depth.
V3 kvrViewProjectPoint(KVRView* view, V3* p) {
    V3 q = m4MulPos(&view->projection, m4MulPos(&view->modelView, *p));
    *p = V3{(q.x * 0.5f + 0.5f) * view->component.w, (0.5f - q.y * 0.5f) * view->component.h, q.z};
    return *p;
}

V4 kvrViewToScreen(const KVRView* view, V4 p) {
    V4 c = m4MulVec(m4MulVec(p, &view->modelView), &view->projection);
    float w = c.w;
    return V4{(c.x / w * 0.5f + 0.5f) * view->component.w, (c.y / w * -0.5f + 0.5f) * view->component.h, c.z / w, 1};
}

bool kvrViewBoxMasked(const KVRView* view, V3 lo, V3 hi) {
    // False means only that the box is not known to be hidden. windowsMasked is set just for the
    // pass after kvrCamPaint has drawn its mask, so a screenshot skips nothing.
    if (!kvrViewDrawCuts || !kvrViewWorld.windowsMasked || !kvrViewWorld.insideMask) return false;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int k = 0; k < 8; k++) {
        // The three bits of k choose the corner: k = 5 takes hi.x, lo.y and hi.z.
        const V4 p{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z, 1};
        const V4 c = m4MulVec(m4MulVec(p, &view->modelView), &view->projection);
        if (!(c.w > 0)) return false;  // behind the eye: no bound on the screen
        const V4 s = kvrViewToScreen(view, p);
        x0 = fminf(x0, s.x), y0 = fminf(y0, s.y), x1 = fmaxf(x1, s.x), y1 = fmaxf(y1, s.y);
    }
    // A unit's margin for the viewport's rounding and the pixel centres on
    // the mask's edges.
    return kvrViewWorld.insideMask(x0 - 1, y0 - 1, x1 + 1, y1 + 1);
}

bool kvrViewNearFirst = true;

// The eye looks down its -z: a world axis whose eye z grows comes nearer.
uint32_t kvrViewNearFirstColumn(const KVRView* view, uint32_t i, uint32_t n) {
    // At angle 0 m[2] is about -0.61 and columns keep their order. When it is positive the index
    // is mirrored: 0 of 4 becomes 3. i must be below n.
    return kvrViewNearFirst && view && view->modelView.m[2] > 0 ? n - 1 - i : i;
}

uint32_t kvrViewNearFirstRow(const KVRView* view, uint32_t i, uint32_t n) {
    // At angle 0 m[6] is about 0.61, so rows run from the last to the first.
    return kvrViewNearFirst && view && view->modelView.m[6] > 0 ? n - 1 - i : i;
}

bool kvrViewChunkVisible(const KVRView* view, uint32_t c, uint32_t r) {
    const KVRMap* map = kvrViewWorld.map;
    auto at = [&](uint32_t x, uint32_t y, int extra) {
        float z = map ? (kvrMapGetHeight(map, (int32_t)x, (int32_t)y) + extra) * 0.25f : extra * 0.25f;
        return kvrViewToScreen(view, V4{(float)x, (float)y, z, 1});
    };
    // A chunk is 16 tiles square: column 2 spans x from 32 to 48.
    uint32_t x0 = (16 * c) & 0xFFFF, y0 = (16 * r) & 0xFFFF, x1 = (x0 + 16) & 0xFFFF, y1 = (y0 + 16) & 0xFFFF;
    V4 q00 = at(x0, y0, 0), q10 = at(x1, y0, 0), q01 = at(x0, y1, 0), q11 = at(x1, y1, 0);
    float top, bottom;
    if (fabs(f64PropRead(&view->angle)) < 1e-6) {
        // Unrotated, the corner with large x and small y is highest on the screen and its opposite
        // lowest, so these two bound the chunk vertically.
        top = q10.y;
        bottom = q01.y;
    } else {
        // Turned, either of two corners may be the extreme one. The margin is the height on the
        // screen of 8 height steps, 2 world units, added at both ends.
        V4 e = at(x0, y0, 8);
        float m = q00.y - e.y;
        top = (q00.y < q10.y ? q00.y : q10.y) - m;
        bottom = (q01.y > q11.y ? q01.y : q11.y) + m;
    }
    return q00.x < view->component.w && q11.x > 0 && top < view->component.h && bottom > 0;
}

// ---- [SECTION] update ----

namespace {

bool viewHasMouse(KVRView* view) {
    // A capture outranks hovering: while another component holds the mouse, this is false even
    // with the pointer over the view.
    return guiRoot.captured == &view->component || (!guiRoot.captured && guiRoot.hovered == &view->component);
}

// Gives the tile position with its fraction: tile 10 with fracX 32768 is 10.5. It picks with the
// view's matrices, so callers refresh them after changing the camera. On a miss x and y stay
// unset.
bool pickPoint(KVRView* view, GuiPoint m, double* x, double* y) {
    KVRCursor c;
    if (!kvrViewWorld.map || !kvrMapPick(kvrViewWorld.map, &c, view, m.x, m.y)) return false;
    *x = c.x + c.fracX / 65536.0;
    *y = c.y + c.fracY / 65536.0;
    return true;
}

}  // namespace

void kvrViewUpdate(Component* c, GuiPoint mouse) {
    KVRView* view = (KVRView*)c;
    KVRView* previous = kvrViewWorld.currentView;
    kvrViewWorld.currentView = view;
    // Must precede the pick, which would otherwise use the previous camera position.
    kvrViewUpdateMatrices(view);
    if (!kvrViewWorld.map || !kvrMapPick(kvrViewWorld.map, &view->cursor, view, mouse.x, mouse.y))
        view->cursor = KVRCursor{KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0};
    view->leftState = guiMouseState(c, 0);
    if (viewHasMouse(view)) {
        // Off the map the last word stays. Row 3, column 5 is packed as 0x00030005.
        if (view->cursor.x != KVR_CURSOR_NONE && view->cursor.y != KVR_CURSOR_NONE)
            kvrViewWorld.cursorWord = ((uint32_t)view->cursor.y << 16) | ((uint32_t)view->cursor.x & 0xFFFF);
        kvrViewWorld.mouse = mouse;
        if (kvrViewWorld.input) kvrViewWorld.input(view);
    }
    kvrViewWorld.currentView = previous;
}

double kvrCamClampZoom(double v) {
    // Written as a negated test so that NaN also ends up as 1. Results are whole numbers from 1 to
    // 32: 2.7 becomes 2 and 40 becomes 32.
    if (!(v >= 1)) return 1;
    return floor(v < 32 ? v : 32);
}

void kvrCamBeginRotate(KVRCamera* camera, GuiPoint m, int32_t mode) {
    camera->dragMode = mode;
    KVRCursor c{KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0};
    bool hit = kvrViewWorld.map && kvrMapPick(kvrViewWorld.map, &c, &camera->view, m.x, m.y);
    // Over no tile the pivot stays where it is: a corner far off the map
    // would swing the world out of sight.
    if (hit) {
        // Rounds to the nearest tile corner, so the pivot sits on a grid point at that corner's
        // height.
        int32_t x = c.x + (c.fracX >= 0x8000), y = c.y + (c.fracY >= 0x8000);
        V3 p{(float)x, (float)y, kvrMapGetHeight(kvrViewWorld.map, x, y) * 0.25f};
        if (!camera->rotating) {
            // At angle 0 the pivot has no effect on the picture and can jump. Otherwise a jump
            // would be seen, so the pivot glides from its present place to the new one.
            if (camera->view.angle.value == 0) {
                camera->pivotFrom = camera->pivotTo = p;
                camera->pivotBlend = 1;
            } else {
                // Reads the blended pivot into one of its own inputs, which works because each
                // coordinate depends only on itself. It has to run before pivotTo and pivotBlend
                // change.
                kvrCamPivotGet(&camera->pivotFrom, &camera->view.pivot);
                camera->pivotTo = p;
                camera->pivotBlend = 0;
            }
        }
    }
    camera->rotateStartX = m.x;
    camera->rotateStartAngle = camera->view.angle.value;
    camera->rotating = 1;
}

namespace {

// Limits the turn to 45 degrees either way; NaN passes through unchanged, so kvrCamLoad tests for
// it first.
double clampAngle(double a) { return a < -45 ? -45 : (a > 45 ? 45 : a); }

}  // namespace

void kvrCamUpdate(Component* c, GuiPoint m) {
    KVRCamera* cam = (KVRCamera*)c;
    KVRView* view = &cam->view;
    // These refer to the stored values of the properties, so writing them moves the camera
    // directly.
    double& zoom = view->zoom.value;
    double& angle = view->angle.value;
    V3& target = view->target.value;
    if (guiRoot.hovered == c && mouseWheel != 0) {
        if (mouseWheel < 0) {
            // Zooms out about the target: a wheel step of -1 doubles the zoom.
            zoom = kvrCamClampZoom(zoom * pow(2.0, -mouseWheel));
        } else {
            double x1, y1, x2, y2;
            // Zooming in keeps the ground under the mouse in place: pick, zoom, pick again, then
            // move the target back by the difference. If the point went from 10.5 to 12, target.x
            // drops by 1.5. With no ground under the mouse the zoom stays as it is.
            kvrViewUpdateMatrices(view);
            if (pickPoint(view, m, &x1, &y1)) {
                zoom = kvrCamClampZoom(zoom * pow(2.0, -mouseWheel));
                kvrViewUpdateMatrices(view);
                if (pickPoint(view, m, &x2, &y2)) {
                    target.x = (float)(target.x - (x2 - x1));
                    target.y = (float)(target.y - (y2 - y1));
                }
            }
        }
    }
    MouseState middle = guiMouseState(c, 2);
    if (middle == MOUSE_RELEASE && cam->dragMode == 2) {
        cam->dragMode = -1;
        cam->rotating = 0;
    } else if (middle == MOUSE_HELD && cam->dragMode == 2) {
        // A quarter degree per unit, counted from the start of the drag: 40 units to the left add
        // 10 degrees.
        angle = clampAngle(cam->rotateStartAngle + (cam->rotateStartX - m.x) * 0.25);
    } else if (middle == MOUSE_PRESS && cam->dragMode == -1) {
        kvrViewUpdateMatrices(view);
        kvrCamBeginRotate(cam, m, 2);
    }
    MouseState right = guiMouseState(c, 1);
    if (right == MOUSE_RELEASE) {
        if (cam->dragMode == 1) {
            cam->rotating = 0;
            cam->dragMode = -1;
        }
        cam->rightDrag = 0;
    } else if (right == MOUSE_HELD) {
        if (cam->dragMode == 1) {
            int32_t e = cam->rotateStartX - m.x;
            // The first 64 units either way do not turn, which leaves room for a purely vertical
            // zoom drag: e = 100 gives 36, or 4.5 degrees, and e = -50 gives 0.
            int32_t e2 = e >= 0 ? (e - 64 > 0 ? e - 64 : 0) : (e + 64 < 0 ? e + 64 : 0);
            angle = clampAngle(cam->rotateStartAngle + e2 * 0.125);
        }
        if (cam->rightDrag == 2) {
            // Dragging down by 64 units doubles the zoom held at the press, and 128 units multiply
            // it by 4.
            zoom = kvrCamClampZoom(cam->zoomDragStart * pow(2.0, (double)((m.y - cam->zoomDragY) / 64)));
        } else {
            double h = view->component.h > 0 ? view->component.h : 1;
            // Counted from the press instead of the last update, so rounding does not add up.
            double a = (m.x - cam->pressX) * zoom / h, b = (m.y - cam->pressY) * zoom / h;
            const double r = 0.7071067811865475;
            // Vertical movement counts double because the ground is seen foreshortened to half. At
            // zoom 2 and height 600, dragging 300 down gives b = 1 and moves the target by about
            // 2.83 in x and -2.83 in y.
            target.x = (float)(cam->pressTarget.x + 2 * (-r * a + 2 * r * b));
            target.y = (float)(cam->pressTarget.y + 2 * (-r * a - 2 * r * b));
        }
    } else if (right == MOUSE_PRESS) {
        cam->pressX = m.x;
        cam->pressY = m.y;
        cam->pressTarget = target;
        // With Shift one drag both turns, by its horizontal part, and zooms, by its vertical part.
        // A rotation already under way keeps its own mode.
        if (vkState[VK_LSHIFT] || vkState[VK_RSHIFT]) {
            if (cam->dragMode == -1) {
                kvrViewUpdateMatrices(view);
                kvrCamBeginRotate(cam, m, 1);
            }
            cam->zoomDragY = m.y;
            cam->zoomDragStart = zoom;
            cam->rightDrag = 2;
        } else {
            // A plain press ends any rotation, so the angle starts easing back while the drag
            // pans.
            cam->rotating = 0;
            cam->dragMode = -1;
            cam->rightDrag = 1;
        }
    } else {
        // The keys count only while the right button is idle, since a drag sets the target from
        // its own start.
        int dx = kvrKeyHeldInGame(kvrKeys.Camera_Right) - kvrKeyHeldInGame(kvrKeys.Camera_Left);
        int dy = kvrKeyHeldInGame(kvrKeys.Camera_Down) - kvrKeyHeldInGame(kvrKeys.Camera_Up);
        if ((dx || dy) && cam->dragMode != -1) {
            cam->dragMode = -1;
            cam->rotating = 0;
        }
        // The diagonal factor is the straight one divided by the square root of 2, so two keys
        // move no faster than one. At zoom 4 one key shifts x and y by about 0.17 per update.
        float s = dx && dy ? 0.029462783f : 0.041666668f;
        target.x += (float)((dx - dy) * s * zoom);
        target.y += (float)((dx + dy) * s * zoom);
    }
    // Without a rotation the angle returns to 0 by 3 degrees per update, stopping there without
    // overshoot: 45 degrees take 15 updates.
    if (!cam->rotating) angle = angle > 0 ? (angle - 3 > 0 ? angle - 3 : 0) : (angle + 3 < 0 ? angle + 3 : 0);
    float w = kvrViewWorld.map ? (float)kvrViewWorld.map->width : 0, h = kvrViewWorld.map ? (float)kvrViewWorld.map->height : 0;
    // The target may leave the map by at most 45 tiles on any side; without a map the size counts
    // as 0.
    target.x = target.x < -45 ? -45 : (target.x > w + 45 ? w + 45 : target.x);
    target.y = target.y < -45 ? -45 : (target.y > h + 45 ? h + 45 : target.y);
    // A pivot glide takes about 15 updates.
    cam->pivotBlend = cam->pivotBlend + 1.0f / 15 < 1 ? cam->pivotBlend + 1.0f / 15 : 1;
    // Comes last, so the matrices and the picked tile belong to the camera as just moved.
    kvrViewUpdate(c, m);
}

// ---- [SECTION] positional sound ----

bool kvrViewSoundPlacement(const KVRView* view, V4 position, float volume, float* gain, float* pan) {
    // Without a view the sound plays centred at its full volume.
    if (!view) {
        *gain = volume;
        *pan = 0;
        return volume > 0;
    }
    V4 c = m4MulVec(m4MulVec(position, &view->modelView), &view->projection);
    double nx = c.x / c.w, ny = -c.y / c.w, d2 = nx * nx + ny * ny;
    // Sounds 1.5 half-views or more from the centre are dropped, and the negated test drops NaN
    // too. gain and pan are then left unset.
    if (!(d2 < 2.25)) return false;
    double v = volume / f64PropRead(&view->zoom);
    if (!(v > 0)) return false;
    // Full strength up to 0.5 from the centre, then falling to 0 at 1.5. At distance 1 with volume
    // 1 and zoom 2 the gain is 0.5 * 0.5 = 0.25.
    double g = 1.5 - sqrt(d2);
    *gain = (float)((g < 1 ? g : 1) * v);
    *pan = (float)(nx / 1.5);
    return true;
}

bool kvrViewPlaceSound(const KVRView* view, Sound* sound, V4 position, float volume) {
    float gain, pan;
    // Out of range the sound keeps its old volume and pan; the caller learns it from the false
    // result.
    if (!kvrViewSoundPlacement(view, position, volume, &gain, &pan)) return false;
    soundVolume(sound, gain);
    soundPan(sound, pan);
    return true;
}

void kvrViewPlaySound(const KVRView* view, Sound* sound, V4 position, float volume, float frequency) {
    if (!kvrViewPlaceSound(view, sound, position, volume)) return;
    soundFrequency(sound, frequency);
    soundPlay(sound);
}

// ---- [SECTION] save section ----

enum : uint32_t { CAM0_TAG = 0x304D4143 };

void kvrCamGoToStructure(const KVRStructure* s) {
    if (!s) return;
    scene.camera.view.target.value = V3{(float)s->rect.x + (float)s->rect.w / 2.0f,
                                        (float)s->rect.y + (float)s->rect.h / 2.0f, s->z * 0.25f + 0.666f};
}

void kvrCamSave(const KVRCamera* camera, OutputStream* out) {
    kvrIOWriteU(out, CAM0_TAG);
    // Raw bytes in the order kvrCamLoad reads them: three floats, then two doubles. Changing
    // either side alone breaks existing saves.
    out->write(out, 12, &camera->view.target.value);
    out->write(out, 8, &camera->view.zoom.value);
    out->write(out, 8, &camera->view.angle.value);
}

void kvrCamLoad(KVRCamera* camera, InputStream* in) {
    kvrIOExpectU(in, "Camera", CAM0_TAG);
    // Everything is read into locals and checked first, so a short or bad section leaves the
    // camera as it was.
    V3 target;
    double zoom, angle;
    inputStreamReadFullyL(in, LOC, 12, &target);
    inputStreamReadFullyL(in, LOC, 8, &zoom);
    inputStreamReadFullyL(in, LOC, 8, &angle);
    // A zero, negative or NaN zoom makes the projection singular.
    if (!isfinite(target.x) || !isfinite(target.y) || !isfinite(target.z) || !isfinite(zoom) || !isfinite(angle))
        THROW(EXC_FORMAT, "Camera values not finite");
    camera->view.target.value = target;
    camera->view.zoom.value = zoom < 1 ? 1 : (zoom > 32 ? 32 : zoom);
    camera->view.angle.value = clampAngle(angle);
}

// ---- [SECTION] the running game ----

namespace {

void walkRender(KVRView* view) {
    // Stays set after this walk; walkPaint, later in the same paint, clears it.
    scene.currentView = view;
    instanceListWalk(&scene.renderList);
}

// Three layers of falling rain over the view, moving with the world's
// origin so that the drops stay put while the camera pans.
void paintRain(KVRView* view) {
    const uint32_t r = kvrViewWorld.rain;
    if (r <= 500) return;
    const V4 o = kvrViewToScreen(view, V4{0, 0, 0, 1});
    // Strength starts at 0 just above 500 and rises evenly: 5500 gives 0.5.
    const float alpha = (float)(r - 500) * 0.0001f;
    // Over 1200 frames k changes by -4 * (7i + 13) and its quarter is whole too, so the texture
    // meets itself and the wrap does not show.
    const float frame = (float)(kvrViewWorld.frames % 1200);
    const float w = (float)view->component.w, h = (float)view->component.h;
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.rain);
    glColor4f(alpha, alpha, alpha, alpha);
    for (int i = 1; i <= 3; i++) {
        const float k = -(float)(7 * i + 13) * frame / 300.0f;
        // Layer i repeats every 64 * i units, while the origin is divided by slightly less: the
        // first layer slides 1.11 times as far as the ground and the third 1.43 times, which gives
        // depth.
        const float q = (1.0f - 0.1f * (float)i) * (float)i * 64.0f;
        const float s0 = 0.25f * k - o.x / q, t0 = k - o.y / q;
        const float s1 = s0 + w / (64.0f * (float)i), t1 = t0 + h / (64.0f * (float)i);
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(s0, t1);
        glVertex2f(0, h);
        glTexCoord2f(s0, t0);
        glVertex2f(0, 0);
        glTexCoord2f(s1, t1);
        glVertex2f(w, h);
        glTexCoord2f(s1, t0);
        glVertex2f(w, 0);
        glEnd();
    }
}

V3 structureCentre(const KVRStructure* s) {
    return V3{(float)s->rect.x + (float)s->rect.w * 0.5f, (float)s->rect.y + (float)s->rect.h * 0.5f, s->z * 0.25f};
}

// The hovered structure's name, and the line from the primary structure of
// its industry when it is a building that leans on another.
void paintHover(KVRView* view) {
    const KVRMap* map = kvrViewWorld.map;
    const KVRCursor& c = view->cursor;
    // The bounds test also guards the grid lookup below, which is indexed by row first.
    if (!map || !viewHasMouse(view) || !kvrMapContains(map, c.x, c.y)) return;
    KVRStructure* s = map->structureGrid[c.y][c.x];
    if (!s) return;
    if (s->flags & KVR_STRUCT_NAME_LABEL) kvrStructurePaintName(s, &view->label, 0x80204080);
    const KVRIndustry* industry = s->industry;
    if (industry && industry->primary && industry->primary != s)
        kvrPaintConnection3(structureCentre(industry->primary), structureCentre(s), 0xFFCCAA88);
}

void walkPaint(KVRView* view) {
    scene.currentView = view;
    // Painted first, so that the hover label and the list's items lie on top of the rain.
    paintRain(view);
    paintHover(view);
    instanceListWalk(&scene.paintList);
    scene.currentView = nullptr;
}

void maskDesktopWindows(void) {
    if (!scene.desktop) return;
    // These rectangles must stay the same as those in insideDesktopWindow, or boxes would be
    // skipped where no mask covers them.
    glBegin(GL_QUADS);
    for (size_t i = 0; i < scene.desktop->windows.count; i++) {
        const Component* w = (const Component*)scene.desktop->windows.slots[i].v;
        glVertex2i(w->x, w->y);
        glVertex2i(w->x, w->y + w->h);
        glVertex2i(w->x + w->w, w->y + w->h);
        glVertex2i(w->x + w->w, w->y);
    }
    glEnd();
}

bool insideDesktopWindow(float x0, float y0, float x1, float y1) {
    if (!scene.desktop) return false;
    for (size_t i = 0; i < scene.desktop->windows.count; i++) {
        const Component* w = (const Component*)scene.desktop->windows.slots[i].v;
        // One window has to hold the whole rectangle; two windows that cover it only together give
        // false.
        if (x0 >= (float)w->x && y0 >= (float)w->y && x1 <= (float)(w->x + w->w) && y1 <= (float)(w->y + w->h))
            return true;
    }
    return false;
}

// The other players' cursors in a session, each in its player's colour.
void sessionCursors(void) {
    KVRNet* net = &scene.net;
    KVRMap* map = kvrViewWorld.map;
    if (!net->latency || !map) return;
    for (size_t i = 0; i < net->activeSlots.count; i++) {
        const uint8_t s = (uint8_t)net->activeSlots.slots[i].i;
        if (s == net->localSlot) continue;
        const KVRNetPlayer* p = kvrNetSlotPlayer(net, s);
        // The colour test keeps the table index in range; a player whose cursor has either
        // coordinate at -32768 is passed over.
        if (!p || p->cursorX == -32768 || p->cursorY == -32768 || p->colour >= KVR_NET_COLOURS) continue;
        const uint32_t c = kvrNetColorTable[p->colour];
        // The word is alpha, red, green, blue from the top byte down: 0xFFCCAA88 is red CC, green
        // AA, blue 88, alpha FF.
        glColor4ub((GLubyte)(c >> 16), (GLubyte)(c >> 8), (GLubyte)c, (GLubyte)(c >> 24));
        kvrMapDrawStippleCur(map, p->cursorX, p->cursorY);
    }
}

// Tile clicks: the trains on the tile open their windows one by one, then
// the structure there hears the click; then the tools' listeners.
void sceneInput(KVRView* view) {
    scene.net.cursorWord = kvrViewWorld.cursorWord;
    const KVRMap* map = kvrViewWorld.map;
    const KVRCursor& c = view->cursor;
    if (map && !scene.toolOwnsCursor && view->leftState == MOUSE_RELEASE && kvrMapContains(map, c.x, c.y)) {
        // Set when kvrTrainUIShow returns true for a train, and the structure then does not get
        // the click. If no train gives true, the click goes through to the structure.
        bool opened = false;
        kvrPathsForTrainsAt(&scene.map.paths, c.x, c.y,
                            [](void* train, void* user) {
                                bool fresh = kvrTrainUIShow(train);
                                if (fresh) *(bool*)user = true;
                                return !fresh;
                            },
                            &opened);
        KVRStructure* s = map->structureGrid[c.y][c.x];
        if (!opened && s && s->select) s->select(s, (uintptr_t)c.x, (uintptr_t)c.y);
    }
    scene.currentView = view;
    instanceListWalk(&scene.viewInputList);
}

}  // namespace

void kvrViewWorldFromScene(void) {
    KVRViewWorld& w = kvrViewWorld;
    // Without heights the map counts as absent, and the view code then skips picking and the tile
    // cursors.
    w.map = scene.map.heights ? &scene.map : nullptr;
    w.desktop = scene.desktop ? &scene.desktop->component : nullptr;
    w.toolOwnsCursor = scene.toolOwnsCursor;
    w.hasTrainCore = scene.trainCore != nullptr;
    w.overlay = scene.overlay;
    w.rain = scene.power.rain.level;
    w.sun = scene.power.sun.level;
    w.wind = scene.power.wind.level;
    w.frames = scene.frames;
    w.render = walkRender;
    w.paint = walkPaint;
    w.maskWindows = maskDesktopWindows;
    w.insideMask = insideDesktopWindow;
    w.input = sceneInput;
    w.cursors = sessionCursors;
    // Reset on every call; kvrViewUpdate fills it in again when the mouse is over a tile.
    w.cursorWord = KVR_NET_NO_CURSOR;
}

// ---- [SECTION] paint ----

void kvrViewPaint(Component* c) {
    KVRView* view = (KVRView*)c;
    KVRView* previous = kvrViewWorld.currentView;
    kvrViewWorld.currentView = view;
    // Saves the viewport but not the lighting, depth and culling switches, which are therefore
    // turned off by hand below.
    glPushAttrib(GL_VIEWPORT_BIT);
    glEnable(GL_LIGHTING);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    const PaintState& ps = guiRoot.paint;
    double sx = guiRoot.width > 0 ? (double)guiRoot.pixelWidth / guiRoot.width : 1;
    double sy = guiRoot.height > 0 ? (double)guiRoot.pixelHeight / guiRoot.height : 1;
    auto rnd = [](double v) { return (int32_t)(v < 0 ? v - 0.5 : v + 0.5); };
    // OpenGL counts rows from the bottom. With a root of 1000 units on 2000 pixels, clipY 100 and
    // clipHeight 300 put the lower edge at 2000 - 800 = 1200.
    glViewport(rnd(ps.clipX * sx), guiRoot.pixelHeight - rnd((ps.clipY + ps.clipHeight) * sy), rnd(ps.clipWidth * sx),
               rnd(ps.clipHeight * sy));
    // The view may have been moved or resized since its update; unchanged values cost only the
    // comparison.
    kvrViewUpdateProjection(view);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(view->projection.m);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(view->modelView.m);
    if (view->clearMask) glClear(view->clearMask);
    if (kvrViewWorld.render) kvrViewWorld.render(view);
    // From here on the cursors are drawn over the world whatever its depth.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    if (kvrViewWorld.map && viewHasMouse(view) && !kvrViewWorld.toolOwnsCursor &&
        view->cursor.x != KVR_CURSOR_NONE) {
        glColor4f(0.33f, 0.33f, 0.33f, 0.33f);
        kvrMapDrawStippleCur(kvrViewWorld.map, view->cursor.x, view->cursor.y);
    }
    if (kvrViewWorld.cursors) kvrViewWorld.cursors();
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Runs after the viewport and both matrices are back, so this hook draws in the interface's
    // coordinates.
    if (kvrViewWorld.paint) kvrViewWorld.paint(view);
    kvrViewWorld.currentView = previous;
}

void kvrCamPaint(Component* c) {
    glClear(GL_DEPTH_BUFFER_BIT);
    // A screenshot: the view alone into the back buffer, read back before
    // the desktop's windows are drawn over it.
    if (kvrScreenshotPending) {
        // Cleared before painting, so one request gives one picture.
        kvrScreenshotPending = 0;
        kvrViewPaint(c);
        kvrScreenshotTake((KVRView*)c);
        return;
    }
    // Depth mask over the desktop's windows: the 3D pass leaves them alone.
    if (kvrViewWorld.maskWindows) {
        glDisable(GL_TEXTURE_2D);
        // OpenGL writes no depth while the depth test is off, so the mask needs it on even though
        // each fragment passes.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        // Forces the windows to the nearest depth, 0, so the world's fragments behind fail the
        // GL_LEQUAL test in kvrViewPaint.
        glDepthRange(0, 0);
        // Only depth is wanted; the colours already on the screen stay.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        kvrViewWorld.maskWindows();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthRange(0, 1);
        kvrViewWorld.windowsMasked = 1;
    }
    kvrViewPaint(c);
    // Reset at once, so that a view painted later without a mask skips nothing.
    kvrViewWorld.windowsMasked = 0;
}
