// The model builder's layouts and conversions, and meshes drawn into a GLFW 3
// window of the test's own (run under xvfb-run), checked by their pixels.
#include <GL/gl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <type_traits>
#include <vector>

#include "Exception.h"
#include "GL/Mesh.h"
#include "GL/ModelBuilder.h"
#include "math/Vector.h"

#include "CaptureSupport.h"

namespace {

// Stride 0 and a null pointer are placeholders: the builder's init overwrites both in the caller's
// array, so an entry made here can't describe vertices for a mesh until a builder has taken it.
MeshAttribute attr(VertexAttribute a, uint32_t n, DataType t) { return MeshAttribute{a, n, t, 0, nullptr}; }

}  // namespace

// ---- [SECTION] layouts and conversions ----

TEST(ModelBuilder, StridesAndOffsetsPerLayout) {
    // An offset is the sum of the sizes of the entries before it and the stride is the sum of them
    // all, with no padding. Two floats, two shorts and one byte give offsets 0, 8 and 12 and a
    // stride of 13, not 16.
    struct Case {
        std::vector<MeshAttribute> layout;
        uint32_t stride;
        std::vector<uint32_t> offsets;
    } cases[] = {
        {{attr(VA_POSITION, 3, DT_FLOAT), attr(VA_COLOR, 4, DT_UNSIGNED_BYTE)}, 16, {0, 12}},
        {{attr(VA_POSITION, 3, DT_FLOAT), attr(VA_NORMAL, 3, DT_FLOAT), attr(VA_TEXTURE_COORDINATE, 2, DT_FLOAT)},
         32, {0, 12, 24}},
        {{attr(VA_COLOR, 4, DT_UNSIGNED_BYTE), attr(VA_POSITION, 2, DT_SHORT)}, 8, {0, 4}},
        {{attr(VA_POSITION, 2, DT_FLOAT), attr(VA_TEXTURE_COORDINATE, 2, DT_UNSIGNED_SHORT),
          attr(VA_EDGE_FLAG, 1, DT_UNSIGNED_BYTE)}, 13, {0, 8, 12}},
        {{attr(VA_POSITION, 4, DT_DOUBLE), attr(VA_COLOR, 3, DT_UNSIGNED_INT)}, 44, {0, 32}},
        {{attr(VA_POSITION, 1, DT_BYTE)}, 1, {0}},
    };
    for (Case& c : cases) {
        ModelBuilder b;
        modelBuilderInitN(&b, PT_TRIANGLES, 4, (uint32_t)c.layout.size(), c.layout.data());
        EXPECT_EQ(b.vertices.elementSize, c.stride);
        EXPECT_STREQ(b.disposable.name, "ModelBuilder");
        EXPECT_STREQ(b.mesh.disposable.name, "Mesh");
        EXPECT_EQ(b.mesh.count, 0u);
        for (size_t i = 0; i < c.layout.size(); i++) {
            EXPECT_EQ(c.layout[i].stride, c.stride);  // written back into the caller's entries
            // The builder stores absolute addresses into its vertex storage, so the offset is got
            // back by subtracting the storage base, measured in bytes.
            EXPECT_EQ((const char*)c.layout[i].pointer - (const char*)b.vertices.data, (ptrdiff_t)c.offsets[i]);
            EXPECT_EQ(b.mesh.attributes[i].pointer, c.layout[i].pointer);
        }
        dispose(&b.disposable);
    }
}

