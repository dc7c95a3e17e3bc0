// The generated asset folders loaded through the catalogue loads, with
// display lists and with vertex buffers; material libraries; the buffered
// model builder; sound volume tags; the high-resolution patcher. Needs a
// display (xvfb-run -a).
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GL/gl.h>
#include <lodepng.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Audio.h"
#include "brindle_audio.h"
#include "Directories.h"
#include "GL/ARB_vertex_buffer_object.h"
#include "GL/Mtllib.h"
#include "GL/VBOModelBuilder.h"
#include "KVR_ID.h"
#include "Memory.h"
#include "Options.h"
#include "ResolutionPatcher.h"
#include "Struts.h"
#include "glfw2.h"
#include "res/Fonts.h"
#include "res/ModelLoad.h"
#include "res/Sounds.h"
#include "res/Textures.h"

#include "CaptureSupport.h"
#include "DrawModes.h"
#include "SelfDir.h"
#include "WaitSupport.h"

namespace {

using testdir::DriverBlocks;

// Loads report failure by throwing, so this turns the outcome into text: an empty string when the
// load returned, the exception's message when it threw. Tests compare with "" for success, or
// compare two failures by their messages.
std::string failureOf(void (*load)(void)) {
    std::string error;
    TRY {
        load();
    } CATCH(EXC_ANY) {
        // Assigning to a std::string copies the message while the exception is still current, so
        // the text can outlive the TRY block.
        error = exceptionCurrent()->message;
    } END_TRY
    return error;
}

// Binary mode and an explicit length put the bytes on disk exactly as given, carriage returns
// included. A failed ASSERT here returns from this helper alone; the calling test goes on.
void writeFile(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// All Model slots: models is a record of Model and nested records only, so
// it is an array of Models.
std::vector<Model*> allModels() {
    // The pointers come in slot order and point into the static record. They therefore stay the
    // same across loads and disposals, and two walks can be compared slot by slot.
    std::vector<Model*> out;
    Model* first = reinterpret_cast<Model*>(&models);
    for (size_t i = 0; i < sizeof models / sizeof(Model); i++) out.push_back(first + i);
    return out;
}

// Draws the model centred in the window and returns the pixels.
std::vector<uint8_t> drawAndRead(const Model* model) {
    const OVO* mesh = model->mesh;
    // The bounds start inside out, so the first vertex replaces both ends on each axis.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    // The offset counts floats, not bytes, because it is added to an index into the float array.
    // It stays 0 if no attribute is VA_POSITION.
    uint32_t pos = 0;
    for (uint32_t a = 0; a < mesh->attributeCount; a++)
        if (mesh->attributes[a].attribute == VA_POSITION) pos = mesh->attributes[a].offset;
    for (uint32_t v = 0; v < mesh->vertexCount; v++)
        for (int c = 0; c < 3; c++) {
            float x = mesh->vertices[(size_t)v * mesh->vertexSize + pos + c];
            lo[c] = x < lo[c] ? x : lo[c];
            hi[c] = x > hi[c] ? x : hi[c];
        }
    // r is the largest extent, and the view spans -r to r, twice that size. No half extent exceeds
    // r / 2, so after the 30 degree tilt the model reaches at most r / 2 * (cos 30 + sin 30),
    // about 0.68 r, and stays inside the picture.
    float r = 0;
    for (int c = 0; c < 3; c++) r = (hi[c] - lo[c]) > r ? hi[c] - lo[c] : r;
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-r, r, -r, r, -10 * r - 1, 10 * r + 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(30, 1, 0, 0);
    // OpenGL applies the last matrix call to the vertices first, so the model is moved to the
    // origin and then tilted about its own centre. Swapping the two calls would tilt it off
    // centre.
    glTranslatef(-(lo[0] + hi[0]) / 2, -(lo[1] + hi[1]) / 2, -(lo[2] + hi[2]) / 2);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    {
        // glFinish sits inside this scope so that drawing the driver has put off is completed
        // while driverBlocks still lives.
        DriverBlocks driverBlocks;
        modelVBODrawAll(model);
        glFinish();
    }
    // State the draw may leave on is switched off again, so that pictures taken one after another
    // start alike and can be compared byte for byte.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    // Four bytes for each of 64 * 64 pixels, 16384 in all. A row is 256 bytes, a multiple of any
    // GL pack alignment, so the rows follow each other without padding.
    std::vector<uint8_t> pixels(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// One window, one audio start and one load of textures, sounds, fonts and armatures serve the
// whole suite. Models are left out: each test that needs them loads and disposes them itself,
// because glVBOEnabled must be chosen before the load.
class Assets : public ::testing::Test {
protected:
    static inline std::string app;
    static inline char cwd[PATH_MAX];
    static inline std::vector<std::vector<uint8_t>> listPixels;  // per checked model, display-list path

    // The order matters: textures need the GL context of the open window, sounds need the audio
    // started, and the loads look for their folders under the working directory, so the chdir
    // comes before them.
    static void SetUpTestSuite() {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
        ASSERT_EQ(glfwInit(), 1);
        ASSERT_EQ(glfwOpenWindow(64, 64, 8, 8, 8, 8, 16, 0, GLFW_WINDOW), 1);
        audioInit();
        app = testdir::appFolder();
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(app.c_str()), 0) << app;
        ASSERT_EQ(failureOf(textureLoad), "");
        ASSERT_EQ(failureOf(soundLoad), "");
        ASSERT_EQ(failureOf(fontLoad), "");
        ASSERT_EQ(failureOf(armatureLoad), "");
    }
    // Owners go in the reverse order of their loads, and before audio and window are shut down, so
    // that samplers and GL textures are released while what they belong to still exists.
    static void TearDownTestSuite() {
        dispose(&armatureOwner);
        dispose(&fontOwner);
        dispose(&soundOwner);
        dispose(&textureOwner);
        audioTerminate();
        glfwTerminate();
        if (chdir(cwd) != 0) ADD_FAILURE() << cwd;
    }
    // A test may move to another folder and stop at a failed ASSERT before coming back, so each
    // test starts by returning to the app folder.
    void SetUp() override { ASSERT_EQ(chdir(app.c_str()), 0); }
};

// Models checked pixel for pixel across the two paths.
const char* const COMPARED[] = {"cardSlot", "freighter", "depositMarker"};

// A path is a list of identifiers ended by 0. A name whose identifier is 0 would make an empty
// path, so it gives nullptr without a lookup.
Model* modelNamed(const char* name) {
    int32_t path[2] = {kvrGetIdentifier(name), 0};
    return path[0] ? static_cast<Model*>(zefGetPtrA(&ZEF_TYPE_Models.head, &models, path)) : nullptr;
}

// Checks what must hold for a fully built model on either path. Display lists are expected in both
// cases; buffers and index offsets are expected with buffers true and must be absent otherwise.
void checkModels(bool buffers) {
    size_t withMaterial = 0, lists = 0;
    for (Model* m : allModels()) {
        ASSERT_NE(m->mesh, nullptr);
        ASSERT_NE(m->materials, nullptr);
        uint32_t n = m->mesh->primitiveListCount;
        lists += n;
        // A model without primitive lists has nothing to compile, so its listBase may stay 0.
        if (n) {
            EXPECT_NE(m->listBase, 0u) << m->mesh->disposable.name;
        }
        for (uint32_t i = 0; i < n; i++) {
            if (m->materials[i]) withMaterial++;
            // The default material stands for a name its library lacks, so finding it here means
            // that a mesh and its library disagree.
            EXPECT_NE(m->materials[i], &modelDefaultMaterial) << m->mesh->disposable.name << " list " << i;
        }
        if (buffers) {
            EXPECT_NE(m->vertexBuffer, 0u);
            EXPECT_NE(m->indexBuffer, 0u);
            ASSERT_NE(m->indexOffsets, nullptr);
            // All lists share one index buffer, and each offset is the byte position where its
            // list starts, at 4 bytes an index. Lists of 6 and 3 indices would start at 0 and 24.
            uintptr_t offset = 0;
            for (uint32_t i = 0; i < n; i++) {
                EXPECT_EQ(m->indexOffsets[i], offset);
                offset += (uintptr_t)m->mesh->primitiveLists[i].indexCount * 4;
            }
        } else {
            EXPECT_EQ(m->vertexBuffer, 0u);
            EXPECT_EQ(m->indexBuffer, 0u);
            EXPECT_EQ(m->indexOffsets, nullptr);
        }
    }
    // Without this, a catalogue with no lists at all would pass the next check as 0 == 0.
    EXPECT_GT(lists, 0u);
    EXPECT_EQ(withMaterial, lists);  // every generated list names a material of its library
}

}  // namespace

TEST_F(Assets, SoundsArmaturesAndFontsAreComplete) {
    // The sounds record is walked as a plain array, as models is: its size divided by the size of
    // one Sound gives the number of slots.
    Sound* first = reinterpret_cast<Sound*>(&sounds);
    size_t count = sizeof sounds / sizeof(Sound);
    EXPECT_EQ(count, 66u);
    for (size_t i = 0; i < count; i++) {
        ASSERT_NE(first[i].data, nullptr) << i;
        EXPECT_GT(first[i].data->clip->frames, 0u) << first[i].disp.name;
        EXPECT_EQ(first[i].disp.nameOwned, 1);
    }
    // The identifier is made from the bare member name, while the loaded sound keeps its file name
    // with the extension.
    int32_t bell[2] = {kvrGetIdentifier("bell"), 0};
    Sound* s = static_cast<Sound*>(zefGetPtrA(&ZEF_TYPE_Sounds.head, &sounds, bell));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->disp.name, "bell.wav");
    RestArmature* a = reinterpret_cast<RestArmature*>(&bvhs);
    for (size_t i = 0; i < sizeof bvhs / sizeof(RestArmature); i++) {
        EXPECT_GT(a[i].bones.count, 0u);
        EXPECT_NE(strstr(a[i].disposable.name, ".bvhs"), nullptr) << a[i].disposable.name;
    }
    // Volume tags reach the samplers (set on the audio side, so wait for it).
    struct {
        const char* member;
        float gain;
    } tagged[] = {{"afbrrun", 0.6f}, {"birds", 0.5f}, {"bell", 1.0f}};
    for (auto& t : tagged) {
        int32_t p[2] = {kvrGetIdentifier(t.member), 0};
        Sound* snd = static_cast<Sound*>(zefGetPtrA(&ZEF_TYPE_Sounds.head, &sounds, p));
        ASSERT_NE(snd, nullptr) << t.member;
        BaMachine* sampler = snd->data->sampler;
        EXPECT_TRUE(waitUntil([&] { return sampler->gainTarget == t.gain; })) << t.member;
        // If the wait ends without a match, this second check prints the gain that was found.
        EXPECT_FLOAT_EQ(sampler->gainTarget, t.gain) << t.member;
    }
    EXPECT_STREQ(armatureOwner.name, "armatureOwner");
    EXPECT_STREQ(soundOwner.name, "soundOwner");
}

// The volume is 100 unless the file name holds a tag of ".v", digits and a dot. The first good tag
// wins, so "click.v50.v80.ogg" gives 50. The v must be lower case, a tag in a folder name does not
// count, values above 100 are kept, and "v-5" is no tag.
TEST(SoundVolumeTag, NamesGiveVolumes) {
    struct {
        const char* name;
        double volume;
    } cases[] = {
        {"click.ogg", 100},     {"click.v35.ogg", 35},   {"click.v150.wav", 150},
        {"click.v50.v80.ogg", 50}, {"click.vx.ogg", 100}, {"click.v.ogg", 100},
        {"click.V50.ogg", 100}, {"dir.v20/click.ogg", 100}, {"dir/click.v20.OGG", 20},
        {"click.v-5.ogg", 100}, {"a.ogg", 100},          {".ogg", 100},
        {"click.p.v70.x.wav", 70},
    };
    for (auto& c : cases) EXPECT_EQ(soundNameVolume(c.name), c.volume) << c.name;
}

// Only Ogg Vorbis and WAV files become sounds: another file named for a
// member is refused before it is opened.
TEST(SoundLoad, OtherFileFormatsAreRefused) {
    struct Case {
        const char* relative;
        const char* file;
    } cases[] = {
        {"click.mp3", "sounds/click.mp3"},
        {"click.v80.flac", "sounds/click.v80.flac"},
        {"click", "sounds/click"},
        {"dir.wav/click.oga", "sounds/dir.wav/click.oga"},
    };
    for (const Case& c : cases) {
        // The slot starts zeroed, so a null data pointer afterwards shows that the refusal came
        // before anything was stored. The last case has ".wav" in its folder, which must not pass
        // for the file's extension.
        Sound slot = {};
        Thrown e = captureThrow([&] { loadSound(nullptr, &slot, nullptr, c.relative, c.file); });
        EXPECT_EQ(e.code, 0x100000u) << c.file;
        EXPECT_EQ(e.message, std::string("Unsupported file format for ") + c.relative) << c.file;
        EXPECT_EQ(slot.data, nullptr) << c.file;
    }
}

// Loads the models without buffers, checks them and keeps the pictures of
// the compared models in listPixels.
static void displayListPass(std::vector<std::vector<uint8_t>>& listPixels) {
    // The load reads this flag to choose its path, so it has to be cleared first.
    glVBOEnabled = 0;
    ASSERT_EQ(failureOf(modelLoad), "");
    EXPECT_STREQ(modelOwner.name, "modelOwner");
    checkModels(false);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    listPixels.clear();
    for (const char* name : COMPARED) {
        Model* m = modelNamed(name);
        ASSERT_NE(m, nullptr) << name;
        std::vector<uint8_t> px = drawAndRead(m);
        size_t lit = 0;
        // Counts pixels with any colour. At least 51 of the 4096 must be lit, since two blank
        // pictures would also compare equal when the buffer path is checked later.
        for (size_t i = 0; i < px.size(); i += 4) lit += px[i] || px[i + 1] || px[i + 2];
        EXPECT_GT(lit, 50u) << name;
        listPixels.push_back(px);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    dispose(&modelOwner);
    // Disposing the owner must empty each slot, which lets a later load in the same process start
    // afresh.
    for (Model* m : allModels()) EXPECT_EQ(m->mesh, nullptr);
}

TEST_F(Assets, ModelsWithDisplayLists) {
    std::vector<std::vector<uint8_t>> pixels;
    displayListPass(pixels);
}

TEST_F(Assets, ModelsWithVertexBuffers) {
    // The reference pictures are made here and not taken from the display list test, so this test
    // also works when run alone or first.
    displayListPass(listPixels);
    // Finding the extension sets glVBOEnabled and fills in the entry points. It has to follow the
    // display list pass, which clears the flag.
    ASSERT_EQ(failureOf(glVBOExtInit), "");
    ASSERT_EQ(glVBOEnabled, 1);
    ASSERT_NE(glVBOExt.glBufferDataARB, nullptr);
    ASSERT_EQ(failureOf(modelLoad), "");
    checkModels(true);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // A failed ASSERT inside displayListPass ends that helper but not this test, so the size check
    // catches a short list of pictures before the loop trusts it.
    ASSERT_EQ(listPixels.size(), sizeof COMPARED / sizeof *COMPARED);
    for (size_t i = 0; i < listPixels.size(); i++) {
        Model* m = modelNamed(COMPARED[i]);
        // The same picture from buffers as from display lists and client arrays.
        EXPECT_EQ(drawAndRead(m), listPixels[i]) << COMPARED[i];
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    dispose(&modelOwner);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glVBOEnabled = 0;  // the other tests choose their path themselves
}

// The start-up's load leaves every model's lists and buffers for later:
// one model built on its own when drawn first, the rest afterwards, or none
// when the models go before they were built.
TEST_F(Assets, ModelsBuiltAfterTheLoadDrawAsModelsBuiltAtOnce) {
    displayListPass(listPixels);
    ASSERT_EQ(failureOf(glVBOExtInit), "");
    ASSERT_EQ(failureOf(modelLoadDeferringBuilds), "");
    size_t withLists = 0;
    for (Model* m : allModels()) {
        ASSERT_NE(m->mesh, nullptr);
        ASSERT_NE(m->materials, nullptr);
        EXPECT_EQ(m->listBase, 0u) << m->mesh->disposable.name;
        EXPECT_EQ(m->vertexBuffer, 0u) << m->mesh->disposable.name;
        // Counts models, not lists: a model with no primitive list has no build to wait for and
        // must not appear among the pending ones.
        withLists += m->mesh->primitiveListCount > 0;
    }
    EXPECT_EQ(modelPendingBuilds(), withLists);
    // Drawn from buffers, a model needs no lists yet: they wait with the rest.
    Model* first = modelNamed(COMPARED[0]);
    ASSERT_NE(first, nullptr);
    modelBuild(first);
    // Keeping the buffer's name lets the second modelBuild show that it made no new one.
    const uint32_t buffer = first->vertexBuffer;
    modelBuild(first);  // once only
    EXPECT_NE(buffer, 0u);
    EXPECT_EQ(first->vertexBuffer, buffer);
    EXPECT_EQ(first->listBase, 0u);
    // The count follows display lists. The first model has its buffers by now but still lacks its
    // lists, so it remains pending.
    EXPECT_EQ(modelPendingBuilds(), withLists);
    EXPECT_EQ(drawAndRead(first), listPixels[0]);
    dispose(&modelOwner);
    // Builds still waiting must be dropped with the models, or a later modelBuildPending would
    // work on meshes that are gone.
    EXPECT_EQ(modelPendingBuilds(), 0u);

    // Without buffers the lists are what a draw calls.
    glVBOEnabled = 0;
    ASSERT_EQ(failureOf(modelLoadDeferringBuilds), "");
    // first is still valid after the dispose and the new load because it points to a static slot,
    // which the load has filled again.
    modelBuild(first);
    EXPECT_NE(first->listBase, 0u);
    EXPECT_EQ(first->vertexBuffer, 0u);
    // On this path modelBuild makes the lists themselves, so the model leaves the pending ones and
    // the count falls by one.
    EXPECT_EQ(modelPendingBuilds(), withLists - 1);
    EXPECT_EQ(drawAndRead(first), listPixels[0]);
    dispose(&modelOwner);
    EXPECT_EQ(modelPendingBuilds(), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // The entry points were found earlier in this test, so setting the flag is enough to return to
    // buffers.
    glVBOEnabled = 1;
    ASSERT_EQ(failureOf(modelLoadDeferringBuilds), "");
    modelBuild(first);  // its buffers first, then its lists with the others
    modelBuildPending();
    EXPECT_EQ(modelPendingBuilds(), 0u);
    // By now the first model has been built in two steps and the others in one, and all must meet
    // the same conditions as after a plain load.
    checkModels(true);
    for (size_t i = 0; i < listPixels.size(); i++)
        EXPECT_EQ(drawAndRead(modelNamed(COMPARED[i])), listPixels[i]) << COMPARED[i];
    // A plain load afterwards builds at once again.
    dispose(&modelOwner);
    ASSERT_EQ(failureOf(modelLoad), "");
    EXPECT_EQ(modelPendingBuilds(), 0u);
    checkModels(true);
    dispose(&modelOwner);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glVBOEnabled = 0;
}

// Every model's parsed arrays, by slot.
std::vector<std::string> modelArrays() {
    // Each string holds the counts, the raw vertex bytes, and each list's type with its raw index
    // bytes. Equal strings mean arrays equal bit for bit, a stricter test than comparing floats by
    // value.
    std::vector<std::string> out;
    for (Model* m : allModels()) {
        const OVO* o = m->mesh;
        std::string a = std::to_string(o->vertexCount) + "/" + std::to_string(o->vertexSize) + " ";
        // vertexSize counts floats, hence the sizeof(float). The explicit length keeps zero bytes,
        // which would otherwise end the text.
        a.append(reinterpret_cast<const char*>(o->vertices), (size_t)o->vertexCount * o->vertexSize * sizeof(float));
        for (uint32_t i = 0; i < o->primitiveListCount; i++) {
            const OVOPrimitiveList& l = o->primitiveLists[i];
            a += " " + std::to_string(l.type) + ":";
            a.append(reinterpret_cast<const char*>(l.indices), (size_t)l.indexCount * sizeof *l.indices);
        }
        out.push_back(a);
    }
    return out;
}

// The models parsed ahead (while the window opens) are the models the load
// reads itself, and a file that does not parse fails the load the same way.
TEST_F(Assets, ModelsParsedAheadAreTheModelsReadInTurn) {
    glVBOEnabled = 0;
    ASSERT_EQ(failureOf(modelLoad), "");
    const std::vector<std::string> read = modelArrays();
    dispose(&modelOwner);
    // Parsing ahead starts in the folder that the load will use. The load that follows takes the
    // results, and its models must match those read in turn.
    modelParseAheadBegin();
    ASSERT_EQ(failureOf(modelLoad), "");
    checkModels(false);
    // Compared as a plain bool, so that a failure does not print the raw arrays.
    EXPECT_TRUE(modelArrays() == read);
    dispose(&modelOwner);
    modelParseAheadEnd();  // nothing is left to drop

    // The process id keeps runs at the same time apart, and the removal clears what an earlier
    // process with the same id may have left.
    const std::string root = testing::TempDir() + "kvr_models_" + std::to_string(getpid());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // The loads use paths relative to the working directory, so a copied models folder and a chdir
    // are enough to feed them a broken mesh without touching the real assets.
    std::filesystem::copy(app + "/models", root + "/models", std::filesystem::copy_options::recursive);
    std::string broken;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root + "/models"))
        if (e.path().extension() == ".ovo" && broken.empty()) broken = e.path();
    ASSERT_FALSE(broken.empty());
    writeFile(broken, "VERTICES 1\nnot a vertex\n");
    ASSERT_EQ(chdir(root.c_str()), 0);
    // The message of the ordinary load is the reference. The models are disposed after the failure
    // too, so the second attempt starts from the same state.
    const std::string plain = failureOf(modelLoad);
    dispose(&modelOwner);
    // This must come after the chdir, or the intact files would be parsed. A parse error met ahead
    // has to surface from modelLoad, with the same message.
    modelParseAheadBegin();
    const std::string ahead = failureOf(modelLoad);
    dispose(&modelOwner);
    EXPECT_NE(plain, "");
    EXPECT_EQ(ahead, plain);
    ASSERT_EQ(chdir(app.c_str()), 0);
    std::filesystem::remove_all(root);
}

TEST_F(Assets, BufferedBuilderUploadsAtDrawAndGrowsByDoubling) {
    ASSERT_EQ(failureOf(glVBOExtInit), "");
    // Three floats take 12 bytes and four colour bytes take 4, giving the stride of 16 that struct
    // V has to match.
    MeshAttribute layout[2] = {{VA_POSITION, 3, DT_FLOAT, 0, nullptr}, {VA_COLOR, 4, DT_UNSIGNED_BYTE, 0, nullptr}};
    VBOModelBuilder* b = vboModelBuilderNewLN(LOC, PT_TRIANGLES, 4, 2, layout);
    ASSERT_NE(b->buffer, 0u);
    size_t stride = b->builder.vertices.elementSize;
    EXPECT_EQ(b->bufferCapacity, 4 * stride);
    EXPECT_EQ(b->dirty, 1);
    vboMBRender(b);  // empty: nothing drawn, the mark stays
    EXPECT_EQ(b->dirty, 1);
    struct V {
        float p[3];
        uint8_t c[4];
    };
    static_assert(sizeof(V) == 16);
    ASSERT_EQ(stride, sizeof(V));
    // Five vertices are one more than the builder was made for, which forces its buffer to grow at
    // the next upload.
    for (int i = 0; i < 5; i++) {
        V v = {{(float)(i % 3) - 1, (float)(i / 3), 0}, {255, 0, 0, 255}};
        vboMBVertexA(b, &v);
    }
    // Adding vertices does not clear the mark; the upload is left to the render or to
    // vboMBValidate.
    EXPECT_EQ(b->dirty, 1);
    {
        DriverBlocks driverBlocks;
        vboMBRender(b);
        glFinish();
    }
    EXPECT_EQ(b->dirty, 0);
    EXPECT_EQ(b->bufferCapacity, 8 * stride);  // max(5, 2 * 4) vertices
    // With the 5 already there this makes 17 vertices. Doubling the capacity of 8 gives just 16,
    // so the number needed decides the new size.
    for (int i = 0; i < 12; i++) {
        V v = {{0, 0, 0}, {0, 255, 0, 255}};
        vboMBVertexA(b, &v);
    }
    // Uploads without drawing, so the growth can be checked by itself.
    vboMBValidate(b);
    EXPECT_EQ(b->bufferCapacity, 17 * stride);  // max(17, 16)
    vboMBClear(b);
    EXPECT_EQ(b->dirty, 1);
    {
        DriverBlocks driverBlocks;
        vboMBRender(b);
        glFinish();
    }
    EXPECT_EQ(b->dirty, 1);  // nothing to draw, nothing uploaded
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    dispose(&b->builder.disposable);

    // Without buffers: the plain builder.
    glVBOEnabled = 0;
    // The builder looks at glVBOEnabled when it is made, so the flag has to be cleared before this
    // call.
    VBOModelBuilder* plain = vboModelBuilderNewLN(LOC, PT_TRIANGLES, 4, 2, layout);
    EXPECT_EQ(plain->buffer, 0u);
    V v = {{0, 0, 0}, {0, 0, 255, 255}};
    vboMBVertexA(plain, &v);
    // With no buffer there is nothing to bring up to date, so adding a vertex sets no mark.
    EXPECT_EQ(plain->dirty, 0);
    {
        DriverBlocks driverBlocks;
        vboMBRender(plain);
        glFinish();
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    dispose(&plain->builder.disposable);
}

// A faulty line is reported on stderr and reading goes on with the next one, so a single file can
// hold every fault beside good materials.
TEST_F(Assets, MaterialLibraryFile) {
    std::string dir = "/tmp/kvr_mtl_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    std::string file = dir + "/t.mtl";
    writeFile(file,
              "   \n"
              "Kd 1 1 1\n"
              "newmtl glass.ds\n"
              "map_Ks whatever\n"
              "map_dx\n"
              "newmtl plain # comment\n"
              "newmtl dup\n"
              "Kd 1 1\n"
              "newmtl dup\r\n"
              "map_Kd icons/cog\r\n"
              "map_d a\n"
              "Ns 500 # shiny\n"
              "Ks 0.25 0.25 0.25 junk\n"
              "d 0.5x\n"
              "newmtl missingTex\n"
              "map_Kd icons/noSuchThing\n"
              "newmtl last\n"
              "Kd 0.25 1 0\n"
              "d 0.5\n");
    int32_t root[1] = {0};
    Mtllib lib;
    testing::internal::CaptureStderr();
    mtllibInit(&lib, root, "t.mtl", file.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(lib.disposable.name, "t.mtl");
    // There are six newmtl lines but five materials: the second "dup" is reported and adds no new
    // entry, and the settings below it still reach the material found under that name.
    EXPECT_EQ(lib.materials.count, 5u);  // glass.ds, "plain ", dup, missingTex, last
    Material* glass = mtllibGet(&lib, "glass.ds");
    ASSERT_NE(glass, nullptr);
    // The ".ds" ending of the name makes the material double sided. "map_dx" is not "map_d", so
    // alpha testing stays off.
    EXPECT_EQ(glass->doubleSided, 1);
    EXPECT_EQ(glass->specularMap, 1);
    EXPECT_EQ(glass->alphaTest, 0);
    EXPECT_NE(mtllibGet(&lib, "plain "), nullptr);  // the name as written, up to the comment
    Material* dup = mtllibGet(&lib, "dup");
    ASSERT_NE(dup, nullptr);
    int32_t cog[3] = {KVR_ID_icons, kvrGetIdentifier("cog"), 0};
    EXPECT_EQ(dup->texture, zefGetPtrA(&ZEF_TYPE_Textures.head, &tex, cog));
    EXPECT_EQ(dup->alphaTest, 1);
    // The Ns value of 500 comes out as 64, within the limit of 128 that GL sets for shininess.
    EXPECT_FLOAT_EQ(dup->shininess, 64.0f);
    EXPECT_FLOAT_EQ(dup->diffuse[3], 1.0f);        // "0.5x" is no number
    EXPECT_FLOAT_EQ(dup->specular[0], 0.5f);       // sqrt(0.25) * 1, read before the fault
    // A texture that cannot be found leaves the material in the library without one.
    EXPECT_EQ(mtllibGet(&lib, "missingTex")->texture, nullptr);
    Material* last = mtllibGet(&lib, "last");
    ASSERT_NE(last, nullptr);
    EXPECT_FLOAT_EQ(last->diffuse[0], 0.25f);  // sqrt(0.25) * 0.5
    EXPECT_FLOAT_EQ(last->diffuse[1], 0.5f);
    EXPECT_FLOAT_EQ(last->diffuse[2], 0.0f);
    EXPECT_FLOAT_EQ(last->diffuse[3], 0.5f);
    // Some entries are the kind of fault and others the rest of the offending line, so the reports
    // must quote the text as well as name the problem.
    for (const char* line : {"Parameter before newmtl in", "Duplicate material in", "Expected RGB in",
                             ": 1 1\n", ": 0.25 0.25 0.25 junk\n", "Failed to parse float in",
                             "Failed to look up texture for mtllib"})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    EXPECT_EQ(err.find("   \n"), std::string::npos);  // blank lines are no parameters

    // Applying: only what differs is switched.
    MtlState state = {};
    // Culling is switched on first, so that the double-sided material has something to turn off
    // and the reset something to restore.
    glEnable(GL_CULL_FACE);
    mtlApply(dup, &state);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    // The same state is passed on, so switching from dup to glass must undo the texture and the
    // alpha test that dup turned on.
    mtlApply(glass, &state);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    mtlReset(&state);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    dispose(&lib.disposable);

    writeFile(file, "# nothing\n");
    // lib is set up again after its dispose. A file with nothing but a comment is valid and gives
    // an empty library.
    mtllibInit(&lib, root, "e.mtl", file.c_str());
    EXPECT_EQ(lib.materials.count, 0u);
    dispose(&lib.disposable);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

namespace {

// Pixels of many colours and alphas, so the file is 8-bit RGBA as the
// normal textures are.
void writePng(const std::string& path, uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (uint8_t)(i * 7 + i / 5);
    LodePNGState state;
    lodepng_state_init(&state);
    // Left on, auto_convert lets the encoder pick a smaller colour type that fits the pixels; off,
    // the file keeps the RGBA format with 8 bits set below.
    state.encoder.auto_convert = 0;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    unsigned char* out = nullptr;
    size_t size = 0;
    unsigned error = lodepng_encode(&out, &size, rgba.data(), w, h, &state);
    lodepng_state_cleanup(&state);
    // Saving is skipped after a failed encode, and error carries whichever step failed. The output
    // buffer is freed in either case, as freeing null does nothing.
    if (!error) error = lodepng_save_file(out, size, path.c_str());
    free(out);
    ASSERT_EQ(error, 0u) << path;
}

// One colour: the encoder writes a 1-bit palette image, which the texture
// upload cannot take.
void writeOneBitPng(const std::string& path) {
    // All bytes are 200, so the picture holds a single colour, and lodepng_encode32_file picks the
    // colour type by itself.
    std::vector<uint8_t> rgba(8 * 8 * 4, 200);
    ASSERT_EQ(lodepng_encode32_file(path.c_str(), rgba.data(), 8, 8), 0u) << path;
}

Tex* texAt(const char* folder, const char* name) {
    int32_t p[3] = {kvrGetIdentifier(folder), kvrGetIdentifier(name), 0};
    return static_cast<Tex*>(zefGetPtrA(&ZEF_TYPE_Textures.head, &tex, p));
}

// Finds the patcher's record by the address of the texture, or gives nullptr when that texture has
// none. The records exist between the patcher's init and its dispose.
HiresTexture* recordOf(Tex* t) {
    for (size_t i = 0; i < hiresTextureCount; i++)
        if (hiresTextures[i].tex == t) return &hiresTextures[i];
    return nullptr;
}

}  // namespace

TEST(HiresLevel, OfScale) {
    // Each level starts at its own scale: 1.1 gives 1, 1.3 gives 2, 1.5 gives 3 and 1.75 gives 4.
    // A scale between two starts takes the lower level, so 1.25 gives 1; below 1.1, negatives
    // included, it is 0, and above 1.75 it stays 4.
    struct {
        double scale;
        uint32_t level;
    } cases[] = {{0.75, 0}, {1.0, 0}, {1.09, 0}, {1.1, 1}, {1.25, 1}, {1.3, 2},
                 {1.5, 3},  {1.75, 4}, {2.0, 4}, {8.0, 4}, {-3.0, 0}};
    for (auto& c : cases) EXPECT_EQ(hiresLevelOfScale(c.scale), c.level) << c.scale;
}

TEST_F(Assets, PatcherFollowsUiScaleAndReadsEachFileOnce) {
    std::string dir = "/tmp/kvr_hires_" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p '" + dir + "/hires/icons' '" + dir + "/hires/particles' '" + dir + "/user'").c_str()), 0);
    // The number after ".z" is the level a file serves. cog has level 3 alone and smoke has levels
    // 1 and 2, so the scale changes below show both a substitute and an exact match.
    writePng(dir + "/hires/icons/cog.z3.png", 32, 32);
    writePng(dir + "/hires/particles/smoke.z1.png", 256, 64);
    writePng(dir + "/hires/particles/smoke.z2.png", 512, 128);
    // The text begins with the PNG signature, so a check of the signature alone would accept it.
    writeFile(dir + "/hires/icons/anger.z1.png", "\x89PNG\r\n\x1a\nnot really a png");
    writeOneBitPng(dir + "/hires/icons/advisor.z1.png");
    // Both folders are globals used by the rest of the program, so they are kept here and put back
    // at the end.
    char* savedApp = appDir;
    char* savedUser = userDir;
    appDir = strdup(dir.c_str());
    userDir = strClnL(LOC, (dir + "/user").c_str());
    double savedScale = kvrOptions.uiScale;

    Tex* cog = texAt("icons", "cog");
    Tex* smoke = texAt("particles", "smoke");
    Tex* anger = texAt("icons", "anger");
    ASSERT_TRUE(cog && smoke && anger);
    int32_t smokePath[3] = {kvrGetIdentifier("particles"), kvrGetIdentifier("smoke"), 0};
    Sprite* cells = static_cast<Sprite*>(zefGetPtrA(&ZEF_TYPE_Sprites.head, &spr, smokePath));
    // A copy of four sprite cells. Their sizes must not change while the texture behind them grows
    // and shrinks, or sprites would be drawn at another size.
    std::vector<Sprite> before(cells, cells + 4);

    Disposable root;
    // The patcher hangs on this local owner, so disposing root ends it without touching the owners
    // shared by the suite.
    disposableInitL(LOC, &root, nullptr);
    kvrOptions.uiScale = 1.2;  // level 1
    testing::internal::CaptureStderr();
    std::string error;
    // The init takes an argument, so failureOf cannot call it and the same pattern is written out.
    TRY {
        kvrResolutionPatcherInit(&root);
    } CATCH(EXC_ANY) {
        error = exceptionCurrent()->message;
    } END_TRY
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(error, "");
    // Five files but four textures: the two smoke files share one record.
    EXPECT_EQ(hiresTextureCount, 4u);
    EXPECT_EQ(hiresLevel, 1u);
    // The corrupt file is reported and tried once; the texture keeps its pixels.
    EXPECT_NE(err.find("Failed to read high resolution texture hires/icons/anger.z1.png"), std::string::npos) << err;
    EXPECT_EQ(anger->size.x, 16);
    // Dropping the path of a file that failed is what keeps a later refresh from trying it again.
    EXPECT_EQ(recordOf(anger)->paths[1], nullptr);
    Tex* advisor = texAt("icons", "advisor");
    EXPECT_NE(err.find("Failed to read high resolution texture hires/icons/advisor.z1.png"), std::string::npos);
    EXPECT_EQ(advisor->size.x, 16);
    EXPECT_EQ(recordOf(advisor)->images[1], nullptr);
    // No level 1 or 2 for cog: the larger level 3 stands in.
    EXPECT_EQ(cog->size.x, 32);
    EXPECT_EQ(smoke->size.x, 256);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(cells[i].width, before[i].width);
        EXPECT_EQ(cells[i].height, before[i].height);
        EXPECT_EQ(cells[i].tex, smoke);
    }

    // Every file tried is gone from disk now: switching levels must use what was read.
    ASSERT_EQ(system(("rm -f '" + dir + "/hires/icons/cog.z3.png' '" + dir + "/hires/particles/smoke.z1.png'").c_str()), 0);
    kvrOptions.uiScale = 1.0;
    // One capture covers all the scale changes, so a second attempt at a refused file would show
    // up as "Failed" below.
    testing::internal::CaptureStderr();
    kvrResolutionPatcherRefresh();
    EXPECT_EQ(cog->size.x, 16);  // normal pixels again from images
    EXPECT_EQ(smoke->size.x, 128);
    kvrOptions.uiScale = 1.2;
    kvrResolutionPatcherRefresh();
    EXPECT_EQ(cog->size.x, 32);
    EXPECT_EQ(smoke->size.x, 256);
    kvrOptions.uiScale = 1.3;  // level 2: smoke's file is read now
    kvrResolutionPatcherRefresh();
    EXPECT_EQ(smoke->size.x, 512);
    // The smallest level at or above the wanted one is used: for level 2 smoke has its own file,
    // while cog still takes its level 3.
    EXPECT_EQ(cog->size.x, 32);
    kvrOptions.uiScale = 2.0;  // level 4: none has it
    kvrResolutionPatcherRefresh();
    // Lower levels do not stand in for higher ones. At level 4 the level 3 file of cog is passed
    // over and the normal 16 pixels return.
    EXPECT_EQ(cog->size.x, 16);
    EXPECT_EQ(smoke->size.x, 128);
    EXPECT_EQ(anger->size.x, 16);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Failed"), std::string::npos) << err;
    for (int i = 0; i < 4; i++) EXPECT_EQ(cells[i].width, before[i].width);

    kvrOptions.uiScale = savedScale;
    dispose(&root);  // disposes the patcher and its images
    EXPECT_EQ(hiresTextures, nullptr);
    // appDir came from strdup and userDir from strClnL, so each goes back through its own release
    // call before the saved pointers return.
    free(appDir);
    ofree(LOC, userDir);
    appDir = savedApp;
    userDir = savedUser;
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

namespace {

// A one-triangle mesh per list with the given metadata and lists.
std::string meshText(const std::string& metadata, int metadataCount, const std::string& lists, int listCount) {
    // The groups are fixed, so a list can name them by index: 0 is wood, 1 is paper and 2 is a
    // name the library lacks. The two counts must match the number of lines and lists passed in.
    std::string t = "METADATA " + std::to_string(metadataCount) + "\n" + metadata +
                    "PRIMITIVE_GROUPS 3\nwood\npaper\nnoSuchMaterial\n"
                    "VERTICES [v:3] 3\n0 0 0\n1 0 0\n0 1 0\n"
                    "PRIMITIVE_LISTS " + std::to_string(listCount) + "\n" + lists;
    return t;
}

// The pointers lead to materials of the loaded libraries or to modelDefaultMaterial and own
// nothing, so they have to be compared before modelOwner is disposed.
struct Resolved {
    std::vector<const Material*> materials;
    std::string err;
};

Resolved resolve(const std::string& text) {
    Resolved out;
    // ovoInit gets a writable buffer ended by 0, so the text is copied. The buffer is declared
    // before the mesh and outlives it.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    OVO mesh;
    ovoInit(&mesh, buffer.data());
    mesh.disposable.name = "cardSlot.ovo";  // the relative name gives the folder for the lookup
    // The entries start as a value that is neither null nor a real material, so one left unwritten
    // by the resolver cannot pass for a result. The extra entry keeps the array from being empty
    // for a mesh without lists.
    std::vector<Material*> materials(mesh.primitiveListCount + 1, reinterpret_cast<Material*>(1));
    testing::internal::CaptureStderr();
    modelMaterialsResolve(materials.data(), &mesh);
    out.err = testing::internal::GetCapturedStderr();
    out.materials.assign(materials.begin(), materials.begin() + mesh.primitiveListCount);
    dispose(&mesh.disposable);
    return out;
}

}  // namespace

TEST_F(Assets, MaterialsOfAMesh) {
    glVBOEnabled = 0;
    // The resolver looks libraries up among the loaded ones, so the models and their libraries
    // have to be present first.
    ASSERT_EQ(failureOf(modelLoad), "");
    int32_t libPath[2] = {kvrGetIdentifier("cardSlot"), 0};
    Mtllib* lib = static_cast<Mtllib*>(zefGetPtrA(&ZEF_TYPE_Mtllibs.head, &mtllibs, libPath));
    ASSERT_NE(lib, nullptr);
    // The lists name groups 1 and 0, then 2, then 0. The last has no indices and still must get
    // its material.
    const std::string lists = "TRIANGLES [1 0] 3\n0 1 2\nTRIANGLES [2] 3\n0 1 2\nTRIANGLES [0] 0\n";

    // A mesh that names no library is valid: its materials are null and nothing is reported.
    Resolved r = resolve(meshText("", 0, lists, 3));
    EXPECT_EQ(r.materials, (std::vector<const Material*>{nullptr, nullptr, nullptr}));
    EXPECT_EQ(r.err, "");

    // A library that cannot be found gives the same nulls but is reported. The default material is
    // kept for a found library that lacks a name.
    r = resolve(meshText("mtllib: noSuchLibrary.mtl\n", 1, lists, 3));
    EXPECT_EQ(r.materials, (std::vector<const Material*>{nullptr, nullptr, nullptr}));
    EXPECT_NE(r.err.find("Error looking up materials for mesh cardSlot.ovo: noSuchLibrary.mtl"), std::string::npos)
        << r.err;

    r = resolve(meshText("mtllib: cardSlot.mtl\n", 1, lists, 3));
    // The first group listed names the material; a name the library lacks gets the default.
    EXPECT_EQ(r.materials, (std::vector<const Material*>{mtllibGet(lib, "paper"), &modelDefaultMaterial,
                                                         mtllibGet(lib, "wood")}));
    EXPECT_NE(r.err.find("Missing material 1 for mesh cardSlot.ovo: noSuchMaterial"), std::string::npos) << r.err;
    dispose(&modelOwner);
}
