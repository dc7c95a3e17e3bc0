/*
 * Turns a described record into "name = value" lines and reads such lines back into it. Both
 * directions find a field by its description, offer it to the descriptor's optional hook, and
 * otherwise choose the conversion by the field's type name; the two chains of type tests must stay
 * in step for text to survive a round trip. Reading stores into the record as it goes, so a fault
 * leaves the values of earlier lines in place. Faults gain the field name when writing and the
 * line number when reading, with the original attached as cause.
 */
#include "format/ConfigFile.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <charconv>

#include "Format.h"
#include "Memory.h"
#include "Struts.h"

// ---- [SECTION] literals ----

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipBlanks(const char* p, const char* end) {
    while (p < end && isBlank(*p)) p++;
    return p;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// The text is a slice of a line with no terminator at its end, so p is compared with end before a
// character is read. Blanks around the literal are accepted.
RUXE_API char charUnescape(const char* text, size_t length) {
    const char* end = text + length;
    const char* p = skipBlanks(text, end);
    if (p == end || *p != '\'') THROW(EXC_TEXT, "Missing opening quote");
    if (++p == end) THROW(EXC_TEXT, "Incomplete character");
    char value;
    if (*p == '\\') {
        if (++p == end) THROW(EXC_TEXT, "Incomplete character escape sequence");
        unsigned char c = (unsigned char)*p++;
        if (c < 32 || c > 126) THROW(EXC_TEXT, "Bad escape sequence \\%c", c);
        switch (c) {
        case 'n': value = '\n'; break;
        case 'r': value = '\r'; break;
        case 't': value = '\t'; break;
        case '0': value = '\0'; break;
        case 'x': {
            // The remaining length is tested before the digits are touched; the value -1 then
            // covers both short and bad input. "\x41" gives 4 * 16 + 1 = 65, the letter A.
            int hi = end - p >= 2 ? hexDigit(p[0]) : -1, lo = end - p >= 2 ? hexDigit(p[1]) : -1;
            if (hi < 0 || lo < 0) THROW(EXC_TEXT, "Bad escape sequence \\x: expected two hexadecimal digits");
            value = (char)(hi * 16 + lo);
            p += 2;
            break;
        }
        default: value = (char)c; break;
        }
    } else {
        // A bare quote counts as the character here, so ''' reads as a single quote, the form
        // charLiteral writes. An empty '' takes its second quote as the value and then fails for
        // want of an end quote.
        value = *p++;
    }
    if (p == end) THROW(EXC_TEXT, "Missing end quote");
    if (*p != '\'') THROW(EXC_TEXT, "Character too long");
    p = skipBlanks(p + 1, end);
    if (p < end) THROW(EXC_TEXT, "Extra character after end quote: %c", *p);
    return value;
}

RUXE_API char* strUnescape(const char* text, size_t length) {
    // Unescaping never lengthens the text, so the input length plus a terminator is enough: "a\nb"
    // with its quotes is 6 characters and yields 3. The caller owns the result; a refused literal
    // releases it.
    char* copy = (char*)omalloc(LOC, length + 1);
    if (!copy) THROW(EXC_OUT_OF_MEMORY, "Out of memory");
    TRY {
        FINALLY(EXC_FORMAT, deferredDel, copy);
        const char* end = text + length;
        const char* p = skipBlanks(text, end);
        if (p == end || *p != '"') THROW(EXC_TEXT, "Missing opening quote");
        p++;
        char* o = copy;
        for (;;) {
            if (p == end) THROW(EXC_TEXT, "Missing end quote");
            char c = *p++;
            if (c == '"') break;
            if (c == '\\') {
                if (p == end) THROW(EXC_TEXT, "Missing end quote");
                char e = *p++;
                switch (e) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case '"': c = '"'; break;
                case '\\': c = '\\'; break;
                default: THROW(EXC_TEXT, "Bad escape sequence \\%c", e);
                }
            }
            *o++ = c;
        }
        *o = 0;
        p = skipBlanks(p, end);
        if (p < end) THROW(EXC_TEXT, "Extra character after end quote: %c", *p);
    } END_TRY
    return copy;
}

// ---- [SECTION] writing ----

