#!/usr/bin/env python3
"""Writes the grammar-support completion lists of HTML, CSS, PHP and Lua from what the build machine carries.

  generate_completion_lists.py html DATA.json OUTPUT.plist   elements and their attributes, global attributes
  generate_completion_lists.py css DATA.json OUTPUT.plist    properties, and the keywords each one takes
  generate_completion_lists.py php PHP OUTPUT.plist          the built-in functions of that PHP, with the
                                                             required parameters as placeholders
  generate_completion_lists.py lua LUA OUTPUT.plist          the standard library of that Lua, by table

The HTML and CSS data are the browsers' data files of the npm package @vscode/web-custom-data; PHP and Lua
are asked through their own interpreters (php-cli and lua5.4).
"""

import html
import json
import plistlib
import re
import subprocess
import sys

ATTRIBUTE_INSERTION = '="<##>"'
PROPERTY_INSERTION = ": <#value#>;"
# The longest description kept for the pane: the data's first paragraph is the useful part.
DESCRIPTION_LIMIT = 600


def plain_description(value):
    """The data's description (text, or {"kind": "markdown", "value"}) as escaped text for the pane."""
    if isinstance(value, dict):
        value = value.get("value", "")
    if not isinstance(value, str) or not value.strip():
        return None
    text = value.strip().split("\n\n")[0]
    # Markdown links keep their text; code marks go.
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text).replace("`", "")
    if len(text) > DESCRIPTION_LIMIT:
        text = text[:DESCRIPTION_LIMIT].rsplit(" ", 1)[0] + "…"
    return html.escape(text, quote=False)


def item(string, kind, insertion=None, description=None, **extra):
    entry = {"string": string, "kind": kind}
    if insertion is not None:
        entry["insertion"] = insertion
    text = plain_description(description)
    if text:
        entry["description"] = text
    entry.update(extra)
    return entry


def write(path, completions):
    with open(path, "wb") as output:
        plistlib.dump({"completions": completions}, output, sort_keys=True)


def html_lists(data):
    tags = sorted(data["tags"], key=lambda tag: tag["name"])
    elements = [item(tag["name"], "tag", description=tag.get("description"), precedingRegex="<",
                     **({} if tag.get("void") else {"_closeTag": True}))
                for tag in tags]
    groups = [{"items": elements}]
    for tag in tags:
        attributes = [item(a["name"], "attribute", ATTRIBUTE_INSERTION, a.get("description"))
                      for a in tag.get("attributes", [])]
        if attributes:
            groups.append({"target": tag["name"], "items": attributes})
    globals_ = [item(a["name"], "attribute", ATTRIBUTE_INSERTION, a.get("description"))
                for a in sorted(data["globalAttributes"], key=lambda a: a["name"])]
    return [
        {"scope": "text.html - source - string - comment", "array": groups},
        {"scope": "text.html meta.tag - string", "array": [{"items": globals_}]},
    ]


def standard(name, entry):
    """Neither a vendor's own name nor one the data marks obsolete."""
    return not name.startswith("-") and entry.get("status") != "obsolete"


def css_lists(data):
    # Descriptors of at-rules (@font-face, @counter-style) are not properties of a rule's block.
    properties = sorted((p for p in data["properties"] if standard(p["name"], p) and "atRule" not in p),
                        key=lambda p: p["name"])
    groups = [{"items": [item(p["name"], "property", PROPERTY_INSERTION, p.get("description")) for p in properties]}]
    for p in properties:
        values = [item(v["name"], "constant", description=v.get("description"))
                  for v in p.get("values", []) if standard(v["name"], v) and re.fullmatch(r"[a-z][a-z0-9-]*", v["name"])]
        if values:
            groups.append({"target": p["name"], "items": values})
    return [{"scope": "source.css meta.property-list.css - comment", "array": groups}]


PHP_FUNCTIONS = r"""
$functions = [];
foreach (get_defined_functions()['internal'] as $name) {
    $required = [];
    foreach ((new ReflectionFunction($name))->getParameters() as $parameter) {
        if ($parameter->isOptional())
            break;
        $required[] = '$' . $parameter->getName();
    }
    $functions[] = [$name, $required];
}
echo json_encode($functions);
"""


def php_lists(php):
    functions = json.loads(subprocess.run([php, "-r", PHP_FUNCTIONS], check=True, capture_output=True).stdout)
    items = [item(name, "function", "(" + ", ".join("<#" + p + "#>" for p in required) + ")",
                  docsURL="https://www.php.net/function." + name.replace("_", "-"))
             for name, required in sorted(functions)]
    return [{"scope": "source.php - string - comment", "array": [{"items": items}]}]


# Prints "table name type" for every global and every field of a global table, tab-separated.
LUA_LIBRARY = r"""
for name, value in pairs(_G) do
  io.write("", "\t", name, "\t", type(value), "\n")
  if type(value) == "table" and name ~= "_G" then
    for field, member in pairs(value) do
      if type(field) == "string" then io.write(name, "\t", field, "\t", type(member), "\n") end
    end
  end
end
"""


# The reserved words of Lua 5.4: without them a keyword typed in full, as "do" at the end of a "for" line, was
# completed to the first function it begins ("dofile") by the Return that was to end the line.
LUA_KEYWORDS = ("and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if", "in",
                "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while")


def lua_lists(lua):
    output = subprocess.run([lua, "-e", LUA_LIBRARY], check=True, capture_output=True, text=True).stdout
    tables = {"": [item(keyword, "keyword") for keyword in LUA_KEYWORDS]}
    for line in output.splitlines():
        table, name, kind = line.split("\t")
        # The interpreter's own: the table of this run's arguments, and the version text.
        if table == "" and name in ("_G", "_VERSION", "arg"):
            continue
        # The fields of package.loaded are the tables themselves, listed once under their own names.
        if table == "package" and name == "loaded":
            continue
        if kind == "function":
            entry = item(name, "function", "()")
        elif kind == "table":
            entry = item(name, "module")
        else:
            entry = item(name, "constant")
        tables.setdefault(table, []).append(entry)
    groups = []
    for table in sorted(tables):
        items = sorted(tables[table], key=lambda e: (e["kind"] == "module", e["string"]))
        groups.append({"items": items, **({"target": table} if table else {})})
    return [{"scope": "source.lua - string - comment", "array": groups}]


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("html", "css", "php", "lua"):
        sys.exit(__doc__)
    kind, source, output = sys.argv[1:]
    if kind in ("html", "css"):
        with open(source, encoding="utf-8") as data:
            lists = (html_lists if kind == "html" else css_lists)(json.load(data))
    else:
        lists = (php_lists if kind == "php" else lua_lists)(source)
    write(output, lists)


if __name__ == "__main__":
    main()
