# The commands that debugger.sh answers "where" and "variables" with.
define qv-where
  bt
  frame
end
document qv-where
The stack, then the selected frame.
end

define qv-variables
  echo qv-depth $arg0\n
  echo qv-args\n
  info args
  echo qv-locals\n
  info locals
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
end

python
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
