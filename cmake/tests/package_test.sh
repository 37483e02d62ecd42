#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks what it holds and its size, unpacks it into a
# throw-away root and starts the program from there.
# usage: package_test.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/quorvel_*.deb)
size=$(stat -c %s "$deb")
echo "package: $(basename "$deb"), $((size / 1024 / 1024)) MB"
if (( size > 60 * 1024 * 1024 )); then
    echo "the package is larger than 60 MB"; exit 1
fi

dpkg-deb -c "$deb" | awk '{ print $6 }' > "$work/contents"
missing=0
for entry in ./usr/bin/quorvel ./usr/bin/tracolin ./usr/bin/framlex ./usr/bin/hedrix ./usr/bin/sorbel \
             ./usr/lib/quorvel/quorvel-rendered-output.so \
             ./usr/share/quorvel/Defaults.plist ./usr/share/quorvel/KeyBindings/Default.qvBindings \
             ./usr/share/quorvel/Grammars.plist ./usr/share/quorvel/Help/index.html ./usr/share/quorvel/Attributions.txt \
             ./usr/share/applications/quorvel.desktop ./usr/share/mime/packages/quorvel.xml \
             ./usr/share/icons/hicolor/scalable/apps/quorvel.svg ./usr/share/icons/hicolor/48x48/apps/quorvel.png; do
    if ! grep -qxF "$entry" "$work/contents"; then
        echo "missing from the package: $entry"; missing=1
    fi
done
(( missing == 0 )) || exit 1

root="$work/root"
dpkg -x "$deb" "$root"
if readelf -S "$root/usr/bin/quorvel" | grep -q '\.debug_info'; then
    echo "the program is not stripped"; exit 1
fi

# Started from the unpacked root with a file, the program must still be running after a few seconds.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'print("hello")\n' > "$work/hello.py"
status=0
timeout 8 "$root/usr/bin/quorvel" "$work/hello.py" > "$work/run.log" 2>&1 || status=$?
if (( status != 124 )); then
    echo "the unpacked program ended with status $status:"; cat "$work/run.log"; exit 1
fi
echo "the unpacked program started"
