#!/usr/bin/env bash
# Figures for the record on a shared machine: each library benchmark and its baseline run in
# turn, 5 rounds (REPS), and every figure printed is the median of its rounds, with the load
# (1-minute average) of the rounds beside it. Several build folders (for example one built
# before a change and one after) take turns within each round, so that they share the load.
#   bash bench/figures.sh [build-dir ...]      default: build/bench
# BENCH_CPUS (a CPU list, for example 2,5) runs the single-client benchmarks, whose client and
# peer are one thread each, on those CPUs only: on a virtual machine where the two land
# otherwise decides the figure more than the code does.
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=("$@")
[ ${#dirs[@]} -eq 0 ] && dirs=(build/bench)
reps=${REPS:-5}
min_time=${BENCH_MIN_TIME:-0.3}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# program|filter pairs: the library's figure, then its baseline's.
runs=(
  "call_bench|BM_CallOverhead"
  "call_bench|BM_Threads_ConnectionEach/real_time/threads:16"
  "call_bench|BM_Threads_RawConnectionEach/real_time/threads:16"
  "transfer_bench|BM_LibraryDownload"
  "transfer_bench|BM_RawDownload"
  "transfer_bench|BM_LibraryUpload"
  "transfer_bench|BM_RawUpload"
  "transfer_bench|BM_DownloadBesideRaw"
  "transfer_bench|BM_UploadBesideRaw"
  "scale_bench|BM_Scale/"
)
for ((r = 1; r <= reps; r++)); do
  for run in "${runs[@]}"; do
    prog=${run%%|*}
    filter=${run#*|}
    for d in "${dirs[@]}"; do
      load=$(cut -d' ' -f1 /proc/loadavg)
      pin=()
      [[ -n ${BENCH_CPUS:-} && $filter != *threads* && $prog != scale_bench ]] && pin=(taskset -c "$BENCH_CPUS")
      "${pin[@]}" "$d/bench/$prog" --benchmark_filter="$filter" --benchmark_min_time="$min_time" --benchmark_format=json 2>/dev/null |
        python3 -c '
import json, sys
d, load = sys.argv[1], sys.argv[2]
text = sys.stdin.read()   # empty where a build has no such benchmark
for b in (json.loads(text)["benchmarks"] if text.strip() else []):
    print(json.dumps({"dir": d, "load": float(load), **b}))' "$d" "$load" >>"$out"
    done
  done
done

python3 - "$out" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
keys = {}
for r in rows:
    keys.setdefault((r["name"], r["dir"]), []).append(r)
skip = {"name", "dir", "run_name", "run_type", "family_index", "per_family_instance_index", "repetitions",
        "repetition_index", "threads", "iterations", "time_unit", "cpu_time", "load", "error_occurred",
        "error_message", "label"}
for (name, d), rs in sorted(keys.items()):
    loads = " ".join(f"{r['load']:.1f}" for r in rs)
    figs = []
    for k in rs[0]:
        if k in skip or not isinstance(rs[0][k], (int, float)):
            continue
        v = statistics.median(r[k] for r in rs if k in r)
        if k == "bytes_per_second":
            figs.append(f"MB/s={v / 1e6:.0f}")
        elif k == "items_per_second":
            figs.append(f"calls/s={v:.0f}")
        elif k == "real_time":
            figs.append(f"time={v:.3g}{rs[0]['time_unit']}")
        else:
            figs.append(f"{k}={v:.3g}")
    print(f"{name:52s} {d}\n    median of {len(rs)}: {' '.join(figs)}\n    loads: {loads}")
PY
