#!/usr/bin/env bash
# Shared set-up of ./play and ./check: install the missing Debian packages,
# then configure a build tree. Sourced, not run.
set -euo pipefail

KVR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Every checkout's build trees share the compiler cache: paths below the
# checkout count relative to it, and a build folder's own path not at all
# (its debug information names the folder of the build that filled the cache).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$KVR_ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The three trees of one commit take about 4 GB of cache; at the default 5 GB
# a second checkout's build would push out the first one's objects.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"

kvrInstallPackages() {
    local missing=()
    local pkg
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$KVR_ROOT/tools/debian-packages.txt"
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "Installing missing Debian packages: ${missing[*]}"
    local sudo=""
    if [[ $(id -u) -ne 0 ]]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo"
        else
            echo "These Debian packages are missing and this user cannot install them: ${missing[*]}" >&2
            exit 1
        fi
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# kvrConfigure DIR [cmake args...]
kvrConfigure() {
    local dir="$1"; shift
    local gen=()
    command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
    if [[ ! -f "$KVR_ROOT/$dir/CMakeCache.txt" ]]; then
        cmake -S "$KVR_ROOT" -B "$KVR_ROOT/$dir" "${gen[@]}" "$@"
    else
        cmake -S "$KVR_ROOT" -B "$KVR_ROOT/$dir" "$@" >/dev/null
    fi
}

kvrJobs() { nproc 2>/dev/null || echo 2; }
