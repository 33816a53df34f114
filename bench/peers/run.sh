#!/usr/bin/env bash
# Quorval against its peers on the same workloads, side by side on one Xvfb
# with Mesa llvmpipe: the programs take turns, round after round. Each run
# sets up its scene, warms up, then counts a fixed number of frames; the
# processor time of all its threads (utime + stime from /proc/PID/stat) over
# the frames its swap counter saw is its cost per frame. The table shows the
# median of the rounds (three by default); each effect is measured right
# beside its own base on both sides, as its added cost is a difference.
#
#   bench/peers/run.sh [--build DIR] [--rounds N] [--frames N] [--warmup N]
#                      [--only room,shadows,particles,bloom,glow,blur]
#                      [--pictures DIR] [--profile DIR]
#
# DIR is a build folder configured with -DQUORVAL_PEERS=ON (default: build).
# Prints the table with the ratios and goals; exits 0 when every goal is met,
# 3 when one is missed, 1 on a failure to measure. --pictures saves the last
# frame of every program into DIR (quorval-room.png, ogre-room.png, ...), to
# see that all sides draw the same scene. --profile samples Quorval with perf
# for 15 s after each of its measurements and writes the top functions of
# each workload to DIR/quorval-WORKLOAD.txt (the samples stay beside it).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build"
rounds=3
frames=60
warmup=10
only="room,shadows,particles,bloom,glow,blur"
pictures=""
profile=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" 2>/dev/null && pwd)" || { echo "run.sh: no build folder $2" >&2; exit 1; }; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --warmup) warmup="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --pictures) mkdir -p "$2"; pictures="$(cd "$2" && pwd)"; shift 2 ;;
    --profile) mkdir -p "$2"; profile="$(cd "$2" && pwd)"; shift 2 ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 1 ;;
  esac
done
for v in "$rounds" "$frames" "$warmup"; do
  [[ "$v" =~ ^[0-9]+$ ]] && [ "$v" -ge 1 ] || { echo "run.sh: counts must be whole numbers of 1 or more" >&2; exit 1; }
done
bin="$build/bin"
for f in quorval quorvalctl peer_script peer_ogre peer_irrlicht peer_gl libpeer_swapcount.so; do
  [ -e "$bin/$f" ] || { echo "run.sh: $bin/$f missing: configure with -DQUORVAL_PEERS=ON and build" >&2; exit 1; }
done
wants() { [[ ",$only," == *",$1,"* ]]; }

work="$(mktemp -d /tmp/quorval-peers.XXXXXX)"
xvfb_pid=""
prog_pid=""
cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# Quorval saves its screenshots into its data folder: a copy of the build's.
data="$work/data"
cp -r "$bin/Data" "$data"

# One Xvfb of our own for every program.
source "$here/own_xvfb.sh"

tck="$(getconf CLK_TCK)"
# Particles live up to this many frames: the clouds are steady after it.
kLife=90
# A swap file the program has created but not yet sized reads as no frames.
swaps() {
  local n
  n="$(od -An -t u8 -N8 "$1" 2>/dev/null | tr -d ' ')" || true
  echo "${n:-0}"
}
cputicks() {  # utime + stime of all threads, in clock ticks
  local s
  s="$(cat "/proc/$1/stat")" || return 1
  s="${s##*) }"
  set -- $s
  echo $(( ${12} + ${13} ))
}
now_ms() { date +%s%3N; }
# Waits until the swap counter reaches $2 while program $3 lives and draws:
# two minutes without a frame count as a program that stopped drawing.
wait_swaps() {
  local file="$1" target="$2" pid="$3" seen now last
  last="$(date +%s)"
  seen="$(swaps "$file")"
  while [ "$seen" -lt "$target" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "run.sh: program $pid ended early" >&2; return 1; }
    sleep 0.05
    now="$(swaps "$file")"
    if [ "$now" != "$seen" ]; then
      seen="$now"
      last="$(date +%s)"
    elif [ $(( $(date +%s) - last )) -ge 120 ]; then
      echo "run.sh: no frames from program $pid for two minutes" >&2
      return 1
    fi
  done
}
# Measures program $prog_pid with swap file $1: warm-up ($2 frames, at least
# the common warm-up), then $frames frames. Prints "ms_per_frame fps".
measure() {
  local file="$1" warm="${2:-0}" f0 c0 t0 f1 c1 t1
  [ "$warm" -ge "$warmup" ] || warm="$warmup"
  wait_swaps "$file" $(( $(swaps "$file") + warm )) "$prog_pid" || return 1
  f0="$(swaps "$file")"; c0="$(cputicks "$prog_pid")" || return 1; t0="$(now_ms)"
  wait_swaps "$file" $(( f0 + frames )) "$prog_pid" || return 1
  c1="$(cputicks "$prog_pid")" || return 1; f1="$(swaps "$file")"; t1="$(now_ms)"
  awk -v c=$(( c1 - c0 )) -v f=$(( f1 - f0 )) -v t=$(( t1 - t0 )) -v hz="$tck" \
    'BEGIN { printf "%.2f %.2f\n", c * 1000.0 / hz / f, f * 1000.0 / t }'
}
stop_prog() {
  kill "$prog_pid" 2>/dev/null || true
  wait "$prog_pid" 2>/dev/null || true
  prog_pid=""
}

