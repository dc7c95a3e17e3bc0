// A reflected module of the test program: records, an enum, functions and
// variables of every shape the generator reads.
#pragma once

#include <stdint.h>

#include "Disposable.h"
#include "DynamicLibraryLoader.h"
#include "Zef.h"
#include "tk/Input.h"

ZEF_ENUM ZEF_ATTR(zefErrVal, -7) enum TestColour : int32_t {
    TC_RED = 5,
    TC_GREEN,
    TC_BLUE = TC_GREEN + 10,
    TC_AGAIN_RED = 5,  // a shared value names its first enumerator
};
ZEF_ENUM_INFO(TestColour);

// Per-value fields, among them a function and a value of another enum.
ZEF_ENUM typedef enum : int32_t {
    TS_EMPTY ZEF_VALUES("Empty", nullptr, TC_RED),
    TS_FULL = 3 ZEF_VALUES("Full", testScenarioStart, TC_BLUE),
} TestScenario;
ZEF_ENUM_INFO(TestScenario, const char* title; int (*start)(int level); TestColour colour;);
int testScenarioStart(int level);

// Values taken from constants the generator does not know.
enum { TEST_BASE = 40 };
ZEF_ENUM typedef enum : int32_t {
    TE_LOW = TEST_BASE,
    TE_HIGH = TEST_BASE * 2,
} TestExternal;
ZEF_ENUM_INFO(TestExternal);

ZEF_RECORD struct TestKeys {
    VK Camera_Up[2];
    VK Camera_Down[2];
    int32_t x;
};
ZEF_RECORD_INFO(TestKeys);

ZEF_RECORD struct TestCatalogue {
    Disposable disposable;
    struct {
        int32_t first;
        struct {
            float x;
            double y;
        } deep;
        char* label;
    } fonts;
    int32_t x;
    const char* serverName;
};
ZEF_RECORD_INFO(TestCatalogue);

// A record with an initialiser gets a generated testThingNewL.
ZEF_RECORD ZEF_ATTR(shallow) struct TestThing {
    Disposable disposable;
    int32_t value;
    int32_t* extra;
};
ZEF_RECORD_INFO(TestThing);
// Throws 0x1 "Negative value %i" for a negative value, after allocating extra.
void testThingInitL(Location loc, TestThing* thing, int32_t value);
RUXE_API TestThing* testThingNewL(Location loc, int32_t value);

// A record that begins with such a record gets constructors too, one for
// each initialiser: testPanelInit and testPanelInitWide.
ZEF_RECORD struct TestPanel {
    TestThing thing;
    int32_t width;
};
ZEF_RECORD_INFO(TestPanel);
void testPanelInit(TestPanel* panel, int32_t width);
void testPanelInitWide(TestPanel* panel);
RUXE_API TestPanel* testPanelNewL(Location loc, int32_t width);
RUXE_API TestPanel* testPanelNewLWide(Location loc);

// A record that only gets constructors: no descriptor, no identifiers.
ZEF_NEWL struct TestBadge {
    TestThing thing;
    int32_t badgeOnlyField;
};
void testBadgeInit(TestBadge* badge, int32_t value);
RUXE_API TestBadge* testBadgeNewL(Location loc, int32_t value);

// The loader's test library: a handle and two entry points.
ZEF_RECORD struct TestLibrary {
    Disposable disposable;
    Library library;
    int (*testLibAdd)(int a, int b);
    const char* (*testLibName)(void);
};
ZEF_RECORD_INFO(TestLibrary);

ZEF_RECORD struct TestLibraryMissing {
    Disposable disposable;
    int (*testLibAdd)(int a, int b);
    int (*testLibAbsent)(void);
};
ZEF_RECORD_INFO(TestLibraryMissing);

// Every value kind ConfigFile reads and writes.
ZEF_RECORD struct TestSettings {
    bool fullscreen;
    char separator;
    int32_t volume;
    uint32_t seed;
    float scale;
    double ratio;
    TestColour colour;
    char* serverName;
};
ZEF_RECORD_INFO(TestSettings);

ZEF_FUNC ZEF_ATTR(autoload) void testAutoload(Disposable* mainDisp);
ZEF_FUNC const char* testDescribe(const TestKeys* keys, int32_t count);
ZEF_VAR extern const int32_t testConstant;
ZEF_VAR ZEF_ATTR(shallow) extern TestKeys testKeys;
