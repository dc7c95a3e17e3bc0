// Drawing the map: chunk buffers or display lists made from the CPU meshes
// the first time a chunk is drawn, the lighting, the two terrain passes (one
// where the driver has shaders), the deposit markers, the tile cursor and
// the tile quads of the tools.
#include <GL/gl.h>
#include <GL/glext.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "AssetCatalogues.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "glfw2.h"
#include "Map.h"
#include "MapGen.h"
#include "cards/Cards.h"
#include "structures/Structure.h"
#include "tool/StructureBuild.h"
#include "Views.h"
#include "format/PNG.h"
#include "res/Fonts.h"
#include "res/Textures.h"
#include <stdio.h>
#include "structures/Portal.h"
#include "structures/Signal.h"

void (*kvrMapTileQuadHook)(int32_t x, int32_t y);
uint32_t kvrChunksMasked;

// ---- [SECTION] chunk objects ----

namespace {

// The largest rise over run of the triangles' planes, z in the height
// steps the buffer holds; an upright triangle is infinitely steep.
float steepestSlope(const KVRTerrainVertex* v, size_t n) {
    float steepest = 0;
    for (size_t i = 0; i + 2 < n; i += 3) {
        const float ax = (float)(v[i + 1].x - v[i].x), ay = (float)(v[i + 1].y - v[i].y);
        const float az = (float)(v[i + 1].z - v[i].z);
        const float bx = (float)(v[i + 2].x - v[i].x), by = (float)(v[i + 2].y - v[i].y);
        const float bz = (float)(v[i + 2].z - v[i].z);
        const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        if (nx == 0 && ny == 0) continue;  // flat, or no area at all
        if (nz == 0) return INFINITY;
        steepest = fmaxf(steepest, sqrtf(nx * nx + ny * ny) / fabsf(nz));
    }
    return steepest;
}

// Sends the vertices when they changed. A chunk's are then freed (the
// driver holds them; the map builds them again when the chunk changes); a
// skirt keeps its few (keep).
void uploadMesh(KVRMap* map, KVRMapMesh* mesh, GLenum mode, bool keep) {
    if (!mesh->stale) return;
    const KVRTerrainVertex* v = (const KVRTerrainVertex*)mesh->vertices.data;
    size_t n = mesh->vertices.count;
    mesh->lo = V3{INFINITY, INFINITY, INFINITY};
    mesh->hi = V3{-INFINITY, -INFINITY, -INFINITY};
    for (size_t i = 0; i < n; i++) {
        const V3 p{(float)v[i].x, (float)v[i].y, v[i].z * 0.25f};
        mesh->lo = V3{fminf(mesh->lo.x, p.x), fminf(mesh->lo.y, p.y), fminf(mesh->lo.z, p.z)};
        mesh->hi = V3{fmaxf(mesh->hi.x, p.x), fmaxf(mesh->hi.y, p.y), fmaxf(mesh->hi.z, p.z)};
    }
    mesh->steepest = mode == GL_TRIANGLES ? steepestSlope(v, n) : INFINITY;
    if (!n) {
        // Nothing to draw; an object of earlier vertices is kept for later.
    } else if (map->glMode) {
        if (!mesh->glName) glVBOExt.glGenBuffersARB(1, &mesh->glName);
        glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, mesh->glName);
        glVBOExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, (GLsizeiptrARB)(n * sizeof *v), v, GL_STATIC_DRAW_ARB);
        glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glCheckError(LOC, "glBufferDataARB(%zu vertices)", n);
    } else {
        if (!mesh->glName) mesh->glName = glGenLists(1);
        glNewList(mesh->glName, GL_COMPILE);
        glBegin(mode);
        for (size_t i = 0; i < n; i++) {
            glNormal3b(v[i].nx, v[i].ny, mode == GL_TRIANGLES ? v[i].nz : (v[i].nz == 1 ? 0 : v[i].nz));
            glTexCoord2s(v[i].s, v[i].t);
            glColor3ub(v[i].r, v[i].g, v[i].b);
            glVertex3s(v[i].x, v[i].y, v[i].z);
        }
        glEnd();
        glEndList();
        glCheckError(LOC, "glNewList(%u)", mesh->glName);
    }
    mesh->glCount = (uint32_t)n;
    mesh->stale = 0;
    if (!keep) {
        pListUninit(&mesh->vertices);
        mesh->vertices = PList{};
    }
}

