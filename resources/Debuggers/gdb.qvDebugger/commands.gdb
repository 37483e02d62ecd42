# The commands that debugger.sh answers "where" and "variables" with.

define qv-variables
  echo qv-depth $arg0\n
  echo qv-args\n
  info args
  echo qv-locals\n
  info locals
  qv-details
end
document qv-variables
The arguments and locals of the selected frame, listed to the given depth.
end

python
import gdb
import time

def _qv_exited(event):
    # gdb writes the exit code in octal; the run takes it in decimal.
    if hasattr(event, "exit_code"):
        # This line ends the run: the program's last output is to reach the console first.
        time.sleep(0.3)
        print("Program exited with status %d." % event.exit_code)

gdb.events.exited.connect(_qv_exited)

import signal as _qv_signals

# Why the program stopped last, when a signal stopped it: "SIGSEGV, Segmentation fault".
_qv_stop_reason = None

def _qv_stopped(event):
    global _qv_stop_reason
    _qv_stop_reason = None
    if isinstance(event, gdb.SignalEvent):
        name = event.stop_signal
        try:
            description = _qv_signals.strsignal(_qv_signals.Signals[name])
        except (KeyError, ValueError):
            description = None
        _qv_stop_reason = "%s, %s" % (name, description) if description else name

def _qv_continued(event):
    global _qv_stop_reason
    _qv_stop_reason = None

gdb.events.stop.connect(_qv_stopped)
gdb.events.cont.connect(_qv_continued)
end

python
import json


class _QvWhere(gdb.Command):
    """The stack as the editor's locations JSON: each frame's number, function, file and line (or
    library), and which frame is selected. Printed by gdb itself, so a stop needs no parsing program."""

    def __init__(self):
        super().__init__("qv-where", gdb.COMMAND_STACK)

    def invoke(self, argument, from_tty):
        frames = []
        try:
            frame, selected = gdb.newest_frame(), gdb.selected_frame()
        except gdb.error:
            frame = selected = None
        number = 0
        while frame is not None:
            entry = {"frame_number": number, "name": frame.name() or "??"}
            place = frame.find_sal()
            if place.symtab is not None:
                entry["file"], entry["line"] = place.symtab.fullname(), place.line
            else:
                library = gdb.solib_name(frame.pc())
                if library:
                    entry["file"] = library
            entry["current"] = frame == selected
            if number == 0 and _qv_stop_reason:
                entry["stop_reason"], entry["stop_type"] = _qv_stop_reason, "signal"
            frames.append(entry)
            frame = frame.older()
            number += 1
        print(json.dumps(frames))


_QvWhere()


class _QvDetails(gdb.Command):
    """One line "qv-details" and a JSON object: for each argument and local of the selected frame its
    type, and for a pointer to data (not to text, nothing, or code) that is not null the value it points
    to, as gdb prints it."""

    def __init__(self):
        super().__init__("qv-details", gdb.COMMAND_DATA)

    def invoke(self, argument, from_tty):
        details = {}
        try:
            frame = gdb.selected_frame()
            block = frame.block()
        except RuntimeError:
            block = None
        while block is not None:
            for symbol in block:
                if not (symbol.is_argument or symbol.is_variable) or symbol.name in details:
                    continue
                entry = {}
                try:
                    value = symbol.value(frame)
                    entry["type"] = str(value.type)
                    kind = value.type.strip_typedefs()
                    if kind.code == gdb.TYPE_CODE_PTR and int(value) != 0:
                        target = kind.target().strip_typedefs()
                        text = target.code == gdb.TYPE_CODE_INT and target.sizeof == 1
                        if target.code not in (gdb.TYPE_CODE_VOID, gdb.TYPE_CODE_FUNC) and not text:
                            entry["target"] = value.dereference().format_string()
                            entry["target_type"] = str(kind.target())
                except (RuntimeError, gdb.MemoryError):
                    pass
                details[symbol.name] = entry
            if block.function is not None:
                break
            block = block.superblock
        print("qv-details " + json.dumps(details))


_QvDetails()

_qv_breakpoints = {}

def qv_break(path, line, temporary):
    """A breakpoint at a line of a file, whatever characters the file's path holds."""
    qv_clear(path, line)
    _qv_breakpoints[(path, line)] = gdb.Breakpoint(source=path, line=line, temporary=temporary)

def qv_clear(path, line):
    breakpoint = _qv_breakpoints.pop((path, line), None)
    if breakpoint is not None and breakpoint.is_valid():
        breakpoint.delete()
end
