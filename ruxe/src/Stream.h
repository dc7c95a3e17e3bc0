// Byte streams over files and memory, and the few file and directory
// operations the system needs. Streams are plain 4-word values returned by
// their constructors; a reader or writer of a format works on any kind alike.
// Failures are exceptions: EXC_NOT_FOUND (0x40) when the system says the file or directory
// does not exist, EXC_IO (0xF0) for other input and output errors, with the engine's
// error texts ("%s: %s" is the error text, then the path).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Exception.h"

struct InputStream {
    size_t remaining;  // bytes not yet read: the file size at opening, the block length for memory
    void* state;       // the open file, or the current position in the memory block
    size_t (*read)(InputStream* stream, size_t count, void* buffer);  // bytes read, 0 at the end
    void (*close)(InputStream* stream);
};

struct OutputStream {
    size_t written;  // bytes written so far
    void* state;     // the open file, or a MemoryBuffer
    size_t (*write)(OutputStream* stream, size_t count, const void* data);
    void (*close)(OutputStream* stream);
};

// Owned by the caller, who frees data with ofree when done.
struct MemoryBuffer {
    size_t capacity;
    void* data;
};

enum FileKind : int32_t {
    FILE_KIND_UNKNOWN = 0,
    FILE_KIND_SOCKET = 1,
    FILE_KIND_SYMLINK = 2,
    FILE_KIND_FILE = 3,
    FILE_KIND_BLKDEV = 4,
    FILE_KIND_DIR = 5,
    FILE_KIND_CHRDEV = 6,
    FILE_KIND_FIFO = 7,
};

// The system's open directory listing, opaque to callers.
struct DirHandle;

// ---- [SECTION] input ----

// Opens a file for binary reading; remaining is its size. A directory is
// refused with EXC_IO (0xF0) "Is a directory: <path>" (its size would read as huge).
RUXE_API InputStream fileInputStream(const char* path);
// Reads from the caller's block, which stays the caller's.
RUXE_API InputStream memoryInputStream(size_t length, const void* data);
RUXE_API void inputStreamCloseNone(InputStream* stream);
// Reads exactly count bytes; a stream that ends first throws EXC_END_OF_STREAM (0x20)
// "Unexpected end of stream" at the caller's Location.
RUXE_API void inputStreamReadFullyL(InputStream* stream, Location loc, size_t count, void* buffer);
// Closes; an input or output failure (0xF0) is printed and gives false.
RUXE_API bool inputStreamCloseForceL(InputStream* stream, Location loc);
// close for finalizers: FINALLY(0, inputStreamCloseV, &stream).
RUXE_API void inputStreamCloseV(void* stream);

// ---- [SECTION] output ----

// Creates or truncates a file for binary writing.
RUXE_API OutputStream fileOutputStream(const char* path);
// Appends to a MemoryBuffer that grows (256 bytes first, then doubling).
RUXE_API OutputStream memoryOutputStream(MemoryBuffer* buffer);
// Writes into a MemoryBuffer whose data and capacity the caller has set; a
// write that does not fit throws EXC_END_OF_STREAM (0x20) "Insufficient buffer space (%zu+%zu > %zu)".
RUXE_API OutputStream fixedMemoryOutputStream(MemoryBuffer* buffer);
RUXE_API void outputStreamCloseNone(OutputStream* stream);
RUXE_API bool outputStreamCloseForceL(OutputStream* stream, Location loc);
RUXE_API void outputStreamCloseV(void* stream);

// ---- [SECTION] files and directories ----

RUXE_API DirHandle* dirOpen(const char* path);
// The next entry's name ("." and ".." skipped), or NULL at the end; valid
// until the next read of that handle.
RUXE_API const char* dirRead(DirHandle* handle);
RUXE_API void dirClose(DirHandle* handle);
// What the path leads to (links are followed).
RUXE_API FileKind fileGetKind(const char* path);
RUXE_API const char* fileKindName(FileKind kind);
// Modification time in seconds since 1970.
RUXE_API int64_t fileGetModified(const char* path);
// True when deleted, false when it did not exist.
RUXE_API bool fileDelete(const char* path);
// True when the path exists; never throws.
RUXE_API bool fileExists(const char* path);
// True when created (mode 0700), false when something of that name exists.
RUXE_API bool dirCreate(const char* path);
