/*
 * Reads variables through Props: each getter follows the Prop's data pointer at the moment of the
 * read and widens what it finds to 64 bits, while the binders pair a variable's address with the
 * getter for its type. No variable is copied or owned, so it must outlive the Prop bound to it.
 */
#include "gui/Prop.h"

#include "res/ResourceLoader.h"

// Signed variables come here too: the bits are zero-extended, as in intProp, so -1 reads as
// 0x00000000FFFFFFFF and propReadInt32 recovers the sign by cutting to 32 bits.
uint64_t propReadInt(const Prop* p, const void*) { return *static_cast<const uint32_t*>(p->data); }
uint64_t propReadU8(const Prop* p, const void*) { return *static_cast<const uint8_t*>(p->data); }
uint64_t propReadU16(const Prop* p, const void*) { return *static_cast<const uint16_t*>(p->data); }
uint64_t propReadWord(const Prop* p, const void*) { return *static_cast<const uint64_t*>(p->data); }
uint64_t propReadBool(const Prop* p, const void*) { return *static_cast<const bool*>(p->data); }
uint64_t propReadNotBool(const Prop* p, const void*) { return !*static_cast<const bool*>(p->data); }
uint64_t propReadNonNull(const Prop* p, const void*) { return *static_cast<void* const*>(p->data) != nullptr; }

// The getter is handed the other Prop, not p, so that it finds its own data; the reader's context
// is passed through.
uint64_t propReadRef(const Prop* p, const void* context) {
    const Prop* other = static_cast<const Prop*>(p->data);
    return other->getter ? other->getter(other, context) : (uint32_t)other->value;
}

// The result is the address of a Sprite, to be read with propReadPtr.
uint64_t propReadSelect(const Prop* p, const void*) {
    const Sprite* pair = reinterpret_cast<const Sprite*>((uintptr_t)p->value);
    return (uintptr_t)&pair[*static_cast<const bool*>(p->data) ? 1 : 0];
}

uint64_t propReadNotSelect(const Prop* p, const void*) {
    const Sprite* pair = reinterpret_cast<const Sprite*>((uintptr_t)p->value);
    return (uintptr_t)&pair[*static_cast<const bool*>(p->data) ? 0 : 1];
}

namespace {
Prop bound(void* data, PropGetter getter) { return Prop{0, data, getter}; }
}  // namespace

Prop intPtrProp(int32_t* v) { return bound(v, propReadInt); }
Prop uintPtrProp(uint32_t* v) { return bound(v, propReadInt); }
Prop int32PtrProp(int32_t* v) { return bound(v, propReadInt); }
Prop u8PtrProp(uint8_t* v) { return bound(v, propReadU8); }
Prop u16PtrProp(uint16_t* v) { return bound(v, propReadU16); }
Prop i64PtrProp(int64_t* v) { return bound(v, propReadWord); }
Prop u64PtrProp(uint64_t* v) { return bound(v, propReadWord); }
Prop boolPtrProp(bool* v) { return bound(v, propReadBool); }
Prop notBoolPtrProp(bool* v) { return bound(v, propReadNotBool); }
Prop nonNullPtrProp(void** v) { return bound(v, propReadNonNull); }
Prop ptrSetProp(void** v) { return bound(v, propReadNonNull); }
Prop refProp(Prop* other) { return bound(other, propReadRef); }
Prop boolSelectProp(bool* flag, Sprite* pair) { return Prop{(uintptr_t)pair, flag, propReadSelect}; }
Prop notBoolSelectProp(bool* flag, Sprite* pair) { return Prop{(uintptr_t)pair, flag, propReadNotSelect}; }
