// Sound loading into the catalogue sounds.
#include "res/Sounds.h"

#include <string.h>
#include <strings.h>

#include "Audio.h"
#include "AudioStream.h"
#include "Format.h"
#include "Memory.h"
#include "Struts.h"

// Decodes each sound file of one folder fully into memory and leaves it in its catalogue slot.
// soundLoad must initialise soundOwner before it hands loadSound and soundIsLoaded to
// resourceLoad, because loadSound binds each finished sound to that owner. loadSound picks the
// decoder by extension, and soundNameVolume reads the volume from tags in the name.
Disposable soundOwner;

namespace {

bool soundIsLoaded(ResourceLoadRequest*, void* slot) { return static_cast<Sound*>(slot)->data != nullptr; }

}  // namespace

void soundVolumeTag(double* volume, const char* text, size_t length) {
    // A sign or white space would pass the number parser; a tag is digits.
    if (length == 0 || text[0] < '0' || text[0] > '9') return;
    // The assignment happens only after the parser has returned, so a number that it rejects
    // leaves the previous volume in place.
    TRY {
        *volume = (double)parseUnsigned(10, text, length);
    } CATCH(EXC_NUMBER) {
    } END_TRY
}

double soundNameVolume(const char* name) {
    double volume = 100;
    ptrdiff_t n = (ptrdiff_t)strlen(name);
    if (n <= 4) return volume;
    ptrdiff_t e = n - 4;  // the end of the name without ".ogg"
    // Scans backwards and stops at a slash, so dots in folder names are not tags. For
    // click.v80.ogg, e starts at 9, the dot is found at 5 and the two characters from 7 on give
    // 80. Each later hit overwrites the earlier one.
    for (ptrdiff_t i = n - 5; i >= 0 && name[i] != '/'; i--) {
        if (name[i] != '.') continue;
        if (e > i + 1 && name[i + 1] == 'v') soundVolumeTag(&volume, name + i + 2, (size_t)(e - i - 2));
        e = i;
    }
    return volume;
}

void loadSound(ResourceLoadRequest* request, void* slot, const int32_t*, const char* relativeName,
               const char* filePath) {
    Sound* sound = static_cast<Sound*>(slot);
    const char* extension = pathFileExtension(filePath);
    bool ogg = strcasecmp(extension, "ogg") == 0;
    // Thrown before the slot is touched, so a sound already there stays.
    if (!ogg && strcasecmp(extension, "wav") != 0)
        THROW(EXC_UNSUPPORTED_FORMAT, "Unsupported file format for %s", relativeName);
    if (soundIsLoaded(request, slot)) {
        // Two files map to this member: the later one wins, the first must not leak.
        lfprintln(LOC, stderr, "%s replaces %s", relativeName, sound->disp.name);
        dispose(&sound->disp);
        // Zeroing makes the slot read as not loaded should decoding the new file fail.
        memset(static_cast<void*>(sound), 0, sizeof *sound);
    }
    AudioFormat format;
    InputStream in = ogg ? oggInputFile(&format, filePath) : wavInputFile(&format, filePath);
    // The stream is closed on success and on failure; the sound is disposed only when a step after
    // soundInit throws.
    TRY {
        FINALLY(0, inputStreamCloseV, &in);
        double volume = soundNameVolume(relativeName);
        size_t bytes = in.remaining;
        if (bytes == AUDIO_STREAM_NO_LENGTH) THROW(EXC_FORMAT, "No length for %s", relativeName);
        if (format.bytesPerFrame == 0) THROW(EXC_FORMAT, "No bytes per frame in %s", relativeName);
        if (bytes / format.bytesPerFrame > UINT32_MAX) THROW(EXC_FORMAT, "Too many frames in %s", relativeName);
        void* data = omallocL(LOC, bytes ? bytes : 1);
        FINALLY(0, deferredDel, data);
        inputStreamReadFullyL(&in, LOC, bytes, data);
        soundInit(sound, &format, (uint32_t)(bytes / format.bytesPerFrame), data);
        FINALLY(EXC_ANY, disposeV, sound);
        if (volume != 100) soundVolume(sound, (float)(volume / 100));
        sound->disp.name = strClnL(LOC, relativeName);
        sound->disp.nameOwned = 1;
        bindDisposal(&soundOwner, &sound->disp);
    } END_TRY
}

void soundLoad(void) {
    disposableInitL(LOC, &soundOwner, nullptr);
    soundOwner.name = "soundOwner";
    ResourceLoadRequest request = {"Sound", nullptr, &ZEF_TYPE_Sounds.head, &sounds, KVR_FOLDER_Sounds, loadSound,
                                   soundIsLoaded};
    resourceLoad(&request);
}
