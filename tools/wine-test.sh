#!/usr/bin/env bash
# tools/wine-test.sh PREFIX WINE PROGRAM [ARGS...]: runs a cross-built Windows
# test program under wine, in a wine prefix of its own at PREFIX (in the build
# tree). The prefix is made on the first run (wine's slowest step, some
# seconds) and kept. Wine's windows need an X display, and wine mirrors the
# Windows clipboard onto the display's: the run has an Xvfb server of its own,
# so that other tests' clipboards cannot reach it. Wine's own messages are
# kept out of the test's output (the prefix's are in PREFIX.log).
set -euo pipefail
# wine takes only an absolute prefix path.
prefix="$(realpath -m "$1")"
wine="$2"
shift 2

if [[ -z "${KVR_WINE_DISPLAY:-}" ]]; then
    export KVR_WINE_DISPLAY=1
    exec xvfb-run -a -s "-noreset -screen 0 1280x720x24" "$0" "$prefix" "$wine" "$@"
fi

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No offers to install the .NET and HTML engines into the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The DPI the prefix is set to: not 96, so that the tests can tell the
# window's own value from the fallback.
export RUXE_TEST_DPI=120
wineserver="$(dirname "$wine")/wineserver"
[[ -x "$wineserver" ]] || wineserver="$(command -v wineserver)"

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [[ ! -f "$prefix/kvr-ready" ]]; then
    rm -rf "$prefix"
    start=$(date +%s%N)
    {
        "$wine" wineboot --init
        "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$RUXE_TEST_DPI" /f
        "$wineserver" -w
    } >"$prefix.log" 2>&1
    touch "$prefix/kvr-ready"
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    printf 'wine prefix made in %d.%03d s: %s\n' $((ms / 1000)) $((ms % 1000)) "$prefix"
fi

status=0
"$wine" "$@" || status=$?
# The prefix's server and its services end with the run, not seconds later
# (and not on a display that is gone by then).
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
exit $status
