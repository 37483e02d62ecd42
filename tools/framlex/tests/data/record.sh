#!/bin/sh
# Records the lldb transcripts that the framlex tests read: compiles sample.c with -g, runs one
# batch lldb session over it and writes the output of each named command to <name>.txt beside
# this script; then the same for a backtrace through templates, an operator and a lambda in
# sample_templates.cpp, built by g++ and by clang++. Needs gcc, g++, clang++ and Debian's lldb
# (lldb-14). The tests only read the recorded files.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -g -O0 -o "$work/sample" "$here/sample.c"
g++ -g -O0 -std=c++17 -o "$work/templates_gcc" "$here/sample_templates.cpp"
clang++ -g -O0 -std=c++17 -o "$work/templates_clang" "$here/sample_templates.cpp"

# "# name" marks the next command; its output (up to the next prompt) goes to name.txt.
# lldb prints the stop of "run" and "finish" after the command's own echo, so these are
# recorded the same way.
PATH=/usr/bin:$PATH lldb -b -x \
  -o 'settings set auto-one-line-summaries false' \
  -o 'breakpoint set -n sum' \
  -o 'breakpoint set -f sample.c -l 26' \
  -o '# run_stop' -o 'run' \
  -o '# variables_pointer_children' -o 'frame variable -s -P 1' \
  -o '# bt_breakpoint' -o 'bt' \
  -o 'thread step-over' \
  -o '# bt_step_over' -o 'bt' \
  -o '# finish_return_value' -o 'finish' \
  -o '# variables_main' -o 'frame variable -s' \
  -o '# variables_static' -o 'target variable -s' \
  -o '# variable_pointer' -o 'frame variable -s where' \
  -o 'settings set target.max-children-count 2' \
  -o '# variables_truncated' -o 'frame variable -s values' \
  -o 'settings set target.max-children-count 256' \
  -o 'settings set auto-one-line-summaries true' \
  -o '# variables_one_line' -o 'frame variable -s' \
  "$work/sample" 2>/dev/null >"$work/session.txt"
for compiler in gcc clang; do
  PATH=/usr/bin:$PATH lldb -b -x -o 'breakpoint set -f sample_templates.cpp -l 8' -o run \
    -o "# bt_templates_$compiler" -o 'bt' "$work/templates_$compiler" 2>/dev/null >>"$work/session.txt"
done

awk -v dir="$here" '
  /^\(lldb\) # / { name = $3; armed = 1; next }
  /^\(lldb\) / {
    if (out != "") { close(out); out = "" }
    if (armed) { out = dir "/" name ".txt"; printf "" > out; armed = 0 }
    next
  }
  /^Process [0-9]+ (launched|resuming)/ { next }
  out != "" { print > out }
' "$work/session.txt"
