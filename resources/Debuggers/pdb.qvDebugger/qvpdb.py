"""Runs a Python script under pdb for the editor's debugger: pdb talks on this process's terminal, the
script on the terminal given as the first argument (and reads the file named by QV_INPUT when there is
one). The qv_ commands answer the stack and the variables as one line "qv-json:" followed by JSON.

Usage: qvpdb.py <program terminal> <script> [arguments...]
"""
import json
import os
import pdb
import stat
import sys
import termios
import time
import traceback

HIDDEN_FILES = {os.path.abspath(__file__)}
MAX_CHILDREN = 100
MAX_TEXT = 1500


def value_text(value):
    try:
        text = repr(value)
    except Exception as error:  # a broken __repr__ is the program's, not ours
        text = "<repr failed: %s>" % error
    return text if len(text) <= MAX_TEXT else text[:MAX_TEXT] + " [...]"


def members(value):
    """The (name, value, access) members of a container, or None for a plain value."""
    if isinstance(value, (str, bytes, bytearray, int, float, complex, bool)) or value is None:
        return None
    if isinstance(value, dict):
        return [(value_text(k) if not isinstance(k, str) else k, v, "key") for k, v in list(value.items())]
    if isinstance(value, (list, tuple)):
        return [(str(i), v, "index") for i, v in enumerate(value)]
    if isinstance(value, (set, frozenset)):
        return [(str(i), v, "element") for i, v in enumerate(value)]
    attributes = getattr(value, "__dict__", None)
    if isinstance(attributes, dict) and not callable(value):
        return [(k, v, "attribute") for k, v in attributes.items() if not k.startswith("__")]
    return None


def record(name, value, depth, access=None):
    item = {"name": name, "type": type(value).__name__}
    if access:
        item["access"] = access
    children = members(value)
    if children is None:
        item["value"] = value_text(value)
        item["raw_value"] = item["value"]
        return item
    item["summary"] = "%s of %d" % (type(value).__name__, len(children))
    if not children:
        item["value"] = value_text(value)
    elif depth <= 0:
        item["value"] = [{"name": "..."}]
    else:
        item["value"] = [record(n, v, depth - 1, a) for n, v, a in children[:MAX_CHILDREN]]
    return item


def shown(name, value, show_all):
    if show_all:
        return True
    if name.startswith("__") or name.startswith("_qv"):
        return False
    return not (callable(value) or type(value).__name__ == "module")