namespace {

void append(PList* out, const char* s, size_t n) {
    if (n) pListAddV(out, n, s);
}

void appendStr(PList* out, const char* s) { append(out, s, strlen(s)); }

void appendLine(PList* out, const char* name, const char* value, size_t valueLength) {
    appendStr(out, name);
    append(out, " = ", 3);
    append(out, value, valueLength);
    append(out, "\n", 1);
}

// Line ends have to be escaped because the reader splits the text into lines before it looks at
// quotes; quotes and backslashes because strUnescape gives them a meaning. A tab goes out raw,
// which strUnescape accepts.
void appendStringLiteral(PList* out, const char* s) {
    append(out, "\"", 1);
    for (; *s; s++) {
        switch (*s) {
        case '\n': append(out, "\\n", 2); break;
        case '\r': append(out, "\\r", 2); break;
        case '"': append(out, "\\\"", 2); break;
        case '\\': append(out, "\\\\", 2); break;
        default: append(out, s, 1); break;
        }
    }
    append(out, "\"", 1);
}

// Returns the literal's length (at most 6: 'x', '\n', '\xAB').
size_t charLiteral(char* buffer, unsigned char c) {
    // The buffer must hold 8 bytes, the size given to snprintf. Taking an unsigned char keeps
    // bytes above 127 positive, for the range test as well as for the two hex digits.
    switch (c) {
    case '\n': return (size_t)snprintf(buffer, 8, "'\\n'");
    case '\r': return (size_t)snprintf(buffer, 8, "'\\r'");
    case '\t': return (size_t)snprintf(buffer, 8, "'\\t'");
    case '\0': return (size_t)snprintf(buffer, 8, "'\\0'");
    case '\\': return (size_t)snprintf(buffer, 8, "'\\\\'");
    default:
        if (c >= 32 && c <= 126) return (size_t)snprintf(buffer, 8, "'%c'", c);
        return (size_t)snprintf(buffer, 8, "'\\x%02X'", c);
    }
}

// The shortest text that reads back to the same bits. The number parser
// refuses subnormal values as out of range, so they are written as zero.
template <typename T>
size_t numberText(char* buffer, size_t size, T value) {
    // A negative subnormal becomes -0.0, so the sign survives.
    if (fpclassify(value) == FP_SUBNORMAL) value = signbit(value) ? (T)-0.0 : (T)0;
    std::to_chars_result r = std::to_chars(buffer, buffer + size, value);
    return (size_t)(r.ptr - buffer);
}

const ZefEnum* lookupEnum(const ConfigFileDesc* desc, const char* name) {
    const ZefType* t = desc->typeLookup ? desc->typeLookup(name) : NULL;
    return t && t->kind == ZEF_KIND_ENUM ? (const ZefEnum*)t : NULL;
}

void writeField(const ConfigFileDesc* desc, PList* out, void* record, const ZefNode* member) {
    const ZefNode* t = member->child;
    if (!t) THROW(EXC_ARGUMENT, "Missing data type");
    void* p = zefGetPtr(desc->type, record, (int32_t)member->identifier);
    char value[64];
    size_t n;
    if (t->kind == ZEF_NODE_POINTER) {
        const ZefNode* target = t->child;
        if (!target) THROW(EXC_ARGUMENT, "Missing data type");
        if (target->kind != ZEF_NODE_NAMED) THROW(EXC_ARGUMENT, "Unsupported indirected data type %i", (int)target->kind);
        if (strcmp(target->name, "char") != 0) THROW(EXC_ARGUMENT, "Unsupported indirected data type %s", target->name);
        // NULL is written as "", so it comes back as an empty string rather than NULL.
        const char* s = *(const char**)p;
        appendStr(out, member->name);
        append(out, " = ", 3);
        appendStringLiteral(out, s ? s : "");
        append(out, "\n", 1);
        return;
    }
    if (t->kind != ZEF_NODE_NAMED) THROW(EXC_ARGUMENT, "Unsupported direct data type %i", (int)t->kind);
    const char* type = t->name;
    if (strcmp(type, "_Bool") == 0) {
        const char* b = *(const bool*)p ? "true" : "false";
        appendLine(out, member->name, b, strlen(b));
        return;
    }
    if (strcmp(type, "char") == 0) {
        n = charLiteral(value, *(const unsigned char*)p);
    } else if (strcmp(type, "int32_t") == 0) {
        n = (size_t)snprintf(value, sizeof value, "%i", *(const int32_t*)p);
    } else if (strcmp(type, "uint32_t") == 0) {
        n = (size_t)snprintf(value, sizeof value, "%u", *(const uint32_t*)p);
    } else if (strcmp(type, "float") == 0) {
        float v = *(const float*)p;
        if (!isfinite(v)) THROW(EXC_ARGUMENT, "Unsupported non-finite value %f", (double)v);
        n = numberText(value, sizeof value, v);
    } else if (strcmp(type, "double") == 0) {
        double v = *(const double*)p;
        if (!isfinite(v)) THROW(EXC_ARGUMENT, "Unsupported non-finite value %f", v);
        n = numberText(value, sizeof value, v);
    } else {
        const ZefEnum* e = lookupEnum(desc, type);
        if (!e) THROW(EXC_ARGUMENT, "Unsupported direct data type %s", type);
        // Enum fields are accessed as 32-bit integers, so the record must store them in that size.
        // The index is a position in values, not the enum value itself.
        int32_t v = *(const int32_t*)p;
        int32_t i = e->index(v);
        if (i < 0) THROW(EXC_ARGUMENT, "Unknown value %i for enum type %s", v, type);
        const char* name = e->values[i]->name;
        appendLine(out, member->name, name, strlen(name));
        return;
    }
    appendLine(out, member->name, value, n);
}

}  // namespace

