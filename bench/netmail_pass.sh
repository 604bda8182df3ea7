#!/bin/sh
# Whole kesp runs over a generated netmail folder, each against the plain file tool that
# does the least work the run needs, timed in turn by bench/pair.py:
#
#   -f pass         kesp -f over MESSAGES messages       bench/pass_floor.c: every message
#                                                        opened, read, given 40 bytes, closed
#   -f pass         kesp -f over MESSAGES messages       cp -r of the same folder
#   new-mail pass   kesp over MESSAGES new messages      cp -r of the same folder
#   nothing new     kesp, every message older than the   find -newer of the marker
#                   marker
#   empty run       kesp over an empty netmail folder    true
#
# Each timed command is started by the shell as kesp is in a crontab line: the
# variables unset and set by the shell itself, and kesp in the shell's place (exec), so
# that no other program is started on the way. The message folder is laid anew from an untouched copy before every timed run (a -f
# run adds a Via line to every message, so repeated runs on one folder would grow it),
# and everything is synced first so that no run pays for another's write-back.
# With strace installed, the system calls of one -f pass are counted as well: those of
# the empty run taken off, divided by the messages handled.
#
# usage: bench/netmail_pass.sh [KESP_BINARY] [MESSAGES] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kesp=$(cd "$(dirname "${1:-$here/../build/kesp}")" && pwd)/$(basename "${1:-kesp}")
messages=${2:-5000}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/index" "$work/nodelist" "$work/empty"
cat > "$work/kesp.cfg" <<'CFG'
node 2:280/1
name Joe_Sysop
netpath C:\NETMAIL
idxpath C:\INDEX
logfile C:\KESP.LOG
nodelist C:\NODELIST\NODELIST.TXT
CFG
printf '%s\r\n' "Zone,2,Europe,Town,Zc,-Unpublished-,300,XA" \
    "Host,280,Net_280,Town,Nh,-Unpublished-,300,XA" \
    ",1,Node_One,Town,Joe_Sysop,-Unpublished-,300,XA" \
    ",2,Node_Two,Town,Ann_Second,-Unpublished-,300,XA" \
    ",3,Node_Three,Town,Tom_Third,-Unpublished-,300,XA" > "$work/nodelist/NODELIST.TXT"
# An hour old, so that a marker made now is newer than every message.
python3 "$here/gen_netmail.py" "$work/source" "$messages" 3600

cc -O2 -o "$work/pass_floor" "$here/pass_floor.c"
run="cd '$work' && unset TERM FD RA TZ KESPTZ && KESP_DRIVE_C='$work' KESP='C:\\' exec '$kesp'"
lay="rm -rf '$work/NETMAIL' '$work/copy' && cp -a '$work/source' '$work/NETMAIL' && sync"
(eval "$run") > /dev/null 2>&1 || true   # compiles the nodelist, outside the measurements
cp -r "$work/source" "$work/copy"

echo "== $messages messages of $(wc -c < "$work/source/1.msg") bytes; $kesp"
echo "-- -f pass against the floor (bench/pass_floor.c)"
python3 "$here/pair.py" -n "$runs" --label-a "kesp -f" --label-b "floor" \
    --prepare-a "$lay" --a "$run -f" --prepare-b "$lay" --b "exec '$work/pass_floor' '$work/NETMAIL'"
echo "-- -f pass against cp -r"
python3 "$here/pair.py" -n "$runs" --label-a "kesp -f" --label-b "cp -r" \
    --prepare-a "$lay" --a "$run -f" --prepare-b "$lay" --b "cp -r '$work/source' '$work/copy'"
echo "-- new-mail pass against cp -r"
python3 "$here/pair.py" -n "$runs" --label-a "kesp (all new)" --label-b "cp -r" \
    --prepare-a "$lay" --a "$run" --prepare-b "$lay" --b "cp -r '$work/source' '$work/copy'"

echo "-- nothing new against find -newer"
rm -rf "$work/NETMAIL" && cp -a "$work/source" "$work/NETMAIL" && : > "$work/NETMAIL/kesp.mrk" && sync
python3 "$here/pair.py" -n "$runs" --label-a "kesp (nothing new)" --label-b "find -newer" \
    --a "$run" --b "find '$work/NETMAIL' -newer '$work/NETMAIL/kesp.mrk'"

echo "-- empty run against true"
rm -rf "$work/NETMAIL" && mkdir "$work/NETMAIL"
python3 "$here/pair.py" -n "$runs" --label-a "kesp (empty folder)" --label-b "true" --a "$run" --b "true"

if command -v strace > /dev/null 2>&1; then
    echo "-- system calls (strace -c)"
    count() {  # file: total calls of an strace -c summary
        awk '$NF == "total" { print $4 }' "$1"
    }
    rm -rf "$work/NETMAIL" && mkdir "$work/NETMAIL"
    (eval "$run") > /dev/null 2>&1 || true
    (cd "$work" && env -u TERM -u FD -u RA -u TZ -u KESPTZ KESP_DRIVE_C="$work" KESP='C:\' \
        strace -f -c -o "$work/empty.strace" "$kesp" > /dev/null 2>&1) || true
    eval "$lay"
    (cd "$work" && env -u TERM -u FD -u RA -u TZ -u KESPTZ KESP_DRIVE_C="$work" KESP='C:\' \
        strace -f -c -o "$work/pass.strace" "$kesp" -f > /dev/null 2>&1) || true
    empty=$(count "$work/empty.strace")
    pass=$(count "$work/pass.strace")
    awk -v p="$pass" -v e="$empty" -v n="$messages" \
        'BEGIN { printf "empty run %u calls; -f pass %u calls: %.2f per message\n", e, p, (p - e) / n }'
    # Per call, per message (the calls of the empty run not taken off).
    awk -v n="$messages" 'NF >= 5 && $1 ~ /^[0-9.]+$/ && $NF != "total" {
        printf "  %-16s %7.2f\n", $NF, $4 / n }' "$work/pass.strace" | sort -k2 -rn | head -20
fi
