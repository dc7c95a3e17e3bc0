/*
 * Each stream is a small value holding a counter, a state pointer and its read or write and close
 * functions, so callers work through those pointers without knowing whether a file or memory lies
 * behind. The constructors pair the state with matching static functions; file state is a FILE
 * pointer, while memory input keeps its position in the state itself. Memory streams own nothing
 * and close to a no-op, whereas file streams must be closed once to release the handle and learn
 * of late write errors. System failures become exceptions, with errno saved before any call that
 * could change it.
 */
#include "Stream.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Memory.h"
#include "Struts.h"

namespace {

// 0x40 when the system said the thing does not exist, else 0xF0.
uint32_t ioCode(int err) { return err == ENOENT ? EXC_NOT_FOUND : EXC_IO; }

FILE* fileOf(const void* state) { return static_cast<FILE*>(const_cast<void*>(state)); }

// ---- [SECTION] file streams ----

size_t fileRead(InputStream* stream, size_t count, void* buffer) {
    FILE* f = fileOf(stream->state);
    // Once the end has been seen, the file is not asked again, even if it has grown since.
    if (count == 0 || feof(f)) return 0;
    size_t n = fread(buffer, 1, count, f);
    // The file may have grown since it was opened; remaining never wraps.
    stream->remaining -= n < stream->remaining ? n : stream->remaining;
    if (ferror(f)) {
        int err = errno;
        // Clears the error mark so a later read is judged on its own; errno was saved first. Bytes
        // read before the failure are already off remaining.
        clearerr(f);
        THROW(EXC_IO, "%s", errnoStr(err));
    }
    return n;
}

void fileInputClose(InputStream* stream) {
    FILE* f = fileOf(stream->state);
    // Cleared before fclose, which ends the handle even when it fails; a second close then does
    // nothing instead of closing it twice.
    stream->state = nullptr;
    if (f && fclose(f) != 0) THROW(EXC_IO, "%s", errnoStr(errno));
}

size_t fileWrite(OutputStream* stream, size_t count, const void* data) {
    FILE* f = fileOf(stream->state);
    // A short write need not set errno, so a stale value is cleared here and EIO stands in below
    // if none appears.
    errno = 0;
    size_t n = count ? fwrite(data, 1, count, f) : 0;
    // Counts the part that was accepted even when the throw follows.
    stream->written += n;
    if (n < count) THROW(EXC_IO, "%s", errnoStr(errno ? errno : EIO));
    return n;
}

void fileOutputClose(OutputStream* stream) {
    FILE* f = fileOf(stream->state);
    stream->state = nullptr;
    // Writes are buffered, so a full disk may show up only here, when fclose flushes the rest.
    if (f && fclose(f) != 0) THROW(EXC_IO, "%s", errnoStr(errno));
}

// ---- [SECTION] memory streams ----

size_t memoryRead(InputStream* stream, size_t count, void* buffer) {
    // With 10 bytes left, a request for 16 gives 10 and the next one gives 0.
    size_t n = count < stream->remaining ? count : stream->remaining;
    if (n == 0) return 0;
    const char* at = static_cast<const char*>(stream->state);
    memcpy(buffer, at, n);
    stream->state = const_cast<char*>(at + n);
    stream->remaining -= n;
    return n;
}

size_t memoryWrite(OutputStream* stream, size_t count, const void* data) {
    auto* buffer = static_cast<MemoryBuffer*>(stream->state);
    size_t written = stream->written;
    if (count > SIZE_MAX - written) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    size_t needed = written + count;
    if (!buffer->data) {
        // A capacity set by the caller while data is NULL serves as the first size. A first write
        // of 300 bytes with none set takes 300, not 256.
        size_t capacity = buffer->capacity ? buffer->capacity : 256;
        if (capacity < needed) capacity = needed;
        // This data hides the parameter only inside the block; the memcpy at the end copies from
        // the caller's data again.
        void* data = omalloc(LOC, capacity);
        if (!data) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
        buffer->data = data;
        buffer->capacity = capacity;
    } else if (buffer->capacity < needed) {
        // Going from 256 with 260 needed gives 512. Doubling keeps repeated small writes from
        // copying each time; the SIZE_MAX branch avoids overflow.
        size_t capacity = buffer->capacity <= SIZE_MAX / 2 ? 2 * buffer->capacity : SIZE_MAX;
        if (capacity < needed) capacity = needed;
        // The result is held apart until checked, so on failure the buffer still points to its old
        // block and the caller can free it.
        void* data = orealloc(LOC, buffer->data, capacity);
        if (!data) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
        buffer->data = data;
        buffer->capacity = capacity;
    }
    if (count) memcpy(static_cast<char*>(buffer->data) + written, data, count);
    stream->written = needed;
    return count;
}

size_t fixedMemoryWrite(OutputStream* stream, size_t count, const void* data) {
    auto* buffer = static_cast<MemoryBuffer*>(stream->state);
    size_t written = stream->written;
    // The first half keeps the subtraction from wrapping. With capacity 10 and 8 written, 3 more
    // bytes throw and none are copied.
    if (written > buffer->capacity || count > buffer->capacity - written)
        THROW(EXC_END_OF_STREAM, "Insufficient buffer space (%zu+%zu > %zu)", written, count, buffer->capacity);
    if (count) memcpy(static_cast<char*>(buffer->data) + written, data, count);
    stream->written = written + count;
    return count;
}

DIR* dirOf(DirHandle* handle) { return reinterpret_cast<DIR*>(handle); }

}  // namespace

