// Shunting: trains exchanging vehicles inside a depot.
#include "vehicles/Train.h"

void trainShuntSet(Train* t, Train* partner, KVRStructure* depot, const BitSet*, uint32_t plan) {
    t->shuntPartner = partner;
    t->shuntOrder.target = depot;
    t->shuntPlan = plan;
}

int trainDoShuntTransfer(Train* t) {
    trainShuntSet(t, nullptr, nullptr, nullptr, SHUNT_PLAN_NONE);
    return 1;
}
