/*
 * Finds declarations by name and filters the declaration table down to the variables of one named
 * record type, in two passes with the same test: one counts, one fills.
 */
#include "DeclarationLookup.h"

#include <string.h>

#include "KVR_ID.h"

const ZefType* kvrDeclarationLookup(const char* name) {
    if (!name) return nullptr;
    return zefGetDeclarationExt(kvrDeclarationsSize, kvrDeclarations, name);
}

const void* kvrDeclaredConstant(const ZefType* d, const char* typeName) {
    // The kind is checked before the cast, because only a variable's declaration may be read as a
    // ZefVariable.
    if (!d || d->kind != ZEF_KIND_VARIABLE) return nullptr;
    const ZefVariable* v = reinterpret_cast<const ZefVariable*>(d);
    const ZefNode* t = v->field ? v->field->child : nullptr;
    if (!t || t->kind != ZEF_NODE_NAMED || !t->name || strcmp(t->name, typeName) != 0) return nullptr;
    return v->address;
}

const void** kvrDeclaredConstantsL(Location loc, const char* typeName, uint64_t* count) {
    uint64_t n = 0;
    for (size_t i = 0; i < kvrDeclarationsSize; i++)
        if (kvrDeclaredConstant(kvrDeclarations[i], typeName)) n++;
    // Sized by the first pass; the second applies the same test, so it cannot store more than n
    // entries.
    const void** all = static_cast<const void**>(ocallocL(loc, (n ? n : 1) * sizeof *all));
    n = 0;
    for (size_t i = 0; i < kvrDeclarationsSize; i++)
        if (const void* c = kvrDeclaredConstant(kvrDeclarations[i], typeName)) all[n++] = c;
    *count = n;
    return all;
}
