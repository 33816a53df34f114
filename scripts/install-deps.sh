#!/usr/bin/env bash
# Installs the Debian packages Quorval builds and runs with; with --tests also
# what the tests and benchmarks need, with --peers the peer engines for the
# peer benchmarks. Skips apt when everything is there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libbullet-dev libfreeimage-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri
  libfreetype-dev fonts-dejavu-core libassimp-dev
  libegl1 libegl-mesa0
)
test_packages=(
  libgtest-dev
  xvfb xauth
  assimp-testmodels gl-117-data
  python3 python3-pytest python3-venv python3-numpy
)
# The peer engines, for the peer benchmarks alone (bench/peers/install-deps.sh).
peer_packages=(libogre-1.12-dev libirrlicht-dev valgrind xvfb xauth)
case "${1:-}" in
  --tests) packages+=("${test_packages[@]}") ;;
  --peers) packages+=("${peer_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
