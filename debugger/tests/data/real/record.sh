#!/usr/bin/env bash
# Records small real debugger sessions for the table of real output in the debugger tests: each program
# pauses in a function called from the program's entry, and the debugger's answer to its "where" (and,
# where the bundle lists them, variables) command is kept as <debugger>-<command>.txt beside this script.
# Needs gdb, gcc, lldb (lldb-14), jdb and javac (openjdk 17), perl 5.36, node 20 and python3; a debugger
# that is missing is skipped with a note. Paths and addresses differ between runs; the tests read only
# file names, lines, functions and values.
set -uo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
bundles="$out/../bundles"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
have() { command -v "$1" >/dev/null 2>&1 || { echo "absent: $1" >&2; return 1; }; }
# The text between the line that ends with "$1" and the next line that ends with "$2" (or the end).
between() { awk -v from="$1" -v to="$2" 'index($0, to) && on { exit } on { print } index($0, from) { on = 1 }'; }

cat > "$work/area.c" <<'C'
#include <stdio.h>

struct point { int x; int y; };

int area(struct point corner, int scale)
{
    struct point doubled = { corner.x * 2, corner.y * 2 };
    int result = doubled.x * doubled.y * scale;
    return result;
}

int main(void)
{
    struct point p = { 3, 4 };
    int total = area(p, 2);
    printf("area %d\n", total);
    return 0;
}
C

# ---- gdb 13, as the gdb bundle asks: "qv-where" (bt, then frame) and "info locals". ----
if have gdb && have gcc; then
    gcc -g -O0 -o "$work/area" "$work/area.c"
    (cd "$work" && gdb -q -nx -batch -iex 'set debuginfod enabled off' -x "$bundles/gdb.qvDebugger/where.gdb" \
        -ex 'break area.c:9' -ex run -ex 'echo @@where\n' -ex qv-where -ex 'echo @@locals\n' -ex 'info locals' \
        -ex 'echo @@end\n' ./area > "$work/gdb.txt" 2>&1)
    between @@where @@locals < "$work/gdb.txt" > "$out/gdb-where.txt"
    between @@locals @@end < "$work/gdb.txt" > "$out/gdb-locals.txt"
fi

# ---- lldb 14: "bt" and "frame variable -s", as framlex reads them. ----
if have lldb && have gcc; then
    [ -x "$work/area" ] || gcc -g -O0 -o "$work/area" "$work/area.c"
    (cd "$work" && PATH=/usr/bin:$PATH lldb -b -x -o 'settings set auto-one-line-summaries false' \
        -o 'breakpoint set -f area.c -l 9' -o run -o 'bt' \
        -o 'frame variable -s' ./area > "$work/lldb.txt" 2>/dev/null)
    between '(lldb) bt' '(lldb) frame variable -s' < "$work/lldb.txt" > "$out/lldb-bt.txt"
    between '(lldb) frame variable -s' '@@none' < "$work/lldb.txt" > "$out/lldb-frame-variable.txt"
fi

# ---- jdb (openjdk 17): "where" and "locals" at a breakpoint in a method main calls. ----
if have jdb && have javac; then
    mkdir -p "$work/jdb"
    cat > "$work/jdb/Area.java" <<'J'
public class Area {
    static int area(int[] corner, int scale) {
        int[] doubled = { corner[0] * 2, corner[1] * 2 };
        int result = doubled[0] * doubled[1] * scale;
        return result;
    }

    public static void main(String[] args) {
        int total = area(new int[] { 3, 4 }, 2);
        System.out.println("area " + total);
    }
}
J
    (cd "$work/jdb" && javac -g Area.java &&
        { echo "stop at Area:5"; sleep 2; echo run; sleep 3; echo where; sleep 1; echo locals; sleep 1; echo cont; sleep 2; } |
        jdb -sourcepath . -classpath . Area > "$work/jdb.txt" 2>&1)
    python3 - "$work/jdb.txt" "$out" <<'P'
