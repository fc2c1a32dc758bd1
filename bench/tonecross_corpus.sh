#!/usr/bin/env bash
# Times tonecross end to end on a real score against reading and writing
# alone. The score is the corpus's Beethoven op. 133 with the second
# violin's part replaced by the first violin's, so that an operation from
# slot 1 onto slot 2 matches in all 742 measures.
#   bench/tonecross_corpus.sh [BUILD_DIR] [RUNS]     (default build/native-release, 11)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/native-release}"
runs="${2:-11}"
score="${SHARED:-../shared}/musicxml/corpus/beethoven_opus133.mxl"
tonecross="$build/bin/tonecross"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$score" "$work/doubled.musicxml" <<'PY'
import re, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
root = re.search(r'full-path="([^"]+)"', archive.read("META-INF/container.xml").decode()).group(1)
xml = archive.read(root).decode("utf-8")
first = re.search(r'<part id="P1">(.*?)</part>', xml, re.S)
second = re.search(r'<part id="P2">(.*?)</part>', xml, re.S)
open(sys.argv[2], "w", encoding="utf-8").write(xml[:second.start(1)] + first.group(1) + xml[second.end(1):])
PY

run() {  # label, then the tonecross arguments
  local label="$1"; shift
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %M" -a -o "$work/$label.times" "$tonecross" "$@" > /dev/null
  done
  # Medians of wall seconds, user seconds and peak resident kilobytes.
  for column in 1 2 3; do
    cut -d' ' -f"$column" "$work/$label.times" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
  done | paste -sd' ' | awk -v l="$label" '{printf "%-28s wall %s s  user %s s  peak %.1f MB\n", l, $1, $2, $3 / 1024}'
}

in="$work/doubled.musicxml"
run "read + write" roundtrip "$in" -o "$work/out.musicxml"
run "merge 1:1-742 onto 2" merge "$in" --source 1:1-742 --dest 2:1-742 -o "$work/out.musicxml"
run "differences 1:1-742 onto 2" differences "$in" --source 1:1-742 --dest 2:1-742 -o "$work/out.musicxml"
