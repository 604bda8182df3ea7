#!/usr/bin/env bash
# A short run of every fuzz target over its seeds: fuzz/corpus/<name>/ for fuzz_<name>.
#
#   bash fuzz/smoke.sh build-fuzz/fuzz [RUNS]
#
# New inputs go to a scratch folder, so the seeds in the repository stay as they are.
# Each run's output is kept only when the target fails (a crash, a sanitizer report
# or an abort of one of its checks); then the script ends with exit code 1.
set -u
dir=$(cd "${1:?usage: smoke.sh FOLDER-OF-FUZZ-TARGETS [RUNS]}" && pwd) || exit 1
runs=${2:-2000}
source=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
found=0
for target in "$dir"/fuzz_*; do
    [ -x "$target" ] || continue
    found=1
    name=${target##*/fuzz_}
    seeds=()
    [ -d "$source/corpus/$name" ] && seeds=("$source/corpus/$name")
    mkdir -p "$scratch/$name"
    if (cd "$scratch" && "$target" -runs="$runs" -max_total_time=60 "$scratch/$name" "${seeds[@]}" \
            >"$scratch/$name.log" 2>&1); then
        echo "fuzz_$name: $runs runs clean (${#seeds[@]} seed folder)"
    else
        echo "fuzz_$name: FAILED; the end of its output:"
        grep -v '^Error: ' "$scratch/$name.log" | tail -n 40
        status=1
    fi
done
[ $found -eq 1 ] || { echo "smoke.sh: no fuzz targets in $dir"; exit 1; }
exit $status
