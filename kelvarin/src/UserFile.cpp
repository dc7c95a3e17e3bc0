#include "UserFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Exception.h"
#include "Memory.h"
#include "Struts.h"
#include "ds/PList.h"

namespace {

constexpr const char TEMP_SUFFIX[] = ".tmp";
static_assert(USER_FILE_NAME_MAX + sizeof TEMP_SUFFIX - 1 == NAME_MAX);

// Throws the write failure with the system's reason whole: an exception's
// message is short, so a long name loses its start ("...") instead.
[[noreturn]] void throwWriteFailure(const char* path, int err) {
    const char* reason = errnoStr(err);
    char name[EXCEPTION_MESSAGE_SIZE];
    snprintf(name, sizeof name, "%s", path);
    const ptrdiff_t room = (ptrdiff_t)EXCEPTION_MESSAGE_SIZE - 1 - (ptrdiff_t)strlen("Failed to write : ") -
                           (ptrdiff_t)strlen(reason) - (ptrdiff_t)(sizeof TEMP_SUFFIX - 1);
    const ptrdiff_t length = (ptrdiff_t)strlen(path);
    if (length > room && room > 3) {
        const char* tail = path + length - (room - 3);
        while (((unsigned char)*tail & 0xC0) == 0x80) tail++;  // not inside a character
        snprintf(name, sizeof name, "...%s", tail);
    }
    THROW(EXC_IO, "Failed to write %s%s: %s", name, TEMP_SUFFIX, reason);
}

// Writes all bytes to fd; false with errno set on failure.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= (size_t)n;
    }
    return true;
}

void freeBuffer(void* buffer) {
    MemoryBuffer* b = (MemoryBuffer*)buffer;
    if (b->data) ofree(LOC, b->data);
    b->data = nullptr;
}

void pListUninitV(void* list) { pListUninit((PList*)list); }

struct ConfigText {
    const ConfigFileDesc* desc;
    void* record;
};

void writeConfig(OutputStream* out, void* context) {
    const ConfigText* config = (const ConfigText*)context;
    PList text;
    pListInit(&text, 1024, 1);
    TRY {
        FINALLY(0, pListUninitV, &text);
        configFileWrite(config->desc, &text, config->record);
        out->write(out, text.count, text.data);
    } END_TRY
}

}  // namespace

void userFileReplace(const char* path, const void* data, size_t size, uint32_t mode) {
    size_t length = strlen(path);
    char* temp = (char*)omallocL(LOC, length + sizeof TEMP_SUFFIX);
    memcpy(temp, path, length);
    memcpy(temp + length, TEMP_SUFFIX, sizeof TEMP_SUFFIX);
    TRY {
        FINALLY(0, deferredDel, temp);
        // Never through a link: whatever stands at the temporary's name (a
        // crash's leftover, or a link planted there) goes first, and the file
        // is made fresh; if something is planted again between the two steps,
        // O_EXCL refuses it. A target that is a link is replaced, not followed.
        unlink(temp);
        int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode_t)mode);
        // The messages name the caller's path: the finalizer frees temp before they are formatted.
        if (fd < 0) throwWriteFailure(path, errno);
        // The process's umask would narrow the bits otherwise.
        bool ok = fchmod(fd, (mode_t)mode) == 0 && writeAll(fd, (const uint8_t*)data, size) && fsync(fd) == 0;
        int err = errno;
        if (close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (ok && rename(temp, path) != 0) {
            ok = false;
            err = errno;
        }
        if (!ok) {
            unlink(temp);
            throwWriteFailure(path, err);
        }
    } END_TRY
}

void userFileWrite(const char* path, uint32_t mode, void (*writer)(OutputStream* out, void* context),
                   void* context) {
    MemoryBuffer buffer = {0, nullptr};
    TRY {
        FINALLY(0, freeBuffer, &buffer);
        OutputStream out = memoryOutputStream(&buffer);
        writer(&out, context);
        userFileReplace(path, buffer.data, out.written, mode);
    } END_TRY
}

bool userFileSave(const char* path, uint32_t mode, void (*writer)(OutputStream* out, void* context), void* context,
                  const char* failure) {
    TRY {
        userFileWrite(path, mode, writer, context);
        return true;
    } CATCH(EXC_IO) {
        // The game goes on: the old file is whole and the data stay in memory.
        fputs(failure, stderr);
        exceptionPrint();
        fflush(stderr);
    } END_TRY
    return false;
}

bool userFileSaveConfig(const char* path, uint32_t mode, const ConfigFileDesc* desc, void* record,
                        const char* failure) {
    ConfigText config = {desc, record};
    return userFileSave(path, mode, writeConfig, &config, failure);
}

void userFileKeepNewer(const char* path, uint32_t version) {
    char aside[4096];
    int n = snprintf(aside, sizeof aside, "%s.newer-v%u", path, version);
    if (n < 0 || (size_t)n >= sizeof aside) return;
    if (rename(path, aside) == 0)
        fprintf(stderr, "%s was written by a newer version (%u); kept it as %s\n", path, version, aside);
    else
        fprintf(stderr, "%s was written by a newer version (%u); failed to keep it as %s: %s\n", path, version,
                aside, errnoStr(errno));
    fflush(stderr);
}

bool userFileRead(const char* path, void (*reader)(InputStream* in, void* context), void* context,
                  const char* failure) {
    bool whole = false;
    // Outside the statement: its finalizers run after the body's scope has ended.
    InputStream in = {};
    TRY {
        in = fileInputStream(path);
        FINALLY(0, inputStreamCloseV, &in);
        reader(&in, context);
        whole = true;
    } CATCH(EXC_IO_OR_FORMAT) {
        // Exactly "no such file" is silent: other input errors share the 0x40 bit.
        if (exceptionCurrent()->code != EXC_NOT_FOUND) {
            fputs(failure, stderr);
            exceptionPrint();
            fflush(stderr);
        }
    } END_TRY
    return whole;
}
