#!/usr/bin/env bash
# Installs what building and testing EVyrPlugin needs, where it is missing: Debian's packages
# through apt-get, or Homebrew's on macOS. Sourced by the other scripts; safe to run again.
set -euo pipefail

evyr_setup() {
    if [[ "$(uname -s)" == "Darwin" ]]; then
        command -v brew >/dev/null || { echo "setup: Homebrew is needed on macOS" >&2; return 1; }
        local formula
        for formula in cmake qt@5 google-benchmark; do
            brew list --versions "$formula" >/dev/null || brew install "$formula"
        done
        export CMAKE_PREFIX_PATH="$(brew --prefix qt@5)${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"
        export PATH="$(brew --prefix qt@5)/bin:$PATH"
        return 0
    fi

    local wanted=(cmake make g++ qtbase5-dev qttools5-dev-tools libbenchmark-dev
                  clang libclang-rt-14-dev "$@")
    local missing=() package
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$package")
    done
    if ((${#missing[@]})); then
        local sudo=""
        [[ "$(id -u)" == 0 ]] || sudo="sudo"
        echo "setup: installing ${missing[*]}"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
    fi
    export PATH="/usr/lib/qt5/bin:$PATH"
}

evyr_jobs() {
    getconf _NPROCESSORS_ONLN 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2
}

# evyr_configure DIR [cmake options...]: configures the project into DIR (a release build).
evyr_configure() {
    local dir="$1"
    shift
    cmake -S "$EVYR_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

# evyr_build DIR [cmake --build options...]: builds DIR with every core.
evyr_build() {
    local dir="$1"
    shift
    cmake --build "$dir" -j "$(evyr_jobs)" "$@"
}

EVYR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    evyr_setup "$@"
fi
