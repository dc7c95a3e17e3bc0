// The start-up's work left for after the first menu frame, in a whole
// start-up in process. Apart from StartUpTest.cpp: X11's Window is not the
// game's.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "GL/Texture.h"
#include "MIDI.h"
#include "Main.h"
#include "res/ModelLoad.h"
#include "res/ResourceLoader.h"
#include "res/Textures.h"
#include "structures/House.h"

#include "SelfDir.h"

namespace {

// What the start-up leaves for after the first frame: in a run, the main
// loop's place sees the models unbuilt, the house colours unpainted and the
// textures the menu does not draw (the ground's) not sent and the SoundFont
// not read until kvrStartUpFinish, then everything; after the run, nothing
// is put off.
struct Deferred {
    size_t pendingBefore = 0, pendingAfter = 1;
    GLint widthBefore = -1, widthAfter = 0;
    GLint groundBefore = -1, groundAfter = 0;
    size_t uploadsBefore = 0, uploadsAfter = 1;
    bool fontReadBefore = true, fontReadAfter = false, fontLoaded = false;
    int laterRuns = 0;
};
Deferred deferred;

// Through the name alone: a use of the texture would send it.
GLint groundWidth(void) {
    glBindTexture(GL_TEXTURE_2D, tex.ground.glName);
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, 0);
    return width;
}

GLint houseTextureWidth(void) {
    texBind(&kvrHouseTypes[0].textures[0]);
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
}

void finishInTheLoop(void) {
    deferred.pendingBefore = modelPendingBuilds();
    deferred.widthBefore = houseTextureWidth();
    deferred.groundBefore = groundWidth();
    deferred.uploadsBefore = textureCountPending();
    deferred.fontReadBefore = midiReadStarted();
    kvrStartUpFinish();
    deferred.pendingAfter = modelPendingBuilds();
    deferred.widthAfter = houseTextureWidth();
    deferred.groundAfter = groundWidth();
    deferred.uploadsAfter = textureCountPending();
    deferred.fontReadAfter = midiReadStarted();
    midiWait();
    deferred.fontLoaded = midiConfig.soundFont != nullptr;
    kvrStartUpFinish();  // nothing more to do
    kvrStartUpLater([] { deferred.laterRuns++; });
}

TEST(StartUp, LeavesModelBuildsTextureUploadsHouseColoursAndTheSoundFontUntilItsFirstFrame) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(testdir::appFolder().c_str()), 0);
    const char* words[] = {"kelvarin", "nosteam", "nolog", "user", "deferred"};
    deferred = Deferred{};
    testing::internal::CaptureStdout();
    int code = kvrRun(5, const_cast<char**>(words), finishInTheLoop);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(code, 0) << out;
    EXPECT_GT(deferred.pendingBefore, 0u);
    EXPECT_EQ(deferred.widthBefore, 0);
    EXPECT_EQ(deferred.pendingAfter, 0u);
    EXPECT_GT(deferred.widthAfter, 0);
    EXPECT_EQ(deferred.groundBefore, 0) << "the menu does not draw the ground";
    EXPECT_GT(deferred.uploadsBefore, 0u);
    EXPECT_EQ(deferred.groundAfter, tex.ground.size.x);
    EXPECT_EQ(deferred.uploadsAfter, 0u);
    EXPECT_FALSE(deferred.fontReadBefore) << "the menu plays no music";
    EXPECT_TRUE(deferred.fontReadAfter);
    EXPECT_TRUE(deferred.fontLoaded);
    EXPECT_EQ(deferred.laterRuns, 1) << "after the first frame the work is done at once";
    kvrStartUpLater([] { deferred.laterRuns++; });
    EXPECT_EQ(deferred.laterRuns, 2) << "outside a run too";
    std::filesystem::remove_all(testdir::appFolder() + "/user/deferred");
}

}  // namespace
