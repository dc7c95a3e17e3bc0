// Mixers. A new mixer is active from the next chunk on (unlike a sampler);
// deleting one leaves the audio side first and comes back through the Down
// ring, which releases every machine under it with their clips.
#include "ba_mixer.h"

#include "ba_machine.h"
#include "ba_state.h"

BaSource* baMixerPull(BaSink* sink, void* impl, float gs, float ge, double fs, double fe, int frames,
                      float* buffer) {
    BaMixer* mixer = static_cast<BaMixer*>(impl);
    // The successor is taken before the children are pulled, and returned so that the parent's
    // walk can go on.
    BaSource* next = mixer->source.activeNext;
    float g0, g1;
    double f0, f1;
    baMachineRamps(&mixer->machine, frames, sink->sampleRate, g0, g1, f0, f1);
    BaDestinationFunc* f = mixer->destination.audioFunc;
    // Start and end factors are multiplied separately, so ramps at several levels combine: a
    // parent gain of 0.5 and a mixer gain of 0.8 reach the children as 0.4.
    f->pull(sink, f, gs * g0, ge * g1, fs * f0, fe * f1, frames, buffer);
    return next;
}

void baFreeMixer(BaSink*, void* impl) {
    BaMixer* mixer = static_cast<BaMixer*>(impl);
    // Children go first, since their list lives inside the mixer block.
    baUninitDestination(&mixer->destination);
    baFree(mixer);
}

void mixerDelete(BaSink* sink, void* impl) {
    BaMixer* mixer = static_cast<BaMixer*>(impl);
    // Must come before the Down message: once that is sent, the host side may free the mixer at
    // any moment.
    baSourceDeactivate(sink, &mixer->source);
    baSendDownMessage(sink, baFreeMixer, mixer);
}

// The mixer is built completely before the lock is taken, so a failure up to that point leaves the
// parent untouched.
int baNewMixer(BaMachine** out, BaMachine* parent) {
    if (!out || !parent)
        return BA_ERROR_NULL;
    if (!parent->destination)
        return BA_ERROR_NOT_DESTINATION;
    BaMixer* mixer = static_cast<BaMixer*>(baMalloc(sizeof(BaMixer)));
    if (!mixer)
        return BA_ERROR_NO_MEMORY;
    baInitMachine(&mixer->machine, mixer, &mixer->destination, &mixer->source, parent->sink, baDeleteMixer);
    baInitSource(&mixer->source, &mixer->machine, parent->destination, baMixerPull, baFreeMixer);
    if (baInitDestination(&mixer->destination, &mixer->machine) != BA_OK) {
        baFree(mixer);
        return BA_ERROR_NO_MEMORY;
    }
    int r = baDispatcher->lock();
    if (r) {
        // Nothing has been sent to the audio side yet, so the record can be freed directly.
        baFree(mixer->destination.hostFunc);
        baFree(mixer);
        return r;
    }
    *out = &mixer->machine;
    baSourceConnect(&mixer->source);
    return baDispatcher->post(parent->sink, baSourceActivate, &mixer->source);
}

int baDeleteMixer(BaMachine* machine) {
    if (!machine)
        return BA_ERROR_NULL;
    if (machine->deleteFunc != baDeleteMixer)
        return BA_ERROR_MACHINE_KIND;
    BaMixer* mixer = static_cast<BaMixer*>(machine->impl);
    int r = baDispatcher->lock();
    if (r)
        return r;
    // Once out of the parent's list, the mixer is not detached again when the parent is torn down;
    // the posted message now carries it to its release.
    baSourceDisconnect(&mixer->source);
    return baDispatcher->post(machine->sink, mixerDelete, mixer);
}
