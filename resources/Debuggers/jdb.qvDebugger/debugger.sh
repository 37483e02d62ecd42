#!/bin/bash
# jdb for Java: the language's compile script builds the classes (javac -g) and a launcher beside them
# ($compiler). The run itself starts the program's virtual machine suspended, with the debugging agent on
# a loopback port of its own, on the run's terminal; jdb attaches to it. Stacks and variables go through
# "tracolin jdb".
# The bundle's own helpers need only the standard library: the system's python runs them, not whatever
# python comes first on the PATH (a version manager's shim takes long to start, a virtual environment's
# python may be another version).
helper_python=/usr/bin/python3
[[ -x $helper_python ]] || helper_python=python3
operation=${1-}
shift

# The run's exchange file with the given suffix, inside the private QV_TMPDIR only.
exchange_file() {
    local dir=${QV_TMPDIR-}
    if [[ -z $dir || -L $dir || ! -d $dir || ! -O $dir || $(stat -c %a "$dir") != 700 ]]; then
        echo "QV_TMPDIR is not a private folder of this user" >&2
        return 1
    fi
    if [[ ! ${QV_RUNID-} =~ ^[0-9]+$ ]]; then
        echo "QV_RUNID is not a run number" >&2
        return 1
    fi
    printf '%s/jdb_debug_%s.%s' "$dir" "$QV_RUNID" "$1"
}

classes_folder() {
    if [[ -z ${compiler-} || ! -f ${compiler%/*}/main-class ]]; then
        echo "No classes to debug: the language's compile script printed no launcher" >&2
        return 1
    fi
    printf '%s' "${compiler%/*}"
}

# The class whose code holds the given line of the given file, as jdb names it ("Outer$Inner"): the
# line tables of the compiled classes tell; without them, the class declared last before the line.
class_at() {
    local classes class=""
    local -a names=()
    if classes=$(classes_folder 2>/dev/null); then
        mapfile -t names < <(cd "$classes" && find . -name '*.class' | sed 's|^\./||; s|\.class$||; s|/|.|g')
    fi
    if ((${#names[@]})); then
        class=$(javap -l -cp "$classes" "${names[@]}" 2>/dev/null | awk -v want="$2" '
            /^([a-z]+ )*(class|interface|enum|record) / {
                for (i = 1; i <= NF; i++) if ($i ~ /^(class|interface|enum|record)$/) { name = $(i + 1); break }
                sub(/<.*/, "", name)
            }
            $1 == "line" && $2 == want ":" && found == "" { found = name }
            END { print found }')
    fi
    if [[ -z $class ]]; then
        class=$(sorbel --line "$2" "$1" 2>/dev/null) || class=""
    fi
    if [[ -z $class ]]; then
        class=${1##*/}
        class=${class%.*}
    fi
    printf '%s' "$class"
}

# The first line the virtual machine prints names the agent's port: it is published for jdb, not shown.
serve() {
    local classes main published first port
    classes=$(classes_folder) || exit 57
    IFS= read -r main <"$classes/main-class"
    published=$(exchange_file port) || exit 57
    set -o pipefail
    java -agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=127.0.0.1:0 -cp "$classes" "$main" "$@" |
        {
            IFS= read -r first
            port=${first##*: }
            if [[ $port =~ ^[0-9]+$ ]]; then
                printf '%s\n' "$port" >"$published.tmp" && mv -f -- "$published.tmp" "$published"
            else
                printf '%s\n' "$first"
            fi
            exec cat
        }
    exit "${PIPESTATUS[0]}"
}

agent_port() {
    local published port tries=0
    published=$(exchange_file port) || return 1
    while [[ ! -f $published ]]; do
        ((tries++ < 300)) || { echo "The program's virtual machine never opened its debugging port" >&2; return 1; }
        sleep 0.05
    done
    IFS= read -r port <"$published"
    rm -f -- "$published"
    [[ $port =~ ^[0-9]+$ ]] && printf '%s' "$port"
}

# A variable's Java expression from its path (the names of the levels, from the top).
expression() {
    "$helper_python" -c 'import json, sys
names = [str(level.get("name", "")) for level in json.loads(sys.argv[1]) if isinstance(level, dict)]
print("".join(("[%s]" % n if n.isdigit() else "." + n) if i else n for i, n in enumerate(names)))' "$1" 2>/dev/null
}

case "$operation" in
    prompt-pattern) printf '%s\n' '^[^\s>].*\[\d+\] $' ;;
    message-pattern) echo '^Exception occurred: .*$' ;;
    termination-pattern) echo '^The application exited$' ;;
    options) echo 'prompt_indicates_paused=1,kill_child_processes=1,termination_pattern_only_kills_client=1' ;;
    launch) echo run ;;
    continue) echo cont ;;
    step-over) echo next ;;
    step-in) echo step ;;
    step-out) echo "step up" ;;
    where) echo where ;;
    where-parse)
        # tracolin finds the sources below the current folder.
        cd "${QV_FILE%/*}" 2>/dev/null || true
        exec tracolin jdb where "${1-}"
        ;;
    variables) echo locals ;;
    variables-parse) exec tracolin jdb variables ;;
    select-frame)
        # jdb moves relative to its current frame.
        if [[ ${1-} =~ ^[0-9]+$ && ${3-} =~ ^[0-9]+$ ]]; then
            if ((${1} > ${3})); then echo "up $((${1} - ${3}))"; elif ((${1} < ${3})); then echo "down $((${3} - ${1}))"; fi
        fi
        ;;
    breakpoint-set | breakpoint-clear)
        [[ ${2-} =~ ^[0-9]+$ ]] || exit 0
        if [[ $operation == breakpoint-set ]]; then command="stop at"; else command="clear"; fi
        echo "$command $(class_at "$1" "$2"):$2"
        ;;
    print) echo "dump $(expression "${3-}")" ;;
    set) echo "set $(expression "${4-}") = ${2-}" ;;
    debugger-server) serve "$@" ;;
    debugger-client)
        port=$(agent_port) || exit 57
        exec jdb -attach "127.0.0.1:$port" -sourcepath "${QV_FILE%/*}"
        ;;
esac
