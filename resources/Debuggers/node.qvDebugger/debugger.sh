#!/bin/bash
# Node.js: the run starts the program with its inspector on a loopback port of its own, stopped before
# its first line, on the run's own terminal; qvnode.js attaches to it as the interactive debugger. Its
# stacks and variables go through "tracolin node" (the variables through a file of the run in QV_TMPDIR).
here=${QV_DEBUGGER_DIR:-$(cd "$(dirname "$0")" && pwd)}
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
    printf '%s/node_debug_%s.%s' "$dir" "$QV_RUNID" "$1"
}

# The inspector's address, from the first line it prints, is published for the client; its other
# notices are not the program's output.
inspector_notices() {
    local published=$1 line
    while IFS= read -r line; do
        case "$line" in
            "Debugger listening on ws://"*)
                printf '%s\n' "${line#Debugger listening on }" >"$published.tmp" && mv -f -- "$published.tmp" "$published"
                ;;
            "For help, see: https://nodejs.org/"* | "Debugger attached." | "Waiting for the debugger to disconnect...") ;;
            *) printf '%s\n' "$line" ;;
        esac
    done
}

serve() {
    local published
    published=$(exchange_file address) || exit 57
    node --inspect-brk=127.0.0.1:0 -- "$QV_FILE" "$@" 2> >(inspector_notices "$published" >&2)
    exit "$?"
}

inspector_address() {
    local published address tries=0
    published=$(exchange_file address) || return 1
    while [[ ! -f $published ]]; do
        ((tries++ < 300)) || { echo "The program's inspector never opened" >&2; return 1; }
        sleep 0.05
    done
    IFS= read -r address <"$published"
    rm -f -- "$published"
    [[ $address =~ ^ws://127\.0\.0\.1:[0-9]+/[A-Za-z0-9-]+$ ]] && printf '%s' "$address"
}

# The command and its arguments as one JSON array.
json_command() {
    local name=$1
    shift
    printf '%s ' "$name"
    node -e 'process.stdout.write(JSON.stringify(process.argv.slice(1)) + "\n")' -- "$@"
}

case "$operation" in
    prompt-pattern) echo '^\(node\) $' ;;
    termination-pattern) echo '^Program ended\.$' ;;
    options) echo 'prompt_indicates_paused=1,setup_at_first_line=1,termination_pattern_only_kills_client=1,kill_child_processes=1' ;;
    pause) echo pause ;;
    launch | continue) echo cont ;;
    step-over) echo next ;;
    step-in) echo step ;;
    step-out) echo out ;;
    where) echo where ;;
    where-parse) exec tracolin node where ;;
    variables) [[ ${1:-0} =~ ^[0-9]+$ ]] && echo "vars ${1:-0}" ;;
    variables-parse) exec tracolin node variables ;;
    select-frame) [[ ${1-} =~ ^[0-9]+$ ]] && echo "frame $1" ;;
    breakpoint-set)
        [[ ${2-} =~ ^[0-9]+$ ]] || exit 0
        printf 'break %s\n' "$(node -e 'process.stdout.write(JSON.stringify([process.argv[1], Number(process.argv[2]), Number(process.argv[3])]))' -- "$1" "$2" "${3:-0}")"
        ;;
    breakpoint-clear)
        [[ ${2-} =~ ^[0-9]+$ ]] || exit 0
        printf 'clear %s\n' "$(node -e 'process.stdout.write(JSON.stringify([process.argv[1], Number(process.argv[2])]))' -- "$1" "$2")"
        ;;
    print) json_command print "${1-}" ;;
    set) json_command set "${1-}" "${2-}" ;;
    debugger-server) serve "$@" ;;
    debugger-client)
        address=$(inspector_address) || exit 57
        exec node "$here/qvnode.js" "$address"
        ;;
esac
