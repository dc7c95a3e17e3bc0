// ModelPreview: one 3D object drawn inside a component during the ordinary
// GUI paint, fitted to the component and, when rotatable, turned with the
// right mouse button (one degree per GUI unit of motion). It sets up no
// projection of its own: it draws in the GUI's orthographic projection and
// squeezes the model's depth into the GUI's depth range. What is drawn is the
// creator's draw function, usually a model of the catalogue.
#pragma once

#include <stdint.h>

#include "Memory.h"
#include "gui/Component.h"
#include "math/Vector.h"

struct ModelPreview;
typedef void (*ModelPreviewDraw)(ModelPreview* preview);
typedef void (*ModelPreviewBackground)(ModelPreview* preview, void* data);

struct ModelPreview {
    Component component;
    void* backgroundData;
    ModelPreviewBackground backgroundPaint;  // behind the model, or null
    ModelPreviewDraw draw;                   // the object in model coordinates
    void* drawData;                          // what draw shows; the creator's
    V3 offset;       // moves the model's centre to the origin, before scaling and turning
    F64Prop scale;   // GUI units per model unit at aspect 1
    float yaw;       // about the vertical axis, [0, 360)
    float pitch;     // elevation, [0, 90]
    float pressYaw, pressPitch;  // yaw - mouse x and pitch - mouse y at the last right press
    uint8_t rotatable;
    float aspect;  // width to height of the model's picture
};

void modelPreviewInit(ModelPreview* preview, ModelPreviewDraw draw);
// Frees itself when disposed.
ModelPreview* modelPreviewNewL(Location loc, ModelPreviewDraw draw);
void modelPreviewUpdate(Component* c, GuiPoint mouse);
void modelPreviewPaint(Component* c);
// GUI units per model unit: the model fills the height unless it is
// relatively wider than the component, then it fills the width.
double modelPreviewFit(const ModelPreview* preview);
