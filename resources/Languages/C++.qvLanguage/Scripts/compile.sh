#!/bin/bash
# Compiles the file being run, with the local sources its headers belong to, and prints the program's
# path as the last line; the run command starts it. Compiler flags arrive as arguments.
out="${QV_SUGGESTED_OUTPUT_FILE:-${QV_TMPDIR:-${TMPDIR:-/tmp}}/${filename%.*}}"
sources=("$filename")
# hedrix answers the sources as one ":"-joined line.
if command -v hedrix >/dev/null 2>&1 && found=$(hedrix --emit-absolute-paths "$filename") && [[ -n $found ]]; then
    IFS=: read -r -a sources <<<"$found"
fi
c++ -std=c++20 -Wall -g -O0 -o "$out" "${sources[@]}" "$@" && echo "$out"
