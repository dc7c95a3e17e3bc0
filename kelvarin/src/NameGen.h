// The four name chains of the asset folder "nameGen", loaded at start-up
// and owned by nameGenOwner until shutdown.
#pragma once

#include "Markov.h"

extern Disposable nameGenOwner;      // named "nameGen"
extern MarkovChain nameGenBritish;   // most structures
extern MarkovChain nameGenStellar;   // train stations
extern MarkovChain nameGenStorage;   // storages
extern MarkovChain nameGenNameys;    // turntables and default save names

// Loads the four chains from the working directory (the application
// directory) and binds them to nameGenOwner; the caller binds the owner to
// the application root.
void nameGenLoad(void);
// Reads one chain file and binds the chain to nameGenOwner.
void nameGenLoadImpl(MarkovChain* chain, const char* path);