// The five attributes pack into 30 bytes at offsets 0, 12, 16, 22 and 26. The reads below use
// these offsets literally, so a change to the layout must be carried through all of them.
TEST(ModelBuilder, ComponentConversions) {
    MeshAttribute layout[] = {attr(VA_POSITION, 3, DT_FLOAT), attr(VA_COLOR, 4, DT_UNSIGNED_BYTE),
                              attr(VA_NORMAL, 3, DT_SHORT), attr(VA_TEXTURE_COORDINATE, 2, DT_UNSIGNED_SHORT),
                              attr(VA_EDGE_FLAG, 1, DT_UNSIGNED_INT)};
    ModelBuilder* b = modelBuilderNewLN(LOC, PT_POINTS, 2, 5, layout);
    ASSERT_EQ(b->vertices.elementSize, 12u + 4 + 6 + 4 + 4);
    // Arguments follow the layout's order, one per attribute. Fractions are cut toward zero, not
    // rounded: 128.7 becomes 128, -1.9 becomes -1 and 7.9 becomes 7.
    mbVertex(b, V3{1.5f, -2, 3}, V4{255.0f, 128.7f, 0.0f, 1.0f}, V3{-1.9f, 32767, -40000}, V2{65535, -1}, 7.9);
    // This vertex holds values outside their target's range, to show that they wrap instead of
    // being clamped: 256 becomes 0 in a byte, where clamping would give 255.
    mbVertex(b, V3{0, 0, 0}, V4{-1.0f, 256, 300, -0.5f}, V3{0, 0, 0}, V2{70000, 0}, -1.0);
    ASSERT_EQ(b->mesh.count, 2u);
    const char* v = static_cast<const char*>(b->vertices.data);
    float pos[3];
    memcpy(pos, v, 12);
    EXPECT_EQ(pos[0], 1.5f);
    EXPECT_EQ(pos[1], -2);
    const uint8_t* col = reinterpret_cast<const uint8_t*>(v + 12);
    EXPECT_EQ(col[0], 255);
    EXPECT_EQ(col[1], 128);
    EXPECT_EQ(col[2], 0);
    EXPECT_EQ(col[3], 1);
    int16_t n[3];
    memcpy(n, v + 16, 6);
    EXPECT_EQ(n[0], -1);
    EXPECT_EQ(n[1], 32767);
    // -40000 + 65536 leaves 25536 as the stored short.
    EXPECT_EQ(n[2], (int16_t)-40000);  // 16 bits of the truncated value
    uint16_t t[2];
    memcpy(t, v + 22, 4);
    EXPECT_EQ(t[0], 65535);
    EXPECT_EQ(t[1], 65535);
    uint32_t e;
    // Offset 26 is not a multiple of 4, so the value is copied out; reading it through a uint32_t
    // pointer would be a misaligned access.
    memcpy(&e, v + 26, 4);
    EXPECT_EQ(e, 7u);

    // The second vertex starts 30 bytes after the first.
    const char* w = v + b->vertices.elementSize;
    col = reinterpret_cast<const uint8_t*>(w + 12);
    EXPECT_EQ(col[0], 255);  // -1.0 keeps the low 8 bits
    EXPECT_EQ(col[1], 0);
    // 300 - 256 leaves 44.
    EXPECT_EQ(col[2], 300 & 0xFF);
    EXPECT_EQ(col[3], 0);
    memcpy(t, w + 22, 4);
    // 70000 - 65536 leaves 4464.
    EXPECT_EQ(t[0], 70000 & 0xFFFF);
    memcpy(&e, w + 26, 4);
    EXPECT_EQ(e, 0xFFFFFFFFu);

    // A raw vertex goes in as it is.
    char raw[30];
    // The buffer must be exactly one vertex long, 30 bytes here, because the append takes no size.
    memset(raw, 0x11, sizeof raw);
    // This third vertex exceeds the initial capacity of 2, so the storage may move. The check
    // below therefore reads the data pointer afresh instead of using v, which may be stale by now.
    mbVertexA(b, raw);
    EXPECT_EQ(b->mesh.count, 3u);
    EXPECT_EQ(memcmp(static_cast<char*>(b->vertices.data) + 2 * 30, raw, 30), 0);
    dispose(&b->disposable);
}