// The vertex arrays of the chunk meshes, switched on once for a run of
// draws: each draw then only binds its buffer and points at it.
void meshArraysOn(void) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
}

void meshArraysOff(void) {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

// One mesh with the arrays already on (buffers) or as its display list.
void drawMeshOn(KVRMap* map, KVRMapMesh* mesh, GLenum mode, bool keep) {
    uploadMesh(map, mesh, mode, keep);
    if (!mesh->glCount) return;
    if (!map->glMode) {
        glCallList(mesh->glName);
        return;
    }
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, mesh->glName);
    const char* base = nullptr;
    glVertexPointer(4, GL_SHORT, 20, base);
    glNormalPointer(GL_BYTE, 20, base + 8);
    glTexCoordPointer(2, GL_SHORT, 20, base + 12);
    glColorPointer(4, GL_UNSIGNED_BYTE, 20, base + 16);
    glDrawArrays(mode, 0, (GLsizei)mesh->glCount);
    glCheckError(LOC, "glDrawArrays(%u)", mesh->glCount);
}

// A skirt.
void drawMesh(KVRMap* map, KVRMapMesh* mesh, GLenum mode) {
    if (!mesh->vertices.count) return;
    if (!map->glMode) return drawMeshOn(map, mesh, mode, true);
    meshArraysOn();
    drawMeshOn(map, mesh, mode, true);
    meshArraysOff();
}

void freeMesh(KVRMap* map, KVRMapMesh* mesh) {
    if (!mesh->glName) return;
    if (map->glMode)
        glVBOExt.glDeleteBuffersARB(1, &mesh->glName);
    else
        glDeleteLists(mesh->glName, 1);
    mesh->glName = 0;
    mesh->glCount = 0;
    mesh->stale = 1;
}

}  // namespace

namespace {

// ---- [SECTION] one-pass terrain ----

// The two terrain passes are a shine (the bump texture lit by the specular
// term alone) written over what was there, then the ground texture lit by
// the ambient and diffuse terms added to it. A software driver pays for
// every pass over the screen, so where shaders exist one fragment shader
// samples both textures and writes their sum at once. The lighting stays
// the driver's own per vertex: with the specular colour kept apart it hands
// the shader both terms. Each term is rounded to the colour buffer's 8 bits
// before the sum, as the two passes stored them, so the picture stays the
// same.
const char* const terrainFragmentSource = R"(#version 120
uniform sampler2D ground, bump;
vec3 stored(vec3 c) { return floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5) * (1.0 / 255.0); }
void main() {
    vec3 lit = texture2D(ground, gl_TexCoord[0].st).rgb * gl_Color.rgb;
    vec3 shine = texture2D(bump, gl_TexCoord[0].st).rgb * gl_SecondaryColor.rgb;
    gl_FragColor = vec4(min(stored(lit) + stored(shine), 1.0), 1.0);
}
)";

// The same with both textures in one, the bump as the alpha of the ground's
// colour: one sample a fragment where there were two. Each channel is
// filtered alone, so the values are the two textures' own.
const char* const terrainPackedFragmentSource = R"(#version 120
uniform sampler2D ground;
vec3 stored(vec3 c) { return floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5) * (1.0 / 255.0); }
void main() {
    vec4 texel = texture2D(ground, gl_TexCoord[0].st);
    vec3 lit = texel.rgb * gl_Color.rgb;
    vec3 shine = texel.a * gl_SecondaryColor.rgb;
    gl_FragColor = vec4(min(stored(lit) + stored(shine), 1.0), 1.0);
}
)";

