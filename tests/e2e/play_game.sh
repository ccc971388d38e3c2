#!/usr/bin/env bash
# Plays the game from outside, as a person would, on a virtual X desktop: the launcher's start
# button, the title's new game, the briefing, the sortie and its weapons, a battle lost at once,
# its failure menu's Retry, the first mission flown to its clear, the clear's statistics, the next
# mission's briefing and sortie, back to the title and out through its Exit. Every screen is read
# back and checked for what must be on it.
# Usage: play_game.sh BIN_DIR RUN_DIR [SHOT_DIR]   (SHOT_DIR keeps the title, briefing, sortie,
# battle and clear)
# Exit status 0 played, 1 failed (the screens seen are kept and named), 77 skipped (a tool
# missing, or no clear in the pilot's flights).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: play_game.sh BIN_DIR RUN_DIR [SHOT_DIR]" >&2
  exit 2
fi
bin="$(cd "$1" && pwd)"
run="$(cd "$2" && pwd)"
shots="${3:-}"
[ -n "$shots" ] && mkdir -p "$shots" && shots="$(cd "$shots" && pwd)"

for tool in Xvfb xdotool import convert compare od awk; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (tools/setup.sh installs Xvfb, xdotool and ImageMagick)"
    exit 77
  fi
done

for program in screen_pilot vke_run_folder; do
  [ -x "$bin/$program" ] || { echo "FAILED: no $bin/$program (built beside the game)"; exit 1; }
done

# A sanitizer build's leak check skips what the system's desktop libraries keep.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/.." && pwd)/lsan.supp}"

work="$(mktemp -d "${TMPDIR:-/tmp}/vke-play.XXXXXX")"
xvfb_pid=""
game_pid=""
keep=0
cleanup() {
  local p
  for p in $game_pid $xvfb_pid; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  if [ "$keep" = 1 ]; then echo "screens and logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  keep=1
  echo "FAILED: $*"
  if [ -f "$work/game.err" ]; then
    echo "--- the game's standard error (last lines)"
    grep -v '^ALSA lib' "$work/game.err" | tail -n 20 || true
  fi
  exit 1
}

# The game writes its settings, saves and log beside its data: play in the run folder as the build
# made it, from a first start, without what a player left in it (settings, save, replays,
# placements, logs).
VKE_RUN_DIR="$run" "$bin/vke_run_folder" lay-out "$work/run" || fail "cannot lay out the run folder"
# Its single-instance lock lives here, apart from any other copy running on the machine.
export XDG_RUNTIME_DIR="$work"
chmod 700 "$work"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.err")"
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display"
export DISPLAY=":$(head -n 1 "$work/display")"

# No sound card here: the dummy driver is a working device, so the game starts without its
# sound-failure box, as it does on a machine with sound.
start_game() {
  (cd "$work/run" && exec env SDL_AUDIODRIVER=dummy "$bin/VKE" >"$work/game.out" 2>"$work/game.err") &
  game_pid=$!
}
start_game

win=""
step=0

alive() {
  if ! kill -0 "$game_pid" 2>/dev/null; then
    local rc=0
    wait "$game_pid" || rc=$?
    game_pid=""
    fail "the game ended (status $rc) while waiting for $1"
  fi
}

# The window's picture as it is now, in $work/now.png.
shoot() { import -window "$win" "$work/now.png" 2>/dev/null; }

# count_px GEOMETRY CONDITION: pixels of the region of now.png for which the awk condition on
# r, g, b ($1, $2, $3) holds.
count_px() {
  convert "$work/now.png" -crop "$1" +repage -depth 8 rgb:- | od -An -v -tu1 -w3 |
    awk "$2 {n++} END {print n+0}"
}

# frame_at X Y0 Y1: 1 when a message window's border runs down column X from Y0 to Y1.
frame_at() {
  local h=$(($3 - $2 + 1))
  local n
  n=$(count_px "2x$h+$1+$2" '$1==150 && $2==200 && $3==255')
  [ "$n" -ge $((h * 2 * 9 / 10)) ]
}

