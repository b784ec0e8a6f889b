#!/usr/bin/env bash
# Installs what building and testing EVyrPlugin needs, where it is missing: Debian's packages
# through apt-get, or Homebrew's on macOS. Sourced by the other scripts; safe to run again.
#
# EVYR_QT_MAJOR_VERSION=5 or 6 in the environment chooses the Qt; unset, Qt 5.15 is taken where
# it can be had and Qt 6 otherwise. Each choice builds into folders of its own (build/ for the
# default, build-qt6/ for EVYR_QT_MAJOR_VERSION=6, ...), so the two never mix.
set -euo pipefail

EVYR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

evyr_fail() {
    echo "setup: $*" >&2
    return 1
}

# The folder suffix of the chosen Qt: empty by default, "-qt5" or "-qt6" when it is chosen.
evyr_suffix() {
    case "${EVYR_QT_MAJOR_VERSION:-}" in
        "") echo "" ;;
        5 | 6) echo "-qt${EVYR_QT_MAJOR_VERSION}" ;;
        *) evyr_fail "EVYR_QT_MAJOR_VERSION must be 5 or 6, not '${EVYR_QT_MAJOR_VERSION}'" ;;
    esac
}

# Adds a Homebrew formula's prefix to CMAKE_PREFIX_PATH and its bin folder to PATH.
evyr_use_formula() {
    local prefix
    prefix="$(brew --prefix "$1")"
    export CMAKE_PREFIX_PATH="$prefix${CMAKE_PREFIX_PATH:+:$CMAKE_PREFIX_PATH}"
    export PATH="$prefix/bin:$PATH"
}

# evyr_brew_install FORMULA...: installs the formulae that are missing. A failure stops with
# brew's own message (on standard error) and the command that failed.
evyr_brew_install() {
    local formula
    for formula in "$@"; do
        brew list --versions "$formula" >/dev/null 2>&1 && continue
        brew install "$formula" || evyr_fail "'brew install $formula' failed (brew's message is above)" || return 1
    done
}

# Homebrew's own words for a formula it no longer installs. Its installer asks first whether a
# formula is deprecated and only then whether it is disabled: qt@5, which carries both
# `deprecate!` and `disable!`, stays deprecated after its disable date (2027-05-19), and a
# plain `brew install qt@5` still installs it with the warning "has been deprecated ... It was
# disabled on 2027-05-19." (EVYR_BREW_WAS_DISABLED). "has been disabled" comes only for a
# formula disabled and no longer deprecated (were the deprecation taken out): refused then,
# and installed by `brew install --force` with a warning. "No available formula" once it is gone
# from homebrew/core (a year after the disable date). A failed download after the deprecation
# warning is a plain failure.
EVYR_BREW_DISABLED='has been disabled'
EVYR_BREW_WAS_DISABLED='It was disabled on [0-9-]+'
EVYR_BREW_REMOVED='No available formula|No formulae found|has been removed'

# evyr_brew_try ARGS...: runs `brew ARGS`, shows its output as it comes (a long install must
# not look hung) and keeps it in EVYR_BREW_SAID for the caller to read.
evyr_brew_try() {
    local status=0
    EVYR_BREW_SAID="$(brew "$@" 2>&1 | tee /dev/stderr)" || status=$?
    return "$status"
}

# After an install of qt@5: where Homebrew said that the formula was disabled, says what that
# means for the set-up.
evyr_said_disabled() {
    local when
    when="$(grep -oE "$EVYR_BREW_WAS_DISABLED" <<<"$EVYR_BREW_SAID" | head -n 1)" || return 0
    echo "setup: Homebrew installed qt@5, which it disabled (${when#It was disabled on }): a disabled formula that is deprecated too is only warned about. It goes from Homebrew a year after that date; the set-up then uses Qt 6 (with EVYR_QT_MAJOR_VERSION=5 it names the official Qt 5.15 binaries)"
}

