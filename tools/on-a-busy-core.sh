#!/usr/bin/env bash
# Runs a command on one core shared with busy loops, as a loaded CI machine runs it: the
# program's threads get a slice of the core now and then, so a test that waits for an earlier
# state than the one it checks fails here.
#   tools/on-a-busy-core.sh [-c CORE] [-n LOOPS] [-t SECONDS] COMMAND...
# Defaults: the last of the cores this script may run on (under `taskset -c 4-7`, core 7), 12
# loops, each bounded to an hour (they are killed when the command ends). The command's exit
# status is this script's.
set -u
# The allowed cores as the kernel lists them ("0-3,8,10-11"): the last number is the last core.
allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
core=${allowed##*[,-]}
[ -n "$core" ] || core=$(($(nproc) - 1))
loops=12
bound=3600
while getopts "c:n:t:" option; do
    case $option in
    c) core=$OPTARG ;;
    n) loops=$OPTARG ;;
    t) bound=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-c CORE] [-n LOOPS] [-t SECONDS] COMMAND..." >&2; exit 2; }

pids=()
stop() { [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null; }
trap stop EXIT
for ((i = 0; i < loops; ++i)); do
    taskset -c "$core" timeout "$bound" sh -c 'while :; do :; done' &
    pids+=($!)
done
taskset -c "$core" "$@"
