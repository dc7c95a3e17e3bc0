// ConfigFile: one reflected record as editable text, a header line then one
// "name = value" line per member in declaration order, and back.
#pragma once

#include <stddef.h>

#include "Zef.h"
#include "ds/PList.h"

struct ConfigFileDesc;

// Type name -> declaration or NULL: finds the enum of a member's named type.
typedef const ZefType* (*ConfigFileTypeLookup)(const char* name);
// Return true when the member's line was written / its value stored by the callback.
typedef bool (*ConfigFileFieldWriter)(const ConfigFileDesc* desc, PList* out, void* record, const ZefNode* member);
typedef bool (*ConfigFileFieldReader)(const ConfigFileDesc* desc, const char* value, size_t length, void* record,
                                      const ZefNode* member);

struct ConfigFileDesc {
    const ZefType* type;              // a record
    ConfigFileTypeLookup typeLookup;
    const char* header;               // appended verbatim first, or NULL
    ConfigFileFieldWriter fieldWriter;  // or NULL
    ConfigFileFieldReader fieldReader;  // or NULL
};

// Appends the record's text to out, a list of bytes. Numbers are written so
// that they read back to the same bits.
RUXE_API void configFileWrite(const ConfigFileDesc* desc, PList* out, void* record);
// Stores the values of a NUL-terminated text (NULL: nothing) into the record;
// members without a line keep their values. Stops at the first bad line,
// throwing "On line no. %zu, %.*s" caused by what was wrong with it.
RUXE_API void configFileRead(const ConfigFileDesc* desc, const char* text, void* record);
// configFileRead that goes on past a bad line: each one is skipped after
// badLine (or NULL) has been called with its fault current (the same "On line
// no." exception); every readable line counts. Returns the number of bad lines.
RUXE_API size_t configFileReadEach(const ConfigFileDesc* desc, const char* text, void* record,
                                   void (*badLine)(void* context), void* context);

// The byte of a character literal ('A', '\n', '\x1F') in counted text.
RUXE_API char charUnescape(const char* text, size_t length);
// A new omalloc string from a string literal ("a\"b") in counted text.
RUXE_API char* strUnescape(const char* text, size_t length);
