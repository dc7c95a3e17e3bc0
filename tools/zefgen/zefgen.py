#!/usr/bin/env python3
"""zefgen: the reflection generator.

Reads the reflected declarations of each module header and writes, into the
output folder:
  <module>.zef.cpp   one per header given (a comment only when it has no markers):
                     descriptors, enum functions, record accessors, XNewL constructors;
  <IDS>.h            the identifier enum (IDS_0, then every covered name in byte order),
                     its generated functions, the short-name lookup and the table;
  <IDS>.zef.cpp      their definitions and the declaration table, in module order
                     (headers sorted by path) and source order within a module.

Usage: zefgen.py --root DIR --out DIR --ids KVR_ID --lookup kvrGetIdentifier
                 --table kvrDeclarations HEADER...
Headers are relative to --root; an absolute one (a header generated elsewhere)
is known by its file name, which its includers' paths must reach.

Grammar. Comments and preprocessor lines are skipped; everything outside a
marked declaration is ignored. A marked declaration is one of:

  enum-decl   := ZEF_ENUM attr* ( "typedef" "enum" [NAME] [":" type] body NAME ";"
                                | "enum" NAME [":" type] body ";" )
                 ZEF_ENUM_INFO "(" NAME ["," field-decl*] ")" ";"
  body        := "{" enumerator ("," enumerator)* [","] "}"
  enumerator  := NAME ["=" const-expr] ["ZEF_VALUES" "(" expr ("," expr)* ")"]
  field-decl  := type NAME ";"            (the per-value fields, one ZEF_VALUES entry each)
  record-decl := ZEF_RECORD attr* "struct" NAME "{" member* "}" ";"
  newl-decl   := ZEF_NEWL "struct" NAME "{" member* "}" ";"
                 (a record that only gets generated NewL constructors: it is
                 not described, and its members name no identifiers)
  member      := type declarator ("," declarator)* ";"
               | "struct" [NAME] "{" member* "}" NAME ";"     (an inline record body)
  declarator  := "*"* NAME ["[" expr "]"]
               | "(" "*" NAME ")" "(" params ")"             (a function pointer)
  func-decl   := ZEF_FUNC attr* ["RUXE_API"] type "*"* NAME "(" params ")" ";"
  var-decl    := ZEF_VAR attr* ["RUXE_API"] ["extern"] type "*"* NAME ["[" expr "]"] ";"
  attr        := ZEF_ATTR "(" NAME ("," value)* ")"     value: integer, identifier or string
  params      := "void" | "" | param ("," param)*        param := type "*"* NAME
  type        := ["const"] ["struct"|"enum"] (builtin-word+ | NAME) ["const"] ("*" ["const"])*

const-expr is an integer expression over literals and names (+ - * | & ^ << >>
~ and parentheses); names of other declarations make zefIndex a scan. Anything
else stops the run with "file:line: expected ..., got ...".

Constructors. A reflected record X whose first member is a Disposable, or a
reflected record that begins so (a widget begins with its Component), gets
XNewL(Location, ...) for its initialiser XInit or XInitL, and XNewLSUFFIX for
each XInitSUFFIX / XInitLSUFFIX (SUFFIX starting with a capital or a digit):
the block is allocated at the caller's Location, freed if the initialiser
throws, and made the Disposable's own block after it succeeds. The header
declares them with RUXE_API.
"""

import argparse
import ast
import os
import re
import sys

MARKERS = ("ZEF_ENUM", "ZEF_RECORD", "ZEF_NEWL", "ZEF_FUNC", "ZEF_VAR", "ZEF_ENUM_INFO", "ZEF_ATTR", "ZEF_VALUES")
BUILTIN_WORDS = {"unsigned", "signed", "short", "long", "int", "char", "float", "double", "bool", "void"}


class GenError(Exception):
    pass


class UnknownName(Exception):
    pass


# ---- [SECTION] tokens ----

TOKEN_RE = re.compile(r"""
    (?P<ws>[ \t\r\f\v]+)
  | (?P<nl>\n)
  | (?P<lcomment>//[^\n]*)
  | (?P<bcomment>/\*.*?\*/)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<number>(?:0[xX][0-9A-Fa-f']+|[0-9][0-9']*(?:\.[0-9]*)?(?:[eE][+-]?[0-9]+)?)[uUlLfF]*)
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<char>'(?:[^'\\\n]|\\.)+')
  | (?P<punct>\.\.\.|::|->|<<|>>|[^\s])
""", re.VERBOSE | re.DOTALL)


PP_RE = re.compile(r"[ \t]*#")


class Tok:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line

    def __repr__(self):
        return self.text


def tokenize(path, text):
    toks = []
    pos, line, n = 0, 1, len(text)
    at_line_start = True
    while pos < n:
        if at_line_start:
            m = PP_RE.match(text, pos)
            if m:  # a preprocessor line, with its continuations
                while True:
                    end = text.find("\n", pos)
                    if end < 0:
                        pos = n
                        break
                    seg = text[pos:end]
                    line += 1
                    pos = end + 1
                    if not seg.rstrip().endswith("\\"):
                        break
                continue
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise GenError("%s:%d: unexpected character %r" % (path, line, text[pos]))
        kind = m.lastgroup
        s = m.group(kind)
        pos = m.end()
        if kind == "nl":
            line += 1
            at_line_start = True
            continue
        if kind in ("ws", "lcomment"):
            continue
        if kind == "bcomment":
            line += s.count("\n")
            continue
        at_line_start = False
        toks.append(Tok(kind, s, line))
    toks.append(Tok("eof", "end of file", line))
    return toks


