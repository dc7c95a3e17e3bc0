#include "format/OVO.h"

#include <string.h>

#include <string>
#include <vector>

#include "Format.h"
#include "Memory.h"
#include "Struts.h"

namespace {

// ---- [SECTION] line reader ----

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The current physical line and its content: the text after the first ';',
// up to the last '#', without blanks at either end.
struct Reader {
    const char* line;  // NULL past the last line
    uint32_t number;
    const char* b;
    const char* e;
    const char* end;  // the text's NUL
    const char* lineEnd;  // the line's break or the NUL
};

void reduce(Reader* r) {
    if (!r->line) {
        r->b = r->e = r->lineEnd = nullptr;
        return;
    }
    const char* b = r->line;
    const char* e = strEndOfLine(r->line);
    r->lineEnd = e;
    if (const char* hash = strFindLastPtr(b, e, '#')) e = hash;
    if (const char* semi = strFindFirstPtr(b, e, ';')) b = semi + 1;
    while (b < e && isBlank(*b)) b++;
    while (e > b && isBlank(e[-1])) e--;
    r->b = b;
    r->e = e;
}

// Moves to the next line and counts it; false (the count one past the last
// line) when the text has none.
bool advance(Reader* r) {
    r->number++;
    // The line's end is known: the break after it is one CR and one LF in either order.
    const char* next = r->lineEnd;
    if (next) {
        if (*next == '\r') {
            if (*++next == '\n') next++;
        } else if (*next == '\n') {
            if (*++next == '\r') next++;
        }
        if (!*next) next = nullptr;
    }
    r->line = next;
    reduce(r);
    return r->line != nullptr;
}

void nextItem(Reader* r, const char* missing) {
    if (!advance(r)) THROW(EXC_FORMAT, "%s", missing);
}

// Physical lines after the current one, to bound header counts by the text.
size_t linesLeft(const Reader* r) {
    size_t n = 0;
    for (const char* l = r->line ? strNextLine(r->line) : nullptr; l; l = strNextLine(l)) n++;
    return n;
}

size_t bytesLeft(const Reader* r) { return r->line ? (size_t)(r->end - r->line) : 0; }

struct Span {
    const char* b;
    const char* e;
    size_t len() const { return (size_t)(e - b); }
};

// The next blank-delimited token at or after p, before end (empty at the end).
Span token(const char* p, const char* end) {
    while (p < end && isBlank(*p)) p++;
    const char* s = p;
    while (p < end && !isBlank(*p)) p++;
    return {s, p};
}

// Up to the next blank or the stop character, within end.
Span until(const char* p, const char* end, char stop) {
    const char* s = p;
    while (p < end && !isBlank(*p) && *p != stop) p++;
    return {s, p};
}

size_t countChar(const char* b, const char* e, char c) {
    size_t n = 0;
    for (; b < e; b++) n += *b == c;
    return n;
}

bool startsWith(const Reader* r, const char* word, size_t len) {
    return r->line && (size_t)(r->e - r->b) >= len && memcmp(r->b, word, len) == 0;
}

template <class T>
T* allocZeroed(size_t count) {
    return static_cast<T*>(ocallocL(LOC, count ? count * sizeof(T) : 1));
}

// ---- [SECTION] blocks ----

// Headers whose count cannot be met by the rest of the text are still read
// item by item (so the error is the one the text deserves), but nothing is
// allocated for them: a hostile count cannot demand memory.

void metadataBlock(OVO* ovo, Reader* r, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        nextItem(r, "Missing metadata entry");
        const char* colon = strFindFirstPtr(r->b, r->e, ':');
        const char* ke = colon ? colon : r->e;
        while (ke > r->b && isBlank(ke[-1])) ke--;
        std::string key(r->b, ke);
        std::string value;
        ASlot slot;
        slot.v = nullptr;
        if (colon) {
            const char* vb = colon + 1;
            while (vb < r->e && isBlank(*vb)) vb++;
            value.assign(vb, r->e);
            slot.v = value.data();
        }
        lhMapPut(&ovo->metadata, key.c_str(), slot);
    }
}

