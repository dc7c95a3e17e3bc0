// The player's train commands: each a reflected record run through the
// command road on every machine alike. Refusals and sounds show only where
// the command was issued, unless said otherwise.
#pragma once

#include <stdint.h>

#include "Zef.h"

struct Sound;

// Plays a command's sound where it was issued (a sound never loaded stays
// silent); tests put a counter here.
extern void (*netTrainSound)(Sound* sound);

void netCloneTrain(void* payload);
void netDelVehicles(void* payload);
void netTrainBuild(void* payload);
void netTrainDepotShift(void* payload);
void netTrainListMove(void* payload);
void netTrainRearrange(void* payload);
void netTrainGo(void* payload);
void netTrainTurn(void* payload);
void netReturnToCore(void* payload);
void netOrderCopy(void* payload);
void netOrderSkip(void* payload);
void netOrderMove(void* payload);
void netOrderCreate(void* payload);
void netOrderModify(void* payload);
void netRetarget(void* payload);
void netDelOrder(void* payload);
void netShunt(void* payload);
void netUnshunt(void* payload);
void netTrainIcon(void* payload);
void netTrainTemp(void* payload);

ZEF_RECORD ZEF_ATTR(netAction, netCloneTrain) struct NetCloneTrain {
    uint32_t train;
};
ZEF_RECORD_INFO(NetCloneTrain);

ZEF_RECORD ZEF_ATTR(netAction, netDelVehicles) struct NetDelVehicles {
    uint32_t train;
    uint8_t vehicleOffset;
    bool multi;
};
ZEF_RECORD_INFO(NetDelVehicles);

ZEF_RECORD ZEF_ATTR(netAction, netTrainBuild) struct NetTrainBuild {
    int32_t type;   // RailVehicleType
    uint32_t slot;  // the Train Core row to build into
};
ZEF_RECORD_INFO(NetTrainBuild);

ZEF_RECORD ZEF_ATTR(netAction, netTrainDepotShift) struct NetTrainDepotShift {
    uint32_t depot;
    uint32_t train;
    bool down;
};
ZEF_RECORD_INFO(NetTrainDepotShift);

// No window issues it; its handler does nothing.
ZEF_RECORD ZEF_ATTR(netAction, netTrainListMove) struct NetTrainListMove {
    uint32_t depot;
    uint32_t sourceSlot;
    uint32_t targetSlot;
};
ZEF_RECORD_INFO(NetTrainListMove);

ZEF_RECORD ZEF_ATTR(netAction, netTrainRearrange) struct NetTrainRearrange {
    uint32_t depot;
    uint32_t sourceTrain;
    int32_t targetSlot;  // -2 the source itself, -1 a new last row
    uint16_t sourceIndex;
    uint16_t targetIndex;
    bool multi;
};
ZEF_RECORD_INFO(NetTrainRearrange);

ZEF_RECORD ZEF_ATTR(netAction, netTrainGo) struct NetTrainGo {
    uint32_t train;
    bool value;
};
ZEF_RECORD_INFO(NetTrainGo);

ZEF_RECORD ZEF_ATTR(netAction, netTrainTurn) struct NetTrainTurn {
    uint32_t train;
    bool value;
};
ZEF_RECORD_INFO(NetTrainTurn);

ZEF_RECORD ZEF_ATTR(netAction, netReturnToCore) struct NetReturnToCore {
    uint32_t train;
    bool value;
};
ZEF_RECORD_INFO(NetReturnToCore);

ZEF_RECORD ZEF_ATTR(netAction, netOrderCopy) struct NetOrderCopy {
    uint32_t trainTarget;
    uint32_t trainSource;
};
ZEF_RECORD_INFO(NetOrderCopy);

ZEF_RECORD ZEF_ATTR(netAction, netOrderSkip) struct NetOrderSkip {
    uint32_t train;
    bool back;
};
ZEF_RECORD_INFO(NetOrderSkip);

ZEF_RECORD ZEF_ATTR(netAction, netOrderMove) struct NetOrderMove {
    uint32_t train;
    uint32_t index;
    bool up;
};
ZEF_RECORD_INFO(NetOrderMove);

ZEF_RECORD ZEF_ATTR(netAction, netOrderCreate) struct NetOrderCreate {
    uint32_t train;
    uint32_t index;  // the new order goes after it; past the end it goes first
    uint32_t target;
    int8_t loadingMode;
    int8_t resourceIndex;  // 0..15, -1 any
    uint8_t waiting;
    uint8_t loadAmount;
    bool selfDestruct;
    uint8_t autoStop;
    bool waitForAnyAmount;
};
ZEF_RECORD_INFO(NetOrderCreate);

ZEF_RECORD ZEF_ATTR(netAction, netOrderModify) struct NetOrderModify {
    uint32_t train;
    uint32_t index;  // 0xFFFFFFFF the current order
    int8_t property;
    uint8_t value;
};
ZEF_RECORD_INFO(NetOrderModify);

ZEF_RECORD ZEF_ATTR(netAction, netRetarget) struct NetRetarget {
    uint32_t train;
    uint32_t index;
    uint32_t newTarget;
    bool multi;
};
ZEF_RECORD_INFO(NetRetarget);

ZEF_RECORD ZEF_ATTR(netAction, netDelOrder) struct NetDelOrder {
    uint32_t train;
    uint32_t index;  // 0xFFFFFFFF every order
};
ZEF_RECORD_INFO(NetDelOrder);

// sendA and sendB: 256-bit vehicle sets, vehicle i in bit i % 32 of word i / 32.
ZEF_RECORD ZEF_ATTR(netAction, netShunt) struct NetShunt {
    uint32_t depot;
    uint32_t trainA;
    uint32_t trainB;
    uint32_t sendA[8];
    uint32_t sendB[8];
    bool retA;
    bool retB;
    uint8_t planA;  // ShuntPlan
    uint8_t planB;
};
ZEF_RECORD_INFO(NetShunt);

ZEF_RECORD ZEF_ATTR(netAction, netUnshunt) struct NetUnshunt {
    uint32_t train;
};
ZEF_RECORD_INFO(NetUnshunt);

ZEF_RECORD ZEF_ATTR(netAction, netTrainIcon) struct NetTrainIcon {
    uint32_t train;
    uint8_t editIndex;
    uint8_t icon;
};
ZEF_RECORD_INFO(NetTrainIcon);

ZEF_RECORD ZEF_ATTR(netAction, netTrainTemp) struct NetTrainTemp {
    uint32_t train;  // 0 the temperament of trains built from now on
    uint8_t temp;    // TrainTemperament
};
ZEF_RECORD_INFO(NetTrainTemp);
