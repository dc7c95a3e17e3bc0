/*
 * Keeps key/value pairs in a height-balanced binary tree; ordering, copying and releasing come
 * from two tables of function pointers stored in the tree. Insertion and removal recurse down by
 * compare, and each level returns its possibly new subtree root for the level above to store, so
 * rotations need no parent links. Heights are brought up to date on that way back up. Lookups go
 * down in a plain loop, and the iterator keeps its own stack of frames, so a walk can pause after
 * each node.
 */
#include "BinTree.h"

#include <string.h>

#include "Exception.h"
#include "Memory.h"
#include "Struts.h"

// ---- [SECTION] kinds ----

int binTreeCompareRef(const void* stored, const void* probe) {
    // The words are compared, not subtracted, because a pointer-sized difference need not fit in
    // the int result.
    auto a = (uintptr_t)stored, b = (uintptr_t)probe;
    return a < b ? -1 : a > b ? 1 : 0;
}

// A key word with all bits set is -1 here and sorts before 0; binTreeCompareRef takes the same
// word as the largest and sorts it last.
int binTreeCompareSigned(const void* stored, const void* probe) {
    auto a = (intptr_t)stored, b = (intptr_t)probe;
    return a < b ? -1 : a > b ? 1 : 0;
}

int binTreeCompareStr(const void* stored, const void* probe) {
    return strcmp(static_cast<const char*>(stored), static_cast<const char*>(probe));
}

// Takes the address of the word to replace, whereas the matching unref takes the word itself.
void binTreeRefStr(void* word) {
    auto* s = static_cast<const char**>(word);
    *s = strClnL(LOC, *s);
}

void binTreeUnrefDel(const void* word) { ofree(LOC, const_cast<void*>(word)); }

const BinTreeKeyKind BIN_TREE_KEY_REF = {binTreeCompareRef, nullptr, nullptr};
const BinTreeKeyKind BIN_TREE_KEY_SIGNED = {binTreeCompareSigned, nullptr, nullptr};
const BinTreeKeyKind BIN_TREE_KEY_SHARED_STR = {binTreeCompareStr, nullptr, nullptr};
const BinTreeKeyKind BIN_TREE_KEY_UNIQUE_STR = {binTreeCompareStr, binTreeRefStr, binTreeUnrefDel};
const BinTreeValueKind BIN_TREE_VAL_REF = {nullptr, nullptr};
const BinTreeValueKind BIN_TREE_VAL_STR = {binTreeRefStr, binTreeUnrefDel};

// ---- [SECTION] balance ----

