/*
 * Checks a height-balanced search tree whose ordering and ownership come from the key and value
 * kinds given at initialisation. Most tests pass integers disguised as pointers, and walk() turns
 * the tree back into a key list to compare. expectAvl() recounts the nodes and checks the stored
 * heights against the children, so order, balance and count are tested separately from lookups.
 * The ownership test counts live blocks through AllocSpy and makes chosen allocations fail, while
 * the random test replays the same operations on a std::map.
 */
#include <gtest/gtest.h>

#include <stdint.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "CaptureSupport.h"
#include "ds/BinTree.h"

namespace {

// The integer is the pointer value itself, so the result must never be dereferenced; it suits the
// REF and SIGNED key kinds, not the string ones.
const void* word(intptr_t v) { return reinterpret_cast<const void*>(v); }
ASlot slotI(int64_t i) {
    ASlot s;
    s.i = i;
    return s;
}
ASlot slotV(const void* v) {
    ASlot s;
    s.v = const_cast<void*>(v);
    return s;
}

// Reads keys back as integers, so it fits trees filled through word(), not string trees.
std::vector<intptr_t> walk(BinTree* t) {
    std::vector<intptr_t> keys;
    BinTreeIterator it;
    binTreeIteratorInit(&it, t);
    while (BinTreeNode* n = binTreeNext(&it)) keys.push_back((intptr_t)n->key);
    EXPECT_EQ(binTreeNext(&it), nullptr);  // and on every later call
    return keys;
}

// Checks heights, AVL balance and key order below n; returns the height.
int32_t verify(const BinTree* t, const BinTreeNode* n, size_t* count) {
    // A missing child has height 0, which gives a leaf height 1.
    if (!n) return 0;
    (*count)++;
    // Compares a node with its direct children; order across deeper levels shows up in walk().
    if (n->left) {
        EXPECT_LT(t->keyKind.compare(n->left->key, n->key), 0);
    }
    if (n->right) {
        EXPECT_GT(t->keyKind.compare(n->right->key, n->key), 0);
    }
    int32_t l = verify(t, n->left, count), r = verify(t, n->right, count);
    // The two one-sided checks together say that the heights differ by at most 1.
    EXPECT_LE(l - r, 1);
    EXPECT_LE(r - l, 1);
    EXPECT_EQ(n->height, 1 + (l > r ? l : r));
    return n->height;
}

void expectAvl(const BinTree* t) {
    size_t count = 0;
    verify(t, t->root, &count);
    EXPECT_EQ(count, t->count);
}

// Seven ascending keys exactly fill three levels, so rotations must end with 4 at the root;
// without them the tree would be a chain of height 7 rooted at 1.
TEST(BinTree, AscendingInsertsStayBalanced) {
    BinTree t;
    binTreeInit(&t, &BIN_TREE_KEY_SIGNED, &BIN_TREE_VAL_REF);
    for (intptr_t k = 1; k <= 7; k++) EXPECT_TRUE(binTreePut(&t, word(k), slotI(k * 10)));
    EXPECT_EQ(t.count, 7u);
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ((intptr_t)t.root->key, 4);
    EXPECT_EQ(t.root->height, 3);
    expectAvl(&t);
    EXPECT_EQ(walk(&t), (std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(binTreeGet(&t, word(6)).i, 60);
    binTreeUninit(&t);
}

TEST(BinTree, KeyKindsOrderAsTheirWordsRead) {
    BinTree u, s;
    binTreeInit(&u, &BIN_TREE_KEY_REF, &BIN_TREE_VAL_REF);
    binTreeInit(&s, &BIN_TREE_KEY_SIGNED, &BIN_TREE_VAL_REF);
    // 0xFFFFFFFF and -1 share their low 32 bits, so a comparison cut to 32 bits would merge them
    // into one key.
    for (intptr_t k : {(intptr_t)0xFFFFFFFF, (intptr_t)1, (intptr_t)-1, (intptr_t)0}) {
        binTreePut(&u, word(k), slotI(0));
        binTreePut(&s, word(k), slotI(0));
    }
    EXPECT_EQ(walk(&u), (std::vector<intptr_t>{0, 1, 0xFFFFFFFF, -1}));  // -1 is the largest word
    EXPECT_EQ(walk(&s), (std::vector<intptr_t>{-1, 0, 1, 0xFFFFFFFF}));
    binTreeUninit(&u);
    binTreeUninit(&s);

    BinTree* strs = binTreeNew(&BIN_TREE_KEY_SHARED_STR, &BIN_TREE_VAL_REF);
    // The expected order is by unsigned byte: 'Z' (0x5A) precedes 'a' (0x61), and 0xC3 comes last,
    // whereas as a signed char it would be negative and come first.
    const char* words[] = {"pear", "apple", "Zebra", "apricot", "\xC3\xA9t\xC3\xA9"};
    for (const char* w : words) binTreePut(strs, w, slotI(0));
    std::vector<std::string> order;
    BinTreeIterator it;
    binTreeIteratorInit(&it, strs);
    while (BinTreeNode* n = binTreeNext(&it)) order.push_back(static_cast<const char*>(n->key));
    EXPECT_EQ(order, (std::vector<std::string>{"Zebra", "apple", "apricot", "pear", "\xC3\xA9t\xC3\xA9"}));
    binTreeDel(strs);
}

TEST(BinTree, WalksInKeyOrderThenStaysDone) {
    BinTree t;
    binTreeInit(&t, &BIN_TREE_KEY_SIGNED, &BIN_TREE_VAL_REF);
    BinTreeIterator it;
    binTreeIteratorInit(&it, &t);
    EXPECT_EQ(binTreeNext(&it), nullptr);
    for (intptr_t k : {5, 3, 8, 1}) binTreePut(&t, word(k), slotI(k));
    // The iterator already finished on the empty tree, so it is set up again to see the new nodes.
    binTreeIteratorInit(&it, &t);
    for (intptr_t k : {1, 3, 5, 8}) {
        BinTreeNode* n = binTreeNext(&it);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ((intptr_t)n->key, k);
    }
    for (int i = 0; i < 3; i++) EXPECT_EQ(binTreeNext(&it), nullptr);
    binTreeUninit(&t);
}

TEST(BinTree, PutValidateAndDefaults) {
    AllocSpy spy;
    BinTree t;
    binTreeInit(&t, &BIN_TREE_KEY_UNIQUE_STR, &BIN_TREE_VAL_STR);
    t.defaultValue = slotI(0);
    // A writable buffer, so that changing it after the put shows whether the tree kept its own
    // copy of the key.
    char key[8] = "k1";
    EXPECT_TRUE(binTreePut(&t, key, slotV("a")));
    strcpy(key, "zz");
    EXPECT_TRUE(binTreeContains(&t, "k1"));
    EXPECT_FALSE(binTreeContains(&t, "zz"));
    EXPECT_EQ(spy.live, 3);  // node, key copy, value copy
    // False means the key was already there; the value is replaced all the same.
    EXPECT_FALSE(binTreePut(&t, "k1", slotV("b")));
    EXPECT_EQ(spy.live, 3);  // the old value was released
    EXPECT_STREQ(static_cast<const char*>(binTreeGet(&t, "k1").v), "b");
    binTreeSetValue(&t, binTreeGetNode(&t, "k1"), slotV("c"));
    EXPECT_STREQ(static_cast<const char*>(binTreeGet(&t, "k1").v), "c");
    EXPECT_EQ(spy.live, 3);

    // Starts at neither 0 nor 1, so the check below proves that the call writes the flag in full.
    uint8_t isNew = 9;
    BinTreeNode* n = binTreeValidateNode(&t, &isNew, "k2");
    EXPECT_EQ(isNew, 1);
    EXPECT_EQ(n->value.v, nullptr);  // new nodes hold 0, not the default
    EXPECT_EQ(binTreeValidateNode(&t, &isNew, "k2"), n);
    EXPECT_EQ(isNew, 0);
    EXPECT_TRUE(binTreeRemove(&t, "k1"));
    EXPECT_FALSE(binTreeRemove(&t, "k1"));
    // The node and key copy of "k2" remain; its value is null and owns no block.
    EXPECT_EQ(spy.live, 2);
    binTreeClear(&t);
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(spy.live, 0);

    BinTree r;
    binTreeInit(&r, &BIN_TREE_KEY_REF, &BIN_TREE_VAL_REF);
    // A missing key yields this value from binTreeGet, so only binTreeGetNode can tell "absent"
    // from "stored -7".
    r.defaultValue = slotI(-7);
    EXPECT_EQ(binTreeGet(&r, word(3)).i, -7);
    EXPECT_EQ(binTreeGetNode(&r, word(3)), nullptr);

    // With REF kinds the node is the put's first allocation, and its failure must leave the count
    // untouched.
    spy.failAfter(1);
    EXPECT_EQ(captureThrow([&] { binTreePut(&r, word(3), slotI(1)); }).code, 0x80000000u);
    EXPECT_EQ(r.count, 0u);
    binTreeInit(&t, &BIN_TREE_KEY_UNIQUE_STR, &BIN_TREE_VAL_STR);
    for (long fail = 1; fail <= 3; fail++) {  // value copy, node, key copy
        spy.failAfter(fail);
        EXPECT_EQ(captureThrow([&] { binTreePut(&t, "new", slotV("v")); }).code, 0x80000000u);
        // Blocks obtained before the failure must be given back: at fail = 3 those are the value
        // copy and the node.
        EXPECT_EQ(spy.live, 0) << fail;
        EXPECT_EQ(t.count, 0u);
    }
    spy.failAfter(0);
}

TEST(BinTree, RandomInsertsAndRemovalsMatchAnOrderedMap) {
    std::mt19937 rng(12345);
    BinTree t;
    binTreeInit(&t, &BIN_TREE_KEY_SIGNED, &BIN_TREE_VAL_REF);
    std::map<intptr_t, int64_t> model;
    for (int step = 0; step < 6000; step++) {
        // Keys span -300 to 299, few enough for 6000 steps to hit the same key often and so
        // exercise overwrites and real removals.
        intptr_t k = (intptr_t)(rng() % 600) - 300;
        if (rng() % 3) {
            int64_t v = (int64_t)rng();
            // The model is asked before it is updated below; afterwards the key would always be
            // present.
            EXPECT_EQ(binTreePut(&t, word(k), slotI(v)), model.count(k) == 0);
            model[k] = v;
        } else {
            EXPECT_EQ(binTreeRemove(&t, word(k)), model.erase(k) == 1);
        }
        if (step % 500 == 0) expectAvl(&t);
    }
    expectAvl(&t);
    std::vector<intptr_t> keys;
    for (auto& [k, v] : model) {
        keys.push_back(k);
        EXPECT_EQ(binTreeGet(&t, word(k)).i, v);
    }
    EXPECT_EQ(walk(&t), keys);
    // Removing nodes with two children (the root, repeatedly) keeps the order.
    while (t.root && t.root->left && t.root->right) {
        // The key is saved because the model needs it after the node is gone. The loop ends once
        // the root lacks a child, which in a balanced tree leaves at most two nodes.
        intptr_t k = (intptr_t)t.root->key;
        ASSERT_TRUE(binTreeRemove(&t, word(k)));
        model.erase(k);
    }
    keys.clear();
    for (auto& [k, v] : model) keys.push_back(k);
    EXPECT_EQ(walk(&t), keys);
    expectAvl(&t);
    binTreeUninit(&t);
}

}  // namespace