void namesBlock(Reader* r, uint32_t n, const char* missing, char*** names, uint32_t* count) {
    if (n <= linesLeft(r)) {
        *names = allocZeroed<char*>(n);
        *count = n;
    }
    for (uint32_t i = 0; i < n; i++) {
        nextItem(r, missing);
        if (*names) (*names)[i] = strClnLenL(LOC, r->b, (size_t)(r->e - r->b));
    }
}

// The model loader looks group names up by these indices: one past the
// groups would read past the name array (or through a missing one).
void checkVertexGroup(uint32_t group, uint32_t groupCount) {
    if (group >= groupCount) THROW(EXC_FORMAT, "Vertex group %u out of range (%u groups)", group, groupCount);
}

void checkPrimitiveGroup(uint32_t group, uint32_t groupCount) {
    if (group >= groupCount) THROW(EXC_FORMAT, "Primitive group %u out of range (%u groups)", group, groupCount);
}

// Group indices are checked at once when their names came first, else after the text.
void verticesBlock(OVO* ovo, Reader* r, const char* header, const char* end, bool checkGroups) {
    const char* open = strFindFirstPtr(header, end, '[');
    if (!open) THROW(EXC_FORMAT, "Missing opening brace for vertex attribute layout");
    const char* close = strFindLastPtr(open + 1, end, ']');
    if (!close) THROW(EXC_FORMAT, "Missing closing brace for vertex attribute layout");
    uint32_t count = (uint32_t)countChar(open + 1, close, ':');
    ovo->attributes = allocZeroed<OVOAttribute>(count);
    ovo->attributeCount = count;
    uint64_t size = 0;
    const char* p = open + 1;
    for (uint32_t i = 0; i < count; i++) {
        while (p < close && isBlank(*p)) p++;
        const char* colon = strFindFirstPtr(p, close, ':');
        if (!colon) THROW(EXC_FORMAT, "Missing closing brace for vertex attribute layout");
        std::string name(p, colon);
        uint32_t kind;
        if (name == "v") kind = VA_POSITION;
        else if (name == "n") kind = VA_NORMAL;
        else if (name == "c") kind = VA_COLOR;
        else if (name == "t" || name == "t0") kind = VA_TEXTURE_COORDINATE;
        else THROW(EXC_FORMAT, "Unrecognised vertex attribute %s", name.c_str());
        Span n = until(colon + 1, close, ']');
        uint32_t components = parseUnsigned(10, n.b, n.len());
        // OpenGL reads three floats per normal whatever the layout says: fewer
        // would read past the last vertex.
        if (kind == VA_NORMAL && components != 3)
            THROW(EXC_FORMAT, "Normals need 3 components, got %u", components);
        ovo->attributes[i] = {kind, (uint32_t)size, components};
        size += components;
        // The stride in bytes must fit the mesh's 32-bit field.
        if (size > UINT32_MAX / 4) THROW(EXC_FORMAT, "Vertex of %llu floats is too large", (unsigned long long)size);
        p = n.e;
    }
    ovo->vertexSize = (uint32_t)size;
    uint32_t vertexCount = parseUnsigned(10, close + 1, (size_t)(end - close - 1));
    ovo->vertexCount = vertexCount;
    // Each float takes at least two bytes of text, each vertex a line.
    bool fits = vertexCount <= linesLeft(r) && (uint64_t)vertexCount * size <= bytesLeft(r) / 2 + 1;
    if (fits) {
        ovo->vertices = allocZeroed<float>((size_t)vertexCount * size);
        ovo->memberships = allocZeroed<OVOVertexMemberships>(vertexCount);
    }
    for (uint32_t v = 0; v < vertexCount; v++) {
        nextItem(r, "Missing vertex");
        const char* q = r->b;
        for (uint32_t k = 0; k < size; k++) {
            Span t = token(q, r->e);
            float value = parseFloat(t.b, t.len());
            if (fits) ovo->vertices[(size_t)v * size + k] = value;
            q = t.e;
        }
        const char* mopen = strFindFirstPtr(q, r->e, '[');
        if (!mopen) continue;
        const char* mclose = strFindLastPtr(mopen + 1, r->e, ']');
        if (!mclose) THROW(EXC_FORMAT, "Missing closing brace for vertex group memberships");
        uint32_t m = (uint32_t)countChar(mopen + 1, mclose, ':');
        OVOMembership* pairs = fits && m ? allocZeroed<OVOMembership>(m) : nullptr;
        if (fits) ovo->memberships[v] = {m, pairs};
        const char* s = mopen + 1;
        for (uint32_t i = 0; i < m; i++) {
            while (s < mclose && isBlank(*s)) s++;
            const char* colon = strFindFirstPtr(s, mclose, ':');
            if (!colon) THROW(EXC_FORMAT, "Missing closing brace for vertex group memberships");
            uint32_t group = parseUnsigned(10, s, (size_t)(colon - s));
            if (checkGroups) checkVertexGroup(group, ovo->vertexGroupCount);
            Span w = until(colon + 1, mclose, ']');
            float weight = parseFloat(w.b, w.len());
            if (pairs) pairs[i] = {group, weight};
            s = w.e;
        }
    }
}

