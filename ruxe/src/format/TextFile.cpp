#include "TextFile.h"

#include "Exception.h"
#include "Memory.h"
#include "Stream.h"

char* txtRead(const char* path) {
    InputStream in = fileInputStream(path);
    char* block = nullptr;
    TRY {
        FINALLY(0, inputStreamCloseV, &in);
        size_t size = in.remaining;
        if (size == SIZE_MAX) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
        block = static_cast<char*>(omalloc(LOC, size + 1));
        if (!block) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
        size_t n = size ? in.read(&in, size, block) : 0;
        block[n] = 0;
    } CATCH(EXC_ANY) {
        // Also when closing fails after a good read: the caller gets no block.
        if (block) ofree(LOC, block);
        RETHROW();
    } END_TRY
    return block;
}

void txtReadExt(PList* list, const char* path) {
    InputStream in = fileInputStream(path);
    size_t n = 0;
    TRY {
        FINALLY(0, inputStreamCloseV, &in);
        size_t size = in.remaining;
        if (size == SIZE_MAX) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
        char* at = static_cast<char*>(pListTail(list, size + 1));
        n = size ? in.read(&in, size, at) : 0;
        at[n] = 0;
    } END_TRY
    // Counted only once the file is closed, so a failed call adds nothing.
    pListAdded(list, n + 1);
}
