#!/bin/bash
# A small pdb bundle for the tests. pdb stops before the first line; the setup continues from there.
# "where" lists the oldest frame first and marks the selected one with "> "; the variables come as JSON
# from pdb itself, so "variables-parse" answers nothing and the raw output is read.
here=$(cd "$(dirname "$0")" && pwd)
case "$1" in
  prompt-pattern) echo '^\(Pdb\) $' ;;
  termination-pattern) echo '^The program finished and will be restarted$' ;;
  options) echo 'prompt_indicates_paused=1,setup_at_first_line=1' ;;
  launch|continue) echo continue ;;
  step-over) echo next ;;
  step-in) echo step ;;
  step-out) echo return ;;
  where) echo where ;;
  where-parse) exec python3 "$here/parse.py" ;;
  variables) echo "!print(__import__('json').dumps((lambda d: [{'name': k, 'type': type(v).__name__, 'value': [{'name': str(i), 'type': type(x).__name__, 'value': repr(x)} for i, x in (v.items() if isinstance(v, dict) else enumerate(v))] if isinstance(v, (list, tuple, dict)) else repr(v)} for k, v in d.items() if not k.startswith('__')])(locals())))" ;;
  variables-parse) ;;
  print) echo "p $2" ;;
  # pdb before Python 3.13 reads a frame's locals afresh on "where", which would lose the assignment:
  # it is written back to the frame at once.
  set) echo "!$2 = $3; __qv = getattr(__import__('ctypes').pythonapi, 'PyFrame_LocalsToFast', lambda *a: 0)(__import__('ctypes').py_object(__import__('sys')._getframe(1).f_locals['self'].curframe), __import__('ctypes').c_int(0))" ;;
  select-frame) if [ "$2" -gt "$4" ]; then echo "up $(($2 - $4))"; else echo "down $(($4 - $2))"; fi ;;
  breakpoint-set) if [ "$4" = 1 ]; then echo "tbreak $2:$3"; else echo "break $2:$3"; fi ;;
  breakpoint-clear) echo "clear $2:$3" ;;
  debugger-server) exec sleep 600 ;;
  debugger-client) exec python3 -m pdb "$QV_FILE" ;;
esac