RUXE_API void configFileWrite(const ConfigFileDesc* desc, PList* out, void* record) {
    // Copied as it stands, so a header needs its own line ends, and a leading # on its lines if
    // the text is to be read back.
    if (desc->header) appendStr(out, desc->header);
    const ZefNode* body = ((const ZefRecord*)desc->type)->body;
    for (uintptr_t i = 0; i < body->count; i++) {
        const ZefNode* member = &body->list[i];
        if (member->kind != ZEF_NODE_FIELD)
            THROW(EXC_ARGUMENT, "Illegal node type %i for field at index %u", (int)member->kind, (unsigned)i);
        // The hook returns true when it has written the field; false hands it to writeField. Text
        // of earlier fields stays in out if a later one fails.
        TRY {
            if (!desc->fieldWriter || !desc->fieldWriter(desc, out, record, member))
                writeField(desc, out, record, member);
        } CATCH(EXC_ARGUMENT) {
            THROW_CAUSED(EXC_ARGUMENT, "For field %s", member->name);
        } END_TRY
    }
}

// ---- [SECTION] reading ----

namespace {

void readField(const ConfigFileDesc* desc, const char* text, size_t length, void* record, const ZefNode* member) {
    const ZefNode* t = member->child;
    if (!t) THROW(EXC_ARGUMENT, "Missing data type");
    void* p = zefGetPtr(desc->type, record, (int32_t)member->identifier);
    if (t->kind == ZEF_NODE_POINTER) {
        const ZefNode* target = t->child;
        if (!target) THROW(EXC_ARGUMENT, "Missing data type");
        if (target->kind != ZEF_NODE_NAMED) THROW(EXC_ARGUMENT, "Unsupported indirected data type %i", (int)target->kind);
        if (strcmp(target->name, "char") != 0) THROW(EXC_ARGUMENT, "Unsupported indirected data type %s", target->name);
        // Parsed before the old string is touched, so a bad literal leaves the field as it was.
        // The old pointer is then freed, so before reading the field must be NULL or hold a string
        // from the same allocator.
        char* s = strUnescape(text, length);
        char* old = *(char**)p;
        *(char**)p = s;
        if (old) ofree(LOC, old);
        return;
    }
    if (t->kind != ZEF_NODE_NAMED) THROW(EXC_ARGUMENT, "Unsupported direct data type %i", (int)t->kind);
    const char* type = t->name;
    // Letter case is ignored, and whatever is not "true" stores false without an error. The length
    // must match too, so "trueish" is false.
    if (strcmp(type, "_Bool") == 0) {
        *(bool*)p = length == 4 && strncasecmp(text, "true", 4) == 0;
    } else if (strcmp(type, "char") == 0) {
        *(char*)p = charUnescape(text, length);
    } else if (strcmp(type, "int32_t") == 0) {
        *(int32_t*)p = parseInt(10, text, length);
    } else if (strcmp(type, "uint32_t") == 0) {
        *(uint32_t*)p = parseUnsigned(10, text, length);
    } else if (strcmp(type, "float") == 0) {
        float v = parseFloat(text, length);
        if (!isfinite(v)) THROW(EXC_NUMBER, "Not a number: %.*s", (int)length, text);
        *(float*)p = v;
    } else if (strcmp(type, "double") == 0) {
        double v = parseDouble(text, length);
        if (!isfinite(v)) THROW(EXC_NUMBER, "Not a number: %.*s", (int)length, text);
        *(double*)p = v;
    } else {
        const ZefEnum* e = lookupEnum(desc, type);
        if (!e) THROW(EXC_ARGUMENT, "Unsupported direct data type %s", type);
        for (uint32_t i = 0; i < e->valueCount; i++) {
            const ZefEnumValue* v = e->values[i];
            // The text is not terminated at length, so lengths are compared before the bytes; a
            // prefix such as "RE" does not match "RED".
            if (strlen(v->name) == length && memcmp(v->name, text, length) == 0) {
                *(int32_t*)p = v->value;
                return;
            }
        }
        THROW(EXC_FORMAT, "Unknown value %i for enum type %s", *(const int32_t*)p, type);
    }
}

enum { IDENTIFIER_MAX = 256 };

// Expects a trimmed line. A # starts a comment at the first character alone; later in the line it
// is part of the value.
void readLine(const ConfigFileDesc* desc, const char* s, const char* e, void* record) {
    if (s == e || *s == '#') return;
    // Splits at the first equals sign, so the value may contain more of them: title = "a=b" gives
    // the name title and the value "a=b".
    const char* eq = (const char*)memchr(s, '=', (size_t)(e - s));
    if (!eq) THROW(EXC_FORMAT, "Missing equals symbol");
    const char* nameEnd = eq;
    while (nameEnd > s && isBlank(nameEnd[-1])) nameEnd--;
    size_t nameLength = (size_t)(nameEnd - s);
    if (nameLength > IDENTIFIER_MAX) THROW(EXC_FORMAT, "Obscenely long identifier");
    char name[IDENTIFIER_MAX + 1];
    memcpy(name, s, nameLength);
    name[nameLength] = 0;
    const ZefNode* body = ((const ZefRecord*)desc->type)->body;
    const ZefNode* member = NULL;
    for (uintptr_t i = 0; body && i < body->count && !member; i++)
        if (body->list[i].kind == ZEF_NODE_FIELD && strcmp(body->list[i].name, name) == 0) member = &body->list[i];
    if (!member) THROW(EXC_FORMAT, "Bad identifier %s", name);
    const char* value = skipBlanks(eq + 1, e);
    size_t length = (size_t)(e - value);
    if (desc->fieldReader && desc->fieldReader(desc, value, length, record, member)) return;
    readField(desc, value, length, record, member);
}

}  // namespace

