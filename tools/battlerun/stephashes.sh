#!/bin/sh
# Writes WorldHash() at every step of each sample mission (3600 steps, the pilot flying on
# Normal) and of each stress mission (1000 steps, on Easy in the first aircraft, as a run folder
# without a save file gives them) into a folder, one file per mission, so that two builds can be
# compared with diff -r. Every run names what it flies, so a save file the game left in the run
# folder changes nothing. Run from the repository after a build:
#   tools/battlerun/stephashes.sh BUILD_FOLDER OUT_FOLDER
set -e
build=$(cd "${1:-build}" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
. "$(dirname "$0")/enter_run.sh"
enter_run "$build"
run() {
  name=$1; shift
  "$build/bin/battlerun" --logic-only --hash-every 1 "$@" > "$out/$name.txt" &
}
for m in 0 1 2 3; do run "m$m" --pilot on --difficulty 1 --steps 3600 --mission $m; done
for m in 1 2 3; do run "u0$m" --pilot on --difficulty 1 --steps 3600 --mission "edit\\u0$m.vke"; done
for n in 0250 1000 2000; do run "stress$n" --sound off --difficulty 0 --aircraft 10 --weapons 21,0,0 --steps 1000 --mission "bench\\stress$n.vke"; done
wait
wc -l "$out"/*.txt | tail -1
