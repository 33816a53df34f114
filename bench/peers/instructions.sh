#!/usr/bin/env bash
# Instructions per frame of all threads, counted by valgrind's callgrind, for
# the screen-effect workloads: Quorval on its scripts and the bare-GL
# program, each as what the effect adds over the same room without it.
# Unlike processor time these counts hardly move with the load of a shared
# machine (they leave out cache misses and waiting), so they show a change
# in the passes that run.sh's figures would bury in noise. Slow: a frame
# takes seconds under callgrind, so few frames are counted (the boxes turn
# 0.3 degrees a frame, so every frame costs about the same).
#
#   bench/peers/instructions.sh [--build DIR] [--frames N] [--only bloom,glow,blur]
#
# DIR is a build folder configured with -DQUORVAL_PEERS=ON (default: build).
# The programs run three at a time on one Xvfb of our own. Prints the table;
# exits 1 when a program cannot be counted.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build"
frames=4
only="bloom,glow,blur"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" 2>/dev/null && pwd)" || { echo "instructions.sh: no build folder $2" >&2; exit 1; }; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "instructions.sh: unknown option $1" >&2; exit 1 ;;
  esac
done
[[ "$frames" =~ ^[0-9]+$ ]] && [ "$frames" -ge 1 ] || { echo "instructions.sh: --frames takes a whole number of 1 or more" >&2; exit 1; }
bin="$build/bin"
for f in quorval quorvalctl peer_script peer_gl libpeer_swapcount.so; do
  [ -e "$bin/$f" ] || { echo "instructions.sh: $bin/$f missing: configure with -DQUORVAL_PEERS=ON and build" >&2; exit 1; }
done
for tool in valgrind callgrind_control Xvfb; do
  command -v "$tool" >/dev/null || { echo "instructions.sh: $tool missing (scripts/install-deps.sh --peers)" >&2; exit 1; }
done
wants() { [[ ",$only," == *",$1,"* ]]; }

