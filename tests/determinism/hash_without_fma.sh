#!/usr/bin/env bash
# Runs battlerun over the sample and stress missions twice, as the machine chooses the C
# library's code paths and with its FMA and AVX paths turned off, and compares WorldHash() at
# every step: the world computes the same bits whichever path the processor offers. They fly
# in SCRATCH_DIR/run, the run folder as the build made it, which RUN_FOLDER_TOOL lays out.
# Usage: hash_without_fma.sh BATTLERUN RUN_FOLDER_TOOL SCRATCH_DIR
set -euo pipefail
battlerun="$1"
tool="$2"
out="$3"
rm -rf "$out"
mkdir -p "$out/plain" "$out/nofma"
"$tool" lay-out "$out/run"
cd "$out/run"
missions=()
for m in 0 1 2 3 'edit\u01.vke' 'edit\u02.vke' 'edit\u03.vke'; do missions+=("$m|--pilot on --difficulty 1 --steps 3600"); done
for n in 0250 1000 2000; do missions+=("bench\\stress$n.vke|--sound off --difficulty 0 --aircraft 10 --weapons 21,0,0 --steps 300"); done
i=0
for entry in "${missions[@]}"; do
  mission="${entry%%|*}"
  read -r -a flags <<<"${entry#*|}"
  "$battlerun" --logic-only --hash-every 1 "${flags[@]}" --mission "$mission" >"$out/plain/$i.txt" &
  GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4,-AVX \
    "$battlerun" --logic-only --hash-every 1 "${flags[@]}" --mission "$mission" >"$out/nofma/$i.txt" &
  i=$((i + 1))
  wait
done
status=0
i=0
for entry in "${missions[@]}"; do
  lines=$(grep -c '^step ' "$out/plain/$i.txt" || true)
  if [[ "$lines" -lt 100 ]]; then
    echo "mission ${entry%%|*}: only $lines steps hashed"
    status=1
  elif ! cmp -s "$out/plain/$i.txt" "$out/nofma/$i.txt"; then
    echo "mission ${entry%%|*}: first different step: $(diff "$out/plain/$i.txt" "$out/nofma/$i.txt" | grep -m1 '^<')"
    status=1
  else
    echo "mission ${entry%%|*}: $lines steps alike"
  fi
  i=$((i + 1))
done
exit $status
