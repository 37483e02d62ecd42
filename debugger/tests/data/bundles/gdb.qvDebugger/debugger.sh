#!/bin/bash
# A small gdb bundle for the tests: C programs compiled beside the debugged file (its name without the
# extension). "where" is gdb's "bt" followed by "frame", whose "#n" names the selected frame; "variables"
# lists the locals down to the depth asked.
here=$(cd "$(dirname "$0")" && pwd)
case "$1" in
  prompt-pattern) echo '^\(gdb\) $' ;;
  termination-pattern) echo '^\[Inferior 1 \(process \d+\) exited (?:normally|with code (\d+))\]' ;;
  options) echo 'prompt_indicates_paused=1' ;;
  launch) echo run ;;
  continue) echo continue ;;
  step-over) echo next ;;
  step-in) echo step ;;
  step-out) echo finish ;;
  where) echo qv-where ;;
  where-parse) exec python3 "$here/parse.py" where ;;
  variables) echo "qv-locals ${2:-0}" ;;
  variables-parse) exec python3 "$here/parse.py" variables ;;
  select-frame) echo "frame $2" ;;
  breakpoint-set) if [ "$4" = 1 ]; then echo "tbreak $2:$3"; else echo "break $2:$3"; fi ;;
  breakpoint-clear) echo "clear $2:$3" ;;
  debugger-server) exec sleep 600 ;;
  debugger-client) exec gdb -q -nx -iex 'set debuginfod enabled off' -ex 'set pagination off' -ex 'set confirm off' \
                     -ex 'set width 0' -x "$here/where.gdb" "${QV_FILE%.*}" ;;
esac
