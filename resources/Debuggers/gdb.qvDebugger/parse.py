"""Turns gdb's text into the debugger JSON: "info args" + "info locals" (variables), and a variable's
path into a C expression (expression)."""
import json
import re
import sys

class Values:
    """gdb's value syntax: {a = 1, b = {c = 2}}, {1, 2, 3}, "text", 0x10 "text", <repeats>."""

    MEMBER = re.compile(r"([A-Za-z_][\w.:<>]*|\[\d+\]) = ")

    def __init__(self, text):
        self.text, self.at = text, 0

    def value(self):
        self.blank()
        if self.text.startswith("{", self.at):
            self.at += 1
            members, index = [], 0
            while self.at < len(self.text):
                self.blank()
                if self.text.startswith("}", self.at):
                    self.at += 1
                    return members
                name = self.MEMBER.match(self.text, self.at)
                if name:
                    self.at = name.end()
                    label = name.group(1).strip("[]") if name.group(1).startswith("[") else name.group(1)
                else:
                    label = str(index)
                members.append(variable(label, self.value()))
                index += 1
                self.blank()
                if self.text.startswith(",", self.at):
                    self.at += 1
            return members
        start, depth, quote = self.at, 0, None
        while self.at < len(self.text):
            c = self.text[self.at]
            if quote:
                if c == "\\":
                    self.at += 1
                elif c == quote:
                    quote = None
            elif c in "\"'":
                quote = c
            elif c in "<(":
                depth += 1
            elif c in ">)":
                depth -= 1
            elif depth == 0 and c in ",}":
                break
            self.at += 1
        return self.text[start:self.at].strip()

    def blank(self):
        while self.at < len(self.text) and self.text[self.at].isspace():
            self.at += 1


def variable(name, value, kind=None):
    result = {"name": name, "value": value}
    if not isinstance(value, list):
        result["raw_value"] = value
    if kind:
        result["kind"] = kind
    return result


def variables(text):
    # "qv-variables N" prints "qv-depth N", then "qv-args" and "qv-locals" before gdb's two listings.
    depth, kind, result, name, pending = None, None, [], None, ""

    def flush():
        if name is not None:
            # A top-level value that is no aggregate is taken whole ("text", '\\000' <repeats 9 times>).
            value = Values(pending).value() if pending.lstrip().startswith("{") else pending.strip()
            result.append(variable(name, value, kind))

    details = {}
    for line in text.splitlines():
        if line.startswith("qv-details ") and (name is None or balanced(pending)):
            flush()
            name, pending = None, ""
            try:
                details = json.loads(line[len("qv-details "):])
            except ValueError:
                details = {}
            continue
        marker = re.match(r"^qv-(depth|args|locals)(?: (\d+))?\s*$", line)
        if marker and (name is None or balanced(pending)):
            flush()
            name, pending = None, ""
            if marker.group(1) == "depth":
                depth = int(marker.group(2) or 0)
            else:
                kind = "parameter" if marker.group(1) == "args" else None
            continue
        match = re.match(r"^([A-Za-z_][\w:]*) = (.*)$", line)
        if match and (name is None or balanced(pending)):
            flush()
            name, pending = match.group(1), match.group(2)
        elif name is not None:
            pending += "\n" + line
    flush()
    for item in result:
        detail = details.get(item["name"]) if isinstance(details, dict) else None
        if isinstance(detail, dict):
            with_details(item, detail)
    return result if depth is None else [pruned(item, 0, depth) for item in result]


def with_details(item, detail):
    """The variable with its type; a pointer gets the members of the structure or array it points to, or
    what else it points to as its one member."""
    if isinstance(detail.get("type"), str):
        item["type"] = detail["type"]
    target = detail.get("target")
    if isinstance(target, str) and not isinstance(item["value"], list):
        pointed = Values(target).value() if target.lstrip().startswith("{") else target.strip()
        item["summary"] = item["value"]
        if isinstance(pointed, list):
            item["value"] = pointed
        else:
            item["value"] = [variable("*" + item["name"], pointed)]
            if isinstance(detail.get("target_type"), str):
                item["value"][0]["type"] = detail["target_type"]


def pruned(item, level, depth):
    if isinstance(item["value"], list):
        if level >= depth and item["value"]:
            item["value"] = [{"name": "..."}]
        else:
            item["value"] = [pruned(child, level + 1, depth) for child in item["value"]]
    return item


def balanced(text):
    return text.count("{") == text.count("}")


def expression(path_json):
    """The C expression of a variable from its path (the names of the levels from the top)."""
    try:
        levels = json.loads(path_json)
    except ValueError:
        return ""
    names = [str(level.get("name", "")) for level in levels if isinstance(level, dict)]
    if not names:
        return ""
    text = names[0]
    for name in names[1:]:
        text += "[%s]" % name if name.isdigit() else "." + name
    return text


if sys.argv[1] == "expression":
    print(expression(sys.argv[2] if len(sys.argv) > 2 else ""))
else:
    source = sys.stdin.read()
    print(json.dumps(variables(source)))