struct PrimitiveKeyword {
    const char* word;
    uint32_t type;
};

constexpr PrimitiveKeyword PRIMITIVES[] = {
    {"POINTS ", PT_POINTS},       {"LINES ", PT_LINES},
    {"LINE_STRIP ", PT_LINE_STRIP}, {"LINE_LOOP ", PT_LINE_LOOP},
    {"TRIANGLES ", PT_TRIANGLES}, {"TRIANGLE_STRIP ", PT_TRIANGLE_STRIP},
    {"TRIANGLE_FAN ", PT_TRIANGLE_FAN}, {"QUADS ", PT_QUADS},
    {"QUAD_STRIP ", PT_QUAD_STRIP}, {"POLYGON ", PT_POLYGON},
};

// Reads one list; vertexCount is checked at once when the vertices are known.
// With store clear the list is read and checked but nothing is allocated.
void primitiveList(OVOPrimitiveList* list, bool store, Reader* r, bool checkIndices, uint32_t vertexCount,
                   bool checkGroups, uint32_t groupCount) {
    nextItem(r, "Missing primitive list");
    const PrimitiveKeyword* kw = nullptr;
    for (const PrimitiveKeyword& k : PRIMITIVES)
        if (startsWith(r, k.word, strlen(k.word))) {
            kw = &k;
            break;
        }
    if (!kw) THROW(EXC_FORMAT, "Unsupported primitive type");
    list->type = kw->type;
    const char* p = r->b + strlen(kw->word);
    while (p < r->e && isBlank(*p)) p++;
    if (p < r->e && *p == '[') {
        const char* close = strFindLastPtr(p + 1, r->e, ']');
        if (!close) THROW(EXC_FORMAT, "Missing closing brace for primitive group memberships");
        uint32_t n = 0;
        for (Span t = token(p + 1, close); t.len(); t = token(t.e, close)) n++;
        if (store) {
            list->memberships = allocZeroed<uint32_t>(n);
            list->membershipCount = n;
        }
        uint32_t i = 0;
        for (Span t = token(p + 1, close); t.len(); t = token(t.e, close), i++) {
            uint32_t group = parseUnsigned(10, t.b, t.len());
            if (checkGroups) checkPrimitiveGroup(group, groupCount);
            if (store) list->memberships[i] = group;
        }
        p = close + 1;
    }
    uint32_t m = parseUnsigned(10, p, (size_t)(r->e - p));
    // Each index takes at least two bytes of text.
    bool fits = store && m <= bytesLeft(r) / 2 + 1;
    if (fits) {
        list->indices = allocZeroed<uint32_t>(m);
        list->indexCount = m;
    }
    uint32_t read = 0;
    while (read < m) {
        nextItem(r, "Missing primitive list indices");
        for (Span t = token(r->b, r->e); t.len(); t = token(t.e, r->e)) {
            if (read == m) THROW(EXC_FORMAT, "More than %u primitive list indices", m);
            uint32_t index = parseUnsigned(10, t.b, t.len());
            // An index past the vertices would make the draw read out of bounds.
            if (checkIndices && index >= vertexCount)
                THROW(EXC_FORMAT, "Vertex index %u out of range (%u vertices)", index, vertexCount);
            if (fits) list->indices[read] = index;
            read++;
        }
    }
}

