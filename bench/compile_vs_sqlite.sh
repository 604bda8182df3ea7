#!/bin/sh
# Compiling a generated nodelist with a whole kesp run, against sqlite3 loading the
# same keys into a table keyed by zone, net and node; both measured by /usr/bin/time.
#
# usage: bench/compile_vs_sqlite.sh [KESP_BINARY] [NODES]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kesp=${1:-$here/../build/kesp}
nodes=${2:-50000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/gen_nodelist.py" "$work/NODELIST.001" "$work/keys.csv" "$nodes"
mkdir "$work/NETMAIL"
# The scratch folder is drive C: for the program.
cat > "$work/KESP.CFG" <<'CFG'
node 2:280/1
netpath C:\NETMAIL
idxpath C:\
logfile C:\KESP.LOG
nodelist C:\NODELIST
CFG

measure() {  # label, command...
    label=$1; shift
    /usr/bin/time -v "$@" > "$work/out" 2> "$work/time" </dev/null || {
        cat "$work/out" "$work/time" >&2; echo "$label failed" >&2; exit 1; }
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
    user=$(sed -n 's/.*User time (seconds): //p' "$work/time")
    sys=$(sed -n 's/.*System time (seconds): //p' "$work/time")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
    printf '%-28s wall %8s  user %6s  sys %6s  peak RSS %7s kB\n' "$label" "$wall" "$user" "$sys" "$rss"
}

echo "$(grep -c . "$work/keys.csv") entries, $(wc -c < "$work/NODELIST.001") bytes of nodelist"
measure "kesp (compile, whole run)" env -u TERM KESP_DRIVE_C="$work" "$kesp" "-cC:\\KESP.CFG"
grep -q "Nodelist Compiled" "$work/KESP.LOG" || { echo "kesp did not compile" >&2; exit 1; }
measure "sqlite3 (load same keys)" sqlite3 "$work/nodes.db" \
    "CREATE TABLE node(zone INTEGER, net INTEGER, node INTEGER, list_index INTEGER,
                       flags INTEGER, line INTEGER, PRIMARY KEY(zone, net, node)) WITHOUT ROWID;" \
    ".import --csv $work/keys.csv node"
echo "index $(wc -c < "$work/KESP_NL.IDX") bytes, sqlite database $(wc -c < "$work/nodes.db") bytes"
