// Reflection: read-only descriptors of enums, records, functions and variables,
// the declaration tables and their lookups, identifier-path field access, and the
// marker macros that tell tools/zefgen what to describe.
//
// A header marks a reflected declaration by putting one marker in front of it:
//
//     ZEF_ENUM typedef enum : uint32_t {
//         TF_ALPHA = 0x1906 ZEF_VALUES(1),    // per-value fields, in field order
//     } TexelFormat;
//     ZEF_ENUM_INFO(TexelFormat, uint32_t componentCount;)
//
//     ZEF_RECORD struct KVRKeys { VK Camera_Up[2]; ... };
//     ZEF_RECORD_INFO(KVRKeys);              // declares ZEF_TYPE_KVRKeys
//     ZEF_NEWL struct Label { ... };          // only its xNewL constructors
//     ZEF_FUNC ZEF_ATTR(autoload) void allCardsInit(Disposable* mainDisp);
//     ZEF_VAR extern KVROptions kvrOptions;
//
// The markers expand to nothing; ZEF_ENUM_INFO declares the value record and
// the four generated functions of the enum. Member identifiers come from the
// generated identifier enum (RUXE_ID.h in the engine, KVR_ID.h in the game). The companion X.zef.cpp written
// by the generator defines them. tools/zefgen/zefgen.py documents the grammar.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "Exception.h"

// ---- [SECTION] markers ----

#define ZEF_ENUM
#define ZEF_RECORD
#define ZEF_NEWL  // a record that only gets generated NewL constructors
#define ZEF_FUNC
#define ZEF_VAR
#define ZEF_ATTR(...)
#define ZEF_VALUES(...)

// The value record ZefEnumValue_T of enum T (value, name, then the enum's own
// per-value fields) and the enum's generated functions.
#define ZEF_ENUM_INFO(T, ...)                                   \
    struct ZefEnumValue_##T {                                   \
        int32_t value;                                          \
        const char* name;                                       \
        __VA_ARGS__                                             \
    };                                                          \
    RUXE_API const struct ZefEnum ZEF_TYPE_##T;                 \
    RUXE_API int32_t zefIndex_##T(int32_t value);               \
    RUXE_API const char* zefStr_##T(int32_t value);             \
    RUXE_API int32_t zefOrd_##T(const char* name);              \
    RUXE_API const ZefEnumValue_##T* zefAttr_##T(int32_t value)

// The descriptor ZEF_TYPE_X of a reflected record X, for direct use.
#define ZEF_RECORD_INFO(X) RUXE_API const struct ZefRecord ZEF_TYPE_##X

// ---- [SECTION] descriptors ----

enum : uint32_t {
    ZEF_KIND_RECORD = 0,
    ZEF_KIND_ENUM = 2,
    ZEF_KIND_FUNCTION = 3,
    ZEF_KIND_VARIABLE = 4,
};

enum : uint32_t {
    ZEF_NODE_POINTER = 0,
    ZEF_NODE_ARRAY = 1,
    ZEF_NODE_BODY = 2,
    ZEF_NODE_NAMED = 3,
    ZEF_NODE_FIELD = 4,
    ZEF_NODE_FUNCTION = 6,
};

enum : uint32_t {
    ZEF_FLAG_VARIABLE = 2,
    ZEF_FLAG_CONST = 0x100,
};

struct ZefAttribute {
    const char* name;
    uint32_t kind;
    uint32_t count;
    const void* value;  // count values; their type depends on the attribute
};

// The head of every descriptor that can stand in a declaration table.
struct ZefType {
    uint32_t kind;
    uint32_t attributeCount;
    const ZefAttribute* attributes;
    const char* name;
};

struct ZefEnumValue {
    int32_t value;
    const char* name;
};

struct ZefEnum {
    ZefType head;
    uint32_t valueCount;
    const ZefEnumValue* const* values;
    const char* (*str)(int32_t value);
    int32_t (*ord)(const char* name);
    int32_t (*index)(int32_t value);
};

struct ZefNode {
    uint32_t kind;
    uint32_t flags;
    union {
        const char* name;
        uintptr_t count;
    };
    union {
        uintptr_t identifier;
        const ZefNode* list;
    };
    union {
        const ZefAttribute* attributes;
        const char* text;
    };
    uintptr_t reserved;
    const ZefNode* child;
};

// (base, next, user) -> address of the member the path names, or NULL.
typedef void* (*ZefAccessor)(void* base, int32_t (*next)(void* user), void* user);

struct ZefRecord {
    ZefType head;
    const ZefNode* body;
    ZefAccessor accessor;
    uintptr_t size;
};

struct ZefFunction {
    ZefType head;
    const ZefNode* type;
    void* address;
};

struct ZefVariable {
    ZefType head;
    const ZefNode* field;
    void* address;
};

// ---- [SECTION] declaration tables ----

RUXE_API const ZefType* const* ruxeDeclarations;
RUXE_API size_t ruxeDeclarationsSize;

RUXE_API const ZefType* zefGetDeclarationExt(size_t count, const ZefType* const* declarations, const char* name);
RUXE_API const ZefType* ruxeGetDeclaration(const char* name);
RUXE_API const ZefAttribute* zefGetAttribute(const ZefType* type, const char* name);

// ---- [SECTION] field access ----

// The path is read as int32_t identifiers, as many as the record's accessor asks for.
RUXE_API void* zefGetPtr(const ZefType* type, void* base, ...);
RUXE_API void* zefGetPtrV(const ZefType* type, void* base, va_list* args);
RUXE_API void* zefGetPtrA(const ZefType* type, void* base, const int32_t* path);

// Generated XNewL constructors call zefNewL (Disposable.h).

// ---- [SECTION] engine identifiers ----

// RUXE_ID itself is generated (RUXE_ID.h in the build tree) like the game's KVR_ID.
RUXE_API int32_t ruxeGetIdentifier(const char* shortName);