void listsBlock(OVO* ovo, Reader* r, uint32_t n, bool haveVertices, bool haveGroups,
                std::vector<uint32_t>* headerLines) {
    // Each list takes at least its header line.
    bool fits = n <= linesLeft(r);
    OVOPrimitiveList scratch;
    if (fits) {
        ovo->primitiveLists = allocZeroed<OVOPrimitiveList>(n);
        ovo->primitiveListCount = n;
    }
    for (uint32_t i = 0; i < n; i++) {
        memset(&scratch, 0, sizeof scratch);
        headerLines->push_back(r->number + 1);
        primitiveList(fits ? &ovo->primitiveLists[i] : &scratch, fits, r, haveVertices, ovo->vertexCount, haveGroups,
                      ovo->primitiveGroupCount);
    }
}

void meshesInit(OVO* ovo) {
    // Counts the text could not meet always fail before this point; never draw
    // from arrays that were not allocated.
    bool complete = !ovo->vertexCount || !ovo->vertexSize || ovo->vertices;
    for (uint32_t i = 0; i < ovo->primitiveListCount; i++)
        complete = complete && (!ovo->primitiveLists[i].indexCount || ovo->primitiveLists[i].indices);
    if (!complete) THROW(EXC_UNREACHABLE, "Incomplete OVO arrays");
    std::vector<MeshAttribute> attributes(ovo->attributeCount);
    for (uint32_t i = 0; i < ovo->attributeCount; i++) {
        const OVOAttribute& a = ovo->attributes[i];
        attributes[i] = {(VertexAttribute)a.attribute, a.componentCount, DT_FLOAT, ovo->vertexSize * 4,
                         ovo->vertices ? ovo->vertices + a.offset : nullptr};
    }
    ovo->meshes = allocZeroed<Mesh>(ovo->primitiveListCount);
    for (uint32_t i = 0; i < ovo->primitiveListCount; i++) {
        const OVOPrimitiveList& l = ovo->primitiveLists[i];
        meshInitN(&ovo->meshes[i], MeshDraw{(PrimitiveType)l.type, DT_UNSIGNED_INT, l.indexCount, l.indices},
                  ovo->attributeCount, attributes.data());
    }
}

enum Block : uint32_t { B_METADATA = 1, B_VERTEX_GROUPS = 2, B_PRIMITIVE_GROUPS = 4, B_VERTICES = 8, B_LISTS = 16 };

void parse(OVO* ovo, Reader* r) {
    struct Header {
        const char* word;
        Block block;
    };
    static constexpr Header HEADERS[] = {{"METADATA ", B_METADATA},
                                         {"VERTEX_GROUPS ", B_VERTEX_GROUPS},
                                         {"PRIMITIVE_GROUPS ", B_PRIMITIVE_GROUPS},
                                         {"VERTICES ", B_VERTICES},
                                         {"PRIMITIVE_LISTS ", B_LISTS}};
    uint32_t seen = 0;
    std::vector<uint32_t> listLines;
    bool listsChecked = false, listGroupsChecked = false, vertexGroupsChecked = false;
    uint32_t verticesLine = 0;
    for (bool more = true; more; more = advance(r)) {
        if (r->b == r->e) continue;
        const Header* h = nullptr;
        for (const Header& c : HEADERS)
            if (startsWith(r, c.word, strlen(c.word))) {
                h = &c;
                break;
            }
        if (!h) THROW(EXC_FORMAT, "Unexpected block");
        // A repeated block would leave the first one's arrays (and the index
        // check against its vertex count) behind: refused.
        if (seen & h->block) THROW(EXC_FORMAT, "Repeated block %.*s", (int)strlen(h->word) - 1, h->word);
        seen |= h->block;
        const char* rest = r->b + strlen(h->word);
        switch (h->block) {
        case B_METADATA: metadataBlock(ovo, r, parseUnsigned(10, rest, (size_t)(r->e - rest))); break;
        case B_VERTEX_GROUPS: {
            uint32_t n = parseUnsigned(10, rest, (size_t)(r->e - rest));
            namesBlock(r, n, "Missing vertex group", &ovo->vertexGroups, &ovo->vertexGroupCount);
            break;
        }
        case B_PRIMITIVE_GROUPS: {
            uint32_t n = parseUnsigned(10, rest, (size_t)(r->e - rest));
            namesBlock(r, n, "Missing primitive group", &ovo->primitiveGroups, &ovo->primitiveGroupCount);
            break;
        }
        case B_VERTICES:
            verticesLine = r->number;
            vertexGroupsChecked = seen & B_VERTEX_GROUPS;
            verticesBlock(ovo, r, rest, r->e, vertexGroupsChecked);
            break;
        case B_LISTS:
            listsChecked = seen & B_VERTICES;
            listGroupsChecked = seen & B_PRIMITIVE_GROUPS;
            listsBlock(ovo, r, parseUnsigned(10, rest, (size_t)(r->e - rest)), listsChecked, listGroupsChecked,
                       &listLines);
            break;
        }
    }
    // Lists read before the vertices are checked now, reported at their header.
    if (!listsChecked)
        for (uint32_t i = 0; i < ovo->primitiveListCount; i++) {
            const OVOPrimitiveList& l = ovo->primitiveLists[i];
            for (uint32_t k = 0; k < l.indexCount; k++)
                if (l.indices[k] >= ovo->vertexCount) {
                    r->number = listLines[i];
                    THROW(EXC_FORMAT, "Vertex index %u out of range (%u vertices)", l.indices[k], ovo->vertexCount);
                }
        }
    if (!listGroupsChecked)
        for (uint32_t i = 0; i < ovo->primitiveListCount; i++) {
            const OVOPrimitiveList& l = ovo->primitiveLists[i];
            r->number = listLines[i];
            for (uint32_t k = 0; k < l.membershipCount; k++) checkPrimitiveGroup(l.memberships[k], ovo->primitiveGroupCount);
        }
    if (!vertexGroupsChecked && ovo->memberships) {
        r->number = verticesLine;
        for (uint32_t v = 0; v < ovo->vertexCount; v++)
            for (uint32_t k = 0; k < ovo->memberships[v].count; k++)
                checkVertexGroup(ovo->memberships[v].pairs[k].group, ovo->vertexGroupCount);
    }
}

}  // namespace

