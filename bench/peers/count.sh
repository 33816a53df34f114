#!/usr/bin/env bash
# The screen effects' added cost as instruction counts: Quorval and the bare
# GL program under valgrind's callgrind, which counts every instruction of
# every thread (llvmpipe's rasteriser threads and compiled shaders
# included). Unlike processor time on a shared machine the counts repeat to
# within a fraction of a per cent, so a change of a few per cent shows.
#
#   bench/peers/count.sh [--build DIR] [--only glow,bloom,blur] [--frames N]
#                        [--warmup N] [--jobs N]
#
# DIR is a build folder configured with -DQUORVAL_PEERS=ON (default: build).
# callgrind dumps its counts at every swap; each program warms up, then the
# median of its next N frames (default 6) is its count per frame. Programs
# run --jobs at a time (default 4; each takes one core, valgrind serialises
# threads) on one Xvfb. Prints, per effect, the instructions it adds to the
# room on each side and their ratio. Under valgrind a frame takes seconds: a
# run of one effect takes about five minutes.
#
# --only also takes the workloads room and particles: Quorval and OGRE draw
# the same scene, and the table gives instructions per frame on each side and
# their ratio. These programs run uninstrumented through their warm-up (the
# particle pools fill in 520 frames) and are counted from then on.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build"
only="glow"
frames=6
warmup=8
jobs=4
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" 2>/dev/null && pwd)" || { echo "count.sh: no build folder $2" >&2; exit 1; }; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --warmup) warmup="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "count.sh: unknown option $1" >&2; exit 1 ;;
  esac
done
for v in "$frames" "$warmup" "$jobs"; do
  [[ "$v" =~ ^[0-9]+$ ]] && [ "$v" -ge 1 ] || { echo "count.sh: counts must be whole numbers of 1 or more" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "count.sh: needs valgrind (scripts/install-deps.sh --peers)" >&2; exit 1; }
bin="$build/bin"
wants() { [[ ",$only," == *",$1,"* ]]; }
needs=(quorval quorvalctl peer_script peer_gl libpeer_swapcount.so)
{ wants room || wants particles; } && needs+=(peer_ogre)
for f in "${needs[@]}"; do
  [ -e "$bin/$f" ] || { echo "count.sh: $bin/$f missing: configure with -DQUORVAL_PEERS=ON and build" >&2; exit 1; }
done

