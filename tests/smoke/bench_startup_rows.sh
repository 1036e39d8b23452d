#!/usr/bin/env bash
# The benchmark program's start-up row measures a first atlas whichever rows
# ran before it: run after the rows that grow an atlas to four layers in the
# same program, it still shows the resident memory a first atlas takes (its
# first page stores 16 MB of texels), not the 0 MB of an atlas made from
# memory an earlier one handed back. No time is checked.
set -uo pipefail
bench="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
if ! "$bench" --benchmark_filter='AtlasGrowth_FourLayersOfImages|Startup_AtlasCreateAndFirstImage/0' \
    --benchmark_format=json >"$out"; then
  echo "the benchmark program failed"; cat "$out"; exit 1
fi

rows() { jq -r ".benchmarks[] | select(.name | startswith(\"$1\")) | $2" "$out"; }
if [ -z "$(rows BM_AtlasGrowth_FourLayersOfImages .name)" ]; then
  echo "the atlas growth rows did not run first"; cat "$out"; exit 1
fi
errors="$(jq -r '.benchmarks[] | select(.error_occurred == true) | "\(.name): \(.error_message)"' "$out")"
if [ -n "$errors" ]; then echo "$errors"; exit 1; fi

growth="$(rows BM_Startup_AtlasCreateAndFirstImage .rss_growth_mb)"
atlas="$(rows BM_Startup_AtlasCreateAndFirstImage .atlas_mb)"
echo "start-up row after the growth rows: rss_growth_mb=$growth atlas_mb=$atlas"
if [ -z "$growth" ] || [ -z "$atlas" ]; then echo "no start-up row"; cat "$out"; exit 1; fi
# At least three quarters of the texels the first page stores.
if ! awk -v g="$growth" -v a="$atlas" 'BEGIN { exit !(a > 0 && g >= 0.75 * a) }'; then
  echo "the start-up row's memory depends on the rows before it"; exit 1
fi
