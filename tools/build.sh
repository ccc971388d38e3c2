#!/usr/bin/env bash
# Configures and builds the project. Usage: tools/build.sh [--sanitize|--tsan] ; prints the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build"
flags=()
case "${1:-}" in
  --sanitize) dir="$root/build-asan"; flags=(-DVKE_SANITIZE=ON -DVKE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  --tsan) dir="$root/build-tsan"; flags=(-DVKE_TSAN=ON -DVKE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  "") ;;
  *) echo "usage: tools/build.sh [--sanitize|--tsan]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" >&2
echo "$dir"
