#!/bin/sh
# Runs a Windows test program under Wine in the build's private prefix.
: "${WINEPREFIX:=$(pwd)/wineprefix}"
export WINEPREFIX WINEDEBUG=-all
exec wine "$@"
