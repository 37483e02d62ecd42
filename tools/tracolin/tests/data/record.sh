#!/usr/bin/env bash
# Records the real debugger transcripts that the tracolin tests read. Run from anywhere; it writes next to
# itself. Needs jdb (openjdk-17-jdk-headless), perl and node 20. The commands fed to each debugger are below;
# addresses and ids in the output differ from run to run, which the tests do not depend on.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ---- jdb: a packaged class, three calls deep, stopped in the innermost. ----
mkdir -p "$work/jdb/com/acme"
cat > "$work/jdb/com/acme/Main.java" <<'EOF'
package com.acme;

public class Main {
    private final String label = "box";

    static int inner(String who, int depth) {
        String text = "Hello\n" + who;
        int[] nums = {1, 2, 3};
        Main box = new Main();
        return text.length() + nums.length + depth + box.label.length();
    }

    static int middle(String who) {
        return inner(who, 2);
    }

    public static void main(String[] args) {
        System.out.println(middle("World"));
    }
}
EOF
(
    cd "$work/jdb"
    javac -g -d classes com/acme/Main.java
    { echo "stop at com.acme.Main:10"; sleep 2; echo run; sleep 3
      echo where; sleep 1; echo "where all"; sleep 1; echo locals; sleep 1
      echo "up 2"; sleep 1; echo where; sleep 1; echo locals; sleep 1
      echo cont; sleep 2; } | jdb -sourcepath . -classpath classes com.acme.Main > "$out/jdb-session.txt" 2>&1
)
# The debugger script hands tracolin the text between two prompts ("main[1] "): split the session there.
python3 - "$out" <<'EOF'
import re, sys
out = sys.argv[1]
text = open(f"{out}/jdb-session.txt").read()
chunks = re.split(r"main\[\d+\] ", text)[1:]
# chunks: where, where all, locals, (up 2), where, locals
names = ["jdb-where.txt", "jdb-where-all.txt", "jdb-locals.txt", None, "jdb-where-up2.txt", "jdb-locals-up2.txt"]
for name, chunk in zip(names, chunks):
    if name:
        open(f"{out}/{name}", "w").write(chunk)
EOF

# ---- perl -d: T (stack trace) and V dumps of package variables. ----
mkdir -p "$work/perl"
cat > "$work/perl/greet.pl" <<'EOF'
use strict;
use warnings;

our ($scalar, @list, %hash, $ref, $long, $empty, $crlf);

sub inner {
    my ($who, $n) = @_;
    $scalar = "Hi $who";
    @list = (1, 'two', [3, 4]);
    %hash = (name => 'Ann', langs => ['perl', 'c'], nested => { deep => 1 }, "it's" => "a \"q\"");
    $ref = \%hash;
    $long = 'x' x 1501;
    $empty = '';
    $crlf = "one\r\ntwo";
    return $n + 1;
}

sub outer {
    my ($who) = @_;
    return inner($who, 2);
}

print outer('World'), "\n";
EOF
(
    cd "$work/perl"
    { echo "b 15"; echo c; echo T; echo "V main scalar list hash ref long empty crlf"; echo q; } |
        PERLDB_OPTS="ornaments=''" perl -d greet.pl > "$out/perl-session.txt" 2>&1 || true
)
python3 - "$out" <<'EOF'
import re, sys
out = sys.argv[1]
text = open(f"{out}/perl-session.txt").read()
chunks = re.split(r"  DB<\d+> ", text)
# chunks[2] is the position line printed after "c"; chunks[3] the T output; chunks[4] the V dump.
open(f"{out}/perl-where.txt", "w").write(chunks[2] + chunks[3])
open(f"{out}/perl-variables.txt", "w").write(chunks[4])
EOF

# ---- perl -d under a pseudo-terminal, as the debugger script runs it: CRLF line ends, top-level references,
# empty references, anonymous subs (one compiled by a string eval) and a Latin-1 byte. ----
cat > "$work/perl/counter.pl" <<'EOF'
use strict;
use warnings;

package Counter;
sub new { my ($class, %args) = @_; return bless { count => 0, label => 'x = y', %args }, $class; }

package main;

our ($self, $list, $map, $none, $nothing, $latin, $text);

my $work = sub {
    my ($n, $tag) = @_;
    $self = Counter->new(step => 2);
    $list = [1, [2, 3], []];
    $map = { 'k' => 'v = w' };
    $none = [];
    $nothing = {};
    $latin = "caf\xe9";
    $text = "two\nlines";
    return $n + 1;
};
my $relay = eval 'sub { return $work->(@_) }';

sub run { return $relay->(@_); }

