#include "MIDI.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "Audio.h"
#include "Main.h"
#include "glfw2.h"
#include "tsf.h"

MidiConfig midiConfig;
AudioFormat midiFormat;

namespace {

// The load midiInitBegin began: the thread writes only `font`, read once
// the thread has ended.
struct PendingLoad {
    bool begun;
    bool queued;  // begun, the thread not yet started (the start-up's first frame comes first)
    GLFWthread thread = -1;
    char path[PATH_MAX];          // as given, for the failure's text
    char absolutePath[PATH_MAX];  // the thread's: start-up changes folders
    MidiConfig config;
    tsf* font;
};
PendingLoad pending;

void loadProc(void*) { pending.font = tsf_load_filename(pending.absolutePath); }

void readStart(void) {
    if (!pending.queued) return;
    pending.queued = false;
    pending.thread = glfwCreateThread(loadProc, nullptr);
    // Without a thread the file is read here.
    if (pending.thread < 0) loadProc(nullptr);
}

}  // namespace

void midiInitBegin(const char* path, int32_t maxVoices, uint32_t sampleRate, float gain, uint8_t stereo) {
    midiWait();
    if (strlen(path) >= sizeof pending.path || !realpath(path, pending.absolutePath))
        THROW(EXC_IO, "Failed to load %s", path);
    strcpy(pending.path, path);
    pending.config = MidiConfig{nullptr, maxVoices, sampleRate, gain, stereo};
    pending.font = nullptr;
    pending.begun = true;
    pending.queued = true;
    // The menu plays no music: in a run's start-up the read waits for its
    // first frame, so as not to take the processor from the window and the
    // assets that frame shows.
    kvrStartUpLater(readStart);
}

bool midiLoadEnded(void) {
    if (pending.thread >= 0 && glfwWaitThread(pending.thread, GLFW_NOWAIT)) pending.thread = -1;
    return pending.begun && !pending.queued && pending.thread < 0;
}

bool midiReadStarted(void) { return pending.begun && !pending.queued; }

void midiWait(void) {
    if (!pending.begun) return;
    readStart();
    if (pending.thread >= 0) glfwWaitThread(pending.thread, GLFW_WAIT);
    pending.thread = -1;
    pending.begun = false;
    MidiConfig config = pending.config;
    config.soundFont = pending.font;
    pending.config = MidiConfig{};
    pending.font = nullptr;
    if (!config.soundFont) THROW(EXC_IO, "Failed to load %s", pending.path);
    tsf_close(midiConfig.soundFont);
    midiConfig = config;
    midiFormatGet(&midiFormat, &midiConfig);
}

void midiInit(const char* path, int32_t maxVoices, uint32_t sampleRate, float gain, uint8_t stereo) {
    tsf* font = tsf_load_filename(path);
    if (!font) THROW(EXC_IO, "Failed to load %s", path);
    midiUninit();
    midiConfig = MidiConfig{font, maxVoices, sampleRate, gain, stereo};
    midiFormatGet(&midiFormat, &midiConfig);
}

void midiUninit(void) {
    if (pending.thread >= 0) glfwWaitThread(pending.thread, GLFW_WAIT);
    pending.thread = -1;
    pending.begun = false;
    pending.queued = false;
    tsf_close(pending.font);
    pending.font = nullptr;
    pending.config = MidiConfig{};
    tsf_close(midiConfig.soundFont);
    midiConfig.soundFont = nullptr;
}

void midiShutdownListener(Listener*, void*, int) { midiUninit(); }

void midiPlayFile(const char* path, bool loop) {
    midiWait();
    InputStream stream = midiInputFile(path, &midiConfig, loop);
    TRY {
        // musicPlay keeps the stream once it returns; until then it is ours.
        FINALLY(EXC_ANY, inputStreamCloseV, &stream);
        musicPlay(&midiFormat, &stream, false);
    } END_TRY
}
