#!/usr/bin/env bash
# Records the sample replay of the first mission with the headless harness, its pilot clearing it
# on Normal, in a scratch copy of the run folder, which gains nothing: the recording and its
# comment file stay in the scratch folder's replay folder for lay_out_replay.sh.
# Usage: record_replay.sh BATTLERUN RUN_DIR SCRATCH_DIR
set -euo pipefail
battlerun="$1"
run="$2"
scratch="$3"
rm -rf "$scratch"
mkdir -p "$scratch/replay"
for f in "$run"/*; do
  name="$(basename "$f")"
  case "$name" in
    replay | mission | sample.dat | vke_300.dat) ;;
    *) ln -s "$f" "$scratch/$name" ;;
  esac
done
cp -r "$run/mission" "$scratch/mission"
(cd "$scratch" && "$battlerun" --mission 0 --steps 30000 --to-result --pilot on --difficulty 1 --record replay/vk_rep_000.rep >/dev/null)
