#!/usr/bin/env bash
# Times tonecross beside the floor, reading and writing the same score with
# pugixml alone (xml_floor, built from the same pugixml), on scores made
# from the corpus's op. 133 (bench/make_scores.py): A (a fifth part),
# B (21 parts), the 200 MB score, and two scores of which the second has
# twice the measures and text directions of the first. tonecross runs
# DIFFERENCES from slot 1 onto the last slot, all measures: over the whole
# selections on A and B (whose last part copies the first), measure by
# measure on the others (whose last part, the cello, matches the first
# violin's rhythm only in some measures; a whole-selection run would be
# refused and write nothing). The runs of the
# two sides alternate, so both see the same load; each figure is the
# minimum of RUNS (elapsed seconds, peak resident memory, and the processor
# seconds, user and system, which tell apart what a second core took on).
#
#   bench/tonecross_vs_floor.sh [BUILD_DIR] [RUNS] [SCORE...]
#       (default build/native-release, 3, a b long directions-1 directions-2)
#
# The scores are made once into BUILD_DIR/bench-scores (about 500 MB).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build/native-release}")"
runs="${2:-3}"
shift $(($# < 2 ? $# : 2))
which=("$@")
[ ${#which[@]} -gt 0 ] || which=(a b long directions-1 directions-2)
opus="${SHARED:-../shared}/musicxml/corpus/beethoven_opus133.mxl"
tonecross="$build/bin/tonecross"
floor="$build/bin/xml_floor"
for program in "$tonecross" "$floor"; do
  [ -x "$program" ] || { echo "tonecross_vs_floor: no $program; build the native-release preset" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "tonecross_vs_floor: /usr/bin/time is missing (Debian package time)" >&2; exit 2; }

scores="$build/bench-scores"
mkdir -p "$scores"
for name in "${which[@]}"; do
  [ -f "$scores/$name.musicxml" ] || python3 bench/make_scores.py "$opus" "$scores" "$name"
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One timed run: label, then the command. Appends "seconds kilobytes cpu"
# (elapsed to the microsecond; /usr/bin/time gives the peak memory and the
# processor seconds).
timed() {
  local label="$1" start end; shift
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M %U %S" -o "$work/memory" "$@" >/dev/null 2>"$work/stderr" ||
    { echo "tonecross_vs_floor: failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
  end=$EPOCHREALTIME
  read -r kilobytes user system <"$work/memory"
  awk -v s="$start" -v e="$end" -v k="$kilobytes" -v u="$user" -v y="$system" \
    'BEGIN { printf "%.4f %d %.2f\n", e - s, k, u + y }' >>"$work/$label"
}
minimum() {  # label column
  sort -g -k"$2" "$work/$1" | head -n1 | cut -d' ' -f"$2"
}

printf '%-14s %8s %14s %10s %9s %14s %10s %9s %16s %12s\n' score MB "tonecross s" "floor s" ratio "tonecross MB" "floor MB" ratio \
  "tonecross cpu s" "floor cpu s"
for name in "${which[@]}"; do
  score="$scores/$name.musicxml"
  slots="$("$tonecross" info "$score" 2>/dev/null | head -n1 | sed 's/.*: \([0-9]*\) slots.*/\1/')"
  how=()
  case "$name" in a | b) ;; *) how=(--by-measure) ;; esac
  for _ in $(seq "$runs"); do
    timed "$name.floor" "$floor" "$score" "$work/floor.musicxml"
    timed "$name.tonecross" "$tonecross" differences "$score" --source '1:*' --dest "$slots:*" "${how[@]}" -o "$work/out.musicxml"
  done
  read -r ts tm tc fs fm fc < <(echo "$(minimum "$name.tonecross" 1) $(minimum "$name.tonecross" 2)" \
                                  "$(minimum "$name.tonecross" 3) $(minimum "$name.floor" 1)" \
                                  "$(minimum "$name.floor" 2) $(minimum "$name.floor" 3)")
  awk -v n="$name" -v size="$(stat -c %s "$score")" -v ts="$ts" -v tm="$tm" -v tc="$tc" -v fs="$fs" -v fm="$fm" -v fc="$fc" 'BEGIN {
    printf "%-14s %8.1f %14.3f %10.3f %8.2fx %14.0f %10.0f %8.2fx %16.2f %12.2f\n", n, size / 1e6, ts, fs, (fs > 0 ? ts / fs : 0),
           tm / 1024, fm / 1024, tm / fm, tc, fc }'
done
