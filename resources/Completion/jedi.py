"""Python completions for Quorvel through the jedi library.

Arguments: file path, line (1-based), column (1-based, in characters), the line's text before the caret.
The document's text comes on standard input. Prints a JSON array of candidates; an empty array when jedi
is missing or finds nothing.

With the single argument --serve it keeps running and answers requests, one after the other: each request
and each answer is a line holding the byte length of a JSON object, then the object. A request is
{"id", "op": "complete", "path", "line", "column", "folder", "source"}, answered {"id", "items": [...]}
with the same candidates, or {"id", "op": "describe", "of": the id of a completion, "index": a candidate's
place in its items}, answered {"id", "description": text or null}. Requests that wait behind a later one
are answered at once with nothing: the editor has given them up. It ends when its input closes.
"""

import html
import json
import os
import select
import sys

# This script is itself named "jedi": its folder must not shadow the library.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path = [p for p in sys.path if os.path.abspath(p or os.curdir) != _here]

DETAILED = 20
# The candidates a server keeps for descriptions: those of its last few answers.
KEPT_LISTS = 4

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


def description(completion, fast=True):
    try:
        text = completion.docstring(fast=fast)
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


def complete(jedi, source, path, line, column):
    """The completions at the 1-based line and column; an empty list when jedi fails."""
    if jedi is None:
        return []
    try:
        script = jedi.Script(source, path=path or None)
        return script.complete(line, column - 1)[:1000]
    except Exception:
        return []


class Requests:
    """The framed requests on standard input, read as they come."""

    def __init__(self):
        self.fd = sys.stdin.fileno()
        self.data = b""
        self.ended = False

    def take(self):
        """The requests complete in what was read; None for a frame that cannot be read."""
        taken = []
        while True:
            end = self.data.find(b"\n")
            if end < 0:
                return taken
            try:
                size = int(self.data[:end])
            except ValueError:
                return None
            if len(self.data) - end - 1 < size:
                return taken
            body, self.data = self.data[end + 1:end + 1 + size], self.data[end + 1 + size:]
            try:
                request = json.loads(body.decode("utf-8", "replace"))
            except ValueError:
                request = {}
            taken.append(request if isinstance(request, dict) else {})

    def read(self, wait):
        """Reads what has come (waiting for it when `wait`); False once the input has ended."""
        if not wait and not select.select([self.fd], [], [], 0)[0]:
            return True
        chunk = os.read(self.fd, 1 << 16)
        if not chunk:
            self.ended = True
            return False
        self.data += chunk
        return True

    def waiting(self):
        """The requests waiting now, at least one unless the input has ended."""
        pending = []
        while not pending:
            taken = self.take()
            if taken is None:
                return []
            pending += taken
            if not pending and not self.read(True):
                return []
        # Whatever else has been written meanwhile.
        while self.read(False) and select.select([self.fd], [], [], 0)[0]:
            pass
        more = self.take()
        return pending + (more or [])


def serve():
    answers = sys.stdout.buffer
    # Whatever the libraries print must not end up among the answers.
    sys.stdout = sys.stderr
    try:
        import jedi
    except ImportError:
        jedi = None
    kept = {}
    requests = Requests()

    def send(answer):
        data = json.dumps(answer).encode("utf-8")
        answers.write(b"%d\n" % len(data) + data)
        answers.flush()

    while True:
        pending = requests.waiting()
        if not pending:
            return
        # The editor waits for one request at a time, its last: those before it were given up, and are
        # answered at once with nothing.
        for request in pending[:-1]:
            send({"id": request.get("id"), "items": [], "description": None})
        request = pending[-1]
        answer = {"id": request.get("id")}
        op = request.get("op")
        if op == "complete":
            folder = request.get("folder")
            if folder:
                try:
                    os.chdir(folder)
                except OSError:
                    pass
            completions = complete(jedi, request.get("source", ""), request.get("path"),
                                   int(request.get("line", 1)), int(request.get("column", 1)))
            kept[request.get("id")] = completions
            while len(kept) > KEPT_LISTS:
                del kept[next(iter(kept))]
            items = []
            for completion in completions:
                item = {"string": completion.name, "kind": KINDS.get(completion.type, completion.type)}
                # Signatures are quick to find; descriptions are asked for one at a time.
                signature = insertion(completion)
                if signature:
                    item["insertion"] = signature
                items.append(item)
            answer["items"] = items
        elif op == "describe":
            completions = kept.get(request.get("of"), [])
            index = request.get("index")
            text = None
            if isinstance(index, int) and 0 <= index < len(completions):
                text = description(completions[index], fast=False)
            answer["description"] = text
        send(answer)
        if requests.ended:
            return


def main():
    if sys.argv[1:] == ["--serve"]:
        serve()
        return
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
