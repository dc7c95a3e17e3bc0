// The stereo sound model. Mix frames are interleaved left, right; configure
// sorts the stream's channels into five role groups, and write feeds each
// group its signal: left, 0.75/0.25, the centre mean, 0.25/0.75, right.
#include "ba_stereo.h"

#include <soundio/soundio.h>
#include <string.h>

namespace {

// Builds a sound model that mixes everything into left/right pairs and spreads those over whatever
// channels the output stream has. The role table ties the steps together: configure fills it from
// the stream's layout, and write reads it to find the channels each signal goes to. The add and
// map functions accumulate sources into the mix without looking at the table. Until configure has
// run, the table is empty and write outputs nothing.
constexpr int ROLE_BYTES = BA_STEREO_GROUPS * BA_STEREO_GROUP_SIZE;

// The role group of a libsoundio channel identifier, or -1.
int roleOf(int id) {
    // The cases are raw libsoundio channel identifiers and must agree with its enumeration. A
    // channel with any other identifier joins no group, so write leaves it alone.
    switch (id) {
    case 1: case 5: case 10: case 13: case 16: case 21: case 23: case 28: case 30:
        return int(BaStereoRole::LEFT);
    case 7: case 19: case 26: case 34: case 44:
        return int(BaStereoRole::LEFT_CENTRE);
    case 3: case 4: case 9: case 12: case 14: case 17: case 24: case 32: case 33:
        return int(BaStereoRole::CENTRE);
    case 8: case 20: case 27: case 35: case 45:
        return int(BaStereoRole::RIGHT_CENTRE);
    case 2: case 6: case 11: case 15: case 18: case 22: case 25: case 29: case 31:
        return int(BaStereoRole::RIGHT);
    default:
        return -1;
    }
}

void stereoConfigure(BaSoundModel* model, SoundIoOutStream* stream) {
    uint8_t* roles = model->roles;
    // 0xFF marks a free slot. Clearing the whole table first keeps channels of an earlier layout
    // from surviving a new configure.
    memset(roles, 0xFF, ROLE_BYTES);
    const SoundIoChannelLayout& layout = stream->layout;
    for (int i = 0; i < layout.channel_count && i < SOUNDIO_MAX_CHANNELS; i++) {
        int g = roleOf(layout.channels[i]);
        if (g < 0)
            continue;
        uint8_t* group = roles + g * BA_STEREO_GROUP_SIZE;
        // Takes the first free slot, so a group is always packed from the front; a channel that
        // finds its group full is dropped. A layout with identifiers 1, 2, 3 puts index 0 in the
        // left group, 1 in the right and 2 in the centre.
        for (int k = 0; k < BA_STEREO_GROUP_SIZE; k++)
            if (group[k] == 0xFF) {
                group[k] = uint8_t(i);
                break;
            }
    }
}

void stereoAdd(BaSoundModel*, int frames, const float* src, float* dst) {
    for (int i = 0; i < frames * 2; i++)
        dst[i] += src[i];
}

void stereoMapFrame(BaSoundModel*, float gain, int channels, const float*, const float* src, float* dst) {
    if (channels <= 0)
        return;
    // A mono source feeds both sides at the same gain; channels past the second are ignored.
    dst[0] += src[0] * gain;
    dst[1] += (channels < 2 ? src[0] : src[1]) * gain;
}

void stereoMapFrameVector(BaSoundModel*, float gain, int channels, const float* weights, const float* src,
                          float* dst) {
    // The weights come in pairs, left then right, one pair per source channel. A mono sample of
    // 0.8 with weights 1 and 0.5 at gain 0.5 adds 0.4 to the left and 0.2 to the right.
    float l = 0.0f, r = 0.0f;
    for (int c = 0; c < channels; c++) {
        l += src[c] * weights[2 * c] * gain;
        r += src[c] * weights[2 * c + 1] * gain;
    }
    dst[0] += l;
    dst[1] += r;
}

// Converts one signal into one device channel and advances the channel.
void writeChannel(SoundIoChannelArea& area, BaConverter converter, BaTriangularDitherState* dither, int sampleSize,
                  uint8_t byteSwap, int frames, const float* src, ptrdiff_t srcStride) {
    // libsoundio gives the step in bytes while the converter counts in samples: four interleaved
    // 16-bit channels have a step of 8, which makes a stride of 4.
    ptrdiff_t stride = area.step / sampleSize;
    converter(area.ptr, stride, src, srcStride, frames, dither);
    if (byteSwap)
        baByteSwap(area.ptr, stride, sampleSize, frames);
    // The area is passed by reference, so the caller's next write continues after these frames.
    area.ptr += ptrdiff_t(area.step) * frames;
}

void stereoWrite(BaSoundModel* model, const SoundIoChannelLayout*, BaConverter converter,
                 BaTriangularDitherState* dither, int sampleSize, uint8_t byteSwap, int frames, const float* mix,
                 SoundIoChannelArea* areas) {
    // Weights of left and right in the three mixed groups.
    static const float mixWeights[3][2] = {{0.75f, 0.25f}, {0.5f, 0.5f}, {0.25f, 0.75f}};
    // The mixed signals are made in blocks so the stack use stays bounded
    // whatever the sink's chunk size.
    constexpr int BLOCK = 256;
    for (int g = 0; g < BA_STEREO_GROUPS; g++) {
        const uint8_t* group = model->roles + g * BA_STEREO_GROUP_SIZE;
        int n = 0;
        // Groups are packed from the front, so the first 0xFF ends the list.
        while (n < BA_STEREO_GROUP_SIZE && group[n] != 0xFF)
            n++;
        if (n == 0)
            continue;
        if (g == int(BaStereoRole::LEFT) || g == int(BaStereoRole::RIGHT)) {
            // The outer groups need no mixing: they read the interleaved mix directly, from offset
            // 0 or 1 with a stride of 2.
            const float* src = mix + (g == int(BaStereoRole::LEFT) ? 0 : 1);
            for (int k = 0; k < n; k++)
                writeChannel(areas[group[k]], converter, dither, sampleSize, byteSwap, frames, src, 2);
            continue;
        }
        // Relies on the three mixed groups being numbered 1 to 3. A frame of 0.8 and 0.4 gives 0.7
        // left of centre, 0.6 in the centre and 0.5 right of centre.
        const float* w = mixWeights[g - 1];
        float block[BLOCK];
        for (int start = 0; start < frames; start += BLOCK) {
            // The last block may be short: 600 frames are done as 256, 256 and 88.
            int count = frames - start < BLOCK ? frames - start : BLOCK;
            for (int i = 0; i < count; i++) {
                const float* f = mix + 2 * (start + i);
                block[i] = g == int(BaStereoRole::CENTRE) ? 0.5f * (f[0] + f[1]) : w[0] * f[0] + w[1] * f[1];
            }
            for (int k = 0; k < n; k++) {
                SoundIoChannelArea& area = areas[group[k]];
                // Computed from the area's unmoved pointer, which is why the pointers advance only
                // after the last block; moving them here would count the offset twice.
                char* at = area.ptr + ptrdiff_t(area.step) * start;
                ptrdiff_t stride = area.step / sampleSize;
                converter(at, stride, block, 1, count, dither);
                if (byteSwap)
                    baByteSwap(at, stride, sampleSize, count);
            }
        }
        for (int k = 0; k < n; k++)
            areas[group[k]].ptr += ptrdiff_t(areas[group[k]].step) * frames;
    }
}

// The role table lies in the same allocation as the model, so one call releases both.
void stereoFree(BaSoundModel* model) { baFree(model); }

} // namespace

int baNewStereoSoundModel(BaSoundModel** out) {
    // One block holds the model with its role table right behind it. If the allocation fails, the
    // caller's pointer is left untouched.
    BaSoundModel* m = static_cast<BaSoundModel*>(baMalloc(sizeof(BaSoundModel) + ROLE_BYTES));
    if (!m)
        return BA_ERROR_NO_MEMORY;
    uint8_t* roles = reinterpret_cast<uint8_t*>(m + 1);
    *m = BaSoundModel{2, 2, roles, stereoConfigure, stereoAdd, stereoMapFrame, stereoMapFrameVector,
                      stereoWrite, stereoFree};
    // Until a stream is opened the model writes nowhere.
    memset(roles, 0xFF, ROLE_BYTES);
    *out = m;
    return 0;
}
