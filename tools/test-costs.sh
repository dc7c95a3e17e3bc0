#!/usr/bin/env bash
# tools/test-costs.sh LOG: writes tools/test-costs.txt from the log of a
# ./check run on two processors (the seconds CTest printed for each entry in
# the normal and the sanitizer stage), dearest first.
set -euo pipefail
log="$1"
out="$(dirname "$0")/test-costs.txt"
{
    echo "# Seconds each CTest entry took on two processors (a clean clone's ./check):"
    echo "# entry, normal tree, sanitizer tree (\"-\": the stage does not run it). Only"
    echo "# the order matters: CTest starts the dearest first (see seedTestCosts in ./check)."
    echo "# Made by tools/test-costs.sh from such a log."
    awk '
        /^== tests ==$/ { stage = 2; next }
        /^== tests under / { stage = 3; next }
        /^== / && !/ ==$/ { next }
        /^== (tests|sanitizer tests): / { stage = 0; next }
        stage && /Test +#[0-9]+: / && / sec$/ {
            name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
            secs = $(NF - 1); names[name] = 1; cost[name, stage] = secs
        }
        END {
            for (n in names) {
                a = ((n, 2) in cost) ? sprintf("%.0f", cost[n, 2]) : "-"
                b = ((n, 3) in cost) ? sprintf("%.0f", cost[n, 3]) : "-"
                m = (a == "-" ? 0 : a + 0) > (b == "-" ? 0 : b + 0) ? a + 0 : b + 0
                printf "%s %s %s %s\n", m, n, a, b
            }
        }' "$log" | sort -k1,1nr -k2,2 | cut -d" " -f2-
} >"$out"
