#!/usr/bin/env bash
# Checks of the peer benchmark's own machinery, run by ctest in a build with
# -DQUORVAL_PEERS=ON: the swap counter counts each frame once, whichever way
# a program swaps, and Quorval's script frames the same room as the peers.
# Usage: test_peers.sh BUILD_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)/bin"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d /tmp/quorval-peers-test.XXXXXX)"
trap 'rm -rf "$work"' EXIT
[ -n "${DISPLAY:-}" ] || { echo "test_peers: needs a display" >&2; exit 1; }
fail=0

# Exact frame counts: SDL's swap (the bare-GL program, through the engine's
# platform layer) calls GLX's underneath, OGRE and Irrlicht call GLX's.
for prog in peer_gl peer_ogre peer_irrlicht; do
  rm -f "$work/swaps"
  PEER_SWAP_FILE="$work/swaps" LD_PRELOAD="$bin/libpeer_swapcount.so" \
    "$bin/$prog" room "$bin/Data" 7 >"$work/$prog.log" 2>&1
  n="$(od -An -t u8 -N8 "$work/swaps" 2>/dev/null | tr -d ' ' || true)"
  n="${n:-none}"
  if [ "$n" != 7 ]; then echo "FAIL: $prog drew 7 frames, the counter says $n"; fail=1; else echo "ok: $prog 7 frames counted"; fi
done

# The same room on every side: the background shows in the same places
# (same camera, field of view, room and boxes), to within antialiasing.
"$here/run.sh" --build "$1" --rounds 1 --frames 3 --warmup 3 --only room --pictures "$work/pics" >"$work/run.txt" 2>"$work/run.err" || {
  rc=$?; [ "$rc" = 3 ] || { cat "$work/run.err"; echo "FAIL: run.sh exited $rc"; exit 1; }; }
grep -q "^| the room" "$work/run.txt" || { cat "$work/run.txt"; echo "FAIL: no table row for the room"; fail=1; }
for f in quorval ogre irrlicht; do
  [ -s "$work/pics/$f-room.png" ] || { cat "$work/run.err"; echo "FAIL: no picture from $f"; exit 1; }
done
for peer in ogre irrlicht; do
  read -r differ bq bp < <("$bin/peer_compare" "$work/pics/quorval-room.png" "$work/pics/$peer-room.png" 0 77 128)
  echo "quorval against $peer: $differ of the pixels differ in background, background $bq / $bp"
  awk -v d="$differ" -v b="$bq" 'BEGIN { exit !(d < 0.02 && b > 0.1 && b < 0.5) }' || { echo "FAIL: $peer frames another scene"; fail=1; }
done
exit "$fail"
