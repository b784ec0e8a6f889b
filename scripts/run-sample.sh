#!/usr/bin/env bash
# Sets up what is missing, builds evyr-inspect into build/ and shows what the module reads
# from the sample bundle, with the sample host configuration. Extra arguments go to the tool
# (for example --json or --lang en).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
evyr_configure "$EVYR_ROOT/build" -DEVYR_BUILD_TOOLS=ON
evyr_build "$EVYR_ROOT/build" --target evyr-inspect >/dev/null
exec "$EVYR_ROOT/build/tools/inspect/evyr-inspect" --version 2.5.1 \
    --config "$EVYR_ROOT/examples/sample-config.json" "$@" "$EVYR_ROOT/examples/Sample.app"
