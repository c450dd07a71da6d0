#!/usr/bin/env bash
# The ray queries of compare_bench side by side: rays per second (the median of three runs,
# pinned to one processor) and instructions per ray (counted by callgrind, the same on every
# run), for the plain walk, the fast query and Embree, on camera rays and on shadow rays.
# Each run repeats every query five times in a shuffled order and keeps each one's median, so
# that the queries it compares see the same load from the processor's neighbours: on a shared
# host that load changes within seconds and slows the queries by different amounts. The last
# line takes the fast queries and Embree's in turns on the same slices of rays (compare_bench's
# cameraRaysPaired and shadowRaysPaired), which shares even a load that changes within a run.
#   bench/ray_queries.sh [build dir] [processor] [stride] [native stride]
# defaults: build/release, processor 2, every 4th ray for the counts. Under callgrind the
# queries run on the widest instruction set valgrind emulates (it prints which). Given a
# native stride (100 takes about four minutes), the fast queries and Embree's are also counted
# as they run here, on this processor's own instruction set, by single-stepping them
# (bench/step_count): valgrind cannot run AVX-512.
set -euo pipefail
build=${1:-build/release}
cpu=${2:-2}
stride=${3:-4}
native=${4:-}
bench="$build/bench/compare_bench"
[[ -x $bench ]] || { echo "ray_queries: no $bench (build it first)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "ray_queries: valgrind is not installed" >&2; exit 2; }
[[ -z $native || -x $build/bench/step_count ]] || { echo "ray_queries: no $build/bench/step_count (build it first)" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in 1 2 3; do
  taskset -c "$cpu" "$bench" --benchmark_filter='^(cameraRays|shadowRays)(/|Paired$)' --benchmark_color=false \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
    --benchmark_report_aggregates_only=true 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' > "$out/times.$run"
done
# name -> its median over the three runs: rays/s (the rate ends each line, as in 9.9M/s), and
# for the queries taken in turns the ratio, which ends theirs.
awk '$1 ~ /^(camera|shadow)Rays(\/.*|Paired)_median$/ { sub(/_median$/, "", $1); v = $NF; sub(/\/s$/, "", v); m = 1
    if (v ~ /k$/) m = 1e3; if (v ~ /M$/) m = 1e6; if (v ~ /G$/) m = 1e9
    sub(/[kMG]$/, "", v); print $1, v * m }' "$out"/times.* | sort -k1,1 -k2,2g |
  awk '{ v[$1] = v[$1] " " $2 } END { for (k in v) { n = split(v[k], a, " "); printf "%s %.10g\n", k, a[int((n + 1) / 2)] } }' \
  > "$out/medians"

valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/cg" \
  "$bench" --instructions "$stride" > "$out/rays" 2> "$out/valgrind.log"
target=$(awk '$1 == "target" { print $2 }' "$out/rays")
: > "$out/counts"
for f in "$out"/cg.*; do
  name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
  [[ -n $name ]] || continue
  total=$(awk '$1 == "totals:" || $1 == "summary:" { print $2; exit }' "$f")
  echo "$name $total" >> "$out/counts"
done

# Natively: the passes other than the plain walk's, which would take hours when stepped.
: > "$out/native"
if [[ -n $native ]]; then
  taskset -c "$cpu" "$build/bench/step_count" "$bench" --instructions "$native" camera-fast camera-embree \
    shadow-fast shadow-fastOcclusion shadow-embree > "$out/native.rays" 2> "$out/native.counts" ||
    { echo "ray_queries: the native count failed:" >&2; cat "$out/native.counts" >&2; exit 1; }
  nativeTarget=$(awk '$1 == "target" { print $2 }' "$out/native.rays")
  awk 'NR == FNR { count[$1] = $2; next } ($1 in count) { print $1, count[$1] / $2 }' \
    "$out/native.counts" "$out/native.rays" > "$out/native"
fi

header=$(printf '%-22s %16s %26s' query "rays/s (median)" "instructions/ray ($target)")
[[ -n $native ]] && header+=$(printf ' %24s' "natively ($nativeTarget)")
echo "$header"
declare -A rate perRay
while read -r name rays _ hits _; do
  [[ $name == target ]] && continue
  kind=${name%%-*} query=${name#*-}
  rate[$name]=$(awk -v k="${kind}Rays/$query" '$1 == k { print $2 }' "$out/medians")
  perRay[$name]=$(awk -v k="$name" -v r="$rays" '$1 == k { print $2 / r }' "$out/counts")
  line=$(printf '%-22s %16s %26.0f' "$name" "${rate[$name]:-?}" "${perRay[$name]}")
  [[ -n $native ]] && line+=$(awk -v k="$name" '$1 == k { found = 1; printf " %24.0f", $2 } END { if (!found) printf " %24s", "-" }' "$out/native")
  echo "$line"
done < "$out/rays"
for pair in camera-fast:camera-embree shadow-fastOcclusion:shadow-embree; do
  a=${pair%:*} b=${pair#*:}
  na=$(awk -v k="$a" '$1 == k { print $2 }' "$out/native") nb=$(awk -v k="$b" '$1 == k { print $2 }' "$out/native")
  awk -v a="$a" -v b="$b" -v ra="${rate[$a]:-0}" -v rb="${rate[$b]:-0}" -v ia="${perRay[$a]}" -v ib="${perRay[$b]}" \
    -v na="${na:-0}" -v nb="${nb:-0}" \
    'BEGIN { printf("%s/%s: %.2f times the rays per second, %.2f times the instructions per ray", a, b,
                    (rb > 0 ? ra / rb : 0), (ib > 0 ? ia / ib : 0))
             if (nb > 0) printf(" (%.2f natively)", na / nb)
             printf("\n") }'
done
awk '$1 == "cameraRaysPaired" { c = $2 } $1 == "shadowRaysPaired" { s = $2 }
     END { printf("taken in turns on the same rays: camera-fast/camera-embree %.2f, shadow-fastOcclusion/shadow-embree %.2f times the rays per second\n", c, s) }' "$out/medians"