// The entry points of shaders (OpenGL 2.0), loaded by name in this order.
struct TerrainGL {
    PFNGLCREATESHADERPROC createShader;
    PFNGLSHADERSOURCEPROC shaderSource;
    PFNGLCOMPILESHADERPROC compileShader;
    PFNGLGETSHADERIVPROC getShaderiv;
    PFNGLDELETESHADERPROC deleteShader;
    PFNGLCREATEPROGRAMPROC createProgram;
    PFNGLATTACHSHADERPROC attachShader;
    PFNGLLINKPROGRAMPROC linkProgram;
    PFNGLGETPROGRAMIVPROC getProgramiv;
    PFNGLDELETEPROGRAMPROC deleteProgram;
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLACTIVETEXTUREPROC activeTexture;
} terrainGL;

bool terrainGLLoad(void) {
    static const char* const names[] = {
        "glCreateShader", "glShaderSource",   "glCompileShader", "glGetShaderiv",      "glDeleteShader",
        "glCreateProgram", "glAttachShader",  "glLinkProgram",   "glGetProgramiv",     "glDeleteProgram",
        "glUseProgram",   "glGetUniformLocation", "glUniform1i", "glActiveTexture",
    };
    static_assert(sizeof names / sizeof *names * sizeof(void*) == sizeof(TerrainGL));
    // A driver may hand out entry points it cannot run: the version decides.
    const char* version = (const char*)glGetString(GL_VERSION);
    if (!version || atoi(version) < 2) return false;
    void** slots = reinterpret_cast<void**>(&terrainGL);
    for (size_t i = 0; i < sizeof names / sizeof *names; i++)
        if (!(slots[i] = glfwGetProcAddress(names[i]))) return false;
    return true;
}

// The program, or KVR_MAP_NO_PROGRAM where the driver cannot make it.
uint32_t terrainProgramMake(const char* source) {
    if (!terrainGLLoad()) return KVR_MAP_NO_PROGRAM;
    const GLuint shader = terrainGL.createShader(GL_FRAGMENT_SHADER);
    if (!shader) return KVR_MAP_NO_PROGRAM;
    terrainGL.shaderSource(shader, 1, &source, nullptr);
    terrainGL.compileShader(shader);
    GLint ok = 0;
    terrainGL.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
    const GLuint program = ok ? terrainGL.createProgram() : 0;
    if (program) {
        terrainGL.attachShader(program, shader);
        terrainGL.linkProgram(program);
        terrainGL.getProgramiv(program, GL_LINK_STATUS, &ok);
    }
    terrainGL.deleteShader(shader);  // kept while the program holds it
    if (!program || !ok) {
        if (program) terrainGL.deleteProgram(program);
        glGetError();
        return KVR_MAP_NO_PROGRAM;
    }
    terrainGL.useProgram(program);
    terrainGL.uniform1i(terrainGL.getUniformLocation(program, "ground"), 0);
    const GLint bump = terrainGL.getUniformLocation(program, "bump");
    if (bump >= 0) terrainGL.uniform1i(bump, 1);
    terrainGL.useProgram(0);
    glCheckError(LOC, "terrainProgramMake");
    return program;
}

// The ground's colour as uploaded (premultiplied) with the bump's grey as
// its alpha, sampled as the ground is; null where the two images are not
// held or do not pair up.
Tex* terrainTextureMake(void) {
    const LodePNGImage *colour = &images.ground, *bump = &images.groundBump;
    if (!colour->data || !bump->data || colour->width != bump->width || colour->height != bump->height ||
        colour->color.bitdepth != 8 || bump->color.bitdepth != 8 || bump->color.colortype != LCT_GREY)
        return nullptr;
    const uint32_t channels = colour->color.colortype == LCT_RGBA ? 4 : colour->color.colortype == LCT_RGB ? 3 : 0;
    if (!channels) return nullptr;
    Tex* t = nullptr;
    LodePNGImage* packed = pngNewLRaw(LOC, colour->width, colour->height, LCT_RGBA, 8);
    TRY {
        FINALLY(0, disposeV, &packed->disposable);
        const size_t n = (size_t)colour->width * colour->height;
        for (size_t i = 0; i < n; i++) {
            memcpy(&packed->data[4 * i], &colour->data[channels * i], 3);
            packed->data[4 * i + 3] = bump->data[i];
        }
        t = texNewL(LOC, TT_TEXTURE_2D, tex.ground.sampler);
        TRY {
            FINALLY(EXC_ANY, disposeV, &t->disposable);
            texImagePNG(t, 0, packed);
        } END_TRY
    } END_TRY
    return t;
}

}  // namespace

