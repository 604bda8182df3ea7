#!/bin/sh
# Compiling a nodelist with a whole kesp run, against the floor of bench/compile_floor.c
# (the list read, each line's keyword and number taken, the keys sorted with qsort and
# written) and against sqlite3 loading the same keys into a table keyed by zone, net
# and node; each pair timed in turn by bench/pair.py, the index files removed before
# every kesp run (untimed, as the database is before every sqlite3 run) so that each
# one compiles. Each timed command is one program started by the shell in its place
# (exec).
#
# usage: bench/compile_vs_sqlite.sh [KESP_BINARY] [NODES | LIST_FILE] [BASE_KESP] [RUNS]
#   NODES       a generated list of that many entries (default 50000)
#   LIST_FILE   a real nodelist instead (the keys for sqlite3 by bench/list_keys.py)
#   BASE_KESP   another kesp build: its index files must be byte for byte the same
set -eu
here=$(cd "$(dirname "$0")" && pwd)
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
kesp=$(absolute "${1:-$here/../build/kesp}")
list=${2:-50000}
base=${3:+$(absolute "$3")}
runs=${4:-5}
work=$(mktemp -d)
# The run's (empty) netmail pass begins with a sync of the netmail folder's file system,
# which would write the new index to disk inside the timed run: that sync is the pass's
# (bench/netmail_pass.sh times it), so the netmail folder is drive D:, on a memory file
# system when there is one, and the index is left in the cache as the floor's keys are.
# NETMAIL_ON_DISK=1 keeps it beside the index.
if [ -z "${NETMAIL_ON_DISK:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    mail=$(mktemp -d -p /dev/shm)
else
    mail=$(mktemp -d -p "$work")
fi
trap 'rm -rf "$work" "$mail"' EXIT

if [ -f "$list" ]; then
    cp "$list" "$work/NODELIST.001"
    python3 "$here/list_keys.py" "$work/NODELIST.001" "$work/keys.csv" 2:280/1
else
    python3 "$here/gen_nodelist.py" "$work/NODELIST.001" "$work/keys.csv" "$list"
fi
mkdir "$work/IDX"
cc -O2 -o "$work/compile_floor" "$here/compile_floor.c"
# The scratch folder is drive C: for the program, the netmail folder drive D:.
cat > "$work/KESP.CFG" <<'CFG'
node 2:280/1
netpath D:\
idxpath C:\IDX
logfile C:\KESP.LOG
nodelist C:\NODELIST
CFG

# kesp draws no screen without a terminal type.
unset TERM
clear_index="rm -f '$work'/IDX/*"
compile() {  # binary: one compiling run
    echo "cd '$work' && KESP_DRIVE_C='$work' KESP_DRIVE_D='$mail' exec '$1' '-cC:\\KESP.CFG'"
}
sqlite_load="sqlite3 '$work/nodes.db' 'CREATE TABLE node(zone INTEGER, net INTEGER, node INTEGER,
    list_index INTEGER, flags INTEGER, line INTEGER, PRIMARY KEY(zone, net, node)) WITHOUT ROWID;' \
    '.import --csv $work/keys.csv node'"

echo "$(grep -c . "$work/keys.csv") keys, $(wc -c < "$work/NODELIST.001") bytes of nodelist; netmail folder $mail"
python3 "$here/pair.py" -n "$runs" --label-a "kesp (compile, whole run)" --label-b "floor (parse, qsort, write)" \
    --prepare-a "$clear_index" --a "$(compile "$kesp")" --prepare-b "rm -f '$work/floor.keys'" \
    --b "exec '$work/compile_floor' '$work/NODELIST.001' '$work/floor.keys'"
python3 "$here/pair.py" -n "$runs" --label-a "kesp (compile, whole run)" --label-b "sqlite3 (load same keys)" \
    --prepare-a "$clear_index" --a "$(compile "$kesp")" --prepare-b "rm -f '$work/nodes.db'" --b "$sqlite_load"
grep -q "Nodelist Compiled" "$work/KESP.LOG" || { echo "kesp did not compile" >&2; exit 1; }
echo "index $(wc -c < "$work/IDX/KESP_NL.IDX") bytes, sqlite database $(wc -c < "$work/nodes.db") bytes"

if [ -n "$base" ]; then
    mkdir "$work/made"
    cp "$work"/IDX/* "$work/made/"
    sh -c "$clear_index; $(compile "$base")" > /dev/null 2>&1 </dev/null
    for f in KESP_NL.IDX KESP_ZN.IDX KESP_NL.AGE; do
        if cmp -s "$work/made/$f" "$work/IDX/$f"; then echo "$f: the same bytes as $base makes"
        else echo "$f: DIFFERS from what $base makes" >&2; exit 1; fi
    done
fi
