#!/usr/bin/env bash
# Takes the README's pictures on a virtual X desktop: the game's title, a briefing, the sortie
# with its weapons chosen, a battle with its HUD and the clear's result (played by play_game.sh),
# the windows opened over other windows on the way (docs/windows-*.png), the placement editor,
# the model viewer with a mesh loaded, and the server's dialog with a session created.
# Usage: screenshots.sh [BUILD_DIR] [OUT_DIR]  (build/, docs/)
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
# The title once its menu's rows are written out whole.
[ -f "$work/game/title-menu.png" ] && cp "$work/game/title-menu.png" "$work/game/title.png"
for name in title briefing; do small "$work/game/$name.png" "$out/$name.png"; done
small "$work/game/sortie-armed.png" "$out/sortie.png"
# An enemy close ahead, or else the battle's first picture.
[ -f "$work/game/fight.png" ] || cp "$work/game/battle.png" "$work/game/fight.png"
small "$work/game/fight.png" "$out/battle.png"
small "$work/game/clear.png" "$out/result.png"
# Windows opened over others on the way: the new-game and difficulty menus over the title menu,
# the sortie's pylon and weapon lists, the saved replay's message under the clear menu, the
# free-mission list with its records, and the replay list with its comment window.
for name in newgame difficulty pylons weapons saved freemission replays; do
  [ -f "$work/game/$name.png" ] && small "$work/game/$name.png" "$out/windows-$name.png"
done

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
# gone NAME-REGEX: waits up to 20 s until no window is so named.
gone() {
  for _ in $(seq 200); do
    xdotool search --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "the window $1 stays" >&2
  return 1
}
click() {
  xdotool mousemove --window "$1" "$2" "$3"
  sleep 0.3
  xdotool click 1
  sleep 0.5
}
# open_file WINDOW X Y NAME: the button at X, Y opens a file dialog window, which is given NAME.
open_file() {
  click "$1" "$2" "$3"
  local d
  d=$(window_of '^Load ')
  sleep 0.5
  click "$d" 221 267
  xdotool type --delay 150 "$4"
  sleep 0.3
  xdotool key Return
  gone '^Load '
  sleep 0.5
}

# The viewer: its load button opens the file dialog; three wheel steps enlarge the mesh.
(cd "$work/run" && exec env SDL_AUDIODRIVER=dummy "$build/bin/pelsik" >/dev/null 2>&1) &
pids+=($!)
w=$(window_of '^Lumivost$')
sleep 2
# Its file dialog is drawn inside its own window.
click "$w" 150 16
sleep 1
click "$w" 477 458
# The field holds the last name, "default" at first.
xdotool key End
for _ in $(seq 20); do xdotool key BackSpace; done
xdotool type --delay 150 'model/fighter.x'
sleep 0.3
xdotool key Return
sleep 1.5
xdotool mousemove --window "$w" 398 286
for _ in 1 2 3; do xdotool click 5; sleep 0.1; done
sleep 1.5
import -window "$w" "$work/viewer.png"
small "$work/viewer.png" "$out/viewer.png"
xdotool key Escape
gone '^Lumivost$'

# The placement editor: the launcher in window mode (the editor needs a 640 x 480 window), then
# the title's VK.Editor, its first mission and Edit; the mouse rests on the field's centre.
# The placements as the build made them, not as a player left them.
VKE_RUN_DIR="$build/run" "$build/bin/vke_run_folder" lay-out "$work/edit-run"
(cd "$work/edit-run" && exec env SDL_AUDIODRIVER=dummy "$build/bin/VKE" >/dev/null 2>&1) &
game=$!
pids+=($game)
w=$(window_of 'VantorikEditor.*Ver')
sleep 1
click "$w" 19 19
click "$w" 305 319
w=$(window_of '^VantorikEditor3$')
sleep 4
key() {
  xdotool windowfocus "$w" 2>/dev/null || true
  xdotool keydown "$1"
  sleep 0.15
  xdotool keyup "$1"
  sleep 0.4
}
for k in Down Down Down Down Down z z Up z; do key "$k"; done
sleep 2
xdotool mousemove --window "$w" 320 240
sleep 1.5
import -window "$w" "$work/editor.png"
small "$work/editor.png" "$out/editor.png"
kill "$game" 2>/dev/null || true

# The server: the rules (package and mission) chosen through its file dialogs, then a session.
(cd "$work/run" && exec ./VKovantServer >/dev/null 2>&1) &
pids+=($!)
w=$(window_of '^VantorikServer\[')
sleep 2
open_file "$w" 474 285 'sample.vkp'
open_file "$w" 474 312 'mission/m01.vke'
click "$w" 475 18
# The box that says the session is open.
box=$(window_of '^VantorikServer$')
sleep 0.5
xdotool windowfocus "$box" 2>/dev/null || true
xdotool key Return
gone '^VantorikServer$'
xdotool mousemove --window "$w" 530 570
sleep 1
import -window "$w" "$work/server.png"
small "$work/server.png" "$out/server.png"
ls -l "$out"/*.png