bool kvrMapOnePass = true;
bool kvrMapPackedTerrain = true;

// A chunk's vertices went with their upload: the chunks are built again.
void kvrMapFreeGL(KVRMap* map) {
    if (map->terrainProgram && map->terrainProgram != KVR_MAP_NO_PROGRAM) terrainGL.deleteProgram(map->terrainProgram);
    map->terrainProgram = 0;
    if (map->terrainTexture) dispose(&map->terrainTexture->disposable);
    map->terrainTexture = nullptr;
    if (map->glMode == 0xFF) return;  // never drawn: nothing was made
    for (uint32_t i = 0; i < map->chunkCount; i++) {
        freeMesh(map, &map->chunkMeshes[i]);
        map->chunkFlags[i] |= CHUNK_MESH_DIRTY;
    }
    for (uint32_t i = 0; i < map->chunkRows; i++) freeMesh(map, &map->skirtRows[i]);
    for (uint32_t i = 0; i < map->chunkCols; i++) freeMesh(map, &map->skirtCols[i]);
}

namespace {

// A skirt is built with its chunk's mesh; the sea may show it while the
// chunk itself is out of view, so a dirty chunk is built first, and sent
// at once rather than kept until it comes into view.
void buildForSkirt(KVRMap* map, uint32_t cx, uint32_t cy) {
    if (!(*kvrMapChunkFlags(map, cx, cy) & CHUNK_MESH_DIRTY)) return;
    kvrMapBuildMesh(map, cx, cy);
    uploadMesh(map, &map->chunkMeshes[cy * map->chunkCols + cx], GL_TRIANGLES, false);
}

}  // namespace

void kvrMapDrawSkirtRow(KVRMap* map, uint32_t row) {
    if (map->glMode == 0xFF) map->glMode = glVBOEnabled;
    if (row >= map->chunkRows) return;
    buildForSkirt(map, 0, row);
    drawMesh(map, &map->skirtRows[row], GL_TRIANGLE_STRIP);
}

void kvrMapDrawSkirtCol(KVRMap* map, uint32_t column) {
    if (map->glMode == 0xFF) map->glMode = glVBOEnabled;
    if (column >= map->chunkCols) return;
    buildForSkirt(map, column, map->chunkRows - 1);
    drawMesh(map, &map->skirtCols[column], GL_TRIANGLE_STRIP);
}

// ---- [SECTION] passes ----

void kvrMapRenderBack(KVRMap* map) {
    float r = (float)kvrViewWorld.rain, s = (float)kvrViewWorld.sun;
    float ambient[4] = {0.76f - 0.00025f * r, 0.71f - 0.000125f * r, 0.66f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glEnable(GL_LIGHT0);
    float d = 0.6f + 0.0004f * s, p = 0.001f * r + 0.5f * d;
    float diffuse[4] = {d, d, d, 1}, specular[4] = {p, p, p, 1};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    float position[4] = {(float)map->width + 128, -128, 256, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.3125f);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0);
    glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glEnable(GL_NORMALIZE);
    glEnable(GL_COLOR_MATERIAL);
    float matSpecular[4] = {0.5f, 0.5f, 0.5f, 1};
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 32);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, matSpecular);
    glCheckError(LOC, "kvrMapRenderBack");
}

