// MIDI files: every input opened as a music stream with the installed
// General MIDI SoundFont, rendered, sought into and rendered again; odd-sized
// inputs loop. A synthesiser takes long to set up, so one is made per run
// and every stream renders with it in turn.
#include <stdio.h>
#include <stdlib.h>

#include "AudioFuzz.h"
#include "FuzzTarget.h"
#include "tsf.h"

namespace {

MidiConfig config;
tsf* synth;

void setUp(void) {
    const char* path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    config = MidiConfig{tsf_load_filename(path), 16, 22050, 0.0f, 1};
    if (config.soundFont) synth = tsf_copy(config.soundFont);
    if (!synth) {
        fprintf(stderr, "No SoundFont at %s\n", path);
        abort();
    }
    // At the streams' rate already: a change of rate would build it again.
    tsf_set_output(synth, TSF_STEREO_INTERLEAVED, (int)config.sampleRate, config.gain);
}

void body(const uint8_t* data, size_t size) {
    InputStream stream = midiInputStreamShared(memoryInputStream(size, data), synth, &config, size % 2 == 1);
    TRY {
        FINALLY(0, inputStreamCloseV, &stream);
        AudioFormat format;
        midiFormatGet(&format, &config);
        fuzzReadChunks(format, &stream, 2);
        midiSeek(&stream, midiGetMillisecondLength(&stream) / 2000.0);
        fuzzReadChunks(format, &stream, 1);
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_midi = {"midi", setUp, body, EXC_IO | EXC_FORMAT};
