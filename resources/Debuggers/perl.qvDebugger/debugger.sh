#!/bin/bash
# The Perl debugger (perl -d): it talks on the debug terminal (its TTY option), while the program's
# output goes to the run's own terminal (published by the server) and its input comes from the run's
# input file or that terminal. Stacks and variables go through "tracolin perldebug"; the variables
# listing ("y") needs the PadWalker module.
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
    printf '%s/perl_debug_%s.%s' "$dir" "$QV_RUNID" "$1"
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

# A Perl string literal in single quotes.
perl_string() {
    local text=${1//\\/\\\\}
    printf "'%s'" "${text//\'/\\\'}"
}

# A variable's Perl expression from its path: "$h" then "->{key}" or "->[index]" per level (the
# debugger lists references, so members are reached through them).
expression() {
    "$helper_python" -c 'import json, sys
levels = [level for level in json.loads(sys.argv[1]) if isinstance(level, dict)]
text = str(levels[0].get("name", "")) if levels else ""
for level in levels[1:]:
    name = str(level.get("name", ""))
    if name.isdigit():
        text += "->[%s]" % name
    else:
        key = name[1:-1] if name[:1] in "\x27\"" and name[-1:] == name[:1] else name
        text += "->{\x27%s\x27}" % key.replace("\\", "\\\\").replace("\x27", "\\\x27")
print(text)' "$1" 2>/dev/null
}

case "$operation" in
    prompt-pattern) echo '^\s*DB<+\d+>+ $' ;;
    ignore-pattern) echo '^Debugged program terminated\.' ;;
    options) echo 'prompt_indicates_paused=1,setup_at_first_line=1,client_is_main_process=1,kill_child_processes=1,input_using_environment=1' ;;
    launch | continue) echo c ;;
    step-over) echo n ;;
    step-in) echo s ;;
    step-out) echo r ;;
    where) printf '.\nT\n' ;;
    where-parse) exec tracolin perldebug where ;;
    variables) echo y ;;
    variables-parse) exec tracolin perldebug variables ;;
    breakpoint-set)
        [[ ${2-} =~ ^[0-9]+$ ]] && echo "DB::break_on_filename_line($(perl_string "$1"), $2)"
        ;;
    breakpoint-clear)
        [[ ${2-} =~ ^[0-9]+$ ]] &&
            echo "{ local *DB::dbline = \$main::{'_<' . $(perl_string "$1")}; DB::delete_breakpoint($2) }"
        ;;
    print) echo "x $(expression "${3-}")" ;;
    watch) echo "w $(expression "${3-}")" ;;
    set) echo "$(expression "${4-}") = ${2-}" ;;
    debugger-server) serve ;;
    debugger-client)
        terminal=$(program_terminal) || exit 57
        # The program reads the run's input file, else the run's terminal; a FIFO standing in for the
        # terminal only carries output.
        input=${QV_INPUT:-$terminal}
        [[ -z ${QV_INPUT-} && ! -c $terminal ]] && input=/dev/null
        debug_terminal=$(tty) || exit 57
        export PERLDB_OPTS="TTY=$debug_terminal ornaments= pager=cat inhibit_exit=0"
        perl -d "$QV_FILE" "$@" <"$input" >"$terminal" 2>&1
        ;;
esac
