#!/usr/bin/env bash
# Builds the math module's test for ARM64 with Debian's cross compiler and runs it under
# qemu-user: the bits it pins, and the one NaN, are those of this machine on a processor whose
# own NaNs differ. Exits 77 (skipped) without g++-aarch64-linux-gnu, qemu-user or the GoogleTest
# sources of libgtest-dev.
# Usage: detmath_arm64.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
src="$(cd "$1" && pwd)"
out="$2"
cxx=aarch64-linux-gnu-g++
qemu=qemu-aarch64
gtest=/usr/src/googletest/googletest
if ! command -v "$cxx" >/dev/null || ! command -v "$qemu" >/dev/null || [[ ! -f "$gtest/src/gtest-all.cc" ]]; then
  echo "skipped: needs $cxx, $qemu and $gtest"
  exit 77
fi
mkdir -p "$out"
# The release build's floating-point options.
flags=(-std=c++20 -O3 -fno-math-errno -ffp-contract=off -Wall -Wextra -I"$src" -I"$gtest/include")
if [[ ! -f "$out/gtest.a" || "$out/gtest.a" -ot "$gtest/src/gtest-all.cc" ]]; then
  "$cxx" "${flags[@]}" -w -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$out/gtest-all.o"
  "$cxx" "${flags[@]}" -w -c "$gtest/src/gtest_main.cc" -o "$out/gtest_main.o"
  rm -f "$out/gtest.a"
  aarch64-linux-gnu-ar rcs "$out/gtest.a" "$out/gtest-all.o" "$out/gtest_main.o"
fi
"$cxx" "${flags[@]}" -static -pthread "$src/platform/math/DetMath.cpp" "$src/tests/platform/DetMathTest.cpp" \
  "$out/gtest.a" -o "$out/detmath_tests_arm64"
"$qemu" "$out/detmath_tests_arm64"
