/*
 * Settles the application and user directories at start-up, switches the working directory between
 * them and sends the standard streams to log files. kvrDirsInit has to run first, while the
 * working directory is still the start-up one, because appDir is taken from it and userDir is
 * built on it. The log files are opened by relative name, so they land in the directory that is
 * current when kvrLogRedirect is called.
 */
#include "Directories.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Exception.h"
#include "Memory.h"
#include "Struts.h"

char* appDir;
char* userDir;

namespace {

FILE* redirectedOut;
FILE* redirectedErr;

// Steam identifiers are at most 20 decimal digits.
enum { STEAM_ID_DIGITS = 21 };

void logLine(Location loc, const char* format, unsigned long value) {
    lfprintln(loc, stdout, format, value);
    fflush(stdout);
}

// The login name of the process's user: the terminal's login record first,
// then the password entry of the effective user.
const char* loginName(void) {
    // Both lookups may return static storage that a later call of the same kind overwrites, so the
    // name is for immediate use.
    const char* name = getlogin();
    if (name && *name) return name;
    struct passwd* pw = getpwuid(geteuid());
    if (pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
    return nullptr;
}

// mkdir that accepts an existing folder.
bool makeDir(const char* path) {
    if (mkdir(path, 0700) == 0) return true;
    struct stat st;
    // errno is tested before stat can change it. A plain file of that name is refused, while a
    // link to a folder is accepted because stat follows it.
    return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool redirect(const char* path, FILE* stream) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // dup2 makes the stream's own descriptor refer to the file, so the FILE object stays valid and
    // the extra descriptor can be closed.
    bool ok = dup2(fd, fileno(stream)) >= 0;
    close(fd);
    return ok;
}

}  // namespace

const char* kvrUserNameProblem(const char* name) {
    if (!name || !*name) return "it is empty";
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return "it names a folder above or at user/";
    // Read as unsigned char, so the bytes of UTF-8 letters, 0x80 and above, do not compare as
    // negative and count as control characters.
    for (const unsigned char* p = (const unsigned char*)name; *p; p++) {
        if (charIsFileSeparator(*p)) return "it contains a path separator";
        if (*p < 0x20 || *p == 0x7F) return "it contains a control character";
    }
    return nullptr;
}

void kvrDirsInit(const char* commandLineName, const uint64_t* steamId) {
    // Frees the strings of an earlier call; on the first call both pointers are null and nothing
    // happens.
    kvrDirsUninit();
    appDir = getcwd(nullptr, 0);
    if (!appDir) THROW(EXC_SYSTEM, "Failed to get working directory: 0x%X", (unsigned)errno);
    printf("Application directory: %s\n", appDir);
    fflush(stdout);

    if (commandLineName) {
        const char* problem = kvrUserNameProblem(commandLineName);
        if (problem) {
            fprintf(stderr, "Ignoring user name \"%s\": %s\n", commandLineName, problem);
            fflush(stderr);
            // Cleared so that the choice below falls through to the Steam identifier or the login
            // name.
            commandLineName = nullptr;
        }
    }
    char steamText[STEAM_ID_DIGITS];
    const char* name;
    size_t size;
    if (commandLineName) {
        name = commandLineName;
        size = strlen(name) + 1;
    } else if (steamId) {
        snprintf(steamText, sizeof steamText, "%" PRIu64, *steamId);
        name = steamText;
        // The full buffer size, whatever the number of digits. size only feeds the log line; the
        // path below is measured with strlen.
        size = STEAM_ID_DIGITS;
    } else {
        name = loginName();
        if (!name) THROW(EXC_SYSTEM, "Failed to get user name: %lu", (unsigned long)errno);
        // A login name is the system's, but it still becomes a folder name.
        const char* problem = kvrUserNameProblem(name);
        // Unlike a refused command-line name, this one has no further source to fall back on.
        if (problem) THROW(EXC_SYSTEM, "Unusable login name \"%s\": %s", name, problem);
        size = strlen(name) + 1;
    }
    logLine(LOC, "Getting user name with size %lu", (unsigned long)size);
    printf("User name: %s\n", name);
    fflush(stdout);

    size_t appLength = strlen(appDir);
    // sizeof "/user/" is 7 with its NUL. For "/opt/g" and "ann" that makes 6 + 7 + 3 = 16 bytes,
    // exactly "/opt/g/user/ann" and its terminator.
    size_t bytes = appLength + sizeof "/user/" + strlen(name);
    userDir = (char*)omalloc(LOC, bytes);
    if (!userDir) THROW(EXC_SYSTEM, "Failed to allocate userDir[%zu]", bytes);
    // mkdir creates one level at a time, so the same buffer holds the parent path first and the
    // full path afterwards.
    snprintf(userDir, bytes, "%s/user", appDir);
    if (!makeDir(userDir)) THROW(EXC_SYSTEM, "Failed to create userDir 1: %lu", (unsigned long)errno);
    snprintf(userDir, bytes, "%s/user/%s", appDir, name);
    printf("User directory: %s\n", userDir);
    fflush(stdout);
    if (!makeDir(userDir)) THROW(EXC_SYSTEM, "Failed to create userDir 2: %lu", (unsigned long)errno);
}

void kvrDirsUninit(void) {
    free(appDir);  // getcwd's block
    appDir = nullptr;
    if (userDir) ofree(LOC, userDir);
    userDir = nullptr;
}

void kvrUseApplicationDir(void) {
    // With no directory set chdir is never called and errno would be stale, so ENOENT is reported
    // instead.
    if (!appDir || chdir(appDir) != 0)
        THROW(EXC_SYSTEM, "Failed to cd to application directory: 0x%X", (unsigned)(appDir ? errno : ENOENT));
}

void kvrUseUserDir(void) {
    if (!userDir || chdir(userDir) != 0)
        THROW(EXC_SYSTEM, "Failed to cd to user directory: 0x%X", (unsigned)(userDir ? errno : ENOENT));
}

// ---- [SECTION] log redirection ----

void kvrLogRedirect(void) {
    lfprintln(LOC, stdout, "Attempting redirect to log");
    // Text still buffered has to go out now, or it would end up in the log file instead of the
    // console.
    fflush(stdout);
    fflush(stderr);
    // The file takes the stream's descriptor, so a failed open leaves the
    // stream on the console (freopen would close it first).
    if (redirect("out.txt", stdout)) redirectedOut = stdout;
    if (redirect("err.txt", stderr)) redirectedErr = stderr;
}

void kvrLogFlush(void) {
    if (redirectedErr) fflush(redirectedErr);
    if (redirectedOut) fflush(redirectedOut);
}

void kvrLogClose(void) {
    if (redirectedErr) fclose(redirectedErr);
    if (redirectedOut) fclose(redirectedOut);
    // Cleared so that a later flush or close does not touch a closed stream.
    redirectedErr = nullptr;
    redirectedOut = nullptr;
}