# Qt 5.15 (Homebrew's qt@5), or the reason it cannot be had, as the return status: 0
# installed; 3 Homebrew has disabled it (installed anyway with --force when FORCE is given);
# 4 it is gone from Homebrew; 1 any other failure, said with brew's message. qt@5 conflicts
# with Qt 6's formulae: while those are linked it cannot be installed, and the setup stops
# there rather than build with another Qt than asked for.
evyr_install_qt5() {
    local force="${1:-}"
    brew list --versions qt@5 >/dev/null 2>&1 && return 0
    if evyr_brew_try install qt@5; then
        evyr_said_disabled
        return 0
    fi
    if grep -qiE 'conflict|unlink' <<<"$EVYR_BREW_SAID"; then
        evyr_fail "qt@5 cannot be installed while Qt 6's Homebrew formulae are linked (see brew's message above). Run 'brew unlink qtbase qttools' (or the formula brew names) and run this again, or set EVYR_QT_MAJOR_VERSION=6 to build with Qt 6"
        return 1
    fi
    grep -qE "$EVYR_BREW_REMOVED" <<<"$EVYR_BREW_SAID" && return 4
    if ! grep -qF "$EVYR_BREW_DISABLED" <<<"$EVYR_BREW_SAID"; then
        evyr_fail "'brew install qt@5' failed (brew's message is above)"
        return 1
    fi
    [[ "$force" == force ]] || return 3
    echo "setup: Homebrew has disabled qt@5; installing it with 'brew install --force qt@5', which Homebrew allows until the formula is removed (a year after its disable date)"
    if evyr_brew_try install --force qt@5; then
        evyr_said_disabled
        return 0
    fi
    grep -qE "$EVYR_BREW_REMOVED" <<<"$EVYR_BREW_SAID" && return 4
    evyr_fail "'brew install --force qt@5' failed (brew's message is above)"
}

# The Homebrew prefixes to look for brew in: HOMEBREW_PREFIX where it is set, then Apple
# Silicon's and Intel's defaults.
evyr_find_brew() {
    command -v brew >/dev/null 2>&1 && return 0
    local candidate
    for candidate in ${HOMEBREW_PREFIX:+"$HOMEBREW_PREFIX/bin/brew"} /opt/homebrew/bin/brew /usr/local/bin/brew; do
        if [[ -x "$candidate" ]]; then
            eval "$("$candidate" shellenv)"
            return 0
        fi
    done
    return 1
}

# evyr_setup_macos [fuzz]: Homebrew's cmake, Qt and Google Benchmark (and llvm for fuzzing,
# since Apple's clang has no libFuzzer). With EVYR_NO_HOMEBREW=1, or where there is no
# Homebrew, what is already there: cmake on PATH and a Qt that CMake finds through
# CMAKE_PREFIX_PATH (an official Qt build, one built from source, ...).
evyr_setup_macos() {
    xcode-select -p >/dev/null 2>&1 \
        || evyr_fail "the Xcode command line tools are missing: run 'xcode-select --install'" || return 1
    if [[ "${EVYR_NO_HOMEBREW:-0}" == 1 ]] || ! evyr_find_brew; then
        if command -v cmake >/dev/null 2>&1 && [[ -n "${CMAKE_PREFIX_PATH:-}" ]]; then
            echo "setup: no Homebrew; using cmake from PATH and Qt from CMAKE_PREFIX_PATH"
            [[ " $* " != *" fuzz "* ]] || EVYR_CLANGXX="${EVYR_CLANGXX:-clang++}"
            return 0
        fi
        evyr_fail "Homebrew is needed on macOS (https://brew.sh); or put cmake on PATH and a Qt prefix in CMAKE_PREFIX_PATH"
        return 1
    fi
    evyr_brew_install cmake pkgconf libplist google-benchmark doxygen help2man || return 1
    # Qt 6 is qtbase (QtCore, QtGui, QtTest) and qttools (qtplugininfo): the umbrella formula
    # qt would also bring QtWebEngine and 37 other modules.
    local formula status qt6
    qt6=(qtbase qttools)
    case "${EVYR_QT_MAJOR_VERSION:-}" in
        5)
            evyr_install_qt5 force && status=0 || status=$?
            ((status != 4)) || evyr_fail "Homebrew no longer has qt@5 (brew's message is above). Take the official Qt 5.15 binaries (x86_64; Apple Silicon runs them under Rosetta): 'prefix=\$(./scripts/install-official-qt.sh 5.15.2 ~/Qt)', then run this again with EVYR_NO_HOMEBREW=1 CMAKE_PREFIX_PATH=\$prefix CMAKE_OSX_ARCHITECTURES=x86_64 EVYR_BUILD_TOOLS=OFF; or use EVYR_QT_MAJOR_VERSION=6"
            ((status == 0)) || return 1
            formula=qt@5
            ;;
        6)
            evyr_brew_install "${qt6[@]}" || return 1
            formula=qtbase
            ;;
        "")
            # Qt 5.15 while Homebrew installs it without --force (after qt@5's disable date,
            # 2027-05-19, too: it is deprecated as well, which Homebrew only warns about),
            # Qt 6 once a plain install is refused or the formula is gone, and said so:
            # EVYR_QT_MAJOR_VERSION=5 asks for the forced install of a refused formula.
            evyr_install_qt5 && status=0 || status=$?
            if ((status == 0)); then
                formula=qt@5
            elif ((status == 3 || status == 4)); then
                echo "setup: Homebrew no longer installs qt@5 by default (see above); using Qt 6 (formulae ${qt6[*]}). For the Qt 5.15 build, run again with EVYR_QT_MAJOR_VERSION=5"
                evyr_brew_install "${qt6[@]}" || return 1
                formula=qtbase
            else
                return 1
            fi
            ;;
    esac
    evyr_use_formula "$formula"
    [[ "$formula" != qtbase ]] || export PATH="$(brew --prefix qttools)/bin:$PATH"
    # The other Qt, where Homebrew has it, for the test of a host project that mixes the two.
    local other=qtbase
    [[ "$formula" != qtbase ]] || other=qt@5
    if brew list --versions "$other" >/dev/null 2>&1; then
        EVYR_OTHER_QT_PREFIX="$(brew --prefix "$other")"
        export EVYR_OTHER_QT_PREFIX
    fi
    if [[ " $* " == *" fuzz "* ]]; then
        evyr_brew_install llvm || return 1
        EVYR_CLANGXX="$(brew --prefix llvm)/bin/clang++"
        export EVYR_CLANGXX
    fi
}