# A peer program: $1 name for the log, $2 its warm-up in frames, the rest
# its command line.
run_peer() {
  local name="$1" warm="$2"; shift 2
  local file="$work/$name.swap"
  rm -f "$file"
  PEER_SWAP_FILE="$file" LD_PRELOAD="$bin/libpeer_swapcount.so" "$@" >"$work/$name.log" 2>&1 &
  prog_pid=$!
  wait_swaps "$file" 1 "$prog_pid" || { cat "$work/$name.log" >&2; stop_prog; return 1; }
  local result
  result="$(measure "$file" "$warm")" || { stop_prog; return 1; }
  stop_prog
  # The picture from a separate short run (the program saves its last frame).
  if [ -n "$pictures" ]; then
    [ "$warm" -ge "$warmup" ] || warm="$warmup"
    "$@" $(( warm + 10 )) "$pictures/$name.png" >>"$work/$name.log" 2>&1 || echo "run.sh: no picture from $name" >&2
  fi
  echo "$result"
}

# The top of a perf profile of Quorval: $1 the samples, $2 the workload.
profile_report() {
  local rep=(perf report -i "$1" --stdio --no-children)
  local strip=(grep -v -e '^#' -e '^$')
  echo "# perf record -F 499 -p QUORVAL -- sleep 15 after the measurement, workload $2"
  echo "## all samples by thread (quorval is the main thread; llvmpipe-N rasterise)"
  "${rep[@]}" --percent-limit 0.5 --sort comm 2>/dev/null | "${strip[@]}"
  echo "## all samples by library ([JIT]: llvmpipe's compiled shaders)"
  "${rep[@]}" --percent-limit 0.5 --sort dso 2>/dev/null | "${strip[@]}"
  echo "## the main thread alone, by library and function"
  "${rep[@]}" --percent-limit 0.5 --percentage relative --comms quorval --sort dso,symbol 2>/dev/null |
    "${strip[@]}" | head -30
  echo "## Quorval's own functions, all threads (share of Quorval's own samples)"
  "${rep[@]}" --percent-limit 0.5 --percentage relative --dsos quorval --sort symbol 2>/dev/null |
    "${strip[@]}" | head -30
}

