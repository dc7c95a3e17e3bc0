// The reverb of DSP programs: eight damped feedback combs and four allpasses
// per path (left and right, the right lines slightly longer), mixed back with
// wet, dry and width, and a freeze mode. Works in place on interleaved float
// frames of any channel count; the whole model, delay lines included, lives in
// one caller-provided block.
#pragma once

#include <stddef.h>

constexpr int FV_COMBS = 8;
constexpr int FV_ALLPASSES = 4;

struct FvComb {
    float feedback;
    float filterStore;
    float damp1;
    float damp2;
    float* buffer;
    int size;
    int index;
};

struct FvAllpass {
    float feedback;
    float* buffer;
    int size;
    int index;
};

struct FvRevModel {
    int channels;
    float gain;
    float roomSize, roomSize1;
    float damp, damp1;
    float wet, wet1, wet2;
    float dry;
    float width;
    float mode;
    FvComb combs[2 * FV_COMBS];             // left path, then right path
    FvAllpass allpasses[2 * FV_ALLPASSES];  // left path, then right path
};

// Bytes of the block for a sample rate: the record plus every delay line.
size_t fv_rm_size(int sampleRate);
void fv_rm_init(void* block, int sampleRate, int channels, float roomSize, float damp, float wet, float dry,
                float width, float mode);
// Processes frames in place; each frame is `channels` floats, the next frame step floats further.
void fv_rm_process(FvRevModel* model, float* frames, int count, int step);
void fv_rm_mute(FvRevModel* model);
void fv_rm_setroomsize(FvRevModel* model, float value);
void fv_rm_setdamp(FvRevModel* model, float value);
void fv_rm_setwet(FvRevModel* model, float value);
void fv_rm_setdry(FvRevModel* model, float value);
void fv_rm_setwidth(FvRevModel* model, float value);
void fv_rm_setmode(FvRevModel* model, float value);
float fv_rm_getroomsize(const FvRevModel* model);
float fv_rm_getdamp(const FvRevModel* model);
float fv_rm_getwet(const FvRevModel* model);
float fv_rm_getdry(const FvRevModel* model);
float fv_rm_getwidth(const FvRevModel* model);
float fv_rm_getmode(const FvRevModel* model);
void _fv_rm_update(FvRevModel* model);

void fv_c_init(FvComb* comb);
void fv_c_setbuffer(FvComb* comb, float* buffer, int size);
void fv_c_mute(FvComb* comb);
void fv_c_setdamp(FvComb* comb, float value);
float fv_c_getdamp(const FvComb* comb);
void fv_c_setfeedback(FvComb* comb, float value);
float fv_c_getfeedback(const FvComb* comb);
void fv_ap_init(FvAllpass* allpass);
void fv_ap_setbuffer(FvAllpass* allpass, float* buffer, int size);
void fv_ap_mute(FvAllpass* allpass);
void fv_ap_setfeedback(FvAllpass* allpass, float value);
float fv_ap_getfeedback(const FvAllpass* allpass);
