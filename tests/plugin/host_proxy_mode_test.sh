#!/bin/bash
# tavrel-flutter-host with the plugin, the tunnel service installed and a standard (not elevated) user:
# a proxy-only session sets the proxy of the user running the application, the bytes an application
# sends through it are counted in the events, the connected delay probe answers through it, and the
# stop sets the user's proxy back to direct. The service's system account is never touched.
# usage: host_proxy_mode_test.sh BIN_DIR FAKES_DIR
set -u
bin=$1
fakes=$2
export TAVREL_SIMHOST
TAVREL_SIMHOST=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-test-hostproxy.XXXXXX")
unset TAVREL_SIM_ACCOUNT
sim=$bin/tavrel-simhost
pids=()
cleanup() {
  exec 3>&- 2>/dev/null
  "$sim" service stop TavrelTunnel >/dev/null 2>&1
  kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$TAVREL_SIMHOST"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$sim" init --dns-unreachable >/dev/null
"$sim" endpoint add vpn.example.net 203.0.113.10:443 28443 >/dev/null
"$sim" endpoint add web.example.org 198.51.100.20:80 28080 >/dev/null
"$sim" serve 28443 --seconds 90 & pids+=($!)
"$sim" serve 28080 --bytes 50000 --seconds 90 & pids+=($!)
app=$TAVREL_SIMHOST/app
mkdir -p "$app/xray"
cp "$fakes/xray.exe" "$fakes/tun2socks.exe" "$app/xray/"
for f in geoip.dat geosite.dat wintun.dll; do : >"$app/xray/$f"; done
"$sim" service install TavrelTunnel "$bin/tavrel_tunnel" >/dev/null
"$sim" uac --user standard --prompt decline >/dev/null

config='{"log": {"loglevel": "warning"}, "inbounds": [{"tag": "in_proxy", "port": 10818, "listen": "127.0.0.1", "protocol": "socks"}], "outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": "vpn.example.net", "port": 443, "users": [{"id": "00000000-0000-4000-8000-000000000000"}]}]}}, {"tag": "direct", "protocol": "freedom"}]}'
quoted=${config//\"/\\\"}
out=$TAVREL_SIMHOST/host.out
mkfifo "$TAVREL_SIMHOST/host.in"
(cd "$app" && exec "$bin/tavrel-flutter-host" <"$TAVREL_SIMHOST/host.in" >"$out" 2>"$TAVREL_SIMHOST/host.err") &
host_pid=$!
pids+=($host_pid)
exec 3>"$TAVREL_SIMHOST/host.in"
wait_for() {  # a line of the host that matches, within 60 s
  for _ in $(seq 600); do grep -q "$1" "$out" && return 0; sleep 0.1; done
  fail "no line of the host matches $1"
  return 1
}

echo "{\"id\": 1, \"method\": \"startVless\", \"arguments\": {\"remark\": \"t\", \"config\": \"$quoted\", \"proxy_only\": true}}" >&3
wait_for '"id":1,' && grep -q '"id":1,"method":"startVless","result":false' "$out" || fail "start: $(grep '"id":1,' "$out")"
wait_for '"CONNECTED"'
for _ in $(seq 100); do "$sim" show | grep -q '^system-proxy flags 3' && break; sleep 0.1; done
"$sim" show | grep -q '^system-proxy flags 3 (proxy)' || fail "the user's proxy is not set: $("$sim" show | grep proxy)"
"$sim" fetch --system-proxy web.example.org:80/ >"$TAVREL_SIMHOST/fetch.out" 2>&1
grep -q '^via proxy socks=localhost:[0-9]*: [0-9]\{5,\} bytes' "$TAVREL_SIMHOST/fetch.out" ||
  fail "fetch: $(cat "$TAVREL_SIMHOST/fetch.out")"
# An event's fifth figure is the downlink total.
wait_for '"event":\["[0-9]*","[0-9]*","[0-9]*","[0-9]*","[0-9]\{5,\}","CONNECTED"\]'
echo '{"id": 2, "method": "getConnectedServerDelay", "arguments": {"url": "http://web.example.org/"}}' >&3
wait_for '"id":2,' && grep -q '"id":2,"method":"getConnectedServerDelay","result":[1-9]' "$out" ||
  fail "delay: $(grep '"id":2,' "$out")"
echo '{"id": 3, "method": "stopVless"}' >&3
exec 3>&-
wait "$host_pid" || fail "tavrel-flutter-host exited with $?"
"$sim" show | grep -q '^system-proxy flags 1 (direct)' || fail "the user's proxy is not direct: $("$sim" show | grep proxy)"
"$sim" show | grep -q '^system-proxy of' && fail "another account's proxy was touched: $("$sim" show | grep proxy)"
tail -n 1 "$out" | grep -q '"DISCONNECTED"' || grep -q '"id":3,"method":"stopVless","result":false' "$out" ||
  fail "stop: $(tail -n 3 "$out")"
if [ "$failures" -ne 0 ]; then
  echo "--- host output"; cat "$out"; echo "--- host errors"; tail -n 40 "$TAVREL_SIMHOST/host.err"
fi
[ "$failures" -eq 0 ]