bool kvrMapUpdateVisible(KVRMap* map, KVRView* view, uint32_t range[4]) {
    range[0] = map->chunkCols;
    range[1] = map->chunkRows;
    range[2] = range[3] = 0;
    for (uint32_t cy = 0; cy < map->chunkRows; cy++)
        for (uint32_t cx = 0; cx < map->chunkCols; cx++) {
            uint8_t* f = kvrMapChunkFlags(map, cx, cy);
            if (!view || !kvrViewChunkVisible(view, cx, cy)) {
                *f &= (uint8_t)~CHUNK_DRAWN;
                continue;
            }
            if (*f & CHUNK_MESH_DIRTY) kvrMapBuildMesh(map, cx, cy);
            if (*f & CHUNK_LAYERS_DIRTY) {
                kvrTileLayersClear(&map->layers, cx, cy);
                kvrMapBuildLayers(map, cx, cy);
            }
            *f |= CHUNK_DRAWN;
            if (cx < range[0]) range[0] = cx;
            if (cy < range[1]) range[1] = cy;
            if (cx + 1 > range[2]) range[2] = cx + 1;
            if (cy + 1 > range[3]) range[3] = cy + 1;
        }
    return range[2] > range[0];
}

namespace {

// Chunks wholly under a window's depth mask are left out: nothing of them
// would pass the depth test.
void drawChunks(KVRMap* map, const uint32_t range[4]) {
    const KVRView* view = kvrViewWorld.currentView;
    if (map->glMode) meshArraysOn();
    for (uint32_t j = 0; j < range[3] - range[1]; j++)
        for (uint32_t i = 0; i < range[2] - range[0]; i++) {
            const uint32_t cy = range[1] + kvrViewNearFirstRow(view, j, range[3] - range[1]);
            const uint32_t cx = range[0] + kvrViewNearFirstColumn(view, i, range[2] - range[0]);
            if (!(*kvrMapChunkFlags(map, cx, cy) & CHUNK_DRAWN)) continue;
            KVRMapMesh* mesh = &map->chunkMeshes[cy * map->chunkCols + cx];
            if (mesh->glName && !mesh->stale && view && kvrViewBoxMasked(view, mesh->lo, mesh->hi)) {
                kvrChunksMasked++;
                continue;
            }
            drawMeshOn(map, mesh, GL_TRIANGLES, false);
        }
    if (map->glMode) meshArraysOff();
}

// A bound this far above one texel a pixel holds for a driver that rounds
// its derivatives, and for one that takes the scale factor's least
// estimate the rules allow (the larger of the two axes' changes, up to a
// root of two below the length).
constexpr float KVR_MAP_MINIFIED_MARGIN = 1.5f;

// Whether every terrain fragment of the chunks in range is minified under
// the current matrices and viewport. The chunks are sent first: their
// slopes come with the upload.
bool terrainMinified(KVRMap* map, const uint32_t range[4]) {
    float steepest = 0;
    for (uint32_t cy = range[1]; cy < range[3]; cy++)
        for (uint32_t cx = range[0]; cx < range[2]; cx++) {
            if (!(*kvrMapChunkFlags(map, cx, cy) & CHUNK_DRAWN)) continue;
            KVRMapMesh* mesh = &map->chunkMeshes[cy * map->chunkCols + cx];
            uploadMesh(map, mesh, GL_TRIANGLES, false);
            if (mesh->glCount) steepest = fmaxf(steepest, mesh->steepest);
        }
    float modelView[16], projection[16];
    GLint viewport[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const float texels = (float)std::min({tex.ground.size.x, tex.ground.size.y, tex.groundBump.size.x,
                                          tex.groundBump.size.y});
    return kvrMapLeastTexelsPerPixel(modelView, projection, (float)viewport[3], steepest, texels) >
           KVR_MAP_MINIFIED_MARGIN;
}

// The bound texture magnifies with its minifying filter while every
// fragment is minified (an unmipmapped filter only), else with its own.
void magnifyAsMinified(const Tex* t, bool minified) {
    const bool plain = t->sampler.minFilter == MIF_LINEAR || t->sampler.minFilter == MIF_NEAREST;
    const GLint filter = minified && plain ? (GLint)t->sampler.minFilter : (GLint)t->sampler.magFilter;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

}  // namespace

bool kvrMapMatchFilters = true;
bool kvrMapFiltersMatched;

// One pixel up the screen moves a point of a plane of slope g (rise over
// run, the model's units) by d across the ground, where the screen's row
// r = (rx, ry, rz) gives 1 = rx dx + ry dy + rz (g . d) <= |d| (|(rx, ry)| +
// |rz| g); the texture coordinates are the ground's own, so the texels
// crossed are at least texels * |d|. An orthographic projection only: under
// a perspective the scale changes across the screen.
float kvrMapLeastTexelsPerPixel(const float mv[16], const float p[16], float viewportHeight, float steepest,
                                float texels) {
    if (p[3] != 0 || p[7] != 0 || p[11] != 0 || p[15] != 1 || !(steepest < INFINITY) || !(viewportHeight > 0))
        return 0;
    float r[3];
    for (int i = 0; i < 3; i++)
        r[i] = 0.5f * viewportHeight * (p[1] * mv[4 * i] + p[5] * mv[4 * i + 1] + p[9] * mv[4 * i + 2]);
    const float across = sqrtf(r[0] * r[0] + r[1] * r[1]) + fabsf(r[2]) * steepest;
    return across > 0 ? texels / across : 0;
}

void kvrMapRender(KVRMap* map) {
    if (map->glMode == 0xFF) map->glMode = glVBOEnabled;
    uint32_t range[4];
    kvrChunksMasked = 0;
    // The chunks in view are built before anything of them is drawn: their
    // trees come with their layers, and after a load every chunk is yet to
    // be built, so trees drawn first would be missing from a whole frame.
    const bool inView = kvrMapUpdateVisible(map, kvrViewWorld.currentView, range);
    kvrTileLayersRenderMeshLists(&map->layers);
    if (map->signalList.count) {
        glDisable(GL_CULL_FACE);
        glEnable(GL_ALPHA_TEST);
        glEnable(GL_TEXTURE_2D);
        texBind(&tex.structures.signals);
        glColor4f(1, 1, 1, 1);
        for (size_t i = 0; i < map->signalList.count; i++) kvrSignalRender((KVRSignal*)map->signalList.slots[i].v);
        glEnable(GL_CULL_FACE);
        glDisable(GL_ALPHA_TEST);
    }
    if (!inView) return;
    if (!map->terrainProgram) {
        // The packed texture where it can be made, else the two textures.
        map->terrainTexture = kvrMapPackedTerrain && terrainGLLoad() ? terrainTextureMake() : nullptr;
        const char* source = map->terrainTexture ? terrainPackedFragmentSource : terrainFragmentSource;
        map->terrainProgram = terrainProgramMake(source);
        if (map->terrainProgram == KVR_MAP_NO_PROGRAM && map->terrainTexture) {
            dispose(&map->terrainTexture->disposable);
            map->terrainTexture = nullptr;
        }
    }
    glPushMatrix();
    glScalef(1, 1, 0.25f);
    glEnable(GL_TEXTURE_2D);
    float one[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 32);
    const bool minified = kvrMapMatchFilters && terrainMinified(map, range);
    kvrMapFiltersMatched = minified;
    if (kvrMapOnePass && map->terrainProgram != KVR_MAP_NO_PROGRAM) {
        // The shader's sum is the whole colour: nothing to blend with.
        Tex* ground = map->terrainTexture ? map->terrainTexture : &tex.ground;
        texBind(ground);
        magnifyAsMinified(ground, minified);
        terrainGL.activeTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, map->terrainTexture ? 0 : tex.groundBump.glName);
        if (!map->terrainTexture) magnifyAsMinified(&tex.groundBump, minified);
        terrainGL.activeTexture(GL_TEXTURE0);
        glEnable(GL_COLOR_MATERIAL);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, one);
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
        const GLboolean blending = glIsEnabled(GL_BLEND);
        glDisable(GL_BLEND);
        terrainGL.useProgram(map->terrainProgram);
        drawChunks(map, range);
        terrainGL.useProgram(0);
        if (blending) glEnable(GL_BLEND);
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
        terrainGL.activeTexture(GL_TEXTURE1);
        if (!map->terrainTexture) magnifyAsMinified(&tex.groundBump, false);
        glBindTexture(GL_TEXTURE_2D, 0);
        terrainGL.activeTexture(GL_TEXTURE0);
        magnifyAsMinified(ground, false);
    } else {
        texBind(&tex.groundBump);
        magnifyAsMinified(&tex.groundBump, minified);
        glDisable(GL_COLOR_MATERIAL);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, one);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, black);
        drawChunks(map, range);
        magnifyAsMinified(&tex.groundBump, false);
        texBind(&tex.ground);
        magnifyAsMinified(&tex.ground, minified);
        glEnable(GL_COLOR_MATERIAL);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
        glBlendFunc(GL_ONE, GL_ONE);
        drawChunks(map, range);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        magnifyAsMinified(&tex.ground, false);
    }
    glColor4f(0.5f, 0.5f, 0.5f, 1);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, half);
    glPopMatrix();
    kvrTileLayersRenderBack(&map->layers, range[0], range[1], range[2], range[3], map->chunkFlags);
    glCheckError(LOC, "kvrMapRender");
}

