#!/bin/bash
# Compiles the file being run and prints the program's path as the last line; the run command starts it.
# Compiler flags arrive as arguments.
out="${QV_SUGGESTED_OUTPUT_FILE:-${QV_TMPDIR:-${TMPDIR:-/tmp}}/${filename%.*}}"
c++ -std=c++20 -Wall -g -o "$out" "$filename" "$@" && echo "$out"
