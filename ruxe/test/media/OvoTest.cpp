// OVO text models: the blocks, the line rules, and a table of bad inputs
// with the line each is reported on.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "Exception.h"
#include "format/OVO.h"
#include "CaptureSupport.h"

namespace {

// Parses a copy of the text; on failure returns the wrapper and its cause.
Thrown parseFails(const char* text, OVO* ovo) {
    // ovoInit takes writable text, so it gets a copy. The copy dies on return while callers go on
    // reading the OVO, so nothing in the OVO may point into the text.
    std::string copy(text);
    Thrown f = captureThrow([&] { ovoInit(ovo, copy.data()); });
    EXPECT_EQ(copy, text);  // the text is left as it was
    return f;
}

// A key without a value is stored with a null value, so the null alone can't tell it from a
// missing key; the check for the key comes first to separate the two.
const char* metaValue(const OVO* o, const char* key) {
    EXPECT_TRUE(lhMapContains(&o->metadata, key)) << key;
    return static_cast<const char*>(lhMapGet(&o->metadata, key).v);
}

}  // namespace

// The text mixes line endings, tabs, repeated blanks, comments and a label before a semicolon, so
// one parse covers the line rules together. The counts on the block headers must be kept in step
// when lines are added to it.
TEST(Ovo, ReadsEveryBlock) {
    const char* text =
        "# a small model\r\n"
        "METADATA 4\n"
        "author: me\n"
        "flag\n"
        "author :   you # and # nobody else\n"
        "  note ;  tag : v;w  \n"
        "VERTEX_GROUPS 3\n"
        "arm\n"
        "\n"
        "leg\n"
        "PRIMITIVE_GROUPS 4\n"
        "body\n"
        "roof\n"
        "wheel\n"
        "door\n"
        "\n"
        "12;VERTICES [v:3 n:3 t0:2] 3\n"
        "0 0 0  0 0 1  0 0 [0:1.0 2:0.5]\n"
        "1 0 0\t0 0 1  1 0\n"
        "0 1 0  0 0 1  0 1  [ 1:0.25 ]\n"
        "PRIMITIVE_LISTS 3\n"
        "TRIANGLES [1 3] 6\n"
        "0 1 2\n"
        "# a comment among index lines adds nothing\n"
        "2 1 0\n"
        "TRIANGLE_STRIP 3\n"
        "0 1 2\n"
        "POINTS 0\n";
    OVO o;
    ASSERT_EQ(parseFails(text, &o).code, 0u);
    EXPECT_STREQ(o.disposable.name, "OVO");

    // Four entries leave three keys: "author" comes twice and the later value replaces the earlier
    // one.
    EXPECT_EQ(o.metadata.count, 3u);
    EXPECT_STREQ(metaValue(&o, "author"), "you # and");  // the last "#" starts the comment
    EXPECT_EQ(metaValue(&o, "flag"), nullptr);
    EXPECT_STREQ(metaValue(&o, "tag"), "v;w");  // only the first ";" cuts

    ASSERT_EQ(o.vertexGroupCount, 3u);
    EXPECT_STREQ(o.vertexGroups[0], "arm");
    EXPECT_STREQ(o.vertexGroups[1], "");  // an empty line is an item inside a block
    EXPECT_STREQ(o.vertexGroups[2], "leg");
    // The blank line after "door" comes once all four names are read, so it is skipped as a gap
    // between blocks and not taken for an item.
    ASSERT_EQ(o.primitiveGroupCount, 4u);
    EXPECT_STREQ(o.primitiveGroups[0], "body");
    EXPECT_STREQ(o.primitiveGroups[3], "door");

    ASSERT_EQ(o.attributeCount, 3u);
    // Sizes and offsets here count floats, not bytes: 3 + 3 + 2 = 8.
    EXPECT_EQ(o.vertexSize, 8u);
    const uint32_t kinds[] = {VA_POSITION, VA_NORMAL, VA_TEXTURE_COORDINATE}, offsets[] = {0, 3, 6},
                   counts[] = {3, 3, 2};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(o.attributes[i].attribute, kinds[i]);
        EXPECT_EQ(o.attributes[i].offset, offsets[i]);
        EXPECT_EQ(o.attributes[i].componentCount, counts[i]);
    }
    ASSERT_EQ(o.vertexCount, 3u);
    // A component sits at vertex * 8 + offset + component, so 8 is 1 * 8 + 0, 14 is 1 * 8 + 6 and
    // 23 is 2 * 8 + 6 + 1.
    EXPECT_EQ(o.vertices[8], 1);   // vertex 1, x
    EXPECT_EQ(o.vertices[14], 1);  // vertex 1, u
    EXPECT_EQ(o.vertices[23], 1);  // vertex 2, v
    // There is one membership record per vertex, in vertex order. Its pairs give a group index and
    // a weight, so "2:0.5" is half weight in "leg".
    ASSERT_EQ(o.memberships[0].count, 2u);
    EXPECT_EQ(o.memberships[0].pairs[0].group, 0u);
    EXPECT_EQ(o.memberships[0].pairs[0].weight, 1.0f);
    EXPECT_EQ(o.memberships[0].pairs[1].group, 2u);
    EXPECT_EQ(o.memberships[0].pairs[1].weight, 0.5f);
    EXPECT_EQ(o.memberships[1].count, 0u);
    // A vertex line without brackets gives a count of 0 and no pairs array, so the count must be
    // looked at before the pointer is followed.
    EXPECT_EQ(o.memberships[1].pairs, nullptr);
    ASSERT_EQ(o.memberships[2].count, 1u);
    EXPECT_EQ(o.memberships[2].pairs[0].weight, 0.25f);

    ASSERT_EQ(o.primitiveListCount, 3u);
    const OVOPrimitiveList& l = o.primitiveLists[0];
    EXPECT_EQ(l.type, (uint32_t)PT_TRIANGLES);
    ASSERT_EQ(l.membershipCount, 2u);
    // These are indices into the primitive group names, here "roof" and "door", not vertex
    // indices.
    EXPECT_EQ(l.memberships[0], 1u);
    EXPECT_EQ(l.memberships[1], 3u);
    ASSERT_EQ(l.indexCount, 6u);
    const uint32_t want[] = {0, 1, 2, 2, 1, 0};
    // The list's six indices come from two lines with a comment between them; they are gathered in
    // reading order until the header's count is met.
    for (int i = 0; i < 6; i++) EXPECT_EQ(l.indices[i], want[i]);
    EXPECT_EQ(o.primitiveLists[1].type, (uint32_t)PT_TRIANGLE_STRIP);  // not taken for "TRIANGLES "
    EXPECT_EQ(o.primitiveLists[1].membershipCount, 0u);
    EXPECT_EQ(o.primitiveLists[2].indexCount, 0u);

    // One mesh per list over the parsed arrays.
    const Mesh& m = o.meshes[0];
    EXPECT_EQ(m.mode, PT_TRIANGLES);
    // For an indexed mesh this field holds the index type, not a first vertex.
    EXPECT_EQ(m.first, (uint32_t)DT_UNSIGNED_INT);
    EXPECT_EQ(m.count, 6u);
    // The mesh borrows the list's index array, and its attributes point into the OVO's vertices,
    // so it can be drawn only while the OVO is alive.
    EXPECT_EQ(m.indices, l.indices);
    ASSERT_EQ(m.attributeCount, 3u);
    EXPECT_EQ(m.attributes[2].attribute, VA_TEXTURE_COORDINATE);
    EXPECT_EQ(m.attributes[2].type, DT_FLOAT);
    // The mesh measures its stride in bytes: 8 floats of 4 bytes make 32.
    EXPECT_EQ(m.attributes[2].stride, 32u);
    // The offset is added to a float pointer, so 6 means 24 bytes.
    EXPECT_EQ(m.attributes[2].pointer, o.vertices + 6);
    EXPECT_EQ(o.meshes[1].count, 3u);
    dispose(&o.disposable);
}

