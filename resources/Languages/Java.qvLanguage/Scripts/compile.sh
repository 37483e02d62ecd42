#!/bin/bash
# Compiles the file being run with debugging information into a class folder of its own, writes a
# launcher for its main class beside the classes and prints the launcher's path as the last line; the
# run command starts it. Compiler flags arrive as arguments.
filename="${filename:?the run names no file}"
base="${QV_TMPDIR:-${TMPDIR:-/tmp}}"
key=$(printf '%s' "$QV_FILE" | md5sum | cut -c1-16)
classes="$base/java_classes_$key"
rm -rf -- "$classes"
mkdir -m 700 -- "$classes" || exit 1
javac -g -encoding UTF-8 -d "$classes" "$@" "$filename" || exit 1
main=$(sorbel "$filename" 2>/dev/null) || main=""
if [[ -z $main ]]; then
    main="${filename##*/}"
    main="${main%.*}"
fi
launcher="$classes/run.sh"
printf '#!/bin/bash\nexec java -cp %q %q "$@"\n' "$classes" "$main" >"$launcher"
chmod 700 -- "$launcher"
printf '%s\n' "$main" >"$classes/main-class"
echo "$launcher"
