"""Python completions for Quorvel through the jedi library.

Arguments: file path, line (1-based), column (1-based, in characters), the line's text before the caret.
The document's text comes on standard input. Prints a JSON array of candidates; an empty array when jedi
is missing or finds nothing.
"""

import html
import json
import os
import sys

# This script is itself named "jedi": its folder must not shadow the library.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path = [p for p in sys.path if os.path.abspath(p or os.curdir) != _here]

DETAILED = 20

KINDS = {
    "module": "module",
    "class": "class",
    "instance": "variable",
    "function": "function",
    "param": "parameter",
    "path": "file",
    "keyword": "keyword",
    "property": "property",
    "statement": "variable",
}


def description(completion):
    try:
        text = completion.docstring(fast=True)
    except Exception:
        return None
    if not text:
        return None
    # Docstrings are plain text: escaped so that the description pane shows them as they are written.
    return "<pre>" + html.escape(text[:4000]) + "</pre>"


def insertion(completion):
    if completion.type not in ("function", "class"):
        return None
    try:
        signatures = completion.get_signatures()
    except Exception:
        return None
    if not signatures:
        return None
    parts = []
    for param in signatures[0].params:
        text = param.to_string()
        if "=" in text or text.startswith("*") or text in ("self", "cls") or text.startswith("/"):
            continue
        parts.append("<#" + text + "#>")
    return "(" + ", ".join(parts) + ")"


def main():
    if len(sys.argv) < 5:
        print("[]")
        return
    path, line, column = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    source = sys.stdin.buffer.read().decode("utf-8", "replace")
    try:
        import jedi
    except ImportError:
        print("[]")
        return
    try:
        script = jedi.Script(source, path=path)
        completions = script.complete(line, column - 1)
    except Exception:
        print("[]")
        return
    answer = []
    for index, completion in enumerate(completions[:1000]):
        item = {"string": completion.name, "kind": KINDS.get(completion.type, completion.type)}
        # Docstrings and signatures need jedi's inference: only for the first candidates, so that a short
        # prefix with hundreds of names still answers at once.
        if index < DETAILED:
            text = description(completion)
            if text:
                item["description"] = text
            signature = insertion(completion)
            if signature:
                item["insertion"] = signature
        answer.append(item)
    json.dump(answer, sys.stdout)


if __name__ == "__main__":
    main()