TEST(Ovo, IndexLinesAndEmptyTexts) {
    // The same six indices on one line, on a line each, and split unevenly with a blank line and
    // no final newline: line breaks have no meaning within the count.
    const char* layouts[] = {"0 1 2 2 1 0\n", "0\n1\n2\n2\n1\n0\n", "0 1\n\n2 2 1\n0"};
    for (const char* indices : layouts) {
        // The vertex block is needed because indices are checked against the vertices; without it,
        // index 0 would already be out of range.
        std::string text = std::string("VERTICES [v:2] 3\n0 0\n1 0\n0 1\nPRIMITIVE_LISTS 1\nQUAD_STRIP 6\n") + indices;
        OVO o;
        ASSERT_EQ(parseFails(text.c_str(), &o).code, 0u) << indices;
        ASSERT_EQ(o.primitiveLists[0].indexCount, 6u);
        EXPECT_EQ(o.primitiveLists[0].type, (uint32_t)PT_QUAD_STRIP);
        EXPECT_EQ(o.primitiveLists[0].indices[5], 0u);
        EXPECT_EQ(o.primitiveLists[0].indices[2], 2u);
        dispose(&o.disposable);
    }
    // A text without blocks is valid and gives an empty model, even when its lines hold stray
    // carriage returns, a lone semicolon or a tab.
    for (const char* text : {"", "\n\n", "# only\r\n  # comments\n\r;\n\t\n"}) {
        OVO o;
        ASSERT_EQ(parseFails(text, &o).code, 0u);
        EXPECT_EQ(o.metadata.count, 0u);
        EXPECT_EQ(o.vertexGroupCount + o.primitiveGroupCount + o.vertexCount + o.primitiveListCount, 0u);
        // The mesh array exists even with no lists, so null here doesn't stand for an empty model.
        EXPECT_NE(o.meshes, nullptr);
        dispose(&o.disposable);
    }
}

