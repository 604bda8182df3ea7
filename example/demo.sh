#!/usr/bin/env bash
# Runs kesp on a scratch copy of the example node and shows what it did.
#
#   bash example/demo.sh build/kesp
#
# The copy lives in a fresh folder from mktemp -d; drive C: is mapped to it
# (KESP_DRIVE_C) and KESP names it, so kesp finds C:\KESP.CFG there. Without a
# terminal kesp draws nothing: its error and message boxes come out as lines on
# standard error, which the demo shows.
set -u

if [ $# -lt 1 ]; then
    echo "usage: bash example/demo.sh path/to/kesp" >&2
    exit 2
fi
example=$(cd "$(dirname "$0")" && pwd)
kesp=$1
case $kesp in /*) ;; *) kesp=$PWD/$kesp ;; esac
if [ ! -x "$kesp" ]; then
    echo "demo: no kesp program at $kesp (build it first with: make)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$example"/. "$work"/
rm -f "$work/demo.sh"
mkdir -p "$work/NETMAIL" "$work/INDEX" "$work/BADMAIL" "$work/NODELIST"

# Runs kesp in the copy with the demo's environment; the output goes to files.
run_kesp() {
    (cd "$work" && env -u KESP -u RA -u FD -u TZ -u KESPTZ KESP_DRIVE_C="$work" "$@" \
        "$kesp" >"$work/.stdout" 2>"$work/.stderr")
}

show() {
    sed 's/^/    /' "$1"
}

echo "== Kesp demo in $work"
echo
echo "-- 1. A run without a configuration file (expected to end with exit code 1)"
empty=$(mktemp -d)
(cd "$empty" && env -u KESP -u RA -u FD PATH=/nonexistent "$kesp" >/dev/null 2>"$work/.stderr")
code=$?
rm -rf "$empty"
show "$work/.stderr"
echo "    exit code $code"
echo

echo "-- 2. The example node: KESP=C:\\ (the copy)"
run_kesp KESP='C:\'
code=$?
if [ -s "$work/.stderr" ]; then
    echo "    boxes shown:"
    show "$work/.stderr"
fi
echo "    exit code $code"
echo

echo "-- The log"
if [ -f "$work/KESP.LOG" ]; then
    show "$work/KESP.LOG"
else
    echo "    (no log written: kesp.cfg names it, and this kesp does not read kesp.cfg yet)"
fi
echo

echo "== Summary"
echo "    netmail folder: $(ls "$work/NETMAIL" | wc -l) files; bad-mail folder: $(ls "$work/BADMAIL" | wc -l) files"
echo "    index folder: $(ls "$work/INDEX" | tr '\n' ' ')"
if [ "$code" -ne 0 ]; then
    echo "    The run of the example node did not complete (exit code $code); see the boxes above."
    exit 1
fi
echo "    The run of the example node completed (exit code 0)."
exit 0