namespace {

// Reads one line, its fault (if any) thrown as "On line no. %zu, ..." caused by what was wrong.
void readNumberedLine(const ConfigFileDesc* desc, const char* line, const char* end, size_t lineNumber,
                      void* record) {
    const char* s = line;
    while (s < end && isBlank(*s)) s++;
    const char* e = end;
    while (e > s && isBlank(e[-1])) e--;
    TRY {
        readLine(desc, s, e, record);
    } CATCH(EXC_FORMAT | EXC_ARGUMENT) {
        // The original code is kept, so a caller can still tell a format fault from an argument
        // fault. The text shown is the trimmed line.
        THROW_CAUSED(exceptionCurrent()->code, "On line no. %zu, %.*s", lineNumber, (int)(e - s), s);
    } END_TRY
}

}  // namespace

RUXE_API void configFileRead(const ConfigFileDesc* desc, const char* text, void* record) {
    size_t lineNumber = 1;
    // Blank and comment lines are counted too, so the numbers match the text. The first fault
    // leaves the loop.
    for (const char* line = text; line; line = strNextLine(line), lineNumber++) {
        const char* end = strEndOfLine(line);
        readNumberedLine(desc, line, end, lineNumber, record);
        if (!*end) break;
    }
}

// Goes on after a bad line and returns how many there were. Faults outside the two caught kinds
// still end the reading.
RUXE_API size_t configFileReadEach(const ConfigFileDesc* desc, const char* text, void* record,
                                   void (*badLine)(void* context), void* context) {
    size_t lineNumber = 1, bad = 0;
    for (const char* line = text; line; line = strNextLine(line), lineNumber++) {
        const char* end = strEndOfLine(line);
        TRY {
            readNumberedLine(desc, line, end, lineNumber, record);
        } CATCH(EXC_FORMAT | EXC_ARGUMENT) {
            bad++;
            // Called inside the CATCH, so badLine can still look at the current exception.
            if (badLine) badLine(context);
        } END_TRY
        if (!*end) break;
    }
    return bad;
}