namespace {

int32_t heightOf(const BinTreeNode* n) { return n ? n->height : 0; }

void updateHeight(BinTreeNode* n) {
    int32_t l = heightOf(n->left), r = heightOf(n->right);
    n->height = 1 + (l > r ? l : r);
}

// Lifts the left child, which must exist, and returns it for the caller to store in place of n.
// The child's right subtree lies between the two keys, so it moves to n's left and the order
// holds.
BinTreeNode* rotateRight(BinTreeNode* n) {
    BinTreeNode* l = n->left;
    n->left = l->right;
    l->right = n;
    // n now hangs below l, so its height has to be settled first.
    updateHeight(n);
    updateHeight(l);
    return l;
}

BinTreeNode* rotateLeft(BinTreeNode* n) {
    BinTreeNode* r = n->right;
    n->right = r->left;
    r->left = n;
    updateHeight(n);
    updateHeight(r);
    return r;
}

// After an insertion the heavy child leans the way the new key went, so its
// balance tells a single rotation (outer) from a double one (inner), for
// insertion and removal alike.
BinTreeNode* rebalance(BinTreeNode* n) {
    updateHeight(n);
    int32_t balance = heightOf(n->left) - heightOf(n->right);
    if (balance > 1) {
        // Inserting 3, 1, 2 gets here with n = 3 and left child 1, whose subtrees have heights 0
        // and 1. Turning 1 left puts 2 above it, then turning 3 right leaves 2 on top of 1 and 3.
        // Equal heights, possible after a removal, take the single rotation.
        if (heightOf(n->left->left) < heightOf(n->left->right)) n->left = rotateLeft(n->left);
        return rotateRight(n);
    }
    if (balance < -1) {
        if (heightOf(n->right->right) < heightOf(n->right->left)) n->right = rotateRight(n->right);
        return rotateLeft(n);
    }
    return n;
}

// ---- [SECTION] insertion and removal ----

void refValue(const BinTree* tree, ASlot* value) {
    if (value->v && tree->valueKind.ref) tree->valueKind.ref(value);
}

void unrefValue(const BinTree* tree, ASlot value) {
    if (value.v && tree->valueKind.unref) tree->valueKind.unref(value.v);
}

// Releases what the node holds but not the node itself, which removeAt may go on using for the
// successor's key.
void unrefNode(const BinTree* tree, const BinTreeNode* n) {
    if (n->key && tree->keyKind.unref) tree->keyKind.unref(n->key);
    unrefValue(tree, n->value);
}

BinTreeNode* newNode(const BinTree* tree, const void* key) {
    auto* n = static_cast<BinTreeNode*>(omallocL(LOC, sizeof(BinTreeNode)));
    n->key = key;
    if (key && tree->keyKind.ref) {
        TRY {
            FINALLY(EXC_ANY, deferredDel, n);
            tree->keyKind.ref(&n->key);
        } END_TRY
    }
    n->value.i = 0;
    n->left = n->right = nullptr;
    n->height = 1;
    return n;
}

struct Insertion {
    BinTree* tree;
    const void* key;
    BinTreeNode* node;
    bool isNew;
};

// Links are written only after the deeper call returns, so a throw from newNode leaves them as
// they were. The return value is the subtree's root, which a rotation may change, so the node for
// the key travels separately in the Insertion record.
BinTreeNode* insertAt(Insertion* in, BinTreeNode* n) {
    if (!n) {
        in->node = newNode(in->tree, in->key);
        in->isNew = true;
        return in->node;
    }
    int c = in->tree->keyKind.compare(n->key, in->key);
    if (c == 0) {
        in->node = n;
        return n;
    }
    if (c > 0) n->left = insertAt(in, n->left);
    else n->right = insertAt(in, n->right);
    return in->isNew ? rebalance(n) : n;
}

// Takes a node with at most one child out of its place: a leaf is freed, a
// node with one child takes over the child's contents and the child is freed.
BinTreeNode* detach(BinTreeNode* n) {
    // In a balanced tree an only child is a leaf, so copying it over n also brings the right
    // height and null links.
    BinTreeNode* child = n->left ? n->left : n->right;
    if (!child) {
        ofree(LOC, n);
        return nullptr;
    }
    *n = *child;
    ofree(LOC, child);
    return n;
}

// Removes the leftmost node of a subtree, whose key and value now live on.
BinTreeNode* removeLeftmost(BinTreeNode* n) {
    if (!n->left) return detach(n);
    n->left = removeLeftmost(n->left);
    return rebalance(n);
}

BinTreeNode* removeAt(BinTree* tree, BinTreeNode* n, const void* key, bool* removed) {
    if (!n) return nullptr;
    int c = tree->keyKind.compare(n->key, key);
    if (c > 0) {
        n->left = removeAt(tree, n->left, key, removed);
    } else if (c < 0) {
        n->right = removeAt(tree, n->right, key, removed);
    } else {
        unrefNode(tree, n);
        tree->count--;
        *removed = true;
        if (!n->left || !n->right) return detach(n);
        // With two children, the smallest key of the right subtree moves in. Removing 5 from a
        // tree with 3 on its left and 8 over 7 and 9 on its right puts 7 into the node of 5 and
        // frees the old node of 7.
        BinTreeNode* s = n->right;
        while (s->left) s = s->left;
        n->key = s->key;
        n->value = s->value;
        n->right = removeLeftmost(n->right);
    }
    return *removed ? rebalance(n) : n;
}

// Children go first, as their links are read from a node that is freed last. The caller has to
// reset root and count.
void releaseAll(BinTree* tree, BinTreeNode* n) {
    if (!n) return;
    releaseAll(tree, n->left);
    releaseAll(tree, n->right);
    unrefNode(tree, n);
    ofree(LOC, n);
}

// A value already ref-ed for storing, released again when storing fails.
struct PendingValue {
    void (*unref)(const void*);
    const void* word;
};

void pendingValueRelease(void* p) {
    auto* v = static_cast<PendingValue*>(p);
    v->unref(v->word);
}

}  // namespace

// ---- [SECTION] tree ----

BinTree* binTreeInit(BinTree* tree, const BinTreeKeyKind* keyKind, const BinTreeValueKind* valueKind) {
    tree->keyKind = *keyKind;
    tree->valueKind = *valueKind;
    tree->root = nullptr;
    tree->count = 0;
    tree->defaultValue.i = 0;
    return tree;
}

