#!/bin/bash
# Compiles the file being run with debugging information into a class folder of its own, writes a
# launcher for its main class beside the classes and prints the launcher's path as the last line; the
# run command starts it. Compiler flags arrive as arguments.
filename="${filename:?the run names no file}"
# A name that begins with "-" would be read as an option.
[[ $filename == -* ]] && filename="./$filename"
# What the script writes goes only into QV_TMPDIR, and only when that is a private folder of this user.
# shellcheck source=SCRIPTDIR/../../../Developer/language_scripts.sh
. "${QV_DEVELOPER_DIR:?the program sets QV_DEVELOPER_DIR}/language_scripts.sh" || exit 1
private_tmpdir || exit 1
key=$(printf '%s' "$QV_FILE" | md5sum | cut -c1-16)
classes="$QV_TMPDIR/java_classes_$key"
rm -rf -- "$classes"
mkdir -m 700 -- "$classes" || exit 1

# The class that holds main: sorbel knows; without it, the first public class.
main=$(sorbel "$filename" 2>/dev/null) || main=""
if [[ -z $main ]]; then
    main=$(sed -n 's/^[[:space:]]*public[[:space:]]\{1,\}\(final[[:space:]]\{1,\}\)\{0,1\}class[[:space:]]\{1,\}\([A-Za-z_$][A-Za-z0-9_$]*\).*/\2/p' "$filename" | head -n 1)
fi
if [[ -z $main ]]; then
    main="${filename##*/}"
    main="${main%.*}"
fi

# javac wants a public class in a file of its name: a file named otherwise is compiled as a copy.
source="$filename"
simple="${main##*.}"
if [[ ${filename##*/} != "$simple.java" ]]; then
    mkdir -m 700 -- "$classes/source" || exit 1
    source="$classes/source/$simple.java"
    cp -- "$filename" "$source" || exit 1
fi
javac -g -encoding UTF-8 -d "$classes" "$@" "$source" || exit 1

launcher="$classes/run.sh"
printf '#!/bin/bash\nexec java -cp %q %q "$@"\n' "$classes" "$main" >"$launcher"
chmod 700 -- "$launcher"
printf '%s\n' "$main" >"$classes/main-class"
echo "$launcher"
