#!/bin/sh
# start: prepares the private Wine prefix and keeps a wineserver up so each test starts fast.
# stop: ends that wineserver and every Wine process of the prefix.
set -e
: "${WINEPREFIX:?WINEPREFIX must name the build's private prefix}"
export WINEPREFIX WINEDEBUG=-all
case "$1" in
  start)
    wineserver -k 2>/dev/null || true
    mkdir -p "$WINEPREFIX"  # the server starts inside the prefix
    # A persistent server first, so wineboot and every test reuse it. Its output goes nowhere:
    # ctest waits for every holder of its output pipe.
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    # No display here: the null graphics driver still gives windows and their message queues. The
    # session started before the setting existed, so it starts again to use it.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k || true
    ;;
  *)
    echo "usage: wine-session.sh start|stop" >&2
    exit 2
    ;;
esac
