#include "KVRNet.h"

#include <string.h>

uint32_t kvrNetColorTable[KVR_NET_COLOURS];

void kvrNetColorTableInit(void) {
    static constexpr uint32_t COLOURS[KVR_NET_COLOURS] = {0xFF2060E0, 0xFFE03020, 0xFF20A040, 0xFFE0C020,
                                                          0xFF9040C0, 0xFF20B0C0, 0xFFE07020, 0xFFE060A0};
    memcpy(kvrNetColorTable, COLOURS, sizeof COLOURS);
}

void kvrNetInit(KVRNet* net) {
    memset(net, 0, sizeof *net);
    net->cursorWord = KVR_NET_NO_CURSOR;
    net->slotCount = 1;
    for (KVRNetPlayer& p : net->players) p.cursorX = p.cursorY = -32768;
}

void kvrNetDispose(KVRNet* net) { net->step = nullptr; }

void kvrNetShutdown(KVRNet* net, uint32_t dropReason, int) {
    net->shutdown = 1;
    net->dropReason = dropReason;
    net->endState = dropReason;
}

void kvrNetResetToLocal(KVRNet* net) {
    net->step = nullptr;
    net->latency = 0;
    net->endState = 0;
    net->shutdown = 0;
    net->running = 0;
}
