// MIDI start-up and music playlists: reading, volume lines, shuffle, and
// playing entries by their extension through the music interface.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../../ruxe/test/sound/SoundSupport.h"
#include "Audio.h"
#include "Directories.h"
#include "MIDI.h"
#include "Memory.h"
#include "Struts.h"
#include "res/Playlist.h"

#include "WaitSupport.h"

namespace {

using namespace std::chrono_literals;

void writeText(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

struct Entry {
    std::string path;
    float volume;
};

// Copies the paths and volumes out, so the result can still be compared after the playlist is
// disposed.
std::vector<Entry> entriesOf(KVRPlaylist* pl) {
    std::vector<Entry> v;
    for (size_t i = 0; i < pl->entries.count; i++) {
        auto* e = static_cast<PlaylistEntry*>(pl->entries.slots[i].v);
        v.push_back({playlistEntryPath(e), e->volume});
    }
    return v;
}

// Makes the n-th engine allocation from now fail (1-based).
struct FailingAlloc {
    // The hooks are plain functions without an object, so the saved allocators and the countdown
    // are static. Only one FailingAlloc can be in use at a time.
    static inline void* (*m)(Location, size_t);
    static inline void* (*c)(Location, size_t);
    static inline void* (*r)(Location, void*, size_t);
    static inline long left;
    // Fails exactly once. With left at 2, the first call brings it to 1 and succeeds, the second
    // reaches 0 and fails, and later ones go negative and succeed, so clean-up code can allocate
    // again.
    static bool fail() { return --left == 0; }
    static void* fm(Location l, size_t n) { return fail() ? nullptr : m(l, n); }
    static void* fc(Location l, size_t n) { return fail() ? nullptr : c(l, n); }
    // A resize to 0 bytes is passed on without being counted, since the size is tested before
    // fail() runs.
    static void* fr(Location l, void* b, size_t n) { return n && fail() ? nullptr : r(l, b, n); }
    explicit FailingAlloc(long n) {
        // The originals must be saved before the hooks go in, or the hooks would end up calling
        // themselves.
        m = omalloc, c = ocalloc, r = orealloc;
        left = n;
        omalloc = fm, ocalloc = fc, orealloc = fr;
    }
    ~FailingAlloc() { omalloc = m, ocalloc = c, orealloc = r; }
};

// The tests share one audio start-up and one temporary application directory. The globals appDir
// and userDir point into it for the length of the suite, and each test has to leave no SoundFont
// behind for the next.
class MidiAndPlaylists : public testing::Test {
protected:
    static inline std::string dir;  // the application directory: music/ and user/
    static inline char* savedAppDir;
    static inline char* savedUserDir;
    static inline char savedCwd[4096];
    static void SetUpTestSuite() {
        audioInit();
        dir = tempPath("app");
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/music").c_str(), 0700);
        mkdir((dir + "/user").c_str(), 0700);
        // Playing an entry changes the working directory, so the starting one is kept for the
        // tests and the teardown to return to.
        ASSERT_NE(getcwd(savedCwd, sizeof savedCwd), nullptr);
        savedAppDir = appDir;
        savedUserDir = userDir;
        // The two strings come from different allocators: appDir from strdup, released with free,
        // and userDir from the engine, released with ofree. The teardown has to keep them paired.
        appDir = strdup(dir.c_str());
        userDir = strClnL(LOC, (dir + "/user").c_str());
    }
    static void TearDownTestSuite() {
        audioTerminate();
        // The suite's own strings are released before the saved pointers return; in the other
        // order the saved ones would be freed.
        free(appDir);
        ofree(LOC, userDir);
        appDir = savedAppDir;
        userDir = savedUserDir;
        // A test may have left the process inside the directory that is about to be removed, so it
        // moves out first.
        if (chdir(savedCwd) != 0) ADD_FAILURE() << savedCwd;
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    // Runs after every test, loaded SoundFont or not, because later tests expect
    // midiConfig.soundFont to start out null.
    void TearDown() override { midiUninit(); }
    std::string music(const char* name) { return dir + "/music/" + name; }
};

}  // namespace

TEST_F(MidiAndPlaylists, MidiInitFailsWithoutTheSoundFont) {
    Caught c = catchOf([] { midiInit("music/soundfont.sf2", 36, 44100, 1.0f, 1); });
    EXPECT_EQ(c.code, 0xF0u);
    EXPECT_EQ(c.message, "Failed to load music/soundfont.sf2");
    EXPECT_EQ(midiConfig.soundFont, nullptr);
}

TEST_F(MidiAndPlaylists, MidiInitSetsTheFormatAndPlaysFiles) {
    midiInit(SOUNDFONT_PATH, 36, 44100, 1.0f, 1);
    ASSERT_NE(midiConfig.soundFont, nullptr);
    EXPECT_EQ(midiConfig.maxVoices, 36);
    EXPECT_EQ(midiFormat.channels, 2u);
    EXPECT_EQ(midiFormat.sampleRate, 44100.0);
    EXPECT_EQ(midiFormat.encoding, AUDIO_ENCODING_FLOAT32);
    // Two channels of 4-byte floats make 8 bytes per frame.
    EXPECT_EQ(midiFormat.bytesPerFrame, 8u);
    std::string song = music("loop.mid");
    writeFile(song, midiNote(250));
    midiPlayFile(song.c_str(), true);
    // The wait is meant to outlast one pass of the song, so music that is still playing must have
    // started over.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(musicIsPlaying());  // the stream loops
    EXPECT_FALSE(musicLooping);     // ... the sampler does not
    musicStop();
    EXPECT_FALSE(musicIsPlaying());
}

// Start-up reads the SoundFont on a thread of its own: a missing file fails
// at once, a file that does not load fails when the load is waited for, with
// midiInit's text either way; a good one arrives as midiInit puts it, read
// from the folder it was named in even when the current folder changes.
TEST_F(MidiAndPlaylists, TheSoundFontLoadedInTheBackgroundFailsAndArrivesAsMidiInitDoes) {
    Caught missing = catchOf([] { midiInitBegin("music/soundfont.sf2", 36, 44100, 1.0f, 1); });
    EXPECT_EQ(missing.code, 0xF0u);
    EXPECT_EQ(missing.message, "Failed to load music/soundfont.sf2");
    // A begin that throws leaves no load pending, so there is none to report as ended.
    EXPECT_FALSE(midiLoadEnded());

    // The file exists, so midiInitBegin accepts it; only the loading thread finds the content bad,
    // and midiWait passes that fault to the caller.
    writeText(music("broken.sf2"), "RIFF not a sound font");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    midiInitBegin("music/broken.sf2", 36, 44100, 1.0f, 1);
    Caught broken = catchOf([] { midiWait(); });
    EXPECT_EQ(broken.code, 0xF0u);
    EXPECT_EQ(broken.message, "Failed to load music/broken.sf2");
    ASSERT_EQ(chdir(savedCwd), 0);
    EXPECT_EQ(midiConfig.soundFont, nullptr);
    // The first wait handed over the fault and cleared it, so a second wait has nothing to throw
    // and the code stays 0.
    EXPECT_EQ(catchOf([] { midiWait(); }).code, 0u) << "told once";

    const std::string folder = std::string(SOUNDFONT_PATH).substr(0, std::string(SOUNDFONT_PATH).rfind('/'));
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // Skips the folder and its slash to leave the bare file name: for "/a/b.sf2" the folder has 2
    // characters, and 2 + 1 leads to "b.sf2".
    midiInitBegin(SOUNDFONT_PATH + folder.size() + 1, 36, 44100, 1.0f, 1);
    // Changes the folder straight away, while the load may still be running, so a name resolved
    // late would miss the file.
    ASSERT_EQ(chdir(savedCwd), 0);
    while (!midiLoadEnded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The end of the load alone changes no configuration; midiWait is the step that puts the
    // SoundFont in place.
    EXPECT_EQ(midiConfig.soundFont, nullptr) << "in place only once taken";
    midiWait();
    ASSERT_NE(midiConfig.soundFont, nullptr);
    EXPECT_EQ(midiConfig.maxVoices, 36);
    EXPECT_EQ(midiFormat.channels, 2u);
    EXPECT_EQ(midiFormat.sampleRate, 44100.0);
    // True only between the end of a load and the wait that takes it, so it is false again here.
    EXPECT_FALSE(midiLoadEnded());
}

TEST_F(MidiAndPlaylists, ReadsEntriesAndVolumes) {
    std::string path = music("syncOn.m3u8");
    // Mixes the line ends \n, \r\n and a lone \r, and has a blank line, a lower-case tag, a volume
    // that is no number and one with spaces around it.
    writeText(path,
              "#EXTM3U\n#EXTINF:123,A song\na.ogg\r\n#EXTVOL:0.5\nb.wav\n/abs/c.mid\n\n#extvol:0.25\n"
              "#EXTVOL:loud\nd.MID\r#EXTVOL: 2 \ne.ogg\n");
    KVRPlaylist pl;
    testing::internal::CaptureStderr();
    kvrPlaylistInit(&pl, path.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to parse volume: loud\n"), std::string::npos);
    std::string folder = dir + "/music";
    // A volume holds until the next valid one. The blank line gives an entry that is just the
    // folder, "#extvol:0.25" is skipped as a comment, "loud" leaves 0.5 in force, and " 2 " is
    // read as 2. Relative names get the playlist's folder; the absolute one stays as written.
    std::vector<Entry> want = {{folder + "/a.ogg", 1.0f}, {folder + "/b.wav", 0.5f}, {"/abs/c.mid", 0.5f},
                               {folder + "/", 0.5f},      {folder + "/d.MID", 0.5f}, {folder + "/e.ogg", 2.0f}};
    std::vector<Entry> got = entriesOf(&pl);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].path, want[i].path);
        EXPECT_EQ(got[i].volume, want[i].volume);
    }
    EXPECT_EQ(pl.current, -1);
    dispose(&pl.disp);

    // An empty file has no entries; a missing one says so and has none either.
    writeText(music("empty.m3u8"), "");
    kvrPlaylistInit(&pl, music("empty.m3u8").c_str());
    EXPECT_EQ(pl.entries.count, 0u);
    dispose(&pl.disp);
    testing::internal::CaptureStderr();
    kvrPlaylistInit(&pl, music("missing.m3u8").c_str());
    err = testing::internal::GetCapturedStderr();
    // Finding the text at position 0 checks only how the message begins; what follows it is left
    // open.
    EXPECT_EQ(err.rfind("Failed to read playlist " + music("missing.m3u8"), 0), 0u) << err;
    // A missing file still gives a live, empty playlist, which has to be disposed like any other.
    EXPECT_TRUE(disposableIsLive(&pl.disp));
    EXPECT_EQ(pl.entries.count, 0u);
    // With no entries there is none for position 3 to name, so the call changes nothing and
    // current stays -1.
    kvrPlaylistPlay(&pl, 3, 0);
    EXPECT_EQ(pl.current, -1);
    dispose(&pl.disp);
}

// A volume line that reads as no finite number keeps the volume before it,
// and its entry plays: no gain is made of it.
TEST_F(MidiAndPlaylists, VolumesThatAreNotFiniteAreRefused) {
    // 800 samples at 8000 per second last 0.1 s, and 128 is the silent midpoint of unsigned 8-bit
    // sound.
    writeFile(music("quiet.wav"), wavOf(fmtBody(1, 1, 8000, 8), Bytes(800, 128)));
    // 1e39 is a well-formed number but lies above the largest float, about 3.4e38, so it counts as
    // infinite too.
    for (const char* text : {"nan", "NaN", "-nan", "inf", "-Infinity", "1e39"}) {
        SCOPED_TRACE(text);
        // The valid 0.5 comes first so that keeping it can be told from falling back to the
        // default of 1.
        writeText(music("odd.m3u8"), std::string("#EXTVOL:0.5\n#EXTVOL:") + text + "\nquiet.wav\n");
        KVRPlaylist pl;
        testing::internal::CaptureStderr();
        kvrPlaylistInit(&pl, music("odd.m3u8").c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("Failed to parse volume: ") + text + "\n"), std::string::npos) << err;
        std::vector<Entry> got = entriesOf(&pl);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].volume, 0.5f);
        Caught play = catchOf([&] { kvrPlaylistPlay(&pl, 0, 0); });
        EXPECT_FALSE(play.thrown) << play.message;
        EXPECT_TRUE(musicIsPlaying());
        dispose(&pl.disp);
        EXPECT_FALSE(musicIsPlaying());
    }
}