BinTree* binTreeNew(const BinTreeKeyKind* keyKind, const BinTreeValueKind* valueKind) {
    auto* tree = static_cast<BinTree*>(omallocL(LOC, sizeof(BinTree)));
    return binTreeInit(tree, keyKind, valueKind);
}

void binTreeUninit(BinTree* tree) { binTreeClear(tree); }

void binTreeDel(BinTree* tree) {
    if (!tree) return;
    binTreeUninit(tree);
    ofree(LOC, tree);
}

// The root is reset only after the nodes are gone, so a kind's unref must not look into the tree.
void binTreeClear(BinTree* tree) {
    releaseAll(tree, tree->root);
    tree->root = nullptr;
    tree->count = 0;
}

BinTreeNode* binTreeGetNode(const BinTree* tree, const void* key) {
    BinTreeNode* n = tree->root;
    while (n) {
        int c = tree->keyKind.compare(n->key, key);
        if (c == 0) return n;
        n = c > 0 ? n->left : n->right;
    }
    return nullptr;
}

bool binTreeContains(const BinTree* tree, const void* key) { return binTreeGetNode(tree, key) != nullptr; }

ASlot binTreeGet(const BinTree* tree, const void* key) {
    BinTreeNode* n = binTreeGetNode(tree, key);
    return n ? n->value : tree->defaultValue;
}

BinTreeNode* binTreeValidateNode(BinTree* tree, uint8_t* isNew, const void* key) {
    Insertion in{tree, key, nullptr, false};
    tree->root = insertAt(&in, tree->root);
    if (in.isNew) tree->count++;
    if (isNew) *isNew = in.isNew ? 1 : 0;
    return in.node;
}

bool binTreePut(BinTree* tree, const void* key, ASlot value) {
    // The new value is ref-ed before the old one is released, so putting a key's own stored string
    // again copies it while it still exists.
    refValue(tree, &value);
    uint8_t isNew = 0;
    BinTreeNode* n = nullptr;
    if (value.v && tree->valueKind.unref) {
        PendingValue pending{tree->valueKind.unref, value.v};
        TRY {
            FINALLY(EXC_ANY, pendingValueRelease, &pending);
            n = binTreeValidateNode(tree, &isNew, key);
        } END_TRY
    } else {
        n = binTreeValidateNode(tree, &isNew, key);
    }
    // A new node still holds 0 here, so this releases only the former value of an existing key.
    unrefValue(tree, n->value);
    n->value = value;
    return isNew != 0;
}

void binTreeSetValue(BinTree* tree, BinTreeNode* node, ASlot value) {
    refValue(tree, &value);
    unrefValue(tree, node->value);
    node->value = value;
}

bool binTreeRemove(BinTree* tree, const void* key) {
    bool removed = false;
    tree->root = removeAt(tree, tree->root, key, &removed);
    return removed;
}

// ---- [SECTION] walking ----

void binTreeIteratorInit(BinTreeIterator* iterator, BinTree* tree) {
    iterator->tree = tree;
    iterator->depth = -1;
    iterator->live = 1;
}

// Each step advances the top frame's state: 1 goes left, 2 returns the node,
// 3 goes right, 4 pops; the walk ends when the bottom frame is popped.
BinTreeNode* binTreeNext(BinTreeIterator* it) {
    if (!it->live) return nullptr;
    if (it->depth < 0) {
        if (!it->tree->root) {
            it->live = 0;
            return nullptr;
        }
        it->depth = 0;
        // A frame starts at 0 because the switch below increments the state before testing it.
        it->stack[0] = {0, it->tree->root};
    }
    for (;;) {
        BinTreeIteratorFrame* top = &it->stack[it->depth];
        BinTreeNode* child = nullptr;
        // With 2 above 1 and 3, frame 2 reaches state 1 and pushes 1; that frame finds no left
        // child and returns 1 in state 2. The next call finds no right child, pops the frame, and
        // frame 2 resumes at state 2 and returns its node.
        switch (++top->state) {
            case 1: child = top->node->left; break;
            case 2: return top->node;
            case 3: child = top->node->right; break;
            default:
                if (--it->depth < 0) {
                    it->live = 0;
                    return nullptr;
                }
                continue;
        }
        if (child) {
            if (it->depth + 1 >= BIN_TREE_MAX_HEIGHT) {  // not an AVL tree any more
                it->live = 0;
                return nullptr;
            }
            it->stack[++it->depth] = {0, child};
        }
    }
}
