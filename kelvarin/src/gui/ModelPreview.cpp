/*
 * Draws a model centred in a component and turns it by dragging. The update turns mouse motion
 * into yaw and pitch, which the paint applies together with the scale from modelPreviewFit.
 */
#include "gui/ModelPreview.h"

#include <GL/gl.h>
#include <math.h>

#include "GL/Texture.h"
#include "gui/GUI.h"

void modelPreviewInit(ModelPreview* preview, ModelPreviewDraw draw) {
    componentInit(&preview->component, nullptr, componentSelfAt, modelPreviewUpdate, modelPreviewPaint);
    preview->component.disposable.name = "ModelPreview";
    preview->backgroundData = nullptr;
    preview->backgroundPaint = nullptr;
    preview->draw = draw;
    preview->offset = V3{0, 0, 0};
    preview->scale = F64Prop{1.0, nullptr, nullptr};
    preview->yaw = preview->pitch = 0;
    preview->pressYaw = preview->pressPitch = 0;
    preview->rotatable = 0;
    preview->aspect = 1.0f;
}

ModelPreview* modelPreviewNewL(Location loc, ModelPreviewDraw draw) {
    return zefNewL<ModelPreview>(loc, modelPreviewInit, draw);
}

void modelPreviewUpdate(Component* c, GuiPoint mouse) {
    ModelPreview* p = (ModelPreview*)c;
    if (!p->rotatable) {
        guiReleaseCapture(c, 1);
        return;
    }
    switch (guiMouseState(c, 1)) {
    case MOUSE_PRESS:
        // Storing the difference lets the drag be worked out from the press alone: yaw 30 at mouse
        // x 100 stores -70, and moving to x 150 gives 80.
        p->pressYaw = p->yaw - (float)mouse.x;
        p->pressPitch = p->pitch - (float)mouse.y;
        break;
    case MOUSE_HELD: {
        // fmod keeps the sign of its argument, so 360 is added before the second one: -10 becomes
        // 350.
        p->yaw = (float)fmod(fmod((double)p->pressYaw + mouse.x, 360.0) + 360.0, 360.0);
        const float pitch = p->pressPitch + (float)mouse.y;
        p->pitch = pitch < 0 ? 0 : (pitch > 90 ? 90 : pitch);
        break;
    }
    default:
        break;
    }
}

double modelPreviewFit(const ModelPreview* p) {
    const double s = f64PropRead(&p->scale);
    const float w = (float)p->component.w, h = (float)p->component.h;
    // For a 200 by 100 component at scale 1, aspect 1 gives 100 * 0.5 = 50, while aspect 4 exceeds
    // 200 / 100 and gives 200 / 8 = 25. Testing h first avoids dividing by zero.
    if (h > 0 && p->aspect > w / h) return w / (p->aspect * 2) * s;
    return s * h * 0.5;
}

void modelPreviewPaint(Component* c) {
    ModelPreview* p = (ModelPreview*)c;
    if (p->backgroundPaint) p->backgroundPaint(p, p->backgroundData);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glPushMatrix();
    glTranslatef(c->w * 0.5f, c->h * 0.5f, 0);
    const float f = (float)modelPreviewFit(p);
    // The model's depth, squeezed into the GUI's -256..256.
    glScalef(f, f, 0.00390625f);
    // GL applies these to the vertices in reverse: offset, yaw, tilt, scale, then the move to the
    // component's centre.
    glRotatef(90 - p->pitch, 1, 0, 0);
    glRotatef(p->yaw, 0, 0, -1);
    glTranslatef(p->offset.x, p->offset.y, p->offset.z);
    glColor3f(1, 1, 1);
    if (p->draw) p->draw(p);
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glCheckError(LOC, "glDisable(%d)", GL_CULL_FACE);
}
