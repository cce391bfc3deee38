#!/bin/sh
# Runs after the suite: fails when a core, fake or helper that a test of this build started is still
# running. The tests' temporary folders lie in the build folder (TMPDIR), and only binaries under it
# count, so a second build's suite running beside this one is not taken for a leak.
build_dir=${1:?usage: check_no_leaked_processes.sh BUILD_DIR}
leaked=0
for exe in /proc/[0-9]*/exe; do
  target=$(readlink "$exe" 2>/dev/null) || continue
  case "$target" in "$build_dir"/*) ;; *) continue ;; esac
  case "$target" in
    *tavrel-test-* | */fakes/xray.exe* | */fakes/tun2socks.exe* | */tavrel_testhelper*)
      echo "left running: $target (pid ${exe#/proc/}, state $(cut -d' ' -f3 "${exe%/exe}/stat" 2>/dev/null))"
      leaked=1
      ;;
  esac
done
exit $leaked
