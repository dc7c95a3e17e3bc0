#include "contracts/Contracts.h"

#include <string.h>

#include "Scene.h"

void contractsInit(KVRContracts* c) {
    memset(c, 0, sizeof *c);
    disposableInitL(LOC, &c->disposable, nullptr);
    c->disposable.name = "Contracts";
    c->contractlessExports = 1;
    instanceListAdd(&scene.tickList, &c->disposable, contractsTick, 7.0, INSTANCE_SEQUENCE_AUTO);
    instanceListAdd(&scene.cycleList, &c->disposable, contractsCycle, 7.0, INSTANCE_SEQUENCE_AUTO);
}

void contractsTick(void*) {}
void contractsCycle(void*) {}

uint32_t kvrContractsExportsTaken(const KVRContracts* c) {
    uint32_t n = 0;
    for (const KVRContractResource& r : c->resources) n += r.exportsTaken;
    return n;
}

void kvrContractsSandboxify(void) {
    scene.contracts.commitments = 0;
    scene.contracts.victoryChoice = 0;
}