void kvrMapRenderFront(KVRMap* map) {
    if (kvrViewWorld.overlay & 2) {
        glColor4f(1, 1, 1, 1);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        texBind(&tex.tiles.signalArrows);
        for (size_t i = 0; i < map->signalList.count; i++) kvrSignalArrow((KVRSignal*)map->signalList.slots[i].v);
        glEnable(GL_DEPTH_TEST);
    }
    kvrTileLayersRenderFront(&map->layers, 0, 0, map->chunkCols, map->chunkRows, map->chunkFlags);
}

// ---- [SECTION] deposit markers ----

// Every placement of the deposit's structure that covers the deposit tile,
// tested against the terrain as it is.
bool kvrMapDepositNeedsLandscaping(const KVRMap*, const KVRDeposit* d) {
    const Card* card = kvrDepositCard(d->type);
    if (!cardStructureKind(card)) return false;
    const KVRStructureKind* kind = cardStructureKind(card);
    int32_t w = (int32_t)kind->width, h = (int32_t)kind->height;
    for (int32_t t = d->y - h + 1; t <= d->y; t++)
        for (int32_t l = d->x - w + 1; l <= d->x; l++) {
            const KVRRect r{l, t, w, h};
            if (structureBuildScan(&r, 0, kind->placement, nullptr, false) == SBR_OK) return false;
        }
    return true;
}

