#!/bin/bash
# gdb for C and C++: the program built by the language's compile script ($compiler) runs under gdb, on
# the run's own terminal, so its output and input are the console's. The stack is JSON already, printed
# by gdb's Python (commands.gdb); variables are gdb's "info args"/"info locals" text, turned into JSON by
# parse.py.
here=${QV_DEBUGGER_DIR:-$(cd "$(dirname "$0")" && pwd)}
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
    printf '%s/gdb_debug_%s.%s' "$dir" "$QV_RUNID" "$1"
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

# The terminal the server published, waited for up to 10 seconds.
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

# A Python string literal of the text (JSON's form is one), for gdb's Python commands.
python_string() {
    "$helper_python" -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"
}

# A word for the shell that gdb starts the program with, in single quotes.
shell_quoted() {
    printf "'%s'" "${1//\'/\'\\\'\'}"
}

case "$operation" in
    prompt-pattern) echo '^\(gdb\) $' ;;
    ignore-pattern) echo '^warning: GDB: Failed to set controlling terminal: .*$' ;;
    message-pattern) echo '^Program received signal .*$' ;;
    # A program ended by a signal ends the run with that signal, named in group 1.
    termination-pattern) echo '^(?:\[Inferior \d+ \(process \d+\) exited normally\]|Program (?:exited with status |terminated with signal )(\d+(?=\.$)|SIG[A-Z0-9]+(?=, )).*)$' ;;
    options) echo 'prompt_indicates_paused=1,kill_child_processes=1,input_using_environment=1' ;;
    launch)
        if [[ -n ${QV_INPUT-} ]]; then
            echo "run < $(shell_quoted "$QV_INPUT")"
        else
            echo run
        fi
        ;;
    continue) echo continue ;;
    step-over) echo next ;;
    step-in) echo step ;;
    step-out) echo finish ;;
    where) echo qv-where ;;
    # Nothing: the "where" answer is the JSON itself.
    where-parse) ;;
    variables) echo "qv-variables ${1:-0}" ;;
    variables-parse) exec "$helper_python" "$here/parse.py" variables ;;
    select-frame) [[ ${1-} =~ ^[0-9]+$ ]] && echo "frame $1" ;;
    breakpoint-set)
        [[ ${2-} =~ ^[0-9]+$ ]] || exit 0
        if [[ ${3-} == 1 ]]; then temporary=True; else temporary=False; fi
        echo "python qv_break($(python_string "$1"), $2, $temporary)"
        ;;
    breakpoint-clear)
        [[ ${2-} =~ ^[0-9]+$ ]] && echo "python qv_clear($(python_string "$1"), $2)"
        ;;
    print) echo "print $("$helper_python" "$here/parse.py" expression "${3-}")" ;;
    watch) echo "watch $("$helper_python" "$here/parse.py" expression "${3-}")" ;;
    set) echo "set var $("$helper_python" "$here/parse.py" expression "${4-}") = ${2-}" ;;
    debugger-server) serve ;;
    debugger-client)
        terminal=$(program_terminal) || exit 57
        if [[ -z ${compiler-} || ! -x $compiler ]]; then
            echo "No program to debug: the language's compile script printed no program path" >&2
            exit 57
        fi
        exec gdb -q --nx -iex 'set debuginfod enabled off' -ex 'set pagination off' -ex 'set confirm off' \
            -ex 'set width 0' -ex 'set print pretty on' -ex 'set print null-stop on' -ex 'set filename-display absolute' \
            -ex "set inferior-tty $terminal" -x "$here/commands.gdb" --args "$compiler" "$@"
        ;;
esac
