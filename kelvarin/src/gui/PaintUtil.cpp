#include "gui/PaintUtil.h"

#include <GL/gl.h>

#include "GL/Texture.h"
#include "Struts.h"

void paintColor(uint32_t argb) {
    glColor4ub((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
}

void paintIcon(const Sprite* sprite, uint32_t color, int32_t x, int32_t y) {
    if (!sprite || !sprite->tex) return;
    glEnable(GL_TEXTURE_2D);
    glCheckError(LOC, "glEnable(%d)", GL_TEXTURE_2D);
    texBind(sprite->tex);
    paintColor(color);
    const float u = sprite->u, v = sprite->v, du = sprite->du, dv = sprite->dv;
    const int32_t w = sprite->width, h = sprite->height;
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(u, v + dv);
    glVertex2i(x, y + h);
    glTexCoord2f(u, v);
    glVertex2i(x, y);
    glTexCoord2f(u + du, v + dv);
    glVertex2i(x + w, y + h);
    glTexCoord2f(u + du, v);
    glVertex2i(x + w, y);
    glEnd();
    glCheckError(LOC, "glEnd()");
}
