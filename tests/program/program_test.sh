#!/usr/bin/env bash
# Starts the real program under a virtual X server on the recording that
# scripts/run opens by default, waits until its event log holds the
# avalanche alarm, saves a picture of its window, closes it as a user would
# and checks that it ended cleanly and wrote its settings.
#
#   program_test.sh TOLVANE RRDSCENE XSHOT OUT.png
set -euo pipefail
tolvane=$1 rrdscene=$2 xshot=$3 out=$4

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1800x24" "$0" "$@"
fi
unset QT_QPA_PLATFORM

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$(dirname "$0")/../../scripts/demo-scene" "$rrdscene" "$work/scene.rrd0.gz"

export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$tolvane" "$work/scene.rrd0.gz" >"$work/log" 2>&1 &
pid=$!

# The event log's rows also reach the program's output.
alarm=
for _ in $(seq 1 1200); do
  if grep -q '^mnw: event [0-9]* AV0-[0-2] ALARM ON$' "$work/log"; then alarm=yes; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$alarm" ]; then
  echo "program test: no avalanche alarm in the event log within 120 s; the program's output:" >&2
  tail -n 40 "$work/log" >&2
  exit 1
fi

if ! "$xshot" shot Tolvane "$out"; then
  echo "program test: no picture; the program's output:" >&2
  tail -n 40 "$work/log" >&2
  exit 1
fi

# One close request, as a user's click on the close button; xshot waits
# until the X server has handled it.
if ! "$xshot" close Tolvane; then
  echo "program test: the close request could not be sent; the program's output:" >&2
  tail -n 40 "$work/log" >&2
  exit 1
fi
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "program test: the program did not end within 60 s of its close; its threads and output:" >&2
  if command -v gdb >/dev/null; then
    timeout 60 gdb -p "$pid" -batch -ex 'thread apply all bt 25' 2>/dev/null | grep -E '^(Thread|#)' >&2 || true
  fi
  tail -n 40 "$work/log" >&2
  exit 1
fi
rc=0
wait "$pid" || rc=$?
pid=
if [ "$rc" -ne 0 ]; then
  echo "program test: the program ended with $rc; its output:" >&2
  tail -n 40 "$work/log" >&2
  exit 1
fi
if ! grep -q '^geometry=' "$XDG_CONFIG_HOME/radar/tolvane.ini"; then
  echo "program test: no settings written at close" >&2
  exit 1
fi
echo "program test: started, alarm logged ($(grep -m1 'ALARM ON' "$work/log")), photographed ($out), closed cleanly"
