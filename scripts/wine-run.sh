#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix kept beside the build.
#   wine-run.sh PROGRAM [ARG...]   run it (the prefix is made on first use)
#   wine-run.sh --start            make the prefix and keep a wineserver alive
#   wine-run.sh --stop             end that wineserver
# KT_WINEARCH: win64 (default; the 32-bit program runs under WOW64) or win32.
# KT_WINE_ROOT: folder of the prefixes (default: ./wine).
# KT_WINE_KEEP: when set, do not wait for the wineserver after the program.
# Windows go to a virtual X display of the prefix's own (scripts/xvfb.sh),
# which --start starts and --stop stops: every process of the prefix names
# it, since Wine's desktop process takes the display of whichever program
# starts it first and keeps it for all the others.
set -uo pipefail

arch=${KT_WINEARCH:-win64}
case "$arch" in
win64|win32) ;;
*) echo "wine-run.sh: KT_WINEARCH must be win64 or win32" >&2; exit 2 ;;
esac
root=${KT_WINE_ROOT:-$PWD/wine}
mkdir -p "$root"
root=$(cd "$root" && pwd)

export WINEPREFIX="$root/$arch"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export KT_XVFB_KEY="$WINEPREFIX"
DISPLAY=$("$here/xvfb.sh" display)
export DISPLAY
export WINEARCH=$arch
export WINEDEBUG=${WINEDEBUG:--all}
# No menu entries or file associations written on the host.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

ensure_prefix() {
    # Parallel tests share the prefix: the first one makes it, the others wait.
    exec 9>"$root/$arch.lock"
    flock 9
    if [ ! -f "$WINEPREFIX/.kt-ready" ]; then
        rm -rf "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.kt-ready"
    fi
    flock -u 9
    exec 9>&-
}

case "${1:-}" in
--start)
    "$here/xvfb.sh" start || exit 1
    ensure_prefix
    # The server outlives this script: it must not hold the caller's output
    # open, or a test runner would wait for it.
    wineserver -p </dev/null >/dev/null 2>&1
    # Likewise the system processes that the first program would start
    # (services, device drivers) are started here, detached from the output.
    wine wineboot </dev/null >/dev/null 2>&1
    exit 0
    ;;
--stop)
    wineserver -k 2>/dev/null
    "$here/xvfb.sh" stop
    exit 0
    ;;
"")
    echo "usage: wine-run.sh PROGRAM [ARG...] | --start | --stop" >&2
    exit 2
    ;;
esac

ensure_prefix
# Start the server and the system processes here (when none runs) for the
# same reason as above.
if [ -z "${KT_WINE_KEEP:-}" ]; then
    wineserver </dev/null >/dev/null 2>&1
    wine wineboot </dev/null >/dev/null 2>&1
fi
# The program's output goes through a file: a process it leaves behind (or
# one Wine starts for it) must not keep the caller's pipe open.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
wine "$@" </dev/null >"$out" 2>&1
rc=$?
cat "$out"
rm -f "$out"
if [ -z "${KT_WINE_KEEP:-}" ]; then
    # Let the prefix settle (registry saved, system processes ended). A server
    # kept alive by a test run in the same prefix would never end: bounded.
    timeout 60 wineserver -w
fi
exit $rc