uint32_t kvrMapMarkerColour(const KVRMap* map, const KVRDeposit* d, bool* landscaping) {
    const KVRDepositTypeInfo* info = zefAttr_DepositType((int32_t)d->type);
    *landscaping = false;
    if (!kvrViewWorld.hasTrainCore && kvrMapDepositNeedsLandscaping(map, d)) {
        *landscaping = true;
        return 0xFFFF0000;
    }
    return info ? info->colour : 0xFFFFFFFF;
}

bool kvrMapMarkerShown(const KVRView* view, float sx, float sy) {
    return -16 < sx && sx < view->component.w + 16 && 0 < sy && sy < view->component.h + 48;
}

namespace {

void spriteQuad(const Sprite* s, float x0, float y0, float x1, float y1) {
    texBind(s->tex);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(s->u, s->v + s->dv);
    glVertex2f(x0, y1);
    glTexCoord2f(s->u + s->du, s->v + s->dv);
    glVertex2f(x1, y1);
    glTexCoord2f(s->u, s->v);
    glVertex2f(x0, y0);
    glTexCoord2f(s->u + s->du, s->v);
    glVertex2f(x1, y0);
    glEnd();
}

void colourARGB(uint32_t c) {
    glColor4ub((GLubyte)(c >> 16), (GLubyte)(c >> 8), (GLubyte)c, (GLubyte)(c >> 24));
}

// The hovered marker's hint, laid out in the view's label text (it shows
// only while no structure is hovered, before the train core exists).
void placeText(KVRView* view, const KVRDeposit* d, float sx, float sy, bool landscaping) {
    const Card* card = kvrDepositCard(d->type);
    char text[96];
    snprintf(text, sizeof text, "Place %s here", card ? card->title : "?");
    glPushMatrix();
    glTranslatef(sx, sy + 20, 0);
    textStateValidate(&view->label, &fonts.ubuntu12S, text, 0, 0, 0.5f, 0);
    bmfTextRender(&view->label.layout);
    if (landscaping) {
        glColor3f(1, 0, 0);
        glTranslatef(0, 14, 0);
        textStateValidate(&view->label, &fonts.ubuntu12S, "Landscaping required", 0, 0, 0.5f, 0);
        bmfTextRender(&view->label.layout);
    }
    glPopMatrix();
}

}  // namespace

