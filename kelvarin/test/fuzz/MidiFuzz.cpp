// MIDI files: every input parsed into its message list and walked; one in
// 32 (chosen by its bytes) also opened as a music stream with the installed
// General MIDI SoundFont, rendered, sought into and rendered again. A
// stream's synthesiser takes a second to set up, too slow for every input.
#include <stdio.h>
#include <stdlib.h>

#include "AudioFuzz.h"
#include "FuzzTarget.h"
#include "tsf.h"

namespace {

MidiConfig config;

void setUp(void) {
    const char* path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    config = MidiConfig{tsf_load_filename(path), 16, 22050, 0.0f, 1};
    if (!config.soundFont) {
        fprintf(stderr, "No SoundFont at %s\n", path);
        abort();
    }
}

void body(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return;
    tml_message* messages = tml_load_memory(data, (int)size);
    if (!messages) THROW(EXC_FORMAT, "Invalid MIDI file");
    unsigned int sum = 0;
    for (tml_message* m = messages; m; m = m->next) sum += m->time + m->type + m->channel;
    (void)sum;
    tml_free(messages);
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 16777619u;
    if (hash % 32 != 0) return;
    InputStream stream = midiInputStream(memoryInputStream(size, data), &config, false);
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