// ---- [SECTION] input ----

InputStream fileInputStream(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        int err = errno;
        THROW(ioCode(err), "%s: %s", errnoStr(err), path);
    }
    struct stat st;
    int err = 0;
    long size = -1;
    // Asks about the opened handle rather than the path, so the answer concerns the very file
    // being read.
    if (fstat(fileno(f), &st) != 0) {
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
    } else if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
        err = errno ? errno : EIO;
    }
    if (err) {
        // The error is already in err, since fclose may overwrite errno.
        fclose(f);
        THROW(EXC_IO, "%s: %s", errnoStr(err), path);
    }
    return InputStream{(size_t)size, f, fileRead, fileInputClose};
}

InputStream memoryInputStream(size_t length, const void* data) {
    return InputStream{length, const_cast<void*>(data), memoryRead, inputStreamCloseNone};
}

void inputStreamCloseNone(InputStream*) {}

void inputStreamReadFullyL(InputStream* stream, Location loc, size_t count, void* buffer) {
    char* to = static_cast<char*>(buffer);
    // One read may return fewer bytes than asked, so it repeats until count is met. If the stream
    // ends early, the bytes already read stay in the buffer.
    while (count) {
        size_t n = stream->read(stream, count, to);
        if (n == 0) exceptionThrow(loc, 0, EXC_END_OF_STREAM, 0, "Unexpected end of stream");
        to += n;
        count -= n;
    }
}

namespace {
// Closes a stream of either direction; an input/output failure is printed, not thrown.
template <class S>
bool closeForce(S* stream) {
    bool closed = true;
    TRY {
        stream->close(stream);
    } CATCH(EXC_IO) {
        exceptionPrint();
        closed = false;
    } END_TRY
    return closed;
}
}  // namespace

bool inputStreamCloseForceL(InputStream* stream, Location) { return closeForce(stream); }

// Takes void* to fit a finalizer's signature; the pointer must be to an InputStream that still
// exists when it runs. Unlike the forced close, a failure is thrown on.
void inputStreamCloseV(void* stream) {
    auto* s = static_cast<InputStream*>(stream);
    s->close(s);
}

// ---- [SECTION] output ----

OutputStream fileOutputStream(const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f) {
        int err = errno;
        THROW(ioCode(err), "%s: %s", errnoStr(err), path);
    }
    return OutputStream{0, f, fileWrite, fileOutputClose};
}

