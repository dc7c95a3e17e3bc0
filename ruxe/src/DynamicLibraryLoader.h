// Optional shared libraries bound at run time into a reflected record of
// entry points: each member is filled with the symbol of its name.
#pragma once

#include <stddef.h>

#include "Zef.h"

// The handle of an open library; a record member of this named type receives it.
typedef void* Library;

// (member node, buffer) -> the size the symbol name needs, NUL included; with a
// buffer, writes the NUL-terminated name.
typedef size_t (*DynamicLibrarySymbolName)(const ZefNode* member, char* buffer);

// Opens the library at path and fills the record (a Disposable first): the
// "Library" member gets the handle, every other member the symbol named by
// symbolName (NULL: the member's own name). Disposing the record closes the
// library. Throws EXC_IO (0xF0) when the library or a symbol is missing; the record is
// then untouched or already disposed.
RUXE_API void dynamicLibraryLoad(const ZefType* type, void* record, const char* path,
                                 DynamicLibrarySymbolName symbolName);
