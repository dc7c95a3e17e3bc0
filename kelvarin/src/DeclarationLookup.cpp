#include "DeclarationLookup.h"

#include "KVR_ID.h"

const ZefType* kvrDeclarationLookup(const char* name) {
    if (!name) return nullptr;
    return zefGetDeclarationExt(kvrDeclarationsSize, kvrDeclarations, name);
}
