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
struct Seen {
    size_t pending;      // model builds left
    GLint houseWidth;    // the first house texture's, 0 while unpainted
    GLint groundWidth;   // the ground texture's, 0 while unsent
    size_t uploads;      // texture uploads left
    bool fontRead;       // the SoundFont's read begun
};
// Each side starts as what would fail its checks, should the loop never look.
struct Deferred {
    Seen before{0, -1, -1, 0, true}, after{1, 0, 0, 1, false};
    bool fontLoaded = false;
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

Seen seenNow(void) {
    return Seen{modelPendingBuilds(), houseTextureWidth(), groundWidth(), textureCountPending(), midiReadStarted()};
}

void finishInTheLoop(void) {
    deferred.before = seenNow();
    kvrStartUpFinish();
    deferred.after = seenNow();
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
    EXPECT_GT(deferred.before.pending, 0u);
    EXPECT_EQ(deferred.before.houseWidth, 0);
    EXPECT_EQ(deferred.after.pending, 0u);
    EXPECT_GT(deferred.after.houseWidth, 0);
    EXPECT_EQ(deferred.before.groundWidth, 0) << "the menu does not draw the ground";
    EXPECT_GT(deferred.before.uploads, 0u);
    EXPECT_EQ(deferred.after.groundWidth, tex.ground.size.x);
    EXPECT_EQ(deferred.after.uploads, 0u);
    EXPECT_FALSE(deferred.before.fontRead) << "the menu plays no music";
    EXPECT_TRUE(deferred.after.fontRead);
    EXPECT_TRUE(deferred.fontLoaded);
    EXPECT_EQ(deferred.laterRuns, 1) << "after the first frame the work is done at once";
    kvrStartUpLater([] { deferred.laterRuns++; });
    EXPECT_EQ(deferred.laterRuns, 2) << "outside a run too";
    std::filesystem::remove_all(testdir::appFolder() + "/user/deferred");
}

}  // namespace
