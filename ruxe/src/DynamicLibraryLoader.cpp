// Linux form of the loader, over the system's dynamic loader.
#include "DynamicLibraryLoader.h"

#include <alloca.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "Disposable.h"

namespace {

size_t memberName(const ZefNode* member, char* buffer) {
    size_t size = strlen(member->name) + 1;
    if (buffer) memcpy(buffer, member->name, size);
    return size;
}

// Runs when the record is disposed; key->data is the handle that was given to listenerAdd.
void closeLibrary(Listener* key, void*, int) { dlclose(key->data); }

bool isNamed(const ZefNode* type, const char* name) {
    return type && type->kind == ZEF_NODE_NAMED && strcmp(type->name, name) == 0;
}

// The loader's error text outlives the next dl call only as a copy.
void copyError(char* buffer, size_t size) {
    // Reading dlerror also clears it, so one call serves both the test and the print.
    const char* e = dlerror();
    snprintf(buffer, size, "%s", e ? e : "unknown error");
}

}  // namespace

// The type must be a record type, since its body is read through a ZefRecord cast. If a symbol is
// missing, slots filled before it are not cleared here.
RUXE_API void dynamicLibraryLoad(const ZefType* type, void* record, const char* path,
                                 DynamicLibrarySymbolName symbolName) {
    if (!symbolName) symbolName = memberName;
    char error[256];
    TRY {
        void* handle = dlopen(path, RTLD_LAZY);
        if (!handle) {
            copyError(error, sizeof error);
            THROW(EXC_IO, "Failed to load library \"%s\": %s", path, error);
        }
        Disposable* d = (Disposable*)record;
        TRY {
            disposableInitL(LOC, d, NULL);
        } CATCH(EXC_ANY) {
            // No listener holds the handle yet, so it is closed by hand before the failure goes
            // on.
            dlclose(handle);
            RETHROW();
        } END_TRY
        TRY {
            listenerAdd(&d->listeners, NULL, closeLibrary, handle, NULL, 0, 0);
        } CATCH(EXC_ANY) {
            dispose(d);
            dlclose(handle);
            RETHROW();
        } END_TRY
        FINALLY(EXC_ANY, disposeV, d);
        const ZefNode* body = ((const ZefRecord*)type)->body;
        for (uintptr_t i = 0; i < body->count; i++) {
            const ZefNode* member = &body->list[i];
            // The Disposable part was set up above; looking it up as a symbol would overwrite it.
            if (member->kind != ZEF_NODE_FIELD || isNamed(member->child, "Disposable")) continue;
            void** slot = (void**)zefGetPtr(type, record, (int32_t)member->identifier);
            if (isNamed(member->child, "Library")) {
                *slot = handle;
                continue;
            }
            size_t size = symbolName(member, NULL);
            char* name = (char*)alloca(size);
            symbolName(member, name);
            // A symbol's value may itself be NULL, so dlerror decides whether dlsym failed. This
            // call drops any older error that would be mistaken for a new one.
            dlerror();
            void* symbol = dlsym(handle, name);
            const char* e = dlerror();
            if (e) {
                // The throw runs disposeV, and through it dlclose, before it formats the message,
                // so the text is copied first.
                snprintf(error, sizeof error, "%s", e);
                THROW(EXC_IO, "Failed to get symbol \"%s\": %s", name, error);
            }
            *slot = symbol;
        }
    } END_TRY
}