TEST_F(MidiAndPlaylists, ShuffleBuildsNewOrdersAndKeepsCurrent) {
    std::string text;
    // The .txt extension cannot be played, so the error text reveals which entry a position
    // picked, without any sound.
    for (int i = 0; i < 20; i++) text += "t" + std::to_string(i) + ".txt\n";
    writeText(music("many.m3u8"), text);
    KVRPlaylist pl;
    kvrPlaylistInit(&pl, music("many.m3u8").c_str());
    ASSERT_EQ(pl.entries.count, 20u);
    srand(11);
    kvrPlaylistSetShuffle(&pl, true);
    std::vector<uint32_t> first(pl.order, pl.order + 20);
    // Turning shuffle on when it is already on draws a new order, so the first one was copied
    // before this call.
    kvrPlaylistSetShuffle(&pl, true);
    std::vector<uint32_t> second(pl.order, pl.order + 20);
    EXPECT_NE(first, second);
    for (auto* order : {&first, &second}) {
        std::vector<uint32_t> sorted = *order;
        // Sorted, each order must be 0 to 19 exactly: no entry is lost and none comes twice.
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t i = 0; i < 20; i++) EXPECT_EQ(sorted[i], i);
    }
    // Position 25 is 5; shuffled it names order[5].
    testing::internal::CaptureStderr();
    kvrPlaylistPlay(&pl, 25, 0);
    std::string err = testing::internal::GetCapturedStderr();
    // current holds the wrapped position, 25 - 20 = 5, and not the entry found there, which is
    // second[5].
    EXPECT_EQ(pl.current, 5);
    std::string shuffled = music(("t" + std::to_string(second[5]) + ".txt").c_str());
    EXPECT_NE(err.find("Failed to play file " + shuffled + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Unsupported file extension: txt"), std::string::npos);
    kvrPlaylistSetShuffle(&pl, false);
    // A null order means the entries play as listed. The position is kept, so 5 now names the
    // sixth entry of the file.
    EXPECT_EQ(pl.order, nullptr);
    EXPECT_EQ(pl.current, 5);
    dispose(&pl.disp);
}

TEST_F(MidiAndPlaylists, PlaysEntriesByExtension) {
    midiInit(SOUNDFONT_PATH, 36, 44100, 1.0f, 1);
    writeFile(music("tone.wav"), wavOf(fmtBody(1, 1, 44100, 16), Bytes(2 * 8820, 0)));  // 0.2 s
    // The same sound under an upper-case extension, which entry 0 uses to show that the choice of
    // player ignores case.
    writeFile(music("tone.WAV"), wavOf(fmtBody(1, 1, 44100, 16), Bytes(2 * 8820, 0)));
    writeFile(music("song.mid"), midiNote(250));
    // The extension is a known one, so the file gets as far as the Ogg decoder, and the fault
    // comes from there and not from the extension check.
    writeFile(music("bad.ogg"), Bytes(3000, 0x55));
    writeText(music("mixed.m3u8"), "tone.WAV\nsong.mid\nbad.ogg\ntone.wav\n");
    KVRPlaylist pl;
    kvrPlaylistInit(&pl, music("mixed.m3u8").c_str());
    ASSERT_EQ(pl.entries.count, 4u);

    kvrPlaylistPlay(&pl, 0, 0);
    EXPECT_TRUE(musicIsPlaying());
    // The format follows the player in use: 16-bit integers from this WAV file, stereo floats from
    // the MIDI song below.
    EXPECT_EQ(musicFormat.encoding, AUDIO_ENCODING_INT16);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), dir + "/user");  // back in the user directory
    EXPECT_TRUE(waitUntil([] { return !musicIsPlaying(); }, 5s));

    kvrPlaylistPlay(&pl, 1, 0);
    EXPECT_TRUE(musicIsPlaying());
    EXPECT_EQ(musicFormat.encoding, AUDIO_ENCODING_FLOAT32);
    EXPECT_EQ(musicFormat.channels, 2u);
    EXPECT_FALSE(musicLooping);
    EXPECT_TRUE(waitUntil([] { return !musicIsPlaying(); }, 5s));

    testing::internal::CaptureStderr();
    // A file that cannot be played is reported on stderr and not thrown, so the caller carries on
    // with no music playing.
    kvrPlaylistPlay(&pl, 2, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to play file " + music("bad.ogg") + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Invalid ogg vorbis file"), std::string::npos);
    EXPECT_FALSE(musicIsPlaying());

    // A start past the end stops the music (and closes the stream it opened).
    kvrPlaylistPlay(&pl, 3, 0.1);
    EXPECT_TRUE(musicIsPlaying());
    // The sound lasts 0.2 s: a start at 0.1 leaves half of it to play, while 10.0 lies beyond its
    // end. The position is still recorded in current.
    kvrPlaylistPlay(&pl, 3, 10.0);
    EXPECT_FALSE(musicIsPlaying());
    EXPECT_EQ(pl.current, 3);

    // Disposing a started playlist stops the music.
    kvrPlaylistPlay(&pl, 1, 0);
    EXPECT_TRUE(musicIsPlaying());
    dispose(&pl.disp);
    EXPECT_FALSE(musicIsPlaying());
}

