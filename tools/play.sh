#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the game in its run folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
dir="$("$root/tools/build.sh")"
mkdir -p "$dir/run"
cd "$dir/run"
exec "$dir/bin/VKE" "$@"
