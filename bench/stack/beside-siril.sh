#!/usr/bin/env bash
# The program's stack beside Siril's on the same frames and the same pinned cores.
#
#   bench/stack/beside-siril.sh [options] FRAMES_DIR...
#
# For each folder, REPEATS times, back to back: the stack bench (the program's batch pipeline,
# one process, quality measurement left out), then ../shared/bench/siril_stack.sh (convert,
# register, stack) with as many threads, both under `taskset -c CORES`. Prints each run's wall
# times and the ratio ours / Siril's, then the medians. The last repeat's stack and transforms
# are scored with ../shared/bench/score.py when the folder has a truth.json.
#
# Options:
#   -c CORES   cores to pin both to, as taskset takes them (default 0-3)
#   -r N       repeats per folder (default 3)
#   -b BUILD   build folder holding bench/stack/orbiscribe-stack-bench (default build)
#   -w WORK    scratch folder (default /tmp/orbiscribe-beside-siril)
#   -s DIR     the shared bench tools (default ../shared/bench from the project root)
#
# Needs siril-cli, /usr/bin/time, taskset, and python3 with numpy and cv2 for the scoring
# (Debian: apt-get install -y siril python3-numpy python3-opencv). Timings on a machine that
# other work shares are noisy: run ours and Siril back to back, repeat, and read the medians.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CORES=0-3 REPEATS=3 BUILD="$ROOT/build" WORK=/tmp/orbiscribe-beside-siril
SHARED="$ROOT/../shared/bench"
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit "${1:-0}"; }
while getopts "c:r:b:w:s:h" o; do
  case $o in
    c) CORES=$OPTARG ;; r) REPEATS=$OPTARG ;; b) BUILD=$(realpath "$OPTARG") ;;
    w) WORK=$OPTARG ;; s) SHARED=$(realpath "$OPTARG") ;; h) usage 0 ;; *) usage 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage 2
BENCH="$BUILD/bench/stack/orbiscribe-stack-bench"
[ -x "$BENCH" ] || { echo "no $BENCH: build the target orbiscribe-stack-bench" >&2; exit 1; }
[ -x "$SHARED/siril_stack.sh" ] || { echo "no $SHARED/siril_stack.sh (-s DIR)" >&2; exit 1; }
command -v siril-cli >/dev/null || { echo "siril-cli not found (apt-get install siril)" >&2; exit 1; }
THREADS=$(taskset -c "$CORES" nproc)
PY=python3
"$PY" -c 'import numpy, cv2' 2>/dev/null || PY=/usr/bin/python3
mkdir -p "$WORK"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "cores $CORES ($THREADS threads each), $REPEATS repeats, $(nproc) cores on the machine," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
for frames in "$@"; do
  frames=$(realpath "$frames")
  name=$(basename "$frames")
  ours_all=() siril_all=()
  for ((run = 1; run <= REPEATS; run++)); do
    # Ours: the whole process, start-up included; the truth is not read, so no quality pass.
    /usr/bin/time -f %e -o "$WORK/ours.time" taskset -c "$CORES" "$BENCH" "$frames" \
      --threads "$THREADS" --out "$WORK/$name-ours.tif" --json "$WORK/$name-ours.json" \
      --truth "$WORK/no-truth.json" > "$WORK/$name-ours.log"
    ours=$(tail -n 1 "$WORK/ours.time")
    taskset -c "$CORES" "$SHARED/siril_stack.sh" -n -t "$THREADS" "$frames" "$WORK/$name-siril" \
      > "$WORK/$name-siril.log"
    siril=$("$PY" -c 'import json, sys; print(json.load(open(sys.argv[1]))["wall_s"]["total"])' \
      "$WORK/$name-siril/summary.json")
    ours_all+=("$ours") siril_all+=("$siril")
    printf '%-10s run %d: ours %6.2f s, Siril %6.2f s, ratio %.2f (load %s)\n' "$name" "$run" \
      "$ours" "$siril" "$(awk -v a="$ours" -v b="$siril" 'BEGIN { print a / b }')" \
      "$(cut -d' ' -f1 /proc/loadavg)"
  done
  ours_median=$(printf '%s\n' "${ours_all[@]}" | median)
  siril_median=$(printf '%s\n' "${siril_all[@]}" | median)
  printf '%-10s median: ours %6.2f s, Siril %6.2f s, ratio %.2f\n' "$name" "$ours_median" \
    "$siril_median" "$(awk -v a="$ours_median" -v b="$siril_median" 'BEGIN { print a / b }')"
  grep -E '^(load|CPU|step|peak)' "$WORK/$name-ours.log" | sed "s/^/$name ours: /"
  if [ -f "$frames/truth.json" ]; then
    reference=$("$PY" -c 'import json, sys; print(json.load(open(sys.argv[1]))["stack_reference"])' \
      "$WORK/$name-ours.json")
    "$PY" "$SHARED/score.py" "$frames/truth.json" -q --transforms "$WORK/$name-ours.json" \
      --stack "$WORK/$name-ours.tif" --stack-reference "$reference" | sed "s/^/$name ours: /" || true
  fi
done