TEST_F(MidiAndPlaylists, FailedLoadDisposesOnce) {
    writeText(music("oom.m3u8"), "#EXTVOL:0.5\na.ogg\nb.ogg\nc.ogg\n");
    // Each round fails a later allocation, so the fault moves step by step through the load. Once
    // n exceeds the number of allocations made, nothing fails and the load simply succeeds.
    for (long n = 1; n <= 12; n++) {
        SCOPED_TRACE(n);
        KVRPlaylist pl;
        testing::internal::CaptureStderr();
        Caught c;
        {
            // The inner block ends the failing hooks right after the load, so the checks and the
            // dispose below use the real allocators.
            FailingAlloc fail(n);
            c = catchOf([&] { kvrPlaylistInit(&pl, music("oom.m3u8").c_str()); });
        }
        std::string err = testing::internal::GetCapturedStderr();
        // The engine complains on stderr when something is disposed twice, so a silent log shows
        // that a failed load cleaned up once.
        EXPECT_EQ(err.find("double dispose"), std::string::npos) << err;
        if (c.thrown) {
            EXPECT_EQ(c.code, 0x80000000u);  // before the list exists
        }
        // A playlist still live after the load must hold all three entries: a partly read list is
        // never left in use. One that is no longer live was already disposed by the load and must
        // not be disposed here.
        if (disposableIsLive(&pl.disp)) {
            EXPECT_EQ(pl.entries.count, 3u);  // the allocation that failed came after reading
            dispose(&pl.disp);
        }
    }
}