TEST(Ovo, BadInputsNameTheirLine) {
    // Several counts sit at the 32-bit edge. 4294967296 is one more than 32 bits hold, and a
    // vertex of 1 + 1073741823 floats would take 1073741824 * 4 = 4294967296 bytes, so it is
    // refused even with 0 vertices.
    struct Case {
        const char* text;
        unsigned line;
        const char* cause;
    } cases[] = {
        {"FOO 1\n", 1, "Unexpected block"},
        {"\n\nMETADATA\t1\n", 3, "Unexpected block"},
        {"METADATA 2\na:b\n", 3, "Missing metadata entry"},
        {"VERTEX_GROUPS 1", 2, "Missing vertex group"},
        {"PRIMITIVE_GROUPS 2\nx\n", 3, "Missing primitive group"},
        {"VERTICES v:3] 1\n", 1, "Missing opening brace for vertex attribute layout"},
        {"VERTICES [v:3 1\n", 1, "Missing closing brace for vertex attribute layout"},
        {"VERTICES [v:3 uv:2] 1\n", 1, "Unrecognised vertex attribute uv"},
        {"VERTICES [v:3 n:2] 1\n", 1, "Normals need 3 components, got 2"},
        {"VERTICES [v:2] 2\n0 0\n", 3, "Missing vertex"},
        {"VERTICES [v:2] 1\n0 0 [0:1\n", 2, "Missing closing brace for vertex group memberships"},
        {"PRIMITIVE_LISTS 1\n", 2, "Missing primitive list"},
        {"PRIMITIVE_LISTS 1\nTRIANGLES\t3\n", 2, "Unsupported primitive type"},
        {"PRIMITIVE_LISTS 1\nLINES [0 3\n", 2, "Missing closing brace for primitive group memberships"},
        {"VERTICES [v:1] 3\n0\n1\n2\nPRIMITIVE_LISTS 1\nLINES 4\n0 1\n", 8, "Missing primitive list indices"},
        {"VERTICES [v:2] 1\n0\n", 2, "Not a number: "},
        {"VERTICES [v:2] 1\n\n", 2, "Not a number: "},
        {"VERTICES [v:2] 1\n0 x\n", 2, "Not a number: x"},
        {"VERTICES [v:2] 1\n0 1e99\n", 2, "Number out of range: 1e99"},
        {"VERTICES [v:2] 1\n0 1 [0:1.0 x:2]\n", 2, "Not a number: x"},
        {"METADATA 4294967296\n", 1, "Number out of range: 4294967296"},
        {"METADATA 2x\n", 1, "Extra symbols after number: 2x"},
        // Indices are checked against the vertices: a draw must not read past them.
        {"VERTICES [v:1] 2\n0\n1\nPRIMITIVE_LISTS 1\nLINES 2\n0 2\n", 6, "Vertex index 2 out of range (2 vertices)"},
        {"PRIMITIVE_LISTS 2\nPOINTS 0\nPOINTS 1\n5\nVERTICES [v:1] 1\n0\n", 3,
         "Vertex index 5 out of range (1 vertices)"},
        {"PRIMITIVE_LISTS 1\nPOINTS 1\n0\n", 2, "Vertex index 0 out of range (0 vertices)"},
        {"VERTICES [v:1] 1\n0\nPRIMITIVE_LISTS 1\nPOINTS 1\n0 0\n", 5, "More than 1 primitive list indices"},
        {"METADATA 0\nMETADATA 0\n", 2, "Repeated block METADATA"},
        // Counts the text cannot meet fail as the text ends, without allocating for them.
        {"VERTEX_GROUPS 4000000000\na\n", 3, "Missing vertex group"},
        {"VERTICES [v:3] 4000000000\n0 0 0\n", 3, "Missing vertex"},
        {"VERTICES [v:4000000000] 2\n", 1, "Vertex of 4000000000 floats is too large"},
        {"VERTICES [v:1 c:1073741823] 0\n", 1, "Vertex of 1073741824 floats is too large"},
        {"PRIMITIVE_LISTS 4000000000\nPOINTS 0\n", 3, "Missing primitive list"},
        // Group indices are checked like vertex indices: at once when the names
        // came first, at the list header or the vertex block when they follow.
        {"PRIMITIVE_GROUPS 1\nbody\nPRIMITIVE_LISTS 1\nPOINTS [0 1] 0\n", 4, "Primitive group 1 out of range (1 groups)"},
        {"PRIMITIVE_LISTS 2\nPOINTS 0\nPOINTS [2] 0\nPRIMITIVE_GROUPS 2\na\nb\n", 3,
         "Primitive group 2 out of range (2 groups)"},
        {"VERTEX_GROUPS 1\narm\nVERTICES [v:1] 2\n0\n0 [0:1 1:0.5]\n", 5, "Vertex group 1 out of range (1 groups)"},
        {"VERTICES [v:1] 1\n0 [4:1]\nVERTEX_GROUPS 2\na\nb\n", 1, "Vertex group 4 out of range (2 groups)"},
        {"VERTICES [v:1] 1\n0 [0:1]\n", 1, "Vertex group 0 out of range (0 groups)"},
        {"VERTICES [v:1] 1\n0\nPRIMITIVE_LISTS 1\nPOINTS 4000000000\n0 0\n", 6, "Missing primitive list indices"},
    };
    for (const Case& c : cases) {
        OVO o;
        // A failed init leaves the OVO disposed, so the loop doesn't dispose it.
        Thrown f = parseFails(c.text, &o);
        EXPECT_EQ(f.code, EXC_FORMAT) << c.text;
        // The outer exception carries only the line; the reason is in its cause, so the two are
        // compared separately.
        EXPECT_EQ(f.message, "OVO parsing failed on line " + std::to_string(c.line)) << c.text;
        EXPECT_EQ(f.cause, c.cause) << c.text;
        EXPECT_EQ(o.disposable.state, DISPOSABLE_DISPOSED) << c.text;  // released before the throw arrived
    }
}