# ---- [SECTION] parser ----

class Type:
    """kind: 'named' (name, const), 'pointer' (child), 'array' (count text, child),
    'body' (members), 'func' (params, text, child = result)."""

    def __init__(self, kind, **kw):
        self.kind = kind
        self.name = kw.get("name")
        self.const = kw.get("const", False)
        self.child = kw.get("child")
        self.count = kw.get("count")
        self.members = kw.get("members")
        self.params = kw.get("params")
        self.text = kw.get("text")


class Field:
    def __init__(self, name, type_, line):
        self.name, self.type, self.line = name, type_, line


class Parser:
    def __init__(self, path, toks):
        self.path, self.toks, self.i = path, toks, 0

    def peek(self, k=0):
        return self.toks[min(self.i + k, len(self.toks) - 1)]

    def next(self):
        t = self.toks[self.i]
        self.i += 1
        return t

    def fail(self, what, tok=None):
        tok = tok or self.peek()
        raise GenError("%s:%d: expected %s, got %r" % (self.path, tok.line, what, tok.text))

    def accept(self, text):
        if self.peek().text == text and self.peek().kind != "string":
            self.i += 1
            return True
        return False

    def expect(self, text, what=None):
        if not self.accept(text):
            self.fail(what or repr(text))

    def ident(self, what="a name"):
        t = self.peek()
        if t.kind != "ident" or t.text in MARKERS:
            self.fail(what)
        self.i += 1
        return t.text

    # -- attributes
    def attrs(self):
        out = []
        while self.peek().text == "ZEF_ATTR":
            line = self.next().line
            self.expect("(")
            name = self.ident("an attribute name")
            values = []
            while self.accept(","):
                t = self.next()
                if t.kind == "number":
                    values.append(("int", t.text))
                elif t.text == "-" and self.peek().kind == "number":
                    values.append(("int", "-" + self.next().text))
                elif t.kind == "ident" and t.text not in MARKERS:
                    values.append(("ptr", t.text))
                elif t.kind == "string":
                    values.append(("str", t.text))
                else:
                    self.fail("an attribute value (integer, identifier or string)", t)
            self.expect(")")
            kinds = {k for k, _ in values}
            if len(kinds) > 1:
                raise GenError("%s:%d: expected values of one kind in attribute %s" % (self.path, line, name))
            out.append((name, values))
        return out

    # -- types
    def base_type(self, stars=True):
        const = self.accept("const")
        if self.accept("struct") or self.accept("enum"):
            name = self.ident("a type name")
        else:
            words = []
            while self.peek().kind == "ident" and self.peek().text in BUILTIN_WORDS:
                words.append(self.next().text)
            if words:
                name = " ".join(words)
                if name == "bool":
                    name = "_Bool"
            else:
                name = self.ident("a type")
        if self.accept("const"):
            const = True
        t = Type("named", name=name, const=const)
        return self.stars(t) if stars else t

    def stars(self, t):
        while self.accept("*"):
            self.accept("const")
            t = Type("pointer", child=t)
        return t

    def balanced_text(self, closer):
        """Tokens up to the closer (not consumed) at depth 0, as text."""
        parts, depth = [], 0
        while True:
            t = self.peek()
            if t.kind == "eof":
                self.fail(repr(closer))
            if depth == 0 and t.text in (closer, ","):
                break
            if t.text in "([{":
                depth += 1
            elif t.text in ")]}":
                if depth == 0:
                    self.fail(repr(closer))
                depth -= 1
            parts.append(self.next().text)
        if not parts:
            self.fail("an expression")
        return " ".join(parts)

    def params(self):
        """After "(": parameters up to and including ")"; returns (fields, text)."""
        fields = []
        if self.accept(")"):
            return fields, "()"
        if self.peek().text == "void" and self.peek(1).text == ")":
            self.i += 2
            return fields, "(void)"
        while True:
            line = self.peek().line
            t = self.base_type()
            name = self.ident("a parameter name")
            fields.append(Field(name, t, line))
            if self.accept(")"):
                break
            self.expect(",", "',' or ')'")
        return fields, "(" + ", ".join(param_text(f) for f in fields) + ")"

    def declarator(self, base):
        """A member or variable declarator over the base type; returns Field."""
        line = self.peek().line
        t = self.stars(base)
        if self.accept("("):
            self.expect("*", "'*' of a function pointer")
            name = self.ident("a function pointer name")
            self.expect(")")
            self.expect("(", "'(' of a parameter list")
            ps, text = self.params()
            return Field(name, Type("pointer", child=Type("func", params=ps, text=text, child=t)), line)
        name = self.ident("a member name")
        if self.accept("["):
            count = self.balanced_text("]")
            self.expect("]")
            if self.peek().text == "[":
                self.fail("';' (arrays of arrays are not reflected)")
            t = Type("array", count=count, child=t)
        return Field(name, t, line)

    def members(self):
        """After "{": members up to and including "}"."""
        out = []
        while not self.accept("}"):
            if self.peek().kind == "eof":
                self.fail("'}'")
            if self.peek().text == "struct" and (self.peek(1).text == "{" or self.peek(2).text == "{"):
                line = self.next().line
                if self.peek().text != "{":
                    self.ident()
                self.expect("{")
                body = Type("body", members=self.members())
                name = self.ident("the name of an inline record member")
                if self.peek().text == "[":
                    self.fail("';' (arrays of inline records are not reflected)")
                self.expect(";")
                out.append(Field(name, body, line))
                continue
            if self.peek().text in ("static", "virtual", "using", "typedef", "template", "public", "private"):
                self.fail("a data member")
            base = self.base_type(stars=False)
            out.append(self.declarator(base))
            while self.accept(","):
                out.append(self.declarator(base))
            if self.peek().text == "(":
                self.fail("';' (member functions are not reflected)")
            self.expect(";", "';' after a member")
        names = set()
        for f in out:
            if f.name in names:
                raise GenError("%s:%d: expected a new member name, got %r twice" % (self.path, f.line, f.name))
            names.add(f.name)
        return out

    def skip_api(self):
        while True:
            if self.accept("RUXE_API"):
                continue
            if self.peek().text == "extern":
                self.i += 1
                if self.peek().kind == "string":
                    self.i += 1
                continue
            return

    # -- declarations
    def enum_decl(self, line, attrs):
        tagged = None
        if self.accept("typedef"):
            self.expect("enum")
            if self.peek().kind == "ident" and self.peek().text not in ("class", "struct"):
                self.ident()
            typedef = True
        else:
            self.expect("enum", "'typedef' or 'enum'")
            typedef = False
        if self.peek().text in ("class", "struct"):
            self.fail("a plain enum (reflected enums have numbers)")
        if not typedef:
            tagged = self.ident("an enum tag")
        if self.accept(":"):
            self.base_type()
        self.expect("{")
        values = []
        while not self.accept("}"):
            vline = self.peek().line
            name = self.ident("an enumerator")
            expr = None
            if self.accept("="):
                parts, depth = [], 0
                while not (depth == 0 and self.peek().text in (",", "}", "ZEF_VALUES")):
                    t = self.next()
                    if t.kind == "eof":
                        self.fail("'}'")
                    depth += t.text == "("
                    depth -= t.text == ")"
                    parts.append(t.text)
                if not parts:
                    self.fail("a value")
                expr = " ".join(parts)
            fields = None
            if self.accept("ZEF_VALUES"):
                self.expect("(")
                fields = []
                while True:
                    fields.append(self.balanced_text(")"))
                    if self.accept(")"):
                        break
                    self.expect(",")
            values.append((name, expr, fields, vline))
            if not self.accept(","):
                self.expect("}", "',' or '}'")
                break
        if typedef:
            ident = self.ident("the enum's type name")
            display = ident
        else:
            ident = tagged
            display = "enum " + tagged
        self.expect(";")
        if self.peek().text != "ZEF_ENUM_INFO":
            self.fail("ZEF_ENUM_INFO(%s...) after the enum" % ident)
        self.next()
        self.expect("(")
        info = self.ident("the enum's name")
        if info != ident:
            self.fail("ZEF_ENUM_INFO(%s...)" % ident, self.toks[self.i - 1])
        vfields = []
        if self.accept(","):
            while self.peek().text != ")":
                fline = self.peek().line
                ftoks, depth = [], 0
                while depth or self.peek().text != ";":
                    t = self.peek()
                    if t.kind == "eof" or (depth == 0 and t.text == ")"):
                        self.fail("';' after a value field")
                    depth += t.text == "("
                    depth -= t.text == ")"
                    ftoks.append(self.next())
                self.expect(";")
                texts = [t.text for t in ftoks]
                name = None
                for k in range(len(texts) - 3):  # a function pointer: ( * name )
                    if texts[k:k + 2] == ["(", "*"] and ftoks[k + 2].kind == "ident" and texts[k + 3] == ")":
                        name = texts[k + 2]
                        break
                if name is None and len(ftoks) >= 2 and ftoks[-1].kind == "ident":
                    name = texts[-1]
                if name is None:
                    raise GenError("%s:%d: expected a value field 'type name;'" % (self.path, fline))
                vfields.append(name)
        self.expect(")")
        self.expect(";", "';' after ZEF_ENUM_INFO(...)")
        for name, _, fields, vline in values:
            got = len(fields) if fields is not None else 0
            if got != len(vfields):
                raise GenError("%s:%d: expected %d ZEF_VALUES for %s, got %d"
                               % (self.path, vline, len(vfields), name, got))
        return {"kind": "enum", "ident": ident, "name": display, "values": values, "fields": vfields,
                "attrs": attrs, "line": line}

    def record_decl(self, line, attrs):
        self.expect("struct", "'struct'")
        name = self.ident("a record tag")
        self.expect("{")
        members = self.members()
        self.expect(";", "';' after the record")
        return {"kind": "record", "ident": name, "name": "struct " + name, "members": members,
                "attrs": attrs, "line": line}

    def newl_decl(self, line, attrs):
        if attrs:
            raise GenError("%s:%d: ZEF_NEWL takes no attributes" % (self.path, line))
        d = self.record_decl(line, attrs)
        d["kind"] = "newl"
        return d

    def func_decl(self, line, attrs):
        self.skip_api()
        result = self.base_type()
        name = self.ident("a function name")
        self.expect("(", "'(' of a parameter list")
        ps, text = self.params()
        self.expect(";", "';' after the function")
        return {"kind": "func", "ident": name, "name": name, "result": result, "params": ps, "text": text,
                "attrs": attrs, "line": line}

    def var_decl(self, line, attrs):
        self.skip_api()
        base = self.base_type(stars=False)
        if self.peek().text == "(":
            self.fail("a variable name")
        f = self.declarator(base)
        self.expect(";", "';' after the variable")
        return {"kind": "var", "ident": f.name, "name": f.name, "type": f.type, "attrs": attrs, "line": line}

    def parse(self):
        decls = []
        while self.peek().kind != "eof":
            t = self.next()
            if t.kind != "ident" or t.text not in MARKERS:
                continue
            if t.text in ("ZEF_ENUM_INFO", "ZEF_VALUES", "ZEF_ATTR"):
                raise GenError("%s:%d: expected ZEF_ENUM, ZEF_RECORD, ZEF_FUNC or ZEF_VAR before %s"
                               % (self.path, t.line, t.text))
            attrs = self.attrs()
            kind = {"ZEF_ENUM": self.enum_decl, "ZEF_RECORD": self.record_decl, "ZEF_NEWL": self.newl_decl,
                    "ZEF_FUNC": self.func_decl, "ZEF_VAR": self.var_decl}[t.text]
            decls.append(kind(t.line, attrs))
        return decls


