#!/bin/sh
# The Windows tunnel service under Wine's own Service Control Manager: registered, started, pinged
# and asked for status by a client in its folder, a client one folder deeper refused, stopped; then
# console mode ending on Enter. Everything runs in one Wine session, since Wine ends its services
# when the last program of a session exits; the prefix is the test's own (services did not start
# under the persistent server the other Wine tests share), and its server ends with the test.
set -u
bin=$1
: "${WINEPREFIX:?}"
export WINEDEBUG=-all
mkdir -p "$bin/sub"
cp "$bin/tavrelctl.exe" "$bin/sub/"
log="$WINEPREFIX/drive_c/ProgramData/Tavrel/logs/tunnel.log"
rm -f "$log"
w=$(winepath -w "$bin")
pause="ping -n 3 127.0.0.1 >nul"
# Registered once per prefix and pointed at this build: a deleted service lingers in Wine's
# manager until the prefix's server ends.
out=$(wine cmd /c "(sc config TavrelTunnel binPath= $w\\tavrel_tunnel.exe >nul || \
sc create TavrelTunnel binPath= $w\\tavrel_tunnel.exe >nul) & \
sc start TavrelTunnel >nul & $pause & sc query TavrelTunnel & \
$w\\tavrelctl.exe service ping & $w\\tavrelctl.exe service status & \
($w\\sub\\tavrelctl.exe service ping || echo deeper-refused) & \
sc stop TavrelTunnel >nul & $pause & sc query TavrelTunnel & \
echo.| $w\\tavrel_tunnel.exe --console" </dev/null 2>&1 | tr -d '\r')
echo "$out"
fail=0
expect() {
  printf '%s\n' "$out" | grep -Eq "$1" || { echo "MISSING: $1"; fail=1; }
}
expect_log() {
  grep -q "$1" "$log" 2>/dev/null || { echo "MISSING in the tunnel log: $1"; fail=1; }
}
states=$(printf '%s\n' "$out" | sed -n 's/^ *STATE *: \([0-9]\).*/\1/p' | tr '\n' ' ')
[ "$states" = "4 1 " ] || { echo "states seen: '$states', want '4 1 '"; fail=1; }
expect '^OK$'
expect '^running=0 tunnel=0 up=0 down=0$'
expect '^Tavrel tunnel service is not responding.$'
expect '^deeper-refused$'
expect '^Tavrel tunnel service \(console mode\)$'
expect '^Press Enter to stop...$'
expect_log 'TavrelTunnel service starting'
expect_log 'IPC reject: caller outside install directory'
expect_log 'is not the service in this program'
expect_log 'TavrelTunnel: stopped'
expect_log 'TavrelTunnel console mode'
wineserver -k 2>/dev/null
exit $fail
