/*
 * Checks the catalogue reader at three levels: the real list from disk, a small text that parses,
 * and texts that must be refused. The file test goes through catRead and pins totals, while the
 * other two hand strings straight to catParse with "t" as the source name that prefixes its
 * messages.
 */
#include "Catalogue.h"

#include <gtest/gtest.h>
#include "TestPaths.h"

TEST(Catalogue, ReadsTheShippedList) {
    CatalogueSet set;
    std::string error;
    ASSERT_TRUE(catRead(KVR_CATALOGUE, set, error)) << error;
    // Sprites is found through the catalogue whose main record is Textures, so a lookup accepts
    // the names from "also" lines too.
    const Catalogue* tex = catFind(set, "Sprites");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->main.record, "Textures");
    EXPECT_EQ(tex->folder, "textures");
    // Exact totals: adding or removing an entry in the list means updating these numbers.
    EXPECT_EQ(tex->entries.size(), 406u);
    EXPECT_EQ(catCellTotal(*tex), 715);
    ASSERT_NE(catFind(set, "Models"), nullptr);
    EXPECT_EQ(catFind(set, "Models")->entries.size(), 234u);
    EXPECT_EQ(catFind(set, "Nothing"), nullptr);
}

TEST(Catalogue, ParsesEntries) {
    CatalogueSet set;
    std::string error;
    // The text mixes a comment, a CRLF ending, a blank line and a last line without a newline; all
    // must parse.
    const char* text =
        "# comment\n"
        "catalogue Textures tex Tex textures\r\n"
        "also Sprites spr Sprite[]\n"
        "\n"
        "cursor\n"
        "icons/cog\n"
        "icons/decimal 10\n"
        "tiles/a/b 3\n"
        "catalogue Sounds sounds Sound sounds\n"
        "click";
    ASSERT_TRUE(catParse(text, "t", set, error)) << error;
    ASSERT_EQ(set.catalogues.size(), 2u);
    const Catalogue& t = set.catalogues[0];
    ASSERT_EQ(t.entries.size(), 4u);
    EXPECT_EQ(t.also.size(), 1u);
    EXPECT_EQ(t.also[0].slotType, "Sprite[]");
    EXPECT_EQ(t.entries[0].dir(), "");
    EXPECT_EQ(t.entries[2].dir(), "icons");
    EXPECT_EQ(t.entries[2].name(), "decimal");
    EXPECT_EQ(t.entries[2].cells, 10);
    EXPECT_EQ(t.entries[2].line, 7);
    EXPECT_EQ(t.entries[3].dir(), "tiles/a");
    // An entry without a count is one cell: 1 + 1 + 10 + 3 = 15.
    EXPECT_EQ(catCellTotal(t), 15);
    EXPECT_EQ(set.catalogues[1].entries[0].path, "click");
}

TEST(Catalogue, RefusesBadLists) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"cursor\n", "t:1: entry before the first catalogue line"},
        {"catalogue A a T f\nb\na\n", "t:3: a is out of member order (after b)"},
        {"catalogue A a T f\na/x\nab\na/y\n", "t:4: a/y is out of member order (after ab)"},
        {"catalogue A a T f\na\na\n", "t:3: duplicate entry a"},
        {"catalogue A a T f\na\na/b\n", "t:2: a is both an entry and a sub-record"},
        {"catalogue A a T f\na 1\n", "t:2: bad cell count 1 (2 or more)"},
        {"catalogue A a T f\na x\n", "t:2: bad cell count x (2 or more)"},
        {"catalogue A a T f\n1a\n", "t:2: bad member name in 1a"},
        {"catalogue A a T f\na//b\n", "t:2: bad member name in a//b"},
        {"catalogue A a T f\na  2\n", "t:2: fields are separated by single spaces"},
        {"catalogue A a T\n", "t:1: expected: catalogue RECORD INSTANCE SLOTTYPE FOLDER"},
        {"catalogue A a T f\na\nalso B b T\n", "t:3: \"also\" lines come before the entries"},
        {"catalogue A a T f\ncatalogue A b T g\n", "t:2: duplicate record A"},
        {"# nothing\n", "t: no catalogue"},
    };
    for (const Case& c : cases) {
        CatalogueSet set;
        std::string error;
        EXPECT_FALSE(catParse(c.text, "t", set, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}