def type_text(t, inner=""):
    """C spelling of a type around a declarator text."""
    if t.kind == "named":
        name = "bool" if t.name == "_Bool" else t.name
        return ("const " if t.const else "") + name + (" " + inner if inner else "")
    if t.kind == "pointer":
        if t.child.kind == "func":
            return type_text(t.child.child, "(*" + inner + ")" + t.child.text)
        return type_text(t.child, "*" + inner)
    if t.kind == "array":
        return type_text(t.child, inner + "[" + t.count + "]")
    raise GenError("unsupported parameter type")


def param_text(f):
    return type_text(f.type, f.name)


# ---- [SECTION] enum values ----

def eval_expr(path, line, expr, known):
    text = expr.replace("'", "")
    text = re.sub(r"\b(0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]+\b", r"\1", text)
    try:
        tree = ast.parse(text, mode="eval")
    except SyntaxError:
        raise GenError("%s:%d: expected an integer expression, got %r" % (path, line, expr))

    def ev(n):
        if isinstance(n, ast.Expression):
            return ev(n.body)
        if isinstance(n, ast.Constant) and isinstance(n.value, int):
            return n.value
        if isinstance(n, ast.Name):
            if n.id in known:
                return known[n.id]
            raise UnknownName(n.id)
        if isinstance(n, ast.UnaryOp) and isinstance(n.op, (ast.USub, ast.UAdd, ast.Invert)):
            v = ev(n.operand)
            return -v if isinstance(n.op, ast.USub) else (~v if isinstance(n.op, ast.Invert) else v)
        if isinstance(n, ast.BinOp):
            a, b = ev(n.left), ev(n.right)
            ops = {ast.Add: lambda: a + b, ast.Sub: lambda: a - b, ast.Mult: lambda: a * b,
                   ast.BitOr: lambda: a | b, ast.BitAnd: lambda: a & b, ast.BitXor: lambda: a ^ b,
                   ast.LShift: lambda: a << b, ast.RShift: lambda: a >> b}
            if type(n.op) in ops:
                return ops[type(n.op)]()
        raise GenError("%s:%d: expected an integer expression over literals and earlier enumerators, got %r"
                       % (path, line, expr))

    v = ev(tree)
    if not -2**31 <= v < 2**32:
        raise GenError("%s:%d: expected a 32-bit value, got %s" % (path, line, expr))
    return v - 2**32 if v >= 2**31 else v


