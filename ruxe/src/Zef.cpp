// Reflection runtime: lookups over the generated descriptors and the three
// drivers of the generated field accessors. Everything here is free of state.
#include "Zef.h"

#include <string.h>

#include "Disposable.h"
#include "Memory.h"

// ---- [SECTION] lookups ----

RUXE_API const ZefType* zefGetDeclarationExt(size_t count, const ZefType* const* declarations, const char* name) {
    for (size_t i = 0; i < count; i++)
        if (strcmp(declarations[i]->name, name) == 0) return declarations[i];
    return NULL;
}

RUXE_API const ZefType* ruxeGetDeclaration(const char* name) {
    return zefGetDeclarationExt(ruxeDeclarationsSize, ruxeDeclarations, name);
}

RUXE_API const ZefAttribute* zefGetAttribute(const ZefType* type, const char* name) {
    for (uint32_t i = 0; i < type->attributeCount; i++)
        if (strcmp(type->attributes[i].name, name) == 0) return &type->attributes[i];
    return NULL;
}

// ---- [SECTION] field access ----

namespace {

int32_t nextVarArg(void* user) { return va_arg(*(va_list*)user, int32_t); }

int32_t nextArrayElement(void* user) {
    const int32_t** cursor = (const int32_t**)user;
    return *(*cursor)++;
}

// Kind 1 does not occur; it is read as a record like kind 0.
bool isRecord(const ZefType* type) { return type->kind <= 1; }

}  // namespace

RUXE_API void* zefGetPtrV(const ZefType* type, void* base, va_list* args) {
    if (!isRecord(type)) return NULL;
    return ((const ZefRecord*)type)->accessor(base, nextVarArg, args);
}

RUXE_API void* zefGetPtr(const ZefType* type, void* base, ...) {
    if (!isRecord(type)) return NULL;
    va_list args;
    va_start(args, base);
    void* p = ((const ZefRecord*)type)->accessor(base, nextVarArg, &args);
    va_end(args);
    return p;
}

RUXE_API void* zefGetPtrA(const ZefType* type, void* base, const int32_t* path) {
    if (!isRecord(type)) return NULL;
    return ((const ZefRecord*)type)->accessor(base, nextArrayElement, &path);
}

// ---- [SECTION] generated constructors ----

RUXE_API void zefNewFinalizer(void* block) { ofree(LOC, block); }

RUXE_API void zefNewAdopt(void* block) { ((Disposable*)block)->selfBlock = block; }
