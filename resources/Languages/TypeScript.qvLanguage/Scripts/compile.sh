#!/bin/bash
# Transpiles the file being run to JavaScript and prints the script's path as the last line; the run
# command starts it with node. Type errors are shown, but the script still runs when it was written.
# A name that begins with "-" would be read as an option.
[[ $filename == -* ]] && filename="./$filename"
# What the script writes goes only into QV_TMPDIR, and only when that is a private folder of this user.
# shellcheck source=SCRIPTDIR/../../../Developer/language_scripts.sh
. "${QV_DEVELOPER_DIR:?the program sets QV_DEVELOPER_DIR}/language_scripts.sh" || exit 1
private_tmpdir || exit 1
out=$(mktemp -d "$QV_TMPDIR/typescript-XXXXXXXX") || exit 1
js="$out/${filename%.*}.js"
tsc --target es2020 --module commonjs --skipLibCheck --outDir "$out" "$@" "$filename"
status=$?
if [ -f "$js" ]; then
    echo "$js"
else
    exit "$status"
fi
