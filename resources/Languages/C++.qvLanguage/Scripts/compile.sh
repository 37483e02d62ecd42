#!/bin/bash
# Compiles the file being run, with the local sources its headers belong to, and prints the program's
# path as the last line; the run command starts it. Compiler flags arrive as arguments.
# A name that begins with "-" would be read as an option.
[[ $filename == -* ]] && filename="./$filename"
# What the script writes goes only into QV_TMPDIR, and only when that is a private folder of this user.
# shellcheck source=SCRIPTDIR/../../../Developer/language_scripts.sh
. "${QV_DEVELOPER_DIR:?the program sets QV_DEVELOPER_DIR}/language_scripts.sh" || exit 1
out=$(compiled_output_file) || exit 1
sources=("$filename")
# hedrix answers the sources as one ":"-joined line.
if command -v hedrix >/dev/null 2>&1 && found=$(hedrix --emit-absolute-paths "$filename") && [[ -n $found ]]; then
    IFS=: read -r -a sources <<<"$found"
fi
c++ -std=c++20 -Wall -g -O0 -o "$out" "${sources[@]}" "$@" && echo "$out"
