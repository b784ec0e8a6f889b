#!/usr/bin/env bash
# Builds the API reference (Doxygen; any warning fails it, an undocumented member of an
# installed header included) into build/docs/html and the tools' manual pages into
# build/man/man1 (build-qt6/ with EVYR_QT_MAJOR_VERSION=6).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
build="$(evyr_build_dir build)"
evyr_configure "$build" -DEVYR_BUILD_DOCS=ON "-DEVYR_BUILD_TOOLS=${EVYR_BUILD_TOOLS:-ON}"
evyr_build "$build" --target docs
if [[ "${EVYR_BUILD_TOOLS:-ON}" == ON ]]; then
    evyr_build "$build" --target evyr-inspect-man evyr-stamp-man
fi
echo "docs: $build/docs/html/index.html, manual pages in $build/man/man1"