// Layout faults are reported by the init, before a vertex is added, while a type that has a size
// but no conversion is reported only by the first converting append.
TEST(ModelBuilder, LayoutAndAppendErrors) {
    struct Case {
        MeshAttribute entry;
        const char* message;
    } cases[] = {
        {attr(VA_POSITION, 5, DT_FLOAT), "Unsupported component count 5 for attribute VA_POSITION"},
        {attr(VA_NORMAL, 0, DT_FLOAT), "Unsupported component count 0 for attribute VA_NORMAL"},
        {attr(VA_COLOR, 4, DT_2_BYTES), "Unsupported data type 0x1407 for attribute VA_COLOR"},
        {attr(VA_COLOR, 4, (DataType)0x1234), "Unsupported data type 0x1234 for attribute VA_COLOR"},
    };
    for (Case& c : cases) {
        // A valid entry comes first, so the check has to look past it to find the bad one, and the
        // message must name the second attribute.
        MeshAttribute layout[] = {attr(VA_TEXTURE_COORDINATE, 2, DT_FLOAT), c.entry};
        ModelBuilder b;
        // A failed init has already disposed the builder, so this loop makes no dispose call of
        // its own.
        Thrown t = captureThrow([&] { modelBuilderInitN(&b, PT_LINES, 4, 2, layout); });
        EXPECT_EQ(t.code, EXC_ARGUMENT);
        EXPECT_EQ(t.message, c.message);
        EXPECT_EQ(b.disposable.state, DISPOSABLE_DISPOSED);  // disposed before the exception left
    }
    ModelBuilder b;
    MeshAttribute zero[] = {attr(VA_POSITION, 2, DT_FLOAT)};
    EXPECT_EQ(captureThrow([&] { modelBuilderInitN(&b, PT_LINES, 0, 1, zero); }).message, "Invalid capacity 0");

    // DT_INT and DT_DOUBLE pass the layout check but not the conversion.
    for (DataType type : {DT_INT, DT_DOUBLE}) {
        MeshAttribute layout[] = {attr(VA_POSITION, 2, DT_FLOAT), attr(VA_COLOR, 3, type)};
        ModelBuilder* mb = modelBuilderNewLN(LOC, PT_POINTS, 1, 2, layout);
        // The 64 zero bytes cover the larger of the two vertices, 8 + 3 * 8 = 32 bytes with
        // doubles. This append also fills the capacity of 1, so the next one has to reserve more
        // room.
        mbVertexA(mb, std::string(64, '\0').data());
        // The position converts and the colour throws, so the append fails with its vertex half
        // written. Both counts must still say 1, or a draw would include that partial vertex.
        Thrown t = captureThrow([&] { mbVertex(mb, V2{1, 2}, V3{1, 2, 3}); });
        EXPECT_EQ(t.code, EXC_MISUSE);
        char want[80];
        // The # flag makes printf write the 0x prefix that the expected message carries.
        snprintf(want, sizeof want, "Unsupported data type %#x for attribute VA_COLOR", (unsigned)type);
        EXPECT_EQ(t.message, want);
        EXPECT_EQ(mb->vertices.count, 1u);
        EXPECT_EQ(mb->mesh.count, 1u);
        // The reservation grew the storage: the mesh still points into it.
        EXPECT_EQ(mb->mesh.attributes[0].pointer, mb->vertices.data);
        dispose(&mb->disposable);
    }
}