void kvrMapPaint(KVRMap* map) {
    KVRView* view = kvrViewWorld.currentView;
    if (!view || !(kvrViewWorld.overlay & 1)) return;
    glEnable(GL_TEXTURE_2D);
    const KVRDeposit* deposits = (const KVRDeposit*)map->depositList.data;
    for (size_t i = 0; i < map->depositList.count; i++) {
        const KVRDeposit* d = &deposits[i];
        V2 at{d->x + 0.5f, d->y + 0.5f};
        V3 p{at.x, at.y, kvrMapHeightAt(map, at)};
        kvrViewProjectPoint(view, &p);
        float sx = roundf(p.x), sy = roundf(p.y);
        if (!kvrMapMarkerShown(view, sx, sy)) continue;
        bool landscaping;
        colourARGB(kvrMapMarkerColour(map, d, &landscaping));
        spriteQuad(&spr.depositMarker[0], sx - 16, sy - 48, sx + 16, sy);
        glColor4f(1, 1, 1, 1);
        if (d->type < 4) spriteQuad(&spr.icons.deposits[d->type], sx - 11, sy - 41, sx + 11, sy - 19);
        if (!kvrViewWorld.hasTrainCore && view->cursor.x == d->x && view->cursor.y == d->y)
            placeText(view, d, sx, sy, landscaping);
    }
    glCheckError(LOC, "kvrMapPaint");
}

// ---- [SECTION] cursor and tile quads ----

void kvrMapDrawStippleCur(KVRMap* map, int32_t x, int32_t y) {
    glEnable(GL_TEXTURE_2D);
    texBind(&tex.stippleCur);
    static const int32_t corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 4; i++) {
        int32_t cx = x + corners[i][0], cy = y + corners[i][1];
        cx = cx < 0 ? 0 : (cx > (int32_t)map->width ? (int32_t)map->width : cx);
        cy = cy < 0 ? 0 : (cy > (int32_t)map->height ? (int32_t)map->height : cy);
        glTexCoord2f((float)(i & 1), 0.5f);
        glVertex3f((float)cx, (float)cy, map->heights[cy][cx] * 0.25f);
    }
    glEnd();
}

void kvrMapDrawTile(KVRMap* map, int32_t x, int32_t y) {
    if (kvrMapTileQuadHook) kvrMapTileQuadHook(x, y);
    uint8_t h00 = kvrMapGetHeight(map, x, y), h10 = kvrMapGetHeight(map, x + 1, y);
    uint8_t h01 = kvrMapGetHeight(map, x, y + 1), h11 = kvrMapGetHeight(map, x + 1, y + 1);
    struct {
        int32_t dx, dy;
        uint8_t h;
    } c[4] = {{0, 0, h00}, {1, 0, h10}, {1, 1, h11}, {0, 1, h01}};
    int first = kvrSlopeDiagonal(kvrSlopeShape(h00, h10, h01, h11)) ? 1 : 0;
    glNormal3f(0, 0, 1);
    glBegin(GL_TRIANGLE_FAN);
    for (int k = 0; k < 4; k++) {
        const auto& v = c[(first + k) & 3];
        glTexCoord2f((float)v.dx, (float)v.dy);
        glVertex3f((float)(x + v.dx), (float)(y + v.dy), v.h);
    }
    glEnd();
}

void kvrMapDrawTileRect(KVRMap* map, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t xa = x0 < x1 ? x0 : x1, xb = x0 < x1 ? x1 : x0;
    int32_t ya = y0 < y1 ? y0 : y1, yb = y0 < y1 ? y1 : y0;
    for (int32_t y = ya; y <= yb; y++)
        for (int32_t x = xa; x <= xb; x++) kvrMapDrawTile(map, x, y);
}
