#!/usr/bin/env bash
# Runs kesp on a scratch copy of the example node and shows what it did.
#
#   bash example/demo.sh build/kesp [FOLDER]
#
# The node is copied into FOLDER (which must not exist yet; it is kept) or into a
# fresh folder from mktemp -d (removed at the end). make_messages.py writes the
# netmail folder and the RemoteAccess files into the copy. Drive C: is mapped to
# the copy (KESP_DRIVE_C) and KESP names it, so kesp reads C:\KESP.CFG there;
# -rC:\RA points it at the RemoteAccess folder. Without a terminal kesp draws
# nothing: its error and message boxes come out as lines on standard error.
#
# Then kesp runs a second time, without new mail, to show that it passes over
# what it has done. The exit code is that of the first run (0 when it completed).
set -u

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: bash example/demo.sh path/to/kesp [FOLDER]" >&2
    exit 2
fi
example=$(cd "$(dirname "$0")" && pwd)
kesp=$1
case $kesp in /*) ;; *) kesp=$PWD/$kesp ;; esac
if [ ! -x "$kesp" ]; then
    echo "demo: no kesp program at $kesp (build it first with: make)" >&2
    exit 1
fi
if ! command -v python3 >/dev/null; then
    echo "demo: python3 is needed to write the example messages" >&2
    exit 1
fi

keep=
if [ $# -eq 2 ]; then
    keep=yes
    work=$2
    if [ -e "$work" ]; then
        echo "demo: $work exists already" >&2
        exit 1
    fi
    mkdir -p "$work" || exit 1
    work=$(cd "$work" && pwd)
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
cp -R "$example"/. "$work"/
rm -f "$work"/demo.sh "$work"/*.py
python3 "$example/make_messages.py" "$work" || exit 1
mkdir -p "$work/INDEX" "$work/BADMAIL"

# Runs kesp in the copy with the demo's environment; the output goes to files.
run_kesp() {
    (cd "$work" && env -u RA -u FD -u TZ -u KESPTZ -u KESP_CLOCK \
        KESP_DRIVE_C="$work" KESP='C:\' "$kesp" -rC:\\RA "$@" \
        >"$work/.stdout" 2>"$work/.stderr")
}

indent() {
    sed 's/^/    /'
}

show_boxes() {
    if [ -s "$work/.stderr" ]; then
        echo "    boxes shown:"
        indent <"$work/.stderr"
    fi
}

echo "== Kesp demo: the example node 2:280/1 in $work"
echo
echo "-- The netmail folder before the run, one message per behaviour:"
python3 "$example/make_messages.py" --list | indent
echo

echo "-- Run 1: kesp -rC:\\RA"
run_kesp
code=$?
show_boxes
echo "    exit code $code"
echo
echo "-- The log of run 1 (C:\\KESP.LOG)"
if [ -f "$work/KESP.LOG" ]; then
    indent <"$work/KESP.LOG"
    cp "$work/KESP.LOG" "$work/.log1"
else
    echo "    (no log written)"
fi
echo
echo "-- The netmail folder after the run"
echo "   (number, from -> to as the header has them, attributes, first kludges, Kesp's tail lines)"
python3 "$example/show_messages.py" "$work/NETMAIL" | indent
echo
echo "-- The bad-mail folder (copies of the messages with a problem, as they came in)"
python3 "$example/show_messages.py" "$work/BADMAIL" 2 | indent
echo
echo "-- The index folder: $(ls "$work/INDEX" | tr '\n' ' ')"
echo

echo "-- Run 2: no new mail since run 1"
run_kesp
code2=$?
show_boxes
echo "    exit code $code2; what it added to the log:"
if [ -f "$work/.log1" ]; then
    tail -n +"$(( $(wc -l <"$work/.log1") + 1 ))" "$work/KESP.LOG" | indent
fi
echo "    (messages older than the marker NETMAIL/kesp.mrk are passed over, and those that"
echo "    carry our Via line are left alone: nothing changes)"
echo

if [ -n "${keep:-}" ]; then
    echo "-- The node stays in $work; to run kesp on it once more:"
    echo "    cd '$work' && KESP_DRIVE_C=\"\$PWD\" KESP='C:\\' '$kesp' -rC:\\\\RA"
    echo
fi
if [ "$code" -ne 0 ]; then
    echo "== The run of the example node did not complete (exit code $code); see the boxes above."
    exit 1
fi
echo "== The run of the example node completed (exit code 0)."
exit 0
