#!/bin/sh
# The Windows programs start processes only through CreateProcessW (UTF-16 command lines and paths)
# and never through the code-page CreateProcessA or _popen.
# Usage: check_imports.sh OBJDUMP FILE...
objdump=$1
shift
status=0
for file in "$@"; do
  imports=$("$objdump" -p "$file") || { echo "$file: cannot read its imports"; status=1; continue; }
  for name in CreateProcessA _popen _wpopen; do
    if printf '%s\n' "$imports" | grep -qw "$name"; then
      echo "$file imports $name"
      status=1
    fi
  done
done
exit $status
