// Vertex buffer objects: entry points, vertex arrays and model drawing.
#include "GL/ARB_vertex_buffer_object.h"

#include "GL/Mtllib.h"
#include "glfw2.h"
#include "res/Models.h"

// Chooses the path for all model drawing below: buffers when 1, display lists when 0.
uint8_t glVBOEnabled;
GLVBOExt glVBOExt;

// ---- [SECTION] extension ----

void glVBOExtInit(void) {
    glVBOEnabled = 1;
    if (!glfwExtensionSupported("GL_ARB_vertex_buffer_object")) {
        glVBOEnabled = 0;  // the models must not be built for buffers that are not there
        exceptionThrow(Location{"glVBOExtInit", "src\\GL\\ARB_vertex_buffer_object", __LINE__}, 0, EXC_SYSTEM, 0,
                       "System does not support vertex buffer objects");
    }
    // The loop below stores addresses by position, so the names must follow the member order of
    // GLVBOExt. The assertion compares only the sizes and would not notice two names swapped.
    static const char* const names[] = {
        "glBindBufferARB",    "glDeleteBuffersARB",    "glGenBuffersARB",  "glIsBufferARB",
        "glBufferDataARB",    "glBufferSubDataARB",    "glGetBufferSubDataARB", "glMapBufferARB",
        "glUnmapBufferARB",   "glGetBufferParameterivARB", "glGetBufferPointervARB",
    };
    static_assert(sizeof names / sizeof *names * sizeof(void*) == sizeof(GLVBOExt));
    void** slots = reinterpret_cast<void**>(&glVBOExt);
    for (size_t i = 0; i < sizeof names / sizeof *names; i++) slots[i] = glfwGetProcAddress(names[i]);
}

// ---- [SECTION] vertex arrays ----

void glVBOMeshBegin(const Mesh* mesh, const void* base) {
    // With a buffer bound, OpenGL reads these pointers as byte offsets, so base is subtracted: an
    // attribute 12 bytes behind the start of the vertices becomes offset 12. The vertex buffer
    // must be bound before this runs, since each gl*Pointer call takes up the current binding.
    for (uint32_t i = 0; i < mesh->attributeCount; i++) {
        const MeshAttribute* a = &mesh->attributes[i];
        const void* p = (const void*)((const char*)a->pointer - (const char*)base);
        glEnableClientState((GLenum)a->attribute);
        glCheckError(LOC, "glEnableClientState(%d)", (int)a->attribute);
        switch ((GLenum)a->attribute) {
        case GL_VERTEX_ARRAY:
            glVertexPointer((GLint)a->componentCount, (GLenum)a->type, (GLsizei)a->stride, p);
            break;
        case GL_NORMAL_ARRAY: glNormalPointer((GLenum)a->type, (GLsizei)a->stride, p); break;
        case GL_COLOR_ARRAY:
            glColorPointer((GLint)a->componentCount, (GLenum)a->type, (GLsizei)a->stride, p);
            break;
        case GL_TEXTURE_COORD_ARRAY:
            glTexCoordPointer((GLint)a->componentCount, (GLenum)a->type, (GLsizei)a->stride, p);
            break;
        case GL_EDGE_FLAG_ARRAY: glEdgeFlagPointer((GLsizei)a->stride, p); break;
        default: break;
        }
        glCheckError(LOC, "gl*Pointer(%d, %p)", (int)a->attribute, p);
    }
}

// Needs the mesh given to glVBOMeshBegin, so that the same arrays are switched off again.
void glVBOMeshEnd(const Mesh* mesh) {
    for (uint32_t i = 0; i < mesh->attributeCount; i++) {
        glDisableClientState((GLenum)mesh->attributes[i].attribute);
        glCheckError(LOC, "glDisableClientState(%d)", (int)mesh->attributes[i].attribute);
    }
}

// ---- [SECTION] models ----

void modelVBOBegin(const Model* model) {
    if (!glVBOEnabled) return;
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, model->vertexBuffer);
    // The first mesh's attributes are set once and serve every mesh of the model, whose draws
    // differ only in mode, count and index offset.
    if (model->mesh->primitiveListCount) glVBOMeshBegin(&model->mesh->meshes[0], model->mesh->vertices);
    glVBOExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, model->indexBuffer);
    glCheckError(LOC, "modelVBOBegin");
}

// In buffer mode this must run between modelVBOBegin and modelVBOEnd, which supply the bindings
// and arrays. In list mode those two do nothing and list listBase + i is called instead.
void modelVBODraw(const Model* model, uint32_t i) {
    if (!glVBOEnabled) {
        glCallList(model->listBase + i);
        glCheckError(LOC, "glCallList(%u)", model->listBase + i);
        return;
    }
    const Mesh* mesh = &model->mesh->meshes[i];
    if (!mesh->count) return;
    // A byte offset into the bound index buffer, passed in the pointer argument; the indices are
    // 32 bits wide.
    const void* offset = (const void*)model->indexOffsets[i];
    glDrawElements((GLenum)mesh->mode, (GLsizei)mesh->count, GL_UNSIGNED_INT, offset);
    glCheckError(LOC, "glDrawElements(%d, %d, %d, %p)", (int)mesh->mode, (int)mesh->count, GL_UNSIGNED_INT,
                 offset);
}

void modelVBOEnd(const Model* model) {
    if (!glVBOEnabled) return;
    if (model->mesh->primitiveListCount) glVBOMeshEnd(&model->mesh->meshes[0]);
    // Left bound, the buffers would make later drawing from client memory have its pointers taken
    // as offsets.
    glVBOExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glVBOExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glCheckError(LOC, "modelVBOEnd");
}

void modelVBODrawAll(const Model* model) {
    modelVBOBegin(model);
    // Carried from one material to the next and then to mtlReset. A primitive without a material
    // is drawn with whatever is in force.
    MtlState state = {};
    uint32_t n = model->mesh->primitiveListCount;
    for (uint32_t i = 0; i < n; i++) {
        if (model->materials && model->materials[i]) mtlApply(model->materials[i], &state);
        modelVBODraw(model, i);
    }
    if (n) mtlReset(&state);
    modelVBOEnd(model);
}
