// Vertex buffer objects of GL_ARB_vertex_buffer_object: the switch between
// buffers and display lists, the extension's entry points, a mesh's vertex
// arrays, and drawing a Model one primitive list at a time or whole.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <stdint.h>

#include "GL/Mesh.h"

struct Model;

// The entry points, loaded by name in this order.
struct GLVBOExt {
    PFNGLBINDBUFFERARBPROC glBindBufferARB;
    PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB;
    PFNGLGENBUFFERSARBPROC glGenBuffersARB;
    PFNGLISBUFFERARBPROC glIsBufferARB;
    PFNGLBUFFERDATAARBPROC glBufferDataARB;
    PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB;
    PFNGLGETBUFFERSUBDATAARBPROC glGetBufferSubDataARB;
    PFNGLMAPBUFFERARBPROC glMapBufferARB;
    PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB;
    PFNGLGETBUFFERPARAMETERIVARBPROC glGetBufferParameterivARB;
    PFNGLGETBUFFERPOINTERVARBPROC glGetBufferPointervARB;
};

// 1 once glVBOExtInit has run: models and builders use buffers.
extern uint8_t glVBOEnabled;
extern GLVBOExt glVBOExt;

// Needs a current context. Without the extension throws EXC_SYSTEM (0xF000) "System does
// not support vertex buffer objects".
void glVBOExtInit(void);

// Enables the mesh's client arrays; pointers are taken relative to base, so
// with a bound buffer and base = the mesh's own vertex data they become
// offsets into the buffer.
void glVBOMeshBegin(const Mesh* mesh, const void* base);
void glVBOMeshEnd(const Mesh* mesh);

// Buffers on: bind the model's buffers and the first list's vertex layout.
void modelVBOBegin(const Model* model);
// One primitive list: its display list, or glDrawElements on the bound buffers.
void modelVBODraw(const Model* model, uint32_t list);
void modelVBOEnd(const Model* model);
// The whole model with its materials; leaves alpha test off and culling on.
void modelVBODrawAll(const Model* model);
