// The game's identifier enum, KVR_ID, as the generator builds it from the
// game's reflected declarations.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "DeclarationLookup.h"
#include "KVRKeys.h"
#include "KVR_ID.h"
#include "Options.h"
#include "SteamAPI.h"

namespace {

const char* const finalNames[] = {
#include "KvrIdNames.inc"
};

std::vector<std::string> generatedNames() {
    std::vector<std::string> out;
    for (uint32_t i = 1; i < ZEF_TYPE_KVR_ID.valueCount; i++) out.push_back(zefStr_KVR_ID((int32_t)i) + 7);
    return out;
}

// The game grows module by module: until every module exists, report how far
// the names are from the final list; from then on they must equal it. A name
// outside the list (a parameter called "root", say) is wrong at any stage.
TEST(KvrId, NamesApproachTheFinalList) {
    std::vector<std::string> got = generatedNames();
    std::set<std::string> want(std::begin(finalNames), std::end(finalNames));
    ASSERT_EQ(want.size(), 979u);
    size_t missing = 0, extra = 0;
    for (const std::string& n : want) missing += !std::binary_search(got.begin(), got.end(), n);
    for (const std::string& n : got) {
        extra += !want.count(n);
        EXPECT_TRUE(want.count(n)) << n << " is not one of the game's identifiers";
    }
    std::cout << "KVR_ID: " << got.size() << " names, " << missing << " of the final list missing, " << extra
              << " not in it\n";
    RecordProperty("missing", (int)missing);
    RecordProperty("extra", (int)extra);
    if (missing == 0) {
        ASSERT_EQ(got.size(), 979u);
        for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], finalNames[i]) << i + 1;
    }
}

TEST(KvrId, EnumFunctions) {
    int32_t n = (int32_t)ZEF_TYPE_KVR_ID.valueCount;
    EXPECT_STREQ(ZEF_TYPE_KVR_ID.head.name, "KVR_ID");
    EXPECT_EQ(KVR_ID_0, 0);
    EXPECT_STREQ(zefStr_KVR_ID(0), "KVR_ID_0");
    for (int32_t v : {n, -1, 1 << 30}) {
        EXPECT_STREQ(zefStr_KVR_ID(v), "Invalid KVR_ID");
        EXPECT_EQ(zefAttr_KVR_ID(v), nullptr);
        EXPECT_EQ(zefIndex_KVR_ID(v), -1);
    }
    for (int32_t i = 0; i < n; i++) {
        const char* full = zefStr_KVR_ID(i);
        ASSERT_EQ(strncmp(full, "KVR_ID_", 7), 0);
        EXPECT_EQ(zefIndex_KVR_ID(i), i);
        EXPECT_EQ(zefOrd_KVR_ID(full), i);
        EXPECT_EQ(zefAttr_KVR_ID(i)->value, i);
        EXPECT_EQ(kvrGetIdentifier(full + 7), i);    // "0" is no name: it gives 0 as well
        EXPECT_EQ(zefOrd_KVR_ID(full + 7), 0);       // without the prefix
        if (i > 1) {
            EXPECT_LT(strcmp(zefStr_KVR_ID(i - 1), full), 0);  // sorted by byte value
        }
    }
    for (const char* s : {"", "0", "camera_up", "KVR_ID_", "zzzz_not_a_name"}) EXPECT_EQ(kvrGetIdentifier(s), 0) << s;
    const ZefAttribute* a = zefGetAttribute(&ZEF_TYPE_KVR_ID.head, "idLookup");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(((const void* const*)a->value)[0], (const void*)&kvrGetIdentifier);
    // The identifier enum is not a declaration of the game.
    EXPECT_EQ(zefGetDeclarationExt(kvrDeclarationsSize, kvrDeclarations, "KVR_ID"), nullptr);
}

// The settings, the hotkeys and the Steam binding are declarations of the
// game: the loader and the readers find them by name.
TEST(KvrId, ReflectedVariablesAreDeclarations) {
    struct Case {
        const char* name;
        const void* address;
        const char* type;
    } cases[] = {
        {"kvrOptions", &kvrOptions, "KVROptions"},
        {"kvrKeys", &kvrKeys, "KVRKeys"},
        {"kvrKeysDefault", &kvrKeysDefault, "KVRKeys"},
        {"steamAPI", &steamAPI, "SteamAPI"},
    };
    for (const Case& c : cases) {
        const ZefType* t = kvrDeclarationLookup(c.name);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->kind, ZEF_KIND_VARIABLE) << c.name;
        const ZefVariable* v = reinterpret_cast<const ZefVariable*>(t);
        EXPECT_EQ(v->address, c.address) << c.name;
        ASSERT_NE(v->field->child, nullptr) << c.name;
        EXPECT_STREQ(v->field->child->name, c.type) << c.name;
        EXPECT_NE(kvrGetIdentifier(c.name), 0) << c.name;
    }
    // The autoload functions take the application root under its own name.
    for (const char* f : {"desktopMemoryInit", "kvrResolutionPatcherInit"}) {
        const ZefType* t = kvrDeclarationLookup(f);
        ASSERT_NE(t, nullptr) << f;
        const ZefNode* signature = reinterpret_cast<const ZefFunction*>(t)->type;
        ASSERT_EQ(signature->count, 1u) << f;
        EXPECT_STREQ(signature->list[0].name, "mainDisp") << f;
    }
}

// The hotkey record's members are arrays of two VK: {Camera_Up, 1} is the
// second key of that member, {Camera_Up, -1} the first.
TEST(KvrId, KeysRecordArrayMembers) {
    const ZefType* t = zefGetDeclarationExt(kvrDeclarationsSize, kvrDeclarations, "struct KVRKeys");
    if (!t) GTEST_SKIP() << "struct KVRKeys is not declared yet";
    int32_t id = kvrGetIdentifier("Camera_Up");
    ASSERT_NE(id, 0);
    alignas(16) static unsigned char record[1 << 16];
    ASSERT_LE(((const ZefRecord*)t)->size, sizeof record);
    char* first = (char*)zefGetPtr(t, record, id, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(zefGetPtr(t, record, id, 0), first);
    EXPECT_EQ((char*)zefGetPtr(t, record, id, 1), first + 4);
    EXPECT_EQ(zefGetPtr(t, record, -1), (void*)record);
}

}  // namespace
