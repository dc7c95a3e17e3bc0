// The reverb model. Delay lines scale with the sample rate from tunings made
// for 44100 Hz; denormal samples are flushed so a fading tail stays fast.
#include "ba_reverb.h"

#include <stdint.h>
#include <string.h>

namespace {

// Builds a reverb tail from a mono sum of each frame: parallel combs are added up, then the sum
// passes through allpasses in series, once for a left and once for a right path. fv_rm_init lays
// the delay lines directly behind the record with the same lengths fv_rm_size counts, so both
// calls need the same sample rate. Setters store scaled values, and _fv_rm_update turns them into
// the gains and comb coefficients that fv_rm_process reads; dry alone is used as stored.
constexpr int COMB_TUNING[2][FV_COMBS] = {
    {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
    {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640},
};
constexpr int ALLPASS_TUNING[2][FV_ALLPASSES] = {
    {556, 441, 341, 225},
    {579, 464, 364, 248},
};

constexpr float SCALE_WET = 3.0f;
constexpr float SCALE_DRY = 2.0f;
constexpr float SCALE_DAMP = 0.4f;
constexpr float SCALE_ROOM = 0.28f;
constexpr float OFFSET_ROOM = 0.7f;
constexpr float FIXED_GAIN = 0.03f;
constexpr float FREEZE_MODE = 0.5f;

// A line of at least one sample, so that very low rates still give a
// working (if odd-sounding) model instead of empty lines.
int lineLength(int sampleRate, int tuning) {
    // The product is formed in 64 bits so that a high rate cannot overflow int, and the division
    // truncates: 48000 * 1116 / 44100 gives 1214.
    long long n = (long long)sampleRate * tuning / 44100;
    return n < 1 ? 1 : n > INT32_MAX / 4 ? INT32_MAX / 4 : int(n);
}

size_t totalSamples(int sampleRate) {
    size_t n = 0;
    for (int p = 0; p < 2; p++) {
        for (int t : COMB_TUNING[p])
            n += size_t(lineLength(sampleRate, t));
        for (int t : ALLPASS_TUNING[p])
            n += size_t(lineLength(sampleRate, t));
    }
    return n;
}

float flush(float v) {
    uint32_t b;
    memcpy(&b, &v, 4);
    // The mask keeps the exponent bits, which are all zero just for zeros and denormals; normal
    // values, infinities and NaN pass unchanged.
    return (b & 0x7F800000u) == 0 ? 0.0f : v;
}

bool frozen(const FvRevModel* m) { return m->mode >= FREEZE_MODE; }

float combProcess(FvComb* c, float input) {
    float out = flush(c->buffer[c->index]);
    // A one-pole low-pass inside the feedback loop: a larger damp1 keeps more of the previous
    // value and dulls each repeat. With damp1 at 0 the store equals the delayed sample.
    c->filterStore = flush(out * c->damp2 + c->filterStore * c->damp1);
    c->buffer[c->index] = input + c->filterStore * c->feedback;
    if (++c->index >= c->size)
        c->index = 0;
    return out;
}

// An impulse of 1 into a silent line with feedback 0.5 returns -1 at once and stores 1; size calls
// later it returns 1 and stores 0.5 for the next round.
float allpassProcess(FvAllpass* a, float input) {
    float out = flush(a->buffer[a->index]);
    a->buffer[a->index] = input + out * a->feedback;
    if (++a->index >= a->size)
        a->index = 0;
    return out - input;
}

} // namespace

// ---- [SECTION] filters ----

void fv_c_init(FvComb* comb) {
    comb->filterStore = 0.0f;
    comb->index = 0;
}
void fv_c_setbuffer(FvComb* comb, float* buffer, int size) {
    comb->buffer = buffer;
    comb->size = size;
}
void fv_c_mute(FvComb* comb) { memset(comb->buffer, 0, sizeof(float) * size_t(comb->size)); }
void fv_c_setdamp(FvComb* comb, float value) {
    comb->damp1 = value;
    comb->damp2 = 1.0f - value;
}
float fv_c_getdamp(const FvComb* comb) { return comb->damp1; }
void fv_c_setfeedback(FvComb* comb, float value) { comb->feedback = value; }
float fv_c_getfeedback(const FvComb* comb) { return comb->feedback; }

void fv_ap_init(FvAllpass* allpass) { allpass->index = 0; }
void fv_ap_setbuffer(FvAllpass* allpass, float* buffer, int size) {
    allpass->buffer = buffer;
    allpass->size = size;
}
void fv_ap_mute(FvAllpass* allpass) { memset(allpass->buffer, 0, sizeof(float) * size_t(allpass->size)); }
void fv_ap_setfeedback(FvAllpass* allpass, float value) { allpass->feedback = value; }
float fv_ap_getfeedback(const FvAllpass* allpass) { return allpass->feedback; }

// ---- [SECTION] model ----

size_t fv_rm_size(int sampleRate) { return sizeof(FvRevModel) + sizeof(float) * totalSamples(sampleRate); }

void _fv_rm_update(FvRevModel* m) {
    // wet1 weighs a channel's own path and wet2 the opposite one; together they always make wet.
    // Width 1 gives wet and 0, width 0 gives wet / 2 for both.
    m->wet1 = (m->width + 1.0f) * (0.5f * m->wet);
    m->wet2 = (1.0f - m->width) * (0.5f * m->wet);
    if (frozen(m)) {
        // Full feedback without damping keeps the combs' content circulating, and a gain of 0 lets
        // no new sound in.
        m->roomSize1 = 1.0f;
        m->damp1 = 0.0f;
        m->gain = 0.0f;
    } else {
        m->roomSize1 = m->roomSize;
        m->damp1 = m->damp;
        // fv_rm_process adds up all channels, so the gain is shared among them: 0.03 / 2 = 0.015
        // for stereo.
        m->gain = FIXED_GAIN / float(m->channels);
    }
    for (FvComb& c : m->combs) {
        fv_c_setfeedback(&c, m->roomSize1);
        fv_c_setdamp(&c, m->damp1);
    }
}

void fv_rm_init(void* block, int sampleRate, int channels, float roomSize, float damp, float wet, float dry,
                float width, float mode) {
    FvRevModel* m = static_cast<FvRevModel*>(block);
    memset(m, 0, sizeof *m);
    m->channels = channels;
    // The block must hold fv_rm_size bytes; this pointer then advances by exactly the lengths
    // totalSamples adds up.
    float* line = reinterpret_cast<float*>(m + 1);
    for (int p = 0; p < 2; p++) {
        for (int i = 0; i < FV_COMBS; i++) {
            FvComb* c = &m->combs[p * FV_COMBS + i];
            int n = lineLength(sampleRate, COMB_TUNING[p][i]);
            fv_c_init(c);
            fv_c_setbuffer(c, line, n);
            line += n;
        }
        for (int i = 0; i < FV_ALLPASSES; i++) {
            FvAllpass* a = &m->allpasses[p * FV_ALLPASSES + i];
            int n = lineLength(sampleRate, ALLPASS_TUNING[p][i]);
            fv_ap_init(a);
            fv_ap_setbuffer(a, line, n);
            fv_ap_setfeedback(a, 0.5f);
            line += n;
        }
    }
    m->wet = wet * SCALE_WET;
    // A room size from 0 to 1 becomes a comb feedback from 0.7 to 0.98, below the 1 that freezing
    // uses.
    m->roomSize = roomSize * SCALE_ROOM + OFFSET_ROOM;
    m->damp = damp * SCALE_DAMP;
    m->dry = dry * SCALE_DRY;
    m->width = width;
    m->mode = mode;
    _fv_rm_update(m);
    // Cleared whatever the mode: a new model starts silent.
    for (FvComb& c : m->combs)
        fv_c_mute(&c);
    for (FvAllpass& a : m->allpasses)
        fv_ap_mute(&a);
}

void fv_rm_process(FvRevModel* m, float* frames, int count, int step) {
    for (int f = 0; f < count; f++, frames += step) {
        float input = 0.0f;
        for (int c = 0; c < m->channels; c++)
            input += frames[c];
        input *= m->gain;
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i < FV_COMBS; i++) {
            left += combProcess(&m->combs[i], input);
            right += combProcess(&m->combs[FV_COMBS + i], input);
        }
        for (int i = 0; i < FV_ALLPASSES; i++) {
            left = allpassProcess(&m->allpasses[i], left);
            right = allpassProcess(&m->allpasses[FV_ALLPASSES + i], right);
        }
        for (int c = 0; c < m->channels; c++) {
            // Even channels take the left path as their own and odd channels the right.
            float a = (c & 1) ? right : left, b = (c & 1) ? left : right;
            frames[c] = a * m->wet1 + frames[c] * m->dry + b * m->wet2;
        }
    }
}

