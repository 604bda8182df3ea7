#!/bin/sh
# The index engine against sqlite3 on the same 50,000 node keys: building the index
# (bench_btree, BM_BuildIndex) and sqlite3 loading the keys into a WITHOUT ROWID
# table whose primary key is zone, net, node; then the engine's searches.
#
# usage: bench/btree_vs_sqlite.sh [BENCH_BINARY] [ROUNDS]
#   BENCH_BINARY defaults to build-bench/bench/bench_btree (make bench builds it)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build-bench/bench/bench_btree}
rounds=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# zone,net,node,list_index,flags,offset in nodelist order: zones 1 to 4 of 12,500
# keys each, nets of up to 50 nodes (host first); the rule of generated_keys() in
# btree_bench.cpp.
awk 'BEGIN {
    offset = 0
    for (zone = 1; zone <= 4; zone++) {
        made = 0
        for (net = 100; made < 12500; net += 1 + net % 3) {
            nodes = 1 + (net * 7 + zone * 13) % 50
            for (node = 0; node < nodes && made < 12500; node++) {
                printf "%u,%u,%u,0,0,%u\n", zone, net, node, offset
                offset += 40 + node % 23
                made++
            }
        }
    }
}' > "$work/keys.csv"
echo "$(wc -l < "$work/keys.csv") keys"

now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1000000 }'; }

best=""
i=0
while [ "$i" -lt "$rounds" ]; do
    rm -f "$work/nodes.db"
    start=$(now_ms)
    sqlite3 "$work/nodes.db" \
        "CREATE TABLE node(zone INTEGER, net INTEGER, node INTEGER, list_index INTEGER,
                           flags INTEGER, line INTEGER, PRIMARY KEY(zone, net, node)) WITHOUT ROWID;" \
        ".import --csv $work/keys.csv node"
    end=$(now_ms)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
    echo "sqlite3 load, round $((i + 1)): $took ms"
    best=$(awk -v a="$best" -v b="$took" 'BEGIN { if (a == "" || b < a) print b; else print a }')
    i=$((i + 1))
done
rows=$(sqlite3 "$work/nodes.db" "SELECT count(*) FROM node;")
echo "sqlite3 load: best $best ms of $rounds ($rows rows, $(wc -c < "$work/nodes.db") bytes, process start included)"

KESP_BENCH_KEYS="$work/keys.csv" "$bench" --benchmark_repetitions="$rounds" \
    --benchmark_report_aggregates_only=true
