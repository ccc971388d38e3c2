#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Usage: tools/test.sh [--sanitize|--tsan]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
dir="$("$root/tools/build.sh" "$@")"
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
