/*
 * Checks objects that, when disposed, run their listeners newest first and then their own
 * callback. Binding two objects leaves an entry on both sides, so whichever goes first can
 * withdraw its trace from the other. The fixture's nodes log their callbacks into one shared
 * trace, which the tests compare to see the order. Other tests cover memory freed along with an
 * object, misuse such as a second dispose, and listener lists that stand alone and are fired by
 * hand.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "Disposable.h"
#include "Memory.h"

namespace {

// A disposable that logs its dispose callback into a shared trace.
struct Node {
    // Must stay the first member: nodeDisposed() casts the Disposable pointer straight back to a
    // Node.
    Disposable d;
    const char* label;
    std::vector<std::string>* trace;
};

void nodeDisposed(Disposable* d) {
    Node* n = reinterpret_cast<Node*>(d);
    n->trace->push_back(std::string("dispose ") + n->label);
}

class DisposableTest : public ::testing::Test {
protected:
    std::vector<std::string> trace;
    Node nodes[4];

    // Sets up one fixture slot for use; label and trace are filled in here because the dispose
    // callback reads both.
    Node* node(int i, const char* label) {
        Node* n = &nodes[i];
        disposableInitL(LOC, &n->d, nodeDisposed);
        n->label = label;
        n->trace = &trace;
        return n;
    }

    void TearDown() override {
        // Nodes a test has already disposed are skipped, since a second dispose prints a warning.
        for (Node& n : nodes)
            if (n.trace && n.d.state != DISPOSABLE_DISPOSED) dispose(&n.d);
    }
};

std::string captureStderr(void (*fn)(Disposable*), Disposable* d) {
    testing::internal::CaptureStderr();
    fn(d);
    return testing::internal::GetCapturedStderr();
}

TEST_F(DisposableTest, DependentsAreDisposedNewestFirstBeforeTheOwnersCallback) {
    Node* a = node(0, "A");
    Node* d1 = node(1, "D1");
    Node* d2 = node(2, "D2");
    EXPECT_EQ(bindDisposal(&a->d, &d1->d), 1);
    EXPECT_EQ(bindDisposal(&a->d, &d2->d), 1);
    // The repeat adds no entry, so D2 appears once in the trace.
    EXPECT_EQ(bindDisposal(&a->d, &d2->d), 0);  // one binding per pair
    dispose(&a->d);
    EXPECT_EQ(trace, (std::vector<std::string>{"dispose D2", "dispose D1", "dispose A"}));
    for (int i = 0; i < 3; i++) EXPECT_EQ(nodes[i].d.state, DISPOSABLE_DISPOSED);
}

TEST_F(DisposableTest, DependentDisposedFirstLeavesNoTraceOnEitherSide) {
    Node* a = node(0, "A");
    Node* b = node(1, "B");
    bindDisposal(&a->d, &b->d);
    EXPECT_GT(a->d.listeners.count, 0u);
    EXPECT_GT(b->d.listeners.count, 0u);
    dispose(&b->d);
    EXPECT_EQ(a->d.listeners.count, 0u) << "A still holds B's binding or its back-listener";
    // A leftover binding would dispose B a second time and print the double-dispose warning, so
    // silence is part of the check.
    std::string err = captureStderr(dispose, &a->d);
    EXPECT_EQ(err, "");
    EXPECT_EQ(trace, (std::vector<std::string>{"dispose B", "dispose A"}));
}

TEST_F(DisposableTest, ClearOnDisposeZeroesTheHoldersFieldUnlessTheHolderWentFirst) {
    struct Holder {
        Disposable d;
        void* pointsIntoOwner;
    };
    Node* owner = node(0, "O");
    Holder h;
    disposableInitL(LOC, &h.d, nullptr);
    h.pointsIntoOwner = owner;
    // Asks for the field's bytes to be zeroed when the owner goes; disposing the holder first must
    // cancel that.
    clearOnDispose(&h.d, &owner->d, &h.pointsIntoOwner, sizeof h.pointsIntoOwner);
    dispose(&owner->d);
    EXPECT_EQ(h.pointsIntoOwner, nullptr);
    dispose(&h.d);

    Node* owner2 = node(1, "O2");
    Holder h2;
    disposableInitL(LOC, &h2.d, nullptr);
    h2.pointsIntoOwner = owner2;
    clearOnDispose(&h2.d, &owner2->d, &h2.pointsIntoOwner, sizeof h2.pointsIntoOwner);
    dispose(&h2.d);
    h2.pointsIntoOwner = &h2;  // the holder's memory is reused after its disposal
    dispose(&owner2->d);
    // Would be null if the owner's disposal had still written through the old address.
    EXPECT_EQ(h2.pointsIntoOwner, &h2);
}

// Reaches removeVictim() through the listener's data pointer, so it has to outlive the dispose
// call.
struct Remover {
    Disposable* d;
    ListenerCallback victimCallback;
    std::vector<std::string>* trace;
};

// Here extra1 serves as the listener's number and data points to the trace.
void traceListener(Listener* key, void*, int) {
    static_cast<std::vector<std::string>*>(key->data)->push_back("listener " + std::to_string(key->extra1));
}

void removeVictim(Listener* key, void*, int) {
    auto* r = static_cast<Remover*>(key->data);
    r->trace->push_back("remover");
    // Repeats the values listenerAdd() was given for number 1; number 2 differs in the extra value
    // and stays.
    listenerRemove(&r->d->listeners, nullptr, traceListener, r->trace, nullptr, 1, 0);
}

TEST_F(DisposableTest, ListenerRemovedByAnEarlierOneNeverFires) {
    Node* a = node(0, "A");
    Remover r{&a->d, traceListener, &trace};
    listenerAdd(&a->d.listeners, nullptr, traceListener, &trace, nullptr, 1, 0);
    listenerAdd(&a->d.listeners, nullptr, traceListener, &trace, nullptr, 2, 0);
    // Added last, so it runs first, while both numbered listeners are still waiting.
    listenerAdd(&a->d.listeners, nullptr, removeVictim, &r, nullptr, 0, 0);
    dispose(&a->d);
    EXPECT_EQ(trace, (std::vector<std::string>{"remover", "listener 2", "dispose A"}));
}

// Runs as a dispose callback, when the object is already disposing, and catches the refusal itself
// so that it does not leave dispose().
void addDuringDispose(Disposable* d) {
    uint32_t code = 0;
    std::string message;
    TRY {
        listenerAdd(&d->listeners, nullptr, traceListener, nullptr, nullptr, 0, 0);
    } CATCH(0xFFFFFFFF) {
        code = exceptionCurrent()->code;
        message = exceptionCurrent()->message;
    } END_TRY
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(message, "Cannot add listener to disposing object");
}

TEST_F(DisposableTest, AddingToADisposingObjectOrAnUninitialisedListThrows) {
    Disposable d;
    disposableInitL(LOC, &d, addDuringDispose);
    dispose(&d);

    // A disposed target is refused through its back-listener.
    Node* a = node(0, "A");
    Node* gone = node(1, "gone");
    dispose(&gone->d);
    uint32_t code = 0;
    TRY {
        bindDisposal(&a->d, &gone->d);
    } CATCH(1) {
        code = exceptionCurrent()->code;
    } END_TRY
    EXPECT_EQ(code, 1u);

    Listeners zeroed;
    memset(&zeroed, 0, sizeof zeroed);
    std::string message;
    TRY {
        listenerAdd(&zeroed, nullptr, traceListener, nullptr, nullptr, 0, 0);
    } CATCH(0x10000) {
        message = exceptionCurrent()->message;
    } END_TRY
    EXPECT_EQ(message, "Uninitialized listener list 0 / 0");
}

TEST_F(DisposableTest, SecondDisposeWarnsAndChangesNothing) {
    // The node lives in the fixture, so its state can still be read when it is disposed again.
    Node* a = node(0, "A");
    dispose(&a->d);
    char expected[64];
    snprintf(expected, sizeof expected, "Likely double dispose of %p\n", (void*)&a->d);
    EXPECT_EQ(captureStderr(dispose, &a->d), expected);
    EXPECT_EQ(trace, (std::vector<std::string>{"dispose A"}));
}

const char* gNameSeenInCallback;

// Saves just the pointer: the name is freed after the callback, so the test compares addresses and
// never reads the text.
void readName(Disposable* d) { gNameSeenInCallback = d->name; }

TEST_F(DisposableTest, OwnedNameAndSelfBlockAreFreedAfterTheCallback) {
    auto* d = static_cast<Disposable*>(omallocL(LOC, sizeof(Disposable)));
    disposableInitL(LOC, d, readName);
    EXPECT_STREQ(d->name, "anonymous");
    EXPECT_EQ(d->name, DISPOSABLE_DEFAULT_NAME);
    char* name = static_cast<char*>(omallocL(LOC, 8));
    strcpy(name, "Builder");
    // From here dispose() owns both blocks: nameOwned hands over the name and selfBlock the object
    // itself, so d must not be touched afterwards.
    d->name = name;
    d->nameOwned = 1;
    d->selfBlock = d;
    gNameSeenInCallback = nullptr;
    dispose(d);  // ASan reports any use after free or leak here
    EXPECT_EQ(gNameSeenInCallback, name);
}

TEST_F(DisposableTest, DelOnDisposeFreesTheBlockWithTheOwner) {
    Node* a = node(0, "A");
    void* block = omallocL(LOC, 64);
    EXPECT_EQ(delOnDispose(&a->d, block), 1);
    dispose(&a->d);  // the leak checker of the sanitizer build sees it freed
    EXPECT_EQ(a->d.listeners.count, 0u);
}

// The owner of a stand-alone list fires it, oldest first here.
void fireAll(Listeners* list) {
    // The next entry is read after the callback returns, so a callback fired this way must not
    // remove its own entry.
    for (ListenerEntry* e = list->oldest; e; e = e->newer)
        if (e->key.callback) e->key.callback(&e->key, nullptr, 0);
}

TEST_F(DisposableTest, StandAloneListsDropEntriesOfDisposedTargetsAndDieWithTheirOwner) {
    Node* owner = node(0, "owner");
    Node* t = node(1, "target");
    Listeners* list = listenersNew(&owner->d);
    // The entry is tied to the target and vanishes with it; the one below has no target and stays.
    listenerAdd(list, &t->d, traceListener, &trace, nullptr, 5, 0);
    listenerAdd(list, nullptr, traceListener, &trace, nullptr, 6, 0);
    fireAll(list);
    EXPECT_EQ(trace, (std::vector<std::string>{"listener 5", "listener 6"}));
    dispose(&t->d);
    EXPECT_EQ(list->count, 1u);
    trace.clear();
    fireAll(list);
    EXPECT_EQ(trace, (std::vector<std::string>{"listener 6"}));

    // The other way round: the owner goes first, the target keeps nothing of it.
    Node* t2 = node(2, "target2");
    listenerAdd(list, &t2->d, traceListener, &trace, nullptr, 7, 0);
    EXPECT_GT(t2->d.listeners.count, 0u);
    // This also ends the list, so from here on only the target may be inspected.
    dispose(&owner->d);
    EXPECT_EQ(t2->d.listeners.count, 0u);
}

}  // namespace