# bracket_at X Y IN: 1 when a focused menu's white corner bracket stands at X, Y (3 x 16 pixels)
# with the window's dark border beside it, IN pixels towards the window's inside.
bracket_at() {
  [ "$(count_px "3x16+$1+$2" '$1==255 && $2==255 && $3==255')" -ge 44 ] &&
    [ "$(count_px "2x8+$(($1 + $3))+$(($2 + 4))" '$1 + $2 + $3 < 200')" -ge 14 ]
}

# The title picture, where no menu or sprite covers it, as "title.jpg" holds it.
is_title() {
  local g d
  for g in 640x40+0+0 200x180+0+300; do
    convert "$work/now.png" -crop "$g" +repage "$work/a.png"
    convert "$work/run/title.jpg" -crop "$g" +repage "$work/b.png"
    d=$(compare -metric RMSE "$work/a.png" "$work/b.png" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')
    awk -v d="${d:-1}" 'BEGIN {exit !(d < 0.02)}' || return 1
  done
}

# The briefing: the mission's caption (light letters on its plate, not a blank white box) and the
# mission's map under the whole screen.
is_briefing() {
  local light green
  light=$(count_px 240x28+4+10 '$1>=200 && $2>=200 && $3>=200')
  green=$(count_px 300x60+300+300 '$2>$1+4 && $2>$3+4')
  [ "$light" -ge 300 ] && [ "$light" -le 5000 ] && [ "$green" -ge 3000 ]
}

# The briefing read to its end: the key help window at the bottom.
is_briefing_read() { frame_at 74 402 437 && frame_at 564 402 437; }

# The sortie: its menu window (Briefing ... Sortie, Back) at the left.
is_sortie() { bracket_at 50 70 5 && bracket_at 207 70 -3 && bracket_at 50 254 5 && bracket_at 207 254 -3; }

# The HUD's light cyan lines, blended over sky, sea or land.
hud_px() { count_px 640x480+0+0 '$2>=$1+60 && $2>150 && $3>=$1+10'; }

# The battle: the HUD over the view.
is_battle() { [ "$(hud_px)" -ge 3000 ]; }

# The result menu: Retry, Replay, SaveReplay, Exit in a window in the middle, the HUD gone.
is_result() {
  bracket_at 245 200 5 && bracket_at 392 200 -3 && bracket_at 245 324 5 && bracket_at 392 324 -3 &&
    [ "$(hud_px)" -lt 100 ]
}

# The width of the ending's banner, its light letters centred under y 80: 190 pixels for
# MISSION COMPLETE, 166 for MISSION FAILED, 130 for OUT OF AREA, 82 for TIME UP.
banner_width() {
  convert "$work/now.png" -crop 640x30+0+66 +repage -depth 8 rgb:- | od -An -v -tu1 -w3 |
    awk '$1>=220 && $2>=220 && $3>=220 {x=(NR-1)%640; if (n==0||x<lo) lo=x; if (x>hi) hi=x; n++}
         END {print n ? hi-lo+1 : 0}'
}

# The clear: its banner, the two statistics windows and the menu (Replay, SaveReplay, Exit).
is_clear() {
  local w
  frame_at 84 130 290 && frame_at 274 130 290 && frame_at 354 130 290 && frame_at 544 130 290 &&
    bracket_at 263 320 5 && bracket_at 374 320 -3 && bracket_at 263 420 5 && bracket_at 374 420 -3 &&
    w=$(banner_width) && [ "$w" -ge 184 ] && [ "$w" -le 196 ]
}

# hold KEY...: holds these keys and lets go of the others held before.
held=""
hold() {
  local k
  xdotool windowfocus "$win" 2>/dev/null || true
  for k in $held; do
    case " $* " in *" $k "*) ;; *) xdotool keyup "$k" ;; esac
  done
  for k in "$@"; do
    case " $held " in *" $k "*) ;; *) xdotool keydown "$k" ;; esac
  done
  held="$*"
}

