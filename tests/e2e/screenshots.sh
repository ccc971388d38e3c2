#!/usr/bin/env bash
# Takes the README's pictures on a virtual X desktop: the game's title, a briefing and a battle
# with its HUD (played by play_game.sh), the model viewer with a mesh loaded, and the server's
# dialog with a session created. Usage: screenshots.sh [BUILD_DIR] [OUT_DIR]  (build/, docs/)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$root/docs}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (tools/setup.sh installs it)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/vke-shots.XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work"
chmod 700 "$work"

# Keeps a picture small: at most 640 pixels wide, in a palette of 256 colours.
small() { convert "$1" -resize '640x>' -colors 256 -strip "PNG8:$2"; }

"$root/tests/e2e/play_game.sh" "$build/bin" "$build/run" "$work/game"
for name in title briefing battle; do small "$work/game/$name.png" "$out/$name.png"; done

cp -r "$build/run" "$work/run"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

# window_of NAME-REGEX: the id of the first window so named, waiting up to 20 s for it.
window_of() {
  local w=""
  for _ in $(seq 200); do
    w=$(xdotool search --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  echo "no window named $1" >&2
  return 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.5; }
# type_name TEXT: replaces the text of the edit field that has the focus.
type_name() {
  xdotool key End
  for _ in $(seq 40); do xdotool key BackSpace; done
  xdotool type --delay 30 "$1"
  sleep 0.3
  xdotool key Return
  sleep 1
}

# The viewer: its load button opens the file dialog; three wheel steps enlarge the mesh.
(cd "$work/run" && exec env SDL_AUDIODRIVER=dummy "$build/bin/pelsik" >/dev/null 2>&1) &
pids+=($!)
w=$(window_of '^Lumivost$')
sleep 2
click "$w" 150 16
sleep 1
click "$w" 477 458
type_name 'model/fighter.x'
xdotool mousemove --window "$w" 398 286
for _ in 1 2 3; do xdotool click 5; sleep 0.1; done
sleep 1.5
import -window "$w" "$work/viewer.png"
small "$work/viewer.png" "$out/viewer.png"
xdotool key Escape

# The server: the rules (package and mission) chosen through its file dialogs, then a session.
(cd "$work/run" && exec ./VKovantServer >/dev/null 2>&1) &
pids+=($!)
w=$(window_of '^VantorikServer')
sleep 2
click "$w" 474 285
sleep 1
click "$w" 266 378
type_name 'sample.vkp'
click "$w" 474 312
sleep 1
click "$w" 266 378
type_name 'mission/m01.vke'
click "$w" 475 18
sleep 1
# The box that says the session is open.
xdotool key Return
xdotool mousemove --window "$w" 530 570
sleep 1
import -window "$w" "$work/server.png"
small "$work/server.png" "$out/server.png"
ls -l "$out"/*.png
