#!/bin/sh
# Grammar reference check and throughput comparison.
#
# Installs vscode-textmate, vscode-oniguruma and tm-grammars with npm into <build>/grammar-reference
# (never into the repository), tokenizes a corpus of real files with our engine (qv_grammar_tool) and
# with vscode-textmate over the same grammars, and prints one row per file: its size, the share of lines
# whose scope paths are identical in both, and the throughput of both engines in the same run. Files
# come from this repository, from the npm packages and from Debian packages; a Debian file that is not
# installed is listed as missing. Then the bytes per character the scopes of a 100,000-line C++ file
# hold. The exit status is 1 when our engine is slower than the reference on any file.
#
#   bench/grammar_reference/run.sh [build folder]     (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
work="$build/grammar-reference"
tool="$build/bin/qv_grammar_tool"
modules="$work/node_modules"
grammars="$modules/tm-grammars/grammars"
reference="node $here/reference.mjs $modules"

[ -x "$tool" ] || { echo "build qv_grammar_tool first: cmake --build $build --target qv_grammar_tool" >&2; exit 1; }
mkdir -p "$work/corpus" "$work/diffs"
if [ ! -d "$modules/vscode-textmate" ] || [ ! -d "$modules/tm-grammars" ] || [ ! -d "$modules/vscode-oniguruma" ]; then
    [ -f "$work/package.json" ] || echo '{"name": "grammar-reference", "private": true}' > "$work/package.json"
    (cd "$work" && npm install --no-audit --no-fund vscode-textmate vscode-oniguruma tm-grammars >/dev/null)
fi

# ---- Corpus: real files, cut or repeated to the sizes asked for ----
corpus="$work/corpus"
repeat_to_bytes() { # file bytes out
    : > "$3"
    while [ "$(wc -c < "$3")" -lt "$2" ]; do cat "$1" >> "$3"; done
    head -c "$2" "$3" > "$3.tmp" && mv "$3.tmp" "$3"
}
repeat_to_bytes "$modules/tm-grammars/index.js" 250000 "$corpus/large.js"
cat "$modules/vscode-textmate/release/main.js" "$modules/vscode-oniguruma/release/main.js" > "$corpus/minified.js"
(cd "$repo" && git ls-files '*.cpp' | sort | xargs cat) > "$corpus/all.cpp"
head -n 10000 "$corpus/all.cpp" > "$corpus/10k.cpp"
: > "$corpus/100k.cpp"
while [ "$(wc -l < "$corpus/100k.cpp")" -lt 100000 ]; do cat "$corpus/all.cpp" >> "$corpus/100k.cpp"; done
head -n 100000 "$corpus/100k.cpp" > "$corpus/100k.tmp" && mv "$corpus/100k.tmp" "$corpus/100k.cpp"
python=$(python3 -c 'import json.decoder as m; print(m.__file__)')
cp "$python" "$corpus/decoder.py"
cp "$repo/scripts/setup" "$corpus/setup.sh"
cp "$modules/tm-grammars/package.json" "$corpus/package.json"
cp "$repo/syntax/README.md" "$corpus/readme.md"
cp "$repo/resources/Help/index.html" "$corpus/help.html"
cp "$repo/.clang-format" "$corpus/clang-format.yaml"
# The largest grammar of the collection: one large JSON file that is always there.
cp "$(ls -S "$grammars"/*.json | head -n 1)" "$corpus/grammar.json"

# Files of Debian packages: copied when installed.
debian() { # file name in the corpus, candidates...
    name=$1
    shift
    rm -f "$corpus/$name"
    for candidate in "$@"; do
        if [ -f "$candidate" ]; then cp "$candidate" "$corpus/$name"; return; fi
    done
}
debian stdlib.h /usr/include/stdlib.h
debian Find.pm "$(perl -e 'require File::Find; print $INC{"File/Find.pm"}' 2>/dev/null || true)"
debian main.go /usr/share/doc/git/contrib/persistent-https/main.go
debian fs.html /usr/share/doc/nodejs/api/fs.html
debian style.css /usr/share/doc/nodejs/api/assets/style.css
debian iso_639-3.json /usr/share/iso-codes/json/iso_639-3.json
debian freedesktop.xml /usr/share/mime/packages/freedesktop.org.xml
debian Makefile /usr/lib/python3.11/config-3.11-x86_64-linux-gnu/Makefile
debian distroprefs.yml /usr/share/perl/5.36.0/CPAN/Kwalify/distroprefs.yml

