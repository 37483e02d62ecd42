"""Python completions for Quorvel through the jedi library.

Arguments: file path, line (1-based), column (1-based, in characters), the line's text before the caret.
The document's text comes on standard input. Prints a JSON array of candidates; an empty array when jedi
is missing or finds nothing.

With the single argument "--serve" the script stays running and answers one request per line of standard
input: a JSON object with "path", "line", "column", "folder" and "text", answered by one line holding the
JSON array. Importing jedi and what it learns about imported modules then happen once, not per request. It
ends when its standard input closes.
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


def candidates(jedi, source, path, line, column):
    try:
        script = jedi.Script(source, path=path)
        completions = script.complete(line, column - 1)
    except Exception:
        return []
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
    return answer


def import_jedi():
    try:
        import jedi
    except ImportError:
        return None
    return jedi


def serve():
    # Only the answers go to standard output: whatever else gets printed goes to standard error.
    answers = sys.stdout
    sys.stdout = sys.stderr
    jedi = import_jedi()
    for request in sys.stdin.buffer:
        answer = []
        try:
            fields = json.loads(request.decode("utf-8", "replace"))
            folder = fields.get("folder")
            if folder and os.path.isdir(folder):
                os.chdir(folder)
            if jedi:
                answer = candidates(jedi, fields["text"], fields["path"] or None, int(fields["line"]),
                                    int(fields["column"]))
        except Exception:
            answer = []
        answers.write(json.dumps(answer) + "\n")
        answers.flush()


def main():
    if sys.argv[1:] == ["--serve"]:
        serve()
        return
    if len(sys.argv) < 5:
        print("[]")
        return
    path, line, column = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    source = sys.stdin.buffer.read().decode("utf-8", "replace")
    jedi = import_jedi()
    json.dump(candidates(jedi, source, path, line, column) if jedi else [], sys.stdout)


if __name__ == "__main__":
    main()