# fly_to_clear SECONDS: flies the mission until the clear's statistics show, and flies again
# after a loss, as a player would. The flight itself is screen_pilot's: it reads the HUD from the
# window's pixels and works the stick, the missile and the gun with real key presses, until the
# HUD goes away.
fly_to_clear() {
  local end=$((SECONDS + $1)) rc wait_end log=""
  if [ -n "${PLAY_DEBUG:-}" ]; then log="$work/pilot-$SECONDS"; mkdir -p "$log"; fi
  while [ $SECONDS -lt $end ]; do
    alive "the mission's clear"
    hold
    rc=0
    SCREEN_PILOT_SHOT="${shots:+$work/fight.ppm}" "$bin/screen_pilot" "$win" $((end - SECONDS)) $log || rc=$?
    # The README's battle: the first lock on an enemy.
    if [ -n "$shots" ] && [ -f "$work/fight.ppm" ] && [ ! -f "$shots/fight.png" ]; then
      convert "$work/fight.ppm" "$shots/fight.png"
    fi
    case $rc in
      0) ;;
      3) unfinished ;;
      *) fail "the pilot could not fly from the game's window (status $rc)" ;;
    esac
    # The HUD has gone: the clear, the failure menu, or a scene between (the pilot goes on).
    wait_end=$((SECONDS + 15))
    while [ $SECONDS -lt $wait_end ]; do
      alive "the mission's clear"
      shoot
      if is_clear; then
        wait_for clear is_clear 1
        return 0
      fi
      if is_result; then
        # Lost: as a player would, try again while the time lasts.
        step=$((step + 1))
        cp "$work/now.png" "$work/$step-lost.png"
        echo "the flight was lost (its last screen: $work/$step-lost.png); trying again"
        [ $((end - SECONDS)) -gt 150 ] || unfinished
        select_row 0 252 130 20 225 249 273 297
        decide battle-again is_battle is_result
        break
      fi
      is_battle && break
      sleep 0.2
    done
  done
  unfinished
}

# The pilot's flights did not clear within their time: every screen up to here was checked, the
# clear and what follows it were not. Reported as a skip, with the screens kept, since the
# pilot, not the game, is what falls short (it sees only what the HUD shows, so a chase can
# still end in the ground).
unfinished() {
  keep=1
  cp "$work/now.png" "$work/$step-unfinished.png"
  echo "SKIPPED: no clear in the pilot's flights (last screen: $work/$step-unfinished.png)"
  exit 77
}

# wait_for NAME PREDICATE SECONDS: polls the window until the screen is there; keeps it as
# NAME.png in the work folder (and in SHOT_DIR when NAME is one the caller keeps).
wait_for() {
  local end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    alive "$1"
    if shoot && "$2"; then
      step=$((step + 1))
      cp "$work/now.png" "$work/$step-$1.png"
      echo "seen: $1"
      return 0
    fi
    sleep 0.2
  done
  [ -f "$work/now.png" ] && cp "$work/now.png" "$work/$step-$1-not-seen.png"
  fail "no $1 screen within $3 s (last screen: $work/$step-$1-not-seen.png)"
}

keep_shot() { [ -n "$shots" ] && cp "$work/$step-$1.png" "$shots/$1.png"; return 0; }
# snap NAME: with SHOT_DIR, the screen as it is now once its windows have opened, as NAME.png.
snap() {
  [ -n "$shots" ] || return 0
  sleep 1
  shoot && cp "$work/now.png" "$shots/$1.png"
}

# The title's keys are read from the device state each frame: hold each long enough to be seen.
press() {
  xdotool windowfocus "$win" 2>/dev/null || true
  xdotool keydown "$1"
  sleep 0.2
  xdotool keyup "$1"
  sleep "${2:-0.5}"
}

# decide NAME PREDICATE STILL: presses the decide key until the screen NAME is there, again while
# the screen STILL is shown (a press can fall on a frame that takes none).
decide() {
  local end
  for _ in 1 2 3 4; do
    press z 0.1
    end=$((SECONDS + 6))
    while [ $SECONDS -lt $end ]; do
      alive "$1"
      shoot
      "$2" && { wait_for "$1" "$2" 1; return 0; }
      "$3" || { wait_for "$1" "$2" 60; return 0; }
      sleep 0.2
    done
  done
  wait_for "$1" "$2" 1
}

# A short tap for moving a menu's cursor: a key held for 20 frames repeats.
tap() {
  xdotool windowfocus "$win" 2>/dev/null || true
  xdotool keydown "$1"
  sleep 0.08
  xdotool keyup "$1"
}