// Growth may move the storage while the mesh's attributes hold absolute addresses into it, so they
// have to be set again whenever it moves; otherwise they would point at released memory.
TEST(ModelBuilder, GrowthClearAndFreeze) {
    MeshAttribute layout[] = {attr(VA_POSITION, 2, DT_FLOAT), attr(VA_COLOR, 4, DT_UNSIGNED_BYTE)};
    ModelBuilder b;
    modelBuilderInitN(&b, PT_QUADS, 1, 2, layout);
    // Starting from room for one vertex, 100 appends force the storage to grow.
    for (int i = 0; i < 100; i++) mbVertex(&b, V2{(float)i, 0}, V4{(float)i, 0, 0, 255});
    EXPECT_EQ(b.mesh.count, 100u);
    EXPECT_GE(b.vertices.capacity, 100u);
    EXPECT_EQ(b.mesh.attributes[0].pointer, b.vertices.data);
    EXPECT_EQ((const char*)b.mesh.attributes[1].pointer, (const char*)b.vertices.data + 8);

    Mesh frozen;
    // Freezing copies the vertices into storage of the mesh's own, so the two attribute pointers
    // must differ afterwards.
    meshInitMB(&frozen, &b);
    EXPECT_EQ(frozen.count, 100u);
    EXPECT_NE(frozen.attributes[0].pointer, b.mesh.attributes[0].pointer);
    EXPECT_EQ(frozen.attributes[0].stride, 12u);

    // The address is noted before the clear. Three vertices fit easily into room for at least 100,
    // so a changed address would mean that clearing gave the storage up.
    void* storage = b.vertices.data;
    mbClear(&b);
    EXPECT_EQ(b.mesh.count, 0u);
    for (int i = 0; i < 3; i++) mbVertex(&b, V2{-1, -1}, V4{0, 0, 0, 0});
    EXPECT_EQ(b.mesh.count, 3u);
    EXPECT_EQ(b.vertices.data, storage);  // reused

    float x;
    // Vertex 99 starts at byte 99 * 12 = 1188, and its first float is the x it was appended with.
    memcpy(&x, (const char*)frozen.attributes[0].pointer + 99 * 12, 4);
    EXPECT_EQ(x, 99);  // the frozen copy kept the old vertices
    dispose(&frozen.disposable);
    dispose(&b.disposable);
}

// ---- [SECTION] drawing ----

// A GLFW 3 window of the fixture's own. The engine's GLFW 2 layer defines
// GLFW 2's names (glfwInit, glfwTerminate...), so GLFW 3 is opened privately and
// its calls are looked up by hand instead of being linked by name.
struct Glfw3 {
    // Stays null until open() succeeds in loading the library; the suite's teardown reads it to
    // tell whether the function pointers can be used.
    void* library = nullptr;
    int (*init)();
    void (*windowHint)(int, int);
    void* (*createWindow)(int, int, const char*, void*, void*);
    void (*destroyWindow)(void*);
    void (*makeContextCurrent)(void*);

    // Must succeed before any of the pointers is called. The chain of && stops at the first name
    // not found, which leaves the later pointers unset.
    bool open() {
        // RTLD_LOCAL keeps the library's names out of the global symbol scope, and RTLD_NOW makes
        // an unresolved symbol fail here instead of at some later call.
        library = dlopen("libglfw.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        // Taking fn by reference lets one lambda fill pointers of different signatures.
        // decltype(fn) is then a reference type, which has to be stripped before it can be the
        // target of the cast.
        auto sym = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
            return fn != nullptr;
        };
        return sym(init, "glfwInit") && sym(windowHint, "glfwWindowHint") &&
               sym(createWindow, "glfwCreateWindow") && sym(destroyWindow, "glfwDestroyWindow") &&
               sym(makeContextCurrent, "glfwMakeContextCurrent");
    }
};

// No GLFW 3 header is included, so the hint numbers are written out here.
constexpr int GLFW3_RESIZABLE = 0x00020003, GLFW3_VISIBLE = 0x00020004;

// One window and its context serve the whole suite. What a test may change, such as the
// projection, is reset in SetUp, so tests don't depend on the order they run in.
class MeshDrawing : public ::testing::Test {
protected:
    // The tests' coordinates are built on this size: 25 strips of 2 pixels fill the width of 50,
    // and the frozen quads split it at 25.
    static constexpr int W = 50, H = 20;
    static Glfw3 glfw;
    static void* window;