work="$(mktemp -d /tmp/quorval-count.XXXXXX)"
xvfb_pid=""
cleanup() {
  local p
  for p in $(jobs -p); do kill "$p" 2>/dev/null || true; done
  # The programs under valgrind, which outlive a killed counting job.
  for p in $(cat "$work"/*.pid 2>/dev/null); do kill "$p" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

source "$here/own_xvfb.sh"

# A swap file the program has created but not yet sized reads as no frames.
swaps() {
  local n
  n="$(od -An -t u8 -N8 "$1" 2>/dev/null | tr -d ' ')" || true
  echo "${n:-0}"
}
# Waits for $2 more frames of program $3 (key $4) counting into $1/swaps.
wait_frames() {
  local s0
  until [ -e "$1/swaps" ]; do
    kill -0 "$3" 2>/dev/null || { echo "count.sh: $4 ended early" >&2; return 1; }
    sleep 1
  done
  s0="$(swaps "$1/swaps")"
  while [ $(( $(swaps "$1/swaps") - s0 )) -lt "$2" ]; do
    kill -0 "$3" 2>/dev/null || { echo "count.sh: $4 ended early" >&2; return 1; }
    sleep 1
  done
}

# Counts one program: $1 its key (quorval-WORKLOAD or gl-MODE). Writes the
# median instructions per frame into $work/$1.count.
count() {
  local key="$1" dir="$work/$1" pid late=0 script="${1#quorval-}"
  mkdir -p "$dir"
  cp -r "$bin/Data" "$dir/data"
  # The peer workloads warm up uninstrumented: callgrind is switched on later.
  case "$key" in ogre-*|quorval-particles|quorval-room-peer) late=1 ;; esac
  [ "$key" = quorval-particles ] && script=particles-warm
  [ "$key" = quorval-room-peer ] && script=room
  local vg=(valgrind --tool=callgrind "--dump-before=platform::swapBuffers*" --callgrind-out-file="$dir/cg.out")
  [ "$late" = 1 ] && vg+=(--instr-atstart=no)
  export PEER_SWAP_FILE="$dir/swaps"
  if [[ "$key" == ogre-* ]]; then
    # GLX's swap is wrapped by the swap counter (two functions of that name):
    # OGRE's frames are cut where the program starts each one.
    vg[2]="--dump-before=Ogre::Root::renderOneFrame(float)"
    LD_PRELOAD="$bin/libpeer_swapcount.so" "${vg[@]}" "$bin/peer_ogre" "${key#ogre-}" "$dir/data" >"$dir/log" 2>&1 &
    pid=$!
    echo "$pid" >"$dir.pid"
  elif [[ "$key" == gl-* ]]; then
    LD_PRELOAD="$bin/libpeer_swapcount.so" "${vg[@]}" "$bin/peer_gl" "${key#gl-}" "$dir/data" >"$dir/log" 2>&1 &
    pid=$!
  else
    local ring="count$$${key//-/}"
    LD_PRELOAD="$bin/libpeer_swapcount.so" "${vg[@]}" "$bin/quorval" --empty --size 1200x800 --ring "$ring" \
      --data "$dir/data" >"$dir/log" 2>&1 &
    pid=$!
    echo "$pid" >"$dir.pid"
    local tries=0
    until QUORVAL_RING="$ring" "$bin/quorvalctl" --timeout 5000 scene wantfps 1000 >/dev/null 2>&1; do
      kill -0 "$pid" 2>/dev/null || { echo "count.sh: $key ended early" >&2; return 1; }
      tries=$(( tries + 1 ))
      [ "$tries" -lt 300 ] || { echo "count.sh: $key does not answer on its ring" >&2; kill "$pid"; return 1; }
      sleep 1
    done
    "$bin/peer_script" "$script" >"$dir/script.txt"
    QUORVAL_RING="$ring" "$bin/quorvalctl" --timeout 1200000 -f "$dir/script.txt" >"$dir/script.out" ||
      { echo "count.sh: the $key script failed" >&2; kill "$pid"; return 1; }
    if [ "$key" = quorval-particles ]; then
      # 32 systems starting two particles a frame fill up in 512 frames.
      wait_frames "$dir" 520 "$pid" "$key" || return 1
      "$bin/peer_script" particle-size >"$dir/size.txt"
      QUORVAL_RING="$ring" "$bin/quorvalctl" --timeout 1200000 -f "$dir/size.txt" >/dev/null ||
        { echo "count.sh: the $key size script failed" >&2; kill "$pid"; return 1; }
    fi
  fi
  if [ "$late" = 1 ]; then
    # Particles live up to 90 frames: the clouds are steady after 120.
    wait_frames "$dir" "$([ "$key" = quorval-room-peer ] || [ "$key" = ogre-room ] && echo 10 || echo 120)" \
      "$pid" "$key" || return 1
    callgrind_control -i on "$pid" >/dev/null || { echo "count.sh: cannot switch callgrind on in $key" >&2; return 1; }
  fi
  until [ -e "$dir/swaps" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "count.sh: $key ended early" >&2; return 1; }
    sleep 1
  done
  local s0
  s0="$(swaps "$dir/swaps")"
  while [ $(( $(swaps "$dir/swaps") - s0 )) -le $(( warmup + frames )) ]; do
    kill -0 "$pid" 2>/dev/null || { echo "count.sh: $key ended early" >&2; return 1; }
    sleep 1
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  # The dumps before the last (the one at exit is a partial frame).
  local last
  last="$(ls "$dir"/cg.out.* | sed 's/.*\.//' | sort -n | tail -1)"
  for i in $(seq $(( last - frames )) $(( last - 1 ))); do
    grep -m1 -E '^(totals|summary):' "$dir/cg.out.$i" | awk '{ print $2 }'
  done | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }' >"$dir.count"
}

keys=()
{ wants glow || wants bloom || wants blur; } && keys+=(gl-room)
# The room as a workload of its own keeps apart from the effects' base, which
# is counted from the start.
wants room && keys+=(quorval-room-peer ogre-room)
wants particles && keys+=(quorval-particles ogre-particles)
wants glow && keys+=(quorval-glow-base quorval-glow gl-glow)
wants bloom && keys+=(quorval-room quorval-bloom-scene quorval-bloom-full gl-bloom)
wants blur && { [[ " ${keys[*]} " == *" quorval-room "* ]] || keys+=(quorval-room); keys+=(quorval-blur gl-blur); }

failed=0
running=0
for k in "${keys[@]}"; do
  count "$k" &
  running=$(( running + 1 ))
  if [ "$running" -ge "$jobs" ]; then wait -n || failed=1; running=$(( running - 1 )); fi
done
while [ "$running" -gt 0 ]; do wait -n || failed=1; running=$(( running - 1 )); done
[ "$failed" -eq 0 ] || { echo "count.sh: a program could not be counted" >&2; exit 1; }

m() { awk -v v="$(cat "$work/$1.count")" 'BEGIN { printf "%.1f", v / 1e6 }'; }
row() {  # label quorval-effect quorval-base gl-effect
  awk -v qe="$(cat "$work/$2.count")" -v qb="$(cat "$work/$3.count")" -v ge="$(cat "$work/$4.count")" \
      -v gb="$(cat "$work/gl-room.count")" -v l="$1" \
    'BEGIN { q = (qe - qb) / 1e6; g = (ge - gb) / 1e6; r = g > 0 ? q / g : 99; printf "| %s | %.1f | %.1f | %.2f |\n", l, q, g, r }'
}
echo "Instructions per frame (callgrind, all threads, median of $frames frames), millions:"
for k in "${keys[@]}"; do printf '  %-22s %s\n' "$k" "$(m "$k")"; done
if wants glow || wants bloom || wants blur; then
  echo
  echo "| effect | Quorval adds (M instructions) | bare GL adds | ratio |"
  echo "|---|---|---|---|"
fi
wants bloom && row "bloom, scene mode" quorval-bloom-scene quorval-room gl-bloom
wants bloom && row "bloom, full-screen mode" quorval-bloom-full quorval-room gl-bloom
wants glow && row "glow (over the room with light-mapped boxes)" quorval-glow quorval-glow-base gl-glow
wants blur && row "blur" quorval-blur quorval-room gl-blur
if wants room || wants particles; then
  peer() {  # label quorval-key ogre-key
    awk -v q="$(cat "$work/$2.count")" -v o="$(cat "$work/$3.count")" -v l="$1" \
      'BEGIN { printf "| %s | %.1f | %.1f | %.3f |\n", l, q / 1e6, o / 1e6, (o > 0 ? q / o : 99) }'
  }
  echo
  echo "| workload | Quorval (M instructions) | OGRE 1.12 | Quorval / OGRE |"
  echo "|---|---|---|---|"
  wants room && peer "the room" quorval-room-peer ogre-room
  wants particles && peer "32,767 particles" quorval-particles ogre-particles
fi
exit 0
