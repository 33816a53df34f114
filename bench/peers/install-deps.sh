#!/usr/bin/env bash
# The peer engines' development packages, needed only for the peer benchmarks
# (-DQUORVAL_PEERS=ON); the tests never need them. Skips apt when everything
# is there.
set -euo pipefail

packages=(libogre-1.12-dev libirrlicht-dev valgrind xvfb xauth)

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
