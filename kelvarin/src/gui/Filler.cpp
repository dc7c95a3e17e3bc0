/*
 * Sets up a childless component that answers hit tests with itself and leaves its painting to an
 * optional callback.
 */
#include "gui/Filler.h"

void fillerInit(Filler* f) {
    componentInit(&f->component, nullptr, componentSelfAt, componentNoUpdate, fillerPaint);
    f->component.disposable.name = "Filler";
    f->data = nullptr;
    f->paintCallback = nullptr;
}

void fillerPaint(Component* c) {
    Filler* f = reinterpret_cast<Filler*>(c);
    if (f->paintCallback) f->paintCallback(f, f->data);
}
