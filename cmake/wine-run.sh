#!/bin/sh
# Runs a Windows test program under Wine in the build's private prefix.
: "${WINEPREFIX:=$(pwd)/wineprefix}"
export WINEPREFIX WINEDEBUG=-all
exec wine "$@" </dev/null  # a test must never wait on the terminal
