// The DSP machine: a byte-code program that processes a destination's mix in
// place once per chunk on the audio thread, fed with messages from the host.
#pragma once

#include "ba_ris.h"
#include "brindle_audio.h"

struct BaDSPMessage;

struct BaDSPError {
    uint32_t code; // 0 = none
    uint32_t registers[RIS_REGISTERS];
    uint32_t routine; // the routine kind last started
    uint8_t depth;
    uint16_t chain[BA_DSP_MAX_DEPTH];
};

struct BaDSP {
    RisVM* vm;
    uint16_t bufferAddress; // the mix in the machine's memory
    uint16_t initMessageAddress;
    uint16_t mainMessageAddress;
    uint16_t mainAddress;
    BaDSPMessage* queue;     // audio side once installed
    BaDSPError* errorReport; // host side: NULL until the host has heard of an error
    BaDSPError error;
    float* dry; // the children's mix as pulled, added instead when the Main Routine fails
};

// The words follow the record.
struct BaDSPMessage {
    BaDSP* owner;
    size_t count;
    int32_t* words;
    BaDSPMessage* next;
};

// Instructions a routine may run.
constexpr uint32_t BA_DSP_BUDGET = 16777215;

// The DSP's pull record functions.
void* baDSPPull(BaSink* sink, BaDestinationFunc* record, float gainStart, float gainEnd, double frequencyStart,
                double frequencyEnd, int frames, float* buffer);
void baDSPReconfigure(BaDestinationFunc* record);
void baDSPFree(BaSink* sink, void* record);

// The machine's interrupt callback: the routine of baDSPInterruptCallbacks.
bool baDSPInterrupt(RisVM* vm, uint8_t number);