evyr_setup_debian() {
    # (bison: the yacc that building the tests' bash 3.2 from source needs.)
    local wanted=(cmake make g++ pkgconf libplist-dev libbenchmark-dev clang libclang-rt-14-dev
                  doxygen help2man bison)
    case "${EVYR_QT_MAJOR_VERSION:-5}" in
        5) wanted+=(qtbase5-dev qttools5-dev-tools) ;;
        6) wanted+=(qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-tools-dev-tools) ;;
    esac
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
    EVYR_CLANGXX=clang++
}

# evyr_setup [fuzz]: installs what is missing for the chosen Qt.
evyr_setup() {
    evyr_suffix >/dev/null
    if [[ "$(uname -s)" == "Darwin" ]]; then
        evyr_setup_macos "$@" || return 1
    elif command -v dpkg-query >/dev/null 2>&1; then
        evyr_setup_debian
    else
        echo "setup: not Debian or macOS; install cmake, a C++17 compiler and Qt 5.15 or 6 yourself"
        EVYR_CLANGXX=clang++
    fi
}

# evyr_sanitizer_environment NAME [ASAN OPTIONS]: ASan, LSan and UBSan settings for the runs of
# NAME (a script's word for the log). Apple clang's AddressSanitizer has no leak detection (with
# detect_leaks=1 every process aborts), so macOS runs go without it and say so; the nano
# allocator's "nano zone abandoned" line is switched off there too.
evyr_sanitizer_environment() {
    local name="$1" extra="${2:-}"
    if [[ "$(uname -s)" == "Darwin" ]]; then
        echo "$name: leak checking is not available with Apple's sanitizers on macOS; running without it"
        export ASAN_OPTIONS="detect_leaks=0${extra:+:$extra}"
        export MallocNanoZone=0
    else
        export ASAN_OPTIONS="detect_leaks=1${extra:+:$extra}"
        export LSAN_OPTIONS="suppressions=$EVYR_ROOT/tests/lsan.supp:print_suppressions=0"
    fi
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}

evyr_jobs() {
    getconf _NPROCESSORS_ONLN 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2
}

# evyr_build_dir NAME: the build folder NAME (build, build-asan, ...) of the chosen Qt.
evyr_build_dir() {
    echo "$EVYR_ROOT/$1$(evyr_suffix)"
}

# evyr_configure DIR [cmake options...]: configures the project into DIR (a release build) and
# prints the line that says which Qt it took.
evyr_configure() {
    local dir="$1"
    shift
    local qt=()
    [[ -z "${EVYR_QT_MAJOR_VERSION:-}" ]] || qt=("-DEVYR_QT_MAJOR_VERSION=$EVYR_QT_MAJOR_VERSION")
    # ${qt[@]+...}: macOS's bash 3.2 takes an empty array for an unset variable under set -u.
    cmake -S "$EVYR_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release ${qt[@]+"${qt[@]}"} "$@" \
        | { grep '^-- EVyrPlugin: ' || true; }
}

# evyr_build DIR [cmake --build options...]: builds DIR with every core.
evyr_build() {
    local dir="$1"
    shift
    # --config: multi-configuration generators (Xcode) build Release like the others.
    cmake --build "$dir" --config Release -j "$(evyr_jobs)" "$@"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    evyr_setup "$@"
fi
