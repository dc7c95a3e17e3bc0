// Music playlists as a game plays them: read from the folder "music" of the
// application directory, shuffled and back, and a few entries played from a
// few start times through the music interface over the dummy sound back end.
// The folder holds one short WAV, "a.wav"; other entries name nothing there.
// The playlist reports a bad file or entry itself: nothing is expected to pass.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Audio.h"
#include "Directories.h"
#include "FuzzTarget.h"
#include "Options.h"
#include "res/Playlist.h"

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 2; i++) b.push_back((uint8_t)(v >> 8 * i));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> 8 * i));
}

// A tenth of a second of 8-bit mono at 8000 Hz.
std::vector<uint8_t> shortWav(void) {
    std::vector<uint8_t> b;
    const uint32_t frames = 800;
    for (char c : {'R', 'I', 'F', 'F'}) b.push_back((uint8_t)c);
    put32(b, 36 + frames);
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) b.push_back((uint8_t)c);
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, 8000);
    put32(b, 8000);
    put16(b, 1);
    put16(b, 8);
    for (char c : {'d', 'a', 't', 'a'}) b.push_back((uint8_t)c);
    put32(b, frames);
    for (uint32_t i = 0; i < frames; i++) b.push_back((uint8_t)(128 + (i % 40 < 20 ? 30 : -30)));
    return b;
}

// The scratch folder, the application and the user directory while a body runs.
char* scratch;

void setUp(void) {
    fuzzEnterScratch();
    // The save targets of the same process may have made it first.
    if (mkdir("music", 0755) != 0 && access("music", W_OK) != 0) abort();
    std::vector<uint8_t> wav = shortWav();
    fuzzWriteFile("music/a.wav", wav.data(), wav.size());
    scratch = getcwd(nullptr, 0);
    if (!scratch) abort();
    audioInit();
}

// Other targets of the regression test's process keep their directories.
struct Dirs {
    char* app;
    char* user;
};

void dirsRestore(void* p) {
    auto* d = static_cast<Dirs*>(p);
    appDir = d->app;
    userDir = d->user;
}

void body(const uint8_t* data, size_t size) {
    fuzzWriteFile("music/fuzz.m3u8", data, size);
    kvrOptions.musicVolume = kvrOptionsDefault.musicVolume;
    Dirs saved{appDir, userDir};
    KVRPlaylist playlist;
    TRY {
        FINALLY(0, dirsRestore, &saved);
        appDir = userDir = scratch;
        kvrPlaylistInit(&playlist, "music/fuzz.m3u8");
        if (disposableIsLive(&playlist.disp)) {
            // The scene starts a track at a cycle's time, the next when one
            // ends; the options screen switches the shuffle.
            FINALLY(0, disposeV, &playlist.disp);
            kvrPlaylistSetShuffle(&playlist, true);
            for (intptr_t i = 0; i < 3; i++) kvrPlaylistPlay(&playlist, i, 0.04 * (double)i);
            kvrPlaylistSetShuffle(&playlist, false);
            kvrPlaylistPlay(&playlist, -1, 0.0);
        }
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_playlist = {"playlist", setUp, body, 0};
