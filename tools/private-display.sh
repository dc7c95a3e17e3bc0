#!/usr/bin/env bash
# tools/private-display.sh PROGRAM [ARGS...]: runs a test program on an X
# server of its own (Xvfb, 1280 x 720 x 24) that ends with it. CTest starts
# every test program through it: the drawing tests warp the pointer and raise
# their windows, and on a display they shared, one program's pointer drew a
# tooltip into another's picture. The server picks a free display number
# itself (-displayfd) and writes it once it accepts clients. It does not
# reset when its last client leaves: a program that opens a window per test
# would meet a server in the middle of its reset.
set -euo pipefail

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "private-display: Xvfb is not installed (Debian package xvfb)" >&2
    exit 1
fi

exec {ready}< <(exec Xvfb -displayfd 1 -screen 0 1280x720x24 -nolisten tcp -noreset 2>/dev/null)
xvfb=$!
stop() {
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
}
trap stop EXIT
if ! read -r -t 30 -u "$ready" number || [[ ! "$number" =~ ^[0-9]+$ ]]; then
    echo "private-display: Xvfb gave no display number within 30 s" >&2
    exit 1
fi
exec {ready}<&-

# The marker tells a whole-program run that this server is its own: it uses
# it instead of starting another (PrivateDisplay in GameProcess.h).
status=0
DISPLAY=":$number" KVR_PRIVATE_DISPLAY=":$number" KVR_PRIVATE_DISPLAY_PID="$xvfb" "$@" || status=$?
stop
trap - EXIT
# A program killed by a signal ends the same way here, so that CTest names
# the signal (a sanitizer's abort, a crash) rather than an exit status.
if (( status > 128 && status < 128 + 65 )); then
    sig=$((status - 128))
    trap - "$sig" 2>/dev/null || true
    kill -s "$sig" $$
fi
exit "$status"
