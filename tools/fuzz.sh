#!/usr/bin/env bash
# The fuzz stage: builds the libFuzzer targets with clang in build-fuzz and runs
# each for a bounded time over its committed seeds and kept findings. A new
# finding (crash, sanitizer report, uncaught failure, hang, memory past the
# limit) is copied into kelvarin/test/fuzz/regressions/<target>/ and fails the
# stage. Run alone as tools/fuzz.sh [TARGET...]; ./check runs it after the tests.
# KVR_FUZZ_SECONDS sets the time per target (10).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

kvrFuzz() {
    local seconds="${KVR_FUZZ_SECONDS:-10}"
    local data="$KVR_ROOT/kelvarin/test/fuzz"
    local build="$KVR_ROOT/build-fuzz"
    if ! command -v clang++ >/dev/null 2>&1 ||
       ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
        echo "fuzz: clang or its libFuzzer runtime is not installed; the fuzz stage is skipped"
        return 0
    fi
    # -O1 with line tables only: quick to build, quick to run, stacks with lines.
    # KVR_FUZZ_ASSETS_FROM (./check: the normal tree) names a tree whose
    # generated assets the fuzz tree takes, so that it need not build the
    # asset generator; unset, it makes its own.
    CC=clang CXX=clang++ kvrConfigure build-fuzz -DCMAKE_BUILD_TYPE=None -DKVR_FUZZ=ON \
        -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
        -DKVR_ASSETS_FROM="${KVR_FUZZ_ASSETS_FROM:-}" || return 1
    cmake --build "$build" -j "$(kvrJobs)" --target kvr_fuzz || return 1

    local targets=("$@")
    if [[ ${#targets[@]} -eq 0 ]]; then
        mapfile -t targets < <(sed -n 's/^ *X(\([A-Za-z]*\)).*/\1/p' "$data/FuzzTarget.h")
    fi
    local env=(ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1)
    # Leaks of the system's libraries that the engine cannot mend are named there.
    [[ -f "$KVR_ROOT/tools/lsan-suppressions.txt" ]] &&
        env+=(LSAN_OPTIONS="suppressions=$KVR_ROOT/tools/lsan-suppressions.txt:print_suppressions=0")

    local parallel
    parallel=$(kvrJobs)
    (( parallel > 4 )) && parallel=4
    local t running=0
    for t in "${targets[@]}"; do
        local work="$build/fuzz-work/$t"
        rm -rf "$work/findings" "$work/status"
        mkdir -p "$work/corpus" "$work/findings" "$data/corpus/$t" "$data/regressions/$t"
        # New inputs go to the first folder only; the committed ones are read.
        (env "${env[@]}" "$build/kelvarin/test/fuzz/kvr_fuzz_$t" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/findings/" \
            "$work/corpus" "$data/corpus/$t" "$data/regressions/$t" >"$work/log" 2>&1 && s=0 || s=$?
         # (under set -e a bare failing command would leave the subshell before its status is kept)
         echo "$s" >"$work/status") 2>/dev/null &
        running=$((running + 1))
        if (( running >= parallel )); then
            wait -n || true
            running=$((running - 1))
        fi
    done
    wait || true

    echo "== fuzz targets: executions and findings (${seconds} s each) =="
    local failed=0 f
    for t in "${targets[@]}"; do
        local work="$build/fuzz-work/$t"
        local execs
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
        local findings=()
        for f in "$work/findings"/*; do
            [[ -f "$f" ]] || continue
            local kept="" k
            for k in "$data/regressions/$t"/*; do
                [[ -f "$k" ]] && cmp -s "$f" "$k" && kept="$k"
            done
            if [[ -z "$kept" ]]; then
                kept="$data/regressions/$t/$(basename "$f")"
                cp "$f" "$kept"
            fi
            findings+=("${kept#"$KVR_ROOT/"}")
        done
        local status
        status=$(cat "$work/status" 2>/dev/null || echo 1)
        if [[ ${#findings[@]} -eq 0 && "$status" != 0 ]]; then
            findings+=("exit status $status, see ${work#"$KVR_ROOT/"}/log")
        fi
        if [[ ${#findings[@]} -eq 0 ]]; then
            printf 'fuzz %-14s %10s executions, no finding\n' "$t" "${execs:-?}"
        else
            failed=$((failed + 1))
            printf 'fuzz %-14s %10s executions, FINDING: %s\n' "$t" "${execs:-?}" "${findings[*]}"
            grep -m1 -E "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|unexpected failure" \
                "$work/log" | sed 's/^/    /' || true
        fi
    done
    echo "fuzz: ${#targets[@]} targets run, $failed with findings (kept under kelvarin/test/fuzz/regressions)"
    [[ $failed -eq 0 ]]
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    kvrFuzz "$@"
fi
