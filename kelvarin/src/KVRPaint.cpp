#include "KVRPaint.h"

#include <GL/gl.h>

#include "AssetCatalogues.h"
#include "GL/Texture.h"
#include "Struts.h"

void kvrPaintPriceTagBG(int32_t x, int32_t y, int32_t width) {
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glCheckError(LOC, "glEnable(%d)", GL_TEXTURE_2D);
    texBind(&tex.priceTag);
    // Eight units a texture width; the ends sit 1.375 units into it.
    constexpr float END_U = 0.171875f;
    const float m = (float)x + (float)width * 0.5f;
    const float um = (m - (float)x + 1.375f) * 0.125f;
    const float fx = (float)x, fy = (float)y, fr = (float)(x + width);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(END_U, 1);
    glVertex2f(fx, fy + 16);
    glTexCoord2f(END_U, 0);
    glVertex2f(fx, fy);
    glTexCoord2f(um, 1);
    glVertex2f(m, fy + 16);
    glTexCoord2f(um, 0);
    glVertex2f(m, fy);
    glTexCoord2f(END_U, 1);
    glVertex2f(fr, fy + 16);
    glTexCoord2f(END_U, 0);
    glVertex2f(fr, fy);
    glEnd();
    glCheckError(LOC, "glEnd()");
}
