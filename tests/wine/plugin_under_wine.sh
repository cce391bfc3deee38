#!/bin/sh
# The Windows host loads tavrel_windows_plugin.dll under Wine, registers it and gets the answers of
# three calls; every reply of the plugin reaches the platform thread through its registered window
# message, so the answers arriving at all show that road works.
# usage: plugin_under_wine.sh HOST PLUGIN
set -u
: "${WINEPREFIX:?}"
export WINEDEBUG=-all
out=$(printf '%s\n' '{"id": 1, "method": "getCoreVersion"}' '{"id": 2, "method": "isProcessElevated"}' \
  '{"id": 3, "method": "requestPermission"}' | wine "$1" "$2" 2>/dev/null | tr -d '\r')
echo "$out"
fail=0
for want in '"id":1,"method":"getCoreVersion","result":"' '"id":2,"method":"isProcessElevated","result":' \
  '"id":3,"method":"requestPermission","result":'; do
  printf '%s\n' "$out" | grep -qF "$want" || { echo "MISSING: $want"; fail=1; }
done
exit $fail
