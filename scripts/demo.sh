#!/bin/bash
# The main job, on the Linux host: builds the Linux preset and runs the production path on a simulated
# Windows machine in build/demo-simhost: the tunnel service installed in the simulated Service Control
# Manager, tavrel-flutter-host playing the Flutter application with the plugin loaded, a VPN-mode
# session through the method channel, status events once a second, the fake cores carrying real bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target tavrel-flutter-host tavrel_windows_plugin tavrel_tunnel \
  tavrel-simhost tavrel_console_tools fake_xray fake_tun2socks

export TAVREL_SIMHOST="$PWD/build/demo-simhost"
rm -rf "$TAVREL_SIMHOST"
bin=$root/build/linux/bin
sim=$bin/tavrel-simhost
pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  "$sim" service stop TavrelTunnel >/dev/null 2>&1 || true
  kill "${pids[@]}" 2>/dev/null || true
}
trap cleanup EXIT

echo "--- a typical simulated machine, and three hosts of the simulated Internet (served on 127.0.0.1)"
"$sim" init --dns-unreachable >/dev/null
"$sim" endpoint add vpn.example.net 203.0.113.10:443 18443
"$sim" endpoint add web.example.org 198.51.100.20:80 18080
"$sim" endpoint add printer.lan 192.168.7.9:80 18081
"$sim" serve 18443 --seconds 120 & pids+=($!)
"$sim" serve 18080 --bytes 250000 --seconds 120 & pids+=($!)
"$sim" serve 18081 --bytes 900 --seconds 120 & pids+=($!)
"$sim" show | grep -E '^(adapter|route|endpoint)'

echo "--- the installer: the application folder with the core, tun2socks and their files (fakes that"
echo "    carry real bytes), and the tunnel service registered with the Service Control Manager"
app="$TAVREL_SIMHOST/app"
mkdir -p "$app/xray"
cp build/linux/fakes/xray.exe build/linux/fakes/tun2socks.exe "$app/xray/"
for f in geoip.dat geosite.dat wintun.dll; do : >"$app/xray/$f"; done
ls "$app/xray"
"$sim" service install TavrelTunnel "$bin/tavrel_tunnel"
"$sim" uac --user standard --prompt decline
"$sim" show | grep -E "^service"

