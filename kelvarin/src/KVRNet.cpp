#include "KVRNet.h"

#include <stdio.h>
#include <string.h>

#include "ErrorMessage.h"
#include "Scene.h"
#include "Exception.h"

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
    net->localSlot = KVR_NET_NO_SLOT;
    for (KVRNetPlayer& p : net->players) p.cursorX = p.cursorY = -32768;
    aListInit(&net->queue, 16);
}

void kvrNetDispose(KVRNet* net) {
    net->step = nullptr;
    if (net->queue.slots) {
        kvrNetMessageListClear(&net->queue);
        aListUninit(&net->queue);
    }
}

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

// ---- [SECTION] commands ----

bool kvrNetLocalIssuer = false;

void kvrNetEnqueue(KVRNet* net, KVRNetMessage* m) { kvrNetMessageListPush(&net->queue, m); }

void kvrNetActionImpl(const ZefRecord* d, const void* record) {
    KVRNet* net = &scene.net;
    KVRNetMessage* m = kvrNetMessageNew(d, 0, net->localSlot, false, 0);
    memcpy(kvrNetPayload(m), record, d->size);
    if (net->latency == 0) {
        TRY {
            // Alone the command has no holder: it goes when its handler returns.
            FINALLY(0, [](void* p) { kvrNetMessageFree(static_cast<KVRNetMessage*>(p)); }, m);
            kvrNetActionRun(m);
        } END_TRY
        return;
    }
    TRY {
        FINALLY(EXC_ANY, [](void* p) { kvrNetMessageFree(static_cast<KVRNetMessage*>(p)); }, m);
        const uint32_t sequence = (net->baseSeqNo + (uint32_t)net->queue.count) & KVR_NET_SEQUENCE_MASK;
        m->sequenceWord = (m->sequenceWord & ~KVR_NET_SEQUENCE_MASK) | sequence;
        const uint64_t target = net->timer + net->latency;
        if (net->lastScheduled < target) {
            m->delay = (uint8_t)(target - net->lastScheduled);
            net->lastScheduled = target;
        } else {
            m->delay = 0;  // runs at the same tick as this slot's previous command
        }
        kvrNetEnqueue(net, m);
    } END_TRY
}

void kvrNetActionRun(KVRNetMessage* m) {
    const KVRNet* net = &scene.net;
    kvrNetLocalIssuer = net->mode == 0 || kvrNetMessageSlot(m) == net->localSlot;
    const ZefAttribute* a = zefGetAttribute(&m->declaration->head, "netAction");
    if (!a) THROW(EXC_ARGUMENT, "Not a netAction: %s", m->declaration->head.name);
    if (a->count == 0 || !a->value) return;
    const KVRNetHandler handler = reinterpret_cast<KVRNetHandler>(const_cast<void*>(static_cast<const void* const*>(a->value)[0]));
    TRY {
        handler(kvrNetPayload(m));
    } CATCH(EXC_FORMAT | EXC_ARGUMENT) {
        // 0x400 is one bit of the format class: only that bit without the
        // class's others is a vanished object. A refusal of the whole class
        // (the card commands') is what it is, its text for the issuer;
        // 0x1, 0x100, 0x200 and 0x800 alone are only printed.
        const ExceptionRecord* r = exceptionCurrent();
        const uint32_t format = r->code & EXC_FORMAT;
        if (format == EXC_LINK) {
            fprintf(stderr, "Nonexistent object ID %u\n", (uint32_t)r->extra);
            if (kvrNetLocalIssuer) errorMessageShow("%s", r->message);
        } else if ((format & EXC_LINK) && kvrNetLocalIssuer) {
            errorMessageShow("%s", r->message);
        }
        exceptionFilePrint(stderr);
    } END_TRY
}
