#!/bin/bash
# lldb for C and C++: the program built by the language's compile script ($compiler) runs under lldb
# with its standard streams on the run's own terminal. lldb shows its prompt while the program runs too,
# so the stack is asked at every prompt until it names a place. Stacks and variables go through framlex.
# The bundle's own helpers need only the standard library: the system's python runs them, not whatever
# python comes first on the PATH (a version manager's shim takes long to start, a virtual environment's
# python may be another version).
helper_python=/usr/bin/python3
[[ -x $helper_python ]] || helper_python=python3
operation=${1-}
shift
# lldb's Python module is found by the system's Python only.
export PATH="/usr/bin:$PATH"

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
    printf '%s/lldb_debug_%s.%s' "$dir" "$QV_RUNID" "$1"
}

# The server stands for the program's terminal: it publishes the run's terminal (or a FIFO it copies
# to the run's output) and waits until the run ends.
serve() {
    local published target
    published=$(exchange_file tty) || exit 57
    # Inside $( ) standard output is the substitution's pipe: the terminal is handed in on descriptor 3.
    if { target=$(tty <&3); } 3>&1; then
        :
    else
        target=$(exchange_file out) || exit 57
        rm -f -- "$target"
        mkfifo -m 600 -- "$target" || exit 57
    fi
    printf '%s\n' "$target" >"$published.tmp" && mv -f -- "$published.tmp" "$published"
    if [[ -p $target ]]; then
        cat -- "$target"
        rm -f -- "$target"
    fi
    exec sleep infinity
}

program_terminal() {
    local published target tries=0
    published=$(exchange_file tty) || return 1
    while [[ ! -f $published ]]; do
        ((tries++ < 200)) || { echo "The debug run's terminal never appeared" >&2; return 1; }
        sleep 0.05
    done
    IFS= read -r target <"$published"
    rm -f -- "$published"
    printf '%s' "$target"
}

# A word for lldb's command line, in double quotes; paths with characters that lldb would take as an
# expression (a backtick) or cannot quote are refused.
lldb_quoted() {
    if [[ $1 == *[\"\`\\]* ]]; then
        echo "lldb cannot be given the path $1" >&2
        return 1
    fi
    printf '"%s"' "$1"
}

# A variable's C expression from its path (the names of the levels, from the top).
expression() {
    "$helper_python" -c 'import json, sys
names = [str(level.get("name", "")) for level in json.loads(sys.argv[1]) if isinstance(level, dict)]
print("".join(("[%s]" % n if n.isdigit() else "." + n) if i else n for i, n in enumerate(names)))' "$1" 2>/dev/null
}

case "$operation" in
    prompt-pattern) echo '^\(lldb\) $' ;;
    termination-pattern) echo '^Process \d+ exited with status = (\d+) ' ;;
    message-pattern) echo '^Process \d+ stopped and restarted: .*$' ;;
    options) echo 'kill_child_processes=1,input_using_environment=1' ;;
    launch)
        # The run's terminal and input file are paths the editor made: no quote or backtick in them.
        terminal=$(program_terminal) || exit 57
        [[ $terminal == *[\"\`\\]* || ${QV_INPUT-} == *[\"\`\\]* ]] && exit 57
        # The program reads the run's input file, else the run's terminal; a FIFO standing in for the
        # terminal only carries output.
        input=${QV_INPUT:-$terminal}
        [[ -z ${QV_INPUT-} && ! -c $terminal ]] && input=/dev/null
        echo "process launch -i \"$input\" -o \"$terminal\" -e \"$terminal\""
        ;;
    continue) echo "process continue" ;;
    step-over) echo "thread step-over" ;;
    step-in) echo "thread step-in" ;;
    step-out) echo "thread step-out" ;;
    where) echo "thread backtrace" ;;
    # lldb stops the program for a moment at the dynamic loader's events and goes on by itself; a stack
    # asked in that moment names no place the program paused at, and the next prompt is asked again.
    where-parse)
        answer=$(cat)
        [[ $answer =~ (^|$'\n')\*\ thread\ [^$'\n']*stop\ reason\ =\ shared-library-event ]] && exit 0
        printf '%s\n' "$answer" | exec framlex --stack
        ;;
    variables) [[ ${1:-0} =~ ^[0-9]+$ ]] && echo "frame variable -T -s -D $((${1:-0} + 1))" ;;
    variables-parse) exec framlex --variables ;;
    select-frame) [[ ${1-} =~ ^[0-9]+$ ]] && echo "frame select $1" ;;
    breakpoint-set)
        [[ ${2-} =~ ^[0-9]+$ ]] || exit 0
        file=$(lldb_quoted "$1") || exit 0
        if [[ ${3-} == 1 ]]; then once=" --one-shot true"; else once=""; fi
        echo "breakpoint set --file $file --line $2$once"
        ;;
    breakpoint-list) echo "breakpoint list" ;;
    # lldb clears by a file's base name only: the breakpoints set at this path and line are deleted by
    # their numbers in the listing, and only without a listing by the base name.
    breakpoint-clear)
        [[ ${2-} =~ ^[0-9]+$ ]] || exit 0
        if [[ $# -ge 3 ]]; then
            numbers=()
            while IFS= read -r entry; do
                if [[ $entry =~ ^([0-9]+):\ file\ =\ \'(.*)\',\ line\ =\ ([0-9]+), && ${BASH_REMATCH[2]} == "$1" && ${BASH_REMATCH[3]} == "$2" ]]; then
                    numbers+=("${BASH_REMATCH[1]}")
                fi
            done <<<"$3"
            ((${#numbers[@]} > 0)) && echo "breakpoint delete ${numbers[*]}"
            exit 0
        fi
        file=$(lldb_quoted "${1##*/}") || exit 0
        echo "breakpoint clear --file $file --line $2"
        ;;
    print) echo "frame variable -T -- $(expression "${3-}")" ;;
    watch) echo "watchpoint set variable -- $(expression "${3-}")" ;;
    set) echo "expression -- $(expression "${4-}") = ${2-}" ;;
    debugger-server) serve ;;
    debugger-client)
        if [[ -z ${compiler-} || ! -x $compiler ]]; then
            echo "No program to debug: the language's compile script printed no program path" >&2
            exit 57
        fi
        exec lldb --no-lldbinit -o 'settings set auto-confirm true' -o 'settings set use-color false' \
            -o 'settings set stop-line-count-before 0' -o 'settings set stop-line-count-after 0' -- "$compiler" "$@"
        ;;
esac