print run(41, 'go'), "\n";
EOF
(
    cd "$work/perl"
    TERM=dumb PERLDB_OPTS="ornaments=''" python3 "$out/pty_run.py" 'DB<\d+> $' \
        'b 20' c T 'V main self list map none nothing latin text' q -- perl -d counter.pl > "$work/perl-pty.txt"
)
python3 - "$out" "$work/perl-pty.txt" <<'EOF'
import re, sys
out, session = sys.argv[1], sys.argv[2]
chunks = re.split(rb"  DB<\d+> ", open(session, "rb").read())
# Each chunk starts with the echo of the command typed at the prompt: drop that line.
answer = lambda chunk: chunk.split(b"\r\n", 1)[1]
open(f"{out}/perl-pty-where.txt", "wb").write(answer(chunks[2]) + answer(chunks[3]))
open(f"{out}/perl-pty-variables.txt", "wb").write(answer(chunks[4]))
EOF

# ---- bash 5.2: a variable listing as "set" and "declare -p" print it (bashdb shows variables in this form). ----
mkdir -p "$work/bash"
cat > "$work/bash/vars.sh" <<'EOF'
x="It's"
y=$'a\tb'
q="say \"hi\" \\ ok"
arr=(a "b c" $'d\ne')
declare -A h=([one]=1 ["two words"]=2 ["it's"]=3)
empty=
path=/usr/bin
long=$(printf 'z%.0s' {1..1501})
f() { :; }
if [[ $1 == set ]]; then set; else declare -p x y q arr h empty path; fi
EOF
(cd "$work/bash" && env -i HOME=/nonexistent /bin/bash --norc --noprofile vars.sh set > "$out/bash-set.txt")
(cd "$work/bash" && env -i HOME=/nonexistent /bin/bash --norc --noprofile vars.sh declare > "$out/bash-declare.txt")

# bash-own.sh (kept beside this script, since the parser reads the program being run) has variables of the names
# the debugger uses for its own locals. The listing is taken as the debugger takes it: with "set", from a
# function of the debugger (loaded before the program) that holds locals of such names.
(cd "$out" && env -i HOME=/nonexistent /bin/bash --norc --noprofile \
    -c 'listing() { local display=1 result=ok; set; }; source bash-own.sh' > "$out/bash-own-set.txt")

# ---- node 20: a pause through the built-in inspector module. ----
mkdir -p "$work/node"
cat > "$work/node/pause.js" <<'EOF'
const inspector = require('node:inspector');
const fs = require('node:fs');
const path = require('node:path');
const session = new inspector.Session();
session.connect();
const scripts = new Map();
session.on('Debugger.scriptParsed', ({ params }) => scripts.set(params.scriptId, params.url));
function properties(objectId) {
    let answer = null;
    session.post('Runtime.getProperties', { objectId, ownProperties: true }, (error, result) => { answer = result; });
    return answer ? answer.result : [];
}
// Items of the variables file: the descriptor's name and remote object, with the children of plain objects and
// arrays one level down (shouldRecurse marks an expanded item).
function item(descriptor, depth) {
    const value = { ...descriptor.value };
    if (value.type === 'object' && value.objectId && value.subtype !== 'null' && depth < 2
        && (value.subtype === undefined || value.subtype === 'array')) {
        value.value = properties(value.objectId).filter(d => d.value).map(d => item(d, depth + 1));
        value.shouldRecurse = true;
    }
    delete value.objectId;
    return { name: descriptor.name, kind: 'variable', priority: 0, value };
}
let pause = null;
let variables = null;
session.on('Debugger.paused', ({ params }) => {
    const frames = params.callFrames.map(f => ({ functionName: f.functionName, url: f.url, location: f.location }));
    // The text backtrace in the form of the command-line debugger's "bt".
    const text = params.callFrames.map((f, i) => {
        const url = f.url || scripts.get(f.location.scriptId) || '';
        const file = url.startsWith('file://') ? path.basename(new URL(url).pathname) : url;
        return `#${i} ${f.functionName || '(anonymous)'} ${file}:${f.location.lineNumber + 1}:${f.location.columnNumber}`;
    }).join('\n') + '\n';
    pause = 'backtrace:' + Buffer.from(JSON.stringify([frames, text])).toString('base64') + '\n';
    variables = properties(params.callFrames[0].scopeChain[0].object.objectId).map(d => item(d, 0));
    session.post('Debugger.resume');
});
session.post('Debugger.enable');

function inner(who, n) {
    const obj = { a: 1, path: 'x/y', list: [1, 'two'] };
    const list = [10, 20];
    const when = new Date(0);
    const re = /a+b/g;
    let nothing;
    const empty = null;
    const flag = false;
    const fn = function helper() {};
    debugger;
    return [obj, list, when, re, nothing, empty, flag, fn];
}
function outer(w) { return inner(w, 2); }
outer('World');
fs.writeFileSync(process.argv[2], pause);
fs.writeFileSync(process.argv[3], JSON.stringify(variables, null, 1));
EOF
node "$work/node/pause.js" "$out/node-pause.txt" "$out/node-variables.json"
echo "recorded into $out"
