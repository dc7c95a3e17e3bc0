/*
 * Exercises a list of actions ordered by time, each tied to a disposable object. The fixture's add
 * registers an Actor with act as its action, and walk runs the list and returns the names in the
 * order visited. An Actor's extra hook runs inside the walk and adds, removes or disposes, which
 * tests how the cursor copes. The remaining tests cover the disposal links between list and
 * objects, and errors that must leave no entry behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ds/InstanceList.h"

namespace {

// Objects whose actions record their names and may change the list mid-walk.
struct Actor {
    // Must stay the first member: the list is given the address of d, and act casts the pointer it
    // receives back to an Actor.
    Disposable d;
    const char* name;
    std::vector<std::string>* trace;
    InstanceList* list;
    double time;
    // The number the list gave the entry; removing the entry takes it together with the time.
    uint32_t sequence;
    void (*extra)(Actor*);  // run after tracing, during the walk
};

void act(void* p) {
    auto* a = static_cast<Actor*>(p);
    a->trace->push_back(a->name);
    if (a->extra) a->extra(a);
}

class InstanceListTest : public ::testing::Test {
protected:
    InstanceList list;
    std::vector<std::string> trace;
    // The list keeps pointers to these objects, so they live in a fixed array that never moves.
    // Slots are not reused within a test and add does not check the bound, so a test may take at
    // most six.
    Actor actors[6];
    int used = 0;

    void SetUp() override { instanceListInit(&list, 2); }
    // Some tests dispose the list or an actor themselves, so only what is still live is disposed
    // here.
    void TearDown() override {
        if (list.disposable.state == DISPOSABLE_LIVE) dispose(&list.disposable);
        for (int i = 0; i < used; i++)
            if (actors[i].d.state == DISPOSABLE_LIVE) dispose(&actors[i].d);
    }

    Actor* add(const char* name, double time, void (*extra)(Actor*) = nullptr) {
        Actor* a = &actors[used++];
        // The disposable is initialised first and then copied through the aggregate below, which
        // would otherwise overwrite it with an empty one.
        disposableInitL(LOC, &a->d, nullptr);
        *a = Actor{a->d, name, &trace, &list, time, 0, extra};
        a->sequence = instanceListAdd(&list, &a->d, act, time, INSTANCE_SEQUENCE_AUTO);
        return a;
    }

    std::vector<std::string> walk() {
        trace.clear();
        instanceListWalk(&list);
        return trace;
    }
};

using Names = std::vector<std::string>;

TEST_F(InstanceListTest, OrderedByTimeThenInsertion) {
    add("two-a", 2.0);
    add("one", 1.0);
    add("two-b", 2.0);
    EXPECT_EQ(walk(), (Names{"one", "two-a", "two-b"}));
    // A finished walk leaves the cursor at the number of entries, here 3.
    EXPECT_EQ((uint32_t)list.cursor, list.entries.count);
}

// Object, action, time and sequence must all match those of the added entry.
void removeSelf(Actor* a) { instanceListRemove(a->list, &a->d, act, a->time, a->sequence); }

// The hooks are plain function pointers and cannot capture, so the actors they work on are
// globals.
Actor* gLate;
Actor* gEarly;
void addLaterAndEarlier(Actor* a) {
    // Clears its own hook first, so that the second walk does not add the two entries again.
    a->extra = nullptr;
    gLate->sequence = instanceListAdd(a->list, &gLate->d, act, 5.0, INSTANCE_SEQUENCE_AUTO);
    gEarly->sequence = instanceListAdd(a->list, &gEarly->d, act, 0.5, INSTANCE_SEQUENCE_AUTO);
}

TEST_F(InstanceListTest, WalkSurvivesRemovalsAndInsertionsDuringTheCalls) {
    add("a", 1.0);
    add("self-remover", 2.0, removeSelf);
    add("b", 3.0);
    // Removing the entry being visited shifts b into its place; the cursor must not step over it.
    EXPECT_EQ(walk(), (Names{"a", "self-remover", "b"}));
    EXPECT_EQ(walk(), (Names{"a", "b"}));

    // Entries that join after the cursor are visited now; before it, next time.
    gLate = &actors[used++];
    gEarly = &actors[used++];
    for (Actor* x : {gLate, gEarly}) disposableInitL(LOC, &x->d, nullptr);
    *gLate = Actor{gLate->d, "late", &trace, &list, 5.0, 0, nullptr};
    *gEarly = Actor{gEarly->d, "early", &trace, &list, 0.5, 0, nullptr};
    add("adder", 2.5, addLaterAndEarlier);
    // The early entry lands before the cursor and pushes adder one place up, yet adder must not
    // run twice.
    EXPECT_EQ(walk(), (Names{"a", "adder", "b", "late"}));
    EXPECT_EQ(walk(), (Names{"early", "a", "adder", "b", "late"}));
}

Actor* gVictim;
void disposeVictim(Actor*) { dispose(&gVictim->d); }

TEST_F(InstanceListTest, DisposingAnObjectRemovesItsEntriesEvenMidWalk) {
    add("killer", 1.0, disposeVictim);
    gVictim = add("victim", 2.0);
    instanceListAdd(&list, &gVictim->d, act, 3.0, INSTANCE_SEQUENCE_AUTO);  // a second entry
    add("after", 4.0);
    // Both entries of the victim, at 2.0 and 3.0, go before the cursor reaches them, which leaves
    // two.
    EXPECT_EQ(walk(), (Names{"killer", "after"}));
    EXPECT_EQ(list.entries.count, 2u);
}

TEST_F(InstanceListTest, DisposingTheListFirstLeavesTheObjectsClean) {
    Actor* a = add("a", 1.0);
    EXPECT_GT(a->d.listeners.count, 0u);
    dispose(&list.disposable);
    EXPECT_EQ(a->d.listeners.count, 0u);
    dispose(&a->d);  // must not try to remove from the disposed list
}

TEST_F(InstanceListTest, DuplicateAndMissingEntriesThrow) {
    Actor* a = add("a", 1.0);
    struct Case {
        const char* what;
        bool add;
        double time;
        uint32_t sequence;
        const char* prefix;
    };
    const Case cases[] = {
        {"same time and sequence", true, 1.0, a->sequence, "Action already in instance list: "},
        {"unknown sequence", false, 1.0, 99, "Action not in instance list: "},
        {"unknown time", false, 7.0, a->sequence, "Action not in instance list: "},
    };
    for (const Case& c : cases) {
        std::string message;
        uint32_t code = 0;
        TRY {
            if (c.add) instanceListAdd(&list, &a->d, act, c.time, c.sequence);
            else instanceListRemove(&list, &a->d, act, c.time, c.sequence);
        } CATCH(0xFFFFFFFF) {
            code = exceptionCurrent()->code;
            message = exceptionCurrent()->message;
        } END_TRY
        EXPECT_EQ(code, 1u) << c.what;
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << c.what << ": " << message;
    }
    EXPECT_EQ(list.entries.count, 1u);
}

// The state is set by hand to make the link fail after the object was initialised. Neither the
// entry nor a listener on the list may remain, or one side would refer to an object that knows
// nothing of it.
TEST_F(InstanceListTest, FailedDisposalLinkTakesTheEntryOutAgain) {
    // The object is already being disposed: its listener list refuses the link.
    Actor* dying = &actors[used++];
    disposableInitL(LOC, &dying->d, nullptr);
    dying->d.state = DISPOSABLE_FIRING;
    uint32_t code = 0;
    TRY {
        instanceListAdd(&list, &dying->d, act, 1.0, INSTANCE_SEQUENCE_AUTO);
    } CATCH(0xFFFFFFFF) {
        code = exceptionCurrent()->code;
    } END_TRY
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(list.entries.count, 0u) << "a walk could reach an entry with no disposal link";
    EXPECT_EQ(list.disposable.listeners.count, 0u);
    // Back to live, so that the object can be disposed normally.
    dying->d.state = DISPOSABLE_LIVE;
    dispose(&dying->d);
}

}  // namespace