# Quorval on the script of workload $1 (and $2, run once all particles live).
run_quorval() {
  local w="$1" file="$work/quorval-$1.swap" ring="peers$$"
  rm -f "$file"
  PEER_SWAP_FILE="$file" LD_PRELOAD="$bin/libpeer_swapcount.so" \
    "$bin/quorval" --empty --size 1200x800 --ring "$ring" --data "$data" >"$work/quorval-$w.log" 2>&1 &
  prog_pid=$!
  local ctl=("$bin/quorvalctl" --timeout 600000)
  local tries=0
  until QUORVAL_RING="$ring" "$bin/quorvalctl" --timeout 1000 scene wantfps 1000 >/dev/null 2>&1; do
    kill -0 "$prog_pid" 2>/dev/null || { cat "$work/quorval-$w.log" >&2; return 1; }
    tries=$(( tries + 1 ))
    [ "$tries" -lt 100 ] || { echo "run.sh: quorval does not answer on its ring" >&2; stop_prog; return 1; }
    sleep 0.2
  done
  local script="$w"
  [ "$w" = particles ] && script=particles-warm
  "$bin/peer_script" "$script" >"$work/$w.txt"
  QUORVAL_RING="$ring" "${ctl[@]}" -f "$work/$w.txt" >"$work/$w.out" || {
    echo "run.sh: the $w script failed" >&2; stop_prog; return 1; }
  # The texture "Plain" (or the sprite) must land where the script uses it.
  local tex
  tex="$(paste -d'|' "$work/$w.txt" "$work/$w.out" | grep -E '^load (Plain|particle)\|' | head -1 | cut -d'|' -f2)"
  [ "$tex" = 2 ] || { echo "run.sh: texture loaded into $tex, the script expects 2" >&2; stop_prog; return 1; }
  if [ "$w" = particles ]; then
    # 32 systems starting two particles a frame fill up in 512 frames.
    wait_swaps "$file" $(( $(swaps "$file") + 520 )) "$prog_pid" || { stop_prog; return 1; }
    "$bin/peer_script" particle-size >"$work/size.txt"
    QUORVAL_RING="$ring" "${ctl[@]}" -f "$work/size.txt" >/dev/null || { stop_prog; return 1; }
  fi
  local result
  result="$(measure "$file" "$([ "$w" = particles ] && echo $(( kLife + 30 )) || echo 0)")" || { stop_prog; return 1; }
  if [ -n "$profile" ]; then
    local data_file="$profile/quorval-$w.perf.data"
    perf record -F 499 -o "$data_file" -p "$prog_pid" -- sleep 15 >/dev/null 2>&1 || true
    profile_report "$data_file" "$w" >"$profile/quorval-$w.txt" || true
  fi
  if [ -n "$pictures" ]; then
    rm -f "$data"/screen*.png
    QUORVAL_RING="$ring" "${ctl[@]}" scene save >/dev/null
    for _ in $(seq 600); do [ -e "$data/screen1.png" ] && break; sleep 0.1; done
    # The file is written in place during a frame; a command answered after
    # it appeared was drained after that frame, so the file is whole.
    QUORVAL_RING="$ring" "${ctl[@]}" scene wantfps 1000 >/dev/null
    mv "$data/screen1.png" "$pictures/quorval-$w.png" 2>/dev/null || echo "run.sh: no picture from quorval $w" >&2
  fi
  stop_prog
  echo "$result"
}

# Each program's figures over the rounds: ms and fps, space-separated.
declare -A ms fps
add() {  # key "ms fps"
  local m f
  read -r m f <<<"$2"
  ms[$1]="${ms[$1]:-} $m"
  fps[$1]="${fps[$1]:-} $f"
  printf '  %-22s %8.2f ms/frame %6.2f fps\n' "$1" "$m" "$f" >&2
}

# Measures with the rest of the line and adds the result under key $1; a
# program that cannot be measured ends the run.
take() {
  local key="$1" v
  shift
  v="$("$@")" || { echo "run.sh: $key could not be measured" >&2; exit 1; }
  add "$key" "$v"
}

for r in $(seq "$rounds"); do
  echo "round $r of $rounds" >&2
  if wants room; then
    take quorval-room run_quorval room
    take ogre-room run_peer ogre-room 0 "$bin/peer_ogre" room "$data"
    take irrlicht-room run_peer irrlicht-room 0 "$bin/peer_irrlicht" room "$data"
  fi
  if wants shadows; then
    take quorval-shadows run_quorval shadows
    take ogre-shadows run_peer ogre-shadows 0 "$bin/peer_ogre" shadows "$data"
    take irrlicht-shadows run_peer irrlicht-shadows 0 "$bin/peer_irrlicht" shadows "$data"
  fi
  if wants particles; then
    take quorval-particles run_quorval particles
    take ogre-particles run_peer ogre-particles $(( kLife + 30 )) "$bin/peer_ogre" particles "$data"
    take irrlicht-particles run_peer irrlicht-particles $(( kLife + 30 )) "$bin/peer_irrlicht" particles "$data"
  fi
  # An added cost is the difference of two figures, and the load on a shared
  # machine drifts within minutes: each effect is measured right beside its
  # own base on both sides, never against a base taken minutes earlier.
  if wants bloom; then
    take quorval-room-bloom run_quorval room
    take quorval-bloom-scene run_quorval bloom-scene
    take quorval-bloom-full run_quorval bloom-full
    take gl-room-bloom run_peer gl-room 0 "$bin/peer_gl" room "$data"
    take gl-bloom run_peer gl-bloom 0 "$bin/peer_gl" bloom "$data"
  fi
  if wants glow; then
    take quorval-glow-base run_quorval glow-base
    take quorval-glow run_quorval glow
    take gl-room-glow run_peer gl-room 0 "$bin/peer_gl" room "$data"
    take gl-glow run_peer gl-glow 0 "$bin/peer_gl" glow "$data"
  fi
  if wants blur; then
    take quorval-room-blur run_quorval room
    take quorval-blur run_quorval blur
    take gl-room-blur run_peer gl-room 0 "$bin/peer_gl" room "$data"
    take gl-blur run_peer gl-blur 0 "$bin/peer_gl" blur "$data"
  fi