void fv_rm_mute(FvRevModel* m) {
    // A frozen model keeps its held tail, so muting does nothing until the mode is lowered.
    if (frozen(m))
        return;
    for (FvComb& c : m->combs)
        fv_c_mute(&c);
    for (FvAllpass& a : m->allpasses)
        fv_ap_mute(&a);
}

void fv_rm_setroomsize(FvRevModel* m, float value) {
    m->roomSize = value * SCALE_ROOM + OFFSET_ROOM;
    _fv_rm_update(m);
}
void fv_rm_setdamp(FvRevModel* m, float value) {
    m->damp = value * SCALE_DAMP;
    _fv_rm_update(m);
}
void fv_rm_setwet(FvRevModel* m, float value) {
    m->wet = value * SCALE_WET;
    _fv_rm_update(m);
}
void fv_rm_setdry(FvRevModel* m, float value) { m->dry = value * SCALE_DRY; }
void fv_rm_setwidth(FvRevModel* m, float value) {
    m->width = value;
    _fv_rm_update(m);
}
void fv_rm_setmode(FvRevModel* m, float value) {
    m->mode = value;
    _fv_rm_update(m);
}

// Undoes the scaling, as 3.5714285 is 1 / 0.28: a stored 0.84 reads back as about 0.5.
float fv_rm_getroomsize(const FvRevModel* m) { return (m->roomSize - OFFSET_ROOM) * 3.5714285f; }
float fv_rm_getdamp(const FvRevModel* m) { return m->damp * 2.5f; }
float fv_rm_getwet(const FvRevModel* m) { return m->wet * 0.33333334f; }
float fv_rm_getdry(const FvRevModel* m) { return m->dry * 0.5f; }
float fv_rm_getwidth(const FvRevModel* m) { return m->width; }
// Reports whether the model is frozen, not the stored number: a mode of 0.7 reads back as 1.
float fv_rm_getmode(const FvRevModel* m) { return frozen(m) ? 1.0f : 0.0f; }
