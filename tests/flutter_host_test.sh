#!/bin/sh
# tavrel-flutter-host end to end with the test plugin: replies and events in order, the worker's
# direct send refused, the plugin destroyed at the end, a reply never given, a plugin that ends the
# loop while input is still open, and a library that is not there.
# usage: flutter_host_test.sh HOST PLUGIN [RUNNER...]   (RUNNER: e.g. wine)
set -u
host=$1
plugin=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

run() {  # run NAME ARGS... < input: output in $work/NAME.out, NAME.err, NAME.rc
  name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
  tr -d '\r' <"$work/$name.out" >"$work/$name.tmp" && mv "$work/$name.tmp" "$work/$name.out"
  tr -d '\r' <"$work/$name.err" >"$work/$name.tmp" && mv "$work/$name.tmp" "$work/$name.err"
}

expect_rc() {
  [ "$(cat "$work/$1.rc")" = "$2" ] || fail "$1: exit code $(cat "$work/$1.rc"), wanted $2; stderr: $(cat "$work/$1.err")"
}

expect_err() {
  grep -qF "$2" "$work/$1.err" || fail "$1: stderr lacks \"$2\": $(cat "$work/$1.err")"
}

cat >"$work/calls.in" <<'IN'
{"id": 1, "method": "echo", "arguments": {"a": [1, 2.5, "x", null, true], "big": 5000000000}}
{"id": 2, "method": "fail"}
not json

{"id": 3, "method": "nope"}
{"id": 4, "method": "later"}
{"id": 5, "method": "direct"}
{"wait": 0.5}
{"id": "six", "method": "event"}
IN
cat >"$work/calls.want" <<'OUT'
{"event":["0","0","0","0","0","DISCONNECTED"]}
{"id":1,"method":"echo","result":{"a":[1,2.5,"x",null,true],"big":5000000000}}
{"id":2,"method":"fail","error":{"code":"TEST_FAILED","message":"the test asked for an error"}}
{"id":3,"method":"nope","notImplemented":true}
{"id":4,"method":"later","result":"from worker"}
{"id":5,"method":"direct","result":"after refusal"}
{"event":["0","0","0","0","0","CONNECTED"]}
{"id":"six","method":"event","result":true}
OUT
run calls "$@" "$host" "$plugin" <"$work/calls.in"
expect_rc calls 0
# Workers answer in any order; the rest of the order is fixed: the initial event first, and an event
# sent while a call is handled comes before that call's reply.
sort "$work/calls.want" >"$work/calls.want.sorted"
sort "$work/calls.out" >"$work/calls.out.sorted"
diff -u "$work/calls.want.sorted" "$work/calls.out.sorted" || fail "calls: output differs"
[ "$(head -n 1 "$work/calls.out")" = "$(head -n 1 "$work/calls.want")" ] || fail "calls: the initial event is not first"
grep -A1 -F '"CONNECTED"' "$work/calls.out" | tail -n 1 | grep -qF '"id":"six"' ||
  fail "calls: the event does not precede its call's reply"
expect_err calls "line 3 ignored"
expect_err calls "Refused a message on channel mirelo/status"
expect_err calls "test plugin destroyed"
[ "$(grep -c Refused "$work/calls.err")" = 1 ] || fail "calls: one refusal wanted"

echo '{"id": 1, "method": "never"}' >"$work/never.in"
run never "$@" "$host" "$plugin" --final-wait 0.5 <"$work/never.in"
expect_rc never 1
expect_err never "1 replies still due"
expect_err never "test plugin destroyed"
[ -s "$work/never.out" ] && [ "$(wc -l <"$work/never.out")" = 1 ] || fail "never: only the initial event wanted"

# The plugin's quit must end the host while its input is still open.
mkfifo "$work/quit.fifo"
run quit "$@" "$host" "$plugin" <"$work/quit.fifo" &
runner=$!
exec 3>"$work/quit.fifo"
echo '{"id": 1, "method": "quit"}' >&3
waited=0
while [ ! -f "$work/quit.rc" ] && [ $waited -lt 300 ]; do  # at most 30 s
  sleep 0.1
  waited=$((waited + 1))
done
[ -f "$work/quit.rc" ] || fail "quit: the host did not end with its loop"
exec 3>&-
wait $runner
expect_rc quit 3
grep -qF '{"id":1,"method":"quit","result":true}' "$work/quit.out" || fail "quit: reply missing"
expect_err quit "test plugin destroyed"

run missing "$@" "$host" "$work/no-such-plugin" </dev/null
expect_rc missing 2
expect_err missing "cannot load the plugin"

[ $failures -eq 0 ] && echo "all flutter host checks passed"
[ $failures -eq 0 ]
