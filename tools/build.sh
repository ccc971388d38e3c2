#!/usr/bin/env bash
# Configures and builds the project. Usage: tools/build.sh [--sanitize|--tsan|--pgo] ; prints the
# build folder. --pgo makes the release build profile-guided: an instrumented harness first flies
# the sample and stress missions, then everything is built again with what it measured.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build"
flags=(-DVKE_PGO=)
case "${1:-}" in
  --sanitize) dir="$root/build-asan"; flags=(-DVKE_SANITIZE=ON -DVKE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  --tsan) dir="$root/build-tsan"; flags=(-DVKE_TSAN=ON -DVKE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  --pgo)
    cmake -S "$root" -B "$dir" -G Ninja -DVKE_PGO=generate >/dev/null
    cmake --build "$dir" --target battlerun sample_data >&2
    # Only the battle's runs count, not the sample-data builder's.
    find "$dir" -name '*.gcda' -delete
    training="$(mktemp -d)"
    "$root/tools/battlerun/stephashes.sh" "$dir" "$training" >&2
    rm -rf "$training"
    flags=(-DVKE_PGO=use)
    ;;
  "") ;;
  *) echo "usage: tools/build.sh [--sanitize|--tsan|--pgo]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" >&2
echo "$dir"
