#!/bin/bash
# The main job, on the Linux host: builds the Linux preset and runs a whole VPN-mode session on a
# simulated Windows machine in build/demo-simhost, as it runs in production: the tunnel service
# installed with the simulated Service Control Manager, driven over its pipe by a client in its
# folder, with the fake cores carrying real bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target tavrelctl tavrel-simhost tavrel_console_tools \
  tavrel_tunnel fake_xray fake_tun2socks

export TAVREL_SIMHOST="$PWD/build/demo-simhost"
# The machine's own netsh, route, ipconfig and cmd.exe (stand-ins), wherever our programs are copied.
export TAVREL_TOOLS_DIR="$PWD/build/linux/bin/tools"
rm -rf "$TAVREL_SIMHOST"
sim=$root/build/linux/bin/tavrel-simhost
pids=()
trap '"$sim" service stop TavrelTunnel >/dev/null 2>&1 || true; kill "${pids[@]}" 2>/dev/null || true' EXIT

echo "--- a typical simulated machine, and three hosts of the simulated Internet (served on 127.0.0.1)"
"$sim" init --dns-unreachable >/dev/null
"$sim" endpoint add vpn.example.net 203.0.113.10:443 18443
"$sim" endpoint add web.example.org 198.51.100.20:80 18080
"$sim" endpoint add printer.lan 192.168.7.9:80 18081
"$sim" serve 18443 --seconds 60 & pids+=($!)
"$sim" serve 18080 --bytes 250000 --seconds 60 & pids+=($!)
"$sim" serve 18081 --bytes 900 --seconds 60 & pids+=($!)
"$sim" show | grep -E '^(adapter|route|endpoint)'

echo "--- the application folder: the service, its client, the core, tun2socks and their files"
echo "    (the cores are fakes that carry real bytes; the service serves only programs in its folder)"
app="$TAVREL_SIMHOST/app"
mkdir -p "$app/xray"
cp build/linux/bin/tavrel_tunnel build/linux/bin/tavrelctl "$app/"
cp build/linux/fakes/xray.exe build/linux/fakes/tun2socks.exe "$app/xray/"
for f in geoip.dat geosite.dat wintun.dll; do : >"$app/xray/$f"; done
ctl=$app/tavrelctl
ls "$app" "$app/xray"
echo "--- the installer registers the tunnel service"
"$sim" service install TavrelTunnel "$app/tavrel_tunnel"
"$sim" show | grep -E '^service'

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

echo "--- tavrelctl service start: the client finds the service stopped, starts it, sends the start"
(cd "$app" && "$ctl" service start "$config")
for _ in $(seq 100); do (cd "$app" && "$ctl" service status) | grep -q 'tunnel=1' && break; sleep 0.1; done
(cd "$app" && "$ctl" service status)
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
echo "--- the status the application polls once a second, with the traffic through the tunnel"
sleep 1.2
(cd "$app" && "$ctl" service status)
echo "--- tavrelctl service stop ends the session; the service keeps running, then the console stops it"
(cd "$app" && "$ctl" service stop)
(cd "$app" && "$ctl" service status)
"$sim" service stop TavrelTunnel
echo "--- the service in the simulated Service Control Manager (state 1: stopped)"
"$sim" show | grep -E '^service'

echo "--- after the stop, the machine against its state before the connect (the service's persistent"
echo "    tunnel adapter, the subnet route,"
echo "    tunnel interface's own settings and the resolver-cache flush count stay on purpose)"
"$sim" diff "$TAVREL_SIMHOST/before.json" "$TAVREL_SIMHOST/state.json" || true
echo "--- after the stop DNS goes where it went before"
"$sim" dns-query 9.9.9.9
echo "--- the commands that reached the command interpreter"
cat "$TAVREL_SIMHOST/cmd-history.log"
echo "--- the tunnel log"
cat "$TAVREL_SIMHOST/ProgramData/Tavrel/logs/tunnel.log"
