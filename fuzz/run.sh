#!/bin/bash
# Runs every harness of the "fuzz" preset for SECONDS each (default 30) on the seed corpus; what it
# finds new goes to build/fuzz/corpus, crashes to build/fuzz/findings. A longer run:
#   fuzz/run.sh 1200
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
bin=build/fuzz/bin
work=build/fuzz
mkdir -p "$work/findings"
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
if [ -n "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH=$symbolizer; fi

corpus_of() {
  case $1 in
    stats_fuzzer) echo fuzz/corpus/stats ;;
    blocked_apps_fuzzer) echo fuzz/corpus/blocked_apps ;;
    *) echo fuzz/corpus/config ;;
  esac
}

status=0
for harness in metadata_fuzzer vpn_injection_fuzzer api_injection_fuzzer socks_port_fuzzer stats_fuzzer \
               blocked_apps_fuzzer redaction_fuzzer; do
  mkdir -p "$work/corpus/$harness"
  echo "== $harness (${seconds}s)"
  # The first folder takes what the run finds; the seeds in the repository stay as they are.
  # A fixed seed: the same exploration on every run, so a finding is reproducible.
  if ! "$bin/$harness" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -dict=fuzz/config.dict -artifact_prefix="$work/findings/$harness-" -print_final_stats=1 \
      "$work/corpus/$harness" "$(corpus_of "$harness")" >"$work/$harness.log" 2>&1; then
    tail -n 40 "$work/$harness.log"
    status=1
  else
    grep -E "^stat::number_of_executed_units|^Done" "$work/$harness.log" || true
  fi
done
exit $status