// Counting starts at 0, so bytes already in the buffer are overwritten from the front. The stream
// keeps the pointer, so the MemoryBuffer must outlive it.
OutputStream memoryOutputStream(MemoryBuffer* buffer) {
    return OutputStream{0, buffer, memoryWrite, outputStreamCloseNone};
}

OutputStream fixedMemoryOutputStream(MemoryBuffer* buffer) {
    return OutputStream{0, buffer, fixedMemoryWrite, outputStreamCloseNone};
}

void outputStreamCloseNone(OutputStream*) {}

bool outputStreamCloseForceL(OutputStream* stream, Location) { return closeForce(stream); }

void outputStreamCloseV(void* stream) {
    auto* s = static_cast<OutputStream*>(stream);
    s->close(s);
}

// ---- [SECTION] files and directories ----

DirHandle* dirOpen(const char* path) {
    DIR* d = opendir(path);
    if (!d) {
        int err = errno;
        THROW(ioCode(err), "%s: %s", errnoStr(err), path);
    }
    return reinterpret_cast<DirHandle*>(d);
}

const char* dirRead(DirHandle* handle) {
    for (;;) {
        // readdir returns NULL both at the end and on failure; only errno tells them apart, and it
        // must be zero beforehand.
        errno = 0;
        struct dirent* e = readdir(dirOf(handle));
        if (!e) {
            int err = errno;
            if (err) THROW(ioCode(err), "%s", errnoStr(err));
            return nullptr;
        }
        const char* n = e->d_name;
        // Matches exactly "." and ".."; names such as ".git" or "..." are returned.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        return n;
    }
}

void dirClose(DirHandle* handle) {
    if (closedir(dirOf(handle)) != 0) THROW(EXC_IO, "%s", errnoStr(errno));
}

FileKind fileGetKind(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        int err = errno;
        THROW(ioCode(err), "%s: %s", errnoStr(err), path);
    }
    mode_t m = st.st_mode;
    if (S_ISBLK(m)) return FILE_KIND_BLKDEV;
    if (S_ISLNK(m)) return FILE_KIND_SYMLINK;
    if (S_ISSOCK(m)) return FILE_KIND_SOCKET;
    if (S_ISREG(m)) return FILE_KIND_FILE;
    if (S_ISCHR(m)) return FILE_KIND_CHRDEV;
    if (S_ISDIR(m)) return FILE_KIND_DIR;
    if (S_ISFIFO(m)) return FILE_KIND_FIFO;
    return FILE_KIND_UNKNOWN;
}

const char* fileKindName(FileKind kind) {
    // Indexed by the FileKind value, so the order must follow that enum. Eight names make 8 the
    // first value answered as invalid.
    static constexpr const char* NAMES[] = {"UNKNOWN", "SOCKET", "SYMLINK", "FILE",
                                            "BLKDEV",  "DIR",    "CHRDEV",  "FIFO"};
    if (kind < 0 || kind >= (int32_t)(sizeof NAMES / sizeof NAMES[0])) return "Invalid FileKind";
    return NAMES[kind];
}

int64_t fileGetModified(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        int err = errno;
        THROW(ioCode(err), "%s: %s", errnoStr(err), path);
    }
    return (int64_t)st.st_mtime;
}

bool fileDelete(const char* path) {
    if (unlink(path) == 0) return true;
    int err = errno;
    // A missing file is an ordinary outcome for the caller, so only other failures throw.
    if (err == ENOENT) return false;
    THROW(EXC_IO, "%s: %s", errnoStr(err), path);
}

bool fileExists(const char* path) {
    struct stat st;
    // Any stat failure counts as false, including a link whose target is gone or a directory that
    // may not be searched.
    return stat(path, &st) == 0;
}

bool dirCreate(const char* path) {
    if (mkdir(path, 0700) == 0) return true;
    int err = errno;
    // Also reached when the existing thing is a file, so false does not promise a directory. A
    // missing parent is not created and throws.
    if (err == EEXIST) return false;
    THROW(EXC_IO, "%s: %s", errnoStr(err), path);
}
