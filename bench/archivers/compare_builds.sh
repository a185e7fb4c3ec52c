#!/bin/sh
# The module benchmark of two builds, one after the other, rounds times over,
# so that both see the same load: before and after ratios against bsdtar in
# one run. Each build folder is a <build>/bin holding bench_archivers and the
# modules it loads (copy one aside before changing the code).
# Run: compare_builds.sh <before bin> <after bin> <work folder> <rounds> [row text]...
set -eu
before=$1
after=$2
work=$3
rounds=$4
shift 4
[ $# -gt 0 ] || set -- ""
round=1
while [ "$round" -le "$rounds" ]; do
    echo "== round $round, load: $(cut -d' ' -f1-3 /proc/loadavg)"
    for build in "$before" "$after"; do
        echo "-- $build"
        for rows in "$@"; do
            "$build/bench_archivers" "$work" "$rows" | grep -E ' s  '
        done
    done
    round=$((round + 1))
done
