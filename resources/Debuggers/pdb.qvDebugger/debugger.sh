#!/bin/bash
# pdb for Python: qvpdb.py runs the script under pdb with the debugger on the debug terminal and the
# program on the run's own terminal (published by the server), so the program's output and input are
# the console's. Its own commands answer the stack and the variables as JSON lines, read back here.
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
    printf '%s/pdb_debug_%s.%s' "$dir" "$QV_RUNID" "$1"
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

# The command and one JSON argument (JSON has no line breaks, so it stays one command line).
json_command() {
    local name=$1
    shift
    printf '%s ' "$name"
    "$helper_python" -c 'import json, sys; print(json.dumps(sys.argv[1:]))' "$@"
}

case "$operation" in
    prompt-pattern) echo '^\(Pdb\) $' ;;
    termination-pattern) echo '^Program exited with status (\d+)\.$' ;;
    message-pattern) echo '^Uncaught exception: .*$' ;;
    options) echo 'prompt_indicates_paused=1,setup_at_first_line=1,kill_child_processes=1,input_using_environment=1' ;;
    launch | continue) echo continue ;;
    step-over) echo next ;;
    step-in) echo step ;;
    step-out) echo qv_out ;;
    where) echo qv_where ;;
    variables) echo "qv_variables ${1:-0}" ;;
    where-parse | variables-parse) sed -n 's/^qv-json://p' ;;
    select-frame) [[ ${1-} =~ ^[0-9]+$ ]] && echo "qv_frame $1" ;;
    breakpoint-set) json_command qv_break "${1-}" "${2-}" "${3-0}" ;;
    breakpoint-clear) json_command qv_clear "${1-}" "${2-}" ;;
    print) json_command qv_print "${3-}" ;;
    set) json_command qv_set "${4-}" "${2-}" ;;
    debugger-server) serve ;;
    debugger-client)
        terminal=$(program_terminal) || exit 57
        exec python3 -u "$here/qvpdb.py" "$terminal" "$QV_FILE" "$@"
        ;;
esac
