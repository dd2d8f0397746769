#!/usr/bin/env bash
# Starts or stops a virtual X display for the windows of programs run under
# Wine, or prints its name.
#   xvfb.sh start | stop | display
# The display is KT_DISPLAY when set; otherwise one derived from KT_XVFB_KEY
# (the test runs pass their Wine prefix's folder), so that the runs of two
# build trees, or of two prefixes, never share or stop each other's display.
set -uo pipefail
if [ -n "${KT_DISPLAY:-}" ]; then
    display=$KT_DISPLAY
else
    key=${KT_XVFB_KEY:-$PWD}
    display=:$((100 + $(printf '%s' "$key" | cksum | cut -d' ' -f1) % 800))
fi
number=${display#:}
pidfile=${TMPDIR:-/tmp}/kt-xvfb-$number.pid
case "${1:-}" in
display)
    echo "$display"
    ;;
start)
    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        exit 0
    fi
    command -v Xvfb >/dev/null || { echo "xvfb.sh: Xvfb is not installed" >&2; exit 1; }
    # A socket left by a display that is gone would make Xvfb refuse to start.
    if [ -e "/tmp/.X11-unix/X$number" ] && ! xdpyinfo -display "$display" >/dev/null 2>&1; then
        rm -f "/tmp/.X11-unix/X$number" "/tmp/.X$number-lock"
    fi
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
    echo "usage: xvfb.sh start | stop | display" >&2
    exit 2
    ;;
esac
