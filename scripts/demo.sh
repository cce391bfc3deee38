#!/bin/bash
# The main job, on the Linux host: builds the Linux preset and shows the engine at work against a
# simulated Windows machine in build/demo-simhost.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target tavrelctl tavrel_tunnel

export TAVREL_SIMHOST="$PWD/build/demo-simhost"
rm -rf "$TAVREL_SIMHOST"
ctl=build/linux/bin/tavrelctl

log=$("$ctl" log "demo: started")
"$ctl" run 5000 "echo hello from the hidden runner" || true
"$ctl" run 5000 "exit 3" || true
"$ctl" run 300 "sleep 2" || true
echo "--- $log"
cat "$log"
