// The mono sound model: clip frames are averaged into one mix channel, and the
// mixed chunk goes to every device channel.
#include "ba_mono.h"

#include <soundio/soundio.h>

namespace {

void monoAdd(BaSoundModel*, int frames, const float* src, float* dst) {
    for (int i = 0; i < frames; i++)
        dst[i] += src[i];
}

// Dividing the gain by the channel count gives the average: at gain 1, samples of 0.5 and 0.3 add
// 0.4 to the mix. The check before it keeps a count of zero from reaching the division.
void monoMapFrame(BaSoundModel*, float gain, int channels, const float*, const float* src, float* dst) {
    if (channels <= 0)
        return;
    float g = gain / float(channels), sum = 0.0f;
    for (int c = 0; c < channels; c++)
        sum += g * src[c];
    dst[0] += sum;
}

// Here the weights set the balance and are not divided by the channel count, so weights of 1 and 1
// add the plain sum.
void monoMapFrameVector(BaSoundModel*, float gain, int channels, const float* weights, const float* src,
                        float* dst) {
    float sum = 0.0f;
    for (int c = 0; c < channels; c++)
        sum += weights[c] * src[c] * gain;
    dst[0] += sum;
}

void monoWrite(BaSoundModel*, const SoundIoChannelLayout* layout, BaConverter converter,
               BaTriangularDitherState* dither, int sampleSize, uint8_t byteSwap, int frames, const float* mix,
               SoundIoChannelArea* areas) {
    for (int ch = 0; ch < layout->channel_count; ch++) {
        SoundIoChannelArea& area = areas[ch];
        if (area.step % sampleSize != 0 && baPrint)
            baPrint("Assertion (dst[ch].step %% bytesPerSample) == 0 failed @ %s : %d\n", "src/ba_mono", 35);
        // The step is in bytes and the converter counts in samples: interleaved 16-bit stereo has
        // a step of 4 and a stride of 2. The step must be a whole multiple of the sample size.
        ptrdiff_t stride = area.step / sampleSize;
        converter(area.ptr, stride, mix, 1, frames, dither);
        // Swapped in place, after the conversion has written the samples.
        if (byteSwap)
            baByteSwap(area.ptr, stride, sampleSize, frames);
        // Moves the caller's own area on, so the next chunk of the same render continues where
        // this one stopped.
        area.ptr += ptrdiff_t(area.step) * frames;
    }
}

void monoFree(BaSoundModel* model) { baFree(model); }

} // namespace

int baNewMonoSoundModel(BaSoundModel** out) {
    BaSoundModel* m = static_cast<BaSoundModel*>(baMalloc(sizeof(BaSoundModel)));
    if (!m)
        return BA_ERROR_NO_MEMORY;
    *m = BaSoundModel{1, 1, nullptr, nullptr, monoAdd, monoMapFrame, monoMapFrameVector, monoWrite, monoFree};
    *out = m;
    return 0;
}
