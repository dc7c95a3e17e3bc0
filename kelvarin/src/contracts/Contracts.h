// The contracts state. Stand-in: it takes its places in the scene's lists
// with actions that do nothing yet and keeps, per resource, the count of
// export contracts taken (which tests set). Contract kinds and their
// windows come with the contracts code; the save section keeps only the
// "Contractless Exports" setting and the scene's exported mask.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "Resources.h"

struct KVRContractResource {
    uint32_t reserved;
    uint32_t exportsTaken;  // export contracts taken for this resource
};

struct KVRContracts {
    Disposable disposable;
    KVRContractResource resources[KVR_RESOURCE_COUNT];
    uint32_t commitments;  // commitment contracts held (housing target, net zero, limited term)
    uint32_t victoryChoice;
    uint8_t contractlessExports;  // the setup's "Contractless Exports": 1 allowed
};

// Tick list at 7.0 (reminders), cycle list at 7.0.
void contractsInit(KVRContracts* contracts);
void contractsTick(void* contracts);
void contractsCycle(void* contracts);
// The export contracts taken, summed over the sixteen resources.
uint32_t kvrContractsExportsTaken(const KVRContracts* contracts);
// Drops the commitment contracts and the victory choice.
void kvrContractsSandboxify(void);
