#!/usr/bin/env bash
# Sets up what is missing, builds the tools (evyr-inspect and evyr-stamp) into build/
# (build-qt6/ with EVYR_QT_MAJOR_VERSION=6) and shows what the module reads from the sample
# bundle, with the sample host configuration. Extra arguments go to evyr-inspect (for example
# --json or --lang en).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
build="$(evyr_build_dir build)"
evyr_configure "$build" -DEVYR_BUILD_TOOLS=ON
evyr_build "$build" --target evyr-inspect evyr-stamp >/dev/null
exec "$build/tools/inspect/evyr-inspect" --app-version 2.5.1 \
    --config "$EVYR_ROOT/examples/sample-config.json" "$@" "$EVYR_ROOT/examples/Sample.app"