// ---- [SECTION] object ----

void ovoDelArray(char** names, uint32_t count) {
    if (!names) return;
    for (uint32_t i = 0; i < count; i++) ofree(LOC, names[i]);
    ofree(LOC, names);
}

void ovoInit(OVO* ovo, char* text) {
    memset(ovo, 0, sizeof *ovo);
    disposableInitL(LOC, &ovo->disposable, ovoDispose);
    ovo->disposable.name = "OVO";
    Reader r{text, 1, nullptr, nullptr, text + strlen(text), nullptr};
    TRY {
        FINALLY(EXC_LOW, disposeV, ovo);
        lhMapInit(&ovo->metadata, 8, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_STR);
        TRY {
            reduce(&r);
            parse(ovo, &r);
        } CATCH(EXC_FORMAT) {
            THROW_CAUSED(EXC_FORMAT, "OVO parsing failed on line %u", r.number);
        } END_TRY
        meshesInit(ovo);
    } END_TRY
}

void ovoDispose(Disposable* d) {
    OVO* ovo = reinterpret_cast<OVO*>(d);
    if (ovo->metadata.buckets) lhMapUninit(&ovo->metadata);
    ovoDelArray(ovo->vertexGroups, ovo->vertexGroupCount);
    ofree(LOC, ovo->attributes);
    ofree(LOC, ovo->vertices);
    if (ovo->memberships)
        for (uint32_t i = 0; i < ovo->vertexCount; i++) ofree(LOC, ovo->memberships[i].pairs);
    ofree(LOC, ovo->memberships);
    ovoDelArray(ovo->primitiveGroups, ovo->primitiveGroupCount);
    if (ovo->primitiveLists)
        for (uint32_t i = 0; i < ovo->primitiveListCount; i++) {
            ofree(LOC, ovo->primitiveLists[i].memberships);
            ofree(LOC, ovo->primitiveLists[i].indices);
        }
    ofree(LOC, ovo->primitiveLists);
    if (ovo->meshes) {
        for (uint32_t i = 0; i < ovo->primitiveListCount; i++)
            if (ovo->meshes[i].disposable.disposeCallback && disposableIsLive(&ovo->meshes[i].disposable))
                dispose(&ovo->meshes[i].disposable);
        ofree(LOC, ovo->meshes);
    }
    memset(reinterpret_cast<char*>(ovo) + sizeof(Disposable), 0, sizeof *ovo - sizeof(Disposable));
}