# ---- [SECTION] code writer ----

def c_str(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Companion:
    """Writes one module's X.zef.cpp."""

    def __init__(self, gen, path, decls):
        self.gen, self.path, self.decls = gen, path, decls
        self.lines = []
        self.counter = 0
        self.named_nodes = {}

    def sym(self, base):
        self.counter += 1
        return "zefN%d_%s" % (self.counter, base)

    def w(self, s=""):
        self.lines.append(s)

    def attrs(self, owner, attrs):
        """Defines the attribute array; returns (count, pointer text)."""
        if not attrs:
            return 0, "nullptr"
        entries = []
        for i, (name, values) in enumerate(attrs):
            if not values:
                entries.append("{%s, 0, 0, nullptr}" % c_str(name))
                continue
            v = "zefAttrV_%s_%d" % (owner, i)
            kind = values[0][0]
            if kind == "int":
                self.w("static const int32_t %s[] = {%s};" % (v, ", ".join("(int32_t)(%s)" % x for _, x in values)))
            elif kind == "str":
                self.w("static const char* const %s[] = {%s};" % (v, ", ".join(x for _, x in values)))
            else:
                self.w("static const void* const %s[] = {%s};"
                       % (v, ", ".join("(const void*)&%s" % x for _, x in values)))
            entries.append("{%s, 0, %d, %s}" % (c_str(name), len(values), v))
        a = "zefAttrs_%s" % owner
        self.w("static const ZefAttribute %s[] = {%s};" % (a, ", ".join(entries)))
        return len(attrs), a

    def node(self, owner, t, flags=0):
        """Defines the nodes of a type; returns the name of its top node."""
        if t.kind == "named":
            fl = flags | (0x100 if t.const else 0)
            # a tagged enum is named as it is declared, so lookups by the type name find it
            name = "enum " + t.name if t.name in self.gen.tagged_enums else t.name
            key = (name, fl)
            if key in self.named_nodes:
                return self.named_nodes[key]
            n = self.sym(owner)
            self.w("static const ZefNode %s = {3, %#x, {.name = %s}, {.identifier = 0}, {.attributes = nullptr}, 0, nullptr};"
                   % (n, fl, c_str(name)))
            self.named_nodes[key] = n
            return n
        if t.kind == "pointer":
            c = self.node(owner, t.child)
            n = self.sym(owner)
            self.w("static const ZefNode %s = {0, %#x, {.count = 0}, {.identifier = 0}, {.attributes = nullptr}, 0, &%s};"
                   % (n, flags, c))
            return n
        if t.kind == "array":
            c = self.node(owner, t.child)
            n = self.sym(owner)
            self.w("static const ZefNode %s = {1, %#x, {.count = (uintptr_t)(%s)}, {.identifier = 0}, {.attributes = nullptr}, 0, &%s};"
                   % (n, flags, t.count, c))
            return n
        if t.kind == "body":
            lst = self.fields(owner, t.members)
            n = self.sym(owner)
            self.w("static const ZefNode %s = {2, 0, {.count = %d}, {.list = %s}, {.attributes = nullptr}, 0, nullptr};"
                   % (n, len(t.members), lst))
            return n
        if t.kind == "func":
            res = self.node(owner, t.child)
            lst = self.fields(owner, t.params)
            n = self.sym(owner)
            self.w("static const ZefNode %s = {6, 0, {.count = %d}, {.list = %s}, {.text = %s}, 0, &%s};"
                   % (n, len(t.params), lst, c_str(t.text), res))
            return n
        raise AssertionError(t.kind)

    def field_node(self, f, child, flags=0):
        return "{4, %#x, {.name = %s}, {.identifier = %s}, {.attributes = nullptr}, 0, &%s}" % (
            flags, c_str(f.name), self.gen.id_ref(f.name), child)

    def fields(self, owner, fields):
        if not fields:
            return "nullptr"
        children = [self.node(owner, f.type) for f in fields]
        n = self.sym(owner + "_list")
        self.w("static const ZefNode %s[] = {" % n)
        for f, c in zip(fields, children):
            self.w("    %s," % self.field_node(f, c))
        self.w("};")
        return n

    # -- enums
    def enum(self, d):
        T, path = d["ident"], self.path
        known, values, value = {}, [], -1
        computed = True
        for name, expr, _, line in d["values"]:
            if not computed:
                values.append((name, None))
                continue
            try:
                value = eval_expr(path, line, expr, known) if expr is not None else value + 1
            except UnknownName:
                # a constant of another declaration: the compiler knows it, a scan finds it
                computed = False
                values.append((name, None))
                continue
            known[name] = value
            values.append((name, value))
        n = len(values)
        self.w("// ---- enum %s ----" % d["name"])
        for name, value in values:
            if computed:
                self.w("static_assert((int32_t)%s == %d, \"zefgen value of %s\");" % (name, value, name))
        self.w("static const ZefEnumValue_%s zefValues_%s[] = {" % (T, T))
        for (name, value), (_, _, fields, _) in zip(values, d["values"]):
            extra = "".join(", (decltype(ZefEnumValue_%s::%s))(%s)" % (T, fn, fv)
                            for fn, fv in zip(d["fields"], fields or []))
            self.w("    {(int32_t)%s, %s%s}," % (name, c_str(name), extra))
        self.w("};")
        self.w("static const ZefEnumValue* const zefValuePtrs_%s[] = {" % T)
        for i in range(n):
            self.w("    reinterpret_cast<const ZefEnumValue*>(&zefValues_%s[%d])," % (T, i))
        self.w("};")
        if computed:
            self.index_function(T, values)
        else:
            self.w("RUXE_API int32_t zefIndex_%s(int32_t value) {" % T)
            self.w("    for (int32_t i = 0; i < %d; i++)" % n)
            self.w("        if (zefValues_%s[i].value == value) return i;" % T)
            self.w("    return -1;")
            self.w("}")
        ac, ap = self.attrs(T, d["attrs"])
        self.w("RUXE_API const ZefEnum ZEF_TYPE_%s = {{2, %d, %s, %s}, %d, zefValuePtrs_%s, zefStr_%s, zefOrd_%s, zefIndex_%s};"
               % (T, ac, ap, c_str(d["name"]), n, T, T, T, T))
        self.w("RUXE_API const char* zefStr_%s(int32_t value) {" % T)
        self.w("    int32_t i = zefIndex_%s(value);" % T)
        self.w("    return i < 0 ? %s : zefValues_%s[i].name;" % (c_str("Invalid " + d["name"]), T))
        self.w("}")
        self.w("RUXE_API int32_t zefOrd_%s(const char* name) {" % T)
        self.w("    for (const ZefEnumValue_%s& v : zefValues_%s)" % (T, T))
        self.w("        if (strcmp(v.name, name) == 0) return v.value;")
        self.w("    const ZefAttribute* e = zefGetAttribute(&ZEF_TYPE_%s.head, \"zefErrVal\");" % T)
        self.w("    return e && e->count ? *(const int32_t*)e->value : 0;")
        self.w("}")
        self.w("RUXE_API const ZefEnumValue_%s* zefAttr_%s(int32_t value) {" % (T, T))
        self.w("    int32_t i = zefIndex_%s(value);" % T)
        self.w("    return i < 0 ? nullptr : &zefValues_%s[i];" % T)
        self.w("}")
        self.w()

    def index_function(self, T, values):
        n = len(values)
        first = {}
        for i, (_, v) in enumerate(values):
            first.setdefault(v, i)
        self.w("RUXE_API int32_t zefIndex_%s(int32_t value) {" % T)
        vs = [v for _, v in values]
        if n == 0:
            self.w("    (void)value;")
            self.w("    return -1;")
        elif vs == list(range(vs[0], vs[0] + n)):
            self.w("    uint32_t i = (uint32_t)value - (uint32_t)(%d);" % vs[0])
            self.w("    return i < %du ? (int32_t)i : -1;" % n)
        else:
            lo, hi = min(first), max(first)
            span = hi - lo + 1
            if span <= 4 * n + 16 and span <= 4096:
                table = [first.get(lo + k, -1) for k in range(span)]
                self.w("    static const int16_t positions[%d] = {" % span)
                for k in range(0, span, 16):
                    self.w("        " + ", ".join(str(x) for x in table[k:k + 16]) + ",")
                self.w("    };")
                self.w("    uint32_t i = (uint32_t)value - (uint32_t)(%d);" % lo)
                self.w("    return i < %du ? positions[i] : -1;" % span)
            else:
                self.w("    switch (value) {")
                for v in sorted(first):
                    self.w("    case %d: return %d;" % (v, first[v]))
                self.w("    default: return -1;")
                self.w("    }")
        self.w("}")

    # -- records
    def accessor_cases(self, members, base, depth):
        ind = "    " * (depth + 1)
        out = []
        for f in members:
            out.append("%scase %s: {" % (ind, self.gen.id_ref(f.name)))
            if f.type.kind == "array":
                out.append("%s    int32_t i = next(user);" % ind)
                out.append("%s    return i == -1 ? (void*)&%s->%s[0] : (void*)(%s->%s + i);"
                           % (ind, base, f.name, base, f.name))
            elif f.type.kind == "body":
                nb = "b%d" % (depth + 1)
                out.append("%s    auto* %s = &%s->%s;" % (ind, nb, base, f.name))
                out.append("%s    switch (next(user)) {" % ind)
                out.append("%s    case -1: return (void*)%s;" % (ind, nb))
                out.extend(self.accessor_cases(f.type.members, nb, depth + 1))
                out.append("%s    default: return nullptr;" % ind)
                out.append("%s    }" % ind)
            else:
                out.append("%s    return (void*)&%s->%s;" % (ind, base, f.name))
            out.append("%s}" % ind)
        return out

    def record(self, d):
        X = d["ident"]
        self.w("// ---- record %s ----" % d["name"])
        body = self.node(X, Type("body", members=d["members"]))
        self.w("static void* zefAccess_%s(void* base, int32_t (*next)(void* user), void* user) {" % X)
        self.w("    %s* b0 = (%s*)base;" % (X, X))
        if not d["members"]:
            self.w("    (void)b0;  // a record without members")
        self.w("    switch (next(user)) {")
        self.w("    case -1: return base;")
        self.lines.extend(self.accessor_cases(d["members"], "b0", 0))
        self.w("    default: return nullptr;")
        self.w("    }")
        self.w("}")
        ac, ap = self.attrs(X, d["attrs"])
        self.w("RUXE_API const ZefRecord ZEF_TYPE_%s = {{0, %d, %s, %s}, &%s, zefAccess_%s, sizeof(%s)};"
               % (X, ac, ap, c_str(d["name"]), body, X, X))
        self.constructor(d)
        self.w()

    def newl(self, d):
        self.w("// ---- constructors of struct %s ----" % d["ident"])
        self.constructor(d)
        self.w()

    def constructor(self, d):
        X = d["ident"]
        if not self.gen.starts_with_disposable(X):
            return
        for suffix, fname, params in self.gen.initialisers.get((self.path, X), []):
            self.constructor_for(X, suffix, fname, params)

    def constructor_for(self, X, suffix, fname, params):
        if params and params[0].type.kind == "named" and params[0].type.name == "Location":
            loc_first, rest = True, params[2:]
        else:
            loc_first, rest = False, params[1:]
        stem = fname[: fname.rindex("Init")]
        sig = ", ".join(["Location loc"] + [param_text(p) for p in rest])
        args = ", ".join((["loc"] if loc_first else []) + ["x"] + [p.name for p in rest])
        self.w("RUXE_API %s* %sNewL%s(%s) {" % (X, stem, suffix, sig))
        self.w("    return zefNewL<%s>(loc, [&](%s* x) { %s(%s); });" % (X, X, fname, args))
        self.w("}")

    # -- functions and variables
    def function(self, d):
        f = d["ident"]
        self.w("// ---- function %s ----" % f)
        res = self.node(f, d["result"])
        lst = self.fields(f, d["params"])
        sig = self.sym(f)
        self.w("static const ZefNode %s = {6, 0, {.count = %d}, {.list = %s}, {.text = %s}, 0, &%s};"
               % (sig, len(d["params"]), lst, c_str(d["text"]), res))
        ac, ap = self.attrs(f, d["attrs"])
        self.w("extern \"C\" const ZefFunction ZEF_DECL_%s = {{3, %d, %s, %s}, &%s, (void*)&%s};"
               % (f, ac, ap, c_str(f), sig, f))
        self.w()

    def variable(self, d):
        v = d["ident"]
        self.w("// ---- variable %s ----" % v)
        t = self.node(v, d["type"], 2)
        fld = self.sym(v)
        self.w("static const ZefNode %s = %s;" % (fld, self.field_node(Field(v, d["type"], 0), t)))
        ac, ap = self.attrs(v, d["attrs"])
        self.w("extern \"C\" const ZefVariable ZEF_DECL_%s = {{4, %d, %s, %s}, &%s, const_cast<void*>((const void*)&%s)};"
               % (v, ac, ap, c_str(v), fld, v))
        self.w()

    def text(self):
        head = ["// Generated by tools/zefgen from %s; do not edit." % self.path]
        if not self.decls:
            return "\n".join(head) + "\n"
        body_start = len(self.lines)
        for d in self.decls:
            {"enum": self.enum, "record": self.record, "newl": self.newl, "func": self.function,
             "var": self.variable}[d["kind"]](d)
        body = self.lines[body_start:]
        head += ["#include \"%s\"" % self.path, "", "#include <string.h>", "",
                 "#include \"Disposable.h\"", "#include \"Exception.h\"", "#include \"Memory.h\"",
                 "#include \"Zef.h\"", "#include \"%s.h\"" % self.gen.ids, ""]
        return "\n".join(head + body) + "\n"


# ---- [SECTION] generator ----

class Generator:
    def __init__(self, args):
        self.args = args
        self.ids = args.ids
        self.modules = []   # (relative path, decls)
        self.initialisers = {}
        self.records = {}

    def id_ref(self, name):
        return "%s_%s" % (self.ids, name)

    def starts_with_disposable(self, X, depth=0):
        """X's first member is a Disposable, directly or through reflected records
        that each begin with the next (a widget begins with its Component)."""
        d = self.records.get(X)
        if not d or not d["members"] or depth > 16:
            return False
        t = d["members"][0].type
        if t.kind != "named":
            return False
        return t.name == "Disposable" or self.starts_with_disposable(t.name, depth + 1)

    def find_initialisers(self, path, toks, decls):
        """XInit / XInitL, and XInitSUFFIX / XInitLSUFFIX (SUFFIX beginning with a
        capital or a digit), for each reflected record X (x's first letter lowered, a
        leading run of capitals lowered or dropped); each gives xNewLSUFFIX."""
        records = [d for d in decls if d["kind"] in ("record", "newl")]
        for d in records:
            self.records[d["ident"]] = d
            X = d["ident"]
            stems = {X[:1].lower() + X[1:]}
            m = re.match(r"^([A-Z]+)([A-Z][a-z].*)$", X)
            if m:
                stems.add(m.group(1).lower() + m.group(2))
                # Without the module prefix too: KVRPriceTag is made by priceTagInit.
                stems.add(m.group(2)[:1].lower() + m.group(2)[1:])
            elif X.isupper():
                stems.add(X.lower())
            for i, t in enumerate(toks):
                if t.kind != "ident" or toks[i + 1].text != "(":
                    continue
                for s in stems:
                    m = re.match(r"^%sInit(L?)((?:[A-Z0-9][A-Za-z0-9]*)?)$" % re.escape(s), t.text)
                    if m:
                        p = Parser(path, toks)
                        p.i = i + 2
                        try:  # a call in an inline body is no declaration
                            params, _ = p.params()
                        except GenError:
                            continue
                        objs = [q for q in params[:2] if q.type.kind == "pointer"
                                and q.type.child.kind == "named" and q.type.child.name == X]
                        found = self.initialisers.setdefault((path, X), [])
                        if objs and all(f != t.text for _, f, _ in found):
                            found.append((m.group(2), t.text, params))

    def read(self):
        root = self.args.root
        # A header outside the root (one generated into the build tree) is
        # named, included and ordered by its file name.
        paths = {}
        for h in self.args.headers:
            if os.path.isabs(h):
                paths[os.path.basename(h)] = h
            else:
                paths[h] = os.path.join(root, h)
        for rel in sorted(paths, key=lambda s: s.encode()):
            with open(paths[rel], encoding="utf-8") as f:
                text = f.read()
            if not any(m in text for m in ("ZEF_ENUM", "ZEF_RECORD", "ZEF_NEWL", "ZEF_FUNC", "ZEF_VAR")):
                self.modules.append((rel, []))
                continue
            toks = tokenize(rel, text)
            decls = Parser(rel, toks).parse()
            self.find_initialisers(rel, toks, decls)
            self.modules.append((rel, decls))

    def names(self):
        out = set()

        def walk(fields):
            for f in fields:
                out.add(f.name)
                t = f.type
                if t.kind == "body":
                    walk(t.members)
                while t.kind in ("pointer", "array"):
                    t = t.child
                if t.kind == "func":
                    walk(t.params)

        for _, decls in self.modules:
            for d in decls:
                if d["kind"] == "record":
                    walk(d["members"])
                elif d["kind"] == "func":
                    out.add(d["ident"])
                    walk(d["params"])
                elif d["kind"] == "var":
                    out.add(d["ident"])
                    walk([Field(d["ident"], d["type"], 0)])
        return sorted(out, key=lambda s: s.encode())

    def id_files(self):
        I, lookup, table = self.ids, self.args.lookup, self.args.table
        names = ["0"] + self.names()
        full = ["%s_%s" % (I, n) for n in names]
        h = ["// Generated by tools/zefgen; do not edit.",
             "// %s numbers every name of the reflected members, parameters and declarations." % I,
             "#pragma once", "", "#include <stddef.h>", "#include <stdint.h>", "", "#include \"Zef.h\"", "",
             "typedef enum : int32_t {"]
        h += ["    %s = %d," % (f, i) for i, f in enumerate(full)]
        h += ["} %s;" % I, "ZEF_ENUM_INFO(%s);" % I, "",
              "// The identifier whose name without the prefix is shortName; 0 when none is.",
              "RUXE_API int32_t %s(const char* shortName);" % lookup, "",
              "RUXE_API const ZefType* const* %s;" % table, "RUXE_API size_t %sSize;" % table, ""]
        c = ["// Generated by tools/zefgen; do not edit.", "#include \"%s.h\"" % I, "",
             "#include <string.h>", ""]
        decl_refs = []
        for _, decls in self.modules:
            for d in decls:
                if d["kind"] == "enum":
                    c.append("extern \"C\" const ZefEnum ZEF_TYPE_%s;" % d["ident"])
                    decl_refs.append("&ZEF_TYPE_%s.head" % d["ident"])
                elif d["kind"] == "record":
                    c.append("extern \"C\" const ZefRecord ZEF_TYPE_%s;" % d["ident"])
                    decl_refs.append("&ZEF_TYPE_%s.head" % d["ident"])
                elif d["kind"] == "func":
                    c.append("extern \"C\" const ZefFunction ZEF_DECL_%s;" % d["ident"])
                    decl_refs.append("&ZEF_DECL_%s.head" % d["ident"])
                elif d["kind"] == "var":
                    c.append("extern \"C\" const ZefVariable ZEF_DECL_%s;" % d["ident"])
                    decl_refs.append("&ZEF_DECL_%s.head" % d["ident"])
        c.append("")
        c.append("// ---- declaration table, in module order ----")
        if decl_refs:
            c.append("static const ZefType* const zefTable[] = {")
            c += ["    %s," % r for r in decl_refs]
            c.append("};")
        c.append("extern \"C\" {")
        c.append("__attribute__((visibility(\"default\"))) const ZefType* const* %s = %s;"
                 % (table, "zefTable" if decl_refs else "nullptr"))
        c.append("__attribute__((visibility(\"default\"))) size_t %sSize = %d;" % (table, len(decl_refs)))
        c.append("}")
        c.append("")
        c.append("// ---- %s: names sorted by byte value, so lookups are binary searches ----" % I)
        c.append("static const ZefEnumValue_%s zefValues_%s[] = {" % (I, I))
        c += ["    {%d, %s}," % (i, c_str(f)) for i, f in enumerate(full)]
        c.append("};")
        c.append("static const ZefEnumValue* const zefValuePtrs_%s[] = {" % I)
        c += ["    reinterpret_cast<const ZefEnumValue*>(&zefValues_%s[%d])," % (I, i) for i in range(len(full))]
        c.append("};")
        n = len(full)
        c += ["static const void* const zefIdLookup[] = {(const void*)&%s};" % lookup,
              "static const ZefAttribute zefIdAttrs[] = {{\"idLookup\", 0, 1, zefIdLookup}};",
              "RUXE_API const ZefEnum ZEF_TYPE_%s = {{2, 1, zefIdAttrs, %s}, %d, zefValuePtrs_%s, zefStr_%s, zefOrd_%s, zefIndex_%s};"
              % (I, c_str(I), n, I, I, I, I),
              "",
              "// Position of text among the names from index lo (skipping the prefix), or 0.",
              "static int32_t zefFind(const char* text, size_t skip, int32_t lo) {",
              "    int32_t hi = %d;" % (n - 1),
              "    while (lo <= hi) {",
              "        int32_t mid = lo + (hi - lo) / 2;",
              "        int c = strcmp(zefValues_%s[mid].name + skip, text);" % I,
              "        if (c == 0) return mid;",
              "        if (c < 0) lo = mid + 1; else hi = mid - 1;",
              "    }",
              "    return 0;",
              "}",
              "RUXE_API int32_t zefIndex_%s(int32_t value) { return (uint32_t)value < %du ? value : -1; }" % (I, n),
              "RUXE_API const char* zefStr_%s(int32_t value) {" % I,
              "    return (uint32_t)value < %du ? zefValues_%s[value].name : %s;" % (n, I, c_str("Invalid " + I)),
              "}",
              "RUXE_API int32_t zefOrd_%s(const char* name) {" % I,
              "    if (strncmp(name, \"%s_\", %d) != 0) return 0;" % (I, len(I) + 1),
              "    return zefFind(name + %d, %d, 0);" % (len(I) + 1, len(I) + 1),
              "}",
              "RUXE_API const ZefEnumValue_%s* zefAttr_%s(int32_t value) {" % (I, I),
              "    return (uint32_t)value < %du ? &zefValues_%s[value] : nullptr;" % (n, I),
              "}",
              "RUXE_API int32_t %s(const char* shortName) { return zefFind(shortName, %d, 1); }" % (lookup, len(I) + 1),
              ""]
        return "\n".join(h) + "\n", "\n".join(c) + "\n"

    def outputs(self):
        self.tagged_enums = {d["ident"] for _, decls in self.modules for d in decls
                             if d["kind"] == "enum" and d["name"].startswith("enum ")}
        out = {}
        for rel, decls in self.modules:
            out[re.sub(r"\.h$", "", rel) + ".zef.cpp"] = Companion(self, rel, decls).text()
        h, c = self.id_files()
        out[self.ids + ".h"] = h
        out[self.ids + ".zef.cpp"] = c
        return out


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    ap = argparse.ArgumentParser(description="reflection generator")
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--ids", required=True)
    ap.add_argument("--lookup", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--names", help="also write the identifier names, one a line, to this file")
    ap.add_argument("headers", nargs="*")
    args = ap.parse_args(argv)
    gen = Generator(args)
    try:
        gen.read()
        outs = gen.outputs()
    except GenError as e:
        sys.stderr.write("zefgen: %s\n" % e)
        return 1
    for rel, text in sorted(outs.items()):
        write_if_changed(os.path.join(args.out, rel), text)
    if args.names:
        write_if_changed(args.names, "".join(n + "\n" for n in gen.names()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
