/*
 * Defines what Reflected.h declares, with initialisers that allocate before they can throw.
 */
#include "Reflected.h"

#include "Memory.h"

int testScenarioStart(int level) { return level + 1; }

// The cast holds because disposable is the first member of TestThing.
static void disposeThing(Disposable* d) {
    TestThing* t = (TestThing*)d;
    ofree(LOC, t->extra);
}

void testThingInitL(Location loc, TestThing* thing, int32_t value) {
    disposableInitL(loc, &thing->disposable, disposeThing);
    thing->extra = (int32_t*)omallocL(loc, sizeof(int32_t));
    thing->value = value;
    // By now extra is allocated and the callback is set, so dispose can free extra before THROW
    // leaves the function.
    if (value < 0) {
        dispose(&thing->disposable);
        THROW(EXC_ARGUMENT, "Negative value %i", value);
    }
}

void testPanelInit(TestPanel* panel, int32_t width) {
    testThingInitL(LOC, &panel->thing, width);
    panel->width = width;
}

void testPanelInitWide(TestPanel* panel) { testPanelInit(panel, 1000); }

void testBadgeInit(TestBadge* badge, int32_t value) {
    testThingInitL(LOC, &badge->thing, value);
    badge->badgeOnlyField = value;
}

void testAutoload(Disposable*) {}

const char* testDescribe(const TestKeys*, int32_t) { return "keys"; }

const int32_t testConstant = 42;
TestKeys testKeys;
