#!/bin/bash
# The main job, on the Linux host: builds the Linux preset and shows the engine at work against a
# simulated Windows machine in build/demo-simhost.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target tavrelctl tavrel_tunnel tavrel-simhost \
  tavrel_console_tools

export TAVREL_SIMHOST="$PWD/build/demo-simhost"
rm -rf "$TAVREL_SIMHOST"
ctl=build/linux/bin/tavrelctl
sim=build/linux/bin/tavrel-simhost

log=$("$ctl" log "demo: started")
echo "--- a simulated machine with adapters left over from earlier runs"
"$sim" init --leftover-devices >/dev/null
"$sim" show

echo "--- the engine's start-up: leftovers purged, the persistent adapter made, its profile named"
mkdir -p "$TAVREL_SIMHOST/app/xray" && : >"$TAVREL_SIMHOST/app/xray/wintun.dll"
(cd "$TAVREL_SIMHOST/app" && "$root/$ctl" adapter prepare)
# As with WinTUN itself, the adapter goes away when the process that created it ends; the log below
# tells what happened.

config="$TAVREL_SIMHOST/demo-config.json"
cat >"$config" <<'JSON'
{"tavrelMeta": {"panelHost": "panel.example.com", "bypassSubnets": ["192.168.0.0/16"], "shareProxyPorts": [8080]},
 "log": {"loglevel": "warning"},
 "inbounds": [{"tag": "socks-in", "port": 10808, "listen": "127.0.0.1", "protocol": "socks"}],
 "outbounds": [{"tag": "proxy", "protocol": "vless",
   "settings": {"vnext": [{"address": "vpn.example.net", "port": 443, "users": [{"id": "00000000-0000-4000-8000-000000000000"}]}]}},
  {"tag": "direct", "protocol": "freedom"}]}
JSON
echo "--- what the engine reads out of a configuration"
"$ctl" config inspect "$config" 2>/dev/null
echo "--- the hidden command runner"

"$ctl" run 5000 "echo hello from the hidden runner" || true
"$ctl" run 5000 "exit 3" || true
"$ctl" run 300 "sleep 2" || true

echo "--- the physical uplink as the engine sees it (diagnostics go to the log)"
"$ctl" network show
echo "--- a machine whose tunnel died with its routes in place, and what a restore removes"
"$sim" init --tunnel-route >/dev/null
"$sim" show | grep -E '^route|Tavrel'
cp "$TAVREL_SIMHOST/state.json" "$TAVREL_SIMHOST/before.json"
"$ctl" network restore
"$sim" diff "$TAVREL_SIMHOST/before.json" "$TAVREL_SIMHOST/state.json" || true
echo "--- the WFP DNS guard: a DNS query off the tunnel is blocked while it is installed"
"$sim" init --tunnel-route >/dev/null
"$sim" dns-query --if Ethernet 9.9.9.9
"$ctl" dns protect
"$sim" dns-query --if Ethernet 9.9.9.9
"$sim" dns-query --if Ethernet --tcp 2620:fe::fe
"$sim" dns-query --if Ethernet 8.8.8.8
"$sim" dns-query 9.9.9.9
"$ctl" dns restore
"$sim" dns-query --if Ethernet 9.9.9.9
echo "--- the commands that reached the command interpreter"
cat "$TAVREL_SIMHOST/cmd-history.log"
echo "--- $log"
cat "$log"
