#!/bin/bash
# Transpiles the file being run to JavaScript and prints the script's path as the last line; the run
# command starts it with node. Type errors are shown, but the script still runs when it was written.
out="${QV_TMPDIR:-${TMPDIR:-/tmp}}/typescript-${QV_RUNID:-$$}"
mkdir -p "$out" || exit 1
js="$out/${filename%.*}.js"
rm -f "$js"
tsc --target es2020 --module commonjs --skipLibCheck --outDir "$out" "$@" "$filename"
status=$?
if [ -f "$js" ]; then
    echo "$js"
else
    exit "$status"
fi
