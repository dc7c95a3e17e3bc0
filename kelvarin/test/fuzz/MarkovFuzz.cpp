// Name chains: loaded from a file as the name generator loads them, then a
// few names generated at the deepest walk the game asks for.
#include <string.h>

#include "FuzzTarget.h"
#include "Markov.h"
#include "NameGen.h"

namespace {

void setUp(void) { fuzzEnterScratch(); }

void pListUninitV(void* list) { pListUninit(static_cast<PList*>(list)); }

// The process's own chains, which the save targets name structures from,
// stand aside while an input's chain takes the owner.
Disposable keptOwner;
void ownerBack(void*) { memcpy(&nameGenOwner, &keptOwner, sizeof keptOwner); }

void body(const uint8_t* data, size_t size) {
    fuzzWriteFile("chain.bin", data, size);
    // Finalizers run after the body's braces: what they free lives outside.
    MarkovChain chain = {};
    PList list;
    pListInit(&list, 16, 1);
    memcpy(&keptOwner, &nameGenOwner, sizeof keptOwner);
    TRY {
        FINALLY(0, ownerBack, nullptr);
        FINALLY(0, pListUninitV, &list);
        disposableInitL(LOC, &nameGenOwner, nullptr);
        FINALLY(0, disposeV, &nameGenOwner);
        nameGenLoadImpl(&chain, "chain.bin");
        if (chain.syllableCount > 0) {
            MarkovRandom random = {0x1234, 0x5DEECE66DULL, 0xB};
            for (int i = 0; i < 4; i++) {
                pListClear(&list);
                markovChainGenerate(&chain, &random, &list, 0, &chain.syllables[0], 64);
            }
        }
    } END_TRY
}

}  // namespace

extern const FuzzTarget fuzzTarget_markov = {"markov", setUp, body, EXC_IO | EXC_FORMAT};
