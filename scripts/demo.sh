#!/bin/bash
# The main job, on the Linux host: builds the Linux preset and runs a whole VPN-mode session on a
# simulated Windows machine in build/demo-simhost, with the fake cores carrying real bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target tavrelctl tavrel-simhost tavrel_console_tools \
  fake_xray fake_tun2socks

export TAVREL_SIMHOST="$PWD/build/demo-simhost"
rm -rf "$TAVREL_SIMHOST"
ctl=$root/build/linux/bin/tavrelctl
sim=$root/build/linux/bin/tavrel-simhost
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT

echo "--- a typical simulated machine, and three hosts of the simulated Internet (served on 127.0.0.1)"
"$sim" init --dns-unreachable >/dev/null
"$sim" endpoint add vpn.example.net 203.0.113.10:443 18443
"$sim" endpoint add web.example.org 198.51.100.20:80 18080
"$sim" endpoint add printer.lan 192.168.7.9:80 18081
"$sim" serve 18443 --seconds 60 & pids+=($!)
"$sim" serve 18080 --bytes 250000 --seconds 60 & pids+=($!)
"$sim" serve 18081 --bytes 900 --seconds 60 & pids+=($!)
"$sim" show | grep -E '^(adapter|route|endpoint)'

echo "--- the application folder: the core, tun2socks and their files (fakes that carry real bytes)"
app="$TAVREL_SIMHOST/app"
mkdir -p "$app/xray"
cp build/linux/fakes/xray.exe build/linux/fakes/tun2socks.exe "$app/xray/"
for f in geoip.dat geosite.dat wintun.dll; do : >"$app/xray/$f"; done
ls "$app/xray"

config="$TAVREL_SIMHOST/demo-config.json"
cat >"$config" <<'JSON'
{"tavrelMeta": {"panelHost": "printer.lan", "bypassSubnets": ["192.168.0.0/16"], "shareProxyPorts": [8080]},
 "log": {"loglevel": "warning"},
 "inbounds": [{"tag": "socks-in", "port": 10808, "listen": "127.0.0.1", "protocol": "socks"}],
 "outbounds": [{"tag": "proxy", "protocol": "vless",
   "settings": {"vnext": [{"address": "vpn.example.net", "port": 443, "users": [{"id": "00000000-0000-4000-8000-000000000000"}]}]}},
  {"tag": "direct", "protocol": "freedom"}]}
JSON
echo "--- what the engine reads out of the configuration"
"$ctl" config inspect "$config" 2>/dev/null

echo "--- before the connect, the web site is reached through Ethernet"
"$sim" fetch web.example.org:80/
cp "$TAVREL_SIMHOST/state.json" "$TAVREL_SIMHOST/before.json"

echo "--- tavrelctl connect: one status line a second"
status="$TAVREL_SIMHOST/connect.out"
(cd "$app" && "$ctl" connect "$config" --seconds 9 >"$status" 2>"$TAVREL_SIMHOST/connect.err") & pids+=($!)
connect_pid=$!
for _ in $(seq 100); do grep -q CONNECTED "$status" 2>/dev/null && break; sleep 0.1; done
echo "--- connected: the routing table now"
"$sim" show | grep -E '^route'
echo "--- an application fetches the web site (through the tunnel), then the printer (kept outside)"
"$sim" fetch web.example.org:80/big
"$sim" fetch printer.lan:80/
echo "--- DNS while connected: the physical adapter's DNS is a dead end and the WFP guard blocks port 53"
echo "    around the tunnel, except to the two resolvers the core uses"
for _ in $(seq 100); do "$sim" dns-query --if Ethernet 9.9.9.9 | grep -q blocked && break; sleep 0.1; done
"$sim" show | grep -E '^adapter [0-9]+ dns'
"$sim" dns-query --if Ethernet 9.9.9.9
"$sim" dns-query --if Ethernet --tcp 2620:fe::fe
"$sim" dns-query --if Ethernet 8.8.8.8
"$sim" dns-query 9.9.9.9
wait "$connect_pid" || true
cat "$status"

echo "--- after the stop, the machine against its state before the connect (the subnet route, the"
echo "    tunnel interface's own settings and the resolver-cache flush count stay on purpose)"
"$sim" diff "$TAVREL_SIMHOST/before.json" "$TAVREL_SIMHOST/state.json" || true
echo "--- after the stop DNS goes where it went before"
"$sim" dns-query 9.9.9.9
echo "--- the commands that reached the command interpreter"
cat "$TAVREL_SIMHOST/cmd-history.log"
echo "--- the tunnel log"
cat "$TAVREL_SIMHOST/ProgramData/Tavrel/logs/tunnel.log"
