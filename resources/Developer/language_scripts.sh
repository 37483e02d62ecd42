# shellcheck shell=bash
# Sourced by the shipped language scripts.

# Succeeds only when QV_TMPDIR is a private folder of this user: a real folder, not a symbolic link,
# owned by the user, mode 0700. Any other folder may be another user's, who could swap what a script
# writes there before it runs.
private_tmpdir() {
    local dir=${QV_TMPDIR-}
    if [[ -z $dir || -L $dir || ! -d $dir || ! -O $dir || $(stat -c %a -- "$dir") != 700 ]]; then
        echo "QV_TMPDIR is not a private folder of this user" >&2
        return 1
    fi
}

# Prints where a compiler writes the program of "$filename": QV_SUGGESTED_OUTPUT_FILE, else a fresh
# folder in QV_TMPDIR; a path inside QV_TMPDIR only while that is private.
compiled_output_file() {
    local out=${QV_SUGGESTED_OUTPUT_FILE-} name=${filename:?the run names no file}
    if [[ -z $out ]]; then
        private_tmpdir || return 1
        out=$(mktemp -d "$QV_TMPDIR/build-XXXXXXXX") || return 1
        out="$out/${name%.*}"
    elif [[ -n ${QV_TMPDIR-} && $out == "$QV_TMPDIR"/* ]]; then
        private_tmpdir || return 1
    fi
    printf '%s\n' "$out"
}
