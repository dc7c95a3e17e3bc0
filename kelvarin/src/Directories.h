// The application directory (assets; the working directory at start-up) and
// the user directory user/NAME inside it (every per-user file and the logs).
// The user directory is the working directory except while assets are read.
#pragma once

#include <stdint.h>

// Set by kvrDirsInit, freed by kvrDirsUninit.
extern char* appDir;
extern char* userDir;

// Why name cannot name a user folder, or NULL when it can: empty, "." or
// "..", a path separator or a control character would put the folder (and
// every file written into it) elsewhere than under user/.
const char* kvrUserNameProblem(const char* name);

// Start-up's directory step: appDir is the working directory; the user name
// is commandLineName when given and acceptable (a refused one is reported
// on standard error and skipped), else the decimal Steam identifier when
// steamId is not NULL, else the login name. Creates user/ and user/NAME when
// missing. Every failure throws EXC_SYSTEM (0xF000).
void kvrDirsInit(const char* commandLineName, const uint64_t* steamId);
void kvrDirsUninit(void);

// cd to appDir: EXC_SYSTEM (0xF000) "Failed to cd to application directory: 0x%X".
void kvrUseApplicationDir(void);
// cd to userDir: EXC_SYSTEM (0xF000) "Failed to cd to user directory: 0x%X".
void kvrUseUserDir(void);

// ---- [SECTION] log redirection ----

// Reopens standard output on "out.txt" and standard error on "err.txt" in the
// working directory (truncated); a failed reopen leaves the stream as it was.
void kvrLogRedirect(void);
// Flushes both redirected streams (the main loop, every 256 frames).
void kvrLogFlush(void);
// Closes the redirected standard error, then standard output (at exit).
void kvrLogClose(void);
