#!/bin/sh
# Runs a Windows test program under Wine in the build's private prefix. Its output goes through a
# file: services that Wine starts on demand inherit the program's handles and would otherwise keep
# ctest's output pipe open long after the test ended.
: "${WINEPREFIX:=$(pwd)/wineprefix}"
export WINEPREFIX WINEDEBUG=-all
out=$(mktemp)
wine "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
exit $rc
