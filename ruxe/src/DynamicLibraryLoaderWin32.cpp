// Windows form of the loader, over LoadLibraryA, GetProcAddress and FreeLibrary.
#include "DynamicLibraryLoader.h"

#include <malloc.h>
#include <string.h>
#include <windows.h>

#include "Disposable.h"
#include "Struts.h"

namespace {

// The size includes the NUL: a member named "open" gives 5, with or without a buffer.
size_t memberName(const ZefNode* member, char* buffer) {
    size_t size = strlen(member->name) + 1;
    if (buffer) memcpy(buffer, member->name, size);
    return size;
}

void freeLibrary(Listener* key, void*, int) { FreeLibrary((HMODULE)key->data); }

bool isNamed(const ZefNode* type, const char* name) {
    return type && type->kind == ZEF_NODE_NAMED && strcmp(type->name, name) == 0;
}

}  // namespace

// The disposeV finalizer has a nonzero mask, so it runs only when an exception passes. The normal
// end has code 0, which shares no bit with EXC_ANY, and the library stays open.
RUXE_API void dynamicLibraryLoad(const ZefType* type, void* record, const char* path,
                                 DynamicLibrarySymbolName symbolName) {
    if (!symbolName) symbolName = memberName;
    TRY {
        HMODULE handle = LoadLibraryA(path);
        if (!handle) THROW(EXC_IO, "Failed to load library \"%s\": %s", path, systemErrorStr(GetLastError()));
        Disposable* d = (Disposable*)record;
        TRY {
            disposableInitL(LOC, d, NULL);
        } CATCH(EXC_ANY) {
            FreeLibrary(handle);
            RETHROW();
        } END_TRY
        TRY {
            listenerAdd(&d->listeners, NULL, freeLibrary, (void*)handle, NULL, 0, 0);
        } CATCH(EXC_ANY) {
            // The listener that would free the library was not added, so disposing the record
            // leaves the handle to be freed here.
            dispose(d);
            FreeLibrary(handle);
            RETHROW();
        } END_TRY
        FINALLY(EXC_ANY, disposeV, d);
        const ZefNode* body = ((const ZefRecord*)type)->body;
        for (uintptr_t i = 0; i < body->count; i++) {
            const ZefNode* member = &body->list[i];
            if (member->kind != ZEF_NODE_FIELD || isNamed(member->child, "Disposable")) continue;
            void** slot = (void**)zefGetPtr(type, record, (int32_t)member->identifier);
            if (isNamed(member->child, "Library")) {
                *slot = (void*)handle;
                continue;
            }
            size_t size = symbolName(member, NULL);
            // Memory from alloca lasts until the function returns, so the names of all members add
            // up on the stack, and the name is still readable when the throw formats its message
            // after the finalizer.
            char* name = (char*)alloca(size);
            symbolName(member, name);
            void* symbol = (void*)GetProcAddress(handle, name);
            // GetLastError is read as an argument, before the throw runs FreeLibrary, which could
            // change it.
            if (!symbol) THROW(EXC_IO, "Failed to get symbol \"%s\": %s", name, systemErrorStr(GetLastError()));
            *slot = symbol;
        }
    } END_TRY
}
