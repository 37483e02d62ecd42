#!/bin/bash
# Compiles the file being run and prints the program's path as the last line; the run command starts it.
# Compiler flags arrive as arguments.
# A name that begins with "-" would be read as an option.
[[ $filename == -* ]] && filename="./$filename"
# What the script writes goes only into QV_TMPDIR, and only when that is a private folder of this user.
# shellcheck source=SCRIPTDIR/../../../Developer/language_scripts.sh
. "${QV_DEVELOPER_DIR:?the program sets QV_DEVELOPER_DIR}/language_scripts.sh" || exit 1
out=$(compiled_output_file) || exit 1
rustc -g --edition 2021 -o "$out" "$filename" "$@" && echo "$out"
