#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time, each on a scratch copy of its
# seed corpus (the repository's corpus is never written). Fails when a target finds a crash,
# a leak, a timeout or undefined behaviour; prints the execution count of each target.
#
# Usage: tools/run-fuzzers.sh BUILD_DIR SECONDS [LIBFUZZER_FLAG...]
set -euo pipefail

build_dir=${1:?usage: run-fuzzers.sh BUILD_DIR SECONDS [LIBFUZZER_FLAG...]}
seconds=${2:?usage: run-fuzzers.sh BUILD_DIR SECONDS [LIBFUZZER_FLAG...]}
shift 2
flags=("$@")
repo=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orbiscribe-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

mapfile -t targets < <(find "$build_dir/fuzz" -maxdepth 1 -type f -perm -u+x -name '*_fuzzer' \
    | sort)
if [ "${#targets[@]}" -eq 0 ]; then
    echo "run-fuzzers: no fuzz targets in $build_dir/fuzz" >&2
    exit 1
fi

status=0
for target in "${targets[@]}"; do
    name=$(basename "$target")
    work="$scratch/$name"
    mkdir -p "$work/corpus" "$work/artifacts"
    if [ -d "$repo/fuzz/corpus/$name" ]; then
        cp -R "$repo/fuzz/corpus/$name/." "$work/corpus/"
    fi
    if "$target" "${flags[@]}" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1; then
        executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
        echo "$name: ${executions:-unknown} executions in ${seconds} s, no finding"
    else
        status=1
        # Keep the failing inputs beside the build, where they can be replayed.
        kept="$build_dir/fuzz-findings/$name"
        mkdir -p "$kept"
        cp -R "$work/artifacts/." "$kept/"
        echo "$name: FAILED (inputs kept in $kept)"
        tail -n 40 "$work/log"
    fi
done
exit "$status"
