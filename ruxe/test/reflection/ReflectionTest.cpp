/*
 * Checks the descriptors, lookup functions and constructors generated for the engine's enums and
 * for the records, functions and variables of Reflected.h. Most tests start from a descriptor or a
 * declaration table and compare what it says with the real enumerators, addresses and sizes. The
 * constructor tests instead compare text dumps of the allocation recorder taken before and after.
 * That needs the recorder running before the first block is allocated, so main starts it ahead of
 * the tests.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "AudioStream.h"
#include "GL/Texture.h"
#include "Memory.h"
#include "RUXE_ID.h"
#include "Reflected.h"
#include "ZEFTEST_ID.h"
#include "Zef.h"
#include "tk/Input.h"

namespace {

// Returns the recorder's list of allocations as text, so two equal texts mean that nothing was
// left behind in between. The temporary file deletes itself when closed.
std::string recordsText() {
    FILE* f = tmpfile();
    printMemoryAllocationRecords(f);
    std::string text;
    // A stream that was written must be repositioned before it is read, and the reading has to
    // begin at the start.
    rewind(f);
    char buf[256];
    while (fgets(buf, sizeof buf, f)) text += buf;
    fclose(f);
    return text;
}

// ---- [SECTION] engine enums ----

TEST(EngineEnums, DeclarationTableHoldsTheTwelveInOrder) {
    const char* expected[] = {"AudioEncoding", "DataType", "PrimitiveType", "TexTarget", "TexelFormat", "SizedFormat",
                              "TexWrap", "MinFilter", "MagFilter", "VertexAttribute", "VK", "MB"};
    ASSERT_EQ(ruxeDeclarationsSize, 12u);
    for (size_t i = 0; i < 12; i++) {
        EXPECT_EQ(ruxeDeclarations[i]->kind, ZEF_KIND_ENUM);
        EXPECT_STREQ(ruxeDeclarations[i]->name, expected[i]);
        EXPECT_EQ(ruxeGetDeclaration(expected[i]), ruxeDeclarations[i]);
    }
    // The identifier enum has a descriptor but no entry in the table.
    EXPECT_EQ(ruxeGetDeclaration("RUXE_ID"), nullptr);
    // Names are matched by case.
    EXPECT_EQ(ruxeGetDeclaration("vk"), nullptr);
    EXPECT_EQ(ruxeDeclarations[10], &ZEF_TYPE_VK.head);
}

// Every enumerator of every engine enum goes through all four functions.
TEST(EngineEnums, EveryValueRoundTripsThroughItsFunctions) {
    for (size_t d = 0; d < ruxeDeclarationsSize; d++) {
        // The cast is right only while the table holds nothing but enums, which the test above
        // checks.
        const ZefEnum* e = (const ZefEnum*)ruxeDeclarations[d];
        EXPECT_EQ(e->head.attributeCount, 0u) << e->head.name;
        for (uint32_t i = 0; i < e->valueCount; i++) {
            const ZefEnumValue* v = e->values[i];
            // Enumerators may share a value, and then index and str answer with the first of them.
            // For values 5, 6, 16, 5 the entry at 3 expects index 0 and the name of entry 0.
            int32_t first = (int32_t)i;
            for (uint32_t j = 0; j < i; j++)
                if (e->values[j]->value == v->value) first = (int32_t)j;
            EXPECT_EQ(e->index(v->value), first) << v->name;
            EXPECT_STREQ(e->str(v->value), e->values[first]->name);
            EXPECT_EQ(e->ord(v->name), v->value) << v->name;
        }
    }
}

TEST(EngineEnums, VK) {
    EXPECT_EQ(ZEF_TYPE_VK.valueCount, 139u);
    // The values lie at the ends of the ranges and just outside them. Index 69 belongs to 127 and
    // index 70 to 257, so the gap between them takes up no indexes. Above the gap the index is the
    // value less 187: 300 gives 113 and 325 gives 138, the last of 139.
    struct Case {
        int32_t value;
        const char* name;
        int32_t index;
    } cases[] = {
        {32, "VK_SPACE", 0},   {65, "VK_A", 33},        {127, "VK_SEPARATOR", 69}, {257, "VK_ESC", 70},
        {300, "VK_HOME", 113}, {325, "VK_MENU", 138},   {97, "Invalid VK", -1},    {31, "Invalid VK", -1},
        {128, "Invalid VK", -1}, {256, "Invalid VK", -1}, {326, "Invalid VK", -1}, {-1, "Invalid VK", -1},
        {0, "Invalid VK", -1},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(zefStr_VK(c.value), c.name) << c.value;
        EXPECT_EQ(zefIndex_VK(c.value), c.index) << c.value;
        const ZefEnumValue_VK* a = zefAttr_VK(c.value);
        if (c.index < 0) {
            EXPECT_EQ(a, nullptr) << c.value;
        } else {
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->value, c.value);
            EXPECT_STREQ(a->name, c.name);
            // The attribute lookup must return the very entry of the table, not a copy with the
            // same contents.
            EXPECT_EQ((const void*)a, (const void*)ZEF_TYPE_VK.values[c.index]);
        }
    }
    EXPECT_EQ(zefOrd_VK("VK_SPACE"), 32);
    EXPECT_EQ(zefOrd_VK("VK_KP_ENTER"), 318);
    // An unknown name gives 0 here, which is no VK value. Case and a trailing space both count as
    // a difference.
    EXPECT_EQ(zefOrd_VK("vk_space"), 0);
    EXPECT_EQ(zefOrd_VK("VK_SPACE "), 0);
    EXPECT_EQ(zefOrd_VK(""), 0);
}

TEST(EngineEnums, MBAndAudioEncodingAreTheirOwnIndex) {
    // Both enums count up from 0 without gaps, so a valid value equals its index. Starting at -2
    // covers negative values, which must not be used as an index.
    for (int32_t v = -2; v < 10; v++) {
        bool valid = v >= 0 && v < 8;
        EXPECT_EQ(zefIndex_MB(v), valid ? v : -1);
        EXPECT_EQ(zefIndex_AudioEncoding(v), v >= 0 && v < 5 ? v : -1);
    }
    EXPECT_STREQ(zefStr_MB(2), "MB_MIDDLE");
    EXPECT_STREQ(zefStr_MB(8), "Invalid MB");
    EXPECT_STREQ(zefStr_AudioEncoding(4), "AUDIO_ENCODING_FLOAT32");
    EXPECT_STREQ(zefStr_AudioEncoding(5), "Invalid AudioEncoding");
}

TEST(EngineEnums, GLEnumsAndTheirFields) {
    EXPECT_STREQ(zefStr_TexTarget(0), "Invalid TexTarget");
    EXPECT_STREQ(zefStr_TexTarget(0x0DE1), "TT_TEXTURE_2D");
    EXPECT_EQ(zefOrd_MinFilter("MIF_LINEAR"), 0x2601);
    EXPECT_EQ(zefOrd_MinFilter("mif_linear"), 0);
    // An index follows the order of declaration, not the size of the value, so the values 3 and 2
    // have the indexes 2 and 3.
    EXPECT_EQ(zefIndex_PrimitiveType(3), 2);
    EXPECT_EQ(zefIndex_PrimitiveType(2), 3);
    EXPECT_EQ(zefIndex_PrimitiveType(10), -1);
    EXPECT_EQ(zefIndex_DataType(0x1401), 0);
    EXPECT_EQ(zefIndex_DataType(0x1400), 1);
    EXPECT_EQ(zefAttr_DataType(DT_DOUBLE)->byteSize, 8u);
    EXPECT_TRUE(zefAttr_DataType(DT_FLOAT)->vertexData);
    EXPECT_FALSE(zefAttr_DataType(DT_3_BYTES)->vertexData);
    EXPECT_EQ(zefAttr_DataType(0x1409)->byteSize, 4u);
    EXPECT_EQ(zefAttr_TexelFormat(TF_LUMINANCE_ALPHA)->componentCount, 2u);
    EXPECT_EQ(zefAttr_SizedFormat(SF_RGBA8)->pixelFormat, TF_RGBA);
    EXPECT_EQ(zefAttr_SizedFormat(SF_RGBA8)->pixelType, DT_UNSIGNED_BYTE);
    EXPECT_EQ((uint32_t)zefAttr_SizedFormat(SF_RGB5_A1)->pixelType, 0u);
    EXPECT_EQ(zefAttr_SizedFormat(SF_INTENSITY16)->pixelFormat, TF_LUMINANCE);
    // A value that is no enumerator has no entry, so callers must check for null before they read
    // a field.
    EXPECT_EQ(zefAttr_SizedFormat(0x804E), nullptr);
    EXPECT_EQ(ZEF_TYPE_SizedFormat.valueCount, 32u);
    EXPECT_STREQ(zefStr_MagFilter(0x2600), "MAF_NEAREST");
    EXPECT_STREQ(zefStr_VertexAttribute(0x8077), "Invalid VertexAttribute");
}

// ---- [SECTION] engine identifiers ----

TEST(RuxeId, HasOnlyThePlaceholder) {
    EXPECT_EQ(ZEF_TYPE_RUXE_ID.valueCount, 1u);
    EXPECT_STREQ(ZEF_TYPE_RUXE_ID.head.name, "RUXE_ID");
    EXPECT_EQ(zefIndex_RUXE_ID(0), 0);
    EXPECT_EQ(zefIndex_RUXE_ID(1), -1);
    EXPECT_EQ(zefIndex_RUXE_ID(-1), -1);
    EXPECT_STREQ(zefStr_RUXE_ID(0), "RUXE_ID_0");
    EXPECT_STREQ(zefStr_RUXE_ID(1), "Invalid RUXE_ID");
    // A result of 0 from zefOrd_RUXE_ID can mean the placeholder or an unknown name, as the next
    // line shows.
    EXPECT_EQ(zefOrd_RUXE_ID("RUXE_ID_0"), 0);
    EXPECT_EQ(zefOrd_RUXE_ID("anything"), 0);
    ASSERT_NE(zefAttr_RUXE_ID(0), nullptr);
    EXPECT_EQ(zefAttr_RUXE_ID(0)->value, 0);
    EXPECT_STREQ(zefAttr_RUXE_ID(0)->name, "RUXE_ID_0");
    EXPECT_EQ(zefAttr_RUXE_ID(1), nullptr);
    for (const char* s : {"", "0", "RUXE_ID_0", "x", "Camera_Up"}) EXPECT_EQ(ruxeGetIdentifier(s), 0) << s;
    const ZefAttribute* a = zefGetAttribute(&ZEF_TYPE_RUXE_ID.head, "idLookup");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->count, 1u);
    // An attribute's value points to an array of count entries, here a single pointer to the
    // lookup function.
    EXPECT_EQ(((const void* const*)a->value)[0], (const void*)&ruxeGetIdentifier);
}

// ---- [SECTION] lookups ----

TEST(Lookups, DeclarationsByNameTakeTheFirstAndStopAtTheCount) {
    // Has the same name as the entry before it in the table, so a search that went on after the
    // first match would return the wrong one.
    ZefType twin = {ZEF_KIND_RECORD, 0, nullptr, "VK"};
    const ZefType* table[] = {&ZEF_TYPE_MB.head, &ZEF_TYPE_VK.head, &twin};
    EXPECT_EQ(zefGetDeclarationExt(0, table, "MB"), nullptr);
    // With a count of 0 the table may be null.
    EXPECT_EQ(zefGetDeclarationExt(0, nullptr, "MB"), nullptr);
    EXPECT_EQ(zefGetDeclarationExt(3, table, "VK"), &ZEF_TYPE_VK.head);
    EXPECT_EQ(zefGetDeclarationExt(1, table, "VK"), nullptr);
    // The beginning of a name is not a match.
    EXPECT_EQ(zefGetDeclarationExt(3, table, "V"), nullptr);
}

TEST(Lookups, AttributesByName) {
    // With a count of 0 the attribute pointer is never read.
    ZefType bare = {ZEF_KIND_ENUM, 0, (const ZefAttribute*)(uintptr_t)0x10, "bare"};
    EXPECT_EQ(zefGetAttribute(&bare, "zefErrVal"), nullptr);
    const ZefAttribute* e = zefGetAttribute(&ZEF_TYPE_TestColour.head, "zefErrVal");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, 0u);
    EXPECT_EQ(e->count, 1u);
    EXPECT_EQ(*(const int32_t*)e->value, -7);
    EXPECT_EQ(zefGetAttribute(&ZEF_TYPE_TestColour.head, "zefErrVa"), nullptr);
    const ZefAttribute* s = zefGetAttribute(&ZEF_TYPE_TestThing.head, "shallow");
    ASSERT_NE(s, nullptr);
    // An attribute without values is still found, with a count of 0 and a null value. Its presence
    // shows in the returned pointer, not in value.
    EXPECT_EQ(s->count, 0u);
    EXPECT_EQ(s->value, nullptr);
}

// ---- [SECTION] generated enums of a module ----

TEST(ModuleEnums, ImplicitValuesSharedValuesAndTheErrorValue) {
    // An enum declared with a tag has "enum " in its name, also in the text for an invalid value.
    // A typedef such as TestScenario goes by its bare name.
    EXPECT_STREQ(ZEF_TYPE_TestColour.head.name, "enum TestColour");
    EXPECT_EQ(TC_GREEN, 6);
    // TC_GREEN follows 5 and is 6, and TC_BLUE adds 10 to it.
    EXPECT_EQ(TC_BLUE, 16);
    EXPECT_EQ(zefIndex_TestColour(5), 0);  // TC_AGAIN_RED shares it
    EXPECT_STREQ(zefStr_TestColour(5), "TC_RED");
    EXPECT_STREQ(zefStr_TestColour(7), "Invalid enum TestColour");
    EXPECT_EQ(zefOrd_TestColour("TC_BLUE"), 16);
    EXPECT_EQ(zefOrd_TestColour("TC_AGAIN_RED"), 5);
    // The zefErrVal attribute replaces the usual 0 for an unknown name.
    EXPECT_EQ(zefOrd_TestColour("TC_PURPLE"), -7);
    // Making one side a std::string compares the characters instead of the two pointers.
    EXPECT_EQ(zefAttr_TestColour(16)->name, std::string("TC_BLUE"));
}

TEST(ModuleEnums, ValuesFromOtherConstants) {
    // TEST_BASE is 40, so TE_HIGH is 80 and has index 1. 41 lies between the two values and
    // belongs to neither.
    EXPECT_EQ(zefIndex_TestExternal(80), 1);
    EXPECT_EQ(zefIndex_TestExternal(41), -1);
    EXPECT_STREQ(zefStr_TestExternal(40), "TE_LOW");
    EXPECT_EQ(zefOrd_TestExternal("TE_HIGH"), 80);
}

TEST(ModuleEnums, PerValueFields) {
    EXPECT_STREQ(ZEF_TYPE_TestScenario.head.name, "TestScenario");
    EXPECT_EQ(TS_EMPTY, 0);
    // The argument is the enumerator's value, not its index: TS_FULL is the second entry but has
    // the value 3.
    const ZefEnumValue_TestScenario* full = zefAttr_TestScenario(3);
    ASSERT_NE(full, nullptr);
    EXPECT_STREQ(full->title, "Full");
    EXPECT_EQ(full->start(4), 5);
    EXPECT_EQ(full->colour, TC_BLUE);
    EXPECT_EQ(zefAttr_TestScenario(0)->start, nullptr);
    // 1 is a valid index but not a value of this enum.
    EXPECT_EQ(zefAttr_TestScenario(1), nullptr);
}

// ---- [SECTION] field access ----

void* pathV(const ZefType* type, void* base, void** second, ...) {
    // Resolves two paths from one argument list. The list is passed by address, so the second call
    // goes on where the first one stopped: after Camera_Up and 1 are read, x is next.
    va_list args;
    va_start(args, second);
    void* first = zefGetPtrV(type, base, &args);
    *second = zefGetPtrV(type, base, &args);  // the list went on in this frame
    va_end(args);
    return first;
}

TEST(FieldAccess, ArrayMembers) {
    TestKeys keys = {};
    const ZefType* t = &ZEF_TYPE_TestKeys.head;
    EXPECT_EQ(zefGetPtr(t, &keys, ZEFTEST_ID_Camera_Up, 1), &keys.Camera_Up[1]);
    // An index of -1 stands for the whole array, whose address is that of element 0.
    EXPECT_EQ(zefGetPtr(t, &keys, ZEFTEST_ID_Camera_Up, -1), &keys.Camera_Up[0]);
    EXPECT_EQ(zefGetPtr(t, &keys, ZEFTEST_ID_Camera_Down, 0), &keys.Camera_Down[0]);
    // x is neither an array nor a nested body, so its path ends here. Asking for one more argument
    // would read something that was never passed.
    EXPECT_EQ(zefGetPtr(t, &keys, ZEFTEST_ID_x), &keys.x);
    // In place of a member, -1 gives the record itself.
    EXPECT_EQ(zefGetPtr(t, &keys, -1), &keys);
    EXPECT_EQ(zefGetPtr(t, &keys, ZEFTEST_ID_fonts, 0), nullptr);  // not a member here
    // 0 is the placeholder identifier and names no member.
    EXPECT_EQ(zefGetPtr(t, &keys, 0), nullptr);
    // Only what the accessor asks for is read: the path may run on.
    int32_t path[] = {ZEFTEST_ID_Camera_Down, 1, 12345, 999};
    // The path ends after the index 1, so 12345 and 999 are never looked at.
    EXPECT_EQ(zefGetPtrA(t, &keys, path), &keys.Camera_Down[1]);
    void* second = nullptr;
    EXPECT_EQ(pathV(t, &keys, &second, ZEFTEST_ID_Camera_Up, 1, ZEFTEST_ID_x), &keys.Camera_Up[1]);
    EXPECT_EQ(second, &keys.x);
}

TEST(FieldAccess, NestedBodies) {
    TestCatalogue c = {};
    const ZefType* t = &ZEF_TYPE_TestCatalogue.head;
    EXPECT_EQ(zefGetPtr(t, &c, ZEFTEST_ID_fonts, -1), &c.fonts);
    // first is the first member of fonts, so the body and the member have one address.
    EXPECT_EQ(zefGetPtr(t, &c, ZEFTEST_ID_fonts, -1), zefGetPtr(t, &c, ZEFTEST_ID_fonts, ZEFTEST_ID_first));
    EXPECT_EQ(zefGetPtr(t, &c, ZEFTEST_ID_fonts, ZEFTEST_ID_deep, ZEFTEST_ID_y), &c.fonts.deep.y);
    EXPECT_EQ(zefGetPtr(t, &c, ZEFTEST_ID_fonts, ZEFTEST_ID_deep, ZEFTEST_ID_x), &c.fonts.deep.x);
    EXPECT_EQ(zefGetPtr(t, &c, ZEFTEST_ID_fonts, ZEFTEST_ID_label), &c.fonts.label);
    EXPECT_EQ(zefGetPtr(t, &c, ZEFTEST_ID_x), &c.x);  // the same name as TestKeys::x
    // y belongs to deep. A lookup searches only the body it has reached, not the bodies nested in
    // it.
    EXPECT_EQ(zefGetPtr(t, &c, ZEFTEST_ID_fonts, ZEFTEST_ID_y), nullptr);
    // Disposable is a named type and not a body written in place, so the path ends here without a
    // -1.
    EXPECT_EQ(zefGetPtr(t, &c, ZEFTEST_ID_disposable), &c.disposable);
    // Even -1, which would give the record itself, yields null when the descriptor is not a
    // record.
    EXPECT_EQ(zefGetPtr(&ZEF_TYPE_VK.head, &c, -1), nullptr);  // not a record
}

// ---- [SECTION] descriptor shapes ----

TEST(Descriptors, RecordBodyAndNodes) {
    const ZefRecord& r = ZEF_TYPE_TestCatalogue;
    EXPECT_EQ(r.head.kind, ZEF_KIND_RECORD);
    EXPECT_STREQ(r.head.name, "struct TestCatalogue");
    EXPECT_EQ(r.size, sizeof(TestCatalogue));
    ASSERT_EQ(r.body->kind, ZEF_NODE_BODY);
    // The four members are disposable, fonts, x and serverName, and the indexes into m below
    // follow that order.
    ASSERT_EQ(r.body->count, 4u);
    const ZefNode* m = r.body->list;
    EXPECT_STREQ(m[0].name, "disposable");
    EXPECT_EQ(m[0].child->kind, ZEF_NODE_NAMED);
    EXPECT_STREQ(m[0].child->name, "Disposable");
    const ZefNode* fonts = m[1].child;
    ASSERT_EQ(fonts->kind, ZEF_NODE_BODY);
    ASSERT_EQ(fonts->count, 3u);
    EXPECT_EQ(fonts->list[1].child->kind, ZEF_NODE_BODY);
    EXPECT_EQ(fonts->list[2].child->kind, ZEF_NODE_POINTER);
    EXPECT_STREQ(fonts->list[2].child->child->name, "char");
    // Const is noted on the type it applies to. The char behind label has no flag, while the char
    // behind serverName carries ZEF_FLAG_CONST, and in both cases the pointer node lies between
    // the field and the char.
    EXPECT_EQ(fonts->list[2].child->child->flags, 0u);
    EXPECT_EQ(m[2].identifier, (uintptr_t)ZEFTEST_ID_x);
    EXPECT_EQ(m[3].child->child->flags, (uint32_t)ZEF_FLAG_CONST);
    for (uintptr_t i = 0; i < r.body->count; i++) {
        EXPECT_EQ(m[i].kind, ZEF_NODE_FIELD);
        EXPECT_EQ(m[i].attributes, nullptr);
        EXPECT_EQ(m[i].reserved, 0u);
        // The number stored in a member's node must be the one the lookup by name returns, or
        // paths built from identifiers would miss the member.
        EXPECT_EQ(m[i].identifier, (uintptr_t)zefTestGetIdentifier(m[i].name));
    }
    const ZefNode* keys = ZEF_TYPE_TestKeys.body->list;
    ASSERT_EQ(keys[0].child->kind, ZEF_NODE_ARRAY);
    // For an array node count is the number of elements and child is the element type.
    EXPECT_EQ(keys[0].child->count, 2u);
    EXPECT_STREQ(keys[0].child->child->name, "VK");
    // Entry 2 is testLibAdd, after disposable and library. A function pointer is a pointer node
    // whose child is the function node.
    const ZefNode* fn = ZEF_TYPE_TestLibrary.body->list[2].child;
    ASSERT_EQ(fn->kind, ZEF_NODE_POINTER);
    ASSERT_EQ(fn->child->kind, ZEF_NODE_FUNCTION);
    EXPECT_STREQ(fn->child->text, "(int a, int b)");
    EXPECT_EQ(fn->child->count, 2u);
    // A bool member is described under its C name.
    EXPECT_STREQ(ZEF_TYPE_TestSettings.body->list[0].child->name, "_Bool");
}

TEST(Descriptors, TableFunctionsAndVariables) {
    // The table keeps the order of declaration in Reflected.h. TestBadge is missing because it is
    // marked ZEF_NEWL and only gets constructors.
    const char* expected[] = {"enum TestColour", "TestScenario", "TestExternal", "struct TestKeys", "struct TestCatalogue",
                              "struct TestThing", "struct TestPanel", "struct TestLibrary", "struct TestLibraryMissing",
                              "struct TestSettings", "testAutoload", "testDescribe", "testConstant", "testKeys"};
    ASSERT_EQ(zefTestDeclarationsSize, 14u);
    for (size_t i = 0; i < 14; i++) EXPECT_STREQ(zefTestDeclarations[i]->name, expected[i]);

    const ZefFunction* f = (const ZefFunction*)zefGetDeclarationExt(14, zefTestDeclarations, "testAutoload");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->head.kind, ZEF_KIND_FUNCTION);
    EXPECT_NE(zefGetAttribute(&f->head, "autoload"), nullptr);
    EXPECT_EQ(f->address, (void*)&testAutoload);
    ASSERT_EQ(f->type->kind, ZEF_NODE_FUNCTION);
    // The text is put together anew and not copied from the header, which has the star next to the
    // type.
    EXPECT_STREQ(f->type->text, "(Disposable *mainDisp)");
    EXPECT_STREQ(f->type->child->name, "void");
    ASSERT_EQ(f->type->count, 1u);
    EXPECT_STREQ(f->type->list[0].name, "mainDisp");
    // Parameters have identifiers just as members do.
    EXPECT_EQ(f->type->list[0].identifier, (uintptr_t)ZEFTEST_ID_mainDisp);

    const ZefFunction* d = (const ZefFunction*)zefGetDeclarationExt(14, zefTestDeclarations, "testDescribe");
    EXPECT_STREQ(d->type->text, "(const TestKeys *keys, int32_t count)");
    EXPECT_EQ(d->type->child->kind, ZEF_NODE_POINTER);

    const ZefVariable* c = (const ZefVariable*)zefGetDeclarationExt(14, zefTestDeclarations, "testConstant");
    ASSERT_EQ(c->head.kind, ZEF_KIND_VARIABLE);
    EXPECT_EQ(c->field->kind, ZEF_NODE_FIELD);
    EXPECT_STREQ(c->field->name, "testConstant");
    EXPECT_EQ(c->field->identifier, (uintptr_t)ZEFTEST_ID_testConstant);
    // A variable's type node carries ZEF_FLAG_VARIABLE, and const is added to it as a second flag.
    // testKeys below is not const and has the first flag alone.
    EXPECT_EQ(c->field->child->flags, (uint32_t)(ZEF_FLAG_CONST | ZEF_FLAG_VARIABLE));
    EXPECT_EQ(*(const int32_t*)c->address, 42);
    const ZefVariable* k = (const ZefVariable*)zefGetDeclarationExt(14, zefTestDeclarations, "testKeys");
    EXPECT_EQ(k->address, (void*)&testKeys);
    EXPECT_EQ(k->field->child->flags, (uint32_t)ZEF_FLAG_VARIABLE);
    EXPECT_NE(zefGetAttribute(&k->head, "shallow"), nullptr);
}

TEST(Identifiers, SortedByteWiseWithThePlaceholderFirst) {
    // The count includes the placeholder at 0, so the real identifiers run from 1 to n - 1.
    uint32_t n = ZEF_TYPE_ZEFTEST_ID.valueCount;
    ASSERT_GT(n, 10u);
    EXPECT_STREQ(zefStr_ZEFTEST_ID(0), "ZEFTEST_ID_0");
    // Starts at 1 because the placeholder is not part of the sorted run. All names share one
    // prefix, so comparing the full names compares the member names. A strict less-than also rules
    // out duplicates.
    for (uint32_t i = 1; i + 1 < n; i++)
        EXPECT_LT(strcmp(zefStr_ZEFTEST_ID((int32_t)i), zefStr_ZEFTEST_ID((int32_t)i + 1)), 0);
    // Upper case and "_" before lower case.
    EXPECT_LT(ZEFTEST_ID_Camera_Up, ZEFTEST_ID_a);
    EXPECT_EQ(zefTestGetIdentifier("Camera_Up"), ZEFTEST_ID_Camera_Up);
    EXPECT_EQ(zefTestGetIdentifier("testKeys"), ZEFTEST_ID_testKeys);   // a variable
    EXPECT_EQ(zefTestGetIdentifier("mainDisp"), ZEFTEST_ID_mainDisp);   // a parameter
    // Only names of members, parameters and variables are identifiers. Record names, enumerators,
    // a different case and the prefixed spelling all give 0.
    for (const char* s : {"0", "", "camera_up", "TestKeys", "TC_RED", "ZEFTEST_ID_x"})
        EXPECT_EQ(zefTestGetIdentifier(s), 0) << s;
    // The two lookups take different spellings: zefOrd_ZEFTEST_ID wants the full enumerator name
    // and zefTestGetIdentifier the bare one.
    EXPECT_EQ(zefOrd_ZEFTEST_ID("ZEFTEST_ID_x"), ZEFTEST_ID_x);
    EXPECT_EQ(zefOrd_ZEFTEST_ID("x"), 0);
    EXPECT_EQ(zefOrd_ZEFTEST_ID("ZEFTEST_ID_0"), 0);
    EXPECT_STREQ(zefStr_ZEFTEST_ID((int32_t)n), "Invalid ZEFTEST_ID");
    EXPECT_EQ(zefAttr_ZEFTEST_ID(-1), nullptr);
    EXPECT_EQ(zefIndex_ZEFTEST_ID(-1), -1);
    // n - 1 is the last valid value, and n itself was refused above.
    EXPECT_EQ(zefIndex_ZEFTEST_ID((int32_t)n - 1), (int32_t)n - 1);
}

// ---- [SECTION] generated constructors ----

TEST(Constructors, AFailedInitialiserLeavesNothingAllocated) {
    // Taken before the constructor runs. The initialiser allocates extra and then throws, so equal
    // text at the end means that both extra and the object's own block were freed.
    std::string before = recordsText();
    uint32_t code = 0;
    std::string message;
    TRY {
        testThingNewL(LOC, -3);
    } CATCH(EXC_ANY) {
        // Code and message are copied inside the handler, while the exception is still the current
        // one, and checked after END_TRY.
        code = exceptionCurrent()->code;
        message = exceptionCurrent()->message;
    } END_TRY
    EXPECT_EQ(code, (uint32_t)EXC_ARGUMENT);
    EXPECT_EQ(message, "Negative value -3");
    EXPECT_EQ(recordsText(), before);
}

TEST(Constructors, DisposingTheNewObjectFreesIt) {
    std::string before = recordsText();
    TestThing* t = testThingNewL(LOC, 9);
    EXPECT_EQ(t->value, 9);
    // selfBlock tells dispose which block to free after the callback. The callback of TestThing
    // frees only extra, so without selfBlock the object itself would stay allocated.
    EXPECT_EQ(t->disposable.selfBlock, (void*)t);
    // Shows that the recorder does see the new object. Without this the comparison after dispose
    // would also pass if nothing were ever recorded.
    EXPECT_NE(recordsText(), before);
    dispose(&t->disposable);
    EXPECT_EQ(recordsText(), before);
}

TEST(Constructors, RecordsBeginningWithADisposableRecordAndSuffixedInitialisers) {
    std::string before = recordsText();
    // The suffix of testPanelInitWide moves to the end of the constructor's name. That initialiser
    // takes no width and passes 1000 on to testPanelInit.
    TestPanel* wide = testPanelNewLWide(LOC);
    TestPanel* narrow = testPanelNewL(LOC, 7);
    EXPECT_EQ(wide->width, 1000);
    EXPECT_EQ(narrow->thing.value, 7);
    // The disposable lies two records deep, yet selfBlock must be the start of the whole panel,
    // since that is the block that was allocated.
    EXPECT_EQ(narrow->thing.disposable.selfBlock, (void*)narrow);
    dispose(&wide->thing.disposable);
    dispose(&narrow->thing.disposable);
    EXPECT_EQ(recordsText(), before);
    uint32_t code = 0;
    // The width reaches testThingInitL as its value, so -1 throws from the innermost initialiser,
    // before width is set in the panel.
    TRY {
        testPanelNewL(LOC, -1);
    } CATCH(EXC_ANY) {
        code = exceptionCurrent()->code;
    } END_TRY
    EXPECT_EQ(code, (uint32_t)EXC_ARGUMENT);
    EXPECT_EQ(recordsText(), before);
}

TEST(Constructors, ConstructorOnlyRecordsAreNotDescribed) {
    std::string before = recordsText();
    TestBadge* b = testBadgeNewL(LOC, 5);
    EXPECT_EQ(b->badgeOnlyField, 5);
    EXPECT_EQ(b->thing.disposable.selfBlock, (void*)b);
    dispose(&b->thing.disposable);
    EXPECT_EQ(recordsText(), before);
    // Searched with the "struct " prefix, because that is how the table names tagged records.
    EXPECT_EQ(zefGetDeclarationExt(zefTestDeclarationsSize, zefTestDeclarations, "struct TestBadge"), nullptr);
    // badgeOnlyField occurs in no other record of Reflected.h, so finding it among the identifiers
    // would mean that TestBadge had been described after all.
    for (uint32_t i = 0; i < ZEF_TYPE_ZEFTEST_ID.valueCount; i++)
        EXPECT_STRNE(zefStr_ZEFTEST_ID((int32_t)i), "ZEFTEST_ID_badgeOnlyField");
}

}  // namespace

// The program has a main of its own because the recorder must be set up before googletest starts
// and runs the tests.
int main(int argc, char** argv) {
    // Before the first block: the recorder must know every block it is asked to free.
    initMemoryAllocationRecorder(61);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
