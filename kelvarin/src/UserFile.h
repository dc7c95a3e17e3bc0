// Per-user files written in one step: the new bytes go to a temporary file
// beside the old one, reach the disk, and are renamed over it, so a crash or
// a full disk leaves either the old file or the new one, never a cut one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Stream.h"
#include "format/ConfigFile.h"

// The longest file name (bytes, the last part of a path) that userFileReplace
// can write: the system's limit of 255 less the temporary's ".tmp".
constexpr size_t USER_FILE_NAME_MAX = 255 - 4;

// Replaces path with size bytes of data; the file gets the permission bits
// mode (0600: the owner only). Failure throws 0xF0 "Failed to write %s: %s"
// with the temporary file's name (its start left out when the text would
// not fit whole) and the system's text; path is then as it was and the
// temporary file removed.
void userFileReplace(const char* path, const void* data, size_t size, uint32_t mode);

// Calls writer with a stream into memory, then userFileReplace. What the
// writer throws passes on, and nothing reaches the disk.
void userFileWrite(const char* path, uint32_t mode, void (*writer)(OutputStream* out, void* context),
                   void* context);

// How every per-user file is saved: userFileWrite, except that an input or
// output failure (0xF0) is reported on standard error as failure followed by
// the exception instead of thrown. True when the new file is in place; false
// leaves the old file as it was. Other faults (running out of memory) pass on.
bool userFileSave(const char* path, uint32_t mode, void (*writer)(OutputStream* out, void* context), void* context,
                  const char* failure);
// userFileSave of a ConfigFile text: desc's header, then record's members.
bool userFileSaveConfig(const char* path, uint32_t mode, const ConfigFileDesc* desc, void* record,
                        const char* failure);

// Runs reader on the file's stream and closes it. A fault of the file
// classes (input, output, format) is reported on standard error as failure
// followed by the exception, except exactly a missing file, which is silent;
// either way false comes back and what the reader stored before the fault
// stays. Other faults (running out of memory) pass on.
bool userFileRead(const char* path, void (*reader)(InputStream* in, void* context), void* context,
                  const char* failure);
// A binary file whose version this build does not know: renames it to
// "<path>.newer-v<version>" so that the next write does not destroy it, and
// says so on standard error. Never throws.
void userFileKeepNewer(const char* path, uint32_t version);