class Debugger(pdb.Pdb):
    prompt = "(Pdb) "

    def user_call(self, frame, argument_list):
        # Stepping in stops at the function's first line, not at its "def" line before it.
        pass

    def answer(self, value):
        self.message("qv-json:" + json.dumps(value))

    def frames(self):
        """The stack entries that belong to the program, with their indexes."""
        for index, (frame, line) in enumerate(self.stack):
            file = frame.f_code.co_filename
            if file.startswith("<") or self.canonic(file) in HIDDEN_FILES or file == pdb.__file__:
                continue
            if os.path.basename(file) == "bdb.py":
                continue
            yield index, frame, line

    def do_qv_where(self, arg):
        """The program's frames, innermost first, numbered from 0 there."""
        entries = list(self.frames())[::-1]
        frames = [{"file": self.canonic(frame.f_code.co_filename), "line": line, "name": frame.f_code.co_name,
                   "frame_number": number, "current": index == self.curindex}
                  for number, (index, frame, line) in enumerate(entries)]
        if frames and not any(f["current"] for f in frames):
            frames[0]["current"] = True
        self.answer(frames)

    def do_qv_variables(self, arg):
        depth = int(arg) if arg.strip().isdigit() else 0
        show_all = os.environ.get("QV_DEBUGGER_VARIABLES_SHOW_ALL") == "1"
        names = self.curframe_locals
        result = []
        for index, (name, value) in enumerate(list(names.items())):
            if shown(name, value, show_all):
                item = record(name, value, depth)
                if index < self.curframe.f_code.co_argcount:
                    item["kind"] = "parameter"
                result.append(item)
        self.answer(result)

    def do_qv_frame(self, arg):
        entries = list(self.frames())[::-1]
        if arg.strip().isdigit() and int(arg) < len(entries):
            self.curindex = entries[int(arg)][0]
            self.curframe = self.stack[self.curindex][0]
            self.curframe_locals = self.curframe.f_locals
            self.lineno = None

    def do_qv_break(self, arg):
        file, line, temporary = json.loads(arg)
        error = self.set_break(self.canonic(file), int(line), temporary == "1")
        self.message(error if error else "Breakpoint set at %s:%s" % (file, line))

    def do_qv_clear(self, arg):
        file, line = json.loads(arg)
        error = self.clear_break(self.canonic(file), int(line))
        self.message(error if error else "Breakpoint cleared at %s:%s" % (file, line))

    def do_qv_out(self, arg):
        """Runs to the caller's next line, as "finish" in other debuggers."""
        caller = self.curframe.f_back
        if caller is None or self.canonic(caller.f_code.co_filename) in HIDDEN_FILES:
            self.set_continue()
        else:
            self.set_next(caller)
        return 1

    def path_expression(self, path):
        text = ""
        for level in path:
            name, access = str(level.get("name", "")), level.get("access")
            if not text:
                text = name
            elif access == "attribute":
                text += "." + name
            elif access == "index" or (access is None and name.isdigit()):
                text += "[%s]" % name
            else:
                text += "[%s]" % (name if access == "key" and name[:1] in "'\"" else repr(name))
        return text

    def do_qv_print(self, arg):
        (path,) = json.loads(arg)
        expression = self.path_expression(json.loads(path))
        if expression:
            self.do_p(expression)

    def do_qv_set(self, arg):
        path, value = json.loads(arg)
        target = self.path_expression(json.loads(path))
        if target and value:
            self.default("%s = %s" % (target, value))


def main():
    terminal, script = sys.argv[1], sys.argv[2]
    debugger_in = os.fdopen(os.dup(0), "r")
    debugger_out = os.fdopen(os.dup(1), "w", buffering=1)
    # The program's standard streams: the run's terminal, and the input file when the run has one.
    output = os.open(terminal, os.O_WRONLY | os.O_NOCTTY)
    os.dup2(output, 1)
    os.dup2(output, 2)
    os.close(output)
    # A FIFO standing in for the run's terminal only carries output.
    source = os.environ.get("QV_INPUT") or (terminal if stat.S_ISCHR(os.stat(terminal).st_mode) else os.devnull)
    try:
        input_fd = os.open(source, os.O_RDONLY | os.O_NOCTTY)
    except OSError:
        input_fd = os.open(os.devnull, os.O_RDONLY)
    os.dup2(input_fd, 0)
    os.close(input_fd)
    sys.stdin = open(0, "r", closefd=False)
    sys.stdout = open(1, "w", buffering=1, closefd=False)
    sys.stderr = open(2, "w", buffering=1, closefd=False)

    sys.argv = sys.argv[2:]
    sys.path[0] = os.path.dirname(os.path.abspath(script))
    debugger = Debugger(stdin=debugger_in, stdout=debugger_out)
    debugger.use_rawinput = False
    status = 0
    try:
        debugger._run(pdb._ScriptTarget(script)) if hasattr(pdb, "_ScriptTarget") else debugger._runscript(script)
    except SystemExit as exit:
        code = exit.code
        if code is None:
            status = 0
        elif isinstance(code, int):
            status = code
        else:
            print(code, file=sys.stderr)
            status = 1
    except Exception as error:
        traceback.print_exc()
        debugger_out.write("Uncaught exception: %s: %s\n" % (type(error).__name__, error))
        status = 1
    sys.stdout.flush()
    sys.stderr.flush()
    # The exit line ends the run: the program's last output is to reach the console before it.
    try:
        termios.tcdrain(1)
    except termios.error:
        pass
    time.sleep(0.3)
    debugger_out.write("Program exited with status %d.\n" % status)
    debugger_out.flush()
    os._exit(status)


if __name__ == "__main__":
    # The script runs in __main__'s namespace, which pdb empties first: this code lives in a module of its own.
    import qvpdb

    qvpdb.main()