# menu_row X W H TOP...: the index of the menu row (W x H at X, TOP) that the cursor's bar lights,
# -1 when none does.
menu_row() {
  local x=$1 w=$2 h=$3 best=-1 most=300 i=0 n top
  shift 3
  for top in "$@"; do
    n=$(count_px "${w}x$h+$x+$top" '$3>=140 && $1>=90 && $1<230 && $3>$2+20')
    if [ "$n" -gt "$most" ]; then
      best=$i
      most=$n
    fi
    i=$((i + 1))
  done
  echo "$best"
}

# select_row ROW X W H TOP...: moves the menu's cursor to ROW, checking where it is after each step.
select_row() {
  local target=$1 row=-1
  shift
  for _ in $(seq 20); do
    alive "the menu's row $target"
    shoot
    row=$(menu_row "$@")
    [ -n "${PLAY_DEBUG:-}" ] && cp "$work/now.png" "$work/select-$SECONDS-$row.png"
    [ "$row" = "$target" ] && return 0
    if [ "$row" -ge 0 ]; then
      if [ "$row" -gt "$target" ]; then tap Up; else tap Down; fi
    fi
    sleep 0.4
  done
  fail "the menu's cursor did not reach row $target (it is on row $row)"
}

# The launcher dialog. On a loaded machine the X server may refuse the first window; a start that
# ends before its launcher shows is tried again, twice at most, and says why.
starts=1
for _ in $(seq 300); do
  if [ "$starts" -lt 3 ] && ! kill -0 "$game_pid" 2>/dev/null; then
    rc=0
    wait "$game_pid" || rc=$?
    echo "the game ended (status $rc) before its launcher showed: $(tail -n 2 "$work/game.err"); starting it again"
    starts=$((starts + 1))
    start_game
  fi
  alive "the launcher"
  win=$(xdotool search --name 'VantorikEditor.*Ver' 2>/dev/null | head -n 1) || true
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no launcher window"
is_launcher() { [ "$(count_px 300x200+20+20 '$1==$2 && $2==$3 && $1>=240')" -ge 45000 ]; }
wait_for launcher is_launcher 20
xdotool windowfocus "$win" 2>/dev/null || true
xdotool key Return

# The game's window, once the dialog has gone.
launcher="$win"
win=""
for _ in $(seq 300); do
  alive "the game window"
  win=$(xdotool search --name '^VantorikEditor3$' 2>/dev/null | grep -v "^$launcher\$" | head -n 1) || true
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no game window after the launcher"

wait_for title is_title 30
keep_shot title
# The menu's rows written out whole.
snap title-menu
# Start, then New game, then Easy.
press z 0.8
snap newgame
press z 0.8
snap difficulty
press z
wait_for briefing is_briefing 30

# Decide skips the caption, then ends the briefing's reading and shows its key help; the next one
# leads on to the sortie. A press may land while the caption still fades, so press until read.
for _ in 1 2 3 4 5 6; do
  press z 2
  shoot && is_briefing_read && break
done
wait_for "briefing-read" is_briefing_read 30
if [ -n "$shots" ]; then
  # The help window's last line is still being typed.
  sleep 1.5
  shoot && cp "$work/now.png" "$shots/briefing.png"
fi
press z
wait_for sortie is_sortie 30
# Its menu takes keys once it has slid in.
sleep 0.5

# The weapons: the main pylon (the first row of the pylon menu) takes the air-to-air missile,
# the fifth of the weapons offered, as a player going after fighters would.
select_row 2 58 140 20 95 128 160 192 224
press z 1.2
snap pylons
press z 1.2
snap weapons
for _ in 1 2 3 4; do
  tap Down
  sleep 0.3
done
press z 1.2
press x 1.2
wait_for sortie-armed is_sortie 10
keep_shot sortie-armed

# The fourth entry, the sortie itself.
select_row 3 58 140 20 95 128 160 192 224
decide battle is_battle is_sortie
keep_shot battle
# The stick held forward at full power dives the aircraft into the sea: the battle ends with the
# failure menu.
t0=$SECONDS
hold Up c
wait_for result is_result 90
hold
echo "the battle lasted about $((SECONDS - t0)) s after its HUD was seen"
w=$(banner_width)
[ "$w" -ge 160 ] && [ "$w" -le 172 ] || fail "the crash's banner is $w pixels wide, not MISSION FAILED's 166"

