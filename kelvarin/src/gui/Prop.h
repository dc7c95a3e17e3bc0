// Prop: the dynamic value that widgets show and measure (size hints,
// tooltips, colours, icons, numbers). A Prop holds a stored value, or a
// getter that computes it each time it is read, so a label can follow a
// variable of the game without being told of changes. The binders below make
// Props over variables.
#pragma once

#include <stdint.h>
#include <string.h>

#include "Zef.h"

struct Prop;
struct Sprite;

// context is what the reader passes after the Prop (the component, a
// pressed state); getters that do not need it ignore it.
typedef uint64_t (*PropGetter)(const Prop* prop, const void* context);

struct Prop {
    uint64_t value;  // int, bool, ARGB colour, pointer, or a size packed as w low, h high
    void* data;      // what the getter reads
    PropGetter getter;
};

// ---- [SECTION] reading and making ----

inline uint64_t propRead(const Prop* p, const void* context = nullptr) {
    return p->getter ? p->getter(p, context) : p->value;
}
inline int32_t propReadInt32(const Prop* p, const void* context = nullptr) {
    return (int32_t)(uint32_t)propRead(p, context);
}
inline uint32_t propReadColour(const Prop* p, const void* context = nullptr) {
    return (uint32_t)propRead(p, context);
}
template <class T>
inline T* propReadPtr(const Prop* p, const void* context = nullptr) {
    return reinterpret_cast<T*>((uintptr_t)propRead(p, context));
}

inline uint64_t propPackSize(int32_t w, int32_t h) { return (uint64_t)(uint32_t)w | ((uint64_t)(uint32_t)h << 32); }
inline int32_t propSizeW(uint64_t v) { return (int32_t)(uint32_t)v; }
inline int32_t propSizeH(uint64_t v) { return (int32_t)(uint32_t)(v >> 32); }

inline Prop valueProp(uint64_t value) { return Prop{value, nullptr, nullptr}; }
inline Prop ptrProp(const void* p) { return Prop{(uint64_t)(uintptr_t)p, nullptr, nullptr}; }
inline Prop intProp(int32_t v) { return Prop{(uint64_t)(uint32_t)v, nullptr, nullptr}; }

// An f64 with an optional getter (zooms, scales).
struct F64Prop {
    double value;
    void* data;
    double (*get)(const F64Prop* prop);
};
inline double f64PropRead(const F64Prop* p) { return p->get ? p->get(p) : p->value; }

// ---- [SECTION] binders ----
// Each returns {value 0, data = the variable, getter}.

uint64_t propReadInt(const Prop* p, const void* context);
uint64_t propReadU8(const Prop* p, const void* context);
uint64_t propReadU16(const Prop* p, const void* context);
uint64_t propReadWord(const Prop* p, const void* context);
uint64_t propReadBool(const Prop* p, const void* context);
uint64_t propReadNotBool(const Prop* p, const void* context);
uint64_t propReadNonNull(const Prop* p, const void* context);
uint64_t propReadRef(const Prop* p, const void* context);
uint64_t propReadSelect(const Prop* p, const void* context);
uint64_t propReadNotSelect(const Prop* p, const void* context);

Prop intPtrProp(int32_t* v);
Prop uintPtrProp(uint32_t* v);
Prop int32PtrProp(int32_t* v);
Prop u8PtrProp(uint8_t* v);
Prop u16PtrProp(uint16_t* v);
Prop i64PtrProp(int64_t* v);
Prop u64PtrProp(uint64_t* v);
Prop boolPtrProp(bool* v);
Prop notBoolPtrProp(bool* v);
Prop nonNullPtrProp(void** v);
Prop ptrSetProp(void** v);
// Follows another Prop: its getter's result, or its stored value (32 bits).
Prop refProp(Prop* other);
// &pair[*flag] (the first Sprite while the flag is false); the value holds
// the pair, the data the flag.
Prop boolSelectProp(bool* flag, Sprite* pair);
// &pair[!*flag].
Prop notBoolSelectProp(bool* flag, Sprite* pair);
