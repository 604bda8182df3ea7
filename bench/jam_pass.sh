#!/bin/sh
# A whole kesp pass over a generated JAM netmail base of MESSAGES new messages, against
# cp -r of the base's four files, timed in turn by bench/pair.py. Every message is
# handled (its Via line added to its text, its header appended and repointed), each
# under the base's lock of its own. The base is laid anew from an untouched copy
# before every timed run, and everything is synced first. With strace installed, the
# system calls of one pass are counted as well: those of a run over an empty base
# taken off, divided by the messages handled, and the syncs and lock calls apart.
#
# usage: bench/jam_pass.sh [KESP_BINARY] [MESSAGES] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kesp=$(cd "$(dirname "${1:-$here/../build/kesp}")" && pwd)/$(basename "${1:-kesp}")
messages=${2:-5000}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/index" "$work/nodelist" "$work/source" "$work/empty"
cat > "$work/kesp.cfg" <<'CFG'
node 2:280/1
name Joe_Sysop
jampath C:\NETMAIL\NETMAIL
idxpath C:\INDEX
logfile C:\KESP.LOG
nodelist C:\NODELIST\NODELIST.TXT
CFG
printf '%s\r\n' "Zone,2,Europe,Town,Zc,-Unpublished-,300,XA" \
    "Host,280,Net_280,Town,Nh,-Unpublished-,300,XA" \
    ",1,Node_One,Town,Joe_Sysop,-Unpublished-,300,XA" \
    ",2,Node_Two,Town,Ann_Second,-Unpublished-,300,XA" \
    ",3,Node_Three,Town,Tom_Third,-Unpublished-,300,XA" > "$work/nodelist/NODELIST.TXT"
python3 "$here/gen_jam.py" "$work/source/NETMAIL" "$messages"
python3 "$here/gen_jam.py" "$work/empty/NETMAIL" 0

run="cd '$work' && env -u TERM -u FD -u RA -u TZ -u KESPTZ KESP_DRIVE_C='$work' KESP='C:\\' '$kesp'"
lay="rm -rf '$work/NETMAIL' '$work/copy' && cp -a '$work/source' '$work/NETMAIL' && sync"
rm -rf "$work/NETMAIL" && cp -a "$work/empty" "$work/NETMAIL"
eval "$run" > /dev/null 2>&1 || true   # compiles the nodelist, outside the measurements

echo "== $messages messages, $(wc -c < "$work/source/NETMAIL.jhr") + $(wc -c < "$work/source/NETMAIL.jdt") bytes; $kesp"
echo "-- new-mail pass against cp -r of the four files"
python3 "$here/pair.py" -n "$runs" --label-a "kesp (all new)" --label-b "cp -r" \
    --prepare-a "$lay" --a "$run" --prepare-b "$lay" --b "cp -r '$work/source' '$work/copy'"

if command -v strace > /dev/null 2>&1; then
    echo "-- system calls (strace -c)"
    count() {  # file [call]: total calls of an strace -c summary, or of one call
        awk -v c="${2:-total}" '$NF == c { print (c == "total" ? $4 : $4) }' "$1"
    }
    rm -rf "$work/NETMAIL" && cp -a "$work/empty" "$work/NETMAIL"
    (cd "$work" && env -u TERM -u FD -u RA -u TZ -u KESPTZ KESP_DRIVE_C="$work" KESP='C:\' \
        strace -f -c -o "$work/empty.strace" "$kesp" > /dev/null 2>&1) || true
    eval "$lay"
    (cd "$work" && env -u TERM -u FD -u RA -u TZ -u KESPTZ KESP_DRIVE_C="$work" KESP='C:\' \
        strace -f -c -o "$work/pass.strace" "$kesp" > /dev/null 2>&1) || true
    empty=$(count "$work/empty.strace")
    pass=$(count "$work/pass.strace")
    awk -v p="$pass" -v e="$empty" -v n="$messages" \
        'BEGIN { printf "empty base %u calls; pass %u calls: %.2f per message\n", e, p, (p - e) / n }'
    awk -v n="$messages" 'NF >= 5 && $1 ~ /^[0-9.]+$/ && $NF != "total" {
        printf "  %-16s %7.2f\n", $NF, $4 / n }' "$work/pass.strace" | sort -k2 -rn | head -20
fi