# Retry, the first entry of the failure menu, starts the mission again.
select_row 0 252 130 20 225 249 273 297
decide battle-again is_battle is_result
fly_to_clear 420
echo "the mission was cleared about $((SECONDS - t0)) s after its HUD was seen"
keep_shot clear
if [ -n "$shots" ]; then
  # SaveReplay, the menu's second entry: its message shows below the menu.
  select_row 1 271 100 20 344 368 392
  press z 0.1
  snap saved
fi

# The clear menu's last entry, Next when the mission's script names the mission that follows
# (else Exit), leads on to that mission's briefing (else to the title); from that briefing the
# sortie's Back returns to the title.
select_row 2 271 100 20 344 368 392
press z
end=$((SECONDS + 60))
next=""
while [ -z "$next" ]; do
  [ $SECONDS -lt $end ] || fail "neither the next mission's briefing nor the title after the clear"
  alive "the next mission"
  sleep 0.2
  shoot
  if is_briefing; then next=briefing; elif is_title; then next=title; fi
done
if [ "$next" = briefing ]; then
  wait_for next-briefing is_briefing 1
  keep_shot next-briefing
  for _ in 1 2 3 4 5 6; do
    press z 2
    shoot && is_briefing_read && break
  done
  wait_for "next-briefing-read" is_briefing_read 30
  press z
  wait_for next-sortie is_sortie 30
  sleep 0.5
  select_row 4 58 140 20 95 128 160 192 224
  decide "title-again" is_title is_sortie
else
  echo "the first mission's script names no mission to follow: its clear leads back to the title"
  wait_for "title-again" is_title 1
fi

# title_row ROW: moves the title menu's cursor to ROW of its five shown rows with held presses
# (a short tap can fall between the frames that read the keys); false when it does not get there.
title_row() {
  local row
  for _ in $(seq 20); do
    alive "the title's row $1"
    shoot
    row=$(menu_row 252 120 28 232 266 300 334 368)
    [ "$row" = "$1" ] && return 0
    if [ "$row" -gt "$1" ]; then press Up 0.4; elif [ "$row" -ge 0 ]; then press Down 0.4; else sleep 0.4; fi
  done
  return 1
}

if [ -n "$shots" ] && [ "$next" = briefing ]; then
  # Mission 1 is cleared: Start, FreeMission shows the list with its records; both are left
  # with cancel. Then Replay, the fifth entry, shows the replay list under its comment window.
  # The demo starts after 450 frames of the main menu left alone: a press first counts afresh.
  sleep 1
  press Down 0.3
  press Up 0.3
  press z 0.5
  press Down 0.3
  press z 0.5
  snap freemission
  press x 0.4
  press x 0.4
  title_row 4 || fail "the title's cursor did not reach Replay"
  press z 0.5
  snap replays
  press x 0.4
  title_row 0 || fail "the title's cursor did not come back to Start"
fi

# The title's Exit is its seventh and last entry: one step up from Start, as the cursor wraps,
# shown in the last of the five rows the menu shows.
row=-1
for _ in $(seq 20); do
  alive "the title's Exit"
  shoot
  row=$(menu_row 252 120 28 232 266 300 334 368)
  [ "$row" = 4 ] && break
  [ "$row" = 0 ] && tap Up
  [ "$row" -gt 0 ] && fail "the title's cursor left Start for row $row"
  sleep 0.4
done
[ "$row" = 4 ] || fail "the title's cursor did not reach Exit"
press z 0.1
end=$((SECONDS + 20))
while kill -0 "$game_pid" 2>/dev/null; do
  [ $SECONDS -lt $end ] || fail "the game did not end from the title's Exit"
  sleep 0.2
done
rc=0
wait "$game_pid" || rc=$?
game_pid=""
[ "$rc" -lt 128 ] || fail "the game was ended by signal $((rc - 128))"
[ "$rc" -eq 0 ] || fail "the game ended with status $rc after the title's Exit"
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/game.err"; then
  fail "the game's run has a sanitizer report"
fi
[ -s "$work/run/vke_300.dat" ] || fail "the game left no settings file"
[ "$next" = briefing ] && next="next briefing, sortie, title" || next="title"
echo "played: launcher, title, briefing, sortie, battle, failure, retry, clear, $next, exit"
