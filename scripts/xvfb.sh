#!/usr/bin/env bash
# Starts or stops the virtual X display the program's windows are shown on
# under Wine (display :57 unless KT_DISPLAY names another).
#   xvfb.sh start | stop
set -uo pipefail
display=${KT_DISPLAY:-:57}
number=${display#:}
pidfile=${TMPDIR:-/tmp}/kt-xvfb-$number.pid
case "${1:-}" in
start)
    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        exit 0
    fi
    command -v Xvfb >/dev/null || { echo "xvfb.sh: Xvfb is not installed" >&2; exit 1; }
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$number" ] && exit 0
        sleep 0.1
    done
    echo "xvfb.sh: display $display did not come up" >&2
    exit 1
    ;;
stop)
    if [ -f "$pidfile" ]; then
        kill "$(cat "$pidfile")" 2>/dev/null
        rm -f "$pidfile"
    fi
    exit 0
    ;;
*)
    echo "usage: xvfb.sh start | stop" >&2
    exit 2
    ;;
esac