config='{"tavrelMeta": {"panelHost": "printer.lan", "bypassSubnets": ["192.168.0.0/16"], "shareProxyPorts": [8080]}, "log": {"loglevel": "warning"}, "inbounds": [{"tag": "socks-in", "port": 10808, "listen": "127.0.0.1", "protocol": "socks"}], "outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": "vpn.example.net", "port": 443, "users": [{"id": "00000000-0000-4000-8000-000000000000"}]}]}}, {"tag": "direct", "protocol": "freedom"}]}'
quoted=${config//\"/\\\"}

echo "--- before the connect, the web site is reached through Ethernet"
"$sim" fetch web.example.org:80/
cp "$TAVREL_SIMHOST/state.json" "$TAVREL_SIMHOST/before.json"

echo "--- the application starts: tavrel-flutter-host loads the plugin and listens on \"mirelo/status\";"
echo "    every line it prints is a reply or an event; the application's calls go in as JSON lines"
out="$TAVREL_SIMHOST/host.out"
fifo="$TAVREL_SIMHOST/host.in"
mkfifo "$fifo"
(cd "$app" && "$bin/tavrel-flutter-host" <"$fifo" >"$out" 2>"$TAVREL_SIMHOST/host.err") & host_pid=$!
exec 3>"$fifo"
shown=0
show_new() {  # prints the host's lines not shown yet, without the plugin's once-a-tick log lines
  local n
  n=$(wc -l <"$out")
  if [ "$n" -gt "$shown" ]; then
    sed -n "$((shown + 1)),${n}p" "$out" | grep -v -e '\[Mirelo\] UpdateStatus' -e '\[Mirelo\] Status sent' \
      -e '\[Mirelo\] Window proc delegate called' | sed 's/^/    /' || true
    shown=$n
  fi
}
wait_for() {  # waits (at most 60 s) for a line of the host that matches
  for _ in $(seq 600); do grep -q "$1" "$out" && return 0; sleep 0.1; done
  echo "demo: no line matching $1" >&2
  return 1
}
wait_count() {  # waits (at most 60 s) until at least $2 lines of the host match $1
  for _ in $(seq 600); do [ "$(grep -c "$1" "$out")" -ge "$2" ] && return 0; sleep 0.1; done
  echo "demo: fewer than $2 lines matching $1" >&2
  return 1
}
send() { echo "  > $1"; echo "$1" >&3; }
start_call() {  # start_call ID METHOD PROXY_ONLY
  send "{\"id\": $1, \"method\": \"$2\", \"arguments\": {\"remark\": \"demo\", \"config\": \"$quoted\", \"proxy_only\": $3}}"
}
connected='"event":.*"CONNECTED"'
disconnected='"event":.*"DISCONNECTED"'

send '{"id": 1, "method": "requestPermission"}'
send '{"id": 2, "method": "getCoreVersion"}'
wait_for '"id":2\|"id": 2'
show_new
echo "--- startVless: the plugin starts the service through the Service Control Manager, then the session"
send "{\"id\": 3, \"method\": \"startVless\", \"arguments\": {\"remark\": \"demo\", \"config\": \"$quoted\", \"proxy_only\": false, \"blocked_apps\": [\"C:\\\\Games\\\\game.exe\"]}}"
wait_for '"CONNECTED"'
show_new
"$sim" show | grep -E '^(service|route 0\.0\.0\.0)'
echo "--- an application fetches the web site (through the tunnel), then the printer (kept outside)"
"$sim" fetch web.example.org:80/big
"$sim" fetch printer.lan:80/
sleep 3
show_new
echo "--- a delay probe through a temporary core, and the tunnel state"
send "{\"id\": 4, \"method\": \"getServerDelay\", \"arguments\": {\"config\": \"$quoted\", \"url\": \"http://web.example.org/\"}}"
send '{"id": 5, "method": "getVpnTunnelState"}'
wait_for '"id":4\|"id": 4'
wait_for '"id":5\|"id": 5'
show_new
echo "--- Disconnect and Connect clicked at once: the calls reach the service in the order they were made,"
echo "    so the session ends connected"
send '{"id": 6, "method": "stopVless"}'
start_call 7 startVless false
wait_for '"id":7,'
seen=$(grep -c "$connected" "$out")
wait_count "$connected" $((seen + 1))
show_new
echo "--- an administrator stops the tunnel service under the session: the next tick finds it gone and"
echo "    the application shows DISCONNECTED instead of waiting for ever"
seen=$(grep -c "$disconnected" "$out")
"$sim" service stop TavrelTunnel
wait_count "$disconnected" $((seen + 1))
show_new
echo "--- restartVless into proxy mode: it needs no rights and must set the proxy of the user running the"
echo "    application, so the session runs in the application's own process and the service stays stopped"
start_call 8 restartVless true
wait_for '"id":8,'
for _ in $(seq 100); do "$sim" show | grep -q '^system-proxy flags 3' && break; sleep 0.1; done
"$sim" show | grep -E '^(system-proxy|route 0\.0\.0\.0)'
"$sim" fetch --system-proxy web.example.org:80/
send '{"id": 9, "method": "getConnectedServerDelay", "arguments": {"url": "http://web.example.org/"}}'
wait_for '"id":9,'
sleep 2
show_new
echo "--- stopVless, and the input ends: the host waits for the replies due, drops the plugin and exits"
send '{"id": 10, "method": "stopVless"}'
exec 3>&-
wait "$host_pid" || echo "demo: tavrel-flutter-host exited with $?"
show_new

echo "--- after the stop, the machine against its state before the connect (the subnet route, the"
echo "    tunnel interface's own settings, the resolver-cache flush count and the user's proxy, back to"
echo "    direct, stay on purpose)"
"$sim" diff "$TAVREL_SIMHOST/before.json" "$TAVREL_SIMHOST/state.json" || true
echo "--- the tunnel log: the plugin's lines and the service's"
cat "$TAVREL_SIMHOST/ProgramData/Tavrel/logs/tunnel.log"