    static void SetUpTestSuite() {
        // A failed assertion only leaves this function. The window then stays null, and SetUp
        // turns that into a failure of each test instead of letting it call GL without a context.
        ASSERT_TRUE(glfw.open()) << dlerror();
        ASSERT_TRUE(glfw.init()) << "no display: run under xvfb-run -a";
        // Hints apply to windows created after them, so both come before createWindow.
        glfw.windowHint(GLFW3_VISIBLE, 0);
        glfw.windowHint(GLFW3_RESIZABLE, 0);
        window = glfw.createWindow(W, H, "mesh test", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // GL calls act on the thread's current context, which stays current for all the tests.
        glfw.makeContextCurrent(window);
    }

    static void TearDownTestSuite() {
        // Without the library the function pointers were never filled in, so nothing may be
        // called.
        if (!glfw.library) return;
        if (window) glfw.destroyWindow(window);
        window = nullptr;
        // GLFW stays initialised until the process ends: glfwTerminate unloads
        // the GL driver, whose remaining blocks LeakSanitizer then reports as ours.
    }

    void SetUp() override {
        ASSERT_NE(window, nullptr);
        glViewport(0, 0, W, H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        // Dithering may shift a colour slightly, and the tests compare exact values.
        glDisable(GL_DITHER);
        // With flat shading a primitive takes a single vertex's colour, so a pixel inside it has a
        // predictable value.
        glShadeModel(GL_FLAT);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The pixel at (x, y) from the bottom left, as 0xRRGGBB.
    static uint32_t pixel(int x, int y) {
        // GL_RGBA gives four bytes, which also suits the default pack alignment of 4.
        uint8_t p[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    }
};

Glfw3 MeshDrawing::glfw;
void* MeshDrawing::window = nullptr;

TEST_F(MeshDrawing, GrownBuilderDrawsAllItsVertices) {
    MeshAttribute layout[] = {attr(VA_POSITION, 2, DT_FLOAT), attr(VA_COLOR, 4, DT_UNSIGNED_BYTE)};
    ModelBuilder b;
    modelBuilderInitN(&b, PT_QUADS, 1, 2, layout);
    // 25 strips, each 2 pixels wide, one colour each: 100 vertices.
    for (int i = 0; i < 25; i++) {
        // Clip space is 2 wide, so 2 / 25 = 0.08 per strip, which is 2 of the 50 pixels.
        float x0 = -1 + i * 0.08f, x1 = x0 + 0.08f;
        // Red rises as green falls, so a missing or misplaced strip shows. Strip 3 is (30, 220,
        // 7), read back as 0x1EDC07.
        V4 c = {(float)(i * 10), (float)(250 - i * 10), 7, 255};
        mbVertex(&b, V2{x0, -1}, c);
        mbVertex(&b, V2{x1, -1}, c);
        mbVertex(&b, V2{x1, 1}, c);
        mbVertex(&b, V2{x0, 1}, c);
    }
    ASSERT_EQ(b.mesh.count, 100u);
    render(&b.mesh);
    // Column 2 * i + 1 is the right-hand pixel of strip i: strip 3 covers columns 6 and 7, and 7
    // is read.
    for (int i = 0; i < 25; i++)
        EXPECT_EQ(pixel(2 * i + 1, H / 2), (uint32_t)(i * 10) << 16 | (250 - i * 10) << 8 | 7) << "strip " << i;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    dispose(&b.disposable);
}

TEST_F(MeshDrawing, FrozenMeshKeepsItsVertices) {
    // Three colour bytes put the shorts at offset 3 and make the stride 7, so this also draws from
    // unaligned positions.
    MeshAttribute layout[] = {attr(VA_COLOR, 3, DT_UNSIGNED_BYTE), attr(VA_POSITION, 2, DT_SHORT)};
    ModelBuilder* b = modelBuilderNewLN(LOC, PT_QUADS, 4, 2, layout);
    glMatrixMode(GL_PROJECTION);
    // Shorts can't hold fractions of clip space, so the projection makes one unit one pixel. It
    // multiplies the identity that SetUp loaded.
    glOrtho(0, W, 0, H, -1, 1);
    auto quad = [&](float x0, float x1, V3 c) {
        mbVertex(b, c, V2{x0, 0});
        mbVertex(b, c, V2{x1, 0});
        mbVertex(b, c, V2{x1, (float)H});
        mbVertex(b, c, V2{x0, (float)H});
    };
    quad(0, 25, V3{255, 0, 0});
    // Taken while the builder holds only the red left-hand quad; nothing added later may show up
    // in it.
    Mesh* frozen = meshNewLMB(LOC, b);
    mbClear(b);
    quad(25, 50, V3{0, 255, 0});
    for (int i = 0; i < 40; i++) quad(25, 50, V3{0, 255, 0});  // grow and move the storage
    // The two meshes cover different halves, so neither draw can hide a fault in the other.
    render(&b->mesh);
    render(frozen);
    EXPECT_EQ(pixel(10, 10), 0xFF0000u);
    EXPECT_EQ(pixel(40, 10), 0x00FF00u);
    dispose(&b->disposable);
    // Without this clear, the pixels of the earlier draws would satisfy the checks below.
    glClear(GL_COLOR_BUFFER_BIT);
    render(frozen);  // still drawable after the builder is gone
    EXPECT_EQ(pixel(10, 10), 0xFF0000u);
    EXPECT_EQ(pixel(40, 10), 0u);
    dispose(&frozen->disposable);
}

TEST_F(MeshDrawing, IndexListAndVertexRange) {
    // Two floats and four bytes interleave into 12 bytes; both attributes use sizeof(Vertex) as
    // their stride and differ only in where they start.
    struct Vertex {
        float x, y;
        uint8_t rgba[4];
    };
    // Four blue corners and then a yellow vertex at the same place as the first. Yellow can appear
    // only if vertex 4 is drawn.
    const Vertex vertices[] = {
        {-1, -1, {0, 0, 255, 255}}, {1, -1, {0, 0, 255, 255}}, {1, 1, {0, 0, 255, 255}},
        {-1, 1, {0, 0, 255, 255}},  {-1, -1, {255, 255, 0, 255}},
    };
    MeshAttribute attributes[] = {
        {VA_POSITION, 2, DT_FLOAT, sizeof(Vertex), &vertices[0].x},
        {VA_COLOR, 4, DT_UNSIGNED_BYTE, sizeof(Vertex), vertices[0].rgba},
    };
    // Two triangles share the diagonal from vertex 0 to vertex 2 and together fill the window.
    // Index 4 is not used, so the result must be all blue.
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    // With indices, the second field of MeshDraw is the index type; without them, as in the range
    // below, it is the first vertex.
    Mesh* m = meshNewLN(LOC, MeshDraw{PT_TRIANGLES, DT_UNSIGNED_INT, 6, indices}, 2, attributes);
    EXPECT_STREQ(m->disposable.name, "Mesh");
    render(m);
    for (int x : {1, W / 2, W - 2})
        for (int y : {1, H - 2}) EXPECT_EQ(pixel(x, y), 0x0000FFu) << x << "," << y;

    // first 2, count 3 without indices: vertices 2, 3, 4 (the upper-left half, in flat
    // shading the last vertex's colour).
    glClear(GL_COLOR_BUFFER_BIT);
    Mesh range;
    meshInitN(&range, MeshDraw{PT_TRIANGLES, 2, 3, nullptr}, 2, attributes);
    render(&range);
    // (2, 17) lies inside the upper-left triangle, while (47, 2) lies across the diagonal and must
    // keep the clear colour.
    EXPECT_EQ(pixel(2, H - 3), 0xFFFF00u);
    EXPECT_EQ(pixel(W - 3, 2), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    dispose(&range.disposable);
    dispose(&m->disposable);

    // An empty builder renders nothing and no error.
    MeshAttribute layout[] = {attr(VA_POSITION, 3, DT_FLOAT)};
    ModelBuilder empty;
    // Room for 8 vertices is reserved but none is added, so the draw's count is 0.
    modelBuilderInitN(&empty, PT_TRIANGLES, 8, 1, layout);
    glClear(GL_COLOR_BUFFER_BIT);
    render(&empty.mesh);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(pixel(W / 2, H / 2), 0u);
    dispose(&empty.disposable);
}
