// Loading the four name chains.
#include "NameGen.h"

#include "Stream.h"

Disposable nameGenOwner;
MarkovChain nameGenBritish;
MarkovChain nameGenStellar;
MarkovChain nameGenStorage;
MarkovChain nameGenNameys;

void nameGenLoadImpl(MarkovChain* chain, const char* path) {
    InputStream in = fileInputStream(path);
    TRY {
        FINALLY(0, inputStreamCloseV, &in);
        markovChainInit(chain, &in);
    } END_TRY
    bindDisposal(&nameGenOwner, &chain->disposable);
}

void nameGenLoad(void) {
    disposableInitL(LOC, &nameGenOwner, nullptr);
    nameGenOwner.name = "nameGen";
    TRY {
        // The chains loaded so far go with the owner when a later file fails.
        FINALLY(EXC_ANY, disposeV, &nameGenOwner);
        nameGenLoadImpl(&nameGenBritish, "nameGen/british.bin");
        nameGenLoadImpl(&nameGenStellar, "nameGen/stellar.bin");
        nameGenLoadImpl(&nameGenStorage, "nameGen/storage.bin");
        nameGenLoadImpl(&nameGenNameys, "nameGen/nameys.bin");
    } END_TRY
}