# ---- One row per file: identical lines and throughput of both engines, in the same run ----
files="source.js:large.js source.js:minified.js source.cpp:10k.cpp source.c:stdlib.h source.python:decoder.py
       source.shell:setup.sh source.perl:Find.pm source.go:main.go text.html.basic:help.html text.html.basic:fs.html
       source.css:style.css source.json:package.json source.json:grammar.json source.json:iso_639-3.json
       text.xml:freedesktop.xml source.makefile:Makefile source.yaml:clang-format.yaml source.yaml:distroprefs.yml
       text.html.markdown:readme.md"
printf '%-20s %-18s %8s %7s %10s %10s %10s %7s\n' file scope KB lines identical "ours MB/s" "ref MB/s" ratio
all_lines=0
all_identical=0
slower=""
for pair in $files; do
    scope=${pair%%:*}
    file=${pair#*:}
    if [ ! -f "$corpus/$file" ]; then
        printf '%-20s %-18s missing (its Debian package is not installed)\n' "$file" "$scope"
        continue
    fi
    injections=$($reference injections "$scope" x)
    QV_GRAMMAR_INJECTIONS="$injections" "$tool" "$grammars" tokens "$scope" "$corpus/$file" > "$work/diffs/$file.ours" 2>/dev/null
    $reference tokens "$scope" "$corpus/$file" > "$work/diffs/$file.reference"
    diff "$work/diffs/$file.reference" "$work/diffs/$file.ours" > "$work/diffs/$file.diff" || true
    # Lines as both engines count them: a last line without a line feed is a line too.
    lines=$(awk 'END { print NR }' "$corpus/$file")
    differing=$(grep '^[<>]' "$work/diffs/$file.diff" | cut -c3- | cut -f1 | sort -un | wc -l)
    [ "$differing" -le "$lines" ] || lines=$differing
    all_lines=$((all_lines + lines))
    all_identical=$((all_identical + lines - differing))
    # Larger files are parsed fewer times, so that each figure takes a few seconds at most.
    bytes=$(wc -c < "$corpus/$file")
    repeat=$(( 1000000 / (bytes + 1) ))
    [ "$repeat" -ge 1 ] || repeat=1
    [ "$repeat" -le 20 ] || repeat=20
    ours=$(QV_GRAMMAR_INJECTIONS="$injections" "$tool" "$grammars" time "$scope" "$corpus/$file" "$repeat" 2>/dev/null | cut -d' ' -f1)
    theirs=$($reference time "$scope" "$corpus/$file" "$repeat" | cut -d' ' -f1)
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    awk -v a="$ours" -v b="$theirs" 'BEGIN { exit !(a < b) }' && slower="$slower $file"
    printf '%-20s %-18s %8d %7d %9.1f%% %10s %10s %6sx\n' "$file" "$scope" $((bytes / 1000)) "$lines" \
        "$(awk -v d="$differing" -v n="$lines" 'BEGIN { print 100 * (n - d) / n }')" "$ours" "$theirs" "$ratio"
done
printf 'identical lines over all files: %d of %d (%s%%)\n' "$all_identical" "$all_lines" \
    "$(awk -v i="$all_identical" -v n="$all_lines" 'BEGIN { printf "%.1f", 100 * i / n }')"
echo "differences in full: $work/diffs/*.diff"
echo "Memory of the scopes of a 100,000-line C++ file:"
printf '  %s\n' "$("$tool" "$grammars" time source.cpp "$corpus/100k.cpp" 1 2>/dev/null)"
if [ -n "$slower" ]; then
    echo "slower than the reference on:$slower"
    exit 1
fi
