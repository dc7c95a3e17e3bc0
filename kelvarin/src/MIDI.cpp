#include "MIDI.h"

#include "Audio.h"
#include "tsf.h"

MidiConfig midiConfig;
AudioFormat midiFormat;

void midiInit(const char* path, int32_t maxVoices, uint32_t sampleRate, float gain, uint8_t stereo) {
    tsf* font = tsf_load_filename(path);
    if (!font) THROW(EXC_IO, "Failed to load %s", path);
    midiUninit();
    midiConfig = MidiConfig{font, maxVoices, sampleRate, gain, stereo};
    midiFormatGet(&midiFormat, &midiConfig);
}

void midiUninit(void) {
    tsf_close(midiConfig.soundFont);
    midiConfig.soundFont = nullptr;
}

void midiShutdownListener(Listener*, void*, int) { midiUninit(); }

void midiPlayFile(const char* path, bool loop) {
    InputStream stream = midiInputFile(path, &midiConfig, loop);
    TRY {
        // musicPlay keeps the stream once it returns; until then it is ours.
        FINALLY(EXC_ANY, inputStreamCloseV, &stream);
        musicPlay(&midiFormat, &stream, false);
    } END_TRY
}
