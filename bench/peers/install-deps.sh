#!/usr/bin/env bash
# The peer engines' development packages, needed only for the peer benchmarks
# (-DQUORVAL_PEERS=ON), with what the engine builds with; the tests never
# need them. Skips apt when everything is there.
set -euo pipefail
exec "$(dirname "$0")/../../scripts/install-deps.sh" --peers
