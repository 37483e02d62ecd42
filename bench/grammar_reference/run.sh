#!/bin/sh
# Grammar reference check and throughput comparison.
#
# Installs vscode-textmate, vscode-oniguruma and tm-grammars with npm into <build>/grammar-reference
# (never into the repository), tokenizes a corpus of real source files with our engine (qv_grammar_tool)
# and with vscode-textmate over the same grammars, lists every difference of scope paths, and measures
# both engines on a 250 KB JavaScript file, an 80 KB minified one and a 10,000-line C++ file, plus the
# bytes per character the scopes of a 100,000-line C++ file hold.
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

# ---- Corpus: real source files, cut or repeated to the sizes asked for ----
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

# ---- Reference check ----
echo "Reference check (differing lines / lines):"
total=0
for pair in source.js:large.js source.js:minified.js source.cpp:10k.cpp source.python:decoder.py \
            source.shell:setup.sh source.json:package.json text.html.markdown:readme.md; do
    scope=${pair%%:*}
    file=${pair#*:}
    injections=$($reference injections "$scope" x)
    QV_GRAMMAR_INJECTIONS="$injections" "$tool" "$grammars" tokens "$scope" "$corpus/$file" > "$work/diffs/$file.ours" 2>/dev/null
    $reference tokens "$scope" "$corpus/$file" > "$work/diffs/$file.reference"
    diff "$work/diffs/$file.reference" "$work/diffs/$file.ours" > "$work/diffs/$file.diff" || true
    lines=$(wc -l < "$corpus/$file")
    differing=$(grep '^[<>]' "$work/diffs/$file.diff" | cut -c3- | cut -f1 | sort -un | wc -l)
    total=$((total + differing))
    printf '  %-22s %-14s %6s / %s\n' "$scope" "$file" "$differing" "$lines"
done
echo "  differences in full: $work/diffs/*.diff"

# ---- Throughput and memory ----
echo "Throughput (MB/s, whole file; ours in one parse, the reference line by line):"
for pair in source.js:large.js source.js:minified.js source.cpp:10k.cpp; do
    scope=${pair%%:*}
    file=${pair#*:}
    ours=$("$tool" "$grammars" time "$scope" "$corpus/$file" 5 2>/dev/null)
    theirs=$($reference time "$scope" "$corpus/$file" 5)
    printf '  %-14s ours %-44s vscode-textmate %s\n' "$file" "$ours" "$theirs"
done
echo "Memory of the scopes of a 100,000-line C++ file:"
printf '  %s\n' "$("$tool" "$grammars" time source.cpp "$corpus/100k.cpp" 1 2>/dev/null)"
[ "$total" -eq 0 ]
