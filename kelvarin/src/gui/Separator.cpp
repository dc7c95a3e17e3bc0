/*
 * Sets up and paints a separator whose size hint fixes only the thickness, leaving the length to
 * whatever lays it out.
 */
#include "gui/Separator.h"

#include "gui/PaintUtil.h"

void separatorInit(Separator* s, uint8_t vertical, uint32_t colour) {
    componentInit(&s->component, nullptr, componentSelfAt, componentNoUpdate, separatorPaint);
    s->component.disposable.name = "Separator";
    s->component.sizeHint.value = vertical ? propPackSize(2, 0) : propPackSize(0, 2);
    s->vertical = vertical;
    // Engraved by default; the flag and the colour are read at each paint, so both can still
    // change after init.
    s->sunken = 1;
    s->colour = colour;
}

void separatorInitH(Separator* s, uint32_t colour) { separatorInit(s, 0, colour); }
void separatorInitV(Separator* s, uint32_t colour) { separatorInit(s, 1, colour); }

void separatorPaint(Component* c) {
    Separator* s = reinterpret_cast<Separator*>(c);
    if (s->vertical)
        paintSeparatorV(c->w, c->h, s->colour, s->sunken);
    else
        paintSeparatorH(c->w, c->h, s->colour, s->sunken);
}
