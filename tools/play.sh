#!/usr/bin/env bash
# Installs what is missing, builds the three programs and the sample campaign's run folder, and
# starts the game there. The tests are built by tools/test.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
dir="$root/build"
cmake -S "$root" -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --target VKE pelsik VKovantServer dpdtool sample_data
cd "$dir/run"
exec "$dir/bin/VKE"
