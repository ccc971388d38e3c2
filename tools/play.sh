#!/usr/bin/env bash
# Installs what is missing, builds the programs (VKE, pelsik, VKovantServer, dpdtool, battlerun)
# and the sample campaign's run folder with its sample replay, and starts the game there. The
# tests are built by tools/test.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
dir="$root/build"
cmake -S "$root" -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --target VKE pelsik VKovantServer dpdtool battlerun sample_data sample_replay
cd "$dir/run"
exec "$dir/bin/VKE"
