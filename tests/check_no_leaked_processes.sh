#!/bin/sh
# Runs after the suite: fails when a core, fake or helper that a test started is still running.
leaked=0
for exe in /proc/[0-9]*/exe; do
  target=$(readlink "$exe" 2>/dev/null) || continue
  case "$target" in
    *tavrel-test-* | */fakes/xray.exe* | */fakes/tun2socks.exe* | */tavrel_testhelper*)
      echo "left running: $target (pid ${exe#/proc/}, state $(cut -d' ' -f3 "${exe%/exe}/stat" 2>/dev/null))"
      leaked=1
      ;;
  esac
done
exit $leaked
