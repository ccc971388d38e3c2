#!/usr/bin/env bash
# Lays the recorded sample replay and its comment file out in the run folder's replay folder
# without replacing anything the player made there: under the number the build used before
# while the replay there is still the build's (or gone), else under the lowest number with
# neither a replay nor a comment file. A comment file the player changed is kept.
# Usage: lay_out_replay.sh RECORDED REPLAY_DIR STATE_DIR
#   RECORDED   the recording without its extension (RECORDED.rep and RECORDED.txt)
#   STATE_DIR  the build's own record of what it laid out last (number, copies of both files)
set -euo pipefail
recorded="$1"
dir="$2"
state="$3"
mkdir -p "$dir" "$state"

# The file at PATH is the build's: there is none, or it holds what the build laid out.
ours() { [ ! -e "$1" ] || cmp -s "$1" "$2"; }

number=""
if [ -f "$state/number" ]; then
  old="$(cat "$state/number")"
  if ours "$dir/vk_rep_$old.rep" "$state/laid.rep"; then number="$old"; fi
elif [ -f "$dir/vk_rep_000.rep" ] && [ ! -e "$dir/vk_rep_000.txt" ]; then
  # Laid out by a build that kept no record: the game saves every replay with its comment
  # file, and those builds never wrote one.
  number=000
  : >"$state/laid.txt"
fi
if [ -z "$number" ]; then
  for i in $(seq -f '%03g' 0 255); do
    if [ ! -e "$dir/vk_rep_$i.rep" ] && [ ! -e "$dir/vk_rep_$i.txt" ]; then
      number="$i"
      break
    fi
  done
fi
if [ -z "$number" ]; then
  echo "lay_out_replay: every replay number is taken; the sample replay is not laid out" >&2
  exit 0
fi

comment_ours=1
if [ -e "$dir/vk_rep_$number.txt" ] && ! cmp -s "$dir/vk_rep_$number.txt" "$state/laid.txt" 2>/dev/null; then
  comment_ours=0
fi
cp "$recorded.rep" "$dir/.vk_rep_$number.rep.new"
mv -f "$dir/.vk_rep_$number.rep.new" "$dir/vk_rep_$number.rep"
cp "$recorded.rep" "$state/laid.rep"
if [ "$comment_ours" = 1 ]; then
  cp "$recorded.txt" "$dir/.vk_rep_$number.txt.new"
  mv -f "$dir/.vk_rep_$number.txt.new" "$dir/vk_rep_$number.txt"
  cp "$recorded.txt" "$state/laid.txt"
fi
echo "$number" >"$state/number"
