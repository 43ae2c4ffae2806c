#!/bin/bash
# Runs fuzz targets of the fuzz build, one after the other, each for a given time on its
# corpus.
#   tests/fuzz/run_fuzzers.sh <seconds> [target...]     (default: every target with a corpus)
# FUZZ_DIR (default build-fuzz) is the fuzz build. Each target fuzzes from the committed seeds
# (tests/fuzz/corpus/<target>/, never written) into a working corpus that grows across runs,
# <FUZZ_DIR>/corpus/<target>/, with the dictionary json.dict + receipt.dict + <target>.dict.
# Inputs that break a property land in <FUZZ_DIR>/findings/<target>/ and the script exits 1
# after the last target; the log of each run is <FUZZ_DIR>/logs/<target>.log.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fuzz_dir=$(realpath -m "${FUZZ_DIR:-build-fuzz}")
seconds=${1:?usage: run_fuzzers.sh <seconds> [target...]}
shift
targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in "$here"/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

failed=0
for target in "${targets[@]}"; do
  program="$fuzz_dir/fuzz/fuzz_$target"
  if [[ ! -x $program ]]; then
    echo "no fuzz program $program (build the fuzz build first: make build-fuzz)" >&2
    exit 2
  fi
  mkdir -p "$fuzz_dir/corpus/$target" "$fuzz_dir/findings/$target" "$fuzz_dir/logs" "$fuzz_dir/dict"
  dict="$fuzz_dir/dict/$target.dict"
  cat "$here/dict/json.dict" "$here/dict/receipt.dict" > "$dict"
  [[ -f $here/dict/$target.dict ]] && cat "$here/dict/$target.dict" >> "$dict"
  log="$fuzz_dir/logs/$target.log"
  echo "fuzzing $target for ${seconds}s (log: $log)"
  # A property violation aborts; a slow input counts after 30 s, a greedy one past 2 GiB.
  "$program" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$dict" -artifact_prefix="$fuzz_dir/findings/$target/" \
    "$fuzz_dir/corpus/$target" "$here/corpus/$target" > "$log" 2>&1
  status=$?
  grep -E '^#[0-9]+ +DONE|^stat::number_of_executed_units|^Done [0-9]+ runs' "$log" | tail -2
  if ((status != 0)); then
    echo "  $target FOUND A FAULT (exit $status): see $log and $fuzz_dir/findings/$target/" >&2
    failed=1
  fi
done
exit $failed
