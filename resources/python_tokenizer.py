#!/usr/bin/env python3
"""Semantic tokens of Python source, for the editor.

Reads the source on standard input (UTF-8) and takes the file's path as its only argument (used in
messages only). Prints a JSON array of names:
    {"location": "LINE:COLUMN,LENGTH", "id": ID, "type": TYPE}
LINE counts from 1, COLUMN is in UTF-8 bytes from the line start, LENGTH in UTF-16 units. Entries with
equal ids name the same thing: one symbol in one scope. TYPE is "variable", "variable.parameter",
"function" or "entity.name.class". Source that does not parse ends with status 1 and prints nothing.
"""

import ast
import json
import re
import symtable
import sys

IDENTIFIER = re.compile(r"[^\W\d]\w*")
DEF_PREFIX = re.compile(r"(?:async\s+)?def\s+")
CLASS_PREFIX = re.compile(r"class\s+")
SCOPE_NODES = {
    ast.FunctionDef: None,
    ast.AsyncFunctionDef: None,
    ast.ClassDef: None,
    ast.Lambda: "lambda",
    ast.ListComp: "listcomp",
    ast.SetComp: "setcomp",
    ast.DictComp: "dictcomp",
    ast.GeneratorExp: "genexpr",
}


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


class Tokenizer:
    def __init__(self, source):
        self.lines = source.encode("utf-8").splitlines()
        self.module = symtable.symtable(source, "<source>", "exec")
        self.parents = {}
        self.unused_children = {}
        self.kinds = {}  # (table id, name) -> type of the symbol
        self.entries = []
        self.stack = [self.module]
        self.table_numbers = {}

    # -- Positions --

    def line_text(self, lineno):
        if 1 <= lineno <= len(self.lines):
            return self.lines[lineno - 1]
        return b""

    def identifier_at(self, lineno, column, prefix=None):
        """The identifier at the byte column (after the prefix pattern, when given): (column, length)."""
        line = self.line_text(lineno)
        text = line[column:].decode("utf-8", "replace")
        offset = 0
        if prefix is not None:
            match = prefix.match(text)
            if not match:
                return None
            offset = match.end()
        match = IDENTIFIER.match(text, offset)
        if not match:
            return None
        start = column + len(text[:match.start()].encode("utf-8"))
        return start, utf16_length(match.group())

    # -- Scopes --

    def child_table(self, node):
        table = self.stack[-1]
        name = SCOPE_NODES.get(type(node)) or getattr(node, "name", None)
        key = (table.get_id(), name, node.lineno)
        if (table.get_id(), None) not in self.unused_children:
            self.unused_children[(table.get_id(), None)] = True
            for child in table.get_children():
                self.parents[child.get_id()] = table
                self.unused_children.setdefault((table.get_id(), child.get_name(), child.get_lineno()), []).append(child)
        candidates = self.unused_children.get(key)
        if candidates:
            return candidates.pop(0)
        return None

    def resolve(self, table, name):
        """The table that owns the name as used in the table."""
        while table is not None and table.get_type() != "module":
            try:
                symbol = table.lookup(name)
            except KeyError:
                symbol = None
            if symbol is not None:
                if symbol.is_global() or symbol.is_declared_global():
                    return self.module
                if (symbol.is_local() or symbol.is_parameter()) and not symbol.is_free():
                    return table
            table = self.parents.get(table.get_id())
            # Class bodies are not seen from the functions inside them.
            while table is not None and table.get_type() == "class" and symbol is not None:
                table = self.parents.get(table.get_id())
        return self.module

    def add(self, position, table, name, kind, lineno):
        if position is None:
            return
        column, length = position
        key = (table.get_id(), name)
        kind = self.kinds.setdefault(key, kind)
        self.entries.append({"location": "%d:%d,%d" % (lineno, column, length),
                             "id": "%s@%d" % (name, self.table_numbers.setdefault(table.get_id(), len(self.table_numbers))),
                             "type": kind})

    def name_kind(self, table, name):
        try:
            symbol = table.lookup(name)
        except KeyError:
            return "variable"
        if symbol.is_parameter():
            return "variable.parameter"
        return "variable"

    # -- Walking --

    def visit(self, node):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            self.visit_function(node)
        elif isinstance(node, ast.ClassDef):
            self.visit_class(node)
        elif isinstance(node, ast.Lambda):
            self.visit_scoped(node, node.args.defaults + node.args.kw_defaults, [node.args], [node.body])
        elif isinstance(node, (ast.ListComp, ast.SetComp, ast.GeneratorExp, ast.DictComp)):
            first = node.generators[0]
            rest = [first.target] + first.ifs + node.generators[1:]
            elements = [node.key, node.value] if isinstance(node, ast.DictComp) else [node.elt]
            self.visit_scoped(node, [first.iter], [], rest + elements)
        elif isinstance(node, ast.Name):
            self.visit_name(node)
        else:
            for child in ast.iter_child_nodes(node):
                if child is not None:
                    self.visit(child)

    def visit_name(self, node):
        table = self.resolve(self.stack[-1], node.id)
        if table is self.module and self.stack[-1] is not self.module:
            try:
                self.module.lookup(node.id)
            except KeyError:
                return  # a builtin
        elif table is self.module:
            try:
                if not self.module.lookup(node.id).is_assigned() and not self.module.lookup(node.id).is_imported():
                    return  # a builtin or an unknown name
            except KeyError:
                return
        self.add(self.identifier_at(node.lineno, node.col_offset), table, node.id,
                 self.name_kind(table, node.id), node.lineno)

    def visit_arguments(self, arguments, table):
        every = arguments.posonlyargs + arguments.args + arguments.kwonlyargs
        every += [a for a in (arguments.vararg, arguments.kwarg) if a is not None]
        for argument in every:
            self.add(self.identifier_at(argument.lineno, argument.col_offset), table, argument.arg,
                     "variable.parameter", argument.lineno)

    def visit_scoped(self, node, outer, arguments, inner):
        for child in outer:
            if child is not None:
                self.visit(child)
        table = self.child_table(node)
        if table is not None:
            self.stack.append(table)
        for argument in arguments:
            self.visit_arguments(argument, self.stack[-1])
        for child in inner:
            if child is not None:
                self.visit(child)
        if table is not None:
            self.stack.pop()

    def annotations(self, arguments):
        every = arguments.posonlyargs + arguments.args + arguments.kwonlyargs
        every += [a for a in (arguments.vararg, arguments.kwarg) if a is not None]
        return [a.annotation for a in every if a.annotation is not None]

    def visit_function(self, node):
        owner = self.resolve(self.stack[-1], node.name)
        self.kinds.setdefault((owner.get_id(), node.name), "function")
        self.add(self.identifier_at(node.lineno, node.col_offset, DEF_PREFIX), owner, node.name, "function",
                 node.lineno)
        outer = node.decorator_list + node.args.defaults + node.args.kw_defaults
        outer += self.annotations(node.args) + [node.returns]
        self.visit_scoped(node, outer, [node.args], node.body)

    def visit_class(self, node):
        owner = self.resolve(self.stack[-1], node.name)
        self.kinds.setdefault((owner.get_id(), node.name), "entity.name.class")
        self.add(self.identifier_at(node.lineno, node.col_offset, CLASS_PREFIX), owner, node.name,
                 "entity.name.class", node.lineno)
        self.visit_scoped(node, node.decorator_list + node.bases + [k.value for k in node.keywords], [], node.body)


def main():
    data = sys.stdin.buffer.read()
    try:
        source = data.decode("utf-8")
        tree = ast.parse(source)
        tokenizer = Tokenizer(source)
    except (SyntaxError, ValueError, UnicodeDecodeError) as error:
        print("%s: %s" % (sys.argv[1] if len(sys.argv) > 1 else "untitled.py", error), file=sys.stderr)
        return 1
    for statement in tree.body:
        tokenizer.visit(statement)
    json.dump(tokenizer.entries, sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
