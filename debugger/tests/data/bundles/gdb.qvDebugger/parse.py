"""Turns gdb's "bt" + "frame" (where) and "info locals" (variables) into the debugger JSON."""
import json
import re
import sys

FRAME = re.compile(r"^#(\d+)\s+(?:0x[0-9a-f]+ in )?(\S+) \(.*?\)(?: at (\S+):(\d+)| from (\S+))?\s*$")


def where(text):
    frames, selected = [], None
    for line in text.splitlines():
        match = FRAME.match(line)
        if not match:
            continue
        number, name, file, line_number, library = match.groups()
        frame = {"frame_number": number, "name": name}
        if file:
            frame["file"], frame["line"] = file, int(line_number)
        elif library:
            frame["file"] = library
        if frames and int(number) <= int(frames[-1]["frame_number"]):
            selected = number  # the "frame" line after the backtrace
            continue
        frames.append(frame)
    if selected is None and frames:
        selected = frames[0]["frame_number"]
    for frame in frames:
        frame["current"] = frame["frame_number"] == selected
    return frames


class Values:
    """gdb's value syntax: {a = 1, b = {c = 2}}, {1, 2, 3}, "text", 0x10 <x>."""

    def __init__(self, text):
        self.text, self.at = text, 0

    def value(self):
        self.blank()
        if self.text.startswith("{", self.at):
            self.at += 1
            members, index = [], 0
            while True:
                self.blank()
                if self.text.startswith("}", self.at):
                    self.at += 1
                    return members
                name = re.compile(r"([A-Za-z_][\w.]*|\[\d+\]) = ").match(self.text, self.at)
                if name:
                    self.at = name.end()
                    label = name.group(1)
                else:
                    label = "[%d]" % index
                members.append(member(label, self.value()))
                index += 1
                self.blank()
                if self.text.startswith(",", self.at):
                    self.at += 1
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


def member(name, value):
    return {"name": name, "value": value}


def variables(text):
    # "qv-locals N" prints "qv-depth N" first: members more than N levels down are left out.
    depth = None
    marker = re.match(r"\s*qv-depth (\d+)[ \t]*\n", text)
    if marker:
        depth, text = int(marker.group(1)), text[marker.end():]
    result, name, pending = [], None, ""
    for line in text.splitlines():
        match = re.match(r"^([A-Za-z_]\w*) = (.*)$", line)
        if match and (name is None or balanced(pending)):
            if name is not None:
                result.append(member(name, Values(pending).value()))
            name, pending = match.group(1), match.group(2)
        elif name is not None:
            pending += "\n" + line
    if name is not None:
        result.append(member(name, Values(pending).value()))
    return result if depth is None else [pruned(variable, 0, depth) for variable in result]


def pruned(variable, level, depth):
    if isinstance(variable["value"], list):
        if level >= depth:
            variable["value"] = [{"name": "..."}]
        else:
            variable["value"] = [pruned(child, level + 1, depth) for child in variable["value"]]
    return variable


def balanced(text):
    return text.count("{") == text.count("}")


text = sys.stdin.read()
print(json.dumps(where(text) if sys.argv[1] == "where" else variables(text)))