done

# The median of the rounds: a round that a burst of load on the shared
# machine slowed counts no more than any other (with two rounds, their mean).
median_of() {
  tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
mean() { median_of "${ms[$1]}"; }
meanfps() { median_of "${fps[$1]}"; }
missed=0
row() {  # label quorval-ms peer-ms goal [reference-ms]
  local verdict extra=""
  verdict="$(awk -v q="$2" -v p="$3" -v g="$4" 'BEGIN { r = p > 0 ? q / p : 99; printf "%.2f %s", r, (p > 0 && r <= g) ? "met" : "missed" }')"
  [ $# -ge 5 ] && extra=" $5 |"
  printf '| %s | %s | %s |%s %s | <= %s | %s |\n' "$1" "$2" "$3" "$extra" "${verdict% *}" "$4" "${verdict#* }"
  [ "${verdict#* }" = met ] || missed=1
}
# An added cost: each round's figure less its base measured beside it in
# the same round, then the median over the rounds, so that a round slowed
# as a whole by load adds no difference of its own.
added() {
  local -a a b
  local i d=""
  read -ra a <<<"${ms[$1]}"
  read -ra b <<<"${ms[$2]}"
  for i in "${!a[@]}"; do d="$d $(awk -v x="${a[$i]}" -v y="${b[$i]:-0}" 'BEGIN { print x - y }')"; done
  median_of "$d"
}

echo
echo "Processor time per frame (all threads), median of $rounds rounds of $frames frames; fps in brackets (Irrlicht for reference)."
echo
echo "| workload | Quorval ms | OGRE 1.12 ms | Irrlicht 1.8 ms | Quorval / OGRE | goal | |"
echo "|---|---|---|---|---|---|---|"
for w in room shadows particles; do
  wants "$w" || continue
  case "$w" in
    room) label="the room: floor, two walls, one light, 256 lit textured boxes" ;;
    shadows) label="the room with a stencil shadow on every box" ;;
    particles) label="32,767 textured, additive, fading particles" ;;
  esac
  row "$label ($(meanfps "quorval-$w") / $(meanfps "ogre-$w") / $(meanfps "irrlicht-$w") fps)" \
    "$(mean "quorval-$w")" "$(mean "ogre-$w")" 0.9 "$(mean "irrlicht-$w")"
done
if wants bloom || wants glow || wants blur; then
  echo
  echo "Added cost over the same room without the effect, each measured beside its own base."
  echo
  echo "| effect | Quorval added ms | bare GL added ms | ratio | goal | |"
  echo "|---|---|---|---|---|---|"
  if wants bloom; then
    row "bloom, scene mode" "$(added quorval-bloom-scene quorval-room-bloom)" "$(added gl-bloom gl-room-bloom)" 1.15
    row "bloom, full-screen mode" "$(added quorval-bloom-full quorval-room-bloom)" "$(added gl-bloom gl-room-bloom)" 1.15
  fi
  if wants glow; then
    row "glow (over the room with light-mapped boxes)" "$(added quorval-glow quorval-glow-base)" "$(added gl-glow gl-room-glow)" 1.15
  fi
  if wants blur; then
    row "blur" "$(added quorval-blur quorval-room-blur)" "$(added gl-blur gl-room-blur)" 1.15
  fi
fi
echo
if [ "$missed" -eq 0 ]; then echo "every goal met"; exit 0; fi
echo "goals missed"
exit 3
