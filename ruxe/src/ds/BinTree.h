// BinTree: the engine's ordered map, an AVL tree of one-word keys and 8-byte
// values (ASlot) ordered by the compare function of a key kind, with the same
// copy and release conventions as LHMap. Walked in key order with an
// explicit-stack iterator:
//
//     BinTreeIterator it;
//     binTreeIteratorInit(&it, tree);
//     while (BinTreeNode* n = binTreeNext(&it)) ...
//
// A removal may move keys between nodes: node addresses taken before it may
// afterwards hold another key or be freed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Export.h"
#include "ds/AList.h"

struct BinTreeKeyKind {
    int (*compare)(const void* stored, const void* probe);  // <0, 0, >0 as stored is less, equal, greater
    void (*ref)(void* keyWord);                              // may replace a new node's key by a copy; or NULL
    void (*unref)(const void* key);                          // releases a key when its node goes; or NULL
};

// Both are skipped for values whose pointer word is 0.
struct BinTreeValueKind {
    void (*ref)(void* value);
    void (*unref)(const void* value);
};

struct BinTreeNode {
    const void* key;
    ASlot value;
    BinTreeNode* left;   // smaller keys
    BinTreeNode* right;  // greater keys
    int32_t height;      // a leaf has 1
};

struct BinTree {
    BinTreeKeyKind keyKind;
    BinTreeValueKind valueKind;
    BinTreeNode* root;
    size_t count;
    ASlot defaultValue;  // returned by lookups that miss
};

// An AVL tree of n nodes is at most about 1.44 log2(n) high, so 96 levels hold
// any tree that fits in memory.
enum { BIN_TREE_MAX_HEIGHT = 96 };

struct BinTreeIteratorFrame {
    uintptr_t state;
    BinTreeNode* node;
};

struct BinTreeIterator {
    BinTree* tree;
    ptrdiff_t depth;  // -1 before the first step
    uintptr_t live;   // 0: the walk is over, every step returns NULL
    BinTreeIteratorFrame stack[BIN_TREE_MAX_HEIGHT];
};

// ---- [SECTION] kinds ----

// Key words as unsigned integers: <0, 0, >0.
RUXE_API int binTreeCompareRef(const void* stored, const void* probe);
// Key words as signed integers.
RUXE_API int binTreeCompareSigned(const void* stored, const void* probe);
// NUL-terminated strings in byte order (strcmp); neither may be NULL.
RUXE_API int binTreeCompareStr(const void* stored, const void* probe);
// Replaces the string in the word by a copy; throws EXC_OUT_OF_MEMORY (0x80000000).
RUXE_API void binTreeRefStr(void* word);
// Frees the block with ofree.
RUXE_API void binTreeUnrefDel(const void* word);

RUXE_API const BinTreeKeyKind BIN_TREE_KEY_REF;         // key words as unsigned integers
RUXE_API const BinTreeKeyKind BIN_TREE_KEY_SIGNED;      // key words as signed integers
RUXE_API const BinTreeKeyKind BIN_TREE_KEY_SHARED_STR;  // byte order; keys not NULL, kept alive by the caller
RUXE_API const BinTreeKeyKind BIN_TREE_KEY_UNIQUE_STR;  // copied on insert, freed on removal
RUXE_API const BinTreeValueKind BIN_TREE_VAL_REF;
RUXE_API const BinTreeValueKind BIN_TREE_VAL_STR;

// ---- [SECTION] tree ----

// Insertions throw EXC_OUT_OF_MEMORY (0x80000000) for the node or the kind's
// copy, leaving the tree as it was. Lookups never throw.

// Empty tree in caller storage, default value 0; returns the tree. Never throws.
RUXE_API BinTree* binTreeInit(BinTree* tree, const BinTreeKeyKind* keyKind, const BinTreeValueKind* valueKind);
// binTreeInit on a fresh block; throws EXC_OUT_OF_MEMORY (0x80000000).
RUXE_API BinTree* binTreeNew(const BinTreeKeyKind* keyKind, const BinTreeValueKind* valueKind);
// binTreeClear; the record may be initialised again.
RUXE_API void binTreeUninit(BinTree* tree);
// binTreeUninit and frees the record; NULL does nothing.
RUXE_API void binTreeDel(BinTree* tree);
// Frees every node, releasing keys and values through the kinds.
RUXE_API void binTreeClear(BinTree* tree);
// The key's node; NULL when missing.
RUXE_API BinTreeNode* binTreeGetNode(const BinTree* tree, const void* key);
RUXE_API bool binTreeContains(const BinTree* tree, const void* key);
// The key's value; the tree's default value when missing.
RUXE_API ASlot binTreeGet(const BinTree* tree, const void* key);
// The key's node, inserted with value 0 when missing (the key copied through
// its kind); isNew may be NULL.
RUXE_API BinTreeNode* binTreeValidateNode(BinTree* tree, uint8_t* isNew, const void* key);
// Sets the key's value (copied through the value kind; the old one released);
// true when the key was new. A failed insertion releases the copy.
RUXE_API bool binTreePut(BinTree* tree, const void* key, ASlot value);
// Replaces a node's value as binTreePut does; the node is not checked to be in the tree.
RUXE_API void binTreeSetValue(BinTree* tree, BinTreeNode* node, ASlot value);
// Removes the key, releasing key and value through the kinds; false when missing.
RUXE_API bool binTreeRemove(BinTree* tree, const void* key);

// A walk from the smallest key; the tree must not change during it.
RUXE_API void binTreeIteratorInit(BinTreeIterator* iterator, BinTree* tree);
// The next node in ascending key order; NULL when the walk is over, and on every later call.
RUXE_API BinTreeNode* binTreeNext(BinTreeIterator* iterator);