import re, sys
chunks = re.split(r"main\[\d+\] ", open(sys.argv[1]).read())[1:]
# chunks: where, locals, cont
open(sys.argv[2] + "/jdb-where.txt", "w").write(chunks[0])
open(sys.argv[2] + "/jdb-locals.txt", "w").write(chunks[1])
P
fi

# ---- perl -d (5.36): "T" after the position line, and "V" of the package variables. ----
if have perl; then
    mkdir -p "$work/perl"
    cat > "$work/perl/area.pl" <<'P'
use strict;
use warnings;

our ($corner, @doubled, $result);

sub area {
    my ($point, $scale) = @_;
    $corner = { x => $point->[0], y => $point->[1] };
    @doubled = ($point->[0] * 2, $point->[1] * 2);
    $result = $doubled[0] * $doubled[1] * $scale;
    return $result;
}

print "area ", area([3, 4], 2), "\n";
P
    (cd "$work/perl" && { echo "b 11"; echo c; echo T; echo "V main corner doubled result"; echo q; } |
        PERLDB_OPTS="ornaments=''" perl -d area.pl > "$work/perl.txt" 2>&1)
    python3 - "$work/perl.txt" "$out" <<'P'
import re, sys
chunks = re.split(r"  DB<\d+> ", open(sys.argv[1]).read())
# chunks[2] is the position line printed after "c"; chunks[3] the T output; chunks[4] the V dump.
open(sys.argv[2] + "/perl-where.txt", "w").write(chunks[2] + chunks[3])
open(sys.argv[2] + "/perl-variables.txt", "w").write(chunks[4])
P
fi

# ---- node 20: the pause message, through the built-in inspector, as the node bundle prints it. ----
if have node; then
    mkdir -p "$work/node"
    cat > "$work/node/area.js" <<'N'
const inspector = require('node:inspector');
const fs = require('node:fs');
const path = require('node:path');
const session = new inspector.Session();
session.connect();
const scripts = new Map();
session.on('Debugger.scriptParsed', ({ params }) => scripts.set(params.scriptId, params.url));
let pause = null;
session.on('Debugger.paused', ({ params }) => {
    const urlOf = f => f.url || scripts.get(f.location.scriptId) || '';
    const frames = params.callFrames.map(f => ({ functionName: f.functionName, url: urlOf(f), location: f.location }));
    const text = params.callFrames.map((f, i) => {
        const url = urlOf(f);
        const file = url.startsWith('file://') ? path.basename(new URL(url).pathname) : url;
        return `#${i} ${f.functionName || '(anonymous)'} ${file}:${f.location.lineNumber + 1}:${f.location.columnNumber}`;
    }).join('\n') + '\n';
    pause = 'backtrace:' + Buffer.from(JSON.stringify([frames, text])).toString('base64') + '\n';
    session.post('Debugger.resume');
});
session.post('Debugger.enable');

function area(corner, scale) {
    const doubled = [corner[0] * 2, corner[1] * 2];
    const result = doubled[0] * doubled[1] * scale;
    debugger;
    return result;
}
function main() { return area([3, 4], 2); }
main();
fs.writeFileSync(process.argv[2], pause);
N
    node "$work/node/area.js" "$out/node-pause.txt"
fi

# ---- pdb (python 3.11): "where", as the pdb bundle asks. ----
if have python3; then
    cat > "$work/area.py" <<'Y'
def area(corner, scale):
    doubled = [corner[0] * 2, corner[1] * 2]
    result = doubled[0] * doubled[1] * scale
    return result


def main():
    point = (3, 4)
    total = area(point, 2)
    print("area", total)


main()
Y
    (cd "$work" && printf 'break 4\ncontinue\nwhere\nquit\n' | python3 -m pdb area.py > "$work/pdb.txt" 2>&1)
    python3 - "$work/pdb.txt" "$out" <<'P'
import sys
chunks = open(sys.argv[1]).read().split("(Pdb) ")
# chunks: the first stop, the breakpoint, the stop at it, where
open(sys.argv[2] + "/pdb-where.txt", "w").write(chunks[3])
P
fi
echo "recorded into $out"
