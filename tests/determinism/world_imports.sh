#!/usr/bin/env bash
# Fails when an object of the world's static libraries imports a transcendental function of the
# C library: their last bits differ between C library releases and between the FMA and plain
# paths of one, and a replay made on one machine would then play out otherwise on another. The
# world calls platform::det (platform/math/DetMath.h) instead. Only what draws or plays sound
# may keep the C library; those objects are named below.
# Usage: world_imports.sh NM LIBRARY.a...
set -euo pipefail
nm="$1"
shift
# Drawing and sound only: the mixer, the sound player and the message window's blinking.
allowed='^(AudioMixer|Sound|MsgWindow)\.cpp\.o$'
banned='^(sin|cos|tan|sincos|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|exp|exp2|expm1|exp10|log|log2|log10|log1p|pow|cbrt|hypot|erf|erfc|tgamma|lgamma)(f|l)?(@.*)?$'
found=0
for lib in "$@"; do
  while IFS= read -r line; do
    # nm -A -u prints LIBRARY:OBJECT: U SYMBOL.
    symbol="${line##* }"
    object="${line#"$lib":}"
    object="${object%%:*}"
    [[ "$symbol" =~ $banned ]] || continue
    [[ "$object" =~ $allowed ]] && continue
    echo "$(basename "$lib") $object imports $symbol"
    found=1
  done < <("$nm" -A -u "$lib")
done
if [[ $found -ne 0 ]]; then
  echo "The world must call platform::det (platform/math/DetMath.h), not the C library." >&2
  exit 1
fi
echo "no C library transcendental function in the world's $# libraries"