work="$(mktemp -d /tmp/quorval-instructions.XXXXXX)"
xvfb_pid=""
cleanup() {
  # Only the programs started here: their pids are in the work folder.
  for p in "$work"/*/pid; do [ -e "$p" ] && kill "$(cat "$p")" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for n in $(seq 150 250); do
  [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY="$display"
unset QUORVAL_RING

swaps() { od -An -t u8 -N8 "$1" 2>/dev/null | tr -d ' ' || echo 0; }
# Waits until swap file $1 reaches $2 while program $3 lives (ten minutes
# without a frame count as a program that stopped drawing).
wait_swaps() {
  local seen now last
  last="$(date +%s)"
  seen="$(swaps "$1")"; seen="${seen:-0}"
  while [ "$seen" -lt "$2" ]; do
    kill -0 "$3" 2>/dev/null || { echo "instructions.sh: program $3 ended early" >&2; return 1; }
    sleep 0.5
    now="$(swaps "$1")"; now="${now:-0}"
    if [ "$now" != "$seen" ]; then seen="$now"; last="$(date +%s)"
    elif [ $(( $(date +%s) - last )) -ge 600 ]; then echo "instructions.sh: no frames from $3" >&2; return 1; fi
  done
}

# Counts one program: $1 its key, $2 a Quorval workload or "-" for peer_gl,
# $3 Quorval's ring, the rest its command line. Writes "instructions frames"
# to $work/KEY/result.
count() {
  local key="$1" script="$2" ring="$3"; shift 3
  local dir="$work/$key"
  mkdir -p "$dir"
  local swap="$dir/swap"
  PEER_SWAP_FILE="$swap" LD_PRELOAD="$bin/libpeer_swapcount.so" \
    valgrind --tool=callgrind --smc-check=all-non-file --callgrind-out-file="$dir/cg.%p" "$@" >"$dir/log" 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/pid"
  wait_swaps "$swap" 1 "$pid" || return 1
  if [ "$script" != - ]; then
    local tries=0
    until QUORVAL_RING="$ring" "$bin/quorvalctl" --timeout 5000 scene wantfps 1000 >/dev/null 2>&1; do
      tries=$(( tries + 1 ))
      [ "$tries" -lt 60 ] || { echo "instructions.sh: quorval does not answer on its ring" >&2; return 1; }
      sleep 1
    done
    "$bin/peer_script" "$script" >"$dir/script.txt"
    QUORVAL_RING="$ring" "$bin/quorvalctl" --timeout 600000 -f "$dir/script.txt" >/dev/null ||
      { echo "instructions.sh: the $script script failed" >&2; return 1; }
  fi
  # Warm-up: the shaders for every state are compiled in the first frames.
  wait_swaps "$swap" $(( $(swaps "$swap") + 3 )) "$pid" || return 1
  callgrind_control -z "$pid" >/dev/null 2>&1
  local f0 f1
  f0="$(swaps "$swap")"
  wait_swaps "$swap" $(( f0 + frames )) "$pid" || return 1
  callgrind_control -d "$pid" >/dev/null 2>&1
  f1="$(swaps "$swap")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$dir/pid"
  local total
  total="$(awk '/^(summary|totals):/ { print $2; exit }' "$dir/cg.$pid.1" 2>/dev/null)"
  [ -n "$total" ] || { echo "instructions.sh: no counts from $key" >&2; return 1; }
  echo "$total $(( f1 - f0 ))" >"$dir/result"
}

# Each Quorval run gets a copy of the data folder (screenshots land there).
quorval_run() {
  local key="$1" w="$2" ring="instr$$$1"
  mkdir -p "$work/$key"
  cp -r "$bin/Data" "$work/$key/data"
  count "$key" "$w" "$ring" "$bin/quorval" --empty --size 1200x800 --ring "$ring" --data "$work/$key/data"
}

jobs_list=("q-room:room" "gl-room:-")
wants bloom && jobs_list+=("q-bloom-scene:bloom-scene" "q-bloom-full:bloom-full" "gl-bloom:-")
wants glow && jobs_list+=("q-glow-base:glow-base" "q-glow:glow" "gl-glow:-")
wants blur && jobs_list+=("q-blur:blur" "gl-blur:-")
running=0
for j in "${jobs_list[@]}"; do
  key="${j%%:*}" w="${j#*:}"
  if [ "$w" = - ]; then
    count "$key" - - "$bin/peer_gl" "${key#gl-}" "$bin/Data" &
  else
    quorval_run "$key" "$w" &
  fi
  running=$(( running + 1 ))
  if [ "$running" -ge 3 ]; then wait -n || { echo "instructions.sh: a count failed" >&2; exit 1; }; running=$(( running - 1 )); fi
done
while [ "$running" -gt 0 ]; do
  wait -n || { echo "instructions.sh: a count failed" >&2; exit 1; }
  running=$(( running - 1 ))
done

per_frame() { awk '{ printf "%.1f", $1 / $2 / 1e6 }' "$work/$1/result"; }
added() { awk -v a="$(per_frame "$1")" -v b="$(per_frame "$2")" 'BEGIN { printf "%.1f", a - b }'; }
echo
echo "Instructions per frame of all threads (millions), $frames frames under callgrind after 3 of warm-up:"
echo "Quorval room $(per_frame q-room), bare-GL room $(per_frame gl-room)."
echo
echo "| effect | Quorval added | bare GL added | ratio |"
echo "|---|---|---|---|"
row() {
  awk -v l="$1" -v q="$2" -v p="$3" 'BEGIN { printf "| %s | %.1f | %.1f | %.2f |\n", l, q, p, (p > 0 ? q / p : 99) }'
}
if wants bloom; then
  row "bloom, scene mode" "$(added q-bloom-scene q-room)" "$(added gl-bloom gl-room)"
  row "bloom, full-screen mode" "$(added q-bloom-full q-room)" "$(added gl-bloom gl-room)"
fi
wants glow && row "glow" "$(added q-glow q-glow-base)" "$(added gl-glow gl-room)"
wants blur && row "blur" "$(added q-blur q-room)" "$(added gl-blur gl-room)"
exit 0
