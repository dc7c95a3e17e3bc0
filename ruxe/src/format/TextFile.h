// Whole text files as one zero-terminated block, for the parsers that walk a
// text in memory. Bytes pass through unchanged (CR, byte-order marks, zero bytes).
#pragma once

#include "Export.h"
#include "ds/PList.h"

// A fresh block from omalloc holding the file's bytes and one zero byte; the
// caller frees it with ofree. A missing file throws EXC_NOT_FOUND (0x40), other input and
// output errors EXC_IO (0xF0), no memory EXC_OUT_OF_MEMORY (0x80000000); nothing is returned then.
RUXE_API char* txtRead(const char* path);
// Appends the file's bytes and one zero byte to a list of single bytes
// (element size 1). On a read error the list keeps its old count.
RUXE_API void txtReadExt(PList* list, const char* path);
