#!/usr/bin/env bash
# Checks the GitHub Actions workflows against the workflow schema with action-validator
# (npm: @action-validator/cli), installed on first use into build-lint/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tools="$root/build-lint"
validator="$tools/node_modules/.bin/action-validator"
if [[ ! -x "$validator" ]]; then
    command -v npm >/dev/null 2>&1 || {
        if command -v apt-get >/dev/null 2>&1; then
            sudo=""
            [[ "$(id -u)" == 0 ]] || sudo="sudo"
            $sudo apt-get update -qq
            DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
                nodejs npm >/dev/null
        else
            echo "lint-workflows: npm is needed (macOS: brew install node)" >&2
            exit 2
        fi
    }
    mkdir -p "$tools"
    npm install --prefix "$tools" --no-audit --no-fund --silent \
        @action-validator/cli@0.6.0 @action-validator/core@0.6.0
fi
status=0
for workflow in "$root"/.github/workflows/*.yml; do
    if "$validator" "$workflow"; then
        echo "lint-workflows: ${workflow#"$root"/} is valid"
    else
        status=1
    fi
done
exit "$status"
