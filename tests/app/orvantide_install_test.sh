#!/bin/bash
# `cmake --install` puts the application in the desktop's menu: the program, its data files,
# a valid desktop entry that starts the installed program (also under a prefix with a blank),
# and the application's and the tray's icons in the hicolor theme.
set -u
build="${ORVANTIDE_BINARY_DIR:-$(dirname "$0")/../../build}"
if [ ! -x "$build/src/app/orvantide" ] || ! command -v desktop-file-validate >/dev/null; then
    echo "SKIP: orvantide or desktop-file-validate not available"
    exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for prefix in "$out/usr" "$out/my apps"; do
    cmake --install "$build" --prefix "$prefix" >"$out/install.log" 2>&1 || fail "install: $(tail -5 "$out/install.log")"
    entry="$prefix/share/applications/orvantide.desktop"
    [ -x "$prefix/bin/orvantide" ] || fail "no program in $prefix/bin"
    [ -f "$prefix/share/orvantide/audiodrivers_ORNX.json" ] || fail "no data files in share/orvantide"
    [ -e "$prefix/share/orvantide/linux" ] && fail "the desktop files went into the data folder"
    [ -f "$entry" ] || fail "no desktop entry"
    desktop-file-validate "$entry" >"$out/validate.log" 2>&1 || fail "invalid entry: $(cat "$out/validate.log")"
    grep -qx 'Name=Orvantide' "$entry" || fail "no name"
    grep -qx 'Icon=orvantide' "$entry" || fail "no icon"
    grep -qx 'Categories=AudioVideo;Video;Network;' "$entry" || fail "categories: $(grep Categories "$entry")"
    # The command the menu runs, unquoted as the desktop entry format says.
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    command=$(printf '%s' "$exec_line" | sed -e 's/^"\(.*\)"$/\1/' -e 's/\\\\\\\\/\\/g')
    [ "$command" = "$prefix/bin/orvantide" ] || fail "Exec=$exec_line does not start $prefix/bin/orvantide"
    for icon in apps/orvantide status/orvantide-tray status/orvantide-tray-active; do
        [ -s "$prefix/share/icons/hicolor/scalable/$icon.svg" ] || fail "no icon $icon"
    done
done
echo "PASS: program, data files, a valid desktop entry and the icons are installed"
